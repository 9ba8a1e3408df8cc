#include "desktop/piano_roll/live_keyboard.h"

#include "desktop/shell/painting/keyboard_redraw_timer.h"

namespace velmora::desktop {

LiveKeyboardPanel::LiveKeyboardPanel(juce::MidiKeyboardState& state)
    : keys(state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    keys.setAvailableRange(0, 127);
    keys.setLowestVisibleKey(36);
    runRedrawTimerOnlyWhileShowing(keys); // the window's close button only hides it
    addAndMakeVisible(keys);
    inputs.setTooltip("The MIDI input that plays the selected track.");
    inputs.onChange = [this] {
        const int index = inputs.getSelectedId() - 1;
        if (index < 0 || index >= static_cast<int>(identifiers.size()) || !onInputChosen)
            return;
        onInputChosen(identifiers[static_cast<std::size_t>(index)], inputs.getText());
    };
    addAndMakeVisible(inputs);
    setSize(720, 230);
}

void LiveKeyboardPanel::setInputs(const std::vector<std::pair<std::string, std::string>>& list,
                                  const std::string& chosen)
{
    inputs.clear(juce::dontSendNotification);
    identifiers.clear();
    identifiers.push_back({});
    inputs.addItem("No MIDI input", 1);
    for (const auto& [identifier, name] : list) {
        identifiers.push_back(identifier);
        inputs.addItem(juce::String::fromUTF8(name.c_str()), static_cast<int>(identifiers.size()));
    }
    for (std::size_t i = 0; i < identifiers.size(); ++i)
        if (identifiers[i] == chosen)
            inputs.setSelectedId(static_cast<int>(i) + 1, juce::dontSendNotification);
}

void LiveKeyboardPanel::resized()
{
    auto area = getLocalBounds().reduced(8);
    inputs.setBounds(area.removeFromTop(26).withWidth(std::min(area.getWidth(), 320)));
    area.removeFromTop(8);
    keys.setBounds(area);
}

LiveKeyboardWindow::LiveKeyboardWindow(std::function<void()> closed_)
    : juce::DocumentWindow("Live keyboard", juce::Colour(0xff242426), juce::DocumentWindow::closeButton, true),
      closed(std::move(closed_))
{}

void LiveKeyboardWindow::closeButtonPressed()
{
    if (closed)
        closed();
}

} // namespace velmora::desktop
