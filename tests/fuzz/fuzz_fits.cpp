// Fuzzes the FITS reader: header cards and the data path, through a file.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "readers/fits_decode.h"
#include "vok.h"

namespace {

// Uses each input twice: first as raw big-endian floats and doubles, decoded in place and compared
// with a slow formula, then as a file that vok_readFITS opens by name. The initializer must run
// first, as it creates the private directory and sets the path that every input overwrites. A
// mismatch aborts, which is how the fuzzer learns of it.
std::string path;

// The decoding kernels against the table formula they implement: the value
// is (f + 2^23) * exps[e] (or (f + 2^52) * exps[e]), 0 when e and f are 0,
// negated when the sign bit is set.
template <class Float, class Bits>
void check_kernel(const std::uint8_t *data, std::size_t size, int bitpix)
{
    constexpr int frac_bits = sizeof(Bits) == 4 ? 23 : 52;
    constexpr int exp_bits = sizeof(Bits) == 4 ? 8 : 11;
    const std::size_t n = size / sizeof(Bits);
    std::vector<unsigned char> buf(data, data + n * sizeof(Bits));
    vok::fits::decode_inplace(bitpix, buf.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
        // Built from data, not buf, which already holds decoded values; the most significant byte
        // comes first.
        Bits b = 0;
        for (std::size_t k = 0; k < sizeof(Bits); ++k)
            b = (b << 8) | data[i * sizeof(Bits) + k];
        const Bits f = b & ((Bits(1) << frac_bits) - 1);
        const int e = int(b >> frac_bits) & ((1 << exp_bits) - 1);
        long double v = 0;
        if (e || f) {
            const long double scale =
                sizeof(Bits) == 4 ? vok::fits::single_exps()[e] : vok::fits::double_exps()[e];
            v = (static_cast<long double>(f) + std::ldexp(1.0L, frac_bits)) * scale;
        }
        Float want = static_cast<Float>(v);
        if (b >> (sizeof(Bits) * 8 - 1))
            want = -want;
        Float got;
        std::memcpy(&got, buf.data() + i * sizeof(Bits), sizeof got);
        // Bytes are compared because == would accept -0.0 for 0.0 and reject a matching NaN.
        if (std::memcmp(&got, &want, sizeof got) != 0)
            std::abort();
    }
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/vok-fuzz-fits-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    path = std::string(dir) + "/input.fits";
    // Static because the exit handler cannot capture, and built before atexit is called so that it
    // is still alive when the handler runs.
    static std::string made = dir;
    std::atexit([] {
        unlink(path.c_str());
        rmdir(made.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check_kernel<float, std::uint32_t>(data, size, -32);
    check_kernel<double, std::uint64_t>(data, size, -64);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    // A failed write ends the run quietly, as it says nothing about the reader.
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    close(fd);
    void *pix = nullptr;
    int nx = 0, ny = 0, bitpix = 0;
    char title[81];
    if (vok_readFITS(path.data(), &pix, &nx, &ny, &bitpix, title) == 0) {
        // Touch every byte the reader claims to have delivered.
        const int size_of = bitpix == 8 ? 1 : (bitpix < 0 ? -bitpix : bitpix) / 8;
        volatile unsigned char sink = 0;
        const auto *p = static_cast<const unsigned char *>(pix);
        // Widening nx first keeps the product out of int, and the volatile sink keeps the reads
        // from being optimized away.
        for (long i = 0; i < long(nx) * ny * size_of; ++i)
            sink = sink ^ p[i];
        std::free(pix);
    }
    return 0;
}
