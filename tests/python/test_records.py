"""Record accessors: every field read back as stored and no other byte of
the record touched, the capacity of the strings the library writes into,
and refusal of NULL, freed and forged records."""

import ctypes

import numpy as np
import pytest

import vok


def loaded_library():
    """The libvok the module has loaded, for what the module does not offer."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            if "/libvok.so" in line:
                return ctypes.CDLL(line.split()[-1])
    raise RuntimeError("libvok not loaded")


lib = loaded_library()
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
libc.malloc_usable_size.restype = ctypes.c_size_t
libc.malloc_usable_size.argtypes = [ctypes.c_void_p]
lib.vok_initPointMarker.restype = ctypes.c_void_p
lib.vok_initPointMarker.argtypes = [ctypes.c_int] * 6
lib.vok_freeDisplayList.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

c_int, c_short, c_float, c_void_p = ctypes.c_int, ctypes.c_short, ctypes.c_float, ctypes.c_void_p

# The records as the accessors see them: (field, ctypes type, accessor type
# code), in declaration order.  "t" is the read-only configuration table.
FIELDS = {
    "FBTab": [("config", c_int, "i"), ("nframes", c_int, "i"), ("width", c_int, "i"),
              ("height", c_int, "i")],
    "IMD": [("datain", c_int, "i"), ("dataout", c_int, "i"), ("domain", c_int, "i"),
            ("frame", c_short, "h"), ("fbconfig", c_short, "h"), ("fbtab", c_void_p * 128, "t"),
            ("xs", c_short, "h"), ("xe", c_short, "h"), ("ys", c_short, "h"), ("ye", c_short, "h"),
            ("name", c_void_p, "s"), ("title", c_void_p, "s")]
           + [(n, c_float, "f") for n in ("a", "b", "c", "d", "tx", "ty", "z1", "z2")]
           + [("ztrans", c_short, "h")],
    "VOK": [("imd", c_void_p, "p")]
           + [(n, c_int, "i") for n in ("memModel", "frame", "fbconfig", "fbwidth", "fbheight", "fbnf")]
           + [("contrast", c_float, "f")]
           + [(n, c_int, "i") for n in ("nsample", "nsamplines", "im_nx", "im_ny", "font",
                                        "textwidth", "linewidth", "linestyle")]
           + [("imname", c_void_p, "s"), ("imtitle", c_void_p, "s")]
           + [(n, c_float, "f") for n in ("a", "b", "c", "d", "tx", "ty", "z1", "z2")]
           + [("ztrans", c_int, "i")],
    "Marker": [("type", c_short, "h")]
              + [(n, c_int, "i") for n in ("x", "y", "number", "pt_type", "size", "fill", "color")]
              + [("xp", c_void_p, "p"), ("yp", c_void_p, "p")]
              + [(n, c_int, "i") for n in ("npts", "radius", "nannuli", "sep", "xrad", "yrad")]
              + [("ang", c_float, "f"), ("txsize", c_float, "f"), ("str", c_void_p, "s")]
              + [(n, c_int, "i") for n in ("font", "textwidth", "linewidth", "linestyle",
                                           "nx", "ny", "lx", "ly")]
              + [("refpix", c_void_p, "p"), ("markpix", c_void_p, "p"), ("back", c_void_p, "p"),
                 ("next", c_void_p, "p"), ("markerID", c_int, "i")],
}
STRUCTS = {name: type(name, (ctypes.Structure,), {"_fields_": [(f, t) for f, t, _ in fields]})
           for name, fields in FIELDS.items()}
POINTER_TYPES = {("VOK", "imd"): "_IMDPtr", ("Marker", "xp"): "_int_p", ("Marker", "yp"): "_int_p",
                 ("Marker", "refpix"): "_unsigned_char_p", ("Marker", "markpix"): "_unsigned_char_p",
                 ("Marker", "back"): "_MarkerPtr", ("Marker", "next"): "_MarkerPtr"}
DL_HEAD = (c_void_p * 16).in_dll(lib, "DLHead")
DL_TAIL = (c_void_p * 16).in_dll(lib, "DLTail")


def address(ptr_string):
    return int(ptr_string[1:].split("_", 1)[0], 16)


def ptr(addr, type_name):
    return "_%x%s" % (addr, type_name) if addr else "NULL"


def imd_of(h):
    return vok.VOK_imd_get(h)


def fbtab_of(h, slot=0):
    table = (c_void_p * 128).from_address(address(vok.IMD_fbtab_get(imd_of(h))))
    return ptr(table[slot], "_FBTab_p")


def add_markers(frame, n, first_x=10):
    """n point markers made by the library, linked into frame's list."""
    made = [lib.vok_initPointMarker(first_x + i, 20, i, 3, 2, vok.C_RED) for i in range(n)]
    prev = DL_TAIL[frame - 1]
    for m in made:
        rec = STRUCTS["Marker"].from_address(m)
        rec.back = prev
        if prev:
            STRUCTS["Marker"].from_address(prev).next = m
        else:
            DL_HEAD[frame - 1] = m
        prev = m
    DL_TAIL[frame - 1] = prev
    return [ptr(m, "_MarkerPtr") for m in made]


@pytest.fixture
def marker(handle):
    (m,) = add_markers(1, 1)
    return m


@pytest.fixture
def records(handle, marker):
    return {"VOK": handle, "IMD": imd_of(handle), "FBTab": fbtab_of(handle), "Marker": marker}


def value_for(record, field, code, i):
    """A value that differs from the field's current one, for the setter."""
    if code == "i":
        return 100003 + i
    if code == "h":
        return -1234 - i
    if code == "f":
        return 2.5 + i
    if code == "s":
        return f"{record}.{field}"
    raise AssertionError(code)


@pytest.mark.parametrize("record", list(FIELDS))
def test_each_setter_stores_its_field_only(records, record):
    rec_ptr = records[record]
    struct = STRUCTS[record]
    size = ctypes.sizeof(struct)
    base = address(rec_ptr)
    for i, (field, _, code) in enumerate(FIELDS[record]):
        get = getattr(vok, f"{record}_{field}_get")
        if code == "t":
            assert not hasattr(vok, f"{record}_{field}_set")
            assert get(rec_ptr) == ptr(base + getattr(struct, field).offset, "_FBTab_pp")
            continue
        set_ = getattr(vok, f"{record}_{field}_set")
        old = get(rec_ptr)
        if code == "p":
            type_name = POINTER_TYPES[(record, field)]
            if type_name == "_MarkerPtr" or type_name == "_IMDPtr":
                new = old   # a link or the connection: a real record, the same one
                if field == "back":
                    new = "NULL"
            else:
                raw = libc.malloc(16)
                new = ptr(raw, type_name)
        else:
            new = value_for(record, field, code, i)
        before = ctypes.string_at(base, size)
        assert set_(rec_ptr, new) == new
        assert get(rec_ptr) == new
        after = ctypes.string_at(base, size)
        off, width = getattr(struct, field).offset, getattr(struct, field).size
        changed = [k for k in range(size) if before[k] != after[k]]
        assert all(off <= k < off + width for k in changed), (field, changed)
        # put back what the library owns and will free
        if code == "p":
            setattr(struct.from_address(base), field, address(old) if old != "NULL" else None)
            if type_name not in ("_MarkerPtr", "_IMDPtr"):
                libc.free(raw)
        elif code == "s":
            set_(rec_ptr, old if old is not None else "")
        else:
            set_(rec_ptr, old)


STRING_CAPACITY = [  # (record, field, at least this many bytes for a short string)
    ("IMD", "name", 256), ("IMD", "title", 256), ("VOK", "imname", 256), ("VOK", "imtitle", 256),
    ("Marker", "str", 6),
]


@pytest.mark.parametrize("record,field,least", STRING_CAPACITY)
def test_string_setters_keep_the_capacity(records, record, field, least):
    rec_ptr = records[record]
    set_ = getattr(vok, f"{record}_{field}_set")
    struct = STRUCTS[record].from_address(address(rec_ptr))
    assert set_(rec_ptr, "short") == "short"
    assert libc.malloc_usable_size(getattr(struct, field)) >= least
    long_text = "L" * 400
    assert set_(rec_ptr, long_text) == long_text
    assert libc.malloc_usable_size(getattr(struct, field)) >= 401
    assert getattr(vok, f"{record}_{field}_get")(rec_ptr) == long_text


def test_library_writes_a_long_name_after_a_short_one(handle):
    vok.VOK_imname_set(handle, "m")
    name = "n" * 200
    assert vok.vok_setWCS(handle, name, "t", 1, 0, 0, -1, 0, 0, 0, 0, 1) == 0
    assert vok.VOK_imname_get(handle) == name
    assert vok.vok_getName(handle) == name


def test_frame_of_a_new_handle(handle):
    assert vok.VOK_frame_get(handle) == 1
    assert vok.VOK_frame_set(handle, 3) == 3
    assert vok.VOK_frame_get(handle) == 3


def test_connection_name_through_the_handle(handle):
    vok.vok_setName(handle, "m51")
    imd = vok.VOK_imd_get(handle)
    assert imd.endswith("_IMDPtr")
    assert vok.IMD_name_get(imd) == "m51"


def test_marker_without_string_and_cleared_link(handle):
    first, second = add_markers(1, 2)
    assert vok.Marker_str_get(first) is None
    assert vok.Marker_next_get(first) == second
    assert vok.Marker_back_get(second) == first
    assert vok.Marker_back_set(second, "NULL") == "NULL"
    assert vok.Marker_back_get(second) == "NULL"
    assert vok.Marker_back_set(second, first) == first


def test_equivalent_pointer_strings_reach_the_records(records):
    for record, given in [("VOK", "_struct_VOK_p"), ("IMD", "_struct_IMD_p"),
                          ("Marker", "_struct_Marker_p")]:
        same = ptr(address(records[record]), given)
        assert getattr(vok, f"{record}_{FIELDS[record][1][0]}_get")(same) is not None


# (accessor, arguments with a bad one, message)
TYPE_ERRORS = [
    ("FBTab_config_set", lambda r: (ptr(address(r["VOK"]), "_int_p"), 1), 1, "_FBTab_p"),
    ("IMD_frame_get", lambda r: (r["VOK"],), 1, "_struct_IMD_p"),
    ("VOK_frame_get", lambda r: (r["IMD"],), 1, "_struct_VOK_p"),
    ("Marker_x_get", lambda r: (r["VOK"],), 1, "_struct_Marker_p"),
    ("Marker_x_get", lambda r: ("garbage",), 1, "_struct_Marker_p"),
    ("VOK_imd_set", lambda r: (r["VOK"], r["VOK"]), 2, "_IMDPtr"),
    ("Marker_next_set", lambda r: (r["Marker"], r["VOK"]), 2, "_MarkerPtr"),
    ("Marker_xp_set", lambda r: (r["Marker"], ptr(4096, "_float_p")), 2, "_int_p"),
    ("Marker_refpix_set", lambda r: (r["Marker"], ptr(4096, "_int_p")), 2, "_unsigned_char_p"),
]


@pytest.mark.parametrize("name,args,pos,expected", TYPE_ERRORS)
def test_wrong_pointer_types(records, name, args, pos, expected):
    before = ctypes.string_at(address(records["Marker"]), ctypes.sizeof(STRUCTS["Marker"]))
    with pytest.raises(TypeError) as e:
        getattr(vok, name)(*args(records))
    assert str(e.value) == f"Type error in argument {pos} of {name}. Expected {expected}."
    assert ctypes.string_at(address(records["Marker"]), ctypes.sizeof(STRUCTS["Marker"])) == before


def forged(type_name):
    return ptr(ctypes.addressof(forged.block), type_name)


forged.block = ctypes.create_string_buffer(4096)


@pytest.mark.parametrize("record,type_name,first", [
    ("FBTab", "_FBTab_p", "config"), ("IMD", "_IMDPtr", "datain"), ("VOK", "_VOKPtr", "frame"),
    ("Marker", "_MarkerPtr", "x"),
])
def test_null_and_forged_records_are_refused(handle, record, type_name, first):
    for text, what in [("NULL", "NULL"), (forged(type_name), "freed or unknown")]:
        for name, args in [(f"{record}_{first}_get", (text,)), (f"{record}_{first}_set", (text, 1))]:
            with pytest.raises(ValueError) as e:
                getattr(vok, name)(*args)
            assert str(e.value) == f"argument 1 of {name}: {what} {record} record"
    assert forged.block.raw == b"\0" * 4096


def test_records_of_a_closed_handle_are_refused(server):
    h = vok.vok_open(server.spec)
    imd, fbtab = imd_of(h), fbtab_of(h, 5)
    (mk,) = add_markers(2, 1)
    assert vok.FBTab_width_get(fbtab) > 0 and vok.Marker_x_get(mk) == 10
    vok.vok_close(h)
    for call, record in [(lambda: vok.VOK_frame_get(h), "VOK"), (lambda: vok.IMD_frame_get(imd), "IMD"),
                         (lambda: vok.FBTab_width_get(fbtab), "FBTab"),
                         (lambda: vok.Marker_x_get(mk), "Marker")]:
        with pytest.raises(ValueError, match=f"freed or unknown {record} record"):
            call()


def freed_by_free_display_list(h, frame):
    head = ptr(DL_HEAD[frame - 1], "_MarkerPtr")
    assert vok.vok_freeDisplayList(h, head) == 0
    with pytest.raises(ValueError) as e:
        vok.vok_freeDisplayList(h, head)   # twice would free twice
    assert str(e.value) == "argument 2 of vok_freeDisplayList: freed or unknown marker"


def freed_by_a_new_display(h, frame):
    img = np.ones((8, 8), np.uint8)
    assert vok.xvok_displayPix(h, img, 8, 8, 8, frame, vok.FB_AUTO, 0) == 0


def call(name, h, *args):
    """The module's wrapper where it has one, else the library's function."""
    if hasattr(vok, name):
        return getattr(vok, name)(h, *args)
    return getattr(lib, name)(c_void_p(address(h)), *args)


def freed_by_delete_mark(h, frame):
    vok.vok_setFrame(h, frame)
    assert call("vok_deleteMark", h, 10, 20) == 0


def freed_by_clear_overlay(h, frame):
    vok.vok_setFrame(h, frame)
    assert call("vok_clearOverlay", h) == 0


@pytest.mark.parametrize("free", [freed_by_free_display_list, freed_by_a_new_display,
                                  freed_by_delete_mark, freed_by_clear_overlay])
def test_freed_markers_are_refused(handle, free):
    frame = 1
    img = np.full((64, 64), 50, np.uint8)
    assert vok.xvok_displayPix(handle, img, 64, 64, 8, frame, vok.FB_AUTO, 0) == 0
    assert call("vok_markCircle", handle, 10, 20, 3, 0, vok.C_RED) == 0
    mk = ptr(DL_HEAD[frame - 1], "_MarkerPtr")
    assert vok.Marker_x_get(mk) == 10 and vok.Marker_y_get(mk) == 20
    free(handle, frame)
    assert DL_HEAD[frame - 1] is None
    with pytest.raises(ValueError) as e:
        vok.Marker_x_get(mk)
    assert str(e.value) == "argument 1 of Marker_x_get: freed or unknown Marker record"


def test_free_display_list_takes_only_listed_markers(handle):
    with pytest.raises(ValueError, match="argument 2 of vok_freeDisplayList: freed or unknown marker"):
        vok.vok_freeDisplayList(handle, forged("_MarkerPtr"))
    assert vok.vok_freeDisplayList(handle, "NULL") == 0


def test_markers_emptied_by_a_new_handle_are_refused(server, handle):
    (mk,) = add_markers(3, 1)
    assert vok.Marker_x_get(mk) == 10
    other = vok.vok_open(server.spec)   # forgets every list
    try:
        with pytest.raises(ValueError, match="freed or unknown Marker record"):
            vok.Marker_x_get(mk)
    finally:
        vok.vok_close(other)


def test_marker_links_must_name_list_members_without_loops(handle):
    a, b, c = add_markers(1, 3)
    for value, message in [(forged("_MarkerPtr"), "freed or unknown marker"),
                           (a, "the link would make a loop")]:
        with pytest.raises(ValueError) as e:
            vok.Marker_next_set(c, value)
        assert str(e.value) == f"argument 2 of Marker_next_set: {message}"
    with pytest.raises(ValueError, match="loop"):
        vok.Marker_back_set(a, c)
    assert vok.Marker_next_get(c) == "NULL" and vok.Marker_back_get(a) == "NULL"
    # a marker cut out of the list through a link is no longer a list member
    assert vok.Marker_next_set(a, c) == c
    with pytest.raises(ValueError, match="freed or unknown Marker record"):
        vok.Marker_x_get(b)
    vok.Marker_back_set(c, a)
    lib.vok_freeDisplayList(address(handle), address(b))   # the library's to free


def test_connection_setter_takes_only_a_connection_of_its_own(server, handle):
    other = vok.vok_open(server.spec)
    try:
        mine, theirs = imd_of(handle), imd_of(other)
        cases = [("NULL", "NULL connection"), (theirs, "connection of another handle"),
                 (forged("_IMDPtr"), "closed or unknown connection")]
        for value, message in cases:
            with pytest.raises(ValueError) as e:
                vok.VOK_imd_set(handle, value)
            assert str(e.value) == f"argument 2 of VOK_imd_set: {message}"
        assert vok.VOK_imd_get(handle) == mine
    finally:
        vok.vok_close(other)


@pytest.mark.parametrize("frame", [0, -1, 17, 2**31 - 1])
def test_any_frame_is_stored_and_the_lists_stay_safe(handle, frame):
    # No range check in the setter: the overlay refuses such a frame itself.
    add_markers(1, 1)
    lib.vok_clearOverlay.argtypes = [c_void_p]
    assert vok.VOK_frame_set(handle, frame) == frame
    assert lib.vok_clearOverlay(address(handle)) == 1
    assert DL_HEAD[0] is not None
    vok.VOK_frame_set(handle, 1)


def test_setter_value_is_checked_by_the_parser(handle):
    with pytest.raises(OverflowError):
        vok.IMD_frame_set(imd_of(handle), 40000)   # "h" holds 16 bits
    with pytest.raises(TypeError):
        vok.VOK_contrast_set(handle, "x")
    with pytest.raises(TypeError):
        vok.VOK_imname_set(handle, None)
