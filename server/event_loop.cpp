/*
 * Runs poll rounds until stopped or until poll fails. Each round asks the handlers for their
 * events, sleeps until a descriptor is ready or the nearest deadline comes, delivers the events,
 * then calls the timers. Delivery walks a copy of the polled set, so on_ready may add or remove
 * descriptors.
 */
#include "event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log.h"

namespace vok::server {

void EventLoop::add_file(int fd, FileHandler *h)
{
    // Closing fd 7 and accepting a new fd 7 within one round gives a new generation, so run()
    // drops the old one's events.
    files_[fd] = Entry{h, ++generation_};
}

void EventLoop::remove_file(int fd)
{
    files_.erase(fd);
}

void EventLoop::add_timer(TimeHandler *t)
{
    timers_.push_back(t);
}

bool EventLoop::run()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    now_ = Clock::now();
    while (!stop_) {
        fds.clear();
        generations.clear();
        for (auto &[fd, e] : files_) {
            short ev = e.handler->interest(fd);
            if (ev == 0)
                continue;
            fds.push_back({fd, ev, 0});
            generations.push_back(e.generation);
        }
        Clock::time_point due = Clock::time_point::max();
        for (TimeHandler *t : timers_)
            due = std::min(due, t->due());
        int timeout = -1;
        if (due != Clock::time_point::max()) {
            // Rounded up, since 0.4 ms cut to 0 would spin until due. A deadline already past
            // gives 0.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }

        int n = poll(fds.data(), fds.size(), timeout);
        now_ = Clock::now();
        // An interrupted poll delivers no events, but the timers still run.
        if (n < 0 && errno != EINTR) {
            log_error("poll: %s", std::strerror(errno));
            return false;
        }
        for (size_t i = 0; n > 0 && i < fds.size() && !stop_; ++i) {
            if (!fds[i].revents)
                continue;
            // Removed or replaced by an earlier handler in this round.
            auto it = files_.find(fds[i].fd);
            if (it == files_.end() || it->second.generation != generations[i])
                continue;
            it->second.handler->on_ready(fds[i].fd, fds[i].revents);
        }
        // on_time must not call add_timer, which could reallocate the vector being walked.
        for (TimeHandler *t : timers_)
            t->on_time(now_);
    }
    return true;
}

}   // namespace vok::server
