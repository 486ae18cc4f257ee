// Geometric markers: lines, boxes, polygons, polylines, circles, ellipses
// and their annuli.  Each computes its rectangle, records itself and draws
// through one of the workers, which the point markers reuse.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "overlay/draw.h"

namespace {

using namespace vok::overlay;

// The range test relies on the dashed, dotted and dot-dashed codes being consecutive; everything
// above L_DOTDASH counts as unpatterned here.
bool patterned(int ls)
{
    return ls >= L_DASHED && ls <= L_DOTDASH;
}

// A local raster's byte at column c, row r, when inside it.
void put(unsigned char *ras, int nx, int ny, int c, int r, int color)
{
    // Clipping happens per pixel, so callers may pass a row or column that falls off a small
    // raster, such as ny - 1 - k below 0. The offset is computed in long long because r * nx can
    // exceed an int.
    if (c >= 0 && c < nx && r >= 0 && r < ny)
        ras[static_cast<long long>(r) * nx + c] = static_cast<unsigned char>(color);
}
// Both ends are inclusive. The run is clamped before the loop, so its length is bounded by the
// raster, and a run with c0 above c1 draws nothing: 2 .. nx - 3 with nx = 4 is 2 .. 1, empty.
void put_row(unsigned char *ras, int nx, int ny, int r, int c0, int c1, int color)
{
    for (int c = std::max(c0, 0); c <= std::min(c1, nx - 1); c++)
        put(ras, nx, ny, c, r, color);
}
// The column counterpart of put_row: rows are clamped here, while the column number is left for
// put to check.
void put_col(unsigned char *ras, int nx, int ny, int c, int r0, int r1, int color)
{
    for (int r = std::max(r0, 0); r <= std::min(r1, ny - 1); r++)
        put(ras, nx, ny, c, r, color);
}

// The rectangle of a line: a 5-pixel margin for the hollow, shadowed and
// unknown styles, whose passes are that wide.
Rect line_rect(int x1, int y1, int x2, int y2, int lw, int ls)
{
    // Width 1 from (10,20) to (14,20) gives w = 1, h = 0 and the rectangle (9, 19, 6, 2), that is
    // columns 9 to 14 and rows 19 to 20. Width 3 gives h = 1 and columns 8 to 15.
    const long long w = ls > L_DOTDASH ? 5 : lw, h = w / 2;
    // Each difference is widened before subtracting, since two int coordinates can lie further
    // apart than an int holds. vok_doLineMark calls this function again to find its raster's
    // layout, so a change here affects both recording and drawing.
    return {std::min<long long>(x1, x2) - h - 1, std::min<long long>(y1, y2) - h - 1,
            std::llabs(static_cast<long long>(x2) - x1) + w + 1,
            std::llabs(static_cast<long long>(y2) - y1) + w + 1};
}

// A square of side n centred (n/2 down and left) on (x, y), less h.
Rect centred_square(int x, int y, long long n, int lw)
{
    // For n = 44 and width 1 the square starts at x - 22 and ends at x + 21. Because n is long
    // long, the subtractions are carried out wide as well.
    const long long h = lw / 2;
    return {x - n / 2 - h, y - n / 2 - h, n, n};
}

// The bounding box of the vertices plus room for the line width. With x from 3 to 8 and width 1 it
// starts at column 2 and is 5 + 1 + 1 = 7 wide, ending at column 8.
Rect vertex_rect(const int *xs, const int *ys, int npts, int lw)
{
    // These are filled in by vok_minmax, which needs at least one vertex; mark_vertices refuses
    // smaller counts before calling here.
    int xmin, xmax, ymin, ymax;
    vok_minmax(const_cast<int *>(xs), npts, &xmin, &xmax);
    vok_minmax(const_cast<int *>(ys), npts, &ymin, &ymax);
    const long long h = lw / 2;
    return {xmin - h - 1, ymin - h - 1, static_cast<long long>(xmax) - xmin + lw + 1,
            static_cast<long long>(ymax) - ymin + lw + 1};
}

// Refuses a marker whose handle is unusable or whose line width is below 1
// (the setter never allows it; the field can still be written directly).
bool usable(VOKPtr vok, const char *op)
{
    // The handle test comes first because the width is read through the pointer. An unusable
    // handle is turned down here without a message; a bad width prints one.
    if (!usable_handle(vok))
        return false;
    if (vok->linewidth < 1) {
        refuse(op, "line width below 1");
        return false;
    }
    return true;
}

// Returns true when the value was refused, so callers chain these tests with || and stop after the
// first message. Zero passes: a circle of radius 0 or a count of 0 annuli is accepted.
bool negative(const char *op, int value, const char *why)
{
    if (value >= 0)
        return false;
    refuse(op, why);
    return true;
}

// Rings 0 .. nannuli, ring i grown by i * sep.  With no separation every
// ring is the innermost one, and a count from outside must not mean that
// many drawings: one does for the styles whose writes are unconditional; a
// patterned ring pauses on pixels of its own colour, so drawing it again can
// fill more of it, and it is drawn again only until a drawing changes
// nothing (every later one would repeat it).
template <class Ring>
void draw_rings(int nannuli, int sep, int ls, unsigned char *ras, int nx, int ny, Ring ring)
{
    if (sep != 0) {
        // The bound is inclusive: nannuli = 2 with sep = 5 draws growths 0, 5 and 10, three rings.
        // The int product stays in range for markers, because their rectangle is computed from the
        // same product in long long and an oversized one is refused before drawing.
        for (int i = 0; i <= nannuli; i++)
            ring(i * sep);
        return;
    }
    ring(0);
    // The repeat passes below copy and compare the whole raster, so they need a real one with
    // positive sides.
    if (!patterned(ls) || !ras || nx <= 0 || ny <= 0)
        return;
    const size_t n = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    std::vector<unsigned char> before;
    for (int i = 1; i <= nannuli; i++) {
        before.assign(ras, ras + n);
        ring(0);
        // An unchanged raster proves that later passes change nothing, because a patterned ring
        // resets its pattern counter on each drawing and so depends on the raster alone. If the
        // counter carried over between rings, this early exit would no longer hold.
        if (std::equal(before.begin(), before.end(), ras))
            break;
    }
}

}   // namespace

extern "C" {

// ---------------------------------------------------------------- workers

void vok_doLineMark(int color, int lw, int ls, unsigned char *ras, int x1, int y1, int x2, int y2)
{
    // The raster's origin and size are not parameters; they are worked out again from the
    // endpoints, width and style. The caller must therefore have laid out ras with line_rect and
    // the same values, otherwise pixels land in the wrong place.
    const Rect r = line_rect(x1, y1, x2, y2, lw, ls);
    const int lx = static_cast<int>(r.lx), ly = static_cast<int>(r.ly);
    const int nx = static_cast<int>(r.nx), ny = static_cast<int>(r.ny);
    const int w = ls > L_DOTDASH ? 5 : lw;
    if (patterned(ls)) {
        // Pattern counters survive between calls, so without the reset the dashes would start
        // wherever the previous line stopped.
        reset_pattern(ls);
        int xs[2] = {x1, x2}, ys[2] = {y1, y2};
        vok_doDashedLine(ras, color, w, ls, xs, ys, 2, lx, ly, nx, ny);
    } else {
        // Mind the argument order: both x values come first, then both y values, unlike this
        // function's own parameters.
        vok_doLineInSubRas(ras, color, w, ls, x1, x2, y1, y2, lx, ly, nx, ny);
    }
}

// The box has no corner parameters: its outline follows the edges of the raster, whose size is
// what defines the box. lx and ly matter only to the last branch, which draws in frame
// coordinates.
void vok_doBoxMark(int color, int lw, int ls, int fill, unsigned char *ras, int lx, int ly, int nx, int ny)
{
    if (!ras || nx <= 0 || ny <= 0)
        return;
    // A filled box ignores line width and style and covers the raster up to its edges.
    if (fill) {
        std::fill_n(ras, static_cast<long long>(nx) * ny, static_cast<unsigned char>(color));
        return;
    }
    if (ls == L_SOLID) {
        // Nested outlines from the edge inward: width 2 on a 10 x 8 raster sets rows 0, 1, 7, 6
        // and columns 0, 1, 9, 8. A width larger than the raster is clipped by the put helpers.
        for (int k = 0; k < lw; k++) {
            put_row(ras, nx, ny, k, 0, nx - 1, color);
            put_row(ras, nx, ny, ny - 1 - k, 0, nx - 1, color);
            put_col(ras, nx, ny, k, 0, ny - 1, color);
            put_col(ras, nx, ny, nx - 1 - k, 0, ny - 1, color);
        }
    } else if (ls == L_HOLLOW) {
        for (int k = 0; k < 5; k++) {
            const int c = k == 2 ? 0 : color;
            put_row(ras, nx, ny, k, 0, nx - 1, c);
            put_row(ras, nx, ny, ny - 1 - k, 0, nx - 1, c);
        }
        // Full-height columns overwrite the ends of the dark rows just drawn, which is why the
        // dark line is drawn again afterwards.
        for (int k = 0; k < 5; k++) {
            put_col(ras, nx, ny, k, 0, ny - 1, color);
            put_col(ras, nx, ny, nx - 1 - k, 0, ny - 1, color);
        }
        // Draws the dark line as one closed rectangle two pixels in from the edge, after all the
        // coloured bands. On a 12 x 12 raster it runs along rows and columns 2 and 9, joined at
        // the corners.
        put_row(ras, nx, ny, 2, 2, nx - 3, 0);
        put_row(ras, nx, ny, ny - 3, 2, nx - 3, 0);
        put_col(ras, nx, ny, 2, 2, ny - 3, 0);
        put_col(ras, nx, ny, nx - 3, 2, ny - 3, 0);
    } else if (ls == L_SHADOW) {
        for (int k = 0; k < 4; k++) {
            const int c = k < 2 ? color : 0;
            put_row(ras, nx, ny, k, 0, nx - 1, c);
            put_row(ras, nx, ny, ny - 1 - k, 0, nx - 1, c);
            // Columns stop two rows short at both ends; at full height the zero columns (k = 2 and
            // 3) would cut through the coloured rows along the top and bottom edges.
            put_col(ras, nx, ny, k, 2, ny - 3, c);
            put_col(ras, nx, ny, nx - 1 - k, 2, ny - 3, c);
        }
    } else {
        // Takes the patterned styles and also any style not matched above. The sides run round the
        // box in one direction, each shortened by the line width at its ends. With origin (0,0), a
        // 20 x 10 raster and width 2, the bottom runs from (2,1) to (18,1) and the right from
        // (18,2) to (18,8).
        const int h = lw / 2;
        const int sides[4][4] = {{lx + lw, ly + h, lx + nx - lw, ly + h},                     // bottom
                                 {lx + nx - h - 1, ly + lw, lx + nx - h - 1, ly + ny - lw},   // right
                                 {lx + nx - lw, ly + ny - h - 1, lx + lw, ly + ny - h - 1},   // top
                                 {lx + h, ly + ny - lw, lx + h, ly + lw}};                    // left
        for (const auto &s : sides) {
            // Each side starts its pattern afresh instead of continuing from the one before. All
            // three counters are cleared, so the style need not be looked at.
            dash = dot = dotdash = 0;
            int xs[2] = {s[0], s[2]}, ys[2] = {s[1], s[3]};
            vok_doDashedLine(ras, color, lw, ls, xs, ys, 2, lx, ly, nx, ny);
        }
        // Leaves no pattern position behind for a later dashed drawing that does not reset its
        // own.
        dash = dot = dotdash = 0;
    }
}

void vok_doPolygonMark(int color, int lw, int ls, int fill, int *xs, int *ys, int npts, unsigned char *ras,
                       int lx, int ly, int nx, int ny, int closed)
{
    if (vok_debug)
        std::printf("[vok_doPolygonMark] npts=%d lx=%d ly=%d nseg=%d\n", npts, lx, ly, npts - 1);
    // Protects the indexing of the first and last vertex below.
    if (!xs || !ys || npts < 1)
        return;
    if (patterned(ls)) {
        reset_pattern(ls);
        dashed_outline(ras, color, lw, ls, xs, ys, npts, closed != 0, lx, ly, nx, ny);
        return;   // patterned outlines are never filled
    }
    // A hollow outline is a solid band 5 wide with a line of zeros 1 wide along its middle; the
    // line width setting is not used for it.
    const bool hollow = ls == L_HOLLOW;
    auto segment = [&](int a, int b) {
        if (hollow)
            vok_doLineInSubRas(ras, color, 5, L_SOLID, xs[a], xs[b], ys[a], ys[b], lx, ly, nx, ny);
        else
            vok_doLineInSubRas(ras, color, lw, ls, xs[a], xs[b], ys[a], ys[b], lx, ly, nx, ny);
    };
    // A single vertex gives no segments, so nothing is drawn by this loop.
    for (int i = 0; i + 1 < npts; i++)
        segment(i, i + 1);
    // The dark centre lines after every band, so no band covers another's.
    auto centre = [&](int a, int b) {
        vok_doLineInSubRas(ras, 0, 1, L_SOLID, xs[a], xs[b], ys[a], ys[b], lx, ly, nx, ny);
    };
    if (hollow)
        for (int i = 0; i + 1 < npts; i++)
            centre(i, i + 1);
    // An open outline ends here, so its fill argument has no effect.
    if (!closed)
        return;
    // A closing segment of zero length (circles and ellipses end on their
    // first point) is skipped: drawn, its band would cover the centre line
    // of the segments meeting there.
    const int last = npts - 1;
    if (xs[0] != xs[last] || ys[0] != ys[last]) {
        segment(0, last);
        if (hollow)
            centre(0, last);
    }
    // vok_fillArea is given the raster but no vertices, so the complete outline, closing segment
    // included, has to be drawn first.
    if (fill)
        vok_fillArea(ras, nx, ny, color);
}

void vok_doCircleMark(int xc, int yc, int radius, int color, int lw, int ls, int fill, unsigned char *ras,
                      int lx, int ly, int nx, int ny)
{
    // A circle is drawn as a closed polygon of 48 vertices, so width, style and fill all behave as
    // vok_doPolygonMark defines them.
    int xs[kCirclePoints], ys[kCirclePoints];
    vok_getCircleCoords(xc, yc, radius, xs, ys, kCirclePoints);
    vok_doPolygonMark(color, lw, ls, fill, xs, ys, kCirclePoints, ras, lx, ly, nx, ny, 1);
}

void vok_doCircAnnuliMark(int xc, int yc, int radius, int nannuli, int sep, int color, int lw, int ls,
                          unsigned char *ras, int lx, int ly, int nx, int ny)
{
    // Rings are passed with fill 0. The callback receives the growth, not the radius: radius 10
    // and growth 5 draw a circle of radius 15.
    draw_rings(nannuli, sep, ls, ras, nx, ny,
               [&](int r) { vok_doCircleMark(xc, yc, radius + r, color, lw, ls, 0, ras, lx, ly, nx, ny); });
}

void vok_doEllipseMark(int color, int lw, int ls, int fill, int xc, int yc, int xrad, int yrad, float angle,
                       unsigned char *ras, int lx, int ly, int nx, int ny)
{
    // vok_getEllipseCoords receives no count, unlike its circle counterpart, so the array length
    // is an unspoken agreement with it and must stay kEllipsePoints.
    int xs[kEllipsePoints], ys[kEllipsePoints];
    vok_getEllipseCoords(xc, yc, xrad, yrad, angle, xs, ys);
    vok_doPolygonMark(color, lw, ls, fill, xs, ys, kEllipsePoints, ras, lx, ly, nx, ny, 1);
}

void vok_doEllipAnnuliMark(int xc, int yc, int xrad, int yrad, float angle, int nannuli, int sep, int color,
                           int lw, int ls, unsigned char *ras, int lx, int ly, int nx, int ny)
{
    // Both semi-axes grow by the same number of pixels, so rings are not scaled copies: (10,5)
    // with growth 5 becomes (15,10), a rounder shape.
    draw_rings(nannuli, sep, ls, ras, nx, ny, [&](int r) {
        vok_doEllipseMark(color, lw, ls, 0, xc, yc, xrad + r, yrad + r, angle, ras, lx, ly, nx, ny);
    });
}

// ---------------------------------------------------------------- markers

int vok_markLine(VOKPtr vok, int x1, int y1, int x2, int y2, int color)
{
    const char *op = "vok_markLine";
    if (!usable(vok, op))
        return 1;
    // Width and style are read once, so the stored record, the rectangle and the drawing agree on
    // them. The other marker calls do the same.
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = vok_initLineMarker(x1, y1, x2, y2, color, lw, ls);
    if (vok_debug)
        std::printf("[vok_markLine] (%d,%d) -> (%d,%d) color=%d\n", x1, y1, x2, y2, color);
    // The drawing callback ignores the recorded origin and size because vok_doLineMark derives
    // them itself through line_rect. Capturing by reference is fine: the drawing is done before
    // record_marker returns.
    return record_marker(
        vok, mk, op, line_rect(x1, y1, x2, y2, lw, ls),
        [&](unsigned char *ras, int, int, int, int) { vok_doLineMark(color, lw, ls, ras, x1, y1, x2, y2); });
}

int vok_markBox(VOKPtr vok, int x1, int y1, int x2, int y2, int fill, int color)
{
    const char *op = "vok_markBox";
    if (!usable(vok, op))
        return 1;
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = vok_initBoxMarker(x1, y1, x2, y2, fill, color, lw, ls);
    if (vok_debug)
        std::printf("[vok_markBox] (%d,%d) -> (%d,%d) fill=%d color=%d\n", x1, y1, x2, y2, fill, color);
    // Corners may come in any order; sorting them keeps the sides positive. (10,10) to (20,15)
    // with width 1 gives the rectangle (9, 9, 12, 7), covering columns 9 to 20 and rows 9 to 15.
    const long long h = lw / 2;
    const long long left = std::min(x1, x2), right = std::max(x1, x2);
    const long long bottom = std::min(y1, y2), top = std::max(y1, y2);
    const Rect r{left - h - 1, bottom - h - 1, right - left + lw + 1, top - bottom + lw + 1};
    return record_marker(vok, mk, op, r, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doBoxMark(color, lw, ls, fill, ras, lx, ly, nx, ny);
    });
}

}   // extern "C"

namespace {

// Shared body of the polygon and polyline calls. Arguments are checked before the record is
// created, so an early return has nothing to free.
int mark_vertices(VOKPtr vok, const char *op, int *xs, int *ys, int npts, int fill, int color, bool closed)
{
    if (!usable(vok, op))
        return 1;
    if (!xs || !ys || npts < 1) {
        refuse(op, !xs || !ys ? "no vertex array" : "fewer than one vertex");
        return 1;
    }
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = closed ? vok_initPolygonMarker(xs, ys, npts, fill, color, lw, ls)
                          : vok_initPolylineMarker(xs, ys, npts, color, lw, ls);
    const Rect r = vertex_rect(xs, ys, npts, lw);
    if (vok_debug) {
        if (closed)
            std::printf("[vok_markPolygon] npts=%d fill=%d color=%d nx=%lld ny=%lld\n", npts, fill, color,
                        r.nx, r.ny);
        else
            std::printf("[vok_markPolyline] npts=%d color=%d nx=%lld ny=%lld\n", npts, color, r.nx, r.ny);
    }
    // The record's own copy: the caller's arrays may change while we draw.
    int *vx = mk ? mk->xp : xs, *vy = mk ? mk->yp : ys;
    // vx and vy point into mk, which record_marker now owns. They stay valid for the drawing
    // because a refused or failed recording frees mk before anything is drawn.
    return record_marker(vok, mk, op, r, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doPolygonMark(color, lw, ls, closed ? fill : 0, vx, vy, npts, ras, lx, ly, nx, ny,
                          closed ? 1 : 0);
    });
}

}   // namespace

extern "C" {

int vok_markPolygon(VOKPtr vok, int *xs, int *ys, int npts, int fill, int color)
{
    return mark_vertices(vok, "vok_markPolygon", xs, ys, npts, fill, color, true);
}

int vok_markPolyline(VOKPtr vok, int *xs, int *ys, int npts, int color)
{
    return mark_vertices(vok, "vok_markPolyline", xs, ys, npts, 0, color, false);
}

int vok_markCircle(VOKPtr vok, int x, int y, int radius, int fill, int color)
{
    const char *op = "vok_markCircle";
    if (!usable(vok, op) || negative(op, radius, "negative radius"))
        return 1;
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = vok_initCircleMarker(x, y, radius, fill, color, lw, ls);
    // Radius 10 at (50,50) with width 1 gives n = 24 and a left edge of 39, so columns 39 to 62
    // hold a circle spanning 40 to 60. The 2LL keeps the doubled radius from overflowing.
    const long long h = lw / 2, n = lw + 2LL * radius + 3;
    const Rect r{x - radius - h - 1, y - radius - h - 1, n, n};
    if (vok_debug)
        std::printf("[vok_markCircle] (%d,%d) radius=%d fill=%d color=%d\n", x, y, radius, fill, color);
    return record_marker(vok, mk, op, r, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doCircleMark(x, y, radius, color, lw, ls, fill, ras, lx, ly, nx, ny);
    });
}

int vok_markCircAnnuli(VOKPtr vok, int x, int y, int radius, int nannuli, int sep, int color)
{
    const char *op = "vok_markCircAnnuli";
    // The rectangle is sized for the last ring, which is the largest only when count and
    // separation are not negative.
    if (!usable(vok, op) || negative(op, radius, "negative radius") ||
        negative(op, nannuli, "negative annulus count") || negative(op, sep, "negative separation"))
        return 1;
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = vok_initCircAnnMarker(x, y, radius, nannuli, sep, color, lw, ls);
    // The cast comes before the multiplication: 100000 annuli 100000 apart make 10^10, too large
    // for an int, and must reach the rectangle check intact.
    const long long outer = radius + static_cast<long long>(nannuli) * sep;
    const Rect r = centred_square(x, y, 2 * outer + lw + 3, lw);
    if (vok_debug)
        std::printf("[vok_markAnnuli] (%d,%d) radius=%d N=%d sep=%d color=%d\n", x, y, radius, nannuli, sep,
                    color);
    return record_marker(vok, mk, op, r, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doCircAnnuliMark(x, y, radius, nannuli, sep, color, lw, ls, ras, lx, ly, nx, ny);
    });
}

int vok_markEllipse(VOKPtr vok, int x, int y, int xrad, int yrad, float angle, int fill, int color)
{
    const char *op = "vok_markEllipse";
    if (!usable(vok, op) || negative(op, xrad, "negative semi-axis") ||
        negative(op, yrad, "negative semi-axis"))
        return 1;
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = vok_initEllipseMarker(x, y, xrad, yrad, angle, fill, color, lw, ls);
    // The square is sized by the larger semi-axis, so it holds the ellipse at any angle. Semi-axes
    // 30 and 10 with width 1 give a side of 1 + 60 + 3 = 64.
    const Rect r = centred_square(x, y, lw + 2LL * std::max(xrad, yrad) + 3, lw);
    if (vok_debug)
        std::printf("[vok_markEllipse] (%d,%d) R=(%d,%d) pa=%g fill=%d col=%d\n", x, y, xrad, yrad, angle,
                    fill, color);
    return record_marker(vok, mk, op, r, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doEllipseMark(color, lw, ls, fill, x, y, xrad, yrad, angle, ras, lx, ly, nx, ny);
    });
}

int vok_markEllipAnnuli(VOKPtr vok, int x, int y, int xrad, int yrad, float angle, int nannuli, int sep,
                        int color)
{
    const char *op = "vok_markEllipAnnuli";
    if (!usable(vok, op) || negative(op, xrad, "negative semi-axis") ||
        negative(op, yrad, "negative semi-axis") || negative(op, nannuli, "negative annulus count") ||
        negative(op, sep, "negative separation"))
        return 1;
    const int lw = vok->linewidth, ls = vok->linestyle;
    MarkerPtr mk = vok_initEllAnnMarker(x, y, xrad, yrad, angle, nannuli, sep, color, lw, ls);
    const long long grow = static_cast<long long>(nannuli) * sep;
    // Sized for the outermost ring: semi-axes 30 and 10 with two annuli 5 apart reach 40, so width
    // 1 gives a side of 84.
    const Rect r = centred_square(x, y, 2 * std::max(xrad + grow, yrad + grow) + lw + 3, lw);
    if (vok_debug)
        std::printf("[vok_markElAnn] (%d,%d) R=(%d,%d) pa=%g N=%d S=%d col=%d\n", x, y, xrad, yrad, angle,
                    nannuli, sep, color);
    return record_marker(vok, mk, op, r, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doEllipAnnuliMark(x, y, xrad, yrad, angle, nannuli, sep, color, lw, ls, ras, lx, ly, nx, ny);
    });
}

// ---------------------------------------------------------------- settings

void vok_setLineWidth(VOKPtr vok, int width)
{
    // Widths of 0 or less are stored as 1, the minimum that the marker calls accept. A bad handle
    // is ignored without a message, and the new width applies to markers made afterwards.
    if (usable_handle(vok))
        vok->linewidth = std::max(width, 1);
}

void vok_setLineStyle(VOKPtr vok, int style)
{
    // Only the lower end is limited. A style above the known ones is kept, and line_rect then
    // gives it the 5-pixel margin.
    if (usable_handle(vok))
        vok->linestyle = std::max(style, 0);
}

}   // extern "C"
