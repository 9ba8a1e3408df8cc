#pragma once

// A child program run in a container of its own: its own process group (so the
// whole group, grandchildren included, can be killed at once, and descendants
// that left the group with it), killed by the
// kernel when the starting thread ends (PR_SET_PDEATHSIG), standard input from
// /dev/null, standard output and standard error into one private pipe (or standard
// error to /dev/null, for a program whose output is data), and no other descriptor
// inherited. The owner's destructor kills the group and reaps
// the child, so no process outlives its ContainedProcess.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmora {

// The step of starting a contained process that failed.
enum class ContainedProcessStep {
    none,
    outputPipe, // the private output pipe
    nullInput, // /dev/null for standard input (and standard error, when discarded)
    container, // the process group (the kernel refused it)
    launch, // fork or exec of the program
};

// Where the child's standard error goes.
enum class ContainedErrors {
    withOutput, // into the output pipe, mixed with standard output as a terminal shows them
    discarded, // to /dev/null: the output pipe then holds standard output alone
};

class ContainedProcess {
public:
    // Starts `arguments[0]` with exactly these arguments (argv) and the
    // caller's environment and folder. On failure the object is not running,
    // failedStep() names the step and error() holds its errno.
    explicit ContainedProcess(const std::vector<std::string>& arguments,
                              ContainedErrors errors = ContainedErrors::withOutput);
    ~ContainedProcess();
    ContainedProcess(const ContainedProcess&) = delete;
    ContainedProcess& operator=(const ContainedProcess&) = delete;

    bool started() const noexcept { return pid > 0; }
    ContainedProcessStep failedStep() const noexcept { return step; }
    int error() const noexcept { return savedErrno; }
    pid_t processId() const noexcept { return pid; }

    // Reads what is waiting in the output pipe without blocking: bytes read,
    // 0 when nothing is waiting or every writer closed it, -1 with errno.
    std::int64_t readOutput(void* buffer, std::size_t length) noexcept;

    // The child's exit code once it has ended, without reaping it (the group
    // stays reserved until killGroup); nothing while it runs. A child ended by a
    // signal gives 128 + the signal number.
    std::optional<int> exitCode() noexcept;

    // True once the child can no longer be waited for: something else in this
    // process reaped it (SIGCHLD ignored, a stray wait), so its end is unknown.
    bool lost() const noexcept { return childLost; }

    // Waits at most `milliseconds` for the child to end; true when it has.
    bool waitForExit(int milliseconds) noexcept;

    // Kills every process of the group and every descendant of a child that
    // still runs, also those that left the group (SIGKILL), then reaps the
    // child, waiting at most `milliseconds` for it. Safe to call more than once.
    void killGroup(int milliseconds = 100) noexcept;

private:
    pid_t pid = -1;
    int outputRead = -1;
    int exitWatch = -1; // pidfd of the child, readable once it ended; -1 when unavailable
    bool reaped = false;
    bool childLost = false;
    std::optional<int> code;
    ContainedProcessStep step = ContainedProcessStep::none;
    int savedErrno = 0;
};

} // namespace velmora
