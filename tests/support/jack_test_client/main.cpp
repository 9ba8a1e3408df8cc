// The test's JACK client, a program of its own (tests/support/jack_test_client.h starts
// it): velmora_jack_test_client NAME LISTENING SOUNDING CYCLES [inactive]. It opens the
// client on the server JACK_DEFAULT_SERVER names (activated at once, or only at the
// test's "activate" when started inactive, as a program still starting up), keeps what its listening ports hear in the
// memory file it was given, and answers the test's commands on its socket until the
// test closes it; then it leaves the server and ends. Its process thread allocates
// nothing: the recording room is reserved up front.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/jack_library.h"
#include "tests/support/jack_test_client_room.h"

namespace {

using velmora::jackLibrary;
using velmora::JackLibrary;
using velmora::tests::JackTestClientRoom;

struct Client {
    jack_client_t* client = nullptr;
    JackTestClientRoom* room = nullptr;
    std::vector<jack_port_t*> inputs, outputs;
    std::vector<std::vector<float>> signals; // set before the test's start(), then only read
    // Counts the signals set: the process thread takes them through it, since the start
    // it waits for comes from the test's process, which orders nothing of this one's.
    std::atomic<int> signalsSet{0};
    std::size_t played = 0; // the process thread's own
    bool active = false;
};

void cycle(Client& self, jack_nframes_t count)
{
    const JackLibrary& jack = jackLibrary();
    JackTestClientRoom& room = *self.room;
    const jack_nframes_t frame = jack.lastFrameTime(self.client);
    const std::size_t signalAt = self.played;
    if (const int hold = room.stall.exchange(0, std::memory_order_acq_rel); hold > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    const bool on =
        room.running.load(std::memory_order_acquire) != 0 && self.signalsSet.load(std::memory_order_acquire) >= 0;
    for (std::size_t i = 0; i < self.outputs.size(); ++i) {
        auto* out = static_cast<float*>(jack.portBuffer(self.outputs[i], count));
        const std::vector<float>& signal = self.signals[i];
        for (jack_nframes_t f = 0; f < count; ++f)
            out[f] = on ? signal[(self.played + f) % signal.size()] : 0.0f;
    }
    if (!on)
        return;
    self.played += count;
    room.ran.fetch_add(1, std::memory_order_acq_rel);
    const std::uint64_t c = room.kept.load(std::memory_order_relaxed);
    if (c >= room.cycles || count != room.frames)
        return;
    for (std::size_t i = 0; i < self.inputs.size(); ++i) {
        const auto* in = static_cast<const float*>(jack.portBuffer(self.inputs[i], count));
        std::copy(in, in + count, room.heard(i) + c * room.frames);
    }
    room.frameOfCycle()[c] = frame;
    room.signalAtCycle()[c] = signalAt;
    room.kept.store(c + 1, std::memory_order_release);
}

int process(jack_nframes_t count, void* self)
{
    cycle(*static_cast<Client*>(self), count);
    return 0;
}

int countXRun(void* self)
{
    static_cast<Client*>(self)->room->xruns.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

void serverShutDown(jack_status_t, const char*, void* self)
{
    static_cast<Client*>(self)->room->cutOff.store(1, std::memory_order_release);
}

// The command socket: lines of fields split by tabs; a signal's samples follow its line.
bool readExactly(void* into, std::size_t bytes)
{
    auto* at = static_cast<char*>(into);
    while (bytes > 0) {
        const ssize_t got = ::read(velmora::tests::jackTestClientCommands, at, bytes);
        if (got <= 0)
            return false;
        at += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

bool readLine(std::string& line)
{
    line.clear();
    for (char c = 0;;) {
        if (!readExactly(&c, 1))
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

void answer(const std::string& text)
{
    const std::string line = text + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t wrote = ::write(velmora::tests::jackTestClientCommands, line.data() + sent, line.size() - sent);
        if (wrote <= 0)
            std::_Exit(1); // the test is gone
        sent += static_cast<std::size_t>(wrote);
    }
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        parts.push_back(line.substr(from, tab - from));
    parts.push_back(line.substr(from));
    return parts;
}

void serve(Client& self)
{
    const JackLibrary& jack = jackLibrary();
    for (std::string line; readLine(line);) {
        const std::vector<std::string> part = fields(line);
        if (part[0] == "connect" && part.size() == 3) {
            // Already connected is as asked (a request asked again after a refusal).
            const int made = jack.connect(self.client, part[1].c_str(), part[2].c_str());
            answer(made == 0 || made == EEXIST ? "1" : "0");
        } else if (part[0] == "activate" && part.size() == 1) {
            self.active = self.active || jack.activate(self.client) == 0;
            answer(self.active ? "1" : "0");
        } else if (part[0] == "disconnect" && part.size() == 3) {
            answer(jack.disconnect(self.client, part[1].c_str(), part[2].c_str()) == 0 ? "1" : "0");
        } else if (part[0] == "connections" && part.size() == 2) {
            std::vector<std::string> names;
            if (jack_port_t* found = jack.portByName(self.client, part[1].c_str()))
                if (const char** connected = jack.portConnections(found)) {
                    for (const char** name = connected; *name != nullptr; ++name)
                        names.emplace_back(*name);
                    jack.freeMemory(static_cast<void*>(connected));
                }
            answer(std::to_string(names.size()));
            for (const std::string& name : names)
                answer(name);
        } else if (part[0] == "signal" && part.size() == 3) {
            const std::size_t port = std::stoul(part[1]), count = std::stoul(part[2]);
            std::vector<float> signal(std::max<std::size_t>(count, 1), 0.0f);
            if (count > 0 && !readExactly(signal.data(), count * sizeof(float)))
                return;
            if (port < self.signals.size())
                self.signals[port] = std::move(signal);
            self.signalsSet.fetch_add(1, std::memory_order_release);
            answer("1");
        } else {
            answer("0");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "inactive"))
        return 2;
    const std::string name = argv[1];
    const int listening = std::atoi(argv[2]), sounding = std::atoi(argv[3]);
    const auto cycles = static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10));
    const JackLibrary& jack = jackLibrary();
    Client self;
    jack_status_t status{};
    if (jack.complete)
        self.client = jack.clientOpen(name.c_str(), JackNoStartServer, &status);
    if (self.client == nullptr) {
        answer("failed");
        return 1;
    }
    const std::size_t frames = jack.bufferSize(self.client);
    const std::size_t bytes = JackTestClientRoom::bytesFor(static_cast<std::size_t>(listening), cycles, frames);
    void* memory = MAP_FAILED;
    if (::ftruncate(velmora::tests::jackTestClientMemory, static_cast<off_t>(bytes)) == 0)
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, velmora::tests::jackTestClientMemory, 0);
    if (memory == MAP_FAILED) {
        answer("failed");
        return 1;
    }
    self.room = new (memory) JackTestClientRoom;
    self.room->frames = static_cast<std::uint32_t>(frames);
    self.room->listening = static_cast<std::uint32_t>(listening);
    self.room->cycles = cycles;
    for (int i = 0; i < listening; ++i)
        self.inputs.push_back(jack.portRegister(self.client, ("in_" + std::to_string(i + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    for (int i = 0; i < sounding; ++i)
        self.outputs.push_back(jack.portRegister(self.client, ("out_" + std::to_string(i + 1)).c_str(),
                                                 JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    self.signals.assign(self.outputs.size(), std::vector<float>(1, 0.0f));
    jack.setProcessCallback(self.client, &process, &self);
    jack.setXRunCallback(self.client, &countXRun, &self);
    jack.onInfoShutdown(self.client, &serverShutDown, &self);
    const bool startInactive = argc == 6;
    self.active = !startInactive && jack.activate(self.client) == 0;

    answer("ready\t" + std::to_string(frames) + "\t" + (self.active || startInactive ? "1" : "0"));
    for (jack_port_t* port : self.inputs)
        answer(port != nullptr ? jack.portName(port) : "");
    for (jack_port_t* port : self.outputs)
        answer(port != nullptr ? jack.portName(port) : "");
    serve(self);

    // The test closed its end: leave the server, so that it drops the client's ports and
    // connections before the test goes on. A client cut off by its server is not closed
    // (libjack may already have freed it); the process ends with it.
    if (self.room->cutOff.load(std::memory_order_acquire) == 0) {
        if (self.active)
            jack.deactivate(self.client);
        jack.clientClose(self.client);
    }
    std::_Exit(0);
}
