// Fuzzes vok-server's packet decoder and the commands it hands on: the
// input arrives in pieces, as from a socket, and every whole packet runs
// against a frame store and cursor, as the event loop runs them.  The
// first byte of the input picks the piece size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cursor.h"
#include "decoder.h"
#include "frames.h"
#include "protocol.h"
#include "vok.h"

using namespace vok::server;

namespace {

// Small frames, so a run stays fast, of sizes that leave no line whole in
// a block and some that do; a 1-pixel-wide one and the widest.
const FBTab *const *table()
{
    static FBTab entries[MAX_FBCONFIG];
    static const FBTab *ptrs[MAX_FBCONFIG];
    for (int i = 0; i < MAX_FBCONFIG; ++i) {
        static const int widths[] = {64, 1, 100, 16384, 33, 512};
        static const int heights[] = {32, 7, 3, 2, 65, 1};
        entries[i] = FBTab{i + 1, 2, widths[i % 6], heights[i % 6]};
        ptrs[i] = &entries[i];
    }
    return ptrs;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0]) * 61 + 1;
    ++data;
    --size;
    State state{FrameStore(table()), Cursor()};
    Decoder decoder;
    OutBuffer out;
    size_t at = 0;
    while (at < size) {
        std::span<unsigned char> room = decoder.space();
        if (room.size() < Decoder::kMaxPacket)
            std::abort();   // the decoder promised room for a whole packet
        const size_t n = std::min(std::min(room.size(), piece), size - at);
        std::memcpy(room.data(), data + at, n);
        decoder.commit(n);
        at += n;
        for (;;) {
            Packet p;
            Decoder::Status st = decoder.next(p);
            if (st == Decoder::Status::need_more)
                break;
            if (st != Decoder::Status::packet)
                return 0;   // the server drops the client here
            if (p.payload.size() != size_t(p.header.payload_bytes()))
                std::abort();
            const size_t before = out.size();
            if (execute(state, 1, p, out) == Outcome::wait_for_key) {
                // A key arrives: the waiting read is answered.
                state.cursor.press(KeyEvent{1, 2, 1, 'q'});
                deliver_keys(state.cursor, [&](int, const KeyEvent &e) {
                    Cursor::format(e, out.grow(Cursor::kReplyBytes));
                    return true;
                });
            } else if (out.size() - before != size_t(p.header.reply_bytes())) {
                std::abort();   // a read's answer is exactly the size it asks for
            }
            if (out.size() > (1u << 20))
                out.clear();
        }
    }
    return 0;
}
