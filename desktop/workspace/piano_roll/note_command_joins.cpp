// The note menu and the note commands of the piano roll: delete, duplicate, paste,
// quantize and snap to scale, each one song edit.

#include <algorithm>

#include "clip_editing/note_commands.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/scales.h"

namespace velmora::desktop {

namespace {

// Shared by quantize and snap, which throw it inside runGuarded when the pending plug-in edits
// cannot be committed.
const char* const pluginChangeUnsaved =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
    "plug-in's last saved settings, or reconnect audio and try again.";

// The nouns bring their own leading space: 3 with " note" and " notes" gives "3 notes". Zero takes
// the plural.
juce::String countText(std::size_t count, const char* one, const char* many)
{
    return juce::String(static_cast<int>(count)) + (count == 1 ? one : many);
}

} // namespace

void Workspace::duplicateNotes()
{
    pianoRoll->duplicateSelection();
}

std::vector<std::size_t> Workspace::editableNoteIndices()
{
    return pianoRoll->editableNoteIndices();
}

// The menu opens asynchronously at a one-pixel area under the mouse, so this returns before
// anything is chosen and the entries must carry all they need with them.
void Workspace::showNoteMenu(std::int64_t tick)
{
    juce::PopupMenu menu = createNoteMenu(tick);
    menu.setLookAndFeel(&theme);
    const auto mouse = juce::Desktop::getMousePosition();
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({mouse.x, mouse.y, 1, 1}));
}

// Counts the selection first, then builds entries whose enabled state is fixed at that moment.
// Whether an entry may still run is checked again when it is clicked.
juce::PopupMenu Workspace::createNoteMenu(std::int64_t tick)
{
    PianoRollView& roll = *pianoRoll;
    // Must come before the pattern and the selection are read, so that the counts and keys below
    // describe the current pattern.
    roll.syncFromPattern();
    const MidiPattern* pattern = roll.currentPattern();
    std::size_t selectedCount = 0;
    std::size_t deletable = 0;
    if (pattern != nullptr)
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
            if (roll.isSelected(pattern->notes[i], i)) {
                ++selectedCount;
                // Locked notes count as selected but not as deletable. With three notes selected
                // and one of them locked, the heading says "3 notes selected" and the entry
                // "Delete 2 selected notes".
                deletable += pattern->notes[i].locked ? 0 : 1;
            }
    const Track* track = selectedTrack();
    const bool trackLocked = track != nullptr && track->locked;

    // The menu can outlive the workspace; this pointer turns null when the component is deleted,
    // where a captured this would dangle.
    juce::Component::SafePointer<Workspace> self(this);
    const EditContext context = documentSession.beginEdit();
    const std::vector<std::string> keys = roll.selectedKeys();
    // The entries act on the notes selected when the menu opened, and only while nothing changed.
    auto guarded = [self, context, keys](std::function<void(PianoRollView&)> action) {
        return [self, context, keys, action] {
            // The null test has to come first because the other two checks go through self.
            if (self == nullptr || !self->canEdit() || !self->session().isCurrent(context))
                return;
            PianoRollView& view = self->pianoRollView();
            if (view.currentPattern() == nullptr)
                return;
            // Restores the selection from when the menu opened, so selecting other notes in the
            // meantime cannot redirect the command.
            view.setSelectedKeys(keys);
            action(view);
            view.repaint();
        };
    };

    juce::PopupMenu menu;
    menu.addSectionHeader(selectedCount == 0 ? juce::String("Notes")
                                             : countText(selectedCount, " note selected", " notes selected"));
    auto add = [&menu](const juce::String& text, const juce::String& shortcut, bool enabled,
                       std::function<void()> action) {
        juce::PopupMenu::Item item(text);
        item.shortcutKeyDescription = shortcut;
        item.isEnabled = enabled;
        item.action = std::move(action);
        // JUCE reports 0 for a dismissed menu, so ids start above it. The command itself runs
        // through the item's action, not its id.
        item.itemID = menu.getNumItems() + 1;
        menu.addItem(std::move(item));
    };
    add(selectedCount <= 1 ? juce::String("Delete note")
                           : "Delete " + juce::String(static_cast<int>(deletable)) + " selected notes",
        "Del", deletable >= 1 && !trackLocked, guarded([](PianoRollView& v) { v.deleteSelection(); }));
    add("Cut", {}, selectedCount >= 1 && deletable >= 1 && !trackLocked,
        guarded([](PianoRollView& v) { v.copySelection(true); }));
    // Copying changes no notes, so unlike its neighbours this stays enabled on a locked track.
    add("Copy", {}, selectedCount >= 1, guarded([](PianoRollView& v) { v.copySelection(false); }));
    // Needs clipboard notes rather than a selection, and pastes at the tick the menu was opened
    // for, not where the mouse is when it is clicked.
    add("Paste here", {}, !roll.clipboardNotes().empty() && !trackLocked,
        guarded([tick](PianoRollView& v) { v.pasteSelection(tick); }));
    add("Duplicate", {}, selectedCount >= 1 && !trackLocked, guarded([](PianoRollView& v) { v.duplicateSelection(); }));
    add("Select all notes", {}, pattern != nullptr && !pattern->notes.empty(),
        guarded([](PianoRollView& v) { v.selectAllNotes(); }));
    menu.addSeparator();
    menu.addSubMenu("Song key", withCommandActions(createKeyMenu()), canEdit());
    menu.addSectionHeader("Pattern tools");
    const juce::PopupMenu tools = createPianoToolsMenu();
    // The iterator does not descend into submenus, so a submenu is copied whole as one item.
    // Section headers are skipped because this menu has just added its own.
    for (juce::PopupMenu::MenuItemIterator it(tools, false); it.next();) {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            continue;
        if (item.isSeparator)
            menu.addSeparator();
        else
            menu.addItem(juce::PopupMenu::Item(item));
    }
    return menu;
}

// Mode 1 works on note ends, mode 2 on lengths, and any other value is reported as starts.
void Workspace::quantizePianoNotes(int mode)
{
    if (!canEdit())
        return;
    const std::vector<std::size_t> targets = editableNoteIndices();
    // Without a current clip the pattern counts as missing, and the command ends silently.
    const MidiPattern* pattern = pianoRoll->currentClip() != nullptr ? pianoRoll->currentPattern() : nullptr;
    if (pattern == nullptr)
        return;
    if (targets.empty()) {
        showStatus("There are no unlocked notes to quantize here.");
        return;
    }
    runGuarded([&] {
        // Pending plug-in edits are committed before the new notes are worked out; on failure the
        // throw leaves the pattern's notes unreplaced.
        if (!pluginEdits.commit())
            throw std::runtime_error(pluginChangeUnsaved);
        // Keeps the grid at one tick or more, so a snap setting of 0 is passed on as 1.
        const std::int64_t grid = std::max<std::int64_t>(toolState.snapTicks, 1);
        NoteListChange change = quantizeTargetNotes(*pattern, targets, grid, mode);
        // Keeps the text before the first space, so a choice reading "1/16 note" would appear as
        // "1/16"; text without a space is kept whole.
        const juce::String gridName = controls->snapChooser.getText().upToFirstOccurrenceOf(" ", false, false);
        const char* part = mode == 1 ? "ends" : (mode == 2 ? "lengths" : "starts");
        // Returns before replacePatternNotes, so a command that moves nothing makes no song edit.
        if (change.changed == 0) {
            showStatus(juce::String("Those note ") + part + " are already on the " + gridName + " grid.");
            return;
        }
        if (!replacePatternNotes(std::move(change.notes)))
            return; // refused, and said why
        showStatus(juce::String("Quantized the ") + part + " of "
                   + countText(static_cast<std::size_t>(change.changed), " note", " notes") + " to " + gridName
                   + ". Undo restores the timing.");
    });
}

// Unlike quantizing, this works out the new notes before the plug-in commit, and so has to confirm
// afterwards that the song is still the one it read.
void Workspace::snapSelectedNotesToScale()
{
    if (!canEdit())
        return;
    const std::vector<std::size_t> targets = editableNoteIndices();
    const MidiPattern* pattern = pianoRoll->currentClip() != nullptr ? pianoRoll->currentPattern() : nullptr;
    if (pattern == nullptr || targets.empty())
        return;
    // Taken before the notes are read, so that the later isCurrent check covers everything
    // computed from them.
    const EditContext context = documentSession.beginEdit();
    runGuarded([&] {
        const SongSettings& settings = currentSong().settings;
        const std::int32_t scale = effectiveScale(settings);
        const juce::String scaleText(scaleName(settings.keyPitchClass, scale));
        NoteListChange change = snapTargetNotesToScale(*pattern, targets, settings.keyPitchClass, scale);
        if (!pluginEdits.commit())
            throw std::runtime_error(pluginChangeUnsaved);
        // The replacement list holds notes from before the commit. If the document has moved on,
        // writing it could overwrite newer work, so the command stops with a message instead.
        if (!documentSession.isCurrent(context))
            throw StaleEdit("The project changed. Select the notes again.");
        if (change.changed == 0) {
            showStatus("Every note there is already in " + scaleText + ".");
            return;
        }
        // A refused replacement ends here, so the message about moved notes appears only after the
        // edit went through.
        if (!replacePatternNotes(std::move(change.notes)))
            return;
        showStatus("Moved " + countText(static_cast<std::size_t>(change.changed), " note", " notes") + " into "
                   + scaleText + ". Undo puts them back.");
    });
}

} // namespace velmora::desktop
