// The display clients: the listeners they arrive on, their connections
// and the fifo pair, with the policies that keep one client from hurting
// the others (the output cap, the stall timeout, the client limit).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "decoder.h"
#include "event_loop.h"
#include "outbuf.h"
#include "protocol.h"

namespace vok::server {

class Clients : public EventLoop::FileHandler, public EventLoop::TimeHandler {
public:
    // Past this much unsent output a client is not read until it catches
    // up, so a client that never reads cannot make the server grow.
    static constexpr size_t kOutputCap = 1 << 20;

    // timeout: how long a client may stall in the middle of a packet.
    Clients(EventLoop &loop, State &state, double timeout_seconds);
    ~Clients() override;

    void add_listener(int fd, const char *kind);
    // The fifo pair is one more client that never hangs up.
    void add_fifo(int read_fd, int write_fd);

    // Answers waiting cursor reads with queued key events; call after
    // anything that queued keys.
    void deliver_keys();

    short interest(int fd) override;
    void on_ready(int fd, short revents) override;
    EventLoop::Clock::time_point due() override;
    void on_time(EventLoop::Clock::time_point now) override;

private:
    using Clock = EventLoop::Clock;

    struct Client {
        int id = 0;
        int in_fd = -1, out_fd = -1;
        bool fifo = false;
        bool waiting = false;   // in a plain cursor read, until a key comes
        bool eof = false;
        bool dead = false;
        Decoder decoder;
        OutBuffer out;
        Clock::time_point last_input;
    };
    struct Listener {
        int fd;
        const char *kind;
    };

    // A client is read only while it may go on: not waiting for a key and
    // not sitting on a full output buffer.
    static bool runnable(const Client &c);
    // Stalled input counts against the client only while it is read.
    static bool timing(const Client &c);

    Client *client_of(int fd);
    void accept_clients(const Listener &l);
    void read_client(Client &c);
    void pump(Client &c);
    void flush_client(Client &c);
    void drop(Client &c, const char *why);

    EventLoop &loop_;
    State &state_;
    Clock::duration timeout_;
    std::vector<Listener> listeners_;
    std::map<int, std::unique_ptr<Client>> clients_;   // by id
    std::map<int, int> by_fd_;                         // descriptor to id
    int next_id_ = 1;
};

}   // namespace vok::server
