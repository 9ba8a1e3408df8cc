#include "app/single_instance.h"

#include "platform/files.h"
#include "platform/thread_start.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace velmora {

namespace {

constexpr std::size_t maximumMessage = 64 * 1024;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("Velmora could not check for a running copy (" + what + ": " + std::strerror(errno)
                             + ").");
}

sockaddr_un socketAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        fail("socket path");
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool samePeer(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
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

} // namespace

class SingleInstance::Impl {
public:
    Impl(const std::string& commandLine, std::function<void(std::string)> received_, std::filesystem::path folder)
        : received(std::move(received_)), socketPath(folder / "velmora.socket")
    {
        const auto lockPath = folder / "velmora.lock";
        lock.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.get() < 0)
            fail("lock file");
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            listen();
            return;
        }
        if (errno != EWOULDBLOCK)
            fail("lock file");
        lock.reset();
        handOff(commandLine);
        role = Role::handedOff;
    }

    ~Impl()
    {
        if (role != Role::first)
            return;
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(wake[1], &stop, 1);
        if (listener.joinable())
            listener.join();
        ::unlink(socketPath.c_str());
        ::close(wake[0]);
        ::close(wake[1]);
    }

    Role role = Role::first;

private:
    void listen()
    {
        // The lock is ours, so a socket left by a copy that died is stale.
        ::unlink(socketPath.c_str());
        server.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (server.get() < 0)
            fail("socket");
        const sockaddr_un address = socketAddress(socketPath);
        const mode_t previous = ::umask(0077);
        const int bound = ::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::umask(previous);
        if (bound != 0)
            fail("bind");
        ::chmod(socketPath.c_str(), 0600);
        if (::listen(server.get(), 8) != 0)
            fail("listen");
        if (::pipe2(wake, O_CLOEXEC) != 0)
            fail("pipe");
        listener = startThread([this] { serve(); });
    }

    void serve()
    {
        for (;;) {
            pollfd fds[2] = {{server.get(), POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            UniqueDescriptor client(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0 || !samePeer(client.get()))
                continue;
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
            if (text.size() <= maximumMessage && received)
                received(std::move(text));
        }
    }

    void handOff(const std::string& commandLine)
    {
        const sockaddr_un address = socketAddress(socketPath);
        // The first copy may still be starting: it holds the lock before it listens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            UniqueDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (client.get() < 0)
                fail("socket");
            if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                if (!samePeer(client.get())) {
                    errno = EPERM;
                    fail("running copy");
                }
                if (!sendAll(client.get(), commandLine))
                    fail("send");
                return;
            }
            if (std::chrono::steady_clock::now() > deadline)
                fail("connect");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::function<void(std::string)> received;
    std::filesystem::path socketPath;
    UniqueDescriptor lock;
    UniqueDescriptor server;
    int wake[2] = {-1, -1};
    std::thread listener;
};

SingleInstance::SingleInstance(const std::string& commandLine, std::function<void(std::string)> received,
                               std::filesystem::path folder)
    : impl(std::make_unique<Impl>(commandLine, std::move(received), std::move(folder)))
{}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::role() const noexcept
{
    return impl->role;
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
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail("private folder");
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        fail("private folder");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700) {
        errno = EPERM;
        fail("private folder");
    }
    return folder;
}

} // namespace velmora
