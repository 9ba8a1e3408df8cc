#include "platform/audio/jack_patch_memory.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "platform/audio/jack_library.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// A program that quits, or stops its client, has the server cut its connections and
// then report its ports gone, one right after the other. A cut whose other port is not
// reported gone within this time was the user's, made in a patchbay.
constexpr Clock::duration leavingTime = std::chrono::seconds(2);
// A program that connects itself to our ports does it as it starts, right after its
// ports appear; nobody patches a port by hand that quickly. Such a connection is that
// program's, not the user's: it is kept while the program runs, and forgotten, never
// named as missing, once the program is gone (it connects itself again when it comes
// back).
constexpr Clock::duration startingTime = std::chrono::seconds(2);

// The ends of each port of each side, by the side's client and the port's short name
// ("out_1"), which stay the same from client to client. A port's ends are those the
// server last reported, and apart from them the missing ones: refused at the last
// opening, or cut because their other port went away. The user patching the port by
// hand (a connection made, or a cut whose other port stayed) forgets those missing
// before it: from then on the port's patch is what the user left. Ends another program
// connected itself to are marked as its own: once missing they are let go.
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
        for (const auto& [end, since] : found->second.missing)
            if (std::find(ends.begin(), ends.end(), end) == ends.end())
                ends.push_back(end);
        return true;
    }
    // The port begins to be followed, as the device tries to connect it to `tried`: what
    // it is connected to comes from here on. Of those tried, another program's own stay
    // marked as its own.
    void restart(const std::string& side, const std::string& port, std::vector<std::string> tried)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        std::vector<std::string> own;
        for (const std::string& end : kept.own)
            if (std::find(tried.begin(), tried.end(), end) != tried.end())
                own.push_back(end);
        kept = {};
        kept.tried = std::move(tried);
        kept.own = std::move(own);
    }
    // The port stops being followed, connected to `ends` now. A cut the server made but
    // has not reported yet counts as reported now; a cut not yet settled is missing when
    // its other port is no longer there (`present` tells), else it was the user's.
    void keep(const std::string& side, const std::string& port, std::vector<std::string> ends,
              const std::function<bool(const std::string&)>& present)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        const Clock::time_point now = Clock::now();
        for (const std::string& end : kept.made)
            if (std::find(ends.begin(), ends.end(), end) == ends.end())
                cutOff(kept, end, now);
        settle(kept, now);
        for (const auto& [end, when] : kept.cut) {
            if (present(end))
                patchedByHand(kept, when);
            else if (!isOwn(kept, end))
                keepMissing(kept, end, when);
        }
        kept.cut.clear();
        kept.made = std::move(ends);
        for (const std::string& end : kept.made)
            unmiss(kept, end);
        tidy(kept);
    }
    // The server went away: a cut it reported as it ended stays in the patch.
    void stop(const std::string& side, const std::string& port)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        settle(kept, Clock::now());
        for (const auto& [end, when] : kept.cut)
            keepMissing(kept, end, when);
        kept.cut.clear();
        tidy(kept);
    }
    // True when the refused end stays in the patch (the user's); another program's own
    // connection is let go instead.
    bool refuse(const std::string& side, const std::string& port, const std::string& end)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        if (isOwn(kept, end)) {
            unmiss(kept, end);
            tidy(kept);
            return false;
        }
        keepMissing(kept, end, Clock::now());
        return true;
    }
    // A port of another program appeared in the server.
    void appeared(const std::string& end)
    {
        const std::lock_guard<std::mutex> hold(lock);
        const Clock::time_point now = Clock::now();
        for (auto it = appearing.begin(); it != appearing.end();)
            it = now - it->second > startingTime ? appearing.erase(it) : std::next(it);
        appearing[end] = now;
    }
    void change(const std::string& side, const std::string& port, const std::string& end, bool connected)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        const Clock::time_point now = Clock::now();
        settle(kept, now);
        const auto found = std::find(kept.made.begin(), kept.made.end(), end);
        if (!connected) {
            // Whose cut it is (the user's, or its other port's leaving) is known later.
            if (found != kept.made.end()) {
                kept.made.erase(found);
                cutOff(kept, end, now);
            }
            tidy(kept);
            return;
        }
        uncut(kept, end);
        if (found == kept.made.end())
            kept.made.push_back(end);
        // Anything but the device's own connecting at its opening, or a program
        // connecting itself as it starts, is the user's.
        if (std::find(kept.tried.begin(), kept.tried.end(), end) != kept.tried.end()) {
            unmiss(kept, end);
        } else if (const auto since = appearing.find(end);
                   since != appearing.end() && now - since->second <= startingTime) {
            // Still a change of the patch at this moment: a cut just before it was no
            // server's doing.
            patchedByHand(kept, now);
            if (!isOwn(kept, end))
                kept.own.push_back(end);
        } else {
            kept.own.erase(std::remove(kept.own.begin(), kept.own.end(), end), kept.own.end());
            patchedByHand(kept, now);
        }
        tidy(kept);
    }
    // `end` left the server (its program quit or stopped its client): a cut of it just
    // reported stays in the patch, to be made again once it is back.
    void left(const std::string& side, const std::string& port, const std::string& end)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Ends& kept = byPort[key(side, port)];
        settle(kept, Clock::now());
        const auto found =
            std::find_if(kept.cut.begin(), kept.cut.end(), [&](const auto& c) { return c.first == end; });
        if (found == kept.cut.end())
            return;
        if (!isOwn(kept, end))
            keepMissing(kept, end, found->second);
        kept.cut.erase(found);
        tidy(kept);
    }

private:
    using Timed = std::vector<std::pair<std::string, Clock::time_point>>;
    struct Ends {
        std::vector<std::string> made, tried;
        Timed missing; // with when each went missing
        Timed cut; // reported cut, not yet known whose
        Clock::time_point handPatched{}; // when the user last patched the port by hand
        std::vector<std::string> own; // of made, missing or cut: connected by their program itself
    };
    static std::string key(const std::string& side, const std::string& port) { return side + '\n' + port; }

    static void cutOff(Ends& kept, const std::string& end, Clock::time_point now)
    {
        if (std::none_of(kept.cut.begin(), kept.cut.end(), [&](const auto& c) { return c.first == end; }))
            kept.cut.emplace_back(end, now);
    }
    static void uncut(Ends& kept, const std::string& end)
    {
        kept.cut.erase(std::remove_if(kept.cut.begin(), kept.cut.end(), [&](const auto& c) { return c.first == end; }),
                       kept.cut.end());
    }
    static void unmiss(Ends& kept, const std::string& end)
    {
        kept.missing.erase(
            std::remove_if(kept.missing.begin(), kept.missing.end(), [&](const auto& m) { return m.first == end; }),
            kept.missing.end());
    }
    static bool isOwn(const Ends& kept, const std::string& end)
    {
        return std::find(kept.own.begin(), kept.own.end(), end) != kept.own.end();
    }
    // An end no longer in the patch (nor being connected at the opening) is no longer marked.
    static void tidy(Ends& kept)
    {
        const auto listed = [&](const std::string& end) {
            return std::find(kept.made.begin(), kept.made.end(), end) != kept.made.end()
                || std::find(kept.tried.begin(), kept.tried.end(), end) != kept.tried.end()
                || std::any_of(kept.missing.begin(), kept.missing.end(), [&](const auto& m) { return m.first == end; })
                || std::any_of(kept.cut.begin(), kept.cut.end(), [&](const auto& c) { return c.first == end; });
        };
        kept.own.erase(std::remove_if(kept.own.begin(), kept.own.end(), [&](const auto& e) { return !listed(e); }),
                       kept.own.end());
    }
    // Missing since `since`, unless the user patched the port by hand after that.
    static void keepMissing(Ends& kept, const std::string& end, Clock::time_point since)
    {
        if (since < kept.handPatched)
            return;
        unmiss(kept, end);
        kept.missing.emplace_back(end, since);
    }
    static void patchedByHand(Ends& kept, Clock::time_point at)
    {
        kept.handPatched = std::max(kept.handPatched, at);
        kept.missing.erase(std::remove_if(kept.missing.begin(), kept.missing.end(),
                                          [&](const auto& m) { return m.second < kept.handPatched; }),
                           kept.missing.end());
    }
    // A cut whose other port did not leave in time was the user's.
    static void settle(Ends& kept, Clock::time_point now)
    {
        for (const auto& [end, when] : kept.cut)
            if (now - when > leavingTime)
                patchedByHand(kept, when);
        kept.cut.erase(std::remove_if(kept.cut.begin(), kept.cut.end(),
                                      [&](const auto& c) { return now - c.second > leavingTime; }),
                       kept.cut.end());
    }

    std::mutex lock;
    std::map<std::string, Ends> byPort;
    std::map<std::string, Clock::time_point> appearing; // ports of other programs, by full name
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

bool JackPatchMemory::keepUnmade(const char* port, const std::string& end)
{
    const std::string name = shortName(port);
    return rememberedConnections().refuse(sideOf(name), name, end);
}

void JackPatchMemory::follow(jack_client_t* owner, const std::vector<jack_port_t*>& ports,
                             const std::vector<std::vector<std::string>>& tried)
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    client = owner;
    followed.clear();
    unshown.clear();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        followed.emplace_back(ports[i], shortName(jack.portName(ports[i])));
        const std::string& name = followed.back().second;
        rememberedConnections().restart(sideOf(name), name, i < tried.size() ? tried[i] : std::vector<std::string>{});
    }
}

void JackPatchMemory::made(jack_port_t* port, const std::string& end)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (std::find(unshown.begin(), unshown.end(), std::pair{port, end}) == unshown.end())
        unshown.emplace_back(port, end);
}

std::vector<std::string> JackPatchMemory::connectionsOf(jack_port_t* port)
{
    const std::lock_guard<std::mutex> hold(lock);
    return connectionsHeld(port);
}

std::vector<std::string> JackPatchMemory::connectionsHeld(jack_port_t* port)
{
    const JackLibrary& jack = jackLibrary();
    std::vector<std::string> shown;
    if (const char** connected = jack.portConnections(port)) {
        for (const char** end = connected; *end != nullptr; ++end)
            shown.emplace_back(*end);
        jack.freeMemory(static_cast<void*>(connected));
    }
    for (auto it = unshown.begin(); it != unshown.end();) {
        if (it->first != port) {
            ++it;
        } else if (std::find(shown.begin(), shown.end(), it->second) != shown.end()) {
            it = unshown.erase(it); // the graph has it now, and follows it from here on
        } else {
            shown.push_back(it->second);
            ++it;
        }
    }
    return shown;
}

void JackPatchMemory::keepCurrentAndStop()
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    // The graph as the server holds it now: its reports of the latest changes may still
    // be on their way.
    const auto present = [&](const std::string& end) { return jack.portByName(client, end.c_str()) != nullptr; };
    for (const auto& [port, name] : followed)
        rememberedConnections().keep(sideOf(name), name, connectionsHeld(port), present);
    followed.clear();
    unshown.clear();
}

void JackPatchMemory::stop()
{
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto& [port, name] : followed)
        rememberedConnections().stop(sideOf(name), name);
    followed.clear();
    unshown.clear();
}

void JackPatchMemory::connectionChanged(jack_port_id_t a, jack_port_id_t b, int connected, void* self)
{
    static_cast<JackPatchMemory*>(self)->change(a, b, connected != 0);
}

void JackPatchMemory::portRegistered(jack_port_id_t port, int registered, void* self)
{
    if (registered == 0)
        static_cast<JackPatchMemory*>(self)->leave(port);
    else
        static_cast<JackPatchMemory*>(self)->arrive(port);
}

void JackPatchMemory::arrive(jack_port_id_t id)
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    if (followed.empty())
        return;
    jack_port_t* port = jack.portById(client, id);
    if (const char* name = port != nullptr ? jack.portName(port) : nullptr)
        rememberedConnections().appeared(name);
}

void JackPatchMemory::leave(jack_port_id_t id)
{
    const JackLibrary& jack = jackLibrary();
    const std::lock_guard<std::mutex> hold(lock);
    if (followed.empty())
        return;
    // The port's name stays readable while the server reports it gone.
    jack_port_t* gone = jack.portById(client, id);
    const char* end = gone != nullptr ? jack.portName(gone) : nullptr;
    if (end == nullptr)
        return;
    for (const auto& [port, name] : followed)
        if (port != gone)
            rememberedConnections().left(sideOf(name), name, end);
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
        if (const char* end = other != nullptr ? jack.portName(other) : nullptr) {
            rememberedConnections().change(sideOf(name), name, end, connected);
            if (!connected)
                unshown.erase(std::remove(unshown.begin(), unshown.end(), std::pair{port, std::string(end)}),
                              unshown.end());
        }
    }
}

} // namespace velmora
