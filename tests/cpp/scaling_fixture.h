// A client handle and its connection on the stack, set up the way vok_open
// leaves them, for the scaling tests (no server needed), and pixel arrays
// of any type built from doubles.
#pragma once

#include "vok.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vok::test {

struct StackHandle {
    IMD imd{};
    VOK vok{};
    StackHandle()
    {
        vok.imd = &imd;
        vok.frame = 1;
        vok.fbconfig = 1;
        vok.contrast = 0.25f;
        vok.nsample = 600;
        vok.nsamplines = -1;
        vok.ztrans = VOK_LINEAR;
        vok.z1 = 0.0f;
        vok.z2 = 255.0f;
    }
    StackHandle(const StackHandle &) = delete;
    StackHandle &operator=(const StackHandle &) = delete;
};

inline std::size_t pixel_size(int bitpix)
{
    switch (bitpix) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 32:
    case -32:
        return 4;
    case -64:
        return 8;
    default:
        return 4;
    }
}

// A raw pixel buffer of the given type holding the values (converted the
// way a C cast converts them).
inline std::vector<unsigned char> make_pixels(int bitpix, const std::vector<double> &values)
{
    std::vector<unsigned char> buf(values.size() * pixel_size(bitpix));
    for (std::size_t i = 0; i < values.size(); i++) {
        unsigned char *dst = buf.data() + i * pixel_size(bitpix);
        double v = values[i];
        switch (bitpix) {
        case 8: {
            auto p = static_cast<uint8_t>(static_cast<int>(v));
            std::memcpy(dst, &p, 1);
            break;
        }
        case 16: {
            auto p = static_cast<int16_t>(v);
            std::memcpy(dst, &p, 2);
            break;
        }
        case 32: {
            auto p = static_cast<int32_t>(v);
            std::memcpy(dst, &p, 4);
            break;
        }
        case -32: {
            auto p = static_cast<float>(v);
            std::memcpy(dst, &p, 4);
            break;
        }
        case -64:
            std::memcpy(dst, &v, 8);
            break;
        }
    }
    return buf;
}

}   // namespace vok::test
