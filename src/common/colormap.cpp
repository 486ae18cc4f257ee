// The display colour map: what each frame-buffer value looks like.  The
// print commands and the server's snapshots both colour frames with it.

#include "vok.h"

namespace {

struct Rgb {
    unsigned char r, g, b;
};

// Overlay colours C_BLACK (202) to C_WHEAT (217).
constexpr Rgb kOverlay[16] = {
    {0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {255, 255, 0},
    {0, 255, 255},   {255, 0, 255},   {255, 127, 80},  {177, 48, 96},   {255, 166, 0}, {255, 247, 144},
    {219, 112, 215}, {0, 246, 255},   {239, 131, 239}, {255, 232, 187},
};

constexpr unsigned char channel(int v, int which)
{
    if (v < 200) {
        // Grey ramp: v * 1.28 rounded to nearest (exact in integers).
        return static_cast<unsigned char>((v * 128 + 50) / 100);
    }
    if (v < 202)
        return 255;
    if (v <= 217) {
        const Rgb &c = kOverlay[v - 202];
        return which == 0 ? c.r : which == 1 ? c.g : c.b;
    }
    return 0;
}

}   // namespace

// Expands f(0), f(1), ... f(255) so the C tables are filled by channel().
#define VOK_R4(f, n) f(n), f(n + 1), f(n + 2), f(n + 3)
#define VOK_R16(f, n) VOK_R4(f, n), VOK_R4(f, n + 4), VOK_R4(f, n + 8), VOK_R4(f, n + 12)
#define VOK_R64(f, n) VOK_R16(f, n), VOK_R16(f, n + 16), VOK_R16(f, n + 32), VOK_R16(f, n + 48)
#define VOK_R256(f) VOK_R64(f, 0), VOK_R64(f, 64), VOK_R64(f, 128), VOK_R64(f, 192)
#define VOK_RED(v) channel(v, 0)
#define VOK_GREEN(v) channel(v, 1)
#define VOK_BLUE(v) channel(v, 2)

const unsigned char cmap_r[256] = {VOK_R256(VOK_RED)};
const unsigned char cmap_g[256] = {VOK_R256(VOK_GREEN)};
const unsigned char cmap_b[256] = {VOK_R256(VOK_BLUE)};

static_assert(channel(16, 0) == 20 && channel(199, 0) == 255 && channel(3, 0) == 4);
static_assert(channel(200, 1) == 255 && channel(218, 0) == 0 && channel(211, 1) == 48);
