// Readback commands: pixels read from the display into the caller's buffer
// or into one allocated for the caller, and rasters written back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "display/raster.h"
#include "vok.h"

namespace {

// Room for nx by ny bytes, or null when the size is negative or overflows.
unsigned char *alloc_raster(long long nx, long long ny)
{
    if (nx < 0 || ny < 0)
        return nullptr;
    const auto ux = static_cast<unsigned long long>(nx), uy = static_cast<unsigned long long>(ny);
    if (uy != 0 && ux > SIZE_MAX / uy)
        return nullptr;
    const size_t n = static_cast<size_t>(ux * uy);
    return static_cast<unsigned char *>(std::malloc(n ? n : 1));
}

// Runs a read into *pix, allocating want bytes first when *pix is null; an
// allocation made here is released again when the read fails.
template <class Read>
int read_into(unsigned char **pix, long long want_nx, long long want_ny, Read read)
{
    if (pix == nullptr)
        return 1;
    const bool ours = *pix == nullptr;
    if (ours && (*pix = alloc_raster(want_nx, want_ny)) == nullptr)
        return 1;
    const int status = read(*pix);
    if (status != 0 && ours) {
        std::free(*pix);
        *pix = nullptr;
    }
    return status;
}

using AreaRead = int (*)(IMDPtr, unsigned char *, int *, int *);

// A whole-area read (image or frame buffer) into *pix, its size left in
// rx/ry and, where asked for, *nx/*ny. The buffer holds the handle's area
// and never less than the read will deliver: the connection's extent can
// differ from the handle's when rasters were written below the handle.
int read_area(VOKPtr vok, AreaRead read, long long handle_area, long long extent_area, unsigned char **pix,
              int *nx, int *ny, int &rx, int &ry)
{
    const int status = read_into(pix, std::max(handle_area, extent_area), 1,
                                 [&](unsigned char *p) { return read(vok->imd, p, &rx, &ry); });
    if (nx)
        *nx = rx;
    if (ny)
        *ny = ry;
    return status;
}

long long area(int nx, int ny)
{
    return static_cast<long long>(nx) * ny;
}

}   // namespace

extern "C" {

int vok_readImage(VOKPtr vok, unsigned char **pix, int *nx, int *ny)
{
    if (vok == nullptr || vok->imd == nullptr)
        return 1;
    int w = 0, h = 0, rx = 0, ry = 0;
    vok::raster::image_size(vok->imd, w, h);
    const int status =
        read_area(vok, imd_readImage, area(vok->im_nx, vok->im_ny), area(w, h), pix, nx, ny, rx, ry);
    if (vok_debug)
        std::printf("[vok_readImage] %dx%d pixels\n", rx, ry);
    return status;
}

int vok_readFrameBuffer(VOKPtr vok, unsigned char **pix, int *nx, int *ny)
{
    if (vok == nullptr || vok->imd == nullptr)
        return 1;
    int w = 0, h = 0, rx = 0, ry = 0;
    vok::raster::frame_size(vok->imd, w, h);
    const int status = read_area(vok, imd_readFrameBuffer, area(vok->fbwidth, vok->fbheight), area(w, h), pix,
                                 nx, ny, rx, ry);
    if (vok_debug)
        std::printf("[vok_readFrameBuffer] %dx%d pixels\n", rx, ry);
    return status;
}

int vok_readSubRaster(VOKPtr vok, int llx, int lly, int nx, int ny, unsigned char **pix)
{
    if (vok == nullptr || vok->imd == nullptr)
        return 1;
    if (vok_debug)
        std::printf("[vok_readSubRaster] %dx%d at [%d,%d] offset [%d,%d]\n", nx, ny, llx, lly,
                    llx + vok->fbwidth / 2 - vok->im_nx / 2,
                    lly + vok->fbheight - (vok->fbheight / 2 + vok->im_ny / 2));
    if (nx < 0 || ny < 0)
        return 1;
    return read_into(pix, nx, ny,
                     [&](unsigned char *p) { return imd_readSubRaster(vok->imd, llx, lly, nx, ny, p); });
}

int vok_writeSubRaster(VOKPtr vok, int llx, int lly, int nx, int ny, unsigned char *pix)
{
    if (vok == nullptr || vok->imd == nullptr)
        return 1;
    if (vok_debug)
        std::printf("[vok_writeSubRaster] %dx%d at [%d,%d]\n", nx, ny, llx, lly);
    return imd_writeSubRaster(vok->imd, llx, lly, nx, ny, pix);
}

}   // extern "C"
