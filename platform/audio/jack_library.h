#pragma once

#include <jack/types.h>

namespace velmora {

// The JACK client library prints to standard error whenever a client looks for a
// server that is not running, which every device scan does on a machine without
// JACK. Routes those messages nowhere, once per process; does nothing when the
// library is not installed. Call before the first device scan.
void quietJackLibraryMessages() noexcept;

// The client library's functions, looked up once (its messages quieted first). Nothing
// links libjack, so the program runs where it is not installed: then `complete` is
// false and every function may be null.
struct JackLibrary {
    jack_client_t* (*clientOpen)(const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose)(jack_client_t*) = nullptr;
    int (*activate)(jack_client_t*) = nullptr;
    int (*deactivate)(jack_client_t*) = nullptr;
    jack_nframes_t (*bufferSize)(jack_client_t*) = nullptr;
    jack_nframes_t (*sampleRate)(jack_client_t*) = nullptr;
    jack_nframes_t (*lastFrameTime)(const jack_client_t*) = nullptr;
    void (*onInfoShutdown)(jack_client_t*, JackInfoShutdownCallback, void*) = nullptr;
    int (*setProcessCallback)(jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*setXRunCallback)(jack_client_t*, JackXRunCallback, void*) = nullptr;
    int (*setPortConnectCallback)(jack_client_t*, JackPortConnectCallback, void*) = nullptr;
    int (*setPortRegistrationCallback)(jack_client_t*, JackPortRegistrationCallback, void*) = nullptr;
    jack_port_t* (*portRegister)(jack_client_t*, const char*, const char*, unsigned long, unsigned long) = nullptr;
    void* (*portBuffer)(jack_port_t*, jack_nframes_t) = nullptr;
    const char* (*portName)(const jack_port_t*) = nullptr;
    jack_nframes_t (*portTotalLatency)(jack_client_t*, jack_port_t*) = nullptr;
    const char** (*getPorts)(jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    int (*connect)(jack_client_t*, const char*, const char*) = nullptr;
    int (*disconnect)(jack_client_t*, const char*, const char*) = nullptr;
    jack_port_t* (*portByName)(jack_client_t*, const char*) = nullptr;
    jack_port_t* (*portById)(jack_client_t*, jack_port_id_t) = nullptr;
    const char** (*portConnections)(const jack_port_t*) = nullptr;
    void (*freeMemory)(void*) = nullptr;
    bool complete = false;
    // Older libraries lack these; both null then.
    int (*cycleTimes)(const jack_client_t*, jack_nframes_t*, jack_time_t*, jack_time_t*, float*) = nullptr;
    jack_time_t (*time)() = nullptr;
};

const JackLibrary& jackLibrary();

} // namespace velmora
