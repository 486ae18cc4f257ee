// The vok-print program against a real server: the page it saves shows the
// frame through the display colour map, and every failure exits with 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "eps_render.h"

using namespace vok::test;

namespace {

// status is the exit status, or -1 if the command did not exit normally.
struct ProgramRun {
    int status;
    std::string err;
};

const std::string kProgram = std::string(VOK_BINARY_DIR) + "/vok-print";

// Each argument goes in single quotes, so the shell passes spaces and '>' through unchanged; an
// argument must therefore not contain a single quote itself. Standard error goes to one file in
// dir, which every run overwrites.
ProgramRun run_print(const std::vector<std::string> &args, const TempDir &dir)
{
    std::string cmd = kProgram;
    for (const auto &a : args)
        cmd += " '" + a + "'";
    cmd += " 2>" + dir.file("stderr.txt");
    const int rc = std::system(cmd.c_str());
    ProgramRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ""};
    if (FILE *f = std::fopen(dir.file("stderr.txt").c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            r.err.append(buf, n);
        std::fclose(f);
    }
    return r;
}

class PrintProgram : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // A skip in SetUp keeps the test body from running.
        if (access(kProgram.c_str(), X_OK) != 0)
            GTEST_SKIP() << "vok-print is not built";
        use_dornrc("1 2 512 512\n");
        ASSERT_TRUE(server.ready());
        vok = open(server);
        ASSERT_NE(vok, nullptr);
    }
    void TearDown() override
    {
        vok_close(vok);
        ClientTest::TearDown();
    }

    // As a member, the server lives until after TearDown has closed the handle.
    ServerProcess server;
    VOKPtr vok = nullptr;
};

TEST_F(PrintProgram, SavedPageShowsTheFrame)
{
    // Grey ramp, overlay colours and a bright corner, in frame 2.
    constexpr int nx = 60, ny = 40;
    std::vector<unsigned char> pix(nx * ny);
    // The 16 left columns hold the colours from C_BLACK upwards. The others hold (x * 3 + y) %
    // 200, so x = 20, y = 5 gives 65.
    for (int y = 0; y < ny; y++)
        for (int x = 0; x < nx; x++)
            pix[y * nx + x] = static_cast<unsigned char>(x < 16 ? C_BLACK + x : (x * 3 + y) % 200);
    // The pattern would give (177 + 39) % 200 = 16 at this corner.
    pix[(ny - 1) * nx + nx - 1] = 199;
    char name[] = "ramp(2)";
    vok_setName(vok, name);
    ASSERT_EQ(vok_displayPix(vok, pix.data(), nx, ny, 8, 2, 1, 0), 0);
    ASSERT_EQ(vok_setFrame(vok, 2), 0);
    unsigned char *fb = nullptr;
    int w = 0, h = 0;
    // The page is compared with what the server holds, the whole 512 x 512 buffer and not just the
    // 60 x 40 image.
    ASSERT_EQ(vok_readFrameBuffer(vok, &fb, &w, &h), 0);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 512);

    const std::string page = tmp.file("frame2.eps");
    // -n leaves out the annotation, so nothing is drawn over or around the pixels compared below.
    const ProgramRun r = run_print({"-f", "2", "-n", "-o", page, "-d", server.spec()}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture pic;
    std::string messages;
    ASSERT_TRUE(render(page, tmp.file("frame2.ppm"), pic, messages)) << messages;
    EXPECT_EQ(messages, "");
    // 512 x 512 at 100 per cent: lower-left corner at 50, 150.
    int wrong = 0;
    // Mismatches are counted and reported once, not for each of the 262144 pixels.
    for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++) {
            const int v = fb[row * w + x];
            // Buffer rows count from the bottom and picture rows from the top of a page 792 high,
            // so row 0 is found at 792 - 1 - 150 = 641 and row 511 at 130. The expected colour is
            // the pixel value looked up in the display's colour map.
            wrong += !(pic.at(50 + x, 792 - 1 - (150 + row)) == Rgb{cmap_r[v], cmap_g[v], cmap_b[v]});
        }
    EXPECT_EQ(wrong, 0);
    std::free(fb);

    // Annotated, the page is labelled with the frame's name.
    const std::string labelled = tmp.file("labelled.eps");
    ASSERT_EQ(run_print({"-f", "2", "-o", labelled, "-d", server.spec()}, tmp).status, 0);
    std::FILE *f = std::fopen(labelled.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    EXPECT_NE(text.find("\n(ramp\\(2\\)) "), std::string::npos);
    ASSERT_TRUE(render(labelled, tmp.file("labelled.ppm"), pic, messages)) << messages;
    EXPECT_EQ(messages, "");
}

TEST_F(PrintProgram, PipesIntoTheCommand)
{
    const std::string out = tmp.file("piped.eps");
    // The whole command is one quoted argument, so the redirection is carried out by the shell
    // that vok-print starts and not by the one that starts vok-print.
    const ProgramRun r = run_print({"-c", "cat > " + out, "-d", server.spec()}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    // Two messages are expected in this order: the library's with the exit status, then the
    // program's own.
    EXPECT_EQ(run_print({"-c", "exit 4", "-d", server.spec()}, tmp).err,
              "vok_printPix: print command 'exit 4' failed with exit status 4\n"
              "vok-print: exit 4: the page was not printed\n");
    EXPECT_EQ(access(out.c_str(), R_OK), 0);
}

TEST_F(PrintProgram, FailuresExitWithOne)
{
    // An empty directory, so no server can be listening at a socket path inside it.
    TempDir nowhere;
    const std::string taken = tmp.write("taken.eps", "x");
    // message needs to appear somewhere in the error output, so the usage case can give just its
    // beginning.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-f", "17"}, "vok-print: invalid frame '17' (1 to 16)\n"},
        {{"-b", "0"}, "vok-print: invalid configuration '0' (1 to 128)\n"},
        {{"-o", "a.eps", "-c", "lpr"}, "vok-print: -o and -c exclude each other: save the page or pipe it\n"},
        {{"stray"}, "usage: vok-print"},
        {{"-o", taken, "-d", server.spec()},
         "File " + taken + " exists\nvok-print: " + taken + ": the page was not saved\n"},
        {{"-o", tmp.file("x.eps"), "-d", "unix:" + nowhere.file("none")},
         "vok-print: no display server at unix:" + nowhere.file("none") +
             "; start one with: vok-server --unix " + nowhere.file("none") + " &\n"},
    };
    for (const Case &c : cases) {
        const ProgramRun r = run_print(c.args, tmp);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A run that finds no server must not leave an output file behind.
    EXPECT_EQ(access(tmp.file("x.eps").c_str(), F_OK), -1);
}

// This test needs no server and so uses no fixture. It has a suite name of its own because Google
// Test does not allow TEST and TEST_F in the same suite.
TEST(PrintProgramHelp, DescribesEveryOption)
{
    if (access(kProgram.c_str(), X_OK) != 0)
        GTEST_SKIP() << "vok-print is not built";
    // popen reads standard output alone, so the help text has to be printed there.
    std::FILE *p = popen((kProgram + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    // Each option must start a line, indented by two spaces. The space after -n shows that the
    // option takes no argument.
    for (const char *option :
         {"-f FRAME", "-b CONFIG", "-o FILE", "-c CMD", "-n ", "-d DEVICE", "-h, --help"})
        EXPECT_NE(out.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << out;
}

}   // namespace
