// Preparing a frame that another program displayed for markers: its WCS
// says where the image lies, and the connection's placement follows it.
#include <cmath>
#include <cstdint>

#include "overlay/draw.h"

namespace {

// A placement field from a WCS term; a term from the server that is not a
// number or too large for the field gives its nearest value, never garbage.
short placement(double v)
{
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    if (v < INT16_MIN)
        return INT16_MIN;
    if (v > INT16_MAX)
        return INT16_MAX;
    return static_cast<short>(v);
}

}   // namespace

extern "C" {

int vok_mapFrame(VOKPtr vok, int frame)
{
    if (!vok::overlay::usable_handle(vok))
        return 1;
    char name[256] = "", title[256] = "";
    vok_setFrame(vok, frame);
    float a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0, z1 = 0, z2 = 0;
    int zt = 0;
    vok_getWCS(vok, name, title, &a, &b, &c, &d, &tx, &ty, &z1, &z2, &zt);
    if (a + b + c + d + tx + ty + z1 + z2 + zt == 0) {
        // The frame has no WCS: image pixel (1, 1) at the frame's lower left.
        a = 1, b = 0, c = 0, d = -1, tx = 1, ty = static_cast<float>(vok->fbheight);
        z1 = 0, z2 = 255, zt = 1;
    }
    vok_setWCS(vok, name, title, a, b, c, d, tx, ty, z1, z2, zt);

    IMDPtr imd = vok->imd;
    imd->xs = placement(1.0 - vok->tx);
    imd->ys = placement(vok->fbheight - static_cast<double>(vok->ty));
    imd->xe = placement(static_cast<double>(vok->fbwidth) - imd->xs + 1);
    imd->ye = placement(static_cast<double>(vok->fbheight) - imd->ys + 1);
    return 0;
}

}   // extern "C"
