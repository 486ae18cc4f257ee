"""Installing like a C library: a staged `make install`, a C program built
with pkg-config and a CMake project built with find_package(vok) against the
staging tree only, both showing an image on the installed vok-server, then
`make uninstall` leaving no vok file behind."""

import os
import select
import shutil
import socket
import subprocess
import tempfile

import pytest

SOURCE = os.environ["VOK_SOURCE_DIR"]
BUILD = os.environ["VOK_BINARY_DIR"]
USER_PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "user_project")


def run(*args, env=None, cwd=None):
    p = subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert p.returncode == 0, f"{' '.join(args)} failed:\n{p.stdout}"
    return p.stdout


def make(target, stage):
    # The build this test belongs to, installed as a user would.
    return run("make", "--no-print-directory", "-C", SOURCE, target, f"BUILD={BUILD}",
               f"DESTDIR={stage}", "PREFIX=/usr", "JOBS=2")


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, names in os.walk(root) for f in names)


class Server:
    """The installed vok-server on a private socket, with the installed table."""

    def __init__(self, binary, dornrc, directory):
        self.socket = os.path.join(directory, "display")
        self.control_path = os.path.join(directory, "control")
        self.proc = subprocess.Popen(
            [binary, "--unix", self.socket, "--control", self.control_path],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
            env=dict(os.environ, DORNRC=dornrc, dornrc=dornrc))
        line = b""
        while not line.startswith(b"ready"):
            ready, _, _ = select.select([self.proc.stdout], [], [], 10)
            assert ready, "vok-server did not report ready"
            line = self.proc.stdout.readline()
            assert line, "vok-server exited"

    def frames(self):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.control_path)
            s.sendall(b"frames\n")
            reply = s.makefile("r")
            first = reply.readline().rstrip("\n")
            return [first] + [reply.readline().rstrip("\n") for _ in range(int(first.split()[1]))]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


@pytest.fixture(scope="module")
def staged():
    top = tempfile.mkdtemp(prefix="vok-install-")
    stage = os.path.join(top, "stage")
    make("install", stage)
    yield top, stage
    shutil.rmtree(top, ignore_errors=True)


def user_env(stage):
    """What a user's shell has: the staged tree for pkg-config, CMake and the
    loader, nothing of the source or build tree."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PKG_CONFIG", "CMAKE", "VOK_"))}
    env.update(PKG_CONFIG_SYSROOT_DIR=stage, PKG_CONFIG_LIBDIR=os.path.join(stage, "usr/lib/pkgconfig"),
               LD_LIBRARY_PATH=os.path.join(stage, "usr/lib"), dornrc=os.path.join(stage, "usr/lib/dornrc"))
    env.pop("DORNRC", None)
    return env


def show(program, stage, directory):
    server = Server(os.path.join(stage, "usr/bin/vok-server"), os.path.join(stage, "usr/lib/dornrc"), directory)
    try:
        out = run(program, "unix:" + server.socket, env=user_env(stage))
        frames = server.frames()
    finally:
        server.stop()
    # 600x400 with the installed table: configuration 2 (800x800), on the
    # client's side and, found by the same search, on the server's.
    assert out.strip().splitlines()[-1] == "config 2"
    assert frames[0] == "ok 1" and frames[1].startswith("1 2 800 800 "), frames


def test_installed_files(staged):
    _, stage = staged
    usr = os.path.join(stage, "usr")
    for f in ["include/vok.h", "lib/libvok.so.1.7.0", "lib/pkgconfig/vok.pc", "lib/cmake/vok/vokConfig.cmake",
              "lib/cmake/vok/vokConfigVersion.cmake", "lib/dornrc", "bin/vok-server", "bin/vok-display"]:
        assert os.path.isfile(os.path.join(usr, f)), f
    assert os.readlink(os.path.join(usr, "lib/libvok.so.1")) == "libvok.so.1.7.0"
    assert os.readlink(os.path.join(usr, "lib/libvok.so")) == "libvok.so.1"
    dynamic = run("readelf", "-d", os.path.join(usr, "lib/libvok.so.1.7.0"))
    assert "Library soname: [libvok.so.1]" in dynamic
    # Every command built is installed, and finds the library beside it
    # without ldconfig.
    commands = [p for p in ["vok-server", "vok-display", "vok-print", "vok-control"]
                if os.access(os.path.join(BUILD, p), os.X_OK)]
    assert {"vok-server", "vok-display"} <= set(commands)
    for program in commands:
        p = subprocess.run([os.path.join(usr, "bin", program), "--help"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env={"PATH": "/usr/bin:/bin"}, text=True)
        assert p.returncode == 0 and "usage" in p.stdout.lower(), p.stdout


def test_pkg_config_program(staged):
    top, stage = staged
    env = user_env(stage)
    flags = run("pkg-config", "--cflags", "--libs", "vok", env=env).split()
    assert f"-I{stage}/usr/include" in flags and f"-L{stage}/usr/lib" in flags and "-lvok" in flags
    exe = os.path.join(top, "show-pkg-config")
    run("cc", os.path.join(USER_PROJECT, "show.c"), "-o", exe, *flags, env=env)
    show(exe, stage, top)


def test_cmake_package(staged):
    top, stage = staged
    build = os.path.join(top, "cmake-user")
    env = user_env(stage)
    run("cmake", "-S", USER_PROJECT, "-B", build, f"-DCMAKE_PREFIX_PATH={stage}/usr", env=env)
    run("cmake", "--build", build, env=env)
    show(os.path.join(build, "show"), stage, top)


def test_uninstall_leaves_no_vok_file(staged):
    _, stage = staged
    assert files_under(stage)
    make("uninstall", stage)
    assert files_under(stage) == []
    assert not os.path.exists(os.path.join(stage, "usr/lib/cmake/vok"))
