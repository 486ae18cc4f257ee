/* A C user's first program: show a 600x400 ramp with the configuration the
 * table chooses, read it back and compare.  Exit status 0 when the server
 * holds exactly what was sent. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vok.h>

int main(int argc, char **argv)
{
    enum { NX = 600, NY = 400 };
    static unsigned char pix[NX * NY];
    unsigned char *back = NULL;
    int nx = 0, ny = 0, x, y, fb, status = 1;
    VOKPtr vok;

    if (argc != 2) {
        fprintf(stderr, "usage: show DEVICE\n");
        return 2;
    }
    vok = vok_open(argv[1]);
    if (!vok)
        return 1;
    for (y = 0; y < NY; y++)
        for (x = 0; x < NX; x++)
            pix[y * NX + x] = (unsigned char)(1 + (x + 3 * y) % 200);
    if (vok_displayPix(vok, pix, NX, NY, 8, 1, FB_AUTO, 0) == 0 && vok_readImage(vok, &back, &nx, &ny) == 0 &&
        nx == NX && ny == NY && memcmp(back, pix, sizeof pix) == 0)
        status = 0;
    vok_getFBConfig(vok, &fb, NULL, NULL, NULL);
    printf("config %d\n", fb);
    free(back);
    vok_close(vok);
    return status;
}
