// Annotation around the printed image: border, ticks with axis labels, the
// image label, a colour bar, the title line and a footer.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "eps/eps_internal.h"

namespace vok::eps {

// Puts a backslash before each backslash and parenthesis, so the text can stand between ( and ) in
// a PostScript string without ending it early: "a(b" becomes "a\(b". A null pointer gives an empty
// string.
std::string escaped(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '\\' || *p == '(' || *p == ')')
            out += '\\';
        out += *p;
    }
    return out;
}

namespace {

// Used in pairs with rotate_off around a show: the first turns the text a quarter turn about the
// current point, the second restores the axes for whatever follows. An upright page gets a blank,
// so the same format string serves both cases.
const char *rotate_on(int turn)
{
    return turn ? "90 rotate" : " ";
}
const char *rotate_off(int turn)
{
    return turn ? "-90 rotate" : " ";
}

// The emitted procedure takes x and y from the PostScript stack through its opening moveto. draw
// is itself used as a printf format, so it must hold exactly three %d, filled by a, b and c in
// that order.
void tick_procedure(FILE *fp, const char *name, const char *draw, int a, int b, int c, double width)
{
    // draw holds the three drawing templates, each with one %d.
    std::fprintf(fp, "/%s {\n", name);
    std::fprintf(fp, "    moveto\n");
    std::fprintf(fp, draw, a, b, c);
    std::fprintf(fp, "    %g setlinewidth\n    stroke\n", width);
    std::fprintf(fp, "} def\n");
}

// The x or y names the page axis the ticks run along, not the image coordinate they show: on a
// turned page rotated_x carries the image's y values.
enum class Side { upright_x, upright_y, rotated_x, rotated_y };

// One axis: ticks from the image-coordinate range c1..c2 along a page
// length S starting at O.
void axis(FILE *fp, Side side, int c1, int c2, double S, double O, bool forward, float llx, float lly,
          int scols)
{
    // The range may be given in either order. Values are walked upward from the lower end, and
    // only the page position runs backward when forward is false.
    const int lo = std::min(c1, c2), hi = std::max(c1, c2);
    const int n = hi - lo + 1;
    // For 256 values this asks for 5 ticks and gets a major step of 50, hence a minor step of 10.
    // A major step of 100 is divided by 10 instead, which also gives 10.
    const float major = ticstep(n, n >= 256 ? 5 : 3);
    float minor = major < 100 ? major / 5 : major / 10;
    // Ranges of 8 or fewer values give minor steps below 1, which would
    // truncate to 0 in the arithmetic below: tick every value instead.
    if (static_cast<int>(minor) < 1)
        minor = 1;
    // Both steps are integer divisors below, so neither may be 0; ticstep can return 0.1, which
    // would truncate to that.
    const int imajor = std::max(1, static_cast<int>(major));
    const int iminor = static_cast<int>(minor);
    // Integer division finds the first multiple of each step above lo, for lo of 0 or more. With
    // lo 1 and steps 50 and 10, M starts at 50 and v at 10; with lo 50 they start at 100 and 60,
    // so lo itself gets no tick.
    float M = static_cast<float>((static_cast<int>(lo + major) / imajor) * major);
    float v = static_cast<float>((static_cast<int>(lo + minor) / iminor) * minor);
    // Page units per minor step: 256 values over 512 units with a minor step of 10 move pos by 20
    // each time. pos stays a double and is cut to an integer only for printing, so the rounding
    // does not add up.
    const double step = S / n * minor;
    double pos = forward ? O + (v - lo) / n * S : O + S - (v - lo) / n * S;
    const bool x_side = side == Side::upright_x || side == Side::rotated_x;
    const char *major_t = x_side ? "    %4d %4d xMajorTicmark\t" : "    %4d %4d yMajorTicmark\t";
    const char *minor_t = x_side ? "\t%4d %4d xMinorTicmark\n" : "\t%4d %4d yMinorTicmark\n";
    while (v <= hi) {
        const int p = static_cast<int>(pos);
        const int tx = x_side ? p : static_cast<int>(llx - 7);
        const int ty = x_side ? static_cast<int>(lly - 7) : p;
        // M moves on only when v meets it exactly. This works because the steps are whole numbers
        // and the major step is a multiple of the minor one; if v stepped past M, no later tick
        // would be labelled.
        if (v == M) {
            int lx = 0, ly = 0;
            switch (side) {
            case Side::upright_x:
                // The label starts further left the more digits it has, which keeps it roughly
                // centred on its tick.
                lx = p - (v >= 1000 ? 8 : v >= 100 ? 5 : 2);
                ly = static_cast<int>(lly - 14);
                break;
            case Side::upright_y:
                lx = static_cast<int>(llx - (v >= 1000 ? 27 : v >= 100 ? 20 : 16));
                ly = p - 2;
                break;
            case Side::rotated_x:
                lx = p + 2;
                // Turned text runs upward from its start, so longer numbers begin lower to stay
                // clear of the border.
                ly = static_cast<int>(lly - (v >= 1000 ? 30 : v >= 100 ? 25 : 20));
                break;
            case Side::rotated_y:
                // On a turned page these labels stand to the right of the image, and their glyphs
                // rise leftward from this baseline towards the border.
                lx = static_cast<int>(scols + llx + 16);
                ly = p - (v >= 1000 ? 9 : v >= 100 ? 6 : 2);
                break;
            }
            std::fprintf(fp, major_t, tx, ty);
            std::fprintf(fp, "    (%g) %d %d axlabel\n", v, lx, ly);
            M += major;
        } else {
            std::fprintf(fp, minor_t, tx, ty);
        }
        v += minor;
        pos += forward ? step : -step;
    }
}

// Closes the procedure opened by the caller's "/name {" and runs it at once, so name must match
// and the tick and axlabel procedures must already be defined in the output.
void axis_block(FILE *fp, const char *name)
{
    std::fprintf(fp, "} def\n");
    std::fprintf(fp, "%s\n", name);
}

}   // namespace

}   // namespace vok::eps

using vok::eps::escaped;
using vok::eps::Side;

extern "C" {

// Divides the range into nticks + 1 parts and rounds the part up to 1, 2 or 5 times a power of
// ten. For 256 and 5 the part is 42.67, its logarithm 1.63, and the fraction 0.63 selects 5,
// giving 50.
float ticstep(double range, int nticks)
{
    const float x = static_cast<float>(range) / (nticks + 1);
    const double l = std::log10(std::fabs(static_cast<double>(x)));
    int p = static_cast<int>(l);
    double frac = l - p;
    if (frac < 0) {
        frac = p + 1;
        p = p - 1;
    }
    float t;
    if (frac < 1e-10)
        t = static_cast<float>(std::pow(10.0, p));
    else if (frac > 0 && frac <= 0.301029996)
        t = static_cast<float>(std::pow(10.0, p + 0.301029996));
    else if (frac > 0.301029996 && frac <= 0.698970004)
        t = static_cast<float>(std::pow(10.0, p + 0.698970004));
    else if (frac > 0.698970004 && frac <= 1)
        t = static_cast<float>(std::pow(10.0, p + 1));
    else
        t = x;
    // The rounding to float in t matters here: 10 to the power 1.698970004 is slightly under 50 as
    // a double and would truncate to 49, while as a float it is exactly 50. A step that truncates
    // to 0 is returned as 0.1.
    const float step = std::trunc(t);
    return step < 0.1f ? 0.1f : step;
}

// Returns a static buffer that the next call overwrites, so the caller must not free it and should
// use or copy the text first.
char *make_label(void)
{
    static char label[256];
    // A user without a password entry, or with a name longer than the 31
    // characters kept, still gets a footer: "unknown" or the name cut.
    char user[32] = "unknown";
    if (const struct passwd *pw = getpwuid(getuid()); pw && pw->pw_name) {
        std::strncpy(user, pw->pw_name, sizeof user - 1);
        user[sizeof user - 1] = '\0';
    }
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0)
        std::strcpy(host, "unknown");
    host[31] = '\0';   // at most 31 characters of the host name
    const time_t now = std::time(nullptr);
    struct tm tm_now;
    // asctime_r ends its text with a newline; the initial value keeps that ending when the local
    // time cannot be had.
    char when[64] = "\n";
    if (localtime_r(&now, &tm_now))
        asctime_r(&tm_now, when);
    std::snprintf(label, sizeof label, "KESH/TALO  %s@%s  %s", user, host, when);
    return label;
}

// Image x runs along the bottom and image y up the left side. An axis whose second coordinate is
// not greater than its first is drawn backward. The two unnamed parameters are ignored.
void eps_portLabels(FILE *fp, EPSPtr eps, int scols, int srows, int, int, float llx, float lly)
{
    std::fprintf(fp, "/axLabelX {\n");
    vok::eps::axis(fp, Side::upright_x, eps->x1, eps->x2, scols, llx, eps->x2 > eps->x1, llx, lly, scols);
    vok::eps::axis_block(fp, "axLabelX");
    std::fprintf(fp, "/axLabelY {\n");
    vok::eps::axis(fp, Side::upright_y, eps->y1, eps->y2, srows, lly, eps->y2 > eps->y1, llx, lly, scols);
    vok::eps::axis_block(fp, "axLabelY");
}

// With the image turned a quarter left, its y values lie along the page bottom and its x values up
// the right side. Rising y therefore runs from right to left, which is why this forward test is
// the opposite of the others.
void eps_landLabels(FILE *fp, EPSPtr eps, int scols, int srows, int, int, float llx, float lly)
{
    std::fprintf(fp, "/axLabelX {\n");
    vok::eps::axis(fp, Side::rotated_x, eps->y1, eps->y2, scols, llx, eps->y2 <= eps->y1, llx, lly, scols);
    vok::eps::axis_block(fp, "axLabelX");
    std::fprintf(fp, "/axLabelY {\n");
    vok::eps::axis(fp, Side::rotated_y, eps->x1, eps->x2, srows, lly, eps->x2 > eps->x1, llx, lly, scols);
    vok::eps::axis_block(fp, "axLabelY");
}

// Draws the bar for table entries minPix to maxPix as they stand at the call. The sampling pixel
// writers reset both from the data, so calling this before or after them can give a different bar.
void eps_doColorbar(FILE *fp, EPSPtr eps, int scols, int srows, float llx, float lly, int turnflag)
{
    const EPSColormap &cm = eps->colormap;
    // The bar follows the image's length but is held to about 256 to 512 units, so it can be
    // longer than a small image; it is centred on it. A width of 200 gives 256, a width of 400
    // gives 402.
    const int m = turnflag ? std::clamp(srows + 2, 256, 512) - 1 : std::clamp(scols + 2, 256, 512);
    const int ncolors = cm.maxPix - cm.minPix + 1;
    const int ix = static_cast<int>(llx), iy = static_cast<int>(lly);

    std::fprintf(fp, "/cblabelfont /Times-Roman findfont 10 scalefont def\n");
    std::fprintf(fp, "/cblabel { moveto cblabelfont setfont %s show %s } def\n",
                 vok::eps::rotate_on(turnflag), vok::eps::rotate_off(turnflag));

    std::fprintf(fp, "/cbarBorder {\n");
    if (!turnflag) {
        std::fprintf(fp, "   %-4d %4d moveto\n", ix + scols / 2 - m / 2 - 1, static_cast<int>(lly - 46));
        std::fprintf(fp, "   0      14 rlineto\n");
        std::fprintf(fp, "   %-4d    0 rlineto\n", m + 3);
        std::fprintf(fp, "   0     -14 rlineto\n");
    } else {
        std::fprintf(fp, "   %4d %4d moveto\n", ix + scols + 31, iy + srows / 2 - m / 2 - 1);
        std::fprintf(fp, "   17      0 rlineto\n");
        std::fprintf(fp, "   0    %4d rlineto\n", m + 3);
        std::fprintf(fp, "   -17     0 rlineto\n");
    }
    std::fprintf(fp, "   closepath\n   1 setlinewidth\n   stroke\n} def\ncbarBorder\n");

    // Six value labels along the bar.
    const bool scaled = eps->z1 != 0 && eps->z2 != 0 && eps->ztrans == 1;
    int i = cm.minPix;
    int p = turnflag ? iy + srows / 2 - m / 2 : ix + scols / 2 - m / 2;
    for (int k = 0; k < 6; k++) {
        const int value = scaled ? static_cast<int>(eps->z1 + (eps->z2 - eps->z1) / ncolors * i)
                                 : vok::eps::gray_of(cm.red[i], cm.green[i], cm.blue[i]);
        const int at = value > 99 ? p - 6 : p - 3;
        if (!turnflag)
            std::fprintf(fp, "(%d) %d %d cblabel\n", value, at, static_cast<int>(lly - 55));
        else
            std::fprintf(fp, "(%d) %d %d cblabel\n", value, ix + scols + 57, at);
        // The cap keeps the table index in range when the division leaves the steps uneven or
        // short: entries 0 to 9 step by 2, and the sixth label would otherwise read entry 10.
        i = std::min(i + ncolors / 5, cm.maxPix);
        p += m / 5;
    }

    if (eps->colorClass == EPS_GRAYSCALE) {
        std::fprintf(fp, "/cbarstr %d string def\n", ncolors);
        std::fprintf(fp, "gsave\n");
        if (!turnflag) {
            std::fprintf(fp, "%g %g translate\n", scols / 2 + llx - m / 2 + 1, lly - 45);
        } else {
            std::fprintf(fp, "%d %d translate\n", static_cast<int>(scols + llx + 45),
                         static_cast<int>(srows / 2 + lly - m / 2) + 1);
            // Turns about the middle of the unit square, taking (x, y) to (1 - y, x). The 12-unit
            // thickness then covers 34 to 46 units right of the image, the same place the colour
            // branch uses.
            std::fprintf(fp, "0.5 0.5 translate  90 rotate  -0.5 -0.5 translate\n");
        }
        std::fprintf(fp, "%d 12 scale\n", m);
        // One row of ncolors samples, with a matrix that maps it onto the unit square; the scale
        // above stretches that to the bar's size.
        std::fprintf(fp, "%d 1 8  [ %d 0 0 1 0 0 ]\n", ncolors, ncolors);
        std::fprintf(fp, "{ cbarstr readstring }\n");
        std::fprintf(fp, "image\n");
        // Under compression readstring decodes runs, so the bar goes out as
        // literal runs, one to a line, each headed by its count byte.
        for (int e = cm.minPix; e <= cm.maxPix; e++) {
            // The count byte is the run length less one. Runs break at multiples of 32: entries 10
            // to 70 go out as 10-31, 32-63 and 64-70, headed by 15, 1f and 06.
            if (eps->compress && (e == cm.minPix || e % 32 == 0)) {
                const int last = std::min(cm.maxPix, e | 31);
                std::fprintf(fp, "%02x", last - e);
            }
            std::fprintf(fp, "%02x", vok::eps::gray_of(cm.red[e], cm.green[e], cm.blue[e]));
            if ((e + 1) % 32 == 0)
                std::fprintf(fp, "\n");
        }
        std::fprintf(fp, "\n");
        std::fprintf(fp, "grestore\n");
    } else {
        // DisplayImage is not a PostScript operator, so the output must have defined it before
        // this point. The lines after it are read by position: origin, size, samples, then flags,
        // and the colour triples last.
        std::fprintf(fp, "DisplayImage\n");
        if (!turnflag) {
            std::fprintf(fp, "%d %d\n", ix + scols / 2 - m / 2, iy - 45);
            std::fprintf(fp, "%d 12\n", m);
        } else {
            std::fprintf(fp, "%d %d\n", static_cast<int>(scols + llx + 34),
                         static_cast<int>(srows / 2 + lly - m / 2));
            std::fprintf(fp, "12 %d\n", m);
        }
        std::fprintf(fp, "%d 1\n", ncolors);
        std::fprintf(fp, "%d\n", turnflag);
        std::fprintf(fp, "0\n");
        std::fprintf(fp, "1\n");
        for (int e = cm.minPix; e <= cm.maxPix; e++)
            std::fprintf(fp, "%02x%02x%02x\n", cm.red[e], cm.green[e], cm.blue[e]);
        if ((ncolors + 1) % 12 == 0)
            std::fprintf(fp, "\n");
    }
}

// One layout feeds every part, so border, ticks and bar line up. Procedures are written before the
// text that runs them, and the gsave and grestore pairs keep fonts and line widths from leaking
// out of their blocks.
void eps_annotate(EPSPtr eps, FILE *fp)
{
    const vok::eps::Layout l = vok::eps::layout_of(eps);
    const float llx = l.llx, lly = l.lly;
    const int scols = l.scols, srows = l.srows, turn = l.turnflag;
    std::fprintf(fp, "gsave\n");

    const char *label = eps->label ? eps->label : "";
    // Measured before escaping, since the added backslashes do not print and would shift the
    // centring. Half the characters at 8.25 units each are taken off the middle: 10 characters
    // start 41.25 units before it.
    const int length = static_cast<int>(std::strlen(label));
    const std::string text = escaped(label);
    std::fprintf(fp, "/labelfont /NewCenturySchlbk-Roman findfont 16 scalefont def\n");
    if (!turn) {
        std::fprintf(fp, "/label { moveto labelfont setfont show } def\n");
        std::fprintf(fp, "(%s) %g %g label\n", text.c_str(), (scols / 2 + llx) - (length / 2) * 8.25,
                     static_cast<double>(srows + lly + 20));
    } else {
        std::fprintf(fp, "/label { moveto labelfont setfont\n");
        std::fprintf(fp, "         90 rotate show -90 rotate\n} def\n");
        std::fprintf(fp, "(%s) %g %g label\n", text.c_str(), static_cast<double>(llx - 20),
                     (srows / 2 + lly) - (length / 2) * 8.25);
    }

    // Two frames, 7 and 2 units outside the image, so their sides are 14 and 4 longer than it;
    // closepath supplies the fourth side.
    std::fprintf(fp, "/imBorder {\n");
    std::fprintf(fp, "   %-4d %-4d moveto\t%% Outer axis\n", static_cast<int>(llx - 7),
                 static_cast<int>(lly - 7));
    std::fprintf(fp, "   0    %-4d rlineto\n", srows + 14);
    std::fprintf(fp, "   %-4d  0 rlineto\n", scols + 14);
    // The number is left-aligned so the minus sign touches its digits; padding on the left would
    // split them into separate tokens.
    std::fprintf(fp, "   0  -%-4d rlineto\n", srows + 14);
    std::fprintf(fp, "   closepath\n");
    std::fprintf(fp, "   %g setlinewidth\n", 1.5);
    std::fprintf(fp, "   stroke\n");
    std::fprintf(fp, "   %-4d %-4d moveto\t%% Inner axis\n", static_cast<int>(llx - 2),
                 static_cast<int>(lly - 2));
    std::fprintf(fp, "   0   %-4d rlineto\n", srows + 4);
    std::fprintf(fp, "   %-4d  0 rlineto\n", scols + 4);
    std::fprintf(fp, "   0   -%-4d rlineto\n", srows + 4);
    std::fprintf(fp, "   closepath\n");
    std::fprintf(fp, "   %g setlinewidth\n", 1.0);
    std::fprintf(fp, "   stroke\n");
    std::fprintf(fp, "} def\n");
    std::fprintf(fp, "imBorder\n");

    std::fprintf(fp, "/axlabelfont /Times-Roman findfont 8 scalefont def\n");
    std::fprintf(fp, "/axlabel { moveto axlabelfont setfont %s show %s } def\n", vok::eps::rotate_on(turn),
                 vok::eps::rotate_off(turn));

    using vok::eps::tick_procedure;
    // Each tick starts on the outer frame, and its twin is drawn inward from the opposite side.
    // The first two numbers must add up to the image size plus 14, here 5 + srows + 9, or the twin
    // would miss the frame.
    tick_procedure(fp, "xMajorTicmark", "    0 %d rlineto        0 %d rmoveto        0 -%d rlineto\n", 5,
                   srows + 9, 5, 1.5);
    tick_procedure(fp, "yMajorTicmark", "    %d 0 rlineto        %d 0 rmoveto        -%d 0 rlineto\n", 5,
                   scols + 9, 5, 1.5);
    tick_procedure(fp, "xMinorTicmark", "    0 %d rlineto        0 %d rmoveto        0 -%d rlineto\n", 3,
                   srows + 11, 3, 0.5);
    tick_procedure(fp, "yMinorTicmark", "    %d 0 rlineto        %d 0 rmoveto        -%d 0 rlineto\n", 3,
                   scols + 11, 3, 0.5);

    if (!turn)
        eps_portLabels(fp, eps, scols, srows, l.icols, l.irows, llx, lly);
    else
        eps_landLabels(fp, eps, scols, srows, l.icols, l.irows, llx, lly);
    std::fprintf(fp, "grestore\n");

    eps_doColorbar(fp, eps, scols, srows, llx, lly, turn);

    const EPSColormap &cm = eps->colormap;
    // Repeats the bar's length so the title starts near the bar's beginning. An image 200 wide
    // gives w 256 and d 5, so the text starts 33 units left of the image; one 400 wide starts 2
    // units left.
    const int w = std::clamp(turn ? srows + 2 : scols + 2, 256, 512);
    const int d = w == 256 ? 5 : 1;
    const char *word = eps->ztrans == 0 ? "unitary" : eps->ztrans == 1 ? "linear" : "log";
    // No name set: the title line says so rather than printing nothing.
    const std::string name = escaped(eps->cmap ? eps->cmap : "none");
    std::fprintf(fp, "gsave\n");
    std::fprintf(fp, "/Times-Roman findfont 8 scalefont setfont\n");
    if (!turn)
        std::fprintf(fp, "%d %d moveto\n", static_cast<int>(llx) + scols / 2 - w / 2 - d,
                     static_cast<int>(lly - 29));
    else
        std::fprintf(fp, "%d %d moveto\n", static_cast<int>(llx) + scols + 26,
                     static_cast<int>(lly) + srows / 2 - w / 2 - d);
    // ncolors here is the span from minPix to maxPix inclusive, so values in between count even if
    // no pixel has them.
    std::fprintf(fp, "(z1=%.2f z2=%.2f ztrans=%s Con=%.2f Brt=%.2f cmap=%s ncolors=%d) %s show %s\n", eps->z1,
                 eps->z2, word, eps->tscale, eps->offset, name.c_str(), cm.maxPix - cm.minPix + 1,
                 vok::eps::rotate_on(turn), vok::eps::rotate_off(turn));
    std::fprintf(fp, "grestore\n");

    std::fprintf(fp, "gsave\n");
    std::fprintf(fp, "/Times-Roman findfont 6 scalefont setfont\n");
    // The footer has a fixed place on the page, whatever the layout or turn. User and host names
    // may hold parentheses, hence the escaping.
    std::fprintf(fp, "20 15 moveto\n(%s) show\n", escaped(make_label()).c_str());
    std::fprintf(fp, "grestore\n");
}

}   // extern "C"
