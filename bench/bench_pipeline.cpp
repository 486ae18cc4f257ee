// One vok_displayPix of a 2048x2048 float image with zscale on vok-server,
// beside its two halves alone in the same run: the scaling, and the raw
// transfer of the frame's blocks; prints whole / (scaling + transfer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_server.h"
#include "raw_blocks.h"
#include "vok.h"

namespace {

using namespace vok::bench;

// The seed is fixed, so BM_DisplayPix and BM_ScalingAlone scale identical pixels and their times
// can be compared.
std::vector<float> sky()
{
    std::vector<float> f(size_t(kSide) * kSide);
    unsigned s = 12345;
    for (size_t i = 0; i < f.size(); ++i) {
        s = s * 1103515245u + 12345u;
        // The column ramp adds up to 102.35 and the noise up to 19.9, so the background runs from
        // 1000 to about 1122.
        f[i] = 1000.0f + float(i % kSide) * 0.05f + float((s >> 16) % 200) * 0.1f;
    }
    // The step 7919 * 13 = 102947 is odd and the image has 2^22 pixels, so the 200 bright pixels
    // fall on distinct positions.
    for (int k = 0; k < 200; ++k)
        f[(size_t(k) * 7919 * 13) % f.size()] += 5000.0f;
    return f;
}

using Served = ServedHandle<VOK, vok_open, vok_close>;

Served &served()
{
    return Served::once();
}

// Scaling works in place: each iteration starts again from the image,
// off the clock.
void fresh_copy(benchmark::State &state, const std::vector<float> &image, std::vector<float> &work)
{
    state.PauseTiming();
    // Copies image.size() floats, so work must already be at least that long.
    std::memcpy(work.data(), image.data(), image.size() * sizeof(float));
    state.ResumeTiming();
}

void BM_DisplayPix(benchmark::State &state)
{
    VOKPtr vok = served_or_skip(state, served().handle);
    if (!vok)
        return;
    const std::vector<float> image = sky();
    std::vector<float> work(image.size());
    std::vector<unsigned char> line(kSide);
    for (auto _ : state) {
        fresh_copy(state, image, work);
        // The line is read only if the display returned 0. Waiting for its reply keeps the
        // server's share of the transfer inside the timed region.
        if (vok_displayPix(vok, work.data(), kSide, kSide, -32, 1, FB_AUTO, 1) ||
            imd_readLine(vok->imd, line.data(), kSide, 0, 0)) {   // the server has taken it all
            state.SkipWithError("display failed");
            return;
        }
    }
    // The rate counts 4.19 Mpixel per iteration: at 20 ms each it shows about 210 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(image.size()) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time, because the server works in another process, whose CPU time would not be counted
// here.
BENCHMARK(BM_DisplayPix)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScalingAlone(benchmark::State &state)
{
    VOKPtr vok = served_or_skip(state, served().handle);
    if (!vok)
        return;
    const std::vector<float> image = sky();
    std::vector<float> work(image.size());
    for (auto _ : state) {
        fresh_copy(state, image, work);
        float z1, z2;
        // vok_zscaleImage takes the address of the pointer, so it gets a local one; work still
        // owns the memory.
        void *p = work.data();
        // Must come first: it fills z1 and z2, which the scaling then uses.
        vok_computeZscale(vok, p, kSide, kSide, -32, &z1, &z2);
        vok_zscaleImage(vok, &p, kSide, kSide, -32, z1, z2);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(image.size()) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScalingAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTransferAlone(benchmark::State &state)
{
    RawPair raw;
    std::vector<unsigned char> frame(size_t(kSide) * kSide, 100);
    raw_write(state, raw, frame);
}
BENCHMARK(BM_RawTransferAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Runs after the benchmarks, whose times it needs: 30 ms against 15 + 10 ms would give 1.2.
    rep.ratio("BM_DisplayPix", {"BM_ScalingAlone", "BM_RawTransferAlone"}, "(goal: at most 1.3)");
    benchmark::Shutdown();
    return 0;
}
