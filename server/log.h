// Diagnostics of vok-server: errors always, one line per command with -v.
// Everything goes to stderr; stdout carries only the ready line.
#pragma once

namespace vok::server {

extern bool verbose;

[[gnu::format(printf, 1, 2)]] void log_error(const char *fmt, ...);
[[gnu::format(printf, 1, 2)]] void log_command(const char *fmt, ...);

}   // namespace vok::server
