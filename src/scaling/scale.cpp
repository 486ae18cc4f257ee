// Pixel scaling: the display range from the handle's sampling settings, and
// the conversion of a caller's array, in place, into 8-bit display values.
#include "vok.h"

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
[[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512")]] void map_avx512(void *buf,
                                                                                              std::size_t n,
                                                                                              const Op &op)
{
    map_in_place<P>(buf, n, op);
}

template <class P, class Op>
[[gnu::target("avx2")]] void map_avx2(void *buf, std::size_t n, const Op &op)
{
    map_in_place<P>(buf, n, op);
}

template <class P, class Op>
void map_base(void *buf, std::size_t n, const Op &op)
{
    map_in_place<P>(buf, n, op);
}

template <class P, class Op>
void map_any(void *buf, std::size_t n, const Op &op)
{
    switch (kIsa) {
    case Isa::Avx512:
        map_avx512<P>(buf, n, op);
        break;
    case Isa::Avx2:
        map_avx2<P>(buf, n, op);
        break;
    default:
        map_base<P>(buf, n, op);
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
void map_int16(void *buf, std::size_t n, const Kernel &kernel)
{
    if (n >= kLut16MinPixels) {
        std::unique_ptr<int16_t[]> all(new (std::nothrow) int16_t[65536]);
        if (all) {
            for (int v = 0; v < 65536; v++)
                all[v] = static_cast<int16_t>(v - 32768);
            map_any<int16_t>(all.get(), 65536, kernel);
            map_any<int16_t>(buf, n, Lut16Kernel{reinterpret_cast<const uint8_t *>(all.get())});
            return;
        }
    }
    map_any<int16_t>(buf, n, kernel);
}

template <class P, class Kernel>
void run(void *buf, std::size_t n, const Kernel &kernel)
{
    map_any<P>(buf, n, kernel);
}

// Where the wide vector kernel runs it beats the 16-bit lookup table; the
// table still pays off for the narrower builds.
template <class P, bool Small>
void run(void *buf, std::size_t n, const LogKernel<P, Small> &kernel)
{
    if constexpr (std::is_same_v<P, int16_t>) {
        if (!kernel.table->wide) {
            map_int16(buf, n, kernel);
            return;
        }
    }
    map_any<P>(buf, n, kernel);
}

template <class P, bool Small>
void transfer(void *buf, std::size_t n, int ztrans, float z1, float z2, double i1, double i2)
{
    constexpr bool is_float = std::is_floating_point_v<P>;
    switch (ztrans) {
    case VOK_LINEAR: {
        // Integer images compare the truncated limits, float images the limits.
        float s = factor(kLinearSpan, is_float ? z1 == z2 : i1 == i2, z1, z2);
        run<P>(buf, n, LinearKernel<P, Small>{i1, z1, s});
        break;
    }
    case VOK_LOG: {
        // The logarithmic transfer compares the truncated limits for every
        // type: a float range within one integer gives all 1.
        float s = factor(kLogSpan, i1 == i2, z1, z2);
        const LogTable &table = log_table();
        run<P>(buf, n, LogKernel<P, Small>{i1, z1, s, &table});
        break;
    }
    case VOK_UNITARY:
        run<P>(buf, n, UnitaryKernel<P>{});
        break;
    default:
        break;   // unknown transfer: the bytes stay as they are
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
        double i1 = std::trunc(static_cast<double>(z1));
        double i2 = std::trunc(static_cast<double>(z2));
        void *buf = *pix;
        // 8-bit arrays are display values already; unknown codes (64-bit
        // integers among them) are left as they are.
        switch (bitpix) {
        case 16:
            if (std::fabs(i1) <= 8388608.0)
                transfer<int16_t, true>(buf, n, zt, z1, z2, i1, i2);
            else
                transfer<int16_t, false>(buf, n, zt, z1, z2, i1, i2);
            break;
        case 32:
            transfer<int32_t, false>(buf, n, zt, z1, z2, i1, i2);
            break;
        case -32:
            transfer<float, false>(buf, n, zt, z1, z2, i1, i2);
            break;
        case -64:
            transfer<double, false>(buf, n, zt, z1, z2, i1, i2);
            break;
        default:
            break;
        }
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

}   // extern "C"
