/*
 * Finds processes through /proc by their parent links and kills them. forEachProcess lists /proc
 * and readEntry turns each stat file into a ProcessEntry, which the two killing functions use
 * differently. endOwnDescendants kills direct children and lets their orphans come up to it, which
 * needs becomeDescendantReaper to have been called before, while killDescendantsOf gathers the
 * stopped tree under a root before killing it. runInReapedChild puts the reaper call and
 * endOwnDescendants around a forked child.
 */
#include "platform/processes/process_tree.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace velmora {

namespace {

// Everything below runs in signal handlers too: system calls on fixed buffers only.

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    bool living = false; // not a zombie
};

bool parseNumber(const char* text, std::size_t length, long& value) noexcept
{
    // At most nine digits, so the value always fits pid_t. Zero is refused at the end, as no
    // process in /proc has that id.
    if (length == 0 || length > 9)
        return false;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return value > 0;
}

// "/proc/<pid>/stat" holds "<pid> (<name>) <state> <parent> ..."; the name may
// itself hold ") ", so the last ") " ends it.
bool readEntry(pid_t pid, ProcessEntry& entry) noexcept
{
    char path[32] = "/proc/";
    std::size_t at = 6;
    char digits[12];
    std::size_t count = 0;
    for (long rest = pid; rest > 0 && count < sizeof digits; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    while (count > 0)
        path[at++] = digits[--count];
    for (const char* tail = "/stat"; *tail != '\0'; ++tail)
        path[at++] = *tail;
    path[at] = '\0';

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    ssize_t length;
    do
        length = ::read(fd, text, sizeof text - 1);
    while (length < 0 && errno == EINTR);
    ::close(fd);
    if (length <= 0)
        return false;

    // In "42 (a) b) S 7 1" the last ") " is at 8, so the state is at 10 and the parent's digits
    // start at 12.
    std::size_t close = 0;
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(length); ++i)
        if (text[i] == ')' && text[i + 1] == ' ')
            close = i;
    if (close == 0 || close + 4 >= static_cast<std::size_t>(length))
        return false;
    const char state = text[close + 2];
    std::size_t start = close + 4;
    std::size_t end = start;
    while (end < static_cast<std::size_t>(length) && text[end] >= '0' && text[end] <= '9')
        ++end;
    long parent = 0;
    // A parent of 0 is valid, as for process 1, but parseNumber refuses it; hence the separate
    // test for a lone "0".
    if (!parseNumber(text + start, end - start, parent) && !(end == start + 1 && text[start] == '0'))
        return false;
    entry.pid = pid;
    entry.parent = static_cast<pid_t>(parent);
    entry.living = state != 'Z' && state != 'X' && state != 'x';
    return true;
}

// Calls visit(entry, context) for every process in /proc.
template <typename Visit>
void forEachProcess(Visit&& visit) noexcept
{
    const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char buffer[8192];
    for (;;) {
        // getdents64 is called directly because opendir may allocate, which a signal handler must
        // not do.
        const long length = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (long offset = 0; offset < length;) {
            // struct linux_dirent64: 8-byte inode, 8-byte offset, 2-byte length, 1-byte type, name.
            unsigned short recordLength = 0;
            __builtin_memcpy(&recordLength, buffer + offset + 16, sizeof recordLength);
            const char* name = buffer + offset + 19;
            std::size_t nameLength = 0;
            while (name[nameLength] != '\0')
                ++nameLength;
            long pid = 0;
            ProcessEntry entry;
            if (parseNumber(name, nameLength, pid) && readEntry(static_cast<pid_t>(pid), entry))
                visit(entry);
            offset += recordLength;
            if (recordLength == 0)
                break;
        }
    }
    ::close(fd);
}

constexpr std::size_t descendantLimit = 4096;
constexpr int passLimit = 100;

} // namespace

bool becomeDescendantReaper() noexcept
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void endOwnDescendants() noexcept
{
    const pid_t self = ::getpid();
    for (int round = 0; round < 1000; ++round) {
        // For a child A with a child B of its own: the first round kills and reaps A and B is
        // adopted, the second kills B, and the third finds nobody and returns.
        int killed = 0;
        forEachProcess([&](const ProcessEntry& entry) {
            if (entry.parent == self && entry.living) {
                ::kill(entry.pid, SIGKILL);
                ++killed;
            }
        });
        if (killed > 0) {
            // Wait for one to end: its own children are ours from then on.
            while (::waitpid(-1, nullptr, __WALL) < 0 && errno == EINTR) {}
        }
        while (::waitpid(-1, nullptr, WNOHANG | __WALL) > 0) {}
        if (killed == 0)
            return;
    }
}

void killDescendantsOf(pid_t root) noexcept
{
    if (root <= 0)
        return;
    pid_t found[descendantLimit];
    for (int pass = 0; pass < passLimit; ++pass) {
        std::size_t count = 0;
        // Collect the tree, stopping each member as it is found so that it
        // cannot start another; repeat until a walk over /proc adds nobody.
        for (bool grew = true; grew && count < descendantLimit;) {
            // /proc may list a child before its parent: with 200 under 300 under root 100, the
            // first walk takes only 300, the second takes 200, and the third adds nobody and ends
            // the loop.
            grew = false;
            forEachProcess([&](const ProcessEntry& entry) {
                if (!entry.living || count == descendantLimit || entry.pid == root)
                    return;
                bool parentInTree = entry.parent == root;
                bool known = false;
                for (std::size_t i = 0; i < count && !known; ++i) {
                    known = found[i] == entry.pid;
                    parentInTree = parentInTree || found[i] == entry.parent;
                }
                if (known || !parentInTree)
                    return;
                ::kill(entry.pid, SIGSTOP);
                found[count++] = entry.pid;
                grew = true;
            });
        }
        if (count == 0)
            return;
        // Killing waits until the walks are done: a parent killed earlier would hand its children
        // to another process, and their links up to root would be lost. SIGKILL also ends stopped
        // processes.
        for (std::size_t i = 0; i < count; ++i)
            ::kill(found[i], SIGKILL);
        // A moment for the killed to die and their late children to be adopted.
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

int runInReapedChild(const std::function<int()>& run)
{
    if (!becomeDescendantReaper())
        return run();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return run();
    if (child == 0) {
        // The death signal is requested before the parent is checked: a parent that died before
        // the request shows in getppid, and one that dies later sets off the signal.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(70);
        std::exit(run());
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            ::kill(child, SIGKILL);
            break;
        }
    // Must come before the raise below, which normally ends this process and would leave the
    // descendants running.
    endOwnDescendants();
    if (WIFSIGNALED(status)) {
        // The default action is put back so that no handler here catches the raise. The return is
        // reached only when the signal does not end this process, for instance because it is
        // blocked; signal 15 then gives 143.
        const int signal = WTERMSIG(status);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
        return 128 + signal;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 70;
}

} // namespace velmora
