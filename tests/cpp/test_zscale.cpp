// zscale: sampling grid, fit with rejection, and the range it gives.
#include "scaling_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using vok::test::make_pixels;
using vok::test::StackHandle;

namespace {

// Checks the zscale code at two levels: the helpers for sampling, line fitting, rejection and
// sigma on their own, then the range that vok_zscale and vok_computeZscale give for small images
// whose sample can be worked out by hand. Pixel values start as doubles, make_pixels packs them
// for a bitpix, and sample_of turns the sampler's C buffer into a vector. Two globals carry state
// between calls: vok_debug, which its test saves and restores, and the flag near the end that
// makes malloc and calloc fail, which is raised around one call at a time.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each value equals its own row-major index, so 42 can only come from row 4, column 2. The top
// value, 99, still fits a signed byte, which lets bitpix 8 share the expected values of the wider
// types.
std::vector<double> ramp10()
{
    std::vector<double> v(100);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            v[y * 10 + x] = 10 * y + x;
    return v;
}

// The caller owns the buffer sampleImage hands back, so it is copied and then freed here. A zero
// or negative count becomes an empty vector; a pointer left null is fine, as adding 0 to it and
// freeing it are both defined.
std::vector<float> sample_of(std::vector<unsigned char> &pix, int bitpix, int nx, int ny, int optsz, int len)
{
    float *s = nullptr;
    int n = sampleImage(pix.data(), bitpix, &s, nx, ny, optsz, len);
    std::vector<float> out(s, s + (n > 0 ? n : 0));
    std::free(s);
    return out;
}

TEST(SampleImage, RampTakesEveryOtherRowAndColumn)
{
    std::vector<float> want;
    // Rows and columns 0, 2, 4, 6 and 8 give 25 values, though 600 are asked for: the image is too
    // small for more at a step of 2.
    for (int y = 0; y < 10; y += 2)
        for (int x = 0; x < 10; x += 2)
            want.push_back(static_cast<float>(10 * y + x));
    for (int bitpix : {8, 16, 32, -32, -64}) {
        auto pix = make_pixels(bitpix, ramp10());
        EXPECT_EQ(sample_of(pix, bitpix, 10, 10, 600, 25), want) << "bitpix " << bitpix;
    }
}

TEST(SampleImage, LastRowIsNeverSampled)
{
    // Two rows: only the first; three rows: still only the first.
    std::vector<double> v = {1, 2, 3, 4, 5, 6, 101, 102, 103, 104, 105, 106, 201, 202, 203, 204, 205, 206};
    auto two = make_pixels(16, {v.begin(), v.begin() + 12});
    EXPECT_EQ(sample_of(two, 16, 6, 2, 600, 25), (std::vector<float>{1, 3, 5}));
    // Row 2 lies on the step-2 grid but is also the last row, so a changed loop bound would show
    // up here as extra values from 201 on.
    auto three = make_pixels(16, v);
    EXPECT_EQ(sample_of(three, 16, 6, 3, 600, 25), (std::vector<float>{1, 3, 5}));
}

// 200 wraps to 200 - 256 = -56, and a 4 x 2 image yields two values: columns 0 and 2 of the first
// row.
TEST(SampleImage, BytesAreSigned)
{
    auto pix = make_pixels(8, std::vector<double>(8, 200));
    EXPECT_EQ(sample_of(pix, 8, 4, 2, 600, 25), (std::vector<float>{-56, -56}));
}

TEST(SampleImage, OneRowAndUnknownTypesGiveNothing)
{
    auto row = make_pixels(16, {1, 2, 3, 4});
    EXPECT_TRUE(sample_of(row, 16, 4, 1, 600, 25).empty());
    auto pix = make_pixels(32, ramp10());
    EXPECT_TRUE(sample_of(pix, 64, 10, 10, 600, 25).empty());
    EXPECT_TRUE(sample_of(pix, 32, 0, 10, 600, 25).empty());
    // Starting from -1 shows that 0 was really written when the sample is empty, not left over.
    float z1 = -1, z2 = -1;
    vok_zscale(pix.data(), 10, 10, 64, &z1, &z2, 0.25, 600, 25);
    EXPECT_EQ(z1, 0.0f);
    EXPECT_EQ(z2, 0.0f);
}

// The range ends at 88, not at the image's maximum of 99, because row 9 and column 9 are off the
// sampling grid.
TEST(Zscale, RampGivesZeroTo88)
{
    for (int bitpix : {16, 32, -32, -64}) {
        auto pix = make_pixels(bitpix, ramp10());
        float z1 = -1, z2 = -1;
        vok_zscale(pix.data(), 10, 10, bitpix, &z1, &z2, 0.25, 600, 25);
        EXPECT_FLOAT_EQ(z1, 0.0f) << bitpix;
        EXPECT_FLOAT_EQ(z2, 88.0f) << bitpix;

        // The handle's defaults derive the same arguments (24 lines of 25).
        StackHandle h;
        // Reset so that the results of the direct call cannot pass for those of the handle call.
        z1 = z2 = -1;
        vok_computeZscale(&h.vok, pix.data(), 10, 10, bitpix, &z1, &z2);
        EXPECT_FLOAT_EQ(z1, 0.0f);
        EXPECT_FLOAT_EQ(z2, 88.0f);
        EXPECT_EQ(h.vok.z1, 0.0f);   // the handle is not changed
        EXPECT_EQ(h.vok.z2, 255.0f);
    }
}

TEST(Zscale, TraceLines)
{
    auto pix = make_pixels(16, ramp10());
    float z1, z2;
    int saved = vok_debug;
    vok_debug = 1;
    testing::internal::CaptureStdout();
    vok_zscale(pix.data(), 10, 10, 16, &z1, &z2, 0.25, 600, 25);
    // The capture works on the file descriptor, so text still held in the stdio buffer must be
    // pushed out to land in it.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    vok_debug = saved;
    // The numbers follow from the ramp: 10 columns at step 2 give 5 per line, 5 lines give 25
    // values, and the 13th smallest of those is 44. Spacing counts too, since the block is matched
    // as one string.
    EXPECT_NE(out.find("[vok_zscale] 10x10-16  cont=0.25 optsz=600 len=25\n"
                       "[sampleImage] opt_npix/line=10 col_step=2 n/line=5\n"
                       "[sampleImage] nl_in_samp=24/24 opt_nl/samp=2 lstep=5\n"
                       "[vok_zscale] zmin=0 zmax=88 left=44 median=44\n"
                       "[vok_zscale] minpix=12 ngrow=1 ngoodpix=25\n"),
              std::string::npos)
        << out;
    // Matched apart from the block above, so whatever is printed between the two is not pinned.
    EXPECT_NE(out.find("center_pix=13 z1=0 z2=88\n"), std::string::npos) << out;
}

TEST(Zscale, ConstantImage)
{
    for (int bitpix : {16, -32}) {
        auto pix = make_pixels(bitpix, std::vector<double>(64 * 64, 37));
        float z1, z2;
        vok_zscale(pix.data(), 64, 64, bitpix, &z1, &z2, 0.25, 600, 25);
        // A flat sample has no slope to widen the range, so both ends meet at the constant; the
        // tolerance allows for rounding in the fit.
        EXPECT_NEAR(z1, 37.0f, 1e-3);
        EXPECT_NEAR(z2, 37.0f, 1e-3);
    }
}

TEST(Zscale, FewerThanFiveValuesGiveTheSampleExtremes)
{
    // 8 x 3: one sampled row (the first), columns 0, 2, 4, 6.
    std::vector<double> v(24, 1000);
    // Rows 1 and 2 keep 1000, so a stray read from either would lift z2 far above 30.
    for (int x = 0; x < 8; x++)
        v[x] = 0;
    v[0] = 9, v[2] = -4, v[4] = 30, v[6] = 2;
    auto pix = make_pixels(32, v);
    float z1, z2;
    vok_zscale(pix.data(), 8, 3, 32, &z1, &z2, 0.25, 600, 25);
    EXPECT_EQ(z1, -4.0f);
    EXPECT_EQ(z2, 30.0f);
}

TEST(Zscale, ContrastZeroOrBelowActsAsOne)
{
    std::vector<double> v(200 * 200);
    // A fixed seed and unsigned wraparound give the same noise on every run, with values from 1000
    // to 1099.
    unsigned seed = 12345;
    for (auto &p : v) {
        seed = seed * 1103515245u + 12345u;
        p = 1000 + (seed >> 16) % 100;
    }
    auto pix = make_pixels(-32, v);
    auto range = [&](double c) {
        float z1, z2;
        vok_zscale(pix.data(), 200, 200, -32, &z1, &z2, c, 600, 25);
        return std::pair{z1, z2};
    };
    auto one = range(1.0);
    EXPECT_EQ(range(0.0), one);
    EXPECT_EQ(range(-2.0), one);
    auto quarter = range(0.25);
    EXPECT_LE(quarter.first, one.first);   // a lower contrast widens the range
    EXPECT_GE(quarter.second, one.second);
    // Without this, the two comparisons above would also pass if contrast had no effect at all.
    EXPECT_NE(quarter, one);
}

// sampleImage yields nothing for one row, so the range has to come from the row itself. The whole
// row counts, not every other pixel: the -7 in the first case sits in column 1. NaN and infinities
// are skipped, and a row with no finite value gives 0 and 0.
TEST(Zscale, SingleRowImageUsesItsFiniteExtremes)
{
    struct Case {
        int bitpix;
        std::vector<double> row;
        float z1, z2;
    };
    const Case cases[] = {
        {16, {5, -7, 12, 3}, -7, 12}, {-32, {3, kNaN, -2, 8, kInf, 5}, -2, 8},
        {-64, {4.5}, 4.5, 4.5},       {-32, {kNaN, kNaN}, 0, 0},
        {8, {200, 10}, -56, 10},
    };
    for (const auto &c : cases) {
        auto pix = make_pixels(c.bitpix, c.row);
        float z1 = -1, z2 = -1;
        int nx = static_cast<int>(c.row.size());
        vok_zscale(pix.data(), nx, 1, c.bitpix, &z1, &z2, 0.25, 600, 25);
        EXPECT_EQ(z1, c.z1) << c.bitpix;
        EXPECT_EQ(z2, c.z2) << c.bitpix;

        // Through the handle: a single row wider than the sample derives no
        // line; one is taken.
        StackHandle h;
        h.vok.nsample = 2;
        z1 = z2 = -1;
        vok_computeZscale(&h.vok, pix.data(), nx, 1, c.bitpix, &z1, &z2);
        EXPECT_EQ(z1, c.z1);
        EXPECT_EQ(z2, c.z2);
    }
}

TEST(Zscale, NonFinitePixelsLeaveTheSample)
{
    auto v = ramp10();
    v[0] = kNaN;     // sampled
    v[22] = kInf;    // sampled
    v[44] = -kInf;   // sampled
    auto pix = make_pixels(-32, v);
    float z1, z2;
    vok_zscale(pix.data(), 10, 10, -32, &z1, &z2, 0.25, 600, 25);
    EXPECT_TRUE(std::isfinite(z1) && std::isfinite(z2));
    EXPECT_LE(z1, z2);
    // Indices 0, 22 and 44 are all on the grid. With the 0 gone, the smallest finite sampled value
    // is 2 and the largest is still 88.
    EXPECT_GE(z1, 2.0f);
    EXPECT_LE(z2, 88.0f);

    auto nan = make_pixels(-64, std::vector<double>(100, kNaN));
    vok_zscale(nan.data(), 10, 10, -64, &z1, &z2, 0.25, 600, 25);
    EXPECT_EQ(z1, 0.0f);
    EXPECT_EQ(z2, 0.0f);
}

TEST(Zscale, DegenerateHandleSettings)
{
    auto pix = make_pixels(16, ramp10());
    for (int nsample : {0, -5, 1}) {
        StackHandle h;
        h.vok.nsample = nsample;
        // Starting from NaN makes an output that was never written fail the finite check.
        float z1 = kNaN, z2 = kNaN;
        vok_computeZscale(&h.vok, pix.data(), 10, 10, 16, &z1, &z2);
        EXPECT_TRUE(std::isfinite(z1) && std::isfinite(z2)) << nsample;
        EXPECT_LE(z1, z2);
    }
}

// One rejection pass: flags before and after, and the returned count. Flag 0 is a good value, 1 a
// rejected one, and 2 one marked by an outlier before it; a 2 still counts as good, so count is
// the number of flags that are not 1.
struct RejectCase {
    const char *name;
    int ngrow;
    std::vector<float> resid;
    std::vector<short> flags_in;
    std::vector<short> flags_out;
    int count;
};

// The window reaches ngrow values back but ngrow - 1 ahead. With ngrow 2 and the outlier at index
// 5, indices 3 to 5 become 1 and index 6 becomes 2, leaving 8 - 3 = 5. Values behind are rejected
// at once, while one ahead is merely marked and then judged by its own residual.
TEST(RejectPixels, GrowWindow)
{
    // Threshold 1: values beyond +-1 are rejected; exactly 1 is kept.
    const RejectCase cases[] = {
        {"predecessor only",
         1,
         {0, 0, 0, 0, 0, 5, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 1, 1, 0, 0},
         6},
        {"two back, one ahead",
         2,
         {0, 0, 0, 0, 0, -5, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, 1, 1, 2, 0},
         5},
        {"on the cut is kept", 1, {0, 1, -1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 4},
        {"first value", 1, {5, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, 3},
        {"earlier rejects count", 1, {0, 0, 0, 9}, {1, 0, 0, 0}, {1, 0, 1, 1}, 1},
        {"marked value tested on its own", 2, {0, 0, 5, 0, 0}, {0, 0, 0, 0, 2}, {1, 1, 1, 2, 2}, 2},
    };
    for (const auto &c : cases) {
        int n = static_cast<int>(c.resid.size());
        std::vector<float> data(n), xnorm(n), resid = c.resid;
        std::vector<short> flags = c.flags_in;
        double sxx = 0, sxz = 0, sx = 0, sz = 0;
        for (int i = 0; i < n; i++) {
            data[i] = static_cast<float>(10 + i);
            xnorm[i] = static_cast<float>(i);
            // Values already flagged 1 must be out of the sums on entry; those flagged 2 are still
            // in them.
            if (flags[i] == 1)
                continue;
            sxx += xnorm[i] * xnorm[i], sxz += data[i] * xnorm[i], sx += xnorm[i], sz += data[i];
        }
        // The sums lose exactly the values flagged 1 in this pass.
        double exx = sxx, exz = sxz, ex = sx, ez = sz;
        for (int i = 0; i < n; i++)
            if (c.flags_out[i] == 1 && c.flags_in[i] != 1)
                exx -= xnorm[i] * xnorm[i], exz -= data[i] * xnorm[i], ex -= xnorm[i], ez -= data[i];
        // Flags and sums are updated in place, so the expected sums had to be taken before this
        // call. Index 0 has xnorm 0, so its removal shows in sz alone.
        int count = rejectPixels(data.data(), resid.data(), xnorm.data(), flags.data(), n, &sxx, &sxz, &sx,
                                 &sz, 1.0, c.ngrow);
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(flags, c.flags_out) << c.name;
        EXPECT_DOUBLE_EQ(sxx, exx) << c.name;
        EXPECT_DOUBLE_EQ(sxz, exz) << c.name;
        EXPECT_DOUBLE_EQ(sx, ex) << c.name;
        EXPECT_DOUBLE_EQ(sz, ez) << c.name;
    }
}

TEST(FitLine, SmallInputsAndOutlier)
{
    float zs = 7, zl = 7;
    EXPECT_EQ(fitLine(nullptr, 0, &zs, &zl, 2.5, 1, 5), 0);
    EXPECT_EQ(zs, 7.0f);   // untouched
    float one = 3.5f;
    // One value gives a flat line through it: start 3.5, slope 0.
    EXPECT_EQ(fitLine(&one, 1, &zs, &zl, 2.5, 1, 5), 1);
    EXPECT_EQ(zs, 3.5f);
    EXPECT_EQ(zl, 0.0f);

    // A straight line 2i + 1 with one outlier at the end: one pass rejects
    // the outlier with its predecessor and refits the line.
    std::vector<float> d(50);
    for (int i = 0; i < 50; i++)
        d[i] = 2.0f * i + 1.0f;
    d[49] = 1000.0f;
    int good = fitLine(d.data(), 50, &zs, &zl, 2.5, 1, 1);
    // Indices 48 and 49 are lost, so 50 - 2 = 48 remain. The start is the line's value at index 0
    // and the slope is per index, hence 1 and 2.
    EXPECT_EQ(good, 48);
    EXPECT_NEAR(zl, 2.0f, 1e-4);
    EXPECT_NEAR(zs, 1.0f, 1e-3);
}

// Flags 1 and 2 are both left out here, unlike in rejectPixels' count. For 1, 2, 3 the squared
// deviations sum to 2, and dividing by n - 1 = 2 gives sigma 1. A single good value would make
// that divisor 0, so its sigma is set to 0.
TEST(ComputeSigma, CountsOnlyGoodValues)
{
    std::vector<float> r = {1, 2, 3, 100, 5};
    std::vector<short> f = {0, 0, 0, 1, 2};
    float mean, sigma;
    EXPECT_EQ(computeSigma(r.data(), f.data(), 5, &mean, &sigma), 3);
    EXPECT_FLOAT_EQ(mean, 2.0f);
    EXPECT_FLOAT_EQ(sigma, 1.0f);
    f = {1, 1, 0, 1, 1};
    EXPECT_EQ(computeSigma(r.data(), f.data(), 5, &mean, &sigma), 1);
    EXPECT_EQ(mean, 3.0f);
    EXPECT_EQ(sigma, 0.0f);
    f.assign(5, 1);
    EXPECT_EQ(computeSigma(r.data(), f.data(), 5, &mean, &sigma), 0);
    EXPECT_EQ(mean, 0.0f);
    EXPECT_EQ(sigma, 0.0f);
}

// Equal operands give -1, so a result of 0 cannot be used to detect equality.
TEST(FloatCompare, NeverEqual)
{
    float a = 1, b = 2;
    EXPECT_EQ(floatCompare(&a, &b), -1);
    EXPECT_EQ(floatCompare(&b, &a), 1);
    EXPECT_EQ(floatCompare(&a, &a), -1);
}

}   // namespace

// Allocation failure: malloc is made to fail for the duration of one call.
// (Not under AddressSanitizer, which owns the allocator.)
#if !defined(__SANITIZE_ADDRESS__)
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
// Must be false again before any check runs, since gtest and the containers allocate too.
static bool g_fail_alloc = false;
// Takes the place of the C library's malloc throughout the test program. It forwards to glibc's
// internal entry point, as calling malloc here would recurse.
extern "C" void *malloc(size_t n)
{
    return g_fail_alloc ? nullptr : __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    return g_fail_alloc ? nullptr : __libc_calloc(n, m);
}

TEST(Zscale, AllocationFailureGivesFiniteRange)
{
    // Built before the flag goes up, because packing the pixels allocates.
    auto pix = make_pixels(-32, ramp10());
    float z1 = kNaN, z2 = kNaN;
    g_fail_alloc = true;
    vok_zscale(pix.data(), 10, 10, -32, &z1, &z2, 0.25, 600, 25);
    g_fail_alloc = false;
    EXPECT_EQ(z1, 0.0f);
    EXPECT_EQ(z2, 0.0f);

    std::vector<float> d(20, 1.0f);
    float zs = 7, zl = 7;
    g_fail_alloc = true;
    int good = fitLine(d.data(), 20, &zs, &zl, 2.5, 1, 5);
    g_fail_alloc = false;
    // A failed allocation looks like empty input to the caller: the count is 0 and both outputs
    // keep their old values.
    EXPECT_EQ(good, 0);
    EXPECT_EQ(zs, 7.0f);
    EXPECT_EQ(zl, 7.0f);
}
#endif
