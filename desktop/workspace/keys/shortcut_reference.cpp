/*
 * Builds the list of shortcuts and the panel that searches it. shortcutHelpRows joins two fixed
 * tables with rows generated from the timeline and piano roll tool tables, and both the plain-text
 * form and the panel start from that one vector. The panel keeps its copy and filters it anew
 * after a text change or a resize, both of which run through relayout into applySearch. There the
 * old labels are dropped and new ones are stacked downwards inside a scrolled component, with a
 * heading wherever the section changes. The panel owns its look-and-feel, so that has to be
 * detached before the members are destroyed.
 */
#include "desktop/workspace/keys/shortcut_reference.h"

#include <algorithm>

#include "desktop/shell/rules/tool_tables.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

juce::Colour palette(std::size_t index)
{
    // The OR forces full opacity whatever the top byte of the theme value holds: 0x202428 becomes
    // 0xff202428.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// Plain pointers to literals let the tables be constexpr; the juce::String copies are made when
// shortcutHelpRows adds a row. The order within a table is the order on screen, and neighbouring
// rows with the same section text share one heading, so a misspelt section would split a group.
struct FixedRow {
    const char* section;
    const char* keys;
    const char* action;
};

// Rows 1-39; the timeline tools follow them.
constexpr FixedRow firstRows[] = {
    {"Projects and delivery", "Ctrl+N / Ctrl+O", "New project / Open project"},
    {"Projects and delivery", "Ctrl+S / Ctrl+Shift+S", "Save / Save As"},
    {"Projects and delivery", "Ctrl+I", "Import audio or MIDI"},
    {"Projects and delivery", "Ctrl+E / Ctrl+Shift+E", "Export song / Export stems"},
    {"Projects and delivery", "Ctrl+,", "Audio / MIDI settings"},
    {"Editing", "Ctrl+Z / Ctrl+Y", "Undo / Redo. Ctrl+Shift+Z also redoes."},
    {"Editing", "Ctrl+C / Ctrl+X / Ctrl+V", "Copy / Cut / Paste in the focused editor"},
    {"Editing", "Ctrl+A", "Select all notes in Piano, or all clips on the selected timeline track"},
    {"Editing", "Ctrl+D / Ctrl+B", "Duplicate selected Piano notes or timeline clips immediately after the selection"},
    {"Editing", "Ctrl+D in track header", "Duplicate the selected track, its clips and settings"},
    {"Editing", "Alt-drag / Ctrl-drag", "Copy selected notes or timeline clips while dragging"},
    {"Editing", "Delete / Backspace", "Delete selected notes or clips"},
    {"Editing", "Shift-click", "Add or remove a note / timeline clip from the selection"},
    {"Editing", "Up / Down", "Piano: transpose selected notes by a semitone; add Shift for an octave"},
    {"Editing", "Ctrl+J", "Timeline: join selected clips on one track"},
    {"Steps and drum rows", "Ctrl+C / Ctrl+V", "Copy / replace the selected source bar"},
    {"Steps and drum rows", "Ctrl+D / Ctrl+B", "Append a copy of the selected bar to the pattern"},
    {"Steps and drum rows", "Ctrl+P", "Open the same drum pattern in Piano roll at the selected pitch"},
    {"Steps and drum rows", "Arrow keys / Page Up / Page Down",
     "Select a step or sound / choose the previous or next source bar"},
    {"Steps and drum rows", "Enter / Delete", "Toggle / remove the selected step; Enter opens a bar from Overview"},
    {"Steps and drum rows", "F2 / Shift+wheel", "Rename the selected sound / scroll a wide editing range"},
    {"Steps and drum rows", "Right-click",
     "Hit velocity/chance and bar commands; right-click a sound for its row tools"},
    {"Loop and timeline focus", "Drag the loop ruler",
     "Create a snapped loop range; drag its edges to adjust the range"},
    {"Loop and timeline focus", "L", "Turn looping on or off with the timeline or a track header focused"},
    {"Loop and timeline focus", "Ctrl+L", "Set a loop around selected timeline clips"},
    {"Loop and timeline focus", "Ctrl+Shift+L", "Edit exact loop start and end in bars, beats and ticks"},
    {"Loop and timeline focus", "Home / End", "Go to the start / end of the arrangement"},
    {"Loop and timeline focus", "+ / -", "Zoom the timeline in / out. The = key and numeric keypad also work."},
    {"Loop and timeline focus", "Ctrl+0", "Fit the arrangement horizontally"},
    {"Workspace", "Ctrl+1 to Ctrl+6", "Piano, Sound, Mixer, Audio, Steps, Automation"},
    {"Workspace", "Ctrl+R / Ctrl+K", "Rack (every track, steps and mix) / live keyboard"},
    {"Workspace", "Ctrl+T", "Split the selected clip at the playhead"},
    {"Workspace", "Ctrl+/ / Ctrl+\\", "This shortcut list / Panels menu"},
    {"Loop and timeline focus", "F2", "Rename the selected track"},
    {"Workspace and transport", "Space", "Play / pause. With a take lane selected, Space previews that take."},
    {"Workspace and transport", "Escape",
     "Cancel the active operation or stop take preview; recording retains the captured take"},
    {"Workspace and transport", "F6 / F7 / F8", "Focus timeline / Show or hide editor / Show or hide browser"},
    {"Workspace and transport", "F1", "Open this shortcut reference"},
    {"Workspace and transport", "Alt / F10", "Access the menu bar"},
};

// Rows 50-66; the piano roll tools follow them.
constexpr FixedRow middleRows[] = {
    {"Timeline tools", "P / A", "Toggle pattern painting / Show or hide the track automation lane"},
    {"Timeline tools", "Alt-drag fade handle", "Adjust an audio fade with finer precision"},
    {"Timeline tools", "Drag a track's lower edge", "Resize all tracks; double-click the edge to reset"},
    {"Timeline tools", "Drag a clip",
     "Move it, to another track of the same kind or past the song end; the song grows to fit. Alt- or Ctrl-drag "
     "copies; selected clips on several tracks move together"},
    {"Timeline tools", "Drag the bar numbers or playhead", "Move the playhead; hold Shift to snap to the grid"},
    {"Timeline tools", "Instrument arrow on a track or Mixer strip", "Change the track's instrument"},
    {"Piano roll tools", "Right-click a note",
     "Delete, cut, copy, paste or duplicate notes, set the song key, plus pattern tools"},
    {"Timeline tools", "Drag a pattern clip's right edge", "Lengthen it; the pattern repeats to fill the clip"},
    {"Timeline tools", "Ctrl+C / Ctrl+V / Ctrl+D / Delete",
     "Copy, paste, duplicate or delete selected clips, across several tracks too"},
    {"Workspace and transport", "Record near the song end",
     "Adds 32 bars first, as its own Undo step, so a take has room"},
    {"Workspace and transport", "Drag the LCD tempo up or down",
     "Change the tempo in whole BPM (Shift for tenths); click to type, right-click for tap, presets, double and half"},
    {"Workspace and transport", "Click TIME SIG or KEY in the LCD",
     "Set the time signature at the playhead or the song key and scale"},
    {"Workspace and transport", "Right-click the bar numbers",
     "Markers and loop, plus tempo, time signature and song key"},
    {"MIDI controllers", "Right-click a fader or pan",
     "Learn MIDI controller: move a knob or fader to link it, for that track or the selected track"},
    {"MIDI controllers", "Tools > MIDI learn",
     "Link buttons to Play, Stop, Record, Loop, Metronome, mute or solo; a knob to tempo or Master"},
    {"MIDI controllers", "Mixer insert > Learn MIDI controller", "Link a knob to an instrument or effect parameter"},
    {"MIDI controllers", "Esc while learning",
     "Cancel MIDI learn. Tools > MIDI controller links lists and removes links"},
};

void styleRowLabel(juce::Label& label, const juce::String& text, bool strong)
{
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centredLeft);
    // A label may otherwise squeeze its text sideways to fit. A scale of 1 forbids that, so long
    // actions depend on the row height that applySearch gives them.
    label.setMinimumHorizontalScale(1.0f);
    label.setFont(juce::Font(strong ? 13.0f : 12.0f, strong ? juce::Font::bold : juce::Font::plain));
    label.setColour(juce::Label::textColourId, palette(strong ? 5 : 6));
}

} // namespace

std::vector<ShortcutRow> shortcutHelpRows()
{
    std::vector<ShortcutRow> rows;
    // This sets capacity, not a limit: if a tool table grows, the vector reallocates and the rows
    // are still added.
    rows.reserve(72);
    // The texts go through fromUTF8 because juce::String's plain char constructor expects ASCII.
    const auto add = [&rows](const FixedRow& row) {
        rows.push_back({juce::String::fromUTF8(row.section), juce::String::fromUTF8(row.keys),
                        juce::String::fromUTF8(row.action)});
    };
    for (const auto& row : firstRows)
        add(row);
    // The tool rows go in before middleRows, which opens with the same section text, so
    // applySearch shows both groups under a single "Timeline tools" heading.
    for (const auto& tool : timelineToolTable()) {
        juce::String action = juce::String::fromUTF8(tool.label);
        if (tool.audioOnly)
            action << " (audio tracks)";
        rows.push_back({"Timeline tools", juce::String(toolShortcutText(tool)), action});
    }
    for (const auto& row : middleRows)
        add(row);
    // middleRows ends with MIDI controller rows, so these tools start a new "Piano roll tools"
    // heading, although that section already appeared once for the right-click row.
    for (const auto& tool : pianoRollToolTable()) {
        juce::String keys = juce::String::fromUTF8(tool.digit);
        // A letter of 0 means the tool has no letter key and its digit stands alone. With digit
        // "1" and letter 'v' the keys read "1 / V".
        if (tool.letter != 0)
            keys << " / "
                 << juce::String::charToString(
                        juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(tool.letter)));
        rows.push_back({"Piano roll tools", keys,
                        juce::String::fromUTF8(tool.label) + ": " + juce::String::fromUTF8(tool.description)});
    }
    return rows;
}

juce::String shortcutHelpText()
{
    juce::String text;
    // Taking the rows from shortcutHelpRows keeps this text in step with the panel without a
    // second list.
    for (const auto& row : shortcutHelpRows())
        text << row.section << " | " << row.keys << " | " << row.action << "\n";
    return text;
}

// The rows must be loaded and the viewport must have its content before the setSize at the end,
// because setSize calls resized, which lays out the list at once.
ShortcutHelpPanel::ShortcutHelpPanel()
{
    applyThemeColours(theme);
    // These colours are set after applyThemeColours, so they win wherever both set the same id.
    theme.setColour(juce::ListBox::backgroundColourId, palette(0));
    theme.setColour(juce::AlertWindow::backgroundColourId, palette(1));
    theme.setColour(juce::AlertWindow::textColourId, palette(5));
    theme.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    rows = shortcutHelpRows();
    setLookAndFeel(&theme);

    title.setText("Keyboard shortcuts", juce::dontSendNotification);
    title.setFont(juce::Font(22.0f, juce::Font::bold));
    hint.setText("Timeline keys need timeline or track-header focus. Typing fields, live keys and plug-ins retain "
                 "their input.",
                 juce::dontSendNotification);
    hint.setFont(juce::Font(12.0f));
    hint.setMinimumHorizontalScale(1.0f);

    search.setName("Search keyboard shortcuts");
    search.setTextToShowWhenEmpty("Search commands or keys", palette(6));
    // The window opens with the focus here; Escape still closes it, as from anywhere in it.
    search.setEscapeAndReturnKeysConsumed(false);
    // The scroll position is reset after the rebuild, so the first match is in view even if the
    // user had scrolled far down. A resize calls relayout alone and does not force the list back
    // to the top.
    search.onTextChange = [this] {
        relayout();
        viewport.setViewPosition(0, 0);
    };

    // The false keeps ownership here: rowsContent is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent(&rowsContent, false);
    viewport.setScrollBarsShown(true, false);
    for (juce::Component* child : {static_cast<juce::Component*>(&title), static_cast<juce::Component*>(&hint),
                                   static_cast<juce::Component*>(&search), static_cast<juce::Component*>(&viewport)})
        addAndMakeVisible(child);
    setSize(740, 480);
}

ShortcutHelpPanel::~ShortcutHelpPanel()
{
    // The viewport lets go of the rows and the panel lets go of the theme while both members still
    // exist. JUCE expects no component to be using a look-and-feel when it is destroyed.
    viewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

void ShortcutHelpPanel::relayout()
{
    // The scroll bar's thickness is taken off even when the bar is hidden, so the column widths do
    // not change as a search shortens the list. The floor of 240 keeps both columns usable: 80
    // pixels for keys and 152 for the action.
    const int width = std::max(240, viewport.getWidth() - viewport.getScrollBarThickness());
    applySearch(rows, search.getText().trim(), width);
}

// Throws away the labels and builds new ones for the matching rows, in list order. The text is
// used as given, so trimming is up to the caller; an empty text matches all rows.
void ShortcutHelpPanel::applySearch(const std::vector<ShortcutRow>& list, const juce::String& text, int width)
{
    rowsContent.removeAllChildren();
    rowsContent.labels.clear();
    const auto addLabel = [this](const juce::String& labelText, juce::Rectangle<int> bounds, bool strong) {
        auto label = std::make_unique<juce::Label>();
        styleRowLabel(*label, labelText, strong);
        label->setBounds(bounds);
        rowsContent.addAndMakeVisible(*label);
        // Moving the pointer leaves the label at the same address, so the child reference that
        // rowsContent has just taken stays valid. rowsContent.labels owns it until the next
        // rebuild.
        rowsContent.labels.push_back(std::move(label));
    };
    // The key column takes a third of the width up to 185 pixels, a cap reached from width 555 on.
    // Below 620 the rows grow from 48 to 56 pixels, since narrower text needs more lines.
    const int keyWidth = std::min(width / 3, 185);
    const int rowHeight = width < 620 ? 56 : 48;
    int y = 0;
    bool shown = false;
    juce::String lastSection;
    for (const auto& row : list) {
        // The three fields are searched as one string, ignoring case, so a search may run across a
        // field boundary. It is a plain substring match: "ctrl+s" also finds "Ctrl+Shift+L".
        if (text.isNotEmpty() && !(row.section + " " + row.keys + " " + row.action).containsIgnoreCase(text))
            continue;
        // The heading is added after the filter, so a section without matches leaves none behind.
        // The comparison is with the last row shown, so a section that returns later in the list
        // gets its heading again.
        if (row.section != lastSection) {
            addLabel(row.section, {0, y, width, 28}, true);
            y += 32;
            lastSection = row.section;
        }
        addLabel(row.keys, {4, y, keyWidth - 8, rowHeight}, true);
        addLabel(row.action, {keyWidth, y, width - keyWidth - 8, rowHeight}, false);
        y += rowHeight;
        shown = true;
    }
    if (!shown) {
        addLabel("No shortcuts match this search.", {0, 0, width, 40}, false);
        y = 40;
    }
    // The height sets how far the viewport can scroll. One match at width 700 gives a heading at
    // 0, its row from 32 to 80 and a height of 88; the message for no match gives 48.
    rowsContent.setSize(width, y + 8);
}

void ShortcutHelpPanel::paint(juce::Graphics& g)
{
    g.fillAll(palette(0));
}

void ShortcutHelpPanel::resized()
{
    // At the initial 740 by 480 the margins leave 704 by 444. Title, hint, search field and gaps
    // use 120 of that height, so the list gets 324.
    auto area = getLocalBounds().reduced(18);
    title.setBounds(area.removeFromTop(34));
    hint.setBounds(area.removeFromTop(40));
    area.removeFromTop(4);
    search.setBounds(area.removeFromTop(30));
    area.removeFromTop(12);
    viewport.setBounds(area);
    // This comes last because relayout reads the viewport's new width.
    relayout();
}

} // namespace velmora::desktop
