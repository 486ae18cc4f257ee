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
U bits_of(F v) {
    return std::bit_cast<U>(v);
}

// Smallest bit pattern in [lo, hi] whose level reaches k (all ones if none);
// positive floats order like their bit patterns.
template <class F, class U>
U first_at_level(U lo, U hi, int k) {
    auto level = [](U b) { return log_level_reference(static_cast<double>(std::bit_cast<F>(b))); };
    if (level(hi) < k) return std::numeric_limits<U>::max();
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
bool build(uint8_t *lo_out, U *thr_out, int mant_bits) {
    constexpr int kLevels = 200;
    const U lo = bits_of<F, U>(static_cast<F>(kLogMin));
    const U hi = bits_of<F, U>(static_cast<F>(kLogMax));
    U thr[kLevels + 1];
    for (int k = 1; k <= kLevels; k++) thr[k] = first_at_level<F, U>(lo, hi, k);

    const int shift = mant_bits - LogTable::kCellBits;
    for (int c = 0; c < LogTable::kCells; c++) {
        U b0 = lo + (static_cast<U>(c) << shift);
        U b1 = b0 + (static_cast<U>(1) << shift);
        int base = 0;
        int inside = 0;
        U step = std::numeric_limits<U>::max();
        for (int k = 1; k <= kLevels; k++) {
            if (thr[k] <= b0) base = k;
            else if (thr[k] < b1) {
                inside++;
                step = thr[k];
                if (k != base + 1) return false;
            }
        }
        if (inside > 1) return false;
        lo_out[c] = static_cast<uint8_t>(base);
        thr_out[c] = step;
    }
    return true;
}

LogTable make_table() {
    LogTable t{};
    t.ok = build<float, uint32_t>(t.lo_f, t.thr_f, 23) && build<double, uint64_t>(t.lo_d, t.thr_d, 52);
    return t;
}

}  // namespace

const LogTable &log_table() {
    static const LogTable table = make_table();
    return table;
}

}  // namespace vok::scaling
