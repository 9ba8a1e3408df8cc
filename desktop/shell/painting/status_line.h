#pragma once

// The workspace's status line: one sentence at a time. It takes the keyboard focus,
// so Return or Space on it can cancel the running job as a click does.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class StatusLine final : public juce::Label {
public:
    StatusLine();

    // Return or Space: whether the owner used the key.
    std::function<bool()> onActivate;

    bool keyPressed(const juce::KeyPress& key) override;

private:
    // The tooltip and the accessible description are the sentence shown, from the moment
    // it is shown, whoever sets it.
    void textWasChanged() override;
};

} // namespace velmora::desktop
