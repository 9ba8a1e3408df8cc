#include "platform/processes/contained_process.h"
#include "platform/processes/process_tree.h"

#include "tests/platform/platform_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

// Gone: no such process, or a zombie nobody reaped yet (a killed orphan's
// exit completes asynchronously, so it gets a moment).
bool processIsGone(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Descendants that the group kill does not reach, each writing its process
// id into a file of the folder "$1": a child in a session of its own
// (setsid), the child of such a child, and an orphan in a session of its own
// whose parent already ended.
const std::string escapingTree = "setsid sleep 600 & echo $! > \"$1/child\"; "
                                 "setsid sh -c 'sleep 600 & echo $! > \"$1/grandchild\"; wait' - \"$1\" & "
                                 "sh -c 'setsid sleep 600 & echo $! > \"$1/orphan\"' - \"$1\"; ";

struct Escapees {
    pid_t child = 0;
    pid_t grandchild = 0;
    pid_t orphan = 0;
};

// Waits until all three wrote their ids.
bool readEscapees(const std::filesystem::path& folder, Escapees& found)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream child(folder / "child"), grandchild(folder / "grandchild"), orphan(folder / "orphan");
        if (child >> found.child && grandchild >> found.grandchild && orphan >> found.orphan)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessTree, KillingAContainedChildEndsDescendantsThatLeftItsGroup)
{
    tests::ScratchFolder scratch;
    ContainedProcess process({"/bin/sh", "-c", escapingTree + "sleep 600", "-", scratch.path.string()});
    ASSERT_TRUE(process.started());
    Escapees started;
    ASSERT_TRUE(readEscapees(scratch.path, started));
    process.killGroup();
    EXPECT_TRUE(processIsGone(started.child));
    EXPECT_TRUE(processIsGone(started.grandchild));
    // The orphan went to another reaper before the kill: no parent link leads
    // to it any more, which is why the scanner adopts its orphans itself.
    ::kill(started.orphan, SIGKILL);
}

// However the run in the child ends, nothing it started outlives it, and the
// caller ends the same way. The caller runs in a process of its own: it adopts
// orphans and kills what is below it, which the test program must not do.
TEST(ProcessTree, AReapedChildLeavesNothingBehindAndEndsLikeItsRun)
{
    struct Case {
        const char* ending;
        bool killed; // the run ends by SIGKILL instead of returning 7
    };
    for (const auto& c : {Case{"returning", false}, Case{"killed", true}}) {
        tests::ScratchFolder scratch;
        const pid_t caller = ::fork();
        if (caller == 0) {
            ::_exit(runInReapedChild([&] {
                if (::fork() == 0) {
                    ::execl("/bin/sh", "sh", "-c", (escapingTree + "sleep 600").c_str(), "-", scratch.path.c_str(),
                            nullptr);
                    ::_exit(127);
                }
                Escapees started;
                if (!readEscapees(scratch.path, started))
                    return 3;
                if (c.killed)
                    ::raise(SIGKILL);
                return 7;
            }));
        }
        ASSERT_GT(caller, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(caller, &status, 0), caller);
        if (c.killed) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.ending;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.ending;
        }
        Escapees started;
        ASSERT_TRUE(readEscapees(scratch.path, started)) << c.ending;
        for (const auto pid : {started.child, started.grandchild, started.orphan})
            EXPECT_TRUE(processIsGone(pid)) << c.ending << " " << pid;
    }
}

} // namespace
} // namespace velmora
