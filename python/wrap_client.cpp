// Python wrappers of the client API: one line a function.
#include "wrapper.h"

namespace vok::py {

namespace {

// The device specification of vok_open: any string; "" means none, so the
// library falls back to DORNDEV or its default.
struct Device : Role {
    static constexpr const char *code = "O";
    PyObject *obj = nullptr;
    const char *spec = nullptr;
    auto slots() { return std::tuple{&obj}; }
    template <class All>
    bool convert(const char *, int, All &)
    {
        if (!PyUnicode_Check(obj)) {
            PyErr_SetString(PyExc_TypeError, "not a string");
            return false;
        }
        Py_ssize_t len = 0;
        spec = PyUnicode_AsUTF8AndSize(obj, &len);
        if (!spec)
            return false;
        if (std::strlen(spec) != static_cast<std::size_t>(len)) {
            // The library would see only the part before the NUL.
            PyErr_SetString(PyExc_ValueError, "embedded null character");
            return false;
        }
        if (!*spec)
            spec = nullptr;
        return true;
    }
    char *arg() const { return const_cast<char *>(spec); }
};

// The new handle as its pointer string, remembered as live.
struct NewHandle {
    template <class Call>
    static PyObject *make(Call &&call)
    {
        VOKPtr vok = call();
        live_add(Kind::client, vok);
        char buf[128];
        MakePtr(buf, vok, "_VOKPtr");
        return PyUnicode_FromString(buf);
    }
};

// vok_getWCS writes at most 255 characters and a NUL into each; the buffers
// hold a whole WCS reply all the same.
constexpr std::size_t kWCSText = 512;

using H = Handle<>;

const PyMethodDef methods[] = {
    def<"O:vok_open", vok_open, NewHandle, Device>(),
    def<"si:vok_readCursor", vok_readCursor, Blocking<Key>, H, Int, OutFloat, OutFloat, OutInt, OutChar>(),
    def<"siii:vok_setCursor", vok_setCursor, Status, H, Int, Int, Int>(),
    def<"sssffffffffi:vok_setWCS", vok_setWCS, Status, H, Str, Str, Float, Float, Float, Float,
        Float, Float, Float, Float, Int>(),
    def<"s:vok_getWCS", vok_getWCS, Status, H, OutText<kWCSText>, OutText<kWCSText>, OutFloat,
        OutFloat, OutFloat, OutFloat, OutFloat, OutFloat, OutFloat, OutFloat, OutInt>(),
    def<"s:vok_clearFrame", vok_clearFrame, Status, H>(),
    def<"siii:vok_selectFB", vok_selectFB, Nothing, H, Int, Int, OutInt, OutInt, OutInt, OutInt, Int>(),
    def<"s:vok_close", vok_close, Nothing, Handle<HandleUse::close>>(),
    def<"si:vok_setFBConfig", vok_setFBConfig, Nothing, H, Int>(),
    def<"s:vok_getFBConfig", vok_getFBConfig, Nothing, H, OutInt, OutInt, OutInt, OutInt>(),
    def<"si:vok_lookupFBSize", vok_lookupFBSize, Nothing, H, Int, OutInt, OutInt, OutInt>(),
    def<"si:vok_setFrame", vok_setFrame, Nothing, H, Int>(),
    def<"si:vok_setZTrans", vok_setZTrans, Nothing, H, Int>(),
    def<"sff:vok_setZScale", vok_setZScale, Nothing, H, Float, Float>(),
    def<"si:vok_setSample", vok_setSample, Nothing, H, Int>(),
    def<"si:vok_setSampleLines", vok_setSampleLines, Nothing, H, Int>(),
    def<"sf:vok_setContrast", vok_setContrast, Nothing, H, Float>(),
    def<"ss:vok_setName", vok_setName, Nothing, H, Str>(),
    def<"ss:vok_setTitle", vok_setTitle, Nothing, H, Str>(),
    def<"s:vok_getFrame", vok_getFrame, Nothing, H, OutInt>(),
    def<"s:vok_getZTrans", vok_getZTrans, Nothing, H, OutInt>(),
    def<"s:vok_getZScale", vok_getZScale, Nothing, H, OutFloat, OutFloat>(),
    def<"s:vok_getSample", vok_getSample, Nothing, H, OutInt>(),
    def<"s:vok_getSampleLines", vok_getSampleLines, Nothing, H, OutInt>(),
    def<"s:vok_getContrast", vok_getContrast, Nothing, H, OutFloat>(),
    def<"s:vok_getName", vok_getName, Nothing, H, OutHandleText<&VOK::imname>>(),
    def<"s:vok_getTitle", vok_getTitle, Nothing, H, OutHandleText<&VOK::imtitle>>(),
    def<"i:vok_setDebug", vok_setDebug, Nothing, Int>(),
};

}  // namespace

std::span<const PyMethodDef> client_methods() { return methods; }

}  // namespace vok::py
