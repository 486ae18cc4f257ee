// Choosing, setting and looking up frame-buffer configurations, with
// configuration files written by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "client_fixture.h"

namespace vok::test {
namespace {

// Each test checks that the server is ready, opens a handle through open_with or open, and then
// works on the shared vok member.
class FBSelect : public ClientTest {
protected:
    void TearDown() override
    {
        // A skipped test or a failed open leaves vok null. The close comes before the base class
        // cleans up, and the server member is still alive then, since members are destroyed only
        // after TearDown.
        if (vok)
            vok_close(vok);
        ClientTest::TearDown();
    }
    // Opens a handle whose table is the built-in one plus these lines.
    VOKPtr open_with(const std::string &dornrc)
    {
        // An empty string asks for the built-in table alone. That cannot be had when a system-wide
        // file exists, so the null return lets the caller skip the test.
        if (dornrc.empty()) {
            struct stat st;
            if (stat("/usr/local/lib/dornrc", &st) == 0)
                return nullptr;
        } else {
            use_dornrc(dornrc);
        }
        vok = open(server);
        return vok;
    }
    // The -1 defaults match no expected value, so an output that vok_selectFB leaves unset shows
    // up as a failure.
    struct Choice {
        int fb = -1, w = -1, h = -1, nf = -1;
    };
    Choice select(int nx, int ny, int reset = 0)
    {
        Choice c;
        vok_selectFB(vok, nx, ny, &c.fb, &c.w, &c.h, &c.nf, reset);
        return c;
    }

    ServerProcess server;
    VOKPtr vok = nullptr;
};

TEST_F(FBSelect, BuiltInTableAlwaysGivesConfigurationOne)
{
    ASSERT_TRUE(server.ready());
    if (!open_with(""))
        GTEST_SKIP() << "a system-wide dornrc exists";
    // An exact fit in the 512x512 built-in table, so no warning is involved.
    Choice c = select(512, 512);
    EXPECT_EQ(c.fb, 1);
    EXPECT_EQ(c.w, 512);
    EXPECT_EQ(c.h, 512);
    EXPECT_EQ(c.nf, 2);
    // Capturing starts after the first selection, so the text holds only what the second one
    // prints. Its width of 513 is one more than any built-in entry offers.
    Capture err(2);
    EXPECT_EQ(select(513, 10).fb, 1);
    EXPECT_EQ(err.text(), "Warning: cannot find adequate frame buffer, using default.\n");
}

// The excess is the spare width plus the spare height, counted only for entries large enough both
// ways. Entries 1 and 3 are equal, so a tie must go to the lower number. The file fills slots 1 to
// 7, which makes 8 the first one still holding the built-in 512x512.
TEST_F(FBSelect, LeastExcessWins)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("1 2 1024 512\n"
                        "2 2 800 800\n"
                        "3 2 1024 512\n"
                        "4 1 700 500\n"
                        "5 2 700 650\n"
                        "6 4 650 700\n"
                        "7 2 4096 4096\n"),
              nullptr);
    struct Case {
        int nx, ny, fb, w, h, nf;
    } cases[] = {
        {700, 500, 4, 700, 500, 1},    // exact beats earlier adequate ones
        {700, 499, 4, 700, 500, 1},    // excess 1
        {701, 500, 1, 1024, 512, 2},   // 335 against 800x800's 399
        {600, 600, 5, 700, 650, 2},    // 150 each: the lower number
        {512, 512, 8, 512, 512, 2},    // built-in slot, exact
        {2000, 10, 7, 4096, 4096, 2},
    };
    for (const Case &c : cases) {
        Choice got = select(c.nx, c.ny);
        EXPECT_EQ(got.fb, c.fb) << c.nx << "x" << c.ny;
        EXPECT_EQ(got.w, c.w) << c.nx << "x" << c.ny;
        EXPECT_EQ(got.h, c.h) << c.nx << "x" << c.ny;
        EXPECT_EQ(got.nf, c.nf) << c.nx << "x" << c.ny;
    }
    EXPECT_EQ(vok->fbconfig, 1);   // no reset: nothing made current
}

// The table shipped in data/, worked out by hand from the least-excess rule.
TEST_F(FBSelect, ShippedTable)
{
    ASSERT_TRUE(server.ready());
    // The variable has to be set before open, which is when the handle gets its table. open_with
    // is not used because it takes the lines of a file and this file already exists.
    setenv("DORNRC", VOK_SOURCE_DIR "/data/dornrc", 1);
    vok = open(server);
    ASSERT_NE(vok, nullptr);
    struct Case {
        int nx, ny, fb, w, h;
    } cases[] = {
        {2000, 1500, 5, 2048, 2048},   // 596, ahead of 4096x1024 (which is too low)
        {600, 400, 2, 800, 800},       // 600, ahead of 1008x648 at 656
        {1144, 880, 9, 1144, 880},     // exact
        {512, 512, 1, 512, 512},     {8000, 100, 7, 8192, 8192},
    };
    for (const Case &c : cases) {
        Choice got = select(c.nx, c.ny);
        EXPECT_EQ(got.fb, c.fb) << c.nx << "x" << c.ny;
        EXPECT_EQ(got.w, c.w) << c.nx << "x" << c.ny;
        EXPECT_EQ(got.h, c.h) << c.nx << "x" << c.ny;
        EXPECT_EQ(got.nf, 2) << c.nx << "x" << c.ny;
    }
}

// Entry 2 is adequate and comes first, with 100 + 300 = 400 to spare, but entry 3 has only 324 +
// 12 = 336. A search that stopped at the first adequate entry would return 2.
TEST_F(FBSelect, SecondCandidateWithLessExcess)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("2 2 800 800\n3 2 1024 512\n"), nullptr);
    EXPECT_EQ(select(700, 500).fb, 3);   // 336 against 400
}

TEST_F(FBSelect, NothingAdequateWarnsAndUsesConfigurationOne)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("1 3 256 256\n2 2 800 800\n"), nullptr);
    Capture err(2);
    // No entry is 5000 wide, and the built-in ones are only 512. The fallback is whatever slot 1
    // holds now, so the file's 256x256 with 3 frames is expected, not the built-in size.
    Choice c = select(5000, 100, 1);
    EXPECT_EQ(err.text(), "Warning: cannot find adequate frame buffer, using default.\n");
    EXPECT_EQ(c.fb, 1);
    EXPECT_EQ(c.w, 256);
    EXPECT_EQ(c.h, 256);
    EXPECT_EQ(c.nf, 3);
}

TEST_F(FBSelect, ResetMakesTheChoiceCurrentOnlyWhenItDiffers)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("3 4 1024 512\n"), nullptr);
    // vok_debug is a global that outlives this test, so it must go back to 0 before the end or
    // later tests would capture extra text.
    vok_debug = 1;
    {
        Capture out(1);
        select(1000, 500, 1);
        // The trace of vok_setFBConfig appears in the middle of the selection's own line, which
        // shows that the choice was made current through that call.
        EXPECT_EQ(out.text(),
                  "[vok_selectFb] nx=1000 ny=500  [vok_setFBConfig] configno=3\n"
                  "->  fb=3 w=1024 h=512 nf=4\n");
    }
    EXPECT_EQ(vok->fbconfig, 3);
    EXPECT_EQ(vok->fbwidth, 1024);
    EXPECT_EQ(vok->fbheight, 512);
    EXPECT_EQ(vok->fbnf, 4);
    // The handle and the lower-level connection each keep a configuration number, and the two must
    // agree.
    EXPECT_EQ(vok->imd->fbconfig, 3);
    {
        Capture out(1);
        select(1000, 500, 1);
        // Configuration 3 is already current, so the same request must not call vok_setFBConfig
        // again and its trace is absent.
        EXPECT_EQ(out.text(), "[vok_selectFb] nx=1000 ny=500  ->  fb=3 w=1024 h=512 nf=4\n");
    }
    vok_debug = 0;
    EXPECT_EQ(vok->fbconfig, 3);
}

// Numbers below 1 become 1 and numbers above 128 become 128. Slots 1 and 128 have different sizes,
// so the reported size tells which end was used.
TEST_F(FBSelect, SetFBConfigClampsTheNumber)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("1 2 512 512\n128 4 2048 1024\n"), nullptr);
    struct Case {
        int asked, got, w, h, nf;
    } cases[] = {
        {128, 128, 2048, 1024, 4}, {0, 1, 512, 512, 2},           {129, 128, 2048, 1024, 4},
        {-7, 1, 512, 512, 2},      {1 << 30, 128, 2048, 1024, 4},
    };
    for (const Case &c : cases) {
        // An out-of-range number is not an error: the call returns 0 and uses the clamped one.
        EXPECT_EQ(vok_setFBConfig(vok, c.asked), 0);
        int n = 0, w = 0, h = 0, nf = 0;
        vok_getFBConfig(vok, &n, &w, &h, &nf);
        EXPECT_EQ(n, c.got) << c.asked;
        EXPECT_EQ(w, c.w) << c.asked;
        EXPECT_EQ(h, c.h) << c.asked;
        EXPECT_EQ(nf, c.nf) << c.asked;
        EXPECT_EQ(vok->imd->fbconfig, c.got) << c.asked;

        // Cleared so that the lookup has to fill them itself. The values left by vok_getFBConfig
        // are the expected ones and would hide a lookup that wrote nothing.
        w = h = nf = 0;
        vok_lookupFBSize(vok, c.asked, &w, &h, &nf);
        EXPECT_EQ(w, c.w) << c.asked;
        EXPECT_EQ(h, c.h) << c.asked;
        EXPECT_EQ(nf, c.nf) << c.asked;
    }
}

TEST_F(FBSelect, LookupChangesNothingAndTraces)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("9 3 640 480\n"), nullptr);
    int w = 0, h = 0, nf = 0;
    vok_debug = 1;
    Capture out(1);
    vok_lookupFBSize(vok, 9, &w, &h, &nf);
    int dummy;
    vok_lookupFBSize(vok, 300, &dummy, &dummy, &dummy);   // traced as asked, looked up as 128
    int n;
    // Outputs the caller does not want may be null. The traced 1 is what shows that the two
    // lookups left the current configuration alone, because the next call would set it to 1
    // anyway.
    vok_getFBConfig(vok, &n, nullptr, nullptr, nullptr);
    // Traced as the 0 that was asked for, although configuration 1 is what becomes current.
    vok_setFBConfig(vok, 0);
    vok_debug = 0;
    EXPECT_EQ(out.text(),
              "[vok_lookupFBSize] configno=9 size=640x480\n"
              "[vok_lookupFBSize] configno=300 size=512x512\n"
              "[vok_getFBConfig] configno=1\n"
              "[vok_setFBConfig] configno=0\n");
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(nf, 3);
    EXPECT_EQ(vok->fbconfig, 1);
}

// Setting the configuration and erasing the frame are separate steps, and the server is asked only
// after the erase.
TEST_F(FBSelect, TheServerSeesTheCurrentConfigurationAtTheNextErase)
{
    ASSERT_TRUE(server.ready());
    ASSERT_NE(open_with("6 2 1024 768\n"), nullptr);
    ASSERT_EQ(vok_setFBConfig(vok, 6), 0);
    ASSERT_EQ(vok_clearFrame(vok), 0);
    bool seen = false;
    for (const std::string &line : server.control("frames")) {
        int n, c, w, h;
        // Lines without four leading numbers are passed over, and of the rest only the one for
        // frame 1 is checked.
        if (std::sscanf(line.c_str(), "%d %d %d %d", &n, &c, &w, &h) == 4 && n == 1) {
            EXPECT_EQ(c, 6) << line;
            seen = true;
        }
    }
    // Without this the test would pass when no line for frame 1 came back, since the loop would
    // then have checked nothing.
    EXPECT_TRUE(seen);
}

}   // namespace
}   // namespace vok::test
