// Incremental packet decoder of one connection: bytes go in as they
// arrive, whole packets (header and payload) come out.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "common/packet.h"

namespace vok::server {

struct Packet {
    wire::Header header;
    std::span<const unsigned char> payload;   // valid until the next space()
};

class Decoder {
public:
    enum class Status { packet, need_more, bad_checksum, bad_count };

    Decoder();

    // Free room to read into, at least one whole packet's worth.
    std::span<unsigned char> space();
    void commit(size_t n) { end_ += n; }

    // The next whole packet, if the buffered bytes hold one.
    Status next(Packet &p);

    // The buffered bytes end in an unfinished packet, waiting for the rest.
    bool partial() const;
    void reset() { start_ = end_ = 0; }

    // Largest packet: header and 32768 words (count -32768).
    static constexpr size_t kMaxPacket = wire::kHeaderBytes + 2 * 32768;

private:
    static constexpr size_t kCapacity = 2 * kMaxPacket;
    std::unique_ptr<unsigned char[]> buf_;
    size_t start_ = 0, end_ = 0;
};

}   // namespace vok::server
