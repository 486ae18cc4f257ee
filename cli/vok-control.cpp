// vok-control: sends control lines to a running vok-server and prints the
// replies.  Exit status 1 when any reply is an error, 2 when the server
// could not be reached or the command line is wrong.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// The command lines are gathered in full before the socket is opened, so a malformed command ends
// the program with nothing sent. main then connects, sends all lines at once and closes its
// sending side. Replies are copied to stdout as they arrive and also kept, because the exit status
// comes from scanning them line by line at the end.
void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: vok-control SOCKET [COMMAND...]\n"
                 "\n"
                 "Sends each COMMAND as one line to the control socket SOCKET of a\n"
                 "running vok-server (the path given to its --control option; the\n"
                 "control:PATH form of its ready line is taken too), then prints every\n"
                 "reply.  Without COMMANDs the lines are read from standard input.\n"
                 "Quote a command that has blanks in it:\n"
                 "\n"
                 "    vok-control /tmp/disp.ctl frames 'snapshot 1 /tmp/m51.png' 'key 256 256 q'\n"
                 "\n"
                 "'vok-control SOCKET help' lists the server's commands.\n"
                 "Exit status: 0 when every reply is ok, 1 when one is an error,\n"
                 "2 when the server cannot be reached.\n");
}

// send may take only part of the text, so the loop goes on from where it stopped, and it retries
// after a signal. MSG_NOSIGNAL turns a closed peer into an ordinary error that the caller can
// print, where SIGPIPE would end the program. Empty text succeeds without a call.
bool send_all(int fd, const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    std::string path = argv[1];
    // Drops the 8-character prefix: "control:/tmp/disp.ctl" becomes "/tmp/disp.ctl".
    if (path.rfind("control:", 0) == 0)
        path.erase(0, 8);

    std::string lines;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            // An embedded newline would reach the server as two commands, so it is refused before
            // anything is sent.
            if (std::strchr(argv[i], '\n')) {
                std::fprintf(stderr, "vok-control: a command is one line: %s\n", argv[i]);
                return 2;
            }
            lines += std::string(argv[i]) + "\n";
        }
    } else {
        // getline strips the newline and the loop puts it back, so a last line that lacks one is
        // still sent complete.
        for (std::string line; std::getline(std::cin, line);)
            lines += line + "\n";
    }

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the memcpy below copies along with
    // it; a longer one would overrun sun_path.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "vok-control: bad socket path '%s'\n", path.c_str());
        return 2;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr,
                     "vok-control: cannot connect to '%s': %s\n"
                     "Is a vok-server running with --control %s?\n",
                     path.c_str(), std::strerror(errno), path.c_str());
        return 2;
    }
    // All lines, then the end of our side: the server answers every line
    // and then ends the stream, so no reply is waited for by guesswork.
    if (!send_all(fd, lines)) {
        std::fprintf(stderr, "vok-control: cannot send to '%s': %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    // Only the sending half is closed; the socket stays open for reading the replies.
    shutdown(fd, SHUT_WR);

    std::string replies;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        replies.append(buf, static_cast<size_t>(n));
        std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
    }
    bool failed = false;
    // Steps from line start to line start. For "ok\nerror x\n" it tests positions 0 and 3, then
    // stops at 11, the end. The break on a last line without a newline is essential: find would
    // return npos, and npos + 1 wraps to 0, restarting the scan forever.
    for (size_t at = 0; at < replies.size(); at = replies.find('\n', at) + 1) {
        if (replies.compare(at, 5, "error") == 0)
            failed = true;
        if (replies.find('\n', at) == std::string::npos)
            break;
    }
    close(fd);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
