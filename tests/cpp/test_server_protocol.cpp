// vok-server driven through raw packets: data, erase, WCS, frame select,
// the cursor, several clients at once, and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/server_process.h"

using vok::test::RawClient;
using vok::test::ServerProcess;
using vok::test::TempDir;
namespace wire = vok::wire;

namespace {

// Configuration 2 is small so whole frames fit in a test.
constexpr int kW = 64, kH = 32;
// Each line begins with a configuration number and ends with a width and a height. The second line
// must agree with kW and kH, because the tests compute line offsets from those.
const char *kDornrc = "1 2 512 512\n2 1 64 32\n";

// fields holds what sscanf returned: 4 means that x, y, wcs and a key were all found, and a
// smaller number means an incomplete reply.
struct Parsed {
    float x = 0, y = 0;
    int wcs = 0;
    int key = -1;
    int fields = 0;
};

// The reply parsed as the library parses it.
Parsed parse_cursor(const std::string &reply)
{
    Parsed p;
    char c = 0;
    // The blank before %c skips white space, so a space sent as itself would never be read as a
    // key. It has to arrive in the escaped form handled below.
    p.fields = std::sscanf(reply.c_str(), "%f %f %d %c", &p.x, &p.y, &p.wcs, &c);
    // The cast keeps bytes above 127 positive where char is signed; without it byte 255 would
    // become -1.
    p.key = static_cast<unsigned char>(c);
    // A backslash starts an octal key code, so the reply is scanned again: \161 gives o = 113,
    // which is 'q'. If no octal digits follow, fields ends as 3 and the tests' check for 4 fails.
    if (c == '\\') {
        unsigned o = 0;
        p.fields = std::sscanf(reply.c_str(), "%f %f %d \\%o", &p.x, &p.y, &p.wcs, &o);
        p.key = static_cast<unsigned char>(o);
    }
    return p;
}

// Byte i is i * 7 + seed modulo 256. Since 7 is odd, the values repeat only every 256 bytes, and
// in lines of 64 each line differs from the next. Seeds 3 and 9 give blocks that differ at every
// position, so one cannot pass for the other.
std::vector<unsigned char> pattern(size_t n, int seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(i * 7 + seed);
    return v;
}

class ServerProtocol : public ::testing::Test {
protected:
    // The connection was already attempted when the members were built. The checks stand here
    // because a fatal assertion in SetUp keeps the test body from running, and ASSERT macros
    // cannot be used in a constructor.
    void SetUp() override
    {
        ASSERT_TRUE(server_.ready());
        ASSERT_TRUE(client_.connected());
    }
    // Runs while server_ is being initialized, so it may use files_ but not server_ or client_.
    ServerProcess::Options options()
    {
        ServerProcess::Options o;
        o.dornrc = files_.write("dornrc", kDornrc);
        return o;
    }
    // The order of these three matters: options() writes the configuration into files_ before the
    // server starts, and client_ needs the server's socket path. Destruction runs the other way,
    // so the client goes first and the directory last.
    TempDir files_;
    ServerProcess server_{options()};
    RawClient client_{server_.socket_path()};
};

TEST_F(ServerProtocol, WriteThenReadBlocks)
{
    ASSERT_TRUE(client_.erase(1, 2));   // frame 1 becomes 64 x 32
    const auto lines4 = pattern(4 * kW, 1);
    ASSERT_TRUE(client_.write_data(1, 0, 10, lines4));
    EXPECT_EQ(client_.read_data(1, 0, 10, lines4.size()), lines4);

    // Two lines above the block were never written: zeros, then the block.
    auto around = client_.read_data(1, 0, 8, 6 * kW);
    ASSERT_EQ(around.size(), 6u * kW);
    EXPECT_EQ(std::vector<unsigned char>(around.begin(), around.begin() + 2 * kW),
              std::vector<unsigned char>(2 * kW, 0));
    EXPECT_EQ(std::vector<unsigned char>(around.begin() + 2 * kW, around.end()), lines4);

    // Past the bottom: the write is clipped, the read fills with zeros.
    ASSERT_TRUE(client_.write_data(1, 0, kH - 2, lines4));
    auto tail = client_.read_data(1, 0, kH - 2, 4 * kW);
    ASSERT_EQ(tail.size(), 4u * kW);
    EXPECT_EQ(std::vector<unsigned char>(tail.begin(), tail.begin() + 2 * kW),
              std::vector<unsigned char>(lines4.begin(), lines4.begin() + 2 * kW));
    EXPECT_EQ(std::vector<unsigned char>(tail.begin() + 2 * kW, tail.end()),
              std::vector<unsigned char>(2 * kW, 0));

    // A read wholly outside the frame is all zeros, of the size asked.
    EXPECT_EQ(client_.read_data(1, 0, 1000, 100), std::vector<unsigned char>(100, 0));
}

TEST_F(ServerProtocol, MaskAddressesSeveralFramesAndReadTakesTheLowest)
{
    const auto a = pattern(512, 3), b = pattern(512, 9);
    // Bit 0 of the mask stands for frame 1, so 0b0110 sends the one block to frames 2 and 3.
    auto h = wire::make_header(wire::kPacked, wire::kMemory, -512, 0, 0, 0b0110, 0);   // frames 2, 3
    ASSERT_TRUE(client_.send(h, a.data(), a.size()));
    // Overwrites frame 2 alone. The two frames now differ, so the reply to a read of both shows
    // which one was taken.
    ASSERT_TRUE(client_.write_data(2, 0, 0, b));
    EXPECT_EQ(client_.read_data(3, 0, 0, 512), a);
    auto rh = wire::make_header(wire::kRead | wire::kPacked, wire::kMemory, -512, 0, 0, 0b0110, 0);
    ASSERT_TRUE(client_.send(rh));
    EXPECT_EQ(client_.recv(512), b);
    // Unpacked counts are words.
    auto wh = wire::make_header(wire::kRead, wire::kMemory, -256, 0, 0, 0b0100, 0);
    // Without kPacked a count of -256 means 256 words of two bytes, hence 512 bytes. Bit 2 alone
    // is frame 3, which still holds a.
    ASSERT_TRUE(client_.send(wh));
    EXPECT_EQ(client_.recv(512), a);
}

TEST_F(ServerProtocol, EraseClearsAndSwitchesConfiguration)
{
    const auto data = pattern(1024, 5);
    ASSERT_TRUE(client_.write_data(1, 0, 0, data));
    // Makes sure the data was there, so that zeros after the erase can only come from the erase.
    ASSERT_EQ(client_.read_data(1, 0, 0, data.size()), data);
    ASSERT_TRUE(client_.erase(1, 2));
    EXPECT_EQ(client_.read_data(1, 0, 0, data.size()), std::vector<unsigned char>(data.size(), 0));
    // The control channel is a separate connection with no order relative to client_. The read
    // just answered shows that the erase sent before it has been carried out.
    auto frames = server_.control("frames");
    // The first line gives the number of frames and one line for each frame follows: frame,
    // configuration, width, height and title.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "ok 1");
    EXPECT_EQ(frames[1].substr(0, 10), "1 2 64 32 ");

    // Same configuration again: the pixels are cleared in place.
    ASSERT_TRUE(client_.write_data(1, 0, 0, data));
    ASSERT_TRUE(client_.erase(1, 2));
    EXPECT_EQ(client_.read_data(1, 0, 0, data.size()), std::vector<unsigned char>(data.size(), 0));
}

TEST_F(ServerProtocol, WcsRoundTripAndEmptyBlock)
{
    const std::string text = "m51 - Whirlpool\n1 0 0 -1 1 512 0 255 1\n";
    ASSERT_TRUE(client_.write_wcs(2, 2, text));
    EXPECT_EQ(client_.read_wcs(2), text);

    // The mask 1 << 2 is frame 3, which has no WCS text. The reply still has the full fixed
    // length, filled with zeros.
    ASSERT_TRUE(client_.send(wire::make_header(wire::kRead, wire::kWCS, 0, 0, 0, 1 << 2, 0)));
    EXPECT_EQ(client_.recv(wire::kWCSReply), std::vector<unsigned char>(wire::kWCSReply, 0));

    // The write carried configuration 2.
    auto frames = server_.control("frames");
    // Two lines mean one frame: reading the WCS of frame 3 did not add it to the list.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], "2 2 64 32 m51 - Whirlpool");

    // A text longer than the reply block is kept to 319 characters.
    ASSERT_TRUE(client_.write_wcs(4, 1, std::string(1000, 'x')));
    EXPECT_EQ(client_.read_wcs(4), std::string(319, 'x'));
}

TEST_F(ServerProtocol, FrameSelectShowsInTheCursorFrame)
{
    ASSERT_TRUE(client_.request_cursor(true));
    // The wcs field is frame * 100 + 1, so frame 1 gives 101 and frame 16 gives 1601.
    EXPECT_EQ(parse_cursor(client_.cursor_reply()).wcs, 101);
    ASSERT_TRUE(client_.select(3));
    ASSERT_TRUE(client_.request_cursor(true));
    EXPECT_EQ(parse_cursor(client_.cursor_reply()).wcs, 301);
    ASSERT_TRUE(client_.select(16));
    ASSERT_TRUE(client_.request_cursor(true));
    EXPECT_EQ(parse_cursor(client_.cursor_reply()).wcs, 1601);
}

TEST_F(ServerProtocol, SampledCursorAnswersAtOnce)
{
    ASSERT_TRUE(client_.request_cursor(true));
    Parsed p = parse_cursor(client_.cursor_reply());
    // A raw NUL would end the string for sscanf and leave three fields, so key 0 must be sent as
    // an escape.
    EXPECT_EQ(p.fields, 4);   // no key yet: key 0, still parseable
    EXPECT_EQ(p.key, 0);

    // The third number is the frame, which appears below as wcs 201. Waiting for "ok" ensures that
    // the position is set before the other connection asks for it.
    ASSERT_EQ(server_.control1("cursor 12.5 40 2"), "ok");
    ASSERT_TRUE(client_.request_cursor(true));
    p = parse_cursor(client_.cursor_reply());
    EXPECT_EQ(p.fields, 4);
    EXPECT_FLOAT_EQ(p.x, 12.5f);
    EXPECT_FLOAT_EQ(p.y, 40.0f);
    EXPECT_EQ(p.wcs, 201);

    ASSERT_TRUE(client_.set_cursor(100, 200, 0));
    ASSERT_TRUE(client_.request_cursor(true));
    p = parse_cursor(client_.cursor_reply());
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_FLOAT_EQ(p.y, 200.0f);
}

TEST_F(ServerProtocol, KeysReachTheClientInAParseableForm)
{
    struct Case {
        const char *given;
        int key;
    };
    // The accepted forms are a plain character, a backslash with octal digits, and # with a
    // decimal number. A backslash with nothing after it is the backslash key itself.
    const Case cases[] = {{"q", 'q'}, {"\\004", 4}, {"#32", ' '}, {"\\", '\\'}, {"#255", 255}, {"\\0", 0}};
    for (const Case &c : cases) {
        // Once "ok" is back the key is queued, and the single read below takes it, so no key is
        // left over for the next case.
        ASSERT_EQ(server_.control1(std::string("key 7 8 ") + c.given), "ok") << c.given;
        ASSERT_TRUE(client_.request_cursor(false));
        Parsed p = parse_cursor(client_.cursor_reply());
        EXPECT_EQ(p.fields, 4) << c.given;
        EXPECT_EQ(p.key, c.key) << c.given;
        EXPECT_FLOAT_EQ(p.x, 7.0f);
    }
}

TEST_F(ServerProtocol, PlainCursorReadWaitsForAKey)
{
    ASSERT_TRUE(client_.request_cursor(false));
    // Silence shows that the read is held back and not answered with a sampled position.
    EXPECT_TRUE(client_.silent(300));
    ASSERT_EQ(server_.control1("key 10 20 x 4"), "ok");
    Parsed p = parse_cursor(client_.cursor_reply());
    EXPECT_EQ(p.fields, 4);
    EXPECT_EQ(p.key, 'x');
    EXPECT_EQ(p.wcs, 401);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 20.0f);

    // A key queued before the read answers it at once, in order.
    ASSERT_EQ(server_.control1("key 1 1 a"), "ok");
    ASSERT_EQ(server_.control1("key 2 2 b"), "ok");
    ASSERT_TRUE(client_.request_cursor(false));
    EXPECT_EQ(parse_cursor(client_.cursor_reply(1000)).key, 'a');
    ASSERT_TRUE(client_.request_cursor(false));
    EXPECT_EQ(parse_cursor(client_.cursor_reply(1000)).key, 'b');
}

TEST_F(ServerProtocol, TwoClientsShareFramesAndABlockedReaderBlocksNoOne)
{
    RawClient other(server_.socket_path());
    ASSERT_TRUE(other.connected());
    const auto data = pattern(16384, 11);
    ASSERT_TRUE(client_.write_data(5, 0, 100, data));
    EXPECT_EQ(other.read_data(5, 0, 100, data.size()), data);

    // This read stays unanswered until the key is sent below, and the requests of the other client
    // in between must not wait for it.
    ASSERT_TRUE(client_.request_cursor(false));
    ASSERT_TRUE(other.write_wcs(5, 1, "seen\n"));
    EXPECT_EQ(other.read_wcs(5), "seen\n");
    EXPECT_EQ(other.read_data(5, 0, 100, data.size()), data);
    EXPECT_TRUE(client_.silent(100));

    // Commands the blocked client sent behind its read wait their turn.
    ASSERT_TRUE(client_.request_cursor(true));
    ASSERT_EQ(server_.control1("key 3 4 k"), "ok");
    // The order of the replies is the test: had the sampled read overtaken the plain one, the
    // first reply would not carry 'k'.
    EXPECT_EQ(parse_cursor(client_.cursor_reply()).key, 'k');
    EXPECT_EQ(parse_cursor(client_.cursor_reply()).fields, 4);

    // A blocked reader that hangs up does not swallow the next key.
    {
        RawClient quitter(server_.socket_path());
        ASSERT_TRUE(quitter.request_cursor(false));
        // Also gives the server time to receive the read, so that the hang-up at the end of the
        // scope meets a pending request.
        EXPECT_TRUE(quitter.silent(100));
    }
    EXPECT_TRUE(client_.silent(100));   // let the server notice the hang-up
    ASSERT_TRUE(client_.request_cursor(false));
    ASSERT_EQ(server_.control1("key 5 6 z"), "ok");
    // If the abandoned read were still waiting, it would take 'z' and this client would get no
    // reply.
    EXPECT_EQ(parse_cursor(client_.cursor_reply()).key, 'z');
}

// Bad input closes the client that sent it, and nothing else changes.
class ServerBadInput : public ::testing::Test {
protected:
    // One second keeps the stall test short. It is static because it runs while the fixture's
    // first member is being initialized.
    static ServerProcess::Options short_timeout()
    {
        ServerProcess::Options o;
        o.extra = {"--timeout", "1"};
        return o;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_->ready());
        ASSERT_TRUE(good_.connected());
        ASSERT_TRUE(good_.write_data(1, 0, 0, kept_));
    }
    // Checks both an established connection and a new one. good_ goes first: its answer shows that
    // the write from SetUp has been handled before fresh reads the same frame.
    void expect_unharmed()
    {
        EXPECT_EQ(good_.read_data(1, 0, 0, kept_.size()), kept_);
        RawClient fresh(server_->socket_path());
        EXPECT_EQ(fresh.read_data(1, 0, 0, kept_.size()), kept_);
    }
    std::unique_ptr<ServerProcess> server_ = std::make_unique<ServerProcess>(short_timeout());
    RawClient good_{server_->socket_path()};
    const std::vector<unsigned char> kept_ = pattern(2048, 2);
};

TEST_F(ServerBadInput, GarbageIsRefused)
{
    // A fixed seed gives the same noise in every run.
    std::mt19937 rng(7);
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> noise(4096);
    for (auto &b : noise)
        b = static_cast<unsigned char>(rng());
    unsigned char bad_sum[16], positive_count[16];
    auto h = wire::make_header(wire::kPacked, wire::kMemory, -16, 0, 0, 1, 0);
    // Flipped after the header is made, so that the checksum is the only thing wrong with it.
    h.checksum ^= 1;
    h.encode(bad_sum);
    // Checksums correct, counts impossible.
    wire::make_header(wire::kPacked, wire::kMemory, 100, 0, 0, 1, 0).encode(positive_count);
    const Case cases[] = {
        {"random bytes", noise},
        {"bad checksum", {bad_sum, bad_sum + 16}},
        {"positive count", {positive_count, positive_count + 16}},
    };
    for (const Case &c : cases) {
        // Each case needs its own connection, since the server closes it.
        RawClient bad(server_->socket_path());
        ASSERT_TRUE(bad.send_raw(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(bad.closed_by_server()) << c.what;
        expect_unharmed();
    }
}

TEST_F(ServerBadInput, TruncatedPacketClosesOnlyItsClient)
{
    {
        RawClient bad(server_->socket_path());
        // The header announces 1000 bytes but only 10 follow before the scope ends and the
        // connection closes in the middle of the packet.
        auto h = wire::make_header(wire::kPacked, wire::kMemory, -1000, 0, 0, 1, 0);
        const auto part = pattern(10, 0);
        ASSERT_TRUE(bad.send(h, part.data(), part.size()));
    }
    expect_unharmed();
}

TEST_F(ServerBadInput, StalledClientIsClosedAfterTheTimeout)
{
    RawClient bad(server_->socket_path());
    auto h = wire::make_header(wire::kPacked, wire::kMemory, -1000, 0, 0, 1, 0);
    const auto part = pattern(10, 0);
    ASSERT_TRUE(bad.send(h, part.data(), part.size()));
    // Served while the other stalls.
    expect_unharmed();
    // The timeout is one second, so the check above and this wait must together stay below it. The
    // longer wait that follows then spans the moment of closing.
    EXPECT_FALSE(bad.closed_by_server(300));
    EXPECT_TRUE(bad.closed_by_server(3000));
    expect_unharmed();
}

TEST_F(ServerBadInput, UnknownCommandsAreSkippedAndUnknownReadsAnswered)
{
    const auto junk = pattern(40, 1);
    // The 40 bytes must be skipped by the header's count; otherwise they would be taken for the
    // next header and good_ would be closed.
    ASSERT_TRUE(good_.send(wire::make_header(wire::kPacked, 077, -40, 0, 0, 1, 0), junk.data(), junk.size()));
    ASSERT_TRUE(good_.send(wire::make_header(wire::kRead | wire::kPacked, 077, -12, 0, 0, 1, 0)));
    // An unknown read still gets the 12 bytes it asked for, as zeros, so the client is not left
    // waiting and the stream stays in step.
    EXPECT_EQ(good_.recv(12), std::vector<unsigned char>(12, 0));
    expect_unharmed();
}

}   // namespace
