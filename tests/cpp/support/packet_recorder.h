// A display-server stand-in for byte-exact tests: the library gets one end
// of a socketpair, a thread on the other end records every packet and
// answers read requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/packet.h"

namespace vok::test {

struct Packet {
    wire::Header header;
    std::vector<unsigned char> payload;   // bytes the client sent after it
};

class PacketRecorder {
public:
    // Given a read request, returns the reply bytes; by default zeros of
    // the size the request asks for.
    using Responder = std::function<std::vector<unsigned char>(const wire::Header &)>;

    PacketRecorder();
    explicit PacketRecorder(Responder responder);
    ~PacketRecorder();

    int client_fd() const { return client_; }   // give this to the library

    // Waits until at least n packets arrived (or 5 s passed); returns all.
    std::vector<Packet> packets(size_t n = 0);
    // Closes the peer end: the library then sees a dead server.
    void hang_up();

private:
    void run();
    Responder responder_;
    int client_ = -1, peer_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Packet> packets_;
    std::atomic<bool> stop_{false};
};

}   // namespace vok::test
