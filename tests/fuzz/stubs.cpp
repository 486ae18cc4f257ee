// The reader fuzzers link the reader sources alone; the client calls the
// file displays make are not reached from the fuzzed paths.  vok.h is not
// included: C names carry no types, so these stand-ins need not follow
// every change of its signatures.
extern "C" {
int vok_debug = 0;
int vok_setTitle(void *, const char *)
{
    return 1;
}
int vok_setName(void *, const char *)
{
    return 1;
}
int vok_displayPix(void *, void *, int, int, int, int, int, int)
{
    return 1;
}
}
