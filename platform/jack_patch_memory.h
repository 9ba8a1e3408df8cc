#pragma once

// The patch of a JACK device's ports, kept for the life of the process: a device that
// opens again (a song loaded, the output reconnected, a server started again) takes back
// the connections the user left instead of the default ones. While the device runs, the
// patch follows the server's reports of connections made and cut: a server that goes
// away cuts them all as it ends, when nobody can read them any more.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <jack/types.h>

namespace velmora {

class JackPatchMemory {
public:
    // `device` names the device (its two clients), the same for every device made for
    // them, so that each one takes up the patch where the last one left it.
    explicit JackPatchMemory(std::string device);

    // What `port` (a full name) is to be connected to: its connections when the device
    // last ran, else `counterpart`.
    std::vector<std::string> endsFor(const char* port, const std::string& counterpart) const;

    // From here on the patch of `ports` (the device's opened ones, of `client`) follows
    // the server's reports; they begin with no connection.
    void follow(jack_client_t* client, const std::vector<jack_port_t*>& ports);
    // The device closes with its server still there: each port keeps the connections
    // the server has now, and the reports stop counting (deactivating cuts them all).
    void keepCurrentAndStop();
    // The server went away: the patch stays as reported until then.
    void stop();

    // For jack_set_port_connect_callback with this object as its argument, on JACK's
    // notification thread: neither the process thread nor the server waits on it.
    static void connectionChanged(jack_port_id_t a, jack_port_id_t b, int connected, void* self);

private:
    void change(jack_port_id_t a, jack_port_id_t b, bool connected);

    const std::string device;
    std::mutex lock; // over what follows; the process thread never takes it
    jack_client_t* client = nullptr;
    std::vector<std::pair<jack_port_t*, std::string>> followed; // with their short names
};

} // namespace velmora
