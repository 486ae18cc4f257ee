// Point markers: the twelve shapes in an odd square, with a running number
// or a text label recorded right after the point.
#include <cstdio>
#include <cstring>

#include "overlay/draw.h"
#include "overlay/text.h"

namespace {

using namespace vok::overlay;

// The point's square: size made odd and at least 3.
long long square_side(int size)
{
    long long n = size;
    if (n % 2 == 0)
        n++;
    return n < 3 ? 3 : n;
}

// Where a label of the given extent goes beside a point with half-side c:
// above right, or to the left / below when it would pass the image's
// right / top edge (the same extent is held against both).
void label_position(VOKPtr vok, int x, int y, int c, int extent, int &tx, int &ty)
{
    long long lx = static_cast<long long>(x) + c - 1, ly = static_cast<long long>(y) + c - 1;
    if (lx + extent > vok->im_nx)
        lx = static_cast<long long>(x) - extent + 1;
    if (ly + extent > vok->im_ny)
        ly = static_cast<long long>(y) - extent + 1;
    tx = trunc_int(static_cast<double>(lx));
    ty = trunc_int(static_cast<double>(ly));
}

// Draws the point and, while its raster is still local, the label as a
// text marker of its own: the label is listed right after the point and
// its saved pixels do not contain the point.  A label that fails to draw
// does not keep the point from being written back.
int record_point(VOKPtr vok, MarkerPtr mk, const char *op, int x, int y, int size, int type, int color,
                 const char *label, int extent)
{
    const long long n = square_side(size), c = n / 2;
    const Rect rect{x - c, y - c, n, n};
    return record_marker(vok, mk, op, rect, [&](unsigned char *ras, int, int, int nx, int) {
        vok_doPointMark(color, type, ras, nx);
        if (label && *label) {
            int tx, ty;
            label_position(vok, x, y, static_cast<int>(c), extent, tx, ty);
            vok_markText(vok, tx, ty, label, 1.0f, 0.0f, color);
        }
    });
}

void set_row(unsigned char *ras, int n, int row, int from, int to, unsigned char v)
{
    if (row < 0 || row >= n)
        return;
    for (int col = from; col < to; col++)
        ras[row * n + col] = v;
}

void set_column(unsigned char *ras, int n, int col, int from, int to, unsigned char v)
{
    if (col < 0 || col >= n)
        return;
    for (int row = from; row < to; row++)
        ras[row * n + col] = v;
}

}   // namespace

extern "C" {

void vok_doPointMark(int color, int type, unsigned char *ras, int n)
{
    if (!ras || n < 1)
        return;
    const auto v = static_cast<unsigned char>(color);
    const int c = n / 2;
    unsigned char &centre = ras[c * n + c];
    unsigned char saved = centre;
    if (type & M_POINT)
        saved = centre = v;
    const int fill = type & M_FILL;

    if (type & M_BOX)
        vok_doBoxMark(color, 1, L_SOLID, fill, ras, 0, 0, n, n);
    if (type & (M_PLUS | M_STAR)) {
        set_row(ras, n, c, 0, n, v);
        set_column(ras, n, c, 0, n, v);
    }
    const int len = (n - n / 3) / 2;
    if (type & (M_HLINE | M_HBLINE)) {
        const int rows = type & M_HBLINE ? 1 : 0;
        for (int row = c - rows; row <= c + rows; row++) {
            set_row(ras, n, row, 0, len, v);
            set_row(ras, n, row, n - len, n, v);
        }
    }
    if (type & (M_VLINE | M_VBLINE)) {
        const int cols = type & M_VBLINE ? 1 : 0;
        for (int col = c - cols; col <= c + cols; col++) {
            set_column(ras, n, col, 0, len, v);
            set_column(ras, n, col, n - len, n, v);
        }
    }
    if (type & (M_CROSS | M_STAR))
        for (int j = 0; j < n; j++)
            ras[j * n + j] = ras[(n - 1 - j) * n + j] = v;
    if (type & M_DIAMOND) {
        int xs[4] = {0, c, n - 1, c}, ys[4] = {c, n - 1, c, 0};
        vok_doPolygonMark(color, 1, L_SOLID, fill, xs, ys, 4, ras, 0, 0, n, n, 1);
        ras[c] = v;
    }
    if (type & M_CIRCLE) {
        // The outline generator centres a circle one column left of the
        // centre it is given; handing it c + 1 centres the circle on the
        // marked pixel and keeps it inside the square (its extreme points
        // lie c pixels out), where c would put its left side in the row
        // below.
        vok_doCircleMark(c + 1, c, c + 1, color, 1, L_SOLID, fill, ras, 0, 0, n, n);
    }
    if (!(type & (M_FILL | M_POINT)))
        centre = saved;
}

int vok_markPoint(VOKPtr vok, int x, int y, int number, int size, int type, int color)
{
    if (!usable_handle(vok))
        return 1;
    MarkerPtr mk = vok_initPointMarker(x, y, number, size, type, color);
    if (vok_debug)
        std::printf("[vok_markPoint] (%dx%d) num=%d size=%d type=%d color=%d\n", x, y, number, size, type,
                    color);
    char text[16] = "";
    int extent = 0;
    if (number > 0) {
        const int d = std::snprintf(text, sizeof text, "%d", number);
        extent = static_cast<int>(d * 6.12f + d);
    }
    return record_point(vok, mk, "vok_markPoint", x, y, size, type, color, number > 0 ? text : nullptr,
                        extent);
}

int vok_markPointLabel(VOKPtr vok, int x, int y, const char *label, int size, int type, int color)
{
    constexpr const char *op = "vok_markPointLabel";
    if (!usable_handle(vok))
        return 1;
    if (!label) {
        refuse(op, "no label");
        return 1;
    }
    MarkerPtr mk = vok_initPointLabelMarker(x, y, const_cast<char *>(label), size, type, color, vok->font);
    if (vok_debug)
        std::printf("[vok_pointLabel] (%dx%d) lab=%s size=%d type=%d color=%d\n", x, y, label, size, type,
                    color);
    const int extent = vok_strlen(label, 1.0f, vok->font);
    return record_point(vok, mk, op, x, y, size, type, color, label, extent);
}

}   // extern "C"
