#pragma once

// "Recording cleanup": reduces narrow mains hum, repairs isolated clicks and reduces
// steady noise (with a profile learned from a noise-only passage of the same clip) on
// one audio clip. "Original" and "Processed" play the same dry excerpt of at most 30
// seconds; "Apply cleanup" processes the whole clip and commits it as the one undo
// step "Recording cleanup", the original staying in the clip's processing history.

#include <cstdint>
#include <memory>
#include <string>

#include "audio_processing/cleanup/audio_cleanup.h"
#include "audio_processing/cleanup/noise_reduction.h"
#include "desktop/workflow/workflow_panel.h"

namespace velmora::desktop {

class CleanupPanel final : public workflow_detail::Panel {
public:
    // Throws when the track or clip cannot be cleaned (gone, not audio, locked).
    CleanupPanel(std::shared_ptr<const Song> snapshot, std::string trackId, std::string clipId,
                 WorkflowEditorCallbacks callbacks);
    ~CleanupPanel() override;

    void learnProfile();
    void playOriginal();
    void process(bool apply);
    AudioCleanupOptions readOptions() const;
    struct FrameRange {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };
    // The comparison range, in frames from the start of the clip's source window.
    FrameRange previewRange() const;

    void layoutEditor(int width) override;
    void refreshActionButtons() override;

    bool hasNoiseProfile() const noexcept { return noiseProfile != nullptr; }
    const AudioSourceRange& sourceRange() const noexcept { return sourceWindow; }

    static constexpr int contentHeightValue = 670;

private:
    struct SliderRow {
        juce::Label caption;
        juce::Slider slider;
    };
    void addSlider(SliderRow& row, const juce::String& caption, const juce::String& id, double minimum, double maximum,
                   double step, double value);
    void addToggle(juce::ToggleButton& toggle, const juce::String& caption, const juce::String& id);
    void forgetNoiseProfile();
    double sampleRate() const;

    std::string trackId;
    std::string clipId;
    AudioSourceRange sourceWindow;
    std::shared_ptr<AudioNoiseProfile> noiseProfile;

    juce::ToggleButton humToggle;
    juce::ComboBox frequencyBox;
    SliderRow harmonics, bandwidth, humAmount;
    juce::ToggleButton clicksToggle;
    SliderRow threshold, clickWidth;
    juce::ToggleButton noiseToggle;
    SliderRow noiseAmount, sensitivity;
    juce::Label noiseHeading;
    juce::Label noiseStartCaption, noiseLengthCaption;
    juce::TextEditor noiseStartField, noiseLengthField;
    juce::ToggleButton noiseOnlyToggle;
    juce::TextButton learnButton;
    juce::Label previewHeading;
    juce::Label previewStartCaption, previewLengthCaption;
    juce::TextEditor previewStartField, previewLengthField;
    juce::TextButton originalButton, processedButton, stopButton;
    juce::TextButton applyButton;
};

} // namespace velmora::desktop
