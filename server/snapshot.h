// Writes a frame as an RGB PNG coloured with the display colour map.
#pragma once

#include <string>

#include "frames.h"

namespace vok::server {

// The top line of the image is wire line 0.  Returns an empty text on
// success, else what went wrong.
std::string write_snapshot(const Frame &frame, const std::string &path);

}  // namespace vok::server
