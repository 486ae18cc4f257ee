// Raster drawing primitives: segments (thin, thick, hollow, shadowed,
// patterned), the scan-line fill and the circle and ellipse outlines.
// Everything draws into a caller's local raster; integer arithmetic only,
// nothing allocated.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "overlay/draw.h"

namespace vok::overlay {

int dash = 0, dot = 0, dotdash = 0;
int sv_dash = 0, sv_dot = 0, sv_dotdash = 0;
int p_dash = 0, p_dot = 0, p_dotdash = 0;

void reset_pattern(int style)
{
    if (style == L_DASHED)
        dash = 0;
    if (style == L_DOTTED)
        dot = 0;
    if (style == L_DOTDASH)
        dotdash = 0;
}

void dashed_outline(unsigned char *ras, int color, int width, int style, const int *xs, const int *ys,
                    int npts, bool closed, int lx, int ly, int nx, int ny)
{
    // A closed outline is the polyline with its first vertex once more at
    // the end, walked in place rather than copied.
    const int n = closed && npts > 0 ? npts + 1 : npts;
    if (vok_debug)
        std::printf("[vok_doDashedLine] npts=%d lx=%d ly=%d nseg=%d style=%d\n", n, lx, ly, n - 1, style);
    if (!xs || !ys)
        return;
    for (int i = 0; i + 1 < n; i++) {
        const int j = (i + 1) % npts;
        if (width == 1) {
            vok_drawDashVec(ras, color, style, xs[i], xs[j], ys[i], ys[j], lx, ly, nx, ny);
        } else {
            vok_drawThickDashVec(ras, color, width, style, xs[i], xs[j], ys[i], ys[j], lx, ly, nx, ny);
            // The next segment goes on from where the centre pass stopped.
            dash = p_dash;
            dot = p_dot;
            dotdash = p_dotdash;
        }
    }
}

}   // namespace vok::overlay

namespace {

using namespace vok::overlay;

// The local raster a drawer writes into.
struct Raster {
    unsigned char *ras;
    int lx, ly, nx, ny;

    // Byte index of (x, y): right of the raster is its last column, left of
    // it the end of the row below, below it byte 0.  Past the last byte is
    // -1: such points are dropped rather than written outside the raster.
    long long index(int x, int y) const
    {
        if (!ras || nx <= 0 || ny <= 0)
            return -1;
        long long col = std::min<long long>(static_cast<long long>(x) - lx, nx - 1);
        long long i = (static_cast<long long>(y) - ly) * nx + col;
        if (i < 0)
            i = 0;
        return i < static_cast<long long>(nx) * ny ? i : -1;
    }
    void plot(int x, int y, int color) const
    {
        long long i = index(x, y);
        if (i >= 0)
            ras[i] = static_cast<unsigned char>(color);
    }
    void pattern(int x, int y, int style, int color) const
    {
        long long i = index(x, y);
        if (i >= 0)
            ras[i] = static_cast<unsigned char>(vok_setpixel(ras[i], style, color));
    }
};

// The Bresenham walk shared by the solid and patterned segments: visit(x, y)
// for every pixel before the end point, which is left to the caller.
template <class Visit>
void walk(int x1, int x2, int y1, int y2, Visit visit)
{
    const long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
    const long long ax = 2 * std::llabs(dx), ay = 2 * std::llabs(dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int x = x1, y = y1;
    if (ax > ay) {
        long long d = ay - ax / 2;
        while (x != x2) {
            visit(x, y);
            if (d >= 0) {
                y += sy;
                d -= ax;
            }
            x += sx;
            d += ay;
        }
    } else {
        long long d = ax - ay / 2;
        while (y != y2) {
            visit(x, y);
            if (d >= 0) {
                x += sx;
                d -= ay;
            }
            y += sy;
            d += ax;
        }
    }
}

// Truncation toward zero; a NaN (an angle that is not a number) gives 0 and
// values beyond int their nearest int, where a plain cast is undefined.
int trunc_int(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// Passes of a thick line: 5 for hollow, 4 for shadow, else the width.
int pass_count(int width, int style)
{
    if (style == L_HOLLOW)
        return 5;
    if (style == L_SHADOW)
        return 4;
    return width;
}

// Shift of pass j (1-based): 0, -1, +1, -2, +2, ...
int pass_offset(int j)
{
    return j == 1 ? 0 : (j % 2 == 0 ? -(j / 2) : j / 2);
}

// Steep segments (and single points) are widened in x, flat ones in y.
bool shift_in_x(int x1, int x2, int y1, int y2)
{
    return std::llabs(static_cast<long long>(x2) - x1) <= std::llabs(static_cast<long long>(y2) - y1);
}

}   // namespace

extern "C" {

int vok_getPixRegion(VOKPtr vok, int lx, int ly, int nx, int ny, unsigned char *ras)
{
    if (!ras)
        return 1;
    return vok_readSubRaster(vok, lx, ly, nx, ny, &ras);
}

void vok_drawVector(unsigned char *ras, int color, int x1, int x2, int y1, int y2, int lx, int ly, int nx,
                    int ny)
{
    const Raster r{ras, lx, ly, nx, ny};
    walk(x1, x2, y1, y2, [&](int x, int y) { r.plot(x, y, color); });
    r.plot(x2, y2, color);
}

void vok_drawThickVector(unsigned char *ras, int color, int width, int style, int x1, int x2, int y1, int y2,
                         int lx, int ly, int nx, int ny)
{
    const int passes = pass_count(width, style);
    const bool in_x = shift_in_x(x1, x2, y1, y2);
    for (int j = 1; j <= passes; j++) {
        const int o = pass_offset(j);
        bool dark = false;
        if (style == L_HOLLOW)
            dark = j == 1;
        if (style == L_SHADOW)
            dark = in_x ? j % 2 == 1 : j % 2 == 0;
        const int c = dark ? 0 : color;
        if (in_x)
            vok_drawVector(ras, c, x1 + o, x2 + o, y1, y2, lx, ly, nx, ny);
        else
            vok_drawVector(ras, c, x1, x2, y1 + o, y2 + o, lx, ly, nx, ny);
    }
}

void vok_doLineInSubRas(unsigned char *ras, int color, int width, int style, int x1, int x2, int y1, int y2,
                        int lx, int ly, int nx, int ny)
{
    if (style >= L_DASHED && style <= L_DOTDASH)
        return;
    if (width == 1 && style == L_SOLID)
        vok_drawVector(ras, color, x1, x2, y1, y2, lx, ly, nx, ny);
    else
        vok_drawThickVector(ras, color, width, style, x1, x2, y1, y2, lx, ly, nx, ny);
}

int vok_setpixel(int pixel, int style, int color)
{
    // Compared as written: a colour is its low byte in the raster.
    if (pixel == (color & 0xFF))
        return pixel;
    unsigned char on;
    switch (style) {
    case L_DASHED:
        on = dash_pattern[static_cast<unsigned>(dash++) % dash_pattern.size()];
        break;
    case L_DOTTED:
        on = dot_pattern[static_cast<unsigned>(dot++) % dot_pattern.size()];
        break;
    case L_DOTDASH:
        on = dotdash_pattern[static_cast<unsigned>(dotdash++) % dotdash_pattern.size()];
        break;
    default:
        return color;
    }
    return on ? color : pixel;
}

void vok_drawDashVec(unsigned char *ras, int color, int style, int x1, int x2, int y1, int y2, int lx, int ly,
                     int nx, int ny)
{
    const Raster r{ras, lx, ly, nx, ny};
    walk(x1, x2, y1, y2, [&](int x, int y) { r.pattern(x, y, style, color); });
}

void vok_drawThickDashVec(unsigned char *ras, int color, int width, int style, int x1, int x2, int y1, int y2,
                          int lx, int ly, int nx, int ny)
{
    int *counter = style == L_DASHED    ? &dash
                   : style == L_DOTTED  ? &dot
                   : style == L_DOTDASH ? &dotdash
                                        : nullptr;
    int *saved = style == L_DASHED    ? &sv_dash
                 : style == L_DOTTED  ? &sv_dot
                 : style == L_DOTDASH ? &sv_dotdash
                                      : nullptr;
    if (counter)
        *saved = *counter;
    const int passes = pass_count(width, style);
    const bool in_x = shift_in_x(x1, x2, y1, y2);
    for (int j = 1; j <= passes; j++) {
        const int o = pass_offset(j);
        if (in_x)
            vok_drawDashVec(ras, color, style, x1 + o, x2 + o, y1, y2, lx, ly, nx, ny);
        else
            vok_drawDashVec(ras, color, style, x1, x2, y1 + o, y2 + o, lx, ly, nx, ny);
        if (j == 1) {
            p_dash = dash;
            p_dot = dot;
            p_dotdash = dotdash;
        }
        if (counter)
            *counter = *saved;
    }
}

void vok_doDashedLine(unsigned char *ras, int color, int width, int style, int *xs, int *ys, int npts, int lx,
                      int ly, int nx, int ny)
{
    dashed_outline(ras, color, width, style, xs, ys, npts, false, lx, ly, nx, ny);
}

void vok_fillArea(unsigned char *ras, int nx, int ny, int color)
{
    if (!ras || nx <= 0 || ny <= 0)
        return;
    const auto c = static_cast<unsigned char>(color);
    for (int row = 0; row < ny; row++) {
        unsigned char *p = ras + static_cast<long long>(row) * nx;
        int j = 0;
        while (j < nx && p[j] != c)
            j++;
        if (j == nx)
            continue;
        int k = nx - 1;
        while (k > j && p[k] != c)
            k--;
        if (k > j)
            std::fill(p + j, p + k + 1, c);
    }
}

void vok_getCircleCoords(int xc, int yc, int radius, int *xs, int *ys, int npts)
{
    if (!xs || !ys || npts < kCirclePoints)
        return;
    const int x0 = xc - 1, q = kCirclePoints / 4;
    auto set = [&](int i, int x, int y) {
        xs[i] = x;
        ys[i] = y;
    };
    for (int i = 0; i <= 6; i++) {
        const int cx = static_cast<int>(radius * UnitCircleX[i] + 0.5);
        const int cy = static_cast<int>(radius * UnitCircleY[i] + 0.5);
        set(i, x0 + cx, yc + cy);
        set(q + i, x0 + cy, yc - cx);
        set(2 * q + i, x0 - cx, yc - cy);
        set(3 * q + i, x0 - cy, yc + cx);
        set(q - 1 - i, x0 + cy, yc + cx);
        set(2 * q - 1 - i, x0 + cx, yc - cy);
        set(3 * q - 1 - i, x0 - cy, yc - cx);
        set(4 * q - 1 - i, x0 - cx, yc + cy);
    }
    set(kCirclePoints - 1, xs[0], ys[0]);
}

void vok_getEllipseCoords(int xc, int yc, int xrad, int yrad, float angle, int *xs, int *ys)
{
    if (!xs || !ys)
        return;
    const double theta = angle * 0.017453293;
    const double s = std::sin(theta), c = std::cos(theta);
    for (int i = 0; i < kEllipsePoints / 4; i++) {
        const float ex = static_cast<float>(xrad * UnitEllipseX[i]);
        const float ey = static_cast<float>(yrad * UnitEllipseY[i]);
        const int r = trunc_int(ex * c - ey * s - 0.5);
        const int t = trunc_int(ex * s + ey * c + 0.5);
        const int u = trunc_int(ex * c + ey * s + 0.5);
        const int v = trunc_int(ex * s - ey * c - 0.5);
        xs[i] = xc + r;
        ys[i] = yc + t;
        xs[32 + i] = xc - r;
        ys[32 + i] = yc - t;
        xs[31 - i] = xc + u;
        ys[31 - i] = yc + v;
        xs[63 - i] = xc - u;
        ys[63 - i] = yc - v;
    }
    xs[kEllipsePoints - 1] = xs[0];
    ys[kEllipsePoints - 1] = ys[0];
}

void vok_minmax(int *values, int n, int *min, int *max)
{
    if (!values || n < 1)
        return;
    int lo = values[0], hi = values[0];
    for (int i = 1; i < n; i++) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

}   // extern "C"
