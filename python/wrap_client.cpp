// Python wrappers of the client API: one line a function.
#include "wrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace vok::py {

namespace {

// The device specification of vok_open: any string; "" means none, so the
// library falls back to DORNDEV or its default.
struct Device : Role {
    static constexpr const char *code = "O";
    PyObject *obj = nullptr;
    const char *spec = nullptr;
    auto slots() { return std::tuple{&obj}; }
    template <class All>
    bool convert(const char *, int, All &)
    {
        if (!PyUnicode_Check(obj)) {
            PyErr_SetString(PyExc_TypeError, "not a string");
            return false;
        }
        Py_ssize_t len = 0;
        spec = PyUnicode_AsUTF8AndSize(obj, &len);
        if (!spec)
            return false;
        if (std::strlen(spec) != static_cast<std::size_t>(len)) {
            // The library would see only the part before the NUL.
            PyErr_SetString(PyExc_ValueError, "embedded null character");
            return false;
        }
        if (!*spec)
            spec = nullptr;
        return true;
    }
    char *arg() const { return const_cast<char *>(spec); }
};

// The new handle as its pointer string, remembered as live.
struct NewHandle {
    template <class Call>
    static PyObject *make(Call &&call)
    {
        VOKPtr vok = call();
        handle_opened(vok);
        char buf[128];
        MakePtr(buf, vok, "_VOKPtr");
        return PyUnicode_FromString(buf);
    }
};

// The cursor read.  A sampled read is answered at once and runs in place
// with the interpreter released.  A read that waits for a key runs on a
// helper thread while the caller's thread, with the interpreter released,
// looks for signals every few milliseconds.  When a signal handler raises
// (Ctrl-C), the connection is given up: its socket is shut down (a fifo
// gets an end-of-file reply written into it), which ends the helper's read
// at once; the helper is always joined before returning, so nothing runs
// on after the call.  The late reply could otherwise be taken for the
// answer to a later request, so the handle refuses every call but
// vok_close from then on.
constexpr const char *kGivenUp =
    "connection given up after an interrupted vok_readCursor; close the handle and open a new one";

// Makes a read blocked on the connection's input return.
void wake_reader(IMDPtr imd)
{
    if (shutdown(imd->datain, SHUT_RDWR) == 0)
        return;
    // A fifo: write a whole "EOF" cursor reply into it through a second
    // descriptor of our own.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", imd->datain);
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char reply[160] = "EOF";   // one whole cursor reply block, as the server sends it
    ssize_t w = write(fd, reply, sizeof reply);
    (void)w;
    close(fd);
}

template <class Result>
struct CursorWait {
    template <class Call, class All>
    static PyObject *make(Call &&call, All &all)
    {
        VOKPtr vok = std::get<0>(all).vok;
        handle_waiting(vok, true);
        PyObject *result = std::get<1>(all).v != 0 ? sampled(call) : waited(call, vok);
        handle_waiting(vok, false);
        return result;
    }

    template <class Call>
    static PyObject *sampled(Call &&call)
    {
        decltype(call()) r;
        Py_BEGIN_ALLOW_THREADS r = call();
        Py_END_ALLOW_THREADS return Result::make([r] { return r; });
    }

    template <class Call>
    static PyObject *waited(Call &&call, VOKPtr vok)
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        decltype(call()) r{};
        bool interrupted = false;

        PyThreadState *ts = PyEval_SaveThread();
        std::thread helper;
        try {
            helper = std::thread([&] {
                // Signals stay with the caller's thread, whose handlers run there.
                sigset_t all_signals;
                sigfillset(&all_signals);
                pthread_sigmask(SIG_BLOCK, &all_signals, nullptr);
                auto v = call();
                std::lock_guard lock(m);
                r = v;
                done = true;
                cv.notify_one();
            });
        } catch (const std::system_error &) {
            r = call();   // no thread to be had: wait here, uninterruptibly
            PyEval_RestoreThread(ts);
            return Result::make([r] { return r; });
        }
        {
            std::unique_lock lock(m);
            while (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
                lock.unlock();
                PyEval_RestoreThread(ts);
                interrupted = PyErr_CheckSignals() < 0;
                ts = PyEval_SaveThread();
                lock.lock();
                if (interrupted)
                    break;
            }
        }
        if (interrupted && vok->imd)
            wake_reader(vok->imd);
        helper.join();
        PyEval_RestoreThread(ts);
        if (interrupted) {
            handle_break(vok, kGivenUp);
            return nullptr;   // the handler's exception stands
        }
        return Result::make([r] { return r; });
    }
};

// vok_getWCS writes at most 255 characters and a NUL into each; the buffers
// hold a whole WCS reply all the same.
constexpr std::size_t kWCSText = 512;

using H = Handle<>;

const PyMethodDef methods[] = {
    def<"O:vok_open", vok_open, NewHandle, Device>(
        "device",
        "Connects to a display server; device is a device specification (\"unix:PATH\", "
        "\"inet:PORT:HOST\", \"fifo:IN:OUT\") or \"\" for DORNDEV or the default.  Returns the "
        "handle's pointer string, or \"NULL\" when no server answers."),
    def<"si:vok_readCursor", vok_readCursor, CursorWait<Key>, H, Int, OutFloat, OutFloat, OutInt, OutChar>(
        "vok, sample",
        "Reads the image cursor; with sample 0 waits for a key over the display "
        "(Ctrl-C interrupts the wait and gives the connection up).  Returns (key, x, y, wcs, key)."),
    def<"siii:vok_setCursor", vok_setCursor, Status, H, Int, Int, Int>(
        "vok, x, y, wcs",
        "Moves the cursor to (x, y), sending wcs with it.  "
        "Returns the status, 0 for success."),
    def<"sssffffffffi:vok_setWCS", vok_setWCS, Status, H, Str, Str, Float, Float, Float, Float, Float, Float,
        Float, Float, Int>(
        "vok, name, title, a, b, c, d, tx, ty, z1, z2, zt",
        "Sends the current frame's name, title, world-coordinate terms and display range.  "
        "Returns the status, 0 for success."),
    def<"s:vok_getWCS", vok_getWCS, Status, H, OutText<kWCSText>, OutText<kWCSText>, OutFloat, OutFloat,
        OutFloat, OutFloat, OutFloat, OutFloat, OutFloat, OutFloat, OutInt>(
        "vok",
        "Reads the current frame's WCS from the server.  "
        "Returns (status, name, title, a, b, c, d, tx, ty, z1, z2, zt)."),
    def<"s:vok_clearFrame", vok_clearFrame, Status, H>(
        "vok", "Erases the current frame.  Returns the status, 0 for success."),
    def<"siii:vok_selectFB", vok_selectFB, Nothing, H, Int, Int, OutInt, OutInt, OutInt, OutInt, Int>(
        "vok, nx, ny, reset",
        "Picks the configuration that holds an nx by ny image best.  "
        "Returns (fb, width, height, nframes)."),
    def<"s:vok_close", vok_close, Nothing, Handle<HandleUse::close>>(
        "vok", "Frees the display lists, closes the connection and frees the handle.  Returns None."),
    def<"si:vok_setFBConfig", vok_setFBConfig, Nothing, H, Int>(
        "vok, configno", "Selects frame-buffer configuration configno (1-128).  Returns None."),
    def<"s:vok_getFBConfig", vok_getFBConfig, Nothing, H, OutInt, OutInt, OutInt, OutInt>(
        "vok", "Returns (configno, width, height, nframes) of the configuration in use."),
    def<"si:vok_lookupFBSize", vok_lookupFBSize, Nothing, H, Int, OutInt, OutInt, OutInt>(
        "vok, configno", "Returns (width, height, nframes) of configuration configno."),
    def<"si:vok_setFrame", vok_setFrame, Nothing, H, Int>(
        "vok, frame", "Makes frame (1-16) the current frame.  Returns None."),
    def<"si:vok_setZTrans", vok_setZTrans, Nothing, H, Int>(
        "vok, ztrans", "Sets the transfer: VOK_UNITARY, VOK_LINEAR or VOK_LOG.  Returns None."),
    def<"sff:vok_setZScale", vok_setZScale, Nothing, H, Float, Float>(
        "vok, z1, z2", "Sets the display range used without zscale.  Returns None."),
    def<"si:vok_setSample", vok_setSample, Nothing, H, Int>("vok, nsample",
                                                            "Sets the zscale sample size.  Returns None."),
    def<"si:vok_setSampleLines", vok_setSampleLines, Nothing, H, Int>(
        "vok, nlines", "Sets the number of zscale sample lines.  Returns None."),
    def<"sf:vok_setContrast", vok_setContrast, Nothing, H, Float>("vok, contrast",
                                                                  "Sets the zscale contrast.  Returns None."),
    def<"ss:vok_setName", vok_setName, Nothing, H, Str>(
        "vok, name", "Sets the name sent with the next image.  Returns None."),
    def<"ss:vok_setTitle", vok_setTitle, Nothing, H, Str>(
        "vok, title", "Sets the title sent with the next image.  Returns None."),
    def<"s:vok_getFrame", vok_getFrame, Nothing, H, OutInt>("vok",
                                                            "Returns the frame the server shows (an int)."),
    def<"s:vok_getZTrans", vok_getZTrans, Nothing, H, OutInt>("vok",
                                                              "Returns the transfer setting (an int)."),
    def<"s:vok_getZScale", vok_getZScale, Nothing, H, OutFloat, OutFloat>(
        "vok", "Returns the display range (z1, z2)."),
    def<"s:vok_getSample", vok_getSample, Nothing, H, OutInt>("vok",
                                                              "Returns the zscale sample size (an int)."),
    def<"s:vok_getSampleLines", vok_getSampleLines, Nothing, H, OutInt>(
        "vok", "Returns the number of zscale sample lines (an int)."),
    def<"s:vok_getContrast", vok_getContrast, Nothing, H, OutFloat>("vok",
                                                                    "Returns the zscale contrast (a float)."),
    def<"s:vok_getName", vok_getName, Nothing, H, OutHandleText<&VOK::imname>>(
        "vok", "Returns the handle's image name (a str)."),
    def<"s:vok_getTitle", vok_getTitle, Nothing, H, OutHandleText<&VOK::imtitle>>(
        "vok", "Returns the handle's image title (a str)."),
    def<"i:vok_setDebug", vok_setDebug, Nothing, Int>(
        "level",
        "Sets the debug level: above 0 the connection layer traces, above 1 the wire "
        "layer too.  Returns None."),
};

}   // namespace

std::span<const PyMethodDef> client_methods()
{
    return methods;
}

}   // namespace vok::py
