// Page layout: where the image goes on the paper and how big it is printed.
#include <cstdio>

#include "eps/eps_internal.h"

namespace vok::eps {

namespace {

struct Sizes {
    double s;   // points per image pixel
    int scols, srows;
};

void resize(Sizes &z, int cols, int rows)
{
    z.scols = static_cast<int>(cols * z.s);
    z.srows = static_cast<int>(rows * z.s);
}

// Fits the longer printed side to the fill factor times the page side it
// lies along.
void rescale(Sizes &z, int cols, int rows, double f, int W, int H)
{
    if (z.scols >= z.srows)
        z.s = static_cast<float>(z.s * f * W / z.scols);
    else
        z.s = static_cast<float>(z.s * f * H / z.srows);
    resize(z, cols, rows);
}

}   // namespace

Layout layout_of(EPSPtr eps)
{
    const PageInfo &page = eps_pageInfo[eps->size >= 0 && eps->size <= 6 ? eps->size : 0];
    const int W = page.pwidth, H = page.pheight;
    double f = eps->annotate ? 0.9 : 0.95;
    int pwidth = static_cast<int>(W * f), pheight = static_cast<int>(H * f);

    Layout l;
    l.icols = eps->width;
    l.irows = eps->height;
    int cols = eps->width, rows = eps->height;
    Sizes z{eps->scale, 0, 0};

    bool turn;
    if (eps->flags & EPS_AUTOROTATE)
        turn = eps->width > eps->height && eps->width * z.s > pwidth;
    else
        turn = eps->orientation == 1;
    if (turn) {
        l.turnflag = 1;
        cols = eps->height;
        rows = eps->width;
        f = 0.825;
        pwidth = static_cast<int>(W * f);
        pheight = static_cast<int>(H * f);
    }
    resize(z, cols, rows);

    if (z.scols > pwidth || z.srows > pheight) {
        if (eps->flags & EPS_AUTOSCALE) {
            if (z.scols >= pwidth)
                rescale(z, cols, rows, f, W, H);
            if (z.srows >= pheight)
                rescale(z, cols, rows, f, W, H);
        } else {
            // The image keeps its size; the suggestion is what would fit.
            if (z.scols > pwidth)
                z.s = static_cast<float>(z.s * f * W / z.scols);
            if (z.srows > pheight)
                z.s = static_cast<float>(z.s * f * H / z.srows);
            std::fprintf(stderr, "Image too big for the page, no autoscaling set...\n");
            std::fprintf(stderr, "Reset autoscale flag or use scale < %g\n", z.s);
        }
    }
    if (eps->flags & EPS_MAXASPECT)
        rescale(z, cols, rows, f, W, H);

    l.scols = z.scols;
    l.srows = z.srows;
    int llx = (W - z.scols) / 2, lly = (H - z.srows) / 2;
    if (turn)
        llx -= 10;
    else
        lly += 10;
    l.llx = static_cast<float>(llx);
    l.lly = static_cast<float>(lly);
    return l;
}

}   // namespace vok::eps

extern "C" {

void eps_pageParams(EPSPtr eps, float *llx, float *lly, int *icols, int *irows, int *scols, int *srows,
                    int *turnflag)
{
    const vok::eps::Layout l = vok::eps::layout_of(eps);
    *llx = l.llx;
    *lly = l.lly;
    *icols = l.icols;
    *irows = l.irows;
    *scols = l.scols;
    *srows = l.srows;
    *turnflag = l.turnflag;
}

// i and j are kept for callers written against the old interface; the
// layout always uses the size of the image last printed.
void eps_getImageSize(EPSPtr eps, int, int, float *width, float *height)
{
    const vok::eps::Layout l = vok::eps::layout_of(eps);
    *width = static_cast<float>(l.scols / 72.0);
    *height = static_cast<float>(l.srows / 72.0);
}

void eps_getImagePos(EPSPtr eps, int, int, int *x, int *y)
{
    const vok::eps::Layout l = vok::eps::layout_of(eps);
    *x = static_cast<int>(l.llx);
    *y = static_cast<int>(l.lly);
}

}   // extern "C"
