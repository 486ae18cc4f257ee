// One vok_displayPix of a 2048x2048 float image with zscale on vok-server,
// beside its two halves alone in the same run: the scaling, and the raw
// transfer of the frame's blocks; prints whole / (scaling + transfer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "raw_blocks.h"
#include "support/server_process.h"
#include "vok.h"

namespace {

using namespace vok::bench;
using vok::test::ServerProcess;
using vok::test::TempDir;

std::vector<float> sky()
{
    std::vector<float> f(size_t(kSide) * kSide);
    unsigned s = 12345;
    for (size_t i = 0; i < f.size(); ++i) {
        s = s * 1103515245u + 12345u;
        f[i] = 1000.0f + float(i % kSide) * 0.05f + float((s >> 16) % 200) * 0.1f;
    }
    for (int k = 0; k < 200; ++k)
        f[(size_t(k) * 7919 * 13) % f.size()] += 5000.0f;
    return f;
}

struct Served {
    TempDir dir;
    std::string dornrc = dir.write("dornrc", "1 2 2048 2048\n");
    ServerProcess server{[this] {
        ServerProcess::Options o;
        o.dornrc = dornrc;
        return o;
    }()};
    VOKPtr vok = nullptr;

    Served()
    {
        setenv("DORNRC", dornrc.c_str(), 1);
        std::string spec = server.spec();
        if (server.ready())
            vok = vok_open(spec.data());
    }
    ~Served() { vok_close(vok); }
};

Served &served()
{
    static Served s;
    return s;
}

void BM_DisplayPix(benchmark::State &state)
{
    VOKPtr vok = served().vok;
    if (!vok) {
        state.SkipWithError("vok-server did not start");
        return;
    }
    const std::vector<float> image = sky();
    std::vector<float> work(image.size());
    std::vector<unsigned char> line(kSide);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), image.data(), image.size() * sizeof(float));
        state.ResumeTiming();
        if (vok_displayPix(vok, work.data(), kSide, kSide, -32, 1, FB_AUTO, 1) ||
            imd_readLine(vok->imd, line.data(), kSide, 0, 0)) {   // the server has taken it all
            state.SkipWithError("display failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(image.size()));
}
BENCHMARK(BM_DisplayPix)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScalingAlone(benchmark::State &state)
{
    VOKPtr vok = served().vok;
    if (!vok) {
        state.SkipWithError("vok-server did not start");
        return;
    }
    const std::vector<float> image = sky();
    std::vector<float> work(image.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), image.data(), image.size() * sizeof(float));
        state.ResumeTiming();
        float z1, z2;
        void *p = work.data();
        vok_computeZscale(vok, p, kSide, kSide, -32, &z1, &z2);
        vok_zscaleImage(vok, &p, kSide, kSide, -32, z1, z2);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(image.size()));
}
BENCHMARK(BM_ScalingAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTransferAlone(benchmark::State &state)
{
    RawPair raw;
    std::vector<unsigned char> frame(size_t(kSide) * kSide, 100);
    raw_write(state, raw, frame);
}
BENCHMARK(BM_RawTransferAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.ratio("BM_DisplayPix", {"BM_ScalingAlone", "BM_RawTransferAlone"}, "(goal: at most 1.3)");
    benchmark::Shutdown();
    return 0;
}
