// vok-print: reads a frame back from a display server and prints it as an
// EPS page, into a file or through a print command.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "args.h"
#include "connect_hint.h"
#include "vok.h"

namespace {

// The letters differ from vok-display: here -b is the configuration and -c a shell command, while
// there -b is the band and -c the configuration.
const char *const kUsage =
    "usage: vok-print [-f FRAME] [-b CONFIG] [-o FILE | -c CMD] [-n] [-d DEVICE]\n"
    "Reads a frame back from a display server and prints it as an EPS page,\n"
    "framed by axes, a colour bar, the frame's name and a footer.\n"
    "  -f FRAME   frame to print, 1 to 16 (default 1)\n"
    "  -b CONFIG  frame-buffer configuration the frame is shown in, 1 to 128\n"
    "             (default 1)\n"
    "  -o FILE    save the page as FILE, a new file (an existing one is left alone)\n"
    "  -c CMD     pipe the page into the shell command CMD (default lpr)\n"
    "  -n         no annotation: the image alone\n"
    "  -d DEVICE  display device (default: $DORNDEV, else the per-user socket,\n"
    "             else the default fifo pair)\n"
    "  -h, --help show this text and exit\n"
    "Exit status: 0 printed, 1 failed.\n";

using vok::cli::parse_int;

int fail(const char *fmt, const char *arg)
{
    return vok::cli::fail("vok-print", fmt, arg);
}

}   // namespace

// Once connected, the steps form one else-if chain: the first failure reports itself and skips the
// rest, and all outcomes meet at the cleanup at the end.
int main(int argc, char **argv)
{
    if (vok::cli::asks_for_help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // There is no auto choice here: the configuration sets the size of the frame buffer read back,
    // so it must match the one the frame is shown in.
    int frame = 1, config = 1, annotate = 1;
    const char *file = nullptr, *command = nullptr;
    char *device = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "f:b:o:c:nd:h")) != -1) {
        switch (opt) {
        case 'f':
            if (!parse_int(optarg, 1, MAX_FRAMES, &frame))
                return fail("invalid frame '%s' (1 to 16)", optarg);
            break;
        case 'b':
            if (!parse_int(optarg, 1, MAX_FBCONFIG, &config))
                return fail("invalid configuration '%s' (1 to 128)", optarg);
            break;
        case 'o':
            file = optarg;
            break;
        case 'c':
            command = optarg;
            break;
        case 'n':
            annotate = 0;
            break;
        case 'd':
            device = optarg;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return 0;
        default:
            std::fputs(kUsage, stderr);
            return 1;
        }
    }
    // No operands are taken, so "vok-print page.eps" (argc 2, optind 1) is refused; the output
    // name must come with -o.
    if (optind != argc) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (file && command)
        return fail("%s", "-o and -c exclude each other: save the page or pipe it");
    // An empty name is still a non-null pointer and would select the save branch below. An empty
    // -c needs no such test, because vok_printPix takes it as lpr.
    if (file && !*file)
        return fail("%s", "-o needs a file name");

    VOKPtr vok = vok_open(device);
    if (!vok) {
        fail("%s: cannot connect to the display server", device ? device : "default device");
        vok::cli::print_connect_hint("vok-print", device);
        return 1;
    }
    // A null pix makes vok_readFrameBuffer allocate the buffer, which is then ours to free.
    unsigned char *pix = nullptr;
    // Status starts as failure, so the error branches need not set it; only the two print calls
    // replace it.
    int nx = 0, ny = 0, status = 1;
    // vok_getWCS needs 256 bytes for each text. If that query fails, the page is still printed and
    // only the copy of the name into the handle is skipped.
    char name[256] = "", title[256] = "";
    // The configuration comes first because it sets the handle's buffer width and height, from
    // which the readback buffer is allocated; the frame must be selected before its pixels are
    // requested.
    if (vok_setFBConfig(vok, config) != 0) {
        // The temporary string lives until the end of the whole call, so its c_str() stays valid
        // while the message is printed.
        fail("configuration %s is not in the frame-buffer table", std::to_string(config).c_str());
    } else if (vok_setFrame(vok, frame) != 0) {
        fail("cannot select frame %s", std::to_string(frame).c_str());
    } else if (vok_readFrameBuffer(vok, &pix, &nx, &ny) != 0 || nx <= 0 || ny <= 0) {
        fail("cannot read frame %s back from the display server", std::to_string(frame).c_str());
    } else {
        // The page is labelled with the frame's name, as the server holds it.
        if (vok_getWCS(vok, name, title, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) == 0 &&
            vok->imname)
            std::snprintf(vok->imname, 256, "%s", name);
        // Either call returns pix with its rows in reverse order, which does no harm because the
        // raster is only freed afterwards.
        if (file) {
            status = vok_printPixToFile(vok, file, pix, nx, ny, annotate);
            if (status)
                fail("%s: the page was not saved", file);
        } else {
            // A null command means lpr to vok_printPix, and the failure message below names the
            // same default.
            status = vok_printPix(vok, command, pix, nx, ny, annotate);
            if (status)
                fail("%s: the page was not printed", command ? command : "lpr");
        }
    }
    // Reached from every branch after the connection: free accepts the null left when no read took
    // place, and also releases a buffer allocated before a failed read.
    std::free(pix);
    vok_close(vok);
    return status;
}
