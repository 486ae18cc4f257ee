// Raster transfer round trips through the real display server: what is
// written is what comes back, in the right rows and columns.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/served.h"
#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::open_imd;
using vok::test::ServerProcess;
using vok::test::use_square_table;

std::vector<unsigned char> image(int nx, int ny)
{
    std::vector<unsigned char> pix(static_cast<size_t>(nx) * ny);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            pix[static_cast<size_t>(y) * nx + x] = static_cast<unsigned char>((x * 3 + y * 7) % 199 + 1);
    return pix;
}

class RasterServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready());
        imd = open_imd(server);
        ASSERT_NE(imd, nullptr);
        use_square_table(imd);
    }
    void TearDown() override { imd_close(imd); }

    std::vector<unsigned char> frame_buffer()
    {
        std::vector<unsigned char> fb(512 * 512);
        int nx = 0, ny = 0;
        EXPECT_EQ(imd_readFrameBuffer(imd, fb.data(), &nx, &ny), 0);
        EXPECT_EQ(nx, 512);
        EXPECT_EQ(ny, 512);
        return fb;
    }

    ServerProcess server;
    IMDPtr imd = nullptr;
};

TEST_F(RasterServer, FrameBufferComesBackBottomRowFirst)
{
    std::vector<unsigned char> pix = image(100, 100);
    ASSERT_EQ(imd_displayImage(imd, pix.data(), 100, 100, 1, 1, 1), 0);
    std::vector<unsigned char> fb = frame_buffer();
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            const int x = c - 206, y = r - 206;
            const unsigned char want =
                (x >= 0 && x < 100 && y >= 0 && y < 100) ? pix[static_cast<size_t>(y) * 100 + x] : 0;
            ASSERT_EQ(fb[static_cast<size_t>(r) * 512 + c], want) << "row " << r << " col " << c;
        }
}

TEST_F(RasterServer, ReadImageReturnsWhatWasShown)
{
    struct Case {
        int nx, ny, xo, yo;   // size given, source offset of the shown part
    };
    for (const Case &c : {Case{100, 60, 0, 0}, Case{1024, 1024, 255, 255}, Case{513, 700, 0, 93}}) {
        std::vector<unsigned char> pix = image(c.nx, c.ny);
        ASSERT_EQ(imd_displayImage(imd, pix.data(), c.nx, c.ny, 1, 1, 1), 0);
        const int wx = std::min(c.nx, 512), wy = std::min(c.ny, 512);
        std::vector<unsigned char> back(static_cast<size_t>(wx) * wy + 1, 0xEE);
        int nx = 0, ny = 0;
        ASSERT_EQ(imd_readImage(imd, back.data(), &nx, &ny), 0);
        ASSERT_EQ(nx, wx);
        ASSERT_EQ(ny, wy);
        for (int y = 0; y < wy; ++y)
            for (int x = 0; x < wx; ++x)
                ASSERT_EQ(back[static_cast<size_t>(y) * wx + x],
                          pix[static_cast<size_t>(c.yo + y) * c.nx + c.xo + x])
                    << c.nx << "x" << c.ny << " at " << x << "," << y;
        EXPECT_EQ(back.back(), 0xEE);   // nothing past the reported size
    }
}

TEST_F(RasterServer, SubRasterWriteChangesOnlyItsRectangle)
{
    std::vector<unsigned char> pix = image(100, 100);
    ASSERT_EQ(imd_displayImage(imd, pix.data(), 100, 100, 1, 1, 1), 0);
    std::vector<unsigned char> patch(25, 222);
    ASSERT_EQ(imd_writeSubRaster(imd, 10, 11, 5, 5, patch.data()), 0);

    std::vector<unsigned char> back(100 * 100);
    int nx, ny;
    ASSERT_EQ(imd_readImage(imd, back.data(), &nx, &ny), 0);
    for (int y = 1; y <= 100; ++y)   // image pixels counted from 1
        for (int x = 1; x <= 100; ++x) {
            const bool inside = x >= 11 && x <= 15 && y >= 11 && y <= 15;
            const size_t k = static_cast<size_t>(y - 1) * 100 + (x - 1);
            ASSERT_EQ(back[k], inside ? 222 : pix[k]) << x << "," << y;
        }

    // And the same rectangle reads back as written.
    std::vector<unsigned char> rect(25, 0);
    ASSERT_EQ(imd_readSubRaster(imd, 10, 11, 5, 5, rect.data()), 0);
    EXPECT_EQ(rect, patch);
}

TEST_F(RasterServer, SubRasterWritesAreClippedToTheFrameBuffer)
{
    std::vector<unsigned char> pix(512 * 512, 9);
    ASSERT_EQ(imd_displayImage(imd, pix.data(), 512, 512, 1, 1, 1), 0);   // xs = ys = 0

    // 8x8 hanging over the top-right corner: columns 508..515, rows 508..515.
    std::vector<unsigned char> patch = image(8, 8);
    ASSERT_EQ(imd_writeSubRaster(imd, 508, 509, 8, 8, patch.data()), 0);
    // 6x6 hanging off the bottom-left: columns -3..2, rows -3..2.
    std::vector<unsigned char> low = image(6, 6);
    ASSERT_EQ(imd_writeSubRaster(imd, -3, -2, 6, 6, low.data()), 0);

    std::vector<unsigned char> fb = frame_buffer();
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            unsigned char want = 9;
            if (c >= 508 && r >= 508)
                want = patch[static_cast<size_t>(r - 508) * 8 + (c - 508)];
            if (c <= 2 && r <= 2)
                want = low[static_cast<size_t>(r + 3) * 6 + (c + 3)];
            ASSERT_EQ(fb[static_cast<size_t>(r) * 512 + c], want) << "row " << r << " col " << c;
        }
}

TEST_F(RasterServer, SubRasterLargerThanTheFrameBufferWritesItsCentre)
{
    std::vector<unsigned char> pix(512 * 512, 9);
    ASSERT_EQ(imd_displayImage(imd, pix.data(), 512, 512, 1, 1, 1), 0);
    std::vector<unsigned char> big = image(600, 520);
    ASSERT_EQ(imd_writeSubRaster(imd, 0, 1, 600, 520, big.data()), 0);
    std::vector<unsigned char> fb = frame_buffer();
    // Crop offsets (600 - 512) / 2 - 1 = 43 and (520 - 512) / 2 - 1 = 3.
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c)
            ASSERT_EQ(fb[static_cast<size_t>(r) * 512 + c], big[static_cast<size_t>(3 + r) * 600 + 43 + c])
                << r << "," << c;
}

TEST_F(RasterServer, IndefRangeIsReplacedByTheDisplayedExtremes)
{
    std::vector<unsigned char> pix = image(100, 100);
    pix[4321] = 250;
    imd->z1 = INDEF;
    imd->z2 = INDEF;
    std::strcpy(imd->name, "m51");
    ASSERT_EQ(imd_displayImage(imd, pix.data(), 100, 100, 1, 1, 1), 0);
    char name[256], title[256];
    float a, b, c, d, tx, ty, z1, z2;
    int zt;
    ASSERT_EQ(imd_getWCS(imd, name, title, &a, &b, &c, &d, &tx, &ty, &z1, &z2, &zt), 0);
    EXPECT_STREQ(name, "m51");
    EXPECT_FLOAT_EQ(tx, -205);
    EXPECT_FLOAT_EQ(ty, 306);
    EXPECT_FLOAT_EQ(z1, 1);
    EXPECT_FLOAT_EQ(z2, 250);
    EXPECT_EQ(zt, 1);
}

TEST_F(RasterServer, ReadLargerThanTheDisplayIsRefused)
{
    std::vector<unsigned char> buf(600 * 4, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(imd_readSubRaster(imd, 0, 1, 600, 4, buf.data()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: attempt to read raster larger than display.\n");
    EXPECT_EQ(buf, std::vector<unsigned char>(600 * 4, 0xEE));
}

using ReadbackServer = vok::test::ServedVok;

TEST_F(ReadbackServer, ReadImageOfACroppedDisplayAllocatesTheWholeImage)
{
    std::vector<unsigned char> pix = image(600, 400);
    testing::internal::CaptureStderr();   // the frame-buffer warning
    ASSERT_EQ(vok_displayPix(vok, pix.data(), 600, 400, 8, 1, FB_AUTO, 0), 0);
    testing::internal::GetCapturedStderr();
    unsigned char *back = nullptr;
    int nx = 0, ny = 0;
    ASSERT_EQ(vok_readImage(vok, &back, &nx, &ny), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nx, 512);
    EXPECT_EQ(ny, 400);
    EXPECT_GE(malloc_usable_size(back), 600u * 400u);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(back[static_cast<size_t>(y) * 512 + x], pix[static_cast<size_t>(y) * 600 + 43 + x]);
    std::free(back);
}

TEST_F(ReadbackServer, ReadsAllocateWhenGivenNoBuffer)
{
    std::vector<unsigned char> pix = image(64, 32);
    ASSERT_EQ(vok_displayPix(vok, pix.data(), 64, 32, 8, 1, 1, 0), 0);

    unsigned char *fb = nullptr;
    int nx = 0, ny = 0;
    ASSERT_EQ(vok_readFrameBuffer(vok, &fb, &nx, &ny), 0);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(nx, 512);
    EXPECT_EQ(ny, 512);
    EXPECT_GE(malloc_usable_size(fb), 512u * 512u);
    // The image's bottom-left pixel: column 256 - 32, row 512 - (256 + 16).
    EXPECT_EQ(fb[static_cast<size_t>(240) * 512 + 224], pix[0]);

    unsigned char *rect = nullptr;
    ASSERT_EQ(vok_readSubRaster(vok, 0, 1, 3, 2, &rect), 0);
    ASSERT_NE(rect, nullptr);
    const unsigned char want[6] = {pix[0], pix[1], pix[2], pix[64], pix[65], pix[66]};
    EXPECT_EQ(std::memcmp(rect, want, 6), 0);

    // A buffer of the caller's is used as given.
    unsigned char *mine = rect;
    std::memset(mine, 0, 6);
    ASSERT_EQ(vok_readSubRaster(vok, 0, 1, 3, 2, &mine), 0);
    EXPECT_EQ(mine, rect);
    EXPECT_EQ(std::memcmp(rect, want, 6), 0);

    std::vector<unsigned char> patch(6, 211);
    vok_debug = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(vok_writeSubRaster(vok, 0, 1, 3, 2, patch.data()), 0);
    ASSERT_EQ(vok_readSubRaster(vok, 0, 1, 3, 2, &mine), 0);
    ASSERT_EQ(vok_readFrameBuffer(vok, &fb, &nx, &ny), 0);
    vok_debug = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vok_writeSubRaster] 3x2 at [0,1]\n"
              "[vok_readSubRaster] 3x2 at [0,1] offset [224,241]\n"
              "[vok_readFrameBuffer] 512x512 pixels\n");
    EXPECT_EQ(std::memcmp(rect, patch.data(), 6), 0);
    std::free(rect);
    std::free(fb);
}

TEST_F(ReadbackServer, FailedReadsReleaseWhatTheyAllocated)
{
    std::vector<unsigned char> pix = image(64, 32);
    ASSERT_EQ(vok_displayPix(vok, pix.data(), 64, 32, 8, 1, 1, 0), 0);
    server.stop();
    unsigned char *p = nullptr;
    int nx, ny;
    EXPECT_EQ(vok_readFrameBuffer(vok, &p, &nx, &ny), 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(vok_readImage(vok, &p, &nx, &ny), 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(vok_readSubRaster(vok, 0, 1, 4, 4, &p), 1);
    EXPECT_EQ(p, nullptr);
}

}   // namespace
