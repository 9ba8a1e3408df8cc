#pragma once

// Operations of the workspace that other areas build, reached by the instrument
// menus, the global shortcuts and the start page through these hooks. An empty
// hook behaves as a workspace without that area: nothing happens, nothing is found.

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/audio_setup_summary.h"

namespace velmora::desktop {

struct ShellJoins {
    // Brings dock panel `index` (0-8) to the front.
    std::function<void(int index)> setActivePanel;
    // The sound panel's sample chooser for the selected sound (false from the menus).
    std::function<void(bool)> chooseSample;
    // Readies the audio output and track inputs before a plug-in editor opens; throws
    // "Audio output is unavailable. ..." when there is no usable output.
    std::function<void()> ensureAudioEngineReady;
    // The start page's setup summary.
    std::function<AudioSetupSummary()> describeAudioSetup;
    // The dock panels' floating windows that exist now; keys typed there count as the workspace's.
    std::function<std::vector<juce::Component*>()> floatingWindows;
    // The live keyboard window's content, or null; it keeps its keys for the notes it plays.
    std::function<juce::Component*()> liveKeyboard;
};

} // namespace velmora::desktop
