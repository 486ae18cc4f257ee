// Frame-buffer configurations seen from the client: the current one, any
// one's size, and the one that holds an image with the least excess.
#include <cstdio>

#include "vok.h"

namespace {

// Configurations are 1..128; anything else would index outside the table.
int clamp_config(int configno)
{
    // The table is indexed with configno - 1, so the result must stay within 1..MAX_FBCONFIG: 0
    // and -3 both give 1, and one past the limit gives the limit.
    if (configno < 1)
        return 1;
    if (configno > MAX_FBCONFIG)
        return MAX_FBCONFIG;
    return configno;
}

// Looks up a table slot by its 1-based number. Null means no handle, no connection or an empty
// slot, so callers must test the result before reading a size from it.
const FBTab *entry(VOKPtr vok, int configno)
{
    if (!vok || !vok->imd)
        return nullptr;
    return vok->imd->fbtab[clamp_config(configno) - 1];
}

}   // namespace

extern "C" {

// Keeps the handle's copy of the configuration in step with what is sent to the connection. Both
// use the clamped number, so vok_getFBConfig may report a different one from that passed in.
int vok_setFBConfig(VOKPtr vok, int configno)
{
    if (vok_debug)
        std::printf("[vok_setFBConfig] configno=%d\n", configno);
    if (!vok || !vok->imd)
        return 1;
    int n = clamp_config(configno);
    vok->fbconfig = n;
    // An empty slot has no size to copy, so the width, height and frame count already held stay in
    // place.
    if (const FBTab *fb = entry(vok, n)) {
        vok->fbwidth = fb->width;
        vok->fbheight = fb->height;
        vok->fbnf = fb->nframes;
    }
    return imd_setFBConfig(vok->imd, n);
}

// Answers from the values held in the handle without asking the connection; null outputs are
// skipped.
void vok_getFBConfig(VOKPtr vok, int *configno, int *width, int *height, int *nframes)
{
    if (!vok)
        return;
    if (configno)
        *configno = vok->fbconfig;
    if (width)
        *width = vok->fbwidth;
    if (height)
        *height = vok->fbheight;
    if (nframes)
        *nframes = vok->fbnf;
    if (vok_debug)
        std::printf("[vok_getFBConfig] configno=%d\n", vok->fbconfig);
}

// Reads the table without changing the current configuration. Outputs are left untouched when
// there is no entry, so callers should preset them.
void vok_lookupFBSize(VOKPtr vok, int configno, int *width, int *height, int *nframes)
{
    const FBTab *fb = entry(vok, configno);
    if (!fb)
        return;
    if (width)
        *width = fb->width;
    if (height)
        *height = fb->height;
    if (nframes)
        *nframes = fb->nframes;
    if (vok_debug)
        std::printf("[vok_lookupFBSize] configno=%d size=%dx%d\n", configno, fb->width, fb->height);
}

void vok_selectFB(VOKPtr vok, int nx, int ny, int *fb, int *width, int *height, int *nframes, int reset)
{
    if (vok_debug)
        std::printf("[vok_selectFb] nx=%d ny=%d  ", nx, ny);
    if (!vok || !vok->imd) {
        if (vok_debug)
            std::printf("\n");
        return;
    }

    // Slot numbers start at 1, which leaves 0 free to mean that nothing fitted.
    int best = 0;
    long excess = 100000;
    bool exact = false;
    for (int i = 0; i < MAX_FBCONFIG && !exact; i++) {
        const FBTab *t = vok->imd->fbtab[i];
        if (!t)
            continue;
        // An exact match ends the search at once, even if an earlier, larger slot was already held
        // as best.
        if (t->width == nx && t->height == ny) {
            best = i + 1;
            exact = true;
        } else if (t->width >= nx && t->height >= ny) {
            // Excess is spare width plus spare height, not area. For an 800x600 image, 1024x1024
            // scores 224 + 424 = 648 and 1024x800 scores 224 + 200 = 424, so the latter wins. The
            // strict comparison keeps the lower-numbered slot on a tie.
            long e = static_cast<long>(t->width) - nx + (static_cast<long>(t->height) - ny);
            if (e < excess) {
                excess = e;
                best = i + 1;
            }
        }
    }
    if (best == 0) {
        std::fprintf(stderr, "Warning: cannot find adequate frame buffer, using default.\n");
        best = 1;
    }

    // The fallback slot 1 may itself be empty, in which case the sizes are reported as 0.
    const FBTab *t = entry(vok, best);
    int w = t ? t->width : 0, h = t ? t->height : 0, nf = t ? t->nframes : 0;
    if (fb)
        *fb = best;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (nframes)
        *nframes = nf;

    // Skipping the switch when the choice is already current saves a request to the connection.
    if (reset && best != vok->fbconfig)
        vok_setFBConfig(vok, best);
    if (vok_debug)
        std::printf("->  fb=%d w=%d h=%d nf=%d\n", best, w, h, nf);
}

}   // extern "C"
