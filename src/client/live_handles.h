// The handles vok_open has returned and vok_close has not yet freed, so
// calls that must not touch a dead handle can refuse it.
#pragma once

#include "vok.h"

namespace vok::client {

void handle_opened(const VOK *vok);
void handle_closed(const VOK *vok);
bool handle_is_open(const VOK *vok);

}   // namespace vok::client
