// Pixel scaling: the three transfers on every pixel type, the in-place
// contract, flipping, and the fast logarithmic path against the formula.
#include "scaling_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using vok::test::make_pixels;
using vok::test::pixel_size;
using vok::test::StackHandle;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Packs the values into pixels of the given type, scales them as one row and returns the output
// bytes. The result replaces the pixels from the front of the same buffer, one byte each, so the
// pointer must come back unchanged.
std::vector<int> scale(int bitpix, int ztrans, double z1, double z2, const std::vector<double> &in)
{
    StackHandle h;
    h.vok.ztrans = ztrans;
    auto buf = make_pixels(bitpix, in);
    void *p = buf.data();
    vok_zscaleImage(&h.vok, &p, static_cast<int>(in.size()), 1, bitpix, z1, z2);
    EXPECT_EQ(p, buf.data());
    return std::vector<int>(buf.begin(), buf.begin() + in.size());
}

struct Case {
    const char *name;
    int bitpix;
    int ztrans;
    double z1, z2;
    std::vector<double> in;
    std::vector<int> out;
};

// Integer pixels are measured from the truncated limits, with a factor taken from the real ones.
// In the first row the factor is 200 / 199.5 = 1.0025, so 250 gives 150 * 1.0025 = 150.4, cut to
// 150, while 100 gives 0, raised to 1. Limits 5.2 and 5.9 are both 5 as integers, so integer
// pixels all become 1, but a float of 5.55 gives 0.35 * 285.7 = 100.
TEST(Transfer, Table)
{
    // Log levels run from 1 to 199: with limits 0 and 999 a pixel of 100 gives log10(100) * 66.67
    // = 133. Unitary keeps the low byte of the integer part, so 300 gives 44 and -1 gives 255. An
    // unknown transfer leaves the pixels as they were, seen here as little-endian bytes.
    const int L = VOK_LINEAR, G = VOK_LOG, U = VOK_UNITARY;
    const Case cases[] = {
        {"linear 16", 16, L, 100.7, 300.2, {100, 250, 300, 50, 30000}, {1, 150, 200, 1, 200}},
        {"linear 16, one integer range", 16, L, 5.2, 5.9, {0, 5, 6, 100, -100}, {1, 1, 1, 1, 1}},
        {"linear 32, one integer range", 32, L, 5.2, 5.9, {0, 5, 6, 100, -100}, {1, 1, 1, 1, 1}},
        {"linear float", -32, L, 5.2, 5.9, {5.55, 5.2, 6.0}, {100, 1, 200}},
        {"linear double", -64, L, 5.2, 5.9, {5.2, 6.0, 5.0}, {1, 200, 1}},
        {"linear 32", 32, L, -10, 190, {-10, 0, 90, 189, 1000000}, {1, 10, 100, 199, 200}},
        {"linear float, equal limits", -32, L, 3, 3, {-5, 3, 1e6}, {1, 1, 1}},
        {"linear 16, limits beyond 2^23", 16, L, 1e9, 2e9, {32767, -32768}, {1, 1}},
        {"linear 32, limits beyond int", 32, L, -3e9, 3e9, {0, 2147483647, -2147483647 - 1}, {100, 171, 28}},
        {"linear 32, huge product", 32, L, 0, 1, {2147483647, -2147483647 - 1, 1}, {200, 1, 200}},
        {"linear float, huge product",
         -32,
         L,
         0,
         1e-30,
         {1e10, -1e10, 3e38, kInf, -kInf},
         {200, 1, 200, 200, 1}},
        {"linear double, beyond float", -64, L, 0, 1, {1e300, -1e300}, {200, 1}},
        {"linear reversed range", 16, L, 200, 0, {0, 100, 200, 300}, {200, 100, 1, 1}},
        {"log float in one integer", -32, G, 0.2, 0.8, {0.2, 0.5, 0.8, 100}, {1, 1, 1, 1}},
        {"log double in one integer", -64, G, 0.2, 0.8, {0.2, 0.5, 0.8, 100}, {1, 1, 1, 1}},
        {"log 32", 32, G, 0, 999, {0, 10, 100, 999, 5000}, {1, 66, 133, 199, 199}},
        {"log 16", 16, G, 0, 999, {0, 10, 100, 999, 5000}, {1, 66, 133, 199, 199}},
        {"log float", -32, G, 0, 999, {0, 10, 100, 999, 5000, -3}, {1, 66, 133, 199, 199, 1}},
        {"log double", -64, G, 0, 999, {0, 10, 100, 999, 5000, -3}, {1, 66, 133, 199, 199, 1}},
        {"log 32 huge", 32, G, 0, 1, {2147483647, -2147483647 - 1}, {199, 1}},
        {"unitary 16", 16, U, 0, 1, {300, -1, 0, 255}, {44, 255, 0, 255}},
        {"unitary 32", 32, U, 0, 1, {0x12345678, -2, 256}, {0x78, 254, 0}},
        {"unitary float", -32, U, 0, 1, {257.9, -0.5, -1.5, 3e9, -3e9}, {1, 0, 255, 0, 0}},
        {"unitary double", -64, U, 0, 1, {257.9, -0.5, -1.5, 4294967297.0, 1e30}, {1, 0, 255, 1, 0}},
        {"unknown transfer", 16, 7, 0, 1, {0x0102, 0x0304}, {0x02, 0x01}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scale(c.bitpix, c.ztrans, c.z1, c.z2, c.in), c.out) << c.name;
}

// NaN pixels: the lowest display value under linear and log, 0 under
// unitary (they have no integer part).
TEST(Transfer, NaNPixels)
{
    for (int bitpix : {-32, -64}) {
        EXPECT_EQ(scale(bitpix, VOK_LINEAR, 0, 100, {kNaN}), std::vector<int>{1});
        EXPECT_EQ(scale(bitpix, VOK_LOG, 0, 100, {kNaN}), std::vector<int>{1});
        EXPECT_EQ(scale(bitpix, VOK_UNITARY, 0, 100, {kNaN}), std::vector<int>{0});
    }
    // A NaN limit makes every pixel the lowest value.
    EXPECT_EQ(scale(-32, VOK_LINEAR, kNaN, 100, {5, 50}), (std::vector<int>{1, 1}));
    EXPECT_EQ(scale(16, VOK_LOG, 0, kNaN, {5, 50}), (std::vector<int>{1, 1}));
}

// 8-bit pixels already take one byte, so no transfer touches them, but the limits must still be
// recorded in both structures.
TEST(Transfer, BytesPassThroughButTheRangeIsSet)
{
    for (int zt : {VOK_UNITARY, VOK_LINEAR, VOK_LOG}) {
        StackHandle h;
        h.vok.ztrans = zt;
        std::vector<unsigned char> buf = {0, 1, 200, 255, 17};
        auto orig = buf;
        void *p = buf.data();
        vok_zscaleImage(&h.vok, &p, 5, 1, 8, 12.5, 99.25);
        EXPECT_EQ(buf, orig);
        EXPECT_EQ(h.vok.z1, 12.5f);
        EXPECT_EQ(h.vok.z2, 99.25f);
        EXPECT_EQ(h.imd.z1, 12.5f);
        EXPECT_EQ(h.imd.z2, 99.25f);
    }
}

TEST(Transfer, OnlyTheFirstBytesChange)
{
    // 16-bit, 3 x 2 pixels: bytes 6..11 keep the second half of the pixels.
    std::vector<double> v = {100, 200, 300, 400, 500, 600};
    // The transfer is the handle's default, and the expected bytes are linear: 200 / 1000 = 0.2 a
    // unit, so 100 gives 20 and 600 gives 120.
    auto buf = make_pixels(16, v);
    auto orig = buf;
    StackHandle h;
    void *p = buf.data();
    vok_zscaleImage(&h.vok, &p, 3, 2, 16, 0, 1000);
    EXPECT_EQ(std::vector<int>(buf.begin(), buf.begin() + 6), (std::vector<int>{20, 40, 60, 80, 100, 120}));
    EXPECT_TRUE(std::equal(buf.begin() + 6, buf.end(), orig.begin() + 6));
}

TEST(Transfer, UnknownCodesAndEmptyImagesLeaveTheBytes)
{
    StackHandle h;
    // Room for 4 x 2 pixels even at 8 bytes each, the widest code tried below.
    std::vector<unsigned char> buf(64);
    for (int i = 0; i < 64; i++)
        buf[i] = static_cast<unsigned char>(i * 7);
    auto orig = buf;
    void *p = buf.data();
    for (int bitpix : {64, 0, 24, -16})
        vok_zscaleImage(&h.vok, &p, 4, 2, bitpix, 0, 10);
    vok_zscaleImage(&h.vok, &p, 0, 5, 16, 0, 10);
    vok_zscaleImage(&h.vok, &p, 5, -1, 16, 0, 10);
    EXPECT_EQ(buf, orig);
    // A null image, directly or behind the pointer, has no result to compare; the calls need only
    // return.
    void *null = nullptr;
    vok_zscaleImage(&h.vok, &null, 4, 4, 16, 0, 10);
    vok_zscaleImage(&h.vok, nullptr, 4, 4, 16, 0, 10);
}

TEST(Flip, ReversesRows)
{
    std::vector<unsigned char> r3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    vok_flip(r3.data(), 3, 3);
    EXPECT_EQ(r3, (std::vector<unsigned char>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    std::vector<unsigned char> r4 = {1, 2, 3, 4, 5, 6, 7, 8};
    vok_flip(r4.data(), 2, 4);
    EXPECT_EQ(r4, (std::vector<unsigned char>{7, 8, 5, 6, 3, 4, 1, 2}));
    std::vector<unsigned char> r1 = {1, 2, 3};
    vok_flip(r1.data(), 3, 1);
    EXPECT_EQ(r1, (std::vector<unsigned char>{1, 2, 3}));
    // Rows longer than the block the swap goes through, odd row count.
    const int nx = 10001, ny = 5;
    std::vector<unsigned char> wide(static_cast<size_t>(nx) * ny);
    // Successive rows start 7 * 10001 + 1 = 70008 higher, which is 120 modulo 256, so the five
    // rows begin with 0, 120, 240, 104 and 224 and none can pass for another.
    for (size_t i = 0; i < wide.size(); i++)
        wide[i] = static_cast<unsigned char>(i * 7 + i / nx);
    std::vector<unsigned char> flipped = wide;
    vok_flip(flipped.data(), nx, ny);
    for (int y = 0; y < ny; y++)
        EXPECT_TRUE(std::equal(flipped.begin() + static_cast<long>(y) * nx,
                               flipped.begin() + static_cast<long>(y + 1) * nx,
                               wide.begin() + static_cast<long>(ny - 1 - y) * nx))
            << "row " << y;
}

// The transfers written out pixel by pixel, as a reference.
int ref_display(double x)
{
    // NaN would pass through clamp, and its cast to int is undefined, so it is handled first.
    // Clamping before the cast does the same service for infinities.
    if (std::isnan(x))
        return 1;
    return static_cast<int>(std::clamp(std::trunc(x), 1.0, 200.0));
}

int ref_log_level(double t)
{
    // Written as a negation so that NaN, for which >= is false, becomes 1 as well.
    if (!(t >= 1.0))
        t = 1.0;
    if (t > 1000.0)
        t = 1000.0;
    // At t = 1000 the product is 3 * 66.666664, just under 200, so the top level is 199; at t = 1
    // it is 0, raised to 1.
    int v = static_cast<int>(double{66.666664f} * static_cast<float>(std::log10(t)));
    return std::clamp(v, 1, 200);
}

// Rounding decides on which side of a step a pixel falls, so the reference fixes the precision for
// each type: single for float pixels, and for doubles a difference taken in double, which linear
// then rounds to single and log keeps as it is.
int ref_pixel(int bitpix, int zt, float z1, float z2, double p)
{
    bool is_float = bitpix < 0;
    // Limits are cut towards zero. In 64 bits the difference of an int pixel and a limit beyond
    // int, such as 3e9, does not overflow.
    long long i1 = static_cast<long long>(z1), i2 = static_cast<long long>(z2);
    float d;
    double dd;
    if (is_float) {
        d = bitpix == -32 ? static_cast<float>(p) - z1 : static_cast<float>(p - z1);
        dd = bitpix == -32 ? d : p - z1;
    } else {
        d = static_cast<float>(static_cast<long long>(p) - i1);
        dd = d;
    }
    if (zt == VOK_LINEAR) {
        // Equal limits would divide by zero; a factor of 0 sends every pixel to 1, including an
        // infinite one, whose product with 0 is NaN. For integer types the range already counts as
        // empty when both limits cut to the same integer.
        bool empty = is_float ? z1 == z2 : i1 == i2;
        float s = empty ? 0.0f : static_cast<float>(200.0 / (z2 - z1));
        return ref_display(static_cast<double>(d * s));
    }
    // Log compares the cut limits for float pixels too, so 0.2 and 0.8 form an empty range here
    // though not under linear.
    float s = i1 == i2 ? 0.0f : static_cast<float>(999.0 / (z2 - z1));
    return ref_log_level(bitpix == -64 ? dd * s : static_cast<double>(d * s));
}

// Random arrays of every type through both transfers: every output is in
// range and equals the pixel-by-pixel reference, on sizes around the block
// length and on 16-bit images large enough for the lookup table.
TEST(Transfer, RandomArraysMatchReference)
{
    std::mt19937_64 rng(42);
    const int sizes[] = {1, 255, 256, 257, 1000, 300000};
    for (int bitpix : {16, 32, -32, -64}) {
        for (int zt : {VOK_LINEAR, VOK_LOG}) {
            for (int n : sizes) {
                std::uniform_real_distribution<double> lim(-2000, 2000);
                // Drawn independently, so z1 may exceed z2 and reversed ranges are tried as well.
                float z1 = static_cast<float>(lim(rng)), z2 = static_cast<float>(lim(rng));
                if (n == 257)
                    z2 = z1 + 0.001f;   // a very steep range
                double range = bitpix == 16 ? 32767 : bitpix == 32 ? 2147483647.0 : 1e6;
                std::uniform_real_distribution<double> val(-range, range);
                std::uniform_real_distribution<double> near(std::min(z1, z2) - 10, std::max(z1, z2) + 10);
                std::vector<double> in(n);
                // One pixel in three comes from the wide range of its type; the others lie between
                // the limits or within 10 of them, since otherwise most would saturate at either
                // end.
                for (int i = 0; i < n; i++)
                    in[i] = (i % 3) ? near(rng) : val(rng);
                if (bitpix < 0 && n > 10) {
                    in[1] = kNaN, in[2] = kInf, in[3] = -kInf, in[4] = -0.0;
                    if (bitpix == -64)
                        in[5] = 1e300;
                }
                // The reference must see the pixel that is stored in the buffer, so fractions are
                // dropped here, and for float pixels the values are rounded to single precision
                // below.
                if (bitpix > 0)
                    for (auto &v : in)
                        v = std::trunc(v);
                if (bitpix == -32)
                    for (auto &v : in)
                        v = static_cast<float>(v);
                StackHandle h;
                h.vok.ztrans = zt;
                auto buf = make_pixels(bitpix, in);
                void *p = buf.data();
                vok_zscaleImage(&h.vok, &p, n, 1, bitpix, z1, z2);
                int hi = zt == VOK_LINEAR ? 200 : 199;
                int bad = 0;
                for (int i = 0; i < n && bad < 5; i++) {
                    int got = buf[i];
                    int want = ref_pixel(bitpix, zt, z1, z2, in[i]);
                    if (got < 1 || got > hi || got != want) {
                        bad++;
                        ADD_FAILURE()
                            << "bitpix " << bitpix << " zt " << zt << " n " << n << " z1 " << z1 << " z2 "
                            << z2 << " pixel " << in[i] << ": " << got << " want " << want;
                    }
                }
            }
        }
    }
}

// The logarithmic level, straight from its formula: the single-precision
// log10 times the single-precision multiplier, the product taken exactly
// (rounded to single precision it would reach 200 at t = 1000).
//
// With z1 = 0 and z2 = 999 the log factor is 1, so a float pixel is the t
// of the formula itself: every float from 1 to 1000 is checked.
TEST(LogTransfer, EveryFloatMatchesFormula)
{
    // The bit patterns of positive floats increase with their values, so counting through the
    // integers visits each float once: 83492865 of them, in 80 chunks.
    const uint32_t first = std::bit_cast<uint32_t>(1.0f), last = std::bit_cast<uint32_t>(1000.0f);
    constexpr uint32_t kChunk = 1u << 20;
    std::vector<float> buf(kChunk);
    StackHandle h;
    h.vok.ztrans = VOK_LOG;
    long mismatches = 0;
    for (uint64_t b = first; b <= last; b += kChunk) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, last - b + 1));
        for (uint32_t i = 0; i < n; i++)
            buf[i] = std::bit_cast<float>(static_cast<uint32_t>(b + i));
        // Scaling overwrites buf, so the inputs are kept for the formula.
        std::vector<float> in(buf.begin(), buf.begin() + n);
        void *p = buf.data();
        vok_zscaleImage(&h.vok, &p, static_cast<int>(n), 1, -32, 0, 999);
        const auto *out = reinterpret_cast<const unsigned char *>(buf.data());
        for (uint32_t i = 0; i < n; i++) {
            int want =
                std::max(1, static_cast<int>(double{66.666664f} *
                                             static_cast<float>(std::log10(static_cast<double>(in[i])))));
            if (out[i] != want && mismatches++ < 5)
                ADD_FAILURE() << "t " << in[i] << ": " << int(out[i]) << " want " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Doubles cannot all be tried: the steps of the formula (found here by
// bisection), their neighbours, the table's cell edges and random values.
TEST(LogTransfer, DoublesAroundEveryStepMatchFormula)
{
    auto level = [](double t) {
        return static_cast<int>(double{66.666664f} * static_cast<float>(std::log10(t)));
    };
    std::vector<double> probe;
    const uint64_t lo = std::bit_cast<uint64_t>(1.0), hi = std::bit_cast<uint64_t>(1000.0);
    for (int k = 1; k <= 199; k++) {
        uint64_t a = lo, b = hi;
        // a and b close in on the smallest double whose level is at least k: b satisfies that
        // throughout, as level(1000) is 199, and values below a do not. The search works on bit
        // patterns, so it ends on an exact double; for k = 100 that lies near 10 to the power 1.5,
        // about 31.6.
        while (a < b) {
            uint64_t m = a + (b - a) / 2;
            if (level(std::bit_cast<double>(m)) >= k)
                b = m;
            else
                a = m + 1;
        }
        for (int d = -4; d <= 4; d++)
            probe.push_back(std::bit_cast<double>(a + d));
    }
    for (int e = 0; e < 10; e++)
        for (int j = 0; j < 64; j++) {
            // e picks one of the ten powers of two from 1 to 512 and j one of 64 equal parts above
            // it, through the top six mantissa bits: e = 0 and j = 32 is 1.5.
            uint64_t edge = lo + (static_cast<uint64_t>(e) << 52) + (static_cast<uint64_t>(j) << 46);
            for (int d = -2; d <= 2; d++)
                probe.push_back(std::bit_cast<double>(edge + d));
        }
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> any(1.0, 1000.0);
    for (int i = 0; i < 200000; i++)
        probe.push_back(any(rng));
    probe.push_back(1000.0);
    probe.push_back(1.0);

    StackHandle h;
    h.vok.ztrans = VOK_LOG;
    std::vector<double> buf = probe;
    void *p = buf.data();
    vok_zscaleImage(&h.vok, &p, static_cast<int>(buf.size()), 1, -64, 0, 999);
    const auto *out = reinterpret_cast<const unsigned char *>(buf.data());
    long mismatches = 0;
    for (std::size_t i = 0; i < probe.size(); i++) {
        // Some probes fall outside the range, such as the neighbours below 1 and cell edges up to
        // 1016; the scaling clamps them, so the formula is given the clamped value.
        double t = std::min(1000.0, std::max(1.0, probe[i]));
        int want = std::max(1, level(t));
        if (out[i] != want && mismatches++ < 5)
            ADD_FAILURE() << "t " << probe[i] << ": " << int(out[i]) << " want " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

}   // namespace
