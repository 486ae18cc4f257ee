// The module vok: its method table, the published constants, the type
// equivalences and the registry of live library objects.
#include "module.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL vok_PyArray_API
#include <numpy/arrayobject.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vok.h"

namespace vok::py {

namespace {

std::unordered_set<const void *> live[3];

std::unordered_set<const void *> &live_set(Kind kind)
{
    return live[static_cast<int>(kind)];
}

std::unordered_map<const void *, const char *> broken;
std::unordered_set<const void *> waiting;

// The markers of all display lists as last seen, and the library's marker
// generation then; `module_changes` counts what the module did itself.
std::unordered_set<const void *> markers;
unsigned long markers_generation = 0;
unsigned long module_changes = 1, markers_module_changes = 0;

void rebuild_markers()
{
    markers.clear();
    for (MarkerPtr head : DLHead)
        // A loop made through the link setters ends at the first marker seen twice.
        for (MarkerPtr mk = head; mk && markers.insert(mk).second; mk = mk->next) {
        }
    markers_generation = DLGeneration;
    markers_module_changes = module_changes;
}

// vok._getptr(text, type): internal hook for the tests of the pointer-string
// parser.  Returns (True, address) or (False, the text that did not match).
PyObject *getptr_hook(PyObject *, PyObject *args)
{
    const char *text, *type;
    if (!PyArg_ParseTuple(args, "ss:_getptr", &text, &type))
        return nullptr;
    void *ptr = nullptr;
    if (const char *rest = GetPtr(text, &ptr, type))
        return Py_BuildValue("(Os)", Py_False, rest);
    return Py_BuildValue("(ON)", Py_True, PyLong_FromVoidPtr(ptr));
}

const PyMethodDef frame_methods[] = {
    {"_getptr", getptr_hook, METH_VARARGS, "internal: test hook of the pointer-string parser"},
};

std::vector<PyMethodDef> &method_table()
{
    static std::vector<PyMethodDef> methods = [] {
        std::vector<PyMethodDef> all;
        for (auto part : {client_methods(), array_methods(), overlay_methods(), points_methods(),
                          reader_methods(), record_methods(), std::span<const PyMethodDef>(frame_methods),
                          package_methods(), package_overlay_methods()})
            all.insert(all.end(), part.begin(), part.end());
        all.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
        return all;
    }();
    return methods;
}

// The extension lives inside the package vok, which re-exports it.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "vok._vok", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

bool publish_constants(PyObject *m)
{
    struct IntConstant {
        const char *name;
        long value;
    };
    static const IntConstant ints_after_contrast[] = {
        {"DEF_NSAMPLE", DEF_NSAMPLE},
        {"DEF_NSAMPLINES", DEF_NSAMPLINES},
        {"INDEF", INDEF},
        {"FB_AUTO", FB_AUTO},
        {"VOK_UNITARY", VOK_UNITARY},
        {"VOK_LINEAR", VOK_LINEAR},
        {"VOK_LOG", VOK_LOG},
        {"C_BLACK", C_BLACK},
        {"C_WHITE", C_WHITE},
        {"C_RED", C_RED},
        {"C_GREEN", C_GREEN},
        {"C_BLUE", C_BLUE},
        {"C_YELLOW", C_YELLOW},
        {"C_CYAN", C_CYAN},
        {"C_MAGENTA", C_MAGENTA},
        {"C_CORAL", C_CORAL},
        {"C_MAROON", C_MAROON},
        {"C_ORANGE", C_ORANGE},
        {"C_KHAKI", C_KHAKI},
        {"C_ORCHID", C_ORCHID},
        {"C_TURQUOISE", C_TURQUOISE},
        {"C_VIOLET", C_VIOLET},
        {"C_WHEAT", C_WHEAT},
        {"M_FILL", M_FILL},
        {"M_POINT", M_POINT},
        {"M_BOX", M_BOX},
        {"M_PLUS", M_PLUS},
        {"M_CROSS", M_CROSS},
        {"M_DIAMOND", M_DIAMOND},
        {"M_CIRCLE", M_CIRCLE},
        {"M_STAR", M_STAR},
        {"M_HLINE", M_HLINE},
        {"M_VLINE", M_VLINE},
        {"M_HBLINE", M_HBLINE},
        {"M_VBLINE", M_VBLINE},
        {"F_ROMAN", F_ROMAN},
        {"F_GREEK", F_GREEK},
        {"F_FUTURA", F_FUTURA},
        {"F_TIMES", F_TIMES},
        {"F_BOLD", F_BOLD},
        {"L_SOLID", L_SOLID},
        {"L_DASHED", L_DASHED},
        {"L_DOTTED", L_DOTTED},
        {"L_DOTDASH", L_DOTDASH},
        {"L_HOLLOW", L_HOLLOW},
        {"L_SHADOW", L_SHADOW},
        {"MK_POINT", MK_POINT},
        {"MK_LINE", MK_LINE},
        {"MK_BOX", MK_BOX},
        {"MK_POLYLINE", MK_POLYLINE},
        {"MK_POLYGON", MK_POLYGON},
        {"MK_CIRCLE", MK_CIRCLE},
        {"MK_CIRCANN", MK_CIRCANN},
        {"MK_ELLIPSE", MK_ELLIPSE},
        {"MK_ELLIPANN", MK_ELLIPANN},
        {"MK_TEXT", MK_TEXT},
    };
    if (PyModule_AddStringConstant(m, "VOK_VERSION", VOK_VERSION) < 0 ||
        PyModule_AddStringConstant(m, "__version__", VOK_PACKAGE_VERSION) < 0 ||
        PyModule_AddIntConstant(m, "MAX_FBCONFIG", MAX_FBCONFIG) < 0 ||
        PyModule_AddIntConstant(m, "MAX_FRAMES", MAX_FRAMES) < 0)
        return false;
    PyObject *contrast = PyFloat_FromDouble(DEF_CONTRAST);
    if (!contrast || PyModule_AddObject(m, "DEF_CONTRAST", contrast) < 0) {   // steals on success
        Py_XDECREF(contrast);
        return false;
    }
    for (const auto &c : ints_after_contrast)
        if (PyModule_AddIntConstant(m, c.name, c.value) < 0)
            return false;
    return true;
}

void register_equivalences()
{
    static bool done = false;   // the table is process-wide; a re-import adds nothing
    if (done)
        return;
    done = true;
    static const char *const pairs[][2] = {
        {"_signed_long", "_long"},     {"_IMD", "_struct_IMD"},
        {"_IMDPtr", "_struct_IMD_p"},  {"_long", "_unsigned_long"},
        {"_long", "_signed_long"},     {"_uchar", "_unsigned_char"},
        {"_struct_Marker", "_Marker"}, {"_struct_Marker_p", "_MarkerPtr"},
        {"_struct_VOK_p", "_VOKPtr"},  {"_VOK", "_struct_VOK"},
        {"_unsigned_long", "_long"},   {"_signed_int", "_int"},
        {"_unsigned_short", "_short"}, {"_VOKPtr", "_struct_VOK_p"},
        {"_signed_short", "_short"},   {"_struct_IMD", "_IMD"},
        {"_Marker", "_struct_Marker"}, {"_unsigned_char", "_uchar"},
        {"_unsigned_int", "_int"},     {"_short", "_unsigned_short"},
        {"_short", "_signed_short"},   {"_int", "_unsigned_int"},
        {"_int", "_signed_int"},       {"_MarkerPtr", "_struct_Marker_p"},
        {"_struct_IMD_p", "_IMDPtr"},  {"_struct_VOK", "_VOK"},
    };
    for (const auto &p : pairs)
        RegisterMapping(p[0], p[1]);
}

}   // namespace

void live_add(Kind kind, const void *ptr)
{
    if (ptr)
        live_set(kind).insert(ptr);
}

void live_remove(Kind kind, const void *ptr)
{
    live_set(kind).erase(ptr);
}

bool live_contains(Kind kind, const void *ptr)
{
    return live_set(kind).count(ptr) != 0;
}

void handle_opened(VOKPtr vok)
{
    if (!vok)
        return;
    live_add(Kind::client, vok);
    live_add(Kind::connection, vok->imd);
    if (vok->imd)
        for (const FBTab *t : vok->imd->fbtab)
            live_add(Kind::fbtab, t);
    markers_changed();   // vok_open empties the lists without freeing
}

void handle_closed(VOKPtr vok)
{
    live_remove(Kind::client, vok);
    broken.erase(vok);
    if (vok->imd) {
        live_remove(Kind::connection, vok->imd);
        for (const FBTab *t : vok->imd->fbtab)
            live_remove(Kind::fbtab, t);
    }
}

VOKPtr handle_using(IMDPtr imd, VOKPtr except)
{
    for (const void *p : live_set(Kind::client)) {
        auto *vok = static_cast<VOKPtr>(const_cast<void *>(p));
        if (vok != except && vok->imd == imd)
            return vok;
    }
    return nullptr;
}

void handle_break(VOKPtr vok, const char *reason)
{
    broken[vok] = reason;
}

const char *handle_broken(VOKPtr vok)
{
    if (broken.empty())
        return nullptr;
    auto it = broken.find(vok);
    return it == broken.end() ? nullptr : it->second;
}

void handle_waiting(VOKPtr vok, bool on)
{
    if (on)
        waiting.insert(vok);
    else
        waiting.erase(vok);
}

bool handle_is_waiting(VOKPtr vok)
{
    return !waiting.empty() && waiting.count(vok);
}

bool marker_live(const void *ptr)
{
    if (markers_generation != DLGeneration || markers_module_changes != module_changes)
        rebuild_markers();
    return markers.count(ptr) != 0;
}

void markers_changed()
{
    module_changes++;
}

}   // namespace vok::py

PyMODINIT_FUNC PyInit__vok(void)
{
    using namespace vok::py;
    module_def.m_methods = method_table().data();
    PyObject *m = PyModule_Create(&module_def);
    if (!m)
        return nullptr;

    // Without numpy the import of vok._vok fails with numpy's error, but only
    // after the constants and equivalences are in place.
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    if (_import_array() < 0)
        PyErr_Fetch(&type, &value, &trace);

    bool ok = publish_constants(m);
    register_equivalences();

    if (type) {
        PyErr_Restore(type, value, trace);
        Py_DECREF(m);
        return nullptr;
    }
    if (!ok) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
