// vok-server's control channel against hostile or careless input: odd
// white space, snapshot targets that are not plain files, a full disk,
// large snapshots, and control clients that never read.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

using vok::test::RawClient;
using vok::test::ServerProcess;
using vok::test::TempDir;
namespace wire = vok::wire;

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool png_file(const std::string &path)
{
    return slurp(path).rfind("\x89PNG", 0) == 0;
}

long rss_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A control connection of the test's own, for what the fixture's
// one-command-at-a-time helper cannot do.
struct ControlConn {
    int fd = -1;
    explicit ControlConn(const std::string &path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~ControlConn()
    {
        if (fd >= 0)
            close(fd);
    }
    bool ready(int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    // Everything until the server closes the stream, or ms pass quietly.
    std::string read_all(int ms = 10000)
    {
        std::string text;
        char buf[65536];
        while (ready(ms)) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        return text;
    }
};

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ControlSafety, NoLineEndsTheServer)
{
    TempDir dir;
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    const std::string png = dir.file("vt.png");
    struct Case {
        std::string line;
        const char *reply;   // beginning of the first reply line
    };
    const Case cases[] = {
        {"snapshot 1\v" + png, "ok"},
        {"snapshot\v1\f" + png + "\v", "ok"},
        {"snapshot 1\v", "error"},
        {"snapshot 1 \v\f", "error"},
        {"key\v1\v2\vq", "ok"},
        {"cursor\f3 4", "ok"},
        {"\v", "error"},
        {"\f \t", "error"},
        {"frames\f", "ok"},
        {std::string("key 1 2 ") + '\0', "ok"},   // a NUL is one character too
        {"snapshot 99999999999999999999 " + png, "error"},
        {"key 1e400 2 q", "error"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> reply = server.control(c.line);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0].rfind(c.reply, 0), 0u)
            << "line " << testing::PrintToString(c.line) << " -> " << reply[0];
        ASSERT_EQ(kill(server.pid(), 0), 0) << "server gone after " << testing::PrintToString(c.line);
    }
    EXPECT_TRUE(png_file(png));
}

TEST(ControlSafety, HelpListsEveryCommand)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    std::vector<std::string> reply = server.control("help");
    ASSERT_GE(reply.size(), 2u);
    int n = 0;
    ASSERT_EQ(std::sscanf(reply[0].c_str(), "ok %d", &n), 1);
    EXPECT_EQ(reply.size(), size_t(n) + 1);
    std::string all;
    for (const std::string &l : reply)
        all += l + "\n";
    for (const char *cmd : {"key X Y K", "cursor X Y", "frames", "snapshot FRAME FILE", "help", "quit"})
        EXPECT_NE(all.find(cmd), std::string::npos) << cmd;
    // The unknown command points there.
    EXPECT_NE(server.control1("bogus").find("help"), std::string::npos);
}

TEST(ControlSafety, SnapshotTargets)
{
    TempDir dir;
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    // A symlink at the name is replaced; what it pointed at stays.
    const std::string victim = dir.write("victim", "precious");
    const std::string link = dir.file("link.png");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(server.control1("snapshot 1 " + link), "ok");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(png_file(link));
    EXPECT_EQ(slurp(victim), "precious");

    // Refused at once, nothing made.
    const std::string fifo = dir.file("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string subdir = dir.file("sub");
    ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
    struct Case {
        std::string file;
        const char *says;
    };
    const Case refused[] = {
        {fifo, "not a regular file"},
        {subdir, "not a regular file"},
        {"relative.png", "absolute"},
        {"./x.png", "absolute"},
        {dir.file("no/such/dir.png"), "No such file"},
    };
    for (const Case &c : refused) {
        std::string reply = server.control1("snapshot 1 " + c.file);
        EXPECT_EQ(reply.rfind("error", 0), 0u) << c.file << " -> " << reply;
        EXPECT_NE(reply.find(c.says), std::string::npos) << c.file << " -> " << reply;
    }
    struct stat fst;
    ASSERT_EQ(lstat(fifo.c_str(), &fst), 0);
    EXPECT_TRUE(S_ISFIFO(fst.st_mode));
    // Only what the test made is there: no temporary files left behind.
    EXPECT_EQ(entries(dir.path()).size(), 4u);
}

TEST(ControlSafety, AFailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    // As a full disk would: the server's writes past a few KiB fail (the
    // limit is inherited; the hard limit stays).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small{8192, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ServerProcess server;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_TRUE(server.ready());
    RawClient client(server.socket_path());
    std::vector<unsigned char> noise(512 * 512);
    unsigned v = 1;
    for (auto &b : noise)
        b = static_cast<unsigned char>((v = v * 1103515245 + 12345) >> 16);
    for (int y = 0; y < 512; y += 32)
        ASSERT_TRUE(client.write_data(1, 0, y, {noise.begin() + y * 512, noise.begin() + (y + 32) * 512}));
    ASSERT_EQ(client.read_data(1, 0, 0, 4).size(), 4u);
    const std::string png = dir.write("frame.png", "the old snapshot");
    std::string reply = server.control1("snapshot 1 " + png);
    EXPECT_EQ(reply.rfind("error", 0), 0u) << reply;
    EXPECT_EQ(slurp(png), "the old snapshot");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"frame.png"});
    EXPECT_EQ(server.control1("frames"), "ok 1");
}

TEST(ControlSafety, ALargeSnapshotDoesNotHoldUpDisplayClients)
{
    TempDir dir;
    ServerProcess::Options o;
    o.dornrc = dir.write("dornrc", "1 1 2048 2048\n");
    ServerProcess server(o);
    ASSERT_TRUE(server.ready());
    RawClient client(server.socket_path());
    // Noise, so that encoding takes its time.
    std::vector<unsigned char> block(16384);
    unsigned v = 7;
    for (int y = 0; y < 2048; y += 8) {
        for (auto &b : block)
            b = static_cast<unsigned char>((v = v * 1103515245 + 12345) >> 16);
        ASSERT_TRUE(client.write_data(1, 0, y, block));
    }
    ASSERT_EQ(client.read_data(1, 0, 2040, 16384), block);

    ControlConn ctl(server.control_path());
    ASSERT_GE(ctl.fd, 0);
    const std::string png = dir.file("big.png");
    const std::string cmd = "snapshot 1 " + png + "\nframes\n";
    ASSERT_EQ(write(ctl.fd, cmd.data(), cmd.size()), ssize_t(cmd.size()));
    // Display clients are answered while the frame is encoded, and the
    // control client's replies stay in order.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(client.read_data(1, 0, 2040, 16384), block);
    EXPECT_FALSE(ctl.ready(0)) << "snapshot finished before the reads: the test shows nothing";
    shutdown(ctl.fd, SHUT_WR);
    std::string replies = ctl.read_all(60000);
    EXPECT_EQ(replies.rfind("ok\nok 1\n", 0), 0u) << replies;
    EXPECT_TRUE(png_file(png));
}

TEST(ControlSafety, AControlClientThatNeverReadsIsBounded)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    ControlConn greedy(server.control_path());
    ASSERT_GE(greedy.fd, 0);
    EXPECT_EQ(server.control1("frames"), "ok 0");
    const long before = rss_kib(server.pid());
    // Each help answer is some 600 bytes: 30000 of them unbounded would be
    // 18 MB.  Send what the socket takes without blocking.
    std::string lines;
    for (int i = 0; i < 30000; ++i)
        lines += "help\n";
    size_t sent = 0;
    while (sent < lines.size()) {
        ssize_t n = send(greedy.fd, lines.data() + sent, lines.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    sent -= sent % 5;
    usleep(300 * 1000);
#if !defined(__SANITIZE_ADDRESS__)
    // (Under AddressSanitizer freed memory stays resident in its quarantine.)
    EXPECT_LT(rss_kib(server.pid()) - before, 6 * 1024) << "KiB grown";
#endif
    // Others are still answered.
    EXPECT_EQ(server.control1("frames"), "ok 0");
    // And the greedy one gets every answer once it reads.
    if (sent < lines.size()) {
        ASSERT_EQ(write(greedy.fd, "help\n", 5), 5);   // whole lines only
    }
    shutdown(greedy.fd, SHUT_WR);
    std::string replies = greedy.read_all();
    EXPECT_EQ(count(replies, "ok 7\n"), sent / 5 + (sent < lines.size() ? 1 : 0));
}

}   // namespace
