// Runs the real vok-server on private socket paths for one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vok::test {

class ServerProcess {
public:
    struct Options {
        std::string dornrc;               // --dornrc FILE, when not empty
        std::vector<std::string> extra;   // further command-line arguments
        bool unix_socket = true;          // listen on <dir>/display
    };

    ServerProcess();
    explicit ServerProcess(Options opts);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    bool ready() const { return ready_; }
    const std::string &dir() const { return dir_; }   // private temp directory
    const std::string &socket_path() const { return socket_; }
    std::string spec() const { return "unix:" + socket_; }   // device specification
    const std::string &control_path() const { return control_; }
    const std::string &ready_line() const { return ready_line_; }
    pid_t pid() const { return pid_; }

    // One control command; returns the reply's lines (the first begins
    // "ok" or "error"; "frames" adds one line a frame).
    std::vector<std::string> control(const std::string &command);
    // The first reply line only.
    std::string control1(const std::string &command) { return control(command).at(0); }

    // Stops the server (SIGTERM) and returns its exit status.
    int stop();

    // Closes the pipe the server's stdout goes to.
    void close_stdout();

    static std::string binary();   // $VOK_SERVER, else the build's own

private:
    void start(const Options &opts);
    std::string dir_, socket_, control_, ready_line_;
    pid_t pid_ = -1;
    int control_fd_ = -1;
    int stdout_fd_ = -1;
    bool ready_ = false;
};

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &contents) const;

private:
    std::string path_;
};

}   // namespace vok::test

#include <cstddef>
#include <string_view>

#include "common/packet.h"

namespace vok::test {

// A client that speaks the wire protocol in raw packets, for driving the
// server without the library.
class RawClient {
public:
    static constexpr int kWait = 5000;   // ms a reply may take

    explicit RawClient(const std::string &unix_path);   // connects; check connected()
    RawClient(int in_fd, int out_fd);                   // takes both descriptors
    static RawClient tcp(int port);                     // 127.0.0.1:port
    ~RawClient();
    RawClient(RawClient &&other) noexcept;
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return out_ >= 0; }

    // Header and payload in one writev.
    bool send(const wire::Header &h, const void *payload = nullptr, size_t n = 0);
    bool send_raw(const void *data, size_t n);
    // Exactly n bytes within timeout_ms; empty on end of stream or timeout.
    std::vector<unsigned char> recv(size_t n, int timeout_ms = kWait);
    bool recv_into(void *buf, size_t n, int timeout_ms = kWait);
    // True when nothing arrives within timeout_ms.
    bool silent(int timeout_ms);
    // True when the server ends the stream within timeout_ms.
    bool closed_by_server(int timeout_ms = kWait);

    // Commands as the library sends them, frame numbers 1..16.
    bool write_data(int frame, int x, int y, const std::vector<unsigned char> &bytes);
    std::vector<unsigned char> read_data(int frame, int x, int y, size_t n);
    bool erase(int frame, int config);
    bool select(int frame);
    bool write_wcs(int frame, int config, std::string_view text);   // NUL added
    std::string read_wcs(int frame);                                // the 320-byte block up to its NUL
    bool set_cursor(int x, int y, int wcs);
    bool request_cursor(bool sample);                   // the reply is left for cursor_reply()
    std::string cursor_reply(int timeout_ms = kWait);   // 160-byte block up to its NUL

private:
    int in_ = -1, out_ = -1;
};

}   // namespace vok::test
