/*
 * Keeps the frames' pixels and WCS text and stamps every change with a version. A change takes the
 * lock, raises version_ first so that all its stamps agree, edits the frames in the mask, and
 * calls the watcher after the lock is released, so the watcher may take it. read and wcs_block
 * take no lock themselves.
 */
#include "frames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/packet.h"
#include "log.h"

namespace vok::server {

namespace {

size_t frame_bytes(const Geometry &g)
{
    size_t n = 0;
    // 0 marks a size that cannot be used. Every offset is then past the end, so writes and reads
    // skip the frame.
    if (g.width <= 0 || g.height <= 0 ||
        __builtin_mul_overflow(static_cast<size_t>(g.width), static_cast<size_t>(g.height), &n))
        return 0;
    return n;
}

// Offset of wire position (x, y): the lines of a frame lie end to end.
size_t offset_of(const Geometry &g, unsigned x, unsigned y)
{
    return static_cast<size_t>(y) * static_cast<size_t>(std::max(g.width, 0)) + x;
}

int clamp_config(int config)
{
    return std::clamp(config, 1, MAX_FBCONFIG);
}

}   // namespace

FrameStore::FrameStore(const FBTab *const table[MAX_FBCONFIG])
{
    for (int i = 0; i < MAX_FBCONFIG; ++i)
        table_[i] = Geometry{table[i]->width, table[i]->height};
    for (auto &f : frames_)
        f.size = table_[0];
}

Geometry FrameStore::geometry(int config) const
{
    return table_[clamp_config(config) - 1];
}

int FrameStore::lowest(uint16_t mask)
{
    // Mask 0b1100 has two trailing zeros, so the answer is 3. Zero is tested first because
    // __builtin_ctz(0) is undefined.
    return mask ? __builtin_ctz(mask) + 1 : 0;
}

void FrameStore::set_config(Frame &f, int config)
{
    config = clamp_config(config);
    Geometry g = table_[config - 1];
    if (f.config != config)
        info_version_ = version_;
    f.config = config;
    // Pixels laid out for another size mean nothing in this one.
    if (g.width != f.size.width || g.height != f.size.height) {
        // The next write allocates zeroed pixels of the new size. A new configuration of the same
        // size keeps its pixels.
        f.pixels.reset();
        f.line_version.clear();
        f.cleared_version = version_;
        info_version_ = version_;
    }
    f.size = g;
}

bool FrameStore::allocate(int number)
{
    Frame &f = frames_[number - 1];
    if (f.pixels)
        return true;
    size_t n = frame_bytes(f.size);
    if (n == 0)
        return false;
    f.pixels.reset(new (std::nothrow) unsigned char[n]());
    if (!f.pixels) {
        log_error("frame %d: cannot allocate %zu bytes", number, n);
        return false;
    }
    try {
        f.line_version.assign(static_cast<size_t>(f.size.height), 0);
    } catch (const std::bad_alloc &) {
        // Pixels never stay without line versions, because write() indexes line_version whenever
        // allocate() succeeds.
        f.pixels.reset();
        log_error("frame %d: cannot allocate its line versions", number);
        return false;
    }
    return true;
}

void FrameStore::select(int frame)
{
    {
        std::lock_guard lock(mutex_);
        ++version_;
        ++selections_;
        info_version_ = version_;
        displayed_ = frame;
    }
    changed(true);
}

void FrameStore::write(uint16_t mask, unsigned x, unsigned y, const unsigned char *data, size_t n)
{
    bool info = false;
    {
        std::lock_guard lock(mutex_);
        ++version_;
        each_frame(mask, [&](int k, Frame &f) {
            size_t total = frame_bytes(f.size);
            size_t off = offset_of(f.size, x, y);
            // Testing the offset before allocating keeps total - off from wrapping and spends no
            // memory on a write that misses the frame.
            if (n == 0 || off >= total || !allocate(k))
                return;
            size_t m = std::min(n, total - off);
            std::memcpy(f.pixels.get() + off, data, m);
            const size_t w = static_cast<size_t>(f.size.width);
            std::fill(f.line_version.begin() + static_cast<ptrdiff_t>(off / w),
                      f.line_version.begin() + static_cast<ptrdiff_t>((off + m - 1) / w + 1), version_);
        });
        info = info_version_ == version_;   // a frame came into use
    }
    changed(info);
}

void FrameStore::read(uint16_t mask, unsigned x, unsigned y, unsigned char *out, size_t n) const
{
    // Whatever lies past the frame's end, or in a frame without pixels, reads as zeros.
    std::memset(out, 0, n);
    int k = lowest(mask);
    if (k == 0)
        return;
    const Frame &f = frames_[k - 1];
    size_t total = frame_bytes(f.size);
    size_t off = offset_of(f.size, x, y);
    if (!f.pixels || off >= total)
        return;
    std::memcpy(out, f.pixels.get() + off, std::min(n, total - off));
}

void FrameStore::erase(uint16_t mask, int config)
{
    {
        std::lock_guard lock(mutex_);
        ++version_;
        each_frame(mask, [&](int, Frame &f) {
            // The configuration goes first: a change of size drops the old pixels, so the memset
            // below clears a buffer that matches f.size.
            set_config(f, config);
            if (f.pixels)
                std::memset(f.pixels.get(), 0, frame_bytes(f.size));
            f.cleared_version = version_;
        });
    }
    changed(true);
}

void FrameStore::set_wcs(uint16_t mask, int config, const char *text, size_t n)
{
    n = std::min(n, static_cast<size_t>(wire::kWCSReply - 1));
    // strlen runs only once memchr has found a NUL within n, so it cannot read past the given
    // bytes.
    n = static_cast<const char *>(std::memchr(text, '\0', n)) ? std::strlen(text) : n;
    {
        std::lock_guard lock(mutex_);
        ++version_;
        info_version_ = version_;
        each_frame(mask, [&](int, Frame &f) {
            set_config(f, config);
            f.wcs.assign(text, n);
        });
    }
    changed(true);
}

void FrameStore::wcs_block(uint16_t mask, unsigned char *out) const
{
    std::memset(out, 0, wire::kWCSReply);
    int k = lowest(mask);
    if (k == 0)
        return;
    const std::string &s = frames_[k - 1].wcs;
    std::memcpy(out, s.data(), std::min(s.size(), static_cast<size_t>(wire::kWCSReply - 1)));
}

}   // namespace vok::server
