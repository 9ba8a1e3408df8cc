#include "platform/processes/contained_process.h"

#include "platform/processes/process_tree.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int pipeBytes = 65536;

void closeQuietly(int& descriptor) noexcept
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// What the child reports through the launch pipe when it cannot exec.
struct LaunchFailure {
    int step;
    int error;
};

[[noreturn]] void failInChild(int reportPipe, ContainedProcessStep step) noexcept
{
    const LaunchFailure failure{static_cast<int>(step), errno};
    [[maybe_unused]] const auto ignored = ::write(reportPipe, &failure, sizeof failure);
    ::_exit(127);
}

// Runs between fork and exec: async-signal-safe calls only, no allocation.
[[noreturn]] void becomeChild(char* const* argv, int nullInput, int outputWrite, int errorWrite, int reportPipe,
                              pid_t parent) noexcept
{
    if (::setpgid(0, 0) != 0)
        failInChild(reportPipe, ContainedProcessStep::container);
    // The kernel kills the child when the thread that started it ends; a
    // parent that died before this line is caught by the check after it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        failInChild(reportPipe, ContainedProcessStep::container);

    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    if (::dup2(nullInput, 0) < 0 || ::dup2(outputWrite, 1) < 0 || ::dup2(errorWrite, 2) < 0)
        failInChild(reportPipe, ContainedProcessStep::launch);
    // Nothing but the three standard descriptors survives exec, whatever other
    // threads opened without close-on-exec; the report pipe stays open until exec.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 && limit < 1048576 ? limit : 65536); ++fd)
            if (fd != reportPipe)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execv(argv[0], argv);
    failInChild(reportPipe, ContainedProcessStep::launch);
}

} // namespace

ContainedProcess::ContainedProcess(const std::vector<std::string>& arguments, ContainedErrors errors)
{
    const auto fail = [this](ContainedProcessStep failed) {
        step = failed;
        savedErrno = errno;
    };
    if (arguments.empty()) {
        errno = EINVAL;
        fail(ContainedProcessStep::launch);
        return;
    }

    int output[2]{-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0) {
        fail(ContainedProcessStep::outputPipe);
        return;
    }
    // A smaller pipe only means more drains; the size is a wish, not a need.
    ::fcntl(output[1], F_SETPIPE_SZ, pipeBytes);
    if (::fcntl(output[0], F_SETFL, O_NONBLOCK) != 0) {
        fail(ContainedProcessStep::outputPipe);
        closeQuietly(output[0]);
        closeQuietly(output[1]);
        return;
    }

    int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullInput < 0) {
        fail(ContainedProcessStep::nullInput);
        closeQuietly(output[0]);
        closeQuietly(output[1]);
        return;
    }

    int nullOutput = -1;
    if (errors == ContainedErrors::discarded) {
        nullOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullOutput < 0) {
            fail(ContainedProcessStep::nullInput);
            closeQuietly(output[0]);
            closeQuietly(output[1]);
            closeQuietly(nullInput);
            return;
        }
    }

    int report[2]{-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        fail(ContainedProcessStep::launch);
        closeQuietly(output[0]);
        closeQuietly(output[1]);
        closeQuietly(nullInput);
        closeQuietly(nullOutput);
        return;
    }

    // argv is built before fork: the child must not allocate.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
        becomeChild(argv.data(), nullInput, output[1], nullOutput >= 0 ? nullOutput : output[1], report[1], parent);
    if (child < 0) {
        fail(ContainedProcessStep::launch);
        closeQuietly(output[0]);
        closeQuietly(output[1]);
        closeQuietly(nullInput);
        closeQuietly(nullOutput);
        closeQuietly(report[0]);
        closeQuietly(report[1]);
        return;
    }

    // Also from this side, so the group exists before anything can be killed;
    // after the child's exec this may fail harmlessly (the child did it itself).
    ::setpgid(child, child);
    pid = child;
    closeQuietly(output[1]);
    closeQuietly(nullInput);
    closeQuietly(nullOutput);
    closeQuietly(report[1]);
    outputRead = output[0];
    exitWatch = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));

    LaunchFailure failure{};
    std::size_t got = 0;
    while (got < sizeof failure) {
        const auto n = ::read(report[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    closeQuietly(report[0]);
    if (got == sizeof failure) {
        killGroup(1000);
        pid = -1;
        step = static_cast<ContainedProcessStep>(failure.step);
        savedErrno = failure.error;
    }
}

ContainedProcess::~ContainedProcess()
{
    if (pid > 0) {
        killGroup(1000);
        // A child stuck in the kernel still has to be reaped: never leave a zombie.
        while (!reaped) {
            if (::waitpid(pid, nullptr, 0) == pid || errno != EINTR)
                reaped = true;
        }
    }
    closeQuietly(outputRead);
    closeQuietly(exitWatch);
}

std::int64_t ContainedProcess::readOutput(void* buffer, std::size_t length) noexcept
{
    if (outputRead < 0)
        return 0;
    for (;;) {
        const auto n = ::read(outputRead, buffer, length);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

std::optional<int> ContainedProcess::exitCode() noexcept
{
    if (code || pid <= 0 || reaped)
        return code;
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie: its process id, and so its group id,
    // cannot be reused before killGroup has killed the rest of the group.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        if (info.si_pid == pid)
            code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    } else if (errno != EINTR) {
        childLost = true;
    }
    return code;
}

bool ContainedProcess::waitForExit(int milliseconds) noexcept
{
    if (exitCode())
        return true;
    if (exitWatch >= 0) {
        pollfd watch{exitWatch, POLLIN, 0};
        ::poll(&watch, 1, milliseconds);
    } else {
        const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
    return exitCode().has_value();
}

void ContainedProcess::killGroup(int milliseconds) noexcept
{
    if (pid <= 0 || reaped)
        return;
    if (!exitCode()) {
        // A descendant that left the group (setsid) is not reached by the group
        // kill; it is found by its parent links while the child, stopped, can
        // neither start nor reap anything.
        ::kill(pid, SIGSTOP);
        killDescendantsOf(pid);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    for (int waited = 0;; waited += 5) {
        int status = 0;
        const auto done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (!code)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            reaped = true;
            return;
        }
        if (done < 0 && errno != EINTR) {
            reaped = true;
            return;
        }
        if (waited >= milliseconds)
            return;
        waitForExit(5);
    }
}

} // namespace velmora
