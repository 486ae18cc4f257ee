// Frame, WCS and cursor through the client handle.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "client_fixture.h"

namespace vok::test {
namespace {

class DisplayState : public ServedClientTest {
protected:
    // The fields start with values that a successful read replaces. A "?" or a status of -1 left
    // over shows that vok_getWCS did not write there, which an empty string would hide where "" is
    // the expected text.
    struct WCS {
        char name[256] = "?", title[256] = "?";
        float a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0, z1 = 0, z2 = 0;
        int zt = 0;
        int status = -1;
    };
    WCS get()
    {
        WCS w;
        w.status =
            vok_getWCS(vok, w.name, w.title, &w.a, &w.b, &w.c, &w.d, &w.tx, &w.ty, &w.z1, &w.z2, &w.zt);
        return w;
    }
    int set(const char *name, const char *title)
    {
        // vok_setWCS takes non-const char pointers, so the texts are copied into writable strings.
        // A null argument is still passed on as null, not as an empty string, because the tests
        // cover both.
        std::string n = name ? name : "", t = title ? title : "";
        return vok_setWCS(vok, name ? n.data() : nullptr, title ? t.data() : nullptr, 2, 0, 0, -2, 3.5, 700,
                          -10, 4000, VOK_LOG);
    }
    std::string name_line(int frame) { return server_name_line(server, frame); }
};

TEST_F(DisplayState, WCSRoundTrip)
{
    // The handle keeps the whole title, but the one read back from the server ends at the first
    // blank: "Whirlpool Galaxy" returns as "Whirlpool". A null title becomes an empty one on both
    // sides.
    struct Case {
        const char *name, *title, *want_name, *want_title, *imtitle;
    } cases[] = {
        {"m51", "Whirlpool", "m51", "Whirlpool", "Whirlpool"},
        {"m51", "Whirlpool Galaxy", "m51", "Whirlpool", "Whirlpool Galaxy"},
        {"m51", nullptr, "m51", "", ""},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(set(c.name, c.title), 0);
        EXPECT_STREQ(vok->imname, c.name);
        EXPECT_STREQ(vok->imtitle, c.imtitle);
        EXPECT_FLOAT_EQ(vok->a, 2);
        EXPECT_FLOAT_EQ(vok->ty, 700);
        EXPECT_FLOAT_EQ(vok->z2, 4000);
        EXPECT_EQ(vok->ztrans, VOK_LOG);

        WCS w = get();
        EXPECT_EQ(w.status, 0);
        EXPECT_STREQ(w.name, c.want_name);
        EXPECT_STREQ(w.title, c.want_title);
        EXPECT_FLOAT_EQ(w.a, 2);
        EXPECT_FLOAT_EQ(w.b, 0);
        EXPECT_FLOAT_EQ(w.c, 0);
        EXPECT_FLOAT_EQ(w.d, -2);
        EXPECT_FLOAT_EQ(w.tx, 3.5);
        EXPECT_FLOAT_EQ(w.ty, 700);
        EXPECT_FLOAT_EQ(w.z1, -10);
        EXPECT_FLOAT_EQ(w.z2, 4000);
        EXPECT_EQ(w.zt, VOK_LOG);
    }
    // Reading does not change the handle.
    char buf[256];
    vok_getName(vok, buf);
    EXPECT_STREQ(buf, "m51");
}

TEST_F(DisplayState, WCSNameLineAsSent)
{
    PacketRecorder rec;
    attach_recorder(vok, rec);
    char name[] = "m51", title[] = "Whirlpool";
    vok_setWCS(vok, name, title, 1, 0, 0, -1, 1, 512, 0, 255, 1);
    vok_setWCS(vok, name, nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1);
    vok_setWCS(vok, nullptr, nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1);
    auto packets = rec.packets(3);
    ASSERT_EQ(packets.size(), 3u);
    auto text = [](const Packet &p) { return std::string(p.payload.begin(), p.payload.end()); };
    // The values follow the argument order a, b, c, d, tx, ty, z1, z2, zt, on a line of their own
    // after the name line.
    const std::string numbers = "\n1 0 0 -1 1 512 0 255 1\n";
    // The terminating NUL belongs to the payload and is counted in its length, so it is appended
    // to the expected text explicitly.
    EXPECT_EQ(text(packets[0]), "m51 - Whirlpool" + numbers + '\0');
    // The " - " separator appears only with a title. A null title leaves two blanks after the
    // name, and a null name as well leaves three blanks in all.
    EXPECT_EQ(text(packets[1]), "m51  " + numbers + '\0');
    EXPECT_EQ(text(packets[2]), "   " + numbers + '\0');
    // The last call passed null for both texts, and that clears what the earlier calls had stored
    // in the handle.
    EXPECT_STREQ(vok->imname, "");
    EXPECT_STREQ(vok->imtitle, "");
}

TEST_F(DisplayState, WCSTraces)
{
    // The level is assigned directly because vok_setDebug(1) would also raise imd_debug, and the
    // connection layer's lines would then mix into the captured text.
    vok_debug = 1;
    Capture out(1);
    set("m51", nullptr);
    WCS w;
    // Null text pointers are accepted. The trace then shows empty texts although the server holds
    // "m51", while the numbers are those that set() sent.
    vok_getWCS(vok, nullptr, nullptr, &w.a, &w.b, &w.c, &w.d, &w.tx, &w.ty, &w.z1, &w.z2, &w.zt);
    vok_debug = 0;
    const std::string values = "\ta=2 b=0 c=0 d=-2 tx=3.5 ty=700 z1=-10 z2=4000 zt=2\n";
    EXPECT_EQ(out.text(),
              "[vok_setWCS] name='m51' title=''\n" + values + "[vok_getWCS] name='' title=''\n" + values);
}

TEST_F(DisplayState, OverlongWCSTextsAreCut)
{
    std::string longer(300, 'w');
    ASSERT_EQ(vok_setWCS(vok, longer.data(), longer.data(), 1, 0, 0, -1, 1, 512, 0, 255, 1), 0);
    EXPECT_EQ(std::string(vok->imname), std::string(255, 'w'));
    EXPECT_EQ(std::string(vok->imtitle), std::string(255, 'w'));
    // What comes back fits the caller's 256 bytes.
    struct {
        // Both members are char arrays, so guard starts right behind name with no padding. A write
        // to name[256] would change guard[0], and the comparison below would see it.
        char name[256];
        char guard[8];
    } out;
    std::memset(out.guard, 'G', sizeof out.guard);
    float f;
    int i;
    vok_getWCS(vok, out.name, nullptr, &f, &f, &f, &f, &f, &f, &f, &f, &i);
    EXPECT_LE(std::strlen(out.name), 255u);
    EXPECT_EQ(std::string(out.guard, 8), std::string(8, 'G'));
}

TEST_F(DisplayState, InvalidFramesAreCorrected)
{
    struct Case {
        // Numbers outside 1..16 move to the nearer end: 0 and -3 become 1, 17 becomes 16. The call
        // still returns 0, so the warning on stderr is the only sign of the correction.
        int asked, frame;
        bool warned;
    } cases[] = {{0, 1, true}, {17, 16, true}, {-3, 1, true}, {16, 16, false}, {4, 4, false}};
    for (const Case &c : cases) {
        Capture err(2);
        // With errno cleared first, "Invalid argument" in the message must come from the call
        // itself and not from an earlier failure.
        errno = 0;
        EXPECT_EQ(vok_setFrame(vok, c.asked), 0);
        std::string text = err.text();
        EXPECT_EQ(has(text, "vok_setFrame: invalid frame number - resetting.: Invalid argument\n"), c.warned)
            << c.asked << ": " << text;
        EXPECT_EQ(vok->frame, c.frame);
        EXPECT_EQ(vok->imd->frame, c.frame);
        // The server now writes into that frame.
        std::string name = "f" + std::to_string(c.asked);
        // Each case writes a name of its own, such as "f17" and then "f16" into frame 16, so a
        // name left by an earlier case cannot satisfy the check. The blank after the name stops
        // "f1" from matching "f17".
        ASSERT_EQ(set(name.c_str(), nullptr), 0);
        EXPECT_EQ(name_line(c.frame).rfind(name + " ", 0), 0u) << name_line(c.frame);
    }
    vok_debug = 1;
    Capture out(1);
    vok_setFrame(vok, 17);
    vok_debug = 0;
    // The trace shows the number asked for, 17, not the corrected 16. The warning goes to
    // descriptor 2 and so is not part of this capture.
    EXPECT_EQ(out.text(), "[vok_setFrame] frame=17\n");
}

TEST_F(DisplayState, GetFrameFollowsTheCursor)
{
    vok_setFrame(vok, 2);
    ASSERT_EQ(server.control1("cursor 10 10 3").rfind("ok", 0), 0u);
    int frame = 0;
    vok_getFrame(vok, &frame);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(vok->frame, 2);   // the handle is not changed
}

TEST_F(DisplayState, GetFrameFromExactReplies)
{
    // The frame is the third number divided by 100: 301 gives 3 and 1601 gives 16. From 1 comes 0
    // and from 1701 comes 17, both outside 1..16, so the handle's own frame, 5, is returned
    // instead.
    struct Case {
        const char *reply;
        int frame;
    } cases[] = {
        {"10 10 301 q", 3},   {"10 10 1 q", 5},      // no frame in the reply: the handle's
        {"10 10 1601 q", 16}, {"10 10 1701 q", 5},   // no such frame
        {"EOF", 5},
    };
    for (const Case &c : cases) {
        PacketRecorder rec(cursor_reply(c.reply));
        attach_recorder(vok, rec);
        vok->frame = 5;
        int frame = 0;
        vok_getFrame(vok, &frame);
        EXPECT_EQ(frame, c.frame) << c.reply;
        auto packets = rec.packets(1);
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets[0].header.tid, 0xC000) << "sampled read";
    }
    // A dead server: the handle's frame.
    PacketRecorder rec;
    attach_recorder(vok, rec);
    rec.hang_up();
    int frame = 0;
    vok_debug = 1;
    Capture out(1);
    vok_getFrame(vok, &frame);
    vok_debug = 0;
    // vok->frame still holds the 5 assigned in the loop, and frame started at 0, so the fallback
    // value must have been written.
    EXPECT_EQ(frame, 5);
    EXPECT_EQ(out.text(), "[vok_getFrame] frame=5\n");
}

TEST_F(DisplayState, ReadCursorReturnsQueuedKeys)
{
    ASSERT_EQ(server.control1("key 20 30 q").rfind("ok", 0), 0u);
    ASSERT_EQ(server.control1("key 40 50 x 2").rfind("ok", 0), 0u);
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    // Blocking reads return the queued keys oldest first, with the key both as the return value
    // and through the pointer.
    EXPECT_EQ(vok_readCursor(vok, 0, &x, &y, &wcs, &key), 'q');
    EXPECT_EQ(key, 'q');
    EXPECT_FLOAT_EQ(x, 20);
    EXPECT_FLOAT_EQ(y, 30);
    EXPECT_EQ(vok_readCursor(vok, 0, &x, &y, &wcs, &key), 'x');
    EXPECT_FLOAT_EQ(x, 40);
    EXPECT_FLOAT_EQ(y, 50);
    // The wcs number carries the frame in its hundreds, here the 2 given at the end of the key
    // command.
    EXPECT_EQ(wcs / 100, 2);
}

TEST_F(DisplayState, SampledReadSeesTheLastKeyAndBlockingReadWaitsForOne)
{
    ASSERT_EQ(server.control1("key 7 8 k 4").rfind("ok", 0), 0u);
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    // A sampled read reports the last key without taking it off the queue, so the blocking read
    // below gets the same 'k' again.
    EXPECT_EQ(vok_readCursor(vok, 1, &x, &y, &wcs, &key), 'k');
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_EQ(wcs / 100, 4);
    EXPECT_EQ(vok_readCursor(vok, 0, &x, &y, &wcs, &key), 'k');   // the queued event

    // Nothing queued now: the read blocks until a key arrives.
    int got = 0;
    // The thread writes got, x, y, wcs and key by reference, so the test must not touch them until
    // join() has returned.
    std::thread reader([&] { got = vok_readCursor(vok, 0, &x, &y, &wcs, &key); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This has to be EXPECT, not ASSERT: returning early would destroy a thread that is still
    // joinable, and that ends the whole process.
    EXPECT_EQ(server.control1("key 60 70 z").rfind("ok", 0), 0u);
    reader.join();
    EXPECT_EQ(got, 'z');
    EXPECT_FLOAT_EQ(x, 60);
    EXPECT_FLOAT_EQ(y, 70);
}

TEST_F(DisplayState, SetCursorThenSampledRead)
{
    EXPECT_EQ(vok_setCursor(vok, 100, 200, 101), 0);
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    // Sampled, because moving the cursor queues no key and a blocking read would wait for one.
    vok_readCursor(vok, 1, &x, &y, &wcs, &key);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 200);
}

TEST_F(DisplayState, ReadCursorEOFAndDeadServerGiveMinusOne)
{
    {
        PacketRecorder rec(cursor_reply("EOF"));
        attach_recorder(vok, rec);
        char key = 0;
        EXPECT_EQ(vok_readCursor(vok, 0, nullptr, nullptr, nullptr, &key), -1);
        // The cast gives the same value as storing -1 in a char, whether char is signed on the
        // platform or not.
        EXPECT_EQ(key, static_cast<char>(0xFF));
    }
    {
        // The doubled backslash puts the four characters \004 into the reply. The client decodes
        // this octal escape, so the key returned is 4.
        PacketRecorder rec(cursor_reply("1.5 2.5 101 \\004"));
        attach_recorder(vok, rec);
        float x = 0;
        EXPECT_EQ(vok_readCursor(vok, 1, &x, nullptr, nullptr, nullptr), 4);
        EXPECT_FLOAT_EQ(x, 1.5);
    }
    PacketRecorder rec;
    attach_recorder(vok, rec);
    rec.hang_up();
    char key = 'k';
    EXPECT_EQ(vok_readCursor(vok, 0, nullptr, nullptr, nullptr, &key), -1);
}

TEST_F(DisplayState, ShortWCSReplyFailsAndLeavesWhatItDidNotCarry)
{
    PacketRecorder rec([](const wire::Header &h) {
        // The block has the full length the client asked for, padded with zeros, so the read
        // itself succeeds and only the text inside it is short.
        std::vector<unsigned char> out(static_cast<size_t>(h.reply_bytes()), 0);
        const std::string text = "m51\n4 0 0";
        std::copy(text.begin(), text.end(), out.begin());
        return out;
    });
    attach_recorder(vok, rec);
    WCS w;
    // Marker values that differ from the defaults. The reply ends after a, b and c, so ty and zt
    // must keep 77 and 5 although a has already been replaced by 4.
    w.ty = 77;
    w.zt = 5;
    w.status = vok_getWCS(vok, w.name, w.title, &w.a, &w.b, &w.c, &w.d, &w.tx, &w.ty, &w.z1, &w.z2, &w.zt);
    EXPECT_EQ(w.status, 1);
    EXPECT_FLOAT_EQ(w.a, 4);
    EXPECT_FLOAT_EQ(w.ty, 77);
    EXPECT_EQ(w.zt, 5);
}

TEST_F(DisplayState, CursorAndClearTraces)
{
    vok_debug = 1;
    Capture out(1);
    vok_setCursor(vok, 3, 4, 101);
    EXPECT_EQ(vok_clearFrame(vok), 0);
    vok_debug = 0;
    EXPECT_EQ(out.text(), "[vok_setCursor]  x=3 y=4 wcs=101\n[vok_clearFrame]\n");
}

}   // namespace
}   // namespace vok::test
