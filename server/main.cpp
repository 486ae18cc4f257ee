// vok-server: a headless display server.  Options, start-up and shutdown;
// the work is done by the event loop.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clients.h"
#include "common/fbtab.h"
#include "control.h"
#include "control_channel.h"
#include "event_loop.h"
#include "http_view.h"
#include "listeners.h"
#include "log.h"

using namespace vok::server;

namespace {

// The three lists keep command-line order, which is also the order of opening within each kind. An
// empty control, dornrc or http means the option was not given.
struct Options {
    std::vector<std::string> unix_paths;
    std::vector<std::string> inet;    // [ADDR:]PORT
    std::vector<std::string> fifos;   // IN:OUT
    std::string control, dornrc;
    std::string http;   // [ADDR:]PORT of the web view
    double timeout = 30;
};

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: vok-server [--unix PATH] [--inet [ADDR:]PORT] [--fifo IN:OUT]\n"
                 "                  [--control PATH] [--http [ADDR:]PORT] [--dornrc FILE]\n"
                 "                  [--timeout SECONDS] [-v]\n");
}

void help()
{
    usage(stdout);
    std::printf(
        "\n"
        "A headless display server: 16 frames of 8-bit pixels, kept in memory,\n"
        "served to vok clients over the display protocol.\n"
        "\n"
        "  --unix PATH          listen on a UNIX socket at PATH (mode 0600); a stale\n"
        "                       socket of yours is replaced, anything else refused\n"
        "  --inet [ADDR:]PORT   listen on TCP, on 127.0.0.1 unless ADDR is given;\n"
        "                       port 0 picks a free port (the ready line names it)\n"
        "  --fifo IN:OUT        serve a fifo pair named as clients name it\n"
        "                       (fifo:IN:OUT); missing fifos are made and removed\n"
        "  --control PATH       a UNIX socket for control commands, one a line\n"
        "                       (key, cursor, frames, snapshot, help, quit)\n"
        "  --http [ADDR:]PORT   serve the live web view on TCP, on 127.0.0.1 unless\n"
        "                       ADDR is given; the ready line ends with its URL,\n"
        "                       token included\n"
        "  --dornrc FILE        frame-buffer configurations from FILE, else the\n"
        "                       library's search ($dornrc, $DORNRC, $HOME/.dornrc,\n"
        "                       /usr/local/lib/dornrc, the built-in table)\n"
        "  --timeout SECONDS    how long a client may stall in the middle of a\n"
        "                       packet before it is disconnected (default 30)\n"
        "  -v, --verbose        log one line for each command to stderr\n"
        "  -h, --help           this text\n"
        "\n"
        "--unix, --inet and --fifo may be given more than once; without any of\n"
        "them the server listens on the per-user socket /tmp/.DORN<uid>.  Once\n"
        "every listener is open it prints one line beginning \"ready\" that lists\n"
        "them as device specifications.  SIGTERM, SIGINT or the control command\n"
        "quit end it.  Exit status: 0, or 1 when it cannot start, 2 for bad\n"
        "options.  See docs/vok-server.md.\n");
}

// Works from left to right and stops at the first bad option, which main() turns into exit status
// 2. Help exits on the spot, so options after it are not looked at.
bool parse_options(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like, so "--unix -v" names a socket "-v".
        // Advancing i here keeps the loop from reading the value as an option.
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
            help();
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
            // The test on *end rejects trailing text such as "30s", and !(timeout > 0) is written
            // that way round so that NaN fails as well as zero and negative numbers.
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
    // Only the three client listeners count here: with --control or --http alone, the per-user
    // socket is still opened.
    if (o.unix_paths.empty() && o.inet.empty() && o.fifos.empty())
        o.unix_paths.push_back("/tmp/.DORN" + std::to_string(getuid()));
    return true;
}

bool split_inet(const std::string &spec, std::string &host, int &port)
{
    size_t colon = spec.rfind(':');
    host = colon == std::string::npos ? "127.0.0.1" : spec.substr(0, colon);
    std::string p = colon == std::string::npos ? spec : spec.substr(colon + 1);
    // from_chars() stops at the first character it cannot use, so "80x" parses as 80 with end at
    // the x; comparing end with the end of the string is what refuses it.
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (host.empty())
        host = "127.0.0.1";
    return !p.empty() && ec == std::errc() && end == p.data() + p.size() && port >= 0 && port <= 65535;
}

// Global because a signal handler receives nothing but the signal number. The handler writes to
// [1] and the event loop watches [0].
int wake_pipe[2] = {-1, -1};

// A signal wrote to the wake pipe: the loop ends.
struct Wake : EventLoop::FileHandler {
    EventLoop &loop;
    explicit Wake(EventLoop &l) : loop(l) {}
    short interest(int) override { return POLLIN; }
    void on_ready(int, short) override { loop.stop(); }
};

// Keys pressed in a browser go in as the control channel's "key" does;
// then waiting cursor reads are answered.
struct WebKeys : EventLoop::FileHandler {
    WebView &view;
    State &state;
    Clients &clients;
    WebKeys(WebView &v, State &s, Clients &c) : view(v), state(s), clients(c) {}
    short interest(int) override { return POLLIN; }
    void on_ready(int, short) override
    {
        // One bad line is logged and the rest still run. Delivery waits until the whole batch has
        // been carried out.
        for (const std::string &line : view.take_keys()) {
            ControlReply r = control_command(state, line);
            if (r.text.rfind("ok", 0) != 0)
                log_error("web view: %s: %s", line.c_str(), r.text.c_str());
        }
        clients.deliver_keys();
    }
};

// Runs at an arbitrary point of the program, so it does no more than an async-signal-safe write().
// errno is put back because the interrupted code may be about to test it. A full pipe makes the
// write fail without harm, since the bytes already there wake the loop.
void on_signal(int)
{
    int saved = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &c, 1);
    errno = saved;
}

bool install_signals()
{
    // The pipe has to exist before the handlers are installed. Being non-blocking, it cannot hang
    // the handler.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A dead client or a closed stdout must never end the server.
    signal(SIGPIPE, SIG_IGN);
    // A file size limit makes a snapshot fail with an error, not the server.
    signal(SIGXFSZ, SIG_IGN);
    return true;
}

}   // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!parse_options(argc, argv, opt))
        return 2;
    // Done before the first listener opens: a signal during start-up leaves its byte in the pipe,
    // and the loop finds it once running, so the normal clean-up still takes place.
    if (!install_signals()) {
        log_error("cannot make wake-up pipe: %s", std::strerror(errno));
        return 1;
    }

    FBTab entries[MAX_FBCONFIG];
    FBTab *table[MAX_FBCONFIG];
    // The loaders take an array of pointers, so each one is aimed at storage in main's own frame,
    // which lasts until main() returns.
    for (int i = 0; i < MAX_FBCONFIG; ++i)
        table[i] = &entries[i];
    if (!opt.dornrc.empty()) {
        // A file named on the command line must load, so failure here ends the start; without one,
        // the library's own search is used.
        if (vok::fbtab::load_path(table, opt.dornrc.c_str(), 0) != 0) {
            log_error("cannot read configuration file %s: %s", opt.dornrc.c_str(), std::strerror(errno));
            return 1;
        }
    } else {
        vok::fbtab::load(table, 0);
    }

    // Locals are destroyed in reverse order, so this sequence matters: control goes before the
    // clients its callback refers to, and both go before the loop and the state they were built
    // on.
    State state{FrameStore(table), Cursor()};
    EventLoop loop;
    Clients clients(loop, state, opt.timeout);
    ControlChannel control(loop, state, [&clients] { clients.deliver_keys(); });
    Wake wake(loop);
    loop.add_file(wake_pipe[0], &wake);

    std::vector<std::string> made;   // socket files and fifos to remove at the end
    std::vector<int> fds;
    std::string ready = "ready";
    // Undoes a partial start by removing the files recorded so far. The result is main's exit
    // status, hence "return fail(...)".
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
        // Recorded straight after opening, so that a failure in any later step removes the file.
        made.push_back(path);
        fds.push_back(fd);
        clients.add_listener(fd, "unix");
        ready += " unix:" + path;
    }
    for (auto &spec : opt.inet) {
        std::string host;
        int port = 0;
        if (!split_inet(spec, host, port))
            return fail("bad --inet '" + spec + "' (want [ADDR:]PORT)");
        // port goes in as requested and comes back as bound: with --inet 0 the ready line might
        // read inet:40123:127.0.0.1.
        int fd = open_inet_listener(host, port, err);
        if (fd < 0)
            return fail(err);
        fds.push_back(fd);
        clients.add_listener(fd, "inet");
        // In the clients' own form: inet:PORT:HOST.
        ready += " inet:" + std::to_string(port) + ":" + host;
    }
    for (auto &spec : opt.fifos) {
        // Splits at the first colon, so IN cannot contain one but OUT can: "a:b:c" gives "a" and
        // "b:c". A missing colon or an empty half is refused.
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
        // keep_fd is recorded only for closing at the end; the clients object gets the other two.
        fds.insert(fds.end(), {pair.read_fd, pair.keep_fd, pair.write_fd});
        clients.add_fifo(pair.read_fd, pair.write_fd);
        ready += " fifo:" + in + ":" + out;
    }
    if (!opt.control.empty()) {
        // The same opener as for display sockets, so the same rules on stale, foreign and live
        // sockets apply to the control path.
        int fd = open_unix_listener(opt.control, err);
        if (fd < 0)
            return fail(err);
        made.push_back(opt.control);
        fds.push_back(fd);
        control.add_listener(fd);
        ready += " control:" + opt.control;
    }

    // Made after the loop and the state, so that it stops before they go.
    std::unique_ptr<WebView> view;
    // Declared after view, so it is destroyed first: it holds a reference to the WebView.
    std::unique_ptr<WebKeys> web_keys;
    if (!opt.http.empty()) {
        std::string host;
        int port = 0;
        if (!split_inet(opt.http, host, port))
            return fail("bad --http '" + opt.http + "' (want [ADDR:]PORT)");
        view = std::make_unique<WebView>(state.frames);
        if (!view->start(host, port, err))
            return fail(err);
        web_keys = std::make_unique<WebKeys>(*view, state, clients);
        loop.add_file(view->wake_fd(), web_keys.get());
        ready += " " + view->url();
    }

    // Printed only once every listener is open, so a script that waits for this line can connect
    // at once. The flush matters when stdout is a pipe or a file, which stdio buffers in blocks.
    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);

    bool ran = loop.run();
    // "quit": its reply goes out before the server ends.
    control.flush_all();

    // The paths go while the listeners are still open. Were they closed first, another server
    // could take a path for stale and bind it, and this loop would then remove the new server's
    // socket.
    for (auto &p : made)
        unlink(p.c_str());
    for (int fd : fds)
        close(fd);
    return ran ? 0 : 1;
}
