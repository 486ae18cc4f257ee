// vok-server under heavy use: the largest packets, clients that pipeline
// far more requests than its output cap, and the bound on its memory.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/served.h"
#include "support/server_process.h"
#include "vok.h"

using vok::test::RawClient;
using vok::test::ServerProcess;
using vok::test::TempDir;
namespace wire = vok::wire;

namespace {

constexpr int kSide = 2048;
constexpr int kBlock = 16384;
constexpr int kLines = kBlock / kSide;

std::vector<unsigned char> pattern(size_t n, int seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 7 + i / 4093 + seed) & 0xFF);
    return v;
}

// Resident memory of a process, in KiB.
long rss_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class BigFrames : public ::testing::Test {
protected:
    ServerProcess::Options options(std::vector<std::string> extra = {})
    {
        ServerProcess::Options o;
        o.dornrc = files_.write("dornrc", "1 2 2048 2048\n");
        o.extra = std::move(extra);
        return o;
    }
    // Writes the whole frame 1, bottom block first.
    void fill(RawClient &c)
    {
        for (int y = kSide - kLines; y >= 0; y -= kLines) {
            auto h = wire::make_header(wire::kPacked, wire::kMemory, -kBlock, 0, y, 1, 0);
            ASSERT_TRUE(c.send(h, frame_.data() + size_t(y) * kSide, kBlock));
        }
    }
    // Every block request of the frame, bottom first, in one buffer.
    static std::vector<unsigned char> all_requests(int rounds)
    {
        std::vector<unsigned char> reqs;
        for (int r = 0; r < rounds; ++r)
            for (int y = kSide - kLines; y >= 0; y -= kLines) {
                unsigned char h[wire::kHeaderBytes];
                wire::make_header(wire::kRead | wire::kPacked, wire::kMemory, -kBlock, 0, y, 1, 0).encode(h);
                reqs.insert(reqs.end(), h, h + sizeof h);
            }
        return reqs;
    }
    TempDir files_;
    const std::vector<unsigned char> frame_ = pattern(size_t(kSide) * kSide, 3);
};

TEST(ServerLimits, LargestPacketsPassThrough)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    RawClient probe(server.socket_path());
    IMDPtr imd = vok::test::open_imd(server);
    ASSERT_NE(imd, nullptr);
    com_setFrame(imd->dataout, 1);
    // 32768 bytes: the count is -32768, as low as it goes.
    auto data = pattern(32768, 9);
    ASSERT_EQ(com_writeData(imd->dataout, 0, 0, data.data(), 32768), 0);
    std::vector<unsigned char> back(32768, 0xAA);
    int n = 32768;
    ASSERT_EQ(com_readData(imd->datain, imd->dataout, 0, 0, back.data(), &n), 0);
    EXPECT_EQ(back, data);
    // The connection goes on working after it.
    back.assign(512, 0);
    n = 512;
    ASSERT_EQ(com_readData(imd->datain, imd->dataout, 0, 1, back.data(), &n), 0);
    EXPECT_EQ(back, std::vector<unsigned char>(data.begin() + 512, data.begin() + 1024));
    imd_close(imd);

    // The same count in words: 65536 bytes.
    auto words = pattern(65536, 4);
    ASSERT_TRUE(
        probe.send(wire::make_header(0, wire::kMemory, -32768, 0, 0, 1, 0), words.data(), words.size()));
    EXPECT_EQ(probe.read_data(1, 0, 0, 32768),
              std::vector<unsigned char>(words.begin(), words.begin() + 32768));
}

// All block requests of a frame go out before any reply is read, round
// after round, and the replies are read at different paces: every byte
// comes back, in order, and the client is never taken for stalled.
TEST_F(BigFrames, PipelinedRequestsAreAnsweredInFullAndInOrder)
{
    ServerProcess server(options({"--timeout", "1"}));
    ASSERT_TRUE(server.ready());
    RawClient c(server.socket_path());
    fill(c);
    struct Pace {
        const char *what;
        size_t chunk;
        int pause_ms;   // after each chunk
    };
    const Pace paces[] = {
        {"all at once", frame_.size(), 0},
        {"in blocks", kBlock, 0},
        {"slowly, longer than the stall timeout", 1 << 20, 400},
    };
    const int rounds = 3;
    const auto reqs = all_requests(rounds);
    for (const Pace &p : paces) {
        ASSERT_TRUE(c.send_raw(reqs.data(), reqs.size())) << p.what;
        for (int r = 0; r < rounds; ++r) {
            std::vector<unsigned char> got(frame_.size());
            for (size_t at = 0; at < got.size(); at += p.chunk) {
                ASSERT_TRUE(c.recv_into(got.data() + at, std::min(p.chunk, got.size() - at))) << p.what;
                if (p.pause_ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(p.pause_ms));
            }
            // Replies come bottom block first, as requested.
            for (int k = 0; k < kSide / kLines; ++k) {
                size_t y = size_t(kSide - (k + 1) * kLines);
                ASSERT_TRUE(std::equal(got.begin() + k * kBlock, got.begin() + (k + 1) * kBlock,
                                       frame_.begin() + y * kSide))
                    << p.what << ", round " << r << ", block " << k;
            }
        }
    }
}

TEST_F(BigFrames, AClientThatDoesNotReadCannotGrowTheServer)
{
    ServerProcess server(options());
    ASSERT_TRUE(server.ready());
    RawClient c(server.socket_path());
    fill(c);
    RawClient other(server.socket_path());
    ASSERT_EQ(other.read_data(1, 0, 0, 16), std::vector<unsigned char>(frame_.begin(), frame_.begin() + 16));
    const long before = rss_kib(server.pid());
    // 16 rounds: 64 MiB of replies asked for, none read.
    const auto reqs = all_requests(16);
    ASSERT_TRUE(c.send_raw(reqs.data(), reqs.size()));
    // Others are still served meanwhile.
    EXPECT_EQ(other.read_data(1, 0, 0, 16), std::vector<unsigned char>(frame_.begin(), frame_.begin() + 16));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long after = rss_kib(server.pid());
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 8 * 1024) << "KiB grown";
    // And the reader, once it reads, gets all of it.
    std::vector<unsigned char> got(frame_.size());
    for (int r = 0; r < 16; ++r)
        ASSERT_TRUE(c.recv_into(got.data(), got.size())) << "round " << r;
}

}   // namespace
