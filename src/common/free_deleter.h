// Blocks from malloc owned by a unique_ptr: buffers that may end up with a
// C caller (who releases them with free) are allocated the C way.
#pragma once

#include <cstdlib>
#include <memory>

namespace vok::common {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

template <class T = void>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}   // namespace vok::common
