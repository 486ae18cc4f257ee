// The control socket's connections: line input, bounded output, and
// snapshot replies that arrive when the worker has written the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event_loop.h"
#include "outbuf.h"
#include "protocol.h"
#include "snapshot.h"

namespace vok::server {

class ControlChannel : public EventLoop::FileHandler, public EventLoop::TimeHandler {
public:
    // keys_queued runs after every command that may have queued keys.
    ControlChannel(EventLoop &loop, State &state, std::function<void()> keys_queued);
    ~ControlChannel() override;

    void add_listener(int fd);
    // Sends what replies it can (after "quit", before the server ends).
    void flush_all();

    short interest(int fd) override;
    void on_ready(int fd, short revents) override;
    EventLoop::Clock::time_point due() override { return EventLoop::Clock::time_point::max(); }
    void on_time(EventLoop::Clock::time_point now) override;

private:
    struct Conn {
        int fd = -1;
        bool dead = false;
        bool eof = false;       // the client sent all it will; close once answered
        uint64_t pending = 0;   // snapshot ticket whose reply comes first
        std::string in;
        OutBuffer out;
    };

    // A connection's lines are run while it is answered in order and its
    // replies stay under the cap.
    static bool runnable(const Conn &c);
    Conn *conn_of(int fd);
    void accept_conns();
    void read_conn(Conn &c);
    void run_lines(Conn &c);
    void flush_conn(Conn &c);
    void close_conn(Conn &c);
    void snapshots_done();

    EventLoop &loop_;
    State &state_;
    std::function<void()> keys_queued_;
    SnapshotWorker worker_;
    int listener_ = -1;
    std::vector<std::unique_ptr<Conn>> conns_;
    uint64_t next_ticket_ = 1;
    bool quit_ = false;
};

}   // namespace vok::server
