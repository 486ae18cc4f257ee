// Connection-level display state: the name line sent with the WCS and
// parsed back, cursor, frame, erase, name and title, over a recorder.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display_test_util.h"
#include "support/packet_recorder.h"
#include "support/server_process.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::EnvOverride;
using vok::test::PacketRecorder;
using vok::test::TempDir;
using vok::test::display::reply_block;
namespace wire = vok::wire;

namespace {

// A connection whose server is a recorder answering with `reply`.
class DisplayState : public ::testing::Test {
protected:
    void SetUp() override
    {
        imd_setDebug(0);
        com_setDebug(0);
        // Both spellings of the variable are settled before the connection is opened: one is
        // removed and the other names a file of the test's own.
        env_.set("dornrc", std::nullopt);
        env_.set("DORNRC", dir_.write("dornrc", "3 2 800 600\n"));
        imd_ = imd_initialize(rec_.client_fd(), rec_.client_fd(), IMD_UNIX);
        ASSERT_NE(imd_, nullptr);
        imd_setFrame(imd_, 1);
        imd_setFBConfig(imd_, 1);
        // Whatever the set-up calls sent is counted here, after waiting for at least one packet,
        // so that index base_ is the first packet of the test proper.
        base_ = rec_.packets(1).size();
    }
    void TearDown() override
    {
        imd_setDebug(0);
        imd_close(imd_);
    }
    // The packets sent since SetUp, waiting for n of them.
    std::vector<vok::test::Packet> sent(size_t n)
    {
        // The recorder counts from the start of the connection, so the wait is for base_ + n
        // packets in total and the first base_ of them are cut off.
        auto all = rec_.packets(base_ + n);
        return std::vector<vok::test::Packet>(all.begin() + static_cast<long>(base_), all.end());
    }

    TempDir dir_;
    EnvOverride env_;
    std::string reply_;
    // The lambda reads reply_ when a request arrives, not when the recorder is built, so a test
    // may change the reply between calls. reply_ is declared before rec_ and so is built earlier
    // and destroyed later than the recorder that uses it.
    PacketRecorder rec_{[this](const wire::Header &h) { return reply_block(h, reply_); }};
    IMDPtr imd_ = nullptr;
    size_t base_ = 0;
};

TEST_F(DisplayState, NameLineComposition)
{
    struct Case {
        const char *name, *title;
        std::string line;
    };
    const std::string n255(255, 'n');
    // The line is the name, or one blank if it is null, then a blank, a dash, a blank and the
    // title, or two blanks if that is null. Both null give 1 + 2 = 3 blanks, and a null name with
    // a title gives two blanks before the dash.
    const std::vector<Case> cases = {
        {"m51", "Whirlpool", "m51 - Whirlpool"}, {"m51", nullptr, "m51  "}, {nullptr, nullptr, "   "},
        {nullptr, "Whirlpool", "  - Whirlpool"}, {n255.c_str(), "t", n255},   // the composition holds 255
                                                                              // characters
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.line.substr(0, 20));
        EXPECT_EQ(imd_setWCS(imd_, const_cast<char *>(c.name), const_cast<char *>(c.title), 1, 0, 0, -1, -205,
                             306, 0.5, 255, 1),
                  0);
        auto got = sent(i + 1);
        ASSERT_EQ(got.size(), i + 1);
        const auto &p = got[i].payload;
        // The payload carries the closing NUL too, so one is appended; comparing strings built
        // from the whole byte range checks the length as well.
        std::string expect = c.line + "\n1 0 0 -1 -205 306 0.5 255 1\n" + '\0';
        EXPECT_EQ(std::string(p.begin(), p.end()), expect);
        EXPECT_EQ(got[i].header.subunit, wire::kWCS);
    }
    // Nothing of the connection's own WCS state changes.
    EXPECT_EQ(imd_->tx, 1.0f);
    EXPECT_STREQ(imd_->name, "");
}

TEST_F(DisplayState, NameLineParsing)
{
    struct Case {
        std::string line;
        std::string name, title;
    };
    // The name ends at the first blank, and only a word that follows a dash is taken as the title,
    // so the 4038 of the fifth case is dropped. A title also ends at its first blank, and a name
    // of 280 characters is cut to 255.
    const std::vector<Case> cases = {
        {"m51 - Whirlpool", "m51", "Whirlpool"},
        {"m51 - Whirlpool Galaxy", "m51", "Whirlpool"},
        {"m51  ", "m51", ""},
        {"   ", "", ""},
        {"ngc 4038", "ngc", ""},
        {std::string(280, 'w'), std::string(255, 'w'), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 30));
        reply_ = c.line + "\n1 0 0 -1 -205 306 2 250 1\n";
        char name[300], title[300];
        std::memset(name, 'Z', sizeof name);
        std::memset(title, 'Z', sizeof title);
        float a, b, cc, d, tx, ty, z1, z2;
        int zt;
        EXPECT_EQ(imd_getWCS(imd_, name, title, &a, &b, &cc, &d, &tx, &ty, &z1, &z2, &zt), 0);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(std::string(title), c.title);
        // The buffers were filled with 'Z', so byte 256 shows that the copy stopped after 255
        // characters and their NUL.
        EXPECT_EQ(name[256], 'Z');
        EXPECT_EQ(title[256], 'Z');
        EXPECT_EQ(tx, -205.0f);
        EXPECT_EQ(z2, 250.0f);
        EXPECT_EQ(zt, 1);
    }
    // A reply short of fields fails; what it did not carry is left as it was.
    reply_ = "m51\n1 0 0";
    char name[256], title[256];
    // No field of the reply is 9, so a 9 left afterwards marks an output that was not written. The
    // reply has three of the nine numbers, which fill a, b and c before the call fails with 1.
    float v[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    int zt = 9;
    EXPECT_EQ(imd_getWCS(imd_, name, title, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zt), 1);
    EXPECT_EQ(std::vector<float>(v, v + 8), (std::vector<float>{1, 0, 0, 9, 9, 9, 9, 9}));
    EXPECT_EQ(zt, 9);
}

TEST_F(DisplayState, WCSTraces)
{
    reply_ = "m51 - Whirlpool\n1 0 0 -1 -205 306 2 250 1\n";
    std::string out;
    {
        // Debug is switched on only inside the capture, and the text is taken before the block
        // ends, so out holds just the traces of the two calls.
        Capture cap(1);
        imd_setDebug(1);
        imd_setWCS(imd_, const_cast<char *>("m51"), nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1);
        char name[256], title[256];
        float v[8];
        int zt;
        imd_getWCS(imd_, name, title, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &zt);
        imd_setDebug(0);
        out = cap.text();
    }
    EXPECT_EQ(out,
              "[imd_setWCS] name='m51' title=''\n"
              "\ta=1 b=0 c=0 d=-1 tx=1 ty=512 z1=0 z2=255 zt=1\n"
              "[imd_getWCS] name='m51' title='Whirlpool'\n"
              "\ta=1 b=0 c=0 d=-1 tx=-205 ty=306 z1=2 z2=250 zt=1\n");
}

TEST_F(DisplayState, CursorFrameAndErase)
{
    reply_ = "100.5 200.25 101 q";
    float x = 0, y = 0;
    int wcs = 0;
    char key = 0;
    std::string out;
    {
        Capture cap(1);
        imd_setDebug(1);
        // The result is the key's character code, 'q' = 113.
        EXPECT_EQ(imd_readCursor(imd_, 1, &x, &y, &wcs, &key), 113);
        EXPECT_EQ(imd_setCursor(imd_, 30, 40, 101), 0);
        EXPECT_EQ(imd_setFrame(imd_, 3), 0);
        EXPECT_EQ(imd_clearFrame(imd_), 0);
        EXPECT_EQ(imd_setFrame(imd_, 0), 0);    // no frame 0: frame 1
        EXPECT_EQ(imd_setFrame(imd_, 40), 0);   // none above 16: frame 16
        imd_setDebug(0);
        out = cap.text();
    }
    // The trace prints the frame as asked for, 0 and 40, while the connection keeps the limited
    // value: the last call leaves imd_->frame at 16.
    EXPECT_EQ(out,
              "[imd_readCursor]\n"
              "[imd_setCursor] position = [30,40]\n"
              "[imd_setFrame] frame = 3\n"
              "[imd_eraseFrame]\n"
              "[imd_setFrame] frame = 0\n"
              "[imd_setFrame] frame = 40\n");
    EXPECT_EQ(x, 100.5f);
    EXPECT_EQ(wcs, 101);
    EXPECT_EQ(imd_->frame, 16);

    auto got = sent(6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].header.tid, 0xC000);
    EXPECT_EQ(got[0].header.subunit, wire::kCursor);
    EXPECT_EQ(got[1].header.x, 30);
    EXPECT_EQ(got[1].header.y, 40);
    EXPECT_EQ(got[1].header.z, 101);
    // The payload is a 16-bit mask with bit frame - 1 set, low byte first: frame 3 gives 1 << 2 =
    // 0x0004, sent as 04 00, and frame 16 gives 1 << 15 = 0x8000, sent as 00 80.
    EXPECT_EQ(got[2].payload, (std::vector<unsigned char>{0x04, 0x00}));
    EXPECT_EQ(got[3].header.subunit, wire::kErase);
    EXPECT_EQ(got[3].header.z, 0x0004);   // frame 3's mask
    EXPECT_EQ(got[4].payload, (std::vector<unsigned char>{0x01, 0x00}));
    EXPECT_EQ(got[5].payload, (std::vector<unsigned char>{0x00, 0x80}));
    imd_setFrame(imd_, 1);
}

TEST_F(DisplayState, NameAndTitle)
{
    struct Case {
        const char *text;
        std::string stored;
    };
    const std::string long_text(300, 'x');
    const std::vector<Case> cases = {
        {"m51", "m51"},
        {long_text.c_str(), std::string(255, 'x')},
        {nullptr, ""},
    };
    // The long text comes before the null one, so the last pass also shows that a null text clears
    // what was stored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.substr(0, 10));
        EXPECT_EQ(imd_setName(imd_, const_cast<char *>(c.text)), 0);
        EXPECT_EQ(imd_setTitle(imd_, const_cast<char *>(c.text)), 0);
        EXPECT_EQ(std::string(imd_->name), c.stored);
        EXPECT_EQ(std::string(imd_->title), c.stored);
    }
    std::string out;
    {
        Capture cap(1);
        imd_setDebug(1);
        imd_setName(imd_, const_cast<char *>("m51"));
        imd_setTitle(imd_, const_cast<char *>("Whirlpool"));
        imd_setDebug(0);
        out = cap.text();
    }
    EXPECT_EQ(out, "[imd_setName] Name = m51\n[imd_setTitle] title = Whirlpool\n");
    EXPECT_TRUE(rec_.packets().size() == base_);   // nothing sent
}

TEST(DisplayStateNull, NoConnectionIsAFailureNotACrash)
{
    float v[8];
    int i;
    char k, s[256];
    // s is never filled in, so the name and title setters have to reject the null connection
    // before they read the text.
    EXPECT_EQ(imd_setWCS(nullptr, nullptr, nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1), 1);
    EXPECT_EQ(imd_getWCS(nullptr, s, s, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &i), 1);
    EXPECT_EQ(imd_readCursor(nullptr, 0, &v[0], &v[1], &i, &k), 1);
    EXPECT_EQ(imd_setCursor(nullptr, 0, 0, 0), 1);
    EXPECT_EQ(imd_setFrame(nullptr, 1), 1);
    EXPECT_EQ(imd_clearFrame(nullptr), 1);
    EXPECT_EQ(imd_setName(nullptr, s), 1);
    EXPECT_EQ(imd_setTitle(nullptr, s), 1);
    EXPECT_EQ(imd_setFBConfig(nullptr, 1), 1);
    EXPECT_EQ(imd_getFBConfig(nullptr, &i, &i, &i, &i), 1);
    EXPECT_EQ(imd_loadDornrc(nullptr), 1);
}

}   // namespace
