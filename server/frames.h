// The frame store: 16 frames, each with its configuration, its pixels
// (allocated on first write) and its WCS text.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vok.h"

namespace vok::server {

struct Geometry {
    int width = 512;
    int height = 512;
};

struct Frame {
    int config = 1;
    Geometry size;
    bool used = false;                         // touched by a write, erase or WCS
    std::unique_ptr<unsigned char[]> pixels;   // width*height bytes, or none yet
    std::string wcs;                           // text as written, NUL excluded

    // Change versions for watchers (the web view): the store's version at
    // the last write of each wire line, and at the last clear or resize,
    // which counts for every line.
    std::vector<uint64_t> line_version;
    uint64_t cleared_version = 0;
    uint64_t line_changed(size_t line) const
    {
        return line < line_version.size() ? std::max(line_version[line], cleared_version) : cleared_version;
    }

    std::string name_line() const { return wcs.substr(0, wcs.find('\n')); }
};

class FrameStore {
public:
    // The configurations are copied: the table is read once at start-up.
    explicit FrameStore(const FBTab *const table[MAX_FBCONFIG]);

    // Frames are numbered 1..16; a mask has bit (frame - 1).
    static int lowest(uint16_t mask);

    // Data at wire position (x, y): the bytes run on from offset y*W + x.
    void write(uint16_t mask, unsigned x, unsigned y, const unsigned char *data, size_t n);
    void read(uint16_t mask, unsigned x, unsigned y, unsigned char *out, size_t n) const;

    // Switches the frames to configuration `config` and clears them.
    void erase(uint16_t mask, int config);
    // Stores the WCS text (cut at its first NUL and to the reply block) and
    // switches to `config`.
    void set_wcs(uint16_t mask, int config, const char *text, size_t n);
    // The 320-byte reply block: the text, or all zeros.
    void wcs_block(uint16_t mask, unsigned char *out) const;

    const Frame &frame(int number) const { return frames_[number - 1]; }
    Geometry geometry(int config) const;

    int displayed() const { return displayed_; }
    void select(int frame);

    // Every change happens under this lock, and then the watcher is called
    // (on the loop's thread, with info true when the change was one of
    // info_version()), so that another thread can read the frames and see
    // what changed since it looked last.  version() counts every change;
    // info_version() only those to the list of frames, their
    // configurations and WCS, and the displayed frame.
    std::mutex &mutex() const { return mutex_; }
    void watch(std::function<void(bool info)> fn) { watcher_ = std::move(fn); }
    uint64_t version() const { return version_; }
    uint64_t info_version() const { return info_version_; }
    // How many times a frame was selected (the same one again counts too).
    uint64_t selections() const { return selections_; }

private:
    // Calls fn(number, frame) for each frame the mask addresses, marking it
    // in use.
    template <class Fn>
    void each_frame(uint16_t mask, Fn fn)
    {
        for (int k = 1; k <= MAX_FRAMES; ++k) {
            if (mask & (1u << (k - 1))) {
                if (!frames_[k - 1].used)
                    info_version_ = version_;
                frames_[k - 1].used = true;
                fn(k, frames_[k - 1]);
            }
        }
    }
    void set_config(Frame &f, int config);
    bool allocate(int number);
    void changed(bool info) const
    {
        if (watcher_)
            watcher_(info);
    }

    std::array<Geometry, MAX_FBCONFIG> table_;
    std::array<Frame, MAX_FRAMES> frames_;
    int displayed_ = 1;
    mutable std::mutex mutex_;
    std::function<void(bool)> watcher_;
    uint64_t version_ = 0, info_version_ = 0, selections_ = 0;
};

}   // namespace vok::server
