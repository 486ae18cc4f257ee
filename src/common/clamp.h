// Narrowing 64-bit intermediates: arithmetic on caller settings and frame
// sizes is done wide, then brought back into int range without wrapping.
#pragma once

#include <algorithm>
#include <climits>

namespace vok::common {

inline int clamp_int(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}   // namespace vok::common
