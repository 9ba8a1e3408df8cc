// The framework's X11 declarations (its table of the X library's entry points) come with
// its GUI header only when asked for, and only in a file that does not take the
// precompiled framework header first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/desktop/display_loss.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include <unistd.h>

namespace velmora {

struct DisplayLossEnding::Impl {
    // The one ending in place; the X library's handler is a plain function.
    static inline Impl* current = nullptr;

    std::function<void(const char*)> lastWords;
    juce::X11Symbols* table = nullptr;
    ::XIOErrorHandler frameworks = nullptr;

    static int endProgram(::Display* display)
    {
        // A plug-in's own framework reads its own connection on a thread of its own, and
        // finds it broken too: the first to come says the last words and ends the program,
        // any other waits for that end instead of cutting the words short.
        static std::atomic<bool> ending{false};
        if (ending.exchange(true, std::memory_order_acq_rel))
            for (;;)
                ::pause();
        if (current != nullptr && current->lastWords) {
            try {
                current->lastWords(display != nullptr ? DisplayString(display) : "");
            } catch (...) {
                // Nothing more can be said: the program ends all the same.
            }
        }
        std::_Exit(1);
    }
};

DisplayLossEnding::DisplayLossEnding(std::function<void(const char* displayName)> lastWords)
    : impl(std::make_unique<Impl>())
{
    impl->lastWords = std::move(lastWords);
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr || Impl::current != nullptr)
        return;
    // The framework puts its own handler in place as its window system starts; this one
    // takes that place through the same table.
    impl->table = juce::X11Symbols::getInstance();
    impl->frameworks = impl->table->xSetIOErrorHandler(&Impl::endProgram);
    Impl::current = impl.get();
}

DisplayLossEnding::~DisplayLossEnding()
{
    if (Impl::current != impl.get())
        return;
    Impl::current = nullptr;
    if (juce::X11Symbols::getInstanceWithoutCreating() == impl->table)
        impl->table->xSetIOErrorHandler(impl->frameworks);
}

} // namespace velmora
