#include "decoder.h"

#include <algorithm>
#include <cstring>

namespace vok::server {

Decoder::Decoder() : buf_(new unsigned char[kCapacity]) {}

std::span<unsigned char> Decoder::space()
{
    if (start_ == end_) {
        start_ = end_ = 0;
    } else if (kCapacity - end_ < kMaxPacket) {
        // What is left is less than one packet: move it to the front.
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    return {buf_.get() + end_, kCapacity - end_};
}

Decoder::Status Decoder::next(Packet &p)
{
    size_t have = end_ - start_;
    if (have < wire::kHeaderBytes)
        return Status::need_more;
    const unsigned char *at = buf_.get() + start_;
    wire::Header h = wire::Header::decode(at);
    if (!h.valid())
        return Status::bad_checksum;
    // count is minus the amount, down to -32768 (a 32768-byte block).
    if (h.count > 0)
        return Status::bad_count;
    size_t payload = static_cast<size_t>(h.payload_bytes());
    if (have < wire::kHeaderBytes + payload)
        return Status::need_more;
    p.header = h;
    p.payload = {at + wire::kHeaderBytes, payload};
    start_ += wire::kHeaderBytes + payload;
    return Status::packet;
}

bool Decoder::partial() const
{
    // Whole packets are taken out as soon as they may run, so only the
    // first buffered packet can be unfinished; a client held back by its
    // output cap or a cursor wait holds whole ones too, and those are not
    // a stall.
    size_t have = end_ - start_;
    if (have == 0)
        return false;
    if (have < wire::kHeaderBytes)
        return true;
    wire::Header h = wire::Header::decode(buf_.get() + start_);
    return have < wire::kHeaderBytes + static_cast<size_t>(std::max(0L, h.payload_bytes()));
}

}   // namespace vok::server
