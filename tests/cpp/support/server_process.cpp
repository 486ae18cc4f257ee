#include "support/server_process.h"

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
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line.push_back(c);
    }
}

}  // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &contents) const
{
    std::string p = file(name);
    std::ofstream(p, std::ios::binary) << contents;
    return p;
}

std::string ServerProcess::binary()
{
    if (const char *env = std::getenv("VOK_SERVER"); env && *env)
        return env;
#ifdef VOK_SERVER_PATH
    return VOK_SERVER_PATH;
#else
    return "vok-server";
#endif
}

ServerProcess::ServerProcess() { start(Options{}); }
ServerProcess::ServerProcess(Options opts) { start(opts); }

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
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    while (read_line(out[0], line, 10000)) {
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

std::vector<std::string> ServerProcess::control(const std::string &command)
{
    std::vector<std::string> reply;
    if (control_fd_ < 0) {
        control_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, control_.c_str(), sizeof addr.sun_path - 1);
        if (connect(control_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(control_fd_);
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
    if (command == "frames" && std::sscanf(line.c_str(), "ok %d", &n) == 1) {
        for (int i = 0; i < n && read_line(control_fd_, line, 10000); i++)
            reply.push_back(line);
    }
    return reply;
}

int ServerProcess::stop()
{
    if (control_fd_ >= 0) {
        close(control_fd_);
        control_fd_ = -1;
    }
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
        stdout_fd_ = -1;
    }
    return status;
}

ServerProcess::~ServerProcess()
{
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace vok::test
