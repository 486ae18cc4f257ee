// Option parsing the commands share: whole decimal numbers in a range, and
// the one-line failure message with the command's name in front.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vok::cli {

// True, with *out set, when text is a whole decimal number in lo..hi.
inline bool parse_int(const char *text, long lo, long hi, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// True when --help stands among the arguments before a "--", so that it
// answers whatever else is given.
inline bool asks_for_help(int argc, char **argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

// Prints "COMMAND: " and fmt with arg on stderr; returns the exit status 1.
inline int fail(const char *command, const char *fmt, const char *arg)
{
    std::fprintf(stderr, "%s: ", command);
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n");
    return 1;
}

}   // namespace vok::cli
