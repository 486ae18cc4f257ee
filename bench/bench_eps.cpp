// EPS pages: eps_print of a 2048x2048 pseudo-colour frame into a file on
// tmpfs (a stream fresh from fopen, and the print command's own), the hex
// text rate of the pixel writer alone, and, printed before
// the timings, how much smaller run-length pages are for the demo's frame
// and for a frame that is mostly one value.
#include <benchmark/benchmark.h>

#include "report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

namespace {

constexpr int kSide = 2048;

std::string tmpfs_dir()
{
    struct stat st;
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

// A sky-like frame: smooth background, noise, a few bright blobs, all in
// the grey ramp of display values 1 to 200.
std::vector<unsigned char> sky(int side)
{
    std::vector<unsigned char> pix(static_cast<size_t>(side) * side);
    unsigned s = 12345;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            s = s * 1103515245u + 12345u;
            double v = 40 + 30.0 * x / side + 10.0 * y / side + ((s >> 16) % 9);
            const double dx = x - side * 0.6, dy = y - side * 0.4;
            v += 120 * std::exp(-(dx * dx + dy * dy) / (side * side / 200.0));
            pix[static_cast<size_t>(y) * side + x] = static_cast<unsigned char>(std::min(v, 200.0));
        }
    return pix;
}

EPSPtr pseudo_colour_record(int annotate, int compress)
{
    EPSPtr eps = eps_init();
    eps->annotate = annotate;
    eps_setColorType(eps, EPS_PSEUDOCOLOR);
    eps_setCompress(eps, compress);
    eps_setCmap(eps, cmap_r, cmap_g, cmap_b, 256);
    eps_setCorners(eps, 0, 0, kSide, kSide);
    return eps;
}

void BM_EpsPrintPseudoColour(benchmark::State &state)
{
    auto pix = sky(kSide);
    EPSPtr eps = pseudo_colour_record(1, static_cast<int>(state.range(0)));
    const std::string path = tmpfs_dir() + "/vok-bench-" + std::to_string(getpid()) + ".eps";
    long bytes = 0;
    for (auto _ : state) {
        // A new file each time, as a user's print makes; removing the last
        // one is not part of printing.
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        FILE *fp = std::fopen(path.c_str(), "w");
        eps_print(eps, fp, pix.data(), kSide, kSide, 8, 0);
        bytes = std::ftell(fp);
        std::fclose(fp);
    }
    std::remove(path.c_str());
    eps_close(eps);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["page_MB"] = bytes / 1e6;
}
BENCHMARK(BM_EpsPrintPseudoColour)->Arg(0)->Arg(1)->ArgName("compress")->Unit(benchmark::kMillisecond);

// The library's print command into a new file: its own stream, buffered
// in large blocks, and the flip of the caller's raster.
void BM_EpsPrintToFile(benchmark::State &state)
{
    auto pix = sky(kSide);
    const std::string path = tmpfs_dir() + "/vok-bench-cmd-" + std::to_string(getpid()) + ".eps";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (vok_printPixToFile(nullptr, path.c_str(), pix.data(), kSide, kSide, 1) != 0) {
            state.SkipWithError("vok_printPixToFile failed");
            break;
        }
    }
    struct stat st {};
    stat(path.c_str(), &st);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
    state.counters["page_MB"] = st.st_size / 1e6;
}
BENCHMARK(BM_EpsPrintToFile)->Unit(benchmark::kMillisecond);

// Hex digits and newlines written per second by the pixel writer.
void BM_EpsHexText(benchmark::State &state)
{
    auto pix = sky(kSide);
    EPSPtr eps = pseudo_colour_record(0, 0);
    FILE *fp = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        eps_writePix(eps, fp, pix.data(), kSide * kSide, kSide, 0);
        eps_flushPix(eps, fp);
    }
    std::fclose(fp);
    eps_close(eps);
    const int64_t text = static_cast<int64_t>(kSide) * kSide * 2 + (kSide * kSide + 35) / 36;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text);
}
BENCHMARK(BM_EpsHexText)->Unit(benchmark::kMillisecond);

long page_size(const std::vector<unsigned char> &pix, int nx, int ny, int compress)
{
    EPSPtr eps = pseudo_colour_record(1, compress);
    eps_setCorners(eps, 0, 0, nx, ny);
    std::vector<unsigned char> copy = pix;
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    eps_print(eps, fp, copy.data(), nx, ny, 8, 0);
    std::fclose(fp);
    const long size = static_cast<long>(len);
    std::free(buf);
    eps_close(eps);
    return size;
}

void print_ratio(const char *what, const std::vector<unsigned char> &pix, int nx, int ny)
{
    const long plain = page_size(pix, nx, ny, 0), runs = page_size(pix, nx, ny, 1);
    std::printf("%s: %dx%d page %ld bytes, run-length %ld bytes, ratio %.3f\n", what, nx, ny, plain, runs,
                static_cast<double>(runs) / plain);
}

// The demo's frame 1, shown by the demo program on a private server.
bool demo_frame(std::vector<unsigned char> &pix, int &nx, int &ny)
{
    vok::test::TempDir dir;
    const std::string dornrc = dir.write("dornrc", "1 2 512 512\n");
    vok::test::ServerProcess::Options o;
    o.dornrc = dornrc;
    vok::test::ServerProcess server(o);
    if (!server.ready())
        return false;
    setenv("DORNRC", dornrc.c_str(), 1);
    setenv("DORNDEV", server.spec().c_str(), 1);
    const std::string cmd = std::string(VOK_BINARY_DIR) + "/vok-demo " + dir.file("sky.fits") + " >/dev/null";
    const int rc = std::system(cmd.c_str());
    unsetenv("DORNDEV");
    if (rc != 0)
        return false;
    std::string spec = server.spec();
    VOKPtr vok = vok_open(spec.data());
    if (!vok)
        return false;
    unsigned char *fb = nullptr;
    const bool ok = vok_setFrame(vok, 1) == 0 && vok_readFrameBuffer(vok, &fb, &nx, &ny) == 0;
    if (ok)
        pix.assign(fb, fb + static_cast<size_t>(nx) * ny);
    std::free(fb);
    vok_close(vok);
    return ok;
}

}   // namespace

int main(int argc, char **argv)
{
    std::vector<unsigned char> demo;
    int nx = 0, ny = 0;
    if (demo_frame(demo, nx, ny))
        print_ratio("demo frame", demo, nx, ny);
    else
        std::printf("demo frame: not available (vok-demo or vok-server missing)\n");
    std::vector<unsigned char> flat(static_cast<size_t>(kSide) * kSide, 100);
    for (size_t i = 0; i < flat.size(); i += 997)
        flat[i] = 150;   // a few stars on an empty sky
    print_ratio("mostly one value", flat, kSide, kSide);
    print_ratio("sky frame", sky(kSide), kSide, kSide);

    vok::bench::PlainReporter reporter;
    return vok::bench::run_plain(argc, argv, reporter);
}
