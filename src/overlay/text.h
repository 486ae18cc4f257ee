// What the text, point-label and coordinate-file code share inside the
// overlay layer.
#pragma once

#include "overlay/draw.h"

#pragma GCC visibility push(default)

namespace vok::overlay {

// A C cast's truncation toward zero that saturates (NaN gives 0) instead of
// overflowing: coordinates from any size or angle stay well inside int.
int trunc_int(double v);

// Pixels at text size s: the roman advance cw and the character height ch.
int roman_advance(float size);
int char_height(float size);

// The rectangle of a text marker at (x, y), wide enough to show an
// overflowing size as out of range.
Rect text_rectangle(int x, int y, const char *str, float size, float angle, int font);

}   // namespace vok::overlay

#pragma GCC visibility pop
