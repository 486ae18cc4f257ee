// Overlay markers through vok-server.  A marker costs one read and one write
// of its rectangle; the pairs below time a marker against a raw
// vok_readSubRaster plus vok_writeSubRaster of the same rectangle,
// interleaved in the same run, and report the ratio.  Also: the drawing
// alone on a local raster, and clearing or deleting in a long list.
#include <benchmark/benchmark.h>

#include "report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame_server.h"
#include "vok.h"

namespace {

using namespace vok::bench;

struct Served : FrameServer {
    VOKPtr vok = nullptr;
    Served()
    {
        if (!server.ready())
            return;
        std::string spec = server.spec();
        vok = vok_open(spec.data());
        if (!vok)
            return;
        std::vector<unsigned char> pix(size_t(2048) * 2048);
        for (size_t i = 0; i < pix.size(); ++i)
            pix[i] = static_cast<unsigned char>(i % 199 + 1);
        if (imd_displayImage(vok->imd, pix.data(), 2048, 2048, 1, 1, 1) != 0) {
            vok_close(vok);
            vok = nullptr;
        }
    }
    ~Served() { vok_close(vok); }
    static Served &once()
    {
        static Served s;
        return s;
    }
};

// The marker's rectangle and the call that draws it.
struct MarkerCase {
    int lx, ly, nx, ny;
    int linewidth, linestyle;
    std::function<int(VOKPtr)> draw;
};

// lw 2, radius 18: a 41 x 41 rectangle.  lw 1, corners 398 x 298 apart:
// 400 x 300.
const MarkerCase kCircle{1000 - 18 - 1 - 1, 1000 - 18 - 1 - 1, 41, 41, 2, L_SOLID, [](VOKPtr v) {
                             return vok_markCircle(v, 1000, 1000, 18, 0, C_GREEN);
                         }};
const MarkerCase kBox{
    499, 599, 400, 300, 1, L_DASHED, [](VOKPtr v) { return vok_markBox(v, 500, 600, 898, 898, 0, C_RED); }};

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void marker_vs_raw(benchmark::State &state, const MarkerCase &c)
{
    VOKPtr vok = served_or_skip(state, Served::once().vok);
    if (!vok)
        return;
    vok_setLineWidth(vok, c.linewidth);
    vok_setLineStyle(vok, c.linestyle);
    std::vector<unsigned char> buf(size_t(c.nx) * c.ny);
    double marker = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        unsigned char *p = buf.data();
        if (vok_readSubRaster(vok, c.lx, c.ly, c.nx, c.ny, &p) != 0 ||
            vok_writeSubRaster(vok, c.lx, c.ly, c.nx, c.ny, p) != 0) {
            state.SkipWithError("raw transfer failed");
            return;
        }
        raw += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (c.draw(vok) != 0) {
            state.SkipWithError("marker failed");
            return;
        }
        const double took = seconds_since(t0);
        MarkerPtr mk = DLTail[0];
        marker += took;
        state.SetIterationTime(took);
        // Forget the record (the pixels stay): the list does not grow.
        if (mk->nx != c.nx || mk->ny != c.ny) {
            state.SkipWithError("unexpected rectangle");
            return;
        }
        vok_freeDisplayList(vok, mk);
    }
    const double n = double(state.iterations());
    state.counters["raw_us"] = 1e6 * raw / n;
    state.counters["marker_us"] = 1e6 * marker / n;
    state.counters["ratio"] = raw > 0 ? marker / raw : 0;
}

void BM_Circle41VsRaw(benchmark::State &state)
{
    marker_vs_raw(state, kCircle);
}
void BM_Box400x300VsRaw(benchmark::State &state)
{
    marker_vs_raw(state, kBox);
}
BENCHMARK(BM_Circle41VsRaw)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Box400x300VsRaw)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The drawing alone, on a local raster: integer arithmetic, no allocation.
void BM_DrawCircleLocal(benchmark::State &state)
{
    std::vector<unsigned char> ras(41 * 41, 7);
    for (auto _ : state) {
        vok_doCircleMark(20, 20, 18, C_GREEN, 2, L_SOLID, 0, ras.data(), 0, 0, 41, 41);
        benchmark::DoNotOptimize(ras.data());
    }
}
BENCHMARK(BM_DrawCircleLocal);

void BM_DrawDashedBoxLocal(benchmark::State &state)
{
    std::vector<unsigned char> ras(400 * 300, 7);
    for (auto _ : state) {
        vok_doBoxMark(C_RED, 1, L_DASHED, 0, ras.data(), 0, 0, 400, 300);
        benchmark::DoNotOptimize(ras.data());
    }
}
BENCHMARK(BM_DrawDashedBoxLocal);

// N small markers in frame 1, then one delete (far end of the list) or a
// clear of them all; per marker, clearing costs one write.
void fill_list(VOKPtr vok, int n)
{
    vok_setLineWidth(vok, 1);
    vok_setLineStyle(vok, L_SOLID);
    for (int i = 0; i < n; i++)
        vok_markCircle(vok, 100 + (i % 40) * 45, 100 + (i / 40) * 45, 5, 0, C_RED);
}

void BM_DeleteLastOfN(benchmark::State &state)
{
    VOKPtr vok = served_or_skip(state, Served::once().vok);
    if (!vok)
        return;
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fill_list(vok, n);
        MarkerPtr tail = DLTail[0];
        state.ResumeTiming();
        vok_deleteMark(vok, tail->x, tail->y);
        state.PauseTiming();
        vok_freeDisplayList(vok, DLHead[0]);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteLastOfN)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_ClearOverlayOfN(benchmark::State &state)
{
    VOKPtr vok = served_or_skip(state, Served::once().vok);
    if (!vok)
        return;
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fill_list(vok, n);
        state.ResumeTiming();
        vok_clearOverlay(vok);
    }
}
BENCHMARK(BM_ClearOverlayOfN)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}   // namespace

VOK_BENCHMARK_MAIN()
