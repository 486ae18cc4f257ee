/*
 * Keeps unsent bytes in one malloc block, as the range from start_ to end_. grow() extends the end
 * and flush() advances the start; a pointer from grow() holds only until the next grow().
 */
#include "outbuf.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vok::server {

unsigned char *OutBuffer::grow(size_t n)
{
    if (start_ == end_)
        start_ = end_ = 0;
    if (!buf_ || cap_ - end_ < n) {
        if (start_ > 0) {
            std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (!buf_ || cap_ - end_ < n) {
            size_t cap = cap_ ? cap_ : 65536;
            // With cap 65536, end_ 60000 and n 100000, doubling passes 131072 (71072 free) and
            // stops at 262144.
            while (cap - end_ < n)
                cap *= 2;
            auto *p = static_cast<unsigned char *>(std::realloc(buf_.get(), cap));
            if (!p)
                throw std::bad_alloc();
            // realloc() has already disposed of the old block, so it is released, not freed again.
            buf_.release();
            buf_.reset(p);
            cap_ = cap;
        }
    }
    unsigned char *at = buf_.get() + end_;
    end_ += n;
    return at;
}

void OutBuffer::append(const void *data, size_t n)
{
    std::memcpy(grow(n), data, n);
}

bool OutBuffer::flush(int fd, bool socket)
{
    while (start_ < end_) {
        const unsigned char *p = buf_.get() + start_;
        size_t n = end_ - start_;
        // MSG_NOSIGNAL: a client that went away must not kill the server.
        ssize_t w = socket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
        if (w > 0) {
            start_ += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        // Still a success: the rest stays queued for a later flush.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    start_ = end_ = 0;
    return true;
}

}   // namespace vok::server
