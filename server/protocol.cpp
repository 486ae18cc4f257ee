/*
 * Carries out one decoded packet at a time against the frame store and the cursor. execute()
 * chooses a handler by subunit and read bit, and replies are appended to the connection's output
 * buffer. The one read that may end without a reply is a plain cursor read: its connection is
 * registered as a waiter, to be answered later through deliver_keys().
 */
#include "protocol.h"

#include <algorithm>
#include <cstring>

#include "log.h"

namespace vok::server {

namespace {

using wire::Header;

void read_memory(State &s, int conn, const Header &h, OutBuffer &out)
{
    size_t n = static_cast<size_t>(h.reply_bytes());
    log_command("client %d: read frames=%#06x x=%u y=%u bytes=%zu", conn, h.z, h.x, h.y, n);
    // grow() hands out uninitialised space that already counts as queued output, so all n bytes
    // have to be filled.
    s.frames.read(h.z, h.x, h.y, out.grow(n), n);
}

void write_memory(State &s, int conn, const Header &h, std::span<const unsigned char> data)
{
    log_command("client %d: write frames=%#06x x=%u y=%u bytes=%zu", conn, h.z, h.x, h.y, data.size());
    s.frames.write(h.z, h.x, h.y, data.data(), data.size());
}

void erase(State &s, int conn, const Header &h)
{
    // tid carries the configuration minus one.
    int config = std::min<int>(h.tid, MAX_FBCONFIG - 1) + 1;
    log_command("client %d: erase frames=%#06x config=%d", conn, h.z, config);
    s.frames.erase(h.z, config);
}

void write_wcs(State &s, int conn, const Header &h, std::span<const unsigned char> text)
{
    // Here t carries the configuration minus one, as tid does for an erase: 0 means configuration
    // 1, and values past the end are held at MAX_FBCONFIG.
    int config = std::min<int>(h.t, MAX_FBCONFIG - 1) + 1;
    log_command("client %d: wcs write frames=%#06x config=%d bytes=%zu", conn, h.z, config, text.size());
    s.frames.set_wcs(h.z, config, reinterpret_cast<const char *>(text.data()), text.size());
}

void read_wcs(State &s, int conn, const Header &h, OutBuffer &out)
{
    log_command("client %d: wcs read frames=%#06x", conn, h.z);
    s.frames.wcs_block(h.z, out.grow(wire::kWCSReply));
}

Outcome read_cursor(State &s, int conn, const Header &h, OutBuffer &out)
{
    // The packed form samples the cursor and is answered at once, with no wait for a key.
    if (h.tid & wire::kPacked) {
        log_command("client %d: cursor read (sampled)", conn);
        Cursor::format(s.cursor.now(s.frames.displayed()), out.grow(Cursor::kReplyBytes));
        return Outcome::done;
    }
    log_command("client %d: cursor read (waits for a key)", conn);
    // A queued key is handed over directly only when nobody is waiting; otherwise this reader
    // would overtake those registered before it.
    if (s.cursor.pending() && !s.cursor.has_waiter()) {
        Cursor::format(s.cursor.take(), out.grow(Cursor::kReplyBytes));
        return Outcome::done;
    }
    s.cursor.wait(conn);
    return Outcome::wait_for_key;
}

void set_cursor(State &s, int conn, const Header &h)
{
    // Coordinates are signed on this path: 0xFFFF becomes -1.
    auto x = static_cast<int16_t>(h.x), y = static_cast<int16_t>(h.y);
    log_command("client %d: cursor set x=%d y=%d", conn, x, y);
    s.cursor.move(x, y);
}

void select_frame(State &s, int conn, std::span<const unsigned char> data)
{
    // A payload shorter than two bytes leaves the mask empty, which changes nothing. memcpy() is
    // used because the payload need not be aligned for a uint16_t.
    uint16_t mask = 0;
    if (data.size() >= 2)
        std::memcpy(&mask, data.data(), 2);
    int frame = FrameStore::lowest(mask);
    log_command("client %d: frame select mask=%#06x frame=%d", conn, mask, frame);
    // An empty mask names no frame: the display stays as it is.
    if (frame)
        s.frames.select(frame);
}

// A read the server has no data for still gets its bytes, so the client
// is never left waiting.
void read_other(State &s, int conn, const Header &h, OutBuffer &out)
{
    size_t n = static_cast<size_t>(h.reply_bytes());
    log_command("client %d: read of subunit %#o answered with %zu zero bytes", conn, h.subunit, n);
    unsigned char *at = out.grow(n);
    std::memset(at, 0, n);
    if (h.subunit == wire::kFrameSelect && n >= 2) {
        // Frames count from 1 and mask bits from 0, so displayed frame 3 is reported as 0x0004.
        uint16_t mask = static_cast<uint16_t>(1u << (s.frames.displayed() - 1));
        std::memcpy(at, &mask, 2);
    }
}

}   // namespace

Outcome execute(State &s, int conn, const Packet &p, OutBuffer &out)
{
    const Header &h = p.header;
    const bool read = h.tid & wire::kRead;
    switch (h.subunit) {
    case wire::kMemory:
        if (read)
            read_memory(s, conn, h, out);
        else
            write_memory(s, conn, h, p.payload);
        return Outcome::done;
    case wire::kErase:
        // Leaving the switch by break leads to read_other() below, which sends the zero-filled
        // reply; the other cases return from inside it.
        if (read)
            break;
        erase(s, conn, h);
        return Outcome::done;
    case wire::kWCS:
        if (read)
            read_wcs(s, conn, h, out);
        else
            write_wcs(s, conn, h, p.payload);
        return Outcome::done;
    case wire::kCursor:
        if (read)
            return read_cursor(s, conn, h, out);
        set_cursor(s, conn, h);
        return Outcome::done;
    case wire::kFrameSelect:
        if (read)
            break;
        select_frame(s, conn, p.payload);
        return Outcome::done;
    default:
        if (read)
            break;
        log_command("client %d: subunit %#o ignored (%zu bytes)", conn, h.subunit, p.payload.size());
        return Outcome::done;
    }
    read_other(s, conn, h, out);
    return Outcome::done;
}

}   // namespace vok::server
