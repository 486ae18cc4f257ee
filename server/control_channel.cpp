#include "control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clients.h"
#include "control.h"
#include "log.h"

namespace vok::server {

namespace {

constexpr size_t kMaxConns = 32;
constexpr size_t kMaxLine = 8192;
// The same bound as a display client's: a control client that never reads
// its replies is not read from past it.
constexpr size_t kOutputCap = Clients::kOutputCap;

}   // namespace

ControlChannel::ControlChannel(EventLoop &loop, State &state, std::function<void()> keys_queued)
    : loop_(loop), state_(state), keys_queued_(std::move(keys_queued))
{
    loop_.add_timer(this);
    if (worker_.ok())
        loop_.add_file(worker_.ready_fd(), this);
}

ControlChannel::~ControlChannel()
{
    for (auto &c : conns_)
        if (!c->dead)
            close(c->fd);
}

void ControlChannel::add_listener(int fd)
{
    listener_ = fd;
    loop_.add_file(fd, this);
}

bool ControlChannel::runnable(const Conn &c)
{
    return !c.dead && c.pending == 0 && c.out.size() < kOutputCap;
}

ControlChannel::Conn *ControlChannel::conn_of(int fd)
{
    for (auto &c : conns_)
        if (c->fd == fd && !c->dead)
            return c.get();
    return nullptr;
}

void ControlChannel::accept_conns()
{
    for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                log_error("accept on control listener: %s", std::strerror(errno));
            return;
        }
        size_t live = 0;
        for (auto &c : conns_)
            live += !c->dead;
        if (live >= kMaxConns) {
            log_error("too many control connections; refused");
            close(fd);
            continue;
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        loop_.add_file(fd, this);
        conns_.push_back(std::move(c));
    }
}

void ControlChannel::close_conn(Conn &c)
{
    if (c.dead)
        return;
    loop_.remove_file(c.fd);
    close(c.fd);
    c.dead = true;
}

void ControlChannel::flush_conn(Conn &c)
{
    if (c.dead)
        return;
    if (!c.out.flush(c.fd, true)) {
        close_conn(c);
        return;
    }
    // Everything asked is answered: a client that has finished sending
    // learns so from the end of the stream.
    if (c.eof && c.pending == 0 && c.out.empty() && c.in.find('\n') == std::string::npos)
        close_conn(c);
}

void ControlChannel::run_lines(Conn &c)
{
    // Lines wait while the replies are at the cap.  A flush that empties
    // them brings no further poll event when the client has finished
    // sending, so the lines go on here, as a display client's packets do.
    for (;;) {
        bool capped = false;
        size_t nl;
        while (!quit_ && !c.dead && (nl = c.in.find('\n')) != std::string::npos) {
            if (!runnable(c)) {
                capped = true;
                break;
            }
            std::string line = c.in.substr(0, nl);
            c.in.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            ControlReply r;
            try {
                r = control_command(state_, line);
            } catch (const std::exception &e) {
                // No line may end the server.
                log_error("control command failed: %s", e.what());
                r.text = "error internal: " + std::string(e.what()) + "\n";
            }
            if (r.snapshot) {
                if (!worker_.ok()) {
                    c.out.append("error no snapshot worker\n", 25);
                } else {
                    c.pending = next_ticket_++;
                    worker_.submit(c.pending, std::move(*r.snapshot));
                }
            }
            c.out.append(r.text.data(), r.text.size());
            if (r.quit) {
                quit_ = true;
                loop_.stop();
            }
            keys_queued_();
        }
        if (c.in.size() > kMaxLine && c.in.find('\n') == std::string::npos) {
            log_error("control line too long; connection closed");
            close_conn(c);
            return;
        }
        flush_conn(c);
        if (!capped || !runnable(c))
            return;
    }
}

void ControlChannel::read_conn(Conn &c)
{
    char buf[4096];
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        c.eof = true;
        // A last line without its newline still counts.
        if (!c.in.empty() && c.in.back() != '\n')
            c.in += '\n';
        run_lines(c);
        return;
    }
    c.in.append(buf, static_cast<size_t>(n));
    run_lines(c);
}

void ControlChannel::snapshots_done()
{
    for (auto &[ticket, result] : worker_.take_done()) {
        for (auto &c : conns_) {
            if (c->pending != ticket)
                continue;
            // A client that left before the answer still got its file.
            c->pending = 0;
            std::string text = result.empty() ? "ok\n" : "error " + result + "\n";
            if (!c->dead) {
                c->out.append(text.data(), text.size());
                run_lines(*c);
            }
        }
    }
}

short ControlChannel::interest(int fd)
{
    if (fd == listener_)
        return POLLIN;
    if (fd == worker_.ready_fd())
        return POLLIN;
    Conn *c = conn_of(fd);
    if (!c)
        return 0;
    short ev = 0;
    if (runnable(*c) && !c->eof)
        ev |= POLLIN;
    if (!c->out.empty())
        ev |= POLLOUT;
    return ev;
}

void ControlChannel::on_ready(int fd, short re)
{
    if (fd == listener_) {
        accept_conns();
        return;
    }
    if (fd == worker_.ready_fd()) {
        snapshots_done();
        return;
    }
    Conn *c = conn_of(fd);
    if (!c)
        return;
    if (re & POLLOUT) {
        flush_conn(*c);
        run_lines(*c);
    }
    if (c->dead)
        return;
    if (re & (POLLIN | POLLHUP | POLLERR)) {
        if (!c->eof)
            read_conn(*c);
        else if (re & (POLLHUP | POLLERR))
            close_conn(*c);
    }
}

void ControlChannel::on_time(EventLoop::Clock::time_point)
{
    // A dead connection stays until its snapshot is done, so its ticket
    // is not taken for another's.
    std::erase_if(conns_, [](const auto &c) { return c->dead && c->pending == 0; });
}

void ControlChannel::flush_all()
{
    for (auto &c : conns_)
        flush_conn(*c);
}

}   // namespace vok::server
