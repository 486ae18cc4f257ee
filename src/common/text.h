// Texts handed in by callers: the library's 256-byte name and title
// buffers, and null strings printed as empty ones.
#pragma once

#include <cstring>

namespace vok::common {

constexpr std::size_t kTextSize = 256;

// Copies at most 255 characters and a NUL; a null source gives an empty text.
inline void copy_text(char *dst, const char *src)
{
    if (!dst)
        return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    std::size_t n = strnlen(src, kTextSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

inline const char *or_empty(const char *s)
{
    return s ? s : "";
}

}   // namespace vok::common
