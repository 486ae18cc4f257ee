// A server that goes away in the middle of things: the client is told by
// a status, never killed, on every kind of connection.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

using vok::test::ServerProcess;
using vok::test::TempDir;

namespace {

std::string spec_of(const ServerProcess &s, const std::string &kind)
{
    std::istringstream words(s.ready_line());
    for (std::string w; words >> w;)
        if (w.rfind(kind + ":", 0) == 0)
            return w;
    return "";
}

ServerProcess::Options every_listener(const TempDir &dir)
{
    ServerProcess::Options o;
    o.dornrc = dir.write("dornrc", "1 1 2048 2048\n");
    o.extra = {"--inet", "0", "--fifo", dir.file("d1i") + ":" + dir.file("d1o")};
    return o;
}

struct Case {
    const char *kind;
    int sig;
};

const Case kCases[] = {
    {"fifo", SIGTERM}, {"fifo", SIGKILL}, {"unix", SIGTERM},
    {"unix", SIGKILL}, {"inet", SIGTERM}, {"inet", SIGKILL},
};

// Waits for a child for up to 20 s; false when it did not end.
bool wait_child(pid_t pid, int &status)
{
    for (int i = 0; i < 2000; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

TEST(DeadServer, StoppedMidDisplayTheClientGetsAStatus)
{
    for (const Case &c : kCases) {
        TempDir dir;
        ServerProcess server(every_listener(dir));
        ASSERT_TRUE(server.ready());
        std::string spec = spec_of(server, c.kind);
        ASSERT_FALSE(spec.empty());
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default disposition: a SIGPIPE that got through would
            // end this process.
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            close(started[0]);
            IMDPtr imd = imd_open(spec.data());
            if (!imd)
                _exit(4);
            std::vector<unsigned char> pix(2048 * 2048, 7);
            for (int i = 0; i < 100000; ++i) {
                if (imd_displayImage(imd, pix.data(), 2048, 2048, 1, 1, 0) != 0)
                    _exit(0);   // told, not killed
                if (i == 0 && write(started[1], "x", 1) != 1)
                    _exit(5);
            }
            _exit(3);   // the server never went away
        }
        close(started[1]);
        char x;
        ASSERT_EQ(read(started[0], &x, 1), 1) << c.kind;
        close(started[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(server.pid(), c.sig);
        int status = 0;
        ASSERT_TRUE(wait_child(child, status)) << c.kind << " " << strsignal(c.sig) << ": client hangs";
        EXPECT_FALSE(WIFSIGNALED(status))
            << c.kind << " " << strsignal(c.sig) << ": client killed by " << strsignal(WTERMSIG(status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.kind << " " << strsignal(c.sig) << ": exit " << WEXITSTATUS(status);
    }
}

TEST(DeadServer, CursorWaitEndsWithMinusOne)
{
    for (const Case &c : kCases) {
        TempDir dir;
        ServerProcess server(every_listener(dir));
        ASSERT_TRUE(server.ready());
        std::string spec = spec_of(server, c.kind);
        VOKPtr vok = vok_open(spec.data());
        ASSERT_NE(vok, nullptr) << c.kind;
        // The request has reached the server before it dies.
        ASSERT_EQ(vok_setCursor(vok, 1, 1, 1), 0);
        int got = 99;
        float x = 5, y = 5;
        int wcs = 5;
        char key = 'k';
        std::thread waiter([&] { got = vok_readCursor(vok, 0, &x, &y, &wcs, &key); });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kill(server.pid(), c.sig);
        waiter.join();
        EXPECT_EQ(got, -1) << c.kind << " " << strsignal(c.sig);
        EXPECT_EQ(static_cast<unsigned char>(key), 0xFF) << c.kind;
        vok_close(vok);
    }
}

}   // namespace
