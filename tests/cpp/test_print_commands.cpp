// Print commands: EPS pages of a display raster saved as new files or piped
// into a shell command, on a handle open on a real server.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"

using namespace vok::test;

namespace {

constexpr int kNX = 30, kNY = 20;

// Values run from 0 to 19 * 9 + 29 = 200. Each row starts with a value of its own, 0 for row 0 and
// 171 for row 19, so the first pixels on a page tell which row was printed first.
std::vector<unsigned char> ramp()
{
    std::vector<unsigned char> pix(kNX * kNY);
    for (int y = 0; y < kNY; y++)
        for (int x = 0; x < kNX; x++)
            pix[static_cast<size_t>(y * kNX + x)] = static_cast<unsigned char>(y * 9 + x);
    return pix;
}

// The raster is taken by value, so vok_flip reverses the rows of a copy and the caller's array
// stays as it was.
std::vector<unsigned char> flipped(std::vector<unsigned char> pix)
{
    vok_flip(pix.data(), kNX, kNY);
    return pix;
}

// A file that cannot be opened gives an empty string.
std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat looks at the name itself, so a link counts as existing even if its target does not.
    return lstat(path.c_str(), &st) == 0;
}

// A directory that cannot be opened counts as 0, the same as an empty one, so the tests assert
// that mkdir succeeded before relying on this.
size_t entries(const std::string &dir)
{
    size_t n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(d);
    }
    return n;
}

class PrintCommands : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // The display has one configuration, number 1, with two frames of 512 x 512.
        use_dornrc("1 2 512 512\n");
        ASSERT_TRUE(server.ready());
        vok = open(server);
        ASSERT_NE(vok, nullptr);
        // Parentheses delimit strings in PostScript, so this name shows whether the page escapes
        // them.
        char name[] = "NGC 1300 (barred)";
        char title[] = "print test";
        vok_setWCS(vok, name, title, 1, 0, 0, 1, 0, 0, 0, 200, 1);
    }
    void TearDown() override
    {
        // The handle is closed while the server still runs; the server is a member and is
        // destroyed after TearDown.
        vok_close(vok);
        ClientTest::TearDown();
    }

    ServerProcess server;
    VOKPtr vok = nullptr;
};

TEST_F(PrintCommands, SavesAPageUnderANewName)
{
    auto pix = ramp();
    const std::string path = tmp.file("new.eps");
    vok_setDebug(1);
    Capture out(1);
    EXPECT_EQ(vok_printPixToFile(vok, path.c_str(), pix.data(), kNX, kNY, 1), 0);
    reset_debug();
    EXPECT_NE(out.text().find("[vok_printPixToFile] fname='" + path + "' 30x20  annotate=1\n"),
              std::string::npos);
    const std::string page = contents(path);
    EXPECT_EQ(page.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    // The first pair is the lower-left corner on a 612 x 792 page: 306 - 30 / 2 = 291 centres the
    // columns, and 396 - 20 / 2 + 10 = 396 puts the rows 10 above the middle.
    EXPECT_NE(page.find("\nDisplayImage\n291 396\n30 20\n30 20\n0\n1\n1\n256\n"), std::string::npos)
        << "pseudo-colour, the image's own size, no compression";
    EXPECT_NE(page.find("(NGC 1300 \\(barred\\)) "), std::string::npos) << "labelled with the image name";
    EXPECT_NE(page.find("/axLabelX {"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 6), "%%EOF\n");
    // The first data line is the top row of the caller's raster.
    EXPECT_NE(page.find("\nabacadae"), std::string::npos);
    EXPECT_EQ(pix, flipped(ramp())) << "the caller's raster comes back upside down";
}

TEST_F(PrintCommands, PrintingTwicePrintsUpsideDown)
{
    auto pix = ramp();
    const std::string a = tmp.file("a.eps"), b = tmp.file("b.eps");
    ASSERT_EQ(vok_printPixToFile(vok, a.c_str(), pix.data(), kNX, kNY, 0), 0);
    // The first call left the raster upside down, so this one prints it that way and turns it
    // back.
    ASSERT_EQ(vok_printPixToFile(vok, b.c_str(), pix.data(), kNX, kNY, 0), 0);
    EXPECT_EQ(pix, ramp());
    const std::string pa = contents(a), pb = contents(b);
    // Pixels are written as two hexadecimal digits: row 19 starts with 171, 172, 173, which is ab,
    // ac, ad.
    EXPECT_NE(pa.find("\nabacad"), std::string::npos);   // row 19 first
    EXPECT_NE(pb.find("\n000102"), std::string::npos);   // row 0 first
}

TEST_F(PrintCommands, RefusesWhatExistsAtTheName)
{
    const std::string file = tmp.write("taken.eps", "keep me\n");
    const std::string target = tmp.file("target");
    const std::string link = tmp.file("link.eps");
    // The target is never created, so the link points nowhere, and its name must still count as
    // taken.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string &path : {file, link}) {
        SCOPED_TRACE(path);
        auto pix = ramp();
        Capture err(2);
        EXPECT_EQ(vok_printPixToFile(vok, path.c_str(), pix.data(), kNX, kNY, 1), 1);
        EXPECT_EQ(err.text(), "File " + path + " exists\n");
        EXPECT_EQ(pix, ramp()) << "nothing written, nothing flipped";
    }
    EXPECT_EQ(contents(file), "keep me\n");
    EXPECT_FALSE(exists(target)) << "the link is not followed";
}

TEST_F(PrintCommands, MissingDirectoryIsReported)
{
    auto pix = ramp();
    const std::string path = tmp.file("no/such/dir/x.eps");
    Capture err(2);
    EXPECT_EQ(vok_printPixToFile(vok, path.c_str(), pix.data(), kNX, kNY, 1), 1);
    // The message ends with the path, without a newline.
    EXPECT_EQ(err.text(), "Could not open file " + path);
}

// A write that fails midway (here the file-size limit, as a full disk
// would) returns 1 and leaves no partial page behind.
TEST_F(PrintCommands, FailedWriteRemovesThePartialFile)
{
    const std::string path = tmp.file("big.eps");
    // The limit and the ignored signal are set in a child, since an ordinary process cannot raise
    // a hard limit again once it is lowered.
    const pid_t pid = fork();
    if (pid == 0) {
        // SIGXFSZ ends a process by default. When it is ignored, the write fails with an error
        // instead, and the library gets the chance to remove the file.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{4096, 4096};
        // Status 2 keeps a failed setup apart from the 1 that stands for a wrong result.
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            _exit(2);
        std::freopen("/dev/null", "w", stderr);
        auto pix = ramp();
        // _exit runs no destructors or exit handlers, so the child does not tear down the fixture
        // it shares with its parent.
        _exit(vok_printPixToFile(vok, path.c_str(), pix.data(), kNX, kNY, 1) == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "vok_printPixToFile reported success";
    EXPECT_FALSE(exists(path));
}

TEST_F(PrintCommands, PipesThePageIntoTheCommand)
{
    const std::string spool = tmp.file("spool");
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    // The directory is new and empty, so whatever is counted in it afterwards was left by the
    // print call.
    env.set("TMPDIR", spool);
    const std::string out = tmp.file("printed.eps");
    const std::string cmd = "cat > '" + out + "'";
    auto pix = ramp();
    vok_setDebug(1);
    Capture trace(1);
    EXPECT_EQ(vok_printPix(vok, cmd.c_str(), pix.data(), kNX, kNY, 0), 0);
    reset_debug();
    EXPECT_NE(trace.text().find("[vok_printPix] cmd='" + cmd + "' 30x20  annotate=0\n"), std::string::npos);
    const std::string page = contents(out);
    EXPECT_EQ(page.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 6), "%%EOF\n");
    EXPECT_EQ(page.find("/axLabelX"), std::string::npos);
    EXPECT_EQ(pix, flipped(ramp()));
    EXPECT_EQ(entries(spool), 0u) << "the temporary file is removed";
}

TEST_F(PrintCommands, CommandFailuresAreReported)
{
    const std::string spool = tmp.file("spool");
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    env.set("TMPDIR", spool);
    // The first command reads the whole page before it fails. 127 is the shell's status for a
    // command it cannot find. $$ is the shell's own process number, so the third case ends by a
    // signal and has no exit status.
    struct Case {
        const char *cmd, *message;
    } cases[] = {
        {"cat >/dev/null; exit 3",
         "vok_printPix: print command 'cat >/dev/null; exit 3' failed with exit status 3\n"},
        {"no-such-print-command-here 2>/dev/null",
         "vok_printPix: print command 'no-such-print-command-here 2>/dev/null' failed with exit status "
         "127\n"},
        {"kill -9 $$", "vok_printPix: print command 'kill -9 $$' was killed by signal 9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        auto pix = ramp();
        Capture err(2);
        EXPECT_EQ(vok_printPix(vok, c.cmd, pix.data(), kNX, kNY, 1), 1);
        EXPECT_EQ(err.text(), c.message);
        EXPECT_EQ(entries(spool), 0u);
    }
}

TEST_F(PrintCommands, NoTemporaryFileNoPrint)
{
    env.set("TMPDIR", tmp.file("missing"));
    auto pix = ramp();
    Capture err(2);
    EXPECT_EQ(vok_printPix(vok, "cat >/dev/null", pix.data(), kNX, kNY, 1), 1);
    // The message is compared up to the start of the file name, because the rest of the name
    // varies. The raster must not have been flipped at this point.
    EXPECT_EQ(err.text().rfind("vok_printPix: cannot create a temporary file " + tmp.file("missing/vok"), 0),
              0u)
        << err.text();
    EXPECT_EQ(pix, ramp());
}

// A long command is passed whole (no fixed-size command buffer).
TEST_F(PrintCommands, LongCommandRunsWhole)
{
    const std::string out = tmp.file("long.eps");
    // The redirection stands behind the 400 spaces, so a command that was cut short would never
    // create the file.
    const std::string cmd = "cat " + std::string(400, ' ') + "> '" + out + "'";
    auto pix = ramp();
    EXPECT_EQ(vok_printPix(vok, cmd.c_str(), pix.data(), kNX, kNY, 1), 0);
    EXPECT_EQ(contents(out).rfind("%!PS-Adobe", 0), 0u);
}

}   // namespace
