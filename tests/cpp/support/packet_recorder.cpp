/*
 * One thread serves the peer end of a socketpair: it decodes a header, reads the payload, stores
 * the packet under the mutex, wakes waiters and then answers read requests through the responder.
 * Tests look at the stored packets from their own thread by way of packets(). The stop flag ends
 * the thread, which is joined before the peer end is closed.
 */
#include "support/packet_recorder.h"
#include "support/read_exact.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vok::test {

namespace {

// Reads exactly n bytes unless the stream ends or stop is set.
bool read_full(int fd, unsigned char *p, size_t n, const std::atomic<bool> &stop)
{
    return read_exact(fd, p, n, [&] {
        pollfd pfd{fd, POLLIN, 0};
        // The 100 ms limit bounds how long a stop request can go unnoticed on a quiet connection.
        int r = poll(&pfd, 1, 100);
        if (stop)
            return -1;
        return r > 0 ? 1 : 0;   // interrupted or nothing yet: look again
    });
}

std::vector<unsigned char> zeros(const wire::Header &h)
{
    return std::vector<unsigned char>(static_cast<size_t>(h.reply_bytes()), 0);
}

}   // namespace

PacketRecorder::PacketRecorder() : PacketRecorder(zeros) {}

PacketRecorder::PacketRecorder(Responder responder) : responder_(std::move(responder))
{
    int sv[2];
    // If this fails, both descriptors stay -1 and no thread runs, which the joinable() and
    // descriptor checks elsewhere allow for.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
        client_ = sv[0];
        peer_ = sv[1];
        // Started in the body, when the mutex, condition variable and stop flag that run() uses
        // have been constructed; they are declared after thread_.
        thread_ = std::thread([this] { run(); });
    }
}

PacketRecorder::~PacketRecorder()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (peer_ >= 0)
        close(peer_);
    // client_ belongs to the library once handed over (imd_close closes it);
    // closing it here too could hit a reused descriptor, so it is left.
}

void PacketRecorder::run()
{
    unsigned char raw[wire::kHeaderBytes];
    while (!stop_ && read_full(peer_, raw, sizeof raw, stop_)) {
        Packet pk;
        pk.header = wire::Header::decode(raw);
        long n = pk.header.payload_bytes();
        if (n > 0) {
            pk.payload.resize(static_cast<size_t>(n));
            if (!read_full(peer_, pk.payload.data(), pk.payload.size(), stop_))
                break;
        }
        {
            // The packet is stored before its reply goes out, so a client that has its answer will
            // find the request in packets(). The lock is released before the responder runs.
            std::lock_guard<std::mutex> lock(mutex_);
            packets_.push_back(pk);
        }
        cv_.notify_all();
        if (pk.header.tid & wire::kRead) {
            std::vector<unsigned char> reply = responder_(pk.header);
            size_t off = 0;
            while (off < reply.size()) {
                // Without MSG_NOSIGNAL, a client end that is already closed would raise SIGPIPE
                // and end the test process.
                ssize_t w = send(peer_, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                off += static_cast<size_t>(w);
            }
        }
    }
    cv_.notify_all();
}

std::vector<Packet> PacketRecorder::packets(size_t n)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout is not reported: the caller gets what has arrived and must check the size. With n
    // 0 there is no wait for packets.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return packets_.size() >= n; });
    return packets_;
}

void PacketRecorder::hang_up()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (peer_ >= 0) {
        close(peer_);
        // Keeps the destructor from closing the same number a second time.
        peer_ = -1;
    }
}

}   // namespace vok::test
