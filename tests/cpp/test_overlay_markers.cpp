// Geometric markers drawn through the real vok-server and read back.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "overlay_fixture.h"
#include "support/capture.h"
#include "support/packet_recorder.h"

namespace {

using vok::test::Capture;
using vok::test::count;
using vok::test::differing;
using vok::test::MarkerTest;

// Tests count pixels of this value as drawn ones, which works only while the fixture's image does
// not use it near the markers.
constexpr int kColor = C_GREEN;

// One drawing call with fixed geometry. Width and style are not arguments of the call: they come
// from the handle, so a test sets them before it calls draw.
struct Shape {
    const char *name;
    short type;
    std::function<int(VOKPtr)> draw;
};

// At namespace scope, so the captureless lambdas in the table can use them.
int xs5[] = {60, 90, 120, 100, 70}, ys5[] = {60, 50, 80, 120, 110};

// ShapeStyle keeps pointers into this table, so it has to outlive the tests. The annuli rows draw
// three rings: radius 20, count 2 and separation 8 give radii 20, 28 and 36.
const Shape kShapes[] = {
    {"line", MK_LINE, [](VOKPtr v) { return vok_markLine(v, 40, 50, 120, 90, kColor); }},
    {"box", MK_BOX, [](VOKPtr v) { return vok_markBox(v, 40, 50, 120, 90, 0, kColor); }},
    {"polygon", MK_POLYGON, [](VOKPtr v) { return vok_markPolygon(v, xs5, ys5, 5, 0, kColor); }},
    {"polyline", MK_POLYLINE, [](VOKPtr v) { return vok_markPolyline(v, xs5, ys5, 5, kColor); }},
    {"circle", MK_CIRCLE, [](VOKPtr v) { return vok_markCircle(v, 100, 100, 30, 0, kColor); }},
    {"circann", MK_CIRCANN, [](VOKPtr v) { return vok_markCircAnnuli(v, 100, 100, 20, 2, 8, kColor); }},
    {"ellipse", MK_ELLIPSE, [](VOKPtr v) { return vok_markEllipse(v, 100, 100, 40, 15, 30.f, 0, kColor); }},
    {"ellipann", MK_ELLIPANN,
     [](VOKPtr v) { return vok_markEllipAnnuli(v, 100, 100, 30, 12, -20.f, 2, 6, kColor); }},
};

struct ShapeStyle {
    const Shape *shape;
    // Runs from 0 to 6; 6 stands for the styles above 5, which have no pattern of their own.
    int style;
};

class EveryStyle : public MarkerTest, public ::testing::WithParamInterface<ShapeStyle> {};

// Whatever the shape and style: one record of that type and style, the
// frame changed only where the marker's two copies differ, the copies the
// frame's own pixels before and after, and dark pixels only where the style
// draws them.
TEST_P(EveryStyle, DrawsRecordsAndErases)
{
    const auto [shape, style] = GetParam();
    // Must come before the draw, which copies the handle's style into its record.
    vok_setLineStyle(vok, style);
    ASSERT_EQ(shape->draw(vok), 0);
    // Fatal on purpose of order: the lines below dereference the last record, so the test must
    // stop if there is none.
    ASSERT_EQ(list().size(), 1u);
    MarkerPtr m = last();
    EXPECT_EQ(m->type, shape->type);
    EXPECT_EQ(m->linestyle, style);
    EXPECT_EQ(m->linewidth, 1);

    const std::vector<unsigned char> after = frame();
    // The marked copy has to equal what the server now shows in the rectangle.
    EXPECT_EQ(rect(m->lx, m->ly, m->nx, m->ny), mark(m));
    // Given the line above, equal totals leave no room for a changed pixel outside the rectangle,
    // as long as the reference copy holds the original pixels.
    EXPECT_EQ(differing(after, original), differing(mark(m), ref(m)));
    EXPECT_GT(count(mark(m), kColor), 0u);
    // A zero pixel counts as dark. The check needs rectangles that lie inside the frame, because
    // copies hold zeros beyond its edge, and an image without zeros under the marker.
    const bool dark = style == L_HOLLOW || style == L_SHADOW;
    EXPECT_EQ(count(mark(m), 0) > 0, dark);

    ASSERT_EQ(vok_clearOverlay(vok), 0);
    EXPECT_EQ(frame(), original);
    // The display lists are indexed by frame number minus one, so frame 1 is entry 0. Both ends
    // must be null after a clear, not just the head.
    EXPECT_EQ(DLHead[0], nullptr);
    EXPECT_EQ(DLTail[0], nullptr);
}

// Builds the cross product, 8 shapes by 7 styles, 56 cases.
std::vector<ShapeStyle> every_shape_and_style()
{
    std::vector<ShapeStyle> v;
    // The loop variable must stay a reference: its address is stored, and a copy would leave every
    // entry pointing at a dead local.
    for (const Shape &s : kShapes)
        for (int style = 0; style <= 6; style++)
            v.push_back({&s, style});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryStyle, ::testing::ValuesIn(every_shape_and_style()),
                         [](const auto &info) {
                             // Gives names such as box_style3. Test names must be unique and hold
                             // only letters, digits and underscores, so the shape names follow the
                             // same rule.
                             return std::string(info.param.shape->name) + "_style" +
                                    std::to_string(info.param.style);
                         });

class Shapes : public MarkerTest, public ::testing::WithParamInterface<Shape> {
protected:
    // Returns the whole frame as it looks with the parameter's shape drawn, then erases the
    // marker, so that successive calls each start from the same image and their results can be
    // compared. It checks with EXPECT because a fatal gtest assertion cannot be used in a function
    // that returns a value.
    std::vector<unsigned char> drawn_with(int width, int style)
    {
        vok_setLineWidth(vok, width);
        vok_setLineStyle(vok, style);
        EXPECT_EQ(GetParam().draw(vok), 0);
        // Read before the clear, which would take the marker out of the frame again.
        std::vector<unsigned char> f = frame();
        EXPECT_EQ(vok_clearOverlay(vok), 0);
        return f;
    }
};

// Styles above 5 draw solid; a line at such a style is 5 pixels wide, and
// a box's sides, drawn like patterned ones, stop short of its 4 corners.
TEST_P(Shapes, StyleSixDrawsSolid)
{
    const int width = GetParam().type == MK_LINE ? 5 : 1;
    // The first drawing is made and erased before the second starts, so neither shows through in
    // the other.
    const std::vector<unsigned char> six = drawn_with(1, 6), solid = drawn_with(width, L_SOLID);
    EXPECT_EQ(differing(six, solid), GetParam().type == MK_BOX ? 4u : 0u);
    // Together with the line above this fixes the direction of the box's difference: four pixels
    // differ and style six has four fewer coloured ones, so the four corners are missing from
    // style six and nothing was added.
    EXPECT_EQ(count(six, kColor) + (GetParam().type == MK_BOX ? 4 : 0), count(solid, kColor));
}

// Patterned styles leave gaps that the solid style fills.
TEST_P(Shapes, PatternsDrawLessThanSolid)
{
    const size_t solid = count(drawn_with(1, L_SOLID), kColor);
    for (int style : {L_DASHED, L_DOTTED, L_DOTDASH}) {
        // The lower bound matters as much as the upper: a style that drew nothing would also be
        // less than solid.
        const size_t patterned = count(drawn_with(1, style), kColor);
        EXPECT_GT(patterned, 0u) << style;
        EXPECT_LT(patterned, solid) << style;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Shapes, ::testing::ValuesIn(kShapes),
                         [](const auto &info) { return std::string(info.param.name); });

using Geometry = MarkerTest;

TEST_F(Geometry, BoxCornerOrderDrawsTheSameRecordsAsGiven)
{
    ASSERT_EQ(vok_markBox(vok, 30, 40, 70, 60, 0, kColor), 0);
    const std::vector<unsigned char> forward = frame();
    // Without this clear the second box would be drawn over the first and the frames would match
    // even if it drew too little.
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    ASSERT_EQ(vok_markBox(vok, 70, 60, 30, 40, 0, kColor), 0);
    EXPECT_EQ(frame(), forward);
    MarkerPtr m = last();
    // The record keeps the corners in the order of the call, (70,60) then (30,40), although the
    // pixels are those of the sorted box.
    EXPECT_EQ(m->x, 70);
    EXPECT_EQ(m->y, 60);
    EXPECT_EQ(m->xp[0], 70);
    EXPECT_EQ(m->xp[1], 30);
    EXPECT_EQ(m->yp[0], 60);
    EXPECT_EQ(m->yp[1], 40);
}

// Width 1, solid: the outline is columns x1-1 and x2, rows y1-1 and y2;
// the inside keeps the image.
TEST_F(Geometry, ThinBoxOutlineOnItsRectangleBorder)
{
    ASSERT_EQ(vok_markBox(vok, 30, 40, 70, 60, 0, kColor), 0);
    MarkerPtr m = last();
    // The rectangle starts one pixel before the lower corner, 30 - 1 and 40 - 1, and measures 70 -
    // 30 + 2 = 42 by 60 - 40 + 2 = 22, so its last column is 29 + 41 = 70 and its last row 39 + 21
    // = 60.
    EXPECT_EQ(m->lx, 29);
    EXPECT_EQ(m->ly, 39);
    EXPECT_EQ(m->nx, 42);
    EXPECT_EQ(m->ny, 22);
    // Both arrays are 42 by 22 and stored row by row, so one index serves for both.
    const std::vector<unsigned char> got = rect(29, 39, 42, 22), before = ref(m);
    for (int r = 0; r < 22; r++)
        for (int c = 0; c < 42; c++) {
            const bool border = r == 0 || r == 21 || c == 0 || c == 41;
            const size_t i = static_cast<size_t>(r * 42 + c);
            EXPECT_EQ(got[i], border ? kColor : before[i]) << r << "," << c;
        }
}

TEST_F(Geometry, FilledBoxColoursItsWholeRectangle)
{
    // Dashed and hollow are included because a filled box ignores the pattern and the dark edge:
    // the count must reach the full area nx * ny for each style.
    for (int style : {L_SOLID, L_DASHED, L_HOLLOW}) {
        vok_setLineWidth(vok, 3);
        vok_setLineStyle(vok, style);
        ASSERT_EQ(vok_markBox(vok, 30, 40, 70, 60, 1, kColor), 0);
        MarkerPtr m = last();
        EXPECT_EQ(count(rect(m->lx, m->ly, m->nx, m->ny), kColor), static_cast<size_t>(m->nx * m->ny))
            << style;
        ASSERT_EQ(vok_clearOverlay(vok), 0);
    }
}

// A point well inside the polygon, a vertex ring round it.
int ring_x[] = {50, 90, 90, 50}, ring_y[] = {50, 50, 90, 90};

TEST_F(Geometry, PolygonFillDependsOnStyle)
{
    struct Case {
        int style;
        bool filled;
    };
    // The patterned styles leave a polygon unfilled even though every call passes fill 1.
    for (Case c : {Case{L_SOLID, true}, Case{L_HOLLOW, true}, Case{L_SHADOW, true}, Case{L_DASHED, false},
                   Case{L_DOTTED, false}, Case{L_DOTDASH, false}}) {
        vok_setLineStyle(vok, c.style);
        ASSERT_EQ(vok_markPolygon(vok, ring_x, ring_y, 4, 1, kColor), 0);
        // The probe (70,70) is the middle of the square from 50 to 90, 20 pixels from each side,
        // so the outline cannot colour it and only a fill can.
        EXPECT_EQ(rect(70, 70, 1, 1)[0] == kColor, c.filled) << c.style;
        ASSERT_EQ(vok_clearOverlay(vok), 0);
    }
}

TEST_F(Geometry, PolylineIsNeverClosedNorFilled)
{
    ASSERT_EQ(vok_markPolyline(vok, ring_x, ring_y, 4, kColor), 0);
    // The closing edge x = 50 between y 50 and 90 is not drawn.
    EXPECT_NE(rect(50, 70, 1, 1)[0], kColor);
    // The edge from the second vertex to the third is drawn, which shows that the pixel missing on
    // the left is due to the open end and not to a failed drawing.
    EXPECT_EQ(rect(90, 70, 1, 1)[0], kColor);
    EXPECT_NE(rect(70, 70, 1, 1)[0], kColor);
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    // The same vertices as a polygon do colour the left edge, so the probe at (50,70) lies where a
    // closing edge would go.
    ASSERT_EQ(vok_markPolygon(vok, ring_x, ring_y, 4, 0, kColor), 0);
    EXPECT_EQ(rect(50, 70, 1, 1)[0], kColor);
}

// Radii r, r + sep, r + 2 sep: on the centre row the outlines cross at
// xc - 1 + trunc(-0.99786 r + 0.5), that is xc - r for these radii.
TEST_F(Geometry, AnnuliRadii)
{
    ASSERT_EQ(vok_markCircAnnuli(vok, 100, 100, 10, 2, 5, kColor), 0);
    MarkerPtr m = last();
    // The outermost radius is 10 + 2 * 5 = 20, and the rectangle is its diameter plus 4, here 44.
    EXPECT_EQ(m->nx, 2 * (10 + 2 * 5) + 1 + 3);
    // Columns 70 to 99 cover only the left half of the rings, so each ring crosses this row once.
    // For radius 15 the formula gives 99 + trunc(-14.47) = 85.
    const std::vector<unsigned char> row = rect(70, 100, 30, 1);
    std::vector<int> crossings;
    for (int i = 0; i < 30; i++)
        if (row[static_cast<size_t>(i)] == kColor)
            crossings.push_back(70 + i);
    EXPECT_EQ(crossings, (std::vector<int>{80, 85, 90}));

    ASSERT_EQ(vok_clearOverlay(vok), 0);
    // The count is of rings beyond the innermost, so 0 still draws one ring, at column 90, which
    // is index 20 of a row that starts at 70.
    ASSERT_EQ(vok_markCircAnnuli(vok, 100, 100, 10, 0, 5, kColor), 0);
    const std::vector<unsigned char> one = rect(70, 100, 30, 1);
    EXPECT_EQ(count(one, kColor), 1u);
    EXPECT_EQ(one[20], kColor);
}

// Annuli without separation: any count draws what that many drawings of
// the innermost ring would, without making them all.
TEST_F(Geometry, AnnuliWithoutSeparation)
{
    for (int style : {L_SOLID, L_DASHED, L_DOTTED, L_HOLLOW}) {
        vok_setLineStyle(vok, style);
        // With this count, drawing the rings one by one would not end in any useful time, so the
        // call coming back at all is part of the test.
        ASSERT_EQ(vok_markCircAnnuli(vok, 100, 100, 20, INT_MAX, 0, kColor), 0);
        MarkerPtr m = last();
        // Starts from the pixels under the marker, so the expected result is built up on the same
        // ground as the real one.
        std::vector<unsigned char> want = ref(m);
        std::vector<unsigned char> prev;
        // Draws one ring after another into the buffer until a drawing changes nothing. From there
        // on more drawings make no difference, so the result stands for any larger count. prev
        // starts empty and therefore differs, which makes the first pass run.
        for (int i = 0; i < 200 && prev != want; i++) {
            prev = want;
            vok_doCircleMark(100, 100, 20, kColor, 1, style, 0, want.data(), m->lx, m->ly, m->nx, m->ny);
        }
        // If the loop ran out instead, the buffer would not stand for INT_MAX drawings and the
        // comparison below would mean nothing.
        ASSERT_EQ(prev, want) << "no fixed point within 200 drawings";
        EXPECT_EQ(mark(m), want) << style;
        // Only the status is checked here. This marker lies over the circles, and the clear below
        // removes both before the next style.
        ASSERT_EQ(vok_markEllipAnnuli(vok, 100, 100, 20, 9, 15.f, INT_MAX, 0, kColor), 0);
        ASSERT_EQ(vok_clearOverlay(vok), 0);
    }
}

// An angle that is not a number draws something defined and erases cleanly.
TEST_F(Geometry, EllipseWithNaNAngle)
{
    ASSERT_EQ(vok_markEllipse(vok, 100, 100, 20, 9, std::nanf(""), 0, kColor), 0);
    // An infinite angle ends in the same place, since its sine and cosine are not numbers either.
    // The second marker overlaps the first, so the clear must undo both to restore the image.
    ASSERT_EQ(vok_markEllipAnnuli(vok, 100, 100, 20, 9, INFINITY, 2, 3, kColor), 0);
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    EXPECT_EQ(frame(), original);
}

// Hollow, shadowed and unknown styles size a line's rectangle for 5
// pixels whatever the width; the record keeps the handle's width.
TEST_F(Geometry, WideStylesGiveLinesAFivePixelMargin)
{
    struct Case {
        int width, style, nx, lx;
    };
    // For a horizontal line from 20 to 30 and an effective width w, nx is 10 + w + 1 and lx is 20
    // - (w + 1) / 2. Width 3 gives 14 and 18; the last case has width 2 but is sized for 5, giving
    // 16 and 17.
    for (Case c : {Case{1, L_SOLID, 10 + 2, 19}, Case{3, L_SOLID, 10 + 4, 18}, Case{1, L_DASHED, 10 + 2, 19},
                   Case{1, L_HOLLOW, 10 + 6, 17}, Case{1, L_SHADOW, 10 + 6, 17}, Case{2, 6, 10 + 6, 17}}) {
        vok_setLineWidth(vok, c.width);
        vok_setLineStyle(vok, c.style);
        ASSERT_EQ(vok_markLine(vok, 20, 30, 30, 30, kColor), 0);
        MarkerPtr m = last();
        EXPECT_EQ(m->nx, c.nx) << c.style;
        // The line has no height of its own, so ny is the margin alone, w + 1.
        EXPECT_EQ(m->ny, c.nx - 10) << c.style;
        EXPECT_EQ(m->lx, c.lx) << c.style;
        EXPECT_EQ(m->linewidth, c.width) << c.style;
        ASSERT_EQ(vok_clearOverlay(vok), 0);
    }
}

// A hollow circle drawn at width 1 reaches past its rectangle: the points
// beyond the top are dropped, the frame outside the rectangle untouched.
TEST_F(Geometry, HollowOutlinePastTheRectangleStaysInside)
{
    vok_setLineStyle(vok, L_HOLLOW);
    ASSERT_EQ(vok_markCircle(vok, 100, 100, 20, 0, kColor), 0);
    MarkerPtr m = last();
    EXPECT_EQ(differing(frame(), original), differing(mark(m), ref(m)));
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    EXPECT_EQ(frame(), original);
}

// The part of a rectangle beyond the frame is neither read nor written;
// the copies hold zeros there.
TEST_F(Geometry, RectangleBeyondTheFrameIsZeroInTheCopies)
{
    // Image column 0 is frame column 156: a circle at image x -170 hangs
    // off the frame's left edge.
    ASSERT_EQ(vok_markCircle(vok, -170, 100, 20, 0, kColor), 0);
    MarkerPtr m = last();
    // Guards the loop below: if the rectangle did not hang off the left edge there would be no
    // columns to check and the test would pass without testing. The centre is at frame column -170
    // + 156 = -14.
    ASSERT_LT(m->lx + 156, 0);
    // How many of the leading columns in each row of the copy lie off the frame. The copy keeps
    // the full width nx, so rows still start nx apart.
    const int outside = -(m->lx + 156);
    for (int r = 0; r < m->ny; r++)
        for (int c = 0; c < outside; c++)
            EXPECT_EQ(m->refpix[r * m->nx + c], 0) << r << "," << c;
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    EXPECT_EQ(frame(), original);
}

TEST_F(Geometry, DebugLines)
{
    struct Case {
        std::function<int(VOKPtr)> draw;
        const char *line;
    };
    // Texts are looked for within the output, so other debug lines may surround them. The size 42
    // comes from vertices between 50 and 90 at width 1, 40 + 2. The last text stops at "lx=",
    // which leaves the numbers after it open.
    const Case cases[] = {
        {[](VOKPtr v) { return vok_markLine(v, 1, 2, 3, 4, 5); }, "[vok_markLine] (1,2) -> (3,4) color=5\n"},
        {[](VOKPtr v) { return vok_markBox(v, 9, 8, 3, 4, 1, 5); },
         "[vok_markBox] (9,8) -> (3,4) fill=1 color=5\n"},
        {[](VOKPtr v) { return vok_markPolygon(v, ring_x, ring_y, 4, 1, 7); },
         "[vok_markPolygon] npts=4 fill=1 color=7 nx=42 ny=42\n"},
        {[](VOKPtr v) { return vok_markPolyline(v, ring_x, ring_y, 4, 7); },
         "[vok_markPolyline] npts=4 color=7 nx=42 ny=42\n"},
        {[](VOKPtr v) { return vok_markCircle(v, 50, 60, 7, 0, 9); },
         "[vok_markCircle] (50,60) radius=7 fill=0 color=9\n"},
        {[](VOKPtr v) { return vok_markCircAnnuli(v, 50, 60, 7, 2, 3, 9); },
         "[vok_markAnnuli] (50,60) radius=7 N=2 sep=3 color=9\n"},
        {[](VOKPtr v) { return vok_markEllipse(v, 50, 60, 7, 4, 12.5f, 1, 9); },
         "[vok_markEllipse] (50,60) R=(7,4) pa=12.5 fill=1 col=9\n"},
        {[](VOKPtr v) { return vok_markEllipAnnuli(v, 50, 60, 7, 4, 12.5f, 2, 3, 9); },
         "[vok_markElAnn] (50,60) R=(7,4) pa=12.5 N=2 S=3 col=9\n"},
        {[](VOKPtr v) { return vok_markCircle(v, 50, 60, 7, 0, 9); }, "[vok_doPolygonMark] npts=48 lx="},
    };
    for (const Case &c : cases) {
        vok_debug = 1;
        Capture out(1);
        const int status = c.draw(vok);
        // Switched off before the checks, so that debug output stays confined to the one call
        // under test.
        vok_debug = 0;
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.text().find(c.line), std::string::npos) << c.line << " in\n" << out.text();
    }
}

// ---------------------------------------------------------------- refusals

struct Refused {
    const char *name;
    std::function<int(VOKPtr)> draw;
    // The complete error output expected, compared for equality, so an additional line would fail
    // the test too.
    const char *message;
};

// A single valid vertex, so a case can break just the count or just one of the arrays and reach
// the check it is about.
int one_x[] = {10}, one_y[] = {20};

// The range cases overflow in different ways. A circle of radius INT_MAX / 2 has a diameter at the
// limit before any margin; the annuli reach radius 10 + 2^40; the box has sides that fit but an
// area of 10^10; the line spans 2^32 - 1 columns.
const Refused kRefused[] = {
    {"negative_radius", [](VOKPtr v) { return vok_markCircle(v, 50, 50, -1, 0, kColor); },
     "Error: vok_markCircle: negative radius.\n"},
    {"negative_annulus_radius", [](VOKPtr v) { return vok_markCircAnnuli(v, 50, 50, -4, 1, 2, kColor); },
     "Error: vok_markCircAnnuli: negative radius.\n"},
    {"negative_annulus_count", [](VOKPtr v) { return vok_markCircAnnuli(v, 50, 50, 4, -1, 2, kColor); },
     "Error: vok_markCircAnnuli: negative annulus count.\n"},
    {"negative_separation", [](VOKPtr v) { return vok_markCircAnnuli(v, 50, 50, 4, 1, -2, kColor); },
     "Error: vok_markCircAnnuli: negative separation.\n"},
    {"negative_semi_axis", [](VOKPtr v) { return vok_markEllipse(v, 50, 50, 4, -1, 0.f, 0, kColor); },
     "Error: vok_markEllipse: negative semi-axis.\n"},
    {"negative_ellipse_separation",
     [](VOKPtr v) { return vok_markEllipAnnuli(v, 50, 50, 4, 3, 0.f, 2, -1, kColor); },
     "Error: vok_markEllipAnnuli: negative separation.\n"},
    {"negative_ellipse_count",
     [](VOKPtr v) { return vok_markEllipAnnuli(v, 50, 50, 4, 3, 0.f, -2, 1, kColor); },
     "Error: vok_markEllipAnnuli: negative annulus count.\n"},
    {"negative_line_width",
     [](VOKPtr v) {
         // The value stays on the handle after the call, so the test body sets the width back to 1
         // before it draws its good marker.
         v->linewidth = -3;   // the setter never allows it; the field is public
         return vok_markLine(v, 1, 1, 9, 9, kColor);
     },
     "Error: vok_markLine: line width below 1.\n"},
    {"circle_too_large_for_an_int_raster",
     [](VOKPtr v) { return vok_markCircle(v, 50, 50, INT_MAX / 2, 0, kColor); },
     "Error: vok_markCircle: marker rectangle out of range.\n"},
    {"annuli_overflowing_int",
     [](VOKPtr v) { return vok_markCircAnnuli(v, 50, 50, 10, 1 << 20, 1 << 20, kColor); },
     "Error: vok_markCircAnnuli: marker rectangle out of range.\n"},
    {"box_area_overflowing_int", [](VOKPtr v) { return vok_markBox(v, 0, 0, 100000, 100000, 0, kColor); },
     "Error: vok_markBox: marker rectangle out of range.\n"},
    {"line_beyond_int_coordinates", [](VOKPtr v) { return vok_markLine(v, INT_MIN, 0, INT_MAX, 0, kColor); },
     "Error: vok_markLine: marker rectangle out of range.\n"},
    {"polygon_without_vertices", [](VOKPtr v) { return vok_markPolygon(v, one_x, one_y, 0, 0, kColor); },
     "Error: vok_markPolygon: fewer than one vertex.\n"},
    {"polyline_negative_count", [](VOKPtr v) { return vok_markPolyline(v, one_x, one_y, -5, kColor); },
     "Error: vok_markPolyline: fewer than one vertex.\n"},
    {"polygon_null_array", [](VOKPtr v) { return vok_markPolygon(v, nullptr, one_y, 1, 0, kColor); },
     "Error: vok_markPolygon: no vertex array.\n"},
    {"polyline_null_array", [](VOKPtr v) { return vok_markPolyline(v, one_x, nullptr, 1, kColor); },
     "Error: vok_markPolyline: no vertex array.\n"},
};

class Refusal : public MarkerTest, public ::testing::WithParamInterface<Refused> {};

// Refused: status 1, the message, nothing recorded, and no packet sent.
TEST_P(Refusal, NothingRecordedNothingSent)
{
    vok::test::PacketRecorder rec;
    // The real connection is set aside and put back at the end. The checks in between are all
    // non-fatal, because an early return would leave the handle on the recorder's connection.
    IMDPtr served = vok->imd;
    vok->imd = imd_initialize(rec.client_fd(), rec.client_fd(), IMD_UNIX);
    vok::test::use_square_table(vok->imd);
    Capture err(2);
    EXPECT_EQ(GetParam().draw(vok), 1);
    EXPECT_EQ(err.text(), GetParam().message);
    EXPECT_EQ(DLHead[0], nullptr);
    EXPECT_EQ(DLTail[0], nullptr);
    EXPECT_TRUE(rec.packets().empty());
    // The same connection carries a good marker.
    vok->linewidth = 1;
    EXPECT_EQ(vok_markCircle(vok, 50, 50, 3, 0, kColor), 0);
    // Shows that the recorder does see what a marker sends, which gives the empty result above its
    // meaning.
    EXPECT_FALSE(rec.packets(1).empty());
    imd_close(vok->imd);
    vok->imd = served;
}

INSTANTIATE_TEST_SUITE_P(Table, Refusal, ::testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

// Sizes that are merely large go to the display, which refuses a read
// larger than itself: status 1, nothing recorded.
TEST_F(Geometry, LargeMarkerIsNotClampedButRefusedByTheDisplay)
{
    Capture err(2);
    // By the same sizing as the annuli the rectangle is 2 * 400 + 4 = 804 pixels wide, far inside
    // the range of an int, so the refusal comes from the read and not from the range check.
    EXPECT_EQ(vok_markCircle(vok, 50, 50, 400, 0, kColor), 1);
    EXPECT_NE(err.text().find("larger than display"), std::string::npos);
    EXPECT_EQ(DLHead[0], nullptr);
}

TEST_F(Geometry, DeadHandlesAreRefused)
{
    VOK never_opened{};
    // The frame number is made valid, so the refusal has to come from the handle not being open.
    never_opened.frame = 1;
    VOKPtr closed = vok_open(const_cast<char *>(server.spec().c_str()));
    ASSERT_NE(closed, nullptr);
    vok_close(closed);
    const int ring_n = 4;
    // The cast is needed for the list to have a single element type; a bare nullptr would not let
    // it be deduced.
    for (VOKPtr h : {static_cast<VOKPtr>(nullptr), &never_opened, closed}) {
        EXPECT_EQ(vok_markLine(h, 1, 2, 3, 4, kColor), 1);
        EXPECT_EQ(vok_markBox(h, 1, 2, 3, 4, 0, kColor), 1);
        EXPECT_EQ(vok_markPolygon(h, ring_x, ring_y, ring_n, 0, kColor), 1);
        EXPECT_EQ(vok_markPolyline(h, ring_x, ring_y, ring_n, kColor), 1);
        EXPECT_EQ(vok_markCircle(h, 50, 50, 5, 0, kColor), 1);
        EXPECT_EQ(vok_markCircAnnuli(h, 50, 50, 5, 1, 2, kColor), 1);
        EXPECT_EQ(vok_markEllipse(h, 50, 50, 5, 3, 0.f, 0, kColor), 1);
        EXPECT_EQ(vok_markEllipAnnuli(h, 50, 50, 5, 3, 0.f, 1, 2, kColor), 1);
        EXPECT_EQ(vok_mapFrame(h, 1), 1);
        EXPECT_EQ(vok_deleteMark(h, 1, 1), 1);
        EXPECT_EQ(vok_clearOverlay(h), 1);
        EXPECT_EQ(vok_redrawOverlay(h), 1);
        // The setters give no status to check here, so their refusal is read from the untouched
        // fields after the loop.
        vok_setLineWidth(h, 3);
        vok_setLineStyle(h, 2);
    }
    EXPECT_EQ(never_opened.linewidth, 0);
    EXPECT_EQ(never_opened.linestyle, 0);
    EXPECT_EQ(DLHead[0], nullptr);
}

TEST_F(Geometry, LineSettingsClamp)
{
    struct Case {
        int width, style, want_width, want_style;
    };
    // Only the lower ends are clamped, width to 1 and style to 0. Style 9 is kept as it is,
    // although it draws like solid.
    for (Case c : {Case{0, -2, 1, 0}, Case{-7, 0, 1, 0}, Case{4, 9, 4, 9}, Case{1, 5, 1, 5}}) {
        vok_setLineWidth(vok, c.width);
        vok_setLineStyle(vok, c.style);
        EXPECT_EQ(vok->linewidth, c.want_width);
        EXPECT_EQ(vok->linestyle, c.want_style);
    }
}

// A dead server: the read fails, nothing is recorded.
TEST_F(Geometry, DeadServerRecordsNothing)
{
    // Stopped while the handle is still open, so the handle itself passes as live and the failure
    // comes from the connection. The second call shows that a later marker on it fails in the same
    // way.
    server.stop();
    EXPECT_EQ(vok_markCircle(vok, 50, 50, 5, 0, kColor), 1);
    EXPECT_EQ(vok_markBox(vok, 10, 10, 20, 20, 1, kColor), 1);
    EXPECT_EQ(DLHead[0], nullptr);
    EXPECT_EQ(DLTail[0], nullptr);
}

// A rectangle wholly beyond the frame reads as nothing but cannot be
// written: status 1 with the marker recorded, as for any failed write.
TEST_F(Geometry, FailedWriteKeepsTheRecord)
{
    Capture err(2);
    // The centre is at frame column -5000 + 156 = -4844, so no part of a circle of radius 5
    // reaches column 0.
    EXPECT_EQ(vok_markCircle(vok, -5000, 100, 5, 0, kColor), 1);
    EXPECT_NE(err.text().find("out of bounds"), std::string::npos);
    // Unlike with a dead server, the read succeeded here, and a marker is recorded once its read
    // is done even if the write then fails.
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(last()->type, MK_CIRCLE);
    EXPECT_EQ(frame(), original);
}

// ---------------------------------------------------------------- mapFrame

TEST_F(Geometry, MapFrameFollowsAnotherClientsImage)
{
    IMDPtr other = vok::test::open_imd(server);
    ASSERT_NE(other, nullptr);
    vok::test::use_square_table(other);
    std::vector<unsigned char> img = vok::test::ramp_image(100, 60);
    // Maps the byte values to the range 3 to 130, so the picture has no zeros.
    for (auto &v : img)
        v = static_cast<unsigned char>(v / 2 + 3);
    ASSERT_EQ(imd_displayImage(other, img.data(), 100, 60, 2, 1, 1), 0);

    // A round trip on the other connection: its image is in place.
    float a = 0;
    ASSERT_EQ(imd_getWCS(other, nullptr, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    ASSERT_EQ(a, 1.f);

    ASSERT_EQ(vok_mapFrame(vok, 2), 0);
    EXPECT_EQ(vok->frame, 2);
    // Equal offsets mean that both connections place image coordinates on the same frame pixels,
    // which the reads and the marker below depend on.
    EXPECT_EQ(vok->imd->xs, other->xs);
    EXPECT_EQ(vok->imd->ys, other->ys);
    // Rasters address image columns from 0 and rows from 1.
    EXPECT_EQ(rect(0, 1, 100, 60), img);

    // A marker lands in the other client's image coordinates and is listed
    // for frame 2.
    ASSERT_EQ(vok_markBox(vok, 10, 10, 20, 20, 1, kColor), 0);
    // Frame 1's list stays empty and the record goes to entry 1, for frame 2.
    EXPECT_EQ(DLHead[0], nullptr);
    ASSERT_NE(DLHead[1], nullptr);
    std::vector<unsigned char> seen(100 * 60);
    ASSERT_EQ(imd_readSubRaster(other, 0, 1, 100, 60, seen.data()), 0);
    // Read through the other connection, so the marker is seen in the server's frame and not in
    // anything the drawing handle keeps. Index 14 * 100 + 14 is inside the filled box from 10 to
    // 20.
    EXPECT_EQ(seen[static_cast<size_t>(14 * 100 + 14)], kColor);   // image pixel (15, 15)
    // Index 40 * 100 + 40 is well outside the box and must still hold the image.
    EXPECT_EQ(seen[static_cast<size_t>(40 * 100 + 40)], img[40 * 100 + 40]);
    imd_close(other);
}

TEST_F(Geometry, MapFrameOnAFrameWithoutWCSInstallsTheDefault)
{
    ASSERT_EQ(vok_mapFrame(vok, 3), 0);
    EXPECT_EQ(vok->frame, 3);
    // Unit scale with d = -1 and ty equal to the frame height: y runs against the order of the
    // frame's rows.
    EXPECT_EQ(vok->a, 1.f);
    EXPECT_EQ(vok->d, -1.f);
    EXPECT_EQ(vok->tx, 1.f);
    EXPECT_EQ(vok->ty, static_cast<float>(vok->fbheight));
    EXPECT_EQ(vok->z2, 255.f);
    EXPECT_EQ(vok->ztrans, 1);
    EXPECT_EQ(vok->imd->xs, 0);
    EXPECT_EQ(vok->imd->ys, 0);
    // The server now holds it.
    float a, b, c, d, tx, ty, z1, z2;
    int zt;
    char name[256], title[256];
    // The reply goes into locals and not into the handle's own fields, so the values compared
    // below are those the server gives back.
    ASSERT_EQ(vok_getWCS(vok, name, title, &a, &b, &c, &d, &tx, &ty, &z1, &z2, &zt), 0);
    EXPECT_EQ(ty, static_cast<float>(vok->fbheight));
    EXPECT_EQ(zt, 1);
}

}   // namespace
