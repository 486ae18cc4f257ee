#include "event_loop.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "control.h"
#include "listeners.h"
#include "log.h"

namespace vok::server {

namespace {

// Past this much unsent output a client is not read until it catches up,
// so a client that never reads cannot make the server grow.
constexpr size_t kHighWater = 1 << 20;
constexpr size_t kMaxClients = 256;
constexpr size_t kMaxControls = 32;
constexpr size_t kMaxControlLine = 8192;

const char *decode_error(Decoder::Status s)
{
    switch (s) {
    case Decoder::Status::bad_checksum: return "bad header checksum";
    case Decoder::Status::bad_count: return "impossible count";
    default: return "bad packet";
    }
}

enum class Kind { wake, listener, client_in, client_out, control, handler };

struct Slot {
    Kind kind;
    size_t index;   // listener or control index, or client id
};

}  // namespace

EventLoop::EventLoop(State &state, double timeout_seconds)
    : state_(state),
      timeout_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_seconds)))
{
}

EventLoop::~EventLoop()
{
    for (auto &[id, c] : clients_)
        if (!c->fifo)
            close(c->in_fd);
    for (auto &cc : controls_)
        close(cc->fd);
}

void EventLoop::add_listener(int fd, const char *kind) { listeners_.push_back({fd, kind, false}); }
void EventLoop::add_control_listener(int fd) { listeners_.push_back({fd, "control", true}); }

void EventLoop::add_handler(int fd, std::function<void()> on_readable)
{
    handlers_.emplace_back(fd, std::move(on_readable));
}

void EventLoop::add_fifo(int read_fd, int write_fd)
{
    auto c = std::make_unique<Client>();
    c->id = next_id_++;
    c->in_fd = read_fd;
    c->out_fd = write_fd;
    c->fifo = true;
    c->last_input = Clock::now();
    clients_.emplace(c->id, std::move(c));
}

bool EventLoop::runnable(const Client &c) { return !c.dead && !c.waiting && c.out.size() < kHighWater; }

void EventLoop::accept_clients(const Listener &l)
{
    for (;;) {
        int fd = accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                log_error("accept on %s listener: %s", l.kind, std::strerror(errno));
            return;
        }
        if (l.control) {
            if (controls_.size() >= kMaxControls) {
                log_error("too many control connections; refused");
                close(fd);
                continue;
            }
            auto cc = std::make_unique<ControlClient>();
            cc->fd = fd;
            controls_.push_back(std::move(cc));
            continue;
        }
        if (clients_.size() >= kMaxClients) {
            log_error("too many clients; connection refused");
            close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->id = next_id_++;
        c->in_fd = c->out_fd = fd;
        c->last_input = now_;
        log_command("client %d connected (%s)", c->id, l.kind);
        clients_.emplace(c->id, std::move(c));
    }
}

void EventLoop::drop(Client &c, const char *why)
{
    state_.cursor.forget(c.id);
    c.waiting = false;
    c.decoder.reset();
    c.out.clear();
    if (!c.fifo) {
        if (why)
            log_error("client %d: %s; connection closed", c.id, why);
        else
            log_command("client %d disconnected", c.id);
        close(c.in_fd);
        c.dead = true;
        return;
    }
    // The fifo pair stays: forget the broken packet and whatever replies
    // are still unread, so the next client starts clean.
    log_error("fifo client: %s; input discarded", why ? why : "gone");
    unsigned char sink[4096];
    while (read(c.out_fd, sink, sizeof sink) > 0) {
    }
    c.last_input = now_;
}

void EventLoop::flush_client(Client &c)
{
    if (c.dead || c.out.empty())
        return;
    if (!c.out.flush(c.out_fd, !c.fifo)) {
        drop(c, "write failed");
        return;
    }
    if (c.eof && c.out.empty())
        drop(c, nullptr);
}

void EventLoop::pump(Client &c)
{
    try {
        while (runnable(c)) {
            Packet p;
            Decoder::Status st = c.decoder.next(p);
            if (st == Decoder::Status::need_more)
                break;
            if (st != Decoder::Status::packet) {
                drop(c, decode_error(st));
                return;
            }
            if (execute(state_, c.id, p, c.out) == Outcome::wait_for_key)
                c.waiting = true;
        }
    } catch (const std::bad_alloc &) {
        drop(c, "out of memory for its replies");
        return;
    }
    flush_client(c);
}

void EventLoop::read_client(Client &c)
{
    for (int round = 0; round < 8 && runnable(c) && !c.eof; ++round) {
        std::span<unsigned char> room = c.decoder.space();
        ssize_t n = read(c.in_fd, room.data(), room.size());
        if (n > 0) {
            c.decoder.commit(static_cast<size_t>(n));
            c.last_input = now_;
            pump(c);
            if (static_cast<size_t>(n) < room.size())
                return;
            continue;
        }
        if (n == 0) {
            c.eof = true;
            if (c.decoder.mid_packet()) {
                drop(c, "truncated packet");
                return;
            }
            if (c.out.empty() || c.waiting)
                drop(c, nullptr);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            drop(c, std::strerror(errno));
        return;
    }
}

void EventLoop::deliver_keys()
{
    std::vector<int> resumed;
    vok::server::deliver_keys(state_.cursor, [&](int id, const KeyEvent &e) {
        auto it = clients_.find(id);
        if (it == clients_.end() || it->second->dead)
            return false;
        Client &c = *it->second;
        Cursor::format(e, c.out.grow(Cursor::kReplyBytes));
        log_command("client %d: cursor read answered", id);
        c.waiting = false;
        c.last_input = now_;
        resumed.push_back(id);
        return true;
    });
    for (int id : resumed)
        pump(*clients_.at(id));
}

void EventLoop::check_stalls()
{
    for (auto &[id, c] : clients_) {
        if (!runnable(*c) || c->eof) {
            c->last_input = now_;   // not the client's fault while paused
            continue;
        }
        if (c->decoder.mid_packet() && now_ - c->last_input > timeout_)
            drop(*c, "stalled in the middle of a packet");
    }
}

int EventLoop::poll_timeout_ms() const
{
    Clock::duration soonest = Clock::duration::max();
    for (auto &[id, c] : clients_)
        if (runnable(*c) && !c->eof && c->decoder.mid_packet())
            soonest = std::min(soonest, c->last_input + timeout_ - now_);
    if (soonest == Clock::duration::max())
        return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(soonest).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

void EventLoop::flush_control(ControlClient &cc)
{
    if (!cc.dead && !cc.out.flush(cc.fd, true)) {
        close(cc.fd);
        cc.dead = true;
    }
}

void EventLoop::read_control(ControlClient &cc)
{
    char buf[4096];
    ssize_t n = read(cc.fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        flush_control(cc);
        if (!cc.dead)
            close(cc.fd);
        cc.dead = true;
        return;
    }
    cc.in.append(buf, static_cast<size_t>(n));
    size_t nl;
    while (!quit_ && (nl = cc.in.find('\n')) != std::string::npos) {
        std::string line = cc.in.substr(0, nl);
        cc.in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string reply = control_command(state_, line, quit_);
        cc.out.append(reply.data(), reply.size());
        deliver_keys();
    }
    if (cc.in.size() > kMaxControlLine) {
        log_error("control line too long; connection closed");
        close(cc.fd);
        cc.dead = true;
        return;
    }
    flush_control(cc);
}

void EventLoop::sweep()
{
    for (auto it = clients_.begin(); it != clients_.end();)
        it = it->second->dead ? clients_.erase(it) : std::next(it);
    std::erase_if(controls_, [](const auto &cc) { return cc->dead; });
}

void EventLoop::run(int wake_fd)
{
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    auto add = [&](int fd, short events, Kind kind, size_t index) {
        fds.push_back({fd, events, 0});
        slots.push_back({kind, index});
    };
    now_ = Clock::now();
    while (!quit_) {
        fds.clear();
        slots.clear();
        add(wake_fd, POLLIN, Kind::wake, 0);
        for (size_t i = 0; i < listeners_.size(); ++i)
            add(listeners_[i].fd, POLLIN, Kind::listener, i);
        for (auto &[id, c] : clients_) {
            short ev = 0;
            if (runnable(*c) && !c->eof)
                ev |= POLLIN;
            if (c->waiting && !c->fifo)
                ev |= POLLRDHUP;   // a blocked reader that hangs up is gone
            if (c->in_fd == c->out_fd) {
                add(c->in_fd, static_cast<short>(ev | (c->out.empty() ? 0 : POLLOUT)), Kind::client_in, id);
            } else {
                add(c->in_fd, ev, Kind::client_in, id);
                if (!c->out.empty())
                    add(c->out_fd, POLLOUT, Kind::client_out, id);
            }
        }
        for (size_t i = 0; i < controls_.size(); ++i)
            add(controls_[i]->fd, static_cast<short>(POLLIN | (controls_[i]->out.empty() ? 0 : POLLOUT)),
                Kind::control, i);
        for (size_t i = 0; i < handlers_.size(); ++i)
            add(handlers_[i].first, POLLIN, Kind::handler, i);

        int n = poll(fds.data(), fds.size(), poll_timeout_ms());
        now_ = Clock::now();
        if (n < 0 && errno != EINTR) {
            log_error("poll: %s", std::strerror(errno));
            return;
        }
        for (size_t i = 0; n > 0 && i < fds.size() && !quit_; ++i) {
            short re = fds[i].revents;
            if (!re)
                continue;
            const Slot &s = slots[i];
            switch (s.kind) {
            case Kind::wake:
                return;
            case Kind::listener:
                accept_clients(listeners_[s.index]);
                break;
            case Kind::client_in:
            case Kind::client_out: {
                auto it = clients_.find(static_cast<int>(s.index));
                if (it == clients_.end() || it->second->dead)
                    break;
                Client &c = *it->second;
                if ((re & POLLOUT) && !c.out.empty()) {
                    flush_client(c);
                    pump(c);
                }
                if (s.kind == Kind::client_out || c.dead)
                    break;
                if (re & POLLIN)
                    read_client(c);
                else if ((re & (POLLHUP | POLLERR | POLLRDHUP)) && !c.fifo && !c.dead)
                    drop(c, re & POLLERR ? "socket error" : nullptr);
                break;
            }
            case Kind::control: {
                ControlClient &cc = *controls_[s.index];
                if (cc.dead)
                    break;
                if (re & POLLOUT)
                    flush_control(cc);
                if (re & (POLLIN | POLLHUP | POLLERR))
                    read_control(cc);
                break;
            }
            case Kind::handler:
                handlers_[s.index].second();
                deliver_keys();
                break;
            }
        }
        check_stalls();
        sweep();
    }
    // "quit": its reply goes out before the server ends.
    for (auto &cc : controls_)
        flush_control(*cc);
}

}  // namespace vok::server
