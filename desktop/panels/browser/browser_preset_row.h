#pragma once

// One row of the Browser's factory sounds: a preview button, "Load" and a favourite
// star. A right click on the preview button opens the sound menu, and the second
// press of a double click is swallowed, so a double click toggles the preview once.

#include <functional>
#include <string>

#include "desktop/panels/browser/browser.h"
#include "desktop/shell/painting/panel_controls.h"

namespace velmora::desktop {

class Browser::PresetRow final : public juce::Component {
public:
    class PreviewButton final : public juce::TextButton {
    public:
        std::function<void(const juce::MouseEvent&)> onSecondaryClick;

        void mouseDown(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;

    private:
        bool swallowed = false;
    };

    static constexpr int starWidth = 26;
    static constexpr int loadWidth = 41;
    static constexpr int gap = 3;

    explicit PresetRow(Browser& browser);

    void update(const FactoryPreset& preset);
    void resized() override;

    Browser& browser;
    std::string soundId;
    PreviewButton previewButton;
    juce::TextButton loadButton{"Load"};
    ModelStateButton favoriteButton{{}, "Saved", "Not saved"};
};

} // namespace velmora::desktop
