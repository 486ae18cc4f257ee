// Per-frame server state at the connection level: WCS, name and title,
// cursor, frame selection and erase.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "vok.h"

namespace {

using vok::common::or_empty;
// Also sizes the line buffer that com_readWCS fills with up to 255 characters and a NUL, so it
// must not drop below 256; the 255 in the sscanf widths of imd_getWCS depends on it too.
constexpr size_t kTextBytes = vok::common::kTextSize;   // name and title buffers

// Copies at most 255 characters and a NUL; a missing buffer is created.
int copy_text(char *&buf, const char *text)
{
    // The buffer is allocated on first use, then kept and overwritten by later calls, so the
    // pointer stays the same.
    if (!buf) {
        buf = static_cast<char *>(std::calloc(vok::common::kTextSize, 1));
        if (!buf)
            return 1;
    }
    vok::common::copy_text(buf, text);
    return 0;
}

void trace_values(float a, float b, float c, float d, float tx, float ty, float z1, float z2, int zt)
{
    std::printf("\ta=%g b=%g c=%g d=%g tx=%g ty=%g z1=%g z2=%g zt=%d\n", a, b, c, d, tx, ty, z1, z2, zt);
}

}   // namespace

int imd_setWCS(IMDPtr imd, const char *name, const char *title, double a, double b, double c, double d,
               double tx, double ty, double z1, double z2, int zt)
{
    if (!imd)
        return 1;
    // Narrowed here so that the trace shows the same float values that go out.
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    const float fc = static_cast<float>(c), fd = static_cast<float>(d);
    const float ftx = static_cast<float>(tx), fty = static_cast<float>(ty);
    const float fz1 = static_cast<float>(z1), fz2 = static_cast<float>(z2);
    if (imd_debug) {
        std::printf("[imd_setWCS] name='%s' title='%s'\n", or_empty(name), or_empty(title));
        trace_values(fa, fb, fc, fd, ftx, fty, fz1, fz2, zt);
    }
    char line[kTextBytes];
    // Name "M51" with title "red" gives "M51 - red", the form imd_getWCS splits again. Missing
    // parts become blanks, and a longer line is cut to the buffer.
    std::snprintf(line, sizeof line, "%s%s%s", name ? name : " ", title ? " - " : " ", title ? title : " ");
    return com_writeWCS(imd->dataout, line, fa, fb, fc, fd, ftx, fty, fz1, fz2, zt);
}

int imd_getWCS(IMDPtr imd, char *name, char *title, float *a, float *b, float *c, float *d, float *tx,
               float *ty, float *z1, float *z2, int *zt)
{
    if (!imd)
        return 1;
    char line[kTextBytes] = "";
    // Seeded from the caller, so what a short reply leaves unconverted stays as it was.
    float v[8] = {a ? *a : 0,   b ? *b : 0,   c ? *c : 0,   d ? *d : 0,
                  tx ? *tx : 0, ty ? *ty : 0, z1 ? *z1 : 0, z2 ? *z2 : 0};
    int izt = zt ? *zt : 0;
    // Non-zero covers both a dead stream and a reply with fewer than nine numbers. After "M51\n1 0
    // 0 1\n" the call fails, yet a to d carry the reply's values and tx to zt keep the caller's.
    if (com_readWCS(imd->datain, imd->dataout, line, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                    &izt) != 0) {
        float *outs[8] = {a, b, c, d, tx, ty, z1, z2};
        for (int i = 0; i < 8; ++i)
            if (outs[i])
                *outs[i] = v[i];
        if (zt)
            *zt = izt;
        // On failure the line is handed over unsplit, so name needs room for kTextBytes here as
        // well.
        if (name)
            std::memcpy(name, line, std::strlen(line) + 1);
        if (title)
            *title = '\0';
        return 1;
    }
    char n[kTextBytes] = "", t[kTextBytes] = "";
    // "M51 - red" yields "M51" and "red". An empty WCS reply counts as success with zeroed
    // numbers, and both strings then stay empty.
    std::sscanf(line, "%255s - %255s", n, t);
    if (name)
        std::memcpy(name, n, std::strlen(n) + 1);
    if (title)
        std::memcpy(title, t, std::strlen(t) + 1);
    float *outs[8] = {a, b, c, d, tx, ty, z1, z2};
    for (int i = 0; i < 8; ++i)
        if (outs[i])
            *outs[i] = v[i];
    if (zt)
        *zt = izt;
    if (imd_debug) {
        std::printf("[imd_getWCS] name='%s' title='%s'\n", n, t);
        trace_values(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], izt);
    }
    return 0;
}

int imd_readCursor(IMDPtr imd, int sample, float *x, float *y, int *wcs, char *key)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_readCursor]\n");
    // On success the result is the key code itself: the reply "10 20 1 q" returns 113. If the
    // server has gone, the result is 1, with key set to 0xFF and the position to 0.
    return com_readCursor(imd->datain, imd->dataout, sample, x, y, wcs, key);
}

int imd_setCursor(IMDPtr imd, int x, int y, int wcs)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_setCursor] position = [%d,%d]\n", x, y);
    return com_setCursor(imd->dataout, x, y, wcs);
}

int imd_setFrame(IMDPtr imd, int frame)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_setFrame] frame = %d\n", frame);
    // Kept in step with the wire layer, which has a mask bit for 1 to 16 only.
    imd->frame = static_cast<short>(frame < 1 ? 1 : frame > MAX_FRAMES ? MAX_FRAMES : frame);
    // The wire layer keeps one current frame for all connections, so this call also redirects
    // later WCS, erase and pixel transfers made through other ones.
    return com_setFrame(imd->dataout, imd->frame);
}

int imd_clearFrame(IMDPtr imd)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_eraseFrame]\n");
    // Erases the frame last passed to com_setFrame, whichever connection chose it; imd->frame is
    // not consulted.
    return com_eraseFrame(imd->dataout);
}

int imd_setName(IMDPtr imd, const char *name)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_setName] Name = %s\n", or_empty(name));
    // Only stored locally: nothing is sent, and imd_setWCS uses its own arguments instead. The
    // result is 1 when the buffer cannot be allocated.
    return copy_text(imd->name, name);
}

int imd_setTitle(IMDPtr imd, const char *title)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_setTitle] title = %s\n", or_empty(title));
    return copy_text(imd->title, title);
}
