// A 2048x2048 frame displayed on and read back from vok-server through the
// library, beside the same blocks moved over a bare socketpair whose other
// end only consumes them (or answers reads); prints library / raw.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_server.h"
#include "raw_blocks.h"
#include "vok.h"

namespace {

using namespace vok::bench;

std::vector<unsigned char> test_image()
{
    std::vector<unsigned char> f(size_t(kSide) * kSide);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<unsigned char>(i % 199 + 1);
    return f;
}

// The library against a server on a 2048x2048 configuration.
using Served = ServedHandle<IMD, imd_open, imd_close>;

Served &served()
{
    return Served::once();
}

// One line read: the server has taken everything sent before it.
bool sync_with(IMDPtr imd)
{
    std::vector<unsigned char> line(kSide);
    return imd_readLine(imd, line.data(), kSide, 0, 0) == 0;
}

void BM_DisplayImage(benchmark::State &state)
{
    IMDPtr imd = served_or_skip(state, served().handle);
    if (!imd)
        return;
    auto pix = test_image();
    for (auto _ : state)
        if (imd_displayImage(imd, pix.data(), kSide, kSide, 1, 1, 1) || !sync_with(imd)) {
            state.SkipWithError("display failed");
            return;
        }
    state.SetBytesProcessed(state.iterations() * int64_t(pix.size()));
}
BENCHMARK(BM_DisplayImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFrameBuffer(benchmark::State &state)
{
    IMDPtr imd = served_or_skip(state, served().handle);
    if (!imd)
        return;
    auto pix = test_image();
    std::vector<unsigned char> back(pix.size());
    imd_displayImage(imd, pix.data(), kSide, kSide, 1, 1, 0);
    for (auto _ : state) {
        int nx, ny;
        if (imd_readFrameBuffer(imd, back.data(), &nx, &ny)) {
            state.SkipWithError("read failed");
            return;
        }
    }
    for (int r = 0; r < kSide; ++r)
        if (std::memcmp(back.data() + size_t(r) * kSide, pix.data() + size_t(r) * kSide, kSide) != 0) {
            state.SkipWithError("frame came back different");
            return;
        }
    state.SetBytesProcessed(state.iterations() * int64_t(back.size()));
}
BENCHMARK(BM_ReadFrameBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawWrite(benchmark::State &state)
{
    RawPair raw;
    raw_write(state, raw, test_image());
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawRead(benchmark::State &state)
{
    RawPair raw;
    raw_read(state, raw);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same raw blocks to the server: what the server itself costs.
void BM_ServerRawWrite(benchmark::State &state)
{
    RawPair raw(served().server.socket_path());
    raw_write(state, raw, test_image());
}
BENCHMARK(BM_ServerRawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServerRawRead(benchmark::State &state)
{
    RawPair raw(served().server.socket_path());
    raw_read(state, raw);
}
BENCHMARK(BM_ServerRawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.ratio("BM_DisplayImage", {"BM_RawWrite"}, "(goal: at most 1.5)");
    rep.ratio("BM_ReadFrameBuffer", {"BM_RawRead"}, "(goal: at most 1.5)");
    rep.ratio("BM_DisplayImage", {"BM_ServerRawWrite"}, "(the library's share, same server)");
    rep.ratio("BM_ReadFrameBuffer", {"BM_ServerRawRead"}, "(the library's share, same server)");
    benchmark::Shutdown();
    return 0;
}
