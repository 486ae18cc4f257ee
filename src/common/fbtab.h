// The frame-buffer configuration table and its file.  Shared by the
// library's connections and by vok-server, so both read the same file the
// same way.  The debug level is passed in: the server has no imd_debug.
#pragma once

#include <cstdio>

#include "vok.h"

namespace vok::fbtab {

// The frame sizes a transfer can carry: a block of 16384 bytes holds at least
// one whole line, and wire line numbers and image extents are 16-bit signed.
// The loader refuses lines outside them, so a table never holds a size that
// would fail every display.
inline constexpr int kMinWidth = 2;
inline constexpr int kMaxWidth = 16384;
inline constexpr int kMaxHeight = 32767;

// Every slot gets the built-in entry: its own number, 2 frames, 512x512.
// The slots must already point at allocated FBTab records.
void fill_builtin(FBTab *const slots[MAX_FBCONFIG]);

// Reads configuration lines from an open stream into the slots.
void read_stream(FBTab *const slots[MAX_FBCONFIG], std::FILE *fp, int debug);

// Fills the built-in table, then finds the file (dornrc, DORNRC,
// $HOME/.dornrc, /usr/local/lib/dornrc) and reads it.  0 when a file was
// read, 1 when none was found (the built-in table stays).
int load(FBTab *const slots[MAX_FBCONFIG], int debug);

// As load(), but from the named file only.  0 when it was read, 1 when it
// could not be opened (the built-in table stays).
int load_path(FBTab *const slots[MAX_FBCONFIG], const char *path, int debug);

}   // namespace vok::fbtab
