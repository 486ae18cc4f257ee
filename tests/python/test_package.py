"""`pip install .` into a fresh venv made from Debian's own python3, on a
machine with Debian's numpy 1.x headers under the interpreter's include
directory: the module must be built against the build environment's
numpy 2 and import, and the commands must land in the venv's bin."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
DEBIAN_PYTHON = Path("/usr/bin/python3")
# make deps keeps the wheels a build needs here, so that no test downloads.
WHEELHOUSE = Path(sys.prefix) / "wheelhouse"

SESSION = r"""
import os, sys, numpy as np, vok
assert int(np.__version__.split(".")[0]) >= 2, np.__version__
assert vok.__file__.startswith(sys.prefix), vok.__file__
assert vok.vok_open and vok.xvok_displayPix and vok.C_RED == 204
with vok.Server() as server, vok.Display(server) as d:
    assert server.device.startswith("unix:")
    d.show(np.arange(600, dtype=np.uint16).reshape(20, 30), zscale=(0, 600))
    assert d.read_image().shape == (20, 30)
print("session ok")
"""


@pytest.mark.skipif(not DEBIAN_PYTHON.exists(), reason="no /usr/bin/python3")
def test_pip_install_into_a_debian_venv(tmp_path):
    if not (WHEELHOUSE / "complete").exists():
        pytest.skip(f"no wheelhouse at {WHEELHOUSE} (make deps fills it)")
    venv = tmp_path / "venv"
    subprocess.run([str(DEBIAN_PYTHON), "-m", "venv", str(venv)], check=True)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VOK_SERVER", "DORNDEV")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "6")
    env["PIP_NO_INDEX"] = "1"
    env["PIP_FIND_LINKS"] = str(WHEELHOUSE)
    r = subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "-q", str(SOURCE)],
                       env=env, capture_output=True, text=True, cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr

    for command in ["vok-server", "vok-display", "vok-print", "vok-control"]:
        path = venv / "bin" / command
        assert path.exists(), command
        r = subprocess.run([str(path), "--help"], env=env, capture_output=True, text=True)
        assert "usage: " + command in r.stdout + r.stderr

    r = subprocess.run([str(venv / "bin" / "python"), "-c", SESSION], env=env,
                       capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert r.returncode == 0 and "session ok" in r.stdout, r.stdout + r.stderr

    # vok.Server finds the server in the venv without PATH or VOK_SERVER.
    env["PATH"] = "/usr/bin:/bin"
    r = subprocess.run([str(venv / "bin" / "python"), "-c",
                        "import vok; s = vok.Server(); print(s.device); s.stop()"],
                       env=env, capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert r.returncode == 0, r.stderr
    shutil.rmtree(venv)
