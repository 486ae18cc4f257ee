// Entry points for the Python package (vok/__init__.py) that the C-style
// wrappers cannot give it: scaling into a fresh buffer without touching the
// caller's array, zscale without a display, file readers that return their
// message instead of printing it, and the display colour map.  Names begin
// with "_": they are the package's, not the user's.
#include "module.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL vok_PyArray_API
#define NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>

#include <cstdlib>
#include <cstring>

#include "vok.h"

namespace vok::py {

namespace {

int numpy_type(int bitpix)
{
    switch (bitpix) {
    case 8:
        return NPY_UINT8;
    case 16:
        return NPY_INT16;
    case 32:
        return NPY_INT32;
    case -32:
        return NPY_FLOAT32;
    case -64:
        return NPY_FLOAT64;
    default:
        return -1;
    }
}

// A 2-D, C-contiguous, aligned, native-order array whose element type is
// the one bitpix names; the package converts anything else before calling.
PyArrayObject *pixel_array(PyObject *obj, int bitpix)
{
    const int type = numpy_type(bitpix);
    if (type < 0) {
        PyErr_Format(PyExc_ValueError, "unknown bitpix %d", bitpix);
        return nullptr;
    }
    if (!PyArray_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "not a numpy array");
        return nullptr;
    }
    auto *a = reinterpret_cast<PyArrayObject *>(obj);
    const int flags = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED;
    if (PyArray_NDIM(a) != 2 || (PyArray_FLAGS(a) & flags) != flags || !PyArray_ISNOTSWAPPED(a) ||
        PyArray_TYPE(a) != type) {
        PyErr_Format(PyExc_TypeError, "need a 2-D C-contiguous native array for bitpix %d", bitpix);
        return nullptr;
    }
    if (PyArray_DIM(a, 0) > INT32_MAX || PyArray_DIM(a, 1) > INT32_MAX) {
        PyErr_SetString(PyExc_ValueError, "image too large");
        return nullptr;
    }
    return a;
}

// _scale(array, bitpix, z1, z2, ztrans, out[, x0, x1, y0, y1]): display
// values of array in out (a uint8 array of the same shape), array
// unchanged; with a window, only columns x0..x1-1 of rows y0..y1-1 (the
// rest of out is left as it was).
PyObject *scale(PyObject *, PyObject *args)
{
    PyObject *obj, *out_obj;
    int bitpix, ztrans;
    double z1, z2;
    Py_ssize_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    if (!PyArg_ParseTuple(args, "OiddiO|nnnn:_scale", &obj, &bitpix, &z1, &z2, &ztrans, &out_obj, &x0, &x1,
                          &y0, &y1))
        return nullptr;
    PyArrayObject *a = pixel_array(obj, bitpix);
    if (!a)
        return nullptr;
    if (!PyArray_Check(out_obj)) {
        PyErr_SetString(PyExc_TypeError, "out: not a numpy array");
        return nullptr;
    }
    auto *out = reinterpret_cast<PyArrayObject *>(out_obj);
    if (PyArray_TYPE(out) != NPY_UINT8 || !PyArray_IS_C_CONTIGUOUS(out) || !PyArray_ISWRITEABLE(out) ||
        PyArray_SIZE(out) != PyArray_SIZE(a)) {
        PyErr_SetString(PyExc_TypeError, "out: need a writable C-contiguous uint8 array of the image's size");
        return nullptr;
    }
    const int ny = static_cast<int>(PyArray_DIM(a, 0)), nx = static_cast<int>(PyArray_DIM(a, 1));
    if (x1 < 0)
        x1 = nx;
    if (y1 < 0)
        y1 = ny;
    if (x0 < 0 || y0 < 0 || x0 > x1 || y0 > y1 || x1 > nx || y1 > ny) {
        PyErr_SetString(PyExc_ValueError, "_scale: window outside the image");
        return nullptr;
    }
    const auto *src = static_cast<const unsigned char *>(PyArray_DATA(a));
    auto *dst = static_cast<unsigned char *>(PyArray_DATA(out));
    int status = 0;
    if (x0 == 0 && x1 == nx) {
        // Whole rows: one run over them.
        status = vok_scaleInto(src + y0 * nx * PyArray_ITEMSIZE(a), dst + y0 * nx, nx,
                               static_cast<int>(y1 - y0), bitpix, ztrans, z1, z2);
    } else {
        for (Py_ssize_t y = y0; y < y1 && status == 0; y++)
            status = vok_scaleInto(src + (y * nx + x0) * PyArray_ITEMSIZE(a), dst + y * nx + x0,
                                   static_cast<int>(x1 - x0), 1, bitpix, ztrans, z1, z2);
    }
    if (status) {
        PyErr_SetString(PyExc_ValueError, "_scale: the library refused the image");
        return nullptr;
    }
    Py_RETURN_NONE;
}

// _zscale(array, bitpix, contrast, nsample, nsamplines) -> (z1, z2), with
// the sampling a handle with those settings would use.
PyObject *zscale(PyObject *, PyObject *args)
{
    PyObject *obj;
    int bitpix, nsample, nsamplines;
    double contrast;
    if (!PyArg_ParseTuple(args, "Oidii:_zscale", &obj, &bitpix, &contrast, &nsample, &nsamplines))
        return nullptr;
    PyArrayObject *a = pixel_array(obj, bitpix);
    if (!a)
        return nullptr;
    VOK settings{};
    settings.contrast = static_cast<float>(contrast);
    settings.nsample = nsample;
    settings.nsamplines = nsamplines;
    float z1 = 0, z2 = 0;
    const int ny = static_cast<int>(PyArray_DIM(a, 0)), nx = static_cast<int>(PyArray_DIM(a, 1));
    vok_computeZscale(&settings, PyArray_DATA(a), nx, ny, bitpix, &z1, &z2);
    return Py_BuildValue("(dd)", static_cast<double>(z1), static_cast<double>(z2));
}

void free_capsule(PyObject *capsule)
{
    std::free(PyCapsule_GetPointer(capsule, "vok.pixels"));
}

// A (ny, nx) array over a reader's malloc'd pixels, which it then owns.
PyObject *adopt(void *pix, int nx, int ny, int bitpix)
{
    const int type = numpy_type(bitpix);
    PyObject *capsule =
        type < 0 ? nullptr : PyCapsule_New(pix ? pix : std::malloc(1), "vok.pixels", free_capsule);
    if (!capsule) {
        std::free(pix);
        if (type < 0)
            PyErr_Format(PyExc_ValueError, "reader gave unknown bitpix %d", bitpix);
        return nullptr;
    }
    npy_intp dims[2] = {ny, nx};
    PyObject *array = PyArray_SimpleNewFromData(2, dims, type, PyCapsule_GetPointer(capsule, "vok.pixels"));
    if (!array || PyArray_SetBaseObject(reinterpret_cast<PyArrayObject *>(array), capsule) < 0) {
        Py_XDECREF(array);
        Py_DECREF(capsule);
        return nullptr;
    }
    return array;
}

PyObject *read_result(const char *err, void *pix, int nx, int ny, int bitpix, const char *title)
{
    if (err)
        return PyUnicode_DecodeUTF8(err, static_cast<Py_ssize_t>(std::strlen(err)), "surrogateescape");
    PyObject *array = adopt(pix, nx, ny, bitpix);
    if (!array)
        return nullptr;
    PyObject *text =
        PyUnicode_DecodeUTF8(title, static_cast<Py_ssize_t>(std::strlen(title)), "surrogateescape");
    if (!text) {
        Py_DECREF(array);
        return nullptr;
    }
    return Py_BuildValue("(NN)", array, text);
}

// _read_fits(path) -> (array, title, bscale, bzero), or the reader's message.
PyObject *read_fits(PyObject *, PyObject *args)
{
    char *path;
    if (!PyArg_ParseTuple(args, "s:_read_fits", &path))
        return nullptr;
    if (!vok_isFITS(path))
        return PyUnicode_FromFormat("%s: not a simple FITS file or doesn't exist.", path);
    void *pix = nullptr;
    int nx = 0, ny = 0, bitpix = 0;
    const char *err = vok_getFITSPixels(path, &pix, &nx, &ny, &bitpix);
    char title[256] = "";
    float bscale = 1, bzero = 0;
    if (!err && vok_readFITSHdr(path, &bscale, &bzero, title)) {
        std::free(pix);
        err = "cannot read the FITS header";
    }
    PyObject *result = read_result(err, pix, nx, ny, bitpix, title);
    if (err || !result)
        return result;
    // (array, title, bscale, bzero)
    PyObject *scaling = Py_BuildValue("(dd)", static_cast<double>(bscale), static_cast<double>(bzero));
    PyObject *joined = scaling ? PySequence_Concat(result, scaling) : nullptr;
    Py_DECREF(result);
    Py_XDECREF(scaling);
    return joined;
}

// _read_talo(path, band) -> (array, title), or the reader's message.
PyObject *read_talo(PyObject *, PyObject *args)
{
    char *path;
    int band;
    if (!PyArg_ParseTuple(args, "si:_read_talo", &path, &band))
        return nullptr;
    if (!vok_isTALO(path))
        return PyUnicode_FromFormat("%s: not a valid TALO file or doesn't exist.", path);
    void *pix = nullptr;
    int nx = 0, ny = 0, bitpix = 0;
    char title[1024] = "";
    const char *err = vok_getTALOPixels(path, band, &pix, &nx, &ny, &bitpix, title);
    return read_result(err, pix, nx, ny, bitpix, title);
}

VOKPtr live_handle(const char *text, const char *function)
{
    void *p = nullptr;
    if (GetPtr(text, &p, "_VOKPtr")) {
        pointer_type_error(1, function, "_VOKPtr");
        return nullptr;
    }
    if (!p || !live_contains(Kind::client, p)) {
        PyErr_Format(PyExc_ValueError, "argument 1 of %s: %s handle", function,
                     p ? "closed or unknown" : "NULL");
        return nullptr;
    }
    return static_cast<VOKPtr>(p);
}

// _read(handle, what, x, y, nx, ny) -> (ny, nx) uint8 array of what was
// read (what: 0 the last image, 1 the frame buffer, 2 the nx by ny region
// at x, y), or None when the read failed.  The library allocates the
// buffer, so it is always as large as the read; the array then owns it.
PyObject *read(PyObject *, PyObject *args)
{
    const char *text;
    int what, x, y, nx, ny;
    if (!PyArg_ParseTuple(args, "siiiii:_read", &text, &what, &x, &y, &nx, &ny))
        return nullptr;
    VOKPtr vok = live_handle(text, "_read");
    if (!vok)
        return nullptr;
    unsigned char *pix = nullptr;
    int status = 1;
    if (what == 0)
        status = vok_readImage(vok, &pix, &nx, &ny);
    else if (what == 1)
        status = vok_readFrameBuffer(vok, &pix, &nx, &ny);
    else if (nx >= 0 && ny >= 0)
        status = vok_readSubRaster(vok, x, y, nx, ny, &pix);
    if (status != 0) {
        std::free(pix);
        Py_RETURN_NONE;
    }
    return adopt(pix, nx, ny, 8);
}

// _file_kind(path) -> "fits", "talo" or None, by the readers' own tests.
PyObject *file_kind(PyObject *, PyObject *args)
{
    char *path;
    if (!PyArg_ParseTuple(args, "s:_file_kind", &path))
        return nullptr;
    if (vok_isFITS(path))
        return PyUnicode_FromString("fits");
    if (vok_isTALO(path))
        return PyUnicode_FromString("talo");
    Py_RETURN_NONE;
}

// _colormap() -> 768 bytes: red, green, blue of each display value.
PyObject *colormap(PyObject *, PyObject *)
{
    char rgb[768];
    for (int v = 0; v < 256; v++) {
        rgb[3 * v] = static_cast<char>(cmap_r[v]);
        rgb[3 * v + 1] = static_cast<char>(cmap_g[v]);
        rgb[3 * v + 2] = static_cast<char>(cmap_b[v]);
    }
    return PyBytes_FromStringAndSize(rgb, sizeof rgb);
}

const PyMethodDef methods[] = {
    {"_scale", scale, METH_VARARGS, "internal: display values of an array into a separate output"},
    {"_zscale", zscale, METH_VARARGS, "internal: zscale range of an array"},
    {"_read_fits", read_fits, METH_VARARGS, "internal: FITS pixels and title, or the reader's message"},
    {"_read_talo", read_talo, METH_VARARGS, "internal: TALO pixels and title, or the reader's message"},
    {"_file_kind", file_kind, METH_VARARGS, "internal: which reader takes a file"},
    {"_read", read, METH_VARARGS, "internal: a read-back raster as an array that owns it"},
    {"_colormap", colormap, METH_NOARGS, "internal: the display colour map"},
};

}   // namespace

std::span<const PyMethodDef> package_methods()
{
    return methods;
}

}   // namespace vok::py
