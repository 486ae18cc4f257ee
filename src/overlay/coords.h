// The coordinate-file reader: x y pairs of decimal reals in free format.
#pragma once

#include <string_view>

#pragma GCC visibility push(default)

namespace vok::overlay {

// Called with each position in file order.
using PositionFn = void (*)(void *context, float x, float y);

// Pairs the numbers of text in order and hands each pair to `position`.
// A word that is not a decimal number within int range, and a lone last
// number, is reported on standard error with the file name and line and
// skipped; the numbers around it are still paired.  Returns the number of
// words reported.
int read_positions(const char *name, std::string_view text, PositionFn position, void *context);

}   // namespace vok::overlay

#pragma GCC visibility pop
