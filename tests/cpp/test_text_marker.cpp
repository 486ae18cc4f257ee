// Text markers through a real vok-server: rectangles, what is recorded,
// what the frame shows, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "marked_frame.h"
#include "support/capture.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::kImage;
using vok::test::MarkedFrame;

namespace {

// Draws text markers through a live server connection and compares the marker record, the pixels
// read back from the frame and a locally rendered copy. The MarkedFrame fixture supplies the vok
// handle, the marker list and the frame reads. Font and text width are settings on the handle,
// copied into a marker when it is made, so the order of setting and marking matters. Refused text
// must leave the list empty.
constexpr int kInk = C_YELLOW;

// ---------------------------------------------------------------- markers

class TextMarker : public MarkedFrame {};

// Input text, angle and position come first, then the expected corner and size. A superscript
// raises ny from 18 to 24 with ly still 58, while a subscript moves ly down to 51.
struct RectCase {
    const char *text;
    float angle;
    int x, y;
    int lx, ly, nx, ny;
};

// At size 1: cw 10.12, ch 9.36, the sub/superscript shift 6.24.
const RectCase kRects[] = {
    {"AB", 0, 50, 60, 50, 58, 20, 18},      {"A\\fUB", 0, 50, 60, 50, 58, 20, 24},
    {"A\\fDB", 0, 50, 60, 50, 51, 20, 24},  {"AB", 90, 50, 40, 30, 30, 23, 34},
    {"A\\fUB", 90, 50, 40, 16, 30, 37, 34},   // the top corners rise by 1.5 ch
    {"A\\fDB", 90, 50, 40, 30, 30, 37, 34},   // the bottom ones sink
};

TEST_F(TextMarker, Rectangles)
{
    for (const RectCase &c : kRects) {
        ASSERT_EQ(vok_markText(vok, c.x, c.y, c.text, 1, c.angle, kInk), 0) << c.text;
        // The newest marker is at the tail of the list, so earlier cases can stay recorded.
        MarkerPtr mk = DLTail[0];
        EXPECT_EQ(mk->lx, c.lx) << c.text << " " << c.angle;
        EXPECT_EQ(mk->ly, c.ly) << c.text << " " << c.angle;
        EXPECT_EQ(mk->nx, c.nx) << c.text << " " << c.angle;
        EXPECT_EQ(mk->ny, c.ny) << c.text << " " << c.angle;
    }
}

TEST_F(TextMarker, RecordsTheSettingsInForceAndShowsTheDrawing)
{
    vok_setFont(vok, F_TIMES);
    vok_setTextWidth(vok, 2);
    ASSERT_EQ(vok_markText(vok, 20, 30, "Hi", 1.5f, 0, kInk), 0);
    vok_setFont(vok, F_ROMAN);   // later changes leave the marker alone
    ASSERT_EQ(markers().size(), 1u);
    MarkerPtr mk = markers()[0];
    EXPECT_EQ(mk->type, MK_TEXT);
    EXPECT_STREQ(mk->str, "Hi");
    EXPECT_EQ(mk->font, F_TIMES);
    EXPECT_EQ(mk->textwidth, 2);
    EXPECT_FLOAT_EQ(mk->txsize, 1.5f);
    EXPECT_EQ(mk->x, 20);
    EXPECT_EQ(mk->y, 30);

    // Before: the image; after: the local rendering of the same text.
    const size_t n = static_cast<size_t>(mk->nx) * mk->ny;
    std::vector<unsigned char> ref(mk->refpix, mk->refpix + n), local = ref;
    EXPECT_TRUE(std::all_of(ref.begin(), ref.end(), [](unsigned char v) { return v == kImage; }));
    // Font and width are passed by hand because the handle has been set back to roman by now. The
    // drawing starts from the saved background, so both rasters share what lies under the text.
    vok_doTextMarker(20, 30, "Hi", 1.5f, 0, kInk, 2, F_TIMES, local.data(), mk->lx, mk->ly, mk->nx, mk->ny);
    EXPECT_EQ(std::vector<unsigned char>(mk->markpix, mk->markpix + n), local);
    EXPECT_EQ(read(mk->lx, mk->ly, mk->nx, mk->ny), local);
    // Without some ink, three blank rasters would pass as equal.
    EXPECT_GT(std::count(local.begin(), local.end(), kInk), 20);
}

TEST_F(TextMarker, DebugLine)
{
    vok_setDebug(1);
    Capture out(1);
    ASSERT_EQ(vok_markText(vok, 5, 6, "x", 2, 45, kInk), 0);
    vok_setDebug(0);
    EXPECT_NE(out.text().find("[vok_markText] (5,6) str='x' size=2 color=207 ang=45\n"), std::string::npos)
        << out.text();
}

TEST_F(TextMarker, RefusedTextRecordsNothing)
{
    struct Case {
        const char *text;
        // The sizes cover too large, not a number and negative; the empty string has nothing to
        // draw.
        float size;
    } cases[] = {{nullptr, 1}, {"AB", 1e9f}, {"AB", 1e30f}, {"AB", std::nanf("")}, {"", 1}, {"AB", -3}};
    for (const Case &c : cases) {
        Capture err(2);
        EXPECT_EQ(vok_markText(vok, 10, 10, c.text, c.size, 0, kInk), 1)
            << (c.text ? c.text : "null") << " " << c.size;
        EXPECT_NE(err.text(), "");
        EXPECT_TRUE(markers().empty());
    }
    EXPECT_EQ(vok_markText(nullptr, 10, 10, "AB", 1, 0, kInk), 1);
}

}   // namespace
