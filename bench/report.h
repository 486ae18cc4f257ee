// Console output of the benchmark programs that reads the same in a terminal,
// a pipe or a file: no colour codes, and every rate printed in the unit its
// counter is named for ("Mpixel/s" counters hold Mpixel/s; bytes are GB/s,
// 10^9 bytes), never with Google Benchmark's k/M/G prefixes stacked on top.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace vok::bench {

class PlainReporter : public benchmark::ConsoleReporter {
public:
    PlainReporter() : ConsoleReporter(OO_None) {}

    // The machine in one line; the benchmark library's own notes (its build
    // type, CPU scaling) say nothing about vok.
    bool ReportContext(const Context &context) override
    {
        const benchmark::CPUInfo &cpu = context.cpu_info;
        std::printf("%s on %d CPUs at %.0f MHz\n", context.executable_name ? context.executable_name : "",
                    cpu.num_cpus, cpu.cycles_per_second / 1e6);
        return true;
    }

protected:
    void PrintHeader(const Run &) override
    {
        std::printf("%-56s %12s %12s %10s  %s\n", "benchmark", "real time", "cpu time", "iterations", "rate");
    }

    void PrintRunData(const Run &r) override
    {
        const std::string unit = benchmark::GetTimeUnitString(r.time_unit);
        std::printf("%-56s", r.benchmark_name().c_str());
        if (r.error_occurred) {
            std::printf(" error: %s\n", r.error_message.c_str());
            return;
        }
        std::printf(" %9.3f %-2s %9.3f %-2s %10lld ", r.GetAdjustedRealTime(), unit.c_str(),
                    r.GetAdjustedCPUTime(), unit.c_str(), static_cast<long long>(r.iterations));
        for (const auto &[name, c] : r.counters) {
            if (name == "bytes_per_second")
                std::printf(" %.2f GB/s", c.value / 1e9);
            else if (name == "items_per_second")
                std::printf(" %.1f Mitems/s", c.value / 1e6);
            else
                std::printf(c.value >= 100 ? " %.0f %s" : " %.3g %s", c.value, name.c_str());
        }
        if (!r.report_label.empty())
            std::printf(" %s", r.report_label.c_str());
        std::printf("\n");
    }
};

// main() of a benchmark program with the plain output.
inline int run_plain(int argc, char **argv, PlainReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}   // namespace vok::bench

// BENCHMARK_MAIN() with the plain output.
#define VOK_BENCHMARK_MAIN()                                \
    int main(int argc, char **argv)                         \
    {                                                       \
        vok::bench::PlainReporter reporter;                 \
        return vok::bench::run_plain(argc, argv, reporter); \
    }
