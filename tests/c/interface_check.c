/* A plain C program that includes vok.h and links -lvok. */
#include <string.h>
#include "vok.h"

int main(void)
{
    /* The records and constants are usable from C. */
    FBTab t = {1, 2, 512, 512};
    IMD imd;
    VOK vok;
    memset(&imd, 0, sizeof imd);
    memset(&vok, 0, sizeof vok);
    if (t.width != 512 || MAX_FBCONFIG != 128 || MAX_FRAMES != 16)
        return 1;
    if (strcmp(VOK_VERSION, "VOK V1.7 04/28/99") != 0)
        return 1;

    /* Calls that need no server. */
    if (com_setDebug(0) != 0 || com_debug != 0)
        return 1;
    if (imd_setDebug(0) != 0 || imd_debug != 0)
        return 1;
    if (imd_close(NULL) != 0)
        return 1;
    if (com_setFBConfig(-1, 1) != 0)
        return 1;
    {
        char text[] = "abc:def";
        char *pos = text;
        char field[256];
        if (imd_getstr(&pos, field, (int)sizeof field) != 4 || strcmp(field, "abc") != 0)
            return 1;
    }
    return 0;
}
