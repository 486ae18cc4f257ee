/*
 * demo.c -- show a synthetic sky on a display server with vok.
 *
 * Makes a 512x512 float image (sky noise on a gradient, a few stars and a
 * galaxy), displays it in frame 1 with the zscale range and an automatically
 * chosen frame buffer, marks the stars, labels the galaxy and draws overlay
 * markers, then reads the frame back and, given a second file name, saves
 * it as an EPS page.  It also saves the sky as a FITS file and
 * shows that file in frame 2.
 *
 *   cc demo.c -o demo -lvok -lm
 *   DORNDEV=unix:/tmp/.DORN1000 ./demo [FITS-FILE [EPS-FILE]]
 *
 * With DORNDEV unset, vok looks for the server on the per-user socket.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vok.h"

#define NX 512
#define NY 512

/* A small reproducible generator, so every run draws the same sky. */
static unsigned long long seed = 88172645463325252ULL;

static double uniform(void)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return ((seed >> 11) + 0.5) / 9007199254740992.0;
}

static double gaussian(void)
{
    return sqrt(-2.0 * log(uniform())) * cos(6.283185307179586 * uniform());
}

/* Where the stars went, for their coordinate file. */
static double star_x[64], star_y[64];
static int nstars;

static void add_star(float *pix, double x0, double y0, double flux, double sigma)
{
    int r = (int)(5 * sigma) + 1;
    if (nstars < 64) {
        star_x[nstars] = x0;
        star_y[nstars++] = y0;
    }
    for (int y = (int)y0 - r; y <= (int)y0 + r; y++)
        for (int x = (int)x0 - r; x <= (int)x0 + r; x++) {
            if (x < 0 || x >= NX || y < 0 || y >= NY)
                continue;
            double d2 = (x - x0) * (x - x0) + (y - y0) * (y - y0);
            pix[y * NX + x] += (float)(flux * exp(-d2 / (2 * sigma * sigma)));
        }
}

/* An inclined exponential disc with a bright bulge. */
static void add_galaxy(float *pix, double x0, double y0, double angle, double axis_ratio)
{
    double c = cos(angle), s = sin(angle);
    for (int y = 0; y < NY; y++)
        for (int x = 0; x < NX; x++) {
            double u = (x - x0) * c + (y - y0) * s;
            double v = (-(x - x0) * s + (y - y0) * c) / axis_ratio;
            double r = sqrt(u * u + v * v);
            pix[y * NX + x] += (float)(900 * exp(-r / 18) + 2500 * exp(-pow(r / 3, 0.5) * 3));
        }
}

/* A minimal FITS file: one header block, big-endian IEEE floats. */
static int write_fits(const char *path, const float *pix, const char *object)
{
    char header[2880];
    char card[81];
    int ncards = 0;
    memset(header, ' ', sizeof header);
#define CARD(...) \
    (snprintf(card, sizeof card, __VA_ARGS__), memcpy(header + 80 * ncards++, card, strlen(card)))
    CARD("SIMPLE  = %20s", "T");
    CARD("BITPIX  = %20d", -32);
    CARD("NAXIS   = %20d", 2);
    CARD("NAXIS1  = %20d", NX);
    CARD("NAXIS2  = %20d", NY);
    CARD("OBJECT  = '%s'", object);
    CARD("END");
#undef CARD
    FILE *fp = fopen(path, "wb");
    if (fp == NULL)
        return 1;
    int ok = fwrite(header, 1, sizeof header, fp) == sizeof header;
    for (long k = 0; ok && k < (long)NX * NY; k++) {
        unsigned int u;
        memcpy(&u, &pix[k], 4);
        unsigned char be[4] = {u >> 24, u >> 16, u >> 8, u};
        ok = fwrite(be, 1, 4, fp) == 4;
    }
    static const char zeros[2880];
    long tail = (2880 - (4L * NX * NY) % 2880) % 2880;
    ok = ok && fwrite(zeros, 1, tail, fp) == (size_t)tail;
    return (fclose(fp) != 0 || !ok) ? 1 : 0;
}

/* Markers on frame 1: a circle round the galaxy, elliptical annuli along
 * its disc, a dashed box, a hollow line and a filled polygon.  One more
 * circle is drawn and then deleted by position, which restores the pixels
 * under it.  Returns 0, or 1 when a marker could not be drawn. */
static int draw_markers(VOKPtr vok)
{
    int xs[] = {400, 470, 490, 440, 395}, ys[] = {390, 380, 450, 490, 460};
    int status = 0;

    vok_setFrame(vok, 1);
    status |= vok_markCircle(vok, 300, 221, 70, 0, C_GREEN);
    vok_setLineWidth(vok, 2);
    status |= vok_markEllipAnnuli(vok, 300, 221, 36, 16, 34.4f, 2, 9, C_CYAN);
    vok_setLineStyle(vok, L_DASHED);
    status |= vok_markBox(vok, 40, 330, 200, 470, 0, C_YELLOW);
    vok_setLineStyle(vok, L_HOLLOW);
    vok_setLineWidth(vok, 1);
    status |= vok_markLine(vok, 60, 60, 240, 160, C_RED);
    vok_setLineStyle(vok, L_SOLID);
    status |= vok_markPolygon(vok, xs, ys, 5, 1, C_MAGENTA);
    status |= vok_markCircle(vok, 430, 110, 30, 1, C_ORANGE);
    if (status != 0)
        return 1;
    /* The orange disc is the marker nearest to its centre. */
    if (vok_deleteMark(vok, 430, 110) != 0)
        return 1;
    int n = 0;
    for (MarkerPtr m = DLHead[0]; m != NULL; m = m->next)
        n++;
    printf("demo: drew 6 markers on frame 1, deleted the one at (430,110); %d markers remain there\n", n);
    return 0;
}

/*
 * Labels on the displayed sky: the stars from a coordinate file as numbered
 * circles, the galaxy named in times, and a title with a Greek letter and a
 * superscript.  Marker rows count from 1 (array row y is image row y + 1).
 */
static int label_sky(VOKPtr vok, const char *fits)
{
    char coords[1024];
    size_t n = strlen(fits);
    if (n > 5 && strcmp(fits + n - 5, ".fits") == 0)
        n -= 5;
    snprintf(coords, sizeof coords, "%.*s-stars.txt", (int)n, fits);
    FILE *fp = fopen(coords, "w");
    if (fp == NULL)
        return 1;
    for (int i = 0; i < nstars; i++)
        fprintf(fp, "%.2f %.2f\n", star_x[i], star_y[i] + 1);
    if (fclose(fp) != 0)
        return 1;
    vok_setFont(vok, F_ROMAN);
    if (vok_markCoordsFile(vok, coords, M_CIRCLE, 13, C_GREEN, 1) != 0)
        return 1;
    vok_setFont(vok, F_TIMES);
    vok_setTextWidth(vok, 2);
    int status = vok_markText(vok, 335, 175, "galaxy NGC 42", 1.4f, 0, C_YELLOW);
    vok_setFont(vok, F_ROMAN);
    status |=
        vok_markText(vok, 16, 478, "Synthetic sky: H\\fU\\fGa\\fP\\fD at \\fGl\\fP 656 nm", 1.6f, 0, C_WHITE);
    vok_setTextWidth(vok, 1);
    printf("demo: marked %d stars from %s, labelled the galaxy and the sky\n", nstars, coords);
    return status;
}

int main(int argc, char **argv)
{
    const char *fits = argc > 1 ? argv[1] : "vok-demo.fits";
    const char *eps = argc > 2 ? argv[2] : NULL;
    float *pix = malloc(sizeof(float) * NX * NY);
    if (pix == NULL)
        return 1;

    for (int y = 0; y < NY; y++)
        for (int x = 0; x < NX; x++)
            pix[y * NX + x] = (float)(1000 + 0.15 * x + 0.08 * y + 12 * gaussian());
    for (int i = 0; i < 40; i++)
        add_star(pix, uniform() * NX, uniform() * NY, 50 + 3000 * pow(uniform(), 3), 1.2 + uniform());
    add_galaxy(pix, 300, 220, 0.6, 0.45);
    /* Saved before the display, which scales pix in place. */
    if (write_fits(fits, pix, "synthetic sky") != 0) {
        fprintf(stderr, "demo: cannot write %s\n", fits);
        free(pix);
        return 1;
    }

    VOKPtr vok = vok_open(NULL); /* DORNDEV, else the per-user socket */
    if (vok == NULL) {
        free(pix);
        return 1;
    }
    vok_setName(vok, "synthetic");
    vok_setTitle(vok, "vok demo sky");

    /* Scales pix in place to display values, picks the frame buffer. */
    if (vok_displayPix(vok, pix, NX, NY, -32, 1, FB_AUTO, 1) != 0) {
        fprintf(stderr, "demo: display failed\n");
        vok_close(vok);
        free(pix);
        return 1;
    }
    float z1, z2;
    vok_getZScale(vok, &z1, &z2);
    printf("demo: displayed %dx%d float image in frame 1, zscale range %g to %g\n", NX, NY, z1, z2);
    if (label_sky(vok, fits) != 0) {
        fprintf(stderr, "demo: labelling the sky failed\n");
        vok_close(vok);
        free(pix);
        return 1;
    }

    if (draw_markers(vok) != 0) {
        fprintf(stderr, "demo: drawing the markers failed\n");
        vok_close(vok);
        free(pix);
        return 1;
    }

    unsigned char *fb = NULL; /* allocated by vok, freed by us */
    int w, h;
    if (vok_readFrameBuffer(vok, &fb, &w, &h) != 0) {
        fprintf(stderr, "demo: reading the frame back failed\n");
        vok_close(vok);
        free(pix);
        return 1;
    }
    long sum = 0;
    int lo = 255, hi = 0;
    for (long k = 0; k < (long)w * h; k++) {
        sum += fb[k];
        lo = fb[k] < lo ? fb[k] : lo;
        hi = fb[k] > hi ? fb[k] : hi;
    }
    printf("demo: read back %dx%d frame buffer, display values %d to %d, mean %.1f\n", w, h, lo, hi,
           (double)sum / ((double)w * h));

    /* An EPS page of frame 1 with axes, colour bar, label and footer.  The
     * label is the handle's image name, which vok_setWCS gives it: the frame's
     * own WCS, read back and set again, names it. */
    if (eps != NULL) {
        char name[256], title[256];
        float a, b, c, d, tx, ty, wz1, wz2;
        int zt;
        if (vok_getWCS(vok, name, title, &a, &b, &c, &d, &tx, &ty, &wz1, &wz2, &zt) == 0)
            vok_setWCS(vok, name, title, a, b, c, d, tx, ty, wz1, wz2, zt);
        /* Refuses an existing file; leaves fb upside down. */
        if (vok_printPixToFile(vok, eps, fb, w, h, 1) != 0) {
            fprintf(stderr, "demo: cannot save the EPS page %s\n", eps);
            free(fb);
            vok_close(vok);
            free(pix);
            return 1;
        }
        printf("demo: frame 1 saved as an EPS page in %s\n", eps);
    }

    free(fb);

    /* The same sky from its file: the reader names the frame after it. */
    if (vok_displayFITS(vok, (char *)fits, 2, FB_AUTO, 1) != 0) {
        fprintf(stderr, "demo: displaying %s failed\n", fits);
        vok_close(vok);
        free(pix);
        return 1;
    }
    printf("demo: displayed FITS file %s in frame 2\n", fits);

    vok_close(vok);
    free(pix);
    return 0;
}
