// Python accessors of the record fields, generated from one field table:
//
//   field<"VOK_frame", VOKRecord, &VOK::frame, Int_>
//
// makes VOK_frame_get(vok) and VOK_frame_set(vok, value).  A record pointer
// string is accepted only for a record the library holds now (a live
// handle, its connection, a table entry of that connection, a marker in a
// display list); "NULL", freed and forged records raise ValueError.
#include "wrapper.h"

#include <cstdlib>
#include <string>

namespace vok::py {

namespace {

// ---------------------------------------------------------------- names

template <Text... Parts>
struct Concat {
    // A part's size counts its NUL, so each gives size - 1 characters and one NUL is added for the
    // whole. "VOK_frame" and "_get" make 9 + 4 + 1 = 14. The 0 keeps the sum valid for an empty
    // list of parts.
    static constexpr std::size_t size = ((Parts.size - 1) + ... + 0) + 1;
    // Joined at compile time into static storage, so pointers to it may be kept in the method
    // table for the life of the program. The array starts zeroed and the copies stop one short of
    // its end, which leaves the closing NUL.
    static constexpr auto value = [] {
        std::array<char, size> a{};
        // Offset of the next part. The comma fold runs left to right, so for "s:", "VOK_frame",
        // "_get" it goes 0, 2, 11, 15.
        std::size_t at = 0;
        ((std::copy_n(Parts.s, Parts.size - 1, a.begin() + at), at += Parts.size - 1), ...);
        return a;
    }();
};

// ---------------------------------------------------------------- records

// Refusal of a record pointer that converted: null, or not held now.
inline bool refuse(const void *p, bool live, const char *function, const char *what)
{
    // The result is true for a refusal, with the Python error already set; false lets the caller
    // go on.
    if (p && live)
        return false;
    PyErr_Format(PyExc_ValueError, "argument 1 of %s: %s %s", function, p ? "freed or unknown" : "NULL",
                 what);
    return true;
}

// The record types are compile-time descriptions for record() and field(): the C struct, the
// pointer type name, the parameter name and noun for messages and docstrings, and the test that
// the library still holds the address. A new record kind needs all five.
struct FBTabRecord {
    using T = FBTab;
    static constexpr const char *type = "_FBTab_p";
    static constexpr const char *param = "fbtab";
    static constexpr const char *what = "FBTab record";
    static bool live(const void *p) { return live_contains(Kind::fbtab, p); }
};
struct IMDRecord {
    using T = IMD;
    static constexpr const char *type = "_struct_IMD_p";
    static constexpr const char *param = "imd";
    static constexpr const char *what = "IMD record";
    static bool live(const void *p) { return live_contains(Kind::connection, p); }
};
struct VOKRecord {
    using T = VOK;
    static constexpr const char *type = "_struct_VOK_p";
    static constexpr const char *param = "vok";
    static constexpr const char *what = "VOK record";
    static bool live(const void *p) { return live_contains(Kind::client, p); }
};
// Markers are looked up by marker_live() and not in the table of live kinds, since what counts for
// them is being linked into a display list.
struct MarkerRecord {
    using T = Marker;
    static constexpr const char *type = "_struct_Marker_p";
    static constexpr const char *param = "marker";
    static constexpr const char *what = "Marker record";
    static bool live(const void *p) { return marker_live(p); }
};

// Turns argument 1 into a usable record or returns null with the error set. A wrong pointer type
// is reported by pointer_type_error(), a null or stale address by refuse(), so callers only pass
// the null on.
template <class Rec>
typename Rec::T *record(const char *text, const char *function)
{
    void *p = nullptr;
    // Non-zero means that the text did not convert to a pointer of this type.
    if (GetPtr(text, &p, Rec::type)) {
        pointer_type_error(1, function, Rec::type);
        return nullptr;
    }
    // Nothing may be read through p before this test: until then it is just an address taken from
    // text. live() is called for a null p as well, because arguments are evaluated before refuse()
    // looks at p.
    if (refuse(p, Rec::live(p), function, Rec::what))
        return nullptr;
    return static_cast<typename Rec::T *>(p);
}

// ---------------------------------------------------------------- field kinds
// Each kind: the setter's parse code, the C value it parses into, what
// the getter returns, and store(), which may refuse the value.

struct Int_ {
    static constexpr Text code = "i";
    static constexpr const char *what = "an int";
    using Parsed = int;
    static PyObject *value(int v) { return PyLong_FromLong(v); }
    // The record and the function name are unused here; they are in the signature because
    // Field::set calls store() in the same way for each kind, and pointer fields need both.
    template <class R>
    static PyObject *store(R *, int &field, int v, const char *)
    {
        field = v;
        // Returns what the field now holds, not the caller's object.
        return value(field);
    }
};

// The code h makes Python refuse values outside -32768 to 32767 with an OverflowError, so 40000 is
// an error and is not cut to 16 bits. Parsed has to be short, since the parser writes through a
// short pointer.
struct Short_ {
    static constexpr Text code = "h";
    static constexpr const char *what = "a 16-bit int";
    using Parsed = short;
    static PyObject *value(short v) { return PyLong_FromLong(v); }
    template <class R>
    static PyObject *store(R *, short &field, short v, const char *)
    {
        field = v;
        return value(field);
    }
};

// The value is rounded to single precision while it is parsed. Storing 0.1 therefore returns about
// 0.10000000149, which is also what the getter gives later.
struct Float_ {
    static constexpr Text code = "f";
    static constexpr const char *what = "a float, stored in single precision";
    using Parsed = float;
    static PyObject *value(float v) { return PyFloat_FromDouble(v); }
    template <class R>
    static PyObject *store(R *, float &field, float v, const char *)
    {
        field = v;
        return value(field);
    }
};

// A string the record owns.  Buffers the library writes into later keep
// the size they were made with (Capacity); a longer string gets its own
// length plus one.
template <std::size_t Capacity>
struct String_ {
    // The code s refuses None and a str with an embedded NUL, so a getter may return None but a
    // setter cannot put a field back to unset.
    static constexpr Text code = "s";
    static constexpr const char *what = "a str, None when unset";
    using Parsed = const char *;
    static PyObject *value(const char *v)
    {
        if (!v)
            Py_RETURN_NONE;
        return text_value(v);
    }
    template <class R>
    static PyObject *store(R *, char *&field, const char *v, const char *)
    {
        // Counts the NUL.
        const std::size_t n = std::strlen(v) + 1;
        // With Capacity 256, "m51" needs 4 bytes and gets 256, while a text of 300 characters gets
        // 301. With Capacity 1 the buffer is exactly n bytes.
        auto *copy = static_cast<char *>(std::malloc(std::max(n, Capacity)));
        if (!copy)
            return PyErr_NoMemory();
        std::memcpy(copy, v, n);
        // Freed only once the copy exists, so a failed allocation leaves the old text in place.
        // The field must hold null or memory from malloc, never a literal or a pointer into
        // another buffer.
        std::free(field);
        field = copy;
        return text_value(v);
    }
};
constexpr std::size_t kLibraryText = 256;   // the size the library makes its text buffers
using LibraryText = String_<kLibraryText>;
using OwnText = String_<1>;

// Writes an address and its type name as a pointer string. The str gets its own copy of the
// characters, so the local buffer may go away on return.
inline PyObject *pointer_value(const void *p, const char *type)
{
    char buf[128];
    MakePtr(buf, p, type);
    return PyUnicode_FromString(buf);
}

// A pointer field, set from a pointer string of Type.  Check refuses
// values the library must not be given (returns false with the error set).
struct Unchecked {   // raw data: nothing the module could check
    template <class R, class P>
    static bool check(R *, P *, const char *)
    {
        return true;
    }
    // Nothing to do after a store; it exists because Pointer_::store calls it for each Check.
    static void stored() {}
};

template <Text Type, class Check = Unchecked>
struct Pointer_ {
    // Parsed as plain text, so that the conversion and its error message are made in store(),
    // where the expected type is known.
    static constexpr Text code = "s";
    // Needs static storage because what points into it. For "_int_p" it reads: a _int_p pointer
    // string, "NULL" when null.
    static constexpr auto what_text = Concat<"a ", Type, " pointer string, \"NULL\" when null">::value;
    static constexpr const char *what = what_text.data();
    using Parsed = const char *;
    template <class P>
    static PyObject *value(P *v)
    {
        return pointer_value(v, Type.s);
    }
    // Converts, checks, assigns, then notifies. Any refusal comes before the assignment and leaves
    // the field as it was. Unlike String_, this does not free the pointer it replaces.
    template <class R, class P>
    static PyObject *store(R *r, P *&field, const char *text, const char *function)
    {
        void *p = nullptr;
        if (GetPtr(text, &p, Type.s)) {
            // Argument 2, because the value follows the record in a setter's arguments.
            pointer_type_error(2, function, Type.s);
            return nullptr;
        }
        if (!Check::check(r, static_cast<P *>(p), function))
            return nullptr;
        field = static_cast<P *>(p);
        Check::stored();
        return value(field);
    }
};

// The handle's connection: a live one that no other handle uses, so that
// closing one handle never frees what another still holds.
struct OwnConnection {
    static bool check(VOK *vok, IMD *imd, const char *function)
    {
        // Null is refused too: a handle cannot be detached from its connection through this
        // setter.
        if (!imd || !live_contains(Kind::connection, imd)) {
            PyErr_Format(PyExc_ValueError, "argument 2 of %s: %s connection", function,
                         imd ? "closed or unknown" : "NULL");
            return false;
        }
        // vok is passed along because only a use by a different handle counts as a conflict.
        if (handle_using(imd, vok)) {
            PyErr_Format(PyExc_ValueError, "argument 2 of %s: connection of another handle", function);
            return false;
        }
        return true;
    }
    static void stored() {}
};

// A list link: "NULL" or a marker in a display list, and no loop.
template <Marker *Marker::*Link>
struct MarkerLink {
    // The walk follows the same link that is being set, starting at the new target. In a list A,
    // B, C, setting the next of C to A visits A, B, C, meets C itself and is refused. A marker
    // linked to itself is caught at the first step. Only this one link is set; the opposite link
    // of the target is left to the caller.
    static bool check(Marker *mk, Marker *to, const char *function)
    {
        // Null ends the list and cannot close a loop.
        if (!to)
            return true;
        // Must come before the walk, which reads through to.
        if (!marker_live(to)) {
            PyErr_Format(PyExc_ValueError, "argument 2 of %s: freed or unknown marker", function);
            return false;
        }
        // The walk ends because the existing list has no loop, a state that this check keeps for
        // links set through it.
        for (Marker *m = to; m; m = m->*Link)
            if (m == mk) {
                PyErr_Format(PyExc_ValueError, "argument 2 of %s: the link would make a loop", function);
                return false;
            }
        return true;
    }
    // Runs after the new link is in place, since changing a link can change which markers a
    // display list reaches.
    static void stored() { markers_changed(); }
};

// ---------------------------------------------------------------- engine

template <Text Name, class Rec, auto Member, class K>
struct Field {
    static constexpr auto get_name = Concat<Name, "_get">::value;
    static constexpr auto get_format = Concat<"s:", Name, "_get">::value;
    static constexpr auto set_name = Concat<Name, "_set">::value;
    // The kind's code supplies the second letter: "si:VOK_frame_set" for an int,
    // "sh:IMD_frame_set" for a short.
    static constexpr auto set_format = Concat<"s", K::code, ":", Name, "_set">::value;

    // The parsed text belongs to the str in args and is used only during the call.
    static PyObject *get(PyObject *, PyObject *args)
    {
        const char *text;
        if (!PyArg_ParseTuple(args, get_format.data(), &text))
            return nullptr;
        auto *r = record<Rec>(text, get_name.data());
        return r ? K::value(r->*Member) : nullptr;
    }

    static PyObject *set(PyObject *, PyObject *args)
    {
        const char *text;
        // The parser writes through &v without knowing its type, so Parsed and code of a kind must
        // be changed together.
        typename K::Parsed v{};
        if (!PyArg_ParseTuple(args, set_format.data(), &text, &v))
            return nullptr;
        // The record is resolved before the value is looked at, so a stale record is reported even
        // when the value is bad as well.
        auto *r = record<Rec>(text, set_name.data());
        return r ? K::store(r, r->*Member, v, set_name.data()) : nullptr;
    }
};

// The connection's configuration table: read only.
struct Table_ {};

// Cuts at the first underscore only: "VOK_im_nx" gives "im_nx" and "Marker_pt_type" gives
// "pt_type". The name must contain an underscore, as strchr() returns null otherwise.
std::string field_of(const char *name)
{
    return std::strchr(name, '_') + 1;
}

// Appends the getter and setter of one field, or just a getter for Table_. That kind has no code,
// Parsed or store(), so the choice must be made with if constexpr: naming F does not instantiate
// Field, but using its members would.
template <Text Name, class Rec, auto Member, class K>
void field(std::vector<PyMethodDef> &out)
{
    using F = Field<Name, Rec, Member, K>;
    const std::string f = field_of(Name.s), rec = Rec::what;
    if constexpr (std::is_same_v<K, Table_>) {
        // Static, so the lambda below can use it without a capture; a lambda with captures would
        // not convert to the function pointer Python needs.
        static constexpr auto name = Concat<Name, "_get">::value;
        static constexpr auto format = Concat<"s:", Name, "_get">::value;
        auto get = [](PyObject *, PyObject *args) -> PyObject * {
            const char *text;
            if (!PyArg_ParseTuple(args, format.data(), &text))
                return nullptr;
            auto *r = record<Rec>(text, name.data());
            // Gives the address of the table inside the record, not of an entry, so it is good
            // only as long as the connection exists.
            return r ? pointer_value(&(r->*Member), "_FBTab_pp") : nullptr;
        };
        const std::string doc = "Returns the address of the " + rec + "'s table of " +
                                std::to_string(MAX_FBCONFIG) +
                                " FBTab pointers as a _FBTab_pp pointer string (the table has no setter).";
        // The plus turns the lambda into a plain function pointer. doc ends with this function, so
        // the entry relies on docstring() returning text that outlives it.
        out.push_back({name.data(), +get, METH_VARARGS, docstring(name.data(), Rec::param, doc.c_str())});
    } else {
        const std::string get_doc = "Returns the " + f + " field of the " + rec + " (" + K::what + ").";
        const std::string set_doc = "Stores value (" + std::string(K::what) + ") in the " + f +
                                    " field of the " + rec + "; returns what was stored.";
        // For a handle this gives "vok, value", matching the two codes in set_format.
        const std::string set_params = std::string(Rec::param) + ", value";
        out.push_back({F::get_name.data(), F::get, METH_VARARGS,
                       docstring(F::get_name.data(), Rec::param, get_doc.c_str())});
        out.push_back({F::set_name.data(), F::set, METH_VARARGS,
                       docstring(F::set_name.data(), set_params.c_str(), set_doc.c_str())});
    }
}

using IntP = Pointer_<"_int_p">;
using UCharP = Pointer_<"_unsigned_char_p">;

// Built on the first call and never changed afterwards, so the entries keep their addresses and
// later calls return the same table.
const std::vector<PyMethodDef> &methods()
{
    static const std::vector<PyMethodDef> all = [] {
        std::vector<PyMethodDef> m;
        // FBTab
        field<"FBTab_config", FBTabRecord, &FBTab::config, Int_>(m);
        field<"FBTab_nframes", FBTabRecord, &FBTab::nframes, Int_>(m);
        field<"FBTab_width", FBTabRecord, &FBTab::width, Int_>(m);
        field<"FBTab_height", FBTabRecord, &FBTab::height, Int_>(m);
        // IMD
        field<"IMD_datain", IMDRecord, &IMD::datain, Int_>(m);
        field<"IMD_dataout", IMDRecord, &IMD::dataout, Int_>(m);
        field<"IMD_domain", IMDRecord, &IMD::domain, Int_>(m);
        // The kind must match the member's C type, because store() binds a reference to it: frame
        // is a short here but an int in VOK, and mixing them up does not compile.
        field<"IMD_frame", IMDRecord, &IMD::frame, Short_>(m);
        field<"IMD_fbconfig", IMDRecord, &IMD::fbconfig, Short_>(m);
        field<"IMD_fbtab", IMDRecord, &IMD::fbtab, Table_>(m);
        field<"IMD_xs", IMDRecord, &IMD::xs, Short_>(m);
        field<"IMD_xe", IMDRecord, &IMD::xe, Short_>(m);
        field<"IMD_ys", IMDRecord, &IMD::ys, Short_>(m);
        field<"IMD_ye", IMDRecord, &IMD::ye, Short_>(m);
        // LibraryText keeps at least 256 bytes however short the new name is, as the library may
        // write a longer one into the same buffer.
        field<"IMD_name", IMDRecord, &IMD::name, LibraryText>(m);
        field<"IMD_title", IMDRecord, &IMD::title, LibraryText>(m);
        field<"IMD_a", IMDRecord, &IMD::a, Float_>(m);
        field<"IMD_b", IMDRecord, &IMD::b, Float_>(m);
        field<"IMD_c", IMDRecord, &IMD::c, Float_>(m);
        field<"IMD_d", IMDRecord, &IMD::d, Float_>(m);
        field<"IMD_tx", IMDRecord, &IMD::tx, Float_>(m);
        field<"IMD_ty", IMDRecord, &IMD::ty, Float_>(m);
        field<"IMD_z1", IMDRecord, &IMD::z1, Float_>(m);
        field<"IMD_z2", IMDRecord, &IMD::z2, Float_>(m);
        field<"IMD_ztrans", IMDRecord, &IMD::ztrans, Short_>(m);
        // VOK
        field<"VOK_imd", VOKRecord, &VOK::imd, Pointer_<"_IMDPtr", OwnConnection>>(m);
        field<"VOK_memModel", VOKRecord, &VOK::memModel, Int_>(m);
        // This and the setters below write the record alone; no library call follows to bring the
        // display into line.
        field<"VOK_frame", VOKRecord, &VOK::frame, Int_>(m);
        field<"VOK_fbconfig", VOKRecord, &VOK::fbconfig, Int_>(m);
        field<"VOK_fbwidth", VOKRecord, &VOK::fbwidth, Int_>(m);
        field<"VOK_fbheight", VOKRecord, &VOK::fbheight, Int_>(m);
        field<"VOK_fbnf", VOKRecord, &VOK::fbnf, Int_>(m);
        field<"VOK_contrast", VOKRecord, &VOK::contrast, Float_>(m);
        field<"VOK_nsample", VOKRecord, &VOK::nsample, Int_>(m);
        field<"VOK_nsamplines", VOKRecord, &VOK::nsamplines, Int_>(m);
        field<"VOK_im_nx", VOKRecord, &VOK::im_nx, Int_>(m);
        field<"VOK_im_ny", VOKRecord, &VOK::im_ny, Int_>(m);
        field<"VOK_font", VOKRecord, &VOK::font, Int_>(m);
        field<"VOK_textwidth", VOKRecord, &VOK::textwidth, Int_>(m);
        field<"VOK_linewidth", VOKRecord, &VOK::linewidth, Int_>(m);
        field<"VOK_linestyle", VOKRecord, &VOK::linestyle, Int_>(m);
        field<"VOK_imname", VOKRecord, &VOK::imname, LibraryText>(m);
        field<"VOK_imtitle", VOKRecord, &VOK::imtitle, LibraryText>(m);
        field<"VOK_a", VOKRecord, &VOK::a, Float_>(m);
        field<"VOK_b", VOKRecord, &VOK::b, Float_>(m);
        field<"VOK_c", VOKRecord, &VOK::c, Float_>(m);
        field<"VOK_d", VOKRecord, &VOK::d, Float_>(m);
        field<"VOK_tx", VOKRecord, &VOK::tx, Float_>(m);
        field<"VOK_ty", VOKRecord, &VOK::ty, Float_>(m);
        field<"VOK_z1", VOKRecord, &VOK::z1, Float_>(m);
        field<"VOK_z2", VOKRecord, &VOK::z2, Float_>(m);
        field<"VOK_ztrans", VOKRecord, &VOK::ztrans, Int_>(m);
        // Marker
        field<"Marker_type", MarkerRecord, &Marker::type, Short_>(m);
        // Moving a marker this way changes its record and draws nothing.
        field<"Marker_x", MarkerRecord, &Marker::x, Int_>(m);
        field<"Marker_y", MarkerRecord, &Marker::y, Int_>(m);
        field<"Marker_number", MarkerRecord, &Marker::number, Int_>(m);
        field<"Marker_pt_type", MarkerRecord, &Marker::pt_type, Int_>(m);
        field<"Marker_size", MarkerRecord, &Marker::size, Int_>(m);
        field<"Marker_fill", MarkerRecord, &Marker::fill, Int_>(m);
        field<"Marker_color", MarkerRecord, &Marker::color, Int_>(m);
        // Raw arrays: the setter checks the pointer type but not the length, which is kept apart
        // in npts.
        field<"Marker_xp", MarkerRecord, &Marker::xp, IntP>(m);
        field<"Marker_yp", MarkerRecord, &Marker::yp, IntP>(m);
        field<"Marker_npts", MarkerRecord, &Marker::npts, Int_>(m);
        field<"Marker_radius", MarkerRecord, &Marker::radius, Int_>(m);
        field<"Marker_nannuli", MarkerRecord, &Marker::nannuli, Int_>(m);
        field<"Marker_sep", MarkerRecord, &Marker::sep, Int_>(m);
        field<"Marker_xrad", MarkerRecord, &Marker::xrad, Int_>(m);
        field<"Marker_yrad", MarkerRecord, &Marker::yrad, Int_>(m);
        field<"Marker_ang", MarkerRecord, &Marker::ang, Float_>(m);
        field<"Marker_txsize", MarkerRecord, &Marker::txsize, Float_>(m);
        // Sized to the text, in contrast to the names and titles above.
        field<"Marker_str", MarkerRecord, &Marker::str, OwnText>(m);
        field<"Marker_font", MarkerRecord, &Marker::font, Int_>(m);
        field<"Marker_textwidth", MarkerRecord, &Marker::textwidth, Int_>(m);
        field<"Marker_linewidth", MarkerRecord, &Marker::linewidth, Int_>(m);
        field<"Marker_linestyle", MarkerRecord, &Marker::linestyle, Int_>(m);
        field<"Marker_nx", MarkerRecord, &Marker::nx, Int_>(m);
        field<"Marker_ny", MarkerRecord, &Marker::ny, Int_>(m);
        field<"Marker_lx", MarkerRecord, &Marker::lx, Int_>(m);
        field<"Marker_ly", MarkerRecord, &Marker::ly, Int_>(m);
        field<"Marker_refpix", MarkerRecord, &Marker::refpix, UCharP>(m);
        field<"Marker_markpix", MarkerRecord, &Marker::markpix, UCharP>(m);
        // back and next are checked each along its own direction, so relinking a marker takes
        // separate calls for the two sides.
        field<"Marker_back", MarkerRecord, &Marker::back, Pointer_<"_MarkerPtr", MarkerLink<&Marker::back>>>(
            m);
        field<"Marker_next", MarkerRecord, &Marker::next, Pointer_<"_MarkerPtr", MarkerLink<&Marker::next>>>(
            m);
        field<"Marker_markerID", MarkerRecord, &Marker::markerID, Int_>(m);
        return m;
    }();
    return all;
}

}   // namespace

// The span points into the function-local static vector and so stays valid after the call. As with
// the other tables, its length marks the end.
std::span<const PyMethodDef> record_methods()
{
    return methods();
}

}   // namespace vok::py
