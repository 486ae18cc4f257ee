// Snapshots: a frame written as an RGB PNG coloured with the display
// colour map, encoded on a worker thread so the loop keeps serving.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vok::server {

struct SnapshotJob {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;   // wire line 0 first; empty for an unwritten frame
    std::string path;                    // absolute
};

// Writes the job's PNG to a temporary file beside path and renames it into
// place, so the name is replaced whole (a symlink there included, never
// followed) and a failed write leaves no partial file.  The top line of
// the image is wire line 0.  Returns an empty text on success, else what
// went wrong.
std::string write_snapshot(const SnapshotJob &job);

// One worker thread that writes snapshots in the order given.  Finished
// jobs are announced on ready_fd() (readable) and collected with
// take_done().
class SnapshotWorker {
public:
    SnapshotWorker();
    ~SnapshotWorker();   // finishes the jobs already given
    SnapshotWorker(const SnapshotWorker &) = delete;
    SnapshotWorker &operator=(const SnapshotWorker &) = delete;

    bool ok() const { return ready_[0] >= 0; }
    int ready_fd() const { return ready_[0]; }
    void submit(uint64_t ticket, SnapshotJob job);
    // (ticket, result of write_snapshot) of the jobs finished so far.
    std::vector<std::pair<uint64_t, std::string>> take_done();

private:
    void run();

    int ready_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<uint64_t, SnapshotJob>> todo_;
    std::vector<std::pair<uint64_t, std::string>> done_;
    bool stop_ = false;
    std::thread thread_;
};

}   // namespace vok::server
