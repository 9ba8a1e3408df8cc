#pragma once

// A chooser whose list reports every choice, also of the entry it already shows: the
// framework's chooser stays silent then, though the user has just chosen.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class ChoiceBox final : public juce::ComboBox {
public:
    // After an entry is chosen in the list: the change notification when the shown entry
    // changes, `onChosenAgain` when the user chose the one already shown.
    std::function<void()> onChosenAgain;

    void showPopup() override;
};

} // namespace velmora::desktop
