// Scaling from a caller's array into a separate 8-bit output, for callers
// that must keep their pixels (the Python package): the same transfer as
// vok_applyZscale, run over cache-sized chunks copied from the source, so
// the result is byte for byte what the in-place conversion gives and no
// full-size copy of the source is made.
#include "vok.h"

#include "scaling/pixels.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Pixels per chunk: small enough for the chunk to stay in the cache
// between the copy and the conversion.
constexpr std::size_t kChunk = 16384;

}  // namespace

extern "C" {

int vok_scaleInto(const void *pix, unsigned char *out, int nx, int ny, int bitpix, int ztrans,
                  double z1, double z2) {
    if (vok_debug)
        std::printf("[vok_scaleInto] %dx%d-%d z1=%g z2=%g zt=%d\n", nx, ny, bitpix, z1, z2, ztrans);
    const std::size_t size = vok::scaling::bitpix_size(bitpix);
    if (!pix || !out || nx < 0 || ny < 0 || size == 0) return 1;
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    const auto *src = static_cast<const unsigned char *>(pix);
    if (bitpix == 8) {
        std::memcpy(out, src, n);
        return 0;
    }
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk * size]);
    if (!chunk) return 1;

    VOK settings{};
    settings.ztrans = ztrans;
    settings.z1 = static_cast<float>(z1);
    settings.z2 = static_cast<float>(z2);
    // The per-chunk calls would each trace; this call has traced once.
    const int debug = vok_debug;
    vok_debug = 0;
    void *buf = chunk.get();
    for (std::size_t i = 0; i < n; i += kChunk) {
        const std::size_t m = n - i < kChunk ? n - i : kChunk;
        std::memcpy(buf, src + i * size, m * size);
        vok_applyZscale(&settings, &buf, static_cast<int>(m), 1, bitpix);
        std::memcpy(out + i, buf, m);
    }
    vok_debug = debug;
    return 0;
}

}  // extern "C"
