// Display-list operations: nearest marker, delete, clear and redraw, on the
// real vok-server.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "overlay/draw.h"
#include "overlay_fixture.h"
#include "support/capture.h"

namespace {

using vok::test::Capture;
using vok::test::count;
using vok::test::MarkerTest;

constexpr int kColor = C_YELLOW;

using Lists = MarkerTest;

TEST_F(Lists, DeletingTheOnlyMarkerRestoresTheFrame)
{
    ASSERT_EQ(vok_markCircle(vok, 100, 100, 25, 1, kColor), 0);
    // Without this check the final comparison would also pass if the circle had never been drawn.
    ASSERT_NE(vok::test::differing(frame(), original), 0u);
    // The query is far from the circle, but deletion has no distance limit: the nearest marker
    // goes, however far away it is.
    ASSERT_EQ(vok_deleteMark(vok, 400, 400), 0);
    EXPECT_EQ(DLHead[0], nullptr);
    EXPECT_EQ(DLTail[0], nullptr);
    EXPECT_EQ(frame(), original);
}

// With nothing drawn, all three operations report success and send nothing that changes the frame.
TEST_F(Lists, EmptyListIsNotAnError)
{
    EXPECT_EQ(vok_deleteMark(vok, 1, 1), 0);
    EXPECT_EQ(vok_clearOverlay(vok), 0);
    EXPECT_EQ(vok_redrawOverlay(vok), 0);
    EXPECT_EQ(frame(), original);
}

// Deleting the earlier of two overlapping markers brings back, inside its
// rectangle, the pixels from before it; the later one keeps the rest and
// still holds pixels of the deleted one in its copy before.
TEST_F(Lists, DeletingTheEarlierOfTwoOverlapping)
{
    ASSERT_EQ(vok_markBox(vok, 40, 40, 80, 80, 1, kColor), 0);
    MarkerPtr box = last();
    // The saved pixels and the rectangle are copied out now, because the deletion below takes the
    // box's record off the list.
    const std::vector<unsigned char> box_before = vok::test::MarkerTest::ref(box);
    const int blx = box->lx, bly = box->ly, bnx = box->nx, bny = box->ny;
    ASSERT_EQ(vok_markCircle(vok, 85, 85, 15, 0, C_RED), 0);
    MarkerPtr circle = last();
    // Proves that the overlap is real: the circle saved the pixels under it after the box was
    // drawn, so its copy holds some of the box's colour.
    EXPECT_GT(count(ref(circle), kColor), 0u);

    // The distance to the box is 0 here, while the circle's centre is about 51 away, so the box is
    // the one deleted.
    ASSERT_EQ(vok_deleteMark(vok, 60, 40), 0);   // on the box's bottom edge
    ASSERT_EQ(list(), std::vector<MarkerPtr>{circle});
    // The whole rectangle goes back to its earlier state, including the part where the circle had
    // been drawn over it.
    EXPECT_EQ(rect(blx, bly, bnx, bny), box_before);
    // Of the circle, what lies outside the box's rectangle is still there.
    const std::vector<unsigned char> now = rect(circle->lx, circle->ly, circle->nx, circle->ny);
    for (int r = 0; r < circle->ny; r++)
        for (int c = 0; c < circle->nx; c++) {
            // The saved rasters start at the marker's lower left corner, so column and row are
            // turned into frame coordinates before testing them against the box's rectangle.
            const int x = circle->lx + c, y = circle->ly + r;
            if (x >= blx && x < blx + bnx && y >= bly && y < bly + bny)
                continue;
            EXPECT_EQ(now[static_cast<size_t>(r * circle->nx + c)], circle->markpix[r * circle->nx + c]);
        }
}

TEST_F(Lists, ClearingRestoresTheFrameExactly)
{
    int xs[] = {30, 120, 90}, ys[] = {20, 60, 140};
    // Line width and style stay set for the marks that follow, so the width of 3 holds for all
    // four while the style changes between them.
    vok_setLineWidth(vok, 3);
    ASSERT_EQ(vok_markBox(vok, 40, 40, 80, 80, 0, kColor), 0);
    vok_setLineStyle(vok, L_HOLLOW);
    ASSERT_EQ(vok_markPolygon(vok, xs, ys, 3, 1, C_RED), 0);
    vok_setLineStyle(vok, L_DASHED);
    ASSERT_EQ(vok_markEllipAnnuli(vok, 70, 70, 30, 18, 40.f, 2, 4, C_BLUE), 0);
    vok_setLineStyle(vok, L_SHADOW);
    ASSERT_EQ(vok_markLine(vok, 10, 150, 150, 10, C_CYAN), 0);
    ASSERT_EQ(list().size(), 4u);
    // The markers overlap, and each saved copy contains what was drawn before it. Putting the
    // copies back must therefore end with the earliest marker; in drawing order, a later copy
    // would bring back parts of earlier markers.
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    EXPECT_EQ(frame(), original);
    EXPECT_EQ(DLHead[0], nullptr);
    EXPECT_EQ(DLTail[0], nullptr);
}

// Redrawing paints each remaining marker's saved rectangle, parts of a
// deleted marker that lay inside it included.
TEST_F(Lists, RedrawAfterDeletion)
{
    ASSERT_EQ(vok_markBox(vok, 40, 40, 80, 80, 1, kColor), 0);
    ASSERT_EQ(vok_markCircle(vok, 85, 85, 15, 0, C_RED), 0);
    MarkerPtr circle = last();
    ASSERT_EQ(vok_deleteMark(vok, 60, 40), 0);
    // Read before the redraw to show that the deletion did wipe part of the circle; otherwise the
    // redraw would have nothing to bring back.
    const std::vector<unsigned char> erased = rect(circle->lx, circle->ly, circle->nx, circle->ny);
    ASSERT_NE(erased, mark(circle));
    ASSERT_EQ(vok_redrawOverlay(vok), 0);
    // The saved pixels are sent as they are rather than drawn anew, so the rectangle matches the
    // circle's copy byte for byte.
    EXPECT_EQ(rect(circle->lx, circle->ly, circle->nx, circle->ny), mark(circle));
    EXPECT_GT(count(mark(circle), kColor), 0u);   // the deleted box shows again
}

// The query 60,50 is 10 from both centres. A later marker has to be strictly nearer to replace an
// earlier one, so the first in the list stays chosen, and deletion follows the same choice.
TEST_F(Lists, EqualDistancesChooseTheFirstDrawn)
{
    ASSERT_EQ(vok_markCircle(vok, 50, 50, 5, 0, kColor), 0);
    MarkerPtr first = last();
    ASSERT_EQ(vok_markCircle(vok, 70, 50, 5, 0, kColor), 0);
    MarkerPtr second = last();
    EXPECT_EQ(vok_findNearest(DLHead[0], 60, 50), first);
    ASSERT_EQ(vok_deleteMark(vok, 60, 50), 0);
    EXPECT_EQ(list(), std::vector<MarkerPtr>{second});
}

TEST_F(Lists, OperationsUseTheCurrentFramesList)
{
    ASSERT_EQ(vok_markCircle(vok, 50, 50, 5, 0, kColor), 0);
    // Changes which list the following calls work on; the circle already drawn stays in the list
    // of frame 1.
    ASSERT_EQ(vok_setFrame(vok, 2), 0);
    ASSERT_EQ(vok_markCircle(vok, 50, 50, 5, 0, kColor), 0);
    ASSERT_EQ(vok_clearOverlay(vok), 0);
    // DLHead counts from 0, so frame 2 is entry 1, while list() takes the frame number: list(1) is
    // the untouched list of frame 1.
    EXPECT_EQ(DLHead[1], nullptr);
    EXPECT_EQ(list(1).size(), 1u);
}

// A dead server: every erase or redraw fails at its first write and the
// list is as it was.
TEST_F(Lists, DeadServerLeavesTheList)
{
    ASSERT_EQ(vok_markCircle(vok, 50, 50, 5, 0, kColor), 0);
    ASSERT_EQ(vok_markBox(vok, 10, 10, 30, 30, 0, kColor), 0);
    const std::vector<MarkerPtr> before = list();
    // Stopped only after the two markers exist, so the failures below meet a list that has
    // something to lose.
    server.stop();
    EXPECT_EQ(vok_deleteMark(vok, 50, 50), 1);
    EXPECT_EQ(list(), before);
    EXPECT_EQ(vok_clearOverlay(vok), 1);
    EXPECT_EQ(list(), before);
    // Both ends are checked as well as the chain, since a half-finished clear could leave the
    // links whole but an end pointer moved or empty.
    EXPECT_EQ(DLHead[0], before.front());
    EXPECT_EQ(DLTail[0], before.back());
    EXPECT_EQ(vok_redrawOverlay(vok), 1);
}

// ---------------------------------------------------------------- number labels

// Records made by the constructors, recorded like any marker: a square of
// the colour at the record's position.
int record_square(VOKPtr vok, MarkerPtr mk, int side, int color)
{
    // The square starts at the record's own position, so the place a query is measured from is
    // also the corner of its rectangle.
    vok::overlay::Rect r{mk->x, mk->y, side, side};
    return vok::overlay::record_marker(vok, mk, "test", r, [&](unsigned char *ras, int, int, int nx, int ny) {
        // Pixels 0, 3, 6 and so on are left alone, so the raster keeps some of what was there
        // before and a wrong restore shows.
        for (int i = 0; i < nx * ny; i++)
            if (i % 3)
                ras[i] = static_cast<unsigned char>(color);
    });
}

// A point with a number and the text marker recorded right after it form a pair, and deleting
// either one removes both. Number 0 means no such pair, so only the nearest of the two goes.
struct CompanionCase {
    const char *name;
    int number;    // of the point
    int query_x;   // 50: the point; 60: its label
    size_t left;   // markers left
};

// MarkerTest already is a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Companion : public MarkerTest, public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(Companion, NumberedPointsGoWithTheirLabels)
{
    const CompanionCase &c = GetParam();
    char text[] = "12";
    ASSERT_EQ(record_square(vok, vok_initPointMarker(50, 50, c.number, 7, M_BOX, kColor), 7, kColor), 0);
    // The label overlaps the point's rectangle.
    ASSERT_EQ(record_square(vok, vok_initTextMarker(54, 52, text, 1.0, C_RED, F_ROMAN, 1), 9, C_RED), 0);
    // From 50,53 the point is 3 away and the label at 54,52 about 4.1; from 60,53 they are about
    // 10.4 and 6.1. The query's x alone thus decides which one is nearest.
    ASSERT_EQ(vok_deleteMark(vok, c.query_x, 53), 0);
    EXPECT_EQ(list().size(), c.left);
    // Only when both are gone must the frame be as it was. Their rectangles overlap, so this also
    // fails if the two are restored in the wrong order.
    if (c.left == 0) {
        EXPECT_EQ(frame(), original);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Companion,
                         ::testing::Values(CompanionCase{"numbered_point_nearest", 4, 50, 0},
                                           CompanionCase{"its_label_nearest", 4, 60, 0},
                                           CompanionCase{"labelled_point_alone", 0, 50, 1},
                                           CompanionCase{"label_of_labelled_point_alone", 0, 60, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// The point has a number, but the record after it is a circle and not a text, so it has no label
// to take along.
TEST_F(Lists, NumberedPointBeforeAnotherKindOfMarkerGoesAlone)
{
    ASSERT_EQ(record_square(vok, vok_initPointMarker(50, 50, 3, 7, M_BOX, kColor), 7, kColor), 0);
    ASSERT_EQ(vok_markCircle(vok, 90, 90, 5, 0, C_RED), 0);
    ASSERT_EQ(vok_deleteMark(vok, 50, 50), 0);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0]->type, MK_CIRCLE);
}

// The text comes before the point here, and nothing follows the point. A label is looked for only
// after its point, so the text stays.
TEST_F(Lists, NumberedPointLastInTheListGoesAlone)
{
    char text[] = "x";
    ASSERT_EQ(record_square(vok, vok_initTextMarker(90, 90, text, 1.0, C_RED, F_ROMAN, 1), 5, C_RED), 0);
    ASSERT_EQ(record_square(vok, vok_initPointMarker(50, 50, 3, 7, M_BOX, kColor), 7, kColor), 0);
    ASSERT_EQ(vok_deleteMark(vok, 50, 50), 0);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0]->type, MK_TEXT);
}

// ---------------------------------------------------------------- nearest, without a display

class Nearest : public ::testing::Test {
protected:
    // These records are in no frame's list, so the fixture discards them itself.
    void TearDown() override
    {
        for (MarkerPtr m : made)
            vok::overlay::discard_marker(m);
    }
    // Links the records into a list of their own.
    MarkerPtr chain(std::initializer_list<MarkerPtr> ms)
    {
        // Sets back on each record and next on all but the last, which keeps the next its
        // constructor gave it.
        MarkerPtr prev = nullptr;
        for (MarkerPtr m : ms) {
            made.push_back(m);
            m->back = prev;
            if (prev)
                prev->next = m;
            prev = m;
        }
        // This is the head of the new chain only if made was empty before the call, so a test that
        // builds several chains must clear it in between.
        return made.front();
    }
    std::vector<MarkerPtr> made;
};

// Lines count as endless: x 26 is 6 from the upright line at x 20 even at y 400, and 0,12 is about
// 8.5 from the diagonal. A box counts only where the query lies within its x or y range, so 51,41
// does not reach a box ending at 50,40. Polygons and polylines are measured to their vertices, not
// their edges: 43,34 is 5 from the vertex 40,30, but the middle of the 100 long edge is over 30
// from every vertex.
TEST_F(Nearest, DistanceRules)
{
    int pxs[] = {0, 100, 40}, pys[] = {0, 0, 30};
    struct Case {
        const char *name;
        MarkerPtr mk;
        int x, y;
        bool chosen;
    };
    // Each against a circle at distance 10 from the query drawn first: the
    // record wins only when its distance is below 10.
    const Case cases[] = {
        {"vertical_line_across_x", vok_initLineMarker(20, 0, 20, 50, 1, 1, 0), 26, 400, true},
        {"vertical_line_far", vok_initLineMarker(20, 0, 20, 50, 1, 1, 0), 31, 0, false},
        {"sloped_line_perpendicular", vok_initLineMarker(0, 0, 10, 10, 1, 1, 0), 0, 12, true},
        {"box_inside_x_range", vok_initBoxMarker(10, 10, 50, 40, 0, 1, 1, 0), 30, 45, true},
        {"box_inside_y_range", vok_initBoxMarker(10, 10, 50, 40, 0, 1, 1, 0), 58, 20, true},
        {"box_given_right_to_left_inside_its_span_is_far", vok_initBoxMarker(50, 10, 10, 40, 0, 1, 1, 0), 30,
         20, false},
        {"box_given_right_to_left_inside_y", vok_initBoxMarker(50, 10, 10, 40, 0, 1, 1, 0), 55, 20, true},
        {"box_outside_both_ranges", vok_initBoxMarker(10, 10, 50, 40, 0, 1, 1, 0), 51, 41, false},
        {"polygon_nearest_vertex", vok_initPolygonMarker(pxs, pys, 3, 0, 1, 1, 0), 43, 34, true},
        {"polyline_middle_of_edge_is_far", vok_initPolylineMarker(pxs, pys, 3, 1, 1, 0), 50, 0, false},
        {"text_at_its_start", vok_initTextMarker(5, 5, nullptr, 1.0, 1, 0, 1), 9, 8, true},
        {"point_equal_distance_loses", vok_initPointMarker(0, 0, 0, 3, 0, 1), 0, 10, false},
    };
    // The circle's centre is 10 to the right of the query and comes first in the chain, so a
    // record at exactly 10 loses to it.
    for (const Case &c : cases) {
        MarkerPtr circle = vok_initCircleMarker(c.x + 10, c.y, 5, 0, 1, 1, 0);
        made.clear();
        MarkerPtr head = chain({circle, c.mk});
        EXPECT_EQ(vok_findNearest(head, c.x, c.y), c.chosen ? c.mk : circle) << c.name;
        for (MarkerPtr m : made)
            vok::overlay::discard_marker(m);
        // The records were just discarded; leaving them here would make TearDown discard them a
        // second time.
        made.clear();
    }
}

// 100,100 is outside the x and y ranges of both boxes, so neither gives a distance to compare and
// the head is returned as the fallback. An empty list gives a null pointer.
TEST_F(Nearest, OnlyUnreachableBoxesGiveTheHead)
{
    MarkerPtr head =
        chain({vok_initBoxMarker(10, 10, 20, 20, 0, 1, 1, 0), vok_initBoxMarker(30, 30, 40, 40, 0, 1, 1, 0)});
    EXPECT_EQ(vok_findNearest(head, 100, 100), head);
    EXPECT_EQ(vok_findNearest(nullptr, 1, 1), nullptr);
}

TEST_F(Nearest, DebugLineAfterEachMarker)
{
    MarkerPtr head =
        chain({vok_initCircleMarker(0, 0, 5, 0, 1, 1, 0), vok_initPointMarker(3, 4, 0, 3, 0, 1)});
    vok_debug = 1;
    Capture out(1);
    vok_findNearest(head, 0, 0);
    // Switched off before the check, so that a failing comparison does not leave debug output on
    // for later tests.
    vok_debug = 0;
    // dist is the smallest distance so far and mk_dist that of the marker just looked at: the
    // point at 3,4 is 5 from the origin but does not replace the circle at 0.
    EXPECT_EQ(out.text(),
              "Marker type= 5  dist=0  mk_dist=0  N=5\n"
              "Marker type= 0  dist=0  mk_dist=5  N=5\n");
}

TEST_F(Nearest, PrintedListShowsWholeAddresses)
{
    MarkerPtr head =
        chain({vok_initLineMarker(0, 0, 1, 1, 1, 1, 0), vok_initTextMarker(0, 0, nullptr, 1.0, 1, 0, 1),
               vok_initCircleMarker(0, 0, 5, 0, 1, 1, 0)});
    MarkerPtr text = head->next, circle = text->next;
    // Its address must still appear as the line's next and the circle's back, and the walk must go
    // on past it to the circle.
    text->type = 42;   // an unknown type prints nothing
    Capture out(1);
    vok_printDisplayList(nullptr, head);
    auto line = [](const char *name, MarkerPtr m) {
        char buf[256];
        // The 10 is a least width, not a limit, so a longer address is printed whole. PRIdPTR
        // matches the size of a pointer; a plain int format could cut it.
        std::snprintf(buf, sizeof buf, "%smk=%" PRIdPTR " back=%10" PRIdPTR "  next=%10" PRIdPTR "\n", name,
                      reinterpret_cast<intptr_t>(m), reinterpret_cast<intptr_t>(m->back),
                      reinterpret_cast<intptr_t>(m->next));
        return std::string(buf);
    };
    EXPECT_EQ(out.text(), line("line\t\t", head) + line("circle\t\t", circle));
}

}   // namespace
