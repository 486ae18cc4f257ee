// Recording a marker: its rectangle is read from the current frame, drawn
// into locally, kept before and after, and written back.  One read and one
// write per marker, whatever it draws.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/live_handles.h"
#include "overlay/draw.h"

namespace vok::overlay {

namespace {

struct Free {
    void operator()(void *p) const { std::free(p); }
};
using Bytes = std::unique_ptr<unsigned char, Free>;

bool fits_int(long long v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

}   // namespace

bool usable_handle(VOKPtr vok)
{
    return vok::client::handle_is_open(vok) && vok->imd && vok->frame >= 1 && vok->frame <= MAX_FRAMES;
}

void refuse(const char *op, const char *why)
{
    std::fprintf(stderr, "Error: %s: %s.\n", op, why);
}

int record_marker_with(VOKPtr vok, MarkerPtr mk, const char *op, Rect rect, DrawFn draw, void *context)
{
    std::unique_ptr<Marker, void (*)(MarkerPtr)> owned(mk, discard_marker);
    if (!mk)
        return 1;
    // An int raster: nx, ny and nx * ny as ints (the raster calls take
    // ints), the corner too.  Large but representable sizes are left to the
    // read, which refuses rectangles larger than the display.
    if (rect.nx < 1 || rect.ny < 1 || !fits_int(rect.nx) || !fits_int(rect.ny) ||
        rect.nx > INT_MAX / rect.ny || !fits_int(rect.lx) || !fits_int(rect.ly) ||
        !fits_int(rect.lx + rect.nx) || !fits_int(rect.ly + rect.ny)) {
        refuse(op, "marker rectangle out of range");
        return 1;
    }
    const int lx = static_cast<int>(rect.lx), ly = static_cast<int>(rect.ly);
    const int nx = static_cast<int>(rect.nx), ny = static_cast<int>(rect.ny);
    const size_t n = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    vok_initMarkPos(mk, nx, ny, lx, ly);

    // Zero-filled: what lies outside the frame buffer is neither read nor
    // written, and stays defined.
    Bytes ras(static_cast<unsigned char *>(std::calloc(n, 1)));
    if (!ras || vok_getPixRegion(vok, lx, ly, nx, ny, ras.get()) != 0)
        return 1;
    Bytes ref(static_cast<unsigned char *>(std::malloc(n)));
    Bytes mark(static_cast<unsigned char *>(std::malloc(n)));
    if (!ref || !mark)
        return 1;
    std::memcpy(ref.get(), ras.get(), n);
    mk->refpix = ref.release();
    mk->markpix = mark.release();

    vok_insertMarker(vok, DLTail[vok->frame - 1], owned.release());
    draw(context, ras.get(), lx, ly, nx, ny);
    std::memcpy(mk->markpix, ras.get(), n);
    return vok_writeSubRaster(vok, lx, ly, nx, ny, ras.get()) != 0 ? 1 : 0;
}

}   // namespace vok::overlay
