// Helpers shared by the client-layer tests: output capture, environment
// and debug-level hygiene, and a handle whose connection is a recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/env.h"
#include "support/packet_recorder.h"
#include "support/served.h"
#include "support/server_process.h"
#include "vok.h"

namespace vok::test {

// The three debug levels are process-wide; vok_setDebug(0) alone does not
// lower the two below it.
inline void reset_debug()
{
    vok_setDebug(0);
    imd_setDebug(0);
    com_setDebug(0);
}

// Every client test starts with no debug, no DORNDEV/VOK_DEBUG, and a
// configuration table that comes from a file of the test's own (or none).
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_debug();
        // The wire layer's frame and configuration are process-wide; put
        // them back as a fresh process has them (the send to no descriptor
        // fails, the number is recorded all the same).
        com_setFrame(-1, 1);
        com_setFBConfig(-1, 1);
        env.set("DORNDEV", std::nullopt);
        env.set("VOK_DEBUG", std::nullopt);
        env.set("dornrc", std::nullopt);
        env.set("HOME", tmp.path());
        env.set("DORNRC", tmp.file("no-such-dornrc"));
    }
    void TearDown() override { reset_debug(); }
    // Configuration lines for the handles opened after this call.
    void use_dornrc(const std::string &lines) { setenv("DORNRC", tmp.write("dornrc", lines).c_str(), 1); }
    VOKPtr open(const ServerProcess &server) { return open_vok(server); }

    TempDir tmp;
    EnvOverride env;   // put back after the test, whatever it set itself
};

// A ClientTest with a server of its own and a handle open on it.
class ServedClientTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_TRUE(server.ready());
        vok = open(server);
        ASSERT_NE(vok, nullptr);
    }
    void TearDown() override
    {
        reset_debug();
        vok_close(vok);
        ClientTest::TearDown();
    }

    ServerProcess server;
    VOKPtr vok = nullptr;
};

// The name line the server holds for a frame, from its "frames" listing.
inline std::string server_name_line(ServerProcess &server, int frame)
{
    for (const std::string &line : server.control("frames")) {
        // number configuration width height namelinetext
        int n = 0, used = 0, c, w, h;
        if (std::sscanf(line.c_str(), "%d %d %d %d %n", &n, &c, &w, &h, &used) == 4 && n == frame)
            return line.substr(static_cast<size_t>(used));
    }
    return "<no frame " + std::to_string(frame) + ">";
}

inline bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Swaps a handle's connection for one to a recorder (byte-exact replies).
inline void attach_recorder(VOKPtr vok, PacketRecorder &rec)
{
    imd_close(vok->imd);
    // The recorder hands its end over: imd_close will close it.
    vok->imd = imd_initialize(rec.client_fd(), rec.client_fd(), IMD_UNIX);
}

// A recorder answering every cursor request with the given text.
inline PacketRecorder::Responder cursor_reply(const std::string &text)
{
    return [text](const wire::Header &h) {
        std::vector<unsigned char> out(static_cast<size_t>(h.reply_bytes()), 0);
        if (h.subunit == wire::kCursor)
            std::copy(text.begin(), text.end(), out.begin());
        return out;
    };
}

}   // namespace vok::test
