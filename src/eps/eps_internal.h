// What the EPS writer's files share: the line buffer's size and PostScript
// string escaping.
#pragma once

#include <cstdio>
#include <string>

#include "vok.h"

namespace vok::eps {

// The line buffer holds 8192 characters and a NUL.  It is written out as
// soon as, after a line's newline, it holds more than kFlushAt characters,
// so one more line of 72 digits and its newline always fits.
constexpr int kLineBufSize = 8193;
constexpr int kFlushAt = 8119;

// The text with every backslash and parenthesis escaped, for use inside a
// PostScript string literal.
std::string escaped(const char *text);

// Grey level of a colour, as the pages and their colour bars compute it.
constexpr int gray_of(int r, int g, int b)
{
    return (11 * r + 16 * g + 5 * b) >> 5;
}

struct Layout {
    float llx = 0, lly = 0;
    int icols = 0, irows = 0, scols = 0, srows = 0, turnflag = 0;
};
Layout layout_of(EPSPtr eps);

}   // namespace vok::eps
