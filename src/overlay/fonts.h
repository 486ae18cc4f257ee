// The four stroke fonts (generated into fonts.cpp by tools/gen_fonts.py).
//
// Glyph c (character code - 32, 0..94) owns the stroke words idx[c] ..
// idx[c+1] - 1, counted from 1.  A word holds y in bits 1-6, x in bits 7-12
// and the pen in bit 13 (0 moves, 1 draws), on a 64 x 64 grid with y upward.
#pragma once

namespace vok::overlay {

struct Font {
    const short *idx;   // 96 entries: 95 glyph starts, then the end
    const short *wid;   // 96 widths in grid units; null for the fixed-pitch roman
    const short *tab;   // stroke words
    int ntab;           // number of stroke words
};

inline constexpr int kGlyphs = 95;

extern const short chridx[96], chrtab[];
extern const short gchidx[96], gchwid[96], gchtab[];
extern const short futidx[96], futwid[96], futtab[];
extern const short timidx[96], timwid[96], timestab[];

// Indexed by font code F_ROMAN .. F_TIMES.
extern const Font font_tables[4];

// The glyph of a character: printable ASCII maps to itself, every other
// byte (controls, 127, bytes of 128 and above) to the question mark.
inline int glyph_of(char ch)
{
    int code = static_cast<unsigned char>(ch);
    return code >= 32 && code <= 126 ? code - 32 : '?' - 32;
}

}   // namespace vok::overlay
