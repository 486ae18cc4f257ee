// Raster transfer: images, sub-rasters and read-backs moved between the
// client and the current frame in blocks of whole frame-buffer lines.
//
// In memory row 0 of a raster is its bottom row; on the wire line 0 is the
// top line, so frame-buffer row r is wire line H - 1 - r.
#include "display/raster.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/clamp.h"
#include "common/fbtab.h"
#include "display/block_reads.h"
#include "vok.h"

namespace {

constexpr int kBlockBytes = vok::fbtab::kMaxWidth;
// Wire lines and the image extent travel as 16-bit values.
constexpr int kMaxHeight = vok::fbtab::kMaxHeight;

using ll = long long;

struct Frame {
    int W = 0, H = 0, L = 0;   // width, height, lines per block
};

using vok::common::clamp_int;

// Why a transfer is refused.  The checks below fill it and print nothing;
// the exported function that was called prints it, once.
struct Refusal {
    char text[128] = "";
    explicit operator bool() const { return text[0] != '\0'; }
};

// Prints a refusal; the status of the refused call.
int refused(const Refusal &r)
{
    std::fputs(r.text, stderr);
    return 1;
}

// The geometry of a configuration, refusing what cannot carry a transfer:
// a line wider than one block, or an empty frame buffer, would make the
// block size zero.
Refusal frame_of(const IMD *imd, int config, Frame &f)
{
    Refusal r;
    if (config < 1 || config > MAX_FBCONFIG || imd->fbtab[config - 1] == nullptr) {
        std::snprintf(r.text, sizeof r.text, "Error: no frame buffer configuration %d.\n", config);
        return r;
    }
    const FBTab *t = imd->fbtab[config - 1];
    if (t->width < 1 || t->width > kBlockBytes || t->height < 1 || t->height > kMaxHeight) {
        std::snprintf(r.text, sizeof r.text,
                      "Error: frame buffer configuration %d (%dx%d) cannot be used for transfers.\n", config,
                      t->width, t->height);
        return r;
    }
    f.W = t->width;
    f.H = t->height;
    f.L = kBlockBytes / f.W;
    return r;
}

// One block of whole lines: L * W never exceeds kBlockBytes, so a fixed
// buffer holds any block and a transfer needs no allocation that could fail.
using BlockBuffer = std::array<unsigned char, kBlockBytes>;

// The extent of the last image written, clipped to the frame buffer f: a
// later configuration change can leave it outside.
void image_extent(const IMD *imd, const Frame &f, int &nx, int &ny)
{
    nx = ny = 0;
    const ll c0 = std::max<ll>(imd->xs, 0), r0 = std::max<ll>(imd->ys, 0);
    const ll c1 = std::min<ll>(imd->xe, f.W - 1), r1 = std::min<ll>(imd->ye, f.H - 1);
    if (c1 >= c0 && r1 >= r0) {
        nx = static_cast<int>(c1 - c0 + 1);
        ny = static_cast<int>(r1 - r0 + 1);
    }
}

// Source offset of the centred crop of n pixels into m.  The plain rule
// (n - m) / 2 - 1 gives -1 when n = m + 1, which would read before the
// raster; 0 is taken there.
int crop_offset(int n, int m)
{
    return n > m ? std::max((n - m) / 2 - 1, 0) : 0;
}

// A rectangle of nx by ny placed with its first column at frame-buffer
// column c0 and its bottom row at row r0, clipped to the frame buffer:
// xo, yo are the first column and row of the rectangle that remain, nnx,
// nny the size that remains (both 0 when nothing does).
struct Clip {
    ll c0 = 0, r0 = 0;
    int xo = 0, yo = 0, nnx = 0, nny = 0;
};

Clip clip_to(const Frame &f, ll c0, ll r0, int nx, int ny)
{
    Clip c;
    c.c0 = c0;
    c.r0 = r0;
    ll xo = std::max<ll>(0, -c0), yo = std::max<ll>(0, -r0);
    ll nnx = std::min<ll>(nx, f.W - c0) - xo;
    ll nny = std::min<ll>(ny, f.H - r0) - yo;
    if (nnx <= 0 || nny <= 0 || nx <= 0 || ny <= 0)
        return c;
    c.xo = static_cast<int>(xo);
    c.yo = static_cast<int>(yo);
    c.nnx = static_cast<int>(nnx);
    c.nny = static_cast<int>(nny);
    return c;
}

// Block reads with their requests sent ahead of the replies, which come
// back in order.  Without it each block waits a whole round trip.
//
// The window bounds the requests in flight so that no write of ours can
// block while replies wait unread, whatever the server does meanwhile:
// - read-backs send nothing but requests, and 256 of them are 4096
//   bytes, which the kernel buffer of any socket or pipe takes even from a
//   server that reads nothing until its replies are read;
// - the read-modify-write of a sub-raster also writes blocks back between
//   its reads, so there the replies in flight are bounded to what a pipe
//   buffers (64 KiB): a server can always write them all and go on
//   reading our writes.
class BlockReads {
public:
    static constexpr size_t kReadWindow = 256;
    static constexpr size_t kBufferedReplyBytes = 65536;

    BlockReads(IMD *imd, std::vector<vok::wire::ReadRequest> reqs, size_t window)
        : imd_(imd), reqs_(std::move(reqs)), window_(std::max<size_t>(window, 1))
    {
        // No larger than all the replies: a marker's few lines need little.
        for (const auto &r : reqs_)
            stage_size_ += static_cast<size_t>(r.nbytes);
        stage_size_ = std::min(stage_size_, kStageBytes);
    }

    // The next reply, whole, or null when it failed as a sequential read
    // of the same block would have.  Valid until the next call.
    const unsigned char *next()
    {
        // Top up by half a window at a time: fewer, larger writes.
        if (!send_failed_ && sent_ < reqs_.size() && sent_ - taken_ <= window_ / 2) {
            const size_t want = std::min(reqs_.size(), taken_ + window_) - sent_;
            for (size_t i = sent_; i < sent_ + want; ++i) {
                if (imd_debug)
                    std::printf("[imd_readLine] %d bytes at [%d,%d]\n", reqs_[i].nbytes, reqs_[i].x,
                                reqs_[i].y);
                due_ += static_cast<size_t>(reqs_[i].nbytes);
            }
            const size_t went = vok::wire::send_read_requests(imd_->dataout, reqs_.data() + sent_, want);
            for (size_t i = sent_ + went; i < sent_ + want; ++i)
                due_ -= static_cast<size_t>(reqs_[i].nbytes);
            sent_ += went;
            send_failed_ = went < want;
        }
        // Replies to what went out still come before the failure shows.
        if (taken_ >= sent_) {
            vok::wire::report_request_failed();
            return nullptr;
        }
        const size_t n = static_cast<size_t>(reqs_[taken_++].nbytes);
        if (!fill(n))
            return nullptr;
        const unsigned char *reply = stage_.get() + start_;
        start_ += n;
        due_ -= n;
        return reply;
    }

private:
    // Reads until the stage holds n bytes past start_, taking in one read
    // as much of the replies in flight as has come (never more than was
    // asked for), so a frame costs few reads rather than one a block.
    bool fill(size_t n)
    {
        if (!stage_) {
            stage_.reset(new (std::nothrow) unsigned char[stage_size_]);
            if (!stage_) {
                std::fprintf(stderr, "Error: cannot allocate a %zu-byte transfer buffer.\n", stage_size_);
                return false;
            }
        }
        if (end_ - start_ >= n)
            return true;
        if (stage_size_ - start_ < n) {
            std::memmove(stage_.get(), stage_.get() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        while (end_ - start_ < n) {
            const size_t room = std::min(stage_size_ - end_, due_ - (end_ - start_));
            const long got = vok::wire::read_replies(imd_->datain, stage_.get() + end_, room);
            if (got <= 0) {
                // The stream ended or broke: this reply never comes whole.
                vok::wire::report_reply_failed();
                return false;
            }
            end_ += static_cast<size_t>(got);
        }
        return true;
    }

    static constexpr size_t kStageBytes = 256 * 1024;

    IMD *imd_;
    std::vector<vok::wire::ReadRequest> reqs_;
    size_t window_;
    size_t sent_ = 0, taken_ = 0;
    size_t due_ = 0;   // reply bytes asked for and not yet handed out
    bool send_failed_ = false;
    std::unique_ptr<unsigned char[]> stage_;
    size_t stage_size_ = 0;
    size_t start_ = 0, end_ = 0;   // the stage's bytes not yet handed out
};

// The blocks of nny rows from frame-buffer row r0 up, min(L, nny) lines
// each, the last holding the rest: (first wire line, lines) of each.
struct Block {
    int top, lines;
};

std::vector<Block> blocks_of(const Frame &f, int r0, int nny)
{
    std::vector<Block> blocks;
    const int lp = std::min(f.L, nny);
    for (int t0 = 0; t0 < nny; t0 += lp) {
        const int lines = std::min(lp, nny - t0);
        blocks.push_back({f.H - 1 - (r0 + t0 + lines - 1), lines});
    }
    return blocks;
}

std::vector<vok::wire::ReadRequest> read_requests(const Frame &f, const std::vector<Block> &blocks)
{
    std::vector<vok::wire::ReadRequest> reqs;
    reqs.reserve(blocks.size());
    for (const Block &b : blocks)
        reqs.push_back({0, b.top, b.lines * f.W});
    return reqs;
}

// Reads frame-buffer columns c0.. (nnx of them) of rows r0 .. r0 + nny - 1
// into dst, bottom row first, dst rows stride bytes apart.  Blocks of
// min(L, nny) lines go from the bottom up; each reply is whole in the
// reads' stage before it is copied, so a failed one leaves dst as it was
// for that block.
int read_rect(IMD *imd, const Frame &f, int c0, int r0, int nnx, int nny, unsigned char *dst,
              ptrdiff_t stride)
{
    if (nnx <= 0 || nny <= 0)
        return 0;
    const std::vector<Block> blocks = blocks_of(f, r0, nny);
    BlockReads reads(imd, read_requests(f, blocks), BlockReads::kReadWindow);
    int t0 = 0;
    for (const Block &b : blocks) {
        const unsigned char *block = reads.next();
        if (!block)
            return 1;
        for (int s = 0; s < b.lines; ++s)
            std::memcpy(dst + (t0 + s) * stride, block + static_cast<ptrdiff_t>(b.lines - 1 - s) * f.W + c0,
                        static_cast<size_t>(nnx));
        t0 += b.lines;
    }
    return 0;
}

// Writes a raster of nx by ny (rows stride bytes apart, bottom row first)
// with its bottom-left pixel at column llx, row lly; records the extent.
int write_image(IMD *imd, const Frame &f, const unsigned char *pix, ptrdiff_t stride, int nx, int ny, int llx,
                int lly)
{
    const int W = f.W, H = f.H, L = f.L;
    const ll col = std::max(llx, 0), row = std::max(lly, 0);
    ll xo = llx < 0 ? -static_cast<ll>(llx) : crop_offset(nx, W);
    ll yo = lly < 0 ? -static_cast<ll>(lly) : crop_offset(ny, H);
    // Clipped to what remains of the raster and to the frame buffer, so a
    // raster hanging over an edge never writes past a line's end.
    ll nnx = std::max<ll>(0, std::min<ll>(nx - xo, W - col));
    ll nny = std::max<ll>(0, std::min<ll>(ny - yo, H - row));
    if (nnx == 0 || nny == 0)
        nnx = nny = 0;
    xo = std::min<ll>(xo, nx);
    yo = std::min<ll>(yo, ny);

    // The extent is what was written, so a read-back returns exactly it.
    const ll xs = std::min<ll>(col, W), ys = std::min<ll>(row, H);
    imd->xs = static_cast<short>(xs);
    imd->xe = static_cast<short>(xs + nnx - 1);
    imd->ys = static_cast<short>(ys);
    imd->ye = static_cast<short>(ys + nny - 1);

    const int nfull = H / L;
    if (imd_debug) {
        std::printf("[imd_writeImage] %dx%d bytes at [%d,%d] of [%d,%d]\n", nx, ny, clamp_int(col),
                    clamp_int(H - 1 - row), W, H);
        std::printf("[imd_writeImage] Xends = [%d,%d]  Yends = [%d,%d]\n", imd->xs, imd->xe, imd->ys,
                    imd->ye);
        std::printf("[imd_writeImage] nnx=%d nny=%d llx=%d lly=%d xo=%d yo=%d\n", static_cast<int>(nnx),
                    static_cast<int>(nny), llx, lly, static_cast<int>(xo), static_cast<int>(yo));
        std::printf("height=%d nblocks=%d lines/block=%d\n", H, nfull, L);
    }

    BlockBuffer buf{};
    // A block the image fills wholly needs no clearing.
    const bool clear = nnx != W || nny != H;
    const ll base = H - 1 - row;   // wire line of the raster's bottom row

    // Fills the block of wire lines b0 .. b0 + lines - 1; false when no
    // image row falls on it.
    auto fill = [&](int b0, int lines) {
        const ll ilo = std::max<ll>(0, base - (b0 + lines - 1));
        const ll ihi = std::min<ll>(nny - 1, base - b0);
        if (clear)
            std::memset(buf.data(), 0, static_cast<size_t>(lines) * W);
        for (ll i = ilo; i <= ihi; ++i)
            std::memcpy(buf.data() + (base - i - b0) * W + col, pix + (yo + i) * stride + xo,
                        static_cast<size_t>(nnx));
        return ilo <= ihi;
    };
    auto holds_rows = [&](int b0, int lines) {
        return std::max<ll>(0, base - (b0 + lines - 1)) <= std::min<ll>(nny - 1, base - b0);
    };

    for (int k = 0; k < nfull; ++k) {
        const int b0 = H - (k + 1) * L;
        if (!holds_rows(b0, L))
            continue;
        fill(b0, L);
        if (imd_writeLine(imd, buf.data(), L * W, 0, b0))
            return 1;
    }
    // The top partial block goes out even when it holds no image row, so
    // those lines are always written.
    if (const int rest = H % L) {
        fill(0, rest);
        if (imd_writeLine(imd, buf.data(), rest * W, 0, 0))
            return 1;
    }
    return 0;
}

void minmax_rows(const unsigned char *pix, ptrdiff_t stride, int nx, int ny, int &mn, int &mx)
{
    unsigned char lo = pix[0], hi = pix[0];
    for (int j = 0; j < ny; ++j) {
        const unsigned char *p = pix + j * stride;
        for (int i = 0; i < nx; ++i) {
            lo = std::min(lo, p[i]);
            hi = std::max(hi, p[i]);
        }
    }
    mn = lo;
    mx = hi;
}

}   // namespace

namespace vok::raster {

bool image_size(const IMD *imd, int &nx, int &ny)
{
    Frame f;
    nx = ny = 0;
    if (imd == nullptr || frame_of(imd, imd->fbconfig, f))
        return false;
    image_extent(imd, f, nx, ny);
    return true;
}

bool frame_size(const IMD *imd, int &nx, int &ny)
{
    Frame f;
    nx = ny = 0;
    if (imd == nullptr || frame_of(imd, imd->fbconfig, f))
        return false;
    nx = f.W;
    ny = f.H;
    return true;
}

}   // namespace vok::raster

extern "C" {

int imd_writeLine(IMDPtr imd, unsigned char *pix, int nbytes, int x, int y)
{
    if (imd_debug > 1)
        std::printf("[imd_writeLine] %d bytes at [%d,%d]\n", nbytes, x, y);
    return com_writeData(imd->dataout, x, y, pix, nbytes);
}

int imd_readLine(IMDPtr imd, unsigned char *pix, int nbytes, int x, int y)
{
    if (imd_debug)
        std::printf("[imd_readLine] %d bytes at [%d,%d]\n", nbytes, x, y);
    return com_readData(imd->datain, imd->dataout, x, y, pix, &nbytes);
}

void imd_minmax(unsigned char *pix, int npix, int *pmin, int *pmax)
{
    int mn = 0, mx = 0;
    if (pix != nullptr && npix > 0)
        minmax_rows(pix, npix, npix, 1, mn, mx);
    if (pmin)
        *pmin = mn;
    if (pmax)
        *pmax = mx;
}

int imd_writeImage(IMDPtr imd, unsigned char *pix, int nx, int ny, int llx, int lly)
{
    Frame f;
    if (imd == nullptr || pix == nullptr || nx < 0 || ny < 0)
        return 1;
    if (const Refusal r = frame_of(imd, imd->fbconfig, f))
        return refused(r);
    return write_image(imd, f, pix, nx, nx, ny, llx, lly);
}

int imd_displayImage(IMDPtr imd, unsigned char *pix, int nx, int ny, int frame, int fbconfig, int comp_wcs)
{
    Frame f;
    if (imd == nullptr)
        return 1;
    if (const Refusal r = frame_of(imd, fbconfig, f))
        return refused(r);
    if (imd_debug)
        std::printf("[imd_displayImage] frame=%d fb=%d->[%d,%d] %dx%d bytes\n", frame, fbconfig, f.W, f.H, nx,
                    ny);
    if (pix == nullptr || nx < 1 || ny < 1) {
        std::fprintf(stderr, "Error: no image to display (%dx%d).\n", nx, ny);
        return 1;
    }
    if (frame < 1 || frame > MAX_FRAMES) {
        std::fprintf(stderr, "Error: invalid frame number %d.\n", frame);
        return 1;
    }

    imd_setFrame(imd, frame);
    imd_clearFrame(imd);
    imd_setFBConfig(imd, fbconfig);

    // The centred crop is addressed in place rather than copied out.
    const int nnx = std::min(nx, f.W), nny = std::min(ny, f.H);
    const int xo = crop_offset(nx, f.W), yo = crop_offset(ny, f.H);
    const unsigned char *shown = pix + static_cast<ptrdiff_t>(yo) * nx + xo;
    if (imd_debug)
        std::printf("[imd_displayImage] nnx=%d nny=%d xo=%d yo=%d\n", nnx, nny, xo, yo);

    if (comp_wcs) {
        imd->a = 1;
        imd->b = 0;
        imd->c = 0;
        imd->d = -1;
        imd->tx = static_cast<float>(nnx / 2 - f.W / 2 + 1 + xo);
        imd->ty = static_cast<float>(f.H / 2 + nny / 2 + yo);
        if (imd->name == nullptr)
            imd->name = static_cast<char *>(std::calloc(256, 1));
        if (imd->title == nullptr)
            imd->title = static_cast<char *>(std::calloc(256, 1));
        if (imd->name == nullptr || imd->title == nullptr)
            return 1;
        if (imd->z1 == INDEF || imd->z2 == INDEF) {
            int mn, mx;
            minmax_rows(shown, nx, nnx, nny, mn, mx);
            if (imd->z1 == INDEF)
                imd->z1 = static_cast<float>(mn);
            if (imd->z2 == INDEF)
                imd->z2 = static_cast<float>(mx);
        }
        imd->ztrans = 1;
        if (imd_setWCS(imd, imd->name, imd->title, imd->a, imd->b, imd->c, imd->d, imd->tx, imd->ty, imd->z1,
                       imd->z2, imd->ztrans))
            return 1;
    }
    return write_image(imd, f, shown, nx, nnx, nny, f.W / 2 - nnx / 2, f.H - (f.H / 2 + nny / 2));
}

int imd_readSubRaster(IMDPtr imd, int llx, int lly, int nx, int ny, unsigned char *pix)
{
    Frame f;
    if (imd == nullptr)
        return 1;
    if (const Refusal r = frame_of(imd, imd->fbconfig, f))
        return refused(r);
    if (nx > f.W || ny > f.H) {
        std::fputs("Error: attempt to read raster larger than display.\n", stderr);
        return 1;
    }
    if (nx < 0 || ny < 0 || pix == nullptr)
        return 1;
    const Clip c = clip_to(f, static_cast<ll>(imd->xs) + llx, static_cast<ll>(imd->ys) + lly - 1, nx, ny);
    const int lp = std::max(1, std::min(f.L, c.nny));
    if (imd_debug) {
        std::printf("[imd_readSubRas] %d bytes at [%d,%d] orig [%d,%d]\n", nx * ny, clamp_int(c.c0),
                    clamp_int(f.H - 1 - c.r0), llx, lly);
        std::printf("[imd_readSubRas] img corner at [%d,%d] -> [%d,%d]\n", imd->xs, imd->ys, imd->xe,
                    imd->ye);
        std::printf("[imd_readSubRas] ny=%d nblks=%d lin/bl=%d nbytes=%d\n", c.nny, c.nny / lp, lp, lp * f.W);
        std::printf("[imd_readSubRas] nnx=%d nny=%d llx=%d lly=%d xo=%d yo=%d\n", c.nnx, c.nny, llx, lly,
                    c.xo, c.yo);
    }
    if (c.nnx == 0)
        return 0;
    return read_rect(imd, f, static_cast<int>(c.c0 + c.xo), static_cast<int>(c.r0 + c.yo), c.nnx, c.nny,
                     pix + static_cast<ptrdiff_t>(c.yo) * nx + c.xo, nx);
}

int imd_writeSubRaster(IMDPtr imd, int llx, int lly, int nx, int ny, unsigned char *pix)
{
    Frame f;
    if (imd == nullptr || pix == nullptr || nx < 0 || ny < 0)
        return 1;
    if (const Refusal r = frame_of(imd, imd->fbconfig, f))
        return refused(r);
    // A raster larger than the frame buffer is cropped to its centre first,
    // then placed and clipped like a read.
    const int cw = std::min(nx, f.W), ch = std::min(ny, f.H);
    const int cxo = crop_offset(nx, f.W), cyo = crop_offset(ny, f.H);
    const Clip c = clip_to(f, static_cast<ll>(imd->xs) + llx, static_cast<ll>(imd->ys) + lly - 1, cw, ch);
    if (c.nnx == 0) {
        std::fputs("Error: attempt to write raster out of bounds.\n", stderr);
        return 1;
    }
    const int xo = cxo + c.xo, yo = cyo + c.yo;
    const int lp = std::min(f.L, c.nny);
    const int c0 = static_cast<int>(c.c0 + c.xo), r0 = static_cast<int>(c.r0 + c.yo);
    if (imd_debug) {
        std::printf("[imd_writeSubRaster] %d bytes at [%d,%d] of [%d,%d]\n",
                    clamp_int(static_cast<ll>(nx) * ny), clamp_int(c.c0), clamp_int(f.H - 1 - c.r0), f.W,
                    f.H);
        std::printf("\tnnx=%d nny=%d llx=%d lly=%d xo=%d yo=%d xs=%d ys=%d\n", c.nnx, c.nny, llx, lly, xo, yo,
                    imd->xs, imd->ys);
        std::printf("\tny=%d nblocks=%d lines/block=%d nbytes=%d\n", c.nny, c.nny / lp, lp, lp * f.W);
    }

    BlockBuffer buf{};
    const unsigned char *src = pix + static_cast<ptrdiff_t>(yo) * nx + xo;
    const std::vector<Block> blocks = blocks_of(f, r0, c.nny);
    // Pixels beside the rectangle keep their values: its lines are read
    // first, unless it covers them whole.
    const bool merge = c.nnx != f.W;
    BlockReads reads(imd, merge ? read_requests(f, blocks) : std::vector<vok::wire::ReadRequest>{},
                     BlockReads::kBufferedReplyBytes / (static_cast<size_t>(lp) * f.W));
    int t0 = 0;
    for (const Block &b : blocks) {
        if (merge) {
            const unsigned char *around = reads.next();
            if (!around)
                return 1;
            std::memcpy(buf.data(), around, static_cast<size_t>(b.lines) * f.W);
        }
        for (int s = 0; s < b.lines; ++s)
            std::memcpy(buf.data() + static_cast<ptrdiff_t>(b.lines - 1 - s) * f.W + c0,
                        src + static_cast<ptrdiff_t>(t0 + s) * nx, static_cast<size_t>(c.nnx));
        if (imd_writeLine(imd, buf.data(), b.lines * f.W, 0, b.top))
            return 1;
        t0 += b.lines;
    }
    return 0;
}

int imd_readImage(IMDPtr imd, unsigned char *pix, int *nx, int *ny)
{
    Frame f;
    int w = 0, h = 0;
    if (imd == nullptr)
        return 1;
    if (const Refusal r = frame_of(imd, imd->fbconfig, f))
        return refused(r);
    image_extent(imd, f, w, h);
    if (nx)
        *nx = w;
    if (ny)
        *ny = h;
    if (imd_debug)
        std::printf("[imd_readImage]  nx=%d ny=%d at [%d,%d]\n", w, h, imd->xs, imd->ys);
    if (w == 0)
        return 0;
    if (pix == nullptr)
        return 1;
    return read_rect(imd, f, std::max<int>(imd->xs, 0), std::max<int>(imd->ys, 0), w, h, pix, w);
}

int imd_readFrameBuffer(IMDPtr imd, unsigned char *pix, int *nx, int *ny)
{
    Frame f;
    if (imd == nullptr)
        return 1;
    if (const Refusal r = frame_of(imd, imd->fbconfig, f))
        return refused(r);
    if (imd_debug)
        std::printf("[imd_readFrameBuffer]\n");
    if (nx)
        *nx = f.W;
    if (ny)
        *ny = f.H;
    if (imd_debug)
        std::printf("[imd_readFrameBuffer]  nx=%d ny=%d at [%d,%d]\n", f.W, f.H, 0, 0);
    if (pix == nullptr)
        return 1;
    return read_rect(imd, f, 0, 0, f.W, f.H, pix, f.W);
}

}   // extern "C"
