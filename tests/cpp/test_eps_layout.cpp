// The EPS record, its setters and the page layout.
#include <gtest/gtest.h>

#include <string>

#include "eps_fixture.h"
#include "support/capture.h"

using namespace vok::test;

namespace {

struct LayoutCase {
    const char *name;
    int width, height, annotate, orientation, flags;
    float llx, lly;
    int scols, srows, turnflag;
    const char *warning;   // the suggested-scale line, or "" for none
};

// Upright images are centred on (306, 406) and turned ones on (296, 396), with a half point
// dropped. A width of 550 gives 306 - 275 = 31; the turned 326 x 653 gives 296 - 163 = 133 and 396
// - 326.5 = 69.5, listed as 69. Under a turn scols belongs to the image's height. An image of size
// zero sits on the centre itself.
const LayoutCase kLayouts[] = {
    {"512_annotated", 512, 512, 1, 0, EPS_AUTOSCALE, 50, 150, 512, 512, 0, ""},
    {"512_plain", 512, 512, 0, 0, EPS_AUTOSCALE, 50, 150, 512, 512, 0, ""},
    {"1024_autoscale", 1024, 1024, 1, 0, EPS_AUTOSCALE, 31, 131, 550, 550, 0, ""},
    {"1024_no_autoscale", 1024, 1024, 1, 0, 0, -206, -106, 1024, 1024, 0,
     "Reset autoscale flag or use scale < 0.374422\n"},
    {"2000x1000_autorotate", 2000, 1000, 0, 0, EPS_AUTOSCALE | EPS_AUTOROTATE, 133, 69, 326, 653, 1, ""},
    {"512_landscape", 512, 512, 1, 1, EPS_AUTOSCALE, 44, 144, 504, 504, 1, ""},
    {"800x600_maxaspect", 800, 600, 1, 0, EPS_MAXASPECT, 116, 264, 379, 284, 0,
     "Reset autoscale flag or use scale < 0.6885\n"},
    // autorotate decides; landscape is ignored under it
    {"landscape_ignored_by_autorotate", 512, 512, 1, 1, EPS_AUTOSCALE | EPS_AUTOROTATE, 50, 150, 512, 512, 0,
     ""},
    {"nothing_printed_yet", 0, 0, 1, 0, EPS_AUTOSCALE, 306, 406, 0, 0, 0, ""},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PlacesAndScalesTheImage)
{
    const LayoutCase &c = GetParam();
    Eps eps = make_eps();
    eps->annotate = c.annotate;
    eps->width = c.width;
    eps->height = c.height;
    // A scale argument of 100 is stored as 1.0, so any shrinking comes from the flags and the
    // page.
    eps_setPage(eps.get(), c.orientation, 0, 100, c.flags);
    float llx, lly;
    int icols, irows, scols, srows, turn;
    // The capture has to be in place before the layout runs, since the warning goes to standard
    // error during that call.
    Capture err(2);
    eps_pageParams(eps.get(), &llx, &lly, &icols, &irows, &scols, &srows, &turn);
    EXPECT_EQ(llx, c.llx);
    EXPECT_EQ(lly, c.lly);
    EXPECT_EQ(icols, c.width);
    EXPECT_EQ(irows, c.height);
    EXPECT_EQ(scols, c.scols);
    EXPECT_EQ(srows, c.srows);
    EXPECT_EQ(turn, c.turnflag);
    if (*c.warning)
        EXPECT_EQ(err.text(), std::string("Image too big for the page, no autoscaling set...\n") + c.warning);
    else
        EXPECT_EQ(err.text(), "");
    // The queries run the same layout, and leave the user scale alone.
    float w, h;
    int x, y;
    // The queries lay the page out again and may repeat the warning; this second capture takes
    // that text, which is not compared.
    Capture again(2);
    eps_getImageSize(eps.get(), 0, 0, &w, &h);
    eps_getImagePos(eps.get(), 7, 9, &x, &y);
    // Sizes come back in inches at 72 points each: 512 points give 512 / 72 = 7.11.
    EXPECT_FLOAT_EQ(w, c.scols / 72.0f);
    EXPECT_FLOAT_EQ(h, c.srows / 72.0f);
    // The 7 and 9 handed in have no effect on the expected result, which is the corner found by
    // the layout.
    EXPECT_EQ(x, static_cast<int>(c.llx));
    EXPECT_EQ(y, static_cast<int>(c.lly));
    EXPECT_EQ(eps->scale, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Pages, Layout, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EpsRecord, InitialValues)
{
    Eps eps = make_eps();
    ASSERT_NE(eps, nullptr);
    EXPECT_EQ(eps->width, 0);
    EXPECT_EQ(eps->colorClass, EPS_GRAYSCALE);
    EXPECT_EQ(eps->compress, 0);
    EXPECT_EQ(eps->annotate, 1);
    EXPECT_EQ(eps->z1, 0.0f);
    EXPECT_EQ(eps->z2, 255.0f);
    EXPECT_STREQ(eps->label, "");
    EXPECT_EQ(eps->scale, 1.0f);
    EXPECT_EQ(eps->resolution, 72);
    EXPECT_EQ(eps->size, 0);
    EXPECT_EQ(eps->flags, EPS_AUTOSCALE);
    EXPECT_EQ(eps->cmap, nullptr);
    EXPECT_EQ(eps->colormap.linearMap, 1);
    EXPECT_EQ(eps->colormap.ncolors, 256);
    // The three components are summed, so a linear map gives 3 * i, for example 384 at entry 128.
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ(eps->colormap.red[i] + eps->colormap.green[i] + eps->colormap.blue[i], 3 * i);
    EXPECT_EQ(eps_pageInfo[2].pwidth, 595);
    EXPECT_EQ(eps_pageInfo[6].pheight, 102);
}

struct BadSetter {
    const char *name;
    void (*call)(EPSPtr);
    const char *message;
    // A pointer to member lets one loop check a different int field of the record in each case.
    int EPS::*field;
};

const BadSetter kBadSetters[] = {
    {"orientation", [](EPSPtr e) { eps_setPage(e, 2, 0, 100, 1); },
     "eps_setPage: Invalid orientation.: ", &EPS::orientation},
    {"paper_size", [](EPSPtr e) { eps_setPage(e, 0, 7, 100, 1); },
     "eps_setPage: Invalid paper size.: ", &EPS::size},
    {"compression", [](EPSPtr e) { eps_setCompress(e, 2); },
     "eps_setCompress: Invalid compression type.: ", &EPS::compress},
    {"color_class", [](EPSPtr e) { eps_setColorType(e, 3); },
     "eps_setColorType: Invalid output color type.: ", &EPS::colorClass},
};

TEST(EpsRecord, InvalidSettingsAreReportedAndKeepTheField)
{
    for (const BadSetter &c : kBadSetters) {
        SCOPED_TRACE(c.name);
        Eps eps = make_eps();
        // 1 differs from the bad values in the table (2, 7, 2 and 3), so the final check catches
        // both a stored bad value and a field reset to 0.
        eps.get()->*c.field = 1;
        Capture err(2);
        c.call(eps.get());
        // rfind with position 0 is a starts-with test; whatever the report adds after the message
        // is printed on failure but not compared.
        EXPECT_EQ(err.text().rfind(c.message, 0), 0u) << err.text();
        EXPECT_EQ(eps.get()->*c.field, 1);
    }
}

TEST(EpsRecord, SettersStoreTheirValues)
{
    Eps eps = make_eps();
    eps_setPage(eps.get(), 1, 4, 150, EPS_AUTOROTATE | EPS_MAXASPECT);
    EXPECT_EQ(eps->orientation, 1);
    EXPECT_EQ(eps->size, 4);
    EXPECT_FLOAT_EQ(eps->scale, 1.5f);
    EXPECT_EQ(eps->flags, EPS_AUTOROTATE | EPS_MAXASPECT);
    eps_setCorners(eps.get(), 1, 2, 3, 4);
    // Each corner gets its own decimal digit, 1 + 20 + 300 + 4000 = 4321, so two swapped corners
    // change the sum.
    EXPECT_EQ(eps->x1 + eps->y1 * 10 + eps->x2 * 100 + eps->y2 * 1000, 4321);
    unsigned char r[256], g[256], b[256];
    for (int i = 0; i < 256; i++)
        r[i] = 255 - i, g[i] = i / 2, b[i] = 7;
    eps_setCmap(eps.get(), r, g, b, 12);   // 256 entries whatever ncolors says
    EXPECT_EQ(eps->colormap.ncolors, 12);
    EXPECT_EQ(eps->colormap.linearMap, 0);
    EXPECT_EQ(eps->colormap.red[200], 55);
    EXPECT_EQ(eps->colormap.green[255], 127);
    eps_setTransform(eps.get(), 1.5, 99.25, 1, 0.5, 2.0, "heat");
    EXPECT_FLOAT_EQ(eps->z2, 99.25f);
    EXPECT_STREQ(eps->cmap, "heat");
}

TEST(EpsRecord, TextsAreCutToTheirBuffers)
{
    Eps eps = make_eps();
    const std::string long_label(300, 'L');
    eps_setLabel(eps.get(), long_label.c_str());
    EXPECT_EQ(std::string(eps->label), long_label.substr(0, 255));
    eps_setTransform(eps.get(), 0, 0, 0, 0, 0, "a_colour_map_name_of_26ch");
    // The map name keeps 15 characters; the next case, exactly 15 long, shows that a name which
    // just fits loses nothing.
    EXPECT_STREQ(eps->cmap, "a_colour_map_na");
    eps_setTransform(eps.get(), 0, 0, 0, 0, 0, "0123456789abcde");   // exactly 15
    EXPECT_STREQ(eps->cmap, "0123456789abcde");
    eps_setLabel(eps.get(), "");
    EXPECT_STREQ(eps->label, "");
}

// Each record keeps its own line buffer: pending text of one never lands
// in the other's stream, and closing one leaves the other working.
TEST(EpsRecord, TwoRecordsKeepTheirOwnPendingLines)
{
    Eps a = make_eps(), b = make_eps();
    const unsigned char pa[3] = {0xaa, 0xab, 0xac}, pb[2] = {0x01, 0x02};
    std::string from_a, from_b;
    char *buf_a = nullptr, *buf_b = nullptr;
    size_t len_a = 0, len_b = 0;
    FILE *fa = open_memstream(&buf_a, &len_a), *fb = open_memstream(&buf_b, &len_b);
    eps_writePix(a.get(), fa, pa, 3, 3, 0);
    eps_writePix(b.get(), fb, pb, 2, 2, 0);
    eps_flushPix(a.get(), fa);
    // b still holds its two bytes, since four digits are far from a full line and b was never
    // flushed. Destroying the record drops them, and c then writes to the same stream from a
    // buffer of its own.
    b.reset();
    Eps c = make_eps();
    eps_writePix(c.get(), fb, pb, 1, 1, 0);
    eps_flushPix(c.get(), fb);
    // open_memstream makes the buffer pointers and lengths valid on flush or close, so both
    // streams are closed before the comparison; the buffers then belong to the test, which frees
    // them.
    std::fclose(fa);
    std::fclose(fb);
    EXPECT_EQ(std::string(buf_a, len_a), "aaabac\n");
    // b was closed with its line pending: only c's line reached fb.
    EXPECT_EQ(std::string(buf_b, len_b), "01\n");
    std::free(buf_a);
    std::free(buf_b);
}

}   // namespace
