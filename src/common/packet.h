// The 16-byte packet header of the display-server protocol, shared by the
// library's wire layer and vok-server so both sides agree on every bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vok::wire {

// Flag bits of tid.
inline constexpr uint16_t kRead = 0x8000;
inline constexpr uint16_t kPacked = 0x4000;

// Subunits.
inline constexpr uint16_t kMemory = 1;
inline constexpr uint16_t kErase = 5;
inline constexpr uint16_t kCursor = 020;
inline constexpr uint16_t kWCS = 021;
inline constexpr uint16_t kFrameSelect = 0100002;

// Fixed reply blocks.
inline constexpr int kCursorReply = 160;
inline constexpr int kWCSReply = 320;

inline constexpr int kHeaderBytes = 16;

struct Header {
    uint16_t tid = 0;
    int16_t count = 0;
    uint16_t subunit = 0;
    uint16_t checksum = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t z = 0;
    uint16_t t = 0;

    // The checksum that makes the eight words add up to 0xFFFF.
    constexpr uint16_t expected_checksum() const
    {
        int s = static_cast<int16_t>(tid) + count + static_cast<int16_t>(subunit) + static_cast<int16_t>(x) +
                static_cast<int16_t>(y) + static_cast<int16_t>(z) + static_cast<int16_t>(t);
        return static_cast<uint16_t>(-1 - s);
    }

    constexpr bool valid() const { return checksum == expected_checksum(); }

    // Bytes the client sends after this header.
    constexpr long payload_bytes() const
    {
        if (tid & kRead)
            return 0;
        if (subunit == kFrameSelect)
            return -2L * count;
        return (tid & kPacked) ? -static_cast<long>(count) : -2L * count;
    }

    // Bytes the server answers with.
    constexpr long reply_bytes() const
    {
        if (!(tid & kRead))
            return 0;
        switch (subunit) {
        case kCursor:
            return kCursorReply;
        case kWCS:
            return kWCSReply;
        default:
            return (tid & kPacked) ? -static_cast<long>(count) : -2L * count;
        }
    }

    // Native byte order, as the protocol is defined.
    void encode(unsigned char out[kHeaderBytes]) const
    {
        const uint16_t w[8] = {tid, static_cast<uint16_t>(count), subunit, checksum, x, y, z, t};
        std::memcpy(out, w, sizeof w);
    }

    static Header decode(const unsigned char in[kHeaderBytes])
    {
        uint16_t w[8];
        std::memcpy(w, in, sizeof w);
        Header h;
        h.tid = w[0];
        h.count = static_cast<int16_t>(w[1]);
        h.subunit = w[2];
        h.checksum = w[3];
        h.x = w[4];
        h.y = w[5];
        h.z = w[6];
        h.t = w[7];
        return h;
    }
};

// Build a header with its checksum filled in.
constexpr Header make_header(int tid, int subunit, int count, int x, int y, int z, int t)
{
    Header h;
    h.tid = static_cast<uint16_t>(tid);
    h.count = static_cast<int16_t>(count);
    h.subunit = static_cast<uint16_t>(subunit);
    h.x = static_cast<uint16_t>(x);
    h.y = static_cast<uint16_t>(y);
    h.z = static_cast<uint16_t>(z);
    h.t = static_cast<uint16_t>(t);
    h.checksum = h.expected_checksum();
    return h;
}

static_assert(make_header(0, kErase, 0, 0, 0, 1, 0).checksum == 0xFFF9);
static_assert(make_header(kPacked, kMemory, -16384, 0, 480, 1, 0).checksum == 0xFE1D);
static_assert(make_header(0, kFrameSelect, -1, 0, 0, 0, 0).checksum == 0x7FFE);

}   // namespace vok::wire
