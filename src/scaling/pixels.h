// The pixel-type codes (bitpix) of arrays in memory and the one place that
// turns a code into a C++ element type and size: the scaler, zscale, the
// readers and the Python module all ask here.  Codes other than 8, 16, 32,
// -32 and -64 (64 among them: the FITS reader delivers 64-bit integers as
// doubles) are unknown: size 0, nothing dispatched, never scaled or sampled.
#ifndef VOK_SCALING_PIXELS_H
#define VOK_SCALING_PIXELS_H

#include <cstddef>
#include <cstdint>

namespace vok::scaling {

template <class T>
struct PixelTag {
    using type = T;
};

// 8-bit pixels are read as signed bytes wherever they are read as numbers.
constexpr bool known_bitpix(int bitpix)
{
    return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == -32 || bitpix == -64;
}

constexpr std::size_t bitpix_size(int bitpix)
{
    return bitpix == 8 ? 1 : bitpix == 16 ? 2 : (bitpix == 32 || bitpix == -32) ? 4 : bitpix == -64 ? 8 : 0;
}

// Calls fn(PixelTag<T>{}) for the element type of bitpix; false for an
// unknown code (fn is not called).
template <class Fn>
bool dispatch_bitpix(int bitpix, Fn &&fn)
{
    switch (bitpix) {
    case 8:
        fn(PixelTag<int8_t>{});
        return true;
    case 16:
        fn(PixelTag<int16_t>{});
        return true;
    case 32:
        fn(PixelTag<int32_t>{});
        return true;
    case -32:
        fn(PixelTag<float>{});
        return true;
    case -64:
        fn(PixelTag<double>{});
        return true;
    default:
        return false;
    }
}

}   // namespace vok::scaling

#endif
