#include "platform/jack_library.h"

#include <dlfcn.h>
#include <mutex>

namespace velmora {
namespace {

void discard(const char*) {}

} // namespace

void quietJackLibraryMessages() noexcept
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The same library the framework opens on its first scan: one handle, one set
        // of message functions. It stays loaded for the life of the process.
        void* library = dlopen("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            return;
        using SetMessageFunction = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetMessageFunction>(dlsym(library, name)))
                set(discard);
    });
}

} // namespace velmora
