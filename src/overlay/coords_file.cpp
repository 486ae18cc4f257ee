// Coordinate files: a point marker at every x y pair of a text file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "overlay/coords.h"
#include "overlay/draw.h"

namespace vok::overlay {

namespace {

bool is_space(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool decimal_char(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' ||
           ch == '-';
}

// A decimal real (sign, digits, fraction, exponent) filling the whole word
// and usable as a pixel coordinate.  No hexadecimal, inf or nan.
bool parse_number(std::string_view word, float &value)
{
    for (char ch : word)
        if (!decimal_char(ch)) return false;
    const char *first = word.data(), *last = word.data() + word.size();
    if (first != last && *first == '+') first++;   // from_chars takes no plus sign
    if (first == last || *first == '+') return false;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last) return false;
    // Rounded to the pixel as an int, so held within its range.
    return std::fabs(value) < 2.0e9f;
}

}  // namespace

int read_positions(const char *name, std::string_view text, PositionFn position, void *context)
{
    int reported = 0, line = 1, pending_line = 0;
    float pending = 0;
    bool have_pending = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            if (text[i] == '\n') line++;
            i++;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !is_space(text[j])) j++;
        const std::string_view word = text.substr(i, j - i);
        i = j;
        float value;
        if (!parse_number(word, value)) {
            std::fprintf(stderr, "%s:%d: '%.*s' is not a coordinate, skipped.\n", name, line,
                         static_cast<int>(word.size() > 40 ? 40 : word.size()), word.data());
            reported++;
            continue;
        }
        if (!have_pending) {
            pending = value;
            pending_line = line;
            have_pending = true;
            continue;
        }
        have_pending = false;
        position(context, pending, value);
    }
    if (have_pending) {
        std::fprintf(stderr, "%s:%d: lone number %g at the end, ignored.\n", name, pending_line,
                     pending);
        reported++;
    }
    return reported;
}

namespace {

// The whole file through one descriptor; false when it cannot be read.
bool read_file(const char *fname, std::string &text)
{
    // Non-blocking open: a fifo without a writer must not hang the caller.
    const int fd = open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
              fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (ok) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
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

}  // namespace

}  // namespace vok::overlay

extern "C" int vok_markCoordsFile(VOKPtr vok, const char *fname, int type, int size, int color,
                                  int label)
{
    using namespace vok::overlay;
    if (!fname) return 1;
    if (access(fname, F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        std::fprintf(stderr, "'%s': coord file doesn't exist, ignoring.\n", fname);
        return 1;
    }
    std::string text;
    if (!read_file(fname, text)) {
        std::fprintf(stderr, "cannot open coord file '%s'.\n", fname);
        return 1;
    }
    if (!usable_handle(vok)) return 1;
    Marking m{vok, type, size, color, label, 0};
    read_positions(fname, text, [](void *context, float x, float y) {
        auto &m = *static_cast<Marking *>(context);
        const int k = m.label ? ++m.count : 0;
        // Failures of single points do not stop the file.
        vok_markPoint(m.vok, static_cast<int>(x + 0.5f), static_cast<int>(y + 0.5f), k, m.size,
                      m.type, m.color);
    }, &m);
    return 0;
}
