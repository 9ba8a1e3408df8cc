#pragma once

// The record-arm buttons of the track list ("Timeline") and of the mixer strips
// ("Mixer"): they show the workspace's armed state, expose it to accessibility
// clients, act only while the workspace may edit and is shown, and never change the
// song or its undo history. Message thread only.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// The whole check on a workspace and window of its own ("--smoke-test" row 1).
void recordArmSmokeTest();

// Inspects both record-arm buttons of one track in the dark and then the light theme:
// found by name, display, accessible state, toggle action, value, fill; with
// `expectEnabled` false also that neither accessible action changes the armed state.
// Collects every failure as one line ("Timeline Dark: …\n") and throws the whole text;
// the theme mode is restored either way. The recording workflow check passes
// `expectEnabled` false while a take is prepared or recorded.
void checkRecordArmControls(desktop::Workspace& workspace, const std::string& trackId, bool expectArmed,
                            bool expectEnabled);

// Runs one accessible action (press or toggle) on the track's record-arm button inside
// `target` (the track list or the mixer) and checks that the input assignment, the
// button and its accessible state and value all show `expectArmed`.
void invokeRecordArmAction(desktop::Workspace& workspace, juce::Component& target, const std::string& trackId,
                           juce::AccessibilityActionType action, bool expectArmed);

// The first button, depth first with the root itself first, whose component name is
// exactly `name`; null when there is none.
juce::Button* findNamedButton(juce::Component& root, const juce::String& name);

// Returns once every call posted to the message thread before it has run; throws after
// two seconds.
void drainRecordArmActions();

} // namespace velmora::selfchecks
