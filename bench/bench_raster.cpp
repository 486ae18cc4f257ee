// A 2048x2048 frame displayed on and read back from vok-server through the
// library, beside the same blocks moved over a bare socketpair whose other
// end only consumes them (or answers reads); prints library / raw.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "display/packet.h"
#include "raw_blocks.h"
#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::ServerProcess;
using vok::test::TempDir;
using namespace vok::bench;

std::vector<unsigned char> test_image()
{
    std::vector<unsigned char> f(size_t(kSide) * kSide);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<unsigned char>(i % 199 + 1);
    return f;
}

// The library against a server on a 2048x2048 configuration.
struct Served {
    TempDir dir;
    std::string dornrc = dir.write("dornrc", "1 2 2048 2048\n");
    ServerProcess server{[this] {
        ServerProcess::Options o;
        o.dornrc = dornrc;
        return o;
    }()};
    IMDPtr imd = nullptr;

    Served()
    {
        setenv("DORNRC", dornrc.c_str(), 1);
        std::string spec = server.spec();
        if (server.ready())
            imd = imd_open(spec.data());
    }
    ~Served() { imd_close(imd); }
};

Served &served()
{
    static Served s;
    return s;
}

// One line read: the server has taken everything sent before it.
bool sync_with(IMDPtr imd)
{
    std::vector<unsigned char> line(kSide);
    return imd_readLine(imd, line.data(), kSide, 0, 0) == 0;
}

void BM_DisplayImage(benchmark::State &state)
{
    IMDPtr imd = served().imd;
    if (!imd) {
        state.SkipWithError("vok-server did not start");
        return;
    }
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
    IMDPtr imd = served().imd;
    if (!imd) {
        state.SkipWithError("vok-server did not start");
        return;
    }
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

}  // namespace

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
