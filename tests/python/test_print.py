"""Array print wrappers: a numpy raster printed to a file or a command, and
flipped in place as the library does."""

import os

import numpy as np
import pytest

import vok


def raster():
    """20 x 30 display values, row y holding 9 y + x."""
    return (9 * np.arange(20)[:, None] + np.arange(30)[None, :]).astype(np.uint8)


def test_print_to_file_flips_the_array(handle, tmp_path):
    a = raster()
    path = str(tmp_path / "page.eps")
    assert vok.xvok_printPixToFile(handle, path, a, 30, 20, 1) == 0
    with open(path) as f:
        page = f.read()
    assert page.startswith("%!PS-Adobe-3.0 EPSF-3.0\n")
    assert page.endswith("%%EOF\n")
    assert (a == raster()[::-1]).all()
    # A second print under the same name is refused and changes nothing.
    assert vok.xvok_printPixToFile(handle, path, a, 30, 20, 1) == 1
    assert (a == raster()[::-1]).all()
    with open(path) as f:
        assert f.read() == page


def test_print_pipes_into_the_command(handle, tmp_path):
    a = raster()
    out = tmp_path / "printed.eps"
    assert vok.xvok_printPix(handle, f"cat > '{out}'", a, 30, 20, 0) == 0
    assert out.read_text().startswith("%!PS-Adobe-3.0")
    assert (a == raster()[::-1]).all()
    assert vok.xvok_printPix(handle, "cat >/dev/null; exit 1", a, 30, 20, 0) == 1


@pytest.mark.parametrize("name", ["xvok_printPix", "xvok_printPixToFile"])
def test_print_array_checks(handle, name, tmp_path):
    call = getattr(vok, name)
    target = "cat >/dev/null" if name == "xvok_printPix" else str(tmp_path / "x.eps")
    ro = raster()
    ro.flags.writeable = False
    with pytest.raises(TypeError, match=f"argument 3 of {name}: array is read-only"):
        call(handle, target, ro, 30, 20, 1)
    with pytest.raises(TypeError, match="is smaller than 30x21"):
        call(handle, target, raster(), 30, 21, 1)
    with pytest.raises(TypeError) as e:
        call(handle, target, raster().tolist(), 30, 20, 1)
    assert str(e.value) == "not a Numeric array"
    with pytest.raises(TypeError) as e:
        call(handle, target, np.zeros((20, 60), np.uint8)[:, ::2], 30, 20, 1)
    assert str(e.value) == "not a contiguous Numeric Array"
    with pytest.raises(TypeError) as e:
        call("_0_VOKPtr_x", target, raster(), 30, 20, 1)
    assert str(e.value) == f"Type error in argument 1 of {name}. Expected _VOKPtr."
    assert not os.path.exists(tmp_path / "x.eps")
