// TALO image reader: a header file naming a pixel file of one or more bands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "readers/owned.h"
#include "scaling/pixels.h"
#include "vok.h"

namespace {

constexpr const char *kNotTalo = "%s: not a valid TALO file or doesn't exist.\n";
constexpr const char *kBadLayout = "Invalid image size in header";

constexpr int kPixfileSize = 256;   // resolved pixel-file name: 255 + NUL
constexpr int kFieldChars = 79;     // 16-bit character fields

// Header bytes that hold every field used; a shorter file is refused.
constexpr std::size_t kV1Read = 2048, kV1Fields = 732 + 2 * kFieldChars;
// The sums give 732 + 158 = 890 bytes for version 1 and 185 + 158 = 343 for version 2, each ending
// where the title field ends.
constexpr std::size_t kV2Read = 513, kV2Fields = 185 + 2 * kFieldChars;

using vok::readers::alloc_pixels;
using vok::readers::FilePtr;
using vok::readers::MallocPtr;

// Takes the four bytes in the host's own order; memcpy allows any alignment of p.
int host_int(const unsigned char *p)
{
    int v;
    std::memcpy(&v, p, 4);
    return v;
}

int big_endian_int(const unsigned char *p)
{
    // Built by shifts, so the result does not depend on the host's byte order: 00 00 02 00 is 512.
    // The unsigned casts keep a first byte of 0x80 or more from overflowing a signed int.
    std::uint32_t v = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return static_cast<int>(v);
}

// T only sets the element width, and n counts elements, not bytes. Values move as unsigned
// integers, so floating-point pixels are swapped as plain bit patterns.
template <class T, class Swap>
void swap_all(void *pix, std::size_t n, Swap swap)
{
    auto *p = static_cast<unsigned char *>(pix);
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        v = swap(v);
        std::memcpy(p + i * sizeof(T), &v, sizeof(T));
    }
}

// a * b + c with every step checked; false on overflow or a negative factor.
// Reads exactly n bytes at off.
bool read_at(int fd, char *dst, std::size_t n, long long off)
{
    while (n > 0) {
        // pread may deliver fewer bytes than asked, hence the loop; it takes its own offset and
        // leaves the descriptor's file position alone.
        ssize_t r = pread(fd, dst, n, off);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before n bytes arrived, which counts as failure just like an
        // error; dst may then be partly filled.
        if (r <= 0)
            return false;
        dst += r, n -= std::size_t(r), off += r;
    }
    return true;
}

// (pixel offset - 1) * 2, or -1 when that is no valid byte offset.
int byte_offset(int pixel_offset)
{
    // The offset counts 16-bit units from 1, so 513 means byte 1024 and 1 means byte 0, while 0
    // gives -2 and is refused. Widening first keeps the subtraction and doubling from overflowing
    // int.
    long long bytes = (static_cast<long long>(pixel_offset) - 1) * 2;
    return bytes >= 0 && bytes <= INT32_MAX ? static_cast<int>(bytes) : -1;
}

// The layout checks in vok_getTALOPixels chain on this. When it returns false, *out must not be
// used.
bool checked_mad(long long a, long long b, long long c, long long *out)
{
    if (a < 0 || b < 0 || c < 0)
        return false;
    long long ab;
    if (__builtin_mul_overflow(a, b, &ab))
        return false;
    return !__builtin_add_overflow(ab, c, out);
}

}   // namespace

extern "C" {

// Packs n two-byte characters into single bytes. src must hold 2 * n bytes and dst n + 1. The
// bytes 0 'a' 0 'b' select the second of each pair and give "ab".
void vok_strpak(const char *src, char *dst, int n)
{
    // Either byte order: the character is whichever byte of the pair is set
    // in the first one.
    const int pick = src[0] == 0 ? 1 : 0;
    // Does not stop at a NUL: all n characters are copied, and a NUL among them ends the string
    // early for its readers.
    for (int i = 0; i < n; ++i)
        dst[i] = src[2 * i + pick];
    dst[n > 0 ? n : 0] = '\0';
}

// Gives 2 or 1 for the two header versions and 0 for anything else, including a null stream. It
// rewinds before and after, so vok_readImageHdr can go on to read the header from byte 0.
int vok_getVersion(FILE *fd)
{
    char magic[12] = {0};
    if (!fd)
        return 0;
    std::rewind(fd);
    std::size_t got = std::fread(magic, 1, sizeof magic, fd);
    std::rewind(fd);
    if (got >= 5 && std::memcmp(magic, "imhv2", 5) == 0)
        return 2;
    char text[6];
    vok_strpak(magic, text, 5);
    // Five two-byte characters need 10 bytes; after a shorter read the zeroed rest of magic was
    // unpacked, so the count is tested as well.
    if (got >= 10 && std::strcmp(text, "imhdr") == 0)
        return 1;
    return 0;
}

int vok_isTALO(const char *fname)
{
    if (!fname)
        return 0;
    FilePtr f(std::fopen(fname, "rb"));
    return f ? vok_getVersion(f.get()) : 0;
}

// Rewrites pixfile in place, so its buffer must hold kPixfileSize bytes whatever the length of the
// name in it. The new name is built in a local array because its source lies inside pixfile.
void vok_getPixfile(const char *hdrname, char *pixfile)
{
    char out[kPixfileSize];
    if (!hdrname || !pixfile)
        return;
    if (std::strncmp(pixfile, "HDR$", 4) == 0) {
        // The header's own directory. Whole paths are kept (not cut at 79
        // characters) so that deep directories still resolve; the result is
        // bounded by the buffer.
        const char *slash = std::strrchr(hdrname, '/');
        // The slash is kept: header "/data/a.hdr" with "HDR$a.pix" gives "/data/a.pix". Without a
        // slash the length is 0 and the name stays relative to the working directory.
        int dirlen = slash ? static_cast<int>(slash - hdrname + 1) : 0;
        std::snprintf(out, sizeof out, "%.*s%s", dirlen, hdrname, pixfile + 4);
    } else if (const char *bang = std::strchr(pixfile, '!')) {
        // Everything up to the first '!' is dropped, so "node!/d/a.pix" becomes "/d/a.pix".
        std::snprintf(out, sizeof out, "%s", bang + 1);
    } else {
        // A name with neither mark is used as it stands.
        return;
    }
    std::memcpy(pixfile, out, std::strlen(out) + 1);
}

// Translates the header's pixel type code into the library's bitpix, negative for floating point,
// and the element size in bytes. An unknown code returns 1 and leaves both outputs unwritten.
int vok_setBitpix(int ptype, int *size, int *bitpix)
{
    int b;
    switch (ptype) {
    case 3:
    case 11:
        b = 16;
        break;
    case 4:
    case 5:
        b = 32;
        break;
    case 6:
        b = -32;
        break;
    case 7:
        b = -64;
        break;
    default:
        return 1;
    }
    *size = static_cast<int>(vok::scaling::bitpix_size(b));
    *bitpix = b;
    return 0;
}

void vok_swapPixels(int swap, int nx, int ny, int ptype, void **pix)
{
    // Equal values mean the pixels are already in host order: swap = 1 on a little-endian host
    // returns at once, while swap = 0 there reverses every element.
    if (swap == is_swapped_machine() || nx <= 0 || ny <= 0 || !pix || !*pix)
        return;
    int size, bitpix;
    if (vok_setBitpix(ptype, &size, &bitpix))
        return;
    // Both factors are widened before the product, which could overflow int for a large image.
    const std::size_t n = std::size_t(nx) * std::size_t(ny);
    switch (size) {
    case 2:
        swap_all<std::uint16_t>(*pix, n, [](std::uint16_t v) { return __builtin_bswap16(v); });
        break;
    case 4:
        swap_all<std::uint32_t>(*pix, n, [](std::uint32_t v) { return __builtin_bswap32(v); });
        break;
    case 8:
        swap_all<std::uint64_t>(*pix, n, [](std::uint64_t v) { return __builtin_bswap64(v); });
        break;
    }
}

// Every failure returns before the first output is written, so after a 1 the caller's variables
// are unchanged. Only title may be null; it needs kFieldChars + 1 bytes, and pixfile needs
// kPixfileSize.
int vok_readImageHdr(const char *fname, int *version, int *px, int *py, int *nx, int *ny, int *nb, int *ptype,
                     int *offset, int *swap, char *pixfile, char *title)
{
    if (!fname)
        return 1;
    FilePtr f(std::fopen(fname, "rb"));
    if (!f)
        return 1;
    const int v = vok_getVersion(f.get());
    // Zero-filled, so whatever lies past the end of a short but accepted header reads as zeros.
    unsigned char hdr[kV1Read] = {0};
    char name[kPixfileSize] = {0};
    char text[kFieldChars + 1] = {0};

    if (v == 1) {
        if (std::fread(hdr, 1, kV1Read, f.get()) < kV1Fields)
            return 1;
        *ptype = host_int(hdr + 16);
        *nx = host_int(hdr + 24);
        *ny = host_int(hdr + 28);
        *nb = host_int(hdr + 32);
        *px = host_int(hdr + 52);
        *py = host_int(hdr + 56);
        *offset = byte_offset(host_int(hdr + 88));
        *swap = 0;
        vok_strpak(reinterpret_cast<char *>(hdr + 412), name, kFieldChars);
        vok_strpak(reinterpret_cast<char *>(hdr + 732), text, kFieldChars);
    } else if (v == 2) {
        if (std::fread(hdr, 1, kV2Read, f.get()) < kV2Fields)
            return 1;
        *ptype = big_endian_int(hdr + 10);
        *swap = big_endian_int(hdr + 14);
        *nx = big_endian_int(hdr + 22);
        *ny = big_endian_int(hdr + 26);
        *nb = big_endian_int(hdr + 30);
        *px = big_endian_int(hdr + 50);
        *py = big_endian_int(hdr + 54);
        *offset = byte_offset(big_endian_int(hdr + 86));
        // One byte per character here, unlike version 1. Copying one byte less than the array
        // leaves its zeroed last byte as the terminator.
        std::memcpy(name, hdr + 126, kPixfileSize - 1);
        vok_strpak(reinterpret_cast<char *>(hdr + 185), text, kFieldChars);
    } else {
        return 1;
    }
    *version = v;
    // The name is resolved in the local buffer against the header's path before the caller gets
    // it.
    vok_getPixfile(fname, name);
    std::memcpy(pixfile, name, std::strlen(name) + 1);
    if (title)
        std::memcpy(title, text, std::strlen(text) + 1);

    if (vok_debug) {
        std::printf("[vok_readImageHdr] px,py=%d,%d nx,ny,nb=%d,%d,%d\n\t", *px, *py, *nx, *ny, *nb);
        std::printf("ptype=%d offset=%d swap=%d pixfile='%s' title='%s'\n", *ptype, *offset, *swap, name,
                    text);
    }
    return 0;
}

// Returns null on success or a constant message. The header's claims are checked against the real
// pixel file before memory is allocated. pix, nx, ny and bitpix must not be null and are set only
// on success; title is filled as soon as the header is read, so it may be set even when a later
// step fails.
const char *vok_getTALOPixels(const char *fname, int band, void **pix, int *nx, int *ny, int *bitpix,
                              char *title)
{
    int version, px, py, w, h, nb, ptype, offset, swap;
    char pixfile[kPixfileSize];
    if (vok_readImageHdr(fname, &version, &px, &py, &w, &h, &nb, &ptype, &offset, &swap, pixfile, title))
        return "error reading image header";
    // Bands count from 1, so a header with nb = 0 has none that can be requested.
    if (band < 1 || band > nb)
        return "Invalid band request.";
    if (access(pixfile, R_OK) != 0)
        return "Cannot access pixel file";
    // Only a regular file has a size to check the layout against: a device
    // such as /dev/zero would be read for as long as the header claims, and
    // a FIFO would block the open (hence O_NONBLOCK, harmless on files).
    const int raw_fd = open(pixfile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FilePtr f(raw_fd >= 0 ? fdopen(raw_fd, "rb") : nullptr);
    // When fdopen fails, the descriptor still belongs to this function and would leak; otherwise f
    // closes it.
    if (raw_fd >= 0 && !f)
        close(raw_fd);
    struct stat st;
    // fstat asks about the open descriptor, not the path, so the file checked is the file read.
    if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return "Cannot open pixel file.";
    int size, bp;
    if (vok_setBitpix(ptype, &size, &bp))
        return "Invalid pixel type in image";

    // Stored lines must hold the image lines, and every offset must fit.
    if (w < 1 || h < 1 || px < w || py < h || offset < 0)
        return kBadLayout;
    // For px = py = 1024, w = h = 1000, size 2, band 2 and offset 1024: band_bytes is 2097152,
    // start 2098176, last_line (999 * 1024 + 1000) * 2 = 2047952, and end 4146128.
    long long band_bytes, start, last_line, end, image_bytes;
    if (!checked_mad(px, py, 0, &band_bytes) || __builtin_mul_overflow(band_bytes, size, &band_bytes) ||
        !checked_mad(band - 1, band_bytes, offset, &start) || !checked_mad(h - 1, px, w, &last_line) ||
        __builtin_mul_overflow(last_line, size, &last_line) ||
        __builtin_add_overflow(start, last_line, &end) ||
        !checked_mad(static_cast<long long>(w) * h, size, 0, &image_bytes))
        return kBadLayout;

    // end stops at the last image pixel, so a file lacking the padding after it is still accepted.
    if (st.st_size < end)
        return "Pixel file is too short";

    MallocPtr buf(alloc_pixels(std::size_t(image_bytes)));
    if (!buf)
        return "Insufficient memory for workspace";

    // Each image line is read straight into place, skipping the padding of
    // the stored line; no buffer is sized from px.
    const int fd = fileno(f.get());
    // buf keeps ownership while out is written through, so a failed read below frees the array on
    // return.
    auto *out = static_cast<char *>(buf.get());
    const long long stored_line = static_cast<long long>(px) * size;
    const std::size_t image_line = std::size_t(w) * size;
    // Without padding the band's lines are contiguous and one read takes them all; otherwise each
    // of the h lines gets its own read.
    const int lines = w == px ? 1 : h;
    const std::size_t run = w == px ? std::size_t(image_bytes) : image_line;
    for (int y = 0; y < lines; ++y)
        if (!read_at(fd, out + std::size_t(y) * image_line, run, start + y * stored_line))
            return "Error reading pixel file";
    // Nothing below can fail, so ownership can pass to the plain pointer that vok_swapPixels and
    // the caller take.
    void *data = buf.release();
    // Version 1 headers carry no byte-order flag and report swap as 0, which would make a
    // little-endian host reverse the pixels; the version test leaves them as stored.
    if (version == 2)
        vok_swapPixels(swap, w, h, ptype, &data);
    *pix = data;
    *nx = w;
    *ny = h;
    *bitpix = bp;
    return nullptr;
}

// Wraps vok_getTALOPixels with a type check, printed messages and a 0 or 1 result.
int vok_readTALO(const char *fname, int band, void **pix, int *nx, int *ny, int *bitpix, char *title)
{
    if (!vok_isTALO(fname)) {
        std::fprintf(stderr, kNotTalo, fname ? fname : "");
        return 1;
    }
    // Read into locals first, because vok_getTALOPixels needs real outputs while the caller's may
    // be null.
    void *data = nullptr;
    int w = 0, h = 0, bp = 0;
    if (const char *err = vok_getTALOPixels(fname, band, &data, &w, &h, &bp, title)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    if (vok_debug)
        std::printf("[vok_readTALO] '%s[%d]' nx=%d ny=%d bitpix=%d\n", fname, band, w, h, bp);
    // On success the caller owns the array and releases it with free().
    vok::readers::hand_out(data, w, h, bp, pix, nx, ny, bitpix);
    return 0;
}

int vok_displayTALO(VOKPtr vok, const char *fname, int band, int frame, int fbconfig, int zscale)
{
    if (!vok_isTALO(fname)) {
        std::fprintf(stderr, kNotTalo, fname ? fname : "");
        return 1;
    }
    void *data = nullptr;
    int nx = 0, ny = 0, bitpix = 0;
    // Must hold at least the 80 bytes, terminator included, that vok_readImageHdr may write.
    char title[128] = "";
    if (vok_readTALO(fname, band, &data, &nx, &ny, &bitpix, title))
        return 1;
    // Takes ownership, so the array is freed on return whatever the display call reports.
    MallocPtr pixels(data);
    if (vok_debug)
        std::printf("[vok_displayTALO] '%s[%d] frame=%d zscale=%d\n", fname, band, frame, zscale);
    vok_setTitle(vok, title);
    vok_setName(vok, fname);
    const int status = vok_displayPix(vok, pixels.get(), nx, ny, bitpix, frame, fbconfig, zscale);
    // The range sent, as vok_displayFITS reports it.
    if (vok_debug && vok && vok->imd)
        std::printf("[vok_displayTALO] %dx%d bitpix=%d pixels z1=%g z2=%g\n", nx, ny, bitpix, vok->imd->z1,
                    vok->imd->z2);
    // The display's own status is the result; the debug output above does not affect it.
    return status;
}

}   // extern "C"
