// The places clients reach the server: UNIX and TCP listening sockets and
// a fifo pair.  Each opener returns -1 (or false) and sets `error` on
// failure.
#pragma once

#include <string>

namespace vok::server {

// Binds a UNIX socket at path, replacing a stale socket file but refusing
// one a live server still answers on, and anything that is not a socket.
int open_unix_listener(const std::string &path, std::string &error);

// Binds host:port (a numeric address or a host name); port 0 picks a free
// one, reported back through `port`.
int open_inet_listener(const std::string &host, int &port, std::string &error);

struct FifoPair {
    int read_fd = -1;    // the fifo clients write (their output)
    int keep_fd = -1;    // a write end of it, so clients leaving is no EOF
    int write_fd = -1;   // the fifo clients read (their input)
    bool made_in = false, made_out = false;
};

// `in` and `out` as the clients name them: they read `in` and write `out`.
bool open_fifo_pair(const std::string &in, const std::string &out, FifoPair &pair, std::string &error);

void set_nonblocking(int fd);

}   // namespace vok::server
