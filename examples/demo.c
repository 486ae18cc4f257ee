/*
 * demo.c -- show a synthetic sky on a display server with vok.
 *
 * Makes a 512x512 float image (sky noise on a gradient, a few stars and a
 * galaxy), displays it in frame 1 with the zscale range and an automatically
 * chosen frame buffer, then reads the frame back and, given a second file
 * name, saves it as an EPS page.  It also saves the sky as a FITS file and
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

static void add_star(float *pix, double x0, double y0, double flux, double sigma)
{
    int r = (int)(5 * sigma) + 1;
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
#define CARD(...) (snprintf(card, sizeof card, __VA_ARGS__), \
                   memcpy(header + 80 * ncards++, card, strlen(card)))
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
