// Helpers for the display-layer tests: output capture, environment
// overrides, and reply blocks for the packet recorder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/packet.h"

namespace vok::test::display {

// Redirects fd 1 or 2 into a temporary file until text() is called.
class Capture {
public:
    explicit Capture(int fd) : fd_(fd)
    {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    ~Capture() { text(); }

    const std::string &text()
    {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
                text_.append(buf, n);
            std::fclose(file_);
        }
        return text_;
    }

private:
    int fd_;
    int saved_ = -1;
    std::FILE *file_ = nullptr;
    std::string text_;
};

// Sets (or, with nullopt, unsets) environment variables for one scope.
class EnvOverride {
public:
    void set(const char *name, std::optional<std::string> value)
    {
        const char *old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvOverride()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A reply block of the size the request asks for: text, then NULs (a text
// as long as the block leaves no NUL in it).
inline std::vector<unsigned char> reply_block(const wire::Header &h, const std::string &text)
{
    std::vector<unsigned char> out(static_cast<size_t>(h.reply_bytes()), 0);
    for (size_t i = 0; i < text.size() && i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

}  // namespace vok::test::display
