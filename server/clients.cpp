/*
 * Runs the display clients' connections from the event loop's callbacks. on_ready accepts
 * connections or reads bytes into a client's decoder, pump executes the whole packets found there
 * and appends the replies to the output buffer, and flush_client sends them. Reading stops while a
 * client waits for a key or its output is at the cap; deliver_keys, or a flush that makes room,
 * restarts it through pump. drop closes a socket at once but just marks the client dead, so
 * references further up the call stack stay valid until on_time erases it.
 */
#include "clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "log.h"

namespace vok::server {

namespace {

constexpr size_t kMaxClients = 256;

const char *decode_error(Decoder::Status s)
{
    switch (s) {
    case Decoder::Status::bad_checksum:
        return "bad header checksum";
    case Decoder::Status::bad_count:
        return "impossible count";
    default:
        return "bad packet";
    }
}

}   // namespace

Clients::Clients(EventLoop &loop, State &state, double timeout_seconds)
    : loop_(loop),
      state_(state),
      timeout_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_seconds)))
{
    loop_.add_timer(this);
}

Clients::~Clients()
{
    // drop has already closed the sockets of dead clients, and their numbers may since belong to
    // other files. Fifo and listener descriptors are left open.
    for (auto &[id, c] : clients_)
        if (!c->fifo && !c->dead)
            close(c->in_fd);
}

void Clients::add_listener(int fd, const char *kind)
{
    listeners_.push_back({fd, kind});
    loop_.add_file(fd, this);
}

void Clients::add_fifo(int read_fd, int write_fd)
{
    auto c = std::make_unique<Client>();
    c->id = next_id_++;
    c->in_fd = read_fd;
    c->out_fd = write_fd;
    c->fifo = true;
    c->last_input = loop_.now();
    by_fd_[read_fd] = by_fd_[write_fd] = c->id;
    loop_.add_file(read_fd, this);
    loop_.add_file(write_fd, this);
    clients_.emplace(c->id, std::move(c));
}

bool Clients::runnable(const Client &c)
{
    return !c.dead && !c.waiting && c.out.size() < kOutputCap;
}

bool Clients::timing(const Client &c)
{
    return runnable(c) && !c.eof && c.decoder.partial();
}

Clients::Client *Clients::client_of(int fd)
{
    auto it = by_fd_.find(fd);
    if (it == by_fd_.end())
        return nullptr;
    auto c = clients_.find(it->second);
    return c == clients_.end() || c->second->dead ? nullptr : c->second.get();
}

void Clients::accept_clients(const Listener &l)
{
    // Takes connections until accept4 reports an empty queue; a blocking listener would hang here
    // once the queue ran dry.
    for (;;) {
        int fd = accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                log_error("accept on %s listener: %s", l.kind, std::strerror(errno));
            return;
        }
        // Counts descriptors, not clients: one fifo pair has two entries and leaves room for 254
        // sockets. Accepting before closing takes the connection off the queue, where it would
        // keep the listener readable.
        if (by_fd_.size() >= kMaxClients) {
            log_error("too many clients; connection refused");
            close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->id = next_id_++;
        c->in_fd = c->out_fd = fd;
        c->last_input = loop_.now();
        log_command("client %d connected (%s)", c->id, l.kind);
        by_fd_[fd] = c->id;
        loop_.add_file(fd, this);
        clients_.emplace(c->id, std::move(c));
    }
}

void Clients::drop(Client &c, const char *why)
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
        // Out of the loop and the map before close, since the next accept may get the same number.
        loop_.remove_file(c.in_fd);
        by_fd_.erase(c.in_fd);
        close(c.in_fd);
        c.dead = true;
        return;
    }
    // The fifo pair stays: forget the broken packet and whatever replies
    // are still unread, so the next client starts clean.
    log_error("fifo client: %s; input discarded", why ? why : "gone");
    unsigned char sink[4096];
    // Ends when read returns zero or an error, so the output end has to be non-blocking and open
    // for reading too.
    while (read(c.out_fd, sink, sizeof sink) > 0) {
    }
    c.last_input = loop_.now();
}

void Clients::flush_client(Client &c)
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

// Runs the buffered packets.  A client that pipelines requests may hold
// far more replies than the cap: when the cap stops it and the flush then
// brings it back under, it goes on with what it has buffered, since no
// further input may come to wake it.
void Clients::pump(Client &c)
{
    try {
        for (;;) {
            bool capped = false;
            while (!c.dead && !c.waiting) {
                // At 1,048,576 unsent bytes the inner loop stops. If the flush leaves, say,
                // 300,000, the outer loop goes on; if it leaves the cap or more, on_ready resumes
                // at the next POLLOUT.
                if (c.out.size() >= kOutputCap) {
                    capped = true;
                    break;
                }
                Packet p;
                Decoder::Status st = c.decoder.next(p);
                if (st == Decoder::Status::need_more)
                    break;
                if (st != Decoder::Status::packet) {
                    drop(c, decode_error(st));
                    return;
                }
                // Later packets stay in the decoder until deliver_keys clears waiting and pumps
                // again, which keeps replies in request order.
                if (execute(state_, c.id, p, c.out) == Outcome::wait_for_key)
                    c.waiting = true;
            }
            flush_client(c);
            if (!capped || !runnable(c))
                break;
            c.last_input = loop_.now();   // the pause was not the client's doing
        }
    } catch (const std::bad_alloc &) {
        drop(c, "out of memory for its replies");
    }
}

void Clients::read_client(Client &c)
{
    for (int round = 0; round < 8 && runnable(c) && !c.eof; ++round) {
        std::span<unsigned char> room = c.decoder.space();
        // The room must not be empty: a read of length zero returns 0, which is taken for end of
        // input below.
        ssize_t n = read(c.in_fd, room.data(), room.size());
        if (n > 0) {
            c.decoder.commit(static_cast<size_t>(n));
            c.last_input = loop_.now();
            pump(c);
            if (static_cast<size_t>(n) < room.size())
                return;
            continue;
        }
        if (n == 0) {
            c.eof = true;
            // pump has run the whole packets by now, so leftover bytes belong to one that was cut
            // off. Otherwise unsent replies keep the client until flush_client has sent them.
            if (c.decoder.partial()) {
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

void Clients::deliver_keys()
{
    // Pumping waits until delivery is over, because a resumed client may start another cursor read
    // or be dropped, and either can change the cursor state in use.
    std::vector<int> resumed;
    vok::server::deliver_keys(state_.cursor, [&](int id, const KeyEvent &e) {
        auto it = clients_.find(id);
        if (it == clients_.end() || it->second->dead)
            return false;
        Client &c = *it->second;
        Cursor::format(e, c.out.grow(Cursor::kReplyBytes));
        log_command("client %d: cursor read answered", id);
        c.waiting = false;
        c.last_input = loop_.now();
        resumed.push_back(id);
        return true;
    });
    for (int id : resumed)
        pump(*clients_.at(id));
}

short Clients::interest(int fd)
{
    for (const Listener &l : listeners_)
        if (l.fd == fd)
            return POLLIN;
    Client *c = client_of(fd);
    if (!c)
        return 0;
    short ev = 0;
    if (fd == c->in_fd) {
        if (runnable(*c) && !c->eof)
            ev |= POLLIN;
        // POLLIN is off while waiting, so a hang-up has to be asked for separately.
        if (c->waiting && !c->fifo)
            ev |= POLLRDHUP;   // a blocked reader that hangs up is gone
    }
    if (fd == c->out_fd && !c->out.empty())
        ev |= POLLOUT;
    return ev;
}

void Clients::on_ready(int fd, short re)
{
    for (const Listener &l : listeners_) {
        if (l.fd == fd) {
            accept_clients(l);
            return;
        }
    }
    Client *c = client_of(fd);
    if (!c)
        return;
    // Output first: sending may bring the client under the cap, and packets already buffered run
    // before more are read.
    if (fd == c->out_fd && (re & POLLOUT) && !c->out.empty()) {
        flush_client(*c);
        pump(*c);
    }
    if (fd != c->in_fd || c->dead)
        return;
    // Input goes before hang-up, so bytes sent just before closing are still read.
    if (re & POLLIN)
        read_client(*c);
    else if ((re & (POLLHUP | POLLERR | POLLRDHUP)) && !c->fifo)
        drop(*c, re & POLLERR ? "socket error" : nullptr);
}

EventLoop::Clock::time_point Clients::due()
{
    Clock::time_point soonest = Clock::time_point::max();
    for (auto &[id, c] : clients_)
        if (timing(*c))
            soonest = std::min(soonest, c->last_input + timeout_);
    return soonest;
}

void Clients::on_time(Clock::time_point now)
{
    // drop leaves clients_ alone, so the iterator stays valid. The clock runs from the last bytes
    // received, not the packet's start: with a 10 second timeout, pieces arriving 6 seconds apart
    // keep the client.
    for (auto &[id, c] : clients_) {
        if (c->dead)
            continue;
        if (!timing(*c)) {
            c->last_input = now;   // not the client's fault while paused
            continue;
        }
        if (now - c->last_input > timeout_)
            drop(*c, "stalled in the middle of a packet");
    }
    std::erase_if(clients_, [](const auto &entry) { return entry.second->dead; });
}

}   // namespace vok::server
