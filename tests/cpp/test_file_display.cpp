// File displays through the real vok-server: the frame holds the scaled
// pixels, and the frame's name line carries the file name and title.
// Also runs the vok-display program against the server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::ServerProcess;
using vok::test::TempDir;

// 40 x 30 is 1200 pixels. The unequal sides make a swap of width and height show up as a failed
// size check.
constexpr int kNx = 40, kNy = 30;

// A pattern whose neighbours differ, so a shifted or transposed image does not compare equal.
// Values run from 100 at (0,0) to over 400 near the far corner; they fit 16 bits but not 8, so the
// display has to scale them.
std::int16_t pixel(int x, int y)
{
    return static_cast<std::int16_t>(100 + 3 * x + 7 * y + (x * y) % 11);
}

// Row by row, so pixel (x, y) sits at index y * kNx + x. expect_frame_holds indexes the scaled
// bytes the same way.
std::vector<std::int16_t> image()
{
    std::vector<std::int16_t> v;
    for (int y = 0; y < kNy; ++y)
        for (int x = 0; x < kNx; ++x)
            v.push_back(pixel(x, y));
    return v;
}

// The format fills 8 + 2 + 20 = 30 columns, which puts the end of a short value in column 30; the
// resize then pads with blanks to the 80 bytes of a card. Only numbers and T go through here, as
// text values need quotes.
std::string card(const std::string &key, const std::string &value)
{
    char buf[81];
    std::snprintf(buf, sizeof buf, "%-8s= %20s", key.c_str(), value.c_str());
    std::string c = buf;
    c.resize(80, ' ');
    return c;
}

// Seven cards make 560 bytes, padded with blanks to one 2880-byte block. The 1200 pixels make 2400
// bytes, padded with zeros to a second block, so the file is 5760 bytes long. An object name
// beyond 68 characters would lose its closing quote to the resize.
std::string fits_file(const std::string &object)
{
    std::string h = card("SIMPLE", "T") + card("BITPIX", "16") + card("NAXIS", "2") +
                    card("NAXIS1", std::to_string(kNx)) + card("NAXIS2", std::to_string(kNy));
    std::string obj = "OBJECT  = '" + object + "'";
    obj.resize(80, ' ');
    std::string end = "END";
    end.resize(80, ' ');
    h += obj + end;
    h.resize(2880, ' ');
    std::string data;
    for (std::int16_t v : image()) {
        // FITS data is big-endian, so the high byte goes first: 429 (0x01AD) is written as 01 AD
        // whatever the host's byte order.
        data.push_back(static_cast<char>(static_cast<std::uint16_t>(v) >> 8));
        data.push_back(static_cast<char>(v & 0xff));
    }
    data.resize(2880 * ((data.size() + 2879) / 2880), '\0');
    return h + data;
}

// A version 2 TALO header of two bands over a host-order pixel file.
std::string talo_header(const std::string &title)
{
    // Starts as all zeros, so fields not set below read as zero and the strings are already
    // terminated. put() stores an int with its high byte first.
    std::string h(513, '\0');
    auto put = [&](int off, int v) {
        for (int i = 0; i < 4; ++i)
            h[off + i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (24 - 8 * i));
    };
    std::memcpy(&h[0], "imhv2", 5);
    put(10, 3);
    // The pixel file is a plain copy of host memory, so the header must carry this host's own byte
    // order. A fixed value would give scrambled pixels on the other kind of machine.
    put(14, is_swapped_machine());
    put(22, kNx);
    put(26, kNy);
    put(30, 2);
    put(50, kNx);
    put(54, kNy);
    put(86, 1);
    // HDR$ stands for the header's own directory: the Traces test expects this name to resolve to
    // img.pix beside img.hdr.
    std::memcpy(&h[126], "HDR$img.pix", 11);
    // Title characters take every second byte, from 185 on, and the bytes between them stay zero.
    // The 513-byte header has room for 164 characters.
    for (std::size_t i = 0; i < title.size(); ++i)
        h[185 + 2 * i] = title[i];
    return h;
}

// Band 1 is a constant 5 and band 2, starting at byte 2400, is the test image. A reader that took
// the wrong band would deliver a flat picture and fail the pixel comparison.
std::string talo_pixels()
{
    std::vector<std::int16_t> band1(kNx * kNy, 5), band2 = image();
    std::string p(reinterpret_cast<const char *>(band1.data()), band1.size() * 2);
    p.append(reinterpret_cast<const char *>(band2.data()), band2.size() * 2);
    return p;
}

// The display values the pipeline makes of the test image.
std::vector<unsigned char> scaled(VOKPtr vok)
{
    // The scaling call gets the address of a pointer into this vector, and the result is read back
    // through that pointer. The returned vector copies the bytes before this buffer goes away.
    std::vector<std::int16_t> copy = image();
    void *p = copy.data();
    float z1 = 0, z2 = 0;
    vok_computeZscale(vok, p, kNx, kNy, 16, &z1, &z2);
    vok_zscaleImage(vok, &p, kNx, kNy, 16, z1, z2);
    auto *bytes = static_cast<unsigned char *>(p);
    return {bytes, bytes + kNx * kNy};
}

// Checks the last image and its place in the whole frame buffer.
void expect_frame_holds(VOKPtr vok, const std::vector<unsigned char> &want)
{
    unsigned char *img = nullptr;
    int nx = 0, ny = 0;
    // An ASSERT in this helper leaves only the helper, not the calling test, which goes on to its
    // name line check.
    ASSERT_EQ(vok_readImage(vok, &img, &nx, &ny), 0);
    ASSERT_EQ(nx, kNx);
    ASSERT_EQ(ny, kNy);
    EXPECT_EQ(std::vector<unsigned char>(img, img + kNx * kNy), want);
    // The library allocates both buffers and the caller frees them.
    std::free(img);

    unsigned char *fb = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(vok_readFrameBuffer(vok, &fb, &w, &h), 0);
    // Where the last display call placed the image. The column must be the centred one: a frame
    // 512 wide would give 256 - 20 = 236. The row is only required to keep the image inside the
    // frame.
    const int xs = vok->imd->xs, ys = vok->imd->ys;
    EXPECT_EQ(xs, w / 2 - kNx / 2);
    // Must hold before the loop, which indexes fb from xs and ys without further checks.
    ASSERT_TRUE(xs >= 0 && ys >= 0 && xs + kNx <= w && ys + kNy <= h);
    for (int y = 0; y < kNy; ++y)
        for (int x = 0; x < kNx; ++x)
            ASSERT_EQ(fb[(ys + y) * w + xs + x], want[y * kNx + x]) << x << "," << y;
    std::free(fb);
}

// The name line of a frame in the server's "frames" listing.
std::string name_line(ServerProcess &server, int frame)
{
    for (const auto &line : server.control("frames")) {
        // The trailing blank keeps frame 1 from matching the line of frame 10.
        std::string prefix = std::to_string(frame) + " ";
        if (line.rfind(prefix, 0) != 0)
            continue;
        // frame config width height name-line
        std::size_t at = 0;
        // Each round moves just past the next blank, so four rounds skip four fields and the rest
        // of the line is returned whole, blanks in the name included. The line must hold at least
        // four blanks.
        for (int field = 0; field < 4; ++field)
            at = line.find(' ', at) + 1;
        return line.substr(at);
    }
    return "<frame not listed>";
}

// Gives each test its own directory, server and open handle, so frames shown by one test are not
// listed in another. The server is declared after the directory and is therefore destroyed before
// it.
class FileDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the configuration lookup at a file that is not created and the home directory at
        // the empty test directory, so a user's own settings cannot change the results. This comes
        // before vok_open, and programs started by the tests inherit it.
        setenv("DORNRC", tmp.file("no-dornrc").c_str(), 1);
        setenv("HOME", tmp.path().c_str(), 1);
        ASSERT_TRUE(server.ready());
        std::string spec = server.spec();
        vok = vok_open(spec.data());
        ASSERT_NE(vok, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, so the handle may still be null. It is closed
        // while the server is still there.
        if (vok)
            vok_close(vok);
    }
    TempDir tmp;
    ServerProcess server;
    VOKPtr vok = nullptr;
};

TEST_F(FileDisplay, Fits)
{
    std::string path = tmp.write("m31.fits", fits_file("M31"));
    ASSERT_EQ(vok_displayFITS(vok, path.data(), 2, FB_AUTO, 1), 0);
    expect_frame_holds(vok, scaled(vok));
    EXPECT_EQ(name_line(server, 2), path + " - M31");
}

TEST_F(FileDisplay, TaloBand)
{
    // Header and pixel file must share a directory, because the header names its pixels relative
    // to itself. The call then asks for band 2 in frame 3.
    std::string hdr = tmp.write("img.hdr", talo_header("band title"));
    tmp.write("img.pix", talo_pixels());
    ASSERT_EQ(vok_displayTALO(vok, hdr.data(), 2, 3, FB_AUTO, 1), 0);
    expect_frame_holds(vok, scaled(vok));
    EXPECT_EQ(name_line(server, 3), hdr + " - band title");
}

// The readers' own trace lines, in order, among everything else traced.
std::string reader_traces(const std::string &out)
{
    std::string kept;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        // The newline stays with its line, so kept lines join up as they were printed. A last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? out.size() : end + 1;
        std::string line = out.substr(at, end - at);
        // The first prefix has no closing bracket on purpose: it also matches longer tags that
        // begin the same way, so an extra header pass traced under such a name would appear in the
        // result.
        for (const char *p : {"[vok_readFITS", "[vok_displayFITS]", "[vok_readImageHdr]",
                              "\tptype=", "[vok_readTALO]", "[vok_displayTALO]"})
            if (line.rfind(p, 0) == 0)
                kept += line;
        at = end;
    }
    return kept;
}

TEST_F(FileDisplay, Traces)
{
    std::string fits = tmp.write("m31.fits", fits_file("M31"));
    std::string hdr = tmp.write("img.hdr", talo_header("band title"));
    tmp.write("img.pix", talo_pixels());
    // The range line shows the range the display used (here zscale's).
    auto range = [&](const char *who) {
        char line[128];
        std::snprintf(line, sizeof line, "[%s] 40x30 bitpix=16 pixels z1=%g z2=%g\n", who, vok->imd->z1,
                      vok->imd->z2);
        return std::string(line);
    };
    vok_debug = 1;
    testing::internal::CaptureStdout();
    // The status is kept and checked only after the capture ends, so a failure message does not
    // land in the captured text.
    int fits_status = vok_displayFITS(vok, fits.data(), 2, FB_AUTO, 1);
    std::string fits_out = testing::internal::GetCapturedStdout();
    // Has to be built before the next display call, since it reads the range from the handle,
    // which describes the latest image.
    const std::string fits_range = range("vok_displayFITS");
    testing::internal::CaptureStdout();
    int talo_status = vok_displayTALO(vok, hdr.data(), 2, 3, FB_AUTO, 1);
    std::string talo_out = testing::internal::GetCapturedStdout();
    const std::string talo_range = range("vok_displayTALO");
    // Tracing is a global switch, so it goes off again before the first check.
    vok_debug = 0;
    EXPECT_EQ(fits_status, 0);
    EXPECT_EQ(talo_status, 0);
    // Without this, a range that was never filled in would print as zeros on both sides and still
    // match.
    EXPECT_NE(vok->imd->z2, 0.0f);
    // The FITS header is read once: no second pass for the title.
    EXPECT_EQ(reader_traces(fits_out), "[vok_readFITS] '" + fits +
                                           "' nx=40 ny=30 bitpix=16 title='M31'\n"
                                           "[vok_displayFITS] '" +
                                           fits + "' frame=2 zscale=1\n" + fits_range);
    EXPECT_EQ(reader_traces(talo_out),
              "[vok_readImageHdr] px,py=40,30 nx,ny,nb=40,30,2\n"
              "\tptype=3 offset=0 swap=" +
                  std::to_string(is_swapped_machine()) + " pixfile='" + tmp.file("img.pix") +
                  "' title='band title'\n"
                  "[vok_readTALO] '" +
                  hdr +
                  "[2]' nx=40 ny=30 bitpix=16\n"
                  "[vok_displayTALO] '" +
                  hdr + "[2] frame=3 zscale=1\n" + talo_range);
}

// Neither reader accepts the text file. Both calls return 1 with one message each, and the server
// still lists no frames, so the failure came before a picture was sent.
TEST_F(FileDisplay, FailuresSendNothing)
{
    std::string junk = tmp.write("junk.fits", "not an image");
    testing::internal::CaptureStderr();
    EXPECT_EQ(vok_displayFITS(vok, junk.data(), 1, FB_AUTO, 1), 1);
    EXPECT_EQ(vok_displayTALO(vok, junk.data(), 1, 1, FB_AUTO, 1), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, junk + ": not a simple FITS file or doesn't exist.\n" + junk +
                       ": not a valid TALO file or doesn't exist.\n");
    EXPECT_EQ(server.control1("frames"), "ok 0");
}

// ---- the vok-display program ----------------------------------------------------

struct ProgramRun {
    int status;
    std::string err;
};

// Runs the program through the shell and returns its exit status with what it wrote to stderr.
// Arguments are put in single quotes and so must not contain one; dir is not quoted and must be
// free of blanks. The stderr file is overwritten by each run and read at once, so runs can share a
// directory.
ProgramRun run_display(const std::vector<std::string> &args, const std::string &dir)
{
    std::string cmd = std::string(VOK_BINARY_DIR) + "/vok-display";
    for (const auto &a : args)
        cmd += " '" + a + "'";
    cmd += " 2>" + dir + "/stderr.txt";
    int rc = std::system(cmd.c_str());
    // -1 marks a run that did not exit normally, which no test here expects.
    ProgramRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ""};
    if (FILE *f = std::fopen((dir + "/stderr.txt").c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            r.err.append(buf, n);
        std::fclose(f);
    }
    return r;
}

TEST_F(FileDisplay, ProgramShowsFits)
{
    if (access((std::string(VOK_BINARY_DIR) + "/vok-display").c_str(), X_OK) != 0)
        GTEST_SKIP() << "vok-display is not built";
    std::string path = tmp.write("m31.fits", fits_file("M31"));
    ProgramRun r = run_display({"-f", "4", "-d", server.spec(), path}, tmp.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(name_line(server, 4), path + " - M31");
    // The handle here reads back what the program wrote.
    ASSERT_EQ(vok_setFrame(vok, 4), 0);
    unsigned char *fb = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(vok_readFrameBuffer(vok, &fb, &w, &h), 0);
    auto want = scaled(vok);
    // Another process did the display, so this handle has no placement to read. The column follows
    // from centring; the row is searched for by comparing the first and last image rows, 29 lines
    // apart.
    const int xs = w / 2 - kNx / 2;
    int hits = 0;
    for (int y = 0; y < h && !hits; ++y)
        hits = std::memcmp(fb + y * w + xs, want.data(), kNx) == 0 &&
               std::memcmp(fb + (y + kNy - 1) * w + xs, want.data() + (kNy - 1) * kNx, kNx) == 0;
    EXPECT_TRUE(hits) << "image rows not found in frame 4";
    std::free(fb);

    // A fresh directory supplies a socket path on which nothing listens.
    TempDir device;
    // The runs happen in this order, and the checks below pick entries by index: 0 is the bad
    // frame number, 2 the dead socket, 4 the call without arguments.
    const ProgramRun bad[] = {
        run_display({"-f", "17", path}, tmp.path()),
        run_display({"-c", "zero", path}, tmp.path()),
        run_display({"-d", "unix:" + device.file("none"), path}, tmp.path()),
        run_display({"-d", server.spec(), tmp.file("missing.fits")}, tmp.path()),
        run_display({}, tmp.path()),
    };
    for (const auto &b : bad) {
        EXPECT_EQ(b.status, 1);
        EXPECT_FALSE(b.err.empty());
    }
    EXPECT_NE(bad[0].err.find("invalid frame"), std::string::npos) << bad[0].err;
    EXPECT_NE(bad[2].err.find("cannot connect"), std::string::npos) << bad[2].err;
    // The failed connection says where it looked and how to serve there.
    EXPECT_NE(bad[2].err.find("vok-display: no display server at unix:" + device.file("none") +
                              "; start one with: vok-server --unix " + device.file("none") + " &\n"),
              std::string::npos)
        << bad[2].err;
    EXPECT_NE(bad[4].err.find("usage:"), std::string::npos) << bad[4].err;
}

// Needs no server, hence no fixture.
TEST(DisplayProgram, HelpDescribesEveryOption)
{
    const std::string program = std::string(VOK_BINARY_DIR) + "/vok-display";
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "vok-display is not built";
    std::FILE *p = popen((program + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    // The newline and two blanks tie each option to the start of its own help line, so a mention
    // in the usage line alone does not count.
    for (const char *option : {"-f FRAME", "-c CONFIG", "-b BAND", "-n ", "-d DEVICE", "-h, --help", "FILE"})
        EXPECT_NE(out.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << out;
}

}   // namespace
