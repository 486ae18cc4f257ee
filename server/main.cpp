// vok-server: a headless display server.  Options, start-up and shutdown;
// the work is done by the event loop.

#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/fbtab.h"
#include "control.h"
#include "event_loop.h"
#include "http_view.h"
#include "listeners.h"
#include "log.h"

using namespace vok::server;

namespace {

struct Options {
    std::vector<std::string> unix_paths;
    std::vector<std::string> inet;     // [ADDR:]PORT
    std::vector<std::string> fifos;    // IN:OUT
    std::string control, dornrc;
    std::string http;                  // [ADDR:]PORT of the web view
    double timeout = 30;
};

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: vok-server [--unix PATH] [--inet [ADDR:]PORT] [--fifo IN:OUT]\n"
                 "                  [--control PATH] [--http [ADDR:]PORT] [--dornrc FILE]\n"
                 "                  [--timeout SECONDS] [-v]\n");
}

bool parse_options(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vok-server: %s needs a value\n", a.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--unix" || a == "--inet" || a == "--fifo") {
            if (!value(v))
                return false;
            (a == "--unix" ? o.unix_paths : a == "--inet" ? o.inet : o.fifos).push_back(v);
        } else if (a == "--control") {
            if (!value(o.control))
                return false;
        } else if (a == "--http") {
            if (!value(o.http))
                return false;
        } else if (a == "--dornrc") {
            if (!value(o.dornrc))
                return false;
        } else if (a == "--timeout") {
            if (!value(v))
                return false;
            char *end = nullptr;
            o.timeout = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.timeout > 0) || o.timeout > 1e6) {
                std::fprintf(stderr, "vok-server: bad timeout '%s'\n", v.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "vok-server: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return false;
        }
    }
    if (o.unix_paths.empty() && o.inet.empty() && o.fifos.empty())
        o.unix_paths.push_back("/tmp/.DORN" + std::to_string(getuid()));
    return true;
}

bool split_inet(const std::string &spec, std::string &host, int &port)
{
    size_t colon = spec.rfind(':');
    host = colon == std::string::npos ? "127.0.0.1" : spec.substr(0, colon);
    std::string p = colon == std::string::npos ? spec : spec.substr(colon + 1);
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (host.empty())
        host = "127.0.0.1";
    return !p.empty() && ec == std::errc() && end == p.data() + p.size() && port >= 0 && port <= 65535;
}

int wake_pipe[2] = {-1, -1};

void on_signal(int)
{
    int saved = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &c, 1);
    errno = saved;
}

bool install_signals()
{
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A dead client or a closed stdout must never end the server.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!parse_options(argc, argv, opt))
        return 2;
    if (!install_signals()) {
        log_error("cannot make wake-up pipe: %s", std::strerror(errno));
        return 1;
    }

    FBTab entries[MAX_FBCONFIG];
    FBTab *table[MAX_FBCONFIG];
    for (int i = 0; i < MAX_FBCONFIG; ++i)
        table[i] = &entries[i];
    if (!opt.dornrc.empty()) {
        if (vok::fbtab::load_path(table, opt.dornrc.c_str(), 0) != 0) {
            log_error("cannot read configuration file %s: %s", opt.dornrc.c_str(), std::strerror(errno));
            return 1;
        }
    } else {
        vok::fbtab::load(table, 0);
    }

    State state{FrameStore(table), Cursor()};
    EventLoop loop(state, opt.timeout);

    std::vector<std::string> made;   // socket files and fifos to remove at the end
    std::vector<int> fds;
    std::string ready = "ready";
    auto fail = [&](const std::string &what) {
        log_error("%s", what.c_str());
        for (auto &p : made)
            unlink(p.c_str());
        return 1;
    };
    std::string err;
    for (auto &path : opt.unix_paths) {
        int fd = open_unix_listener(path, err);
        if (fd < 0)
            return fail(err);
        made.push_back(path);
        fds.push_back(fd);
        loop.add_listener(fd, "unix");
        ready += " unix:" + path;
    }
    for (auto &spec : opt.inet) {
        std::string host;
        int port = 0;
        if (!split_inet(spec, host, port))
            return fail("bad --inet '" + spec + "' (want [ADDR:]PORT)");
        int fd = open_inet_listener(host, port, err);
        if (fd < 0)
            return fail(err);
        fds.push_back(fd);
        loop.add_listener(fd, "inet");
        // In the clients' own form: inet:PORT:HOST.
        ready += " inet:" + std::to_string(port) + ":" + host;
    }
    for (auto &spec : opt.fifos) {
        size_t colon = spec.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == spec.size())
            return fail("bad --fifo '" + spec + "' (want IN:OUT)");
        std::string in = spec.substr(0, colon), out = spec.substr(colon + 1);
        FifoPair pair;
        if (!open_fifo_pair(in, out, pair, err))
            return fail(err);
        if (pair.made_in)
            made.push_back(in);
        if (pair.made_out)
            made.push_back(out);
        fds.insert(fds.end(), {pair.read_fd, pair.keep_fd, pair.write_fd});
        loop.add_fifo(pair.read_fd, pair.write_fd);
        ready += " fifo:" + in + ":" + out;
    }
    if (!opt.control.empty()) {
        int fd = open_unix_listener(opt.control, err);
        if (fd < 0)
            return fail(err);
        made.push_back(opt.control);
        fds.push_back(fd);
        loop.add_control_listener(fd);
        ready += " control:" + opt.control;
    }

    // Declared after the loop, so that it stops before the state goes.
    std::unique_ptr<WebView> view;
    if (!opt.http.empty()) {
        std::string host;
        int port = 0;
        if (!split_inet(opt.http, host, port))
            return fail("bad --http '" + opt.http + "' (want [ADDR:]PORT)");
        view = std::make_unique<WebView>(state.frames);
        if (!view->start(host, port, err))
            return fail(err);
        // Key presses in a browser go in as the control channel's "key".
        loop.add_handler(view->wake_fd(), [&state, &view] {
            for (const std::string &line : view->take_keys()) {
                bool quit = false;
                std::string reply = control_command(state, line, quit);
                if (reply.rfind("ok", 0) != 0)
                    log_error("web view: %s: %s", line.c_str(), reply.c_str());
            }
        });
        ready += " " + view->url();
    }

    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);

    loop.run(wake_pipe[0]);

    for (auto &p : made)
        unlink(p.c_str());
    for (int fd : fds)
        close(fd);
    return 0;
}
