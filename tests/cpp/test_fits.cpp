// FITS reader: headers, data paths, decoding classes and hostile sizes,
// over small files written by the test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "vok.h"

namespace {

using vok::test::TempDir;

// ---- a small FITS writer -------------------------------------------------

std::string pad(std::string s, std::size_t n, char fill = ' ')
{
    s.resize(n, fill);
    return s;
}

// "KEYWORD = value" with the value right-justified to column 30.
std::string card(const std::string &key, const std::string &value)
{
    char buf[81];
    std::snprintf(buf, sizeof buf, "%-8s= %20s", key.c_str(), value.c_str());
    return pad(buf, 80);
}
// Takes long so that a case can write an axis of 3000000000, which an int cannot hold.
std::string card(const std::string &key, long value)
{
    return card(key, std::to_string(value));
}
// The key, the equals sign and the opening quote take 11 columns, which leaves 68 for the text
// before the closing quote in column 80.
std::string text_card(const std::string &key, const std::string &text)
{
    return pad(pad(key, 8) + "= '" + text + "'", 80);
}
// For cards the other helpers cannot make: comments, END, and deliberately malformed ones.
std::string raw_card(const std::string &text)
{
    return pad(text, 80);
}
const std::string kEnd = raw_card("END");

// Rounds up to whole 2880-byte blocks: 1 byte becomes 2880, 2880 stays as it is, 2881 becomes
// 5760, and an empty string stays empty.
std::string blocks(const std::string &s, char fill)
{
    std::size_t n = (s.size() + 2879) / 2880 * 2880;
    return pad(s, n, fill);
}

// Does not add END. Callers append kEnd themselves, and the "no END" case relies on being able to
// leave it out. One block holds 36 cards.
std::string header(const std::vector<std::string> &cards)
{
    std::string h;
    for (const auto &c : cards)
        h += c;
    return blocks(h, ' ');
}

// The order matters: NAXIS2 is the fifth card and so starts at byte 320, where one of the header
// cases overwrites it.
std::vector<std::string> image_cards(int bitpix, int nx, int ny)
{
    return {card("SIMPLE", "T"), card("BITPIX", bitpix), card("NAXIS", 2), card("NAXIS1", nx),
            card("NAXIS2", ny)};
}

// Reverses the bytes of each value as they lie in memory, which gives big-endian output on a
// little-endian host: 0x0102 is stored as 02 01 and written as 01 02.
template <class T>
std::string big_endian(const std::vector<T> &values)
{
    std::string out;
    for (T v : values) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (std::size_t i = sizeof(T); i-- > 0;)
            out.push_back(static_cast<char>(b[i]));
    }
    return out;
}

// A complete file: header cards, END, padded data.
std::string fits(int bitpix, int nx, int ny, const std::vector<std::string> &extra, const std::string &data)
{
    // Extra cards go between the axis cards and END. The sizes are not checked against the data,
    // so a test can claim more pixels than it writes.
    auto cards = image_cards(bitpix, nx, ny);
    cards.insert(cards.end(), extra.begin(), extra.end());
    cards.push_back(kEnd);
    return header(cards) + blocks(data, '\0');
}

// What one read returned. The status of -1 is neither of the results the tests expect, and bitpix
// describes the returned pixels, which can differ from the type in the file. On failure bytes and
// title stay empty.
struct Image {
    int status = -1;
    std::vector<unsigned char> bytes;
    int nx = 0, ny = 0, bitpix = 0;
    std::string title, err;
};

Image read_fits(const std::string &path)
{
    Image im;
    void *pix = nullptr;
    // Room for the 80 characters of a card and the terminator. The preset text would show up in a
    // comparison if the reader left the title alone.
    char title[81] = "unset";
    testing::internal::CaptureStderr();
    im.status = vok_readFITS(const_cast<char *>(path.c_str()), &pix, &im.nx, &im.ny, &im.bitpix, title);
    im.err = testing::internal::GetCapturedStderr();
    // Pixels are copied and freed only on success. After a failure neither the pointer nor the
    // title is looked at.
    if (im.status == 0) {
        int size = im.bitpix == 8 ? 1 : std::abs(im.bitpix) / 8;
        auto *p = static_cast<unsigned char *>(pix);
        // The cast comes first so that the whole product is worked out in size_t rather than int.
        im.bytes.assign(p, p + std::size_t(im.nx) * im.ny * size);
        im.title = title;
        std::free(pix);
    }
    return im;
}

// Copies instead of casting the pointer, which avoids alignment and aliasing trouble. Bytes that
// do not fill a last element are dropped.
template <class T>
std::vector<T> values(const Image &im)
{
    std::vector<T> v(im.bytes.size() / sizeof(T));
    std::memcpy(v.data(), im.bytes.data(), v.size() * sizeof(T));
    return v;
}

// Begins at -300 and climbs by 7, so the 12 pixels of the header cases run to -223: negative
// values whose two bytes differ, which exposes a lost sign or swapped bytes.
std::vector<std::int16_t> ramp16(int n)
{
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::int16_t>(i * 7 - 300);
    return v;
}

// ---- header and data cases -------------------------------------------------

struct HeaderCase {
    const char *name;
    std::string file;
    const char *err;     // expected stderr, or null for success
    const char *title;   // expected title on success
    int bitpix;          // expected bitpix on success
};

// The successful cases share one 4 x 3 image and must return it unscaled; the failing ones must
// return 1 with exactly the given message.
TEST(FitsRead, HeaderCases)
{
    TempDir dir;
    const auto d16 = big_endian(ramp16(12));
    // Both lists come in by value, so the shared card lists stay unchanged from case to case.
    auto with = [](std::vector<std::string> cards, std::vector<std::string> more) {
        cards.insert(cards.end(), more.begin(), more.end());
        cards.push_back(kEnd);
        return cards;
    };
    // 40 comment cards push END into the second block.
    std::vector<std::string> comments(40, raw_card("COMMENT filler"));
    // END as card 36: five axis cards + 30 comments.
    std::vector<std::string> thirty(30, raw_card("COMMENT filler"));

    // Some cases need a second look. Trailing blanks in a title are kept. An OBJECT card without a
    // value gives "no title", and the BSCALE after it is not applied: the pixels stay 16-bit and
    // unscaled. Axes of 65536 x 65536 multiply to 2^32, past int, although each one fits. With 40
    // comments, END is card 46, in the second block; with 30 it is card 36, the last of the first
    // block.
    const HeaderCase cases[] = {
        {"no OBJECT", fits(16, 4, 3, {}, d16), nullptr, "", 16},
        {"padded title", fits(16, 4, 3, {text_card("OBJECT", "M31     ")}, d16), nullptr, "M31     ", 16},
        {"unreadable OBJECT hides BSCALE",
         fits(16, 4, 3, {raw_card("OBJECT  ="), card("BSCALE", "2.0")}, d16), nullptr, "no title", 16},
        {"NAXIS3 of 1",
         header(with({card("SIMPLE", "T"), card("BITPIX", 16), card("NAXIS", 3), card("NAXIS1", 4),
                      card("NAXIS2", 3), card("NAXIS3", 1)},
                     {})) +
             blocks(d16, '\0'),
         nullptr, "", 16},
        {"NAXIS3 of 2",
         header(with({card("SIMPLE", "T"), card("BITPIX", 16), card("NAXIS", 3), card("NAXIS1", 4),
                      card("NAXIS2", 3), card("NAXIS3", 2)},
                     {})) +
             blocks(d16, '\0'),
         "FITS file is not a two-dimensional image\n", nullptr, 0},
        {"NAXIS 1",
         header({card("SIMPLE", "T"), card("BITPIX", 16), card("NAXIS", 1), card("NAXIS1", 4), kEnd}) +
             blocks(d16, '\0'),
         "FITS file is not a two-dimensional image\n", nullptr, 0},
        {"BITPIX in column 35",
         header({card("SIMPLE", "T"), raw_card("BITPIX  =                        16"), card("NAXIS", 2),
                 card("NAXIS1", 4), card("NAXIS2", 3), kEnd}),
         "Keyword has bad integer value in FITS file\n", nullptr, 0},
        {"BITPIX 12", fits(12, 4, 3, {}, d16), "Bad BITPIX value in FITS file\n", nullptr, 0},
        {"negative NAXIS2", fits(16, 4, -3, {}, d16), "Bad NAXISn value in FITS file\n", nullptr, 0},
        {"NAXIS2 beyond int", fits(16, 4, 0, {}, "").replace(320, 80, card("NAXIS2", 3000000000L)),
         "Bad NAXISn value in FITS file\n", nullptr, 0},
        {"axis product beyond int", fits(16, 65536, 65536, {}, d16), "Insufficient memory for workspace\n",
         nullptr, 0},
        {"header of two blocks", fits(16, 4, 3, comments, d16), nullptr, "", 16},
        {"END is card 36", header(with(image_cards(16, 4, 3), thirty)) + blocks(d16, '\0'), nullptr, "", 16},
        {"no END", header(image_cards(16, 4, 3)), "Unexpected EOF in FITS file\n", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("case.fits", c.file);
        // The file name is reused, so each case must be read before the next one is written.
        Image im = read_fits(path);
        if (c.err) {
            EXPECT_EQ(im.status, 1);
            EXPECT_EQ(im.err, c.err);
            continue;
        }
        ASSERT_EQ(im.status, 0) << im.err;
        EXPECT_EQ(im.err, "");
        EXPECT_EQ(im.title, c.title);
        EXPECT_EQ(im.bitpix, c.bitpix);
        EXPECT_EQ(im.nx, 4);
        EXPECT_EQ(im.ny, 3);
        EXPECT_EQ(values<std::int16_t>(im), ramp16(12));
    }
}

// A text file, a header with SIMPLE set to F and a path that does not exist all give the same
// message, and vok_isFITS agrees with the reader on them.
TEST(FitsRead, NotFits)
{
    TempDir dir;
    for (std::string path :
         {dir.write("plain.txt", "hello world\n"),
          dir.write("false.fits", fits(16, 4, 3, {}, "").replace(0, 80, card("SIMPLE", "F"))),
          dir.file("missing.fits")}) {
        Image im = read_fits(path);
        EXPECT_EQ(im.status, 1);
        EXPECT_EQ(im.err, path + ": not a simple FITS file or doesn't exist.\n");
        EXPECT_EQ(vok_isFITS(const_cast<char *>(path.c_str())), 0);
    }
}

// Scaling turns the pixels into floats (bitpix -32) as value * BSCALE + BZERO: 32767 * 2 + 32768 =
// 98302. These results are whole numbers small enough for a float to hold exactly, so they can be
// compared with ==.
TEST(FitsRead, ScalingToFloat)
{
    TempDir dir;
    std::vector<std::int16_t> v16 = {0, 1, -1, 32767, -32768, 1234};
    Image im = read_fits(dir.write(
        "s16.fits", fits(16, 3, 2, {card("BSCALE", "2.0"), card("BZERO", "32768")}, big_endian(v16))));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.bitpix, -32);
    auto f = values<float>(im);
    ASSERT_EQ(f.size(), v16.size());
    for (std::size_t i = 0; i < v16.size(); ++i)
        EXPECT_EQ(f[i], v16[i] * 2.0f + 32768.0f);

    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    // A scale of 1 and a zero of 0 change nothing, so the bytes must come back as they are, still
    // 8-bit.
    im = read_fits(dir.write("raw8.fits", fits(8, 16, 16, {card("BSCALE", "1"), card("BZERO", "0")}, bytes)));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.bitpix, 8);
    EXPECT_EQ(std::string(im.bytes.begin(), im.bytes.end()), bytes);

    // 8-bit pixels are unsigned: 0 becomes -128 and 255 becomes 127. One of the two keywords is
    // enough to switch to float.
    im = read_fits(dir.write("z8.fits", fits(8, 16, 16, {card("BZERO", "-128")}, bytes)));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.bitpix, -32);
    f = values<float>(im);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(f[i], i - 128.0f);

    // FITS writes double exponents with D.
    im = read_fits(dir.write("d.fits", fits(16, 3, 2, {card("BSCALE", "2.5D1")}, big_endian(v16))));
    // Element 1 holds 1, so it shows the scale itself. A parser that stopped at the D would give
    // 2.5.
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(values<float>(im)[1], 25.0f);
}

// A file may lack some or all of its last record, and the missing pixels then read as zero. Ending
// earlier is an error.
TEST(FitsRead, ShortLastRecord)
{
    TempDir dir;
    // 16-bit, 1440 pixels a record; 3000 pixels fill three records.
    const int nx = 100, ny = 30, n = nx * ny;
    // 6000 bytes of data: two full records and 240 bytes of the third. Values start at 1, so a
    // zero in the result can only be a filled pixel.
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::int16_t>(i + 1);
    const std::string head = header([&] {
        auto c = image_cards(16, nx, ny);
        c.push_back(kEnd);
        return c;
    }());
    const std::string data = big_endian(v);
    struct Cut {
        std::size_t keep;   // data bytes in the file
        bool ok;
    };
    // The cuts are even and so do not split a pixel. With 5860 bytes, pixels 0 to 2929 come from
    // the file and the other 70 are zero; with 5760, the first 2880 come from it. At 5758 the
    // second record is incomplete and the read fails.
    const Cut cuts[] = {
        {2 * 2880 + 100, true},   // stops inside the last record
        {2 * 2880, true},         // stops just before it
        {2 * 2880 - 2, false},    // one pixel short of the next-to-last record
        {1000, false},
    };
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.keep);
        Image im = read_fits(dir.write("cut.fits", head + data.substr(0, c.keep)));
        if (!c.ok) {
            EXPECT_EQ(im.status, 1);
            EXPECT_EQ(im.err, "Unexpected eof reading FITS file\n");
            continue;
        }
        ASSERT_EQ(im.status, 0) << im.err;
        auto got = values<std::int16_t>(im);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(got[i], std::size_t(2 * i) < c.keep ? v[i] : 0) << i;
    }
}

// Unscaled 64-bit integers come back as doubles, which are exact only up to 2^53. For 2^53 + 1 and
// the largest value the test expects the same rounding as a plain conversion.
TEST(FitsRead, Int64AsDouble)
{
    TempDir dir;
    const std::vector<std::int64_t> v = {
        0, -1, 1LL << 40, -(1LL << 53), (1LL << 53) + 1, std::numeric_limits<std::int64_t>::max()};
    Image im = read_fits(dir.write("i64.fits", fits(64, 3, 2, {}, big_endian(v))));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.bitpix, -64);
    auto d = values<double>(im);
    ASSERT_EQ(d.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(d[i], double(v[i])) << i;
    EXPECT_EQ(d[3], -9007199254740992.0);   // 2^53 exact

    // With scaling the result is float, not double: -1 * 0.5 + 10 = 9.5. For 2^40 the added 10 is
    // lost, since floats near 2^39 lie 65536 apart, so the expected value is computed in float as
    // well.
    im = read_fits(
        dir.write("i64s.fits", fits(64, 3, 2, {card("BSCALE", "0.5"), card("BZERO", "10")}, big_endian(v))));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.bitpix, -32);
    auto f = values<float>(im);
    EXPECT_EQ(f[0], 10.0f);
    EXPECT_EQ(f[1], 9.5f);
    EXPECT_EQ(f[2], float(1LL << 40) * 0.5f + 10.0f);
}

// Unscaled 32-bit floats pass through unchanged, while a BZERO brings doubles down to float. There
// 1e300 is beyond float's range and becomes infinity on both sides, and -1e-300 vanishes, leaving
// 1.
TEST(FitsRead, FloatFiles)
{
    TempDir dir;
    const std::vector<float> vf = {1.5f, -2.25f, 1e30f, -1e-30f, 0.0f, 3.0f};
    Image im = read_fits(dir.write("f32.fits", fits(-32, 3, 2, {}, big_endian(vf))));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(values<float>(im), vf);
    const std::vector<double> vd = {1.5, -2.25, 1e300, -1e-300, 0.0, 3.0};
    im = read_fits(dir.write("f64.fits", fits(-64, 3, 2, {card("BZERO", "1")}, big_endian(vd))));
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.bitpix, -32);
    auto f = values<float>(im);
    for (std::size_t i = 0; i < vd.size(); ++i)
        EXPECT_EQ(f[i], float(vd[i]) + 1.0f);
}

// ---- decoding classes ----------------------------------------------------------

template <class Float, class Bits>
void check_classes(int bitpix, int exp_bits)
{
    // For float this is 32 - 1 - 8 = 23 fraction bits and an exponent mask of 0x7F800000; for
    // double it is 64 - 1 - 11 = 52.
    const int frac_bits = int(sizeof(Bits)) * 8 - 1 - exp_bits;
    const Bits sign = Bits(1) << (sizeof(Bits) * 8 - 1);
    const Bits exp_mask = ((Bits(1) << exp_bits) - 1) << frac_bits;
    // The fixed seed repeats the same inputs on every run, so a failing element number can be
    // looked up again.
    std::mt19937_64 rng(42);
    std::vector<Bits> in;
    std::vector<Float> want;
    auto add = [&](Bits b, Float w) {
        in.push_back(b);
        want.push_back(w);
    };
    auto as = [](Bits b) {
        Float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    const Float inf = std::numeric_limits<Float>::infinity();
    // Normal numbers must keep their exact bits. An all-zero or all-one exponent would be a
    // special value, so flipping its lowest bit moves it to 1 or to one below the maximum, both
    // normal.
    for (int i = 0; i < 5000; ++i) {
        Bits b = static_cast<Bits>(rng());
        Bits e = b & exp_mask;
        if (e == 0 || e == exp_mask)
            b ^= Bits(1) << frac_bits;   // keep it normal
        add(b, as(b));
    }
    // The rules for special values, under both signs: subnormals become zero, NaNs become
    // infinity, and the sign bit survives. The two NaNs set only the lowest and only the highest
    // fraction bit, so a test of either end alone would miss one of them.
    for (Bits s : {Bits(0), sign}) {
        add(s, as(s));                                  // signed zero
        add(s | 1, as(s));                              // smallest subnormal
        add(s | ((Bits(1) << frac_bits) - 1), as(s));   // largest subnormal
        add(s | exp_mask, s ? -inf : inf);              // infinity
        add(s | exp_mask | 1, s ? -inf : inf);          // NaN
        add(s | exp_mask | (Bits(1) << (frac_bits - 1)), s ? -inf : inf);
    }
    // The file holds them big-endian.
    std::string raw = big_endian(in);
    // Only the type and the element size are filled in; the decoder works from these, with no file
    // open. It converts the buffer in place and returns null on success.
    FITSFile fd{};
    fd.bitpix = bitpix;
    fd.size = sizeof(Bits);
    ASSERT_EQ(vok_fixData(&fd, raw.data(), int(in.size())), nullptr);
    // Compares bit patterns because == treats -0 and +0 as equal and would hide a lost sign.
    for (std::size_t i = 0; i < in.size(); ++i) {
        Float got;
        std::memcpy(&got, raw.data() + i * sizeof(Float), sizeof got);
        Bits gb, wb;
        std::memcpy(&gb, &got, sizeof gb);
        std::memcpy(&wb, &want[i], sizeof wb);
        ASSERT_EQ(gb, wb) << "element " << i << " input " << std::hex << in[i];
    }
}

TEST(FitsDecode, FloatClasses)
{
    check_classes<float, std::uint32_t>(-32, 8);
    check_classes<double, std::uint64_t>(-64, 11);
}

// 40000 - 65536 = -25536 has its top bit set, so a reader that treated the pixels as unsigned
// would return 40000.
TEST(FitsDecode, Integers)
{
    std::string raw = big_endian(std::vector<std::int16_t>{1, -2, 40000 - 65536});
    FITSFile fd{};
    fd.bitpix = 16;
    fd.size = 2;
    vok_fixData(&fd, raw.data(), 3);
    std::int16_t v[3];
    std::memcpy(v, raw.data(), sizeof v);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], -25536);
    raw = big_endian(std::vector<std::int32_t>{-70000, 5});
    // bitpix and size must change together when the descriptor is reused. -70000 does not fit 16
    // bits, so both halves of the word count.
    fd.bitpix = 32;
    fd.size = 4;
    vok_fixData(&fd, raw.data(), 2);
    std::int32_t w[2];
    std::memcpy(w, raw.data(), sizeof w);
    EXPECT_EQ(w[0], -70000);
    EXPECT_EQ(w[1], 5);
}

// vok_rdCard returns null on success or a message. As used here, its third argument selects the
// type: 0 reads an integer, 2 a real and 3 a text.
TEST(FitsCard, Values)
{
    long iv = -1;
    float rv = -1;
    char sv[256];
    std::string c = card("NAXIS1", 512);
    EXPECT_EQ(vok_rdCard(c.data(), const_cast<char *>("NAXIS1"), 0, &iv, &rv, sv), nullptr);
    EXPECT_EQ(iv, 512);
    // The keyword must match in full: NAXIS is not found on a NAXIS1 card, though it is the start
    // of that name.
    EXPECT_STREQ(vok_rdCard(c.data(), const_cast<char *>("NAXIS"), 0, &iv, &rv, sv),
                 "Keyword not found in FITS file.");
    c = raw_card("NAXIS1  =");
    EXPECT_STREQ(vok_rdCard(c.data(), const_cast<char *>("NAXIS1"), 0, &iv, &rv, sv),
                 "FITS file has missing keyword value");
    // The same unreadable value gives a different message depending on the type asked for.
    c = card("BZERO", "abc");
    EXPECT_STREQ(vok_rdCard(c.data(), const_cast<char *>("BZERO"), 2, &iv, &rv, sv),
                 "Keyword has bad real value in FITS file");
    EXPECT_STREQ(vok_rdCard(c.data(), const_cast<char *>("BZERO"), 0, &iv, &rv, sv),
                 "Keyword has bad integer value in FITS file");
    // A text running to the end of the card without its closing quote.
    c = pad("OBJECT  = 'unterminated", 80, 'x');
    EXPECT_EQ(vok_rdCard(c.data(), const_cast<char *>("OBJECT"), 3, &iv, &rv, sv), nullptr);
    // The text begins in column 12, so 69 characters remain: the 12 of "unterminated" and 57 x's.
    // The read stops at the end of the card even without a quote.
    EXPECT_EQ(std::string(sv), "unterminated" + std::string(57, 'x'));
}

// The file has no pixel data, as this call needs only the header. A title of 68 characters is the
// longest that still leaves room for the closing quote.
TEST(FitsHeader, ReadFITSHdr)
{
    TempDir dir;
    std::string path = dir.write(
        "h.fits",
        fits(16, 4, 3,
             {card("BSCALE", "0.5"), card("BZERO", "-3"), text_card("OBJECT", std::string(68, 'o'))}, ""));
    float bscale = 0, bzero = 0;
    char title[81];
    ASSERT_EQ(vok_readFITSHdr(const_cast<char *>(path.c_str()), &bscale, &bzero, title), 0);
    EXPECT_EQ(bscale, 0.5f);
    EXPECT_EQ(bzero, -3.0f);
    EXPECT_EQ(std::string(title), std::string(68, 'o'));
}

// ---- hostile sizes ---------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define VOK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through the macro tested first. The check
// is nested because a compiler without __has_feature could not parse it in the #elif line.
#define VOK_ASAN 1
#endif
#endif

// Runs fn in a child limited to `limit` bytes of address space; returns
// what it wrote to stderr.
template <class Fn>
std::string in_small_child(rlim_t limit, Fn fn)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The limit is set after the fork, so it binds the child alone and the test program keeps its
    // memory. The child leaves through _exit, which skips exit handlers and does not flush stdio
    // buffers copied from the parent.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        _exit(fn());
    }
    // The parent has to close its copy of the write end, or read would never see the end of the
    // pipe and the loop would hang. Reading before waitpid keeps a child with much output from
    // blocking on a full pipe.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails here. The status must be 1, so this helper suits only calls
    // that are expected to fail.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    return out;
}

TEST(FitsRead, HugeClaims)
{
#ifdef VOK_ASAN
    // The sanitizer reserves far more address space for its own bookkeeping than the limit allows.
    GTEST_SKIP() << "address-space limits do not mix with the address sanitizer";
#else
    TempDir dir;
    // Returns a second lambda that holds its own copy of the path, ready to run in the child. The
    // title argument is null, as no title is wanted.
    auto read_in_child = [](std::string path) {
        return [path] {
            void *pix = nullptr;
            int nx, ny, bitpix;
            return vok_readFITS(const_cast<char *>(path.c_str()), &pix, &nx, &ny, &bitpix, nullptr);
        };
    };
    // Claims 17 GB but holds one record: refused before any allocation.
    std::string small = dir.write("claim.fits", fits(-64, 46340, 46340, {}, "x"));
    // 46340 squared is just under the largest int, so the axis product is accepted and the missing
    // data is what stops the read. The message shows it: not the memory error, although 17 GB
    // could never fit in 256 MB.
    EXPECT_EQ(in_small_child(256 << 20, read_in_child(small)), "Unexpected eof reading FITS file\n");

    // Really holds 2 GB (a sparse file): more than memory allows.
    std::string big = dir.file("big.fits");
    {
        // The stream is a temporary and closes at the end of this statement, so the header is on
        // disk before truncate extends the file.
        std::ofstream(big, std::ios::binary) << header([] {
            auto c = image_cards(-32, 32768, 16384);
            c.push_back(kEnd);
            return c;
        }());
    }
    // 32768 * 16384 * 4 is 2^31, one more than int can hold, hence the LL. The size is not a whole
    // number of records, but a short last record is accepted, so the allocation is what fails.
    ASSERT_EQ(truncate(big.c_str(), 2880 + 32768LL * 16384 * 4), 0);
    EXPECT_EQ(in_small_child(256 << 20, read_in_child(big)), "Insufficient memory for workspace\n");
#endif
}

}   // namespace
