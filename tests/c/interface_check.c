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
    return 0;
}
