// Pixel scaling throughput: the linear and logarithmic transfers on 4096 x 4096
// images of each pixel type, and the zscale range of a float image.
#include "vok.h"

#include <benchmark/benchmark.h>

#include "report.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Two benchmarks share make_image, which fills a buffer with reproducible noise in the requested
// pixel type. BM_Transfer restores its working copy and times only the vok_zscaleImage call by
// hand, while BM_ComputeZscale lets the library time vok_computeZscale on one unchanging buffer.
// Each passes a zeroed VOK that points at a zeroed IMD, with just a few fields set. Both report
// megapixels per second.
constexpr int kSide = 4096;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;

std::size_t elsize(int bitpix)
{
    // 32 and -32 both fall through to 4 bytes; the sign only tells integers from floats.
    return bitpix == 8 ? 1 : bitpix == 16 ? 2 : bitpix == -64 ? 8 : 4;
}

// Sky-like values around 1000 with a spread of a few hundred.
std::vector<unsigned char> make_image(int bitpix)
{
    std::vector<unsigned char> buf(kPixels * elsize(bitpix));
    std::mt19937 rng(1);
    std::normal_distribution<double> sky(1000.0, 300.0);
    for (std::size_t i = 0; i < kPixels; i++) {
        double v = sky(rng);
        unsigned char *d = buf.data() + i * elsize(bitpix);
        switch (bitpix) {
        case 8: {
            // The mask wraps values instead of clamping them: 1000 becomes 232.
            auto p = static_cast<uint8_t>(static_cast<int>(v) & 0xff);
            std::memcpy(d, &p, 1);
            break;
        }
        case 16: {
            auto p = static_cast<int16_t>(v);
            std::memcpy(d, &p, 2);
            break;
        }
        case 32: {
            auto p = static_cast<int32_t>(v);
            std::memcpy(d, &p, 4);
            break;
        }
        case -32: {
            auto p = static_cast<float>(v);
            std::memcpy(d, &p, 4);
            break;
        }
        case -64:
            std::memcpy(d, &v, 8);
            break;
        }
    }
    return buf;
}

void BM_Transfer(benchmark::State &state)
{
    int bitpix = static_cast<int>(state.range(0));
    int ztrans = static_cast<int>(state.range(1));
    const auto pristine = make_image(bitpix);
    auto work = pristine;
    IMD imd{};
    VOK vok{};
    vok.imd = &imd;
    vok.ztrans = ztrans;
    for (auto _ : state) {
        // The conversion is in place: refill outside the timed region (8-bit
        // images pass through unchanged and need no refill).
        if (bitpix != 8)
            std::memcpy(work.data(), pristine.data(), pristine.size());
        // The call takes the address of a pointer, so it gets a local one and the vector's own
        // storage stays out of its reach for reassignment.
        void *p = work.data();
        auto t0 = std::chrono::steady_clock::now();
        // The range 400 to 1600 is the mean of 1000 plus and minus two spreads of 300, so most
        // pixels fall inside it and a few beyond each end.
        vok_zscaleImage(&vok, &p, kSide, kSide, bitpix, 400.0, 1600.0);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work.data());
        // This time is used because TransferArgs sets UseManualTime; without that setting the
        // refill would be counted too.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // The counter is multiplied by the iterations and divided by the time: 16.78 megapixels at 10
    // ms per iteration print as about 1678.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ComputeZscale(benchmark::State &state)
{
    const auto img = make_image(-32);
    IMD imd{};
    VOK vok{};
    vok.imd = &imd;
    vok.contrast = 0.25f;
    vok.nsample = 600;
    vok.nsamplines = -1;
    float z1 = 0, z2 = 0;
    for (auto _ : state) {
        // The same buffer serves each iteration without a refill, which relies on the call only
        // reading the pixels.
        vok_computeZscale(&vok, const_cast<unsigned char *>(img.data()), kSide, kSide, -32, &z1, &z2);
        benchmark::DoNotOptimize(z1);
        benchmark::DoNotOptimize(z2);
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void TransferArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bitpix", "ztrans"});
    // 8-bit images pass through unchanged: nothing to time.
    for (int bitpix : {16, 32, -32, -64})
        for (int zt : {VOK_LINEAR, VOK_LOG})
            b->Args({bitpix, zt});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}   // namespace

BENCHMARK(BM_Transfer)->Apply(TransferArgs);
BENCHMARK(BM_ComputeZscale)->Unit(benchmark::kMicrosecond);

VOK_BENCHMARK_MAIN()
