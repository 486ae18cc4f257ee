// The frame-buffer configuration table and its file.  Compiled into both
// libvok and vok-server, so it depends on nothing but the C library.

#include "common/fbtab.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vok::fbtab {

namespace {

// Builds the frame-size table in two layers: fill_builtin gives every slot the default entry, then
// lines from one configuration file overwrite the slots they name. Both loaders keep that order,
// so a missing file or a skipped line leaves the default in place. Each line goes from read_line
// to parse_line, which writes straight into records the caller allocated.
constexpr int kLineChars = 255;

// Reads one line of at most kLineChars characters; the rest of a longer
// line is dropped, so its tail is never taken for a line of its own.
bool read_line(std::FILE *fp, char (&line)[kLineChars + 1])
{
    if (!std::fgets(line, sizeof line, fp))
        return false;
    size_t n = std::strlen(line);
    // fgets stores at most 255 characters, so a full buffer with no newline may be a cut line: of
    // 300 characters, the last 45 are read off here.
    if (n == kLineChars && line[n - 1] != '\n') {
        int c;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

void parse_line(FBTab *const slots[MAX_FBCONFIG], const char *line, int debug)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A line counts only when its first non-blank character is a digit, so comments, blank lines
    // and negative numbers are passed over without a warning.
    if (*p == '\0' || *p == '#' || !std::isdigit(static_cast<unsigned char>(*p)))
        return;

    int config = 0, nframes = 0, width = 0, height = 0;
    int n = std::sscanf(p, "%d%d%d%d", &config, &nframes, &width, &height);
    if (n < 3) {
        std::fprintf(stderr, "Warning: bad config `%s'\n", p);
        return;
    }
    // Three numbers describe a square frame: "5 1 1024" gives slot 5 one frame of 1024x1024.
    if (n == 3)
        height = width;

    // Zero and negative values become 1 before the size check. A height of 0 is therefore kept as
    // 1, while a width of 0 becomes 1 and fails the minimum of 2.
    if (nframes <= 0)
        nframes = 1;
    if (width <= 0)
        width = 1;
    if (height <= 0)
        height = 1;
    // Judged after the odd width is evened: 16385 still becomes 16384.
    if (width < kMinWidth || width - width % 2 > kMaxWidth || height > kMaxHeight) {
        std::fprintf(stderr, "Warning: fb config %d [%d-%dx%d] - ", config, nframes, width, height);
        std::fprintf(stderr, "frame size not usable (width 2 to %d, height up to %d), line skipped\n",
                     kMaxWidth, kMaxHeight);
        return;
    }
    if (width % 2 != 0) {
        std::fprintf(stderr, "Warning: fb config %d [%d-%dx%d] - ", config, nframes, width, height);
        width -= 1;
        std::fprintf(stderr, "frame width should be even, reset to %d\n", width);
    }
    // Out-of-range numbers land in the nearest end slot: 0 writes slot 1. When two lines reach the
    // same slot, the later one wins.
    int slot = config < 1 ? 1 : config > MAX_FBCONFIG ? MAX_FBCONFIG : config;

    FBTab *t = slots[slot - 1];
    t->config = slot;
    t->nframes = nframes;
    t->width = width;
    t->height = height;
    if (debug > 1)
        std::printf("%3d %2d %6d %6d\n", config, nframes, width, height);
}

}   // namespace

void fill_builtin(FBTab *const slots[MAX_FBCONFIG])
{
    for (int i = 0; i < MAX_FBCONFIG; ++i) {
        slots[i]->config = i + 1;
        slots[i]->nframes = 2;
        slots[i]->width = 512;
        slots[i]->height = 512;
    }
}

void read_stream(FBTab *const slots[MAX_FBCONFIG], std::FILE *fp, int debug)
{
    char line[kLineChars + 1];
    while (read_line(fp, line))
        parse_line(slots, line, debug);
}

int load(FBTab *const slots[MAX_FBCONFIG], int debug)
{
    fill_builtin(slots);

    std::FILE *fp = nullptr;
    // The lower-case variable wins; the upper-case one is consulted only when the first is unset.
    const char *name = std::getenv("dornrc");
    if (!name)
        name = std::getenv("DORNRC");
    if (name) {
        fp = std::fopen(name, "r");
        if (debug)
            std::printf("Using DORNRC='%s'...\n", name);
    }

    const char *home = std::getenv("HOME");
    // A file named by the environment that cannot be opened does not end the search; it moves on
    // to the home directory, then to the system-wide file.
    if (!fp && home) {
        if (debug)
            std::printf("$DORNRC not found...\n");
        char path[256];
        int n = std::snprintf(path, sizeof path, "%s/%s", home, ".dornrc");
        // A path that does not fit is not opened rather than opened cut short.
        if (n > 0 && n < static_cast<int>(sizeof path))
            fp = std::fopen(path, "r");
        if (fp && debug)
            std::printf("Using $HOME/.dornrc...\n");
    }

    if (!fp) {
        if (debug)
            std::printf("$HOME/.dornrc not found...\n");
        fp = std::fopen("/usr/local/lib/dornrc", "r");
        if (fp && debug)
            std::printf("Using /usr/local/lib/dornrc...\n");
    }

    if (!fp) {
        std::fprintf(stderr, "Warning: cannot find frame buffer configuration table.\n");
        return 1;
    }
    read_stream(slots, fp, debug);
    std::fclose(fp);
    return 0;
}

int load_path(FBTab *const slots[MAX_FBCONFIG], const char *path, int debug)
{
    fill_builtin(slots);
    // A null path is handled like a file that cannot be opened, and no other place is searched.
    std::FILE *fp = path ? std::fopen(path, "r") : nullptr;
    if (!fp)
        return 1;
    read_stream(slots, fp, debug);
    std::fclose(fp);
    return 0;
}

}   // namespace vok::fbtab
