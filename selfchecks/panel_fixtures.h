#pragma once

// What the side panels' self-checks drive the real panels with: clicks on panel
// controls, waits for a panel's background job, a control's accessible state, a
// fixture song, one rendered block and diagnostics. Message thread only; every
// failure is a std::runtime_error (or std::bad_function_call) with its sentence.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/rules/component_search.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"

namespace velmora::desktop {
class Workspace;
class Browser;
class Mixer;
} // namespace velmora::desktop

namespace velmora {

// A mouse event over the Sound panel's audition button at `position`.
juce::MouseEvent makeMouseEvent(desktop::Workspace& workspace, juce::Point<float> position,
                                juce::ModifierKeys modifiers, juce::Time eventTime);
// Clicks the audition button where it shows, or fails when something covers it.
void checkSampleAuditionButtonVisible(desktop::Workspace& workspace);
// Runs the message loop until the job and the panel refresh after it have both ended.
void waitForSoundImport(desktop::Workspace& workspace);

juce::Label* findChildLabel(juce::Component& component);
bool accessibleToggleState(juce::Component& control, bool expected);
// One 512-frame block of the workspace's engine without a device.
void processMixerFixtureBlock(desktop::Workspace& workspace, float* left, float* right);
juce::String mixerGestureDiagnostics(desktop::Workspace& workspace, const std::string& trackId,
                                     const std::string& sendId, juce::Component& sendControl);
void checkMixerSoundNavigation(desktop::Workspace& workspace, const std::string& trackId);
void makeLongNamedEqualizerSlot(Song& song, Track& track);
juce::Slider* firstSendSlider(desktop::Mixer& mixer);
void checkFactoryPreviewIsolation(desktop::Workspace& workspace, desktop::Browser& browser,
                                  const AudioDeviceSettings& before, const Song& songBefore);
// Depth first: the component itself, then each child's whole subtree in order.
juce::ComboBox* findFirstComboBox(juce::Component& root);
using desktop::findTextButton;
void failRackCheck(bool condition, const juce::String& message);
const Song& rackCheckSong(desktop::Workspace& workspace);

} // namespace velmora
