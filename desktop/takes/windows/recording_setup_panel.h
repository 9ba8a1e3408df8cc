#pragma once

// "Recording Setup": the punch range and pass limit of the next armed-track take,
// with the resolved capture range shown live and Apply refused while the take would
// refuse the settings. Nothing is stored until Apply hands the settings to the owner.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"
#include "recording_store/recording_settings.h"
#include "theme/desktop_theme.h"

namespace velmora::desktop {

// The pass limit field: 1-256 digits only; else "Choose between 1 and 256 recording passes."
std::uint32_t parsePassLimit(const std::string& text);

class RecordingSetupPanel final : public juce::Component {
public:
    RecordingSetupPanel(const Song& song, RecordingSettings settings, std::uint64_t projectToken,
                        std::int64_t startTick, TimelineLoopRange loop, std::optional<TimelineLoopRange> selection,
                        std::function<void(const RecordingSettings&)> onApply, std::function<void()> onCancel,
                        bool loopOn);
    ~RecordingSetupPanel() override;

    // Throws std::invalid_argument with the refusal.
    RecordingSettings readRequest() const;
    void refreshSummary();
    void usePunchRange(const TimelineLoopRange& range);
    void apply();

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    juce::ToggleButton punchSwitch{"Punch in / out"};
    juce::Label passLabel, loopState, punchInLabel, punchOutLabel, summary, help, error;
    juce::TextEditor passField, punchInField, punchOutField;
    juce::TextButton useSelection{"Use timeline selection"}, useLoop{"Use timeline loop"};
    juce::TextButton applyButton{"Apply setup"}, cancelButton{"Cancel"};

private:
    DesktopTheme theme;
    Song song;
    RecordingSettings settings;
    std::uint64_t token = 0;
    std::int64_t startTick = 0;
    TimelineLoopRange loop;
    std::optional<TimelineLoopRange> selection;
    std::function<void(const RecordingSettings&)> onApply;
    std::function<void()> onCancel;
};

} // namespace velmora::desktop
