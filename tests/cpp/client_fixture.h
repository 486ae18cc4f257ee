// Helpers shared by the client-layer tests: output capture, environment
// and debug-level hygiene, and a handle whose connection is a recorder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/packet_recorder.h"
#include "support/server_process.h"
#include "vok.h"

namespace vok::test {

// Redirects a descriptor (1 or 2) into a temporary file until text().
class FdCapture {
public:
    explicit FdCapture(int fd) : fd_(fd)
    {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~FdCapture() { text(); }
    std::string text()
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
        unsetenv("DORNDEV");
        unsetenv("VOK_DEBUG");
        unsetenv("dornrc");
        setenv("HOME", tmp.path().c_str(), 1);
        setenv("DORNRC", tmp.file("no-such-dornrc").c_str(), 1);
    }
    void TearDown() override
    {
        reset_debug();
        unsetenv("DORNRC");
        unsetenv("DORNDEV");
        unsetenv("VOK_DEBUG");
    }
    // Configuration lines for the handles opened after this call.
    void use_dornrc(const std::string &lines)
    {
        setenv("DORNRC", tmp.write("dornrc", lines).c_str(), 1);
    }
    VOKPtr open(const ServerProcess &server)
    {
        std::string spec = server.spec();
        return vok_open(spec.data());
    }

    TempDir tmp;
};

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

}  // namespace vok::test
