// Sizes of the raster read-backs, for callers that allocate before reading.
#pragma once

#include "vok.h"

namespace vok::raster {

// The size imd_readImage will report; false when the current configuration
// cannot carry transfers.
bool image_size(const IMD *imd, int &nx, int &ny);

// The size imd_readFrameBuffer will report (the current configuration's).
bool frame_size(const IMD *imd, int &nx, int &ny);

}   // namespace vok::raster
