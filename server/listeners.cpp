/*
 * Opens the descriptors a server polls for its clients: UNIX and TCP listening sockets and both
 * ends of a fifo pair. Sockets and fifos are opened non-blocking and close-on-exec. Each opener
 * checks its address or path first, then creates the descriptor, and on failure closes what it had
 * opened and leaves a message for the user in error.
 */
#include "listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vok::server {

namespace {

// Reads errno, so it has to run before a cleanup call such as close() can overwrite the cause.
std::string os_error(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool fill_unix_address(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    // The copy brings no terminator; the zeroed structure supplies it. That is why a path as long
    // as sun_path itself is refused: with 108 bytes, the longest accepted path has 107.
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Gives "daemon (uid 1)" when the password database knows the user, and plain "uid 1" when it does
// not or the record does not fit in buf.
std::string owner_name(uid_t uid)
{
    passwd pw, *res = nullptr;
    char buf[1024];
    std::string text = "uid " + std::to_string(uid);
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res)
        text = std::string(res->pw_name) + " (" + text + ")";
    return text;
}

// True when a server answers at path.
bool live_socket(const sockaddr_un &addr)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file outlives the process that bound it, and connecting to such a leftover fails,
    // so the result of connect() tells a live server from a stale file.
    bool live = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return live;
}

// A fifo at path, made when missing; refuses anything else found there.
bool ensure_fifo(const std::string &path, bool &made, std::string &error)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            error = path + " exists and is not a fifo";
            return false;
        }
        return true;
    }
    if (mkfifo(path.c_str(), 0600) != 0) {
        error = os_error("cannot make fifo " + path);
        return false;
    }
    // Set only when this call created the fifo, so the caller can remove its own fifos and leave
    // existing ones alone.
    made = true;
    return true;
}

}   // namespace

void set_nonblocking(int fd)
{
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

int open_unix_listener(const std::string &path, std::string &error)
{
    sockaddr_un addr;
    if (!fill_unix_address(path, addr)) {
        error = "socket path '" + path + "' is empty or too long";
        return -1;
    }
    struct stat st;
    // lstat() judges the path itself: a symbolic link is refused as not a socket instead of being
    // followed.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return -1;
        }
        // Someone else's socket in a shared directory (the per-user one in
        // /tmp): serving beside it, or replacing it, is not ours to do.
        if (st.st_uid != getuid() && st.st_uid != 0) {
            error = path + " is a socket owned by " + owner_name(st.st_uid) + ", not by you";
            return -1;
        }
        if (live_socket(addr)) {
            error = path + " is in use by a running server";
            return -1;
        }
        // bind() fails while the file exists, even a dead one, so it has to go first.
        unlink(path.c_str());   // stale: left by a server that died
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = os_error("socket");
        return -1;
    }
    // The per-user socket is for its user only.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // The umask belongs to the whole process, so it is restored at once, whether or not bind()
    // succeeded.
    umask(old);
    if (rc != 0 || listen(fd, 64) != 0) {
        error = os_error("cannot listen on " + path);
        close(fd);
        return -1;
    }
    return fd;
}

int open_inet_listener(const std::string &host, int &port, std::string &error)
{
    addrinfo hints{};
    // IPv4 only, which lets the bound address be read back into a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *res = nullptr;
    std::string service = std::to_string(port);
    int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (gai != 0 || !res) {
        error = "cannot resolve '" + host + "': " + gai_strerror(gai);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        freeaddrinfo(res);
        error = os_error("socket");
        return -1;
    }
    int one = 1;
    // Lets a restarted server bind again while connections of the previous one linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc = bind(fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (rc != 0 || listen(fd, 64) != 0) {
        error = os_error("cannot listen on " + host + ":" + service);
        close(fd);
        return -1;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len) == 0)
        port = ntohs(bound.sin_port);
    return fd;
}

bool open_fifo_pair(const std::string &in, const std::string &out, FifoPair &pair, std::string &error)
{
    if (!ensure_fifo(in, pair.made_in, error) || !ensure_fifo(out, pair.made_out, error))
        return false;
    // Reading end first: a client's non-blocking open of `out` for writing
    // succeeds only while it exists.
    pair.read_fd = open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails on a fifo without a reader, so this one depends on
    // read_fd being open already.
    if (pair.read_fd >= 0)
        pair.keep_fd = open(out.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Read-write, so the open never waits for a reader and a write never
    // meets a fifo without one.
    pair.write_fd = open(in.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pair.read_fd < 0 || pair.keep_fd < 0 || pair.write_fd < 0) {
        error = os_error("cannot open fifo pair " + in + ":" + out);
        for (int fd : {pair.read_fd, pair.keep_fd, pair.write_fd})
            if (fd >= 0)
                close(fd);
        // Closed numbers may be reused by later opens, so none are left in the pair.
        pair.read_fd = pair.keep_fd = pair.write_fd = -1;
        return false;
    }
    return true;
}

}   // namespace vok::server
