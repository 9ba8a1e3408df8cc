#pragma once

// What the mixer panel needs of the workspace beyond the edit pipeline: the document
// session and the engine for its live gestures (heard at once, committed once at
// release), and the commands of other areas that its strips open. Those commands are
// joins: each hook is empty until its area fills it, and an empty hook does nothing
// (or answers as shown), so a strip never depends on another area being built.

#include <cstdint>
#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {
class ArrangementEngine;
class DocumentSession;
struct PluginState;
struct Song;
struct Track;
} // namespace velmora

namespace velmora::desktop {

struct MixerJoins {
    // Why no effect may be added to the channel, or empty (empty hook: allowed).
    std::function<std::string(const Song&, const std::string& channelId)> validateEffectTarget;
    std::function<void(int panelIndex)> setActivePanel; // dock panels 1-8
    std::function<void(const std::string& trackId, juce::Component& at)> showInstrumentMenuFor;
    std::function<void(const std::string& channelId, juce::Component& at)> chooseOwnerEffect;
    std::function<void(const PluginState& instrument)> showPlugin;
    std::function<void(const std::string& channelId, const std::string& slotId)> showOwnerPlugin;
    std::function<void(int padNote)> openPadSound;
    // Track inputs (recording commands): arming, the input menu and its button text.
    std::function<void(const std::string& trackId)> toggleTrackInput;
    std::function<bool(const std::string& trackId)> isTrackInputEnabled; // empty: false
    std::function<void(const std::string& trackId, juce::Component& at)> showTrackInputMenu;
    std::function<juce::String(const std::string& trackId)> trackInputMonitorText; // empty: "Input"
    // MIDI learn: action 0 level, 1 pan; the channel as owner; `offerSelected` lets the
    // menu learn for whichever track is selected.
    std::function<void(int action, const std::string& owner, juce::Component& at, bool offerSelected)>
        showMidiLearnMenu;
    std::function<void(const std::string& channelId, const std::string& slotId)> showPluginParameterLearnMenu;
    std::function<bool(const std::string& channelId)> isMidiLearnGestureActive; // empty: false
    // Listening solo of buses and returns.
    std::function<bool(const std::string& nodeId)> isRoutingSoloed; // empty: false
    std::function<void(const std::string& nodeId)> toggleRoutingSolo;
};

class MixerHost {
public:
    virtual ~MixerHost() = default;

    virtual DocumentSession& mixerSession() = 0;
    virtual ArrangementEngine& mixerEngine() = 0;
    // Gives the committed song to the engine.
    virtual void mixerUpdateEngine() = 0;
    // Writes the open plug-in editors' pending changes into the song's slots first;
    // false when one cannot be captured now.
    virtual bool commitPluginEdits() = 0;
    // One mixer value of a channel as one edit (parameter as MixParameter).
    virtual void mixerChangeMix(const std::string& channelId, int parameter, double value) = 0;
    virtual void mixerSelectTrack(int index) = 0;
    virtual const Track* mixerSelectedTrack() const = 0;
    // Changes whenever another project opens; deferred callbacks compare it.
    virtual std::uint64_t activeProjectToken() const = 0;
    virtual MixerJoins& mixerJoins() = 0;
};

} // namespace velmora::desktop
