#pragma once

// The timeline's ten tools and the piano roll's six, as the menus, the shortcut
// reference, the toolbars and the key handler all read them.

#include <array>
#include <string>

#include "desktop/shell/interfaces/tool_state.h"

namespace velmora::desktop {

struct TimelineToolRow {
    int kind; // the row, 0-9
    const char* digit;
    const char* label;
    bool audioOnly;
    char letter; // 0: none
    const char* description;
    TimelineTool tool;
};

struct PianoRollToolRow {
    int tool; // 1-6
    const char* digit;
    char letter; // 0: none
    const char* label;
    const char* description;
};

const std::array<TimelineToolRow, 10>& timelineToolTable();
const std::array<PianoRollToolRow, 6>& pianoRollToolTable();

// The row's digit, then " / " and its letter in upper case when it has one ("2 / V").
std::string toolShortcutText(const TimelineToolRow& row);

} // namespace velmora::desktop
