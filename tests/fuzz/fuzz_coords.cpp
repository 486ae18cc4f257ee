// Fuzzes the coordinate-file reader: every input ends, and every position
// it hands on is a finite value within int range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "overlay/coords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    vok::overlay::read_positions(
        "fuzz", text,
        [](void *, float x, float y) {
            if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) >= 2.0e9f || std::fabs(y) >= 2.0e9f)
                std::abort();
        },
        nullptr);
    return 0;
}
