/*
 * Formats messages into a 1024-byte buffer, cutting longer text at 1023 characters, and prints
 * them to stderr under a fixed prefix; command messages are dropped unless verbose is set.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace vok::server {

bool verbose = false;

namespace {

void emit(const char *fmt, va_list ap)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, fmt, ap);
    std::fprintf(stderr, "vok-server: %s\n", line);
}

}   // namespace

void log_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(fmt, ap);
    va_end(ap);
}

void log_command(const char *fmt, ...)
{
    if (!verbose)
        return;
    va_list ap;
    va_start(ap, fmt);
    emit(fmt, ap);
    va_end(ap);
}

}   // namespace vok::server
