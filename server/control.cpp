#include "control.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "log.h"
#include "snapshot.h"

namespace vok::server {

namespace {

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool parse_int(const std::string &s, int base, int &v)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && end == s.data() + s.size();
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
std::string place_cursor(State &s, const std::vector<std::string> &w, bool with_key)
{
    size_t fixed = with_key ? 4 : 3;
    if (w.size() != fixed && w.size() != fixed + 1)
        return with_key ? "error usage: key X Y K [FRAME]" : "error usage: cursor X Y [FRAME]";
    KeyEvent e;
    if (!parse_coord(w[1], e.x) || !parse_coord(w[2], e.y))
        return "error bad position";
    if (with_key && !parse_key(w[3], e.key))
        return "error bad key '" + w[3] + "' (one character, \\NNN octal or #NNN decimal)";
    e.frame = s.frames.displayed();
    if (w.size() == fixed + 1 && !parse_frame(w[fixed], e.frame))
        return "error bad frame '" + w[fixed] + "'";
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

std::string snapshot(const State &s, const std::string &line, const std::vector<std::string> &w)
{
    int frame = 0;
    if (w.size() < 3)
        return "error usage: snapshot FRAME FILE";
    if (!parse_frame(w[1], frame))
        return "error bad frame '" + w[1] + "'";
    // The file name is the rest of the line, blanks and all.
    size_t at = line.find_first_not_of(" \t");
    at = line.find_first_of(" \t", at);
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    at = line.find_first_not_of(" \t", at);
    std::string path = line.substr(at);
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t' || path.back() == '\r'))
        path.pop_back();
    std::string err = write_snapshot(s.frames.frame(frame), path);
    return err.empty() ? "ok" : "error " + err;
}

}  // namespace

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

std::string control_command(State &s, const std::string &line, bool &quit)
{
    log_command("control: %s", line.c_str());
    std::vector<std::string> w = split(line);
    std::string reply;
    if (w.empty())
        reply = "error empty command";
    else if (w[0] == "key")
        reply = place_cursor(s, w, true);
    else if (w[0] == "cursor")
        reply = place_cursor(s, w, false);
    else if (w[0] == "frames" && w.size() == 1)
        return list_frames(s);
    else if (w[0] == "snapshot")
        reply = snapshot(s, line, w);
    else if (w[0] == "quit" && w.size() == 1) {
        quit = true;
        reply = "ok";
    } else
        reply = "error unknown command '" + w[0] + "'";
    return reply + "\n";
}

}  // namespace vok::server
