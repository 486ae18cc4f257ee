// vok-server on a two-frame 2048x2048 configuration, started once for a
// whole benchmark program, with DORNRC naming that configuration so the
// library sees the same frames.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "support/server_process.h"

namespace vok::bench {

struct FrameServer {
    vok::test::TempDir dir;
    std::string dornrc = dir.write("dornrc", "1 2 2048 2048\n");
    vok::test::ServerProcess server{[this] {
        vok::test::ServerProcess::Options o;
        o.dornrc = dornrc;
        return o;
    }()};

    FrameServer() { setenv("DORNRC", dornrc.c_str(), 1); }
};

// A library handle on the one FrameServer of the program, opened on first
// use and closed at exit.
template <class Handle, auto Open, auto Close>
struct ServedHandle : FrameServer {
    Handle *handle = nullptr;

    ServedHandle()
    {
        std::string spec = server.spec();
        if (server.ready())
            handle = Open(spec.data());
    }
    ~ServedHandle() { Close(handle); }

    static ServedHandle &once()
    {
        static ServedHandle s;
        return s;
    }
};

// The handle when there is one; otherwise marks the benchmark skipped.
template <class Handle>
Handle *served_or_skip(benchmark::State &state, Handle *handle)
{
    if (!handle)
        state.SkipWithError("vok-server did not start");
    return handle;
}

}   // namespace vok::bench
