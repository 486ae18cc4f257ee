// EPS page text: header, data lines, colour map, annotation templates.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "eps_fixture.h"
#include "support/capture.h"

using namespace vok::test;

namespace {

std::vector<unsigned char> bytes(size_t n, unsigned char v = 0)
{
    return std::vector<unsigned char>(n, v);
}

TEST(EpsData, LinesHoldAtMost72Digits)
{
    // A pixel takes two digits, so a line holds 36 of them: 100 pixels give 36 + 36 + 28, that is
    // 72, 72 and 56 digits. No pixels give no text at all, not even a newline.
    struct Case {
        int npix;
        std::vector<size_t> lengths;
    } cases[] = {{100, {72, 72, 56}}, {36, {72}}, {0, {}}, {37, {72, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.npix);
        Eps eps = make_eps();
        std::vector<unsigned char> pix(static_cast<size_t>(c.npix));
        for (size_t i = 0; i < pix.size(); i++)
            pix[i] = static_cast<unsigned char>(i * 37);
        const std::string text = written([&](FILE *fp) {
            eps_writePix(eps.get(), fp, pix.data(), c.npix, c.npix, 0);
            eps_flushPix(eps.get(), fp);
        });
        std::vector<size_t> lengths;
        std::string digits;
        for (const std::string &line : lines_of(text)) {
            lengths.push_back(line.size());
            digits += line;
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(text.empty() || text.back() == '\n', true);
        std::string expect;
        char hex[3];
        for (unsigned char v : pix) {
            std::snprintf(hex, sizeof hex, "%02x", v);
            expect += hex;
        }
        EXPECT_EQ(digits, expect);
    }
}

// The writers' bytes a pixel, and what they write for one pixel.
TEST(EpsData, WritersConvertPixels)
{
    Eps eps = make_eps();
    unsigned char r[256], g[256], b[256];
    for (int i = 0; i < 256; i++)
        r[i] = static_cast<unsigned char>(i), g[i] = static_cast<unsigned char>(255 - i), b[i] = 9;
    eps_setCmap(eps.get(), r, g, b, 256);
    const unsigned char rgbx[8] = {10, 20, 30, 99, 200, 100, 50, 99};
    // Entry 0 of the map is 0, 255, 9 and weighs (4080 + 45) >> 5 = 128 = 0x80; entry 200 is 200,
    // 55, 9 and weighs (2200 + 880 + 45) >> 5 = 97 = 0x61.
    const unsigned char index[2] = {0, 200};
    auto run = [&](auto fn) {
        return written([&](FILE *fp) {
            fn(fp);
            eps_flushPix(eps.get(), fp);
        });
    };
    // (11 r + 16 g + 5 b) >> 5
    EXPECT_EQ(run([&](FILE *fp) { eps_writeMono(eps.get(), fp, index, 2, 2, 0); }), "8061\n");
    // Depth 32 steps four bytes a pixel and skips the 99: 110 + 320 + 150 = 580, and 580 >> 5 = 18
    // = 0x12; the second pixel gives 4050 >> 5 = 126 = 0x7e.
    EXPECT_EQ(run([&](FILE *fp) { eps_writeMonoRGB(eps.get(), fp, rgbx, 2, 2, 32, 0); }), "127e\n");
    // With 16 the step is three bytes, so the second pixel is read as 99, 200, 100: 4789 >> 5 =
    // 149 = 0x95.
    EXPECT_EQ(run([&](FILE *fp) { eps_writeMonoRGB(eps.get(), fp, rgbx, 2, 2, 16, 0); }), "1295\n");
    EXPECT_EQ(run([&](FILE *fp) { eps_writeRGB(eps.get(), fp, rgbx, 2, 2, 32, 0); }), "0a141ec86432\n");
    EXPECT_EQ(run([&](FILE *fp) { eps_writeRGB(eps.get(), fp, index, 2, 2, 8, 0); }), "00ff09c83709\n");
}

// Only the first byte of every output line is sampled.
TEST(EpsData, MinAndMaxPixSampleLineStarts)
{
    Eps eps = make_eps();
    auto pix = bytes(80, 3);
    // The 80 pixels make lines starting at 0, 36 and 72, so the range is 50 to 60. The filler 3
    // and the planted 0 and 255 lie between line starts and would widen the range if they were
    // sampled.
    pix[0] = 50;
    pix[36] = 60;
    pix[72] = 55;
    pix[5] = 0;   // not a line start
    pix[40] = 255;
    written([&](FILE *fp) { eps_writePix(eps.get(), fp, pix.data(), 80, 80, 0); });
    EXPECT_EQ(eps->colormap.minPix, 50);
    EXPECT_EQ(eps->colormap.maxPix, 60);
    // RGB lines are 12 pixels: the red of pixels 0 and 12.
    auto rgb = bytes(4 * 24, 0);
    rgb[0] = 70;
    rgb[12 * 4] = 20;
    rgb[4] = 255;
    written([&](FILE *fp) { eps_writeRGB(eps.get(), fp, rgb.data(), 24, 24, 32, 0); });
    EXPECT_EQ(eps->colormap.minPix, 20);
    EXPECT_EQ(eps->colormap.maxPix, 70);
    // The title line reports the sampled range.
    Eps fresh = make_eps();
    fresh->colorClass = EPS_PSEUDOCOLOR;
    const std::string text = page(fresh.get(), pix.data(), 80, 1);
    // The count covers both ends of the sampled range: 60 - 50 + 1 = 11.
    EXPECT_NE(text.find(" ncolors=11) "), std::string::npos);
}

TEST(EpsData, PadSkipsInputAfterEachLine)
{
    Eps eps = make_eps();
    // The pixel count passed in includes the padding: 36 pixels, 2 skipped bytes and 5 more make
    // 43. The second line starts at byte 38 = 0x26 and ends at 42 = 0x2a.
    std::vector<unsigned char> pix(36 + 2 + 5);
    for (size_t i = 0; i < pix.size(); i++)
        pix[i] = static_cast<unsigned char>(i);
    const std::string text = written([&](FILE *fp) {
        eps_writePix(eps.get(), fp, pix.data(), static_cast<int>(pix.size()), 36, 2);
        eps_flushPix(eps.get(), fp);
    });
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "262728292a");   // bytes 36 and 37 skipped
}

TEST(EpsData, LineBufferIsWrittenInBlocks)
{
    Eps eps = make_eps();
    auto pix = bytes(36 * 200, 0x5a);
    std::string text = written([&](FILE *fp) {
        eps_writePix(eps.get(), fp, pix.data(), static_cast<int>(pix.size()), 36, 0);
        EXPECT_LE(eps->pixnum, 8119 + 73);
        EXPECT_GT(eps->pixnum, 0);
        std::fflush(fp);
    });
    EXPECT_EQ(text.size() % 73, 0u);
    EXPECT_GT(text.size(), 8119u);   // the full blocks went out before the flush
}

// Rasters spanning many buffer writes: every byte value, rows that start
// anywhere in memory, a second call continuing a partly filled buffer.
// The text is plain %02x digits in 72-digit lines, each write to the stream
// is a whole buffer (112 lines, the first to pass 8119 characters) but the
// last, and minPix/maxPix are those of the line starts.
TEST(EpsData, LongRastersMatchPlainHexInWholeBlocks)
{
    // offset shifts the raster in memory and before counts the full lines already waiting. With
    // 111 waiting, the first line of the next call is the 112th and fills the buffer.
    struct Case {
        int npix, offset, before;
    } cases[] = {{36 * 112 - 1, 0, 0},  {36 * 112, 0, 0}, {36 * 112 + 1, 1, 0}, {36 * 113, 3, 0},
                 {36 * 250 + 17, 0, 0}, {100003, 5, 0},   {36 * 300, 0, 7},     {36 * 300 + 35, 2, 111}};
    std::vector<unsigned char> pool(100003 + 64);
    for (size_t i = 0; i < pool.size(); i++)
        pool[i] = static_cast<unsigned char>(i * 37 + i / 251);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.npix << " from " << c.offset << " after " << c.before);
        Eps eps = make_eps();
        const unsigned char *pix = pool.data() + c.offset;
        std::vector<size_t> writes;
        cookie_io_functions_t io{};
        // A plain function pointer cannot capture, so the vector travels as the cookie. Returning
        // n reports the whole block as taken; a smaller result would count as a failed write.
        io.write = [](void *cookie, const char *, size_t n) -> ssize_t {
            static_cast<std::vector<size_t> *>(cookie)->push_back(n);
            return static_cast<ssize_t>(n);
        };
        std::string text = written([&](FILE *fp) {
            FILE *counted = fopencookie(&writes, "w", io);
            ASSERT_NE(counted, nullptr);
            // With its own buffer stdio could regroup the blocks and the recorded sizes would be
            // its own. setvbuf has to come before the first output.
            setvbuf(counted, nullptr, _IONBF, 0);   // one write a block
            for (FILE *out : {fp, counted}) {
                // The record is used twice, for the text and for the write sizes, so its buffer is
                // emptied to give both runs the same start.
                eps->pixnum = 0;
                if (c.before)   // lines already waiting in the buffer
                    eps_writePix(eps.get(), out, pool.data(), 36 * c.before, 36, 0);
                eps_writePix(eps.get(), out, pix, c.npix, c.npix, 0);
                eps_flushPix(eps.get(), out);
            }
            std::fclose(counted);
        });
        std::string expect;
        char hex[3];
        for (int i = 0; i < c.before * 36 + c.npix; i++) {
            const unsigned char v = i < c.before * 36 ? pool[i] : pix[i - c.before * 36];
            std::snprintf(hex, sizeof hex, "%02x", v);
            expect += hex;
            if (i % 36 == 35 || i == c.before * 36 + c.npix - 1)
                expect += '\n';
        }
        EXPECT_EQ(text, expect);
        ASSERT_FALSE(writes.empty());
        for (size_t i = 0; i + 1 < writes.size(); i++)
            EXPECT_EQ(writes[i], 112u * 73) << "write " << i;
        EXPECT_LE(writes.back(), 112u * 73);
        // The waiting lines are left out: the expected range belongs to the last call alone. They
        // are whole lines, so the raster itself begins a line and its line starts are every 36th
        // byte from 0.
        int lo = pix[0], hi = pix[0];
        for (int i = 0; i < c.npix; i += 36)
            lo = std::min<int>(lo, pix[i]), hi = std::max<int>(hi, pix[i]);
        EXPECT_EQ(eps->colormap.minPix, lo);
        EXPECT_EQ(eps->colormap.maxPix, hi);
    }
}

// The library's own page: pseudo-colour, 512 x 512, no annotation.
TEST(EpsHeader, LibraryPseudoColourPage)
{
    Eps eps = make_eps();
    eps->annotate = 0;
    eps_setColorType(eps.get(), EPS_PSEUDOCOLOR);
    eps_setCmap(eps.get(), cmap_r, cmap_g, cmap_b, 256);
    auto pix = bytes(512 * 512, 7);
    const std::string text = page(eps.get(), pix.data(), 512, 512);
    const auto lines = lines_of(text);
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-3.0 EPSF-3.0");
    EXPECT_EQ(lines[1], "%%Title: Dornview Screen Hardcopy");
    EXPECT_EQ(lines[2], "%%Creator: Dornview");
    EXPECT_EQ(lines[3].rfind("%%CreationDate: ", 0), 0u);
    // The box is the image plus 10 points on each side: 50 - 10 = 40, 150 - 10 = 140, 50 + 512 +
    // 10 = 572 and 150 + 512 + 10 = 672.
    EXPECT_EQ(lines[4], "%%BoundingBox: 40 140 572 672");
    EXPECT_EQ(lines[5], "%%Pages: 1");
    EXPECT_EQ(lines[6], "%%EndComments");
    EXPECT_EQ(lines[7], "%%BeginProlog");
    EXPECT_EQ(lines_after(text, "DisplayImage", 6),
              (std::vector<std::string>{"50 150", "512 512", "512 512", "0", "1", "1"}));
    EXPECT_EQ(lines_after(text, "%%Page:  1 1", 3),
              (std::vector<std::string>{"userdict begin", "%%BeginData:", "DisplayImage"}));
    // The colour map: 256 entries in 26 lines of ten (the last of six).
    const auto cmap = lines_after(text, "256", 27);
    // 27 lines are asked for because the first line of pixel data follows the map directly. The
    // map is 256 * 6 = 1536 digits, 25 lines of 60 and one of 36.
    ASSERT_EQ(cmap.size(), 27u);
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(cmap[static_cast<size_t>(i)].size(), 60u);
    EXPECT_EQ(cmap[25].size(), 36u);
    EXPECT_EQ(cmap[0].substr(0, 18), "000000010101030303");
    EXPECT_EQ(cmap[20].substr(24, 6), "ff0000");   // entry 204, C_RED
    std::string sevens;
    for (int i = 0; i < 36; i++)
        sevens += "07";
    EXPECT_EQ(cmap[26], sevens);
    const std::string tail = "\nshowpage\n%%EndData\nend\n%%PageTrailer\n%%Trailer\n%%EOF\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(EpsHeader, BoundingBoxGrowsWithAnnotationNeverBelowZero)
{
    // With annotation the margins are 30 points at the sides and 60 above and below: 50 - 30 = 20
    // and 150 - 60 = 90. The 1024 image starts at -206, -106, so its lower corner is held at 0, 0,
    // while the upper one is -206 + 1024 + 30 = 848 and -106 + 1024 + 60 = 978.
    struct Case {
        int size, flags;
        const char *bbox;
    } cases[] = {
        {512, EPS_AUTOSCALE, "%%BoundingBox: 20 90 592 722"},
        {1024, 0, "%%BoundingBox: 0 0 848 978"},
    };
    for (const Case &c : cases) {
        Eps eps = make_eps();
        eps_setPage(eps.get(), 0, 0, 100, c.flags);
        eps_setColorType(eps.get(), EPS_PSEUDOCOLOR);
        auto pix = bytes(static_cast<size_t>(c.size) * c.size, 1);
        Capture err(2);
        EXPECT_EQ(line_starting(page(eps.get(), pix.data(), c.size, c.size), "%%BoundingBox"), c.bbox);
    }
}

TEST(EpsHeader, GrayscalePagePlacesTheImage)
{
    // The upright image gives 306 - 15 = 291 and 406 - 10 = 396. Turned, it takes 20 by 30 points
    // around (296, 396), giving 286 and 381, but the image matrix stays 30 by 20. Its -20 with an
    // offset of 20 turns rows that come top first to PostScript's upward y axis.
    struct Case {
        int orientation, compress;
        std::vector<std::string> after_page;
    } cases[] = {
        {0,
         0,
         {"gsave", "291 396 translate", "30 20 scale", "30 20 8", "[ 30 0 0 -20 0 20 ]",
          "{ picstr readstring }", "image"}},
        {1,
         0,
         {"gsave", "286 381 translate", "20 30 scale", "0.5 0.5 translate  90 rotate  -0.5 -0.5 translate",
          "30 20 8", "[ 30 0 0 -20 0 20 ]", "{ picstr readstring }", "image"}},
    };
    for (const Case &c : cases) {
        Eps eps = make_eps();
        eps->annotate = 0;
        eps_setPage(eps.get(), c.orientation, 0, 100, EPS_AUTOSCALE);
        auto pix = bytes(600, 9);
        const std::string text = page(eps.get(), pix.data(), 30, 20);
        EXPECT_EQ(lines_after(text, "%%Page: 1 1", c.after_page.size()), c.after_page);
        EXPECT_NE(text.find("/readstring {\n  currentfile exch readhexstring pop\n} bind def\n"
                            "/picstr 30 string def\n%%EndProlog\n"),
                  std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 21), "09\ngrestore\nshowpage\n");
    }
}

TEST(EpsHeader, CompressionIsAnnounced)
{
    Eps eps = make_eps();
    eps->annotate = 0;
    eps_setCompress(eps.get(), 1);
    auto pix = bytes(16, 4);
    std::string text = page(eps.get(), pix.data(), 4, 4);
    EXPECT_NE(text.find("/rlestr1 1 string def\n"), std::string::npos);
    EXPECT_NE(text.find("/readrlestring {"), std::string::npos);
    eps_setColorType(eps.get(), EPS_RGB);
    text = page(eps.get(), pix.data(), 4, 4);
    // The fifth and sixth lines change with class and compression: 1 and 1 for the uncompressed
    // pseudo-colour page above, 0 and 0 here for compressed RGB, and 0 and 1 for an uncompressed
    // direct-colour bar.
    EXPECT_EQ(lines_after(text, "DisplayImage", 6),
              (std::vector<std::string>{"304 404", "4 4", "4 4", "0", "0", "0"}));
}

TEST(EpsHeader, BadClassWritesOnlyTheMessage)
{
    Eps eps = make_eps();
    // Set directly, because eps_setColorType reports a bad class and keeps the old one.
    eps->colorClass = 5;
    auto pix = bytes(4, 0);
    Capture err(2);
    EXPECT_EQ(page(eps.get(), pix.data(), 2, 2), "");
    EXPECT_EQ(err.text().rfind("Bad colorClass specification.", 0), 0u);
}

// ---------------------------------------------------------------- annotation

std::string annotation(EPSPtr eps)
{
    return written([&](FILE *fp) { eps_annotate(eps, fp); });
}

struct Tick {
    int x, y;
    bool major;
};

// The ticks of one axis procedure ("axLabelX" or "axLabelY").
std::vector<Tick> ticks(const std::string &text, const std::string &axis)
{
    std::vector<Tick> out;
    bool in = false;
    for (const std::string &line : lines_of(text)) {
        if (line == "/" + axis + " {") {
            in = true;
            continue;
        }
        if (!in)
            continue;
        if (line == "} def")
            break;
        Tick t{};
        char kind[16];
        // Lines that do not open with two numbers and a word are passed over. The limit of 15
        // leaves room in kind for the NUL.
        if (std::sscanf(line.c_str(), " %d %d %15s", &t.x, &t.y, kind) == 3) {
            t.major = std::string(kind).find("Major") != std::string::npos;
            out.push_back(t);
        }
    }
    return out;
}

Eps annotated_512(int x1, int y1, int x2, int y2)
{
    Eps eps = make_eps();
    eps->width = eps->height = 512;
    eps_setCorners(eps.get(), x1, y1, x2, y2);
    return eps;
}

TEST(EpsAnnotation, AxisTicksOfAnUprightPage)
{
    Eps eps = annotated_512(0, 0, 512, 512);
    const std::string text = annotation(eps.get());
    const auto x = ticks(text, "axLabelX");
    // Minor ticks stand at 10, 20 and so on to 510, which makes 51, and the majors at 100 to 500
    // make 5. A value v lies at 50 + v - 1, so 10 gives 59, 100 gives 149 and 510 gives 559.
    ASSERT_EQ(x.size(), 51u);
    EXPECT_EQ(x.front().x, 59);
    EXPECT_FALSE(x.front().major);
    EXPECT_EQ(x[9].x, 149);
    EXPECT_TRUE(x[9].major);
    EXPECT_EQ(x.back().x, 559);
    EXPECT_EQ(std::count_if(x.begin(), x.end(), [](const Tick &t) { return t.major; }), 5);
    for (const Tick &t : x)
        EXPECT_EQ(t.y, 143);
    EXPECT_NE(text.find("\n     149  143 xMajorTicmark\t    (100) 144 136 axlabel\n"), std::string::npos);
    EXPECT_NE(text.find("\n\t  59  143 xMinorTicmark\n"), std::string::npos);
    const auto y = ticks(text, "axLabelY");
    ASSERT_EQ(y.size(), 51u);
    EXPECT_EQ(y.front().x, 43);
    EXPECT_EQ(y.front().y, 159);
    EXPECT_NE(text.find("    (500) 30 647 axlabel\n"), std::string::npos);
}

TEST(EpsAnnotation, AxisCountsBackwardWhenCornersAreSwapped)
{
    Eps eps = annotated_512(512, 0, 0, 512);
    const auto x = ticks(annotation(eps.get()), "axLabelX");
    ASSERT_EQ(x.size(), 51u);
    // The values still run from 10 to 510 but are counted from the other end: 50 + 512 - 10 = 552
    // and 50 + 512 - 510 = 52.
    EXPECT_EQ(x.front().x, 552);
    EXPECT_EQ(x.back().x, 52);
}

TEST(EpsAnnotation, RotatedPageLabels)
{
    Eps eps = make_eps();
    eps->width = 300;
    eps->height = 200;
    eps_setPage(eps.get(), 1, 0, 100, EPS_AUTOSCALE);
    eps_setCorners(eps.get(), 0, 0, 300, 200);
    const std::string text = annotation(eps.get());
    // layout: llx 196, lly 246, scols 200, srows 300
    EXPECT_NE(text.find("(100) 298 221 axlabel\n"), std::string::npos) << text;
    // The image's height now lies across the page and counts from the right: 200 gives 196 + 200 -
    // 200 = 196, and 100 gives 296. Labels stand 2 further right, at 198 and 298.
    EXPECT_NE(text.find("     196  239 xMajorTicmark\t    (200) 198 221 axlabel\n"), std::string::npos);
    EXPECT_NE(text.find("     189  345 yMajorTicmark\t    (100) 412 339 axlabel\n"), std::string::npos);
    EXPECT_NE(text.find("/axlabel { moveto axlabelfont setfont 90 rotate show -90 rotate } def\n"),
              std::string::npos);
    EXPECT_NE(text.find("/label { moveto labelfont setfont\n         90 rotate show -90 rotate\n} def\n"),
              std::string::npos);
}

// Ranges of 8 or fewer values give minor steps below 1; every value then
// gets a tick.
TEST(EpsAnnotation, TinyRangesTickEveryValue)
{
    // The major counts fit the steps that the next test lists for range + 1: a range of 4 has
    // majors at 2 and 4 (step 2), and 8 has one at 5 (step 5).
    struct Case {
        int range;
        size_t ticks, majors;
    } cases[] = {{1, 1, 1}, {3, 3, 3}, {4, 4, 2}, {5, 5, 2}, {8, 8, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        Eps eps = make_eps();
        eps->width = eps->height = 64;
        eps_setCorners(eps.get(), 0, 0, c.range, c.range);
        const auto x = ticks(annotation(eps.get()), "axLabelX");
        EXPECT_EQ(x.size(), c.ticks);
        EXPECT_EQ(
            static_cast<size_t>(std::count_if(x.begin(), x.end(), [](const Tick &t) { return t.major; })),
            c.majors);
    }
}

TEST(EpsAnnotation, TicStepTable)
{
    // Steps are 1, 2 or 5 times a power of ten. The cases sit on both sides of a change, such as
    // 80 with step 20 and 81 with 50. A larger nticks gives a finer step: 255 with 3 gives 100,
    // 256 with 5 gives 50.
    struct Case {
        double range;
        int nticks;
        float step;
    } cases[] = {
        {1, 3, 1},     {4, 3, 1},      {5, 3, 2},      {8, 3, 2},      {9, 3, 5},       {19, 3, 5},
        {20, 3, 10},   {40, 3, 10},    {41, 3, 20},    {80, 3, 20},    {81, 3, 50},     {199, 3, 50},
        {200, 3, 100}, {255, 3, 100},  {256, 5, 50},   {299, 5, 50},   {300, 5, 100},   {600, 5, 100},
        {601, 5, 200}, {1200, 5, 200}, {1201, 5, 500}, {2999, 5, 500}, {3000, 5, 1000}, {6000, 5, 1000},
        {513, 5, 100}, {0.1, 3, 0.1f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ticstep(c.range, c.nticks), c.step) << c.range << " " << c.nticks;
}

TEST(EpsAnnotation, LabelLineAndEscaping)
{
    // The label is centred on 306 by moving left 2.75 points a character, counted after escaping:
    // M31 gives 306 - 3 * 2.75 = 297.75, and the last label grows from 6 to 9 characters, giving
    // 281.25.
    struct Case {
        const char *label, *line;
    } cases[] = {
        {"", "() 306 682 label"},
        {"M31", "(M31) 297.75 682 label"},
        {"a(b)\\c", "(a\\(b\\)\\\\c) 281.25 682 label"},
    };
    for (const Case &c : cases) {
        Eps eps = annotated_512(0, 0, 512, 512);
        eps_setLabel(eps.get(), c.label);
        EXPECT_EQ(line_starting(annotation(eps.get()), "("), c.line);
    }
}

TEST(EpsAnnotation, TitleLineAndColourBar)
{
    Eps eps = annotated_512(0, 0, 512, 512);
    // The bar covers 109 - 10 + 1 = 100 values, so labels step by 100 / 5 = 20. The sixth would be
    // 110 and is held at the last value, 109; its three digits start 3 points further left, at 47
    // + 5 * 102 - 3 = 554.
    eps->colormap.minPix = 10;
    eps->colormap.maxPix = 109;
    std::string text = annotation(eps.get());
    EXPECT_NE(text.find("\n49 121 moveto\n(z1=0.00 z2=255.00 ztrans=unitary Con=0.00 Brt=0.00 "
                        "cmap=none ncolors=100)   show  \n"),
              std::string::npos)
        << text;
    // Six labels from minPix in steps of ncolors / 5, 102 points apart.
    for (const char *label : {"(10) 47 95 cblabel", "(30) 149 95 cblabel", "(109) 554 95 cblabel"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    EXPECT_NE(text.find("/cbarstr 100 string def\ngsave\n51 105 translate\n512 12 scale\n"
                        "100 1 8  [ 100 0 0 1 0 0 ]\n{ cbarstr readstring }\nimage\n0a0b"),
              std::string::npos);
    // A linear transform labels the bar with data values.
    eps_setTransform(eps.get(), 100, 1100, 1, 1.5, 0.25, "my(map)");
    text = annotation(eps.get());
    EXPECT_NE(text.find("(200) 44 95 cblabel"), std::string::npos);
    EXPECT_NE(text.find("(z1=100.00 z2=1100.00 ztrans=linear Con=0.25 Brt=1.50 cmap=my\\(map\\) "),
              std::string::npos);
    // Colour classes draw the bar with DisplayImage, uncompressed direct colour.
    eps->colorClass = EPS_PSEUDOCOLOR;
    text = annotation(eps.get());
    EXPECT_EQ(lines_after(text, "DisplayImage", 7),
              (std::vector<std::string>{"50 105", "512 12", "100 1", "0", "0", "1", "0a0a0a"}));
}

TEST(EpsAnnotation, CompressedGrayscaleBarIsWrittenAsRuns)
{
    Eps eps = annotated_512(0, 0, 512, 512);
    eps->compress = 1;
    // The 36 entries go out in runs that break where the value reaches 32 and 64. The first byte
    // of a run is its length less one: 01 for two entries and 1f for 32, whose line is 2 + 64 = 66
    // digits long.
    eps->colormap.minPix = 30;
    eps->colormap.maxPix = 65;
    const auto bar = lines_after(annotation(eps.get()), "image", 3);
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0], "011e1f");              // entries 30, 31
    EXPECT_EQ(bar[1].substr(0, 4), "1f20");   // 32 ... 63
    EXPECT_EQ(bar[1].size(), 66u);
    EXPECT_EQ(bar[2], "014041");   // 64, 65
}

TEST(EpsAnnotation, FooterNamesUserHostAndTime)
{
    const std::string label = make_label();
    EXPECT_EQ(label.rfind("KESH/TALO  ", 0), 0u);
    EXPECT_NE(label.find('@'), std::string::npos);
    EXPECT_EQ(label.back(), '\n');
    Eps eps = annotated_512(0, 0, 512, 512);
    EXPECT_NE(annotation(eps.get()).find("20 15 moveto\n(KESH/TALO  "), std::string::npos);
}

// A user with no password entry and a host name longer than the buffer.
TEST(EpsAnnotation, FooterWithoutPasswordEntryOrWithLongHostName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to change user and host name";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string host(60, 'h');
        // The order matters: the child's own namespace comes first so that the real host name is
        // not changed, and the user is switched last because the two steps before it need root.
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(host.c_str(), host.size()) != 0 || setuid(54321) != 0)
            _exit(2);
        const char *text = make_label();
        if (write(fds[1], text, std::strlen(text)) < 0)
            _exit(3);
        // _exit leaves out the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice. Status 2 means that the set-up was refused, 3 that
        // the write failed.
        _exit(0);
    }
    // The parent's copy of the write end must go, or read would never report the end of the data.
    close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no UTS namespace here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The 60-character host name is cut to 31, and a user without an entry is shown as unknown.
    EXPECT_EQ(got.rfind("KESH/TALO  unknown@" + std::string(31, 'h') + "  ", 0), 0u) << got;
}

}   // namespace
