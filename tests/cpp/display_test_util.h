// Helpers for the display-layer tests: output capture, environment
// overrides, and reply blocks for the packet recorder.
#pragma once

#include <string>
#include <vector>

#include "common/packet.h"
#include "support/capture.h"
#include "support/env.h"

namespace vok::test::display {

// A reply block of the size the request asks for: text, then NULs (a text
// as long as the block leaves no NUL in it).
inline std::vector<unsigned char> reply_block(const wire::Header &h, const std::string &text)
{
    std::vector<unsigned char> out(static_cast<size_t>(h.reply_bytes()), 0);
    for (size_t i = 0; i < text.size() && i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

}   // namespace vok::test::display
