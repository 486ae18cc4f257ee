// Frame, WCS and cursor as the client sees them.
#include <cerrno>
#include <cstdio>

#include "common/text.h"
#include "vok.h"

using vok::common::copy_text;
using vok::common::kTextSize;
using vok::common::or_empty;

namespace {

void print_values(float a, float b, float c, float d, float tx, float ty, float z1, float z2, int zt)
{
    std::printf("\ta=%g b=%g c=%g d=%g tx=%g ty=%g z1=%g z2=%g zt=%d\n", a, b, c, d, tx, ty, z1, z2, zt);
}

}   // namespace

extern "C" {

int vok_setWCS(VOKPtr vok, const char *name, const char *title, double a, double b, double c, double d,
               double tx, double ty, double z1, double z2, int zt)
{
    // The handle keeps single precision, as the wire does.
    const auto f = [](double v) { return static_cast<float>(v); };
    float fa = f(a), fb = f(b), fc = f(c), fd = f(d), ftx = f(tx), fty = f(ty), fz1 = f(z1), fz2 = f(z2);
    if (vok_debug) {
        std::printf("[vok_setWCS] name='%s' title='%s'\n", or_empty(name), or_empty(title));
        print_values(fa, fb, fc, fd, ftx, fty, fz1, fz2, zt);
    }
    if (!vok || !vok->imd)
        return 1;
    copy_text(vok->imname, name);
    copy_text(vok->imtitle, title);
    vok->a = fa;
    vok->b = fb;
    vok->c = fc;
    vok->d = fd;
    vok->tx = ftx;
    vok->ty = fty;
    vok->z1 = fz1;
    vok->z2 = fz2;
    vok->ztrans = zt;
    // Absent texts stay absent (they become blanks in the name line); given
    // ones go down already cut to what a name line can hold.
    char nbuf[kTextSize], tbuf[kTextSize];
    if (name)
        copy_text(nbuf, name);
    if (title)
        copy_text(tbuf, title);
    return imd_setWCS(vok->imd, name ? nbuf : nullptr, title ? tbuf : nullptr, fa, fb, fc, fd, ftx, fty, fz1,
                      fz2, zt);
}

int vok_getWCS(VOKPtr vok, char *name, char *title, float *a, float *b, float *c, float *d, float *tx,
               float *ty, float *z1, float *z2, int *zt)
{
    if (!vok || !vok->imd)
        return 1;
    // Read into our own buffers so the caller's outputs may be null.
    char nbuf[kTextSize] = "", tbuf[kTextSize] = "";
    float v[8] = {a ? *a : 0,   b ? *b : 0,   c ? *c : 0,   d ? *d : 0,
                  tx ? *tx : 0, ty ? *ty : 0, z1 ? *z1 : 0, z2 ? *z2 : 0};
    int zv = zt ? *zt : 0;
    int status =
        imd_getWCS(vok->imd, nbuf, tbuf, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zv);
    nbuf[kTextSize - 1] = tbuf[kTextSize - 1] = '\0';
    copy_text(name, nbuf);
    copy_text(title, tbuf);
    float *outs[8] = {a, b, c, d, tx, ty, z1, z2};
    for (int i = 0; i < 8; i++)
        if (outs[i])
            *outs[i] = v[i];
    if (zt)
        *zt = zv;
    if (vok_debug) {
        std::printf("[vok_getWCS] name='%s' title='%s'\n", name ? nbuf : "", title ? tbuf : "");
        print_values(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], zv);
    }
    return status;
}

int vok_setFrame(VOKPtr vok, int frame)
{
    if (vok_debug)
        std::printf("[vok_setFrame] frame=%d\n", frame);
    if (frame < 1 || frame > MAX_FRAMES) {
        errno = EINVAL;   // the check set none: perror would say "Success"
        std::perror("vok_setFrame: invalid frame number - resetting.");
        frame = frame < 1 ? 1 : MAX_FRAMES;
    }
    if (!vok || !vok->imd)
        return 1;
    vok->frame = frame;
    return imd_setFrame(vok->imd, frame);
}

void vok_getFrame(VOKPtr vok, int *frame)
{
    if (!vok || !vok->imd)
        return;
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    int result = vok->frame;
    imd_readCursor(vok->imd, 1, &x, &y, &wcs, &key);
    // A failed query leaves wcs 0; a reply naming no real frame is treated
    // like one naming none.
    int f = wcs / 100;
    if (f >= 1 && f <= MAX_FRAMES)
        result = f;
    if (frame)
        *frame = result;
    if (vok_debug)
        std::printf("[vok_getFrame] frame=%d\n", result);
}

int vok_readCursor(VOKPtr vok, int sample, float *x, float *y, int *wcs, char *key)
{
    if (vok_debug)
        std::printf("[vok_readCursor]\n");
    float lx = 0, ly = 0;
    int lwcs = 0;
    // Preset to the EOF key: when the request never reaches the server the
    // wire layer does not touch the key, and a dead server reads as EOF.
    char lkey = static_cast<char>(0xFF);
    if (!vok || !vok->imd)
        return static_cast<signed char>(lkey);
    imd_readCursor(vok->imd, sample, &lx, &ly, &lwcs, &lkey);
    if (x)
        *x = lx;
    if (y)
        *y = ly;
    if (wcs)
        *wcs = lwcs;
    if (key)
        *key = lkey;
    return static_cast<signed char>(lkey);
}

int vok_setCursor(VOKPtr vok, int x, int y, int wcs)
{
    if (vok_debug)
        std::printf("[vok_setCursor]  x=%d y=%d wcs=%d\n", x, y, wcs);
    if (!vok || !vok->imd)
        return 1;
    return imd_setCursor(vok->imd, x, y, wcs);
}

int vok_clearFrame(VOKPtr vok)
{
    if (vok_debug)
        std::printf("[vok_clearFrame]\n");
    if (!vok || !vok->imd)
        return 1;
    return imd_clearFrame(vok->imd);
}

}   // extern "C"
