// The reader fuzzers link the reader sources alone; the client calls the
// file displays make are not reached from the fuzzed paths.
#include "vok.h"

extern "C" {
int vok_debug = 0;
int vok_setTitle(VOKPtr, const char *) { return 1; }
int vok_setName(VOKPtr, const char *) { return 1; }
int vok_displayPix(VOKPtr, void *, int, int, int, int, int, int) { return 1; }
}
