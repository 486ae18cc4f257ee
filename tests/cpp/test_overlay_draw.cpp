// Raster drawing primitives, pixel by pixel on local rasters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "overlay/draw.h"
#include "vok.h"

namespace {

namespace ov = vok::overlay;

constexpr int kColor = C_RED;
constexpr unsigned char kBack = 1;   // background, so that written zeros show

// A local raster filled with the background; pictures are top row first,
// '.' background, '#' the colour, '0' value 0.
struct Local {
    // The corner is in the caller's coordinates, as the drawing functions take it, while pix is
    // stored row by row from the lowest y upwards.
    int lx, ly, nx, ny;
    std::vector<unsigned char> pix;
    Local(int lx_, int ly_, int nx_, int ny_)
        : lx(lx_), ly(ly_), nx(nx_), ny(ny_), pix(static_cast<size_t>(nx_ * ny_), kBack)
    {
    }
    unsigned char *ras() { return pix.data(); }
    // Takes the same coordinates as the drawing calls and does no range check, so the point must
    // lie inside the raster. With corner 9,7 and width 13, the point 10,10 is byte 3 * 13 + 1 =
    // 40.
    unsigned char &at(int x, int y) { return pix[static_cast<size_t>((y - ly) * nx + (x - lx))]; }
    std::string picture() const
    {
        std::string s;
        // Row 0 holds the lowest y, so the rows are written backwards to put the top of the
        // picture first.
        for (int r = ny - 1; r >= 0; r--) {
            for (int c = 0; c < nx; c++) {
                unsigned char v = pix[static_cast<size_t>(r * nx + c)];
                // A byte that is neither background, colour nor zero becomes '?', which no
                // expected picture holds, so a stray value fails the comparison.
                s += v == kBack ? '.' : v == kColor ? '#' : v == 0 ? '0' : '?';
            }
            s += '\n';
        }
        return s;
    }
};

// Ends the last line with a newline too, as picture() does; otherwise equal pictures would compare
// unequal.
std::string rows(std::initializer_list<const char *> lines)
{
    std::string s;
    for (const char *l : lines)
        s += std::string(l) + "\n";
    return s;
}

// The pattern counters are globals of the library that keep their value from one drawing call to
// the next. All three groups go back to zero here, or a test would start its dashes wherever the
// previous one stopped.
void reset_counters()
{
    ov::dash = ov::dot = ov::dotdash = 0;
    ov::sv_dash = ov::sv_dot = ov::sv_dotdash = 0;
    ov::p_dash = ov::p_dot = ov::p_dotdash = 0;
}

struct DrawCase {
    // Also becomes the test's name in the instantiation below, so it must be unique and hold only
    // letters, digits and underscores.
    const char *name;
    int lx, ly, nx, ny;
    std::function<void(Local &)> prepare;   // may be empty
    std::function<void(Local &)> draw;
    std::string want;
};

class Primitives : public ::testing::TestWithParam<DrawCase> {
protected:
    // Runs before each case, so a pattern starts at its entry 0 and the expected pictures do not
    // depend on the order of the cases.
    void SetUp() override { reset_counters(); }
};

TEST_P(Primitives, DrawExactly)
{
    const DrawCase &c = GetParam();
    Local l(c.lx, c.ly, c.nx, c.ny);
    // Calling an empty std::function throws, so the cases without earlier pixels, written as {},
    // are told apart here.
    if (c.prepare)
        c.prepare(l);
    c.draw(l);
    EXPECT_EQ(l.picture(), c.want) << c.name;
}

// Each case: name, raster corner and size, what is there before, the drawing,
// the picture it leaves.
// clang-format off
const DrawCase kCases[] = {
    {"zero_length_solid_one_pixel", 0, 0, 5, 3, {},
     [](Local &l) { vok_drawVector(l.ras(), kColor, 2, 2, 1, 1, l.lx, l.ly, l.nx, l.ny); },
     rows({".....", "..#..", "....."})},
    {"zero_length_dashed_nothing", 0, 0, 5, 3, {},
     [](Local &l) { vok_drawDashVec(l.ras(), kColor, L_DASHED, 2, 2, 1, 1, l.lx, l.ly, l.nx, l.ny); },
     rows({".....", ".....", "....."})},
    {"diagonal_45_degrees", 0, 0, 4, 4, {},
     [](Local &l) { vok_drawVector(l.ras(), kColor, 0, 3, 0, 3, l.lx, l.ly, l.nx, l.ny); },
     rows({"...#", "..#.", ".#..", "#..."})},
    {"shallow_bresenham", 0, 0, 6, 3, {},
     [](Local &l) { vok_drawVector(l.ras(), kColor, 0, 5, 0, 2, l.lx, l.ly, l.nx, l.ny); },
     rows({"....##", "..##..", "##...."})},
    {"steep_reversed", 0, 0, 3, 6, {},
     [](Local &l) { vok_drawVector(l.ras(), kColor, 2, 0, 5, 0, l.lx, l.ly, l.nx, l.ny); },
     rows({"..#", "..#", ".#.", ".#.", "#..", "#.."})},
    {"dashed_pattern_end_excluded", 0, 0, 16, 1, {},
     [](Local &l) { vok_drawDashVec(l.ras(), kColor, L_DASHED, 0, 15, 0, 0, l.lx, l.ly, l.nx, l.ny); },
     rows({"######......###."})},
    {"dotted_and_dotdash", 0, 0, 20, 2, {},
     [](Local &l) {
         // Dots are 2 on and 4 off. Column 13 would be on by that pattern, but as the end of the
         // vector it is left out. The dot-dash line below counts separately and starts at its own
         // entry 0: 6 on, 6 off, 2 on, 5 off, then on again at column 19.
         vok_drawDashVec(l.ras(), kColor, L_DOTTED, 0, 13, 1, 1, l.lx, l.ly, l.nx, l.ny);
         vok_drawDashVec(l.ras(), kColor, L_DOTDASH, 0, 20, 0, 0, l.lx, l.ly, l.nx, l.ny);
     },
     rows({"##....##....#.......", "######......##.....#"})},
    {"dash_pauses_on_colour", 0, 0, 16, 1,
     [](Local &l) { l.at(2, 0) = kColor; l.at(3, 0) = kColor; },
     [](Local &l) { vok_drawDashVec(l.ras(), kColor, L_DASHED, 0, 16, 0, 0, l.lx, l.ly, l.nx, l.ny); },
     // The two coloured pixels do not move the pattern: 6 on, then 6 off.
     rows({"########......##"})},
    {"dash_flows_into_next_call", 0, 0, 16, 2, {},
     [](Local &l) {
         // Four steps are used up here, so the next call starts at entry 4: 2 more on, 6 off, 6 on
         // and the first 2 of the next gap.
         vok_drawDashVec(l.ras(), kColor, L_DASHED, 0, 4, 1, 1, l.lx, l.ly, l.nx, l.ny);
         vok_drawDashVec(l.ras(), kColor, L_DASHED, 0, 16, 0, 0, l.lx, l.ly, l.nx, l.ny);
     },
     rows({"####............", "##......######.."})},
    {"dashed_polyline_shares_joints", 0, 0, 6, 6, {},
     [](Local &l) {
         // The joint 5,0 is left out as the end of the first segment and drawn as the start of the
         // second, so it counts once. It is step 5, which is off; steps 6 and 7 then colour y 1
         // and 2 of the upright segment.
         int xs[] = {0, 5, 5}, ys[] = {0, 0, 5};
         vok_doDashedLine(l.ras(), kColor, 1, L_DOTTED, xs, ys, 3, l.lx, l.ly, l.nx, l.ny);
     },
     rows({"......", "......", "......", ".....#", ".....#", "##...."})},
    {"width_2_offsets_0_and_minus_1", 0, 0, 5, 4, {},
     [](Local &l) { vok_drawThickVector(l.ras(), kColor, 2, L_SOLID, 1, 3, 2, 2, l.lx, l.ly, l.nx, l.ny); },
     rows({".....", ".###.", ".###.", "....."})},
    {"width_3_offsets_minus_1_0_plus_1", 0, 0, 5, 5, {},
     [](Local &l) { vok_drawThickVector(l.ras(), kColor, 3, L_SOLID, 2, 2, 1, 3, l.lx, l.ly, l.nx, l.ny); },
     rows({".....", ".###.", ".###.", ".###.", "....."})},
    {"hollow_horizontal_10_to_20", 9, 7, 13, 7, {},
     [](Local &l) { vok_doLineInSubRas(l.ras(), kColor, 1, L_HOLLOW, 10, 20, 10, 10, l.lx, l.ly, l.nx, l.ny); },
     rows({".............", ".###########.", ".###########.", ".00000000000.", ".###########.",
           ".###########.", "............."})},
    {"shadow_steep_toward_larger_x", 0, 0, 6, 3, {},
     [](Local &l) { vok_doLineInSubRas(l.ras(), kColor, 1, L_SHADOW, 3, 3, 0, 2, l.lx, l.ly, l.nx, l.ny); },
     rows({".##00.", ".##00.", ".##00."})},
    {"shadow_flat_toward_smaller_y", 0, 0, 3, 6, {},
     [](Local &l) { vok_doLineInSubRas(l.ras(), kColor, 1, L_SHADOW, 0, 2, 3, 3, l.lx, l.ly, l.nx, l.ny); },
     rows({"...", "###", "###", "000", "000", "..."})},
    {"patterned_styles_skip_segment_dispatch", 0, 0, 3, 1, {},
     [](Local &l) { vok_doLineInSubRas(l.ras(), kColor, 1, L_DOTTED, 0, 2, 0, 0, l.lx, l.ly, l.nx, l.ny); },
     rows({"..."})},
    {"style_above_5_solid", 0, 0, 3, 1, {},
     [](Local &l) { vok_doLineInSubRas(l.ras(), kColor, 1, 6, 0, 2, 0, 0, l.lx, l.ly, l.nx, l.ny); },
     rows({"###"})},
    {"thick_dash_passes_aligned", 0, 0, 14, 3, {},
     [](Local &l) { vok_drawThickDashVec(l.ras(), kColor, 3, L_DASHED, 0, 14, 1, 1, l.lx, l.ly, l.nx, l.ny); },
     rows({"######......##", "######......##", "######......##"})},
    {"index_rule_outside_points", 0, 0, 4, 3, {},
     [](Local &l) {
         // What happens outside follows from the byte index y * 4 + x once x is held to the last
         // column. On row 1, x -1 gives byte 3, the end of row 0; y -5 gives a negative index,
         // which becomes 0; y 3 gives 13, past the 12 bytes, and nothing is written.
         vok_drawVector(l.ras(), kColor, 9, 9, 1, 1, l.lx, l.ly, l.nx, l.ny);    // right: last column
         vok_drawVector(l.ras(), kColor, -1, -1, 1, 1, l.lx, l.ly, l.nx, l.ny);  // left: row below's end
         vok_drawVector(l.ras(), kColor, 2, 2, -5, -5, l.lx, l.ly, l.nx, l.ny);  // below: byte 0
         vok_drawVector(l.ras(), kColor, 1, 1, 3, 3, l.lx, l.ly, l.nx, l.ny);    // above: dropped
         vok_drawVector(l.ras(), kColor, 99, 99, 2, 2, l.lx, l.ly, l.nx, l.ny);  // top right corner
     },
     rows({"...#", "...#", "#..#"})},
    {"hollow_band_past_last_row_dropped", 0, 0, 4, 2, {},
     [](Local &l) { vok_doLineInSubRas(l.ras(), kColor, 1, L_HOLLOW, 0, 3, 1, 1, l.lx, l.ly, l.nx, l.ny); },
     rows({"0000", "####"})},
    {"fill_between_outermost", 0, 0, 7, 3,
     [](Local &l) {
         // The middle pixel of the top row must not end the fill: columns 1 to 5 are coloured from
         // the first to the last coloured pixel. The single pixel of the row below has no partner
         // and stays as it is.
         l.at(1, 2) = kColor; l.at(3, 2) = kColor; l.at(5, 2) = kColor;
         l.at(4, 1) = kColor;
     },
     [](Local &l) { vok_fillArea(l.ras(), l.nx, l.ny, kColor); },
     rows({".#####.", "....#..", "......."})},
};

// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, Primitives, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// vok_setpixel takes the pixel's present value and returns the one to store. The pattern advances
// only for a patterned style on a pixel that does not have the colour yet.
TEST(PatternCounters, CountOnlyPatternedSteps)
{
    reset_counters();
    EXPECT_EQ(vok_setpixel(3, L_DASHED, kColor), kColor);   // entry 0 draws
    EXPECT_EQ(ov::dash, 1);
    EXPECT_EQ(vok_setpixel(kColor, L_DASHED, kColor), kColor);   // already coloured: no step
    EXPECT_EQ(ov::dash, 1);
    // Set by hand to reach an off entry without drawing up to it. The old value 3 comes back, yet
    // the step is still counted.
    ov::dot = 2;
    EXPECT_EQ(vok_setpixel(3, L_DOTTED, kColor), 3);   // entry 2 is off
    EXPECT_EQ(ov::dot, 3);
    // Shadow and the unknown style 9 draw solid; the checks that follow show that neither moved a
    // counter.
    EXPECT_EQ(vok_setpixel(3, L_SHADOW, kColor), kColor);
    EXPECT_EQ(vok_setpixel(3, 9, kColor), kColor);
    EXPECT_EQ(ov::dash, 1);
    EXPECT_EQ(ov::dot, 3);
    EXPECT_EQ(ov::dotdash, 0);
}

// A width of 3 takes three passes over each segment, and all must start at the same entry for the
// dashes to line up across the line. The counters therefore may not add up over the passes, which
// would give 33 instead of 11.
TEST(PatternCounters, ThickDashedPolylineGoesOnFromCentrePass)
{
    reset_counters();
    Local l(0, 0, 12, 12);
    int xs[] = {1, 8, 8}, ys[] = {5, 5, 1};
    vok_doDashedLine(l.ras(), kColor, 3, L_DASHED, xs, ys, 3, l.lx, l.ly, l.nx, l.ny);
    // 7 steps of the first segment and 4 of the second, as the centre pass saw them.
    EXPECT_EQ(ov::dash, 11);
    // The stored copy must agree with the live counter, so that the next segment goes on from the
    // centre pass.
    EXPECT_EQ(ov::p_dash, 11);
}

// The first and last coloured pixels of the row coincide here, so there is nothing between them to
// fill.
TEST(Fill, SinglePixelRowUnchanged)
{
    Local l(0, 0, 5, 1);
    l.at(2, 0) = kColor;
    vok_fillArea(l.ras(), l.nx, l.ny, kColor);
    EXPECT_EQ(l.picture(), "..#..\n");
}

TEST(Tables, UnitTablesAndBitmask)
{
    for (int i = 0; i < 12; i++) {
        // The 12 entries cover a quarter of a 48-point circle in steps of 7.5 degrees, starting
        // half a step in: 3.75 degrees for entry 0, 86.25 for entry 11. Both signs are negative,
        // so the quarter lies to the lower left of the centre.
        EXPECT_NEAR(ov::UnitCircleX[i], -std::sin((2 * i + 1) * M_PI / 48), 1e-14);
        EXPECT_NEAR(ov::UnitCircleY[i], -std::cos((2 * i + 1) * M_PI / 48), 1e-14);
    }
    for (int i = 0; i < 16; i++) {
        // The same half-step layout for a quarter of a 64-point ellipse: entry 0 is at 2.8125
        // degrees and the step is 5.625.
        EXPECT_NEAR(ov::UnitEllipseX[i], -std::sin((2 * i + 1) * M_PI / 64), 1e-14);
        EXPECT_NEAR(ov::UnitEllipseY[i], -std::cos((2 * i + 1) * M_PI / 64), 1e-14);
    }
    // Entry n has its n lowest bits set. Entry 32 needs checking on its own, since shifting a
    // 32-bit value by 32 to build it would be undefined in C++.
    EXPECT_EQ(ov::bitmask[0], 0u);
    EXPECT_EQ(ov::bitmask[6], 63u);
    EXPECT_EQ(ov::bitmask[32], 0xFFFFFFFFu);
    // The futura 'A' stroke 0x13c7: draw (pen 1) to x 15, y 7.
    EXPECT_EQ(ov::bitupk(0x13c7, 1, 6), 7);
    // Positions count from 1 at the lowest bit: 0x13c7 is 4096 + 15 * 64 + 7, so y is at 1, x at 7
    // and the pen bit at 13.
    EXPECT_EQ(ov::bitupk(0x13c7, 7, 6), 15);
    EXPECT_EQ(ov::bitupk(0x13c7, 13, 1), 1);
    EXPECT_EQ(ov::bitupk(0x01dc, 13, 1), 0);
}

// Each offset is at most 0.998 in size, and adding 0.5 to its negative value before truncating
// leaves 0. What remains is the centre moved one pixel to the left, 10 - 1 = 9.
TEST(Outline, CircleRadiusOneIsOnePoint)
{
    int xs[48], ys[48];
    vok_getCircleCoords(10, 20, 1, xs, ys, 48);
    for (int i = 0; i < 48; i++) {
        EXPECT_EQ(xs[i], 9) << i;
        EXPECT_EQ(ys[i], 20) << i;
    }
}

// The outline points from the formulas, computed here with the library's
// own sines left out.
TEST(Outline, CirclePointsFollowTheFormula)
{
    for (int r : {0, 2, 5, 17, 100, 1000}) {
        int xs[48], ys[48];
        vok_getCircleCoords(50, 60, r, xs, ys, 48);
        // x0 is the centre 50 less one, and q is the number of points in a quarter.
        const int x0 = 49, q = 12;
        // Going up to 6 reaches points 5 and 6 of a quarter both directly and as mirror images, so
        // the two forms must agree there.
        for (int i = 0; i <= 6; i++) {
            // The cast truncates toward zero, so negative offsets come out short. For r = 5 and i
            // = 0, cx is -0.33 + 0.5, giving 0, and cy is -4.99 + 0.5, giving -4: point 0 is
            // 49,56.
            const int cx = static_cast<int>(r * -std::sin((2 * i + 1) * M_PI / 48) + 0.5);
            const int cy = static_cast<int>(r * -std::cos((2 * i + 1) * M_PI / 48) + 0.5);
            // Each row is an index and its x and y. The first four turn the offset by quarter
            // turns; the last four mirror it, and their indices run backwards so that the points
            // stay in order around the circle.
            const int want[8][3] = {{i, x0 + cx, 60 + cy},
                                    {q + i, x0 + cy, 60 - cx},
                                    {2 * q + i, x0 - cx, 60 - cy},
                                    {3 * q + i, x0 - cy, 60 + cx},
                                    {q - 1 - i, x0 + cy, 60 + cx},
                                    {2 * q - 1 - i, x0 + cx, 60 - cy},
                                    {3 * q - 1 - i, x0 - cy, 60 - cx},
                                    {4 * q - 1 - i, x0 - cx, 60 + cy}};
            for (const auto &w : want) {
                if (w[0] == 47)
                    continue;   // replaced by point 0
                EXPECT_EQ(xs[w[0]], w[1]) << "r=" << r << " point " << w[0];
                EXPECT_EQ(ys[w[0]], w[2]) << "r=" << r << " point " << w[0];
            }
        }
        // The last slot repeats the first point, which closes the outline when the points are
        // joined in order.
        EXPECT_EQ(xs[47], xs[0]);
        EXPECT_EQ(ys[47], ys[0]);
    }
}

TEST(Outline, EllipsePointsFollowTheFormula)
{
    struct E {
        int a, b;
        float angle;
    };
    // Covers an upright ellipse, turns in both directions, a quarter turn, and axes of zero, where
    // the points stay at the centre.
    for (E e : {E{10, 5, 0.f}, E{10, 5, 30.f}, E{40, 7, -62.5f}, E{3, 30, 90.f}, E{0, 0, 45.f}}) {
        int xs[64], ys[64];
        vok_getEllipseCoords(100, 200, e.a, e.b, e.angle, xs, ys);
        // The rounded degree factor is kept as it is: the results are truncated to integers, so a
        // slightly different angle could move a point by one pixel.
        const double th = e.angle * 0.017453293, s = std::sin(th), c = std::cos(th);
        for (int i = 0; i < 16; i++) {
            // The unrotated offsets are cut to single precision before the rotation, which then
            // runs in double. Both affect which side of an integer a sum falls on.
            const float ex = static_cast<float>(e.a * -std::sin((2 * i + 1) * M_PI / 64));
            const float ey = static_cast<float>(e.b * -std::cos((2 * i + 1) * M_PI / 64));
            // The halves have opposite signs on purpose of the comparison: x takes -0.5 and y
            // +0.5. With axes 10 and 5 at angle 0, i = 0 gives r = int(-0.99) = 0 and t =
            // int(-4.49) = -4, so point 0 is 100,196.
            const int r = static_cast<int>(ex * c - ey * s - 0.5),
                      t = static_cast<int>(ex * s + ey * c + 0.5);
            // The same offset with ey negated before the rotation, which gives the mirrored
            // quarter; here the halves change places.
            const int u = static_cast<int>(ex * c + ey * s + 0.5),
                      v = static_cast<int>(ex * s - ey * c - 0.5);
            // Points 32 apart lie opposite each other through the centre, so each computed pair
            // serves twice with its signs changed.
            const int want[4][3] = {{i, 100 + r, 200 + t},
                                    {32 + i, 100 - r, 200 - t},
                                    {31 - i, 100 + u, 200 + v},
                                    {63 - i, 100 - u, 200 - v}};
            for (const auto &w : want) {
                if (w[0] == 63)
                    continue;   // replaced by point 0
                EXPECT_EQ(xs[w[0]], w[1]) << e.a << "," << e.b << "," << e.angle << " point " << w[0];
                EXPECT_EQ(ys[w[0]], w[2]) << e.a << "," << e.b << "," << e.angle << " point " << w[0];
            }
        }
        EXPECT_EQ(xs[63], xs[0]);
        EXPECT_EQ(ys[63], ys[0]);
    }
}

TEST(MinMax, SmallestAndLargest)
{
    int v[] = {4, -7, 12, 0};
    // The starting 99 is above every value, so it would show up if the results were not set from
    // the array itself.
    int lo = 99, hi = 99;
    vok_minmax(v, 4, &lo, &hi);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, 12);
    // With one element both results are that element; the -7 and 12 left from the first call must
    // not take part.
    vok_minmax(v, 1, &lo, &hi);
    EXPECT_EQ(lo, 4);
    EXPECT_EQ(hi, 4);
}

}   // namespace
