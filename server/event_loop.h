// The event loop: mechanism only.  It polls the descriptors its handlers
// registered and hands each ready one back to its handler; it knows
// nothing of clients, packets, limits or stalls.  Handlers decide what
// they want to hear about (interest) and what an event means.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace vok::server {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    class FileHandler {
    public:
        virtual ~FileHandler() = default;
        // The poll events wanted for fd this round (POLLIN, POLLOUT, ...);
        // 0 leaves it out of the round.
        virtual short interest(int fd) = 0;
        // fd became ready with these revents.
        virtual void on_ready(int fd, short revents) = 0;
    };

    class TimeHandler {
    public:
        virtual ~TimeHandler() = default;
        // When on_time wants to run next; Clock::time_point::max() for never.
        virtual Clock::time_point due() = 0;
        // Runs after every round, whether due or not, with the time of the
        // round.  Handlers also tidy up here (ae.c's beforesleep).
        virtual void on_time(Clock::time_point now) = 0;
    };

    // The handler outlives its registration.  A descriptor may be removed
    // from inside a handler; it then receives no further events.
    void add_file(int fd, FileHandler *h);
    void remove_file(int fd);
    void add_timer(TimeHandler *t);

    // Ends run() after the current round.
    void stop() { stop_ = true; }
    bool stopping() const { return stop_; }

    // The time of the current round, taken once after each poll.
    Clock::time_point now() const { return now_; }

    // Polls until stop(); false when poll itself failed.
    bool run();

private:
    struct Entry {
        FileHandler *handler;
        uint64_t generation;
    };
    std::map<int, Entry> files_;   // by descriptor: served in the order they connected
    std::vector<TimeHandler *> timers_;
    uint64_t generation_ = 0;
    Clock::time_point now_ = Clock::now();
    bool stop_ = false;
};

}   // namespace vok::server
