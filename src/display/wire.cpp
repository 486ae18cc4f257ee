// The wire layer: packet headers and the commands of the display-server
// protocol, over whatever descriptors the connection hands in.

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/packet.h"
#include "display/block_reads.h"
#include "vok.h"

int com_debug = 0;

namespace {

namespace wire = vok::wire;

// Current frame and configuration, shared by every connection.
int frame = 1;
int fbconfig = 1;

// Largest transfer a 16-bit byte count can announce.
constexpr int kMaxTransfer = 32768;
constexpr int kWCSBlock = wire::kWCSReply;
constexpr int kCursorBlock = wire::kCursorReply;

int clamp_frame(int f)
{
    return f < 1 ? 1 : f > MAX_FRAMES ? MAX_FRAMES : f;
}

int frame_mask()
{
    return 1 << (frame - 1);
}

// writev on a descriptor that is not a socket (a fifo): SIGPIPE is blocked
// for this thread around the call and a SIGPIPE the call raised is
// consumed, so the caller's disposition is never in play.  A blocked
// writev that moved some bytes before the reader went away returns that
// count with SIGPIPE pending, so the check is on what is pending, not on
// the result.
ssize_t write_quietly(int fd, const iovec *iov, int n)
{
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE);

    ssize_t r = writev(fd, iov, n);
    int err = errno;
    if (!was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return r;
}

ssize_t write_iov(int fd, iovec *iov, int n)
{
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(n);
    ssize_t r = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (r < 0 && errno == ENOTSOCK)
        r = write_quietly(fd, iov, n);
    return r;
}

// Sends a header and the bytes that follow it; returns how many of the
// 16 + n bytes went out.  A write that moves nothing ends it (an
// interrupted write included).
size_t com_write(int fd, const unsigned char *head, size_t nhead, const unsigned char *data, size_t n)
{
    const size_t total = nhead + n;
    size_t done = 0;
    while (done < total) {
        iovec iov[2];
        int cnt = 0;
        if (done < nhead) {
            iov[cnt++] = {const_cast<unsigned char *>(head) + done, nhead - done};
            if (n > 0)
                iov[cnt++] = {const_cast<unsigned char *>(data), n};
        } else {
            iov[cnt++] = {const_cast<unsigned char *>(data) + (done - nhead), total - done};
        }
        ssize_t w = write_iov(fd, iov, cnt);
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    return done;
}

// Receives up to n bytes; got tells how many came before end of stream.
int com_read(int fd, unsigned char *buf, size_t n, size_t *got)
{
    *got = 0;
    while (*got < n) {
        ssize_t r = read(fd, buf + *got, n - *got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (r == 0)
            break;
        *got += static_cast<size_t>(r);
    }
    return 0;
}

enum class Sent { Ok, HeaderFailed, DataFailed };

void trace_header(const wire::Header &h)
{
    if (!com_debug)
        return;
    int nbytes = (h.tid & wire::kPacked) ? -h.count : -2 * h.count;
    std::printf("subunit=%06o tid=%06o nbytes=%7d x=%05o y=%05o z=%05o t=%05o\n",
                static_cast<unsigned>(h.subunit & 077),
                static_cast<unsigned>(static_cast<int>(static_cast<int16_t>(h.tid))), nbytes,
                static_cast<unsigned>(h.x), static_cast<unsigned>(h.y), static_cast<unsigned>(h.z),
                static_cast<unsigned>(h.t));
    std::fflush(stdout);
}

// Builds, traces and sends one header, with the data that follows it in
// the same write.
Sent com_whdr(int fd, int tid, int subunit, int count, int x, int y, int z, int t,
              const unsigned char *data = nullptr, size_t n = 0)
{
    const wire::Header h = wire::make_header(tid, subunit, count, x, y, z, t);
    trace_header(h);
    unsigned char raw[wire::kHeaderBytes];
    h.encode(raw);
    size_t out = com_write(fd, raw, sizeof raw, data, n);
    if (out < sizeof raw)
        return Sent::HeaderFailed;
    if (out < sizeof raw + n)
        return Sent::DataFailed;
    return Sent::Ok;
}

void trace_error(const char *line)
{
    if (com_debug > 1)
        std::fputs(line, stdout);
}

// Reports a send failure with the operation's messages; 0 when all went out.
int report(Sent s, const char *header_msg, const char *data_msg)
{
    if (s == Sent::HeaderFailed) {
        trace_error(header_msg);
        return 1;
    }
    if (s == Sent::DataFailed) {
        trace_error(data_msg);
        return 1;
    }
    return 0;
}

}   // namespace

namespace vok::wire {

size_t send_read_requests(int fdout, const ReadRequest *reqs, size_t n)
{
    constexpr size_t kBatch = 256;
    unsigned char raw[kBatch * kHeaderBytes];
    size_t sent = 0;
    while (sent < n) {
        const size_t m = std::min(kBatch, n - sent);
        for (size_t i = 0; i < m; ++i) {
            const ReadRequest &r = reqs[sent + i];
            if (r.nbytes < 0 || r.nbytes > kMaxTransfer)
                return sent;
            const Header h = make_header(kRead | kPacked, kMemory, -r.nbytes, r.x, r.y, frame_mask(), 0);
            trace_header(h);
            h.encode(raw + i * kHeaderBytes);
        }
        const size_t out = com_write(fdout, raw, m * kHeaderBytes, nullptr, 0);
        if (out < m * kHeaderBytes)
            return sent + out / kHeaderBytes;
        sent += m;
    }
    return sent;
}

long read_replies(int fdin, unsigned char *buf, size_t n)
{
    for (;;) {
        ssize_t r = read(fdin, buf, n);
        if (r < 0 && errno == EINTR)
            continue;
        return static_cast<long>(r);
    }
}

void report_request_failed()
{
    trace_error("com_readData: error return from header read.\n");
}
void report_reply_failed()
{
    trace_error("com_readData: error return from data read.\n");
}

}   // namespace vok::wire

int com_writeData(int fd, int x, int y, unsigned char *pix, int nbytes)
{
    // A count the header cannot carry would desynchronise the stream.
    if (nbytes < 0 || nbytes > kMaxTransfer || (nbytes > 0 && !pix))
        return 1;
    Sent s = com_whdr(fd, wire::kPacked, wire::kMemory, -nbytes, x, y, frame_mask(), 0, pix,
                      static_cast<size_t>(nbytes));
    return report(s, "com_writeData: error return from header write.\n",
                  "com_writeData: error return from data write.\n");
}

int com_readData(int fdin, int fdout, int x, int y, unsigned char *pix, int *nbytes)
{
    if (!nbytes || *nbytes < 0 || *nbytes > kMaxTransfer || (*nbytes > 0 && !pix))
        return 1;
    const int n = *nbytes;
    Sent s = com_whdr(fdout, wire::kRead | wire::kPacked, wire::kMemory, -n, x, y, frame_mask(), 0);
    if (s != Sent::Ok) {
        trace_error("com_readData: error return from header read.\n");
        return 1;
    }
    size_t got = 0;
    // End of stream before all bytes came is a failure: they never will.
    if (com_read(fdin, pix, static_cast<size_t>(n), &got) != 0 || got < static_cast<size_t>(n)) {
        trace_error("com_readData: error return from data read.\n");
        return 1;
    }
    return 0;
}

int com_readCursor(int fdin, int fdout, int sample, float *x, float *y, int *wcs, char *key)
{
    Sent s =
        com_whdr(fdout, sample ? (wire::kRead | wire::kPacked) : wire::kRead, wire::kCursor, 0, 0, 0, 0, 0);
    if (s != Sent::Ok) {
        trace_error("com_readCursor: error return from header read.\n");
        return 1;
    }
    // One byte more than the block, so a reply without NUL still ends.
    unsigned char buf[kCursorBlock + 1];
    size_t got = 0;
    if (com_read(fdin, buf, kCursorBlock, &got) != 0)
        return 1;
    buf[got] = '\0';
    // A server that went away during the wait ends the stream before any
    // byte: that is the "EOF" reply, not a NUL key at (0, 0).
    const char *text = got == 0 ? "EOF" : reinterpret_cast<const char *>(buf);

    float cx = x ? *x : 0.0f, cy = y ? *y : 0.0f;
    int cw = wcs ? *wcs : 0;
    char ck = 0;
    int n = std::sscanf(text, "%f %f %d %c", &cx, &cy, &cw, &ck);
    if (ck == '\\') {
        unsigned int code = 0;
        n = std::sscanf(text, "%f %f %d \\%o", &cx, &cy, &cw, &code);
        if (n == 4)
            ck = static_cast<char>(code);
    }
    if (n <= 0 && std::strncmp(text, "EOF", 3) == 0) {
        cx = 0.0f;
        cy = 0.0f;
        ck = static_cast<char>(0xFF);
    }
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    if (wcs)
        *wcs = cw;
    if (key)
        *key = ck;
    if (n != 4) {
        trace_error("com_readCursor: error return from data read.\n");
        return 1;
    }
    return static_cast<signed char>(ck);
}

int com_setCursor(int fd, int x, int y, int wcs)
{
    Sent s = com_whdr(fd, 0, wire::kCursor, 0, x, y, wcs, 0);
    return report(s, "com_writeCursor: error return from header write.\n", "");
}

int com_setFrame(int fd, int frameno)
{
    // The mask has one bit a frame; outside 1..16 there is no bit to set.
    frame = clamp_frame(frameno);
    const uint16_t mask = static_cast<uint16_t>(frame_mask());
    unsigned char word[2];
    std::memcpy(word, &mask, sizeof word);
    Sent s = com_whdr(fd, 0, wire::kFrameSelect, -1, 0, 0, 0, 0, word, sizeof word);
    return report(s, "com_setFrame: error return from header write.\n",
                  "com_setFrame: error return from data write.\n");
}

int com_setFBConfig(int fd, int configno)
{
    // The erase command carries configno - 1 in tid: 0 would set every flag.
    fbconfig = configno < 1 ? 1 : configno > MAX_FBCONFIG ? MAX_FBCONFIG : configno;
    return 0;
}

int com_writeWCS(int fd, const char *wcs, double a, double b, double c, double d, double tx, double ty,
                 double z1, double z2, int zt)
{
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    const float fc = static_cast<float>(c), fd_ = static_cast<float>(d);
    const float ftx = static_cast<float>(tx), fty = static_cast<float>(ty);
    const float fz1 = static_cast<float>(z1), fz2 = static_cast<float>(z2);

    char numbers[kWCSBlock];
    int nlen = std::snprintf(numbers, sizeof numbers, "\n%g %g %g %g %g %g %g %g %d\n",
                             static_cast<double>(fa), static_cast<double>(fb), static_cast<double>(fc),
                             static_cast<double>(fd_), static_cast<double>(ftx), static_cast<double>(fty),
                             static_cast<double>(fz1), static_cast<double>(fz2), zt);
    if (nlen < 0 || nlen >= kWCSBlock)
        return 1;
    // The message and its NUL fit the server's 320-byte block: the name
    // line gives way when it is too long.
    const char *name = wcs ? wcs : "";
    size_t room = static_cast<size_t>(kWCSBlock - 1 - nlen);
    size_t name_len = strnlen(name, room);

    char msg[kWCSBlock];
    std::memcpy(msg, name, name_len);
    std::memcpy(msg + name_len, numbers, static_cast<size_t>(nlen) + 1);
    const int len = static_cast<int>(name_len) + nlen;

    Sent s = com_whdr(fd, wire::kPacked, wire::kWCS, -(len + 1), 0, 0, frame_mask(), fbconfig - 1,
                      reinterpret_cast<unsigned char *>(msg), static_cast<size_t>(len) + 1);
    return report(s, "com_writeWCS: error return from header write.\n",
                  "com_writeWCS: error return from data write.\n");
}

int com_readWCS(int fdin, int fdout, char *name, float *a, float *b, float *c, float *d, float *tx, float *ty,
                float *z1, float *z2, int *zt)
{
    Sent s = com_whdr(fdout, wire::kRead, wire::kWCS, 0, 0, 0, frame_mask(), 0);
    if (s != Sent::Ok) {
        trace_error("com_readWCS: error return from header read.\n");
        return 1;
    }
    unsigned char buf[kWCSBlock + 1];
    size_t got = 0;
    // A stream that ends before any byte is a dead server, not an empty WCS.
    if (com_read(fdin, buf, kWCSBlock, &got) != 0 || got == 0) {
        trace_error("com_readWCS: error return from data read.\n");
        return 1;
    }
    buf[got] = '\0';
    const char *text = reinterpret_cast<const char *>(buf);

    float v[8] = {a ? *a : 0,   b ? *b : 0,   c ? *c : 0,   d ? *d : 0,
                  tx ? *tx : 0, ty ? *ty : 0, z1 ? *z1 : 0, z2 ? *z2 : 0};
    int izt = zt ? *zt : 0;
    char line[256] = "";
    int converted;
    if (*text == '\0') {
        for (float &f : v)
            f = 0.0f;
        izt = 0;
        converted = 10;
    } else {
        // The name line is everything up to the first newline, kept to 255
        // characters; the numbers follow the newline even when it was longer.
        const char *nl = std::strchr(text, '\n');
        size_t len = nl ? static_cast<size_t>(nl - text) : std::strlen(text);
        size_t keep = len < sizeof line - 1 ? len : sizeof line - 1;
        std::memcpy(line, text, keep);
        line[keep] = '\0';
        converted = 1;
        if (nl) {
            int n = std::sscanf(nl + 1, "%g%g%g%g%g%g%g%g%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                &v[7], &izt);
            if (n > 0)
                converted += n;
        }
    }
    if (name)
        std::memcpy(name, line, std::strlen(line) + 1);
    float *outs[8] = {a, b, c, d, tx, ty, z1, z2};
    for (int i = 0; i < 8; ++i)
        if (outs[i])
            *outs[i] = v[i];
    if (zt)
        *zt = izt;
    return converted == 10 ? 0 : 1;
}

int com_eraseFrame(int fd)
{
    Sent s = com_whdr(fd, fbconfig - 1, wire::kErase, 0, 0, 0, frame_mask(), 0);
    return report(s, "com_eraseFrame: error return from header write.\n", "");
}

int com_setDebug(int level)
{
    com_debug = level;
    return 0;
}
