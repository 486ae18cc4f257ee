// Greyscale transfers: per-pixel kernels turning one pixel type into 8-bit
// display values, and the in-place driver that runs them block by block.
#ifndef VOK_SCALING_TRANSFER_H
#define VOK_SCALING_TRANSFER_H

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Kernels are inlined into each instruction-set variant of the driver, so
// that each is vectorised for the wider registers.
#define VOK_KERNEL [[gnu::always_inline]] inline

namespace vok::scaling {

constexpr float kLowest = 1.0f;      // lowest display value of a transfer
constexpr float kHighest = 200.0f;   // highest display value of a transfer
constexpr double kLinearSpan = 200.0;
constexpr double kLogSpan = 999.0;
constexpr float kLogMin = 1.0f;
constexpr float kLogMax = 1000.0f;
constexpr float kLogMul = 66.666664f;   // 200/3 in single precision

// Elements per block: a block is read whole before its bytes are written, so
// converting forward in place never overwrites an unread pixel.
constexpr std::size_t kBlock = 256;

template <class P>
VOK_KERNEL P load(const unsigned char *src, std::size_t i)
{
    P v;
    std::memcpy(&v, src + i * sizeof(P), sizeof(P));
    return v;
}

// Runs op on every block of n pixels of type P at src and writes their
// display bytes to dst[0 .. n-1]. op(src, out) converts kBlock pixels
// starting at src into out. dst may be src itself: each block is read whole
// before its bytes are written, and they land no further on than the block.
template <class P, class Op>
VOK_KERNEL void map_blocks(const unsigned char *src, uint8_t *dst, std::size_t n, const Op &op)
{
    alignas(64) uint8_t out[kBlock];
    std::size_t i = 0;
    for (; n - i >= kBlock; i += kBlock) {
        op(src + i * sizeof(P), out);
        std::memcpy(dst + i, out, kBlock);
    }
    if (i < n) {
        // The last partial block goes through a padded copy so the kernel
        // never reads past the array.
        alignas(64) unsigned char tail[kBlock * sizeof(P)] = {};
        std::size_t m = n - i;
        std::memcpy(tail, src + i * sizeof(P), m * sizeof(P));
        op(tail, out);
        std::memcpy(dst + i, out, m);
    }
}

// The same over the n pixels held in buf, whose first n bytes become the
// display values.
template <class P, class Op>
VOK_KERNEL void map_in_place(void *buf, std::size_t n, const Op &op)
{
    auto *bytes = static_cast<unsigned char *>(buf);
    map_blocks<P>(bytes, bytes, n, op);
}

// Clamps to the display range and truncates; NaN gives the lowest value.
VOK_KERNEL uint8_t to_display(float x)
{
    float c = std::min(kHighest, std::max(kLowest, x));
    return static_cast<uint8_t>(static_cast<int32_t>(c));
}

// Offset d of a pixel from the lower limit, in single precision, as the
// transfers see it: integer pixels subtract the truncated limit exactly,
// float pixels the limit itself (doubles round the difference to single).
// Small: 16-bit pixels whose p - i1 is exact in single precision.
template <class P, bool Small>
struct Offset {
    double i1;   // trunc(z1)
    float z1;

    VOK_KERNEL float operator()(P p) const
    {
        if constexpr (std::is_same_v<P, float>) {
            return p - z1;
        } else if constexpr (std::is_same_v<P, double>) {
            return static_cast<float>(p - static_cast<double>(z1));
        } else if constexpr (std::is_same_v<P, int16_t>) {
            // |p| < 2^15 and |i1| <= 2^23: the float difference is exact.
            return Small ? static_cast<float>(p) - static_cast<float>(i1)
                         : static_cast<float>(static_cast<double>(p) - i1);
        } else {
            // Exact in double for any limit below 2^52, and rounded once.
            return static_cast<float>(static_cast<double>(p) - i1);
        }
    }
};

template <class P, bool Small>
struct LinearKernel {
    double i1;
    float z1;
    float s;

    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const
    {
        Offset<P, Small> off{i1, z1};
        for (std::size_t j = 0; j < kBlock; j++)
            out[j] = to_display(off(load<P>(src, j)) * s);
    }
};

// Exact fast form of log_level_reference for t in [1, 1000]: a table over
// the top mantissa bits holds the level at the cell's start and the low bits
// of the one threshold inside the cell where the level steps up (one past the
// cell when there is none), packed into one word for a single lookup.
struct LogTable {
    static constexpr int kCellBits = 6;
    static constexpr int kCells = 10 << kCellBits;   // 1 <= t < 1024
    static constexpr int kShiftF = 23 - kCellBits;
    static constexpr int kShiftD = 52 - kCellBits;
    static constexpr uint32_t kLowF = (1u << kShiftF) - 1;
    static constexpr uint64_t kLowD = (uint64_t{1} << kShiftD) - 1;
    bool ok = false;
    bool wide = false;           // the AVX-512 variant of the driver runs
    int32_t top = 0;             // level of t = 1000
    uint32_t packed_f[kCells];   // level << (kShiftF + 1) | threshold low bits
    uint64_t packed_d[kCells];   // level << (kShiftD + 1) | threshold low bits

    VOK_KERNEL int level(float t) const
    {
        uint32_t b = std::bit_cast<uint32_t>(t);
        uint32_t e = packed_f[(b - 0x3F800000u) >> kShiftF];
        return static_cast<int>((e >> (kShiftF + 1)) + ((b & kLowF) >= (e & (2 * kLowF + 1))));
    }
    VOK_KERNEL int level(double t) const
    {
        uint64_t b = std::bit_cast<uint64_t>(t);
        uint64_t e = packed_d[(b - 0x3FF0000000000000ull) >> kShiftD];
        return static_cast<int>((e >> (kShiftD + 1)) + ((b & kLowD) >= (e & (2 * kLowD + 1))));
    }
};

const LogTable &log_table();

// Sixteen lanes of the logarithmic kernel, in the compiler's generic
// vectors: each instruction-set variant of the driver maps them onto its
// own registers (one AVX-512 register of floats, two of AVX2, four of SSE).
// Vectors are passed by reference: by value their calling convention
// differs between the variants (and the compiler warns about it).
constexpr std::size_t kLogLanes = 16;
typedef float LogF __attribute__((vector_size(4 * kLogLanes)));
typedef int32_t LogI __attribute__((vector_size(4 * kLogLanes)));
typedef uint32_t LogU __attribute__((vector_size(4 * kLogLanes)));
typedef double LogD __attribute__((vector_size(8 * kLogLanes)));
typedef int16_t LogS __attribute__((vector_size(2 * kLogLanes)));
typedef uint8_t LogB __attribute__((vector_size(kLogLanes)));

template <class F>
struct LogLanes {
    using U = uint32_t;
    using I = int32_t;
};
template <>
struct LogLanes<LogF> {
    using U = LogU;
    using I = LogI;
};

// Approximate level kLogMul * log10(t) for t in [1, 1024), as a fixed-point
// number with kLogFracBits fraction bits plus kLogHalfBand steps: log2 from
// the exponent and a degree-5 polynomial of the mantissa m = 1 + x, x in
// [0, 1) (the scale folded into the coefficients exactly, being a power of
// two). Its error (under 1.5 steps, rounding included) plus the
// single-precision rounding of log10 that the exact level applies (under
// 0.06 step) stays below kLogHalfBand steps, so truncated it lands on the
// exact level's own step unless it falls within that many steps of an
// integer: those lanes are looked up. The band of two steps each side lets
// the polynomial be one degree lower than a one-step band would need; the
// multiply-adds are what the vector loop spends its time on.
constexpr int kLogFracBits = 12;
constexpr int32_t kLogStep = 1 << kLogFracBits;
constexpr int32_t kLogHalfBand = 2;

// The exponent's share e * kPerOctave plus the polynomial's constant term,
// for the exponents 0 to 9 of t (entry (127 + e) mod 16 for the biased
// exponent), so that a lane looks it up with one permutation.
constexpr float kLogC0 = 3.3142741e-04f * kLogStep + kLogHalfBand;   // half a band up, see above
constexpr float kLogPerOctave = 20.068666f * kLogStep;               // kLogMul * log10(2)
constexpr float log_octave(int idx)
{
    return static_cast<float>((idx + 1) & 15) * kLogPerOctave + kLogC0;
}

template <class F>
VOK_KERNEL void log_level_approx(const F &t, F &y)
{
    using U = typename LogLanes<F>::U;
    using I = typename LogLanes<F>::I;
    constexpr float k = kLogStep;
    U b = __builtin_bit_cast(U, t);
    F octave;
    if constexpr (std::is_arithmetic_v<F>) {
        octave = log_octave(static_cast<int>(b >> 23) & 15);
    } else {
        const F table = {log_octave(0),  log_octave(1),  log_octave(2),  log_octave(3),
                         log_octave(4),  log_octave(5),  log_octave(6),  log_octave(7),
                         log_octave(8),  log_octave(9),  log_octave(10), log_octave(11),
                         log_octave(12), log_octave(13), log_octave(14), log_octave(15)};
        octave = __builtin_shuffle(table, __builtin_bit_cast(I, b >> 23));   // index taken mod 16
    }
    F x = __builtin_bit_cast(F, (b & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    F q = 0.86305213f * k * x - 3.762646f * k;
    q = q * x + 8.2175226f * k;
    q = q * x - 14.17824f * k;
    q = q * x + 28.928829f * k;
    y = q * x + octave;
}

// Where the approximation is clamped: below kLogSure1 the exact level is 0
// or 1 (both display as 1), above kLogSure199 it is 199; at both the
// approximation is half a level from a step. NaN goes to the lower end.
constexpr float kLogSure1 = 1.0531737f;     // level 1.5
constexpr float kLogSure199 = 982.87915f;   // level 199.5

// The kernel for the other variants, in plain loops that the compiler
// vectorises (there the generic vectors above would fall apart into
// scalar code): an approximation from the exponent and an atanh series of
// the mantissa (reduced to [0.75, 1.5)), whose error, with the
// single-precision rounding of log10 that the exact level applies, stays far
// below kLogSeriesUnsure; a level closer than that to an integer is looked
// up exactly.
constexpr float kLogSeriesUnsure = 1e-4f;

VOK_KERNEL float log_level_series(float t)
{
    constexpr float kPerOctave = 20.068666f;   // kLogMul * log10(2)
    constexpr float kPerNeper = 28.952964f;    // kLogMul / ln(10)
    uint32_t b = std::bit_cast<uint32_t>(t);
    uint32_t high = (b & 0x007FFFFFu) > 0x00400000u;   // mantissa above 1.5: halve it
    int e = static_cast<int>(b >> 23) - 127 + static_cast<int>(high);
    float m = std::bit_cast<float>(((b & 0x007FFFFFu) | 0x3F800000u) - (high << 23));
    float s = (m - 1.0f) / (m + 1.0f);
    float s2 = s * s;
    float series =
        1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9 + s2 * (1.0f / 11)))));
    float ln_m = 2.0f * s * series;
    return static_cast<float>(e) * kPerOctave + ln_m * kPerNeper;
}

// The straightforward logarithmic level of a clamped t. The product of the
// two single-precision factors is taken exactly: rounded to single precision,
// 66.666664 * 3 would come out as 200 and t = 1000 would leave the 1..199
// range of this transfer.
inline int log_level_reference(double t)
{
    return static_cast<int>(static_cast<double>(kLogMul) * static_cast<float>(std::log10(t)));
}

// Sixteen 16-bit pixels as floats, for the AVX-512 kernel: one widening
// and one conversion (the generic form splits them into halves).
[[gnu::target("avx512f,avx512bw,avx512dq,avx512vl")]] inline LogF int16_lanes(const unsigned char *src)
{
    const __m512i wide = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src)));
    return __builtin_bit_cast(LogF, _mm512_cvtepi32_ps(wide));
}

template <class P, bool Small>
struct LogKernel {
    double i1;
    float z1;
    float s;
    const LogTable *table;

    // t clamped to [1, 1000] (NaN becomes 1, like a value below the range),
    // one pixel at a time, for the exact level.
    VOK_KERNEL auto clamped_t(P p) const
    {
        if constexpr (std::is_same_v<P, double>) {
            double v = (p - static_cast<double>(z1)) * static_cast<double>(s);
            return std::min(static_cast<double>(kLogMax), std::max(static_cast<double>(kLogMin), v));
        } else {
            float v = Offset<P, Small>{i1, z1}(p)*s;
            return std::min(kLogMax, std::max(kLogMin, v));
        }
    }

    // t = d * s of sixteen pixels, as Offset computes d lane by lane (for
    // doubles the product rounded to single precision). Wrap: 32-bit pixels
    // subtract i1 (which fits) in 32-bit integers, where the difference is
    // exact unless it overflows; the lanes that do are set in wrapped.
    template <bool Wrap>
    VOK_KERNEL void lanes_t(const unsigned char *src, LogF &t, LogI &wrapped) const
    {
        if constexpr (std::is_same_v<P, double>) {
            // The offset in double, rounded once to single precision and
            // scaled there: an ulp more rounding than the exact level's t,
            // well inside the approximation's margin.
            LogD p;
            std::memcpy(&p, src, sizeof p);
            t = __builtin_convertvector(p - static_cast<double>(z1), LogF) * s;
        } else {
            LogF d;
            if constexpr (std::is_same_v<P, float>) {
                std::memcpy(&d, src, sizeof d);
                d -= z1;
            } else if constexpr (std::is_same_v<P, int16_t> && Small) {
                d = int16_lanes(src) - static_cast<float>(i1);
            } else if constexpr (std::is_same_v<P, int32_t> && Wrap) {
                LogI p;
                std::memcpy(&p, src, sizeof p);
                const int32_t c = static_cast<int32_t>(i1);
                LogI r = __builtin_bit_cast(LogI, __builtin_bit_cast(LogU, p) - static_cast<uint32_t>(c));
                wrapped = ((p ^ c) & (p ^ r)) >> 31;
                d = __builtin_convertvector(r, LogF);
            } else {
                using Wide = std::conditional_t<std::is_same_v<P, int16_t>, LogS, LogI>;
                Wide p;
                std::memcpy(&p, src, sizeof p);
                d = __builtin_convertvector(__builtin_convertvector(p, LogD) - i1, LogF);
            }
            t = d * s;
        }
    }

    // The approximate level where it is sure, 0 (a value no level displays
    // as) where it is not; those few are then looked up exactly.
    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const
    {
        if (!table->wide) {
            levels_portable(src, out);
            return;
        }
        if constexpr (std::is_same_v<P, int32_t>) {
            if (i1 >= -2147483648.0 && i1 <= 2147483647.0) {
                levels<true>(src, out);
                return;
            }
        }
        levels<false>(src, out);
    }

    // Compiled for AVX-512 on its own (it runs only where table->wide holds),
    // so that it may use that instruction set directly whichever variant of
    // the driver calls it.
    template <bool Wrap>
    [[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512")]] void levels(
        const unsigned char *src, uint8_t *out) const
    {
        // The settings as locals: out is a byte pointer, which may alias
        // this, so the members would be loaded again for every vector.
        const LogKernel k = *this;
        const __m512 lo = _mm512_set1_ps(kLogSure1), hi = _mm512_set1_ps(kLogSure199);
        const __m512 one = _mm512_set1_ps(1.0f);
        const LogF octaves = {log_octave(0),  log_octave(1),  log_octave(2),  log_octave(3),
                              log_octave(4),  log_octave(5),  log_octave(6),  log_octave(7),
                              log_octave(8),  log_octave(9),  log_octave(10), log_octave(11),
                              log_octave(12), log_octave(13), log_octave(14), log_octave(15)};
        const __m512 table = __builtin_bit_cast(__m512, octaves);
        constexpr float st = kLogStep;
        const __m512 c5 = _mm512_set1_ps(0.86305213f * st), c4 = _mm512_set1_ps(-3.762646f * st);
        const __m512 c3 = _mm512_set1_ps(8.2175226f * st), c2 = _mm512_set1_ps(-14.17824f * st);
        const __m512 c1 = _mm512_set1_ps(28.928829f * st);
        const __m512i fraction = _mm512_set1_epi32(kLogStep - 2 * kLogHalfBand);
        for (std::size_t j = 0; j < kBlock; j += kLogLanes) {
            LogF tv;
            LogI wrapped = {};
            k.template lanes_t<Wrap>(src + j * sizeof(P), tv, wrapped);
            // The same operations as log_level_approx, in this instruction
            // set's own forms: max takes lo for NaN; getmant gives the
            // mantissa in [1, 2); the exponent picks the octave's share.
            __m512 t = _mm512_max_ps(__builtin_bit_cast(__m512, tv), lo);
            t = _mm512_min_ps(t, hi);
            const __m512 x = _mm512_sub_ps(_mm512_getmant_ps(t, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src), one);
            const __m512 octave = _mm512_permutexvar_ps(_mm512_srli_epi32(_mm512_castps_si512(t), 23), table);
            __m512 q = _mm512_fmadd_ps(c5, x, c4);
            q = _mm512_fmadd_ps(q, x, c3);
            q = _mm512_fmadd_ps(q, x, c2);
            q = _mm512_fmadd_ps(q, x, c1);
            __m512i y = _mm512_cvttps_epi32(_mm512_fmadd_ps(q, x, octave));
            if constexpr (Wrap)
                y = _mm512_andnot_si512(__builtin_bit_cast(__m512i, wrapped), y);
            // Unsure: within kLogHalfBand steps of an integer (a fraction
            // under a band, being half a band up), or t not exact. Those lanes are
            // mended right away, where the vector has them: one vector in a
            // hundred or so, so the branch costs less than a later pass
            // over the block looking for them.
            const __mmask16 sure = _mm512_test_epi32_mask(y, fraction);
            const __m512i level = _mm512_srai_epi32(y, kLogFracBits);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm512_cvtepi32_epi8(level));
            if (sure != 0xFFFF) [[unlikely]]
                k.settle(src, out, j, static_cast<uint16_t>(~sure));
        }
    }

    VOK_KERNEL void levels_portable(const unsigned char *src, uint8_t *out) const
    {
        if constexpr (std::is_same_v<P, double>) {
            alignas(64) double t[kBlock];
            for (std::size_t j = 0; j < kBlock; j++)
                t[j] = clamped_t(load<P>(src, j));
            finish_portable(t, out);
        } else {
            alignas(64) float t[kBlock];
            for (std::size_t j = 0; j < kBlock; j++)
                t[j] = clamped_t(load<P>(src, j));
            finish_portable(t, out);
        }
    }

    template <class T>
    VOK_KERNEL void finish_portable(const T *t, uint8_t *out) const
    {
        alignas(64) int32_t unsure[kBlock];
        int32_t any = 0;
        const int32_t top_level = table->top;
        for (std::size_t j = 0; j < kBlock; j++) {
            float y = log_level_series(static_cast<float>(t[j]));
            int32_t whole = static_cast<int32_t>(y);
            float frac = y - static_cast<float>(whole);
            // Levels 0 and 1 both display as 1, so only steps from 2 up
            // matter; the clamp value 1000 has its level in the table.
            int32_t top = t[j] == static_cast<T>(kLogMax);
            int32_t u = (static_cast<int32_t>(frac < kLogSeriesUnsure) |
                         static_cast<int32_t>(frac > 1.0f - kLogSeriesUnsure)) &
                        static_cast<int32_t>(y > 1.5f) & (top ^ 1);
            whole = top ? top_level : whole;
            unsure[j] = u;
            any |= u;
            out[j] = static_cast<uint8_t>(whole > 1 ? whole : 1);
        }
        if (any) {
            for (std::size_t j = 0; j < kBlock; j++)
                if (unsure[j])
                    out[j] = static_cast<uint8_t>(std::max(1, exact(t[j])));
        }
    }

    // The exact level of the lanes set in unsure of the vector at pixel j.
    [[gnu::noinline, gnu::cold]] void settle(const unsigned char *src, uint8_t *out, std::size_t j,
                                             uint16_t unsure) const
    {
        for (uint32_t m = unsure; m; m &= m - 1) {
            std::size_t i = j + static_cast<std::size_t>(std::countr_zero(m));
            out[i] = static_cast<uint8_t>(std::max(1, exact(clamped_t(load<P>(src, i)))));
        }
    }

    template <class T>
    int exact(T t) const
    {
        return table->ok ? table->level(t) : log_level_reference(static_cast<double>(t));
    }
};

// Low byte of the pixel; float pixels are truncated toward zero to a 64-bit
// integer first. Values outside that range (and NaN) give 0.
template <class P>
struct UnitaryKernel {
    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const
    {
        for (std::size_t j = 0; j < kBlock; j++) {
            P p = load<P>(src, j);
            if constexpr (std::is_same_v<P, float>) {
                // From 2^31 on a float is a multiple of 256: its low byte is 0.
                float w = std::fabs(p) < 2147483648.0f ? p : 0.0f;
                out[j] = static_cast<uint8_t>(static_cast<int32_t>(w));
            } else if constexpr (std::is_same_v<P, double>) {
                double w = std::fabs(p) < 9223372036854775808.0 ? p : 0.0;
                out[j] = static_cast<uint8_t>(static_cast<int64_t>(w));
            } else {
                out[j] = static_cast<uint8_t>(p);
            }
        }
    }
};

}   // namespace vok::scaling

#endif
