// Carries out the commands of the wire protocol against the frame store
// and the cursor.
#pragma once

#include "cursor.h"
#include "decoder.h"
#include "frames.h"
#include "outbuf.h"

namespace vok::server {

struct State {
    FrameStore frames;
    Cursor cursor;
};

enum class Outcome {
    done,          // replies, if any, are in the output buffer
    wait_for_key   // a plain cursor read with no key queued: registered as waiter
};

Outcome execute(State &state, int conn, const Packet &p, OutBuffer &out);

// Answers the first waiting readers with the queued keys; calls
// deliver(conn, event) for each pair.
template <class Deliver>
void deliver_keys(Cursor &cursor, Deliver &&deliver)
{
    while (cursor.pending() && cursor.has_waiter()) {
        int conn = cursor.take_waiter();
        if (deliver(conn, cursor.front()))
            cursor.take();
    }
}

}   // namespace vok::server
