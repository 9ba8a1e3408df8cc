#pragma once

// A JACK server of the test's own, with the dummy driver, started and stopped by the
// test, so that no sound card is needed. Clients of this process reach it through
// JACK_DEFAULT_SERVER.

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::tests {

inline bool jackdInstalled()
{
    return access("/usr/bin/jackd", X_OK) == 0;
}

// The private servers of tests running side by side take turns: while one server
// starts or stops, the clients of another now and then fail to open (the servers share
// JACK's registry in shared memory), which would make a test fail by chance. Held for
// the life of a server; the lock file lies outside the tests' private temporary
// folders so that every test program on the machine sees the same one.
class PrivateJackServerTurn {
public:
    PrivateJackServerTurn() : descriptor(::open("/tmp/velmora-private-jackd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (descriptor >= 0)
            while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~PrivateJackServerTurn()
    {
        if (descriptor >= 0)
            ::close(descriptor); // releases the lock
    }
    PrivateJackServerTurn(const PrivateJackServerTurn&) = delete;
    PrivateJackServerTurn& operator=(const PrivateJackServerTurn&) = delete;

private:
    int descriptor;
};

// At 48 kHz and 512 frames; a second server started after the first stopped takes the
// same name, as a restarted system server would.
class PrivateJackServer {
public:
    PrivateJackServer() : name("velmora-test-" + std::to_string(getpid()))
    {
        turn = std::make_unique<PrivateJackServerTurn>();
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A client's activation waits ten times the client timeout for the server's next
        // cycle; on a machine busy with other work the default half second lets it fail
        // ("did not start Velmora's client"), so the server waits as long as a test does.
        std::vector<std::string> args{"/usr/bin/jackd", "-n", name, "-t", "10000"};
        args.insert(args.end(), {"-d", "dummy", "-r", "48000", "-p", "512"});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PrivateJackServer()
    {
        kill();
        unsetenv("JACK_DEFAULT_SERVER");
        removeLeftovers();
        turn.reset();
    }
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    bool running() const { return pid > 0; }
    // Stops the server as its own signal handler does (SIGKILL would leave JACK's
    // machine-wide shared registry locked for every later server); SIGKILL only when
    // it does not end within five seconds.
    void kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
    }
    // A client cut off by the server's end leaves its semaphore behind.
    void removeLeftovers() const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
            if (entry.path().filename().string().find("_" + name + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), ignored);
    }

private:
    std::unique_ptr<PrivateJackServerTurn> turn;
    std::string name;
    pid_t pid = -1;
};

} // namespace velmora::tests
