// The wire layer: exact bytes of every command, reply parsing, the trace
// line, interrupted reads and writes, and servers that went away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/packet.h"
#include "display_test_util.h"
#include "support/packet_recorder.h"
#include "support/server_process.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::PacketRecorder;
using vok::test::display::reply_block;
namespace wire = vok::wire;

namespace {

// Sends every kind of command through the com_ functions and checks the bytes on the descriptor,
// the parsed replies and the behaviour when a call is interrupted or the peer is gone.
// PacketRecorder plays the server where whole packets matter; bare socket pairs and FIFOs serve
// where timing or closing does. The layer remembers the debug level, frame and configuration
// between calls, so the Wire fixture resets them before each test. Commands are built from eight
// 16-bit header words, followed by a payload if there is one.
std::vector<unsigned char> bytes_of(const std::string &s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Every test starts from the layer's initial state.
class Wire : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the default action in place, a SIGPIPE that escaped the layer would end the test
        // program instead of passing unnoticed.
        signal(SIGPIPE, SIG_DFL);
        com_setDebug(0);
        com_setFBConfig(0, 1);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // Selecting a frame sends a packet, so the reset needs a descriptor that accepts it. The
        // throwaway pair takes the bytes and is closed without reading them.
        com_setFrame(sv[0], 1);
        close(sv[0]);
        close(sv[1]);
    }
    void TearDown() override { com_setDebug(0); }
};

// Reads whatever the peer has sent so far.
std::vector<unsigned char> drain(int fd)
{
    std::vector<unsigned char> out;
    unsigned char buf[65536];
    for (;;) {
        // MSG_DONTWAIT makes an empty socket return -1 instead of blocking, which ends the loop
        // just as a closed peer does.
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST_F(Wire, FrameSelectForFrameOneIsExactlyEighteenBytes)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(com_setFrame(sv[0], 1), 0);
    // Words are sent low byte first: tid 0, count -1, subunit 0x8002, checksum 0x7FFE, four zeros,
    // then the frame mask 1. The checksum makes the eight header words add up to 0xFFFF in 16
    // bits: 0xFFFF + 0x8002 + 0x7FFE = 0x1FFFF.
    const std::vector<unsigned char> expected = {0x00, 0x00, 0xFF, 0xFF, 0x02, 0x80, 0xFE, 0x7F, 0,
                                                 0,    0,    0,    0,    0,    0,    0,    0x01, 0x00};
    EXPECT_EQ(drain(sv[1]), expected);
    close(sv[0]);
    close(sv[1]);
}

struct CommandCase {
    const char *what;
    std::function<int(int fd)> send;
    wire::Header expect;   // checksum filled by make_header
    std::vector<unsigned char> payload;
};

TEST_F(Wire, EveryCommandHeaderAndPayload)
{
    std::vector<unsigned char> pixels(16384, 7);
    std::vector<unsigned char> readbuf(100);
    // The NUL is appended separately because a string built from a literal stops at the first one.
    // The name line takes 4 bytes, the numbers 23 and the NUL 1, which gives the 28 in the
    // expected count.
    const std::string wcs_text = std::string("m51\n1 0 0 -1 1 512 0 255 1\n") + '\0';

    // The order matters: selecting frame 16 changes z to 0x8000 for the cases after it, and
    // configuration 3 set in the erase case still holds for the last one. The configuration
    // travels less one, in tid for an erase and in t for a WCS write. Payload sizes appear as
    // negative counts.
    const std::vector<CommandCase> cases = {
        {"write 16384 bytes at y 480",
         [&](int fd) { return com_writeData(fd, 0, 480, pixels.data(), 16384); },
         wire::make_header(0x4000, 1, -16384, 0, 480, 1, 0), pixels},
        {"erase frame 1, configuration 1",
         [](int fd) { return com_eraseFrame(fd); },
         wire::make_header(0, 5, 0, 0, 0, 1, 0),
         {}},
        {"cursor move",
         [](int fd) { return com_setCursor(fd, 10, 20, 101); },
         wire::make_header(0, 020, 0, 10, 20, 101, 0),
         {}},
        {"WCS of m51",
         [](int fd) { return com_writeWCS(fd, const_cast<char *>("m51"), 1, 0, 0, -1, 1, 512, 0, 255, 1); },
         wire::make_header(0x4000, 021, -28, 0, 0, 1, 0), bytes_of(wcs_text)},
        {"data read",
         [&](int fd) {
             int n = 100;
             return com_readData(fd, fd, 3, 4, readbuf.data(), &n);
         },
         wire::make_header(0xC000, 1, -100, 3, 4, 1, 0),
         {}},
        {"cursor read",
         [](int fd) {
             float x, y;
             int w;
             char k;
             com_readCursor(fd, fd, 0, &x, &y, &w, &k);
             // The call returns a key code or an error value, which CursorReplies checks; here
             // only the request counts.
             return 0;
         },
         wire::make_header(0x8000, 020, 0, 0, 0, 0, 0),
         {}},
        {"sampled cursor read",
         [](int fd) {
             float x, y;
             int w;
             char k;
             com_readCursor(fd, fd, 1, &x, &y, &w, &k);
             return 0;
         },
         wire::make_header(0xC000, 020, 0, 0, 0, 0, 0),
         {}},
        {"WCS read",
         [](int fd) {
             char name[256];
             float v[8];
             int zt;
             return com_readWCS(fd, fd, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zt);
         },
         wire::make_header(0x8000, 021, 0, 0, 0, 1, 0),
         {}},
        {"select frame 16",
         [](int fd) { return com_setFrame(fd, 16); },
         wire::make_header(0, 0100002, -1, 0, 0, 0, 0),
         {0x00, 0x80}},
        {"write in frame 16",
         [&](int fd) { return com_writeData(fd, 0, 0, pixels.data(), 2); },
         wire::make_header(0x4000, 1, -2, 0, 0, 0x8000, 0),
         {7, 7}},
        {"erase frame 16 in configuration 3",
         [](int fd) {
             // Stays in force for the case that follows.
             com_setFBConfig(fd, 3);
             return com_eraseFrame(fd);
         },
         wire::make_header(2, 5, 0, 0, 0, 0x8000, 0),
         {}},
        {"WCS carries configuration 3",
         [](int fd) { return com_writeWCS(fd, const_cast<char *>("m51"), 1, 0, 0, -1, 1, 512, 0, 255, 1); },
         wire::make_header(0x4000, 021, -28, 0, 0, 0x8000, 2), bytes_of(wcs_text)},
    };

    // One recorder sees the whole run, so packet i belongs to case i and a call that sent nothing
    // stops the test at its own case.
    PacketRecorder rec;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].send(rec.client_fd()), 0);
        auto got = rec.packets(i + 1);
        // Has to stop the test, because got[i] is read next.
        ASSERT_EQ(got.size(), i + 1);
        const wire::Header &h = got[i].header;
        const wire::Header &e = cases[i].expect;
        EXPECT_TRUE(h.valid());
        EXPECT_EQ(h.tid, e.tid);
        EXPECT_EQ(h.count, e.count);
        EXPECT_EQ(h.subunit, e.subunit);
        EXPECT_EQ(h.checksum, e.checksum);
        EXPECT_EQ(h.x, e.x);
        EXPECT_EQ(h.y, e.y);
        EXPECT_EQ(h.z, e.z);
        EXPECT_EQ(h.t, e.t);
        EXPECT_EQ(got[i].payload, cases[i].payload);
    }
    // The two checksums every server implementation gets wrong first.
    auto got = rec.packets(2);
    // 0x4000 and 0xC000 cancel in 16 bits, leaving 1 + 480 + 1 = 0x1E2, and 0xFFFF - 0x1E2 =
    // 0xFE1D.
    EXPECT_EQ(got[0].header.checksum, 0xFE1D);
    // Only subunit 5 and frame mask 1 are set, so the checksum is 0xFFFF - 6.
    EXPECT_EQ(got[1].header.checksum, 0xFFF9);
}

TEST_F(Wire, DataOutsideWhatTheCountCanCarryIsRefusedUnsent)
{
    PacketRecorder rec;
    std::vector<unsigned char> big(40000);
    int n = 40000;
    EXPECT_EQ(com_writeData(rec.client_fd(), 0, 0, big.data(), 40000), 1);
    EXPECT_EQ(com_writeData(rec.client_fd(), 0, 0, big.data(), -1), 1);
    EXPECT_EQ(com_readData(rec.client_fd(), rec.client_fd(), 0, 0, big.data(), &n), 1);
    EXPECT_EQ(com_readData(rec.client_fd(), rec.client_fd(), 0, 0, big.data(), nullptr), 1);
    // The count is a signed 16-bit word holding the negated size, so 32768, sent as -32768, is the
    // largest write that fits.
    EXPECT_EQ(com_writeData(rec.client_fd(), 0, 0, big.data(), 32768), 0);
    // One packet in total shows that the four refused calls sent nothing.
    EXPECT_EQ(rec.packets(1).size(), 1u);
}

TEST_F(Wire, ReadDataReturnsTheServersBytes)
{
    // Answers with as many bytes as the request asks for. Multiplying by 7 runs through all 256
    // byte values before repeating, so lost or shifted bytes show unless the shift is a multiple
    // of 256.
    PacketRecorder rec([](const wire::Header &h) {
        std::vector<unsigned char> out(static_cast<size_t>(h.reply_bytes()));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<unsigned char>(i * 7);
        return out;
    });
    std::vector<unsigned char> buf(5000);
    int n = 5000;
    ASSERT_EQ(com_readData(rec.client_fd(), rec.client_fd(), 0, 9, buf.data(), &n), 0);
    EXPECT_EQ(n, 5000);
    for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], static_cast<unsigned char>(i * 7)) << i;
}

// A field the reply does not supply is expected to keep the -5 it started with: "EOF" sets the
// position to 0 but leaves wcs, and "garbage" leaves all three.
struct CursorCase {
    std::string reply;   // padded with NULs to 160 bytes
    int result;
    float x, y;
    int wcs;
    int key;   // as an unsigned byte
};

TEST_F(Wire, CursorReplies)
{
    // A backslash and three octal digits stand for one key code, so \004 returns 4. \377 returns
    // -1 while the key byte is 0xFF.
    const std::vector<CursorCase> cases = {
        {"100.5 200.25 101 q", 113, 100.5f, 200.25f, 101, 'q'},
        {"12 13 301 \\004", 4, 12, 13, 301, 4},
        {"1 2 3 \\377", -1, 1, 2, 3, 0xFF},
        {"EOF", 1, 0, 0, -5, 0xFF},
        // No key inside the 160 bytes, and no NUL: nothing past the block counts.
        {"1 2 3" + std::string(155, ' '), 1, 1, 2, 3, 0},
        {"garbage", 1, -5, -5, -5, 0},
    };
    // Parsing must give the same answer at each debug level; only the printed text may differ.
    for (int level : {0, 1, 2}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.reply.substr(0, 20) + " at debug " + std::to_string(level));
            PacketRecorder rec([&](const wire::Header &h) { return reply_block(h, c.reply); });
            float x = -5, y = -5;
            int wcs = -5;
            // Starts as a letter no case expects, so a key of 0 proves the call stored it.
            char key = 'z';
            int result;
            std::string out;
            {
                // The inner block closes the capture before the checks run, so their own output is
                // not swallowed.
                Capture cap(1);
                com_setDebug(level);
                result = com_readCursor(rec.client_fd(), rec.client_fd(), 0, &x, &y, &wcs, &key);
                com_setDebug(0);
                out = cap.text();
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            EXPECT_EQ(wcs, c.wcs);
            EXPECT_EQ(static_cast<unsigned char>(key), c.key);
            bool says_error = out.find("com_readCursor: error return from data read.\n") != std::string::npos;
            // The error text needs a level above 1. "EOF" also counts as an error here, since it
            // returns 1.
            EXPECT_EQ(says_error, level > 1 && c.result == 1);
        }
    }
}

// The numbers start at 9 in the test, so a 9 in an expected result can mean that the reply left
// the value alone.
struct WCSCase {
    std::string reply;
    int result;
    std::string name;
    std::vector<float> numbers;   // a ... z2
    int zt;
};

TEST_F(Wire, WCSReplies)
{
    const std::string long_name(260, 'n');
    // Eight numbers without the ninth return 1, yet those eight are stored. An empty reply is a
    // success that sets the name to empty and all the numbers to 0.
    const std::vector<WCSCase> cases = {
        {"m51 - Whirlpool\n1 0 0 -1 -205 306 3.5 255 1\n",
         0,
         "m51 - Whirlpool",
         {1, 0, 0, -1, -205, 306, 3.5f, 255},
         1},
        {"m51\n1 0 0 -1 -205 306 3.5 255\n", 1, "m51", {1, 0, 0, -1, -205, 306, 3.5f, 255}, 9},
        {"", 0, "", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // A name line longer than 255 is cut, and the numbers after it still count.
        {long_name + "\n1 2 3 4 5 6 7 8 9\n", 0, long_name.substr(0, 255), {1, 2, 3, 4, 5, 6, 7, 8}, 9},
        // 320 bytes, no NUL, no newline: one field only.
        {std::string(320, 'w'), 1, std::string(255, 'w'), {9, 9, 9, 9, 9, 9, 9, 9}, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 30));
        PacketRecorder rec([&](const wire::Header &h) { return reply_block(h, c.reply); });
        char name[300];
        // Filling the larger buffer with Z makes a write past the 256th byte visible.
        std::memset(name, 'Z', sizeof name);
        float v[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        int zt = 9;
        int fd = rec.client_fd();
        EXPECT_EQ(com_readWCS(fd, fd, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zt),
                  c.result);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(name[256], 'Z');   // never more than 255 characters and a NUL
        EXPECT_EQ(std::vector<float>(v, v + 8), c.numbers);
        EXPECT_EQ(zt, c.zt);
    }
}

// The numbers line, the newline before it and the closing NUL need 25 of the 320 bytes, so 295 of
// the 400 name characters remain.
TEST_F(Wire, OverlongWCSNameLineIsShortenedToFitTheBlock)
{
    PacketRecorder rec;
    std::string name(400, 'a');
    ASSERT_EQ(com_writeWCS(rec.client_fd(), name.data(), 1, 0, 0, -1, 1, 512, 0, 255, 1), 0);
    auto got = rec.packets(1);
    ASSERT_EQ(got.size(), 1u);
    const auto &p = got[0].payload;
    EXPECT_EQ(p.size(), 320u);
    EXPECT_EQ(-got[0].header.count, 320);
    std::string text(p.begin(), p.end());
    // Starting the expected end with the last kept letter shows that the cut falls in the name and
    // not in the numbers.
    const std::string tail = std::string("a\n1 0 0 -1 1 512 0 255 1\n") + '\0';
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(Wire, TraceLines)
{
    PacketRecorder rec;
    int fd = rec.client_fd();
    std::vector<unsigned char> buf(100);
    int n = 100;
    std::string out;
    {
        Capture cap(1);
        com_setDebug(1);
        com_setFrame(fd, 2);
        com_readData(fd, fd, 5, 7, buf.data(), &n);
        char name[256];
        float v[8];
        int zt;
        com_readWCS(fd, fd, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zt);
        com_setDebug(0);
        out = cap.text();
    }
    // tid is printed in octal from a signed 16-bit value, so 0xC000 widens to 0xFFFFC000 and
    // appears as 37777740000. nbytes is the positive size even where the header holds a negative
    // count. Frame 2 shows as z 2 only after it has been selected.
    EXPECT_EQ(out,
              "subunit=000002 tid=000000 nbytes=      2 x=00000 y=00000 z=00000 t=00000\n"
              "subunit=000001 tid=37777740000 nbytes=    100 x=00005 y=00007 z=00002 t=00000\n"
              "subunit=000021 tid=37777700000 nbytes=      0 x=00000 y=00000 z=00002 t=00000\n");
}

// SIGALRM without SA_RESTART, so blocking calls see EINTR.
std::atomic<int> alarms{0};
// Being caught is enough to break a blocking call; the counter lets tests confirm that an alarm
// really arrived.
void on_alarm(int)
{
    alarms++;
}

class Interrupted : public Wire {
protected:
    void SetUp() override
    {
        Wire::SetUp();
        struct sigaction sa {};
        sa.sa_handler = on_alarm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGALRM, &sa, &old_);
        alarms = 0;
    }
    void TearDown() override
    {
        // The timer stops before the old handler returns. In the other order a late alarm could
        // meet the default action, which ends the process.
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
        Wire::TearDown();
    }
    // Repeats, so a call that blocks again is interrupted again.
    static void alarm_in_ms(int ms)
    {
        itimerval t{};
        // tv_usec must stay below one million, so ms has to be under 1000.
        t.it_value.tv_usec = ms * 1000;
        t.it_interval.tv_usec = ms * 1000;
        setitimer(ITIMER_REAL, &t, nullptr);
    }
    // A thread that cannot take the alarm, so it lands on the caller.
    template <class F>
    static std::thread quiet_thread(F f)
    {
        sigset_t set, old;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        // A new thread inherits the mask of its creator, so the signal is blocked before the
        // thread starts and the caller's mask is put back afterwards. Blocking it inside the
        // thread would leave a gap at its start.
        pthread_sigmask(SIG_BLOCK, &set, &old);
        std::thread t(f);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return t;
    }
    struct sigaction old_ {};
};

TEST_F(Interrupted, ReadBeforeAnyByteIsRepeated)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread server = quiet_thread([&] {
        unsigned char head[16];
        ASSERT_EQ(read(sv[1], head, 16), 16);
        // With an alarm every 50 ms, the client's read is interrupted several times before the
        // reply is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The reply is a text padded with NULs to the fixed block of 160 bytes.
        std::string reply = "7 8 101 k";
        reply.resize(160, '\0');
        ASSERT_EQ(write(sv[1], reply.data(), reply.size()), 160);
    });
    alarm_in_ms(50);
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    EXPECT_EQ(com_readCursor(sv[0], sv[0], 0, &x, &y, &wcs, &key), 'k');
    server.join();
    EXPECT_GE(alarms.load(), 1);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(wcs, 101);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Interrupted, BlockedWriteFails)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Fill the socket so the next write blocks.
    std::vector<unsigned char> chunk(4096);
    // Nobody reads the other end, so the buffer stays full and only the alarm can end the blocked
    // write.
    while (send(sv[0], chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
    }
    alarm_in_ms(50);
    std::vector<unsigned char> pix(16384);
    // Unlike a read that has received nothing yet, an interrupted write is expected to fail and
    // not be repeated.
    EXPECT_EQ(com_writeData(sv[0], 0, 0, pix.data(), 16384), 1);
    EXPECT_GE(alarms.load(), 1);
    close(sv[0]);
    close(sv[1]);
}

// Covers a stream that ends before the first byte and one that ends after 10 of 100 bytes. Both
// must return 1 without waiting for more.
TEST_F(Wire, StreamEndingEarlyFailsEveryReadAtOnce)
{
    struct Case {
        const char *what;
        std::string sent;   // what the server sends before it stops sending
        std::function<int(int)> call;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"data, nothing", "",
         [](int fd) {
             unsigned char b[100];
             int n = 100;
             return com_readData(fd, fd, 0, 0, b, &n);
         },
         "com_readData: error return from data read.\n"},
        {"data, part", std::string(10, 'x'),
         [](int fd) {
             unsigned char b[100];
             int n = 100;
             return com_readData(fd, fd, 0, 0, b, &n);
         },
         "com_readData: error return from data read.\n"},
        {"WCS, nothing", "",
         [](int fd) {
             char name[256];
             float v[8];
             int zt;
             return com_readWCS(fd, fd, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zt);
         },
         "com_readWCS: error return from data read.\n"},
        {"cursor, nothing", "",
         [](int fd) {
             float x, y;
             int w;
             char k;
             return com_readCursor(fd, fd, 0, &x, &y, &w, &k);
         },
         "com_readCursor: error return from data read.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        if (!c.sent.empty()) {
            ASSERT_EQ(write(sv[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        }
        // Closing only the sending direction lets the client's request go out normally, and its
        // read then meets end of file after the bytes already sent.
        shutdown(sv[1], SHUT_WR);
        Capture cap(1);
        com_setDebug(2);
        int r = c.call(sv[0]);
        com_setDebug(0);
        EXPECT_EQ(r, 1);
        // Searches instead of comparing, because the trace line is printed at this level too.
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
        close(sv[0]);
        close(sv[1]);
    }
}

bool sigpipe_pending()
{
    sigset_t p;
    // A signal held back by the mask would show up here and strike as soon as the mask is lifted.
    sigpending(&p);
    return sigismember(&p, SIGPIPE);
}

bool sigpipe_blocked()
{
    sigset_t cur;
    // With no new set given, the call changes nothing and only reports the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &cur);
    return sigismember(&cur, SIGPIPE);
}

TEST_F(Wire, DeadSocketServerFailsWithoutSigpipe)
{
    PacketRecorder rec;
    rec.hang_up();
    std::vector<unsigned char> pix(100);
    Capture cap(1);
    com_setDebug(2);
    EXPECT_EQ(com_writeData(rec.client_fd(), 0, 0, pix.data(), 100), 1);
    EXPECT_EQ(com_eraseFrame(rec.client_fd()), 1);
    com_setDebug(0);
    // The trace line is printed before the write is tried, and the failure is reported for the
    // header, so the 100 bytes of payload are not reached.
    EXPECT_EQ(cap.text(),
              "subunit=000001 tid=040000 nbytes=    100 x=00000 y=00000 z=00001 t=00000\n"
              "com_writeData: error return from header write.\n"
              "subunit=000005 tid=000000 nbytes=      0 x=00000 y=00000 z=00001 t=00000\n"
              "com_eraseFrame: error return from header write.\n");
    EXPECT_FALSE(sigpipe_pending());
}

// The no-signal flag of send() works on sockets only, so a FIFO needs SIGPIPE held off another
// way, and the checks at the end make sure none of that stays behind.
TEST_F(Wire, DeadFifoServerFailsWithoutSigpipe)
{
    vok::test::TempDir dir;
    std::string path = dir.file("out");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The reading end comes first: opened without blocking it succeeds with no writer, whereas a
    // non-blocking writer fails if there is no reader. Closing it again leaves the writer with a
    // broken pipe.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    close(reader);
    std::vector<unsigned char> pix(100);
    EXPECT_EQ(com_writeData(writer, 0, 0, pix.data(), 100), 1);
    EXPECT_EQ(com_setFrame(writer, 1), 1);
    // The caller's mask and pending set are as they were.
    EXPECT_FALSE(sigpipe_pending());
    EXPECT_FALSE(sigpipe_blocked());
    close(writer);
}

TEST_F(Wire, FifoWritesDeliverTheSameBytes)
{
    vok::test::TempDir dir;
    std::string path = dir.file("out");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // This open can block until a reader exists, which the line above has already provided.
    int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(com_setFrame(writer, 1), 0);
    unsigned char buf[64];
    // 16 header bytes and the 2-byte frame mask, already waiting in the pipe since com_setFrame
    // has returned.
    ASSERT_EQ(read(reader, buf, sizeof buf), 18);
    EXPECT_EQ(buf[16], 1);
    EXPECT_EQ(buf[17], 0);
    close(reader);
    close(writer);
}

}   // namespace
