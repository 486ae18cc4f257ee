// Ghostscript as the judge of EPS pages: renders a file to RGB pixels.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vok::test {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const
    {
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Renders an EPS file at 72 dpi on a letter page; what Ghostscript said
// (errors included) goes into messages.
inline bool render(const std::string &eps_file, const std::string &ppm, Picture &out, std::string &messages)
{
    const std::string log = ppm + ".log";
    const pid_t pid = fork();
    if (pid == 0) {
        FILE *f = std::freopen(log.c_str(), "w", stdout);
        if (!f || dup2(fileno(stdout), 2) < 0)
            _exit(126);
        const std::string output = "-sOutputFile=" + ppm;
        execlp("gs", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72", "-g612x792",
               output.c_str(), eps_file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream lf(log);
    std::stringstream ls;
    ls << lf.rdbuf();
    messages = ls.str();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            messages += "Ghostscript (gs) is not installed: run make deps";
        return false;
    }
    std::ifstream in(ppm, std::ios::binary);
    // P6, then width, height and maximum, with # comment lines between.
    std::string magic, word;
    int fields[3] = {0, 0, 0};
    in >> magic;
    for (int n = 0; n < 3 && in >> word;) {
        if (word[0] == '#')
            std::getline(in, word);
        else
            fields[n++] = std::stoi(word);
    }
    in.get();
    out.width = fields[0];
    out.height = fields[1];
    const int maxval = fields[2];
    if (magic != "P6" || maxval != 255)
        return false;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    in.read(reinterpret_cast<char *>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
    return static_cast<bool>(in);
}

}   // namespace vok::test
