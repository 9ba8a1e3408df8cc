// The framework's X11 declarations come with its GUI header only when asked for; this
// support file takes no precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/x_library_calls.h"

#include <array>
#include <atomic>
#include <type_traits>

namespace velmora::tests {

namespace {

// Indexed by Kind and shared by the whole process. The slots are atomic, so calls from several
// threads add up; relaxed order is enough because only the totals are read.
std::array<std::atomic<int>, 3> counts{};
// Set while one XLibraryCalls object is counting; another made meanwhile finds it set and changes
// nothing.
juce::X11Symbols* table = nullptr;

template <auto Entry, XLibraryCalls::Kind Counted, typename Function>
struct Counter;

// Splits the pointer type into result and arguments, so `call` has exactly the type of the entry
// it replaces. Each Entry gets its own `wrapped`, even where two share a signature.
template <auto Entry, XLibraryCalls::Kind Counted, typename Result, typename... Args>
struct Counter<Entry, Counted, Result (*)(Args...)> {
    static inline Result (*wrapped)(Args...) = nullptr;

    static Result call(Args... args)
    {
        counts[Counted].fetch_add(1, std::memory_order_relaxed);
        return wrapped(args...);
    }
    static void take(juce::X11Symbols& symbols)
    {
        // Saved before the entry is overwritten, since `call` forwards through it.
        wrapped = symbols.*Entry;
        symbols.*Entry = &call;
    }
    static void giveBack(juce::X11Symbols& symbols)
    {
        // An entry that someone else has changed since keeps its newer value.
        if (symbols.*Entry == &call)
            symbols.*Entry = wrapped;
    }
};

// Member access on an lvalue yields a reference, which would not match the pointer specialisation
// above.
template <auto Entry, XLibraryCalls::Kind Counted>
using CounterOf = Counter<Entry, Counted, std::remove_reference_t<decltype(std::declval<juce::X11Symbols&>().*Entry)>>;

template <XLibraryCalls::Kind Counted, auto... Entries>
struct Counters {
    static void take(juce::X11Symbols& symbols) { (CounterOf<Entries, Counted>::take(symbols), ...); }
    static void giveBack(juce::X11Symbols& symbols) { (CounterOf<Entries, Counted>::giveBack(symbols), ...); }
};

using QueueLooks = Counters<XLibraryCalls::queueLooks, &juce::X11Symbols::xEventsQueued>;
using WindowQueries =
    Counters<XLibraryCalls::windowQueries, &juce::X11Symbols::xSync, &juce::X11Symbols::xGetGeometry,
             &juce::X11Symbols::xGetImage, &juce::X11Symbols::xGetInputFocus, &juce::X11Symbols::xGetWindowAttributes,
             &juce::X11Symbols::xGetWindowProperty, &juce::X11Symbols::xGetSelectionOwner,
             &juce::X11Symbols::xGetAtomName, &juce::X11Symbols::xInternAtom, &juce::X11Symbols::xQueryTree,
             &juce::X11Symbols::xTranslateCoordinates>;
using PointerQueries = Counters<XLibraryCalls::pointerQueries, &juce::X11Symbols::xQueryPointer>;

} // namespace

XLibraryCalls::XLibraryCalls()
{
    auto* system = juce::XWindowSystem::getInstance();
    // Leaving here keeps `counting` unset, so the destructor gives nothing back.
    if (table != nullptr || system == nullptr || system->getDisplay() == nullptr)
        return;
    table = juce::X11Symbols::getInstance();
    QueueLooks::take(*table);
    WindowQueries::take(*table);
    PointerQueries::take(*table);
    counting = true;
    reset();
}

XLibraryCalls::~XLibraryCalls()
{
    if (!counting)
        return;
    // The symbols may have been deleted already, so the address is compared before anything is
    // written through it, without creating a new instance.
    if (juce::X11Symbols::getInstanceWithoutCreating() == table) {
        PointerQueries::giveBack(*table);
        WindowQueries::giveBack(*table);
        QueueLooks::giveBack(*table);
    }
    table = nullptr;
}

int XLibraryCalls::count(Kind kind) const
{
    return counts[kind].load(std::memory_order_relaxed);
}

// Zeroes all kinds at once, for every object, as the counts are shared.
void XLibraryCalls::reset()
{
    for (auto& count : counts)
        count.store(0, std::memory_order_relaxed);
}

} // namespace velmora::tests
