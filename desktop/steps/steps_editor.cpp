// The editor's children, its synchronisation with the document, the range summary in
// the hint label, bar and range choice, the focus layout and the preview notes.

#include "desktop/steps/steps_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "model/song.h"
#include "patterns/step_rows.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

const char* const defaultHint = "Choose a source bar, Copy bar, then choose a destination and Paste bar.";
const char* const tooLong = "This pattern is too long for Steps. Use Piano to edit it, or create a shorter pattern.";

bool isDrumPart(const Track& track)
{
    return !track.sharedKitOwnerId.empty();
}

// The transposition of the track's placement of the pattern: the edited clip when it
// plays the pattern, else `fallbackLast` chooses the last (or the first) such clip.
const MidiClip* placementOf(const Track& track, const std::string& patternId, const std::string& editedClip,
                            bool fallbackLast)
{
    // An exact match on the edited clip returns at once. Otherwise `found` is overwritten by every
    // match when fallbackLast is set, or keeps the first one. The result is null when no clip
    // plays the pattern.
    const MidiClip* found = nullptr;
    for (const MidiClip& clip : track.midiClips) {
        if (clip.patternId != patternId)
            continue;
        if (clip.id == editedClip)
            return &clip;
        if (fallbackLast || found == nullptr)
            found = &clip;
    }
    return found;
}

} // namespace

ChannelRack::ChannelRack(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Steps editor");
    setHelpText("Arrow keys select sounds and steps. Enter toggles a hit; Delete removes it. Right-click offers hit "
                "and bar commands. Ctrl+C/V copies/pastes a bar, Ctrl+D duplicates it, Ctrl+P opens Piano. Page "
                "Up/Down change bars; F2 renames the sound.");
    setWantsKeyboardFocus(true);

    barBox.setTooltip("Choose the source pattern bar. Bar edits affect its linked placements.");
    rangeBox.setTooltip("Choose an editing range; scroll horizontally when needed. Overview fits up to 64 bars: click "
                        "a bar to edit it. Pattern length is unchanged.");
    // Each item id equals its number of bars, so rangeChanged can use the id directly as the
    // range. The overview needs an id outside 1 to 64, because it also spans 64 bars.
    for (int n : {1, 2, 4, 8, 16, 32, 64})
        rangeBox.addItem("View " + juce::String(n) + (n == 1 ? " bar" : " bars"), n);
    rangeBox.addItem("Overview (64 bars)", 1000);
    rangeBox.setSelectedId(1, juce::dontSendNotification);
    copyBar.setTooltip("Copy this bar's notes and controllers (Ctrl+C in Steps)");
    pasteBar.setTooltip(
        "Replace this bar with the copied notes and controllers; one Undo restores it (Ctrl+V in Steps)");
    duplicateBar.setTooltip(
        "Append a copy of this bar to the pattern, leaving existing bars in place (Ctrl+D in Steps)");
    clearBar.setTooltip("Clear this bar's notes and controllers; locked notes are protected");
    lengthButton.setTooltip("Set the shared source pattern length; shortening asks before removing notes");
    compact.setToggleState(true, juce::dontSendNotification);
    usedSounds.setTooltip("Show pitches used anywhere in this pattern; turn off to add other sounds");
    followPlayheadToggle.setTooltip("Follow the playing source bar. Choosing a bar manually turns this off.");
    velocitySlider.setRange(1.0, 127.0, 1.0);
    velocitySlider.setValue(100.0, juce::dontSendNotification);
    velocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 38, 23);
    velocitySlider.setTooltip("Selected hit velocity, or the velocity for new hits. Drag once for one Undo.");
    swingSlider.setRange(0.0, 75.0, 1.0);
    swingSlider.setValue(0.0, juce::dontSendNotification);
    swingSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 38, 23);
    swingSlider.setTextValueSuffix("%");
    swingSlider.setTooltip("Delay alternate sixteenth steps by this percentage of a step; Apply swing edits the whole "
                           "pattern");
    pianoRollButton.setTooltip("Open this same drum or instrument pattern in Piano roll, centered on the selected "
                               "source pitch. Both editors change the same notes.");
    verticalBar.setSingleStepSize(1.0);
    horizontalBar.setSingleStepSize(1.0);
    hint.setFont(juce::Font(11.0f));
    setThemeColour(hint, juce::Label::textColourId, 6);
    hint.setJustificationType(juce::Justification::centredLeft);
    hint.setText(defaultHint, juce::dontSendNotification);
    hint.setTooltip(defaultHint);
    addSampleKit.setTooltip("Add a sample drum kit and a four-bar pattern. Click steps or drop your own sounds onto "
                            "its rows.");

    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &barBox, &rangeBox, &previousBar, &nextBar, &copyBar, &pasteBar, &duplicateBar, &clearBar, &lengthButton,
             &focusButton, &compact, &usedSounds, &followPlayheadToggle})
        addAndMakeVisible(child);
    for (auto& button : barButtons)
        addAndMakeVisible(button);
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &velocitySlider, &swingSlider, &velocityLabel, &swingLabel, &applySwing, &soundButton, &renameButton,
             &pianoRollButton, &verticalBar, &horizontalBar, &hint, &addSampleKit})
        addAndMakeVisible(child);
    verticalBar.addListener(this);
    horizontalBar.addListener(this);

    // Ignores changes made by sync and ids that already match barIndex. The second test matters
    // when sync has taken over the new choice before this handler runs.
    barBox.onChange = [this] {
        const int id = barBox.getSelectedId();
        if (!syncing && id > 0 && id != barIndex + 1)
            selectBar(id - 1, true);
    };
    rangeBox.onChange = [this] {
        if (!syncing)
            rangeChanged();
    };
    previousBar.onClick = [this] { selectBar(barIndex - 1, true); };
    nextBar.onClick = [this] { selectBar(barIndex + 1, true); };
    copyBar.onClick = [this] { operation(1); };
    pasteBar.onClick = [this] { operation(2); };
    duplicateBar.onClick = [this] { operation(3); };
    clearBar.onClick = [this] { operation(4); };
    lengthButton.onClick = [this] { showLengthMenu(); };
    // The toggle rearranges the whole workspace, so it runs after the click handler has returned.
    // The safe pointer covers an editor deleted in the meantime.
    focusButton.onClick = [this] {
        juce::Component::SafePointer<ChannelRack> self(this);
        juce::MessageManager::callAsync([self] {
            if (self != nullptr)
                self->toggleFocusLayout();
        });
    };
    compact.onClick = [this] {
        resized();
        repaint();
    };
    // The row list is about to change length, so the old scroll position would point at unrelated
    // rows.
    usedSounds.onClick = [this] {
        discardPendingEdits();
        vScroll = 0;
        sync();
    };
    // Only the button's position is captured; firstBarButtonBar is read at the click, so the same
    // eight buttons can serve different groups of bars. With firstBarButtonBar at 8, button 2
    // selects index 10, which is shown as bar 11.
    for (int i = 0; i < 8; ++i)
        barButtons[static_cast<std::size_t>(i)].onClick = [this, i] { selectBar(firstBarButtonBar + i, true); };
    // The drag opens a step edit that onValueChange then feeds. While sliderDrag is set, sync
    // leaves the slider value alone.
    velocitySlider.onDragStart = [this] {
        editStep(pitchSelected, columnIndex, false);
        pending.sliderDrag = true;
    };
    velocitySlider.onValueChange = [this] { velocitySliderChanged(); };
    // The flag is cleared last, so a sync during finishStepEdit does not move the slider under the
    // user's hand.
    velocitySlider.onDragEnd = [this] {
        finishStepEdit(false);
        pending.sliderDrag = false;
    };
    applySwing.onClick = [this] { operation(5); };
    soundButton.onClick = [this] { shell.openPadSound(soundingPitch(pitchSelected)); };
    renameButton.onClick = [this] { renameRow(); };
    pianoRollButton.onClick = [this] {
        discardPendingEdits();
        shell.showStepsPitchHint(pitchSelected);
    };
    addSampleKit.onClick = [this] {
        shell.addSampleDrumKit();
        sync();
    };
}

// Previewed notes are released first, so none keeps sounding after the editor that would have
// released it is gone.
ChannelRack::~ChannelRack()
{
    releasePreviewNotes();
    verticalBar.removeListener(this);
    horizontalBar.removeListener(this);
}

// Brings the editor in line with the document. The order matters: dead edits are dropped, identity
// is compared, then bars, columns, rows, selection and cell map are rebuilt, each from the ones
// before. It can be called at any time and is the usual last step of the handlers that change view
// state.
void ChannelRack::sync()
{
    // An edit whose context no longer holds is dropped before the pattern is read, so that its
    // preview is not taken for the document.
    if (pending.context && !hasLivePendingEdit())
        discardPendingEdits();

    const Track* track = shell.selectedTrack();
    const MidiPattern* pattern = editedPattern();
    const std::uint64_t session = shell.stepsSession().identity();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::string patternId = pattern != nullptr ? pattern->id : std::string();
    // Stale means another session, track or pattern, which resets the view. A mere revision change
    // of the same pattern keeps scroll position, bar and selection.
    const bool stale = session != syncedSession || trackId != syncedTrackId || patternId != syncedPatternId;
    const bool revisionMoved = stale || (pattern != nullptr && pattern->revision != syncedRevision);

    bool barPick = false;
    // The box can already hold a new choice that its change handler has not yet delivered. It is
    // adopted here, since setting the box from barIndex further down would otherwise overwrite it.
    // When the handler runs later, it finds the id equal to barIndex + 1 and does nothing.
    if (!stale && barBox.getSelectedId() > 0 && barBox.getSelectedId() != shownBarId) {
        barPick = true;
        discardPendingEdits();
        columnIndex = -1;
        hScroll = 0;
        playColumn = -1;
        barIndex = barBox.getSelectedId() - 1;
        followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
        // The discarded gesture's preview was the pattern read above.
        pattern = editedPattern();
    }
    if (stale) {
        releasePreviewNotes();
        discardPendingEdits();
        vScroll = 0;
        hScroll = 0;
        barIndex = 0;
        columnIndex = -1;
        // The bar clipboard is emptied only for a new session, so a bar copied in one pattern can
        // still be pasted into another pattern or track of the same session.
        if (session != syncedSession) {
            barClipboard.reset();
            barClipboardText.clear();
            hint.setText(defaultHint, juce::dontSendNotification);
            hint.setTooltip(defaultHint);
            hintShowsStatus = false;
        }
        syncedSession = session;
        syncedTrackId = trackId;
        syncedPatternId = patternId;
        pattern = editedPattern();
    }

    // Set while the controls are refilled, so that the handlers of barBox and rangeBox do not
    // treat those changes as user input.
    syncing = true;
    blocking.clear();
    bars.clear();
    if (pattern != nullptr) {
        try {
            bars = patternStepBars(*pattern);
            // Too many bars and a failing bar computation end the same way: no bars, and a
            // blocking text that makes isGridShown false.
            if (bars.size() > static_cast<std::size_t>(maxBars)) {
                bars.clear();
                blocking = tooLong;
            }
        } catch (const std::exception&) {
            bars.clear();
            blocking = tooLong;
        }
    }
    syncedRevision = pattern != nullptr ? pattern->revision : 0;
    const int barCount = static_cast<int>(bars.size());
    // The inner max keeps the upper limit at 0 when there are no bars, since clamp requires a
    // limit that is not below the lower one. If a pattern shrinks from 8 bars to 4 while index 6
    // is selected, the index becomes 3.
    barIndex = std::clamp(barIndex, 0, std::max(barCount - 1, 0));
    rebuildColumns();
    if (columnIndex >= stepColumnCount())
        columnIndex = -1;

    // Every label contains the total, as in "Bar 2 / 4", so a changed count means refilling the
    // whole list.
    if (stale || barBox.getNumItems() != barCount) {
        barBox.clear(juce::dontSendNotification);
        for (int j = 1; j <= barCount; ++j)
            barBox.addItem("Bar " + juce::String(j) + " / " + juce::String(barCount), j);
    }
    // shownBarId records what sync itself put in the box. The next sync recognises a user's choice
    // by the difference, so the two lines belong together; 0 means no bar is selected.
    shownBarId = barCount == 0 ? 0 : barIndex + 1;
    barBox.setSelectedId(shownBarId, juce::dontSendNotification);

    const juce::String newTitle = "Steps / "
        + (track != nullptr ? juce::String::fromUTF8(track->name.c_str()) : juce::String("Choose a drum track"))
        + (pattern != nullptr ? " / " + juce::String::fromUTF8(pattern->name.c_str()) : juce::String())
        + juce::String::fromUTF8(" \xe2\x80\x94 ") + shell.displayName();
    if (newTitle != title) {
        title = newTitle;
        shell.setStepsPanelTitle(title);
    }

    // With "Used sounds" on, a row whose last hit was just removed stays under the pointer
    // until the pointer leaves the editor, so the next click lands where the user aims.
    const bool holdShownRows =
        !stale && rowsFilteredByUse && usedSounds.getToggleState() && isMouseOverOrDragging(true);
    // The hold flag used the value of rowsFilteredByUse from the previous sync, which this call
    // overwrites. When the filter has just been switched on, that value is false and nothing is
    // held. Otherwise the pointer resting on the toggle would keep every unused row.
    rebuildRows(track, pattern, holdShownRows);
    chooseSelectedPitch(pattern, stale);
    editable = canEditPattern();
    applyEnabling(track, pattern);

    // The slider shows the velocity of the selected hit, or the velocity for new hits if the
    // selected cell has none. During a slider drag it is left where the user holds it.
    if (!pending.sliderDrag) {
        int velocity = newHitVelocity();
        if (pattern != nullptr && columnIndex >= 0) {
            const auto index = stepNoteAt(*pattern, pitchSelected, columnIndex);
            if (index >= 0)
                velocity = pattern->notes[static_cast<std::size_t>(index)].velocity;
        }
        velocitySlider.setValue(velocity, juce::dontSendNotification);
    }
    syncing = false;
    resized();
    rebuildStepCellMap();

    // The chosen bar may start further along the page, so the view scrolls to its first column and
    // is laid out again. The overview needs no such scroll.
    if (barPick && !overview) {
        if (const int first = firstColumnOfBar(barIndex); first >= 0)
            hScroll = first;
        resized();
        repaint();
    }
    // Only a real change announces the range. Other syncs leave the hint alone, so an operation's
    // message is not overwritten.
    if (revisionMoved || barPick)
        updateRangeHint(true);
    repaint();
}

void ChannelRack::rebuildColumns()
{
    columns = stepColumnsFor(bars, pageStartBar(), range, stepTicks);
}

void ChannelRack::rebuildRows(const Track* track, const MidiPattern* pattern, bool holdShownRows)
{
    // The previous rows are kept, as they decide which unused rows may be held. A held row is
    // itself in this list next time, so it survives repeated syncs until the hold ends.
    const std::vector<int> shown = std::exchange(rows, {});
    heldRows.clear();
    rowsFilteredByUse = false;
    if (track == nullptr)
        return;
    const Song& song = shell.currentSong();
    // A track without a pattern still has its sounds: the selected row (what "Sound..."
    // opens) is chosen among them.
    if (track->kind == 0) {
        try {
            for (const std::int32_t pitch : channelRackRowPitches(song, *track, pattern))
                rows.push_back(pitch);
        } catch (const std::exception&) {
            rows.clear(); // a drum part whose pad note is no pitch has no row
        }
    }
    if (pattern == nullptr)
        return;
    if (isDrumPart(*track)) {
        rows.clear();
        const MidiClip* clip = placementOf(*track, pattern->id, stepsClipId(), true);
        // The row must carry the pitch to write into the pattern, not the pad note that sounds.
        // With pad note 38 and a clip transposed by 2, the row is 36, because 36 + 2 reaches the
        // pad. If the result falls outside 0 to 127, the part has no row.
        const int pitch = track->kitPadNote - (clip != nullptr ? clip->transpose : 0);
        if (pitch >= 0 && pitch <= 127)
            rows.push_back(pitch);
    }
    if (usedSounds.getToggleState()) {
        rowsFilteredByUse = true;
        std::array<bool, 128> used{};
        for (const Note& note : pattern->notes)
            if (note.pitch >= 0 && note.pitch < 128)
                used[static_cast<std::size_t>(note.pitch)] = true;
        // A pitch stays if some note of the pattern uses it, wherever that note lies. An unused
        // one stays only if it was shown before and holding is on, and is then noted in heldRows.
        std::erase_if(rows, [&](int pitch) {
            if (pitch < 0 || pitch > 127)
                return true;
            if (used[static_cast<std::size_t>(pitch)])
                return false;
            if (holdShownRows && std::find(shown.begin(), shown.end(), pitch) != shown.end()) {
                heldRows.push_back(pitch);
                return false;
            }
            return true;
        });
        // The pointer leaving is polled every 100 ms; timerCallback ends the hold.
        if (!heldRows.empty())
            startTimer(100);
    }
}

// Lets the held rows go once the pointer has left the editor and no gesture runs.
void ChannelRack::timerCallback()
{
    if (!heldRows.empty() && (isMouseOverOrDragging(true) || pending.context))
        return;
    // The timer stops before sync, because sync may hold rows again and restart it. Stopping
    // afterwards would leave those rows held with nothing to release them.
    stopTimer();
    if (!heldRows.empty())
        sync();
}

bool ChannelRack::isGridShown() const
{
    // A pattern that is too long also hides the grid, although a track and a pattern exist.
    return shell.selectedTrack() != nullptr && editedPattern() != nullptr && blocking.isEmpty();
}

juce::String ChannelRack::emptyGridText() const
{
    const Track* track = shell.selectedTrack();
    if (track == nullptr)
        return "Select a track in the timeline, then a MIDI clip on it.";
    // The tests run from the general to the specific, and the last text may use the track because
    // null was ruled out first.
    if (track->kind != 0)
        return "Audio tracks have no steps. Select a MIDI track, or choose Add Sample Kit for a drum track.";
    if (track->sharedKit)
        return "This kit is split into drum part tracks. Select a drum part track to program its steps.";
    return juce::String::fromUTF8(track->name.c_str())
        + " has no MIDI clip yet. Double-click its timeline lane to add one, or choose Add Sample Kit for a "
          "drum track with a pattern.";
}

void ChannelRack::chooseSelectedPitch(const MidiPattern* pattern, bool stale)
{
    if (rows.empty())
        return;
    // A selection that still has a row is kept, so ordinary edits do not move it. Only a new
    // pattern or a vanished row leads to a new choice.
    if (!stale && rowIndexOf(pitchSelected) >= 0)
        return;
    if (pattern != nullptr && !pattern->notes.empty() && rowIndexOf(pattern->notes.front().pitch) >= 0) {
        pitchSelected = pattern->notes.front().pitch;
    } else {
        // Without a usable first note, the row nearest to pitch 36 is taken. The strict comparison
        // lets the earlier row win a tie: with rows 35 and 37, both one away, 35 is chosen.
        int best = rows.front();
        for (const int pitch : rows)
            if (std::abs(pitch - 36) < std::abs(best - 36))
                best = pitch;
        pitchSelected = best;
    }
    // Only a newly opened pattern scrolls to the selected row; otherwise the user's scroll
    // position stays.
    if (stale)
        if (const int index = rowIndexOf(pitchSelected); index >= 0)
            vScroll = index;
}

void ChannelRack::applyEnabling(const Track* track, const MidiPattern* pattern)
{
    const bool hasPattern = pattern != nullptr;
    const bool midiTrack = track != nullptr && track->kind == 0;
    pasteBar.setEnabled(editable && barClipboard.has_value());
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&duplicateBar, &clearBar, &lengthButton, &applySwing})
        c->setEnabled(editable && hasPattern);
    // Copying changes nothing in the document, so it needs a readable pattern but not an editable
    // one.
    copyBar.setEnabled(hasPattern && blocking.isEmpty());
    velocitySlider.setEnabled(editable && !overview);
    swingSlider.setEnabled(editable);
    soundButton.setEnabled(midiTrack);
    pianoRollButton.setEnabled(hasPattern && shell.canEdit());
    // midiTrack is true only for a non-null track, so it must stand before the access to
    // track->locked.
    renameButton.setEnabled(midiTrack && !track->locked && shell.canEdit());
    previousBar.setEnabled(barIndex > 0);
    nextBar.setEnabled(barIndex + 1 < static_cast<int>(bars.size()));
    barBox.setEnabled(hasPattern);
    addSampleKit.setVisible(!hasPattern);
    addSampleKit.setEnabled(shell.canEdit());
}

void ChannelRack::rebuildStepCellMap()
{
    const MidiPattern* pattern = editedPattern();
    if (pattern == nullptr || columns.empty()) {
        // Without a pattern or columns the map is built from an empty pattern, so no cells of the
        // previous one remain.
        cells = buildStepCellMap(MidiPattern{}, {}, columns, rows, stepTicks);
        return;
    }
    cells = buildStepCellMap(*pattern, bars, columns, rows, stepTicks);
}

void ChannelRack::updateRangeHint(bool announce)
{
    // A quiet update does not replace a status message in the hint; an announced one does. Without
    // columns there is nothing to describe, and the index lookups below would have no valid
    // element.
    if (columns.empty() || (!announce && hintShowsStatus))
        return;
    hintShowsStatus = false;
    // `last` lies one past the final visible column, hence the last - 1 below. With 16 columns per
    // bar, hScroll 8 and 16 visible columns, last is 24; columns 8 and 23 are read and the text
    // says bars 1-2.
    const int last = std::min(hScroll + visibleColumnCount(), stepColumnCount());
    juce::String text =
        "Bar " + juce::String(barIndex + 1) + " selected | Source: " + juce::String(bars.size()) + " bars";
    if (overview) {
        text << " | Overview: click a bar to edit.";
    } else {
        const int first = columns[static_cast<std::size_t>(std::clamp(hScroll, 0, stepColumnCount() - 1))].bar;
        const int lastBar = columns[static_cast<std::size_t>(std::clamp(last - 1, 0, stepColumnCount() - 1))].bar;
        text << " | Showing bars " << (first + 1) << "-" << (lastBar + 1) << ".";
    }
    // The count comes from the cell map, so sync rebuilds the map before it updates the hint.
    if (cells.offGrid < 1) {
        if (!overview)
            text << " Row ... offers fill, clear and sound controls.";
    } else {
        text << " " << cells.offGrid << " off-grid notes: edit in Piano.";
    }
    if (const Track* track = shell.selectedTrack(); track != nullptr && !isDrumPart(*track)) {
        const MidiClip* clip = placementOf(*track, syncedPatternId, stepsClipId(), false);
        if (clip != nullptr && clip->transpose != 0)
            text << " Source pitches shown; clip transpose " << clip->transpose << ". Use Sound to replace pads.";
    }
    hint.setText(text, juce::dontSendNotification);
    hint.setTooltip(text);
    // The status line is used only while the editor is on screen, so a hidden one does not write
    // over other messages.
    if (announce && isShowing())
        shell.showStatus(text);
}

void ChannelRack::selectBar(int bar, bool manual)
{
    if (bars.empty())
        return;
    discardPendingEdits();
    columnIndex = -1;
    hScroll = 0;
    // Clamping lets the previous and next buttons pass an index beyond either end; the selection
    // then stays on the first or last bar.
    barIndex = std::clamp(bar, 0, static_cast<int>(bars.size()) - 1);
    if (manual)
        followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    playColumn = -1;
    // sync rebuilds the columns for the new bar, so scrolling to it and following the playhead
    // must come afterwards.
    sync();
    scrollToSelectedBar();
    followPlayhead();
    if (manual)
        updateRangeHint(true);
}

void ChannelRack::rangeChanged()
{
    discardPendingEdits();
    const int id = rangeBox.getSelectedId();
    // "View 64 bars" and the overview both give a range of 64 and differ only in this flag. The
    // clamp turns id 1000 into no range at all and makes an empty selection, id 0, a range of one
    // bar.
    overview = id == 1000;
    range = overview ? 64 : std::clamp(id, 1, 64);
    columnIndex = -1;
    hScroll = 0;
    sync();
    scrollToSelectedBar();
    updateRangeHint(true);
    followPlayhead();
}

void ChannelRack::toggleFocusLayout()
{
    if (shell.isStepsPanelFloating())
        shell.dockStepsPanel();
    EditorLayoutFlags flags = shell.editorLayoutFlags();
    // The shell's flag is tested too, because the focus may have ended elsewhere while focusLayout
    // still says true. The click then enters focus again and remembers the browser's present state
    // instead of restoring an old one.
    if (!focusLayout || !flags.focusedEditor) {
        rememberedBrowserVisible = flags.browserVisible;
        flags.browserVisible = false;
        flags.editorVisible = true;
        flags.editorMode = 5;
        flags.focusedEditor = true;
        focusLayout = true;
    } else {
        flags.browserVisible = rememberedBrowserVisible;
        flags.focusedEditor = false;
        focusLayout = false;
    }
    shell.setEditorLayoutFlags(flags);
    shell.relayoutWorkspace();
    resized();
}

void ChannelRack::releasePreviewNotes()
{
    // Notes are released only while live input still goes to the track they were started on;
    // otherwise the release would reach a different track. The list is emptied either way.
    if (shell.focusedLiveInputTrack() == previewTrackId)
        for (const int pitch : previewedPitches)
            shell.releaseLiveNote(pitch);
    previewedPitches.clear();
    previewTrackId.clear();
    // Raising every token means that a value taken before this call no longer matches.
    for (auto& token : auditionTokens)
        ++token;
}

int ChannelRack::visibleColumnCount() const noexcept
{
    // Partly visible columns are not counted: a width of 400 with steps of 24 gives 16. The lower
    // limit on stepW avoids a division by zero before the first layout, and the result is at least
    // 1.
    return std::max(static_cast<int>(static_cast<float>(grid.getWidth()) / std::max(stepW, 0.0001f)), 1);
}

int ChannelRack::rowIndexOf(int pitch) const
{
    const auto it = std::find(rows.begin(), rows.end(), pitch);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

int ChannelRack::firstColumnOfBar(int bar) const
{
    for (int c = 0; c < stepColumnCount(); ++c)
        if (columns[static_cast<std::size_t>(c)].bar == bar)
            return c;
    // -1 means the bar is not among the columns now built, so callers must test for it before
    // scrolling.
    return -1;
}

int ChannelRack::newHitVelocity() const
{
    return std::clamp(shell.tools().newNoteVelocity, 1, 127);
}

void ChannelRack::setNewHitVelocity(int velocity)
{
    // The tool state is shared by the shell, so it is copied and written back whole with only the
    // velocity changed.
    ToolState tools = shell.tools();
    tools.newNoteVelocity = std::clamp(velocity, 1, 127);
    shell.setTools(tools);
}

juce::String ChannelRack::rowNameFor(int pitch) const
{
    const Track* track = shell.selectedTrack();
    if (track == nullptr || pitch < 0 || pitch > 127)
        return {};
    // The name is looked up by sounding pitch, so in a transposed clip the row names the sound
    // that is heard, not the one at the source pitch.
    return juce::String::fromUTF8(stepRowName(shell.currentSong(), *track, soundingPitch(pitch)).c_str());
}

std::int64_t ChannelRack::stepNoteAt(const MidiPattern& pattern, int pitch, int column) const
{
    // The result is an index into pattern.notes or -1, and is valid only for the pattern passed
    // in. A column left over from a wider range also gives -1 instead of reading past the columns.
    if (column < 0 || column >= stepColumnCount() || pitch < 0 || pitch > 127)
        return -1;
    try {
        return findPatternStepNote(pattern, columns[static_cast<std::size_t>(column)].tick, pitch, stepTicks);
    } catch (const std::exception&) {
        // A failed search counts as an empty cell, so callers need only the one test for a
        // negative index.
        return -1;
    }
}

} // namespace velmora::desktop
