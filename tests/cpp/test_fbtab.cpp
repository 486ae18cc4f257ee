// The frame-buffer configuration table: its file's lines, the search for
// the file, and the connection's current configuration.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The loader is hidden inside libvok; vok-server compiles the same source,
// and so does this test, to check the server's entry point.
#include "common/fbtab.cpp"
#include "display_test_util.h"
#include "support/packet_recorder.h"
#include "support/server_process.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::EnvOverride;
using vok::test::TempDir;

namespace {

// The slot and the number stored in it are kept apart, because a clamped line must change both:
// 200 goes into slot 128 and is stored as 128.
struct Entry {
    int slot;   // 1-based configuration number
    int config, nframes, width, height;
};

// A connection with no server whose table was loaded from contents.
struct Loaded {
    IMDPtr imd = nullptr;
    int result = -1;
    std::string out, err;
    ~Loaded() { imd_close(imd); }
};

// The table is loaded twice, once by imd_initialize and once by the explicit call. Only the second
// is measured, so its result, output and warnings are not mixed with those of the first.
void load(Loaded &l, const std::string &contents, int debug = 0)
{
    TempDir dir;
    EnvOverride env;
    // The lower-case variable is looked at first, so one set in the surrounding environment would
    // win over the file written here.
    env.set("dornrc", std::nullopt);
    env.set("DORNRC", dir.write("dornrc", contents));
    {
        Capture quiet(2);   // the load imd_initialize does itself
        l.imd = imd_initialize(-1, -1, IMD_UNIX);
    }
    Capture out(1), err(2);
    // Debugging is on only around the measured call, which keeps the traces of imd_initialize out
    // of l.out.
    imd_setDebug(debug);
    l.result = imd_loadDornrc(l.imd);
    imd_setDebug(0);
    l.out = out.text();
    l.err = err.text();
}

// True when every slot not listed in changed still has its own number, 2 frames and 512x512. This
// catches a line that reached a wrong slot as well as the right one.
bool builtin_except(const IMD *imd, const std::vector<Entry> &changed)
{
    for (int i = 0; i < MAX_FBCONFIG; ++i) {
        bool listed = false;
        for (const auto &e : changed)
            listed |= e.slot == i + 1;
        const FBTab *t = imd->fbtab[i];
        if (!listed && (t->config != i + 1 || t->nframes != 2 || t->width != 512 || t->height != 512))
            return false;
    }
    return true;
}

TEST(ConfigurationFile, Lines)
{
    const std::string warn_prefix = "Warning: fb config ";
    struct Case {
        const char *what;
        std::string contents;
        std::vector<Entry> entries;
        std::string err;
    };
    // Numbers are raised to at least 1 before the width is made even: width 0 is reported as 1,
    // then becomes 0 and is refused, while height -3 becomes 1 and is accepted. The upper limit
    // applies to the evened width, so 16385 passes as 16384. The over-long comment puts its tail
    // after 255 characters, where a reader taking that many at a time would see a new line for
    // slot 12. A line starting with a letter is ignored without a warning.
    const std::vector<Case> cases = {
        {"three numbers", "4 2 800\n", {{4, 4, 2, 800, 800}}, ""},
        {"odd width",
         "5 1 1025 1024\n",
         {{5, 5, 1, 1024, 1024}},
         "Warning: fb config 5 [1-1025x1024] - frame width should be even, reset to 1024\n"},
        {"two numbers", "7 2\n", {}, "Warning: bad config `7 2\n'\n"},
        {"bad line shown from its first non-blank",
         " \t7 2 # short\n",
         {},
         "Warning: bad config `7 2 # short\n'\n"},
        {"number above 128", "200 1 64 64\n", {{128, 128, 1, 64, 64}}, ""},
        {"number below 1, no frames", "0 0 100 50\n", {{1, 1, 1, 100, 50}}, ""},
        {"comments, blank lines, tabs, trailing text",
         "# frame buffers\n\n   \n\t  3 4 640 480 the wide one\nx 1 2 3\n  #9 1 64\n",
         {{3, 3, 4, 640, 480}},
         ""},
        {"later line wins", "9 1 100\n9 3 200\n", {{9, 9, 3, 200, 200}}, ""},
        {"negative height", "10 1 64 -3\n", {{10, 10, 1, 64, 1}}, ""},
        {"width 1 would become 0",
         "6 1 1 100\n",
         {},
         "Warning: fb config 6 [1-1x100] - frame size not usable (width 2 to 16384, height up to "
         "32767), line skipped\n"},
        {"width 0",
         "6 1 0 100\n",
         {},
         "Warning: fb config 6 [1-1x100] - frame size not usable (width 2 to 16384, height up to "
         "32767), line skipped\n"},
        {"odd width evened to the largest usable",
         "8 1 16385 10\n",
         {{8, 8, 1, 16384, 10}},
         "Warning: fb config 8 [1-16385x10] - frame width should be even, reset to 16384\n"},
        {"width too large for one line a block",
         "8 1 20000 10\n",
         {},
         "Warning: fb config 8 [1-20000x10] - frame size not usable (width 2 to 16384, height up "
         "to 32767), line skipped\n"},
        // Heights above the 16-bit line numbers would load and then fail every display.
        {"tallest usable height", "15 1 64 32767\n", {{15, 15, 1, 64, 32767}}, ""},
        {"height one past the wire's lines",
         "15 1 64 32768\n",
         {},
         "Warning: fb config 15 [1-64x32768] - frame size not usable (width 2 to 16384, height up "
         "to 32767), line skipped\n"},
        // The tail of an over-long line is not a line of its own.
        {"over-long comment",
         "#" + std::string(254, 'x') + "12 1 64 64\n13 1 32\n",
         {{13, 13, 1, 32, 32}},
         ""},
        {"no newline at the end", "14 1 128 64", {{14, 14, 1, 128, 64}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l;
        load(l, c.contents);
        ASSERT_NE(l.imd, nullptr);
        // Bad lines are warned about and skipped, but the load as a whole still succeeds.
        EXPECT_EQ(l.result, 0);
        EXPECT_EQ(l.err, c.err);
        for (const auto &e : c.entries) {
            // Configuration numbers start at 1 and the array at 0.
            const FBTab *t = l.imd->fbtab[e.slot - 1];
            EXPECT_EQ(t->config, e.config);
            EXPECT_EQ(t->nframes, e.nframes);
            EXPECT_EQ(t->width, e.width);
            EXPECT_EQ(t->height, e.height);
        }
        // For the cases with no entries this checks the whole table, so a refused line must not
        // leave even part of itself behind.
        EXPECT_TRUE(builtin_except(l.imd, c.entries));
    }
}

TEST(ConfigurationFile, DebugTraces)
{
    Loaded l;
    // Level 2 is needed for the table lines, while level 1 gives only the name of the file in use.
    load(l, "4 2 800\n200 1 64 64\n", 2);
    EXPECT_NE(l.out.find("Using DORNRC='"), std::string::npos) << l.out;
    // The trace shows the number as written in the file, 200, and not the 128 it is stored under.
    // The single number 800 is printed as both width and height.
    EXPECT_NE(l.out.find("  4  2    800    800\n200  1     64     64\n"), std::string::npos) << l.out;

    Loaded quiet;
    load(quiet, "4 2 800\n", 1);
    EXPECT_EQ(quiet.out.find("  4  2"), std::string::npos);   // table lines only above 1
}

TEST(ConfigurationFile, Search)
{
    TempDir a, b, home, empty_home;
    // Each file gives configuration 2 a different width, so the width found after loading tells
    // which file was read.
    const std::string fa = a.write("rc", "2 1 600\n");
    const std::string fb = b.write("rc", "2 1 700\n");
    home.write(".dornrc", "2 1 800\n");
    const bool system_file = std::fopen("/usr/local/lib/dornrc", "r") != nullptr;

    struct Case {
        const char *what;
        std::optional<std::string> lower, upper, home;
        int width;   // of configuration 2
        int result;
        std::string out;   // at imd_debug 1
    };
    // The order is dornrc, DORNRC, then .dornrc in HOME. A variable naming a file that does not
    // exist does not end the search: it is traced, and the next place is tried.
    const std::vector<Case> cases = {
        {"dornrc before DORNRC", fa, fb, home.path(), 600, 0, "Using DORNRC='" + fa + "'...\n"},
        {"DORNRC", std::nullopt, fb, home.path(), 700, 0, "Using DORNRC='" + fb + "'...\n"},
        {"missing DORNRC falls back to HOME", std::nullopt, a.file("none"), home.path(), 800, 0,
         "Using DORNRC='" + a.file("none") + "'...\n$DORNRC not found...\nUsing $HOME/.dornrc...\n"},
        {"HOME", std::nullopt, std::nullopt, home.path(), 800, 0,
         "$DORNRC not found...\nUsing $HOME/.dornrc...\n"},
        {"none anywhere", std::nullopt, std::nullopt, empty_home.path(), 512, 1,
         "$DORNRC not found...\n$HOME/.dornrc not found...\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (system_file && c.result == 1)
            continue;   // /usr/local/lib/dornrc would be found
        EnvOverride env;
        env.set("dornrc", c.lower);
        env.set("DORNRC", c.upper);
        env.set("HOME", c.home);
        IMDPtr imd;
        {
            // imd_initialize searches for the table itself, so the case with no file would print
            // its warning here as well.
            Capture quiet(2);
            imd = imd_initialize(-1, -1, IMD_UNIX);
        }
        ASSERT_NE(imd, nullptr);
        std::string out, err;
        int r;
        {
            Capture o(1), e(2);
            imd_setDebug(1);
            r = imd_loadDornrc(imd);
            imd_setDebug(0);
            out = o.text();
            err = e.text();
        }
        EXPECT_EQ(r, c.result);
        // Index 1 is configuration 2, the one that every file here sets.
        EXPECT_EQ(imd->fbtab[1]->width, c.width);
        EXPECT_EQ(out, c.out);
        // Only a search that finds nothing warns. Falling back from a missing DORNRC to HOME is
        // silent on the error stream.
        EXPECT_EQ(err, c.result ? "Warning: cannot find frame buffer configuration table.\n" : "");
        if (c.result) {
            // With no file found, the table must be the complete built-in one, not an empty or
            // partly filled one.
            EXPECT_TRUE(builtin_except(imd, {}));
        }
        imd_close(imd);
    }
}

TEST(ConfigurationFile, SharedLoaderByPath)
{
    // The loader takes an array of pointers to entries. The vector has its full size from the
    // start, so the addresses stored in slots stay valid.
    std::vector<FBTab> storage(MAX_FBCONFIG);
    FBTab *slots[MAX_FBCONFIG];
    for (int i = 0; i < MAX_FBCONFIG; ++i)
        slots[i] = &storage[i];
    TempDir dir;
    EXPECT_EQ(vok::fbtab::load_path(slots, dir.write("rc", "3 1 1024\n").c_str(), 0), 0);
    EXPECT_EQ(slots[2]->width, 1024);
    // A path that cannot be opened returns 1 and also resets the table, so the 1024 from the load
    // before must be gone.
    EXPECT_EQ(vok::fbtab::load_path(slots, dir.file("none").c_str(), 0), 1);
    EXPECT_EQ(slots[2]->width, 512);   // the built-in table again
    // A null path is accepted and reported like a missing file.
    EXPECT_EQ(vok::fbtab::load_path(slots, nullptr, 0), 1);
}

TEST(CurrentConfiguration, SetAndGet)
{
    Loaded l;
    load(l, "4 3 800 600\n");
    vok::test::PacketRecorder rec;
    IMDPtr imd = l.imd;
    // The connection was opened with no descriptors, so the recorder's end stands in for the
    // server and receives what the erase sends.
    imd->datain = imd->dataout = rec.client_fd();

    struct Case {
        int asked;
        int config, width, height, nframes;
        // The configuration travels as its number less one: 4 is sent as 3 and 128 as 127.
        int erase_tid;
    };
    // Numbers outside the table are clamped like the file's.
    const std::vector<Case> cases = {
        {4, 4, 800, 600, 3, 3},
        {1, 1, 512, 512, 2, 0},
        {0, 1, 512, 512, 2, 0},
        {500, 128, 512, 512, 2, 127},
    };
    // The recorder keeps the packets of earlier cases, so the expected count grows by one with
    // each case.
    size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        std::string out;
        int config = 0, w = 0, h = 0, nf = 0;
        {
            Capture cap(1);
            imd_setDebug(1);
            EXPECT_EQ(imd_setFBConfig(imd, c.asked), 0);
            EXPECT_EQ(imd_getFBConfig(imd, &config, &w, &h, &nf), 0);
            imd_setDebug(0);
            out = cap.text();
        }
        EXPECT_EQ(config, c.config);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(nf, c.nframes);
        // The setter traces the number asked for and the getter the clamped one, so 500 appears
        // first as 500 and then as 128.
        EXPECT_EQ(out, "[imd_setFBConfig] config = " + std::to_string(c.asked) +
                           "\n[imd_getFBConfig] config=" + std::to_string(c.config) +
                           " w=" + std::to_string(c.width) + " h=" + std::to_string(c.height) +
                           " nf=" + std::to_string(c.nframes) + "\n");
        // Nothing is sent until the erase, which carries the configuration.
        EXPECT_EQ(rec.packets().size(), sent);
        // The erase is given only the descriptor, so the configuration it sends must come from
        // what imd_setFBConfig stored.
        ASSERT_EQ(com_eraseFrame(imd->dataout), 0);
        auto got = rec.packets(++sent);
        ASSERT_EQ(got.size(), sent);
        EXPECT_EQ(got.back().header.tid, c.erase_tid);
    }
    // The last case leaves 128 current, and this puts the number back to 1.
    imd_setFBConfig(imd, 1);
}

}   // namespace
