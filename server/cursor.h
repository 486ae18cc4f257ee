// The image cursor: its position, the last key, the key events queued by
// the control channel and the connections blocked in a cursor read.
#pragma once

#include <cstddef>
#include <deque>

namespace vok::server {

struct KeyEvent {
    float x = 0, y = 0;
    int frame = 1;
    unsigned char key = 0;
};

class Cursor {
public:
    static constexpr size_t kMaxQueued = 1024;
    static constexpr size_t kReplyBytes = 160;

    // The sampled answer: where the cursor is now, in `frame`.
    KeyEvent now(int frame) const { return KeyEvent{x_, y_, frame, last_key_}; }
    void move(float x, float y) { x_ = x, y_ = y; }

    // A key pressed at (x, y): the cursor goes there; the event waits for a
    // plain cursor read.  False when the queue is full.
    bool press(const KeyEvent &e);
    bool pending() const { return !events_.empty(); }
    KeyEvent take();
    const KeyEvent &front() const { return events_.front(); }

    // Blocked readers, first come first served.
    void wait(int conn) { waiters_.push_back(conn); }
    void forget(int conn);
    bool has_waiter() const { return !waiters_.empty(); }
    int take_waiter();

    // The 160-byte reply block for an event.
    static void format(const KeyEvent &e, unsigned char out[kReplyBytes]);

private:
    float x_ = 0, y_ = 0;
    unsigned char last_key_ = 0;
    std::deque<KeyEvent> events_;
    std::deque<int> waiters_;
};

}   // namespace vok::server
