// A full 2048x2048 frame written to and read back from vok-server over its
// UNIX socket, next to the same packets through a bare socketpair whose
// other end only consumes and echoes: the server's cost is the difference.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "raw_blocks.h"
#include "support/server_process.h"

using vok::test::RawClient;
using vok::test::ServerProcess;
using vok::test::TempDir;

namespace {

using namespace vok::bench;

constexpr int64_t kFrameBytes = int64_t(kSide) * kSide;

// Writes the frame in blocks, bottom first, then reads it back the way
// the library does: one request, then its reply, block after block.
bool round_trip(RawClient &c, const std::vector<unsigned char> &frame, std::vector<unsigned char> &back)
{
    for (int y = kSide - kLines; y >= 0; y -= kLines) {
        auto h = wire::make_header(wire::kPacked, wire::kMemory, -kBlock, 0, y, 1, 0);
        if (!c.send(h, frame.data() + size_t(y) * kSide, kBlock))
            return false;
    }
    for (int y = kSide - kLines; y >= 0; y -= kLines) {
        auto h = wire::make_header(wire::kRead | wire::kPacked, wire::kMemory, -kBlock, 0, y, 1, 0);
        if (!c.send(h) || !c.recv_into(back.data() + size_t(y) * kSide, kBlock))
            return false;
    }
    return true;
}

std::vector<unsigned char> test_frame()
{
    std::vector<unsigned char> f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<unsigned char>(i % 251);
    return f;
}

void BM_ServerFrameRoundTrip(benchmark::State &state)
{
    TempDir dir;
    ServerProcess::Options o;
    o.dornrc = dir.write("dornrc", "1 1 2048 2048\n");
    ServerProcess server(o);
    RawClient client(server.socket_path());
    if (!server.ready() || !client.connected()) {
        state.SkipWithError("vok-server did not start");
        return;
    }
    const auto frame = test_frame();
    std::vector<unsigned char> back(kFrameBytes);
    for (auto _ : state) {
        if (!round_trip(client, frame, back)) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    if (back != frame)
        state.SkipWithError("frame came back different");
    state.SetBytesProcessed(state.iterations() * 2 * kFrameBytes);
}
BENCHMARK(BM_ServerFrameRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketpairFrameRoundTrip(benchmark::State &state)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread peer(raw_peer, sv[1]);
    const auto frame = test_frame();
    std::vector<unsigned char> back(kFrameBytes);
    {
        RawClient client(sv[0], sv[0]);
        for (auto _ : state) {
            if (!round_trip(client, frame, back)) {
                state.SkipWithError("transfer failed");
                break;
            }
        }
    }
    peer.join();
    state.SetBytesProcessed(state.iterations() * 2 * kFrameBytes);
}
BENCHMARK(BM_SocketpairFrameRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

VOK_BENCHMARK_MAIN()
