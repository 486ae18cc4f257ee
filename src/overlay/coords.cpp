// The coordinate-file reader: decimal reals in free format, paired in order.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "overlay/coords.h"

namespace vok::overlay {

namespace {

bool is_space(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool decimal_char(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-';
}

// A decimal real (sign, digits, fraction, exponent) filling the whole word
// and usable as a pixel coordinate.  No hexadecimal, inf or nan.
bool parse_number(std::string_view word, float &value)
{
    for (char ch : word)
        if (!decimal_char(ch))
            return false;
    const char *first = word.data(), *last = word.data() + word.size();
    if (first != last && *first == '+')
        first++;   // from_chars takes no plus sign
    if (first == last || *first == '+')
        return false;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last)
        return false;
    // Rounded to the pixel as an int, so held within its range.
    return std::fabs(value) < 2.0e9f;
}

}   // namespace

int read_positions(const char *name, std::string_view text, PositionFn position, void *context)
{
    int reported = 0, line = 1, pending_line = 0;
    float pending = 0;
    bool have_pending = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            if (text[i] == '\n')
                line++;
            i++;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !is_space(text[j]))
            j++;
        const std::string_view word = text.substr(i, j - i);
        i = j;
        float value;
        if (!parse_number(word, value)) {
            std::fprintf(stderr, "%s:%d: '%.*s' is not a coordinate, skipped.\n", name, line,
                         static_cast<int>(word.size() > 40 ? 40 : word.size()), word.data());
            reported++;
            continue;
        }
        if (!have_pending) {
            pending = value;
            pending_line = line;
            have_pending = true;
            continue;
        }
        have_pending = false;
        position(context, pending, value);
    }
    if (have_pending) {
        std::fprintf(stderr, "%s:%d: lone number %g at the end, ignored.\n", name, pending_line, pending);
        reported++;
    }
    return reported;
}

}   // namespace vok::overlay
