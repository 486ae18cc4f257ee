// Python wrappers that hand pixel buffers to the library: numpy arrays by
// their own data buffer, read-back buffers by pointer string.
#include "scaling/pixels.h"
#include "wrapper.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL vok_PyArray_API
#define NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>

namespace vok::py {

namespace {

// Bytes per pixel the library reads for a bitpix code, from the library's
// own mapping.  An unknown code (64 among them) is held to the widest
// element, so the array is big enough whatever is made of it.
int pixel_bytes(int bitpix)
{
    const int size = static_cast<int>(vok::scaling::bitpix_size(bitpix));
    return size ? size : 8;
}

// What the library does with an array: nx by ny pixels of `bytes` each,
// and whether it writes into them.
struct Extent {
    int nx, ny, bytes;
    bool writes;
};

// xvok_displayPix: scaled in place when zscale is set, else read as bytes.
struct DisplayExtent {
    template <class All>
    static Extent of(All &a)
    {
        const bool zscale = std::get<7>(a).v != 0;
        return {std::get<2>(a).v, std::get<3>(a).v, zscale ? pixel_bytes(std::get<4>(a).v) : 1, zscale};
    }
};

template <bool Writes>
struct PixelExtent {   // xvok_computeZscale, xvok_zscaleImage
    template <class All>
    static Extent of(All &a)
    {
        return {std::get<2>(a).v, std::get<3>(a).v, pixel_bytes(std::get<4>(a).v), Writes};
    }
};

struct RasterExtent {   // xvok_writeSubRaster: display bytes
    template <class All>
    static Extent of(All &a)
    {
        return {std::get<3>(a).v, std::get<4>(a).v, 1, false};
    }
};

// A C-contiguous numpy array (exactly that type) big enough for what the
// library does with it.  ByAddress passes the address of a copy of its
// data pointer, for the functions that take void **.
template <class Rule, bool ByAddress = false>
struct Array : Role {
    static constexpr const char *code = "O";
    PyObject *obj = nullptr;
    void *data = nullptr;
    auto slots() { return std::tuple{&obj}; }
    template <class All>
    bool convert(const char *function, int pos, All &all)
    {
        if (!PyArray_CheckExact(obj)) {
            PyErr_SetString(PyExc_TypeError, "not a Numeric array");
            return false;
        }
        auto *array = reinterpret_cast<PyArrayObject *>(obj);
        if (!PyArray_IS_C_CONTIGUOUS(array)) {
            PyErr_SetString(PyExc_TypeError, "not a contiguous Numeric Array");
            return false;
        }
        const Extent e = Rule::of(all);
        if (e.nx < 0 || e.ny < 0) {
            PyErr_Format(PyExc_TypeError, "argument %d of %s: negative image size %dx%d", pos, function, e.nx,
                         e.ny);
            return false;
        }
        const Py_ssize_t have = PyArray_NBYTES(array);
        Py_ssize_t need = 0;
        if (__builtin_mul_overflow(static_cast<Py_ssize_t>(e.nx), static_cast<Py_ssize_t>(e.ny), &need) ||
            __builtin_mul_overflow(need, static_cast<Py_ssize_t>(e.bytes), &need) || have < need) {
            PyErr_Format(PyExc_TypeError,
                         "argument %d of %s: array of %zd bytes is smaller than %dx%d pixels of %d bytes",
                         pos, function, have, e.nx, e.ny, e.bytes);
            return false;
        }
        if (e.writes && !PyArray_ISWRITEABLE(array)) {
            PyErr_Format(PyExc_TypeError, "argument %d of %s: array is read-only", pos, function);
            return false;
        }
        data = PyArray_DATA(array);
        return true;
    }
    auto arg()
    {
        if constexpr (ByAddress)
            return &data;
        else
            return AnyPointer{data};
    }
};

// xvok_printPix, xvok_printPixToFile: display bytes, rows reversed in place.
struct PrintExtent {
    template <class All>
    static Extent of(All &a)
    {
        return {std::get<3>(a).v, std::get<4>(a).v, 1, true};
    }
};

using H = Handle<>;

const PyMethodDef methods[] = {
    def<"sOiiiiii:xvok_displayPix", vok_displayPix, Status, H, Array<DisplayExtent>, Int, Int, Int, Int, Int,
        Int>("vok, array, nx, ny, bitpix, frame, fbconfig, zscale",
             "Shows an nx by ny image of the given bitpix in frame; with zscale set the array is "
             "converted in place into display values.  Returns the status, 0 for success."),
    def<"ssss:xvok_readImage", vok_readImage, Status, H, Target<"_uchar_pp">, Target<"_int_p">,
        Target<"_int_p">>("vok, pix, nx, ny",
                          "Reads the last image written back into a new buffer stored through "
                          "pix (the caller frees it), its size through nx and ny.  Returns the status."),
    def<"ssss:xvok_readFrameBuffer", vok_readFrameBuffer, Status, H, Target<"_uchar_pp">, Target<"_int_p">,
        Target<"_int_p">>("vok, pix, nx, ny",
                          "Reads the whole frame buffer back into a new buffer stored through "
                          "pix (the caller frees it), its size through nx and ny.  Returns the status."),
    def<"sOiii:xvok_computeZscale", vok_computeZscale, Nothing, H, Array<PixelExtent<false>>, Int, Int, Int,
        OutFloat, OutFloat>("vok, array, nx, ny, bitpix",
                            "Returns the display range (z1, z2) zscale finds for the image."),
    def<"sOiiiff:xvok_zscaleImage", vok_zscaleImage, Nothing, H, Array<PixelExtent<true>, true>, Int, Int,
        Int, Float, Float>("vok, array, nx, ny, bitpix, z1, z2",
                           "Converts the image in place into display values for "
                           "the range z1 to z2 (its first nx*ny bytes).  Returns None."),
    def<"siiiis:xvok_readSubRaster", vok_readSubRaster, Status, H, Int, Int, Int, Int, Target<"_uchar_pp">>(
        "vok, x, y, nx, ny, pix",
        "Reads the nx by ny rectangle at image pixel (x, y) into a new "
        "buffer stored through pix (the caller frees it).  Returns the status."),
    def<"siiiiO:xvok_writeSubRaster", vok_writeSubRaster, Status, H, Int, Int, Int, Int, Array<RasterExtent>>(
        "vok, x, y, nx, ny, array",
        "Writes nx by ny display values to the rectangle at image "
        "pixel (x, y).  Returns the status."),
    def<"ssOiii:xvok_printPix", vok_printPix, Status, H, Str, Array<PrintExtent>, Int, Int, Int>(
        "vok, command, array, nx, ny, annotate",
        "Prints the nx by ny display values as an EPS page through command (the array's rows "
        "end up reversed).  Returns the status, 0 for success."),
    def<"ssOiii:xvok_printPixToFile", vok_printPixToFile, Status, H, Str, Array<PrintExtent>, Int, Int, Int>(
        "vok, fname, array, nx, ny, annotate",
        "Writes the nx by ny display values as an EPS page into the new file fname (the "
        "array's rows end up reversed).  Returns the status, 0 for success."),
};

}   // namespace

std::span<const PyMethodDef> array_methods()
{
    return methods;
}

}   // namespace vok::py
