// Coordinate files: a point marker at every x y pair of a text file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "overlay/coords.h"
#include "overlay/draw.h"

namespace vok::overlay {

namespace {

// The whole file through one descriptor; false when it cannot be read.
bool read_file(const char *fname, std::string &text)
{
    // Non-blocking open: a fifo without a writer must not hang the caller.
    const int fd = open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Files and pipes only: a directory cannot be read, and a device such
    // as /dev/zero would never end.
    bool ok = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) &&
              fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (ok) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buf, static_cast<std::size_t>(got));
    }
    close(fd);
    return ok;
}

struct Marking {
    VOKPtr vok;
    int type, size, color, label;
    int count;
};

}   // namespace

}   // namespace vok::overlay

extern "C" int vok_markCoordsFile(VOKPtr vok, const char *fname, int type, int size, int color, int label)
{
    using namespace vok::overlay;
    if (!fname)
        return 1;
    if (access(fname, F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        std::fprintf(stderr, "'%s': coord file doesn't exist, ignoring.\n", fname);
        return 1;
    }
    std::string text;
    if (!read_file(fname, text)) {
        std::fprintf(stderr, "cannot open coord file '%s'.\n", fname);
        return 1;
    }
    if (!usable_handle(vok))
        return 1;
    Marking m{vok, type, size, color, label, 0};
    read_positions(
        fname, text,
        [](void *context, float x, float y) {
            auto &m = *static_cast<Marking *>(context);
            const int k = m.label ? ++m.count : 0;
            // Failures of single points do not stop the file.
            vok_markPoint(m.vok, static_cast<int>(x + 0.5f), static_cast<int>(y + 0.5f), k, m.size, m.type,
                          m.color);
        },
        &m);
    return 0;
}
