/*
 * Loads the JACK client library at run time and resolves its functions by name into one table
 * shared by the whole process. Both public functions work through the same handle, and the table's
 * first use silences the library before looking anything up. Each does its work once, on the first
 * call; a thread that calls meanwhile waits for it to finish.
 */
#include "platform/audio/jack_library.h"

#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace velmora {
namespace {

void discard(const char*) {}

// One handle for the process, so the quieted message functions are those the
// device's client calls. It stays loaded for the life of the process.
void* libraryHandle() noexcept
{
    // A failed load is kept as well: null stays null until the process ends.
    static void* const handle = dlopen("libjack.so.0", RTLD_LAZY);
    return handle;
}

} // namespace

void quietJackLibraryMessages() noexcept
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = libraryHandle();
        if (library == nullptr)
            return;
        using SetMessageFunction = void (*)(void (*)(const char*));
        // Each setter is looked up separately, so if one is absent the other is still applied.
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetMessageFunction>(dlsym(library, name)))
                set(discard);
    });
}

const JackLibrary& jackLibrary()
{
    static const JackLibrary library = [] {
        quietJackLibraryMessages();
        JackLibrary found;
        void* handle = libraryHandle();
        // On glibc a null handle is RTLD_DEFAULT, so dlsym would search the symbols already loaded
        // instead of failing.
        if (handle == nullptr)
            return found;
        bool all = true;
        // The cast takes its type from the field, so the compiler can't check that name and
        // signature belong together. One miss leaves `all` false for good, though the remaining
        // lookups still run.
        const auto look = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            all = all && function != nullptr;
        };
        look(found.clientOpen, "jack_client_open");
        look(found.clientClose, "jack_client_close");
        look(found.activate, "jack_activate");
        look(found.deactivate, "jack_deactivate");
        look(found.bufferSize, "jack_get_buffer_size");
        look(found.sampleRate, "jack_get_sample_rate");
        look(found.lastFrameTime, "jack_last_frame_time");
        look(found.onInfoShutdown, "jack_on_info_shutdown");
        look(found.setProcessCallback, "jack_set_process_callback");
        look(found.setXRunCallback, "jack_set_xrun_callback");
        look(found.setPortConnectCallback, "jack_set_port_connect_callback");
        look(found.setPortRegistrationCallback, "jack_set_port_registration_callback");
        look(found.portRegister, "jack_port_register");
        look(found.portBuffer, "jack_port_get_buffer");
        look(found.portName, "jack_port_name");
        look(found.portTotalLatency, "jack_port_get_total_latency");
        look(found.getPorts, "jack_get_ports");
        look(found.connect, "jack_connect");
        look(found.disconnect, "jack_disconnect");
        look(found.portByName, "jack_port_by_name");
        look(found.portById, "jack_port_by_id");
        look(found.portConnections, "jack_port_get_connections");
        look(found.freeMemory, "jack_free");
        // Must be read before the two optional lookups below, which also go through `look`: a
        // library lacking only jack_get_cycle_times still counts as complete.
        found.complete = all;
        look(found.cycleTimes, "jack_get_cycle_times");
        look(found.time, "jack_get_time");
        // Kept as a pair: if just one was found it is cleared too, so testing either pointer
        // answers for both.
        if (found.cycleTimes == nullptr || found.time == nullptr) {
            found.cycleTimes = nullptr;
            found.time = nullptr;
        }
        return found;
    }();
    return library;
}

} // namespace velmora
