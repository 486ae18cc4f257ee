// Pixel scaling: the display range from the handle's sampling settings, and
// the conversion of a caller's array into 8-bit display values, in place or
// into a separate output for callers that must keep their pixels (the Python
// package).  Both run the same kernels and transfer choices, so they give
// the same bytes.
#include "vok.h"

#include "scaling/pixels.h"
#include "scaling/transfer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace {

using namespace vok::scaling;

// Below this many pixels a 16-bit lookup table costs more than it saves.
constexpr std::size_t kLut16MinPixels = std::size_t{1} << 17;

// Single-precision factor span / (z2 - z1), 0 when the range is empty.
float factor(double span, bool empty, float z1, float z2)
{
    return empty ? 0.0f : static_cast<float>(span / static_cast<double>(z2 - z1));
}

// The widest vector instructions this processor has, found once.
enum class Isa { Base, Avx2, Avx512 };

Isa detect_isa()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return Isa::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return Isa::Avx2;
    return Isa::Base;
}

const Isa kIsa = detect_isa();

// The same driver and kernel compiled for each instruction set.
template <class P, class Op>
[[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512")]] void map_avx512(
    const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    map_blocks<P>(src, dst, n, op);
}

template <class P, class Op>
[[gnu::target("avx2")]] void map_avx2(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    map_blocks<P>(src, dst, n, op);
}

template <class P, class Op>
void map_base(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    map_blocks<P>(src, dst, n, op);
}

template <class P, class Op>
void map_any(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    switch (kIsa) {
    case Isa::Avx512:
        map_avx512<P>(src, dst, n, op);
        break;
    case Isa::Avx2:
        map_avx2<P>(src, dst, n, op);
        break;
    default:
        map_base<P>(src, dst, n, op);
        break;
    }
}

struct Lut16Kernel {
    const uint8_t *lut;
    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const
    {
        for (std::size_t j = 0; j < kBlock; j++)
            out[j] = lut[static_cast<uint16_t>(load<int16_t>(src, j) + 32768)];
    }
};

// Runs kernel over 16-bit pixels through a table of all 65536 results when
// the image is big enough; the table is made by the same kernel, so the
// outcome is identical either way.
template <class Kernel>
void map_int16(const unsigned char *src, uint8_t *dst, std::size_t n, const Kernel &kernel)
{
    if (n >= kLut16MinPixels) {
        std::unique_ptr<int16_t[]> all(new (std::nothrow) int16_t[65536]);
        if (all) {
            for (int v = 0; v < 65536; v++)
                all[v] = static_cast<int16_t>(v - 32768);
            auto *table = reinterpret_cast<unsigned char *>(all.get());
            map_any<int16_t>(table, table, 65536, kernel);
            map_any<int16_t>(src, dst, n, Lut16Kernel{table});
            return;
        }
    }
    map_any<int16_t>(src, dst, n, kernel);
}

template <class P, class Kernel>
void run(const unsigned char *src, uint8_t *dst, std::size_t n, const Kernel &kernel)
{
    map_any<P>(src, dst, n, kernel);
}

// Where the wide vector kernel runs it beats the 16-bit lookup table; the
// table still pays off for the narrower builds.
template <class P, bool Small>
void run(const unsigned char *src, uint8_t *dst, std::size_t n, const LogKernel<P, Small> &kernel)
{
    if constexpr (std::is_same_v<P, int16_t>) {
        if (!kernel.table->wide) {
            map_int16(src, dst, n, kernel);
            return;
        }
    }
    map_any<P>(src, dst, n, kernel);
}

// Converts n pixels of type P at src into display bytes at dst (which may
// be src).  False for an unknown transfer, which writes nothing.
template <class P, bool Small>
bool transfer(const unsigned char *src, uint8_t *dst, std::size_t n, int ztrans, float z1, float z2,
              double i1, double i2)
{
    constexpr bool is_float = std::is_floating_point_v<P>;
    switch (ztrans) {
    case VOK_LINEAR: {
        // Integer images compare the truncated limits, float images the limits.
        float s = factor(kLinearSpan, is_float ? z1 == z2 : i1 == i2, z1, z2);
        run<P>(src, dst, n, LinearKernel<P, Small>{i1, z1, s});
        return true;
    }
    case VOK_LOG: {
        // The logarithmic transfer compares the truncated limits for every
        // type: a float range within one integer gives all 1.
        float s = factor(kLogSpan, i1 == i2, z1, z2);
        const LogTable &table = log_table();
        run<P>(src, dst, n, LogKernel<P, Small>{i1, z1, s, &table});
        return true;
    }
    case VOK_UNITARY:
        run<P>(src, dst, n, UnitaryKernel<P>{});
        return true;
    default:
        return false;
    }
}

// One conversion for both callers.  False when nothing was written: 8-bit
// pixels (display values already), unknown codes (64-bit integers among
// them) and unknown transfers.
bool convert(const unsigned char *src, uint8_t *dst, std::size_t n, int bitpix, int ztrans, float z1,
             float z2)
{
    const double i1 = std::trunc(static_cast<double>(z1));
    const double i2 = std::trunc(static_cast<double>(z2));
    switch (bitpix) {
    case 16:
        return std::fabs(i1) <= 8388608.0 ? transfer<int16_t, true>(src, dst, n, ztrans, z1, z2, i1, i2)
                                          : transfer<int16_t, false>(src, dst, n, ztrans, z1, z2, i1, i2);
    case 32:
        return transfer<int32_t, false>(src, dst, n, ztrans, z1, z2, i1, i2);
    case -32:
        return transfer<float, false>(src, dst, n, ztrans, z1, z2, i1, i2);
    case -64:
        return transfer<double, false>(src, dst, n, ztrans, z1, z2, i1, i2);
    default:
        return false;
    }
}

}   // namespace

extern "C" {

void vok_computeZscale(VOKPtr vok, void *pix, int nx, int ny, int bitpix, float *z1, float *z2)
{
    float out1 = 0.0f, out2 = 0.0f;
    if (!z1)
        z1 = &out1;
    if (!z2)
        z2 = &out2;
    if (!vok)
        return;

    int nsample = vok->nsample;
    int lines;
    if (vok->nsamplines > 0) {
        lines = vok->nsamplines;
    } else {
        float p = static_cast<float>(static_cast<long long>(nx) * ny);
        double q = ny / std::sqrt(static_cast<double>(p / static_cast<float>(nsample)));
        // A single row wider than the sample, or no sample size, derives no
        // line at all (or NaN): take one line.
        lines = q >= 1.0 ? (q < INT_MAX ? static_cast<int>(q) : INT_MAX) : 1;
    }
    int len = nsample / lines;
    if (len <= 1)
        len = 2;

    vok_zscale(pix, nx, ny, bitpix, z1, z2, vok->contrast, nsample, len);

    if (vok_debug)
        std::printf("[vok_computeZscale] %dx%d-%d  --> z1=%g z2=%g zt=%d\n", nx, ny, bitpix, *z1, *z2,
                    vok->ztrans);
}

void vok_zscaleImage(VOKPtr vok, void **pix, int nx, int ny, int bitpix, double z1, double z2)
{
    if (vok_debug)
        std::printf("[vok_zscaleImage]\n");
    if (!vok)
        return;
    vok_setZScale(vok, z1, z2);
    vok_applyZscale(vok, pix, nx, ny, bitpix);
}

void vok_applyZscale(VOKPtr vok, void **pix, int nx, int ny, int bitpix)
{
    if (vok_debug)
        std::printf("[vok_applyZscale] nx=%d by=%d bitpix=%d\n", nx, ny, bitpix);
    if (!vok)
        return;

    float z1 = vok->z1, z2 = vok->z2;
    int zt = vok->ztrans;
    if (pix && *pix && nx > 0 && ny > 0) {
        std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
        auto *buf = static_cast<unsigned char *>(*pix);
        convert(buf, buf, n, bitpix, zt, z1, z2);
    }

    if (vok_debug)
        std::printf("[vok_zscaleImage] %dx%d-%d  --> z1=%g z2=%g zt=%d\n", nx, ny, bitpix, z1, z2, zt);
}

void vok_flip(unsigned char *pix, int nx, int ny)
{
    if (!pix || nx <= 0 || ny <= 1)
        return;
    std::size_t w = static_cast<std::size_t>(nx);
    for (int i = 0; i < ny / 2; i++) {
        unsigned char *a = pix + static_cast<std::size_t>(i) * w;
        unsigned char *b = pix + static_cast<std::size_t>(ny - 1 - i) * w;
        // In blocks through a small buffer: memcpy moves them many times
        // faster than a byte-by-byte swap (1.5 ms for a 2048x2048 frame).
        unsigned char tmp[4096];
        for (std::size_t at = 0; at < w; at += sizeof tmp) {
            const std::size_t n = std::min(sizeof tmp, w - at);
            std::memcpy(tmp, a + at, n);
            std::memcpy(a + at, b + at, n);
            std::memcpy(b + at, tmp, n);
        }
    }
}

int vok_scaleInto(const void *pix, unsigned char *out, int nx, int ny, int bitpix, int ztrans, double z1,
                  double z2)
{
    if (vok_debug)
        std::printf("[vok_scaleInto] %dx%d-%d z1=%g z2=%g zt=%d\n", nx, ny, bitpix, z1, z2, ztrans);
    if (!pix || !out || nx < 0 || ny < 0 || vok::scaling::bitpix_size(bitpix) == 0)
        return 1;
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    const auto *src = static_cast<const unsigned char *>(pix);
    // The handle keeps its limits in single precision; so does this.  What
    // the conversion leaves alone in place is copied as it is.
    if (!convert(src, out, n, bitpix, ztrans, static_cast<float>(z1), static_cast<float>(z2)))
        std::memcpy(out, src, n);
    return 0;
}

}   // extern "C"
