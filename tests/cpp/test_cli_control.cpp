// vok-control and vok-server's own help: what a user types at a shell.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/server_process.h"

using vok::test::ServerProcess;
using vok::test::TempDir;

namespace {

struct Result {
    std::string out;
    // Stays -1 when popen fails or the child does not exit normally, which matches none of the
    // statuses the tests expect (0, 1 or 2).
    int status = -1;
};

// Runs a shell command line; stdout (and stderr when asked) and the exit status.
Result run(const std::string &cmd, bool with_stderr = false)
{
    Result r;
    // In a pipeline the redirection binds to the last command only, so for "printf ... |
    // vok-control" it is vok-control's stderr that is merged or dropped.
    std::FILE *p = popen((cmd + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Read to end of file before pclose: closing early could kill a child that is still writing,
    // and its status would then be wrong.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string kControl = std::string(VOK_BINARY_DIR) + "/vok-control";

TEST(Cli, ServerHelpDescribesEveryOption)
{
    Result r = run(ServerProcess::binary() + " --help");
    EXPECT_EQ(r.status, 0);
    for (const char *opt :
         {"--unix PATH", "--inet [ADDR:]PORT", "--fifo IN:OUT", "--control PATH", "--dornrc FILE",
          "--timeout SECONDS", "-v, --verbose", "-h, --help", "/tmp/.DORN<uid>", "ready"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    EXPECT_EQ(run(ServerProcess::binary() + " --bogus").status, 2);
}

TEST(Cli, ControlSendsLinesAndPrintsReplies)
{
    TempDir dir;
    ServerProcess server;
    ASSERT_TRUE(server.ready());
    const std::string ctl = server.control_path();
    struct Case {
        std::string args;
        std::string out;   // expected stdout, or a part of it when `part`
        bool part;
        int status;
    };
    // One failing command makes the exit status 1 but does not stop the rest: after 'bogus' the
    // frames command still gets its "ok 0". The inner quotes keep a command with blanks together
    // as one argument.
    const Case cases[] = {
        {"frames 'key 10 20 q'", "ok 0\nok\n", false, 0},
        {"'cursor 1 2' bogus frames", "ok\nerror unknown command 'bogus' (try help)\nok 0\n", false, 1},
        {"'snapshot 1 relative.png'", "error snapshot file must be an absolute path", true, 1},
        {"'snapshot 1 " + dir.file("s.png") + "'", "ok\n", false, 0},
        {"help", "snapshot FRAME FILE", true, 0},
    };
    for (const Case &c : cases) {
        Result r = run(kControl + " " + ctl + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ":\n" << r.out;
        if (c.part)
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << ":\n" << r.out;
        else
            EXPECT_EQ(r.out, c.out) << c.args;
    }
    // Lines from standard input; the ready line's form of the socket.
    Result piped = run("printf 'frames\\nkey 1 1 #32\\n' | " + kControl + " control:" + ctl);
    EXPECT_EQ(piped.status, 0);
    // The two input lines give two replies in order, just as two arguments do in the first case
    // above.
    EXPECT_EQ(piped.out, "ok 0\nok\n");
}

TEST(Cli, ControlWithoutAServerSaysSo)
{
    TempDir dir;
    // Stderr is merged here so that the message is found whichever stream it is written to.
    Result r = run(kControl + " " + dir.file("nothing") + " frames", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("cannot connect to '" + dir.file("nothing") + "'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vok-server"), std::string::npos) << r.out;
    // A missing SOCKET argument gives the same status as a failed connection, 2, which keeps both
    // apart from the 1 of a command the server refused.
    EXPECT_EQ(run(kControl).status, 2);
    Result help = run(kControl + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: vok-control SOCKET [COMMAND...]"), std::string::npos);
}

}   // namespace
