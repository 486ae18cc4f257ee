// Greyscale transfers: per-pixel kernels turning one pixel type into 8-bit
// display values, and the in-place driver that runs them block by block.
#ifndef VOK_SCALING_TRANSFER_H
#define VOK_SCALING_TRANSFER_H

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
constexpr float kLogMul = 66.666664f;  // 200/3 in single precision

// Elements per block: a block is read whole before its bytes are written, so
// converting forward in place never overwrites an unread pixel.
constexpr std::size_t kBlock = 256;

template <class P>
VOK_KERNEL P load(const unsigned char *src, std::size_t i) {
    P v;
    std::memcpy(&v, src + i * sizeof(P), sizeof(P));
    return v;
}

// Runs op on every block of n pixels of type P held in buf and writes the
// display bytes over the first n bytes of buf. op(src, out) converts kBlock
// pixels starting at src into out.
template <class P, class Op>
VOK_KERNEL void map_in_place(void *buf, std::size_t n, const Op &op) {
    auto *bytes = static_cast<unsigned char *>(buf);
    alignas(64) uint8_t out[kBlock];
    std::size_t i = 0;
    for (; n - i >= kBlock; i += kBlock) {
        op(bytes + i * sizeof(P), out);
        std::memcpy(bytes + i, out, kBlock);
    }
    if (i < n) {
        // The last partial block goes through a padded copy so the kernel
        // never reads past the array.
        alignas(64) unsigned char tail[kBlock * sizeof(P)] = {};
        std::size_t m = n - i;
        std::memcpy(tail, bytes + i * sizeof(P), m * sizeof(P));
        op(tail, out);
        std::memcpy(bytes + i, out, m);
    }
}

// Clamps to the display range and truncates; NaN gives the lowest value.
VOK_KERNEL uint8_t to_display(float x) {
    float c = std::min(kHighest, std::max(kLowest, x));
    return static_cast<uint8_t>(static_cast<int32_t>(c));
}

// Offset d of a pixel from the lower limit, in single precision, as the
// transfers see it: integer pixels subtract the truncated limit exactly,
// float pixels the limit itself (doubles round the difference to single).
// Small: 16-bit pixels whose p - i1 is exact in single precision.
template <class P, bool Small>
struct Offset {
    double i1;  // trunc(z1)
    float z1;

    VOK_KERNEL float operator()(P p) const {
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

    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const {
        Offset<P, Small> off{i1, z1};
        for (std::size_t j = 0; j < kBlock; j++) out[j] = to_display(off(load<P>(src, j)) * s);
    }
};

// Exact fast form of log_level_reference for t in [1, 1000]: a table over
// the top mantissa bits holds the level at the cell's start and the low bits
// of the one threshold inside the cell where the level steps up (one past the
// cell when there is none), packed into one word for a single lookup.
struct LogTable {
    static constexpr int kCellBits = 6;
    static constexpr int kCells = 10 << kCellBits;  // 1 <= t < 1024
    static constexpr int kShiftF = 23 - kCellBits;
    static constexpr int kShiftD = 52 - kCellBits;
    static constexpr uint32_t kLowF = (1u << kShiftF) - 1;
    static constexpr uint64_t kLowD = (uint64_t{1} << kShiftD) - 1;
    bool ok = false;
    int32_t top = 0;            // level of t = 1000
    uint32_t packed_f[kCells];  // level << (kShiftF + 1) | threshold low bits
    uint64_t packed_d[kCells];  // level << (kShiftD + 1) | threshold low bits

    VOK_KERNEL int level(float t) const {
        uint32_t b = std::bit_cast<uint32_t>(t);
        uint32_t e = packed_f[(b - 0x3F800000u) >> kShiftF];
        return static_cast<int>((e >> (kShiftF + 1)) + ((b & kLowF) >= (e & (2 * kLowF + 1))));
    }
    VOK_KERNEL int level(double t) const {
        uint64_t b = std::bit_cast<uint64_t>(t);
        uint64_t e = packed_d[(b - 0x3FF0000000000000ull) >> kShiftD];
        return static_cast<int>((e >> (kShiftD + 1)) + ((b & kLowD) >= (e & (2 * kLowD + 1))));
    }
};

const LogTable &log_table();

// Approximate level kLogMul * log10(t) for t in [1, 1000], in arithmetic
// that vectorises: log10 from the exponent and an atanh series of the
// mantissa (reduced to [0.75, 1.5)). Its error, with the single-precision
// rounding of log10 that the exact level applies, stays far below
// kLogUnsure; a level closer than that to an integer is looked up exactly.
constexpr float kLogUnsure = 1e-4f;

VOK_KERNEL float log_level_approx(float t) {
    constexpr float kPerOctave = 20.068666f;  // kLogMul * log10(2)
    constexpr float kPerNeper = 28.952964f;   // kLogMul / ln(10)
    uint32_t b = std::bit_cast<uint32_t>(t);
    uint32_t high = (b & 0x007FFFFFu) > 0x00400000u;  // mantissa above 1.5: halve it
    int e = static_cast<int>(b >> 23) - 127 + static_cast<int>(high);
    float m = std::bit_cast<float>(((b & 0x007FFFFFu) | 0x3F800000u) - (high << 23));
    float s = (m - 1.0f) / (m + 1.0f);
    float s2 = s * s;
    float series = 1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9 + s2 * (1.0f / 11)))));
    float ln_m = 2.0f * s * series;
    return static_cast<float>(e) * kPerOctave + ln_m * kPerNeper;
}

// The straightforward logarithmic level of a clamped t. The product of the
// two single-precision factors is taken exactly: rounded to single precision,
// 66.666664 * 3 would come out as 200 and t = 1000 would leave the 1..199
// range of this transfer.
inline int log_level_reference(double t) {
    return static_cast<int>(static_cast<double>(kLogMul) * static_cast<float>(std::log10(t)));
}

template <class P, bool Small>
struct LogKernel {
    double i1;
    float z1;
    float s;
    const LogTable *table;

    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const {
        if constexpr (std::is_same_v<P, double>) {
            alignas(64) double t[kBlock];
            double z = z1, sd = s;
            // NaN becomes 1 in the clamp, like a value below it.
            for (std::size_t j = 0; j < kBlock; j++) {
                double v = (load<P>(src, j) - z) * sd;
                t[j] = std::min(static_cast<double>(kLogMax), std::max(static_cast<double>(kLogMin), v));
            }
            finish(t, out);
        } else {
            alignas(64) float t[kBlock];
            Offset<P, Small> off{i1, z1};
            for (std::size_t j = 0; j < kBlock; j++) {
                float v = off(load<P>(src, j)) * s;
                t[j] = std::min(kLogMax, std::max(kLogMin, v));
            }
            finish(t, out);
        }
    }

    // Levels of one block of clamped t: the approximation where it is sure,
    // the exact table (or formula) for the few values near a step.
    template <class T>
    VOK_KERNEL void finish(const T *t, uint8_t *out) const {
        alignas(64) int32_t unsure[kBlock];
        int32_t any = 0;
        const int32_t top_level = table->top;
        for (std::size_t j = 0; j < kBlock; j++) {
            float y = log_level_approx(static_cast<float>(t[j]));
            int32_t whole = static_cast<int32_t>(y);
            float frac = y - static_cast<float>(whole);
            // Levels 0 and 1 both display as 1, so only steps from 2 up
            // matter; the clamp value 1000 has its level in the table.
            int32_t top = t[j] == static_cast<T>(kLogMax);
            int32_t u = (static_cast<int32_t>(frac < kLogUnsure) | static_cast<int32_t>(frac > 1.0f - kLogUnsure)) &
                        static_cast<int32_t>(y > 1.5f) & (top ^ 1);
            whole = top ? top_level : whole;
            unsure[j] = u;
            any |= u;
            out[j] = static_cast<uint8_t>(whole > 1 ? whole : 1);
        }
        if (any) {
            for (std::size_t j = 0; j < kBlock; j++)
                if (unsure[j]) out[j] = static_cast<uint8_t>(std::max(1, exact(t[j])));
        }
    }

    template <class T>
    int exact(T t) const {
        return table->ok ? table->level(t) : log_level_reference(static_cast<double>(t));
    }
};

// Low byte of the pixel; float pixels are truncated toward zero to a 64-bit
// integer first. Values outside that range (and NaN) give 0.
template <class P>
struct UnitaryKernel {
    VOK_KERNEL void operator()(const unsigned char *src, uint8_t *out) const {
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

}  // namespace vok::scaling

#endif
