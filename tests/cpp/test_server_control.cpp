// vok-server's control channel, snapshots, listeners, start-up and shutdown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

using vok::test::RawClient;
using vok::test::ServerProcess;
using vok::test::TempDir;

namespace {

// The size of configuration 2 in small_frames(): 2048 pixels, enough for each byte value eight
// times.
constexpr int kW = 64, kH = 32;

bool exists(const std::string &path)
{
    struct stat st;
    // lstat looks at the entry itself, so a socket, a fifo or a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;   // top line first, 3 bytes a pixel
};

bool read_png(const std::string &path, Rgb &img)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set between begin and finish: libpng converts to this format whatever the file holds, and
    // PNG_IMAGE_SIZE depends on it. The row stride of 0 below means rows packed without gaps, top
    // line first.
    image.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(image.width);
    img.height = static_cast<int>(image.height);
    img.pixels.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, img.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

ServerProcess::Options small_frames(const TempDir &dir)
{
    ServerProcess::Options o;
    // Configuration 1 is 512 x 512 and configuration 2 is kW x kH. The file lives in dir, so a
    // test declares dir before its server.
    o.dornrc = dir.write("dornrc", "1 2 512 512\n2 1 64 32\n");
    return o;
}

TEST(ServerControl, SnapshotIsTheFrameThroughTheColourMap)
{
    TempDir dir;
    ServerProcess server(small_frames(dir));
    ASSERT_TRUE(server.ready());
    RawClient client(server.socket_path());
    ASSERT_TRUE(client.erase(3, 2));
    // Every display value once, and a distinct top line.
    std::vector<unsigned char> frame(kW * kH);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i);
    for (int x = 0; x < kW; ++x)
        frame[x] = C_RED;
    // The snapshot is asked for over the control channel, apart from this connection, so the write
    // is read back first to be sure that the server has taken it in.
    ASSERT_TRUE(client.write_data(3, 0, 0, frame));
    ASSERT_EQ(client.read_data(3, 0, 0, frame.size()), frame);   // all of it arrived

    const std::string png = dir.file("frame3.png");
    ASSERT_EQ(server.control1("snapshot 3 " + png), "ok");
    Rgb img;
    ASSERT_TRUE(read_png(png, img));
    ASSERT_EQ(img.width, kW);
    ASSERT_EQ(img.height, kH);
    for (size_t i = 0; i < frame.size(); ++i) {
        unsigned v = frame[i];
        ASSERT_EQ(img.pixels[3 * i], cmap_r[v]) << "pixel " << i;
        ASSERT_EQ(img.pixels[3 * i + 1], cmap_g[v]) << "pixel " << i;
        ASSERT_EQ(img.pixels[3 * i + 2], cmap_b[v]) << "pixel " << i;
    }
    EXPECT_EQ(img.pixels[0], 255);   // top line (wire line 0) is red
    EXPECT_EQ(img.pixels[1], 0);

    // An unused frame is its configuration's size, all value 0 (black).
    ASSERT_EQ(server.control1("snapshot 9 " + dir.file("empty.png")), "ok");
    ASSERT_TRUE(read_png(dir.file("empty.png"), img));
    EXPECT_EQ(img.width, 512);
    EXPECT_EQ(img.pixels, std::vector<unsigned char>(512 * 512 * 3, 0));

    EXPECT_EQ(server.control1("snapshot 3 " + dir.file("no/such/dir.png")).substr(0, 5), "error");
}

TEST(ServerControl, CommandsAndTheirErrors)
{
    TempDir dir;
    ServerProcess server(small_frames(dir));
    ASSERT_TRUE(server.ready());
    struct Case {
        const char *command;
        bool ok;
    };
    // Near pairs mark the limits: after a key a last number of 16 is taken and 17 refused, #256 is
    // too large for a byte, and a snapshot of frame 0 is refused. The doubled backslash sends the
    // four characters of an octal escape.
    const Case cases[] = {
        {"key 1 2 q", true},        {"key 1 2 q 16", true},
        {"key 1.5 -2 \\177", true}, {"key 1 2", false},
        {"key 1 2 qq", false},      {"key 1 2 #256", false},
        {"key 1 2 q 17", false},    {"key x 2 q", false},
        {"cursor 5 6", true},       {"cursor 5 6 2", true},
        {"cursor 5", false},        {"cursor 5 6 0", false},
        {"cursor nan 6", false},    {"snapshot 0 /tmp/x", false},
        {"snapshot 1", false},      {"frames extra", false},
        {"bogus", false},           {"", false},
    };
    // One server takes them all in turn, so it must go on answering after a refused command; the
    // empty line gets a reply too.
    for (const Case &c : cases) {
        std::string reply = server.control1(c.command);
        EXPECT_EQ(reply.rfind(c.ok ? "ok" : "error", 0), 0u) << c.command << " -> " << reply;
    }
}

TEST(ServerControl, FramesListsTheFramesInUse)
{
    TempDir dir;
    ServerProcess server(small_frames(dir));
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(server.control("frames"), std::vector<std::string>{"ok 0"});
    RawClient client(server.socket_path());
    ASSERT_TRUE(client.write_wcs(2, 2, "ngc 1300 - barred\n1 0 0 -1 1 32 0 255 1\n"));
    ASSERT_TRUE(client.write_data(7, 0, 0, {1, 2, 3}));
    // Control is a separate channel: this read makes sure that both writes were handled before the
    // list is asked for.
    ASSERT_EQ(client.read_data(7, 0, 0, 3), (std::vector<unsigned char>{1, 2, 3}));
    // The first line counts the frames that follow. Each of those gives number, configuration,
    // width, height and title, the title being the first WCS line; frame 7 has data but no WCS, so
    // it shows configuration 1 and its line ends in a space.
    EXPECT_EQ(server.control("frames"),
              (std::vector<std::string>{"ok 2", "2 2 64 32 ngc 1300 - barred", "7 1 512 512 "}));
}

TEST(ServerStartup, ReadyLineNamesTheListeners)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(server.ready_line(),
              "ready unix:" + server.socket_path() + " control:" + server.control_path());
}

TEST(ServerStartup, InetOnAFreePort)
{
    ServerProcess::Options o;
    o.unix_socket = false;
    // Port 0 lets the system choose a free port, so the real one must be read from the ready line,
    // where it stands before the host.
    o.extra = {"--inet", "127.0.0.1:0"};
    ServerProcess server(o);
    ASSERT_TRUE(server.ready());
    int port = 0;
    char host[64] = {0};
    ASSERT_EQ(std::sscanf(server.ready_line().c_str(), "ready inet:%d:%63s", &port, host), 2)
        << server.ready_line();
    EXPECT_GT(port, 0);
    EXPECT_STREQ(host, "127.0.0.1");
    RawClient client = RawClient::tcp(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write_wcs(1, 1, "over tcp\n"));
    EXPECT_EQ(client.read_wcs(1), "over tcp\n");
}

// Opens the pair as the library does: IN for reading, then OUT for
// writing, both without waiting.
RawClient open_fifo_client(const std::string &in, const std::string &out)
{
    // Opening a fifo for reading without waiting succeeds at once, but for writing it fails with
    // ENXIO unless a reader has it open; so the second open also shows that the server holds OUT
    // open.
    int rfd = open(in.c_str(), O_RDONLY | O_NONBLOCK);
    int wfd = rfd >= 0 ? open(out.c_str(), O_WRONLY | O_NONBLOCK) : -1;
    if (wfd < 0) {
        if (rfd >= 0)
            close(rfd);
        return RawClient(-1, -1);
    }
    // Later reads must wait for the server's replies, so both ends go back to blocking.
    fcntl(rfd, F_SETFL, fcntl(rfd, F_GETFL) & ~O_NONBLOCK);
    fcntl(wfd, F_SETFL, fcntl(wfd, F_GETFL) & ~O_NONBLOCK);
    return RawClient(rfd, wfd);
}

TEST(ServerStartup, FifoPairServesClientAfterClient)
{
    TempDir dir;
    const std::string in = dir.file("dorn1i"), out = dir.file("dorn1o");
    ServerProcess::Options o;
    o.unix_socket = false;
    o.extra = {"--fifo", in + ":" + out};
    auto server = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server->ready());
    EXPECT_EQ(server->ready_line(), "ready fifo:" + in + ":" + out + " control:" + server->control_path());
    const std::vector<unsigned char> data(5000, 42);
    {
        RawClient first = open_fifo_client(in, out);
        ASSERT_TRUE(first.connected());
        ASSERT_TRUE(first.write_data(1, 0, 3, data));
        EXPECT_EQ(first.read_data(1, 0, 3, data.size()), data);
    }
    {
        // The second client reads what the first wrote: frames belong to the server and outlast
        // the connection, and the fifos must be ready for a new pair of opens.
        RawClient second = open_fifo_client(in, out);
        ASSERT_TRUE(second.connected());
        EXPECT_EQ(second.read_data(1, 0, 3, data.size()), data);
        ASSERT_TRUE(second.write_wcs(1, 1, "by fifo\n"));
        EXPECT_EQ(second.read_wcs(1), "by fifo\n");
    }
    // The fifos it made go with it.
    server->stop();
    EXPECT_FALSE(exists(in));
    EXPECT_FALSE(exists(out));
}

TEST(ServerStartup, SignalsEndItCleanly)
{
    for (int sig : {SIGTERM, SIGINT}) {
        ServerProcess server;
        ASSERT_TRUE(server.ready());
        ASSERT_TRUE(exists(server.socket_path()));
        kill(server.pid(), sig);
        int status = server.stop();
        // The process must exit by itself with 0; death by the signal would make WIFEXITED false
        // and leave the socket files behind.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        EXPECT_FALSE(exists(server.socket_path()));
        EXPECT_FALSE(exists(server.control_path()));
    }
}

TEST(ServerStartup, QuitEndsItCleanly)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(server.control1("quit"), "ok");
    int status = 0;
    // Waits for the process directly, so the exit is the command's doing, and the file is checked
    // only after the server has gone.
    ASSERT_EQ(waitpid(server.pid(), &status, 0), server.pid());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(server.socket_path()));
}

TEST(ServerStartup, RefusesALiveSocketAndReplacesAStaleOne)
{
    ServerProcess first;
    ASSERT_TRUE(first.ready());
    ServerProcess::Options o;
    o.unix_socket = false;
    o.extra = {"--unix", first.socket_path()};
    ServerProcess second(o);
    EXPECT_FALSE(second.ready());
    int status = second.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    // The first one still serves.
    RawClient client(first.socket_path());
    ASSERT_TRUE(client.write_wcs(1, 1, "still here\n"));
    EXPECT_EQ(client.read_wcs(1), "still here\n");

    // A socket file nobody listens on is replaced.
    TempDir dir;
    const std::string stale = dir.file("stale");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
    // bind creates the file; without listen, and with the descriptor closed, the file stays but
    // connecting to it is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_TRUE(exists(stale));
    ServerProcess::Options s;
    s.unix_socket = false;
    s.extra = {"--unix", stale};
    ServerProcess third(s);
    ASSERT_TRUE(third.ready());
    RawClient again(stale);
    // Any answer needs a live socket at the path; a new server has no WCS for frame 1, hence the
    // empty string.
    EXPECT_EQ(again.read_wcs(1), "");

    // A path that is no socket is left alone.
    const std::string plain = dir.write("plain", "data");
    s.extra = {"--unix", plain};
    ServerProcess fourth(s);
    EXPECT_FALSE(fourth.ready());
    EXPECT_TRUE(exists(plain));
}

TEST(ServerStartup, ClosedStdoutDoesNotEndIt)
{
    // The server keeps running after whoever read its ready line is gone.
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    // With the read end closed, a further write to standard output would raise SIGPIPE.
    server.close_stdout();
    RawClient client(server.socket_path());
    ASSERT_TRUE(client.write_wcs(1, 1, "alive\n"));
    EXPECT_EQ(client.read_wcs(1), "alive\n");
}

TEST(ServerStartup, RefusesASocketOfAnotherUser)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root can give a socket away";
    TempDir dir;
    const std::string path = dir.file("theirs");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);   // stale, but not ours to replace
    // A uid other than the caller's is what counts; the number comes back in the message checked
    // below.
    ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
    // Run through a shell rather than ServerProcess, to collect the message and the exit status;
    // 2>&1 brings standard error into the pipe.
    const std::string cmd = ServerProcess::binary() + " --unix " + path + " 2>&1";
    std::FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find(path + " is a socket owned by uid 12345, not by you"), std::string::npos) << out;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // The file must still be the other user's, not a new socket made in its place.
    EXPECT_EQ(st.st_uid, 12345u);
}

}   // namespace
