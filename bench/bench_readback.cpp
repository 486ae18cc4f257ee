// Frame read-back through vok-server: the library's imd_readFrameBuffer
// beside a raw client reading the same blocks with every request sent
// ahead (the limit) and one request at a time (a round trip a block), for
// a 2048x2048 frame and an 8192x8192 one.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "raw_blocks.h"
#include "support/server_process.h"
#include "vok.h"

namespace {

using namespace vok::bench;
using vok::test::ServerProcess;
using vok::test::TempDir;

// Frame 1 is 2048 square (configuration 1), frame 2 is 8192 square
// (configuration 2).
struct Setup {
    TempDir dir;
    std::string dornrc = dir.write("dornrc", "1 2 2048 2048\n2 2 8192 8192\n");
    ServerProcess server{[this] {
        ServerProcess::Options o;
        o.dornrc = dornrc;
        return o;
    }()};
    IMDPtr imd = nullptr;

    Setup()
    {
        setenv("DORNRC", dornrc.c_str(), 1);
        if (!server.ready())
            return;
        std::string spec = server.spec();
        imd = imd_open(spec.data());
        if (!imd)
            return;
        // Both frames full of a pattern, written once.
        for (int frame : {1, 2}) {
            const int side = frame == 1 ? 2048 : 8192;
            imd_setFrame(imd, frame);
            imd_setFBConfig(imd, frame);
            imd_clearFrame(imd);
            std::vector<unsigned char> pix(size_t(side) * side);
            for (size_t i = 0; i < pix.size(); ++i)
                pix[i] = static_cast<unsigned char>(i % 199 + 1);
            imd_writeImage(imd, pix.data(), side, side, 0, 0);
        }
    }
    ~Setup() { imd_close(imd); }

    static Setup &once()
    {
        static Setup s;
        return s;
    }
};

int side_of(int frame)
{
    return frame == 1 ? 2048 : 8192;
}

void BM_ReadFrameBuffer(benchmark::State &state)
{
    const int frame = int(state.range(0));
    Setup &s = Setup::once();
    if (!s.imd) {
        state.SkipWithError("vok-server did not start");
        return;
    }
    imd_setFrame(s.imd, frame);
    imd_setFBConfig(s.imd, frame);
    const int side = side_of(frame);
    std::vector<unsigned char> back(size_t(side) * side);
    for (auto _ : state) {
        int nx = 0, ny = 0;
        if (imd_readFrameBuffer(s.imd, back.data(), &nx, &ny) != 0) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(back.size()));
}

// The raw client: block requests of the whole frame bottom first, either
// all sent before the first reply is read, or each after the last reply.
void raw_frame_read(benchmark::State &state, bool pipelined)
{
    const int frame = int(state.range(0));
    Setup &s = Setup::once();
    RawPair raw(s.server.socket_path());
    if (raw.fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    const int side = side_of(frame), lines = kBlock / side;
    std::vector<unsigned char> back(size_t(side) * side);
    std::vector<unsigned char> reqs;
    for (int y = side - lines; y >= 0; y -= lines) {
        unsigned char head[wire::kHeaderBytes];
        wire::make_header(wire::kRead | wire::kPacked, wire::kMemory, -kBlock, 0, y, 1 << (frame - 1), 0)
            .encode(head);
        reqs.insert(reqs.end(), head, head + sizeof head);
    }
    const size_t nreq = reqs.size() / wire::kHeaderBytes;
    for (auto _ : state) {
        bool ok = true;
        if (pipelined) {
            ok = send(raw.fd, reqs.data(), reqs.size(), MSG_NOSIGNAL) == ssize_t(reqs.size()) &&
                 read_all(raw.fd, back.data(), back.size());
        } else {
            for (size_t i = 0; ok && i < nreq; ++i)
                ok = send(raw.fd, reqs.data() + i * wire::kHeaderBytes, wire::kHeaderBytes, MSG_NOSIGNAL) ==
                         wire::kHeaderBytes &&
                     read_all(raw.fd, back.data() + i * kBlock, kBlock);
        }
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(back.size()));
}

void BM_RawPipelinedRead(benchmark::State &state)
{
    raw_frame_read(state, true);
}
void BM_RawSequentialRead(benchmark::State &state)
{
    raw_frame_read(state, false);
}

// The machine is shared: each figure is the best of five runs, so a burst
// of other work does not decide a ratio.
double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void settings(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
    b->ComputeStatistics("best", fastest);
}

BENCHMARK(BM_ReadFrameBuffer)->Arg(1)->Arg(2)->Apply(settings);
BENCHMARK(BM_RawPipelinedRead)->Arg(1)->Arg(2)->Apply(settings);
BENCHMARK(BM_RawSequentialRead)->Arg(1)->Apply(settings);

// Keeps the best time of each benchmark for the ratios.
class BestReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "best")
                best_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        RatioReporter::ReportRuns(runs);
    }
    double best(const std::string &name) const
    {
        auto it = best_.find(name);
        return it == best_.end() ? 0 : it->second;
    }
    void ratio(const char *whole, const char *part, const char *note) const
    {
        const double w = best(whole), p = best(part);
        if (w > 0 && p > 0)
            std::printf("%s / %s = %.2f  %s\n", whole, part, w / p, note);
    }

private:
    std::map<std::string, double> best_;
};

}   // namespace

int main(int argc, char **argv)
{
    // Repetitions of the library and of the raw reads take turns, so load
    // from elsewhere falls on both alike.  A flag given by hand comes later
    // and wins.
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int nargs = argc + 1;
    argv = args.data();
    argc = nargs;
    benchmark::Initialize(&argc, argv);
    BestReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("Best of 5 runs each. Arg 1: a 2048x2048 frame; Arg 2: an 8192x8192 frame.\n");
    rep.ratio("BM_ReadFrameBuffer/1", "BM_RawPipelinedRead/1",
              "(read back a 2048^2 frame / raw pipelined; goal: at most 1.2)");
    rep.ratio("BM_ReadFrameBuffer/1", "BM_RawSequentialRead/1", "(/ raw one request at a time, the old way)");
    const double small = rep.best("BM_ReadFrameBuffer/1"), big = rep.best("BM_ReadFrameBuffer/2");
    if (small > 0 && big > 0)
        std::printf("read back per byte, 8192^2 / 2048^2 = %.2f  (goal: at most 1.2)\n", big / 16 / small);
    rep.ratio("BM_ReadFrameBuffer/2", "BM_RawPipelinedRead/2", "(read back an 8192^2 frame / raw pipelined)");
    benchmark::Shutdown();
    return 0;
}
