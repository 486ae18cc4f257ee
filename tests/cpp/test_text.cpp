// Text: the measurer, the renderer's escapes and advances, and the
// handle's font settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <climits>
#include <functional>

#include "support/capture.h"
#include "vok.h"

using vok::test::Capture;

namespace {

constexpr unsigned char kImage = 50;   // the raster's background

// ---------------------------------------------------------------- measurer

struct Measure {
    const char *text;
    float size;
    int font;
    int want;
};

// At size 1: roman cw = 10; futura A 9, times A 10; greek B: 21 wide -> 9.
const Measure kMeasures[] = {
    {"AB", 1, F_ROMAN, 20},
    {"A", 1, F_FUTURA, 9},
    {"A", 1, F_TIMES, 10},
    {"il", 1, F_ROMAN, 20},   // no narrowing in the measurer
    {"", 1, F_ROMAN, 0},
    {"AB", 2, F_ROMAN, 2 * 16},   // cw = trunc(2 * 6.12 + 4)
    {"\\fRAB", 1, F_TIMES, 20},   // the escape switches to roman
    {"\\fTA", 1, F_ROMAN, 10},
    {"\\fFA\\fPA", 1, F_ROMAN, 9 + 10},   // previous font is roman again
    // The character after an escape is measured as it is, so the second
    // escape's three characters count as glyphs.
    {"\\fR\\fBA", 1, F_ROMAN, 40},
    {"\\fBA", 1, F_ROMAN, 10},
    // Superscript: futura A at unit 0.36 * 0.666 -> trunc(11 * 0.23976 + 6).
    {"\\fUA", 1, F_FUTURA, 8},
    {"\\fDA", 1, F_FUTURA, 8},
    // Escapes cut short by the terminator end the string.
    {"AB\\f", 1, F_ROMAN, 20},
    {"AB\\fU", 1, F_ROMAN, 20},
    {"\\fU", 1, F_ROMAN, 0},
    {"AB\\", 1, F_ROMAN, 30},   // a lone backslash is a glyph
    // Bytes outside 32..126 measure as the question mark.
    {"\x01", 1, F_FUTURA, -1},
    {"\xe9", 1, F_TIMES, -1},
    {"A", 1, 7, 0},   // no such font: nothing
};

TEST(Measurer, Widths)
{
    for (const Measure &m : kMeasures) {
        int want = m.want < 0 ? vok_strlen("?", m.size, m.font) : m.want;
        EXPECT_EQ(vok_strlen(m.text, m.size, m.font), want) << "'" << m.text << "' font " << m.font;
    }
    EXPECT_EQ(vok_strlen(nullptr, 1, F_ROMAN), 0);
}

// A size no int can hold saturates instead of overflowing.
TEST(Measurer, HugeSizeSaturates)
{
    EXPECT_GT(vok_strlen("AAAA", 1e30f, F_ROMAN), 1 << 29);
    EXPECT_GT(vok_strlen("AAAA", 1e30f, F_TIMES), 1 << 29);
}

// ---------------------------------------------------------------- renderer

constexpr int kInk = C_YELLOW;

// A local raster with the image value everywhere, and guard bytes after it
// that no drawing may touch.
struct Local {
    static constexpr size_t kGuard = 4096;
    int lx, ly, nx, ny;
    std::vector<unsigned char> pix;
    Local(int lx_, int ly_, int nx_, int ny_)
        : lx(lx_), ly(ly_), nx(nx_), ny(ny_), pix(static_cast<size_t>(nx_) * ny_ + kGuard, kImage)
    {
        std::fill(pix.end() - kGuard, pix.end(), 0xA5);
    }
    void text(int x, int y, const char *s, float size = 1, float angle = 0, int width = 1, int font = F_ROMAN)
    {
        EXPECT_EQ(vok_doTextMarker(x, y, s, size, angle, kInk, width, font, pix.data(), lx, ly, nx, ny), 0);
    }
    std::vector<unsigned char> raster() const { return {pix.begin(), pix.end() - kGuard}; }
    bool guard_intact() const
    {
        return std::all_of(pix.end() - kGuard, pix.end(), [](unsigned char v) { return v == 0xA5; });
    }
    int inked() const
    {
        auto r = raster();
        return static_cast<int>(std::count(r.begin(), r.end(), kInk));
    }
};

struct SameDrawing {
    const char *name;
    std::function<void(Local &)> a, b;
};

// Each pair draws the same pixels two ways.
const SameDrawing kSame[] = {
    // i and l step back 4 pixels each: A lands at 2 * (10 - 4).
    {"roman_narrow_il", [](Local &l) { l.text(2, 10, "ilA"); },
     [](Local &l) {
         l.text(2, 10, "il");
         l.text(14, 10, "A");
     }},
    {"roman_narrow_r", [](Local &l) { l.text(2, 10, "rA"); },
     [](Local &l) {
         l.text(2, 10, "r");
         l.text(10, 10, "A");
     }},
    {"roman_plain_advance", [](Local &l) { l.text(2, 10, "AB"); },
     [](Local &l) {
         l.text(2, 10, "A");
         l.text(12, 10, "B");
     }},
    // Both escapes act: greek, one pixel bolder.
    {"two_escapes_in_a_row", [](Local &l) { l.text(2, 10, "\\fG\\fBA"); },
     [](Local &l) { l.text(2, 10, "A", 1, 0, 2, F_GREEK); }},
    {"up_then_down_is_normal_size", [](Local &l) { l.text(2, 10, "\\fU\\fDAB"); },
     [](Local &l) { l.text(2, 10, "AB"); }},
    {"previous_font_and_width", [](Local &l) { l.text(2, 10, "\\fT\\fBA\\fPB", 1, 0, 1, F_FUTURA); },
     [](Local &l) {
         l.text(2, 10, "\\fTA", 1, 0, 2, F_FUTURA);
         l.text(12, 10, "B", 1, 0, 1, F_TIMES);
     }},
    {"unknown_escape_draws_nothing", [](Local &l) { l.text(2, 10, "A\\fQB"); },
     [](Local &l) { l.text(2, 10, "AB"); }},
    {"escape_cut_short_ends_text", [](Local &l) { l.text(2, 10, "A\\f"); },
     [](Local &l) { l.text(2, 10, "A"); }},
    {"control_byte_is_question_mark", [](Local &l) { l.text(2, 10, "\x07"); },
     [](Local &l) { l.text(2, 10, "?"); }},
    {"high_byte_is_question_mark", [](Local &l) { l.text(2, 10, "\xff"); },
     [](Local &l) { l.text(2, 10, "?"); }},
    // At 90 degrees each advance moves y only.
    {"upward_text", [](Local &l) { l.text(30, 2, "AB", 1, 90); },
     [](Local &l) {
         l.text(30, 2, "A", 1, 90);
         l.text(30, 12, "B", 1, 90);
     }},
    {"futura_advance", [](Local &l) { l.text(2, 10, "AA", 1, 0, 1, F_FUTURA); },
     [](Local &l) {
         l.text(2, 10, "A", 1, 0, 1, F_FUTURA);
         l.text(11, 10, "A", 1, 0, 1, F_FUTURA);
     }},
    {"times_advance", [](Local &l) { l.text(2, 10, "AA", 1, 0, 1, F_TIMES); },
     [](Local &l) {
         l.text(2, 10, "A", 1, 0, 1, F_TIMES);
         l.text(12, 10, "A", 1, 0, 1, F_TIMES);
     }},
};

class Renderer : public ::testing::TestWithParam<SameDrawing> {};

TEST_P(Renderer, DrawsTheSame)
{
    Local a(0, 0, 40, 40), b(0, 0, 40, 40);
    GetParam().a(a);
    GetParam().b(b);
    EXPECT_GT(a.inked(), 0);
    EXPECT_EQ(a.raster(), b.raster());
}

INSTANTIATE_TEST_SUITE_P(Text, Renderer, ::testing::ValuesIn(kSame),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Renderer, SuperscriptIsSmallerAndHigher)
{
    Local normal(0, 0, 40, 40), up(0, 0, 40, 40);
    normal.text(2, 5, "H", 1, 0, 1, F_FUTURA);
    up.text(2, 5, "\\fUH", 1, 0, 1, F_FUTURA);
    auto top_row = [](const Local &l) {
        auto r = l.raster();
        for (int row = l.ny - 1; row >= 0; row--)
            for (int col = 0; col < l.nx; col++)
                if (r[static_cast<size_t>(row * l.nx + col)] == kInk)
                    return row;
        return -1;
    };
    EXPECT_GT(top_row(up), top_row(normal));
    EXPECT_LT(up.inked(), normal.inked());
}

TEST(Renderer, UnknownFontDrawsNothing)
{
    Local l(0, 0, 40, 40);
    l.text(2, 10, "AB", 1, 0, 1, 9);
    EXPECT_EQ(l.inked(), 0);
}

// Strokes far wider than the raster, and rotated text reaching past it:
// what falls outside is dropped, never written past the raster.
TEST(Renderer, PassesBeyondTheRasterAreDropped)
{
    struct Case {
        float size, angle;
        int width;
    } cases[] = {{1, 0, 60}, {3, 0, 200}, {2, 33, 40}, {2, 200, 5}, {1, 90, 300}};
    for (const Case &c : cases) {
        Local l(0, 0, 20, 12);
        l.text(3, 3, "WMW@", c.size, c.angle, c.width);
        EXPECT_TRUE(l.guard_intact()) << c.size << " " << c.angle << " " << c.width;
    }
}

// Widths beyond what can still reach a new pixel of the raster draw what
// the widest such one does, without walking every pass.
TEST(Renderer, HugeStrokeWidthsEnd)
{
    Local wide(0, 0, 20, 12), huge(0, 0, 20, 12);
    wide.text(3, 3, "AV", 0.5f, 0, 510);   // below the bound, drawn pass by pass
    huge.text(3, 3, "AV", 0.5f, 0, 2000000000);
    EXPECT_EQ(huge.raster(), wide.raster());
    EXPECT_TRUE(huge.guard_intact());
    Local bold(0, 0, 20, 12);
    bold.text(3, 3, "\\fBA", 1, 0, INT_MAX);   // no overflow past INT_MAX
    EXPECT_GT(bold.inked(), 0);
}

TEST(Renderer, RefusesNullTextOrRaster)
{
    unsigned char ras[16] = {};
    EXPECT_EQ(vok_doTextMarker(0, 0, nullptr, 1, 0, kInk, 1, 0, ras, 0, 0, 4, 4), 1);
    EXPECT_EQ(vok_doTextMarker(0, 0, "A", 1, 0, kInk, 1, 0, nullptr, 0, 0, 4, 4), 1);
}

// ---------------------------------------------------------------- settings

TEST(FontSettings, SettersClampAndBold)
{
    VOK v{};
    v.textwidth = 1;
    vok_setFont(&v, F_BOLD);
    vok_setFont(&v, F_BOLD);
    EXPECT_EQ(v.textwidth, 3);
    v.textwidth = INT_MAX;
    vok_setFont(&v, F_BOLD);
    EXPECT_EQ(v.textwidth, INT_MAX);
    v.textwidth = 3;
    EXPECT_EQ(v.font, F_ROMAN);
    vok_setFont(&v, F_TIMES);
    EXPECT_EQ(v.font, F_TIMES);
    vok_setTextWidth(&v, 0);
    EXPECT_EQ(v.textwidth, 1);
    vok_setTextWidth(&v, -7);
    EXPECT_EQ(v.textwidth, 1);
    vok_setTextWidth(&v, 6);
    EXPECT_EQ(v.textwidth, 6);
    for (int bad : {-1, 5, 99}) {
        Capture err(2);
        vok_setFont(&v, bad);
        EXPECT_EQ(err.text(), "Invalid font specification.\n");
        EXPECT_EQ(v.font, F_TIMES);
        EXPECT_EQ(v.textwidth, 6);
    }
}

}   // namespace
