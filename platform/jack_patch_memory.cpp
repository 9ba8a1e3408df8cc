#include "platform/jack_patch_memory.h"

#include <algorithm>
#include <map>

#include "platform/jack_library.h"

namespace velmora {
namespace {

// The ends of each port of each side, by the side's client and the port's short name
// ("out_1"), which stay the same from client to client. A port's ends are those the
// server last reported, and apart from them those it refused at the last opening.
class RememberedConnections {
public:
    // Whether `port` of `side` was ever followed; then `ends` are its connections.
    bool find(const std::string& side, const std::string& port, std::vector<std::string>& ends)
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto found = byPort.find(key(side, port));
        if (found == byPort.end())
            return false;
        ends = found->second.made;
        for (const std::string& end : found->second.refused)
            if (std::find(ends.begin(), ends.end(), end) == ends.end())
                ends.push_back(end);
        return true;
    }
    // The port begins to be followed, as the device tries to connect it to `tried`: what
    // it is connected to comes from here on.
    void restart(const std::string& side, const std::string& port, std::vector<std::string> tried)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        kept = {};
        kept.tried = std::move(tried);
    }
    void keep(const std::string& side, const std::string& port, std::vector<std::string> ends)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        kept.made = std::move(ends);
        for (const std::string& end : kept.made)
            kept.refused.erase(std::remove(kept.refused.begin(), kept.refused.end(), end), kept.refused.end());
    }
    void refuse(const std::string& side, const std::string& port, const std::string& end)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        if (std::find(kept.refused.begin(), kept.refused.end(), end) == kept.refused.end())
            kept.refused.push_back(end);
    }
    void change(const std::string& side, const std::string& port, const std::string& end, bool connected)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        const auto found = std::find(kept.made.begin(), kept.made.end(), end);
        if (connected && found == kept.made.end())
            kept.made.push_back(end);
        else if (!connected && found != kept.made.end())
            kept.made.erase(found);
        // Anything but the device's own connecting at its opening is the user patching
        // the port by hand: from then on the port's patch is what the user left.
        if (!connected || std::find(kept.tried.begin(), kept.tried.end(), end) == kept.tried.end())
            kept.refused.clear();
        else
            kept.refused.erase(std::remove(kept.refused.begin(), kept.refused.end(), end), kept.refused.end());
    }

private:
    struct Ends {
        std::vector<std::string> made, refused, tried;
    };
    static std::string key(const std::string& side, const std::string& port) { return side + '\n' + port; }

    std::mutex lock;
    std::map<std::string, Ends> byPort;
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

JackPatchMemory::JackPatchMemory(std::string inputClient, std::string outputClient)
    : inputSide("in|" + inputClient), outputSide("out|" + outputClient)
{}

const std::string& JackPatchMemory::sideOf(const std::string& port) const
{
    return port.rfind("in_", 0) == 0 ? inputSide : outputSide;
}

std::vector<std::string> JackPatchMemory::endsFor(const char* port, const std::string& counterpart) const
{
    const std::string name = shortName(port);
    std::vector<std::string> ends;
    if (!rememberedConnections().find(sideOf(name), name, ends))
        ends = {counterpart};
    return ends;
}

void JackPatchMemory::keepUnmade(const char* port, const std::string& end)
{
    const std::string name = shortName(port);
    rememberedConnections().refuse(sideOf(name), name, end);
}

void JackPatchMemory::follow(jack_client_t* owner, const std::vector<jack_port_t*>& ports,
                             const std::vector<std::vector<std::string>>& tried)
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    client = owner;
    followed.clear();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        followed.emplace_back(ports[i], shortName(jack.portName(ports[i])));
        const std::string& name = followed.back().second;
        rememberedConnections().restart(sideOf(name), name, i < tried.size() ? tried[i] : std::vector<std::string>{});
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
        rememberedConnections().keep(sideOf(name), name, std::move(ends));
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
            rememberedConnections().change(sideOf(name), name, end, connected);
    }
}

} // namespace velmora
