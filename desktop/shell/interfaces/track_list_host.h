#pragma once

// What the track list's rows need of the workspace beyond the common shell: the
// engine's mix of a track while a level or pan drag previews it, the commit of
// that drag, the recording commands' arm and input buttons, the menus a header
// opens, the folder commands and the shared track height. Each default is what a
// workspace without that area does: nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "document/document_session.h"
#include "document/routing/mixer_values.h"

namespace velmora::desktop {

// Where a dragged folder lands: before or after a target item, or inside a target folder.
struct FolderDrop {
    std::string folderId; // the dragged folder
    std::string targetFolderId; // the target when it is a folder
    std::string targetTrackId; // the target when it is a track
    bool after = false;
    bool inside = false;
};

class TrackListHost {
public:
    virtual ~TrackListHost() = default;

    // Level and pan drags: the engine plays the previewed values; the song changes once.
    virtual void previewTrackMix(const std::string& /*trackId*/, float /*gain*/, float /*pan*/, bool /*mute*/,
                                 bool /*solo*/)
    {}
    // The gain and pan the engine plays now, when it reports the track.
    virtual std::optional<std::pair<float, float>> engineTrackMix(const std::string& /*trackId*/) const
    {
        return std::nullopt;
    }
    // One value of the channel captured at the drag start, committed under the drag's
    // context; a stale context throws the session's refusal.
    virtual void commitTrackMix(const MixerChannelState& /*captured*/, MixParameter /*parameter*/, double /*value*/,
                                const EditContext& /*context*/)
    {}

    // Record arm and inputs (the recording commands).
    virtual bool trackArmed(const std::string& /*trackId*/) const { return false; }
    virtual juce::String trackInputSummary(const std::string& /*trackId*/) const { return "Monitor: Auto"; }
    virtual void toggleTrackArm(const std::string& /*trackId*/) {}
    virtual void showTrackInputs(const std::string& /*trackId*/, juce::Component* /*target*/) {}

    // Menus and commands a header opens.
    virtual void showTrackInstrumentMenu(const std::string& /*trackId*/, juce::Component* /*target*/) {}
    virtual void showTrackHeaderMenu() {}
    virtual void toggleTrackAutomationLane(int /*trackIndex*/) {}
    virtual void showTrackMidiLearn(int /*action*/, const std::string& /*trackId*/, juce::Component* /*slider*/) {}
    virtual void setArrangementFocused() {}
    // The shared track height back to 48 pixels, without an edit.
    virtual void resetTrackHeight() {}

    // Clip commands a double-click on the timeline runs: an empty MIDI clip in empty
    // lane space (bars <= 0: the automatic length), and opening a clip in its editor.
    virtual bool addEmptyMidiClip(const std::string& /*trackId*/, std::int64_t /*tick*/, int /*bars*/) { return false; }
    virtual void openClipInEditor(int /*trackIndex*/, const std::string& /*clipId*/) {}

    // Take lanes of the timeline (its take controls).
    virtual bool trackHasTakes(const std::string& /*trackId*/) const { return false; }
    virtual bool takeLanesOpen(const std::string& /*trackId*/) const { return false; }
    virtual void toggleTakeLanes(const std::string& /*trackId*/, const EditContext& /*context*/) {}
    virtual void selectTake(const std::string& /*laneId*/, const EditContext& /*context*/) {}

    // Folders.
    virtual void showTrackFolderMenu(const std::string& /*folderId*/) {}
    virtual void toggleTrackFolder(const std::string& /*folderId*/, const EditContext& /*context*/) {}
    virtual void moveFolder(const FolderDrop& /*drop*/, const EditContext& /*context*/) {}
};

} // namespace velmora::desktop
