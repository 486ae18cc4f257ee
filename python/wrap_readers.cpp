// Python wrappers of the FITS and TALO readers: one line a function.
#include "wrapper.h"

namespace vok::py {

namespace {

// The title a reader writes.  A str is immutable and may be shared inside
// the interpreter, so the title goes into a writable buffer (bytearray,
// writable uint8 array): the reader writes into a buffer of its own, and
// at most the caller's length, NUL included, is copied over; a reader that
// wrote no title (a failed read) leaves the caller's buffer as it was.
// None asks for no title.
struct TitleBuffer : Role {
    static constexpr const char *code = "O";
    static constexpr std::size_t kReaderTitle = 256;   // longer than any title a reader writes
    PyObject *obj = nullptr;
    Py_buffer view{};
    bool held = false, called = false;
    char title[kReaderTitle];

    TitleBuffer() { std::memset(title, 0xFF, sizeof title); }   // no NUL: nothing written
    TitleBuffer(const TitleBuffer &) = delete;
    TitleBuffer &operator=(const TitleBuffer &) = delete;
    ~TitleBuffer()
    {
        if (!held)
            return;
        if (called && std::memchr(title, '\0', sizeof title)) {
            auto *out = static_cast<char *>(view.buf);
            const std::size_t n = std::min(std::strlen(title), static_cast<std::size_t>(view.len) - 1);
            std::memcpy(out, title, n);
            out[n] = '\0';
        }
        PyBuffer_Release(&view);
    }

    auto slots() { return std::tuple{&obj}; }
    template <class All>
    bool convert(const char *function, int pos, All &)
    {
        if (obj == Py_None)
            return true;
        if (PyUnicode_Check(obj) || PyObject_GetBuffer(obj, &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) < 0) {
            PyErr_Format(PyExc_TypeError,
                         "argument %d of %s: the title is written into a writable buffer; pass a "
                         "bytearray (or a writable uint8 array) or None, not %.100s",
                         pos, function, Py_TYPE(obj)->tp_name);
            return false;
        }
        held = true;
        if (view.len < 1) {
            PyErr_Format(PyExc_ValueError, "argument %d of %s: the title buffer has no room for its NUL", pos,
                         function);
            return false;
        }
        return true;
    }
    char *arg()
    {
        called = held;
        return held ? title : nullptr;
    }
};

using H = Handle<>;

const PyMethodDef methods[] = {
    def<"ssiii:vok_displayFITS", vok_displayFITS, Status, H, Str, Int, Int, Int>(
        "vok, fname, frame, fbconfig, zscale",
        "Reads a FITS image and shows it in frame, named after the file and titled with its "
        "OBJECT.  Returns the status, 0 for success."),
    def<"s:vok_isFITS", vok_isFITS, Status, Str>("fname",
                                                 "Returns 1 when the file is a simple FITS file, else 0."),
    def<"sssssO:vok_readFITS", vok_readFITS, Status, Str, Target<"_uchar_pp">, Target<"_int_p">,
        Target<"_int_p">, Target<"_int_p">, TitleBuffer>(
        "fname, pix, nx, ny, bitpix, title",
        "Reads a FITS image into a new buffer stored through pix (the caller frees it), its size "
        "and pixel type through nx, ny and bitpix; the title is written into the bytearray title "
        "(cut to its length, NUL included) unless it is None.  Returns the status, 0 for success."),
    def<"ssiiii:vok_displayTALO", vok_displayTALO, Status, H, Str, Int, Int, Int, Int>(
        "vok, fname, band, frame, fbconfig, zscale",
        "Reads one band (from 1) of a TALO image and shows it in frame.  Returns the status, 0 "
        "for success."),
    def<"s:vok_isTALO", vok_isTALO, Status, Str>(
        "fname", "Returns the TALO header version of the file (1 or 2), or 0 when it is none."),
    def<"sissssO:vok_readTALO", vok_readTALO, Status, Str, Int, Target<"_uchar_pp">, Target<"_int_p">,
        Target<"_int_p">, Target<"_int_p">, TitleBuffer>(
        "fname, band, pix, nx, ny, bitpix, title",
        "Reads one band (from 1) of a TALO image into a new buffer stored through pix (the caller "
        "frees it), its size and pixel type through nx, ny and bitpix; the title is written into "
        "the bytearray title (cut to its length, NUL included) unless it is None.  Returns the "
        "status, 0 for success."),
};

}   // namespace

std::span<const PyMethodDef> reader_methods()
{
    return methods;
}

}   // namespace vok::py
