// The control channel: line commands from tests and scripts that queue
// keys, move the cursor, list frames and write snapshots.
#pragma once

#include <string>

#include "protocol.h"

namespace vok::server {

// Runs one command line (without its newline); returns the reply, one or
// more lines, the first beginning "ok" or "error".  Sets quit on "quit".
std::string control_command(State &state, const std::string &line, bool &quit);

// A key as given on the control channel: one character stands for itself,
// \NNN is octal and #NNN decimal.  False when it is none of these.
bool parse_key(const std::string &text, unsigned char &key);

}  // namespace vok::server
