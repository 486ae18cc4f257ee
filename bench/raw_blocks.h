// Raw frame blocks over a bare socket, for the benchmarks to set the
// library's transfers against: a socketpair to a peer thread that only
// consumes writes and answers reads, or a plain connection to vok-server.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/packet.h"
#include "report.h"

namespace vok::bench {

namespace wire = vok::wire;

constexpr int kSide = 2048;
constexpr int kBlock = 16384;
constexpr int kLines = kBlock / kSide;

inline bool read_all(int fd, void *buf, size_t n)
{
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The raw peer: consumes writes, answers every read with its byte count.
inline void raw_peer(int fd)
{
    std::vector<unsigned char> buf(65536);
    unsigned char head[wire::kHeaderBytes];
    while (read_all(fd, head, sizeof head)) {
        wire::Header h = wire::Header::decode(head);
        if (h.tid & wire::kRead) {
            size_t n = size_t(h.reply_bytes());
            if (send(fd, buf.data(), n, MSG_NOSIGNAL) != ssize_t(n))
                break;
        } else if (!read_all(fd, buf.data(), size_t(h.payload_bytes()))) {
            break;
        }
    }
    close(fd);
}

// Raw blocks over a socketpair to raw_peer, or straight to the server.
struct RawPair {
    int fd = -1;
    std::thread peer;
    RawPair()
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            fd = sv[0];
            peer = std::thread(raw_peer, sv[1]);
        }
    }
    explicit RawPair(const std::string &path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawPair()
    {
        if (fd >= 0)
            close(fd);
        if (peer.joinable())
            peer.join();
    }
    bool request(int y, unsigned char *into, int n)
    {
        unsigned char head[wire::kHeaderBytes];
        wire::make_header(wire::kRead | wire::kPacked, wire::kMemory, -n, 0, y, 1, 0).encode(head);
        return send(fd, head, sizeof head, MSG_NOSIGNAL) == sizeof head && read_all(fd, into, size_t(n));
    }
};

// Writes a kSide x kSide frame in blocks, bottom first, then waits for one
// line read so the peer has taken every block.
inline void raw_write(benchmark::State &state, RawPair &raw, const std::vector<unsigned char> &pix)
{
    if (raw.fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<unsigned char> line(kSide);
    for (auto _ : state) {
        for (int y = kSide - kLines; y >= 0; y -= kLines) {
            unsigned char head[wire::kHeaderBytes];
            wire::make_header(wire::kPacked, wire::kMemory, -kBlock, 0, y, 1, 0).encode(head);
            iovec iov[2] = {{head, sizeof head},
                            {const_cast<unsigned char *>(pix.data()) + size_t(y) * kSide, kBlock}};
            if (writev(raw.fd, iov, 2) != ssize_t(sizeof head + kBlock)) {
                state.SkipWithError("write failed");
                return;
            }
        }
        raw.request(0, line.data(), kSide);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(pix.size()));
}

inline void raw_read(benchmark::State &state, RawPair &raw)
{
    if (raw.fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<unsigned char> back(size_t(kSide) * kSide);
    for (auto _ : state)
        for (int y = kSide - kLines; y >= 0; y -= kLines)
            if (!raw.request(y, back.data() + size_t(y) * kSide, kBlock)) {
                state.SkipWithError("read failed");
                return;
            }
    state.SetBytesProcessed(state.iterations() * int64_t(back.size()));
}

// Keeps each benchmark's real time per iteration and prints ratios of one
// benchmark to the sum of others.
class RatioReporter : public PlainReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
        PlainReporter::ReportRuns(runs);
    }

    void ratio(const std::string &whole, std::initializer_list<const char *> parts, const char *note)
    {
        auto w = ms_.find(whole + "/real_time");
        double sum = 0;
        std::string names;
        for (const char *p : parts) {
            auto it = ms_.find(std::string(p) + "/real_time");
            if (it == ms_.end())
                return;
            sum += it->second;
            names += (names.empty() ? "" : " + ") + std::string(p);
        }
        if (w != ms_.end() && sum > 0)
            std::printf("%s / (%s) = %.2f  %s\n", whole.c_str(), names.c_str(), w->second / sum, note);
    }

    // Real time per iteration of one benchmark; 0 when it did not run.
    double real_time(const std::string &name) const
    {
        auto it = ms_.find(name + "/real_time");
        return it == ms_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> ms_;
};

}   // namespace vok::bench
