// The set of open client handles.  Process-wide and unlocked like the rest
// of the library's state: a handle is used from one thread at a time.
#include "client/live_handles.h"

#include <unordered_set>

namespace vok::client {

namespace {

std::unordered_set<const VOK *> &open_handles()
{
    static std::unordered_set<const VOK *> handles;
    return handles;
}

}   // namespace

void handle_opened(const VOK *vok)
{
    if (vok)
        open_handles().insert(vok);
}

void handle_closed(const VOK *vok)
{
    open_handles().erase(vok);
}

bool handle_is_open(const VOK *vok)
{
    return vok && open_handles().count(vok) != 0;
}

}   // namespace vok::client
