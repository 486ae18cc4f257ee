// Print commands: a display raster as an EPS page, piped into a print
// command or saved under a new file name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/text.h"
#include "vok.h"

using vok::common::or_empty;

namespace {

struct EpsCloser {
    void operator()(EPSPtr eps) const { eps_close(eps); }
};
using EpsRecord = std::unique_ptr<EPS, EpsCloser>;

// The page as both print commands write it: rows reversed in place (the
// display keeps its bottom row first, the page wants the top row first),
// labelled with the handle's image name, in the display's colours.
// Returns 0 when every byte reached the stream.
int write_page(VOKPtr vok, EPSPtr eps, FILE *fp, unsigned char *pix, int nx, int ny, int annotate)
{
    eps->annotate = annotate;
    vok_flip(pix, nx, ny);
    eps_setLabel(eps, vok ? vok->imname : nullptr);
    eps_setCorners(eps, 0, 0, nx, ny);
    eps_setColorType(eps, EPS_PSEUDOCOLOR);
    eps_setCmap(eps, cmap_r, cmap_g, cmap_b, 256);
    const int flushed = eps_print(eps, fp, pix, nx, ny, 8, 0);
    return flushed != 0 || std::ferror(fp) ? 1 : 0;
}

// Stream buffer for the page files: the page goes out in a few hundred
// large writes instead of a couple of thousand 4 KB ones, which is most of
// what creating an 8 MB file costs beyond the kernel's own work.  Larger
// buffers gain nothing more.
constexpr size_t kPageBuffer = 256 * 1024;

std::unique_ptr<char[]> page_buffer(FILE *fp)
{
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kPageBuffer]);
    if (buf)
        setvbuf(fp, buf.get(), _IOFBF, kPageBuffer);
    return buf;
}

std::string temp_template()
{
    const char *dir = std::getenv("TMPDIR");
    std::string t = dir && *dir ? dir : "/tmp";
    if (t.back() != '/')
        t += '/';
    return t + "vokXXXXXX";
}

// Runs cmd with the system shell, reading the file open at fd.  Returns
// 0 when the command ran and exited with status 0; else says why.
int run_with_input(const char *cmd, int fd)
{
    if (lseek(fd, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "vok_printPix: cannot rewind the page: %s\n", std::strerror(errno));
        return 1;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "vok_printPix: cannot run '%s': %s\n", cmd, std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        if (dup2(fd, STDIN_FILENO) < 0)
            _exit(127);
        execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "vok_printPix: lost the command '%s': %s\n", cmd, std::strerror(errno));
            return 1;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 0;
    if (WIFEXITED(status))
        std::fprintf(stderr, "vok_printPix: print command '%s' failed with exit status %d\n", cmd,
                     WEXITSTATUS(status));
    else
        std::fprintf(stderr, "vok_printPix: print command '%s' was killed by signal %d\n", cmd,
                     WTERMSIG(status));
    return 1;
}

}   // namespace

extern "C" {

int vok_printPix(VOKPtr vok, const char *cmd, unsigned char *pix, int nx, int ny, int annotate)
{
    if (vok_debug)
        std::printf("[vok_printPix] cmd='%s' %dx%d  annotate=%d\n", or_empty(cmd), nx, ny, annotate);
    EpsRecord eps(eps_init());
    if (!eps) {
        std::fprintf(stderr, "vok_printPix: out of memory\n");
        return 1;
    }
    std::string name = temp_template();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "vok_printPix: cannot create a temporary file %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // The name is not needed once the file is open: removing it now means
    // no path below can leave it behind.
    unlink(name.c_str());
    FILE *fp = fdopen(fd, "w+");
    if (!fp) {
        close(fd);
        std::fprintf(stderr, "vok_printPix: cannot write the temporary file: %s\n", std::strerror(errno));
        return 1;
    }
    const std::unique_ptr<char[]> buf = page_buffer(fp);   // freed after fclose below
    int status = write_page(vok, eps.get(), fp, pix, nx, ny, annotate);
    if (status != 0)
        std::fprintf(stderr, "vok_printPix: cannot write the page to a temporary file: %s\n",
                     std::strerror(errno));
    else
        status = run_with_input(cmd && *cmd ? cmd : "lpr", fd);
    std::fclose(fp);
    return status;
}

int vok_printPixToFile(VOKPtr vok, const char *fname, unsigned char *pix, int nx, int ny, int annotate)
{
    if (vok_debug)
        std::printf("[vok_printPixToFile] fname='%s' %dx%d  annotate=%d\n", or_empty(fname), nx, ny,
                    annotate);
    EpsRecord eps(eps_init());
    if (!eps) {
        std::fprintf(stderr, "vok_printPixToFile: out of memory\n");
        return 1;
    }
    if (!fname || !*fname) {
        std::fprintf(stderr, "Could not open file %s", or_empty(fname));
        return 1;
    }
    // Created exclusively: an existing file, or a symbolic link at the
    // name, is never written through.
    const int fd = open(fname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            std::fprintf(stderr, "File %s exists\n", fname);
        else
            std::fprintf(stderr, "Could not open file %s", fname);
        return 1;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        unlink(fname);
        std::fprintf(stderr, "Could not open file %s", fname);
        return 1;
    }
    const std::unique_ptr<char[]> buf = page_buffer(fp);   // freed after fclose below
    int status = write_page(vok, eps.get(), fp, pix, nx, ny, annotate);
    int err = errno;
    if (std::fclose(fp) != 0 && status == 0) {
        status = 1;
        err = errno;
    }
    if (status != 0) {
        // A partial page is worse than none: it looks like a finished file.
        unlink(fname);
        std::fprintf(stderr, "Could not write file %s: %s\n", fname, std::strerror(err));
    }
    return status;
}

}   // extern "C"
