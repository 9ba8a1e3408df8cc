/*
 * Runs small shell scripts as contained children and checks what they print, how they end, and
 * which descriptors and process group they get. Most checks go through one helper that starts the
 * child, empties its output pipe while waiting, and returns the exit code and text together. The
 * launch failure and the group kill are checked on the process object directly.
 */
#include "platform/processes/contained_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

struct Finished {
    int code = -1;
    std::string output;
};

Finished runShell(const std::string& script, ContainedErrors errors = ContainedErrors::withOutput)
{
    ContainedProcess process({"/bin/sh", "-c", script}, errors);
    EXPECT_TRUE(process.started());
    Finished finished;
    char buffer[1024];
    const auto drain = [&] {
        for (std::int64_t n; (n = process.readOutput(buffer, sizeof buffer)) > 0;)
            finished.output.append(buffer, static_cast<std::size_t>(n));
    };
    // Reading between short waits keeps the pipe from filling up; a child blocked on a full pipe
    // would never exit.
    while (!process.waitForExit(10))
        drain();
    // Text written after the last pass and before the exit is still in the pipe.
    drain();
    finished.code = *process.exitCode();
    return finished;
}

TEST(ContainedProcess, ChildGetsOnlyItsThreeStandardDescriptorsAndItsOwnGroup)
{
    // A descriptor this process leaked without close-on-exec stays here.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const auto listing = runShell("ls /proc/$$/fd");
    ::close(leaked);
    EXPECT_EQ(listing.output, "0\n1\n2\n");

    EXPECT_EQ(runShell("readlink /proc/$$/fd/0").output, "/dev/null\n");
    EXPECT_EQ(runShell("echo out; echo err >&2").output, "out\nerr\n");
    // Field 5 of /proc/<pid>/stat is the process group: the child leads its own.
    const auto group = runShell("set -- $(cut -d')' -f2 /proc/$$/stat); [ \"$3\" = \"$$\" ] && echo own");
    // The cut drops everything up to the name's closing parenthesis, so $1 is the state, $2 the
    // parent and $3 the group.
    EXPECT_EQ(group.output, "own\n");
}

// A program whose standard output is data (Xvfb's display number) keeps it apart from
// what it says on standard error, which then goes nowhere.
TEST(ContainedProcess, DiscardedErrorsLeaveTheOutputPipeToStandardOutput)
{
    EXPECT_EQ(runShell("echo out; echo err >&2; echo more", ContainedErrors::discarded).output, "out\nmore\n");
    EXPECT_EQ(runShell("readlink /proc/$$/fd/2", ContainedErrors::discarded).output, "/dev/null\n");
    EXPECT_EQ(runShell("ls /proc/$$/fd", ContainedErrors::discarded).output, "0\n1\n2\n");
}

TEST(ContainedProcess, ReportsExitCodesSignalsAndLaunchFailures)
{
    EXPECT_EQ(runShell("exit 0").code, 0);
    EXPECT_EQ(runShell("exit 124").code, 124);
    // Death by a signal reads as 128 plus its number, here 137.
    EXPECT_EQ(runShell("kill -9 $$").code, 128 + 9);

    ContainedProcess missing({"/no/such/program"});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.failedStep(), ContainedProcessStep::launch);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(ContainedProcess, KillingTheGroupEndsARunningChild)
{
    ContainedProcess process({"/bin/sh", "-c", "sleep 600"});
    ASSERT_TRUE(process.started());
    EXPECT_FALSE(process.waitForExit(20));
    process.killGroup();
    // Nothing waits in between, so the exit code must be available once killGroup has returned.
    EXPECT_EQ(process.exitCode(), 128 + 9);
}

} // namespace
} // namespace velmora
