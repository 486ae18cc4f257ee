// The fast logarithmic level: the margin of its approximation (which is what
// makes doubles exact, since they cannot all be tried), the 32-bit lanes
// whose integer offset overflows, and the kernel the variants without
// AVX-512 run (this machine's library may never take it).
#include "scaling/transfer.h"
#include "scaling_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using vok::test::make_pixels;
using vok::test::StackHandle;

namespace {

using namespace vok::scaling;

// A truncated approximation is trusted when it lies at least kLogHalfBand
// steps from an integer; that is exact as long as its error plus the
// single-precision rounding of log10 in the exact level (under 0.06 step) and
// the roundings of a double pixel's offset and t to single precision (under
// 0.03 step) stays below kLogHalfBand steps.
// Every float between the clamp points is tried.
TEST(LogLevel, ApproximationStaysInsideItsBand)
{
    const uint32_t first = std::bit_cast<uint32_t>(kLogSure1), last = std::bit_cast<uint32_t>(kLogSure199);
    double worst = 0;
    for (uint32_t b = first; b <= last; b++) {
        float t = std::bit_cast<float>(b);
        float y;
        log_level_approx(t, y);
        double truth =
            static_cast<double>(kLogMul) * std::log10(static_cast<double>(t)) * kLogStep + kLogHalfBand;
        worst = std::max(worst, std::fabs(static_cast<double>(y) - truth));
    }
    EXPECT_LT(worst, kLogHalfBand - 0.1) << "steps";
}

// Pixels near the ends of the 32-bit range against a limit of the other sign:
// the 32-bit difference overflows, and those lanes must still get the level
// of the exact difference.
TEST(LogLevel, Int32OffsetsBeyondTheIntegerRange)
{
    struct Range {
        float z1, z2;
    };
    for (Range r : {Range{-2.0e9f, 2.1e9f}, Range{2.0e9f, -2.1e9f}, Range{-1.5e9f, 2.147e9f}}) {
        std::vector<double> in;
        for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 1234567)
            in.push_back(static_cast<double>(v));
        for (int d = 0; d < 300; d++) {
            in.push_back(static_cast<double>(INT32_MAX - d * 1000));
            in.push_back(static_cast<double>(INT32_MIN + d * 1000));
        }
        StackHandle h;
        h.vok.ztrans = VOK_LOG;
        auto buf = make_pixels(32, in);
        void *p = buf.data();
        vok_zscaleImage(&h.vok, &p, static_cast<int>(in.size()), 1, 32, r.z1, r.z2);
        double i1 = std::trunc(static_cast<double>(r.z1));
        float s = static_cast<float>(999.0 / static_cast<double>(r.z2 - r.z1));
        int bad = 0;
        for (std::size_t i = 0; i < in.size() && bad < 5; i++) {
            double t = static_cast<double>(static_cast<float>(in[i] - i1) * s);
            t = std::min(1000.0, std::max(1.0, t));
            int want = std::max(1, static_cast<int>(double{66.666664f} * static_cast<float>(std::log10(t))));
            if (buf[i] != want) {
                bad++;
                ADD_FAILURE() << "z1 " << r.z1 << " pixel " << in[i] << ": " << int(buf[i]) << " want "
                              << want;
            }
        }
    }
}

// Double pixels placed around every step of the level, through ranges of
// very different offsets and factors, and values far outside any range.
TEST(LogLevel, DoublePixelsAroundEveryStepThroughAnyRange)
{
    struct Range {
        float z1, z2;
    };
    auto reference = [](double t) {
        t = std::min(1000.0, std::max(1.0, t));
        return std::max(1, static_cast<int>(double{66.666664f} * static_cast<float>(std::log10(t))));
    };
    for (Range r : {Range{400.0f, 1600.0f}, Range{0.25f, 7.5f}, Range{-1.0e6f, 3.7e7f},
                    Range{1.0e31f, 3.0e31f}, Range{-1.0e36f, 1.0e37f}, Range{1600.0f, 400.0f}}) {
        const double z1 = r.z1;
        const double s = static_cast<float>(999.0 / static_cast<double>(r.z2 - r.z1));
        std::vector<double> in;
        const uint64_t lo = std::bit_cast<uint64_t>(1.0), hi = std::bit_cast<uint64_t>(1000.0);
        for (int k = 2; k <= 199; k++) {
            uint64_t a = lo, b = hi;
            while (a < b) {
                uint64_t m = a + (b - a) / 2;
                if (reference(std::bit_cast<double>(m)) >= k)
                    b = m;
                else
                    a = m + 1;
            }
            double p = z1 + std::bit_cast<double>(a) / s;
            for (int d = -40; d <= 40; d++)
                in.push_back(p + d * std::fabs(p) * 0x1p-52);
        }
        for (double v : {1e300, -1e300, 1e39, -1e39, 0.0})
            in.push_back(v);
        StackHandle h;
        h.vok.ztrans = VOK_LOG;
        std::vector<double> buf = in;
        void *p = buf.data();
        vok_zscaleImage(&h.vok, &p, static_cast<int>(in.size()), 1, -64, r.z1, r.z2);
        const auto *out = reinterpret_cast<const unsigned char *>(buf.data());
        int bad = 0;
        for (std::size_t i = 0; i < in.size() && bad < 5; i++) {
            int want = reference((in[i] - z1) * s);
            if (out[i] != want) {
                bad++;
                ADD_FAILURE() << "z1 " << r.z1 << " pixel " << in[i] << ": " << int(out[i]) << " want "
                              << want;
            }
        }
    }
}

int formula(double t)
{
    t = std::min(1000.0, std::max(1.0, t));
    return std::max(1, static_cast<int>(double{66.666664f} * static_cast<float>(std::log10(t))));
}

// The kernel of the other variants, run here directly (its exact lookups
// through the formula rather than the library's table): every float from 1
// to 1000 and a little beyond both ends, and the doubles next to every step.
TEST(LogLevel, PortableKernelMatchesFormula)
{
    LogTable narrow{};
    narrow.top = log_level_reference(kLogMax);

    LogKernel<float, false> kf{0.0, 0.0f, 1.0f, &narrow};
    const uint32_t first = std::bit_cast<uint32_t>(0.5f), last = std::bit_cast<uint32_t>(1100.0f);
    constexpr uint32_t kChunk = 1u << 20;
    std::vector<float> buf(kChunk), in(kChunk);
    long mismatches = 0;
    for (uint64_t b = first; b <= last; b += kChunk) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, last - b + 1));
        for (uint32_t i = 0; i < n; i++)
            in[i] = buf[i] = std::bit_cast<float>(static_cast<uint32_t>(b + i));
        map_in_place<float>(buf.data(), n, kf);
        const auto *out = reinterpret_cast<const unsigned char *>(buf.data());
        for (uint32_t i = 0; i < n; i++)
            if (out[i] != formula(in[i]) && mismatches++ < 5)
                ADD_FAILURE() << "t " << in[i] << ": " << int(out[i]) << " want " << formula(in[i]);
    }
    EXPECT_EQ(mismatches, 0);

    std::vector<double> probe;
    const uint64_t lo = std::bit_cast<uint64_t>(1.0), hi = std::bit_cast<uint64_t>(1000.0);
    for (int k = 2; k <= 199; k++) {
        uint64_t a = lo, b = hi;
        while (a < b) {
            uint64_t m = a + (b - a) / 2;
            if (formula(std::bit_cast<double>(m)) >= k)
                b = m;
            else
                a = m + 1;
        }
        for (int d = -4; d <= 4; d++)
            probe.push_back(std::bit_cast<double>(a + d));
    }
    std::vector<double> dbuf = probe;
    LogKernel<double, false> kd{0.0, 0.0f, 1.0f, &narrow};
    map_in_place<double>(dbuf.data(), dbuf.size(), kd);
    const auto *out = reinterpret_cast<const unsigned char *>(dbuf.data());
    for (std::size_t i = 0; i < probe.size(); i++)
        EXPECT_EQ(out[i], formula(probe[i])) << "t " << probe[i];
}

}   // namespace
