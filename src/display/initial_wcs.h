// The world coordinate system a new connection and a new client handle
// start from: pixel coordinates of a 512-line frame, y running down, and
// the byte range 0..255. Both records carry it, so both take it from here.
#pragma once

namespace vok::wcs {

template <class Record>
inline void set_initial(Record &r)
{
    r.a = 1.0f;
    r.b = 0.0f;
    r.c = 0.0f;
    r.d = -1.0f;
    r.tx = 1.0f;
    r.ty = 512.0f;
    r.z1 = 0.0f;
    r.z2 = 255.0f;
}

}   // namespace vok::wcs
