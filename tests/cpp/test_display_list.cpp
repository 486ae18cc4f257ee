// Marker records and the per-frame display lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "vok.h"

namespace {

// Appends like the marker operations do, with both pixel copies owned.
MarkerPtr append(int frame, MarkerPtr mk)
{
    // The size passed here is 3 by 2, so each of the two buffers below holds 3 * 2 = 6 bytes.
    vok_initMarkPos(mk, 3, 2, 10, 20);
    mk->refpix = static_cast<unsigned char *>(std::calloc(6, 1));
    mk->markpix = static_cast<unsigned char *>(std::calloc(6, 1));
    int i = frame - 1;
    // The back link must be taken before the tail moves to mk below; afterwards the old tail would
    // be lost and mk would point at itself.
    mk->back = DLTail[i];
    // An empty frame has a null tail, so mk becomes the head as well. The next link of mk is not
    // touched here and relies on the constructors leaving it null.
    if (DLTail[i])
        DLTail[i]->next = mk;
    else
        DLHead[i] = mk;
    DLTail[i] = mk;
    return mk;
}

// Walks the next links only, so DLTail has to be checked apart. An empty frame gives an empty
// vector. Frames count from 1, so frame 5 reads DLHead[4].
std::vector<MarkerPtr> list_of(int frame)
{
    std::vector<MarkerPtr> v;
    for (MarkerPtr m = DLHead[frame - 1]; m; m = m->next)
        v.push_back(m);
    return v;
}

class DisplayList : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < MAX_FRAMES; i++)
            DLHead[i] = DLTail[i] = nullptr;
        // The tests free records of frames 2 and 3 while this stays 5, so the list to shorten must
        // be found from the marker and not from the current frame.
        vok.frame = 5;
    }
    void TearDown() override
    {
        // The heads and tails are globals that outlive a test, so whatever a test leaves is freed
        // here. A test that freed its own frame from the head leaves a null slot, which is
        // skipped.
        for (int i = 0; i < MAX_FRAMES; i++)
            if (DLHead[i])
                vok_freeDisplayList(&vok, DLHead[i]);
    }
    // A list of one marker of every kind that owns something, in frame f.
    std::vector<MarkerPtr> fill(int f)
    {
        int xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
        char text[] = "text", label[] = "label";
        // A braced list is evaluated left to right, so the markers are appended in the order in
        // which the vector holds them, and the result can be compared directly with list_of(f).
        return {append(f, vok_initTextMarker(1, 2, text, 1.5, C_RED, F_ROMAN, 1)),
                append(f, vok_initLineMarker(1, 2, 3, 4, C_RED, 1, L_SOLID)),
                append(f, vok_initPolygonMarker(xs, ys, 3, 1, C_RED, 1, L_SOLID)),
                append(f, vok_initPointLabelMarker(1, 2, label, 5, M_BOX, C_RED, F_ROMAN))};
    }
    VOK vok{};
};

TEST_F(DisplayList, ConstructorsStoreTheirFields)
{
    MarkerPtr p = vok_initPointMarker(10, 20, 7, 4, M_PLUS, C_RED);
    EXPECT_EQ(p->type, MK_POINT);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 20);
    EXPECT_EQ(p->number, 7);
    EXPECT_EQ(p->size, 4);
    EXPECT_EQ(p->pt_type, M_PLUS);
    EXPECT_EQ(p->color, C_RED);
    EXPECT_EQ(p->str, nullptr);
    EXPECT_EQ(p->xp, nullptr);
    EXPECT_EQ(p->markerID, 0);
    EXPECT_EQ(p->back, nullptr);
    EXPECT_EQ(p->next, nullptr);

    MarkerPtr b = vok_initBoxMarker(30, 40, 10, 20, 1, C_BLUE, 2, L_DASHED);
    EXPECT_EQ(b->type, MK_BOX);
    EXPECT_EQ(b->x, 30);
    EXPECT_EQ(b->y, 40);
    EXPECT_EQ(b->xp[0], 30);
    EXPECT_EQ(b->xp[1], 10);
    EXPECT_EQ(b->yp[0], 40);
    EXPECT_EQ(b->yp[1], 20);
    EXPECT_EQ(b->fill, 1);
    EXPECT_EQ(b->linewidth, 2);
    EXPECT_EQ(b->linestyle, L_DASHED);

    MarkerPtr l = vok_initLineMarker(1, 2, 3, 4, C_GREEN, 3, L_DOTTED);
    EXPECT_EQ(l->type, MK_LINE);
    EXPECT_EQ(l->xp[1], 3);
    EXPECT_EQ(l->yp[1], 4);
    EXPECT_EQ(l->fill, 0);

    MarkerPtr c = vok_initCircleMarker(5, 6, 7, 1, C_CYAN, 2, L_SOLID);
    EXPECT_EQ(c->type, MK_CIRCLE);
    EXPECT_EQ(c->radius, 7);
    EXPECT_EQ(c->fill, 1);

    MarkerPtr ca = vok_initCircAnnMarker(5, 6, 7, 3, 4, C_CYAN, 2, L_SOLID);
    EXPECT_EQ(ca->type, MK_CIRCANN);
    EXPECT_EQ(ca->radius, 7);
    EXPECT_EQ(ca->nannuli, 3);
    EXPECT_EQ(ca->sep, 4);

    MarkerPtr e = vok_initEllipseMarker(5, 6, 8, 3, 30.5, 1, C_CYAN, 2, L_SOLID);
    EXPECT_EQ(e->type, MK_ELLIPSE);
    EXPECT_EQ(e->xrad, 8);
    EXPECT_EQ(e->yrad, 3);
    EXPECT_FLOAT_EQ(e->ang, 30.5f);
    EXPECT_EQ(e->fill, 1);

    MarkerPtr ea = vok_initEllAnnMarker(5, 6, 8, 3, -45, 2, 5, C_CYAN, 2, L_SOLID);
    EXPECT_EQ(ea->type, MK_ELLIPANN);
    EXPECT_FLOAT_EQ(ea->ang, -45.0f);
    EXPECT_EQ(ea->nannuli, 2);
    EXPECT_EQ(ea->sep, 5);
    EXPECT_EQ(ea->fill, 0);

    char label[] = "NGC 5194";
    MarkerPtr pl = vok_initPointLabelMarker(1, 2, label, 5, M_BOX, C_RED, F_GREEK);
    label[0] = 'X';   // the record keeps its own copy
    EXPECT_EQ(pl->type, MK_POINT);
    EXPECT_STREQ(pl->str, "NGC 5194");
    EXPECT_EQ(pl->number, 0);
    EXPECT_EQ(pl->font, F_GREEK);

    char text[] = "Whirlpool";
    MarkerPtr t = vok_initTextMarker(3, 4, text, 2.5, C_WHITE, F_TIMES, 2);
    text[0] = 'X';
    EXPECT_EQ(t->type, MK_TEXT);
    EXPECT_STREQ(t->str, "Whirlpool");
    EXPECT_FLOAT_EQ(t->txsize, 2.5f);
    EXPECT_EQ(t->font, F_TIMES);
    EXPECT_EQ(t->textwidth, 2);

    int xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
    MarkerPtr pg = vok_initPolygonMarker(xs, ys, 3, 1, C_RED, 1, L_SOLID);
    MarkerPtr py = vok_initPolylineMarker(xs, ys, 3, C_RED, 1, L_SOLID);
    xs[0] = 99;
    EXPECT_EQ(pg->type, MK_POLYGON);
    EXPECT_EQ(py->type, MK_POLYLINE);
    // The anchor x, y is the first vertex, (1, 4), and index 2 is the last of the three, (3, 6).
    for (MarkerPtr m : {pg, py}) {
        EXPECT_EQ(m->npts, 3);
        EXPECT_EQ(m->x, 1);
        EXPECT_EQ(m->y, 4);
        EXPECT_EQ(m->xp[2], 3);
        EXPECT_EQ(m->yp[2], 6);
    }
    EXPECT_EQ(pg->fill, 1);
    EXPECT_EQ(py->fill, 0);

    vok_initMarkPos(t, 11, 12, 13, 14);
    EXPECT_EQ(t->nx, 11);
    EXPECT_EQ(t->ny, 12);
    EXPECT_EQ(t->lx, 13);
    EXPECT_EQ(t->ly, 14);

    // Loose records: each its own one-marker list.
    for (MarkerPtr m : {p, b, l, c, ca, e, ea, pl, t, pg, py})
        vok_freeDisplayList(&vok, m);
}

TEST_F(DisplayList, VertexMarkersWithoutVerticesAreRefused)
{
    int xs[1] = {1}, ys[1] = {2};
    // No vertices, a negative count and a missing coordinate array give null and no record, so
    // there is nothing to free after these calls.
    EXPECT_EQ(vok_initPolylineMarker(xs, ys, 0, C_RED, 1, 0), nullptr);
    EXPECT_EQ(vok_initPolygonMarker(xs, ys, -3, 0, C_RED, 1, 0), nullptr);
    EXPECT_EQ(vok_initPolygonMarker(nullptr, ys, 1, 0, C_RED, 1, 0), nullptr);
    // A null text is stored as an empty one.
    MarkerPtr t = vok_initTextMarker(0, 0, nullptr, 1, C_RED, 0, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->str, "");
    vok_freeDisplayList(&vok, t);
}

TEST_F(DisplayList, FreeingFromTheHeadEmptiesThatFrameOnly)
{
    fill(2);
    auto current = fill(5);   // vok.frame is 5
    // Index 1 is frame 2. The pointers that fill(2) returned were not kept, because its four
    // records are gone after this call.
    EXPECT_EQ(vok_freeDisplayList(&vok, DLHead[1]), 0);
    EXPECT_EQ(DLHead[1], nullptr);
    EXPECT_EQ(DLTail[1], nullptr);
    EXPECT_EQ(list_of(5), current);
    EXPECT_EQ(DLTail[4], current.back());
}

TEST_F(DisplayList, FreeingInsideAListMakesThePredecessorTheTail)
{
    auto m = fill(3);
    // Freeing runs from the given marker to the end of the list, so m[2] takes m[3] with it. Both
    // pointers stay in m and must not be dereferenced; only m[0] and m[1] are still records.
    EXPECT_EQ(vok_freeDisplayList(&vok, m[2]), 0);
    EXPECT_EQ(list_of(3), (std::vector<MarkerPtr>{m[0], m[1]}));
    EXPECT_EQ(DLTail[2], m[1]);
    EXPECT_EQ(m[1]->next, nullptr);
    EXPECT_EQ(DLHead[2], m[0]);
    // And the last one alone.
    vok_freeDisplayList(&vok, m[1]);
    EXPECT_EQ(DLTail[2], m[0]);
    EXPECT_EQ(m[0]->next, nullptr);
}

TEST_F(DisplayList, FreeingANullMarkerDoesNothing)
{
    auto m = fill(1);
    EXPECT_EQ(vok_freeDisplayList(&vok, nullptr), 0);
    EXPECT_EQ(vok_freeDisplayList(nullptr, nullptr), 0);
    EXPECT_EQ(list_of(1), m);
}

}   // namespace
