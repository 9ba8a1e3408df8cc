#pragma once

// The "Live keyboard" window: an on-screen MIDI keyboard over all 128 notes and the
// MIDI input chooser, floating beside the workspace. Its close button only hides it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class LiveKeyboardPanel final : public juce::Component {
public:
    explicit LiveKeyboardPanel(juce::MidiKeyboardState& state);

    // The inputs as (identifier, name); the chooser's first entry is "No MIDI input".
    void setInputs(const std::vector<std::pair<std::string, std::string>>& inputs, const std::string& chosen);
    std::function<void(const std::string& identifier, const juce::String& name)> onInputChosen;

    juce::MidiKeyboardComponent& keyboard() noexcept { return keys; }
    juce::ComboBox& inputChooser() noexcept { return inputs; }
    void resized() override;

private:
    juce::MidiKeyboardComponent keys;
    juce::ComboBox inputs;
    std::vector<std::string> identifiers; // of the chooser's entries, by item id - 1
};

class LiveKeyboardWindow final : public juce::DocumentWindow {
public:
    LiveKeyboardWindow(std::function<void()> closed);
    void closeButtonPressed() override;

private:
    std::function<void()> closed;
};

} // namespace velmora::desktop
