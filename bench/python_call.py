"""Cost of one trivial call into the library from Python: the module's
wrapper next to the same C function through ctypes, and a built-in, in the
same run.  Starts its own vok-server on a private socket."""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import timeit

import vok

build = os.environ.get("VOK_BUILD", "build")
server_bin = os.environ.get("VOK_SERVER", os.path.join(build, "vok-server"))
lib = ctypes.CDLL(os.path.join(build, "libvok.so"))
lib.vok_open.restype = ctypes.c_void_p
lib.vok_open.argtypes = [ctypes.c_char_p]
lib.vok_close.argtypes = [ctypes.c_void_p]
lib.vok_getSample.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
lib.vok_getSample.restype = None


def best(stmt, number=200000, repeat=7):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number * 1e9


def main():
    tmp = tempfile.mkdtemp(prefix="vokbench-")
    sock = os.path.join(tmp, "display")
    proc = subprocess.Popen([server_bin, "--unix", sock, "--control", os.path.join(tmp, "control")],
                            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        while not proc.stdout.readline().startswith(b"ready"):
            if proc.poll() is not None:
                print("vok-server did not start", file=sys.stderr)
                return 1
        spec = "unix:" + sock
        h = vok.vok_open(spec)
        ch = lib.vok_open(spec.encode())
        if h == "NULL" or not ch:
            print("cannot connect to vok-server", file=sys.stderr)
            return 1
        out = ctypes.c_int()
        get_sample, byref, getter = lib.vok_getSample, ctypes.byref, vok.vok_getSample
        seq = [1, 2, 3]

        t_vok = best(lambda: getter(h))
        t_ctypes = best(lambda: get_sample(ch, byref(out)) or out.value)
        t_len = best(lambda: len(seq))

        print(f"vok.vok_getSample(h)            {t_vok:7.1f} ns/call")
        print(f"ctypes vok_getSample(h, &n)     {t_ctypes:7.1f} ns/call")
        print(f"len(list)                       {t_len:7.1f} ns/call")
        print(f"wrapper / ctypes = {t_vok / t_ctypes:.2f} (goal <= 0.50)")
        vok.vok_close(h)
        lib.vok_close(ch)
        return 0
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
