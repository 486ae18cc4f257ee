#include "control.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"

namespace vok::server {

namespace {

// One word of a control line and where it starts, so that a command can
// take the rest of the line from any word on.  Every word is cut by the
// same rule: the C locale's white space.
struct Word {
    std::string text;
    size_t at;
};

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<Word> split(const std::string &line)
{
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        if (i > start)
            words.push_back({line.substr(start, i - start), start});
    }
    return words;
}

// The line from word k on, without trailing white space.
std::string rest_of_line(const std::string &line, const Word &w)
{
    size_t end = line.size();
    while (end > w.at && blank(line[end - 1]))
        --end;
    return line.substr(w.at, end - w.at);
}

bool parse_int(const std::string &s, int base, int &v)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool parse_coord(const std::string &s, float &v)
{
    char *end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !std::isfinite(d) || std::fabs(d) > 1e9)
        return false;
    v = static_cast<float>(d);
    return true;
}

bool parse_frame(const std::string &s, int &frame)
{
    return parse_int(s, 10, frame) && frame >= 1 && frame <= MAX_FRAMES;
}

// `key X Y K [FRAME]` and `cursor X Y [FRAME]`: the cursor goes to (X, Y)
// of FRAME, which the display then shows.
std::string place_cursor(State &s, const std::vector<Word> &w, bool with_key)
{
    size_t fixed = with_key ? 4 : 3;
    if (w.size() != fixed && w.size() != fixed + 1)
        return with_key ? "error usage: key X Y K [FRAME]" : "error usage: cursor X Y [FRAME]";
    KeyEvent e;
    if (!parse_coord(w[1].text, e.x) || !parse_coord(w[2].text, e.y))
        return "error bad position";
    if (with_key && !parse_key(w[3].text, e.key))
        return "error bad key '" + w[3].text + "' (one character, \\NNN octal or #NNN decimal)";
    e.frame = s.frames.displayed();
    if (w.size() == fixed + 1 && !parse_frame(w[fixed].text, e.frame))
        return "error bad frame '" + w[fixed].text + "'";
    s.frames.select(e.frame);
    if (!with_key) {
        s.cursor.move(e.x, e.y);
        return "ok";
    }
    if (!s.cursor.press(e))
        return "error key queue full";
    return "ok";
}

std::string list_frames(const State &s)
{
    std::string lines;
    int n = 0;
    for (int k = 1; k <= MAX_FRAMES; ++k) {
        const Frame &f = s.frames.frame(k);
        if (!f.used)
            continue;
        ++n;
        lines += std::to_string(k) + " " + std::to_string(f.config) + " " + std::to_string(f.size.width) +
                 " " + std::to_string(f.size.height) + " " + f.name_line() + "\n";
    }
    return "ok " + std::to_string(n) + "\n" + lines;
}

constexpr const char *kHelp[] = {
    "key X Y K [FRAME]    press key K at frame-buffer pixel (X, Y); answers a waiting cursor read",
    "                     K: one character, \\NNN octal or #NNN decimal",
    "cursor X Y [FRAME]   move the cursor to (X, Y); FRAME, when given, becomes the displayed frame",
    "frames               list the frames in use: number configuration width height name-line",
    "snapshot FRAME FILE  write FRAME as an RGB PNG to FILE, an absolute path (the rest of the line)",
    "help                 this list",
    "quit                 end the server",
};

std::string help()
{
    std::string text = "ok " + std::to_string(std::size(kHelp)) + "\n";
    for (const char *line : kHelp)
        text += std::string(line) + "\n";
    return text;
}

// The frame is copied, so the loop goes on serving while the copy is
// encoded.  The checks that can fail at once are made here, so that the
// answer to a mistake does not wait behind other snapshots.
ControlReply snapshot(const State &s, const std::string &line, const std::vector<Word> &w)
{
    ControlReply r;
    int frame = 0;
    if (w.size() < 3) {
        r.text = "error usage: snapshot FRAME FILE";
        return r;
    }
    if (!parse_frame(w[1].text, frame)) {
        r.text = "error bad frame '" + w[1].text + "'";
        return r;
    }
    // The file name is the rest of the line, blanks and all.
    std::string path = rest_of_line(line, w[2]);
    // The server's working directory is not the caller's: a relative
    // name would land somewhere the caller did not mean.
    if (path[0] != '/') {
        r.text = "error snapshot file must be an absolute path: " + path;
        return r;
    }
    struct stat st;
    // A symlink at the name is replaced, not followed; anything else that
    // is not a regular file (a fifo would block the writer) is refused.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        r.text = "error " + path + " exists and is not a regular file";
        return r;
    }
    const Frame &f = s.frames.frame(frame);
    if (f.size.width <= 0 || f.size.height <= 0) {
        r.text = "error frame has no pixels";
        return r;
    }
    SnapshotJob job;
    job.width = f.size.width;
    job.height = f.size.height;
    job.path = path;
    try {
        if (f.pixels)
            job.pixels.assign(f.pixels.get(), f.pixels.get() + static_cast<size_t>(job.width) * job.height);
    } catch (const std::bad_alloc &) {
        r.text = "error out of memory for the snapshot";
        return r;
    }
    r.snapshot = std::move(job);
    return r;
}

}   // namespace

bool parse_key(const std::string &text, unsigned char &key)
{
    int v = 0;
    if (text.size() == 1)
        v = static_cast<unsigned char>(text[0]);
    else if (text.size() > 1 && text[0] == '\\' && parse_int(text.substr(1), 8, v))
        ;
    else if (text.size() > 1 && text[0] == '#' && parse_int(text.substr(1), 10, v))
        ;
    else
        return false;
    if (v < 0 || v > 255)
        return false;
    key = static_cast<unsigned char>(v);
    return true;
}

ControlReply control_command(State &s, const std::string &line)
{
    log_command("control: %s", line.c_str());
    std::vector<Word> w = split(line);
    ControlReply r;
    const std::string cmd = w.empty() ? "" : w[0].text;
    if (w.empty())
        r.text = "error empty command";
    else if (cmd == "key")
        r.text = place_cursor(s, w, true);
    else if (cmd == "cursor")
        r.text = place_cursor(s, w, false);
    else if (cmd == "frames" && w.size() == 1)
        return {list_frames(s), false, {}};
    else if (cmd == "help" && w.size() == 1)
        return {help(), false, {}};
    else if (cmd == "snapshot") {
        r = snapshot(s, line, w);
        if (r.snapshot)
            return r;
    } else if (cmd == "quit" && w.size() == 1) {
        r.quit = true;
        r.text = "ok";
    } else
        r.text = "error unknown command '" + cmd + "' (try help)";
    r.text += "\n";
    return r;
}

}   // namespace vok::server
