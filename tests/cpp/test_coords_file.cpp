// Coordinate files: the pair reader on its own, and whole files marked
// through a real vok-server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "marked_frame.h"
#include "overlay/coords.h"
#include "support/capture.h"
#include "vok.h"

using vok::test::Capture;
using vok::test::MarkedFrame;

namespace {

using Positions = std::vector<std::pair<float, float>>;

struct Read {
    Positions positions;
    int reported;
    std::string err;
};

Read read_text(const std::string &text)
{
    Read r;
    Capture err(2);
    r.reported = vok::overlay::read_positions(
        "c.txt", text, [](void *c, float x, float y) { static_cast<Positions *>(c)->emplace_back(x, y); },
        &r.positions);
    r.err = err.text();
    return r;
}

struct ReaderCase {
    const char *name;
    std::string text;
    Positions want;
    std::vector<std::string> reports;   // in order, each a line of stderr
};

const ReaderCase kReaderCases[] = {
    {"pairs_across_lines", "1 2\n3\t4 5\n\n6\n", {{1, 2}, {3, 4}, {5, 6}}, {}},
    {"decimal_forms", "+1.5 -2e1\n.25 3.", {{1.5f, -20}, {0.25f, 3}}, {}},
    {"crlf_and_no_final_newline", "1 2\r\n3 4", {{1, 2}, {3, 4}}, {}},
    {"empty", "", {}, {}},
    {"only_space", " \n\t\n", {}, {}},
    {"lone_last_number", "1 2\n3\n", {{1, 2}}, {"c.txt:2: lone number 3 at the end, ignored."}},
    {"word_between_numbers",
     "1 2\nfoo 3\n4 5",
     {{1, 2}, {3, 4}},
     {"c.txt:2: 'foo' is not a coordinate, skipped.", "c.txt:3: lone number 5 at the end, ignored."}},
    {"garbage_inside_a_pair", "1 x 2", {{1, 2}}, {"c.txt:1: 'x' is not a coordinate, skipped."}},
    {"number_glued_to_text",
     "1 2 3abc 4\n",
     {{1, 2}},
     {"c.txt:1: '3abc' is not a coordinate, skipped.", "c.txt:1: lone number 4 at the end, ignored."}},
    {"not_decimal",
     "nan inf 0x10 1e99 1e10 -- + 7 8",
     {{7, 8}},
     {"c.txt:1: 'nan' is not a coordinate, skipped.", "c.txt:1: 'inf' is not a coordinate, skipped.",
      "c.txt:1: '0x10' is not a coordinate, skipped.", "c.txt:1: '1e99' is not a coordinate, skipped.",
      "c.txt:1: '1e10' is not a coordinate, skipped.", "c.txt:1: '--' is not a coordinate, skipped.",
      "c.txt:1: '+' is not a coordinate, skipped."}},
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, PairsAndReports)
{
    const ReaderCase &c = GetParam();
    Read r = read_text(c.text);
    EXPECT_EQ(r.positions, c.want);
    std::string want_err;
    for (const std::string &line : c.reports)
        want_err += line + "\n";
    EXPECT_EQ(r.err, want_err);
    EXPECT_EQ(r.reported, static_cast<int>(c.reports.size()));
}

INSTANTIATE_TEST_SUITE_P(Coords, Reader, ::testing::ValuesIn(kReaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A binary file (NUL bytes, high bytes) is reported word by word and ends.
TEST(Reader, BinaryInputEnds)
{
    std::string text("1 2 \0\x01\xff 3 4", 11);
    Read r = read_text(text);
    EXPECT_EQ(r.positions, (Positions{{1, 2}, {3, 4}}));
    EXPECT_EQ(r.reported, 1);
}

class CoordsFile : public MarkedFrame {
protected:
    std::string file(const std::string &text) { return tmp.write("stars.txt", text); }
    // (x, y, number) of every point of the frame, in order.
    std::vector<std::tuple<int, int, int>> points()
    {
        std::vector<std::tuple<int, int, int>> v;
        for (MarkerPtr mk : markers())
            if (mk->type == MK_POINT)
                v.emplace_back(mk->x, mk->y, mk->number);
        return v;
    }
};

TEST_F(CoordsFile, RoundsToTheNearestPixel)
{
    const std::string f = file("10.4 20.6\n");
    ASSERT_EQ(vok_markCoordsFile(vok, f.c_str(), M_PLUS, 5, C_GREEN, 0), 0);
    EXPECT_EQ(points(), (std::vector<std::tuple<int, int, int>>{{10, 21, 0}}));
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers()[0]->pt_type, M_PLUS);
    EXPECT_EQ(markers()[0]->size, 5);
    EXPECT_EQ(markers()[0]->color, C_GREEN);
}

TEST_F(CoordsFile, NumbersEachPointWithItsLabel)
{
    const std::string f = file("10 10\n30 30\n50 50\n");
    ASSERT_EQ(vok_markCoordsFile(vok, f.c_str(), M_CIRCLE, 7, C_GREEN, 1), 0);
    EXPECT_EQ(points(), (std::vector<std::tuple<int, int, int>>{{10, 10, 1}, {30, 30, 2}, {50, 50, 3}}));
    auto all = markers();
    ASSERT_EQ(all.size(), 6u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(all[2 * k + 1]->type, MK_TEXT);
        EXPECT_EQ(all[2 * k + 1]->str, std::to_string(k + 1));
    }
}

TEST_F(CoordsFile, BadWordsAreReportedAndTheRestMarked)
{
    const std::string f = file("10 10\nabc 20\n20 30 x 30\n40\n");
    Capture err(2);
    ASSERT_EQ(vok_markCoordsFile(vok, f.c_str(), M_BOX, 3, C_GREEN, 1), 0);
    const std::string &text = err.text();
    EXPECT_NE(text.find(f + ":2: 'abc' is not a coordinate, skipped.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(f + ":3: 'x' is not a coordinate, skipped.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(f + ":4: lone number 40 at the end, ignored.\n"), std::string::npos) << text;
    // Each position once, paired in order around the bad words.
    EXPECT_EQ(points(), (std::vector<std::tuple<int, int, int>>{{10, 10, 1}, {20, 20, 2}, {30, 30, 3}}));
}

TEST_F(CoordsFile, FilesThatCannotBeRead)
{
    const std::string missing = tmp.file("no-such-file");
    {
        Capture err(2);
        EXPECT_EQ(vok_markCoordsFile(vok, missing.c_str(), M_BOX, 3, C_GREEN, 0), 1);
        EXPECT_EQ(err.text(), "'" + missing + "': coord file doesn't exist, ignoring.\n");
    }
    const std::string in_missing_dir = tmp.file("no-dir/stars.txt");
    {
        Capture err(2);
        EXPECT_EQ(vok_markCoordsFile(vok, in_missing_dir.c_str(), M_BOX, 3, C_GREEN, 0), 1);
        EXPECT_EQ(err.text(), "'" + in_missing_dir + "': coord file doesn't exist, ignoring.\n");
    }
    // A directory, and a device that would never end.
    for (const std::string &name : {tmp.path(), std::string("/dev/zero")}) {
        Capture err(2);
        EXPECT_EQ(vok_markCoordsFile(vok, name.c_str(), M_BOX, 3, C_GREEN, 0), 1);
        EXPECT_EQ(err.text(), "cannot open coord file '" + name + "'.\n");
    }
    EXPECT_EQ(vok_markCoordsFile(vok, nullptr, M_BOX, 3, C_GREEN, 0), 1);
    EXPECT_TRUE(markers().empty());
}

TEST_F(CoordsFile, EmptyFileMarksNothing)
{
    const std::string f = file("");
    EXPECT_EQ(vok_markCoordsFile(vok, f.c_str(), M_BOX, 3, C_GREEN, 0), 0);
    EXPECT_TRUE(markers().empty());
}

// A fifo with nobody writing must not hang the caller.
TEST_F(CoordsFile, FifoWithoutWriterEnds)
{
    const std::string f = tmp.file("fifo");
    ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
    EXPECT_EQ(vok_markCoordsFile(vok, f.c_str(), M_BOX, 3, C_GREEN, 0), 0);
    EXPECT_TRUE(markers().empty());
}

// Points that fail do not stop the file: each is tried and refused.
TEST_F(CoordsFile, AFailedPointDoesNotStopTheFile)
{
    const std::string f = file("10 10 20 20\n");
    {
        Capture err(2);
        EXPECT_EQ(vok_markCoordsFile(vok, f.c_str(), M_BOX, 2000000000, C_GREEN, 0), 0);
        const std::string &text = err.text();
        size_t n = 0;
        for (size_t at = text.find("vok_markPoint"); at != std::string::npos;
             at = text.find("vok_markPoint", at + 1))
            n++;
        EXPECT_EQ(n, 2u) << text;
    }
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(vok_markCoordsFile(vok, f.c_str(), M_BOX, 3, C_GREEN, 0), 0);
    EXPECT_EQ(points().size(), 2u);
}

}   // namespace
