// A 10,000-position coordinate file marked through vok-server, numbered and
// not, against a raw replay of the same rectangle reads and writes in the
// same run; and a 100-character string rendered locally, counting the
// allocations it makes.
#include <benchmark/benchmark.h>

#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_server.h"
#include "vok.h"

// Every allocation of the process is counted, so that the renderer can be
// shown to make none.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}
static unsigned long allocations = 0;
extern "C" void *malloc(size_t n)
{
    allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    allocations++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n)
{
    allocations++;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}

namespace {

using namespace vok::bench;

constexpr int kPositions = 10000;
constexpr int kImage = 1024;

struct Sky : ServedHandle<VOK, vok_open, vok_close> {
    std::string coords;
    bool shown = false;

    Sky()
    {
        if (!handle)
            return;
        vok_setZTrans(handle, VOK_UNITARY);
        std::vector<unsigned char> pix(size_t(kImage) * kImage, 40);
        shown = vok_displayPix(handle, pix.data(), kImage, kImage, 8, 1, FB_AUTO, 0) == 0;
        // Reproducible positions over the image, away from its edges.
        std::string text;
        unsigned long long s = 88172645463325252ULL;
        char line[64];
        for (int i = 0; i < kPositions; i++) {
            s ^= s << 13, s ^= s >> 7, s ^= s << 17;
            double x = 20 + double(s % 98400) / 100;
            s ^= s << 13, s ^= s >> 7, s ^= s << 17;
            double y = 20 + double(s % 98400) / 100;
            std::snprintf(line, sizeof line, "%.2f %.2f\n", x, y);
            text += line;
        }
        coords = dir.write("stars.txt", text);
    }

    static Sky &once()
    {
        static Sky s;
        return s;
    }
};

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_MarkCoordsFile(benchmark::State &state)
{
    Sky &sky = Sky::once();
    VOKPtr vok = served_or_skip(state, sky.handle);
    if (!vok || !sky.shown) {
        if (vok)
            state.SkipWithError("the image could not be displayed");
        return;
    }
    const int numbered = static_cast<int>(state.range(0));
    // The fastest pass of each: the machine is shared, and the least
    // disturbed pass is the one that shows the work.
    double marked = 1e30, raw = 1e30;
    std::vector<unsigned char> buf;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        vok_markCoordsFile(vok, sky.coords.data(), M_CIRCLE | M_PLUS, 9, C_GREEN, numbered);
        marked = std::min(marked, seconds_since(t0));

        // The same rectangles, read and written back as they are.
        state.PauseTiming();
        struct Rect {
            int lx, ly, nx, ny;
        };
        std::vector<Rect> rects;
        for (MarkerPtr mk = DLHead[0]; mk; mk = mk->next)
            rects.push_back({mk->lx, mk->ly, mk->nx, mk->ny});
        vok_freeDisplayList(vok, DLHead[0]);
        state.ResumeTiming();
        t0 = std::chrono::steady_clock::now();
        for (const Rect &r : rects) {
            buf.resize(size_t(r.nx) * r.ny);
            unsigned char *p = buf.data();
            vok_readSubRaster(vok, r.lx, r.ly, r.nx, r.ny, &p);
            vok_writeSubRaster(vok, r.lx, r.ly, r.nx, r.ny, p);
        }
        raw = std::min(raw, seconds_since(t0));
    }
    state.counters["points_per_s"] = double(kPositions) / marked;
    state.counters["raw_rects_per_s"] = double(kPositions) * (numbered ? 2 : 1) / raw;
    state.counters["ratio_to_raw"] = marked / raw;
}
BENCHMARK(BM_MarkCoordsFile)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("numbered")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_RenderText(benchmark::State &state)
{
    const char *text =
        "The quick brown fox jumps over the lazy dog; H\\fU\\fGa\\fP\\fD at \\fGl\\fP 656 nm, "
        "\\fTM31 and NGC 224\\fR 0123456789!";
    std::vector<unsigned char> ras(1400 * 60);
    unsigned long before = allocations;
    for (auto _ : state) {
        vok_doTextMarker(2, 20, text, 2.0f, 0.0f, C_WHITE, 1, F_ROMAN, ras.data(), 0, 0, 1400, 60);
        benchmark::DoNotOptimize(ras.data());
    }
    state.counters["allocations_per_render"] = double(allocations - before) / state.iterations();
    state.counters["chars_per_s"] =
        benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderText);

}   // namespace

VOK_BENCHMARK_MAIN()
