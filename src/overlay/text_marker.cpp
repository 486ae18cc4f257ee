// Text markers: the rectangle a text occupies, and its recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "overlay/draw.h"
#include "overlay/text.h"

using namespace vok::overlay;

namespace vok::overlay {

namespace {

// Reals into the wide rectangle: truncated, and kept far enough inside
// long long that the record's range check sees an overflow as one.
long long trunc_wide(double v)
{
    // Far beyond int yet well inside long long (about 9.2e18), so sums of a few such values cannot
    // overflow either.
    constexpr double limit = 1e15;
    // NaN fails to equal itself; it has to go first, because clamp would let it through and
    // converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    return static_cast<long long>(std::clamp(v, -limit, limit));
}

}   // namespace

Rect text_rectangle(int x, int y, const char *str, float size, float angle, int font)
{
    const double len = vok_strlen(str, size, font);
    // At size 10 the character width cw is 65.2 and the height ch is 93.6; the constant 4 keeps cw
    // positive at size 0.
    const float cw = size * 0.36 * 17 + 4, ch = size * 0.36 * 26;
    const float shift = ch - ch * 0.666 / 2;
    const bool up = std::strstr(str, "\\fU"), down = std::strstr(str, "\\fD");
    if (angle == 0) {
        Rect r{x, trunc_wide(y - 2.0 * size), static_cast<long long>(len),
               trunc_wide(size * 0.36 * 36 + size * 6.0)};
        if (up)
            r.ny = trunc_wide(r.ny + shift);
        // Moving the origin back by shift and adding the same to the height leaves the far edge
        // where it was.
        if (down) {
            r.ly = trunc_wide(r.ly - shift);
            r.ny = trunc_wide(r.ny + shift);
        }
        return r;
    }
    // The corners of the text's box in its own frame, turned into the image.
    double cx[4] = {std::trunc(-cw / 2), std::trunc(-cw / 2), std::trunc(len + cw / 2),
                    std::trunc(len + cw / 2)};
    // Corners 0 and 3 share one edge and 1 and 2 the other, so the adjustments below change both
    // ends of an edge together.
    double cy[4] = {std::trunc(-ch / 2), std::trunc(1.5 * ch), std::trunc(1.5 * ch), std::trunc(-ch / 2)};
    if (up)
        cy[1] = cy[2] = std::trunc(cy[1] + 1.5 * ch);
    if (down)
        cy[0] = cy[3] = std::trunc(cy[0] - 1.5 * ch);
    const double theta = angle * M_PI / 180, c = std::cos(theta), s = std::sin(theta);
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (int k = 0; k < 4; k++) {
        const double X = std::trunc(x + cx[k] * c - cy[k] * s + 0.5);
        const double Y = std::trunc(y + cx[k] * s + cy[k] * c + 0.5);
        // Corner 0 seeds the extremes, so the initial zeros never count as a point.
        xmin = k ? std::min(xmin, X) : X;
        xmax = k ? std::max(xmax, X) : X;
        ymin = k ? std::min(ymin, Y) : Y;
        ymax = k ? std::max(ymax, Y) : Y;
    }
    return Rect{trunc_wide(xmin - cw / 2), trunc_wide(ymin - ch / 2), trunc_wide(xmax - xmin + cw / 2),
                trunc_wide(ymax - ymin + ch / 2)};
}

}   // namespace vok::overlay

extern "C" int vok_markText(VOKPtr vok, int x, int y, const char *str, float size, float angle, int color)
{
    constexpr const char *op = "vok_markText";
    if (!usable_handle(vok))
        return 1;
    if (!str) {
        refuse(op, "no text");
        return 1;
    }
    // Checked before any geometry: an infinite angle would turn cos and sin, and with them every
    // corner, into NaN.
    if (!std::isfinite(size) || !std::isfinite(angle)) {
        refuse(op, "size and angle must be finite");
        return 1;
    }
    const int font = vok->font, width = vok->textwidth;
    const Rect rect = text_rectangle(x, y, str, size, angle, font);
    // Only the unrotated rectangle has the bare text length as nx; a rotated one includes a
    // character margin, so its nx says nothing about empty text.
    if (rect.nx == 0 && angle == 0) {
        refuse(op, "the text has nothing to draw");
        return 1;
    }
    MarkerPtr mk = vok_initTextMarker(x, y, const_cast<char *>(str), size, color, font, width);
    if (vok_debug)
        std::printf("[vok_markText] (%d,%d) str='%s' size=%g color=%d ang=%g\n", x, y, str, size, color,
                    angle);
    // The lambda captures this call's locals by reference, so it may only run before vok_markText
    // returns.
    return record_marker(vok, mk, op, rect, [&](unsigned char *ras, int lx, int ly, int nx, int ny) {
        vok_doTextMarker(x, y, str, size, angle, color, width, font, ras, lx, ly, nx, ny);
    });
}
