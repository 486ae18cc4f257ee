#include "cursor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vok::server {

bool Cursor::press(const KeyEvent &e)
{
    if (events_.size() >= kMaxQueued)
        return false;
    x_ = e.x;
    y_ = e.y;
    last_key_ = e.key;
    events_.push_back(e);
    return true;
}

KeyEvent Cursor::take()
{
    KeyEvent e = events_.front();
    events_.pop_front();
    return e;
}

void Cursor::forget(int conn)
{
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), conn), waiters_.end());
}

int Cursor::take_waiter()
{
    int c = waiters_.front();
    waiters_.pop_front();
    return c;
}

void Cursor::format(const KeyEvent &e, unsigned char out[kReplyBytes])
{
    char *text = reinterpret_cast<char *>(out);
    std::memset(out, 0, kReplyBytes);
    int wcs = e.frame * 100 + 1;
    // The reader's " %c" skips blanks and a backslash starts the octal
    // form, so blanks, backslashes and non-printing keys all go as octal.
    if (e.key > ' ' && e.key < 0177 && e.key != '\\')
        std::snprintf(text, kReplyBytes, "%f %f %d %c", e.x, e.y, wcs, e.key);
    else
        std::snprintf(text, kReplyBytes, "%f %f %d \\%03o", e.x, e.y, wcs, e.key);
}

}   // namespace vok::server
