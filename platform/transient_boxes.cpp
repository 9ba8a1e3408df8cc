// The framework's X11 declarations come with its GUI header only when asked for, and
// only in a file that does not take the precompiled framework header first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/transient_boxes.h"

#include "platform/desktop_window.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora {

namespace {

::Window windowOf(void* nativeHandle)
{
    return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(nativeHandle));
}

juce::ComponentPeer* peerOfWindow(::Window window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer(i); windowOf(peer->getNativeHandle()) == window)
            return peer;
    return nullptr;
}

} // namespace

// The framework maps every window through its table of the X library's entry points, on
// the message thread, after a box has entered its modal state: the keeper's entry takes
// that place in the table, writes the property first and hands the map on, so the window
// manager reads the owner with the window's other properties when it manages it.
struct TransientBoxes::Impl {
    using MapWindow = juce::X11Symbols::XMapWindow;
    static inline MapWindow frameworks = nullptr;
    static inline juce::X11Symbols* table = nullptr;
    // The keepers alive, latest last: the latest owner takes the boxes.
    static inline std::vector<Impl*> keepers;

    juce::Component::SafePointer<juce::Component> owner;

    static void mapMarkingBoxes(::Display* display, ::Window window)
    {
        if (!keepers.empty())
            keepers.back()->markIfABox(window);
        frameworks(display, window);
    }

    void markIfABox(::Window window) const
    {
        auto* peer = peerOfWindow(window);
        if (peer == nullptr || owner == nullptr || owner->getPeer() == nullptr
            || &peer->getComponent() == owner.getComponent())
            return;
        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0
            || !peer->getComponent().isCurrentlyModal(false))
            return;
        keepWindowAboveOwner(peer->getNativeHandle(), owner->getPeer()->getNativeHandle());
    }

    explicit Impl(juce::Component& owner_) : owner(&owner_)
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (system == nullptr || system->getDisplay() == nullptr)
            return;
        if (keepers.empty()) {
            table = juce::X11Symbols::getInstance();
            frameworks = table->xMapWindow;
            table->xMapWindow = &mapMarkingBoxes;
        }
        keepers.push_back(this);
    }

    ~Impl()
    {
        const auto found = std::find(keepers.begin(), keepers.end(), this);
        if (found == keepers.end())
            return;
        keepers.erase(found);
        if (keepers.empty() && juce::X11Symbols::getInstanceWithoutCreating() == table)
            table->xMapWindow = frameworks;
    }
};

TransientBoxes::TransientBoxes(juce::Component& owner) : impl(std::make_unique<Impl>(owner)) {}

TransientBoxes::~TransientBoxes() = default;

} // namespace velmora
