// The pattern menu and its commands: resize, transpose and humanize, repeating the
// edited clip to the song end, and the pattern's name and length.

#include "clip_editing/pattern_commands.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/length_texts.h"

namespace velmora::desktop {

// Builds the pattern menu and carries out its commands as song edits. The menu keeps what it was
// opened on, namely the track id, the playhead tick and an edit context, and its commands check
// that context again when clicked. Commands on clips and notes then look up the piano roll's
// current clip afresh, copy the ids they need and change the song inside edit(). The length dialog
// works the same way: it takes a context on opening, checks it on OK and passes the typed values
// to setPatternNameAndLength, which makes the edit and words the status line.
juce::PopupMenu Workspace::createPatternMenu()
{
    juce::PopupMenu menu;
    const Track* track = selectedTrack();
    if (track == nullptr || track->kind != 0 || !canEdit()) {
        // A single disabled line stands in for the commands, so the button still opens something
        // that says what to select. Kind 0 is the MIDI track kind here.
        menu.addItem(juce::PopupMenu::Item("Select a MIDI track for pattern commands").setID(1).setEnabled(false));
        return menu;
    }
    // Copied as a string because the menu is shown asynchronously: the entries run after this
    // method has returned, when the track pointer may no longer be valid.
    const std::string trackId = track->id;
    const bool unlocked = !track->locked;
    const std::int64_t playhead = playheadTick();
    const MidiPattern* pattern = currentPattern();
    const MidiClip* clip = pianoRoll->currentClip();
    // Counts the clips that share this pattern. With no pattern it is 0, which leaves Make Unique
    // disabled below.
    const std::uint64_t placements = pattern != nullptr ? currentSong().patternPlacementCount(pattern->id) : 0;
    const EditContext context = documentSession.beginEdit();
    juce::Component::SafePointer<Workspace> self(this);

    // Every entry runs only while nothing was edited, undone or opened since the menu was built.
    auto guarded = [self, context](std::function<void(Workspace&)> action) {
        return [self, context, action] {
            if (self == nullptr || !self->canEdit() || !self->session().isCurrent(context))
                return;
            // Runs under runGuarded, so a command that throws is handled there instead of escaping
            // into the menu callback.
            self->runGuarded([&] { action(*self); });
        };
    };
    auto addPatternCommand = [&](const juce::String& text, bool enabled, std::function<void(Workspace&)> action) {
        juce::PopupMenu::Item item(text);
        // Section headers count as items in JUCE, so the first command after "Clips" gets ID 2.
        // Adding 1 also keeps every ID off 0, which JUCE reserves for a dismissed menu.
        item.itemID = menu.getNumItems() + 1;
        // A locked track disables every command added through this helper. The two Song entries
        // further down bypass it, since they change the song's length and not the track.
        item.isEnabled = enabled && unlocked;
        item.action = guarded(std::move(action));
        menu.addItem(std::move(item));
    };

    menu.addSectionHeader("Clips");
    const bool room = emptyLaneRangeAt(currentSong(), *track, playhead).has_value();
    // The playhead tick is captured with the entry, so the clip goes to the tick that was tested
    // for room even if playback has moved on by the time of the click.
    addPatternCommand(room ? "New empty clip at playhead" : "New empty clip at playhead (a clip is there)", room,
                      [trackId, playhead](Workspace& w) { w.addEmptyMidiClip(trackId, playhead, 0); });
    addPatternCommand("Place linked copy at playhead", pattern != nullptr,
                      [](Workspace& w) { w.placeLinkedCopyAtPlayhead(); });
    addPatternCommand("Repeat pattern to song end", clip != nullptr, [](Workspace& w) { w.repeatPatternToSongEnd(); });
    // One placement means nothing is shared, so the entry is disabled and says "not linked". With
    // three it is enabled and reads "linked to 3 clips".
    addPatternCommand(placements < 2
                          ? juce::String("Make Unique (not linked)")
                          : "Make Unique (linked to " + juce::String(static_cast<juce::int64>(placements)) + " clips)",
                      placements >= 2, [](Workspace& w) { w.makeSelectedClipUnique(); });
    menu.addSectionHeader("Pattern");
    addPatternCommand("Pattern name and length...", pattern != nullptr,
                      [](Workspace& w) { w.showPatternLengthDialog(); });
    const int resizeBars[] = {1, 4, 8};
    for (int i = 0; i < 3; ++i) {
        const int n = resizeBars[i];
        // The entry passes a command number and not the bar count: i = 0, 1, 2 gives commands 4,
        // 5, 6 for 1, 4 and 8 bars. Reordering resizeBars would change the labels but not what the
        // commands do.
        addPatternCommand("Resize to " + juce::String(n) + (n == 1 ? " bar" : " bars") + " (cuts notes after it)",
                          pattern != nullptr, [i](Workspace& w) { w.runPatternCommand(4 + i); });
    }
    addPatternCommand("Transpose up octave", pattern != nullptr, [](Workspace& w) { w.runPatternCommand(7); });
    addPatternCommand("Transpose down octave", pattern != nullptr, [](Workspace& w) { w.runPatternCommand(8); });
    addPatternCommand("Humanize velocities", pattern != nullptr, [](Workspace& w) { w.runPatternCommand(9); });
    menu.addSectionHeader("Song");
    menu.addItem(
        juce::PopupMenu::Item("Song length...").setID(menu.getNumItems() + 1).setAction(guarded([](Workspace& w) {
            w.showSongLengthDialog();
        })));
    menu.addItem(juce::PopupMenu::Item("Add 8 bars to the song")
                     .setID(menu.getNumItems() + 1)
                     .setAction(guarded([](Workspace& w) {
                         w.edit([](Song& song) {
                             // The bar count is read once, before either field changes, and both
                             // length fields are set from it: 16 bars become 24 in arrangementBars
                             // and tickAtBar(24) in explicitLengthTicks. Setting just one would
                             // leave the two disagreeing.
                             const std::int32_t bars = song.barCount() + 8;
                             song.arrangementBars = bars;
                             song.explicitLengthTicks = song.tickAtBar(bars);
                         });
                     })));
    return menu;
}

void Workspace::showPatternMenu()
{
    juce::PopupMenu menu = createPatternMenu();
    menu.setLookAndFeel(&theme);
    menu.showMenuAsync(menuOptionsFor(&controls->patternMenuButton));
}

void Workspace::runPatternCommand(int command)
{
    const MidiClip* clip = pianoRoll->currentClip();
    const MidiPattern* pattern = clip != nullptr ? currentSong().findPattern(clip->patternId) : nullptr;
    if (pattern == nullptr || !canEdit())
        return;
    // The id is copied so that the edit finds the pattern in the song it is given and does not use
    // a pointer obtained before the edit.
    const std::string patternId = pattern->id;
    edit([&](Song& song) { runPatternCommandEdit(song, patternId, command); });
}

// Returns the number of linked copies added, or 0 when there was nothing to repeat, no room, or
// the edit did not finish.
int Workspace::repeatPatternToSongEnd()
{
    const MidiClip* clip = pianoRoll->currentClip();
    const Track* track = selectedTrack();
    if (!canEdit() || clip == nullptr || track == nullptr)
        return 0;
    const MidiClipRef ref{track->id, clip->id};
    int count = 0;
    // Set as the last step of the edit. It tells an edit that ran and found no room, which gets a
    // status message, from one that never completed, which returns without one.
    bool completed = false;
    edit([&](Song& song) {
        count = repeatPatternToSongEndEdit(song, ref);
        completed = true;
    });
    if (!completed)
        return 0;
    if (count == 0) {
        showStatus("No copies were added: the lane is full up to the song end. Add bars to the song first.");
        return 0;
    }
    showStatus("Repeated the pattern " + juce::String(count) + (count == 1 ? " time" : " times")
               + " up to the song end. The copies are linked: editing notes in one changes all of them.");
    return count;
}

// Returns false when editing is not allowed or the edit was not committed, and throws on a length
// out of range, so callers need a guard around it.
bool Workspace::setPatternNameAndLength(const std::string& patternId, const std::string& name, int bars)
{
    if (!canEdit())
        return false;
    if (bars < 1 || bars > 9999)
        throw std::runtime_error("Enter a length from 1 to 9999 bars.");
    // The clip is passed along only if the piano roll is showing this very pattern. Otherwise
    // follow stays empty and the edit has no clip to resize with it.
    std::optional<MidiClipRef> follow;
    const MidiClip* clip = pianoRoll->currentClip();
    const Track* track = selectedTrack();
    if (clip != nullptr && track != nullptr && clip->patternId == patternId)
        follow = MidiClipRef{track->id, clip->id};
    const MidiPattern* before = currentSong().findPattern(patternId);
    // Both lengths are saved as numbers before the edit, because the message below compares old
    // with new and the song will have changed by then.
    const std::int64_t oldLength = before != nullptr ? before->lengthTicks : 0;
    const std::int64_t songLength = currentSong().lengthTicks();
    PatternLengthOutcome outcome;
    const bool committed =
        edit([&](Song& song) { outcome = setPatternNameAndLengthEdit(song, patternId, name, bars, follow); });
    // Looked up again after the edit; the earlier pointer belongs to the state before it.
    const MidiPattern* pattern = currentSong().findPattern(patternId);
    if (!committed || pattern == nullptr)
        return false;
    juce::String text = juce::String(pattern->name) + " is now "
        + juce::String(describeLength(pattern->meters, pattern->lengthTicks)) + ".";
    // A resized clip is said to have grown or shrunk. If the clip was not resized, only a longer
    // pattern adds a hint, either that the next clip blocks it or that an edge can be dragged.
    if (outcome.clipResized)
        text << " Its clip " << (pattern->lengthTicks > oldLength ? "grew" : "shrank") << " to match.";
    else if (pattern->lengthTicks > oldLength)
        text << (outcome.clipBlocked ? " Its clip kept its length because the next clip is in the way; drag the "
                                       "clip's edge to show the new bars."
                                     : " Drag a clip's right edge to show the new bars in the timeline.");
    const Song& song = currentSong();
    // The last tick inside the song is length - 1, and bars are counted from 0. At 3840 ticks a
    // bar, a length of 38400 gives barAtTick(38399) = 9, shown as 10; asking for tick 38400 itself
    // would show 11.
    if (song.lengthTicks() > songLength)
        text << " The song grew to " << (song.barAtTick(song.lengthTicks() - 1) + 1) << " bars to fit.";
    showStatus(text);
    return true;
}

void Workspace::showPatternLengthDialog()
{
    const MidiClip* clip = pianoRoll->currentClip();
    const MidiPattern* pattern = clip != nullptr ? currentSong().findPattern(clip->patternId) : nullptr;
    if (pattern == nullptr || !canEdit())
        return;
    auto* window = new juce::AlertWindow("Pattern name and length",
                                         "Linked clips share this pattern. Notes past a shorter length must be "
                                         "removed first.",
                                         juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel(&theme);
    window->addTextEditor("name", juce::String(pattern->name), "Name");
    window->addTextEditor("bars", juce::String(patternBarsRoundedUp(*pattern)), "Length in bars");
    // Four digits allow at most 9999, the upper limit of setPatternNameAndLength. An empty box or
    // 0 can still be entered; both read as 0 and are refused there by its exception.
    window->getTextEditor("bars")->setInputRestrictions(4, "0123456789");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    patternLengthWindow = window;
    juce::Component::SafePointer<Workspace> self(this);
    const std::string patternId = pattern->id;
    const EditContext context = documentSession.beginEdit();
    focusFieldsFirst(*window);
    // The final true makes JUCE delete the window when it is dismissed. The callback runs before
    // that deletion, so it may still read the text fields through the raw pointer.
    window->enterModalState(true, juce::ModalCallbackFunction::create([self, window, patternId, context](int result) {
                                if (result != 1 || self == nullptr || !self->session().isCurrent(context))
                                    return;
                                const std::string name = window->getTextEditorContents("name").trim().toStdString();
                                const int bars = window->getTextEditorContents("bars").getIntValue();
                                self->runGuarded([&] { self->setPatternNameAndLength(patternId, name, bars); });
                            }),
                            true);
}

} // namespace velmora::desktop
