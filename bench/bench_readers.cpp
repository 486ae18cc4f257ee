// FITS reading speed: vok_readFITS beside cfitsio's fits_read_img on the
// same 4096 x 4096 files (float32, and 16-bit with BZERO 32768 read into
// floats), in the same run. Prints GB/s of pixel data and the ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef VOK_HAVE_CFITSIO
#include <fitsio.h>
#endif

#include "report.h"
#include "vok.h"

namespace {

// main writes two synthetic images into a fresh temporary directory, registers one benchmark per
// reader, file and array mode, and runs them through RatioReporter. The reporter keeps each
// benchmark's bytes_per_second under its run name, then looks the figures up by name to print the
// quotients, so the names registered in main and those built in Finalize must agree. kDir, kF32
// and kU16 are set before the files are written and the benchmarks registered. The files and their
// directory are removed after the run.
constexpr int kSide = 4096;
// The files live in a directory of this run's own (mkdtemp): a fixed name
// in /tmp could be planted or raced by another user.
std::string kDir, kF32, kU16;

// A FITS header card is exactly 80 characters. The format fills the first 30 (8 for the key, 2 for
// "= ", 20 for the right-justified value), so a NAXIS value of 2 lands in column 30, and the
// resize pads the rest with blanks.
std::string card(const char *key, const std::string &value)
{
    char buf[81];
    std::snprintf(buf, sizeof buf, "%-8s= %20s", key, value.c_str());
    std::string c = buf;
    c.resize(80, ' ');
    return c;
}

void write_file(const std::string &path, int bitpix, bool bzero)
{
    std::string h = card("SIMPLE", "T") + card("BITPIX", std::to_string(bitpix)) + card("NAXIS", "2") +
                    card("NAXIS1", std::to_string(kSide)) + card("NAXIS2", std::to_string(kSide));
    if (bzero)
        h += card("BSCALE", "1") + card("BZERO", "32768");
    std::string end = "END";
    end.resize(80, ' ');
    h += end;
    // FITS headers come in blocks of 2880 bytes, filled up with blanks. The longest header here
    // has 8 cards, 640 bytes, so one block is enough.
    h.resize(2880, ' ');
    const std::size_t n = std::size_t(kSide) * kSide, size = std::abs(bitpix) / 8;
    // Rounds the data up to whole 2880-byte blocks, as FITS requires. The float image needs
    // 67108864 bytes and gets 23302 blocks, 67109760 bytes, the last 896 staying zero.
    std::vector<unsigned char> data((n * size + 2879) / 2880 * 2880, 0);
    // The fixed seed gives the same pixels on each run of the program, so that figures can be
    // compared between runs.
    std::mt19937 rng(7);
    std::normal_distribution<float> sky(1000.0f, 30.0f);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        if (bitpix == -32) {
            float v = sky(rng);
            std::memcpy(&bits, &v, 4);
            // FITS stores numbers big-endian; the swap produces that on a little-endian host.
            bits = __builtin_bswap32(bits);
            std::memcpy(&data[4 * i], &bits, 4);
        } else {
            // Stores the value less BZERO, so that a reader adding 32768 gets the sky value back.
            // A sky of 1000 becomes -31768, whose 16-bit pattern is 0x83E8, and the swap puts 83
            // first in the file.
            auto v = static_cast<std::uint16_t>(static_cast<int>(sky(rng)) - 32768);
            v = __builtin_bswap16(v);
            std::memcpy(&data[2 * i], &v, 2);
        }
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(h.data(), 1, h.size(), f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Counts the pixel bytes in the file, not the floats handed back: the 16-bit image counts 33554432
// bytes per read although its floats take twice that. Both readers use this figure, so their ratio
// is a ratio of times.
std::int64_t data_bytes(int bitpix)
{
    return std::int64_t(kSide) * kSide * (std::abs(bitpix) / 8);
}

void BM_vok_readFITS(benchmark::State &state, const std::string &path, int bitpix)
{
    for (auto _ : state) {
        void *pix = nullptr;
        int nx, ny, bp;
        if (vok_readFITS(const_cast<char *>(path.c_str()), &pix, &nx, &ny, &bp, nullptr)) {
            state.SkipWithError("vok_readFITS failed");
            break;
        }
        benchmark::DoNotOptimize(pix);
        // The array from each read is released inside the loop, so its allocation and release are
        // part of the measured time.
        std::free(pix);
    }
    state.SetBytesProcessed(state.iterations() * data_bytes(bitpix));
}

#ifdef VOK_HAVE_CFITSIO
// A new array per read, as vok_readFITS hands out; with `reuse`, one array
// faulted in beforehand serves every read (cfitsio's best case).
void BM_cfitsio_read_img(benchmark::State &state, const std::string &path, int bitpix, bool reuse)
{
    const long n = long(kSide) * kSide;
    // Filling with 1.0f writes to the whole array before timing starts, so the page faults are
    // already paid. Without reuse the vector is empty and each iteration allocates its own array.
    std::vector<float> kept(reuse ? n : 0, 1.0f);
    for (auto _ : state) {
        fitsfile *f = nullptr;
        int status = 0, anynul = 0;
        // A null value of 0 tells cfitsio not to check for undefined pixels.
        float nulval = 0;
        // cfitsio carries an error along in status, so the single test after the close covers
        // open, read and close. The array is freed before that test, so a failed read does not
        // leak it.
        fits_open_file(&f, path.c_str(), READONLY, &status);
        auto *pix = reuse ? kept.data() : static_cast<float *>(std::malloc(n * sizeof(float)));
        fits_read_img(f, TFLOAT, 1, n, &nulval, pix, &anynul, &status);
        fits_close_file(f, &status);
        benchmark::DoNotOptimize(pix);
        if (!reuse)
            std::free(pix);
        if (status) {
            state.SkipWithError("cfitsio failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * data_bytes(bitpix));
}
#endif

// Console output plus the ratios of each vok figure to cfitsio's.
class RatioReporter : public vok::bench::PlainReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        PlainReporter::ReportRuns(runs);
        // One figure per benchmark: the run itself, or the median of repetitions.
        for (const auto &r : runs) {
            // Other aggregates, such as the mean and standard deviation, would otherwise overwrite
            // the figure: run_name has no aggregate suffix, so they share one key with the
            // repetitions and the last value stored stays.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                rates_[r.run_name.str()] = it->second.value;
        }
    }
    void Finalize() override
    {
        PlainReporter::Finalize();
        std::printf("\n%-24s %9s %13s %7s\n", "file (cfitsio array)", "vok GB/s", "cfitsio GB/s", "ratio");
        for (const char *kind : {"f32", "u16"})
            for (const char *tail : {"", "/reused_array"}) {
                double v = rate(std::string("vok_readFITS/") + kind);
                // A rate of 0 means that no such run was recorded, for example when cfitsio is not
                // built in or a filter left it out; the row then shows dashes instead of dividing
                // by zero.
                double c = rate(std::string("cfitsio_read_img/") + kind + tail);
                std::string label = std::string(kind) + (*tail ? " (reused)" : " (new)");
                if (c > 0)
                    std::printf("%-24s %9.2f %13.2f %6.2fx\n", label.c_str(), v / 1e9, c / 1e9, v / c);
                else
                    std::printf("%-24s %9.2f %13s %7s\n", label.c_str(), v / 1e9, "-", "-");
            }
    }

private:
    // The run named `name` (Google Benchmark appends "/real_time").
    double rate(const std::string &name) const
    {
        // Names are compared whole, not by prefix, so looking up "cfitsio_read_img/f32" does not
        // pick up the "/reused_array" run.
        for (const auto &[run, value] : rates_)
            if (run == name || run == name + "/real_time")
                return value;
        return 0;
    }
    std::map<std::string, double> rates_;
};

}   // namespace

int main(int argc, char **argv)
{
    std::string tmpl =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vok-bench-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and tmpl holds the real path afterwards.
    if (!mkdtemp(tmpl.data())) {
        std::perror("bench_readers: mkdtemp");
        return 1;
    }
    kDir = tmpl;
    kF32 = kDir + "/f32.fits";
    kU16 = kDir + "/u16.fits";
    write_file(kF32, -32, false);
    write_file(kU16, 16, true);
    benchmark::RegisterBenchmark("vok_readFITS/f32", BM_vok_readFITS, kF32, -32)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("vok_readFITS/u16", BM_vok_readFITS, kU16, 16)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#ifdef VOK_HAVE_CFITSIO
    for (bool reuse : {false, true}) {
        const std::string tail = reuse ? "/reused_array" : "";
        benchmark::RegisterBenchmark(("cfitsio_read_img/f32" + tail).c_str(), BM_cfitsio_read_img, kF32, -32,
                                     reuse)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("cfitsio_read_img/u16" + tail).c_str(), BM_cfitsio_read_img, kU16, 16,
                                     reuse)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
#endif
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(kF32.c_str());
    std::remove(kU16.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(kDir.c_str());
    return 0;
}
