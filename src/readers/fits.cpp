// FITS reader: the primary data array of a FITS file into a pixel array.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "readers/fits_decode.h"
#include "readers/owned.h"
#include "scaling/pixels.h"
#include "vok.h"

namespace {

constexpr int kBlock = 2880;
constexpr int kCard = 80;
constexpr int kCardsPerBlock = kBlock / kCard;

constexpr const char *kNoMemory = "Insufficient memory for workspace";
constexpr const char *kNotFits = "%s: not a simple FITS file or doesn't exist.\n";
constexpr const char *kShortData = "Unexpected eof reading FITS file";

using vok::readers::FilePtr;
using vok::readers::MallocPtr;

using vok::readers::alloc_pixels;

// Walks the cards of the header, reading the next block when a block's
// cards are used up.
class CardReader {
public:
    CardReader(FILE *f, char *block) : f_(f), block_(block) {}

    bool read_block()
    {
        next_ = 0;
        return std::fread(block_, 1, kBlock, f_) == size_t(kBlock);
    }
    // The next card, or null when the block after the last could not be read.
    char *next()
    {
        if (next_ == kCardsPerBlock && !read_block())
            return nullptr;
        return block_ + kCard * next_++;
    }

private:
    FILE *f_;
    char *block_;
    int next_ = 0;
};

void copy_object(char *dst, const char *src)
{
    std::size_t n = strnlen(src, 79);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Elements of a 2880-byte data record, the records the data fill, and the
// fewest elements a file may hold: all but the last record must be complete.
long long min_elements(const FITSFile *fd)
{
    long long per = kBlock / fd->size;
    long long records = (static_cast<long long>(fd->npix) + per - 1) / per;
    return records > 0 ? (records - 1) * per : 0;
}

// Reads count elements of fd->size bytes in chunks: dest(first, n) says
// where elements [first, first + n) go, done(first, n) is told once they are
// there. A short last record is zero-filled; anything shorter is an error.
template <class Dest, class Done>
const char *read_elements(FITSFile *fd, std::size_t count, std::size_t chunk, Dest dest, Done done)
{
    const std::size_t size = fd->size;
    std::size_t got = 0;
    bool short_read = false;
    while (got < count) {
        std::size_t want = count - got < chunk ? count - got : chunk;
        void *p = dest(got, want);
        std::size_t r = std::fread(p, size, want, fd->file);
        if (r)
            done(got, r);
        got += r;
        if (r < want) {
            short_read = true;
            break;
        }
    }
    if (short_read) {
        if (!std::feof(fd->file))
            return "I/O error reading FITS file";
        if (static_cast<long long>(got) < min_elements(fd) - fd->nread)
            return kShortData;
        for (std::size_t first = got; first < count;) {
            std::size_t n = count - first < chunk ? count - first : chunk;
            std::memset(dest(first, n), 0, n * size);
            done(first, n);
            first += n;
        }
    }
    fd->nread += static_cast<int>(got);
    return nullptr;
}

// Large reads straight into the caller's array, decoded while still in cache.
constexpr std::size_t kChunkBytes = 1 << 20;

}   // namespace

extern "C" {

int vok_isFITS(const char *fname)
{
    if (!fname)
        return 0;
    FilePtr f(std::fopen(fname, "rb"));
    if (!f)
        return 0;
    char word[7] = {0};
    char value = 0;
    if (std::fscanf(f.get(), " %6s = %c", word, &value) != 2)
        return 0;
    return std::strcmp(word, "SIMPLE") == 0 && value == 'T';
}

const char *vok_rdCard(const char *card, const char *keyword, int kind, long *ival, float *rval, char *sval)
{
    int klen = 8;
    while (klen > 0 && card[klen - 1] == ' ')
        --klen;
    if (std::strlen(keyword) != std::size_t(klen) || std::memcmp(card, keyword, klen) != 0)
        return "Keyword not found in FITS file.";

    int pos = 10;
    while (pos < kCard && card[pos] == ' ')
        ++pos;
    if (pos == kCard)
        return "FITS file has missing keyword value";

    switch (kind) {
    case 1:
        if (ival)
            *ival = card[pos] == 'T';
        return nullptr;
    case 3: {
        int end = pos + 1;
        while (end < kCard && card[end] != '\'')
            ++end;
        if (sval) {
            std::memcpy(sval, card + pos + 1, end - pos - 1);
            sval[end - pos - 1] = '\0';
        }
        return nullptr;
    }
    default:
        break;
    }

    // Fixed-format numbers end by column 30.
    if (pos >= 30)
        return "Keyword has bad integer value in FITS file";
    char text[32];
    std::memcpy(text, card + pos, 30 - pos);
    text[30 - pos] = '\0';
    char *end = nullptr;
    errno = 0;
    if (kind == 0) {
        long v = std::strtol(text, &end, 10);
        if (rval)
            *rval = 0;
        if (end == text || errno == ERANGE)
            return "Keyword has bad integer value in FITS file";
        if (ival)
            *ival = v;
    } else {
        // FITS writes double-precision exponents with a D.
        for (char *c = text; *c; ++c)
            if (*c == 'D' || *c == 'd')
                *c = 'E';
        float v = std::strtof(text, &end);
        if (ival)
            *ival = 0;
        if (end == text)
            return "Keyword has bad real value in FITS file";
        if (rval)
            *rval = v;
    }
    return nullptr;
}

const char *vok_readHeader(FITSFile *fd)
{
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block)
        return kNoMemory;
    CardReader cards(fd->file, block.get());
    if (!cards.read_block())
        return "Error reading FITS file";

    long ival = 0;
    float rval = 0;
    char sval[256];
    const char *err;

    if ((err = vok_rdCard(cards.next(), const_cast<char *>("SIMPLE"), 1, &ival, &rval, sval)))
        return err;
    if (!ival)
        return "Not a SIMPLE FITS file";

    if ((err = vok_rdCard(cards.next(), const_cast<char *>("BITPIX"), 0, &ival, &rval, sval)))
        return err;
    if (!(ival == 8 || ival == 16 || ival == 32 || ival == 64 || ival == -32 || ival == -64))
        return "Bad BITPIX value in FITS file";
    fd->bitpix = static_cast<int>(ival);
    fd->size = std::abs(fd->bitpix) / 8;

    if ((err = vok_rdCard(cards.next(), const_cast<char *>("NAXIS"), 0, &ival, &rval, sval)))
        return err;
    if (ival < 0 || ival > 999)
        return "Bad NAXIS value in FITS file";
    if (ival < 2)
        return "FITS file is not a two-dimensional image";
    const int naxis = static_cast<int>(ival);

    for (int n = 1; n <= naxis; ++n) {
        char *card = cards.next();
        if (!card)
            return "Error reading FITS file";
        char key[16];
        std::snprintf(key, sizeof key, "NAXIS%d", n);
        if ((err = vok_rdCard(card, key, 0, &ival, &rval, sval)))
            return err;
        if (ival < 0 || ival > INT_MAX)
            return "Bad NAXISn value in FITS file";
        if (n <= 2)
            fd->naxes[n - 1] = static_cast<int>(ival);
        else if (ival != 1)
            return "FITS file is not a two-dimensional image";
    }

    fd->naxis = 2;
    fd->bscale = 1.0f;
    fd->bzero = 0.0f;
    fd->object[0] = '\0';

    for (;;) {
        char *card = cards.next();
        if (!card)
            return "Unexpected EOF in FITS file";
        if (card[0] == 'B') {
            if (!vok_rdCard(card, const_cast<char *>("BSCALE"), 2, &ival, &rval, sval))
                fd->bscale = rval;
            if (!vok_rdCard(card, const_cast<char *>("BZERO"), 2, &ival, &rval, sval))
                fd->bzero = rval;
        }
        if (std::memcmp(card, "OBJECT", 6) == 0) {
            if (vok_rdCard(card, const_cast<char *>("OBJECT"), 3, &ival, &rval, sval)) {
                // An unreadable title ends the header here.
                std::strcpy(fd->object, "no title");
                return nullptr;
            }
            copy_object(fd->object, sval);
        }
        if (std::memcmp(card, "END     ", 8) == 0)
            return nullptr;
    }
}

const char *vok_openFITS(FITSFile *fd, const char *fname, int *nx, int *ny, int *bitpix)
{
    fd->file = fname ? std::fopen(fname, "rb") : nullptr;
    if (!fd->file)
        return "Unable to open FITS file";
    // Unbuffered: the data reads then go straight into the pixel array.
    std::setvbuf(fd->file, nullptr, _IONBF, 0);
    fd->nread = 0;
    const char *err = vok_readHeader(fd);
    long long npix = err ? 0 : static_cast<long long>(fd->naxes[0]) * fd->naxes[1];
    if (!err && npix > INT_MAX)
        err = kNoMemory;
    if (err) {
        std::fclose(fd->file);
        fd->file = nullptr;
        return err;
    }
    fd->npix = static_cast<int>(npix);
    *nx = fd->naxes[0];
    *ny = fd->naxes[1];
    *bitpix = fd->bitpix;
    return nullptr;
}

const char *vok_getData(FITSFile *fd, void *buf, int npix)
{
    if (npix <= 0)
        return nullptr;
    auto *p = static_cast<unsigned char *>(buf);
    const std::size_t size = fd->size;
    const int bitpix = fd->bitpix;
    return read_elements(
        fd, std::size_t(npix), kChunkBytes / size,
        [=](std::size_t first, std::size_t) { return p + first * size; },
        [=](std::size_t first, std::size_t n) { vok::fits::decode_inplace(bitpix, p + first * size, n); });
}

const char *vok_fixData(FITSFile *fd, void *buf, int npix)
{
    if (npix > 0)
        vok::fits::decode_inplace(fd->bitpix, buf, std::size_t(npix));
    return nullptr;
}

}   // extern "C"

namespace {

// The pixels of fname with the header read once into fd (its OBJECT
// included), for every reader entry point.
const char *read_pixels(FITSFile &fd, const char *fname, void **pix, int *nx, int *ny, int *bitpix)
{
    if (const char *err = vok_openFITS(&fd, fname, nx, ny, bitpix))
        return err;
    FilePtr file(fd.file);
    const std::size_t npix = std::size_t(fd.npix);

    // A header may claim far more than the file holds: refuse before
    // allocating for it.
    struct stat st;
    if (fstat(fileno(fd.file), &st) == 0 && S_ISREG(st.st_mode)) {
        long long start = ftello(fd.file);
        long long avail = start >= 0 && st.st_size > start ? st.st_size - start : 0;
        if (avail / fd.size < min_elements(&fd))
            return kShortData;
    }

    const bool scaling = fd.bscale != 1.0f || fd.bzero != 0.0f;
    // What the caller gets: scaled values as floats, 64-bit integers as
    // doubles, anything else as stored.
    const int out_bitpix = scaling ? -32 : fd.bitpix == 64 ? -64 : fd.bitpix;
    const std::size_t out_size = vok::scaling::bitpix_size(out_bitpix);
    MallocPtr buf(alloc_pixels(npix * out_size));
    if (!buf)
        return kNoMemory;

    if (!scaling) {
        if (const char *err = vok_getData(&fd, buf.get(), fd.npix))
            return err;
        if (fd.bitpix == 64) {
            // 64-bit integers are delivered as doubles, the nearest type the
            // rest of the library knows: exact up to 2^53 in magnitude,
            // rounded to the nearest double beyond.
            vok::fits::int64_to_double(buf.get(), npix);
            fd.bitpix = -64;
        }
    } else {
        // Raw values go through a cache-sized scratch buffer into floats.
        const std::size_t chunk = (256 << 10) / fd.size;
        MallocPtr raw(alloc_pixels(chunk * fd.size));
        if (!raw)
            return kNoMemory;
        auto *out = static_cast<float *>(buf.get());
        const int file_bitpix = fd.bitpix;
        const float bscale = fd.bscale, bzero = fd.bzero;
        void *scratch = raw.get();
        const char *err = read_elements(
            &fd, npix, chunk, [=](std::size_t, std::size_t) { return scratch; },
            [=](std::size_t first, std::size_t n) {
                vok::fits::decode_scaled(file_bitpix, scratch, out + first, n, bscale, bzero);
            });
        if (err)
            return err;
        fd.bitpix = -32;
        fd.size = 4;
    }
    *bitpix = fd.bitpix;
    *pix = buf.release();
    return nullptr;
}

// vok_readFITS after its FITS check: the pixels, the title from the same
// header, the message of a failure printed here.
int read_image(const char *fname, void **pix, int *nx, int *ny, int *bitpix, char *title)
{
    FITSFile fd{};
    void *data = nullptr;
    int w = 0, h = 0, bp = 0;
    if (const char *err = read_pixels(fd, fname, &data, &w, &h, &bp)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    char text[81] = "";
    copy_object(text, fd.object);
    if (title)
        std::strcpy(title, text);
    if (vok_debug)
        std::printf("[vok_readFITS] '%s' nx=%d ny=%d bitpix=%d title='%s'\n", fname, w, h, bp, text);
    vok::readers::hand_out(data, w, h, bp, pix, nx, ny, bitpix);
    return 0;
}

}   // namespace

extern "C" {

const char *vok_getFITSPixels(const char *fname, void **pix, int *nx, int *ny, int *bitpix)
{
    FITSFile fd{};
    return read_pixels(fd, fname, pix, nx, ny, bitpix);
}

int vok_readFITSHdr(const char *fname, float *bscale, float *bzero, char *title)
{
    if (!vok_isFITS(fname)) {
        std::fprintf(stderr, kNotFits, fname ? fname : "");
        return 1;
    }
    FITSFile fd{};
    FilePtr file(std::fopen(fname, "rb"));
    if (!file)
        return 1;
    fd.file = file.get();
    if (vok_readHeader(&fd))
        return 1;
    if (bscale)
        *bscale = fd.bscale;
    if (bzero)
        *bzero = fd.bzero;
    if (title)
        copy_object(title, fd.object);
    if (vok_debug)
        std::printf("[vok_readFITSHdr] '%s' bscale=%g bzero=%g obj='%s'\n", fname, fd.bscale, fd.bzero,
                    fd.object);
    return 0;
}

int vok_readFITS(const char *fname, void **pix, int *nx, int *ny, int *bitpix, char *title)
{
    if (!vok_isFITS(fname)) {
        std::fprintf(stderr, kNotFits, fname ? fname : "");
        return 1;
    }
    return read_image(fname, pix, nx, ny, bitpix, title);
}

// The header is read once, with the pixels; the title comes from it.
int vok_displayFITS(VOKPtr vok, const char *fname, int frame, int fbconfig, int zscale)
{
    if (!vok_isFITS(fname)) {
        std::fprintf(stderr, kNotFits, fname ? fname : "");
        return 1;
    }
    void *data = nullptr;
    int nx = 0, ny = 0, bitpix = 0;
    char title[81] = "";
    if (read_image(fname, &data, &nx, &ny, &bitpix, title))
        return 1;
    MallocPtr pixels(data);
    if (vok_debug)
        std::printf("[vok_displayFITS] '%s' frame=%d zscale=%d\n", fname, frame, zscale);
    vok_setTitle(vok, title);
    vok_setName(vok, fname);
    const int status = vok_displayPix(vok, pixels.get(), nx, ny, bitpix, frame, fbconfig, zscale);
    // The range is known once the display has settled it (zscale, or the
    // connection's with undefined limits replaced): the one sent.
    if (vok_debug && vok && vok->imd)
        std::printf("[vok_displayFITS] %dx%d bitpix=%d pixels z1=%g z2=%g\n", nx, ny, bitpix, vok->imd->z1,
                    vok->imd->z2);
    return status;
}

}   // extern "C"
