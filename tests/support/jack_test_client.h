#pragma once

// A JACK client of the test's own on the test's private server: ports that listen and
// keep what reaches them cycle by cycle, ports that sound a signal the test gives, and
// the patchbay's connect and disconnect. The client runs in a program of its own
// (tests/support/jack_test_client/main.cpp), so that its threads never share this
// process's memory (tests/support/jack_test_client_room.h says why); what it hears
// reaches the test through a memory file both map. Deleting it ends that program once
// it has left the server, as a program that quits does.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/jack_test_client_room.h"
#include "tests/support/waits.h"

extern char** environ;

namespace velmora::tests {

class JackTestClient {
public:
    // `listening` ports "<name>:in_N" that keep up to `cycles` cycles each, and
    // `sounding` ports "<name>:out_N" that play their signal in a loop once started.
    // A server of another name starting or stopping on the machine now and then keeps a
    // client from opening (all servers share JACK's registry): the program is started
    // again until it opens or the standard deadline passes. A client opened `inactive`
    // has its ports but takes part in no cycle (and no connection) until activate().
    JackTestClient(const std::string& name, int listening, int sounding, std::size_t cycles, bool inactive = false)
    {
        const auto deadline = std::chrono::steady_clock::now() + eventDeadline;
        while (!launch(name, listening, sounding, cycles, inactive) && std::chrono::steady_clock::now() < deadline) {
            end();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~JackTestClient() { end(); }
    JackTestClient(const JackTestClient&) = delete;
    JackTestClient& operator=(const JackTestClient&) = delete;

    bool opened() const { return active; }
    std::size_t cycleFrames() const { return frames; }
    std::string listener(int i) const { return inputs.at(static_cast<std::size_t>(i)); }
    std::string sounder(int i) const { return outputs.at(static_cast<std::size_t>(i)); }

    // The patchbay: true when the server made the change. A busy server, or one beside
    // another starting, may refuse a request it takes a moment later: asked again, as a
    // patchbay's user asks again, until the graph shows the change made or the standard
    // deadline passes.
    bool connect(const std::string& from, const std::string& to)
    {
        return askUntil("connect\t" + from + "\t" + to, [&] { return connected(from, to); });
    }
    bool disconnect(const std::string& from, const std::string& to)
    {
        return askUntil("disconnect\t" + from + "\t" + to, [&] { return !connected(from, to); });
    }
    // A client opened inactive joins the server's cycles; true once it has.
    bool activate() { return ask("activate") == "1"; }
    // Whether the graph the server runs shows `from` connected to `to`.
    bool connected(const std::string& from, const std::string& to) const
    {
        const auto ends = connectionsOf(from);
        return std::find(ends.begin(), ends.end(), to) != ends.end();
    }

    // The ports connected to `port`, by full name.
    std::vector<std::string> connectionsOf(const std::string& port) const
    {
        std::vector<std::string> names;
        const std::string count = ask("connections\t" + port);
        std::string line;
        for (std::size_t i = 0, n = count.empty() ? 0 : std::stoul(count); i < n && readLine(line); ++i)
            names.push_back(line);
        return names;
    }

    // Before start(): what sounding port i plays, in a loop.
    void setSignal(int i, std::vector<float> signal)
    {
        const std::string line = "signal\t" + std::to_string(i) + "\t" + std::to_string(signal.size()) + "\n";
        if (writeAll(line.data(), line.size()) && writeAll(signal.data(), signal.size() * sizeof(float))) {
            std::string done;
            readLine(done);
        }
    }
    // Listening and sounding begin with the next cycle.
    void start()
    {
        if (room != nullptr)
            room->running.store(1, std::memory_order_release);
    }
    // The next cycle holds the server for `milliseconds`, as an overloaded client does:
    // the server runs late and the cycles of the clients after it are lost.
    void stallOnce(int milliseconds)
    {
        if (room != nullptr)
            room->stall.store(milliseconds, std::memory_order_release);
    }

    // The cycles kept so far; cycle c of port i starts at heard(i)[c * cycleFrames()].
    std::size_t cyclesHeard() const { return room != nullptr ? room->kept.load(std::memory_order_acquire) : 0; }
    // The cycles kept so far of port i (the rest of its room silent). A kept cycle never
    // changes, so each look copies only the cycles kept since the last.
    const std::vector<float>& heardBy(int i) const
    {
        std::vector<float>& copy = heard.at(static_cast<std::size_t>(i));
        if (room == nullptr)
            return copy;
        const std::size_t whole = room->cycles * frames;
        const std::size_t from = copy.size() == whole ? copied.at(static_cast<std::size_t>(i)) : 0;
        copy.resize(whole, 0.0f);
        const std::size_t until = cyclesHeard();
        const float* source = room->heard(static_cast<std::size_t>(i));
        std::copy(source + from * frames, source + until * frames,
                  copy.begin() + static_cast<std::ptrdiff_t>(from * frames));
        copied.at(static_cast<std::size_t>(i)) = until;
        return copy;
    }
    std::size_t cyclesRun() const { return room != nullptr ? room->ran.load(std::memory_order_acquire) : 0; }
    // Of kept cycle c: the server's frame at its start (read first thing in the cycle),
    // and how many samples of the signals were played before it.
    std::uint32_t frameOfCycle(std::size_t c) const { return keptCycle(c) ? room->frameOfCycle()[c] : 0; }
    std::size_t signalAtCycle(std::size_t c) const { return keptCycle(c) ? room->signalAtCycle()[c] : 0; }
    int xruns() const { return room != nullptr ? room->xruns.load(std::memory_order_acquire) : 0; }

private:
    bool keptCycle(std::size_t c) const { return c < cyclesHeard(); }

    // Starts the client's program; true when its client opened and activated.
    bool launch(const std::string& name, int listening, int sounding, std::size_t cycles, bool inactive)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        commands = pair[0];
        // Both above the numbers the program finds them at, so that neither move
        // overwrites the other.
        const int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        ::close(pair[1]);
        const int created = ::memfd_create("velmora-jack-test-client", MFD_CLOEXEC);
        const int memory = created >= 0 ? ::fcntl(created, F_DUPFD_CLOEXEC, 10) : -1;
        if (created >= 0)
            ::close(created);
        if (theirs < 0 || memory < 0) {
            if (theirs >= 0)
                ::close(theirs);
            if (memory >= 0)
                ::close(memory);
            return false;
        }
        std::vector<std::string> args{VELMORA_JACK_TEST_CLIENT_PROGRAM, name, std::to_string(listening),
                                      std::to_string(sounding), std::to_string(cycles)};
        if (inactive)
            args.emplace_back("inactive");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs, jackTestClientCommands);
        posix_spawn_file_actions_adddup2(&actions, memory, jackTestClientMemory);
        if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(theirs);
        std::string line;
        std::vector<std::string> ready;
        if (child > 0 && readLine(line))
            ready = fields(line);
        if (ready.size() == 3 && ready[0] == "ready") {
            frames = std::stoul(ready[1]);
            active = ready[2] == "1";
            for (int i = 0; i < listening + sounding && readLine(line); ++i)
                (i < listening ? inputs : outputs).push_back(line);
            mapRoom(memory, static_cast<std::size_t>(listening), cycles);
        }
        ::close(memory);
        if (room == nullptr || inputs.size() != static_cast<std::size_t>(listening)
            || outputs.size() != static_cast<std::size_t>(sounding))
            active = false;
        heard.assign(inputs.size(), {});
        return active;
    }

    // Ends the program once it has left the server, as a program that quits does.
    void end()
    {
        if (commands >= 0)
            ::close(commands); // the program leaves the server and ends
        commands = -1;
        if (child > 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (::waitpid(child, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    ::kill(child, SIGKILL);
                    ::waitpid(child, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        child = -1;
        if (room != nullptr)
            ::munmap(room, roomBytes);
        room = nullptr;
        roomBytes = 0;
        active = false;
        inputs.clear();
        outputs.clear();
    }

    // `command` until the program answers that it was done or `shown` holds; false once
    // the program is gone or at the deadline.
    template <class Shown>
    bool askUntil(const std::string& command, Shown shown) const
    {
        const auto deadline = std::chrono::steady_clock::now() + eventDeadline;
        for (;;) {
            const std::string answer = ask(command);
            if (answer == "1")
                return true;
            if (answer.empty())
                return false;
            if (shown())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void mapRoom(int memory, std::size_t listening, std::size_t cycles)
    {
        const std::size_t bytes = JackTestClientRoom::bytesFor(listening, cycles, frames);
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
        if (mapped == MAP_FAILED)
            return;
        room = static_cast<JackTestClientRoom*>(mapped);
        roomBytes = bytes;
        copied.assign(listening, 0);
    }

    bool writeAll(const void* data, std::size_t bytes) const
    {
        const auto* at = static_cast<const char*>(data);
        while (commands >= 0 && bytes > 0) {
            const ssize_t wrote = ::send(commands, at, bytes, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            at += wrote;
            bytes -= static_cast<std::size_t>(wrote);
        }
        return bytes == 0;
    }
    bool readLine(std::string& line) const
    {
        line.clear();
        for (char c = 0; commands >= 0;) {
            if (::read(commands, &c, 1) != 1)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
        return false;
    }
    // One command line, and the first line of its answer (empty when the program is gone).
    std::string ask(const std::string& command) const
    {
        const std::string line = command + "\n";
        std::string reply;
        if (!writeAll(line.data(), line.size()) || !readLine(reply))
            return {};
        return reply;
    }
    static std::vector<std::string> fields(const std::string& line)
    {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            parts.push_back(line.substr(from, tab - from));
        parts.push_back(line.substr(from));
        return parts;
    }

    pid_t child = -1;
    int commands = -1; // the socket to the client's program
    JackTestClientRoom* room = nullptr; // shared with it
    std::size_t roomBytes = 0;
    bool active = false;
    std::size_t frames = 0;
    std::vector<std::string> inputs, outputs; // port names
    mutable std::vector<std::vector<float>> heard; // heardBy()'s copies
    mutable std::vector<std::size_t> copied; // cycles copied into them
};

} // namespace velmora::tests
