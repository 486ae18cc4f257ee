// The four stroke-font tables as generated: layout, encoding and widths.
#include <gtest/gtest.h>

#include <vector>

#include "overlay/fonts.h"
#include "vok.h"

using vok::overlay::Font;
using vok::overlay::font_tables;
using vok::overlay::kGlyphs;

namespace {

struct Word {
    int x, y, pen;
};

// Decoded by hand here, independently of the library's bit unpacking.
Word decode(short w)
{
    const unsigned u = static_cast<unsigned short>(w);
    return {static_cast<int>((u >> 6) & 63), static_cast<int>(u & 63), static_cast<int>((u >> 12) & 1)};
}

struct FontCase {
    const char *name;
    int code;
    bool hershey;       // ends each glyph with word 0
    int max_x, max_y;   // the grid the glyphs stay in
    int space, a;       // width-table entries of ' ' and 'A' (Hershey fonts)
};

const FontCase fonts[] = {
    {"roman", F_ROMAN, false, 27, 37, 0, 0},
    {"greek", F_GREEK, true, 63, 63, 21, 25},
    {"futura", F_FUTURA, true, 63, 63, 21, 23},
    {"times", F_TIMES, true, 63, 63, 21, 25},
};

class FontTable : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontTable, GlyphLayout)
{
    const FontCase &fc = GetParam();
    const Font &f = font_tables[fc.code];
    EXPECT_EQ(f.idx[0], 1);
    EXPECT_EQ(f.idx[1], 3);   // the space: one move and the end
    EXPECT_EQ(f.idx[kGlyphs], f.ntab + 1);
    for (int g = 0; g < kGlyphs; g++) {
        SCOPED_TRACE(testing::Message() << "glyph '" << static_cast<char>(g + 32) << "'");
        const int first = f.idx[g] - 1, end = f.idx[g + 1] - 1;
        ASSERT_LT(first, end);
        ASSERT_LE(end, f.ntab);
        EXPECT_EQ(decode(f.tab[first]).pen, 0);
        const Word last = decode(f.tab[end - 1]);
        EXPECT_EQ(last.pen, 0);
        if (fc.hershey) {
            EXPECT_EQ(f.tab[end - 1], 0);
        }
        for (int k = first; k < end; k++) {
            EXPECT_LE(decode(f.tab[k]).x, fc.max_x);
            EXPECT_LE(decode(f.tab[k]).y, fc.max_y);
        }
    }
}

TEST_P(FontTable, Widths)
{
    const FontCase &fc = GetParam();
    const Font &f = font_tables[fc.code];
    if (!fc.hershey) {
        EXPECT_EQ(f.wid, nullptr);
        return;
    }
    EXPECT_EQ(f.wid[0], fc.space);
    EXPECT_EQ(f.wid['A' - 32], fc.a);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontTable, ::testing::ValuesIn(fonts),
                         [](const auto &info) { return std::string(info.param.name); });

// Baseline and capital height where the renderer's sizes expect them.
TEST(FontTable, CapitalsSitOnTheBaseline)
{
    struct Case {
        int code, baseline, cap;
    } cases[] = {{F_ROMAN, 8, 35}, {F_GREEK, 7, 28}, {F_FUTURA, 7, 28}, {F_TIMES, 7, 28}};
    for (const Case &c : cases) {
        const Font &f = font_tables[c.code];
        const int g = 'H' - 32;
        int lo = 64, hi = -1;
        for (int k = f.idx[g] - 1; k < f.idx[g + 1] - 2; k++) {   // without the end move
            lo = std::min(lo, decode(f.tab[k]).y);
            hi = std::max(hi, decode(f.tab[k]).y);
        }
        EXPECT_EQ(lo, c.baseline) << "font " << c.code;
        EXPECT_EQ(hi, c.cap) << "font " << c.code;
    }
}

// The Hershey futura capital A, stroke for stroke.
TEST(FontTable, FuturaA)
{
    const Font &f = font_tables[F_FUTURA];
    const int g = 'A' - 32;
    ASSERT_EQ(f.idx[g + 1] - f.idx[g], 7);
    const Word want[] = {{9, 28, 0}, {1, 7, 1}, {9, 28, 0}, {17, 7, 1}, {4, 14, 0}, {14, 14, 1}, {0, 0, 0}};
    for (int k = 0; k < 7; k++) {
        const Word w = decode(f.tab[f.idx[g] - 1 + k]);
        EXPECT_EQ(w.x, want[k].x) << k;
        EXPECT_EQ(w.y, want[k].y) << k;
        EXPECT_EQ(w.pen, want[k].pen) << k;
    }
}

}   // namespace

namespace {

std::vector<short> glyph_words(const Font &f, char ch)
{
    const int g = ch - 32;
    return {f.tab + f.idx[g] - 1, f.tab + f.idx[g + 1] - 1};
}

// Greek letters are chosen by sound; j and v keep the file's own letters,
// kappa and chi, which k and x select by sound.
TEST(FontTable, GreekBySound)
{
    const Font &f = font_tables[F_GREEK];
    EXPECT_EQ(glyph_words(f, 'j'), glyph_words(f, 'k'));
    EXPECT_EQ(glyph_words(f, 'v'), glyph_words(f, 'x'));
    EXPECT_EQ(glyph_words(f, 'J'), glyph_words(f, 'K'));
    EXPECT_NE(glyph_words(f, 'l'), glyph_words(f, 'm'));
    EXPECT_NE(glyph_words(f, 'g'), glyph_words(f, 'y'));
}

}   // namespace
