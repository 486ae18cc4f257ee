// Byte-order helpers for the TALO reader.
#include <cstring>

#include "vok.h"

namespace {

// Reverses each group of `width` bytes from src into dst; a trailing partial
// group is copied as it is. Each group passes through a local buffer, so src
// and dst may be the same array.
void reverse_groups(const char *src, char *dst, long long nbytes, int width)
{
    char group[8];
    long long i = 0;
    for (; i + width <= nbytes; i += width) {
        std::memcpy(group, src + i, width);
        for (int k = 0; k < width; ++k)
            dst[i + k] = group[width - 1 - k];
    }
    if (i < nbytes)
        std::memmove(dst + i, src + i, nbytes - i);
}

}   // namespace

extern "C" {

int is_swapped_machine(void)
{
    const int one = 1;
    char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

void bswap2(const char *a, char *b, int nbytes)
{
    if (nbytes > 0)
        reverse_groups(a, b, nbytes, 2);
}

void bswap4(const char *a, int aoff, char *b, int boff, int nbytes)
{
    if (nbytes > 0)
        reverse_groups(a + aoff - 1, b + boff - 1, nbytes, 4);
}

void bswap8(const char *a, int aoff, char *b, int boff, int nbytes)
{
    if (nbytes > 0)
        reverse_groups(a + aoff - 1, b + boff - 1, nbytes, 8);
}

}   // extern "C"
