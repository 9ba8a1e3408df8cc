#pragma once

// Finding and driving the recording panels' controls by their accessible names, the
// way an assistive client would: every failure is a std::runtime_error that starts
// "Recording panel check: ". Message thread only, on components the caller owns.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::selfchecks {

// Depth first, pre-order (the root itself first); exact, case-sensitive name; null when none.
juce::Component* findComponentNamed(juce::Component& root, const juce::String& name);

juce::Button& recordingPanelButton(juce::Component& root, const juce::String& name);
juce::ComboBox& recordingPanelComboBox(juce::Component& root, const juce::String& name);
juce::TextEditor& recordingPanelTextEditor(juce::Component& root, const juce::String& name);

void clickRecordingPanelButton(juce::Component& panel, const juce::String& name);
void chooseRecordingPanelItem(juce::Component& panel, const juce::String& name, int itemId);
void typeRecordingPanelText(juce::Component& panel, const juce::String& name, const juce::String& text);
void setRecordingPanelToggle(juce::Component& panel, const juce::String& name, bool state);

// Throws "Recording panel check: " + message when the condition is false.
void expectRecordingPanel(bool condition, const std::string& message);

} // namespace velmora::selfchecks
