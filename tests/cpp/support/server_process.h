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
    const std::string &dir() const { return dir_; }                 // private temp directory
    const std::string &socket_path() const { return socket_; }
    std::string spec() const { return "unix:" + socket_; }         // device specification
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

    static std::string binary();    // $VOK_SERVER, else the build's own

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

}  // namespace vok::test
