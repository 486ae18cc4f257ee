// TALO reader: both header versions, byte orders, line padding, bands,
// pixel-file names and short or inconsistent files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::TempDir;

// Builds small image headers and pixel files on disk and checks what the vok reader makes of them.
// A Talo value describes one image; header() lays it out byte by byte for either version and
// pixels() writes the matching samples, so both need the same description. read_talo() runs the
// reader, captures stderr and turns the returned buffer into doubles, which expected() predicts
// from value(). Tests start from the defaults here, a 4 by 3 image of 16-bit pixels, and change
// single fields through with(). The later tests call the name, header and byte-swap helpers
// directly.
struct Talo {
    int version = 2;
    int ptype = 3;
    int swap = is_swapped_machine();   // pixel file in host order
    int nx = 4, ny = 3, nb = 1;
    int px = 0, py = 0;   // 0: same as nx, ny
    int pixoff = 1;       // in 2-byte units, from 1
    std::string pixfile = "HDR$img.pix";
    std::string title = "a title";
    bool big_endian_chars = false;   // version 1 character order
};

// Version 1 numbers go in with the host's own byte order, which is why FieldsAndTitles expects a
// swap flag of 0.
void put_host(std::string &h, int off, int v)
{
    std::memcpy(&h[off], &v, 4);
}
void put_big(std::string &h, int off, int v)
{
    // The unsigned copy keeps the sign out of the shifts. 513 is stored as 0, 0, 2, 1 on any host.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        h[off + i] = static_cast<char>(u >> (24 - 8 * i));
}
// Each character takes a two-byte unit, and big selects which half holds it: 'i' becomes 69 00 or
// 00 69 in hex. The other half, and the places after a short string, keep the zeros the header was
// filled with, and those end the string.
void put_chars16(std::string &h, int off, const std::string &s, int n, bool big)
{
    for (int i = 0; i < n && i < int(s.size()); ++i)
        h[off + 2 * i + (big ? 1 : 0)] = s[i];
}

std::string header(const Talo &t)
{
    // Zero means no padding, so a case that changes only nx or ny still gets matching stored
    // sizes.
    const int px = t.px ? t.px : t.nx, py = t.py ? t.py : t.ny;
    if (t.version == 1) {
        std::string h(2048, '\0');
        put_chars16(h, 0, "imhdr", 5, t.big_endian_chars);
        put_host(h, 16, t.ptype);
        put_host(h, 24, t.nx);
        put_host(h, 28, t.ny);
        put_host(h, 32, t.nb);
        put_host(h, 52, px);
        put_host(h, 56, py);
        put_host(h, 88, t.pixoff);
        put_chars16(h, 412, t.pixfile, 79, t.big_endian_chars);
        put_chars16(h, 732, t.title, 79, t.big_endian_chars);
        return h;
    }
    std::string h(513, '\0');
    std::memcpy(&h[0], "imhv2", 5);
    put_big(h, 10, t.ptype);
    put_big(h, 14, t.swap);
    put_big(h, 22, t.nx);
    put_big(h, 26, t.ny);
    put_big(h, 30, t.nb);
    put_big(h, 50, px);
    put_big(h, 54, py);
    put_big(h, 86, t.pixoff);
    // The name is copied at full length and the title goes in at offset 185 afterwards, so a
    // version 2 name has to stay below 59 bytes to keep its terminating NUL.
    std::memcpy(&h[126], t.pixfile.data(), t.pixfile.size());
    put_chars16(h, 185, t.title, 79, false);
    return h;
}

double value(int band, int x, int y)
{
    return band * 1000 + y * 10 + x;
}

std::string element(int ptype, double v, bool reversed)
{
    std::string b;
    // The argument's type alone fixes the element size, so each branch below must cast to exactly
    // the stored type.
    auto put = [&](auto x) {
        b.assign(reinterpret_cast<const char *>(&x), sizeof x);
        // The range form of assign builds a temporary string first, so b can be its own source.
        if (reversed)
            b.assign(b.rbegin(), b.rend());
    };
    switch (ptype) {
    case 3:
    case 11:
        // Going through uint16_t lets in values above 32767: 40000 keeps its bit pattern and
        // becomes -25536. A direct cast from double to int16_t would be undefined there.
        put(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
        break;
    case 6:
        put(static_cast<float>(v));
        break;
    case 7:
        put(v);
        break;
    // Types 4 and 5 both land here as 32-bit integers.
    default:
        put(static_cast<std::int32_t>(v));
        break;
    }
    return b;
}

// Every stored element of every band, `fill` elements before the first.
std::string pixels(const Talo &t, int lead_bytes = 0)
{
    // Padding columns and surplus lines are written too, continuing the same number pattern,
    // because the next line or band starts only after them.
    const int px = t.px ? t.px : t.nx, py = t.py ? t.py : t.ny;
    // Version 2 samples are reversed when the swap flag differs from the host's order. Version 1
    // samples stay in host order whatever the flag says.
    const bool reversed = t.version == 2 && t.swap != is_swapped_machine();
    // The lead is 0x55 rather than zero, so a reader that ignored the pixel offset would return
    // 21845 for the first 16-bit pixel.
    std::string p(lead_bytes, '\x55');
    // Type 8 is stored as 16-bit samples, since the reader is expected to refuse that type from
    // the header.
    for (int b = 1; b <= t.nb; ++b)
        for (int y = 0; y < py; ++y)
            for (int x = 0; x < px; ++x)
                p += element(t.ptype == 8 ? 3 : t.ptype, value(b, x, y), reversed);
    return p;
}

// The status starts at -1, which is neither the 0 of success nor the 1 of a refusal.
struct Result {
    int status = -1;
    std::vector<double> v;
    int nx = 0, ny = 0, bitpix = 0;
    std::string title, err;
};

Result read_talo(const std::string &hdr, int band)
{
    Result r;
    void *pix = nullptr;
    char title[80] = "unset";
    testing::internal::CaptureStderr();
    r.status = vok_readTALO(const_cast<char *>(hdr.c_str()), band, &pix, &r.nx, &r.ny, &r.bitpix, title);
    // The capture has to end before the early return below, because googletest allows one stderr
    // capture at a time.
    r.err = testing::internal::GetCapturedStderr();
    // After a refusal pix is neither read nor freed. On success the buffer belongs to the caller,
    // who releases it with free().
    if (r.status)
        return r;
    r.title = title;
    for (int i = 0; i < r.nx * r.ny; ++i) {
        auto *p = static_cast<const char *>(pix);
        // An unexpected bitpix matches no case and leaves v empty, so the comparison with
        // expected() fails.
        switch (r.bitpix) {
        case 16: {
            std::int16_t x;
            std::memcpy(&x, p + 2 * i, 2);
            r.v.push_back(x);
            break;
        }
        case 32: {
            std::int32_t x;
            std::memcpy(&x, p + 4 * i, 4);
            r.v.push_back(x);
            break;
        }
        case -32: {
            float x;
            std::memcpy(&x, p + 4 * i, 4);
            r.v.push_back(x);
            break;
        }
        case -64: {
            double x;
            std::memcpy(&x, p + 8 * i, 8);
            r.v.push_back(x);
            break;
        }
        }
    }
    std::free(pix);
    return r;
}

// Covers nx by ny only: padding columns and surplus lines must not reach the result.
std::vector<double> expected(const Talo &t, int band)
{
    std::vector<double> v;
    for (int y = 0; y < t.ny; ++y)
        for (int x = 0; x < t.nx; ++x)
            v.push_back(value(band, x, y));
    return v;
}

struct Case {
    const char *name;
    Talo t;
    int band;
    int bitpix;
};

// Applies the edits in order to a default Talo. They are plain function pointers, so only lambdas
// without captures fit; an empty list gives the defaults.
Talo with(std::initializer_list<void (*)(Talo &)> edits)
{
    Talo t;
    for (auto e : edits)
        e(t);
    return t;
}

TEST(TaloRead, Layouts)
{
    const Case cases[] = {
        {"v2 host order", with({}), 1, 16},
        {"v2 swapped", with({[](Talo &t) { t.swap = !is_swapped_machine(); }}), 1, 16},
        {"v1", with({[](Talo &t) { t.version = 1; }}), 1, 16},
        {"v1 big-endian characters", with({[](Talo &t) { t.version = 1, t.big_endian_chars = true; }}), 1,
         16},
        {"padded lines", with({[](Talo &t) { t.nx = 512, t.px = 520; }}), 1, 16},
        {"padded lines, v1 int32, extra stored lines",
         with({[](Talo &t) { t.version = 1, t.ptype = 4, t.nx = 512, t.px = 520, t.py = 5; }}), 1, 32},
        {"band 2 of 3", with({[](Talo &t) { t.nb = 3, t.py = 5; }}), 2, 16},
        {"band 3 of 3 swapped float",
         with({[](Talo &t) { t.nb = 3, t.ptype = 6, t.swap = !is_swapped_machine(); }}), 3, -32},
        {"ptype 5", with({[](Talo &t) { t.ptype = 5; }}), 1, 32},
        {"ptype 7 swapped", with({[](Talo &t) { t.ptype = 7, t.swap = !is_swapped_machine(); }}), 1, -64},
        {"pixel offset", with({[](Talo &t) { t.pixoff = 17; }}), 1, 16},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string hdr = dir.write("img.hdr", header(c.t));
        // The offset counts from 1, so 17 puts (17 - 1) * 2 = 32 bytes ahead of the first pixel.
        dir.write("img.pix", pixels(c.t, (c.t.pixoff - 1) * 2));
        EXPECT_EQ(vok_isTALO(const_cast<char *>(hdr.c_str())), c.t.version);
        Result r = read_talo(hdr, c.band);
        // Leaves the test on a refusal, since the title and pixels are not filled in then.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.nx, c.t.nx);
        EXPECT_EQ(r.ny, c.t.ny);
        EXPECT_EQ(r.bitpix, c.bitpix);
        EXPECT_EQ(r.title, "a title");
        EXPECT_EQ(r.v, expected(c.t, c.band));
    }
}

TEST(TaloRead, Type11IsSigned)
{
    TempDir dir;
    Talo t;
    t.ptype = 11;
    t.nx = 1, t.ny = 1;
    std::string hdr = dir.write("img.hdr", header(t));
    // The false flag matches the host order announced in the header. 40000 is 0x9C40, read back as
    // 40000 - 65536 = -25536.
    dir.write("img.pix", element(3, 40000, false));
    Result r = read_talo(hdr, 1);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.bitpix, 16);
    EXPECT_EQ(r.v, std::vector<double>{-25536});
}

TEST(TaloRead, Refusals)
{
    struct Bad {
        const char *name;
        Talo t;
        int band;
        std::size_t header_bytes;   // 0: whole header
        long pixel_bytes;           // -1: whole pixel file
        const char *err;
    };
    // The cut headers end inside the title field, at 300 of 185 to 342 in version 2 and at 800 of
    // 732 to 889 in version 1. The default image takes 24 bytes, so 23 is one short. Three skipped
    // bands of 2^61 bytes still fit a signed 64-bit offset and give the "too short" message; 2^60
    // pixels of 8 bytes make 2^63, one too many, and give the size message.
    const Bad cases[] = {
        {"band nb + 1", with({[](Talo &t) { t.nb = 2; }}), 3, 0, -1, "Invalid band request.\n"},
        {"band 0", with({}), 0, 0, -1, "Invalid band request.\n"},
        {"band -1", with({}), -1, 0, -1, "Invalid band request.\n"},
        {"ptype 8", with({[](Talo &t) { t.ptype = 8; }}), 1, 0, -1, "Invalid pixel type in image\n"},
        {"short v2 header", with({}), 1, 300, -1, "error reading image header\n"},
        {"short v1 header", with({[](Talo &t) { t.version = 1; }}), 1, 800, -1,
         "error reading image header\n"},
        {"short pixel file", with({}), 1, 0, 23, "Pixel file is too short\n"},
        {"stored line shorter than image line", with({[](Talo &t) { t.px = 3; }}), 1, 0, -1,
         "Invalid image size in header\n"},
        {"fewer stored lines", with({[](Talo &t) { t.py = 2; }}), 1, 0, -1, "Invalid image size in header\n"},
        {"zero width", with({[](Talo &t) { t.nx = 0, t.px = 4; }}), 1, 0, -1,
         "Invalid image size in header\n"},
        {"pixel offset 0", with({[](Talo &t) { t.pixoff = 0; }}), 1, 0, -1, "Invalid image size in header\n"},
        {"band offset beyond any file", with({[](Talo &t) { t.nb = 4, t.px = 1 << 30, t.py = 1 << 30; }}), 4,
         0, 24, "Pixel file is too short\n"},
        {"image bytes overflow",
         with({[](Talo &t) { t.nx = t.px = 1 << 30, t.ny = t.py = 1 << 30, t.ptype = 7; }}), 1, 0, 24,
         "Invalid image size in header\n"},
        {"missing pixel file", with({[](Talo &t) { t.pixfile = "HDR$nothere.pix"; }}), 1, 0, -1,
         "Cannot access pixel file\n"},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string h = header(c.t);
        if (c.header_bytes)
            h.resize(c.header_bytes);
        std::string hdr = dir.write("img.hdr", h);
        // Building 2^60 elements for a huge claimed size is impossible, so those cases get the
        // default image. Cases with a whole pixel file get it too, whatever their own layout; only
        // the short-file case writes its own pixels.
        std::string p = c.pixel_bytes < 0 || c.t.px >= (1 << 30) ? pixels(with({})) : pixels(c.t);
        if (c.pixel_bytes >= 0)
            p.resize(c.pixel_bytes);
        dir.write("img.pix", p);
        Result r = read_talo(hdr, c.band);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // Text matching neither version's opening characters is refused with a message that starts
    // with the header's path.
    std::string junk = dir.write("junk.hdr", "not a header at all");
    Result r = read_talo(junk, 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, junk + ": not a valid TALO file or doesn't exist.\n");
}

// A pixel file without a size to check the header against is refused before
// anything is allocated or read: a device would be read for gigabytes, a
// FIFO would block the open.
TEST(TaloRead, PixelFilesThatAreNotRegularFiles)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.pix").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("dir.pix").c_str(), 0700), 0);
    for (const char *pixfile : {"/dev/zero", "HDR$fifo.pix", "HDR$dir.pix"}) {
        SCOPED_TRACE(pixfile);
        // Claims 2^30 x 2^14 doubles: only a size check keeps this from reading 128 GiB.
        Talo t = with({[](Talo &t) { t.nx = t.px = 1 << 30, t.ny = t.py = 1 << 14, t.ptype = 7; }});
        // Set outside the edit because a lambda with a capture would not convert to the function
        // pointer that with() takes.
        t.pixfile = pixfile;
        Result r = read_talo(dir.write("img.hdr", header(t)), 1);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Cannot open pixel file.\n");
    }
}

TEST(TaloNames, PixelFileResolution)
{
    struct NameCase {
        const char *hdr, *pixfile, *want;
    };
    const std::string deep = std::string(120, 'd') + "/sub/";
    const NameCase cases[] = {
        {"/data/img.hdr", "HDR$img.pix", "/data/img.pix"},
        {"img.hdr", "HDR$img.pix", "img.pix"},
        {"rel/dir/img.hdr", "HDR$other.pix", "rel/dir/other.pix"},
        {"/data/img.hdr", "node!/disk/img.pix", "/disk/img.pix"},
        {"/data/img.hdr", "a!b!c", "b!c"},
        {"/data/img.hdr", "/abs/img.pix", "/abs/img.pix"},
    };
    for (const auto &c : cases) {
        char buf[256];
        std::strcpy(buf, c.pixfile);
        // The result replaces the name in buf. The header names are string literals behind the
        // cast, so the call may only read them.
        vok_getPixfile(const_cast<char *>(c.hdr), buf);
        EXPECT_STREQ(buf, c.want) << c.hdr << " " << c.pixfile;
    }
    // Long names stay whole up to the buffer, and always end in a NUL.
    std::string hdr = "/" + deep + "img.hdr";
    char buf[256];
    // The directory part is 126 characters and the name 200, 326 together. The result must stop at
    // 255 and keep the directory whole, leaving room for 129 of the name.
    std::snprintf(buf, sizeof buf, "HDR$%s", std::string(200, 'p').c_str());
    vok_getPixfile(hdr.data(), buf);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(std::string(buf).substr(0, deep.size() + 1), "/" + deep);
}

TEST(TaloNames, HeaderWithoutDirectory)
{
    TempDir dir;
    Talo t;
    dir.write("img.hdr", header(t));
    dir.write("img.pix", pixels(t));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Result r = read_talo("img.hdr", 1);
    // The working directory belongs to the whole process, so it is restored before the status is
    // asserted; a failure there would otherwise strand later tests in the temporary directory.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.v, expected(t, 1));
}

TEST(TaloHeader, FieldsAndTitles)
{
    TempDir dir;
    Talo t;
    t.version = 1;
    // 79 characters and the NUL exactly fill the title buffer of 80.
    t.title = std::string(79, 'T');
    // The field takes 79 characters including the "host!" prefix, so the temporary path may be at
    // most 74 long.
    t.pixfile = "host!" + dir.file("img.pix");
    std::string hdr = dir.write("img.hdr", header(t));
    int version, px, py, nx, ny, nb, ptype, offset, swap;
    char pixfile[256], title[80];
    ASSERT_EQ(vok_readImageHdr(hdr.data(), &version, &px, &py, &nx, &ny, &nb, &ptype, &offset, &swap, pixfile,
                               title),
              0);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(px, 4);
    EXPECT_EQ(py, 3);
    EXPECT_EQ(nb, 1);
    EXPECT_EQ(ptype, 3);
    // The stored offset of 1 comes back as 0, counted from the start of the file.
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(swap, 0);
    EXPECT_EQ(std::string(pixfile), dir.file("img.pix"));
    EXPECT_EQ(std::string(title), std::string(79, 'T'));
    std::string missing = dir.file("none.hdr");
    EXPECT_EQ(vok_readImageHdr(missing.data(), &version, &px, &py, &nx, &ny, &nb, &ptype, &offset, &swap,
                               pixfile, title),
              1);
}

TEST(TaloSwap, Helpers)
{
    char a[9] = "abcdefgh";
    char b[9] = {0};
    // An odd count swaps the three full pairs and copies the seventh byte as it is.
    bswap2(a, b, 7);
    EXPECT_STREQ(b, "badcfeg");
    // Source and destination are the same array here, and offsets count from 1, so offset 2 in the
    // 8-byte call below leaves the x at either end alone.
    bswap4(a, 1, a, 1, 8);
    EXPECT_STREQ(a, "dcbahgfe");
    char c[11] = "xabcdefghx";
    bswap8(c, 2, c, 2, 8);
    EXPECT_STREQ(c, "xhgfedcbax");
    const int one = 1;
    EXPECT_EQ(is_swapped_machine(), *reinterpret_cast<const char *>(&one) == 1);
}

}   // namespace
