// vok-display: shows a FITS or TALO image file on a display server.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "args.h"
#include "connect_hint.h"
#include "vok.h"

namespace {

// The limits are written out here, so a change to MAX_FRAMES, to the getopt string or to a default
// in main has to be repeated in this text. Help goes to stdout with exit status 0, a usage error
// to stderr with 1.
const char *const kUsage =
    "usage: vok-display [-f FRAME] [-c CONFIG|auto] [-b BAND] [-n] [-d DEVICE] FILE\n"
    "Shows a FITS or TALO image on a display server, scaled to display values\n"
    "with the zscale range.\n"
    "  -f FRAME   frame to display into, 1 to 16 (default 1)\n"
    "  -c CONFIG  frame-buffer configuration number, or auto to choose the\n"
    "             one that holds the image with the least excess (default auto)\n"
    "  -b BAND    band of a TALO image, from 1 (default 1)\n"
    "  -n         no zscale: the image bytes go to the display unscaled\n"
    "             (meant for 8-bit images)\n"
    "  -d DEVICE  display device (default: $DORNDEV, else the per-user socket,\n"
    "             else the default fifo pair)\n"
    "  -h, --help show this text and exit\n"
    "  FILE       a FITS file or a TALO image header file\n"
    "The frame-buffer sizes come from $dornrc, else $DORNRC, else\n"
    "$HOME/.dornrc, else /usr/local/lib/dornrc, else a built-in table\n"
    "(every configuration 512x512).  Exit status: 0 shown, 1 failed.\n";

using vok::cli::parse_int;

int fail(const char *fmt, const char *arg)
{
    return vok::cli::fail("vok-display", fmt, arg);
}

}   // namespace

// Arguments and file type are settled before vok_open, so a bad option or an unsuitable file ends
// the run without touching a display.
int main(int argc, char **argv)
{
    // This runs before getopt, whose option string knows only short options: --help would land in
    // the default case and exit with 1.
    if (vok::cli::asks_for_help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // FB_AUTO is -1, outside the 1 to 128 that -c accepts as a number, so it cannot clash with a
    // configuration the user names.
    int frame = 1, fbconfig = FB_AUTO, band = 1, zscale = 1;
    char *device = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "f:c:b:nd:h")) != -1) {
        switch (opt) {
        case 'f':
            if (!parse_int(optarg, 1, MAX_FRAMES, &frame))
                return fail("invalid frame '%s' (1 to 16)", optarg);
            break;
        case 'c':
            if (std::strcmp(optarg, "auto") == 0)
                fbconfig = FB_AUTO;
            else if (!parse_int(optarg, 1, MAX_FBCONFIG, &fbconfig))
                return fail("invalid configuration '%s' (1 to 128, or auto)", optarg);
            break;
        case 'b':
            // Only the lower bound can be tested here, as the file is not open yet. The band is
            // passed on for TALO images alone; with a FITS file it has no effect.
            if (!parse_int(optarg, 1, INT_MAX, &band))
                return fail("invalid band '%s' (1 or more)", optarg);
            break;
        case 'n':
            zscale = 0;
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
    // Exactly one operand must remain: "-f 2 a.fits" gives argc 4 and optind 3, which passes,
    // while leaving out the file gives optind 4.
    if (optind != argc - 1) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    char *file = argv[optind];
    // Tested first because vok_isFITS and vok_isTALO also return 0 for a file they cannot open,
    // which would be reported as a wrong format.
    if (access(file, R_OK) != 0)
        return fail("%s: cannot read the file", file);
    const bool fits = vok_isFITS(file);
    if (!fits && !vok_isTALO(file))
        return fail("%s: not a FITS or TALO image", file);

    VOKPtr vok = vok_open(device);
    if (!vok) {
        // The result is dropped because the hint must still follow; a null device is replaced by
        // words, since %s needs a string.
        fail("%s: cannot connect to the display server", device ? device : "default device");
        vok::cli::print_connect_hint("vok-display", device);
        return 1;
    }
    int status = fits ? vok_displayFITS(vok, file, frame, fbconfig, zscale)
                      : vok_displayTALO(vok, file, band, frame, fbconfig, zscale);
    // Closing before the status test releases the handle on success and failure alike.
    vok_close(vok);
    if (status)
        return fail("%s: could not display the image", file);
    return 0;
}
