#pragma once

// "Keep what I just played": lists the sections of the live engine's recent MIDI
// history, recovers the chosen one's last seconds through the workspace, says what the
// performance holds and where it goes, and hands it back to be kept on its original
// tracks or saved as a separate recovery project. A performance once shown stays
// retained by the workspace, so the window offers it first the next time it opens.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/live/recent_midi_recovery.h"

namespace velmora::desktop {

// The duration choices, item identities 1-5.
inline constexpr std::array<double, 5> recentMidiDurations{5.0, 15.0, 30.0, 60.0, 120.0};

class RecentMidiPanel final : public juce::Component {
public:
    using Performance = std::shared_ptr<const RetrospectiveMidiRecovery>;

    // The workspace hooks, in this order.
    struct Actions {
        std::function<Performance(std::uint64_t section, double seconds)> recover;
        std::function<void(Performance)> retain;
        std::function<std::uint64_t()> documentIdentity;
        std::function<bool()> canEdit;
        std::function<void(Performance, bool saveSeparately)> apply;
        std::function<void()> close;
    };

    RecentMidiPanel(std::vector<RetrospectiveMidiSegment> segments, Performance retained, Actions actions);

    // Recovers the present choice and says what it holds; runs on every change of a box.
    void updateSummary();
    void resized() override;

    // What a section item reads ("Playback / 12.34 seconds / notes", ...).
    static juce::String sectionText(const RetrospectiveMidiSegment& segment);

    // For checks.
    const Performance& currentPerformance() const noexcept { return current; }
    juce::ComboBox& sectionChooser() noexcept { return sectionBox; }
    juce::ComboBox& durationChooser() noexcept { return durationBox; }
    juce::String summaryText() const { return summaryLabel.getText(); }
    juce::TextButton& keepControl() noexcept { return keepButton; }
    juce::TextButton& separateControl() noexcept { return separateButton; }
    juce::TextButton& cancelControl() noexcept { return cancelButton; }

private:
    void press(bool saveSeparately);

    std::vector<RetrospectiveMidiSegment> segments;
    Performance retained;
    Performance current;
    Actions actions;
    juce::Label descriptionLabel;
    juce::Label durationLabel;
    juce::Label summaryLabel;
    juce::ComboBox sectionBox;
    juce::ComboBox durationBox;
    juce::TextButton keepButton;
    juce::TextButton separateButton;
    juce::TextButton cancelButton;
};

// The window of the panel: native title bar, close button only, resizable within
// 500 × 380 to 1100 × 800. It never deletes itself; closing asks its owner, also on
// Escape (the panel's Cancel).
class RecentMidiWindow final : public juce::DocumentWindow {
public:
    RecentMidiWindow(const juce::String& title, juce::Colour background, std::function<void()> close);
    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    std::function<void()> close;
};

} // namespace velmora::desktop
