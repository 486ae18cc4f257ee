"""Reader wrappers: FITS and TALO files read into caller-made outputs and
displayed, the title written into a writable buffer and nowhere else."""

import ctypes
import struct

import numpy as np
import pytest

import vok

libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]

NX, NY = 20, 10
IMAGE = (np.arange(NX * NY) % 97 * 3 - 40).astype(np.int16).reshape(NY, NX)


def write_fits(path, title="M31"):
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16",
             "NAXIS   =                    2", f"NAXIS1  = {NX:20d}", f"NAXIS2  = {NY:20d}",
             f"OBJECT  = '{title}'", "END"]
    header = "".join(c.ljust(80) for c in cards).encode()
    header += b" " * (-len(header) % 2880)
    data = IMAGE.astype(">i2").tobytes()
    path.write_bytes(header + data + b"\0" * (-len(data) % 2880))
    return str(path)


def write_talo(directory, title="a TALO title"):
    """A version 2 header naming a 16-bit pixel file beside it."""
    h = bytearray(513)
    h[0:5] = b"imhv2"
    for off, v in [(10, 3), (14, 1 if np.little_endian else 0), (22, NX), (26, NY), (30, 1),
                   (50, NX), (54, NY), (86, 1)]:
        h[off:off + 4] = struct.pack(">i", v)
    h[126:126 + 11] = b"HDR$img.pix"
    for i, ch in enumerate(title.encode()):
        h[185 + 2 * i] = ch
    (directory / "img.hdr").write_bytes(bytes(h))
    (directory / "img.pix").write_bytes(IMAGE.astype(np.int16).tobytes())
    return str(directory / "img.hdr")


class Outputs:
    def __init__(self):
        self.pix = ctypes.c_void_p(0)
        self.ints = [ctypes.c_int(0) for _ in range(3)]
        self.strings = ["_%x_uchar_pp" % ctypes.addressof(self.pix)] + [
            "_%x_int_p" % ctypes.addressof(v) for v in self.ints]

    def image(self):
        nx, ny, bitpix = (v.value for v in self.ints)
        assert bitpix == 16
        a = np.frombuffer(ctypes.string_at(self.pix.value, nx * ny * 2), np.int16).reshape(ny, nx)
        libc.free(self.pix.value)
        return a.copy()


@pytest.fixture
def files(tmp_path):
    return {"FITS": write_fits(tmp_path / "m31.fits"), "TALO": write_talo(tmp_path)}


READERS = {  # kind: (read call, expected title)
    "FITS": (lambda f, out, title: vok.vok_readFITS(f, *out.strings, title), "M31"),
    "TALO": (lambda f, out, title: vok.vok_readTALO(f, 1, *out.strings, title), "a TALO title"),
}


@pytest.mark.parametrize("kind", READERS)
def test_read_into_caller_outputs(files, kind):
    read, title = READERS[kind]
    assert (vok.vok_isFITS if kind == "FITS" else vok.vok_isTALO)(files[kind]) == (1 if kind == "FITS" else 2)
    buf = bytearray(b"\xff" * 100)
    out = Outputs()
    assert read(files[kind], out, buf) == 0
    assert (out.image() == IMAGE).all()
    assert buf[:len(title) + 1] == title.encode() + b"\0"
    assert buf[len(title) + 1:] == b"\xff" * (99 - len(title))


@pytest.mark.parametrize("kind", READERS)
def test_title_is_cut_to_the_buffer(files, kind):
    read, title = READERS[kind]
    for size in (1, 4):
        buf = bytearray(b"\xff" * size)
        out = Outputs()
        assert read(files[kind], out, buf) == 0
        out.image()
        assert buf == title.encode()[:size - 1] + b"\0"
    arr = np.full(8, 0xFF, np.uint8)
    out = Outputs()
    assert read(files[kind], out, arr) == 0
    out.image()
    cut = title.encode()[:7] + b"\0"
    assert arr.tobytes() == cut + b"\xff" * (8 - len(cut))
    out = Outputs()
    assert read(files[kind], out, None) == 0
    out.image()


@pytest.mark.parametrize("kind", READERS)
@pytest.mark.parametrize("bad", ["a str title" * 10, b"immutable bytes" * 10,
                                 np.zeros(100, np.uint8)[::2], 42],
                         ids=["str", "bytes", "strided", "int"])
def test_titles_that_cannot_be_written_are_refused(files, kind, bad):
    read, _ = READERS[kind]
    name = "vok_readFITS" if kind == "FITS" else "vok_readTALO"
    pos = 6 if kind == "FITS" else 7
    out = Outputs()
    with pytest.raises(TypeError) as e:
        read(files[kind], out, bad)
    assert str(e.value).startswith(f"argument {pos} of {name}: the title is written into a writable "
                                   "buffer; pass a bytearray")
    assert out.pix.value is None
    ro = np.zeros(100, np.uint8)
    ro.flags.writeable = False
    with pytest.raises(TypeError, match="writable buffer"):
        read(files[kind], out, ro)
    with pytest.raises(ValueError, match="no room for its NUL"):
        read(files[kind], out, bytearray())
    assert out.pix.value is None


@pytest.mark.parametrize("kind", READERS)
def test_output_pointers_are_checked(files, kind):
    read, _ = READERS[kind]
    name = "vok_readFITS" if kind == "FITS" else "vok_readTALO"
    first = 2 if kind == "FITS" else 3
    for i, type_name in enumerate(["_uchar_pp", "_int_p", "_int_p", "_int_p"]):
        out = Outputs()
        out.strings[i] = "NULL"
        with pytest.raises(ValueError, match=f"argument {first + i} of {name}: NULL {type_name}"):
            read(files[kind], out, bytearray(81))
        out.strings[i] = "_%x_double_p" % ctypes.addressof(out.ints[0])
        with pytest.raises(TypeError) as e:
            read(files[kind], out, bytearray(81))
        assert str(e.value) == f"Type error in argument {first + i} of {name}. Expected {type_name}."


def test_missing_files_give_the_status(tmp_path):
    missing = str(tmp_path / "none")
    assert vok.vok_isFITS(missing) == 0 and vok.vok_isTALO(missing) == 0
    out = Outputs()
    buf = bytearray(b"\xff" * 8)
    assert vok.vok_readFITS(missing, *out.strings, buf) == 1
    assert vok.vok_readTALO(missing, 1, *out.strings, buf) == 1
    assert out.pix.value is None and buf == b"\xff" * 8


@pytest.mark.parametrize("kind", READERS)
def test_display_a_file(handle, files, kind):
    if kind == "FITS":
        assert vok.vok_displayFITS(handle, files[kind], 2, vok.FB_AUTO, 1) == 0
    else:
        assert vok.vok_displayTALO(handle, files[kind], 1, 2, vok.FB_AUTO, 1) == 0
    imd = vok.VOK_imd_get(handle)
    assert vok.IMD_name_get(imd) == files[kind]
    assert vok.IMD_title_get(imd) == READERS[kind][1]
    pix, nx, ny = ctypes.c_void_p(), ctypes.c_int(), ctypes.c_int()
    assert vok.xvok_readImage(handle, "_%x_uchar_pp" % ctypes.addressof(pix),
                              "_%x_int_p" % ctypes.addressof(nx), "_%x_int_p" % ctypes.addressof(ny)) == 0
    shown = np.frombuffer(ctypes.string_at(pix.value, nx.value * ny.value), np.uint8)
    libc.free(pix.value)
    assert (nx.value, ny.value) == (NX, NY)
    assert shown.min() >= 1 and shown.max() <= 200 and len(set(shown)) > 10
    with pytest.raises(ValueError, match="NULL handle"):
        vok.vok_displayTALO("NULL", files["TALO"], 1, 1, 1, 1)
