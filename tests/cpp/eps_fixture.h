// Helpers for the EPS writer's tests: records released on scope exit, pages
// and writer output caught as text, and the lines of a text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vok.h"

namespace vok::test {

struct EpsDeleter {
    void operator()(EPSPtr e) const { eps_close(e); }
};
using Eps = std::unique_ptr<EPS, EpsDeleter>;

inline Eps make_eps()
{
    return Eps(eps_init());
}

// Whatever fn writes to a stream, as a string.
template <class Fn>
std::string written(Fn fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    fn(fp);
    std::fclose(fp);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

inline std::string page(EPSPtr eps, const unsigned char *pix, int w, int h, int depth = 8)
{
    return written([&](FILE *fp) { eps_print(eps, fp, const_cast<unsigned char *>(pix), w, h, depth, 0); });
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The lines after the first line equal to `marker`.
inline std::vector<std::string> lines_after(const std::string &text, const std::string &marker, size_t count)
{
    const auto all = lines_of(text);
    for (size_t i = 0; i < all.size(); i++)
        if (all[i] == marker)
            return {all.begin() + static_cast<long>(i + 1),
                    all.begin() + static_cast<long>(std::min(all.size(), i + 1 + count))};
    return {};
}

inline std::string line_starting(const std::string &text, const std::string &prefix)
{
    for (const std::string &line : lines_of(text))
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "<no line " + prefix + ">";
}

}   // namespace vok::test
