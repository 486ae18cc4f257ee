// The client handle: opening, closing, debug levels and the plain settings.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "client/live_handles.h"
#include "common/text.h"
#include "display/initial_wcs.h"
#include "vok.h"

using vok::common::copy_text;
using vok::common::kTextSize;
using vok::common::or_empty;

extern "C" {

// Shared by every handle in the process. While it is 0, vok_open looks to the environment for a
// level.
int vok_debug = 0;

// Higher levels reach further down: 1 turns on messages here and in the imd layer, 2 adds the com
// layer. A level of 0 or less changes only the variable here.
void vok_setDebug(int level)
{
    vok_debug = level;
    if (level > 0)
        imd_setDebug(level);
    if (level > 1)
        com_setDebug(level);
}

// Builds a handle in stages and returns null if a stage fails, releasing what the earlier ones
// acquired. A handle that is returned must be released with vok_close.
VOKPtr vok_open(const char *device)
{
    // A level set beforehand by vok_setDebug takes precedence over VOK_DEBUG. Text that is not a
    // number reads as 0 and leaves messages off.
    if (vok_debug == 0) {
        const char *env = std::getenv("VOK_DEBUG");
        // strtol, not atoi: an out-of-range value must not be undefined.
        long level = env ? std::strtol(env, nullptr, 10) : 0;
        vok_setDebug(static_cast<int>(std::clamp<long>(level, INT_MIN, INT_MAX)));
    }
    if (vok_debug)
        std::printf("%s\n[vok_open] dorndev='%s'\n", VOK_VERSION, or_empty(device));

    // Zeroed memory gives each field not set below a defined start, and lets vok_close release the
    // handle with free.
    auto *vok = static_cast<VOKPtr>(std::calloc(1, sizeof(VOK)));
    if (!vok)
        return nullptr;
    // The caller's device comes first, then DORNDEV; with neither, imd_open receives null.
    const char *spec = device ? device : std::getenv("DORNDEV");
    vok->imd = imd_open(spec);
    if (!vok->imd) {
        std::free(vok);
        return nullptr;
    }
    // Both texts get fixed buffers of kTextSize, zeroed so they read as empty strings until
    // vok_setWCS fills them. They are reused for the life of the handle.
    vok->imname = static_cast<char *>(std::calloc(1, kTextSize));
    vok->imtitle = static_cast<char *>(std::calloc(1, kTextSize));
    // One branch serves either failure because free accepts null. The connection is already open
    // here, so it must be closed before the handle holding its pointer goes.
    if (!vok->imname || !vok->imtitle) {
        std::free(vok->imname);
        std::free(vok->imtitle);
        imd_close(vok->imd);
        std::free(vok);
        return nullptr;
    }
    vok->memModel = 0;
    // Frames and configurations both count from 1, so the zero left by calloc would not be valid
    // for either.
    vok->frame = 1;
    vok->fbconfig = 1;
    // These are the handle's own starting values, not read from the connection's table;
    // vok_setFBConfig replaces them with the size of a real entry.
    vok->fbwidth = 512;
    vok->fbheight = 512;
    vok->fbnf = 2;
    vok->contrast = DEF_CONTRAST;
    vok->nsample = DEF_NSAMPLE;
    vok->nsamplines = DEF_NSAMPLINES;
    vok->im_nx = 512;
    vok->im_ny = 512;
    vok->font = F_ROMAN;
    vok->textwidth = 1;
    vok->linewidth = 1;
    vok->linestyle = L_SOLID;
    vok::wcs::set_initial(*vok);
    vok->ztrans = VOK_LINEAR;

    // A new connection forgets every frame's markers; the records belong to
    // whichever handle drew them and are not freed here.
    for (int i = 0; i < MAX_FRAMES; i++)
        DLHead[i] = DLTail[i] = nullptr;
    // Registered last, so a handle whose opening failed is never counted as open.
    vok::client::handle_opened(vok);
    return vok;
}

// Releases what vok_open acquired, along with the marker lists of all frames. Null is accepted,
// and the pointer must not be used afterwards.
void vok_close(VOKPtr vok)
{
    if (vok_debug)
        std::printf("[vok_close]\n");
    if (!vok)
        return;
    // Taken out of the open set before anything is freed, so handle_is_open already refuses it
    // during the teardown.
    vok::client::handle_closed(vok);
    // vok_freeDisplayList is given the handle, so the lists must go while it and its connection
    // still exist.
    for (int i = 0; i < MAX_FRAMES; i++)
        if (DLHead[i])
            vok_freeDisplayList(vok, DLHead[i]);
    std::free(vok->imname);
    std::free(vok->imtitle);
    // The connection pointer is read from the handle, so this has to come before the handle is
    // freed.
    imd_close(vok->imd);
    std::free(vok);
}

// Only records the value, with no range check and no request to the connection.
void vok_setZTrans(VOKPtr vok, int ztrans)
{
    if (vok_debug)
        std::printf("[vok_setZTrans] zt=%d\n", ztrans);
    if (vok)
        vok->ztrans = ztrans;
}

void vok_getZTrans(VOKPtr vok, int *ztrans)
{
    if (!vok)
        return;
    if (ztrans)
        *ztrans = vok->ztrans;
    if (vok_debug)
        std::printf("[vok_getZTrans] zt=%d\n", vok->ztrans);
}

// Narrows the range to single precision and stores it in both the handle and the connection, so
// the two hold identical values. The order of z1 and z2 is not checked.
void vok_setZScale(VOKPtr vok, double z1, double z2)
{
    float fz1 = static_cast<float>(z1), fz2 = static_cast<float>(z2);
    if (vok_debug)
        std::printf("[vok_setZScale] z1=%g z2=%g\n", fz1, fz2);
    if (!vok)
        return;
    vok->z1 = fz1;
    vok->z2 = fz2;
    if (vok->imd) {
        vok->imd->z1 = fz1;
        vok->imd->z2 = fz2;
    }
}

void vok_getZScale(VOKPtr vok, float *z1, float *z2)
{
    if (!vok)
        return;
    if (z1)
        *z1 = vok->z1;
    if (z2)
        *z2 = vok->z2;
    if (vok_debug)
        std::printf("[vok_getZScale] z1=%g z2=%g\n", vok->z1, vok->z2);
}

// Raises anything under 5 to 5, negatives included: after a call with 3, vok_getSample reports 5.
// There is no upper limit.
void vok_setSample(VOKPtr vok, int nsample)
{
    if (vok_debug)
        std::printf("[vok_setSample] nsample=%d\n", nsample);
    if (vok)
        vok->nsample = nsample < 5 ? 5 : nsample;
}

void vok_getSample(VOKPtr vok, int *nsample)
{
    if (!vok)
        return;
    if (nsample)
        *nsample = vok->nsample;
    if (vok_debug)
        std::printf("[vok_getSample] nsample=%d\n", vok->nsample);
}

// At least one line is kept, so 0 or a negative count becomes 1.
void vok_setSampleLines(VOKPtr vok, int nlines)
{
    if (vok_debug)
        std::printf("[vok_setSampleLines] nlines=%d\n", nlines);
    if (vok)
        vok->nsamplines = nlines < 1 ? 1 : nlines;
}

void vok_getSampleLines(VOKPtr vok, int *nlines)
{
    if (!vok)
        return;
    if (nlines)
        *nlines = vok->nsamplines;
    if (vok_debug)
        std::printf("[vok_getSampleLines] nlines=%d\n", vok->nsamplines);
}

// Kept in single precision without limits, so zero and negative contrasts are stored as given.
void vok_setContrast(VOKPtr vok, double contrast)
{
    float c = static_cast<float>(contrast);
    if (vok_debug)
        std::printf("[vok_setContrast] contrast=%g\n", contrast);
    if (vok)
        vok->contrast = c;
}

void vok_getContrast(VOKPtr vok, float *contrast)
{
    if (!vok)
        return;
    if (contrast)
        *contrast = vok->contrast;
    if (vok_debug)
        std::printf("[vok_getContrast] contrast=%g\n", vok->contrast);
}

// Returns 1 without a connection and 0 once the text has been handed over; the 0 does not confirm
// that a server received it.
int vok_setName(VOKPtr vok, const char *name)
{
    if (vok_debug)
        std::printf("[vok_setName] name='%s'\n", or_empty(name));
    if (!vok || !vok->imd)
        return 1;
    // Cut here so the connection layer never sees more than its buffer holds.
    char text[kTextSize];
    copy_text(text, name);
    imd_setName(vok->imd, text);
    return 0;
}

int vok_setTitle(VOKPtr vok, const char *title)
{
    if (vok_debug)
        std::printf("[vok_setTitle] title='%s'\n", or_empty(title));
    if (!vok || !vok->imd)
        return 1;
    // Cut to kTextSize for the same reason as the name in vok_setName.
    char text[kTextSize];
    copy_text(text, title);
    imd_setTitle(vok->imd, text);
    return 0;
}

// No buffer size is passed, so the caller must provide room for kTextSize bytes, the most the
// handle's text can occupy. A null name is allowed and copies nothing.
void vok_getName(VOKPtr vok, char *name)
{
    if (!vok)
        return;
    if (name)
        copy_text(name, vok->imname);
    if (vok_debug)
        std::printf("[vok_getName] name='%s'\n", or_empty(vok->imname));
}

// The caller's buffer needs the same room as for vok_getName.
void vok_getTitle(VOKPtr vok, char *title)
{
    if (!vok)
        return;
    if (title)
        copy_text(title, vok->imtitle);
    if (vok_debug)
        std::printf("[vok_getTitle] title='%s'\n", or_empty(vok->imtitle));
}

}   // extern "C"
