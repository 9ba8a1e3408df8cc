#pragma once

// The patch of a JACK device's ports, kept for the life of the process: a device that
// opens again (a song loaded, the output reconnected, a server started again) takes back
// the connections the user left instead of the default ones. While the device runs, the
// patch follows the server's reports of connections made and cut: a server that goes
// away cuts them all as it ends, when nobody can read them any more. The outputs' patch
// belongs to the output client and the inputs' to the input client, so a device that
// gains or loses its inputs keeps the other side's patch. A connection refused because
// its other end is missing (a program not started again yet) stays in the patch and is
// tried again each time the device opens, until it is made or the user patches that
// port by hand. So does a connection cut because its other end went away while the
// server ran (that program quit or was stopped): JACK reports the cut, then the other
// port's leaving, which tells it from a cut the user made in a patchbay. Only the user's
// patch is ours to restore: a program that connected itself to our ports as it started
// (right after its ports appeared) has that connection restored while it runs, but
// once it is gone the connection is let go, neither kept nor named as missing.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <jack/types.h>

namespace velmora {

class JackPatchMemory {
public:
    // The clients the device's inputs listen to and its outputs feed: every device made
    // for the same client takes up that side's patch where the last one left it.
    JackPatchMemory(std::string inputClient, std::string outputClient);

    // What `port` (a full name, "…:in_N" or "…:out_N") is to be connected to: its
    // connections when a device of its side last ran, with those that could not be
    // made then, else `counterpart`.
    std::vector<std::string> endsFor(const char* port, const std::string& counterpart) const;

    // From here on the patch of `ports` (the device's opened ones, of `client`) follows
    // the server's reports; they begin with no connection, and the device is about to
    // connect each port to its `tried` ends (endsFor's).
    void follow(jack_client_t* client, const std::vector<jack_port_t*>& ports,
                const std::vector<std::vector<std::string>>& tried);
    // The server refused to connect followed `port` (a full name) to `end`: true when it
    // stays in the patch, to be tried again at the next opening, until the user patches
    // the port by hand; false when it was a program's own connection, now let go.
    bool keepUnmade(const char* port, const std::string& end);
    // The server took the device's connection of followed `port` to `end`. The server
    // puts a change into the graph it runs only at its next finished cycle, which a busy
    // machine holds up: until the graph shows it, or a report cuts it, it still counts.
    void made(jack_port_t* port, const std::string& end);
    // `port`'s connections: those in the graph the server runs now, with those the
    // device made that it does not show yet.
    std::vector<std::string> connectionsOf(jack_port_t* port);
    // The device closes with its server still there: each port keeps the connections
    // the server has now (those it made included, also where the graph does not show
    // them yet), with those cut because their other end is gone, and the
    // reports stop counting (deactivating cuts them all).
    void keepCurrentAndStop();
    // The server went away: the patch stays as reported until then.
    void stop();

    // For jack_set_port_connect_callback and jack_set_port_registration_callback with
    // this object as their argument, on JACK's notification thread: neither the process
    // thread nor the server waits on them.
    static void connectionChanged(jack_port_id_t a, jack_port_id_t b, int connected, void* self);
    static void portRegistered(jack_port_id_t port, int registered, void* self);

private:
    void change(jack_port_id_t a, jack_port_id_t b, bool connected);
    // connectionsOf with the lock held.
    std::vector<std::string> connectionsHeld(jack_port_t* port);
    void leave(jack_port_id_t port);
    void arrive(jack_port_id_t port);

    const std::string& sideOf(const std::string& shortName) const;

    const std::string inputSide, outputSide;
    std::mutex lock; // over what follows; the process thread never takes it
    jack_client_t* client = nullptr;
    std::vector<std::pair<jack_port_t*, std::string>> followed; // with their short names
    std::vector<std::pair<jack_port_t*, std::string>> unshown; // made, not in the graph yet
};

} // namespace velmora
