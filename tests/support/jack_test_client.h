#pragma once

// A JACK client of the test's own on the test's private server: ports that listen and
// keep what reaches them cycle by cycle, ports that sound a signal the test gives, and
// the patchbay's connect and disconnect. Its process thread allocates nothing: the
// recording room is reserved up front.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/jack_library.h"

namespace velmora::tests {

class JackTestClient {
public:
    // `listening` ports "<name>:in_N" that keep up to `cycles` cycles each, and
    // `sounding` ports "<name>:out_N" that play their signal in a loop once started.
    JackTestClient(const std::string& name, int listening, int sounding, std::size_t cycles)
    {
        const JackLibrary& jack = jackLibrary();
        if (!jack.complete)
            return;
        jack_status_t status{};
        client = jack.clientOpen(name.c_str(), JackNoStartServer, &status);
        if (client == nullptr)
            return;
        frames = jack.bufferSize(client);
        for (int i = 0; i < listening; ++i)
            inputs.push_back(jack.portRegister(client, ("in_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsInput, 0));
        for (int i = 0; i < sounding; ++i)
            outputs.push_back(jack.portRegister(client, ("out_" + std::to_string(i + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        heard.assign(inputs.size(), std::vector<float>(cycles * frames, 0.0f));
        keptFrames.assign(cycles, 0);
        keptSignalAt.assign(cycles, 0);
        signals.assign(outputs.size(), std::vector<float>(1, 0.0f));
        cycleLimit = cycles;
        jack.setProcessCallback(client, &JackTestClient::process, this);
        jack.setXRunCallback(client, &JackTestClient::countXRun, this);
        jack.onInfoShutdown(client, &JackTestClient::serverShutDown, this);
        active = jack.activate(client) == 0;
    }
    ~JackTestClient()
    {
        // A client cut off by its server is left as it is: libjack crashes closing it.
        if (client == nullptr || cutOff.load(std::memory_order_acquire))
            return;
        if (active)
            jackLibrary().deactivate(client);
        jackLibrary().clientClose(client);
    }
    JackTestClient(const JackTestClient&) = delete;
    JackTestClient& operator=(const JackTestClient&) = delete;

    bool opened() const { return client != nullptr && active; }
    std::size_t cycleFrames() const { return frames; }
    std::string listener(int i) const { return jackLibrary().portName(inputs.at(static_cast<std::size_t>(i))); }
    std::string sounder(int i) const { return jackLibrary().portName(outputs.at(static_cast<std::size_t>(i))); }

    // The patchbay: true when the server made the change.
    bool connect(const std::string& from, const std::string& to)
    {
        return jackLibrary().connect(client, from.c_str(), to.c_str()) == 0;
    }
    bool disconnect(const std::string& from, const std::string& to)
    {
        return jackLibrary().disconnect(client, from.c_str(), to.c_str()) == 0;
    }

    // The ports connected to `port`, by full name.
    std::vector<std::string> connectionsOf(const std::string& port) const
    {
        const JackLibrary& jack = jackLibrary();
        std::vector<std::string> names;
        if (jack_port_t* found = jack.portByName(client, port.c_str()))
            if (const char** connected = jack.portConnections(found)) {
                for (const char** name = connected; *name != nullptr; ++name)
                    names.emplace_back(*name);
                jack.freeMemory(static_cast<void*>(connected));
            }
        return names;
    }

    // Before start(): what sounding port i plays, in a loop.
    void setSignal(int i, std::vector<float> signal) { signals.at(static_cast<std::size_t>(i)) = std::move(signal); }
    // Listening and sounding begin with the next cycle.
    void start() { running.store(true, std::memory_order_release); }
    // The next cycle holds the server for `milliseconds`, as an overloaded client does:
    // the server runs late and the cycles of the clients after it are lost.
    void stallOnce(int milliseconds) { stall.store(milliseconds, std::memory_order_release); }

    // The cycles kept so far; cycle c of port i starts at heard(i)[c * cycleFrames()].
    std::size_t cyclesHeard() const { return kept.load(std::memory_order_acquire); }
    const std::vector<float>& heardBy(int i) const { return heard.at(static_cast<std::size_t>(i)); }
    std::size_t cyclesRun() const { return ran.load(std::memory_order_acquire); }
    // Of kept cycle c: the server's frame at its start (read first thing in the cycle),
    // and how many samples of the signals were played before it.
    std::uint32_t frameOfCycle(std::size_t c) const { return keptFrames.at(c); }
    std::size_t signalAtCycle(std::size_t c) const { return keptSignalAt.at(c); }
    int xruns() const { return xrunCount.load(std::memory_order_acquire); }

private:
    static int process(jack_nframes_t count, void* self)
    {
        static_cast<JackTestClient*>(self)->cycle(count);
        return 0;
    }
    void cycle(jack_nframes_t count)
    {
        const JackLibrary& jack = jackLibrary();
        const jack_nframes_t frame = jack.lastFrameTime(client);
        const std::size_t signalAt = played;
        if (const int hold = stall.exchange(0, std::memory_order_acq_rel); hold > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        const bool on = running.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            auto* out = static_cast<float*>(jack.portBuffer(outputs[i], count));
            const std::vector<float>& signal = signals[i];
            for (jack_nframes_t f = 0; f < count; ++f)
                out[f] = on ? signal[(played + f) % signal.size()] : 0.0f;
        }
        if (!on)
            return;
        played += count;
        ran.fetch_add(1, std::memory_order_acq_rel);
        const std::size_t c = kept.load(std::memory_order_relaxed);
        if (c >= cycleLimit || count != frames)
            return;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto* in = static_cast<const float*>(jack.portBuffer(inputs[i], count));
            std::copy(in, in + count, heard[i].begin() + static_cast<std::ptrdiff_t>(c * frames));
        }
        keptFrames[c] = frame;
        keptSignalAt[c] = signalAt;
        kept.store(c + 1, std::memory_order_release);
    }
    static int countXRun(void* self)
    {
        static_cast<JackTestClient*>(self)->xrunCount.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
    static void serverShutDown(jack_status_t, const char*, void* self)
    {
        static_cast<JackTestClient*>(self)->cutOff.store(true, std::memory_order_release);
    }

    jack_client_t* client = nullptr;
    bool active = false;
    std::size_t frames = 0;
    std::size_t cycleLimit = 0;
    std::vector<jack_port_t*> inputs, outputs;
    std::vector<std::vector<float>> heard, signals;
    std::vector<std::uint32_t> keptFrames;
    std::vector<std::size_t> keptSignalAt;
    std::size_t played = 0; // the process thread's own
    std::atomic<bool> running{false};
    std::atomic<bool> cutOff{false}; // the server went away
    std::atomic<std::size_t> kept{0}, ran{0};
    std::atomic<int> xrunCount{0};
    std::atomic<int> stall{0};
};

} // namespace velmora::tests
