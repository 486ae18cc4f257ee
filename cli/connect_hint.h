// The line a command adds when it cannot reach a display server: where the
// library looked and how to start a server there.  Shared by the commands.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vok::cli {

// The device a command asked for, else $DORNDEV, with %d expanded to the
// real user id as the library does; empty when neither names one.
inline std::string chosen_device(const char *device)
{
    if (!device || !*device)
        device = std::getenv("DORNDEV");
    std::string d = device ? device : "";
    const std::string uid = std::to_string(getuid());
    for (size_t at = d.find("%d"); at != std::string::npos; at = d.find("%d", at + uid.size()))
        d.replace(at, 2, uid);
    return d;
}

// Where the library looked for `device` (null: the command was given none).
inline std::string searched_places(const char *device)
{
    const std::string d = chosen_device(device);
    if (!d.empty())
        return d;
    return "unix:/tmp/.DORN" + std::to_string(getuid()) + " and fifo:/dev/dorn1i:/dev/dorn1o";
}

// The vok-server command line that listens where `device` points.
inline std::string server_suggestion(const char *device)
{
    const std::string d = chosen_device(device);
    if (d.rfind("unix:", 0) == 0)
        return "vok-server --unix " + d.substr(5);
    if (d.rfind("fifo:", 0) == 0)
        return "vok-server --fifo " + d.substr(5);
    if (d.rfind("inet:", 0) == 0) {
        // The device says PORT[:HOST], the server [ADDR:]PORT.
        const std::string rest = d.substr(5);
        const size_t colon = rest.find(':');
        if (colon == std::string::npos || colon + 1 == rest.size())
            return "vok-server --inet " + rest.substr(0, colon);
        return "vok-server --inet " + rest.substr(colon + 1) + ":" + rest.substr(0, colon);
    }
    return "vok-server";
}

// Prints "<program>: no display server at <places>; start one with: <command> &".
inline void print_connect_hint(const char *program, const char *device)
{
    std::fprintf(stderr, "%s: no display server at %s; start one with: %s &\n", program,
                 searched_places(device).c_str(), server_suggestion(device).c_str());
}

}   // namespace vok::cli
