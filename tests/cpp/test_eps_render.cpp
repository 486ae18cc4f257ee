// EPS pages rendered by Ghostscript: the image region must equal the raster
// through its colour map, pixel for pixel, for every output class, with and
// without run-length data, upright and turned.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eps_fixture.h"
#include "eps_render.h"
#include "support/server_process.h"

using namespace vok::test;
using vok::test::Rgb;

namespace {

// The 36 rows cover the four bands of value_at, which end at rows 10, 20, 34 and 36. Lowering kH
// below 35 would drop the constant band and with it the run that crosses a row end.
constexpr int kW = 260, kH = 36;            // gray runs longer than 128 fit in a row
constexpr int kPageW = 612, kPageH = 792;   // letter at 72 dpi: one device pixel a point

// Noise, short runs, runs longer than a gray run can hold, and two equal
// rows so colour runs cross a row end and exceed 256 pixels.
int value_at(int x, int y)
{
    // Noise: neighbouring pixels differ almost everywhere, so run-length coding has little to gain
    // here.
    if (y < 10)
        return (x * 31 + y * 17 + (x * x) % 13) & 255;
    // Runs of seven equal pixels, since x / 7 is an integer division: in row 10, x 7 to 13 give 1
    // * 11 + 10 = 21.
    if (y < 20)
        return ((x / 7) * 11 + y) & 255;
    // A run of 200 pixels, then noise. The run needs no mask, because y * 5 stays between 100 and
    // 165 for rows 20 to 33.
    if (y < 34)
        return x < 200 ? y * 5 : (x * 29 + y) & 255;
    // Rows 34 and 35 are wholly 77, which makes one run of 520 pixels across the row end.
    return 77;
}

// The three channels follow different formulas, so swapped or shifted channels show up as wrong
// colours. Value 100 gives 100, 300 & 255 = 44, and 155.
Rgb colour_of_value(int v)
{
    return {v, (v * 3) & 255, 255 - v};
}

// Green uses a factor of 5 here and 3 in colour_of_value, so a page that used the map where direct
// colour is wanted, or the reverse, would not match. Value 100 maps to 100/244/155 here against
// 100/44/155 there.
struct Map {
    unsigned char r[256], g[256], b[256];
    Map()
    {
        for (int i = 0; i < 256; i++) {
            r[i] = static_cast<unsigned char>(i);
            g[i] = static_cast<unsigned char>((i * 5) & 255);
            b[i] = static_cast<unsigned char>(255 - i);
        }
    }
    Rgb at(int v) const { return {r[v], g[v], b[v]}; }
};

// The weights add up to 32, so the shift by 5 brings the sum back to 0..255 and white stays 255.
// The division truncates: 100/44/155 gives 2579 >> 5 = 80. A rounded result would be 81 and fail
// the exact comparison.
int gray(Rgb c)
{
    return (11 * c.r + 16 * c.g + 5 * c.b) >> 5;
}

enum class Input { index, rgb3, rgbx };

// depth and input must be changed together: page() gets the pixel pointer, the size and the depth,
// but no byte count. The table pairs depth 8 with one byte a pixel, 16 with three, and 24 and 32
// with four.
struct RenderCase {
    const char *name;
    int colorClass, depth;
    bool colormap;   // eps_setCmap (clears linearMap)
    Input input;
    // A plain function pointer, so the lambdas in the table cannot capture anything and the map
    // has to come in as an argument.
    Rgb (*expect)(const Map &, int v);
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The two RGB cases with rgbx input set a colour map and still expect the direct
// colours: the map must not alter pixels that carry their own colour.
const RenderCase kClasses[] = {
    {"gray_levels", EPS_GRAYSCALE, 8, false, Input::index,
     [](const Map &, int v) {
         return Rgb{v, v, v};
     }},
    {"gray_through_map", EPS_GRAYSCALE, 8, true, Input::index,
     [](const Map &m, int v) {
         const int g = gray(m.at(v));
         return Rgb{g, g, g};
     }},
    {"gray_of_rgb3", EPS_GRAYSCALE, 16, false, Input::rgb3,
     [](const Map &, int v) {
         const int g = gray(colour_of_value(v));
         return Rgb{g, g, g};
     }},
    {"gray_of_rgb32", EPS_GRAYSCALE, 32, false, Input::rgbx,
     [](const Map &, int v) {
         const int g = gray(colour_of_value(v));
         return Rgb{g, g, g};
     }},
    {"pseudo_colour", EPS_PSEUDOCOLOR, 8, true, Input::index, [](const Map &m, int v) { return m.at(v); }},
    {"rgb_depth24", EPS_RGB, 24, true, Input::rgbx, [](const Map &, int v) { return colour_of_value(v); }},
    {"rgb_depth32", EPS_RGB, 32, true, Input::rgbx, [](const Map &, int v) { return colour_of_value(v); }},
    {"rgb_through_map", EPS_RGB, 8, true, Input::index, [](const Map &m, int v) { return m.at(v); }},
};

// Builds the same picture for each input layout, with rows from top to bottom and no padding
// between them.
std::vector<unsigned char> raster(Input input)
{
    const int bytes = input == Input::index ? 1 : input == Input::rgb3 ? 3 : 4;
    std::vector<unsigned char> pix(static_cast<size_t>(kW) * kH * bytes);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            unsigned char *p = &pix[(static_cast<size_t>(y) * kW + x) * bytes];
            const int v = value_at(x, y);
            if (input == Input::index) {
                p[0] = static_cast<unsigned char>(v);
                continue;
            }
            const Rgb c = colour_of_value(v);
            p[0] = static_cast<unsigned char>(c.r);
            p[1] = static_cast<unsigned char>(c.g);
            p[2] = static_cast<unsigned char>(c.b);
            // The fourth byte varies from pixel to pixel, so output that let it into a colour
            // would not match.
            if (bytes == 4)
                p[3] = static_cast<unsigned char>(x * 7 + y);   // skipped
        }
    return pix;
}

// The handle stays with the text it produced, because the tests later ask eps_pageParams where
// that page placed its image.
struct Page {
    Eps eps = make_eps();
    std::string text;
};

// All settings are made before page() produces the text from them. The pixel buffer is local, so
// the returned Page carries the finished text and not the raster.
Page make_page(const RenderCase &c, int compress, int orientation, int annotate, const Map &map)
{
    Page p;
    EPSPtr e = p.eps.get();
    e->annotate = annotate;
    eps_setColorType(e, c.colorClass);
    eps_setCompress(e, compress);
    eps_setPage(e, orientation, 0, 100, EPS_AUTOSCALE);
    eps_setCorners(e, 0, 0, kW, kH);
    eps_setLabel(e, c.name);
    if (c.colormap)
        eps_setCmap(e, map.r, map.g, map.b, 256);
    const auto pix = raster(c.input);
    p.text = page(e, pix.data(), kW, kH, c.depth);
    return p;
}

using Params = std::tuple<RenderCase, int, int>;   // class, compress, orientation

class Rendering : public ::testing::TestWithParam<Params> {
protected:
    TempDir tmp;
};

TEST_P(Rendering, ImageRegionEqualsTheRasterThroughItsColours)
{
    const auto &[c, compress, orientation] = GetParam();
    const Map map;
    // Annotation on for half the pages: it must neither fail nor touch the image.
    const int annotate = compress ^ orientation;
    // Annotation is on for plain turned and compressed upright pages, and off for the other two
    // combinations.
    Page p = make_page(c, compress, orientation, annotate, map);
    const std::string file = tmp.write("page.eps", p.text);
    Picture pic;
    std::string messages;
    ASSERT_TRUE(render(file, tmp.file("page.ppm"), pic, messages)) << messages;
    // A page that renders but makes the interpreter print something still counts as a failure.
    EXPECT_EQ(messages, "");
    ASSERT_EQ(pic.width, kPageW);
    ASSERT_EQ(pic.height, kPageH);

    float llx, lly;
    int icols, irows, scols, srows, turn;
    eps_pageParams(p.eps.get(), &llx, &lly, &icols, &irows, &scols, &srows, &turn);
    ASSERT_EQ(turn, orientation);
    ASSERT_EQ(scols * srows, kW * kH);   // one point, so one device pixel, an image pixel
    int wrong = 0;
    std::string first;
    // Walks the image region in page coordinates, whose origin is the lower left corner.
    for (int py = static_cast<int>(lly); py < lly + srows; py++)
        for (int px = static_cast<int>(llx); px < llx + scols; px++) {
            // The added 0.5 takes the centre of the device pixel, so the truncation below lands
            // inside an image pixel and not on the border between two.
            const double u = (px + 0.5 - llx) / scols, v = (py + 0.5 - lly) / srows;
            // Turned pages show the unit square rotated by 90 degrees.
            const double a = turn ? v : u, b = turn ? 1 - u : v;
            // Raster rows run downwards while b runs upwards, hence 1 - b. Upright with 36 rows,
            // the lowest line has b = 0.5 / 36 and gives row 35. Turned, 1 - b equals u, so rows
            // advance with page x and columns with page y.
            const int col = static_cast<int>(a * icols), row = static_cast<int>((1 - b) * irows);
            const Rgb want = c.expect(map, value_at(col, row));
            const Rgb got = pic.at(px, kPageH - 1 - py);
            // The increment runs only for a mismatch, and the text is built only for the first
            // one, so a bad page reports one pixel and a total instead of thousands of failures.
            if (!(got == want) && wrong++ == 0)
                first = "image pixel " + std::to_string(col) + "," + std::to_string(row) + ": want " +
                        std::to_string(want.r) + "/" + std::to_string(want.g) + "/" + std::to_string(want.b) +
                        " got " + std::to_string(got.r) + "/" + std::to_string(got.g) + "/" +
                        std::to_string(got.b);
        }
    EXPECT_EQ(wrong, 0) << first;
}

// Eight classes, two compression settings and two orientations make 32 pages, with names such as
// gray_levels_compressed_turned.
INSTANTIATE_TEST_SUITE_P(Classes, Rendering,
                         ::testing::Combine(::testing::ValuesIn(kClasses), ::testing::Values(0, 1),
                                            ::testing::Values(0, 1)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_compressed" : "_plain") +
                                    (std::get<2>(info.param) ? "_turned" : "_upright");
                         });

// With annotation, a compressed page and a plain one look the same (the
// footer's clock aside) and run-length data are smaller.
class SameWithCompression : public ::testing::TestWithParam<RenderCase> {
protected:
    TempDir tmp;
};

TEST_P(SameWithCompression, AnnotatedPagesRenderIdentically)
{
    const RenderCase &c = GetParam();
    const Map map;
    Picture pics[2];
    size_t sizes[2];
    for (int compress = 0; compress < 2; compress++) {
        Page p = make_page(c, compress, 0, 1, map);
        sizes[compress] = p.text.size();
        const std::string name = "page" + std::to_string(compress);
        std::string messages;
        ASSERT_TRUE(
            render(tmp.write(name + ".eps", p.text), tmp.file(name + ".ppm"), pics[compress], messages))
            << messages;
        EXPECT_EQ(messages, "");
    }
    // The raster holds long runs in every class, so the compressed text must be strictly shorter
    // even with the noisy rows.
    EXPECT_LT(sizes[1], sizes[0]);
    // The footer sits in the bottom 30 points.
    const size_t upper = static_cast<size_t>(kPageW) * (kPageH - 30) * 3;
    // std::equal reads as many bytes from the second picture as from the first, so equal sizes
    // have to be established before it runs.
    ASSERT_EQ(pics[0].rgb.size(), pics[1].rgb.size());
    EXPECT_TRUE(
        std::equal(pics[0].rgb.begin(), pics[0].rgb.begin() + static_cast<long>(upper), pics[1].rgb.begin()));
    // Something besides the image was drawn: the colour bar's row is not blank.
    float llx, lly;
    int icols, irows, scols, srows, turn;
    // This page is not rendered. It repeats the settings of pics[0] so that eps_pageParams reports
    // the same placement.
    Page p = make_page(c, 0, 0, 1, map);
    eps_pageParams(p.eps.get(), &llx, &lly, &icols, &irows, &scols, &srows, &turn);
    const int bar_y = kPageH - 1 - static_cast<int>(lly - 40);
    int inked = 0;
    for (int x = 0; x < kPageW; x++)
        inked += !(pics[0].at(x, bar_y) == Rgb{255, 255, 255});
    EXPECT_GT(inked, 200);
}

INSTANTIATE_TEST_SUITE_P(Classes, SameWithCompression, ::testing::ValuesIn(kClasses),
                         [](const auto &info) { return std::string(info.param.name); });

}   // namespace
