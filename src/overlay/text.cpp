// Text markers in the stroke fonts: the escapes, the renderer, the measurer
// and the handle's font and text-width settings.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "overlay/draw.h"
#include "overlay/fonts.h"
#include "overlay/text.h"

namespace vok::overlay {

int trunc_int(double v)
{
    // Drawing coordinates stay well inside int so that the line drawers'
    // differences cannot overflow; anything farther is off every raster.
    constexpr double limit = 1 << 30;
    if (!(v == v))
        return 0;
    if (v >= limit)
        return static_cast<int>(limit);
    if (v <= -limit)
        return -static_cast<int>(limit);
    return static_cast<int>(v);
}

int roman_advance(float size)
{
    return trunc_int(size * 0.36 * 17 + 4);
}
int char_height(float size)
{
    return trunc_int(size * 0.36 * 26);
}

}   // namespace vok::overlay

namespace {

using namespace vok::overlay;

bool valid_font(int font)
{
    return font >= F_ROMAN && font <= F_TIMES;
}

// The glyph's width-table entry (fonts 1 to 3).
int glyph_width(int font, int glyph)
{
    return font_tables[font].wid[glyph];
}

// The eleven characters after which the roman origin steps back 4 pixels.
bool roman_narrow(char ch)
{
    return ch && std::strchr("il1:;.,!|'`", ch);
}

// The renderer's state across one string.
struct Pen {
    double cos_t, sin_t;
    int x0, y0;     // character origin
    int yoff = 0;   // sub- or superscript offset
    int font, previous;
    int width;
};

// One escape letter as the renderer reads it.
void render_escape(Pen &p, char letter, int ch)
{
    const double step = ch - ch * 0.666 / 2;
    if (letter == 'P') {
        p.font = p.previous;
        if (p.width > 1)
            p.width--;
        return;
    }
    p.previous = p.font;
    switch (letter) {
    case 'R':
        p.font = F_ROMAN;
        break;
    case 'G':
        p.font = F_GREEK;
        break;
    case 'F':
        p.font = F_FUTURA;
        break;
    case 'T':
        p.font = F_TIMES;
        break;
    case 'U':
        p.yoff = trunc_int(p.yoff + step);
        break;
    case 'D':
        p.yoff = trunc_int(p.yoff - step);
        break;
    case 'B':
        if (p.width < INT_MAX)
            p.width++;
        break;
    default:
        break;
    }
}

void step_along(Pen &p, double adv)
{
    p.x0 = trunc_int(p.x0 + adv * p.cos_t);
    p.y0 = trunc_int(p.y0 + adv * p.sin_t);
}

void render_glyph(Pen &p, char ch, float size, int color, unsigned char *ras, int lx, int ly, int nx, int ny,
                  int cw)
{
    if (!valid_font(p.font))
        return;
    const Font &f = font_tables[p.font];
    const int g = glyph_of(ch);
    const double unit = 0.36 * (p.yoff != 0 ? 0.666 * size : size);
    // A pass shifted by more than nx * ny + nx + ny pixels puts every point
    // of the raster past its last row (dropped), on its first byte or in its
    // last column, all of which nearer passes have drawn already.  Holding
    // the stroke to that width leaves the text inside the raster exactly as
    // it was and keeps an absurd width from running for hours.
    const int stroke =
        static_cast<int>(std::min<long long>(p.width, 2 * (static_cast<long long>(nx) * ny + nx + ny) + 8));
    int px = p.x0, py = p.y0;
    for (int k = f.idx[g] - 1; k < f.idx[g + 1] - 1; k++) {
        const auto word = static_cast<unsigned short>(f.tab[k]);
        const double xs = bitupk(word, 7, 6) * unit;
        const double ys = bitupk(word, 1, 6) * unit + p.yoff;
        const int qx = trunc_int(p.x0 + xs * p.cos_t - ys * p.sin_t);
        const int qy = trunc_int(p.y0 + xs * p.sin_t + ys * p.cos_t);
        if (bitupk(word, 13, 1))
            vok_doLineInSubRas(ras, color, stroke, L_SOLID, px, qx, py, qy, lx, ly, nx, ny);
        px = qx;
        py = qy;
    }
    if (p.font == F_ROMAN) {
        step_along(p, cw);
        if (roman_narrow(ch))
            step_along(p, -4);
        else if (ch == 'r')
            step_along(p, -2);
    } else if (p.font == F_TIMES) {
        step_along(p, trunc_int((glyph_width(p.font, g) - 12) * unit + 4 + 2));
    } else {
        step_along(p, trunc_int((glyph_width(p.font, g) / 2) * unit + 4 + 2));
    }
}

}   // namespace

extern "C" {

int vok_doTextMarker(int x, int y, const char *str, float size, float angle, int color, int width, int font,
                     unsigned char *ras, int lx, int ly, int nx, int ny)
{
    if (!str || !ras || nx < 1 || ny < 1)
        return 1;
    const double theta = angle * M_PI / 180;
    Pen p{std::cos(theta), std::sin(theta), x, y, 0, font, font, width};
    const int cw = roman_advance(size), ch = char_height(size);
    for (const char *s = str; *s;) {
        // Escapes draw nothing; several may follow each other, and one
        // cut short by the terminator ends the text.
        if (s[0] == '\\' && s[1] == 'f') {
            if (!s[2])
                break;
            render_escape(p, s[2], ch);
            s += 3;
            continue;
        }
        render_glyph(p, *s++, size, color, ras, lx, ly, nx, ny, cw);
    }
    return 0;
}

int vok_strlen(const char *str, float size, int font)
{
    if (!str)
        return 0;
    const int cw = roman_advance(size), ch = char_height(size);
    int previous = font;
    long long yoff = 0;   // only whether it is zero matters
    double total = 0;
    for (const char *s = str; *s;) {
        if (s[0] == '\\' && s[1] == 'f') {
            // One escape, then its three characters are skipped and the
            // next one is measured as it is, even a backslash.  The skip
            // never passes the terminator.
            if (!s[2])
                break;
            const char letter = s[2];
            if (letter == 'P') {
                font = previous;
            } else {
                previous = font;
                if (letter == 'U')
                    yoff += ch / 2;
                if (letter == 'D')
                    yoff -= ch / 2;
                if (letter == 'R')
                    font = F_ROMAN;
                if (letter == 'G')
                    font = F_GREEK;
                if (letter == 'F')
                    font = F_FUTURA;
                if (letter == 'T')
                    font = F_TIMES;
            }
            s += 3;
            if (!*s)
                break;
        }
        const int g = glyph_of(*s++);
        const double unit = yoff != 0 ? 0.36 * 0.666 * size : 0.36 * size;
        if (font == F_ROMAN)
            total += cw;
        else if (font == F_TIMES)
            total = std::trunc(total + (glyph_width(font, g) - 12) * unit + 4 + 2);
        else if (valid_font(font))
            total = std::trunc(total + (glyph_width(font, g) / 2) * unit + 4 + 2);
    }
    return trunc_int(total);
}

void vok_setFont(VOKPtr vok, int font)
{
    if (font == F_BOLD) {
        if (vok && vok->textwidth < INT_MAX)
            vok->textwidth++;
    } else if (valid_font(font)) {
        if (vok)
            vok->font = font;
    } else {
        std::fprintf(stderr, "Invalid font specification.\n");
    }
}

void vok_setTextWidth(VOKPtr vok, int width)
{
    if (vok)
        vok->textwidth = width < 1 ? 1 : width;
}

}   // extern "C"
