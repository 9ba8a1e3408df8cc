#include "app/single_instance.h"

#include "platform/files/files.h"
#include "platform/text/shell_word.h"
#include "platform/threads/thread_start.h"
#include "platform/files/user_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maximumMessage = 64 * 1024;

// A copy that holds a name or a lock listens at once after taking it; this long covers a
// loaded machine.
constexpr auto answerTime = std::chrono::seconds(5);

// How long a later start waits for the running copy to take its command line. That copy
// takes it on its message thread, which a start of its own may hold for a while (building
// its window) on a loaded machine.
constexpr auto takeTime = std::chrono::seconds(60);

// What the running copy answers once it took a command line.
constexpr std::string_view takenWord = "taken";

std::string words(int error)
{
    return std::strerror(error);
}

// What a path in a command the user is told to run may hold unquoted.
constexpr std::string_view plainInPaths = "/._-+,:@%=";

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

// What could not be used, as it follows "Velmora cannot use ", and what to do about it.
struct Unusable {
    std::string what;
    std::string remedy; // a sentence ending in the command, with no full stop to copy along; or empty
    bool unsaid = false; // nothing is amiss: not worth a word while the other way works
    bool found() const { return !what.empty(); }
};

// Why the entry `path` (the lock file or the socket, `kind`), which Velmora makes itself,
// cannot serve it; `error` is what opening or making it gave (0: it opened).
Unusable entryProblem(const char* kind, const std::filesystem::path& path, int error)
{
    Unusable problem;
    problem.what = std::string("its ") + kind + " " + path.string() + ": ";
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        problem.what += "it cannot be made (" + words(error) + ")";
        return problem;
    }
    const bool theirs = status.st_uid != ::geteuid();
    const std::string owner = theirs ? " of the user " + userName(status.st_uid) : std::string();
    const bool folder = S_ISDIR(status.st_mode);
    if (S_ISLNK(status.st_mode))
        problem.what += "it is a symbolic link" + owner;
    else if (folder)
        problem.what += "it is a folder" + owner;
    else if (theirs)
        problem.what +=
            "it belongs to the user " + userName(status.st_uid) + " (mode " + modeText(status.st_mode) + ")";
    else if (error != 0)
        problem.what += "it cannot be opened (" + words(error) + ")";
    else
        problem.what += "it is not a file";
    // In a folder of this user's, anything in it is removed by this user; what lies in
    // another user's folder, or in a shared folder with the sticky bit, needs the administrator.
    const auto parent = path.parent_path();
    struct stat parentStatus {};
    bool administrator = ::access(parent.c_str(), W_OK | X_OK) != 0
        || (::stat(parent.c_str(), &parentStatus) == 0 && (parentStatus.st_mode & S_ISVTX) != 0 && theirs);
    std::error_code ignored;
    if (folder && theirs && !std::filesystem::is_empty(path, ignored))
        administrator = true;
    problem.remedy = std::string("To remove it, run: ") + (administrator ? "sudo " : "")
        + (folder ? "rm -r " : "rm -f ") + shellWord(path.string(), plainInPaths);
    return problem;
}

// Why `folder` cannot hold the lock file and its socket; nothing found when it can. It
// must be this user's and written by no one else, since what lies there is trusted.
Unusable folderProblem(const std::filesystem::path& folder)
{
    Unusable problem;
    struct stat status {};
    const std::string named = "the folder " + folder.string() + " for its lock file: ";
    if (::stat(folder.c_str(), &status) != 0) {
        problem.what = named + "it cannot be reached (" + words(errno) + ")";
        return problem;
    }
    if (!S_ISDIR(status.st_mode))
        problem.what = named + "it is not a folder";
    else if (status.st_uid != ::geteuid()) {
        // Another user's runtime folder, as a run by the administrator with that user's
        // environment has it (sudo -E keeps it): no file is left there to block that user,
        // and the socket of this user's name does the check.
        problem.what = named + "it belongs to the user " + userName(status.st_uid);
        problem.unsaid = true;
    } else if ((status.st_mode & 022) != 0) {
        problem.what = named + "other users may write in it (mode " + modeText(status.st_mode) + ")";
        problem.remedy = "To keep them out, run: chmod go-w " + shellWord(folder.string(), plainInPaths);
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        problem.what = named + "this user may not write in it (mode " + modeText(status.st_mode) + ")";
        problem.remedy = "To allow it, run: chmod u+rwx " + shellWord(folder.string(), plainInPaths);
    }
    return problem;
}

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// A socket file's address; empty (length 0) when the path is too long for one.
SocketAddress pathAddress(const std::filesystem::path& path)
{
    SocketAddress made;
    made.address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(made.address.sun_path))
        return made;
    std::memcpy(made.address.sun_path, text.c_str(), text.size() + 1);
    made.length = sizeof(made.address);
    return made;
}

// An abstract name's address: a leading zero byte, then the name, not terminated.
SocketAddress abstractAddress(const std::string& name)
{
    SocketAddress made;
    made.address.sun_family = AF_UNIX;
    const std::size_t size = std::min(name.size(), sizeof(made.address.sun_path) - 1);
    std::memcpy(made.address.sun_path + 1, name.data(), size);
    made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return made;
}

// The user at the other end of the connected socket `fd`; false when it cannot be told.
bool peerUser(int fd, uid_t& user)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    user = credentials.uid;
    return true;
}

bool samePeer(int fd)
{
    uid_t user = 0;
    return peerUser(fd, user) && user == ::geteuid();
}

bool sendAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// silent: taken, but no answer came before the deadline. refused: the command line was
// sent, and the copy that holds it did not take it.
enum class Claim { held, handedOff, unusable, silent, refused };

// The whole sentence of a start whose command line the running copy did not take.
std::string notTakenSentence(const std::string& commandLine, bool answered)
{
    std::string text = commandLine.empty()
        ? std::string("Velmora could not reach the copy of Velmora that already runs for this user")
        : "Velmora could not hand " + commandLine + " over to the copy of Velmora that already runs for this user";
    text +=
        answered ? ": that copy did not take it (it may be closing)." : ": that copy did not answer within a minute.";
    return text + " Try again once that copy has closed or answers.";
}

// After the command line went out on `fd`: whether the peer says it took it. Its end
// closing first (a copy that is ending, or one too old to answer) is a no.
bool takenByPeer(int fd, bool& answered)
{
    const auto deadline = Clock::now() + takeTime;
    std::string reply;
    char buffer[16];
    answered = true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            answered = false;
            return false;
        }
        pollfd one{fd, POLLIN, 0};
        const int ready = ::poll(&one, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue; // the deadline is looked at above
        const ssize_t n = ready < 0 ? -1 : ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.size() >= takenWord.size())
            return reply.compare(0, takenWord.size(), takenWord) == 0;
    }
}

// Connects to `address` until the deadline and sends `commandLine` when the peer is this
// user, then waits for it to be taken. Gives `unusable` or `silent` with why in `problem`
// otherwise, or `refused` with the whole sentence to say.
Claim handOff(const SocketAddress& address, const std::string& commandLine, const std::string& socketWords,
              Clock::time_point deadline, Unusable& problem)
{
    for (;;) {
        UniqueDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (client.get() < 0) {
            problem.what = socketWords + ": no socket can be made (" + words(errno) + ")";
            return Claim::unusable;
        }
        if (::connect(client.get(), address.get(), address.length) == 0) {
            uid_t peer = 0;
            if (!peerUser(client.get(), peer)) {
                problem.what = socketWords + ": who listens there cannot be told (" + words(errno) + ")";
                return Claim::unusable;
            }
            if (peer != ::geteuid()) {
                problem.what = socketWords + ": a program of the user " + userName(peer) + " listens there";
                return Claim::unusable;
            }
            if (sendAll(client.get(), commandLine)) {
                // The end of the command line; the answer comes back the same way.
                ::shutdown(client.get(), SHUT_WR);
                bool answered = true;
                if (takenByPeer(client.get(), answered))
                    return Claim::handedOff;
                problem = {};
                problem.what = notTakenSentence(commandLine, answered);
                return Claim::refused;
            }
        }
        // Taken but not listening yet: that copy is starting.
        if (Clock::now() > deadline) {
            problem.what = socketWords + ": the copy that holds it does not answer";
            return Claim::silent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

class SingleInstance::Impl {
public:
    Impl(const std::string& commandLine, std::function<void(std::string, Confirm)> received_,
         std::filesystem::path folder)
        : received(std::move(received_)), socketPath(folder / "velmora.socket")
    {
        const auto deadline = Clock::now() + answerTime;
        Unusable byName;
        const Claim name = claimName(commandLine, abstractSocketName(folder), deadline, byName);
        if (name == Claim::handedOff) {
            role = Role::handedOff;
            return;
        }
        // Not offered again another way: the copy that refused it may hold the lock too.
        if (name == Claim::refused)
            throw std::runtime_error(byName.what);
        Unusable byFile;
        const Claim file = claimLockFile(commandLine, folder / "velmora.lock", name == Claim::held, deadline, byFile);
        if (file == Claim::handedOff) {
            nameServer.reset();
            role = Role::handedOff;
            return;
        }
        if (file == Claim::refused)
            throw std::runtime_error(byFile.what);
        if (name != Claim::held && file != Claim::held) {
            std::string text = "Velmora did not start: it cannot tell whether it already runs for this user, and a "
                               "second copy would share the first one's settings and crash recovery. It cannot use "
                + byFile.what + ", nor " + byName.what + ".";
            if (!byFile.remedy.empty())
                text += " " + byFile.remedy;
            throw std::runtime_error(text);
        }
        if (file != Claim::held && byFile.found() && !byFile.unsaid) {
            said = "Velmora cannot use " + byFile.what
                + ". It finds a running copy of this user another way, so a later start still hands its song to "
                  "this one.";
            if (!byFile.remedy.empty())
                said += " " + byFile.remedy;
        }
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            // Without a way to stop it the listener cannot be started; a later start then
            // finds the name or lock taken and waits in vain, so say it.
            throw std::runtime_error("Velmora did not start: it cannot listen for a later start (" + words(errno)
                                     + ").");
        }
        listener = startThread([this] { serve(); });
    }

    ~Impl()
    {
        if (role != Role::first)
            return;
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(wake[1], &stop, 1);
        if (listener.joinable())
            listener.join();
        if (fileServer.get() >= 0)
            ::unlink(socketPath.c_str());
        ::close(wake[0]);
        ::close(wake[1]);
    }

    Role role = Role::first;
    std::string said;

private:
    Claim claimName(const std::string& commandLine, const std::string& name, Clock::time_point deadline,
                    Unusable& problem)
    {
        const SocketAddress address = abstractAddress(name);
        const std::string socketWords = "its socket @" + name;
        for (;;) {
            UniqueDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (server.get() < 0) {
                problem.what = socketWords + ": it cannot be made (" + words(errno) + ")";
                return Claim::unusable;
            }
            if (::bind(server.get(), address.get(), address.length) == 0) {
                if (::listen(server.get(), 8) != 0) {
                    problem.what = socketWords + ": it cannot listen (" + words(errno) + ")";
                    return Claim::unusable;
                }
                nameServer = std::move(server);
                return Claim::held;
            }
            if (errno != EADDRINUSE) {
                problem.what = socketWords + ": it cannot be made (" + words(errno) + ")";
                return Claim::unusable;
            }
            // Held: by a copy of this user's, which takes the command line, or by another
            // user's program. One that ended in between frees the name: look again.
            const Claim handed = handOff(address, commandLine, socketWords, Clock::now(), problem);
            if (handed != Claim::silent)
                return handed;
            if (Clock::now() > deadline)
                return Claim::unusable;
            problem = {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The lock file `lockPath` and the socket beside it. With `nameHeld` this copy is
    // already first by the socket of its name; a copy of this user's that holds the lock
    // (one that could not use that name) still takes the command line.
    Claim claimLockFile(const std::string& commandLine, const std::filesystem::path& lockPath, bool nameHeld,
                        Clock::time_point deadline, Unusable& problem)
    {
        problem = folderProblem(lockPath.parent_path());
        if (problem.found())
            return Claim::unusable;
        // Not following a link, and refusing what is not this user's own file: another
        // user's lock would block, or be shared with, that user's copies.
        UniqueDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat status {};
        if (lock.get() < 0 || ::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid()) {
            problem = entryProblem("lock file", lockPath, lock.get() < 0 ? errno : 0);
            return Claim::unusable;
        }
        const SocketAddress address = pathAddress(socketPath);
        if (address.length == 0) {
            problem.what = "its socket " + socketPath.string() + ": the path is too long for a socket";
            return Claim::unusable;
        }
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // The lock is ours, so a socket left by a copy that died is stale.
            ::unlink(socketPath.c_str());
            UniqueDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (server.get() < 0) {
                problem.what = "its socket " + socketPath.string() + ": it cannot be made (" + words(errno) + ")";
                return Claim::unusable;
            }
            const mode_t previous = ::umask(0077);
            const int bound = ::bind(server.get(), address.get(), address.length);
            const int error = errno;
            ::umask(previous);
            if (bound != 0 || ::listen(server.get(), 8) != 0) {
                problem = entryProblem("socket", socketPath, bound != 0 ? error : errno);
                ::unlink(socketPath.c_str());
                return Claim::unusable;
            }
            ::chmod(socketPath.c_str(), 0600);
            fileLock = std::move(lock);
            fileServer = std::move(server);
            return Claim::held;
        }
        if (errno != EWOULDBLOCK) {
            problem = entryProblem("lock file", lockPath, errno);
            return Claim::unusable;
        }
        // Held by another process: a copy of this user's, which takes the command line.
        // Beside the name this copy already holds, one that never answers is not waited for.
        const Claim handed = handOff(address, commandLine, "its socket " + socketPath.string(),
                                     nameHeld ? Clock::now() + std::chrono::seconds(1) : deadline, problem);
        return handed == Claim::silent ? Claim::unusable : handed;
    }

    void serve()
    {
        for (;;) {
            pollfd fds[3] = {{wake[0], POLLIN, 0}, {nameServer.get(), POLLIN, 0}, {fileServer.get(), POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents != 0)
                return;
            for (int i = 1; i < 3; ++i)
                if (fds[i].fd >= 0 && (fds[i].revents & POLLIN) != 0)
                    take(fds[i].fd);
        }
    }

    void take(int server)
    {
        UniqueDescriptor client(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.get() < 0 || !samePeer(client.get()))
            return;
        std::string text;
        char buffer[4096];
        for (;;) {
            pollfd one{client.get(), POLLIN, 0};
            if (::poll(&one, 1, 2000) <= 0)
                break; // a peer that stalls is not waited for
            const ssize_t n = ::recv(client.get(), buffer, sizeof(buffer), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > maximumMessage)
                break;
        }
        if (text.size() > maximumMessage || !received)
            return;
        // The connection stays open until the copy takes the command line or drops it.
        auto connection = std::make_shared<UniqueDescriptor>(std::move(client));
        received(std::move(text), [connection] {
            [[maybe_unused]] const auto sent =
                ::send(connection->get(), takenWord.data(), takenWord.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    }

    std::function<void(std::string, Confirm)> received;
    std::filesystem::path socketPath;
    UniqueDescriptor nameServer;
    UniqueDescriptor fileLock;
    UniqueDescriptor fileServer;
    int wake[2] = {-1, -1};
    std::thread listener;
};

SingleInstance::SingleInstance(const std::string& commandLine, std::function<void(std::string, Confirm)> received,
                               std::filesystem::path folder)
    : impl(std::make_unique<Impl>(commandLine, std::move(received), std::move(folder)))
{}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::role() const noexcept
{
    return impl->role;
}

const std::string& SingleInstance::notice() const noexcept
{
    return impl->said;
}

std::filesystem::path SingleInstance::defaultFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::error_code ignored;
        if (std::filesystem::is_directory(runtime, ignored))
            return runtime;
    }
    const char* temporary = std::getenv("TMPDIR");
    std::filesystem::path folder = (temporary != nullptr && *temporary != '\0') ? temporary : "/tmp";
    folder /= "velmora-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string SingleInstance::abstractSocketName(const std::filesystem::path& folder)
{
    // The folder tells sessions apart (a test's private runtime folder, another login's);
    // its spelling is hashed, as the name has room for 107 bytes only.
    auto spelled = folder.lexically_normal();
    if (!spelled.has_filename() && spelled.has_parent_path() && spelled != spelled.root_path())
        spelled = spelled.parent_path();
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : spelled.string()) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return "velmora-" + std::to_string(static_cast<unsigned long>(::geteuid())) + "-" + hex;
}

} // namespace velmora
