// FITS reading speed: vok_readFITS beside cfitsio's fits_read_img on the
// same 4096 x 4096 files (float32, and 16-bit with BZERO 32768 read into
// floats), in the same run. Prints GB/s of pixel data and the ratios.
#include <benchmark/benchmark.h>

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

#include "vok.h"

namespace {

constexpr int kSide = 4096;
const std::string kF32 = "/tmp/vok_bench_f32.fits";
const std::string kU16 = "/tmp/vok_bench_u16.fits";

std::string card(const char *key, const std::string &value) {
    char buf[81];
    std::snprintf(buf, sizeof buf, "%-8s= %20s", key, value.c_str());
    std::string c = buf;
    c.resize(80, ' ');
    return c;
}

void write_file(const std::string &path, int bitpix, bool bzero) {
    std::string h = card("SIMPLE", "T") + card("BITPIX", std::to_string(bitpix)) +
                    card("NAXIS", "2") + card("NAXIS1", std::to_string(kSide)) +
                    card("NAXIS2", std::to_string(kSide));
    if (bzero) h += card("BSCALE", "1") + card("BZERO", "32768");
    std::string end = "END";
    end.resize(80, ' ');
    h += end;
    h.resize(2880, ' ');
    const std::size_t n = std::size_t(kSide) * kSide, size = std::abs(bitpix) / 8;
    std::vector<unsigned char> data((n * size + 2879) / 2880 * 2880, 0);
    std::mt19937 rng(7);
    std::normal_distribution<float> sky(1000.0f, 30.0f);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        if (bitpix == -32) {
            float v = sky(rng);
            std::memcpy(&bits, &v, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(&data[4 * i], &bits, 4);
        } else {
            auto v = static_cast<std::uint16_t>(static_cast<int>(sky(rng)) - 32768);
            v = __builtin_bswap16(v);
            std::memcpy(&data[2 * i], &v, 2);
        }
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(h.data(), 1, h.size(), f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::int64_t data_bytes(int bitpix) { return std::int64_t(kSide) * kSide * (std::abs(bitpix) / 8); }

void BM_vok_readFITS(benchmark::State &state, const std::string &path, int bitpix) {
    for (auto _ : state) {
        void *pix = nullptr;
        int nx, ny, bp;
        if (vok_readFITS(const_cast<char *>(path.c_str()), &pix, &nx, &ny, &bp, nullptr)) {
            state.SkipWithError("vok_readFITS failed");
            break;
        }
        benchmark::DoNotOptimize(pix);
        std::free(pix);
    }
    state.SetBytesProcessed(state.iterations() * data_bytes(bitpix));
}

#ifdef VOK_HAVE_CFITSIO
void BM_cfitsio_read_img(benchmark::State &state, const std::string &path, int bitpix) {
    const long n = long(kSide) * kSide;
    for (auto _ : state) {
        fitsfile *f = nullptr;
        int status = 0, anynul = 0;
        float nulval = 0;
        fits_open_file(&f, path.c_str(), READONLY, &status);
        auto *pix = static_cast<float *>(std::malloc(n * sizeof(float)));
        fits_read_img(f, TFLOAT, 1, n, &nulval, pix, &anynul, &status);
        fits_close_file(f, &status);
        if (status) {
            state.SkipWithError("cfitsio failed");
            std::free(pix);
            break;
        }
        benchmark::DoNotOptimize(pix);
        std::free(pix);
    }
    state.SetBytesProcessed(state.iterations() * data_bytes(bitpix));
}
#endif

// Console output plus the ratios of each vok figure to cfitsio's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %12s %12s %8s\n", "file", "vok GB/s", "cfitsio GB/s", "ratio");
        for (const char *kind : {"f32", "u16"}) {
            double v = rate(std::string("vok_readFITS/") + kind);
            double c = rate(std::string("cfitsio_read_img/") + kind);
            if (c > 0)
                std::printf("%-10s %12.2f %12.2f %7.2fx\n", kind, v / 1e9, c / 1e9, v / c);
            else
                std::printf("%-10s %12.2f %12s %8s\n", kind, v / 1e9, "-", "-");
        }
    }

private:
    double rate(const std::string &prefix) const {
        for (const auto &[name, value] : rates_)
            if (name.rfind(prefix, 0) == 0) return value;
        return 0;
    }
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char **argv) {
    write_file(kF32, -32, false);
    write_file(kU16, 16, true);
    benchmark::RegisterBenchmark("vok_readFITS/f32", BM_vok_readFITS, kF32, -32)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vok_readFITS/u16", BM_vok_readFITS, kU16, 16)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VOK_HAVE_CFITSIO
    benchmark::RegisterBenchmark("cfitsio_read_img/f32", BM_cfitsio_read_img, kF32, -32)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("cfitsio_read_img/u16", BM_cfitsio_read_img, kU16, 16)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(kF32.c_str());
    std::remove(kU16.c_str());
    return 0;
}
