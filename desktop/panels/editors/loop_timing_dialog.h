#pragma once

// The modal review of a loop's timing before a Sync preview: it shows the analysis,
// proposes a value, and lets the user confirm or correct it as a source BPM, a count
// of quarter-note beats or a count of 4/4 bars. It owns its theme and follows theme
// changes within one 100 ms tick.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/desktop_theme.h"

namespace velmora::desktop {

class LoopTimingDialog final : public juce::AlertWindow, private juce::Timer {
public:
    static constexpr const char* unitBoxName = "Loop timing unit";
    static constexpr const char* valueEditorName = "Source tempo or musical length";

    LoopTimingDialog(const juce::String& message, juce::Component* associated);
    ~LoopTimingDialog() override;

    DesktopTheme theme;
    std::int64_t themeRevision = 0;

private:
    void timerCallback() override;
};

} // namespace velmora::desktop
