// The row strips' selection and buttons, and the commands that act on a whole bar,
// on the pattern's length or on one sound row. Menu actions capture what they were
// opened on and re-check it when chosen, so a late choice never edits another view.

#include <cmath>
#include <memory>

#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "patterns/step_rows.h"

namespace velmora::desktop {

// The handlers read `pitch` when clicked, not when wired, so they follow whatever pitch the strip
// holds at that moment.
ChannelRack::RowControls::RowControls(ChannelRack& editor_) : editor(editor_)
{
    audition.setTooltip("Audition this sound");
    mute.setTooltip("Mute this sound across this track's patterns");
    solo.setTooltip("Solo this sound within this instrument");
    tools.setTooltip("Sound settings, fill or clear this row, rename, and Piano roll");
    for (juce::TextButton* button : {&audition, &mute, &solo, &tools})
        addAndMakeVisible(button);
    audition.onClick = [this] {
        select();
        const Track* track = editor.shell.selectedTrack();
        // Selecting syncs the editor, so the track is fetched afterwards and compared with what
        // the editor now shows. Mapping the pitch here and again inside audition() is harmless,
        // because a shared-kit track maps every pitch to the same note.
        if (editor.shell.canEdit() && track != nullptr && track->id == editor.syncedTrackId
            && editor.shell.stepsSession().identity() == editor.syncedSession)
            editor.shell.runGuarded([this] { editor.audition(editor.soundingPitch(pitch)); });
    };
    mute.onClick = [this] { editor.rowMix(pitch, false); };
    solo.onClick = [this] { editor.rowMix(pitch, true); };
    tools.onClick = [this] {
        select();
        editor.showRowMenu(pitch);
    };
}

// Selects the whole sound and no step: column -1 means no cell is selected. Pending edits are
// dropped before the pitch changes, so they cannot carry over to the new row.
void ChannelRack::RowControls::select()
{
    editor.discardPendingEdits();
    editor.pitchSelected = pitch;
    editor.columnIndex = -1;
    editor.sync();
    editor.grabKeyboardFocus();
}

// Selecting first means showRowMenu() finds its pitch already selected and skips its own selection
// steps.
void ChannelRack::RowControls::mouseDown(const juce::MouseEvent& event)
{
    select();
    if (event.mods.isPopupMenu())
        editor.showRowMenu(pitch);
}

void ChannelRack::RowControls::mouseDoubleClick(const juce::MouseEvent&)
{
    select();
    editor.renameRow();
}

// Maps a row's pitch to the note that is really played. On a track that borrows another track's
// kit each row plays the one pad note, so with pad note 38 both pitch 36 and pitch 60 give 38.
// Other tracks, or no track, return the pitch unchanged. Sound settings, names and mute or solo go
// by this result, while pattern edits use the row's own pitch.
int ChannelRack::soundingPitch(int pitch) const
{
    const Track* track = shell.selectedTrack();
    return track != nullptr && !track->sharedKitOwnerId.empty() ? track->kitPadNote : pitch;
}

namespace {

const char* const staleLength = "Steps changed. Reopen Length for the current pattern and visible range.";
const char* const staleRowTools = "Steps changed. Reopen the row tools for the current sound and bar.";
const char* const lockedPattern =
    "Finish the current operation and unlock this pattern's track and clips before editing it.";

} // namespace

// Runs one bar command: 1 copies, 2 pastes, 3 duplicates, 4 clears and 5 applies swing. Copy only
// fills the clipboard; the others compute a complete new pattern and hand it to applyPattern(), so
// a failure while computing leaves the document untouched.
void ChannelRack::operation(int command)
{
    discardPendingEdits();
    // The command must act on the bar the user sees. If the pattern changed underneath, the view
    // is refreshed and the user has to choose again.
    if (!isViewCurrent()) {
        sync();
        showStatus("The displayed pattern changed. Check the selected bar, then try the command again.");
        return;
    }
    const MidiPattern* pattern = stepsPattern();
    if (pattern == nullptr || bars.empty()) {
        showStatus("Select a MIDI pattern clip before copying or pasting a bar.");
        return;
    }
    // Kept as a local because duplicating moves the selection, and the message still has to name
    // the source bar.
    const int bar = barIndex;
    shell.runGuarded([&] {
        if (command == 1) {
            CopiedPatternBar copied = copyPatternBar(*pattern, static_cast<std::uint64_t>(bar));
            // The counts are read before the move below empties `copied`.
            const auto noteCount = copied.notes.size();
            const auto controllerCount = copied.controllers.size();
            barClipboard = std::move(copied);
            barClipboardText = "bar " + juce::String(bar + 1) + " of " + juce::String::fromUTF8(pattern->name.c_str());
            // Copying works on a locked pattern too, so filling the clipboard alone does not
            // enable Paste.
            pasteBar.setEnabled(canEditPattern());
            showStatus("Copied " + barClipboardText + ": " + juce::String(static_cast<juce::int64>(noteCount))
                       + " notes, " + juce::String(static_cast<juce::int64>(controllerCount))
                       + " controllers. Choose a destination bar.");
            return;
        }
        // Unknown commands leave here, which lets the default case below stand for swing alone.
        if (command < 2 || command > 5)
            return;
        if (!canEditPattern()) {
            showStatus(lockedPattern);
            return;
        }
        // The edit context is taken before the result is computed, so that applyPattern() receives
        // the state the result was based on.
        const EditContext context = shell.stepsSession().beginEdit();
        const auto at = static_cast<std::uint64_t>(bar);
        // Rounded to a whole percent so the applied value and the message agree: 55.4 becomes 55
        // and is applied as 0.55.
        const int swing = static_cast<int>(std::lround(swingSlider.getValue()));
        MidiPattern result;
        std::string label;
        switch (command) {
        case 2:
            if (!barClipboard) {
                showStatus("Copy a source bar before choosing Paste bar.");
                return;
            }
            result = pastePatternBar(*pattern, at, *barClipboard);
            label = "Paste bar";
            break;
        case 3:
            result = duplicatePatternBar(*pattern, at);
            label = "Duplicate bar";
            break;
        case 4:
            result = clearPatternBar(*pattern, at);
            label = "Clear bar";
            break;
        default:
            result = applyPatternSwing(*pattern, stepTicks, swing / 100.0);
            label = "Apply swing";
            break;
        }
        // The third argument is true for Duplicate, which adds a bar, as it is for a length
        // change. When applying fails, no success message is shown.
        if (!applyPattern(std::move(result), context, command == 3, label))
            return;
        switch (command) {
        case 2:
            showStatus("Pasted " + barClipboardText + " into bar " + juce::String(bar + 1)
                       + ". Undo restores the previous bar.");
            break;
        case 3:
            // The new bar is taken to be the last one, so `bars` must already reflect the applied
            // pattern. With 5 bars now, index 4 is selected and reported as bar 5.
            selectBar(static_cast<int>(bars.size()) - 1, true);
            showStatus("Duplicated bar " + juce::String(bar + 1) + " into new bar " + juce::String(barIndex + 1) + ".");
            break;
        case 4:
            showStatus("Cleared bar " + juce::String(bar + 1) + ". Undo restores it.");
            break;
        default:
            showStatus("Swing " + juce::String(swing) + "% applied to eligible pattern notes.");
            break;
        }
    });
}

// Returns the action that a length choice will run, or an empty function when the pattern cannot
// be edited or is not the one on display. The action works on a snapshot taken now, because the
// menu and the confirmation both answer later.
std::function<void(int)> ChannelRack::patternLengthAction()
{
    const MidiPattern* pattern = stepsPattern();
    const Track* track = shell.selectedTrack();
    if (pattern == nullptr || !canEditPattern() || shell.stepsSession().identity() != syncedSession || track == nullptr
        || track->id != syncedTrackId || pattern->id != syncedPatternId || pattern->revision != syncedRevision)
        return {};
    struct Captured {
        EditContext context;
        MidiPattern pattern;
        std::string trackId, clipId;
        int range = 0, pageStart = 0, bar = 0, scroll = 0;
    };
    // Shared ownership keeps one copy of the pattern alive for the action, the check and the
    // commit, however often the function objects are copied.
    auto captured = std::make_shared<Captured>(Captured{shell.stepsSession().beginEdit(), *pattern, track->id,
                                                        stepsClipId(), range, pageStartBar(), barIndex, hScroll});
    // The editor may be closed while a menu or dialog is open; the weak reference then turns null
    // and the callbacks do nothing.
    juce::WeakReference<ChannelRack> self(this);
    // Run once when a length is chosen and again right before the commit, since the view can
    // change while the confirmation is open. Even a different page or scroll position makes the
    // choice stale.
    auto stillCurrent = [self, captured] {
        ChannelRack* editor = self.get();
        if (editor == nullptr)
            return false;
        const Captured& c = *captured;
        const Track* now = editor->shell.selectedTrack();
        return editor->shell.stepsSession().isCurrent(c.context) && editor->canEditPattern() && now != nullptr
            && now->id == c.trackId && editor->stepsClipId() == c.clipId && editor->range == c.range
            && editor->pageStartBar() == c.pageStart && editor->barIndex == c.bar && editor->hScroll == c.scroll;
    };
    return [self, captured, stillCurrent](int barCount) {
        ChannelRack* editor = self.get();
        if (editor == nullptr || barCount < 1 || barCount > 64)
            return;
        if (!stillCurrent()) {
            editor->showStatus(staleLength);
            return;
        }
        editor->shell.runGuarded([&] {
            const Captured& c = *captured;
            // The length follows the pattern's own meters: four bars of 4/4 are 4 x 3840 = 15360
            // ticks, and bars in other meters differ.
            const std::int64_t length = MeterMap(c.pattern.meters).tickAtBar(barCount);
            auto resized = std::make_shared<MidiPattern>(resizePattern(c.pattern, length));
            auto commit = [self, captured, stillCurrent, resized] {
                ChannelRack* target = self.get();
                if (target == nullptr)
                    return;
                if (!stillCurrent()) {
                    target->showStatus(staleLength);
                    return;
                }
                target->applyPattern(*resized, captured->context, true, "Change pattern length");
            };
            // Growing, or keeping the length, commits at once. Only a shorter pattern can lose
            // notes, so only that asks first.
            if (resized->lengthTicks >= c.pattern.lengthTicks) {
                commit();
                return;
            }
            auto options = juce::MessageBoxOptions()
                               .withIconType(juce::MessageBoxIconType::WarningIcon)
                               .withTitle("Shorten shared pattern?")
                               .withMessage("Notes and controllers after the new end will be removed. Linked "
                                            "placements share this edit. Undo restores the original.")
                               .withButton("Shorten")
                               .withButton("Cancel")
                               .withAssociatedComponent(editor);
            // The first of the two buttons reports 1. Cancel reports 0 and leaves the pattern as
            // it was.
            juce::AlertWindow::showAsync(options, [commit](int result) {
                if (result == 1)
                    commit();
            });
        });
    };
}

// The action is built before the menu opens, so it is tied to the view the user opened it on. When
// editing is not possible, no menu appears.
void ChannelRack::showLengthMenu()
{
    auto action = patternLengthAction();
    if (!action)
        return;
    juce::PopupMenu menu;
    menu.addSectionHeader("Shared pattern length");
    // The item ids are the bar counts themselves, so the result goes straight to the action. None
    // may be 0, which the menu reports when it is dismissed.
    for (int bars : {1, 2, 4, 8, 16, 32, 64})
        menu.addItem(bars, juce::String(bars) + " bars");
    menu.setLookAndFeel(&shell.lookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&lengthButton), [action](int result) {
        if (result != 0)
            action(result);
    });
}

// Builds the row menu's action around a snapshot of the pattern, bar and pitch, or returns an
// empty function when nothing can be edited. Call it only after the row has been selected, because
// it captures `pitchSelected`.
std::function<void(int)> ChannelRack::rowToolAction()
{
    const MidiPattern* pattern = stepsPattern();
    const Track* track = shell.selectedTrack();
    if (pattern == nullptr || track == nullptr || !canEditPattern() || bars.empty())
        return {};
    struct Captured {
        EditContext context;
        MidiPattern pattern;
        std::string trackId, clipId;
        int bar = 0, pitch = 0, range = 0;
    };
    auto captured = std::make_shared<Captured>(
        Captured{shell.stepsSession().beginEdit(), *pattern, track->id, stepsClipId(), barIndex, pitchSelected, range});
    juce::WeakReference<ChannelRack> self(this);
    return [self, captured](int id) {
        ChannelRack* editor = self.get();
        if (id == 0 || editor == nullptr)
            return;
        const Captured& c = *captured;
        const Track* now = editor->shell.selectedTrack();
        const MidiPattern* current = editor->stepsPattern();
        // A fill starts from the captured pattern, so a changed id or revision must stop it;
        // applying the old copy would drop newer edits. Another bar, sound or range also makes the
        // menu stale.
        if (!editor->shell.stepsSession().isCurrent(c.context) || !editor->canEditPattern() || now == nullptr
            || now->id != c.trackId || editor->stepsClipId() != c.clipId || current == nullptr
            || current->id != c.pattern.id || current->revision != c.pattern.revision || editor->barIndex != c.bar
            || editor->pitchSelected != c.pitch || editor->range != c.range) {
            editor->showStatus(staleRowTools);
            return;
        }
        // Ids 1, 2 and 4 double as the fill distance in steps, while 8 means clear. Items that
        // open something or add a kit use ids from 10 up and return without touching the captured
        // pattern.
        switch (id) {
        case 10:
            editor->shell.openPadSound(editor->soundingPitch(c.pitch));
            return;
        case 11:
            // renameRow() reads the current selection, which the check above has just matched to
            // the captured pitch.
            editor->renameRow();
            return;
        case 12:
            editor->shell.showStepsPitchHint(c.pitch);
            return;
        case 20:
            editor->shell.addSampleDrumKit();
            return;
        case 1:
        case 2:
        case 4:
        case 8:
            break;
        default:
            return;
        }
        editor->shell.runGuarded([&] {
            const auto bar = static_cast<std::uint64_t>(c.bar);
            // Notes are matched by the row's own pitch, not by the sounding pitch. Id 4 fills
            // every fourth step, which is tick offsets 0, 960, 1920 and 2880 in a 4/4 bar.
            MidiPattern result = id == 8
                ? clearPatternRowInBar(c.pattern, bar, c.pitch)
                : fillPatternRow(c.pattern, bar, c.pitch, stepTicks, id, editor->newHitVelocity());
            if (editor->applyPattern(std::move(result), c.context, false, id == 8 ? "Clear drum row" : "Fill drum row"))
                editor->showStatus(juce::String(id == 8 ? "Cleared" : "Filled") + " this sound in source bar "
                                   + juce::String(c.bar + 1) + ". Undo restores its previous hits.");
        });
    };
}

void ChannelRack::showRowMenu(int pitch)
{
    // Selecting again would clear the selected step, so a menu on the row that is already selected
    // leaves the selection alone.
    if (pitch != pitchSelected) {
        discardPendingEdits();
        pitchSelected = pitch;
        columnIndex = -1;
        sync();
        grabKeyboardFocus();
    }
    auto action = rowToolAction();
    // Without an action the menu still opens, but with its items disabled.
    const bool on = static_cast<bool>(action);
    juce::PopupMenu menu;
    menu.addSectionHeader("Selected sound / source bar " + juce::String(barIndex + 1));
    menu.addItem(10, "Sound settings...", on);
    menu.addItem(11, "Rename sound...", on);
    menu.addItem(12, "Open Piano roll", on);
    menu.addSeparator();
    menu.addItem(1, "Fill every step (1/16)", on);
    menu.addItem(2, "Fill every 2 steps (1/8)", on);
    menu.addItem(4, "Fill every 4 steps (1/4)", on);
    menu.addItem(8, "Clear this sound in this bar", on);
    menu.addSeparator();
    menu.addItem(20, "Add a sample drum kit", on);
    menu.setLookAndFeel(&shell.lookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(), [action](int result) {
        if (action)
            action(result);
    });
}

// Opens a dialog for the selected sound's name. The track, the pitch and an edit context are
// captured first and checked again on Save, because the document can change while the dialog is
// open.
void ChannelRack::renameRow()
{
    const Track* track = shell.selectedTrack();
    if (!shell.canEdit() || track == nullptr || track->kind != 0 || track->locked || track->id != syncedTrackId
        || shell.stepsSession().identity() != syncedSession)
        return;
    // Already the sounding pitch, so on a shared-kit track the name belongs to the pad note and
    // the callback must not use the row's pitch.
    const int pitch = soundingPitch(pitchSelected);
    const std::string trackId = track->id;
    const EditContext context = shell.stepsSession().beginEdit();
    std::string stored;
    // The lookup can throw; in that case no dialog is opened.
    try {
        stored = stepRowFor(shell.currentSong(), trackId, pitch).name;
    } catch (const std::exception&) {
        return;
    }
    // Not leaked: the final `true` passed to enterModalState() makes JUCE delete the window once
    // it is dismissed.
    auto* box = new juce::AlertWindow("Sound row name",
                                      "Name this pitch for this track. Leave blank to restore its instrument name.",
                                      juce::MessageBoxIconType::NoIcon, this);
    box->addTextEditor("name", juce::String::fromUTF8(stored.c_str()));
    box->addButton("Save name", 1);
    box->addButton("Cancel", 0);
    juce::WeakReference<ChannelRack> self(this);
    juce::Component::SafePointer<juce::AlertWindow> dialog(box);
    focusFieldsFirst(*box);
    box->enterModalState(true, juce::ModalCallbackFunction::create([self, dialog, pitch, trackId, context](int result) {
                             ChannelRack* editor = self.get();
                             if (result != 1 || editor == nullptr || dialog == nullptr)
                                 return;
                             const Track* now = editor->shell.selectedTrack();
                             if (!editor->shell.stepsSession().isCurrent(context) || now == nullptr
                                 || now->id != trackId)
                                 return;
                             // A name of spaces only is trimmed to an empty one, the value that
                             // the dialog text says restores the instrument's name.
                             const std::string name = dialog->getTextEditorContents("name").trim().toStdString();
                             editor->shell.edit([&](Song& song) { renameStepRow(song, trackId, pitch, name); });
                             editor->sync();
                         }),
                         true);
}

// Toggles solo or mute for the sounding pitch. On a shared-kit track the buttons of all rows
// therefore switch the same pad note.
void ChannelRack::rowMix(int pitch, bool solo)
{
    const Track* track = shell.selectedTrack();
    if (track == nullptr || track->id != syncedTrackId || shell.stepsSession().identity() != syncedSession)
        return;
    const int sounding = soundingPitch(pitch);
    const std::string trackId = track->id;
    shell.edit([&](Song& song) {
        // The current state is read inside the edit, so the toggle flips what the song holds and
        // not what the strip last painted.
        const StepRowSettings row = stepRowFor(song, trackId, sounding);
        if (solo)
            setStepRowSoloed(song, trackId, sounding, !row.soloed);
        else
            setStepRowMuted(song, trackId, sounding, !row.muted);
    });
    sync();
}

// Plays a sound through the live input for a short time. Each pitch has one release timer and one
// token, so pressing it again starts a new period that the older release cannot cut short.
void ChannelRack::audition(int pitch)
{
    const Track* track = shell.selectedTrack();
    if (!shell.canEdit() || track == nullptr || track->id != syncedTrackId
        || shell.stepsSession().identity() != syncedSession)
        return;
    const int sounding = soundingPitch(pitch);
    // Also guards the arrays below, which are indexed by pitch.
    if (sounding < 0 || sounding > 127)
        return;
    shell.runGuarded([&] {
        shell.ensureAudioEngineReady();
        const std::string input = shell.focusedLiveInputTrack();
        // Notes still held belong to the earlier input track, so they are released before the new
        // one is remembered.
        if (input != previewTrackId)
            releasePreviewNotes();
        // A repeated press releases the held note first, which keeps presses and releases in
        // pairs.
        if (previewedPitches.count(sounding) != 0)
            shell.releaseLiveNote(sounding);
        previewTrackId = input;
        previewedPitches.insert(sounding);
        shell.pressLiveNote(sounding, newHitVelocity());
        // If the first press gets token 1 and a second gets 2, a release made for token 1 finds 2
        // and leaves the newer note sounding.
        const std::uint64_t token = ++auditionTokens[static_cast<std::size_t>(sounding)];
        const std::uint64_t session = shell.stepsSession().identity();
        auditionReleases[static_cast<std::size_t>(sounding)] =
            std::make_unique<AuditionRelease>(auditionMilliseconds, [this, sounding, token, session, input] {
                // After a change of session or input track, this release would reach the wrong
                // target, so it does nothing.
                if (auditionTokens[static_cast<std::size_t>(sounding)] != token
                    || shell.stepsSession().identity() != session || shell.focusedLiveInputTrack() != input)
                    return;
                shell.releaseLiveNote(sounding);
                previewedPitches.erase(sounding);
            });
    });
}

} // namespace velmora::desktop
