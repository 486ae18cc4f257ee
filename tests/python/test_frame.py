"""Module frame: constants, pointer strings, type equivalences, handle checks.
None of these needs a display server."""

import inspect
import os
import re
import subprocess
import sys
import types

import pytest

import vok

CONSTANTS = [
    ("VOK_VERSION", "VOK V1.7 04/28/99"), ("MAX_FBCONFIG", 128), ("MAX_FRAMES", 16),
    ("DEF_CONTRAST", 0.25), ("DEF_NSAMPLE", 600), ("DEF_NSAMPLINES", -1), ("INDEF", -999),
    ("FB_AUTO", -1), ("VOK_UNITARY", 0), ("VOK_LINEAR", 1), ("VOK_LOG", 2),
] + [(name, 202 + i) for i, name in enumerate(
    "C_BLACK C_WHITE C_RED C_GREEN C_BLUE C_YELLOW C_CYAN C_MAGENTA C_CORAL C_MAROON "
    "C_ORANGE C_KHAKI C_ORCHID C_TURQUOISE C_VIOLET C_WHEAT".split())
] + [(name, 1 << i) for i, name in enumerate(
    "M_FILL M_POINT M_BOX M_PLUS M_CROSS M_DIAMOND M_CIRCLE M_STAR M_HLINE M_VLINE "
    "M_HBLINE M_VBLINE".split())
] + [(name, i) for i, name in enumerate("F_ROMAN F_GREEK F_FUTURA F_TIMES F_BOLD".split())
] + [(name, i) for i, name in enumerate(
    "L_SOLID L_DASHED L_DOTTED L_DOTDASH L_HOLLOW L_SHADOW".split())
] + [(name, i) for i, name in enumerate(
    "MK_POINT MK_LINE MK_BOX MK_POLYLINE MK_POLYGON MK_CIRCLE MK_CIRCANN MK_ELLIPSE "
    "MK_ELLIPANN MK_TEXT".split())]


def test_constants_values_types_and_order():
    for name, value in CONSTANTS:
        got = getattr(vok, name)
        assert got == value and type(got) is type(value), name
    published = [k for k in vars(vok) if k in dict(CONSTANTS)]
    assert published == [name for name, _ in CONSTANTS]


# Every function of the module, by group.
CLIENT = """vok_open vok_readCursor vok_setCursor vok_setWCS vok_getWCS vok_clearFrame vok_selectFB
    vok_close vok_setFBConfig vok_getFBConfig vok_lookupFBSize vok_setFrame vok_setZTrans
    vok_setZScale vok_setSample vok_setSampleLines vok_setContrast vok_setName vok_setTitle
    vok_getFrame vok_getZTrans vok_getZScale vok_getSample vok_getSampleLines vok_getContrast
    vok_getName vok_getTitle vok_setDebug""".split()
OVERLAY = """vok_mapFrame vok_markCoordsFile vok_markPoint vok_markPointLabel vok_markLine vok_markBox
    vok_markPolygon vok_markPolyline vok_markCircle vok_markCircAnnuli vok_markEllipse
    vok_markEllipAnnuli vok_markText vok_setFont vok_setTextWidth vok_setLineWidth
    vok_setLineStyle vok_deleteMark vok_clearOverlay vok_redrawOverlay vok_beginDList
    vok_drawDList vok_clearDList vok_endDList vok_doTextMarker vok_freeDisplayList""".split()
READERS = """vok_displayFITS vok_isFITS vok_readFITS vok_displayTALO vok_isTALO vok_readTALO""".split()
ARRAYS = """xvok_displayPix xvok_readImage xvok_readFrameBuffer xvok_computeZscale xvok_zscaleImage
    xvok_readSubRaster xvok_writeSubRaster""".split()
PRINT = ["xvok_printPix", "xvok_printPixToFile"]
RECORD_FIELDS = {
    "FBTab": "config nframes width height",
    "IMD": "datain dataout domain frame fbconfig fbtab xs xe ys ye name title a b c d tx ty z1 z2 ztrans",
    "VOK": "imd memModel frame fbconfig fbwidth fbheight fbnf contrast nsample nsamplines im_nx im_ny "
           "font textwidth linewidth linestyle imname imtitle a b c d tx ty z1 z2 ztrans",
    "Marker": "type x y number pt_type size fill color xp yp npts radius nannuli sep xrad yrad ang "
              "txsize str font textwidth linewidth linestyle nx ny lx ly refpix markpix back next markerID",
}
ACCESSORS = [f"{r}_{f}_{op}" for r, fields in RECORD_FIELDS.items() for f in fields.split()
             for op in ("get", "set") if (r, f, op) != ("IMD", "fbtab", "set")]
EXPECTED = CLIENT + OVERLAY + READERS + ARRAYS + PRINT + ACCESSORS

# Functions whose library side is not on this branch yet: allowed to be absent.
PENDING = set()
# Functions still without a docstring: allowed until their lines get one.
UNDOCUMENTED = set()


def module_functions():
    return {n for n, f in vars(vok._vok).items()
            if isinstance(f, types.BuiltinFunctionType) and not n.startswith("_")}


def test_every_function_is_exported_and_nothing_else():
    assert len(EXPECTED) == len(set(EXPECTED)) == 236 and len(ACCESSORS) == 167
    present = module_functions()
    assert present - set(EXPECTED) == set()
    assert set(EXPECTED) - PENDING - present == set()


ARITY = re.compile(r"takes exactly (one|\d+) argument")


def test_undocumented_allowance_lists_only_undocumented_functions():
    assert all(getattr(vok._vok, n).__doc__ is None for n in UNDOCUMENTED if hasattr(vok._vok, n))


@pytest.mark.parametrize("name", sorted(set(EXPECTED) - UNDOCUMENTED))
def test_docstring_and_signature(name):
    if name in PENDING and not hasattr(vok, name):
        pytest.skip("not in this build")
    f = getattr(vok, name)
    sig = inspect.signature(f)
    params = list(sig.parameters.values())
    assert params and all(p.kind is p.POSITIONAL_ONLY for p in params)
    doc = f.__doc__
    assert doc and "eturn" in doc, doc
    # the names listed are as many as the function parses
    with pytest.raises(TypeError) as e:
        f()
    n = ARITY.search(str(e.value)).group(1)
    assert len(params) == (1 if n == "one" else int(n)), (name, str(sig))


def test_version():
    assert re.fullmatch(r"\d+\.\d+(\.\d+)?", vok._vok.__version__)
    assert vok.__version__ == vok._vok.__version__
    # the one pip records for the package: equal as release numbers (1.7 is 1.7.0)
    pyproject = os.path.join(os.path.dirname(__file__), "..", "..", "pyproject.toml")
    with open(pyproject) as f:
        recorded = re.search(r'^version = "([^"]+)"', f.read(), re.M).group(1)

    def release(v):
        parts = [int(p) for p in v.split(".")]
        while parts and parts[-1] == 0:
            parts.pop()
        return parts

    assert release(recorded) == release(vok.__version__)


def test_package_reexports_the_extension_unchanged():
    public = [n for n in vars(vok._vok) if not n.startswith("_")]
    assert public and all(getattr(vok, n) is getattr(vok._vok, n) for n in public)


def test_import_without_numpy_fails_with_numpys_error():
    code = "import sys; sys.modules['numpy'] = None; import vok"
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode != 0
    assert "ImportError" in r.stderr or "ModuleNotFoundError" in r.stderr


# (text, expected type, accepted?, address or the rest that did not match)
POINTER_CASES = [
    ("NULL", "_VOKPtr", True, 0),
    ("NULL", "_uchar_pp", True, 0),
    ("_0_VOKPtr", "_VOKPtr", True, 0),                  # a lone 0 digit is null
    ("_VOKPtr", "_VOKPtr", False, "VOKPtr"),            # no digits: type lacks its "_"
    ("_8a1b28_VOKPtr", "_VOKPtr", True, 0x8a1b28),
    ("_8A1B28_VOKPtr", "_VOKPtr", False, "A1B28_VOKPtr"),  # upper case ends the number
    ("_1" + "0" * 16 + "_VOKPtr", "_VOKPtr", True, 0),  # higher digits wrap
    ("_10", "_VOKPtr", False, ""),                      # digits without a type name
    ("", "_VOKPtr", False, ""),
    ("null", "_VOKPtr", False, "null"),
    ("0x10_VOKPtr", "_VOKPtr", False, "0x10_VOKPtr"),
    ("_10_struct_VOK_p", "_VOKPtr", True, 0x10),        # equivalence, both ways
    ("_10_VOKPtr", "_struct_VOK_p", True, 0x10),
    ("_10_unsigned_char_p", "_uchar_p", True, 0x10),    # head _uchar, tail _p
    ("_10_unsigned_char_pp", "_uchar_pp", True, 0x10),
    ("_10_int_p", "_uchar_p", False, "_int_p"),
    ("_10_int_p", "_VOKPtr", False, "_int_p"),
    ("_10_long", "_signed_long", True, 0x10),
    ("_10_unsigned_long", "_signed_long", False, "_unsigned_long"),  # not transitive
    ("_10_signed_long", "_unsigned_long", False, "_signed_long"),
    ("_10_struct_IMD_p", "_IMDPtr", True, 0x10),
    ("_10_MarkerPtr", "_struct_Marker_p", True, 0x10),
    ("_10_VOKPtrx", "_VOKPtr", False, "_VOKPtrx"),
]


@pytest.mark.parametrize("text,expected,ok,value", POINTER_CASES)
def test_getptr(text, expected, ok, value):
    assert vok._vok._getptr(text, expected) == (ok, value)


def test_equivalence_cache_keeps_answers_when_full():
    # More equivalences than cache slots, twice over, so every slot is
    # replaced and reused: answers must not change with the cache's state.
    pairs = [("_signed_long", "_long"), ("_IMD", "_struct_IMD"), ("_IMDPtr", "_struct_IMD_p"),
             ("_long", "_unsigned_long"), ("_long", "_signed_long"), ("_uchar", "_unsigned_char"),
             ("_struct_Marker", "_Marker"), ("_struct_Marker_p", "_MarkerPtr"),
             ("_struct_VOK_p", "_VOKPtr"), ("_VOK", "_struct_VOK"), ("_unsigned_short", "_short"),
             ("_int", "_signed_int"), ("_short", "_unsigned_short")]
    for _ in range(3):
        for expected, accepted in pairs:
            assert vok._vok._getptr("_ab" + accepted, expected) == (True, 0xab)
            assert vok._vok._getptr("_ab_float_p", expected + "_p") == (False, "_float_p")


HANDLE_USERS = [
    ("vok_setFrame", (1,)),
    ("vok_getFrame", ()),
    ("vok_getName", ()),
    ("vok_close", ()),
    ("vok_readCursor", (0,)),
    ("xvok_readImage", ("NULL", "NULL", "NULL")),
    ("xvok_writeSubRaster", (0, 0, 1, 1, [0])),
]


@pytest.mark.parametrize("name,rest", HANDLE_USERS)
def test_handle_refused_when_null_forged_or_wrong_type(name, rest):
    f = getattr(vok, name)
    for text, message in [("NULL", "NULL handle"), ("_0_VOKPtr", "NULL handle"),
                          ("_12345678_VOKPtr", "closed or unknown handle")]:
        with pytest.raises(ValueError, match=f"argument 1 of {name}: {message}"):
            f(text, *rest)
    with pytest.raises(TypeError) as e:
        f("_12345678_int_p", *rest)
    assert str(e.value) == f"Type error in argument 1 of {name}. Expected _VOKPtr."


def test_open_refuses_non_strings():
    for bad in [None, 5, b"unix:/x"]:
        with pytest.raises(TypeError) as e:
            vok.vok_open(bad)
        assert str(e.value) == "not a string"
    with pytest.raises(ValueError, match="embedded null"):
        vok.vok_open("unix:/tmp/x\0y")


def test_failed_connection_gives_NULL(tmp_path):
    class Spec(str):
        pass
    missing = "unix:" + str(tmp_path / "nothing")
    assert vok.vok_open(missing) == "NULL"
    assert vok.vok_open(Spec(missing)) == "NULL"   # a str subtype is a string


@pytest.mark.parametrize("call", [
    lambda: vok.vok_setFrame("NULL"),              # too few
    lambda: vok.vok_setFrame("NULL", 1, 2),        # too many
    lambda: vok.vok_setFrame(1, 1),                # int for "s"
    lambda: vok.vok_setFrame("NULL", "1"),         # str for "i"
    lambda: vok.vok_setZScale("NULL", "a", 1.0),   # str for "f"
    lambda: vok.vok_setName("NULL", None),         # None for "s"
])
def test_interpreters_own_argument_errors(call):
    with pytest.raises(TypeError):
        call()
