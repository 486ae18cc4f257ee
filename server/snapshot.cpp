/*
 * Saves a frame as an RGB PNG, writing to a temporary file that is renamed into place when
 * complete. SnapshotWorker does this on a thread of its own: submit() queues a job under a ticket,
 * run() writes it and stores the result, and a byte in the ready_ pipe tells the owner to call
 * take_done(). The mutex guards both queues and the stop flag.
 */
#include "snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vok.h"

namespace vok::server {

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

void on_png_error(png_structp png, png_const_charp msg)
{
    // The error pointer is the string that encode() gave to libpng. The message is stored first
    // because the jump does not return; control resumes at the setjmp() in encode().
    auto *what = static_cast<std::string *>(png_get_error_ptr(png));
    *what = msg;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Kept apart from write_snapshot so that nothing with a destructor lives
// in the frame that libpng may longjmp out of.
bool encode(std::FILE *fp, const SnapshotJob &job, std::string &what)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &what, on_png_error, on_png_warning);
    if (!png) {
        what = "cannot create PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        what = "cannot create PNG writer";
        return false;
    }
    const int w = job.width, h = job.height;
    // Holds one output row, three bytes a pixel. It is allocated before setjmp() and not
    // reassigned afterwards, so its value is still good for free() after a longjmp().
    auto *row = static_cast<png_bytep>(std::malloc(static_cast<size_t>(w) * 3));
    if (!row) {
        png_destroy_write_struct(&png, &info);
        what = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const unsigned char *pixels = job.pixels.empty() ? nullptr : job.pixels.data();
    for (int y = 0; y < h; ++y) {
        // An unwritten frame is all zeros.
        const unsigned char *line = pixels ? pixels + static_cast<size_t>(y) * w : nullptr;
        for (int x = 0; x < w; ++x) {
            // Each stored byte is an index into the three colour map tables.
            unsigned v = line ? line[x] : 0;
            row[3 * x] = cmap_r[v];
            row[3 * x + 1] = cmap_g[v];
            row[3 * x + 2] = cmap_b[v];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    std::free(row);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The mode a plain fopen would have given the file.
mode_t file_mode()
{
    static const mode_t mode = [] {
        // The umask can only be read by setting it, so it is briefly zero for the whole process.
        // The static keeps that to a single time. A umask of 022 gives 0644.
        mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}   // namespace

std::string write_snapshot(const SnapshotJob &job)
{
    if (job.width <= 0 || job.height <= 0)
        return "frame has no pixels";
    const std::string &path = job.path;
    size_t slash = path.rfind('/');
    // "a/b.png" gives "a", "b.png" gives "." and "/b.png" gives "/". The temporary file goes in
    // the target's directory because rename() does not work across file systems.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string tmp = dir + (dir == "/" ? "" : "/") + ".vok-snapshot-XXXXXX";
    // Replaces the XXXXXX in tmp itself, so tmp holds the real name for the rename and the unlink.
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return "cannot write in " + dir + ": " + std::strerror(errno);
    std::string err;
    {
        // mkstemp() creates the file with mode 0600, which the rename would otherwise carry over
        // to the snapshot.
        fchmod(fd, file_mode());
        std::unique_ptr<std::FILE, FileCloser> fp(fdopen(fd, "wb"));
        if (!fp) {
            close(fd);
            err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        } else {
            std::string what;
            if (!encode(fp.get(), job, what))
                err = what.empty() ? "PNG error" : what;
            else if (std::fflush(fp.get()) != 0 || fsync(fileno(fp.get())) != 0)
                err = "cannot write " + path + ": " + std::strerror(errno);
            // Taken out of the unique_ptr so that the result of fclose() can be checked; the
            // deleter discards it. An earlier error is kept in preference to this one.
            std::FILE *f = fp.release();
            if (std::fclose(f) != 0 && err.empty())
                err = "cannot write " + path + ": " + std::strerror(errno);
        }
    }
    // The rename replaces an older snapshot in one step. After a failure the temporary file is
    // removed and the old snapshot remains.
    if (err.empty() && rename(tmp.c_str(), path.c_str()) != 0)
        err = "cannot write " + path + ": " + std::strerror(errno);
    if (!err.empty())
        unlink(tmp.c_str());
    return err;
}

SnapshotWorker::SnapshotWorker()
{
    file_mode();   // read the umask here, before any thread can race on it
    if (pipe2(ready_, O_CLOEXEC | O_NONBLOCK) != 0)
        ready_[0] = ready_[1] = -1;
}

SnapshotWorker::~SnapshotWorker()
{
    {
        // The flag is set under the mutex so that run() cannot miss it between testing its
        // condition and going to sleep. Jobs already queued are still written, since run() returns
        // only when the queue is empty, and join() waits for them.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    for (int fd : ready_)
        if (fd >= 0)
            close(fd);
}

void SnapshotWorker::submit(uint64_t ticket, SnapshotJob job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        todo_.emplace_back(ticket, std::move(job));
    }
    cv_.notify_one();
    // Started on first use: a server that never snapshots runs one thread.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

std::vector<std::pair<uint64_t, std::string>> SnapshotWorker::take_done()
{
    char sink[64];
    // The pipe is emptied before the results are taken. In the opposite order, a result finished
    // in between would lose its wake-up byte and sit unnoticed.
    while (read(ready_[0], sink, sizeof sink) > 0) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(done_, {});
}

void SnapshotWorker::run()
{
    for (;;) {
        std::pair<uint64_t, SnapshotJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !todo_.empty(); });
            if (todo_.empty())
                return;
            job = std::move(todo_.front());
            todo_.pop_front();
        }
        // Runs without the lock, so that submit() and take_done() never wait for the disk.
        std::string result = write_snapshot(job.second);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace_back(job.first, std::move(result));
        }
        char one = 1;
        // Written after the result is stored, so a woken owner finds it. If the pipe is full the
        // byte is dropped, but the descriptor is readable already.
        [[maybe_unused]] ssize_t n = write(ready_[1], &one, 1);
    }
}

}   // namespace vok::server
