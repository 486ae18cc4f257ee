// The EPS writer's state record: creation, release and the setters.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eps/eps_internal.h"

namespace {

// Room for 255 characters and the NUL.
constexpr int kLabelSize = 256;
constexpr int kCmapNameSize = 16;

// Maps each pixel value to the grey of the same level; linearMap = 1 records this, so that
// eps_print can choose the writer for it.
void set_identity(EPSColormap &cm)
{
    for (int i = 0; i < 256; i++)
        cm.red[i] = cm.green[i] = cm.blue[i] = static_cast<unsigned char>(i);
    cm.ncolors = 256;
    cm.linearMap = 1;
    cm.minPix = cm.maxPix = 0;
}

// perror adds the text of the current error number; an invalid argument
// is what these messages report.
void invalid(const char *message)
{
    errno = EINVAL;
    std::perror(message);
}

}   // namespace

extern "C" {

// Page sides in inches, then in points at 72 to the inch: 8.5 gives 612. layout_of indexes this
// table with eps->size and uses entry 0 for a size outside 0 to 6.
const PageInfo eps_pageInfo[7] = {
    {8.5f, 11.0f, 612, 792},    {8.5f, 14.0f, 612, 1008},  {8.267f, 11.811f, 595, 850},
    {7.283f, 10.63f, 524, 765}, {11.0f, 17.0f, 792, 1224}, {3.875f, 4.875f, 279, 351},
    {0.945f, 1.417f, 68, 102},
};

// calloc leaves every field zero, so only the defaults that differ are set below. The caller
// releases the record with eps_close.
EPSPtr eps_init(void)
{
    auto *eps = static_cast<EPSPtr>(std::calloc(1, sizeof(EPS)));
    if (!eps)
        return nullptr;
    eps->label = static_cast<char *>(std::calloc(1, kLabelSize));
    // Each record has its own line buffer, so two records never write into
    // one another's pending text.
    eps->pixbuf = static_cast<char *>(std::calloc(1, vok::eps::kLineBufSize));
    if (!eps->label || !eps->pixbuf) {
        // eps_close also takes a half-built record, since free ignores a null pointer.
        eps_close(eps);
        return nullptr;
    }
    eps->annotate = 1;
    eps->z1 = 0.0f;
    eps->z2 = 255.0f;
    set_identity(eps->colormap);
    eps_setPage(eps, 0, 0, 100, EPS_AUTOSCALE);
    return eps;
}

void eps_close(EPSPtr eps)
{
    if (!eps)
        return;
    std::free(eps->label);
    std::free(eps->cmap);
    std::free(eps->pixbuf);
    std::free(eps);
}

// An invalid orientation or size is reported and the old value kept, while the other arguments
// still take effect.
void eps_setPage(EPSPtr eps, int orientation, int size, int scale_percent, int flags)
{
    if (orientation != 0 && orientation != 1)
        invalid("eps_setPage: Invalid orientation.");
    else
        eps->orientation = orientation;
    if (size < 0 || size > 6)
        invalid("eps_setPage: Invalid paper size.");
    else
        eps->size = size;
    // layout_of multiplies pixels by this factor to get points: 50 percent gives 0.5, so 400
    // pixels print 200 points long.
    eps->scale = static_cast<float>(scale_percent / 100.0);
    eps->resolution = 72;
    eps->flags = flags;
}

// Copies 256 bytes from each array whatever ncolors is, so the arrays must be that long.
void eps_setCmap(EPSPtr eps, const unsigned char *r, const unsigned char *g, const unsigned char *b,
                 int ncolors)
{
    std::memcpy(eps->colormap.red, r, 256);
    std::memcpy(eps->colormap.green, g, 256);
    std::memcpy(eps->colormap.blue, b, 256);
    eps->colormap.ncolors = ncolors;
    eps->colormap.linearMap = 0;
}

void eps_setCompress(EPSPtr eps, int compress)
{
    if (compress != 0 && compress != 1)
        invalid("eps_setCompress: Invalid compression type.");
    else
        eps->compress = compress;
}

void eps_setColorType(EPSPtr eps, int colorClass)
{
    if (colorClass < 0 || colorClass > 2)
        invalid("eps_setColorType: Invalid output color type.");
    else
        eps->colorClass = colorClass;
}

// Keeps a copy of at most 255 bytes; a null label gives an empty one.
void eps_setLabel(EPSPtr eps, const char *label)
{
    if (!eps->label && !(eps->label = static_cast<char *>(std::calloc(1, kLabelSize))))
        return;
    const size_t n = label ? strnlen(label, kLabelSize - 1) : 0;
    if (n)
        std::memcpy(eps->label, label, n);
    eps->label[n] = '\0';
}

// The numbers are stored first, so they hold even when the name buffer cannot be allocated. That
// buffer is made on the first call and freed by eps_close.
void eps_setTransform(EPSPtr eps, double z1, double z2, int ztrans, double offset, double tscale,
                      const char *name)
{
    eps->z1 = static_cast<float>(z1);
    eps->z2 = static_cast<float>(z2);
    eps->ztrans = ztrans;
    eps->offset = static_cast<float>(offset);
    eps->tscale = static_cast<float>(tscale);
    if (!eps->cmap && !(eps->cmap = static_cast<char *>(std::calloc(1, kCmapNameSize))))
        return;
    // The name buffer holds 15 characters: longer names are cut.
    const size_t n = name ? strnlen(name, kCmapNameSize - 1) : 0;
    if (n)
        std::memcpy(eps->cmap, name, n);
    eps->cmap[n] = '\0';
}

void eps_setCorners(EPSPtr eps, int x1, int y1, int x2, int y2)
{
    eps->x1 = x1;
    eps->y1 = y1;
    eps->x2 = x2;
    eps->y2 = y2;
}

}   // extern "C"
