#include "snapshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vok.h"

namespace vok::server {

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

void on_png_error(png_structp png, png_const_charp msg)
{
    auto *what = static_cast<std::string *>(png_get_error_ptr(png));
    *what = msg;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Kept apart from write_snapshot so that nothing with a destructor lives
// in the frame that libpng may longjmp out of.
bool encode(std::FILE *fp, const Frame &frame, std::string &what)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &what, on_png_error, on_png_warning);
    if (!png) {
        what = "cannot create PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        what = "cannot create PNG writer";
        return false;
    }
    const int w = frame.size.width, h = frame.size.height;
    auto *row = static_cast<png_bytep>(std::malloc(static_cast<size_t>(w) * 3));
    if (!row) {
        png_destroy_write_struct(&png, &info);
        what = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const unsigned char *pixels = frame.pixels.get();
    for (int y = 0; y < h; ++y) {
        // An unwritten frame is all zeros.
        const unsigned char *line = pixels ? pixels + static_cast<size_t>(y) * w : nullptr;
        for (int x = 0; x < w; ++x) {
            unsigned v = line ? line[x] : 0;
            row[3 * x] = cmap_r[v];
            row[3 * x + 1] = cmap_g[v];
            row[3 * x + 2] = cmap_b[v];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    std::free(row);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string write_snapshot(const Frame &frame, const std::string &path)
{
    if (frame.size.width <= 0 || frame.size.height <= 0)
        return "frame has no pixels";
    std::unique_ptr<std::FILE, FileCloser> fp(std::fopen(path.c_str(), "wb"));
    if (!fp)
        return "cannot open " + path + ": " + std::strerror(errno);
    std::string what;
    if (!encode(fp.get(), frame, what))
        return what.empty() ? "PNG error" : what;
    if (std::fflush(fp.get()) != 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    return {};
}

}  // namespace vok::server
