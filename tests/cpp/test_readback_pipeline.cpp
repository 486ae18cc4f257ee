// Read-backs through the real server on every kind of connection, and
// through a server that dies part-way: block requests go out ahead of
// their replies, and what comes back is byte for byte what was written.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/packet.h"
#include "support/read_exact.h"
#include "support/served.h"
#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::ServerProcess;
using vok::test::TempDir;
namespace wire = vok::wire;

// 1000 wide: 16 lines a block; 700 high: 43 full blocks and 12 lines.
constexpr int W = 1000, H = 700;
// Fills a destination before a read, so that a byte the read had to leave alone can be checked
// afterwards.
constexpr unsigned char kUntouched = 0xEE;

// A shifted row or block must not look like the right one, so neighbouring rows start on different
// values: with seed 1, pixel 0 is 1 and pixel 1000, the start of row 1 of the frame, is (13000 + 1
// + 1) % 251 = 201.
std::vector<unsigned char> pattern(int nx, int ny, int seed)
{
    std::vector<unsigned char> pix(size_t(nx) * ny);
    for (size_t i = 0; i < pix.size(); ++i)
        pix[i] = static_cast<unsigned char>((i * 13 + i / 997 + seed) % 251);
    return pix;
}

// The device specification of the ready line's listener of this kind.
std::string spec_of(const ServerProcess &s, const std::string &kind)
{
    std::istringstream words(s.ready_line());
    // rfind with position 0 tests for a prefix, and the colon belongs to it. The first match wins;
    // the empty string means that the server announced no such listener, which SetUp turns into a
    // failure.
    for (std::string w; words >> w;)
        if (w.rfind(kind + ":", 0) == 0)
            return w;
    return "";
}

struct Rect {
    const char *what;
    // Columns count from 0 but lly counts rows from 1, so the bottom left pixel is (0, 1). The
    // corner may lie off the frame.
    int llx, lly, nx, ny;
};

// Rectangles against an image at (0, 0) filling the frame buffer: column
// llx + i, row lly - 1 + j.
const Rect kRects[] = {
    {"inside, across block boundaries", 100, 10, 50, 40},
    {"tall: six blocks and a rest", 5, 1, 200, 100},
    {"over the left edge", -20, 300, 50, 30},
    {"over the right edge", 980, 300, 50, 30},
    {"over the top edge", 0, 690, 40, 30},
    {"over the bottom edge", 10, -5, 40, 20},
    {"one pixel", 999, 700, 1, 1},
    {"the whole frame", 0, 1, W, H},
};

// Each test gets its own server and one connection of the kind named by the parameter. SetUp
// leaves the frame member written to the server, and the tests compare what they read with that
// copy.
class Readback : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready());
        std::string spec = spec_of(server, GetParam());
        ASSERT_FALSE(spec.empty()) << server.ready_line();
        imd = imd_open(spec.data());
        ASSERT_NE(imd, nullptr);
        // Client and server must agree on the frame size: this entry holds the same four numbers
        // as the dornrc line in options().
        com_setFBConfig(0, 1);
        *imd->fbtab[0] = FBTab{1, 2, W, H};
        imd_setFrame(imd, 1);
        imd_setFBConfig(imd, 1);
        imd_clearFrame(imd);
        ASSERT_EQ(imd_writeImage(imd, frame.data(), W, H, 0, 0), 0);
    }
    void TearDown() override { imd_close(imd); }

    std::vector<unsigned char> frame_buffer()
    {
        std::vector<unsigned char> fb(size_t(W) * H, kUntouched);
        int nx = 0, ny = 0;
        EXPECT_EQ(imd_readFrameBuffer(imd, fb.data(), &nx, &ny), 0);
        EXPECT_EQ(nx, W);
        EXPECT_EQ(ny, H);
        return fb;
    }

    ServerProcess::Options options()
    {
        ServerProcess::Options o;
        o.dornrc = files.write("dornrc", "1 2 1000 700\n");
        o.extra = {"--inet", "0", "--fifo", files.file("d1i") + ":" + files.file("d1o")};
        return o;
    }
    // Declared before server: options() writes into this directory while server is being
    // initialised, and members are destroyed in reverse order, so it outlives the server.
    TempDir files;
    ServerProcess server{options()};
    IMDPtr imd = nullptr;
    std::vector<unsigned char> frame = pattern(W, H, 1);
};

TEST_P(Readback, FrameAndImageComeBackAsWritten)
{
    EXPECT_EQ(frame_buffer(), frame);
    // A displayed image, centred: read back alone.
    auto img = pattern(300, 500, 2);
    ASSERT_EQ(imd_displayImage(imd, img.data(), 300, 500, 1, 1, 0), 0);
    std::vector<unsigned char> back(img.size(), kUntouched);
    int nx = 0, ny = 0;
    ASSERT_EQ(imd_readImage(imd, back.data(), &nx, &ny), 0);
    EXPECT_EQ(nx, 300);
    EXPECT_EQ(ny, 500);
    EXPECT_EQ(back, img);
}

TEST_P(Readback, RectanglesComeBackAndOutsideBytesStay)
{
    for (const Rect &r : kRects) {
        std::vector<unsigned char> buf(size_t(r.nx) * r.ny, kUntouched);
        ASSERT_EQ(imd_readSubRaster(imd, r.llx, r.lly, r.nx, r.ny, buf.data()), 0) << r.what;
        for (int j = 0; j < r.ny; ++j)
            for (int i = 0; i < r.nx; ++i) {
                const int col = r.llx + i, row = r.lly - 1 + j;
                const bool inside = col >= 0 && col < W && row >= 0 && row < H;
                const unsigned char want = inside ? frame[size_t(row) * W + col] : kUntouched;
                ASSERT_EQ(buf[size_t(j) * r.nx + i], want) << r.what << " at " << i << "," << j;
            }
    }
}

TEST_P(Readback, RectangleWritesChangeOnlyTheirPixels)
{
    // Writes add up, as the frame is not reset between rectangles; the model follows in the same
    // order.
    std::vector<unsigned char> model = frame;
    int seed = 10;
    for (const Rect &r : kRects) {
        auto pix = pattern(r.nx, r.ny, seed++);
        ASSERT_EQ(imd_writeSubRaster(imd, r.llx, r.lly, r.nx, r.ny, pix.data()), 0) << r.what;
        for (int j = 0; j < r.ny; ++j)
            for (int i = 0; i < r.nx; ++i) {
                const int col = r.llx + i, row = r.lly - 1 + j;
                if (col >= 0 && col < W && row >= 0 && row < H)
                    model[size_t(row) * W + col] = pix[size_t(j) * r.nx + i];
            }
        ASSERT_EQ(frame_buffer(), model) << r.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, Readback, ::testing::Values("unix", "inet", "fifo"));

// A server that answers `replies` block reads in full, sends `partial`
// bytes of the next reply and hangs up.
class DyingServer {
public:
    DyingServer(int replies, size_t partial)
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        client_ = sv[0];
        thread_ = std::thread([fd = sv[1], replies, partial] {
            unsigned char head[wire::kHeaderBytes];
            std::vector<unsigned char> reply;
            for (int k = 0; vok::test::read_exact(fd, head, sizeof head, [] { return 1; }); ++k) {
                const wire::Header h = wire::Header::decode(head);
                reply.assign(size_t(h.reply_bytes()), 0);
                for (size_t i = 0; i < reply.size(); ++i)
                    reply[i] = static_cast<unsigned char>(h.y + i / 512 + 1);   // wire line + 1
                const size_t n = k < replies ? reply.size() : std::min(partial, reply.size());
                // MSG_NOSIGNAL turns a vanished client into a send error instead of a SIGPIPE that
                // would end the test process.
                if (send(fd, reply.data(), n, MSG_NOSIGNAL) != ssize_t(n) || k >= replies)
                    break;
            }
            close(fd);
        });
    }
    ~DyingServer()
    {
        // The thread ends after its cut-off reply or when reading a header fails, so a client that
        // stops asking early must close its end before this join. If socketpair failed there is no
        // thread to join.
        if (thread_.joinable())
            thread_.join();
    }
    int client_fd() const { return client_; }

private:
    int client_ = -1;
    std::thread thread_;
};

TEST(ReadbackFailure, DeadServerPartWayLeavesWhatASequentialReadLeaves)
{
    // A block is 512 * 32 = 16384 bytes, so {15, 16383} dies one byte before the frame is complete
    // and {0, 0} before the first byte.
    struct Case {
        int replies;
        size_t partial;
    };
    // 512 x 512: 16 blocks of 32 lines, bottom first.
    const Case cases[] = {{0, 0}, {3, 0}, {3, 5000}, {15, 16383}};
    for (const Case &c : cases) {
        DyingServer dying(c.replies, c.partial);
        IMDPtr imd = imd_initialize(dying.client_fd(), dying.client_fd(), IMD_UNIX);
        ASSERT_NE(imd, nullptr);
        vok::test::use_square_table(imd);
        com_setFrame(-1, 1);
        std::vector<unsigned char> fb(512 * 512, kUntouched);
        int nx = 0, ny = 0;
        EXPECT_EQ(imd_readFrameBuffer(imd, fb.data(), &nx, &ny), 1) << c.replies;
        // The blocks that came whole are in place, bottom row first; the
        // rest of the buffer is as it was.
        for (int row = 0; row < 512; ++row) {
            const int block = row / 32, line = 511 - row;
            const unsigned char want = block < c.replies ? static_cast<unsigned char>(line + 1) : kUntouched;
            ASSERT_EQ(fb[size_t(row) * 512 + 7], want) << c.replies << "+" << c.partial << " row " << row;
        }
        imd_close(imd);
    }
}

}   // namespace
