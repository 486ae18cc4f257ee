// Entry points of the Python package for markers and printing: draw one
// marker with its own line width and style, list and delete the current
// frame's markers by record, and print or save a raster that is the
// package's own (the print commands flip it).  Names begin with "_".
#include "module.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL vok_PyArray_API
#define NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vok.h"

namespace vok::py {

namespace {

// A live handle on a frame whose display list can be read.
VOKPtr frame_handle(const char *text, const char *function)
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
    auto *vok = static_cast<VOKPtr>(p);
    if (vok->frame < 1 || vok->frame > MAX_FRAMES) {
        PyErr_Format(PyExc_ValueError, "%s: no current frame", function);
        return nullptr;
    }
    return vok;
}

bool int_list(PyObject *seq, std::vector<int> &out)
{
    PyObject *fast = PySequence_Fast(seq, "points must be a sequence");
    if (!fast)
        return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; i++) {
        const long v = PyLong_AsLong(PySequence_Fast_GET_ITEM(fast, i));
        if (v == -1 && PyErr_Occurred()) {
            Py_DECREF(fast);
            return false;
        }
        out[static_cast<std::size_t>(i)] = static_cast<int>(v);
    }
    Py_DECREF(fast);
    return true;
}

// Draws one marker of the given kind; -1 with a Python error for bad
// arguments, else the library's status.
int draw(VOKPtr vok, std::string_view kind, PyObject *a)
{
    int x1, y1, x2, y2, fill, color, r, n, sep;
    float angle;
    PyObject *xs_obj, *ys_obj;
    std::vector<int> xs, ys;
    if (kind == "line") {
        if (!PyArg_ParseTuple(a, "iiiii", &x1, &y1, &x2, &y2, &color))
            return -1;
        return vok_markLine(vok, x1, y1, x2, y2, color);
    }
    if (kind == "box") {
        if (!PyArg_ParseTuple(a, "iiiiii", &x1, &y1, &x2, &y2, &fill, &color))
            return -1;
        return vok_markBox(vok, x1, y1, x2, y2, fill, color);
    }
    if (kind == "polygon" || kind == "polyline") {
        fill = 0;
        const bool polygon = kind == "polygon";
        if (polygon ? !PyArg_ParseTuple(a, "OOii", &xs_obj, &ys_obj, &fill, &color)
                    : !PyArg_ParseTuple(a, "OOi", &xs_obj, &ys_obj, &color))
            return -1;
        if (!int_list(xs_obj, xs) || !int_list(ys_obj, ys))
            return -1;
        if (xs.size() != ys.size() || xs.empty() || xs.size() > 1000000) {
            PyErr_SetString(PyExc_ValueError, "points: as many x as y, at least one");
            return -1;
        }
        const int npts = static_cast<int>(xs.size());
        return polygon ? vok_markPolygon(vok, xs.data(), ys.data(), npts, fill, color)
                       : vok_markPolyline(vok, xs.data(), ys.data(), npts, color);
    }
    if (kind == "circle") {
        if (!PyArg_ParseTuple(a, "iiiii", &x1, &y1, &r, &fill, &color))
            return -1;
        return vok_markCircle(vok, x1, y1, r, fill, color);
    }
    if (kind == "annuli") {
        if (!PyArg_ParseTuple(a, "iiiiii", &x1, &y1, &r, &n, &sep, &color))
            return -1;
        return vok_markCircAnnuli(vok, x1, y1, r, n, sep, color);
    }
    if (kind == "ellipse") {
        if (!PyArg_ParseTuple(a, "iiiifii", &x1, &y1, &x2, &y2, &angle, &fill, &color))
            return -1;
        return vok_markEllipse(vok, x1, y1, x2, y2, angle, fill, color);
    }
    if (kind == "ellipse_annuli") {
        if (!PyArg_ParseTuple(a, "iiiifiii", &x1, &y1, &x2, &y2, &angle, &n, &sep, &color))
            return -1;
        return vok_markEllipAnnuli(vok, x1, y1, x2, y2, angle, n, sep, color);
    }
    const char *str;
    float size;
    int number, shape, side, label;
    if (kind == "text") {
        if (!PyArg_ParseTuple(a, "iisffi", &x1, &y1, &str, &size, &angle, &color))
            return -1;
        return vok_markText(vok, x1, y1, str, size, angle, color);
    }
    if (kind == "point") {
        if (!PyArg_ParseTuple(a, "iiiiii", &x1, &y1, &number, &side, &shape, &color))
            return -1;
        return vok_markPoint(vok, x1, y1, number, side, shape, color);
    }
    if (kind == "labelled point") {
        if (!PyArg_ParseTuple(a, "iisiii", &x1, &y1, &str, &side, &shape, &color))
            return -1;
        return vok_markPointLabel(vok, x1, y1, str, side, shape, color);
    }
    if (kind == "file") {
        if (!PyArg_ParseTuple(a, "siiii", &str, &shape, &side, &label, &color))
            return -1;
        return vok_markCoordsFile(vok, str, shape, side, color, label);
    }
    PyErr_Format(PyExc_ValueError, "unknown marker kind %.40s", std::string(kind).c_str());
    return -1;
}

// _mark(handle, kind, args, width, style, font, textwidth, tag) ->
// (status, addresses, width, style of its record): the marker drawn with that line width
// and style, font and text width only (the handle's own come back
// afterwards; values below 0, and widths of 0, keep them).  Every record
// the call made (a numbered point makes two, a coordinate file one a
// point) carries tag in markerID; addresses lists them, first made first.
PyObject *mark(PyObject *, PyObject *args)
{
    const char *text, *kind;
    PyObject *margs;
    int width, style, font, textwidth, tag;
    if (!PyArg_ParseTuple(args, "ssO!iiiii:_mark", &text, &kind, &PyTuple_Type, &margs, &width, &style, &font,
                          &textwidth, &tag))
        return nullptr;
    VOKPtr vok = frame_handle(text, "_mark");
    if (!vok)
        return nullptr;
    const int f = vok->frame - 1;
    const MarkerPtr before = DLTail[f];
    const int saved[4] = {vok->linewidth, vok->linestyle, vok->font, vok->textwidth};
    if (width > 0)
        vok->linewidth = width;
    if (style >= 0)
        vok->linestyle = style;
    if (font >= 0)
        vok->font = font;
    if (textwidth > 0)
        vok->textwidth = textwidth;
    const int status = draw(vok, kind, margs);
    int used_width = vok->linewidth, used_style = vok->linestyle;
    vok->linewidth = saved[0];
    vok->linestyle = saved[1];
    vok->font = saved[2];
    vok->textwidth = saved[3];
    if (status < 0)
        return nullptr;
    PyObject *made = PyList_New(0);
    // New records follow the old tail (or start the list when it was empty).
    MarkerPtr first = before ? before->next : DLHead[f];
    if (first) {
        // What the marker's record holds (points keep no line attributes;
        // a text's width is its stroke width).
        used_width = first->type == MK_TEXT ? first->textwidth : first->linewidth;
        used_style = first->linestyle;
    }
    for (MarkerPtr m = first; made && m; m = m->next) {
        m->markerID = tag;
        PyObject *address = PyLong_FromVoidPtr(m);
        if (!address || PyList_Append(made, address) < 0) {
            Py_XDECREF(address);
            Py_CLEAR(made);
        }
        Py_XDECREF(address);
    }
    if (!made)
        return nullptr;
    return Py_BuildValue("(iNii)", status, made, used_width, used_style);
}

PyObject *int_tuple(const int *v, int n)
{
    PyObject *t = PyTuple_New(v ? n : 0);
    for (int i = 0; t && v && i < n; i++)
        PyTuple_SET_ITEM(t, i, PyLong_FromLong(v[i]));
    return t;
}

// _markers(handle) -> one dict a marker of the current frame, first drawn
// first, with the record's fields.
PyObject *markers(PyObject *, PyObject *args)
{
    const char *text;
    if (!PyArg_ParseTuple(args, "s:_markers", &text))
        return nullptr;
    VOKPtr vok = frame_handle(text, "_markers");
    if (!vok)
        return nullptr;
    PyObject *list = PyList_New(0);
    for (MarkerPtr m = DLHead[vok->frame - 1]; list && m; m = m->next) {
        const int npts = m->type == MK_LINE || m->type == MK_BOX ? 2 : m->npts;
        PyObject *item = Py_BuildValue(
            "{s:N,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:N,s:N,s:i,s:i,s:i,s:i,s:i,s:d,s:d,s:s,s:i,s:i,s:i,s:"
            "i}",
            "address", PyLong_FromVoidPtr(m), "tag", m->markerID, "type", static_cast<int>(m->type), "x",
            m->x, "y", m->y, "number", m->number, "pt_type", m->pt_type, "size", m->size, "fill", m->fill,
            "color", m->color, "xs", int_tuple(m->xp, npts), "ys", int_tuple(m->yp, npts), "radius",
            m->radius, "nannuli", m->nannuli, "sep", m->sep, "xrad", m->xrad, "yrad", m->yrad, "ang",
            static_cast<double>(m->ang), "txsize", static_cast<double>(m->txsize), "str",
            m->str ? m->str : "", "font", m->font, "textwidth", m->textwidth, "linewidth", m->linewidth,
            "linestyle", m->linestyle);
        if (!item || PyList_Append(list, item) < 0) {
            Py_XDECREF(item);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(item);
    }
    return list;
}

// _delete_marker(handle, addresses, tag) -> 1 when the records were erased
// (last made first: each one's saved pixels may hold part of an earlier
// one) and removed, 0 when the current frame holds none of them (the
// addresses are only compared, never followed), -1 when an erase failed
// (what was not erased stays listed).
PyObject *delete_marker(PyObject *, PyObject *args)
{
    const char *text;
    PyObject *addresses;
    int tag;
    if (!PyArg_ParseTuple(args, "sO!i:_delete_marker", &text, &PyList_Type, &addresses, &tag))
        return nullptr;
    VOKPtr vok = frame_handle(text, "_delete_marker");
    if (!vok)
        return nullptr;
    std::vector<void *> wanted;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(addresses); i++) {
        void *p = PyLong_AsVoidPtr(PyList_GET_ITEM(addresses, i));
        if (!p && PyErr_Occurred())
            return nullptr;
        wanted.push_back(p);
    }
    std::vector<MarkerPtr> found;
    for (MarkerPtr m = DLHead[vok->frame - 1]; m; m = m->next)
        if (m->markerID == tag && std::find(wanted.begin(), wanted.end(), m) != wanted.end())
            found.push_back(m);
    if (found.empty())
        return PyLong_FromLong(0);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        MarkerPtr m = *it;
        if (vok_writeSubRaster(vok, m->lx, m->ly, m->nx, m->ny, m->refpix) != 0)
            return PyLong_FromLong(-1);
        vok_removeMarker(vok, m);
    }
    return PyLong_FromLong(1);
}

// _frame(handle) -> the handle's frame, where markers go.
PyObject *handle_frame(PyObject *, PyObject *args)
{
    const char *text;
    if (!PyArg_ParseTuple(args, "s:_frame", &text))
        return nullptr;
    void *p = nullptr;
    if (GetPtr(text, &p, "_VOKPtr") || !p || !live_contains(Kind::client, p)) {
        PyErr_SetString(PyExc_ValueError, "_frame: not an open handle");
        return nullptr;
    }
    return PyLong_FromLong(static_cast<VOKPtr>(p)->frame);
}

// _overlay(handle, op, x, y) -> status: op 0 deletes the marker nearest
// (x, y), 1 clears the frame's markers, 2 redraws them, 3 maps frame x.
PyObject *overlay(PyObject *, PyObject *args)
{
    const char *text;
    int op, x, y;
    if (!PyArg_ParseTuple(args, "siii:_overlay", &text, &op, &x, &y))
        return nullptr;
    VOKPtr vok = frame_handle(text, "_overlay");
    if (!vok)
        return nullptr;
    switch (op) {
    case 0:
        return PyLong_FromLong(vok_deleteMark(vok, x, y));
    case 1:
        return PyLong_FromLong(vok_clearOverlay(vok));
    case 2:
        return PyLong_FromLong(vok_redrawOverlay(vok));
    case 3:
        return PyLong_FromLong(vok_mapFrame(vok, x));
    default:
        PyErr_SetString(PyExc_ValueError, "_overlay: unknown operation");
        return nullptr;
    }
}

// _print(handle, target, to_file, raster, annotate) -> status: an EPS page
// of raster (a C-contiguous uint8 array the package owns: the library
// reverses its rows) saved as the new file target or piped into the command
// target (None: lpr).
PyObject *print(PyObject *, PyObject *args)
{
    const char *text, *target;
    int to_file, annotate;
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "szpO!p:_print", &text, &target, &to_file, &PyArray_Type, &obj, &annotate))
        return nullptr;
    void *p = nullptr;
    if (GetPtr(text, &p, "_VOKPtr") || !p || !live_contains(Kind::client, p)) {
        PyErr_SetString(PyExc_ValueError, "_print: not an open handle");
        return nullptr;
    }
    auto *a = reinterpret_cast<PyArrayObject *>(obj);
    if (PyArray_NDIM(a) != 2 || PyArray_TYPE(a) != NPY_UINT8 || !PyArray_IS_C_CONTIGUOUS(a) ||
        !PyArray_ISWRITEABLE(a) || PyArray_DIM(a, 0) > INT32_MAX || PyArray_DIM(a, 1) > INT32_MAX) {
        PyErr_SetString(PyExc_TypeError, "_print: need a writable 2-D C-contiguous uint8 raster");
        return nullptr;
    }
    auto *vok = static_cast<VOKPtr>(p);
    auto *pix = static_cast<unsigned char *>(PyArray_DATA(a));
    const int ny = static_cast<int>(PyArray_DIM(a, 0)), nx = static_cast<int>(PyArray_DIM(a, 1));
    const int status = to_file ? vok_printPixToFile(vok, target, pix, nx, ny, annotate)
                               : vok_printPix(vok, target, pix, nx, ny, annotate);
    return PyLong_FromLong(status);
}

const PyMethodDef methods[] = {
    {"_mark", mark, METH_VARARGS, "internal: one marker with its own line width and style"},
    {"_markers", markers, METH_VARARGS, "internal: the current frame's marker records"},
    {"_delete_marker", delete_marker, METH_VARARGS, "internal: erase and remove one marker record"},
    {"_frame", handle_frame, METH_VARARGS, "internal: the handle's frame"},
    {"_overlay", overlay, METH_VARARGS, "internal: delete nearest, clear, redraw, map frame"},
    {"_print", print, METH_VARARGS, "internal: an EPS page of a raster the package owns"},
};

}   // namespace

std::span<const PyMethodDef> package_overlay_methods()
{
    return methods;
}

}   // namespace vok::py
