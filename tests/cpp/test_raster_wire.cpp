// Raster transfer, byte for byte: which blocks go out, where, and what they
// hold, seen from a recorder on the other end of the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/packet.h"
#include "support/packet_recorder.h"
#include "vok.h"

namespace {

using vok::test::Packet;
using vok::test::PacketRecorder;
namespace wire = vok::wire;

// What the stand-in frame buffer holds at a wire line and column.
unsigned char fb_pattern(int line, int col)
{
    return static_cast<unsigned char>(line * 7 + col * 3 + 1);
}

// Answers data reads from a frame buffer of the given width filled with
// fb_pattern.
PacketRecorder::Responder pattern_reader(int width)
{
    return [width](const wire::Header &h) {
        std::vector<unsigned char> out(static_cast<size_t>(h.reply_bytes()));
        if (h.subunit == wire::kMemory)
            for (size_t k = 0; k < out.size(); ++k)
                out[k] = fb_pattern(h.y + static_cast<int>(k / width), static_cast<int>(k % width));
        return out;
    };
}

struct Connection {
    PacketRecorder rec;
    IMDPtr imd = nullptr;

    Connection() : rec(pattern_reader(512))
    {
        imd = imd_initialize(rec.client_fd(), rec.client_fd(), IMD_UNIX);
        // Every process-wide wire state starts from configuration 1, frame 1.
        com_setFBConfig(0, 1);
        com_setFrame(-1, 1);   // records the frame; nothing goes out on -1
        for (int i = 0; i < MAX_FBCONFIG; ++i)
            *imd->fbtab[i] = FBTab{i + 1, 2, 512, 512};
    }
    ~Connection() { imd_close(imd); }

    void set_config(int config, int width, int height)
    {
        *imd->fbtab[config - 1] = FBTab{config, 2, width, height};
    }

    // Everything sent so far: a cursor move with an unmistakable position
    // goes last, and once it has arrived nothing else is on its way.
    std::vector<Packet> sent()
    {
        com_setCursor(imd->dataout, 0x1234, 0x4321, 7);
        std::vector<Packet> all = rec.packets(1);
        while (!all.empty() && !is_marker(all.back())) {
            const size_t had = all.size();
            all = rec.packets(had + 1);
            if (all.size() == had)
                break;   // timed out: what came is all there is
        }
        if (!all.empty() && is_marker(all.back()))
            all.pop_back();
        return all;
    }

    static bool is_marker(const Packet &p)
    {
        return p.header.subunit == wire::kCursor && p.header.x == 0x1234 && p.header.y == 0x4321;
    }
};

std::vector<Packet> data_writes(const std::vector<Packet> &all)
{
    std::vector<Packet> out;
    for (const Packet &p : all)
        if (p.header.subunit == wire::kMemory && !(p.header.tid & wire::kRead))
            out.push_back(p);
    return out;
}

std::vector<unsigned char> image(int nx, int ny)
{
    std::vector<unsigned char> pix(static_cast<size_t>(nx) * ny);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            pix[static_cast<size_t>(y) * nx + x] = static_cast<unsigned char>((x * 3 + y * 5) % 250 + 1);
    return pix;
}

std::string wcs_numbers(const Packet &p)
{
    std::string text(reinterpret_cast<const char *>(p.payload.data()));   // up to its NUL
    return text.substr(text.find('\n') + 1);
}

}   // namespace

// Where the blocks of a displayed image go: (wire line, bytes) in the order
// sent, for images that fit, that fill, and that are cropped.
struct BlockCase {
    const char *name;
    int W, H, nx, ny;
    std::vector<std::pair<int, int>> blocks;
};

class DisplayBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DisplayBlocks, SendsTheBlocksHoldingTheImageBottomFirst)
{
    const BlockCase &c = GetParam();
    Connection conn;
    conn.set_config(2, c.W, c.H);
    std::vector<unsigned char> pix = image(c.nx, c.ny);
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), c.nx, c.ny, 1, 2, 1), 0);
    std::vector<Packet> data = data_writes(conn.sent());
    std::vector<std::pair<int, int>> got;
    for (const Packet &p : data)
        got.emplace_back(p.header.y, static_cast<int>(p.payload.size()));
    EXPECT_EQ(got, c.blocks);
}

std::vector<std::pair<int, int>> full_blocks(int H, int L, int W)
{
    std::vector<std::pair<int, int>> b;
    for (int k = 0; k < H / L; ++k)
        b.emplace_back(H - (k + 1) * L, L * W);
    if (H % L)
        b.emplace_back(0, (H % L) * W);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Raster, DisplayBlocks,
    ::testing::Values(
        BlockCase{
            "small_centred", 512, 512, 100, 100, {{288, 16384}, {256, 16384}, {224, 16384}, {192, 16384}}},
        BlockCase{"cropped", 512, 512, 1024, 1024, full_blocks(512, 32, 512)},
        BlockCase{"full_1008x648", 1008, 648, 1008, 648, full_blocks(648, 16, 1008)},
        // The top partial block goes out even with no image row on it.
        BlockCase{"top_block_always", 1008, 648, 10, 10, {{328, 16128}, {312, 16128}, {0, 8064}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Raster, SmallImageIsCentredWithItsWcs)
{
    Connection conn;
    std::vector<unsigned char> pix = image(100, 100);
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), 100, 100, 1, 1, 1), 0);
    EXPECT_EQ(conn.imd->xs, 206);
    EXPECT_EQ(conn.imd->xe, 305);
    EXPECT_EQ(conn.imd->ys, 206);
    EXPECT_EQ(conn.imd->ye, 305);
    EXPECT_FLOAT_EQ(conn.imd->tx, -205);
    EXPECT_FLOAT_EQ(conn.imd->ty, 306);

    std::vector<Packet> all = conn.sent();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(wcs_numbers(all[2]), "1 0 0 -1 -205 306 0 255 1\n");
    // Every line of every block: image rows at their wire lines, zeros
    // around them.
    for (const Packet &p : data_writes(all))
        for (int l = 0; l < 32; ++l)
            for (int col = 0; col < 512; ++col) {
                const int line = p.header.y + l;
                const int x = col - 206, y = 305 - line;
                const unsigned char want =
                    (x >= 0 && x < 100 && y >= 0 && y < 100) ? pix[static_cast<size_t>(y) * 100 + x] : 0;
                ASSERT_EQ(p.payload[static_cast<size_t>(l) * 512 + col], want)
                    << "line " << line << " col " << col;
            }
}

TEST(Raster, LargeImageSendsItsCentredPart)
{
    Connection conn;
    std::vector<unsigned char> pix = image(1024, 1024);
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), 1024, 1024, 1, 1, 1), 0);
    std::vector<Packet> all = conn.sent();
    EXPECT_EQ(wcs_numbers(all.at(2)), "1 0 0 -1 256 767 0 255 1\n");
    EXPECT_EQ(conn.imd->xs, 0);
    EXPECT_EQ(conn.imd->ye, 511);
    // A full frame: every byte is the image's (xo = yo = 255), none cleared.
    for (const Packet &p : data_writes(all))
        for (size_t k = 0; k < p.payload.size(); ++k) {
            const int line = p.header.y + static_cast<int>(k / 512), col = static_cast<int>(k % 512);
            ASSERT_EQ(p.payload[k], pix[static_cast<size_t>(255 + 511 - line) * 1024 + 255 + col]);
        }
}

// One column wider or one row higher than the frame buffer: the crop starts
// at 0, never before the raster.
struct CropCase {
    int nx, ny;
    float tx, ty;
};

class OneOver : public ::testing::TestWithParam<CropCase> {};

TEST_P(OneOver, CropStartsAtTheRastersEdge)
{
    const CropCase &c = GetParam();
    Connection conn;
    std::vector<unsigned char> pix = image(c.nx, c.ny);
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), c.nx, c.ny, 1, 1, 1), 0);
    EXPECT_FLOAT_EQ(conn.imd->tx, c.tx);
    EXPECT_FLOAT_EQ(conn.imd->ty, c.ty);
    std::vector<Packet> data = data_writes(conn.sent());
    ASSERT_EQ(data.size(), 16u);
    // The bottom line (wire line 511) is source row 0 from column 0.
    const Packet &bottom = data.front();
    ASSERT_EQ(bottom.header.y, 480);
    for (int col = 0; col < 512; ++col)
        ASSERT_EQ(bottom.payload[31 * 512 + col], pix[col]) << col;
}

INSTANTIATE_TEST_SUITE_P(Raster, OneOver,
                         ::testing::Values(CropCase{513, 512, 1, 512}, CropCase{512, 513, 1, 512},
                                           CropCase{513, 513, 1, 512}));

TEST(Raster, DisplaySendsSelectEraseWcsThenData)
{
    Connection conn;
    conn.set_config(5, 512, 512);
    com_setFBConfig(0, 3);   // what the wire layer recorded before
    std::vector<unsigned char> pix = image(64, 64);
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), 64, 64, 3, 5, 1), 0);
    std::vector<Packet> all = conn.sent();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].header.subunit, wire::kFrameSelect);
    EXPECT_EQ(all[0].payload, (std::vector<unsigned char>{4, 0}));
    EXPECT_EQ(all[1].header.subunit, wire::kErase);
    EXPECT_EQ(all[1].header.tid, 2);   // configuration 3
    EXPECT_EQ(all[1].header.z, 4);
    EXPECT_EQ(all[2].header.subunit, wire::kWCS);
    EXPECT_EQ(all[2].header.t, 4);   // configuration 5
    EXPECT_EQ(all[3].header.subunit, wire::kMemory);
    EXPECT_EQ(all[3].header.y, 256);   // bottom block first
    EXPECT_EQ(all[4].header.y, 224);
    EXPECT_EQ(all[4].header.z, 4);
    EXPECT_EQ(conn.imd->fbconfig, 5);
    EXPECT_EQ(conn.imd->frame, 3);
}

TEST(Raster, DisplayWithoutWcsFlagSendsNoWcs)
{
    Connection conn;
    std::vector<unsigned char> pix = image(64, 64);
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), 64, 64, 1, 1, 0), 0);
    for (const Packet &p : conn.sent())
        EXPECT_NE(p.header.subunit, wire::kWCS);
}

TEST(Raster, IndefRangeTakesTheDisplayedExtremes)
{
    Connection conn;
    // The extremes of the displayed (cropped) part, not of the whole raster.
    std::vector<unsigned char> pix(600 * 10, 100);
    pix[0] = 1;   // cropped away (columns 0..42)
    pix[50] = 7;
    pix[9 * 600 + 300] = 250;
    conn.imd->z1 = INDEF;
    conn.imd->z2 = INDEF;
    ASSERT_EQ(imd_displayImage(conn.imd, pix.data(), 600, 10, 1, 1, 1), 0);
    EXPECT_EQ(wcs_numbers(conn.sent().at(2)), "1 0 0 -1 44 261 7 250 1\n");

    Connection one;
    one.imd->z2 = INDEF;   // only the undefined limit is replaced
    ASSERT_EQ(imd_displayImage(one.imd, pix.data(), 600, 10, 1, 1, 1), 0);
    EXPECT_EQ(wcs_numbers(one.sent().at(2)), "1 0 0 -1 44 261 0 250 1\n");
}

TEST(Raster, ConfigurationsThatCannotCarryBlocksAreRefused)
{
    const FBTab bad[] = {{2, 1, 16386, 4}, {2, 1, 0, 512}, {2, 1, 512, 0}, {2, 1, -4, -4}};
    for (const FBTab &t : bad) {
        Connection conn;
        *conn.imd->fbtab[1] = t;
        conn.imd->fbconfig = 2;
        std::vector<unsigned char> pix(64, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(imd_displayImage(conn.imd, pix.data(), 8, 8, 1, 2, 1), 1);
        EXPECT_EQ(imd_writeImage(conn.imd, pix.data(), 8, 8, 0, 0), 1);
        EXPECT_EQ(imd_readSubRaster(conn.imd, 0, 1, 2, 2, pix.data()), 1);
        EXPECT_EQ(imd_writeSubRaster(conn.imd, 0, 1, 2, 2, pix.data()), 1);
        int nx, ny;
        EXPECT_EQ(imd_readFrameBuffer(conn.imd, pix.data(), &nx, &ny), 1);
        EXPECT_EQ(imd_readImage(conn.imd, pix.data(), &nx, &ny), 1);
        std::string err = testing::internal::GetCapturedStderr();
        // Each refused call says why exactly once.
        size_t lines = 0;
        for (size_t at = err.find("cannot be used for transfers"); at != std::string::npos;
             at = err.find("cannot be used for transfers", at + 1))
            ++lines;
        EXPECT_EQ(lines, 6u) << err;
        EXPECT_TRUE(conn.sent().empty()) << t.width << "x" << t.height;
    }
}

TEST(Raster, WideRasterHangingOffTheLeftStaysInsideItsLines)
{
    Connection conn;
    std::vector<unsigned char> pix = image(600, 4);
    ASSERT_EQ(imd_writeImage(conn.imd, pix.data(), 600, 4, -10, 0), 0);
    std::vector<Packet> data = data_writes(conn.sent());
    ASSERT_EQ(data.size(), 1u);
    const Packet &b = data[0];
    ASSERT_EQ(b.header.y, 480);
    for (int l = 0; l < 32; ++l)
        for (int col = 0; col < 512; ++col) {
            const int row = 511 - (480 + l);
            const unsigned char want = row < 4 ? pix[static_cast<size_t>(row) * 600 + 10 + col] : 0;
            ASSERT_EQ(b.payload[static_cast<size_t>(l) * 512 + col], want) << l << " " << col;
        }
    EXPECT_EQ(conn.imd->xs, 0);
    EXPECT_EQ(conn.imd->xe, 511);
}

TEST(Raster, TallRectangleIsReadInFullAndRemainderBlocks)
{
    Connection conn;
    conn.imd->xs = 0;
    conn.imd->ys = 0;
    std::vector<unsigned char> buf(20 * 60, 0);
    ASSERT_EQ(imd_readSubRaster(conn.imd, 5, 1, 20, 60, buf.data()), 0);
    std::vector<Packet> all = conn.sent();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].header.tid, wire::kRead | wire::kPacked);
    EXPECT_EQ(all[0].header.y, 480);   // rows 0..31
    EXPECT_EQ(all[0].header.count, -32 * 512);
    EXPECT_EQ(all[1].header.y, 452);   // rows 32..59
    EXPECT_EQ(all[1].header.count, -28 * 512);
    // Buffer row j is frame-buffer row j (wire line 511 - j), columns 5 on.
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(buf[static_cast<size_t>(j) * 20 + i], fb_pattern(511 - j, 5 + i)) << j << " " << i;
}

TEST(Raster, ReadBeyondTheEdgesLeavesTheOutsideBytes)
{
    Connection conn;
    conn.imd->xs = 500;
    conn.imd->ys = 505;
    // Columns 505..514, rows 505..514: only 505..511 exist either way.
    std::vector<unsigned char> buf(100, 0xEE);
    ASSERT_EQ(imd_readSubRaster(conn.imd, 5, 1, 10, 10, buf.data()), 0);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            const bool inside = 505 + i < 512 && 505 + j < 512;
            ASSERT_EQ(buf[static_cast<size_t>(j) * 10 + i],
                      inside ? fb_pattern(511 - (505 + j), 505 + i) : 0xEE)
                << j << " " << i;
        }
    // And off the bottom-left corner.
    Connection low;
    low.imd->xs = 0;
    low.imd->ys = 0;
    std::vector<unsigned char> b2(16, 0xEE);
    ASSERT_EQ(imd_readSubRaster(low.imd, -2, -1, 4, 4, b2.data()), 0);   // columns -2..1, rows -2..1
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const bool inside = i >= 2 && j >= 2;
            ASSERT_EQ(b2[static_cast<size_t>(j) * 4 + i], inside ? fb_pattern(511 - (j - 2), i - 2) : 0xEE);
        }
}

TEST(Raster, ReadLargerThanTheDisplayIsRefused)
{
    Connection conn;
    std::vector<unsigned char> buf(513 * 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(imd_readSubRaster(conn.imd, 0, 1, 513, 2, buf.data()), 1);
    EXPECT_EQ(imd_readSubRaster(conn.imd, 0, 1, 2, 513, buf.data()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: attempt to read raster larger than display.\n"
              "Error: attempt to read raster larger than display.\n");
    EXPECT_TRUE(conn.sent().empty());
}

TEST(Raster, WriteWhollyOutsideIsRefused)
{
    Connection conn;
    unsigned char pix[4] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    EXPECT_EQ(imd_writeSubRaster(conn.imd, 600, 1, 2, 2, pix), 1);
    EXPECT_EQ(imd_writeSubRaster(conn.imd, 0, -10, 2, 2, pix), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: attempt to write raster out of bounds.\n"
              "Error: attempt to write raster out of bounds.\n");
    EXPECT_TRUE(conn.sent().empty());
}

TEST(Raster, TraceLines)
{
    Connection conn;
    std::vector<unsigned char> pix = image(100, 100);
    imd_setDebug(1);
    testing::internal::CaptureStdout();
    imd_displayImage(conn.imd, pix.data(), 100, 100, 1, 1, 1);
    std::string out = testing::internal::GetCapturedStdout();
    imd_setDebug(0);
    for (const char *line : {"[imd_displayImage] frame=1 fb=1->[512,512] 100x100 bytes\n",
                             "[imd_displayImage] nnx=100 nny=100 xo=0 yo=0\n",
                             "[imd_writeImage] 100x100 bytes at [206,305] of [512,512]\n",
                             "[imd_writeImage] Xends = [206,305]  Yends = [206,305]\n",
                             "[imd_writeImage] nnx=100 nny=100 llx=206 lly=206 xo=0 yo=0\n",
                             "height=512 nblocks=16 lines/block=32\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    EXPECT_EQ(out.find("[imd_writeLine]"), std::string::npos);   // level 2 only
}

TEST(Raster, MinMax)
{
    unsigned char pix[] = {9, 200, 3, 255, 0, 17};
    int mn = -1, mx = -1;
    imd_minmax(pix, 6, &mn, &mx);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 255);
    imd_minmax(pix, 1, &mn, &mx);
    EXPECT_EQ(mn, 9);
    EXPECT_EQ(mx, 9);
}

// Read-backs send their block requests ahead of the replies; the requests
// themselves are those of one read after another: the same headers, in
// the same order, bottom block first.
namespace pipelined {

wire::Header read_block(int y, int lines)
{
    return wire::make_header(0xC000, 1, -lines * 512, 0, y, 1, 0);
}
wire::Header write_block(int y, int lines)
{
    return wire::make_header(0x4000, 1, -lines * 512, 0, y, 1, 0);
}

std::vector<wire::Header> headers(const std::vector<Packet> &all, bool reads)
{
    std::vector<wire::Header> out;
    for (const Packet &p : all)
        if (p.header.subunit == wire::kMemory && bool(p.header.tid & wire::kRead) == reads)
            out.push_back(p.header);
    return out;
}

bool same(const wire::Header &a, const wire::Header &b)
{
    unsigned char x[16], y[16];
    a.encode(x);
    b.encode(y);
    return std::memcmp(x, y, 16) == 0;
}

// Blocks of `lines` lines from wire line `bottom` upward: the last one
// takes the rest.
std::vector<wire::Header> blocks(int bottom, int rows, int lines, bool reads)
{
    std::vector<wire::Header> out;
    for (int t0 = 0; t0 < rows; t0 += lines) {
        int n = std::min(lines, rows - t0);
        int y = bottom - t0 - n + 1;
        out.push_back(reads ? read_block(y, n) : write_block(y, n));
    }
    return out;
}

TEST(PipelinedReadback, RequestsAreThoseOfASequentialRead)
{
    struct Case {
        const char *what;
        std::function<int(IMDPtr, std::vector<unsigned char> &)> call;
        std::vector<wire::Header> reads, writes;
    };
    const Case cases[] = {
        {"frame buffer",
         [](IMDPtr imd, std::vector<unsigned char> &b) {
             int nx, ny;
             return imd_readFrameBuffer(imd, b.data(), &nx, &ny);
         },
         blocks(511, 512, 32, true),
         {}},
        {"image 100x300 at (206, 106)",
         [](IMDPtr imd, std::vector<unsigned char> &b) {
             imd->xs = 206, imd->xe = 305, imd->ys = 106, imd->ye = 405;
             int nx, ny;
             return imd_readImage(imd, b.data(), &nx, &ny);
         },
         blocks(405, 300, 32, true),
         {}},
        {"sub-raster 20x60",
         [](IMDPtr imd, std::vector<unsigned char> &b) {
             imd->xs = imd->ys = 0;
             return imd_readSubRaster(imd, 5, 1, 20, 60, b.data());
         },
         blocks(511, 60, 32, true),
         {}},
        {"sub-raster write 100x500, read around",
         [](IMDPtr imd, std::vector<unsigned char> &b) {
             imd->xs = imd->ys = 0;
             return imd_writeSubRaster(imd, 5, 1, 100, 500, b.data());
         },
         blocks(511, 500, 32, true), blocks(511, 500, 32, false)},
        {"sub-raster write of whole lines: nothing read",
         [](IMDPtr imd, std::vector<unsigned char> &b) {
             imd->xs = imd->ys = 0;
             return imd_writeSubRaster(imd, 0, 1, 512, 40, b.data());
         },
         {},
         blocks(511, 40, 32, false)},
    };
    for (const Case &c : cases) {
        Connection conn;
        std::vector<unsigned char> buf(512 * 512, 0);
        ASSERT_EQ(c.call(conn.imd, buf), 0) << c.what;
        const std::vector<Packet> all = conn.sent();
        const auto reads = headers(all, true), writes = headers(all, false);
        ASSERT_EQ(reads.size(), c.reads.size()) << c.what;
        ASSERT_EQ(writes.size(), c.writes.size()) << c.what;
        for (size_t i = 0; i < reads.size(); ++i)
            EXPECT_TRUE(same(reads[i], c.reads[i])) << c.what << ": read " << i << " at y " << reads[i].y;
        for (size_t i = 0; i < writes.size(); ++i)
            EXPECT_TRUE(same(writes[i], c.writes[i])) << c.what << ": write " << i << " at y " << writes[i].y;
        // A block goes back only after its own lines were read.
        size_t nread = 0, nwritten = 0;
        for (const Packet &p : all) {
            if (p.header.subunit != wire::kMemory)
                continue;
            if (p.header.tid & wire::kRead) {
                ++nread;
            } else if (!c.reads.empty()) {
                EXPECT_LT(nwritten++, nread) << c.what;
            }
        }
    }
}

}   // namespace pipelined
