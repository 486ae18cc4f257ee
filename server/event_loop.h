// The single-threaded loop over the listeners, the clients, the fifo pair
// and the control channel.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "outbuf.h"
#include "protocol.h"

namespace vok::server {

class EventLoop {
public:
    // timeout: how long a client may stall in the middle of a packet.
    EventLoop(State &state, double timeout_seconds);
    ~EventLoop();

    void add_listener(int fd, const char *kind);
    void add_control_listener(int fd);
    // The fifo pair is one more client that never hangs up.
    void add_fifo(int read_fd, int write_fd);
    // A descriptor of another part of the server (the web view's wake-up):
    // on_readable runs on the loop when it is readable, and may change the
    // state as a control command does; waiting cursor reads are answered
    // afterwards.
    void add_handler(int fd, std::function<void()> on_readable);

    // Runs until wake_fd becomes readable (a signal) or "quit" arrives.
    void run(int wake_fd);

private:
    using Clock = std::chrono::steady_clock;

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
    struct ControlClient {
        int fd = -1;
        bool dead = false;
        std::string in;
        OutBuffer out;
    };
    struct Listener {
        int fd;
        const char *kind;
        bool control;
    };

    // A client is read only while it may go on: not waiting for a key and
    // not sitting on a full output buffer.
    static bool runnable(const Client &c);

    void accept_clients(const Listener &l);
    void read_client(Client &c);
    void pump(Client &c);
    void flush_client(Client &c);
    void drop(Client &c, const char *why);
    void deliver_keys();
    void check_stalls();
    int poll_timeout_ms() const;

    void read_control(ControlClient &cc);
    void flush_control(ControlClient &cc);

    void sweep();

    State &state_;
    Clock::duration timeout_;
    Clock::time_point now_;
    std::vector<Listener> listeners_;
    std::map<int, std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<ControlClient>> controls_;
    std::vector<std::pair<int, std::function<void()>>> handlers_;
    int next_id_ = 1;
    bool quit_ = false;
};

}  // namespace vok::server
