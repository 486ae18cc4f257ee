// Library handles on a running vok-server, and a fixture with one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/server_process.h"
#include "vok.h"

namespace vok::test {

inline VOKPtr open_vok(const ServerProcess &server)
{
    std::string spec = server.spec();
    return vok_open(spec.data());
}

inline IMDPtr open_imd(const ServerProcess &server)
{
    std::string spec = server.spec();
    return imd_open(spec.data());
}

// Every configuration two 512x512 frames and the first the default, so a
// test's sizes do not depend on the dornrc it happens to find.
inline void use_square_table(IMDPtr imd)
{
    com_setFBConfig(0, 1);
    for (int i = 0; i < MAX_FBCONFIG; ++i)
        *imd->fbtab[i] = FBTab{i + 1, 2, 512, 512};
}

// A client handle on a server of the test's own, with the square table.
class ServedVok : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready());
        vok = open_vok(server);
        ASSERT_NE(vok, nullptr);
        use_square_table(vok->imd);
    }
    void TearDown() override { vok_close(vok); }

    ServerProcess server;
    VOKPtr vok = nullptr;
};

}   // namespace vok::test
