// Thresholds of the logarithmic transfer: where trunc(66.666664 * log10(t))
// steps up, found once by bisection on the formula itself, so the table and
// the formula agree bit for bit.
#include "scaling/transfer.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace vok::scaling {
namespace {

template <class F, class U>
U bits_of(F v)
{
    return std::bit_cast<U>(v);
}

// Smallest bit pattern in [lo, hi] whose level reaches k (all ones if none);
// positive floats order like their bit patterns.
template <class F, class U>
U first_at_level(U lo, U hi, int k)
{
    auto level = [](U b) { return log_level_reference(static_cast<double>(std::bit_cast<F>(b))); };
    if (level(hi) < k)
        return std::numeric_limits<U>::max();
    while (lo < hi) {
        U mid = lo + (hi - lo) / 2;
        if (level(mid) >= k)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

template <class F, class U>
bool build(U *packed, int shift)
{
    constexpr int kLevels = 200;
    const U lo = bits_of<F, U>(static_cast<F>(kLogMin));
    const U hi = bits_of<F, U>(static_cast<F>(kLogMax));
    U thr[kLevels + 1];
    for (int k = 1; k <= kLevels; k++)
        thr[k] = first_at_level<F, U>(lo, hi, k);

    const U cell = static_cast<U>(1) << shift;
    for (int c = 0; c < LogTable::kCells; c++) {
        U b0 = lo + static_cast<U>(c) * cell;
        int base = 0;
        int inside = 0;
        U step = cell;   // past every value of the cell: no step
        for (int k = 1; k <= kLevels; k++) {
            if (thr[k] <= b0) {
                base = k;
            } else if (thr[k] - b0 < cell) {
                inside++;
                step = thr[k] - b0;
                if (k != base + 1)
                    return false;
            }
        }
        if (inside > 1)
            return false;
        // The cell starts on a multiple of its size, so the offset is the
        // threshold's low bits.
        packed[c] = (static_cast<U>(base) << (shift + 1)) | step;
    }
    return true;
}

LogTable make_table()
{
    LogTable t{};
    t.top = log_level_reference(kLogMax);
    // The same test as the driver's choice of its AVX-512 variant.
    __builtin_cpu_init();
    t.wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    t.ok = build<float, uint32_t>(t.packed_f, LogTable::kShiftF) &&
           build<double, uint64_t>(t.packed_d, LogTable::kShiftD);
    return t;
}

}   // namespace

const LogTable &log_table()
{
    static const LogTable table = make_table();
    return table;
}

}   // namespace vok::scaling
