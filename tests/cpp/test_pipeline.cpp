// The display pipeline: what one vok_displayPix sends, what it does to the
// caller's array, and what it leaves in the handle.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/packet.h"
#include "support/packet_recorder.h"
#include "support/served.h"
#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::Packet;
using vok::test::PacketRecorder;
namespace wire = vok::wire;

// A client handle over a packet recorder, set up as vok_open sets one up.
struct RecordedHandle {
    // Declared before the handle and so destroyed after it: the destructor body closes vok while
    // the recorder still exists.
    PacketRecorder rec;
    VOKPtr vok = nullptr;

    RecordedHandle()
    {
        // calloc leaves every field that is not set below at zero or null.
        vok = static_cast<VOKPtr>(std::calloc(1, sizeof(VOK)));
        vok->imd = imd_initialize(rec.client_fd(), rec.client_fd(), IMD_UNIX);
        // Entry i describes configuration i + 1, with two frames of 512 x 512. A test that needs
        // another size changes the entry through set_config.
        for (int i = 0; i < MAX_FBCONFIG; ++i)
            *vok->imd->fbtab[i] = FBTab{i + 1, 2, 512, 512};
        vok->frame = 1;
        vok->fbconfig = 1;
        vok->fbwidth = vok->fbheight = 512;
        vok->fbnf = 2;
        vok->contrast = DEF_CONTRAST;
        vok->nsample = DEF_NSAMPLE;
        vok->nsamplines = DEF_NSAMPLINES;
        vok->ztrans = VOK_LINEAR;
        vok->z2 = 255;
        vok->imname = static_cast<char *>(std::calloc(256, 1));
        vok->imtitle = static_cast<char *>(std::calloc(256, 1));
        // The marker lists are globals and not part of the handle, so markers left by an earlier
        // test would otherwise show up in this one.
        for (int f = 0; f < MAX_FRAMES; ++f)
            DLHead[f] = DLTail[f] = nullptr;
        // The wire layer's current configuration outlives a handle too, and one test below sets it
        // to 4. Setting it to 1 makes it agree with fbconfig above.
        com_setFBConfig(0, 1);
    }
    ~RecordedHandle() { vok_close(vok); }

    // config counts from 1 and must not exceed MAX_FBCONFIG: configuration 3 is written to
    // fbtab[2].
    void set_config(int config, int w, int h) { *vok->imd->fbtab[config - 1] = FBTab{config, 2, w, h}; }

    // Everything sent so far; a cursor move with an unmistakable position
    // goes last, and once it has arrived nothing else is on its way.
    std::vector<Packet> sent()
    {
        com_setCursor(vok->imd->dataout, 0x1234, 0x4321, 7);
        std::vector<Packet> all = rec.packets(1);
        // Each round asks for one packet more than the last one brought. A round that brings no
        // more ends the loop, so a marker that never arrives cannot keep it running for ever.
        while (!all.empty() && !is_marker(all.back())) {
            const size_t had = all.size();
            all = rec.packets(had + 1);
            if (all.size() == had)
                break;
        }
        // The marker is this method's own packet and is taken off, so that callers count just what
        // the library sent.
        if (!all.empty() && is_marker(all.back()))
            all.pop_back();
        return all;
    }
    // Subunit and position decide; the last cursor argument, 7, is not compared. A cursor packet
    // at any other position stays in the list.
    static bool is_marker(const Packet &p)
    {
        return p.header.subunit == wire::kCursor && p.header.x == 0x1234 && p.header.y == 0x4321;
    }
};

// A repeatable pattern: k * 13 % 190 + 5 lies between 5 and 194, so pixel 0 is 5, pixel 14 is 187
// and pixel 15 is 10. Neighbours differ, which makes a shift by one column visible, and a second
// call gives an equal array to compare with.
std::vector<unsigned char> bytes(int nx, int ny)
{
    std::vector<unsigned char> pix(static_cast<size_t>(nx) * ny);
    for (size_t k = 0; k < pix.size(); ++k)
        pix[k] = static_cast<unsigned char>(k * 13 % 190 + 5);
    return pix;
}

TEST(Pipeline, OneDisplaySendsSelectEraseWcsAndBlocksBottomFirst)
{
    RecordedHandle h;
    h.set_config(3, 256, 256);   // the exact fit FB_AUTO picks
    std::vector<unsigned char> pix = bytes(256, 256);
    ASSERT_EQ(vok_displayPix(h.vok, pix.data(), 256, 256, 8, 2, FB_AUTO, 0), 0);
    std::vector<Packet> all = h.sent();
    ASSERT_EQ(all.size(), 3u + 4u);   // 64 lines a block
    EXPECT_EQ(all[0].header.subunit, wire::kFrameSelect);
    EXPECT_EQ(all[0].payload, (std::vector<unsigned char>{2, 0}));
    EXPECT_EQ(all[1].header.subunit, wire::kErase);
    EXPECT_EQ(all[1].header.z, 2);
    // Configurations count from 0 on the wire, so configuration 3 travels as 2.
    EXPECT_EQ(all[1].header.tid, 2);   // the choice is recorded before the erase is built
    EXPECT_EQ(all[2].header.subunit, wire::kWCS);
    EXPECT_EQ(all[2].header.t, 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(all[3 + k].header.subunit, wire::kMemory);
        // y runs 192, 128, 64, 0. Wire lines count downwards from the top, so the block at 192 is
        // the bottom of the picture.
        EXPECT_EQ(all[3 + k].header.y, 256 - 64 * (k + 1));
        EXPECT_EQ(all[3 + k].header.z, 2);
    }
    // The handle follows the display: it started with configuration 1, width 512 and frame 1.
    EXPECT_EQ(h.vok->fbconfig, 3);
    EXPECT_EQ(h.vok->fbwidth, 256);
    EXPECT_EQ(h.vok->frame, 2);
}

TEST(Pipeline, InvalidFramesAreRefusedBeforeAnythingIsSent)
{
    RecordedHandle h;
    std::vector<unsigned char> pix = bytes(8, 8);
    for (int frame : {0, 17, -3}) {
        testing::internal::CaptureStderr();
        errno = 0;   // the message must not depend on a stale error number
        // Scaling is asked for by the last argument, so the unchanged array checked after the loop
        // shows that the frame number is tested before any pixel is converted.
        EXPECT_EQ(vok_displayPix(h.vok, pix.data(), 8, 8, 8, frame, 1, 1), 1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "vok_displayPix: invalid frame number: Invalid argument\n");
    }
    EXPECT_EQ(pix, bytes(8, 8));   // not scaled either
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.vok->frame, 1);
}

TEST(Pipeline, ExplicitConfigurationEqualToTheHandlesMakesNoConfigurationCall)
{
    RecordedHandle h;
    com_setFBConfig(0, 4);   // the wire layer holds another number
    std::vector<unsigned char> pix = bytes(16, 16);
    vok_setDebug(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(vok_displayPix(h.vok, pix.data(), 16, 16, 8, 1, 1, 0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The debug switches are globals and would make later tests print, so both are put back.
    vok_debug = 0;
    imd_debug = 0;
    EXPECT_NE(out.find("[vok_displayPix] 16x16-8 frame=1 fb=1 zscale=0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[vok_setFBConfig]"), std::string::npos) << out;
    std::vector<Packet> all = h.sent();
    ASSERT_GE(all.size(), 3u);
    // The two packets take the configuration from different places: the erase from the wire layer,
    // 4 - 1 = 3, and the WCS from the handle, 1 - 1 = 0. They differ because no configuration call
    // brought them together.
    EXPECT_EQ(all[1].header.tid, 3);   // erase: what the wire layer held
    EXPECT_EQ(all[2].header.t, 0);     // WCS: configuration 1
}

TEST(Pipeline, ExplicitConfigurationIsMadeCurrent)
{
    struct Case {
        int given, used;
    };
    // A number below 1 becomes 1 and one beyond the table becomes MAX_FBCONFIG, while 2 is used as
    // it is.
    for (const Case &c : {Case{2, 2}, Case{0, 1}, Case{-7, 1}, Case{200, MAX_FBCONFIG}}) {
        RecordedHandle h;
        h.set_config(2, 800, 600);
        h.vok->fbconfig = 5;   // differs from every case
        std::vector<unsigned char> pix = bytes(16, 16);
        vok_debug = 1;
        testing::internal::CaptureStdout();
        ASSERT_EQ(vok_displayPix(h.vok, pix.data(), 16, 16, 8, 1, c.given, 0), 0);
        std::string out = testing::internal::GetCapturedStdout();
        vok_debug = 0;
        // The configuration call is given the number as the caller gave it.
        EXPECT_NE(out.find("[vok_setFBConfig] configno=" + std::to_string(c.given) + "\n"), std::string::npos)
            << out;
        EXPECT_EQ(h.vok->fbconfig, c.used) << c.given;
        EXPECT_EQ(h.vok->imd->fbconfig, c.used) << c.given;
        std::vector<Packet> all = h.sent();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[2].header.t, c.used - 1) << c.given;
    }
}

TEST(Pipeline, AutoConfigurationCropsAndKeepsTheFullSize)
{
    RecordedHandle h;
    h.vok->fbconfig = 1;
    // 600 columns exceed the 512 of every entry in the table, so FB_AUTO finds no fit and falls
    // back to configuration 1.
    std::vector<unsigned char> pix = bytes(600, 400);
    testing::internal::CaptureStderr();
    ASSERT_EQ(vok_displayPix(h.vok, pix.data(), 600, 400, 8, 1, FB_AUTO, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: cannot find adequate frame buffer, using default.\n");
    EXPECT_EQ(h.vok->fbconfig, 1);
    EXPECT_EQ(h.vok->im_nx, 600);
    EXPECT_EQ(h.vok->im_ny, 400);
    const IMD *imd = h.vok->imd;
    // The columns fill the buffer from 0 to 511. The 400 lines are centred: (512 - 400) / 2 = 56
    // is the first and 56 + 400 - 1 = 455 the last.
    EXPECT_EQ(imd->xs, 0);
    EXPECT_EQ(imd->xe, 511);
    EXPECT_EQ(imd->ys, 56);
    EXPECT_EQ(imd->ye, 455);
    // The bottom image row (wire line 455) is source row 0 from column 43.
    int found = 0;
    for (const Packet &p : h.sent()) {
        if (p.header.subunit != wire::kMemory || p.header.y != 448)
            continue;
        ++found;
        for (int col = 0; col < 512; ++col)
            ASSERT_EQ(p.payload[7 * 512 + col], pix[43 + col]) << col;
    }
    EXPECT_EQ(found, 1);
}

TEST(Pipeline, DisplayForgetsOnlyThatFramesMarkers)
{
    RecordedHandle h;
    MarkerPtr one = vok_initPointMarker(5, 5, 1, 3, M_PLUS, C_RED);
    MarkerPtr two = vok_initPointMarker(6, 6, 2, 3, M_PLUS, C_RED);
    MarkerPtr three = vok_initPointMarker(7, 7, 3, 3, M_PLUS, C_RED);
    // The lists are indexed by frame - 1 and built by hand: frame 1 has one marker that is both
    // head and tail, frame 2 has two that are linked both ways.
    DLHead[0] = DLTail[0] = one;
    two->next = three;
    three->back = two;
    DLHead[1] = two;
    DLTail[1] = three;
    std::vector<unsigned char> pix = bytes(16, 16);
    ASSERT_EQ(vok_displayPix(h.vok, pix.data(), 16, 16, 8, 2, 1, 0), 0);
    EXPECT_EQ(DLHead[1], nullptr);
    EXPECT_EQ(DLTail[1], nullptr);
    EXPECT_EQ(DLHead[0], one);
    EXPECT_EQ(DLTail[0], one);
}

class PipelineServer : public vok::test::ServedVok {
protected:
    // The range comes back through references because the ASSERT macros need a function that
    // returns void.
    void read_wcs_range(float &z1, float &z2)
    {
        char name[256], title[256];
        float a, b, c, d, tx, ty;
        int zt;
        ASSERT_EQ(vok_getWCS(vok, name, title, &a, &b, &c, &d, &tx, &ty, &z1, &z2, &zt), 0);
        EXPECT_EQ(zt, 1);
    }
};

TEST_F(PipelineServer, ScaledSixteenBitArrayHoldsItsDisplayValues)
{
    const int nx = 120, ny = 80;
    std::vector<int16_t> pix(static_cast<size_t>(nx) * ny);
    // The smallest value is 1000, at the origin, and none exceeds 1000 + 1190 + 553 + 12 = 2755,
    // so every value fits in 16 bits.
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            pix[static_cast<size_t>(y) * nx + x] = static_cast<int16_t>(1000 + 10 * x + 7 * y + (x * y) % 13);
    const std::vector<int16_t> before = pix;
    ASSERT_EQ(vok_displayPix(vok, pix.data(), nx, ny, 16, 1, 1, 1), 0);

    // The conversion is done in place: the 9600 display bytes take the first half of the
    // 19200-byte buffer, which is why it is read as bytes from here on.
    const auto *shown = reinterpret_cast<const unsigned char *>(pix.data());
    for (int k = 0; k < nx * ny; ++k)
        ASSERT_TRUE(shown[k] >= 1 && shown[k] <= 200) << k << ": " << int(shown[k]);
    // The second half of the buffer is left as it was.
    EXPECT_EQ(std::memcmp(shown + nx * ny, reinterpret_cast<const unsigned char *>(before.data()) + nx * ny,
                          static_cast<size_t>(nx) * ny),
              0);
    // The display holds the converted bytes, and the WCS carries the range.
    unsigned char *back = nullptr;
    int rx, ry;
    ASSERT_EQ(vok_readImage(vok, &back, &rx, &ry), 0);
    ASSERT_EQ(rx, nx);
    ASSERT_EQ(ry, ny);
    EXPECT_EQ(std::memcmp(back, shown, static_cast<size_t>(nx) * ny), 0);
    std::free(back);
    float z1, z2, hz1, hz2;
    read_wcs_range(z1, z2);
    // The range is held in three places that must agree: the WCS on the server, the handle, and
    // the imd structure below it.
    vok_getZScale(vok, &hz1, &hz2);
    EXPECT_FLOAT_EQ(z1, hz1);
    EXPECT_FLOAT_EQ(z2, hz2);
    EXPECT_FLOAT_EQ(vok->imd->z1, hz1);
    EXPECT_LT(z1, z2);
    EXPECT_GE(z1, 1000);
}

TEST_F(PipelineServer, UnscaledBytesWithIndefRangeSendTheirExtremes)
{
    std::vector<unsigned char> pix = bytes(50, 40);
    // 2 and 240 lie outside the pattern's 5 to 194, so these two pixels alone set the extremes.
    pix[17] = 2;
    pix[1234] = 240;
    vok_setZScale(vok, INDEF, INDEF);
    ASSERT_EQ(vok_displayPix(vok, pix.data(), 50, 40, 8, 1, 1, 0), 0);
    EXPECT_EQ(pix[17], 2);   // used as given
    float z1, z2;
    read_wcs_range(z1, z2);
    EXPECT_FLOAT_EQ(z1, 2);
    EXPECT_FLOAT_EQ(z2, 240);
}

}   // namespace
