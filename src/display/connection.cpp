// The display connection: device specifications, the default search, and
// the IMD record that holds a connection's descriptors and state.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/initial_wcs.h"
#include "vok.h"

// Turns a device specification into connected descriptors and wraps them in an IMD record.
// imd_open chooses the device, imd_parseDorndev splits its text into a transport and an address, a
// connect helper opens it, and imd_initialize allocates the record and loads the frame-buffer
// table. Once the record exists it owns the descriptors until imd_close; before that, imd_open
// must close them itself. A socket serves both directions, so input and output may be the same
// descriptor.
int imd_debug = 0;

namespace {

constexpr int kFieldChars = 255;   // imd_getstr keeps at most this many
constexpr int kSpecChars = 511;    // longest expanded device specification
constexpr const char *kDefaultFifos = "fifo:/dev/dorn1i:/dev/dorn1o";

// Replaces every %d by the real user id; false when the result is too long.
bool expand_spec(const char *spec, char (&out)[kSpecChars + 1])
{
    char uid[24];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    const size_t uid_len = std::strlen(uid);
    size_t n = 0;
    for (const char *p = spec; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            // The buffer holds 512 bytes and n may reach 511 at most, which leaves the last byte
            // for the NUL.
            if (n + uid_len > kSpecChars)
                return false;
            std::memcpy(out + n, uid, uid_len);
            n += uid_len;
            // Steps over the 'd'; the loop's own increment steps over the '%'.
            ++p;
        } else {
            if (n + 1 > kSpecChars)
                return false;
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return true;
}

// imd_getstr, but a field too long for its buffer makes the whole
// device specification unusable rather than naming a different, cut-short path.
int scan_field(char **pos, char *field)
{
    // Measures the same span imd_getstr will take, from the first non-blank character to the
    // colon, so the length test matches what would be copied.
    char *start = *pos;
    while (std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    size_t len = std::strcspn(start, ":");
    if (len > static_cast<size_t>(kFieldChars))
        return -1;
    return imd_getstr(pos, field, kFieldChars + 1);
}

bool set_blocking(int fd)
{
    // Non-blocking mode is wanted only while a fifo is opened; it is cleared here so that later
    // reads and writes wait for the server.
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The per-user socket lives in a directory everyone may write: whoever
// makes it first would receive what is sent there.  It is used only when
// it is a socket owned by the caller or by root.
bool trusted_per_user_socket(const char *path)
{
    struct stat st;
    // lstat looks at the path itself, so a symbolic link is judged as a link and refused, even if
    // it points to a socket.
    if (lstat(path, &st) != 0)
        return true;   // nothing there: the connect fails by itself
    const uid_t me = getuid();
    if (S_ISSOCK(st.st_mode) && (st.st_uid == me || st.st_uid == 0))
        return true;
    char owner[300];
    passwd pw, *res = nullptr;
    char buf[1024];
    // A user id without an account gives status 0 with a null result, so both are tested before
    // the name is used.
    if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &res) == 0 && res)
        std::snprintf(owner, sizeof owner, "%s (uid %u)", res->pw_name, static_cast<unsigned>(st.st_uid));
    else
        std::snprintf(owner, sizeof owner, "uid %u", static_cast<unsigned>(st.st_uid));
    if (S_ISSOCK(st.st_mode))
        std::fprintf(stderr, "Refusing '%s': it is a socket owned by %s, not by you (uid %u) or root.\n",
                     path, owner, static_cast<unsigned>(me));
    else
        std::fprintf(stderr, "Refusing '%s': it is not a socket (owner %s).\n", path, owner);
    return false;
}

// Must produce the same text as the default path in imd_open, because connect_unix compares
// against it to decide whether the ownership check applies. For uid 1000 that is /tmp/.DORN1000,
// whether it came from the default or from a "unix:" specification.
std::string per_user_socket()
{
    return "/tmp/.DORN" + std::to_string(static_cast<unsigned>(getuid()));
}

// A UNIX-domain stream socket connected to path, or -1.
int connect_unix(const char *path)
{
    if (per_user_socket() == path && !trusted_per_user_socket(path)) {
        if (imd_debug)
            std::printf("Can't connect to socket '%s'\n", path);
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (imd_debug)
            std::printf("Can't get unix socket...\n");
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that does not fit sun_path cannot be the server's.
    size_t len = std::strlen(path);
    // Strictly less, so the terminating NUL fits too. A longer path skips the connect and takes
    // the same exit as a failed one.
    if (len < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, path, len + 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return fd;
    }
    close(fd);
    if (imd_debug)
        std::printf("Can't connect to socket '%s'\n", path);
    return -1;
}

// Both arguments are already in network byte order, as imd_parseDorndev delivers them, and go into
// the address unconverted.
int connect_inet(unsigned short port, unsigned int host)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (imd_debug)
            std::printf("Can't get inet socket...\n");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = port;
    addr.sin_addr.s_addr = host;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        // Small requests go out at once: a read-back sends its next
        // requests while a block written before them is still unacknowledged.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    close(fd);
    if (imd_debug) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        std::printf("Can't connect to socket '%s:%u'\n", text, static_cast<unsigned>(ntohs(port)));
    }
    return -1;
}

// Opens the fifo pair without blocking: the output open fails at once when
// no server holds it for reading.
bool open_fifos(const char *in, const char *out, int *fdin, int *fdout)
{
    // A non-blocking read open succeeds even when nobody writes to the fifo, so this step alone
    // does not show that a server is there; the output open below decides that.
    int i = open(in, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (i >= 0 && !set_blocking(i)) {
        close(i);
        i = -1;
    }
    int o = -1;
    if (i >= 0) {
        o = open(out, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (o >= 0 && !set_blocking(o)) {
            close(o);
            o = -1;
        }
    }
    // The output is opened only after the input succeeded, and is closed above if its mode could
    // not be changed, so the input is the only descriptor that can still be open here.
    if (i < 0 || o < 0) {
        if (i >= 0)
            close(i);
        if (imd_debug)
            std::printf("Can't connect to fifo '%s'\n", in);
        return false;
    }
    *fdin = i;
    *fdout = o;
    return true;
}

}   // namespace

// Returns the characters consumed from the first non-blank one, the colon included, and moves *pos
// past them. "ab:cd" stores "ab", returns 3 and leaves *pos at "cd". An empty field before a colon
// still returns 1, so 0 means the text has run out.
int imd_getstr(char **pos, char *field, int size)
{
    if (!pos || !*pos)
        return 0;
    char *p = *pos;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // Characters beyond the buffer are counted and skipped but not stored, so the next field
    // starts at the right place even when this one is cut.
    int keep = size - 1 < kFieldChars ? size - 1 : kFieldChars;
    int n = 0, kept = 0;
    while (p[n] != '\0' && p[n] != ':') {
        if (field && kept < keep)
            field[kept++] = p[n];
        ++n;
    }
    if (field && size > 0)
        field[kept] = '\0';
    if (p[n] == ':')
        ++n;
    *pos = p + n;
    return n;
}

// Returns the transport's constant, or 1 on failure. Any output pointer may be null; the text
// buffers must hold 256 bytes. Texts are written while parsing, so they may be filled even when
// the call fails, whereas port and host are set only after both have been resolved.
int imd_parseDorndev(const char *device, char *unixaddr, unsigned short *port, unsigned int *host,
                     char *ififo, char *ofifo)
{
    if (!device)
        return 1;
    char spec[kSpecChars + 1];
    if (!expand_spec(device, spec))
        return 1;

    char scratch[kFieldChars + 1];
    if (std::strncmp(spec, "fifo:", 5) == 0) {
        char *pos = spec + 5;
        if (scan_field(&pos, ififo ? ififo : scratch) <= 0)
            return 1;
        if (scan_field(&pos, ofifo ? ofifo : scratch) <= 0)
            return 1;
        return IMD_FIFO;
    }
    if (std::strncmp(spec, "inet:", 5) == 0) {
        char *pos = spec + 5;
        char field[kFieldChars + 1];
        if (scan_field(&pos, field) <= 0)
            return 1;
        unsigned short net_port;
        if (std::isdigit(static_cast<unsigned char>(field[0]))) {
            char *end = nullptr;
            unsigned long v = std::strtoul(field, &end, 10);
            // Tested before narrowing to 16 bits, where 65537 would turn into port 1.
            if (v > 65535)
                return 1;
            net_port = htons(static_cast<unsigned short>(v));
        } else {
            servent se, *res = nullptr;
            char buf[1024];
            if (getservbyname_r(field, "tcp", &se, buf, sizeof buf, &res) != 0 || !res)
                return 1;
            // The services database already gives the port in network order, so htons must not be
            // applied again.
            net_port = static_cast<unsigned short>(res->s_port);
        }

        int n = scan_field(&pos, field);
        if (n < 0)
            return 1;
        // The host is optional: "inet:7000" ends after the port, the scan returns 0, and localhost
        // is used.
        if (n == 0)
            std::strcpy(field, "localhost");
        in_addr addr{};
        // A host that begins with a digit is read as a numeric address only; it is never looked up
        // by name.
        if (std::isdigit(static_cast<unsigned char>(field[0]))) {
            if (inet_aton(field, &addr) == 0)
                return 1;
        } else {
            addrinfo hints{}, *ai = nullptr;
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            if (getaddrinfo(field, nullptr, &hints, &ai) != 0 || !ai)
                return 1;
            // The hints ask for AF_INET alone, which makes this cast valid. The address is copied
            // out before the list is freed.
            addr = reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr;
            freeaddrinfo(ai);
        }
        if (port)
            *port = net_port;
        if (host)
            *host = addr.s_addr;
        return IMD_INET;
    }
    if (std::strncmp(spec, "unix:", 5) == 0) {
        char *pos = spec + 5;
        if (scan_field(&pos, unixaddr ? unixaddr : scratch) <= 0)
            return 1;
        return IMD_UNIX;
    }
    return 1;
}

IMDPtr imd_open(const char *device)
{
    // A domain of 0 means nothing is connected yet; each branch sets it only after its descriptors
    // are open, and one test below catches every failure.
    int fdin = -1, fdout = -1, domain = 0;
    std::string text;

    if (!device) {
        char path[64];
        std::snprintf(path, sizeof path, "/tmp/.DORN%u", static_cast<unsigned>(getuid()));
        int fd = connect_unix(path);
        if (fd >= 0) {
            fdin = fdout = fd;
            domain = IMD_UNIX;
            text = path;
        } else {
            // Without a per-user socket the default fifos become the specification and go through
            // the same parsing as a caller's device.
            text = kDefaultFifos;
        }
    } else {
        text = device;
    }

    if (domain == 0) {
        char unixaddr[kFieldChars + 1] = "", ififo[kFieldChars + 1] = "", ofifo[kFieldChars + 1] = "";
        unsigned short port = 0;
        unsigned int host = 0;
        // The parser expands %d in its own copy, so later messages show the specification as it
        // was given.
        switch (imd_parseDorndev(text.data(), unixaddr, &port, &host, ififo, ofifo)) {
        case IMD_UNIX:
            fdin = fdout = connect_unix(unixaddr);
            if (fdin >= 0)
                domain = IMD_UNIX;
            break;
        case IMD_INET:
            fdin = fdout = connect_inet(port, host);
            if (fdin >= 0)
                domain = IMD_INET;
            break;
        case IMD_FIFO:
            if (open_fifos(ififo, ofifo, &fdin, &fdout))
                domain = IMD_FIFO;
            break;
        default:
            break;
        }
    }

    if (domain == 0) {
        std::fprintf(stderr, "Cannot open server connection on '%s'.\n", text.c_str());
        return nullptr;
    }
    IMDPtr imd = imd_initialize(fdin, fdout, domain);
    if (!imd) {
        // A failed imd_initialize leaves the descriptors open, so they are closed here, once only
        // when both are the same socket.
        close(fdin);
        if (fdout != fdin)
            close(fdout);
        std::fprintf(stderr, "Cannot open server connection on '%s'.\n", text.c_str());
        return nullptr;
    }
    if (imd_debug)
        std::fprintf(stderr, "Connection established on '%s'\n", text.c_str());
    return imd;
}

IMDPtr imd_initialize(int fdin, int fdout, int domain)
{
    // Zeroed memory makes every pointer null, which the cleanup below relies on: it frees all of
    // them, however far allocation got.
    IMDPtr imd = static_cast<IMDPtr>(std::calloc(1, sizeof(IMD)));
    if (!imd)
        return nullptr;
    imd->datain = fdin;
    imd->dataout = fdout;
    imd->domain = domain;
    imd->frame = 1;
    imd->fbconfig = 1;
    imd->ztrans = 1;
    vok::wcs::set_initial(*imd);
    // 256 bytes match the limit of copy_text, which writes up to 255 characters and a NUL.
    imd->name = static_cast<char *>(std::calloc(256, 1));
    imd->title = static_cast<char *>(std::calloc(256, 1));
    bool ok = imd->name && imd->title;
    for (int i = 0; ok && i < MAX_FBCONFIG; ++i) {
        imd->fbtab[i] = static_cast<FBTab *>(std::calloc(1, sizeof(FBTab)));
        ok = imd->fbtab[i] != nullptr;
    }
    if (!ok) {
        for (FBTab *t : imd->fbtab)
            std::free(t);
        std::free(imd->name);
        std::free(imd->title);
        std::free(imd);
        return nullptr;
    }
    // Must follow the slot allocation, since loading writes through each pointer. The status is
    // ignored because the built-in table stands when no file is found.
    imd_loadDornrc(imd);
    return imd;
}

int imd_close(IMDPtr imd)
{
    if (imd_debug)
        std::printf("[imd_close]\n");
    if (!imd)
        return 0;
    if (imd->datain > 0)
        close(imd->datain);
    // For a socket both fields hold one number. Closing it twice could hit an unrelated descriptor
    // that another thread had just been given.
    if (imd->dataout > 0 && imd->dataout != imd->datain)
        close(imd->dataout);
    for (FBTab *t : imd->fbtab)
        std::free(t);
    std::free(imd->title);
    std::free(imd->name);
    std::free(imd);
    return 0;
}

// The level is global, so it applies to every connection in the process.
int imd_setDebug(int level)
{
    imd_debug = level;
    return 0;
}
