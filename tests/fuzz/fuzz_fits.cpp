// Fuzzes the FITS reader: header cards and the data path, through a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vok.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char dir[] = "/tmp/vok-fuzz-fits-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    path = std::string(dir) + "/input.fits";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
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
        for (long i = 0; i < long(nx) * ny * size_of; ++i) sink = sink ^ p[i];
        std::free(pix);
    }
    return 0;
}
