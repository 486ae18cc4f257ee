// The client handle against the real vok-server: opening, closing, debug
// levels and the plain settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "client_fixture.h"

namespace vok::test {
namespace {

using Handle = ClientTest;

TEST_F(Handle, OpenWithSpecificationGivesTheInitialSettings)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    VOKPtr vok = open(server);
    ASSERT_NE(vok, nullptr);
    // An ASSERT, because the checks that follow read through this pointer.
    ASSERT_NE(vok->imd, nullptr);
    EXPECT_EQ(vok->imd->domain, IMD_UNIX);
    EXPECT_EQ(vok->memModel, 0);
    EXPECT_EQ(vok->frame, 1);
    EXPECT_EQ(vok->fbconfig, 1);
    EXPECT_EQ(vok->fbwidth, 512);
    EXPECT_EQ(vok->fbheight, 512);
    EXPECT_EQ(vok->fbnf, 2);
    EXPECT_FLOAT_EQ(vok->contrast, 0.25f);
    EXPECT_EQ(vok->nsample, 600);
    // Only opening gives -1 here: vok_setSampleLines raises anything below 1 to 1, so a caller
    // cannot set this value again.
    EXPECT_EQ(vok->nsamplines, -1);
    EXPECT_EQ(vok->im_nx, 512);
    EXPECT_EQ(vok->im_ny, 512);
    EXPECT_EQ(vok->font, F_ROMAN);
    EXPECT_EQ(vok->textwidth, 1);
    EXPECT_EQ(vok->linewidth, 1);
    EXPECT_EQ(vok->linestyle, L_SOLID);
    // Both texts exist from the start as empty strings, not null pointers, so they can be read
    // before any vok_setWCS.
    ASSERT_NE(vok->imname, nullptr);
    ASSERT_NE(vok->imtitle, nullptr);
    EXPECT_STREQ(vok->imname, "");
    EXPECT_STREQ(vok->imtitle, "");
    EXPECT_FLOAT_EQ(vok->a, 1);
    EXPECT_FLOAT_EQ(vok->b, 0);
    EXPECT_FLOAT_EQ(vok->c, 0);
    EXPECT_FLOAT_EQ(vok->d, -1);
    EXPECT_FLOAT_EQ(vok->tx, 1);
    EXPECT_FLOAT_EQ(vok->ty, 512);
    EXPECT_FLOAT_EQ(vok->z1, 0);
    EXPECT_FLOAT_EQ(vok->z2, 255);
    EXPECT_EQ(vok->ztrans, VOK_LINEAR);
    vok_close(vok);
}

TEST_F(Handle, OpenWithoutSpecificationUsesDORNDEV)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    setenv("DORNDEV", server.spec().c_str(), 1);
    VOKPtr vok = vok_open(nullptr);
    ASSERT_NE(vok, nullptr);
    char name[] = "viaenv";
    ASSERT_EQ(vok_setWCS(vok, name, nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1), 0);
    // The name arriving at this server proves that the connection went where DORNDEV pointed. A
    // non-null handle alone would not show which server answered.
    EXPECT_EQ(server_name_line(server, 1).rfind("viaenv", 0), 0u);
    vok_close(vok);
}

TEST_F(Handle, OpenWithNeitherFindsThePerUserSocket)
{
    std::string path = "/tmp/.DORN" + std::to_string(getuid());
    struct stat st;
    // lstat does not follow links, so even a dangling symbolic link counts as in use. Skipping
    // keeps the test from competing with a server the user already runs on this path.
    if (lstat(path.c_str(), &st) == 0)
        GTEST_SKIP() << path << " is in use";
    ServerProcess::Options opts;
    // The usual socket in the private directory is turned off and the per-user path is passed as
    // --unix instead, so only the default lookup can find this server.
    opts.unix_socket = false;
    opts.extra = {"--unix", path};
    ServerProcess server(opts);
    ASSERT_TRUE(server.ready());
    VOKPtr vok = vok_open(nullptr);
    ASSERT_NE(vok, nullptr);
    EXPECT_EQ(vok->imd->domain, IMD_UNIX);
    char name[] = "default";
    ASSERT_EQ(vok_setWCS(vok, name, nullptr, 1, 0, 0, -1, 1, 512, 0, 255, 1), 0);
    EXPECT_EQ(server_name_line(server, 1).rfind("default", 0), 0u);
    vok_close(vok);
}

TEST_F(Handle, OpenFailureReturnsNull)
{
    Capture err(2);
    char spec[] = "unix:/nonexistent/vok-socket";
    // The capture must already be running at this point, since the reason for the failure is
    // reported on stderr and the caller gets only a null pointer.
    EXPECT_EQ(vok_open(spec), nullptr);
    EXPECT_TRUE(has(err.text(), "Cannot open server connection on"));
}

TEST_F(Handle, OpenForgetsAndCloseFreesEveryDisplayList)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    MarkerPtr stale = vok_initPointMarker(1, 1, 0, 3, M_BOX, C_RED);
    // Plants a leftover marker as the whole list of frame 7 (index 6) before opening, so that the
    // loop below can tell lists that were reset from lists that were empty anyway.
    DLHead[6] = DLTail[6] = stale;
    VOKPtr vok = open(server);
    ASSERT_NE(vok, nullptr);
    for (int i = 0; i < MAX_FRAMES; i++) {
        EXPECT_EQ(DLHead[i], nullptr);
        EXPECT_EQ(DLTail[i], nullptr);
    }
    // Emptied, not freed: the record is still ours.
    EXPECT_EQ(stale->type, MK_POINT);
    std::free(stale);

    // Lists in two frames; closing frees them (valgrind sees no leak).
    char text[] = "x";
    for (int f : {2, 9}) {
        MarkerPtr a = vok_initTextMarker(1, 2, text, 1, C_RED, 0, 1);
        MarkerPtr b = vok_initLineMarker(1, 2, 3, 4, C_RED, 1, 0);
        // The list is linked both ways, with the head at a and the tail at b, in frames 2 and 9
        // (indexes 1 and 8). From here the lists own the markers: vok_close frees them, and
        // freeing them here as well would be a double free.
        a->next = b;
        b->back = a;
        DLHead[f - 1] = a;
        DLTail[f - 1] = b;
    }
    vok_close(vok);
    for (int i = 0; i < MAX_FRAMES; i++)
        EXPECT_EQ(DLHead[i], nullptr);
}

TEST_F(Handle, DebugLevelFromTheEnvironmentTracesAllThreeLayers)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    // Must be set before the open, because vok_open is what reads the level from the environment.
    setenv("VOK_DEBUG", "2", 1);
    Capture out(1);
    VOKPtr vok = open(server);
    ASSERT_NE(vok, nullptr);
    vok_setFrame(vok, 2);
    std::string text = out.text();
    EXPECT_EQ(vok_debug, 2);
    EXPECT_EQ(imd_debug, 2);
    EXPECT_EQ(com_debug, 2);
    // The banner and the open trace are matched as one string, which also checks that they come in
    // this order with nothing between. The next three checks look for a line from the client, the
    // connection and the packet layer in turn.
    EXPECT_TRUE(has(text, "VOK V1.7 04/28/99\n[vok_open] dorndev='" + server.spec() + "'\n")) << text;
    EXPECT_TRUE(has(text, "[vok_setFrame] frame=2\n")) << text;
    EXPECT_TRUE(has(text, "[imd_setFrame] frame = 2\n")) << text;
    EXPECT_TRUE(has(text, "subunit=000002 tid=000000 nbytes=      2")) << text;
    vok_close(vok);
}

TEST_F(Handle, LevelSetBeforeOpenKeepsVOK_DEBUGUnread)
{
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    // A level chosen by the program wins over the environment. Had VOK_DEBUG been read, all three
    // levels would be 2 as in the test above.
    vok_setDebug(1);
    setenv("VOK_DEBUG", "2", 1);
    Capture out(1);
    VOKPtr vok = open(server);
    std::string text = out.text();
    ASSERT_NE(vok, nullptr);
    EXPECT_EQ(vok_debug, 1);
    EXPECT_EQ(imd_debug, 1);
    // Level 1 reaches the client and connection layers but not the packet layer, which needs at
    // least 2.
    EXPECT_EQ(com_debug, 0);
    EXPECT_TRUE(has(text, "[vok_open] dorndev=")) << text;
    vok_close(vok);
}

TEST_F(Handle, SetDebugPassesLevelsDownByThreshold)
{
    // The rows build on each other, so their order matters. The connection level follows from 1 up
    // and the packet level from 2 up; below that they keep their last value. After 2 and 0, level
    // 1 sets imd_debug to 1 but leaves com_debug at 2.
    struct Case {
        int level, vok, imd, com;
    } cases[] = {
        {2, 2, 2, 2}, {0, 0, 2, 2},   // lowering the client level leaves the others
        {1, 1, 1, 2}, {3, 3, 3, 3}, {-1, -1, 3, 3},
    };
    for (const Case &c : cases) {
        vok_setDebug(c.level);
        EXPECT_EQ(vok_debug, c.vok) << c.level;
        EXPECT_EQ(imd_debug, c.imd) << c.level;
        EXPECT_EQ(com_debug, c.com) << c.level;
    }
}

class Settings : public ServedClientTest {
protected:
    // Output of one operation at client debug level 1 only.
    std::string traced(const std::function<void()> &op)
    {
        // Assigned directly, since vok_setDebug(1) would switch on the connection layer's trace
        // too and its lines would end up in the result.
        vok_debug = 1;
        Capture out(1);
        op();
        std::string text = out.text();
        vok_debug = 0;
        return text;
    }
};

TEST_F(Settings, SamplingSettersRaiseTooSmallValues)
{
    // The least sample count is 5 and the least line count is 1. The same request therefore gives
    // different results: 3 becomes 5 samples but stays 3 lines, and 0 becomes 5 and 1.
    struct Case {
        int asked, sample, lines;
    } cases[] = {{3, 5, 3}, {5, 5, 5}, {0, 5, 1}, {-1, 5, 1}, {1000, 1000, 1000}};
    for (const Case &c : cases) {
        vok_setSample(vok, c.asked);
        vok_setSampleLines(vok, c.asked);
        int n = 0, l = 0;
        vok_getSample(vok, &n);
        vok_getSampleLines(vok, &l);
        EXPECT_EQ(n, c.sample) << c.asked;
        EXPECT_EQ(l, c.lines) << c.asked;
    }
}

TEST_F(Settings, ZScaleReachesTheConnectionAndZTransDoesNot)
{
    vok_setZScale(vok, 10.5, 99.25);
    vok_setZTrans(vok, VOK_LOG);
    float z1 = 0, z2 = 0;
    int zt = 0;
    vok_getZScale(vok, &z1, &z2);
    vok_getZTrans(vok, &zt);
    EXPECT_FLOAT_EQ(z1, 10.5f);
    EXPECT_FLOAT_EQ(z2, 99.25f);
    EXPECT_EQ(zt, VOK_LOG);
    EXPECT_FLOAT_EQ(vok->imd->z1, 10.5f);
    EXPECT_FLOAT_EQ(vok->imd->z2, 99.25f);
    // The connection keeps its own 1 although the handle now holds VOK_LOG; only z1 and z2 were
    // passed down.
    EXPECT_EQ(vok->imd->ztrans, 1);

    vok_setContrast(vok, 0.5);
    float contrast = 0;
    vok_getContrast(vok, &contrast);
    EXPECT_FLOAT_EQ(contrast, 0.5f);
}

TEST_F(Settings, TraceLines)
{
    float f;
    int i;
    char buf[256];
    char name[] = "m51", title[] = "Whirlpool";
    // The rows run in order on one handle, and each getter reports what the setters before it
    // left. Setters trace the argument as asked and getters the stored value: nsample=3 is
    // followed by nsample=5, and nlines=-4 by nlines=1.
    struct Case {
        std::function<void()> op;
        std::string expect;
    } cases[] = {
        {[&] { vok_setZTrans(vok, 2); }, "[vok_setZTrans] zt=2\n"},
        {[&] { vok_getZTrans(vok, &i); }, "[vok_getZTrans] zt=2\n"},
        {[&] { vok_setZScale(vok, 0.1, 1e6); }, "[vok_setZScale] z1=0.1 z2=1e+06\n"},
        {[&] { vok_getZScale(vok, &f, &f); }, "[vok_getZScale] z1=0.1 z2=1e+06\n"},
        {[&] { vok_setSample(vok, 3); }, "[vok_setSample] nsample=3\n"},
        {[&] { vok_getSample(vok, &i); }, "[vok_getSample] nsample=5\n"},
        {[&] { vok_setSampleLines(vok, -4); }, "[vok_setSampleLines] nlines=-4\n"},
        {[&] { vok_getSampleLines(vok, &i); }, "[vok_getSampleLines] nlines=1\n"},
        // The argument as given, not its single-precision value.
        {[&] { vok_setContrast(vok, 1e40); }, "[vok_setContrast] contrast=1e+40\n"},
        {[&] { vok_setContrast(vok, 0.125); }, "[vok_setContrast] contrast=0.125\n"},
        {[&] { vok_getContrast(vok, &f); }, "[vok_getContrast] contrast=0.125\n"},
        {[&] { vok_setName(vok, name); }, "[vok_setName] name='m51'\n"},
        {[&] { vok_setName(vok, nullptr); }, "[vok_setName] name=''\n"},
        {[&] { vok_setTitle(vok, title); }, "[vok_setTitle] title='Whirlpool'\n"},
        {[&] { vok_setTitle(vok, nullptr); }, "[vok_setTitle] title=''\n"},
        {[&] { vok_getName(vok, buf); }, "[vok_getName] name=''\n"},
        {[&] { vok_getName(vok, nullptr); }, "[vok_getName] name=''\n"},
        {[&] { vok_getTitle(vok, nullptr); }, "[vok_getTitle] title=''\n"},
    };
    // vok_getName shows an empty name even after vok_setName, because the getters report the texts
    // stored by vok_setWCS.
    for (const Case &c : cases)
        EXPECT_EQ(traced(c.op), c.expect);

    // imd_debug set: the connection layer follows with its own line.
    imd_setDebug(1);
    // traced() changes only vok_debug, so the connection level set just before stays in force and
    // its line follows the client's.
    EXPECT_EQ(traced([&] { vok_setName(vok, name); }),
              "[vok_setName] name='m51'\n[imd_setName] Name = m51\n");
    // The level is a global, so it is put back to keep later traces free of connection lines.
    imd_setDebug(0);
}

TEST_F(Settings, NameAndTitleGoToTheConnectionGettersReportTheWCSOnes)
{
    char name[] = "ngc1068", title[] = "Seyfert";
    EXPECT_EQ(vok_setName(vok, name), 0);
    EXPECT_EQ(vok_setTitle(vok, title), 0);
    EXPECT_STREQ(vok->imd->name, "ngc1068");
    EXPECT_STREQ(vok->imd->title, "Seyfert");
    // Filled beforehand so that the empty result proves the getter wrote an empty string and did
    // not simply leave the buffer alone.
    char buf[256] = "untouched";
    vok_getName(vok, buf);
    EXPECT_STREQ(buf, "");

    char wname[] = "m51", wtitle[] = "Whirlpool";
    vok_setWCS(vok, wname, wtitle, 1, 0, 0, -1, 1, 512, 0, 255, 1);
    // The connection gets "ngc1068" again, yet the getter still returns the "m51" from vok_setWCS:
    // the two names are stored separately.
    vok_setName(vok, name);
    vok_getName(vok, buf);
    EXPECT_STREQ(buf, "m51");
    vok_getTitle(vok, buf);
    EXPECT_STREQ(buf, "Whirlpool");
    EXPECT_EQ(traced([&] { vok_getName(vok, nullptr); }), "[vok_getName] name='m51'\n");

    // Null is accepted and clears the connection's text, so it returns 0 like any other successful
    // call.
    EXPECT_EQ(vok_setName(vok, nullptr), 0);
    EXPECT_EQ(vok_setTitle(vok, nullptr), 0);
    EXPECT_STREQ(vok->imd->name, "");
    EXPECT_STREQ(vok->imd->title, "");
}

TEST_F(Settings, OverlongTextsAreCutTo255Characters)
{
    std::string longer(400, 'n');
    std::string cut(255, 'n');
    // The setters take a non-const char pointer, so the text is copied into a writable buffer,
    // which needs its own terminator because the iterators do not include one.
    std::vector<char> text(longer.begin(), longer.end());
    text.push_back('\0');
    EXPECT_EQ(vok_setName(vok, text.data()), 0);
    EXPECT_EQ(vok_setTitle(vok, text.data()), 0);
    EXPECT_EQ(std::string(vok->imd->name), cut);
    EXPECT_EQ(std::string(vok->imd->title), cut);

    vok_setWCS(vok, text.data(), text.data(), 1, 0, 0, -1, 1, 512, 0, 255, 1);
    EXPECT_EQ(std::string(vok->imname), cut);
    EXPECT_EQ(std::string(vok->imtitle), cut);
    // Exactly large enough for the longest stored text, 255 characters and the NUL.
    char buf[256];
    vok_getName(vok, buf);
    EXPECT_EQ(std::string(buf), cut);
}

TEST_F(Handle, NullHandleIsHarmless)
{
    float f;
    int i;
    // The getters must leave the caller's buffer alone when there is no handle, which the "keep"
    // check below verifies.
    char c, buf[256] = "keep";
    vok_close(nullptr);
    vok_setZTrans(nullptr, 1);
    vok_getZTrans(nullptr, &i);
    vok_setZScale(nullptr, 1, 2);
    vok_getZScale(nullptr, &f, &f);
    vok_setSample(nullptr, 1);
    vok_getSample(nullptr, &i);
    vok_setSampleLines(nullptr, 1);
    vok_getSampleLines(nullptr, &i);
    vok_setContrast(nullptr, 1);
    vok_getContrast(nullptr, &f);
    vok_getName(nullptr, buf);
    vok_getTitle(nullptr, buf);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(vok_setName(nullptr, buf), 1);
    EXPECT_EQ(vok_setTitle(nullptr, buf), 1);
    EXPECT_EQ(vok_setFBConfig(nullptr, 1), 1);
    vok_getFBConfig(nullptr, &i, &i, &i, &i);
    vok_lookupFBSize(nullptr, 1, &i, &i, &i);
    vok_selectFB(nullptr, 1, 1, &i, &i, &i, &i, 1);
    EXPECT_EQ(vok_setWCS(nullptr, buf, buf, 1, 0, 0, -1, 1, 512, 0, 255, 1), 1);
    EXPECT_EQ(vok_getWCS(nullptr, buf, buf, &f, &f, &f, &f, &f, &f, &f, &f, &i), 1);
    EXPECT_EQ(vok_setFrame(nullptr, 1), 1);
    // A recognisable value: with no handle vok_getFrame has no frame to fall back on, so it must
    // leave the 7 in place.
    i = 7;
    vok_getFrame(nullptr, &i);
    EXPECT_EQ(i, 7);
    // Calls that report a status return 1 without a handle. This one returns the key, so it gives
    // -1, the same as at end of file or with a dead server.
    EXPECT_EQ(vok_readCursor(nullptr, 1, &f, &f, &i, &c), -1);
    EXPECT_EQ(vok_setCursor(nullptr, 1, 1, 1), 1);
    EXPECT_EQ(vok_clearFrame(nullptr), 1);
}

}   // namespace
}   // namespace vok::test
