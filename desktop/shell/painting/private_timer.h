#pragma once

// Some framework components (the on-screen keyboard, the tooltip window) poll from a Timer
// they inherit privately and never stop. The one conversion the language allows to an
// inaccessible base is a C-style cast; the assertion keeps it from ever becoming a
// reinterpretation should such a class stop deriving from Timer.

#include <type_traits>

#include <juce_events/juce_events.h>

namespace velmora::desktop {

template <typename Owner>
juce::Timer& privateTimerOf(Owner& owner)
{
    static_assert(std::is_base_of_v<juce::Timer, Owner>);
    return (juce::Timer&)owner;
}

} // namespace velmora::desktop
