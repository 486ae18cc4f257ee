// Ownership helpers of the file readers: streams that close themselves,
// malloc'd blocks that free themselves, and the pixel arrays handed to
// callers.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/free_deleter.h"

namespace vok::readers {

struct FileCloser {
    void operator()(std::FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

using MallocPtr = vok::common::MallocPtr<>;

// Pixel arrays are 64-byte aligned so that the large reads and the decoding
// loops run at full speed; callers still release them with free(). Large
// arrays sit on huge-page boundaries and ask for huge pages: faulting in
// fresh 4 KiB pages otherwise costs more than the read itself.
inline void *alloc_pixels(std::size_t bytes)
{
    constexpr std::size_t kHuge = 2 << 20;
    const std::size_t align = bytes >= 2 * kHuge ? kHuge : 64;
    std::size_t rounded = (bytes + align - 1) & ~(align - 1);
    if (rounded < bytes)
        return nullptr;
    void *p = std::aligned_alloc(align, rounded ? rounded : align);
    if (p && align == kHuge)
        madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

// Gives a read image to the caller's outputs, any of which may be null;
// without a pixel pointer to take it, the array is freed.
inline void hand_out(void *data, int w, int h, int bp, void **pix, int *nx, int *ny, int *bitpix)
{
    if (pix)
        *pix = data;
    else
        std::free(data);
    if (nx)
        *nx = w;
    if (ny)
        *ny = h;
    if (bitpix)
        *bitpix = bp;
}

}   // namespace vok::readers
