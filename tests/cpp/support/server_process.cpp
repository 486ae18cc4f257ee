/*
 * Runs a vok-server as a child process in a temporary directory and talks to it over sockets. The
 * constructor forks the server and reads its stdout until the ready line; control commands then go
 * over a Unix socket that is connected on first use and kept. Stopping sends SIGTERM and reaps the
 * child, and the directory is removed after that. The raw client sends hand-built wire packets
 * without the library, and its higher-level requests go through one send routine and one timed
 * receive routine.
 */
#include "support/server_process.h"
#include "support/read_exact.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vok::test {

namespace {

std::string make_temp_dir()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vokt-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Reads one line from fd, waiting at most timeout_ms in all.
bool read_line(int fd, std::string &line, int timeout_ms)
{
    line.clear();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char c;
        // One byte at a time, so nothing beyond the newline is taken and the next call on this
        // descriptor starts at the next line.
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line.push_back(c);
    }
}

}   // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &contents) const
{
    std::string p = file(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << contents;
    return p;
}

std::string ServerProcess::binary()
{
    // The environment wins over the compiled-in path; a variable set to nothing counts as unset.
    if (const char *env = std::getenv("VOK_SERVER"); env && *env)
        return env;
#ifdef VOK_SERVER_PATH
    return VOK_SERVER_PATH;
#else
    return "vok-server";
#endif
}

ServerProcess::ServerProcess()
{
    start(Options{});
}
ServerProcess::ServerProcess(Options opts)
{
    start(opts);
}

// Failure is not thrown from the pipe, the fork or the wait: ready_ just stays false, so a test
// has to check ready() before it uses the server.
void ServerProcess::start(const Options &opts)
{
    dir_ = make_temp_dir();
    control_ = dir_ + "/control";
    std::vector<std::string> args{binary()};
    if (opts.unix_socket) {
        socket_ = dir_ + "/display";
        args.insert(args.end(), {"--unix", socket_});
    }
    args.insert(args.end(), {"--control", control_});
    if (!opts.dornrc.empty())
        args.insert(args.end(), {"--dornrc", opts.dornrc});
    args.insert(args.end(), opts.extra.begin(), opts.extra.end());

    int out[2];
    if (pipe(out) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // These pointers lead into the strings of args, which must stay unchanged until execv has
        // taken them.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run and be written twice.
        _exit(127);
    }
    // The parent must drop its write end, or a server that dies early would never give end of file
    // and the loop below would sit out its timeout.
    close(out[1]);
    std::string line;
    while (read_line(out[0], line, 10000)) {
        // Matches a prefix, so the line may carry more text after the word; lines before it are
        // skipped.
        if (line.rfind("ready", 0) == 0) {
            ready_line_ = line;
            ready_ = true;
            break;
        }
    }
    // Kept open until stop() so the server's later output never meets a
    // closed pipe; tests that need its log pass -v and a file themselves.
    stdout_fd_ = out[0];
}

// Returns the status line first, then any listed lines. Failures on this side come back as a
// single line starting with "error:", so the result is never empty.
std::vector<std::string> ServerProcess::control(const std::string &command)
{
    std::vector<std::string> reply;
    if (control_fd_ < 0) {
        control_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zeroed, so copying one byte less than the array holds keeps the path terminated.
        std::strncpy(addr.sun_path, control_.c_str(), sizeof addr.sun_path - 1);
        if (connect(control_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(control_fd_);
            // Back to -1 so that the next command tries to connect again.
            control_fd_ = -1;
            reply.push_back("error: cannot connect to control socket");
            return reply;
        }
    }
    std::string msg = command + "\n";
    if (send(control_fd_, msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size())) {
        reply.push_back("error: control write failed");
        return reply;
    }
    std::string line;
    if (!read_line(control_fd_, line, 10000)) {
        reply.push_back("error: no reply");
        return reply;
    }
    reply.push_back(line);
    int n = 0;
    // Only these two commands are read as listings: "ok 3" is followed by three more lines, giving
    // four strings in all. Leaving them unread would make them the answer to the next command.
    if ((command == "frames" || command == "help") && std::sscanf(line.c_str(), "ok %d", &n) == 1) {
        for (int i = 0; i < n && read_line(control_fd_, line, 10000); i++)
            reply.push_back(line);
    }
    return reply;
}

void ServerProcess::close_stdout()
{
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
        stdout_fd_ = -1;
    }
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its relatives, or -1 when
// there is no child.
int ServerProcess::stop()
{
    if (control_fd_ >= 0) {
        close(control_fd_);
        control_fd_ = -1;
    }
    // Covers a failed fork and a second call, such as the destructor's after a test has stopped
    // the server. Passing -1 to kill would signal every process the user may signal.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Closed only after the child has been reaped, so the server can still write while it shuts
    // down.
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
        stdout_fd_ = -1;
    }
    return status;
}

ServerProcess::~ServerProcess()
{
    // The server goes first, since its sockets live in the directory removed next.
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}   // namespace vok::test

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/uio.h>

#include <chrono>

namespace vok::test {

RawClient::RawClient(const std::string &unix_path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, unix_path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        in_ = out_ = fd;
    } else if (fd >= 0) {
        close(fd);
    }
}

// Takes ownership of both descriptors: the destructor closes them.
RawClient::RawClient(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}

RawClient RawClient::tcp(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        return RawClient(fd, fd);
    if (fd >= 0)
        close(fd);
    // A failed connection gives a client with no descriptors, whose sends return false.
    return RawClient(-1, -1);
}

RawClient::RawClient(RawClient &&o) noexcept : in_(o.in_), out_(o.out_)
{
    // The source must give the descriptors up, or its destructor would close them under the new
    // owner.
    o.in_ = o.out_ = -1;
}

RawClient::~RawClient()
{
    if (in_ >= 0)
        close(in_);
    // A socket client holds the same number in both members, and it must be closed once.
    if (out_ >= 0 && out_ != in_)
        close(out_);
}

bool RawClient::send(const wire::Header &h, const void *payload, size_t n)
{
    unsigned char head[wire::kHeaderBytes];
    h.encode(head);
    iovec iov[2] = {{head, sizeof head}, {const_cast<void *>(payload), n}};
    size_t want = sizeof head + n, done = 0;
    int idx = 0;
    while (done < want) {
        ssize_t w = writev(out_, iov + idx, 2 - idx);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
        size_t k = static_cast<size_t>(w);
        // Steps past what a short write has sent. If the header and 3 payload bytes went out, the
        // header entry is used up, k is 3, and the payload entry then starts 3 bytes further on.
        // An empty payload is skipped here too.
        while (idx < 2 && k >= iov[idx].iov_len) {
            k -= iov[idx].iov_len;
            ++idx;
        }
        if (idx < 2) {
            iov[idx].iov_base = static_cast<char *>(iov[idx].iov_base) + k;
            iov[idx].iov_len -= k;
        }
    }
    return true;
}

bool RawClient::send_raw(const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write(out_, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool RawClient::recv_into(void *buf, size_t n, int timeout_ms)
{
    // The deadline is fixed once and each poll gets only the time left, so data trickling in
    // cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    return read_exact(in_, buf, n, [&] {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left < 0)
            return -1;
        pollfd pfd{in_, POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            return 0;
        // A timeout gives up, whereas the interrupted poll above returns 0 and makes read_exact
        // ask again.
        return r > 0 ? 1 : -1;
    });
}

// All or nothing: a partial block is dropped, and an empty vector means failure.
std::vector<unsigned char> RawClient::recv(size_t n, int timeout_ms)
{
    std::vector<unsigned char> buf(n);
    if (!recv_into(buf.data(), n, timeout_ms))
        buf.clear();
    return buf;
}

// True only if the whole wait passes without an event; data, end of stream or a poll error give
// false.
bool RawClient::silent(int timeout_ms)
{
    pollfd pfd{in_, POLLIN, 0};
    return poll(&pfd, 1, timeout_ms) == 0;
}

// Reads and discards whatever is still queued until the stream ends, so leftover replies do not
// hide the close.
bool RawClient::closed_by_server(int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char sink[4096];
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left < 0)
            return false;
        pollfd pfd{in_, POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(left));
        if (r <= 0)
            continue;
        ssize_t got = read(in_, sink, sizeof sink);
        // A reset counts as a close too: a peer that closes with unread input can cause one.
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
    }
}

namespace {
// One bit per frame, counted from 1: frame 1 gives 1, frame 3 gives 4.
int mask_of(int frame)
{
    return 1 << (frame - 1);
}
}   // namespace

bool RawClient::write_data(int frame, int x, int y, const std::vector<unsigned char> &bytes)
{
    // The count is the negated number of bytes: 100 bytes go out as -100.
    auto h = wire::make_header(wire::kPacked, wire::kMemory, -static_cast<int>(bytes.size()), x, y,
                               mask_of(frame), 0);
    return send(h, bytes.data(), bytes.size());
}

std::vector<unsigned char> RawClient::read_data(int frame, int x, int y, size_t n)
{
    auto h = wire::make_header(wire::kRead | wire::kPacked, wire::kMemory, -static_cast<int>(n), x, y,
                               mask_of(frame), 0);
    if (!send(h))
        return {};
    return recv(n);
}

bool RawClient::erase(int frame, int config)
{
    // Configurations count from 1 for callers and from 0 on the wire. Here the number goes in the
    // first argument, while write_wcs passes it in the last.
    return send(wire::make_header(config - 1, wire::kErase, 0, 0, 0, mask_of(frame), 0));
}

bool RawClient::select(int frame)
{
    uint16_t mask = static_cast<uint16_t>(mask_of(frame));
    // The frame mask travels as a two-byte payload in host byte order, not in the header as in the
    // calls above.
    return send(wire::make_header(0, wire::kFrameSelect, -1, 0, 0, 0, 0), &mask, 2);
}

bool RawClient::write_wcs(int frame, int config, std::string_view text)
{
    std::string body(text);
    // The terminating NUL is sent and counted: "abc" goes out as 4 bytes.
    body.push_back('\0');
    auto h = wire::make_header(wire::kPacked, wire::kWCS, -static_cast<int>(body.size()), 0, 0,
                               mask_of(frame), config - 1);
    return send(h, body.data(), body.size());
}

std::string RawClient::read_wcs(int frame)
{
    // Failures come back as text, so a failed comparison in a test shows which step went wrong.
    if (!send(wire::make_header(wire::kRead, wire::kWCS, 0, 0, 0, mask_of(frame), 0)))
        return "<send failed>";
    auto block = recv(wire::kWCSReply);
    if (block.empty())
        return "<no reply>";
    return std::string(reinterpret_cast<const char *>(block.data()));
}

bool RawClient::set_cursor(int x, int y, int wcs)
{
    return send(wire::make_header(0, wire::kCursor, 0, x, y, wcs, 0));
}

// Returns once the request is sent. The answer is fetched by cursor_reply(), which lets a test act
// in between.
bool RawClient::request_cursor(bool sample)
{
    return send(
        wire::make_header(sample ? wire::kRead | wire::kPacked : wire::kRead, wire::kCursor, 0, 0, 0, 0, 0));
}

std::string RawClient::cursor_reply(int timeout_ms)
{
    std::vector<unsigned char> block = recv(wire::kCursorReply, timeout_ms);
    if (block.empty())
        return "<no reply>";
    // Ends the string even when the reply fills the whole block.
    block.push_back(0);
    return std::string(reinterpret_cast<const char *>(block.data()));
}

}   // namespace vok::test
