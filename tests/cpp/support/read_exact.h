// The read loop shared by the packet recorder and the raw client.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vok::test {

// Reads exactly n bytes from fd. Before each read wait() is asked: above 0
// means fd is readable, 0 ask again, below 0 give up. False when it gives
// up, on end of stream, or on a read error.
template <class Wait>
bool read_exact(int fd, void *buf, size_t n, Wait wait)
{
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        int ready = wait();
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}   // namespace vok::test
