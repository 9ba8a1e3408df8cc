/*
 * Holds the fixed rows that describe the editing tools of the timeline and the piano roll, and
 * builds a timeline tool's shortcut text. Both tables are handed out by const reference, so
 * callers share one set of rows and cannot change it. The shortcut text is put together from a
 * row's digit and letter, so a key changed in the table shows up there too.
 */
#include "desktop/shell/rules/tool_tables.h"

#include <cctype>

namespace velmora::desktop {

const std::array<TimelineToolRow, 10>& timelineToolTable()
{
    // Built on the first call and then reused. The leading number equals the row's index, while
    // the digit key runs one ahead and wraps at the end: row 0 has "1", row 9 has "0".
    static const std::array<TimelineToolRow, 10> rows{{
        {0, "1", "Select", false, 0,
         "Move clip bodies; trim edges. Audio clips also have fade, gain and repeat handles.", TimelineTool::select},
        {1, "2", "Move", false, 'v', "Drag clip bodies to move them. Option-drag makes a copy.", TimelineTool::move},
        {2, "3", "Trim", false, 't', "Drag the nearest clip edge to change its visible source window.",
         TimelineTool::trim},
        {3, "4", "Fade", true, 'f', "Shape an audio clip's entrance or exit. Drag near the desired fade side.",
         TimelineTool::fade},
        {4, "5", "Scissors / Split", false, 'b',
         "Preview the cut line, then click inside a clip to split it at the pointer.", TimelineTool::split},
        {5, "6", "Erase", false, 0, "Click a clip to remove its placement. Undo restores it.", TimelineTool::erase},
        {6, "7", "Slip source", true, 0, "Move audio inside a clip while keeping its timeline position and duration.",
         TimelineTool::slipSource},
        {7, "8", "Clip gain", true, 'g', "Drag vertically to adjust audio clip gain before channel processing.",
         TimelineTool::clipGain},
        {8, "9", "Loop / Repeat", true, 'r', "Drag right to repeat an audio clip's source.", TimelineTool::loopRepeat},
        {9, "0", "Time stretch", true, 0, "Drag an audio clip edge to change duration while preserving pitch.",
         TimelineTool::timeStretch},
    }};
    return rows;
}

const std::array<PianoRollToolRow, 6>& pianoRollToolTable()
{
    // Numbers start at 1 here, so tool 4 sits at index 3, and the letter comes before the label,
    // unlike in a timeline row. Letters are not unique across the two tables: 'v' is Select here
    // but Move there.
    static const std::array<PianoRollToolRow, 6> rows{{
        {1, "1", 'v', "Select", "Drag empty space to select. Drag notes to move, or their right edge to resize."},
        {2, "2", 'd', "Draw",
         "Click to add a note; drag right while adding to set its length. Drag existing notes to move them."},
        {3, "3", 'e', "Erase", "Click a note, or drag across notes, to remove them. Locked notes stay."},
        {4, "4", 't', "Length", "Drag a note left or right to change its length."},
        {5, "5", 0, "Velocity", "Drag a note up or down to change its velocity."},
        {6, "6", 'b', "Paint", "Drag across the grid to paint repeated notes at the snap value."},
    }};
    return rows;
}

std::string toolShortcutText(const TimelineToolRow& row)
{
    std::string text = row.digit;
    // Erase, with letter 0, gives just "6"; Split gives "5 / B". The cast to unsigned char matters
    // because toupper is undefined for other negative values than EOF.
    if (row.letter != 0) {
        text += " / ";
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(row.letter)));
    }
    return text;
}

} // namespace velmora::desktop
