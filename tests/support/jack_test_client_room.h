#pragma once

// What the test's JACK client (tests/support/jack_test_client/main.cpp, a program of its
// own) shares with the test that started it: a memory file both map, this header first,
// then for each kept cycle how much of the signals was played before it and the server's
// frame at its start, then the recording room, `cycles * frames` samples for each
// listening port in turn.
// The counters are lock-free atomics, which work across the two processes.
//
// The client runs in a process of its own so that its JACK threads never share the
// test's memory: a client of the test's process would read and write the same port
// buffers as the engine's client in an order that only the server (another process)
// keeps, which a race detector in the test cannot see, and a client cut off by its
// server could still run its callbacks while the test frees it.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmora::tests {

struct JackTestClientRoom {
    std::atomic<std::uint64_t> kept{0}; // cycles kept so far
    std::atomic<std::uint64_t> ran{0}; // cycles run since start()
    std::atomic<std::int32_t> xruns{0};
    std::atomic<std::int32_t> stall{0}; // milliseconds the next cycle holds the server
    std::atomic<std::int32_t> running{0}; // set by the test: listen and sound from the next cycle
    std::atomic<std::int32_t> cutOff{0}; // the server went away
    std::uint32_t frames = 0; // per cycle; written before the room is handed over
    std::uint32_t listening = 0;
    std::uint64_t cycles = 0;

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free,
                  "the counters are shared between processes");

    // The whole memory file's size for these numbers.
    static std::size_t bytesFor(std::size_t listeningPorts, std::size_t keptCycles, std::size_t cycleFrames)
    {
        return sizeof(JackTestClientRoom) + keptCycles * (sizeof(std::uint64_t) + sizeof(std::uint32_t))
            + listeningPorts * keptCycles * cycleFrames * sizeof(float);
    }
    // Of each kept cycle: the signal samples played before it, and the server's frame at
    // its start (read first thing in the cycle).
    std::uint64_t* signalAtCycle() { return reinterpret_cast<std::uint64_t*>(this + 1); }
    std::uint32_t* frameOfCycle() { return reinterpret_cast<std::uint32_t*>(signalAtCycle() + cycles); }
    // Where listening port `port`'s cycles begin.
    float* heard(std::size_t port)
    {
        return reinterpret_cast<float*>(frameOfCycle() + cycles) + port * cycles * frames;
    }
};

// The descriptors the client program finds open: its end of the command socket, and
// the memory file it sizes and fills.
inline constexpr int jackTestClientCommands = 3;
inline constexpr int jackTestClientMemory = 4;

} // namespace velmora::tests
