// FITS pixel decoding kernels.
//
// The loops run over fixed blocks of 16 elements so that the compiler
// vectorises them at -O2, and are cloned for AVX2 (byte shuffles) with a
// baseline fallback chosen at load time.
#include "readers/fits_decode.h"

#include <array>
#include <cmath>
#include <cstring>

#define VOK_KERNEL __attribute__((target_clones("avx2", "default")))

namespace vok::fits {

namespace {

// Calls f once for each index from 0 to n - 1, in ascending order. With n = 35, two blocks cover 0
// to 31 and the second loop takes 32 to 34.
template <class F>
inline void for_blocks(std::size_t n, F f)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j)
            f(i + j);
    for (; i < n; ++i)
        f(i);
}

// Big-endian loads; memcpy keeps them free of alignment assumptions.
inline std::uint16_t load16(const unsigned char *p, std::size_t i)
{
    std::uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    // The swap is unconditional, so the result is the file's value on a little-endian host: bytes
    // 01 02 give 0x0102, which is 258.
    return __builtin_bswap16(v);
}
inline std::uint32_t load32(const unsigned char *p, std::size_t i)
{
    std::uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return __builtin_bswap32(v);
}
inline std::uint64_t load64(const unsigned char *p, std::size_t i)
{
    std::uint64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    return __builtin_bswap64(v);
}

// The decoding classes on the bit pattern: (f + 2^23) * 2^(e - 150) is the
// number itself for 0 < e < 255, 0 for e = 0 (the table's entry 0) and
// beyond the float range, so infinity, for e = 255; the sign is kept. As
// masks: e = 0 clears all but the sign, e = 255 clears the fraction.
inline std::uint32_t classify32(std::uint32_t u)
{
    const std::uint32_t e = u & 0x7f800000u;
    // Negating an unsigned 1 gives all ones and negating 0 gives 0, so each comparison becomes a
    // mask and the loop needs no branch.
    const std::uint32_t zero = -static_cast<std::uint32_t>(e == 0);
    const std::uint32_t full = -static_cast<std::uint32_t>(e == 0x7f800000u);
    // The subnormal 0x80000001 becomes 0x80000000, a negative zero; the NaN 0x7fc00000 becomes
    // 0x7f800000, infinity; 0x3f800000, which is 1.0, matches neither mask and passes unchanged.
    return u & ~((zero & 0x7fffffffu) | (full & 0x007fffffu));
}
// The same masks for 11 exponent and 52 fraction bits: 0x7ff8000000000000 becomes
// 0x7ff0000000000000.
inline std::uint64_t classify64(std::uint64_t u)
{
    const std::uint64_t e = u & 0x7ff0000000000000ull;
    const std::uint64_t zero = -static_cast<std::uint64_t>(e == 0);
    const std::uint64_t full = -static_cast<std::uint64_t>(e == 0x7ff0000000000000ull);
    return u & ~((zero & 0x7fffffffffffffffull) | (full & 0x000fffffffffffffull));
}

// Copying the bytes reinterprets the pattern without breaking the aliasing rules, as a pointer
// cast would.
inline float as_float(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double as_double(std::uint64_t u)
{
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Each element is loaded whole before it is written back over its own bytes, so working in place
// is sound in any element order.
VOK_KERNEL void swap16(unsigned char *p, std::size_t n)
{
    for_blocks(n, [p](std::size_t i) {
        std::uint16_t v = load16(p, i);
        std::memcpy(p + 2 * i, &v, 2);
    });
}

VOK_KERNEL void swap32(unsigned char *p, std::size_t n)
{
    for_blocks(n, [p](std::size_t i) {
        std::uint32_t v = load32(p, i);
        std::memcpy(p + 4 * i, &v, 4);
    });
}

VOK_KERNEL void swap64(unsigned char *p, std::size_t n)
{
    for_blocks(n, [p](std::size_t i) {
        std::uint64_t v = load64(p, i);
        std::memcpy(p + 8 * i, &v, 8);
    });
}

// The value stays an integer pattern from load to store, so no floating-point operation can alter
// it on the way.
VOK_KERNEL void float32(unsigned char *p, std::size_t n)
{
    for_blocks(n, [p](std::size_t i) {
        std::uint32_t v = classify32(load32(p, i));
        std::memcpy(p + 4 * i, &v, 4);
    });
}

VOK_KERNEL void float64(unsigned char *p, std::size_t n)
{
    for_blocks(n, [p](std::size_t i) {
        std::uint64_t v = classify64(load64(p, i));
        std::memcpy(p + 8 * i, &v, 8);
    });
}

VOK_KERNEL void scaled8(const unsigned char *__restrict in, float *__restrict out, std::size_t n, float a,
                        float b)
{
    for_blocks(n, [=](std::size_t i) { out[i] = float(in[i]) * a + b; });
}

VOK_KERNEL void scaled16(const unsigned char *__restrict in, float *__restrict out, std::size_t n, float a,
                         float b)
{
    // The cast to int16_t restores the sign: bytes FF FE load as 0xFFFE, become -2, and with a =
    // 0.5 and b = 10 give 9.
    for_blocks(n, [=](std::size_t i) { out[i] = float(static_cast<std::int16_t>(load16(in, i))) * a + b; });
}

VOK_KERNEL void scaled32(const unsigned char *__restrict in, float *__restrict out, std::size_t n, float a,
                         float b)
{
    // A float holds whole numbers exactly only up to 2^24, so 16777217 is already 16777216 before
    // it is scaled.
    for_blocks(n, [=](std::size_t i) { out[i] = float(static_cast<std::int32_t>(load32(in, i))) * a + b; });
}

VOK_KERNEL void scaledf32(const unsigned char *__restrict in, float *__restrict out, std::size_t n, float a,
                          float b)
{
    // Classifying comes before the scaling, so with a finite scale a subnormal pixel comes out as
    // b.
    for_blocks(n, [=](std::size_t i) { out[i] = as_float(classify32(load32(in, i))) * a + b; });
}

// Doubles go to single precision before the scaling.
VOK_KERNEL void scaledf64(const unsigned char *__restrict in, float *__restrict out, std::size_t n, float a,
                          float b)
{
    for_blocks(n, [=](std::size_t i) { out[i] = float(as_double(classify64(load64(in, i)))) * a + b; });
}

// A plain loop without clones: AVX2 has no instruction that converts 64-bit integers to floats.
void scaled64(const unsigned char *__restrict in, float *__restrict out, std::size_t n, float a, float b)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = float(static_cast<std::int64_t>(load64(in, i))) * a + b;
}

}   // namespace

const float *single_exps()
{
    // A local static is initialised once, even when several threads make the first call together,
    // and the returned pointer stays valid afterwards.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int e = 1; e < 256; ++e)
            t[e] = std::ldexp(1.0f, e - 150);
        // As a check on the bias, 1.0 has e = 127 and fraction 0, so 2^23 times entry 127, which
        // is 2^-23, gives 1.
        return t;
    }();
    return table.data();
}

const double *double_exps()
{
    static const std::array<double, 2048> table = [] {
        std::array<double, 2048> t{};
        // Here 1.0 has e = 1023, and 2^52 times 2^(1023 - 1075) is again 1. Entry 1 is 2^-1074,
        // still representable as a subnormal double.
        for (int e = 1; e < 2048; ++e)
            t[e] = std::ldexp(1.0, e - 1075);
        return t;
    }();
    return table.data();
}

// Run it once per element: a second pass over integers would swap them back to file order. A
// bitpix outside the cases leaves the buffer as it was.
void decode_inplace(int bitpix, void *buf, std::size_t n)
{
    auto *p = static_cast<unsigned char *>(buf);
    switch (bitpix) {
    case 16:
        swap16(p, n);
        break;
    case 32:
        swap32(p, n);
        break;
    case 64:
        swap64(p, n);
        break;
    case -32:
        float32(p, n);
        break;
    case -64:
        float64(p, n);
        break;
    default:
        break;
    }
}

// Picks the kernel by the file's bitpix, not by the output type, which is float throughout. A
// bitpix outside the six cases leaves out unwritten, so callers must have checked it, as
// vok_readHeader does.
void decode_scaled(int bitpix, const void *raw, float *out, std::size_t n, float bscale, float bzero)
{
    auto *p = static_cast<const unsigned char *>(raw);
    switch (bitpix) {
    case 8:
        scaled8(p, out, n, bscale, bzero);
        break;
    case 16:
        scaled16(p, out, n, bscale, bzero);
        break;
    case 32:
        scaled32(p, out, n, bscale, bzero);
        break;
    case 64:
        scaled64(p, out, n, bscale, bzero);
        break;
    case -32:
        scaledf32(p, out, n, bscale, bzero);
        break;
    case -64:
        scaledf64(p, out, n, bscale, bzero);
        break;
    default:
        break;
    }
}

// Expects values already in host order, so decode_inplace has to run first. Both types take 8
// bytes, which lets each result replace its source; 2^53 + 1 comes out as 2^53.
void int64_to_double(void *buf, std::size_t n)
{
    auto *p = static_cast<unsigned char *>(buf);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t v;
        std::memcpy(&v, p + 8 * i, 8);
        double d = double(v);
        std::memcpy(p + 8 * i, &d, 8);
    }
}

}   // namespace vok::fits
