// What the web view's choice of frame encoding costs the server for one
// 2048x2048 frame: raw 8-bit lines (a copy; the page colours them) next to
// a palette PNG through libpng at the fastest and the default compression.
// The page's side is in bench/webview.py's latency.
#include <benchmark/benchmark.h>

#include <png.h>
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Both encodings start from the same synthetic frame and end in a memory buffer, so no file or
// socket is timed. BM_RawLines copies the frame behind a 24-byte gap, and BM_PngLines runs it
// through encode_png, where libpng hands its output to on_write piece by piece. Each also reports
// the size of its last buffer as bytes_sent, to be weighed against the time.
constexpr int kSide = 2048;

// A sky-like frame: a smooth galaxy in display values 1..200 with noise.
const std::vector<unsigned char> &sky()
{
    // The static is built on the first call only, so the benchmarks share one frame and its costly
    // generation stays outside their timed loops.
    static const std::vector<unsigned char> f = [] {
        std::vector<unsigned char> v(size_t(kSide) * kSide);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Scaling y by 1.6 makes the galaxy an ellipse. Before noise, brightness is 190 at
                // the centre and about 82.5 at r = 180, where the exponential has dropped to 1/e.
                double r = std::hypot(x - kSide / 2.0, (y - kSide / 2.0) * 1.6);
                double s = 20 + 170 * std::exp(-r / 180) + noise(rng);
                v[size_t(y) * kSide + x] = static_cast<unsigned char>(std::clamp(s, 1.0, 200.0));
            }
        return v;
    }();
    return f;
}

void on_write(png_structp png, png_bytep data, png_size_t n)
{
    // The pointer is the vector that encode_png gave to png_set_write_fn; it must outlive the
    // encoding.
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// The output is already in memory, so there is nothing to flush.
void on_flush(png_structp) {}

bool encode_png(const std::vector<unsigned char> &frame, int level, std::vector<unsigned char> &out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by jumping back here, so a failure in any later call frees both
    // structs and returns false. Bytes already appended to out stay there.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, on_write, on_flush);
    png_set_compression_level(png, level);
    if (level <= 1)
        png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    // Pixel bytes are palette indices. Entry i is the grey (i, i, i), and 256 entries cover every
    // byte value.
    for (int i = 0; i < 256; ++i)
        palette[i] = png_color{static_cast<png_byte>(i), static_cast<png_byte>(i), static_cast<png_byte>(i)};
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, const_cast<png_bytep>(frame.data() + size_t(y) * kSide));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void BM_RawLines(benchmark::State &state)
{
    const auto &frame = sky();
    std::vector<unsigned char> out;
    for (auto _ : state) {
        // Only the first iteration allocates; after that the size is unchanged and the copy
        // dominates. The result is 24 + 4194304 = 4194328 bytes.
        out.resize(24 + frame.size());
        std::memcpy(out.data() + 24, frame.data(), frame.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_sent"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RawLines)->Unit(benchmark::kMillisecond);

void BM_PngLines(benchmark::State &state)
{
    const auto &frame = sky();
    std::vector<unsigned char> out;
    for (auto _ : state) {
        // on_write appends, so leftovers would pile up from one iteration to the next. clear keeps
        // the capacity, which spares later iterations the regrowth.
        out.clear();
        if (!encode_png(frame, static_cast<int>(state.range(0)), out)) {
            state.SkipWithError("PNG encoding failed");
            return;
        }
    }
    state.counters["bytes_sent"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PngLines)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}   // namespace

VOK_BENCHMARK_MAIN()
