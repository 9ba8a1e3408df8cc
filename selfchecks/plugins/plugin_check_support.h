#pragma once

// What the plug-in workflow checks share: the six-track fixture song (four tracks
// playing the given synth through one instance each of the given effect, two
// playing constant audio, a one-bar loop), the waits for a workspace to settle,
// the condition that throws a check's sentence, and the searches for the live
// effect's Gain control and the Mixer's Add effect buttons.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/routing/plugin_state.h"
#include "selfchecks/workspace/harness.h"

namespace velmora {
struct Song;
struct PluginSlotParameter;
namespace arrangement_detail {
class LivePluginEditorWindow;
}
} // namespace velmora

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// 120 BPM, four 4/4 bars (15,360 ticks), loop over the first bar; tracks
// "instrument-0".."instrument-3" (pitches 60-63, volume 0.5, one synth and one
// effect slot each, the slot identities made from the track's, the plug-ins' names
// kept) and "audio-0", "audio-1" (volume 0.25,
// eight seconds of constant 0.02 and 0.04).
Song makeSixTrackPluginFixture(const PluginState& synth, const PluginState& effect);

// The song's length in seconds through its tempo timeline.
double songDurationSeconds(const Song& song);

// Each runs the message loop in 5 ms slices (at least once) and throws the sentence
// after 30 seconds. Jobs: no job running, its completion delivered, no chooser or
// prompt the workspace holds open and no modal prompt. Settled: the same, and no
// deferred panel refresh.
void waitForWorkspaceJobs(desktop::Workspace& workspace, const char* sentence);
void waitForWorkspaceSettled(desktop::Workspace& workspace, const char* sentence);
void waitForFlagAndWorkspaceSettled(const std::function<bool()>& flag, desktop::Workspace& workspace,
                                    const char* sentence);
// Runs the message loop in 5 ms slices until the condition holds; throws after 30 s.
void waitForCondition(const std::function<bool()>& condition, const char* sentence);

// Depth-first, the component itself first, children in order.
juce::Label* findGainLabel(juce::Component& root);
juce::Slider* findFirstSlider(juce::Component& root);
// "mixer.add-effect.<channel>" (empty: the master); null when missing or not a TextButton.
juce::TextButton* findMixerAddEffectButton(juce::Component& root, const std::string& channelId);

// The first hosted parameter named "Gain", or null.
const PluginSlotParameter* findGainParameter(const std::vector<PluginSlotParameter>& parameters);
// The visible live editor window of the slot among the desktop's windows, or null.
arrangement_detail::LivePluginEditorWindow* findLiveEditorWindow(const std::string& slotId);

// A self-check workspace of 1,100 x 700 on the desktop as a plain window, its
// refresh timer stopped, its live plug-in editors shown in real windows, its engine
// loading outside plug-ins as the process's catalogue lists them; unloaded and removed from the desktop when it goes.
struct CheckWorkspace {
    CheckWorkspace();
    ~CheckWorkspace();
    CheckWorkspace(const CheckWorkspace&) = delete;
    CheckWorkspace& operator=(const CheckWorkspace&) = delete;
    desktop::Workspace& operator*() const noexcept { return *workspace; }
    desktop::Workspace* operator->() const noexcept { return workspace.get(); }
    void removeFromDesktop();

    std::unique_ptr<desktop::Workspace> workspace;
};

// While it lives, every engine of the process loads the two fixture modules as a
// user's scan would have catalogued them (scanned, ready, unchanged); the program
// otherwise reads that list from the desktop window, which a check does not open.
class FixtureCatalogue {
public:
    FixtureCatalogue(const PluginState& synth, const PluginState& effect);
    ~FixtureCatalogue();
    FixtureCatalogue(const FixtureCatalogue&) = delete;
    FixtureCatalogue& operator=(const FixtureCatalogue&) = delete;

private:
    struct Previous;
    std::unique_ptr<Previous> previous;
};

// A new folder "<prefix><32 hex digits>" in the temporary folder; the sentence when it
// cannot be made.
juce::File makeCheckFolder(const juce::String& prefix, const char* sentence);
// The package's "Project.vlm" text; empty when it cannot be read.
juce::String packageManifest(const juce::File& package);
// Whether the manifest text begins with "VELMORA_PROJECT 13" and a line break (LF or CR LF).
bool isSchema13Manifest(const juce::String& manifest);

} // namespace velmora::selfchecks
