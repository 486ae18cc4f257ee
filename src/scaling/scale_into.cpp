// Scaling from a caller's array into a separate 8-bit output, for callers
// that must keep their pixels (the Python package).  The same kernels and
// transfer choices as the in-place conversion of scale.cpp, read from the
// source and written to the output block by block, so the result is byte
// for byte what vok_applyZscale gives and the source is read once.
#include "vok.h"

#include "scaling/pixels.h"
#include "scaling/transfer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

using namespace vok::scaling;

template <class P, class Op>
VOK_KERNEL void map_to(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    // Each block goes through a local buffer: written straight to dst the
    // kernel could alias src and would not be vectorised.
    alignas(64) uint8_t out[kBlock];
    std::size_t i = 0;
    for (; n - i >= kBlock; i += kBlock) {
        op(src + i * sizeof(P), out);
        std::memcpy(dst + i, out, kBlock);
    }
    if (i < n) {
        // The last partial block through a padded copy, as in place.
        alignas(64) unsigned char tail[kBlock * sizeof(P)] = {};
        std::memcpy(tail, src + i * sizeof(P), (n - i) * sizeof(P));
        op(tail, out);
        std::memcpy(dst + i, out, n - i);
    }
}

template <class P, class Op>
[[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512")]] void map_to_avx512(
    const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    map_to<P>(src, dst, n, op);
}

template <class P, class Op>
[[gnu::target("avx2")]] void map_to_avx2(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    map_to<P>(src, dst, n, op);
}

template <class P, class Op>
void map_to_base(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    map_to<P>(src, dst, n, op);
}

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

template <class P, class Op>
void run(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    switch (kIsa) {
    case Isa::Avx512:
        map_to_avx512<P>(src, dst, n, op);
        break;
    case Isa::Avx2:
        map_to_avx2<P>(src, dst, n, op);
        break;
    default:
        map_to_base<P>(src, dst, n, op);
        break;
    }
}

float factor(double span, bool empty, float z1, float z2)
{
    return empty ? 0.0f : static_cast<float>(span / static_cast<double>(z2 - z1));
}

// The transfer choices of the in-place conversion: integer images compare
// the truncated limits for the linear factor, float images the limits; the
// logarithmic factor compares the truncated limits for every type.
template <class P, bool Small>
bool transfer(const unsigned char *src, uint8_t *dst, std::size_t n, int ztrans, float z1, float z2,
              double i1, double i2)
{
    constexpr bool is_float = std::is_floating_point_v<P>;
    switch (ztrans) {
    case VOK_LINEAR:
        run<P>(src, dst, n,
               LinearKernel<P, Small>{i1, z1, factor(kLinearSpan, is_float ? z1 == z2 : i1 == i2, z1, z2)});
        return true;
    case VOK_LOG: {
        const LogTable &table = log_table();
        run<P>(src, dst, n, LogKernel<P, Small>{i1, z1, factor(kLogSpan, i1 == i2, z1, z2), &table});
        return true;
    }
    case VOK_UNITARY:
        run<P>(src, dst, n, UnitaryKernel<P>{});
        return true;
    default:
        return false;   // unknown transfer: the bytes pass as they are
    }
}

}   // namespace

extern "C" {

int vok_scaleInto(const void *pix, unsigned char *out, int nx, int ny, int bitpix, int ztrans, double z1,
                  double z2)
{
    if (vok_debug)
        std::printf("[vok_scaleInto] %dx%d-%d z1=%g z2=%g zt=%d\n", nx, ny, bitpix, z1, z2, ztrans);
    if (!pix || !out || nx < 0 || ny < 0 || vok::scaling::bitpix_size(bitpix) == 0)
        return 1;
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    const auto *src = static_cast<const unsigned char *>(pix);
    // The handle keeps its limits in single precision; so does this.
    const float f1 = static_cast<float>(z1), f2 = static_cast<float>(z2);
    const double i1 = std::trunc(static_cast<double>(f1)), i2 = std::trunc(static_cast<double>(f2));
    bool done = false;
    switch (bitpix) {
    case 16:
        done = std::fabs(i1) <= 8388608.0 ? transfer<int16_t, true>(src, out, n, ztrans, f1, f2, i1, i2)
                                          : transfer<int16_t, false>(src, out, n, ztrans, f1, f2, i1, i2);
        break;
    case 32:
        done = transfer<int32_t, false>(src, out, n, ztrans, f1, f2, i1, i2);
        break;
    case -32:
        done = transfer<float, false>(src, out, n, ztrans, f1, f2, i1, i2);
        break;
    case -64:
        done = transfer<double, false>(src, out, n, ztrans, f1, f2, i1, i2);
        break;
    default:
        break;
    }
    // 8-bit pixels are display values already; an unknown transfer leaves
    // the first bytes as they are, as in place.
    if (!done)
        std::memcpy(out, src, n);
    return 0;
}

}   // extern "C"
