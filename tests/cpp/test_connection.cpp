// Display connections: the device specification parser, real listeners of every
// kind, the default search, refusals, and servers that went away.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display_test_util.h"
#include "support/packet_recorder.h"
#include "support/server_process.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::EnvOverride;
using vok::test::TempDir;

namespace {

std::string uid_text()
{
    return std::to_string(getuid());
}

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_DFL);
        imd_setDebug(0);
        com_setDebug(0);
        // No configuration file, so the table load stays quiet apart from its warning.
        env_.set("dornrc", std::nullopt);
        env_.set("DORNRC", home_.write("dornrc", "1 2 512\n"));
    }
    void TearDown() override { imd_setDebug(0); }
    TempDir home_;
    EnvOverride env_;
};

// imd_open at debug level 1, with what it printed on stdout and stderr.
struct TracedOpen {
    IMDPtr imd = nullptr;
    std::string out, err;
};

TracedOpen open_traced(char *spec)
{
    TracedOpen t;
    Capture e(2);
    Capture o(1);
    imd_setDebug(1);
    t.imd = imd_open(spec);
    imd_setDebug(0);
    t.out = o.text();
    t.err = e.text();
    return t;
}

// A listening UNIX socket at path.
int unix_listener(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Accepts one client and reads one 16-byte header from it.
bool accept_header(int listener, unsigned char head[16])
{
    int c = accept(listener, nullptr, nullptr);
    if (c < 0)
        return false;
    size_t got = 0;
    while (got < 16) {
        ssize_t n = read(c, head + got, 16 - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(c);
    return got == 16;
}

TEST(FieldScanner, Fields)
{
    struct Case {
        std::string text;
        std::string field;
        int consumed;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"abc:def", "abc", 4, "def"}, {"  \tx", "x", 1, ""},
        {":tail", "", 1, "tail"},     {"", "", 0, ""},
        {"   ", "", 0, ""},           {std::string(300, 'p') + ":q", std::string(255, 'p'), 301, "q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        std::string text = c.text;
        char *pos = text.data();
        char field[300];
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(imd_getstr(&pos, field, 256), c.consumed);
        EXPECT_EQ(std::string(field), c.field);
        EXPECT_EQ(std::string(pos), c.rest);
    }
    // A small field buffer is never overrun.
    std::string text = "abcdefgh";
    char *pos = text.data();
    char small[4];
    EXPECT_EQ(imd_getstr(&pos, small, sizeof small), 8);
    EXPECT_STREQ(small, "abc");
}

TEST(SpecificationParser, Forms)
{
    struct Case {
        std::string spec;
        int domain;
        std::string a, b;   // unix path, or the two fifo paths
        int port;           // host order
        const char *host;
    };
    const std::string uid = uid_text();
    const std::vector<Case> cases = {
        {"inet:5137", IMD_INET, "", "", 5137, "127.0.0.1"},
        {"inet:5137:", IMD_INET, "", "", 5137, "127.0.0.1"},
        {"inet: 5137", IMD_INET, "", "", 5137, "127.0.0.1"},
        {"inet:5137:10.1.2.3", IMD_INET, "", "", 5137, "10.1.2.3"},
        {"inet:5137:localhost", IMD_INET, "", "", 5137, "127.0.0.1"},
        {"inet::somehost", 1, "", "", 0, nullptr},
        {"inet:no-such-service-here", 1, "", "", 0, nullptr},
        {"inet:5137:1.2.3.x", 1, "", "", 0, nullptr},
        {"inet:5137:no-such-host.invalid", 1, "", "", 0, nullptr},
        {"inet:70000", 1, "", "", 0, nullptr},
        {"inet:", 1, "", "", 0, nullptr},
        {"fifo:/a", 1, "", "", 0, nullptr},
        {"fifo::/b", IMD_FIFO, "", "/b", 0, nullptr},
        {"fifo:/dev/dorn1i:/dev/dorn1o", IMD_FIFO, "/dev/dorn1i", "/dev/dorn1o", 0, nullptr},
        {"unix:/tmp/.DORN%d", IMD_UNIX, "/tmp/.DORN" + uid, "", 0, nullptr},
        {"unix:/x/%d/%d", IMD_UNIX, "/x/" + uid + "/" + uid, "", 0, nullptr},
        {"unix:", 1, "", "", 0, nullptr},
        {"unix:/" + std::string(300, 'p'), 1, "", "", 0, nullptr},   // would be cut short
        {"tcp:5137", 1, "", "", 0, nullptr},
        {"unix:/" + std::string(600, 'p'), 1, "", "", 0, nullptr},   // longer than 511
        {"unix:/" + std::string(200, '%'), IMD_UNIX, "/" + std::string(200, '%'), "", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec.substr(0, 40));
        std::string spec = c.spec;
        char unixaddr[256] = "", in[256] = "", out[256] = "";
        unsigned short port = 0;
        unsigned int host = 0;
        int r = imd_parseDorndev(spec.data(), unixaddr, &port, &host, in, out);
        EXPECT_EQ(r, c.domain);
        if (r == IMD_UNIX) {
            EXPECT_EQ(std::string(unixaddr), c.a);
        } else if (r == IMD_FIFO) {
            EXPECT_EQ(std::string(in), c.a);
            EXPECT_EQ(std::string(out), c.b);
        } else if (r == IMD_INET) {
            EXPECT_EQ(ntohs(port), c.port);
            char text[INET_ADDRSTRLEN];
            in_addr a{};
            a.s_addr = host;
            inet_ntop(AF_INET, &a, text, sizeof text);
            EXPECT_STREQ(text, c.host);
        }
    }
    EXPECT_EQ(imd_parseDorndev(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(SpecificationParser, ServiceNames)
{
    servent *se = getservbyname("http", "tcp");
    if (!se)
        GTEST_SKIP() << "no services database";
    char spec[] = "inet:http";
    char unixaddr[256], in[256], out[256];
    unsigned short port = 0;
    unsigned int host = 0;
    EXPECT_EQ(imd_parseDorndev(spec, unixaddr, &port, &host, in, out), IMD_INET);
    EXPECT_EQ(port, se->s_port);
}

TEST_F(Connection, UnixSocketListener)
{
    TempDir dir;
    std::string path = dir.file("display");
    int l = unix_listener(path);
    ASSERT_GE(l, 0);
    std::string spec = "unix:" + path;
    auto [imd, out, err] = open_traced(spec.data());
    ASSERT_NE(imd, nullptr);
    EXPECT_EQ(imd->domain, IMD_UNIX);
    EXPECT_EQ(imd->datain, imd->dataout);
    EXPECT_NE(err.find("Connection established on '" + spec + "'\n"), std::string::npos) << err;
    EXPECT_EQ(imd_clearFrame(imd), 0);
    unsigned char head[16];
    ASSERT_TRUE(accept_header(l, head));
    EXPECT_EQ(vok::wire::Header::decode(head).subunit, vok::wire::kErase);
    EXPECT_EQ(imd_close(imd), 0);
    close(l);
}

TEST_F(Connection, TcpListener)
{
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(l, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(l, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));

    for (std::string spec : {"inet:" + port, "inet:" + port + ":", "inet:" + port + ":127.0.0.1",
                             "inet: " + port + ":localhost"}) {
        SCOPED_TRACE(spec);
        IMDPtr imd = imd_open(spec.data());
        ASSERT_NE(imd, nullptr);
        EXPECT_EQ(imd->domain, IMD_INET);
        EXPECT_EQ(imd_setCursor(imd, 3, 4, 5), 0);
        unsigned char head[16];
        ASSERT_TRUE(accept_header(l, head));
        EXPECT_EQ(vok::wire::Header::decode(head).x, 3);
        imd_close(imd);
    }
    close(l);
}

// The test plays the server: it holds the write end of the client's input
// fifo and the read end of its output fifo.
struct FifoPair {
    TempDir dir;
    std::string in = dir.file("dorn1i"), out = dir.file("dorn1o");
    FifoPair()
    {
        mkfifo(in.c_str(), 0600);
        mkfifo(out.c_str(), 0600);
    }
    std::string spec() const { return "fifo:" + in + ":" + out; }
};

TEST_F(Connection, FifoPair)
{
    FifoPair f;
    int server_in = open(f.out.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(server_in, 0);
    std::string spec = f.spec();
    IMDPtr imd = imd_open(spec.data());
    ASSERT_NE(imd, nullptr);
    EXPECT_EQ(imd->domain, IMD_FIFO);
    EXPECT_NE(imd->datain, imd->dataout);
    int server_out = open(f.in.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(server_out, 0);

    // The descriptors are blocking again.
    EXPECT_EQ(fcntl(imd->datain, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(imd->dataout, F_GETFL) & O_NONBLOCK, 0);

    std::string reply = "5 6 1601 x";
    reply.resize(160, '\0');
    ASSERT_EQ(write(server_out, reply.data(), reply.size()), 160);
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    EXPECT_EQ(imd_readCursor(imd, 0, &x, &y, &wcs, &key), 'x');
    EXPECT_EQ(wcs, 1601);
    unsigned char head[32];
    EXPECT_EQ(read(server_in, head, sizeof head), 16);
    EXPECT_EQ(vok::wire::Header::decode(head).subunit, vok::wire::kCursor);

    // The server goes away: the next command fails and we are still here.
    close(server_in);
    EXPECT_EQ(imd_clearFrame(imd), 1);
    EXPECT_EQ(imd_setFrame(imd, 2), 1);
    imd_close(imd);
    close(server_out);
}

TEST_F(Connection, DeadSocketServer)
{
    vok::test::PacketRecorder rec;
    IMDPtr imd = imd_initialize(rec.client_fd(), rec.client_fd(), IMD_UNIX);
    ASSERT_NE(imd, nullptr);
    EXPECT_EQ(imd_clearFrame(imd), 0);
    rec.hang_up();
    EXPECT_EQ(imd_clearFrame(imd), 1);
    EXPECT_EQ(imd_setWCS(imd, nullptr, nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1), 1);
    float x, y;
    int wcs;
    char key;
    EXPECT_EQ(imd_readCursor(imd, 0, &x, &y, &wcs, &key), 1);
    imd_close(imd);
}

TEST_F(Connection, RefusedSpecificationsFailWithOneMessage)
{
    FifoPair f;   // exists, but no server holds the output fifo
    TempDir dir;
    const std::string long_path = "/tmp/" + std::string(110, 'l');
    const std::vector<std::string> specs = {
        f.spec(),
        "fifo::" + f.out,
        "unix:" + dir.file("nobody-listens"),
        "unix:" + long_path,
        "unix:" + std::string(300, 'p'),
        "unix:/" + std::string(600, 'q'),
        "unix:/tmp/" + std::string(260, 'x').replace(0, 2, "%d"),
        "inet::somehost",
        "fifo:/a",
        "bogus",
        "",
    };
    for (std::string spec : specs) {
        SCOPED_TRACE(spec.substr(0, 40));
        std::string err;
        IMDPtr imd;
        {
            Capture cap(2);
            imd = imd_open(spec.data());
            err = cap.text();
        }
        EXPECT_EQ(imd, nullptr);
        EXPECT_EQ(err, "Cannot open server connection on '" + spec + "'.\n");
    }
}

TEST_F(Connection, DebugMessagesSayWhichStepFailed)
{
    TempDir dir;
    FifoPair f;
    struct Case {
        std::string spec;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"unix:" + dir.file("none"), "Can't connect to socket '" + dir.file("none") + "'\n"},
        {f.spec(), "Can't connect to fifo '" + f.in + "'\n"},
    };
    for (auto c : cases) {
        TracedOpen t = open_traced(c.spec.data());
        EXPECT_EQ(t.imd, nullptr);
        EXPECT_EQ(t.out, c.out);
    }
}

TEST_F(Connection, DefaultSearchFindsThePerUserSocketFirst)
{
    const std::string path = "/tmp/.DORN" + uid_text();
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        GTEST_SKIP() << path << " is in use";
    int l = unix_listener(path);
    ASSERT_GE(l, 0);

    TracedOpen t = open_traced(nullptr);
    IMDPtr imd = t.imd;
    const std::string &err = t.err;
    ASSERT_NE(imd, nullptr);
    EXPECT_EQ(imd->domain, IMD_UNIX);
    EXPECT_NE(err.find("Connection established on '" + path + "'\n"), std::string::npos) << err;
    imd_close(imd);

    // The explicit per-user form reaches the same socket.
    char spec[] = "unix:/tmp/.DORN%d";
    imd = imd_open(spec);
    ASSERT_NE(imd, nullptr);
    EXPECT_EQ(imd_clearFrame(imd), 0);
    // The first connection closed without sending; this one sent an erase.
    int first = accept(l, nullptr, nullptr);
    close(first);
    unsigned char head[16];
    ASSERT_TRUE(accept_header(l, head));
    EXPECT_EQ(vok::wire::Header::decode(head).subunit, vok::wire::kErase);
    imd_close(imd);
    close(l);
    unlink(path.c_str());
}

TEST_F(Connection, DefaultSearchFallsBackToTheDefaultFifos)
{
    const std::string path = "/tmp/.DORN" + uid_text();
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        GTEST_SKIP() << path << " is in use";
    if (access("/dev/dorn1o", F_OK) == 0)
        GTEST_SKIP() << "/dev/dorn1o exists";
    auto [imd, out, err] = open_traced(nullptr);
    EXPECT_EQ(imd, nullptr);
    EXPECT_EQ(out, "Can't connect to socket '" + path + "'\nCan't connect to fifo '/dev/dorn1i'\n");
    EXPECT_EQ(err, "Cannot open server connection on 'fifo:/dev/dorn1i:/dev/dorn1o'.\n");
}

TEST_F(Connection, InitialRecordAndClose)
{
    IMDPtr imd = imd_initialize(-1, -1, IMD_UNIX);
    ASSERT_NE(imd, nullptr);
    EXPECT_EQ(imd->frame, 1);
    EXPECT_EQ(imd->fbconfig, 1);
    EXPECT_EQ(imd->ztrans, 1);
    EXPECT_EQ(imd->a, 1.0f);
    EXPECT_EQ(imd->d, -1.0f);
    EXPECT_EQ(imd->tx, 1.0f);
    EXPECT_EQ(imd->ty, 512.0f);
    EXPECT_EQ(imd->z1, 0.0f);
    EXPECT_EQ(imd->z2, 255.0f);
    EXPECT_STREQ(imd->name, "");
    EXPECT_STREQ(imd->title, "");
    EXPECT_EQ(imd->xs + imd->xe + imd->ys + imd->ye, 0);
    for (int i = 0; i < MAX_FBCONFIG; ++i)
        ASSERT_NE(imd->fbtab[i], nullptr);
    EXPECT_EQ(imd_close(imd), 0);

    std::string out;
    {
        Capture cap(1);
        imd_setDebug(1);
        EXPECT_EQ(imd_close(nullptr), 0);
        imd_setDebug(0);
        out = cap.text();
    }
    EXPECT_EQ(out, "[imd_close]\n");
}

}   // namespace

namespace {

// The real server, reached through each kind of connection it offers.
TEST(RealServer, EveryConnectionKindCarriesCommandsAndReplies)
{
    TempDir dir;
    const std::string in = dir.file("dorn1i"), out = dir.file("dorn1o");
    ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    const std::string rc = dir.write("dornrc", "3 2 800 600\n");
    vok::test::ServerProcess::Options opts;
    opts.dornrc = rc;
    opts.extra = {"--inet", "127.0.0.1:0", "--fifo", in + ":" + out};
    vok::test::ServerProcess server(opts);
    ASSERT_TRUE(server.ready());

    // The ready line names every way in: "unix:...", "inet:...", "fifo:...".
    std::vector<std::string> specs;
    std::istringstream words(server.ready_line());
    for (std::string w; words >> w;)
        if (w.rfind("unix:", 0) == 0 || w.rfind("inet:", 0) == 0 || w.rfind("fifo:", 0) == 0)
            specs.push_back(w);
    ASSERT_EQ(specs.size(), 3u) << server.ready_line();

    EnvOverride env;
    env.set("dornrc", std::nullopt);
    env.set("DORNRC", rc);
    for (std::string spec : specs) {
        SCOPED_TRACE(spec);
        IMDPtr imd = imd_open(spec.data());
        ASSERT_NE(imd, nullptr);
        EXPECT_EQ(imd->fbtab[2]->width, 800);
        EXPECT_EQ(imd_setFrame(imd, 2), 0);
        EXPECT_EQ(imd_setFBConfig(imd, 3), 0);
        EXPECT_EQ(imd_clearFrame(imd), 0);
        EXPECT_EQ(imd_setWCS(imd, const_cast<char *>("m51"), const_cast<char *>("Whirlpool"), 1, 0, 0, -1,
                             -205, 306, 0.5, 255, 1),
                  0);
        char name[256], title[256];
        float a, b, c, d, tx, ty, z1, z2;
        int zt;
        ASSERT_EQ(imd_getWCS(imd, name, title, &a, &b, &c, &d, &tx, &ty, &z1, &z2, &zt), 0);
        EXPECT_STREQ(name, "m51");
        EXPECT_STREQ(title, "Whirlpool");
        EXPECT_EQ(tx, -205.0f);
        EXPECT_EQ(z1, 0.5f);

        std::vector<unsigned char> line(800, 77), back(800, 0);
        EXPECT_EQ(com_writeData(imd->dataout, 0, 10, line.data(), 800), 0);
        int n = 800;
        EXPECT_EQ(com_readData(imd->datain, imd->dataout, 0, 10, back.data(), &n), 0);
        EXPECT_EQ(back, line);

        ASSERT_EQ(server.control1("key 10 20 q 2"), "ok");
        float x = 0, y = 0;
        int wcs = 0;
        char key = 0;
        EXPECT_EQ(imd_readCursor(imd, 0, &x, &y, &wcs, &key), 'q');
        EXPECT_EQ(wcs / 100, 2);
        imd_setFrame(imd, 1);
        imd_setFBConfig(imd, 1);
        imd_close(imd);
    }
}

// Someone else's file at the per-user socket path is never connected to:
// it would receive the images sent there.
TEST_F(Connection, PerUserSocketOfAnotherOwnerIsRefused)
{
    const std::string path = "/tmp/.DORN" + uid_text();
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        GTEST_SKIP() << path << " is in use";
    TempDir elsewhere;
    const std::string real = elsewhere.file("real");
    int real_l = unix_listener(real);
    ASSERT_GE(real_l, 0);
    struct Case {
        const char *what;
        std::function<bool()> make;   // false: cannot be made here
        const char *says;
    };
    int squat = -1;
    const Case cases[] = {
        {"a socket of another user",
         [&] {
             if (getuid() != 0)
                 return false;   // only root can give a socket away
             squat = unix_listener(path);
             return squat >= 0 && chown(path.c_str(), 12345, 12345) == 0;
         },
         "it is a socket owned by uid 12345, not by you"},
        {"a regular file",
         [&] {
             int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             return fd >= 0 && close(fd) == 0;
         },
         "it is not a socket (owner "},
        {"a symlink to a socket", [&] { return symlink(real.c_str(), path.c_str()) == 0; },
         "it is not a socket (owner "},
    };
    for (const Case &c : cases) {
        if (!c.make()) {
            unlink(path.c_str());
            continue;
        }
        auto [imd, out, err] = open_traced(nullptr);
        EXPECT_EQ(imd, nullptr) << c.what;
        imd_close(imd);
        EXPECT_NE(err.find("Refusing '" + path + "': " + c.says), std::string::npos) << c.what << ": " << err;
        // The explicit form is refused the same way.
        char spec[] = "unix:/tmp/.DORN%d";
        IMDPtr again = imd_open(spec);
        EXPECT_EQ(again, nullptr) << c.what;
        imd_close(again);
        if (squat >= 0) {
            // Nobody connected to the squatter.
            fcntl(squat, F_SETFL, O_NONBLOCK);
            EXPECT_LT(accept(squat, nullptr, nullptr), 0) << c.what;
            close(squat);
            squat = -1;
        }
        unlink(path.c_str());
    }
    close(real_l);
}

}   // namespace
