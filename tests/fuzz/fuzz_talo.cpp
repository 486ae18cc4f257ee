// Fuzzes the TALO header path. The fuzzer works inside a private directory
// and reads pixels only when the resolved pixel-file name is a plain name in
// it, so a hostile header cannot make it open files elsewhere.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vok.h"

namespace {

bool write_file(const char *name, const void *data, std::size_t size)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

bool plain_name(const char *name)
{
    return name[0] && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/vok-fuzz-talo-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        std::abort();
    static std::string made = dir;
    std::atexit([] {
        unlink((made + "/img.hdr").c_str());
        unlink((made + "/img.pix").c_str());
        rmdir(made.c_str());
    });
    // A pixel file the headers can name: 64 KiB of a pattern.
    std::string pix(64 << 10, '\0');
    for (std::size_t i = 0; i < pix.size(); ++i)
        pix[i] = static_cast<char>(i * 131 + 7);
    if (!write_file("img.pix", pix.data(), pix.size()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char hdr[] = "img.hdr";
    if (!write_file(hdr, data, size))
        return 0;
    vok_isTALO(hdr);
    int version, px, py, nx, ny, nb, ptype, offset, swap;
    char pixfile[256], title[80];
    if (vok_readImageHdr(hdr, &version, &px, &py, &nx, &ny, &nb, &ptype, &offset, &swap, pixfile, title) != 0)
        return 0;
    if (strnlen(pixfile, sizeof pixfile) == sizeof pixfile || strnlen(title, 80) == 80)
        std::abort();   // a name or title without its NUL
    if (!plain_name(pixfile))
        return 0;
    for (int band : {1, 2}) {
        void *pix = nullptr;
        int w, h, bitpix;
        if (vok_readTALO(hdr, band, &pix, &w, &h, &bitpix, title) == 0) {
            volatile unsigned char sink = 0;
            const auto *p = static_cast<const unsigned char *>(pix);
            const int esize = bitpix == 16 ? 2 : bitpix == -64 ? 8 : 4;
            for (long i = 0; i < long(w) * h * esize; ++i)
                sink = sink ^ p[i];
            std::free(pix);
        }
    }
    return 0;
}
