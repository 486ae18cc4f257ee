// The connection's frame-buffer configuration table and its current entry.

#include <cstdio>

#include "common/fbtab.h"
#include "vok.h"

namespace {

// Selects and reports a connection's current table entry. Configuration numbers count from 1, so
// the setter and getter both bring them into range here before they are used, and the table index
// is one less. Both also send the current number to the server.
int clamp_config(int c)
{
    return c < 1 ? 1 : c > MAX_FBCONFIG ? MAX_FBCONFIG : c;
}

}   // namespace

int imd_loadDornrc(IMDPtr imd)
{
    if (!imd)
        return 1;
    return vok::fbtab::load(imd->fbtab, imd_debug);
}

int imd_setFBConfig(IMDPtr imd, int configno)
{
    if (!imd)
        return 1;
    if (imd_debug)
        std::printf("[imd_setFBConfig] config = %d\n", configno);
    // The table has slots 1 to 128 only; a number outside would index past it.
    imd->fbconfig = static_cast<short>(clamp_config(configno));
    // The number is stored before it is sent, so the record keeps it even if sending fails.
    return com_setFBConfig(imd->dataout, imd->fbconfig);
}

int imd_getFBConfig(IMDPtr imd, int *configno, int *width, int *height, int *nframes)
{
    if (!imd)
        return 1;
    const int config = clamp_config(imd->fbconfig);
    const FBTab *t = imd->fbtab[config - 1];
    const int w = t ? t->width : 512, h = t ? t->height : 512, nf = t ? t->nframes : 2;
    if (configno)
        *configno = imd->fbconfig;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (nframes)
        *nframes = nf;
    if (imd_debug)
        std::printf("[imd_getFBConfig] config=%d w=%d h=%d nf=%d\n", imd->fbconfig, w, h, nf);
    // The send status is dropped: the answer comes from the local table.
    com_setFBConfig(imd->dataout, imd->fbconfig);
    return 0;
}
