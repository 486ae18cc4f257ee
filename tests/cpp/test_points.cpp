// Point markers through a real vok-server: the shapes, the square sizes,
// number and text labels, and deleting points with their labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "marked_frame.h"
#include "support/capture.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::kImage;
using vok::test::MarkedFrame;
using vok::test::rows;

namespace {

// The pictures show a pixel of this colour as '#', and the debug lines print it as 204.
constexpr int kInk = C_RED;

// size is what the caller asks for, while the width of want is what gets drawn. The drawn size is
// odd, so that there is a centre pixel, and at least 3: sizes 0, 1 and 2 give 3, and 4 gives 5.
struct Shape {
    const char *name;
    int size, type;
    std::string want;   // the point's square, top row first
};

// Types are flags and combine, so M_BOX | M_CROSS draws both. A plain plus leaves its centre pixel
// open, and M_POINT or M_FILL closes it. The line shapes keep the middle third free: for n = 9,
// three pixels, a gap of three, then three more.
const Shape kShapes[] = {
    {"box_size0", 0, M_BOX, rows({"###", "#.#", "###"})},
    {"box_size1", 1, M_BOX, rows({"###", "#.#", "###"})},
    {"box_size2", 2, M_BOX, rows({"###", "#.#", "###"})},
    {"box_size4", 4, M_BOX, rows({"#####", "#...#", "#...#", "#...#", "#####"})},
    {"box_filled", 5, M_BOX | M_FILL, rows({"#####", "#####", "#####", "#####", "#####"})},
    {"point", 5, M_POINT, rows({".....", ".....", "..#..", ".....", "....."})},
    {"plus_keeps_centre", 5, M_PLUS, rows({"..#..", "..#..", "##.##", "..#..", "..#.."})},
    {"plus_point", 5, M_PLUS | M_POINT, rows({"..#..", "..#..", "#####", "..#..", "..#.."})},
    {"plus_fill", 5, M_PLUS | M_FILL, rows({"..#..", "..#..", "#####", "..#..", "..#.."})},
    {"cross", 5, M_CROSS, rows({"#...#", ".#.#.", ".....", ".#.#.", "#...#"})},
    {"star", 5, M_STAR, rows({"#.#.#", ".###.", "##.##", ".###.", "#.#.#"})},
    {"box_and_cross", 5, M_BOX | M_CROSS, rows({"#####", "##.##", "#...#", "##.##", "#####"})},
    {"hline_n9", 9, M_HLINE,
     rows({".........", ".........", ".........", ".........", "###...###", ".........", ".........",
           ".........", "........."})},
    {"hbline_n9", 9, M_HBLINE,
     rows({".........", ".........", ".........", "###...###", "###...###", "###...###", ".........",
           ".........", "........."})},
    {"vline_n9", 9, M_VLINE,
     rows({"....#....", "....#....", "....#....", ".........", ".........", ".........", "....#....",
           "....#....", "....#...."})},
    {"vbline_n9", 9, M_VBLINE,
     rows({"...###...", "...###...", "...###...", ".........", ".........", ".........", "...###...",
           "...###...", "...###..."})},
    {"hline_vline", 9, M_HLINE | M_VLINE,
     rows({"....#....", "....#....", "....#....", ".........", "###...###", ".........", "....#....",
           "....#....", "....#...."})},
    {"diamond", 5, M_DIAMOND, rows({"..#..", ".#.#.", "#...#", ".#.#.", "..#.."})},
    {"diamond_filled", 5, M_DIAMOND | M_FILL, rows({"..#..", ".###.", "#####", ".###.", "..#.."})},
    // Centred on the marked pixel, inside the square.
    {"circle_n9", 9, M_CIRCLE,
     rows({"...###...", "..##.##..", ".#.....#.", "##.....##", "#.......#", "##.....##", ".#.....#.",
           "..##.##..", "...###..."})},
};

// MarkedFrame already brings in the Google Test base class, so the parameter is added through
// WithParamInterface; TestWithParam would bring in that base a second time.
class PointShapes : public MarkedFrame, public ::testing::WithParamInterface<Shape> {};

TEST_P(PointShapes, ReadBack)
{
    const Shape &s = GetParam();
    const int x = 40, y = 60;
    // Number 0 asks for no label, so the point is the one marker in the list.
    ASSERT_EQ(vok_markPoint(vok, x, y, 0, s.size, s.type, kInk), 0);
    ASSERT_EQ(markers().size(), 1u);
    MarkerPtr mk = markers()[0];
    // The side comes from the marker because it can differ from the requested size. For size 4, n
    // is 5 and c is 2, and the square covers x 38 to 42 and y 58 to 62.
    const int n = mk->nx, c = n / 2;
    EXPECT_EQ(mk->size, s.size);   // as given, not as drawn
    EXPECT_EQ(mk->pt_type, s.type);
    EXPECT_EQ(mk->ny, n);
    EXPECT_EQ(mk->lx, x - c);
    EXPECT_EQ(mk->ly, y - c);
    EXPECT_EQ(picture(x - c, y - c, n, n, kInk), s.want);
    // Nothing around the square changed.
    EXPECT_EQ(picture(x - c - 1, y - c - 1, n + 2, 1, kInk), std::string(n + 2, '.') + "\n");
    // y counts upwards, so this is the row just above the square and the check before it is the
    // row just below: 63 and 57 for n = 5. Both reach one pixel past each side and so take in the
    // diagonal neighbours.
    EXPECT_EQ(picture(x - c - 1, y + c + 1, n + 2, 1, kInk), std::string(n + 2, '.') + "\n");
}

// Google Test builds the test names from these strings, so each name in the table must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Points, PointShapes, ::testing::ValuesIn(kShapes),
                         [](const auto &info) { return std::string(info.param.name); });

class PointLabels : public MarkedFrame {};

// A label starts at (x + 1, y + 1) if it fits. On an axis where that start plus the label's extent
// e passes 100, it goes to the other side, at x - e + 1 or y - e + 1. One digit is 7 pixels wide
// and high, so x = 95 gives 95 - 7 + 1 = 89. Each axis is decided on its own, and ending at
// exactly 100 still fits.
struct Placement {
    const char *name;
    int x, y, number;
    int tx, ty;   // where the label starts
};

// The image is 100 x 100; size 5 puts the corner at c - 1 = 1 from the point.
const Placement kPlacements[] = {
    {"inside", 30, 40, 7, 31, 41},
    {"right_edge", 95, 50, 7, 89, 51},   // 96 + 7 > 100: left of the point
    {"top_edge", 50, 97, 7, 51, 91},     // below it
    {"top_right", 97, 97, 3, 91, 91},
    {"two_digits", 86, 20, 12, 73, 21},       // e = 14: 87 + 14 > 100
    {"two_digits_fit", 85, 20, 12, 86, 21},   // 86 + 14 = 100
};

TEST_F(PointLabels, NumberPlacement)
{
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(vok_markPoint(vok, p.x, p.y, p.number, 5, M_BOX, kInk), 0);
        // The point is appended first and its label second, so the tail of frame 1's list is the
        // label and its back link leads to the point.
        MarkerPtr label = DLTail[0];
        ASSERT_EQ(label->type, MK_TEXT);
        MarkerPtr point = label->back;
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->type, MK_POINT);
        EXPECT_EQ(point->number, p.number);
        EXPECT_EQ(label->str, std::to_string(p.number));
        EXPECT_EQ(label->x, p.tx);
        EXPECT_EQ(label->y, p.ty);
        // With the overlay emptied, the tail found in the next round belongs to the next
        // placement.
        vok_clearOverlay(vok);
    }
}

TEST_F(PointLabels, LabelIsRecordedAfterThePointWithoutIt)
{
    // Font and text width are set on the handle and have to reach the label's record; the point's
    // size of 7 must not change the text size.
    vok_setFont(vok, F_FUTURA);
    vok_setTextWidth(vok, 2);
    ASSERT_EQ(vok_markPoint(vok, 30, 40, 4, 7, M_BOX | M_FILL, kInk), 0);
    auto all = markers();
    ASSERT_EQ(all.size(), 2u);
    MarkerPtr point = all[0], label = all[1];
    EXPECT_EQ(point->next, label);
    EXPECT_EQ(label->font, F_FUTURA);
    EXPECT_EQ(label->textwidth, 2);
    EXPECT_FLOAT_EQ(label->txsize, 1.0f);
    // The label was read before the point went back to the server.
    const size_t n = static_cast<size_t>(label->nx) * label->ny;
    EXPECT_TRUE(std::all_of(label->refpix, label->refpix + n, [](unsigned char v) { return v == kImage; }));
    // The point's square is written last, over the label's corner.
    EXPECT_EQ(picture(27, 37, 7, 7, kInk),
              rows({"#######", "#######", "#######", "#######", "#######", "#######", "#######"}));
    // The corner of the filled square puts some ink into this box as well, so finding a single
    // pixel would not show that the text was drawn.
    const std::vector<unsigned char> shown = read(label->lx, label->ly, label->nx, label->ny);
    EXPECT_GT(std::count(shown.begin(), shown.end(), kInk), 5);
}

// A negative number gives no label, just like 0, but is still recorded as it was given.
TEST_F(PointLabels, NoNumberNoLabel)
{
    ASSERT_EQ(vok_markPoint(vok, 30, 40, 0, 5, M_BOX, kInk), 0);
    ASSERT_EQ(vok_markPoint(vok, 50, 40, -3, 5, M_BOX, kInk), 0);
    auto all = markers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->type, MK_POINT);
    EXPECT_EQ(all[1]->type, MK_POINT);
    EXPECT_EQ(all[1]->number, -3);
}

TEST_F(PointLabels, TextLabel)
{
    vok_setFont(vok, F_TIMES);
    ASSERT_EQ(vok_markPointLabel(vok, 20, 30, "M31", 5, M_CIRCLE, kInk), 0);
    // The width depends on the font, so it is measured at size 1 instead of being written as a
    // number.
    const int len = vok_strlen("M31", 1, F_TIMES);
    ASSERT_EQ(vok_markPointLabel(vok, 95, 30, "M31", 5, M_CIRCLE, kInk), 0);
    auto all = markers();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]->type, MK_POINT);
    // The point keeps the text in its own record next to the label's, and its number stays 0.
    EXPECT_EQ(all[0]->number, 0);
    EXPECT_STREQ(all[0]->str, "M31");
    EXPECT_EQ(all[0]->font, F_TIMES);
    EXPECT_EQ(all[1]->type, MK_TEXT);
    EXPECT_STREQ(all[1]->str, "M31");
    EXPECT_EQ(all[1]->font, F_TIMES);
    EXPECT_EQ(all[1]->x, 21);
    EXPECT_EQ(all[1]->y, 31);
    EXPECT_EQ(all[3]->x, 95 - len + 1);   // the text's width decides near the edge
}

// An empty string is a valid request for a bare point, unlike a null one, which is refused.
TEST_F(PointLabels, EmptyLabelDrawsThePointOnly)
{
    ASSERT_EQ(vok_markPointLabel(vok, 20, 30, "", 5, M_BOX, kInk), 0);
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_STREQ(markers()[0]->str, "");
}

// A label too wide for the display fails on its own; the point is still
// drawn, recorded and written back.
TEST_F(PointLabels, AFailedLabelLeavesThePoint)
{
    const std::string wide(60000, 'W');
    Capture err(2);
    // The result is 0 although the label fails, because it reports on the point.
    EXPECT_EQ(vok_markPointLabel(vok, 20, 30, wide.c_str(), 5, M_BOX | M_FILL, kInk), 0);
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers()[0]->type, MK_POINT);
    EXPECT_EQ(picture(18, 28, 5, 5, kInk), rows({"#####", "#####", "#####", "#####", "#####"}));
}

TEST_F(PointLabels, NullLabelRecordsNothing)
{
    Capture err(2);
    // The refusal comes before any drawing: there is a message, but no marker and no ink.
    EXPECT_EQ(vok_markPointLabel(vok, 20, 30, nullptr, 5, M_BOX, kInk), 1);
    EXPECT_NE(err.text(), "");
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(picture(18, 28, 5, 5, kInk), rows({".....", ".....", ".....", ".....", "....."}));
}

TEST_F(PointLabels, RefusedWithoutAUsableHandle)
{
    EXPECT_EQ(vok_markPoint(nullptr, 1, 1, 1, 3, M_BOX, kInk), 1);
    EXPECT_EQ(vok_markPointLabel(nullptr, 1, 1, "a", 3, M_BOX, kInk), 1);
}

TEST_F(PointLabels, DebugLines)
{
    vok_setDebug(1);
    Capture out(1);
    ASSERT_EQ(vok_markPoint(vok, 30, 40, 0, 5, M_BOX, kInk), 0);
    ASSERT_EQ(vok_markPointLabel(vok, 60, 40, "ab", 3, M_PLUS, kInk), 0);
    vok_setDebug(0);
    const std::string &text = out.text();
    EXPECT_NE(text.find("[vok_markPoint] (30x40) num=0 size=5 type=4 color=204\n"), std::string::npos)
        << text;
    // The trace line calls itself vok_pointLabel, not vok_markPointLabel, so a search for the name
    // of the called function would miss it.
    EXPECT_NE(text.find("[vok_pointLabel] (60x40) lab=ab size=3 type=8 color=204\n"), std::string::npos)
        << text;
}

// A numbered point and its number go together, from either end; a
// labelled point and its label one at a time.
TEST_F(PointLabels, Deleting)
{
    // The whole frame before anything is drawn. Every case must come back to it, which shows that
    // the pixels under both markers are restored whichever is deleted first.
    const std::string blank = picture(0, 0, kNx, kNy, kInk);
    struct Case {
        const char *name;
        bool numbered;
        // (29, 39) is one diagonal step from the point and two from the label; (32, 42) is one
        // from the label and two from the point.
        int qx, qy;    // nearest the point (30, 40) or its label (31, 41)
        size_t left;   // markers after one deletion
    } cases[] = {
        {"numbered_at_point", true, 29, 39, 0},
        {"numbered_at_label", true, 32, 42, 0},
        {"labelled_at_point", false, 29, 39, 1},
        {"labelled_at_label", false, 32, 42, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.numbered)
            ASSERT_EQ(vok_markPoint(vok, 30, 40, 5, 5, M_BOX, kInk), 0);
        else
            ASSERT_EQ(vok_markPointLabel(vok, 30, 40, "5", 5, M_BOX, kInk), 0);
        ASSERT_EQ(markers().size(), 2u);
        // The nearer marker goes first: at 29 the point is deleted and the text stays, at 32 the
        // reverse. Numbered points leave nothing behind, so the value is not used for them.
        const int kept_type = c.qx < 30 ? MK_TEXT : MK_POINT;
        ASSERT_EQ(vok_deleteMark(vok, c.qx, c.qy), 0);
        ASSERT_EQ(markers().size(), c.left);
        if (c.left) {
            EXPECT_EQ(markers()[0]->type, kept_type);
            // The same position now finds the survivor, although it is the farther of the two.
            ASSERT_EQ(vok_deleteMark(vok, c.qx, c.qy), 0);
        }
        EXPECT_TRUE(markers().empty());
        EXPECT_EQ(picture(0, 0, kNx, kNy, kInk), blank);
    }
}

}   // namespace
