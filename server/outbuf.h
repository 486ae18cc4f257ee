// Bytes waiting to go to a client that is not reading fast enough.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "common/free_deleter.h"

namespace vok::server {

class OutBuffer {
public:
    size_t size() const { return end_ - start_; }
    bool empty() const { return end_ == start_; }

    // Room for n more bytes at the end; the caller fills all of it.
    unsigned char *grow(size_t n);
    void append(const void *data, size_t n);
    void clear() { start_ = end_ = 0; }

    // Sends what the descriptor takes now.  False when the peer is gone.
    bool flush(int fd, bool socket);

private:
    vok::common::MallocPtr<unsigned char> buf_;
    size_t cap_ = 0, start_ = 0, end_ = 0;
};

}   // namespace vok::server
