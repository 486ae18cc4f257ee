// The control commands: line commands from tests and scripts that queue
// keys, move the cursor, list frames and write snapshots.
#pragma once

#include <optional>
#include <string>

#include "protocol.h"
#include "snapshot.h"

namespace vok::server {

struct ControlReply {
    std::string text;   // the reply lines, the first beginning "ok" or "error"
    bool quit = false;
    // A snapshot to write: the reply comes when it is written, and text
    // is then empty.
    std::optional<SnapshotJob> snapshot;
};

// Runs one command line (without its newline).  Any line at all is
// answered; none can end the server except "quit".
ControlReply control_command(State &state, const std::string &line);

// A key as given on the control channel: one character stands for itself,
// \NNN is octal and #NNN decimal.  False when it is none of these.
bool parse_key(const std::string &text, unsigned char &key);

}   // namespace vok::server
