// The display pipeline: any pixel array, optionally scaled with the zscale
// range, shown centred in a frame with its world-coordinate mapping.
#include <cerrno>
#include <climits>
#include <cstdio>

#include "vok.h"

extern "C" int vok_displayPix(VOKPtr vok, void *pix, int nx, int ny, int bitpix, int frame, int fbconfig,
                              int zscale)
{
    if (vok_debug)
        std::printf("[vok_displayPix] %dx%d-%d frame=%d fb=%d zscale=%d\n", nx, ny, bitpix, frame, fbconfig,
                    zscale);
    if (frame < 1 || frame > MAX_FRAMES) {
        // The check set no error number: say what happened, not ": Success".
        errno = EINVAL;
        std::perror("vok_displayPix: invalid frame number");
        return 1;
    }
    if (vok == nullptr || vok->imd == nullptr)
        return 1;
    // The scaler and the transfer index nx * ny bytes with ints.
    if (pix == nullptr || nx < 1 || ny < 1 || static_cast<long long>(nx) * ny > INT_MAX) {
        std::fprintf(stderr, "vok_displayPix: invalid image size %dx%d\n", nx, ny);
        return 1;
    }

    if (zscale) {
        float z1 = 0, z2 = 0;
        vok_computeZscale(vok, pix, nx, ny, bitpix, &z1, &z2);
        // Converts the first nx * ny bytes in place and makes the range the
        // handle's and the connection's.
        vok_zscaleImage(vok, &pix, nx, ny, bitpix, z1, z2);
    }

    if (DLHead[frame - 1] != nullptr)
        vok_freeDisplayList(vok, DLHead[frame - 1]);

    int fb = fbconfig;
    if (fbconfig == FB_AUTO) {
        int w, h, nf;
        vok_selectFB(vok, nx, ny, &fb, &w, &h, &nf, 1);
    } else if (fbconfig != vok->fbconfig) {
        // Numbers of 0 or less (and past the table) are settled there.
        vok_setFBConfig(vok, fbconfig);
        fb = vok->fbconfig;
    }

    vok->frame = frame;
    vok->im_nx = nx;
    vok->im_ny = ny;
    return imd_displayImage(vok->imd, static_cast<unsigned char *>(pix), nx, ny, frame, fb, 1);
}
