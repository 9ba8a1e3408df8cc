#include "platform/jack_patch_memory.h"

#include <algorithm>
#include <map>

#include "platform/jack_library.h"

namespace velmora {
namespace {

// The ends of each port of each device, by the device's name and the port's short name
// ("out_1"), which stay the same from client to client.
class RememberedConnections {
public:
    // Whether `port` of `device` was ever followed; then `ends` are its connections.
    bool find(const std::string& device, const std::string& port, std::vector<std::string>& ends)
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto found = byPort.find(key(device, port));
        if (found == byPort.end())
            return false;
        ends = found->second;
        return true;
    }
    void keep(const std::string& device, const std::string& port, std::vector<std::string> ends)
    {
        const std::lock_guard<std::mutex> hold(lock);
        byPort[key(device, port)] = std::move(ends);
    }
    void change(const std::string& device, const std::string& port, const std::string& end, bool connected)
    {
        const std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string>& ends = byPort[key(device, port)];
        const auto found = std::find(ends.begin(), ends.end(), end);
        if (connected && found == ends.end())
            ends.push_back(end);
        else if (!connected && found != ends.end())
            ends.erase(found);
    }

private:
    static std::string key(const std::string& device, const std::string& port) { return device + '\n' + port; }

    std::mutex lock;
    std::map<std::string, std::vector<std::string>> byPort;
};

RememberedConnections& rememberedConnections()
{
    static RememberedConnections connections;
    return connections;
}

std::string shortName(const char* port)
{
    const std::string name = port != nullptr ? port : "";
    return name.substr(name.find(':') + 1);
}

} // namespace

JackPatchMemory::JackPatchMemory(std::string deviceName) : device(std::move(deviceName)) {}

std::vector<std::string> JackPatchMemory::endsFor(const char* port, const std::string& counterpart) const
{
    std::vector<std::string> ends;
    if (!rememberedConnections().find(device, shortName(port), ends))
        ends = {counterpart};
    return ends;
}

void JackPatchMemory::follow(jack_client_t* owner, const std::vector<jack_port_t*>& ports)
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    client = owner;
    followed.clear();
    for (jack_port_t* port : ports) {
        followed.emplace_back(port, shortName(jack.portName(port)));
        rememberedConnections().keep(device, followed.back().second, {});
    }
}

void JackPatchMemory::keepCurrentAndStop()
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    // The graph as the server holds it now: its reports of the latest changes may still
    // be on their way.
    for (const auto& [port, name] : followed) {
        std::vector<std::string> ends;
        if (const char** connected = jack.portConnections(port)) {
            for (const char** end = connected; *end != nullptr; ++end)
                ends.emplace_back(*end);
            jack.freeMemory(static_cast<void*>(connected));
        }
        rememberedConnections().keep(device, name, std::move(ends));
    }
    followed.clear();
}

void JackPatchMemory::stop()
{
    const std::lock_guard<std::mutex> hold(lock);
    followed.clear();
}

void JackPatchMemory::connectionChanged(jack_port_id_t a, jack_port_id_t b, int connected, void* self)
{
    static_cast<JackPatchMemory*>(self)->change(a, b, connected != 0);
}

void JackPatchMemory::change(jack_port_id_t a, jack_port_id_t b, bool connected)
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    if (followed.empty())
        return;
    jack_port_t* first = jack.portById(client, a);
    jack_port_t* second = jack.portById(client, b);
    if (first == nullptr || second == nullptr)
        return;
    // Both ends may be ours (an output patched into an input): each port hears of it.
    for (const auto& [port, name] : followed) {
        jack_port_t* other = port == first ? second : port == second ? first : nullptr;
        if (const char* end = other != nullptr ? jack.portName(other) : nullptr)
            rememberedConnections().change(device, name, end, connected);
    }
}

} // namespace velmora
