// The one road of every Steps change: applyPattern re-checks that the document, the
// pattern and the view are the ones the gesture began with, then writes the whole
// pattern back as one undo step. The pending step edit behind clicks, drags and the
// velocity slider, and the step menu with its delayed actions, use it.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "clip_editing/edited_clip.h"
#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "patterns/clip_placement.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/step_rows.h"

namespace velmora::desktop {

namespace {

// Shown when a delayed menu action finds that what it captured on opening no longer matches; the
// choice is then dropped, not applied to another hit.
const char* const staleStepMenu = "Steps changed. Reopen the step menu for the current hit and bar.";
const char* const staleChance = "Steps changed. Reopen Hit chance for the current pattern and visible range.";
// Shown by applyPattern when commit returns false without throwing.
const char* const unchanged = "The pattern is unchanged. No edit was added to Undo.";

// Start is inside the range and end is the first tick after it, which is how canEditPattern
// compares them.
struct SectionRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// A start anchor of zero or more wins over the bar numbers. Without one, the range runs to the
// first tick after the last bar: startBar 4 with barCount 2 gives tickAtBar(4) to tickAtBar(6).
SectionRange sectionRange(const Song& song, const Section& section)
{
    if (section.anchorStartTick >= 0)
        return {section.anchorStartTick, section.anchorStartTick + section.anchorLengthTicks};
    return {song.tickAtBar(section.startBar), song.tickAtBar(section.startBar + section.barCount)};
}

} // namespace

// Looked up afresh on each call, so code that waits for a later event keeps the clip's id instead
// of this pointer.
const MidiClip* ChannelRack::stepsClip() const
{
    const Track* track = shell.selectedTrack();
    return track != nullptr ? editedMidiClip(*track, shell.selection().primaryClipId) : nullptr;
}

// Null both when there is no clip and when the clip names a pattern the song does not hold.
const MidiPattern* ChannelRack::stepsPattern() const
{
    const MidiClip* clip = stepsClip();
    return clip != nullptr ? shell.currentSong().findPattern(clip->patternId) : nullptr;
}

std::string ChannelRack::stepsClipId() const
{
    const MidiClip* clip = stepsClip();
    return clip != nullptr ? clip->id : std::string();
}

// While a velocity gesture runs this returns its unpublished preview, otherwise the document's
// pattern. Checks against the document use stepsPattern instead, which ignores the preview.
const MidiPattern* ChannelRack::editedPattern() const
{
    if (pending.velocityCopy)
        return &*pending.velocityCopy;
    return stepsPattern();
}

// Compares the session, track, pattern and revision with those of the last sync. A missing track
// or pattern counts as an empty id and revision 0, so an empty view can be current too. Column and
// row indexes mean something only while this holds.
bool ChannelRack::isViewCurrent() const
{
    const Track* track = shell.selectedTrack();
    const MidiPattern* pattern = stepsPattern();
    return shell.stepsSession().identity() == syncedSession
        && (track != nullptr ? track->id : std::string()) == syncedTrackId
        && (pattern != nullptr ? pattern->id : std::string()) == syncedPatternId
        && (pattern != nullptr ? pattern->revision : 0) == syncedRevision;
}

// Weaker than canEditPattern: locks are not looked at, so the rows of a locked track can still be
// live.
bool ChannelRack::isRowAreaLive() const
{
    const Track* track = shell.selectedTrack();
    return isViewCurrent() && blocking.isEmpty() && stepsPattern() != nullptr && track != nullptr && track->kind == 0;
}

// Answers for the whole pattern, not for one hit: locked notes are not examined here. applyPattern
// asks again just before writing, because the answer can change during a gesture.
bool ChannelRack::canEditPattern() const
{
    const MidiPattern* pattern = stepsPattern();
    if (pattern == nullptr || blocking.isNotEmpty())
        return false;
    if (!shell.canEdit())
        return false;
    const Track* selected = shell.selectedTrack();
    if (selected == nullptr || selected->locked)
        return false;
    const Song& song = shell.currentSong();
    // A linked placement anywhere in the song guards the shared pattern.
    for (const Track& track : song.tracks) {
        for (const MidiClip& clip : track.midiClips) {
            if (clip.patternId != pattern->id)
                continue;
            if (track.locked || clip.locked)
                return false;
            const std::int64_t start = clip.startTick;
            const std::int64_t end = clip.startTick + clip.lengthTicks;
            for (const Section& section : song.sections) {
                if (!section.locked)
                    continue;
                const auto r = sectionRange(song, section);
                // Touching ends do not overlap. A clip over ticks 0 to 3840 is not blocked by a
                // locked section starting at 3840, but a clip one tick longer is.
                if (start < r.end && end > r.start)
                    return false;
            }
        }
    }
    return true;
}

// The same text goes to the hint, its tooltip and the workspace status. The flag records that the
// hint now holds a message.
void ChannelRack::showStatus(const juce::String& text)
{
    hint.setText(text, juce::dontSendNotification);
    hint.setTooltip(text);
    hintShowsStatus = true;
    shell.showStatus(text);
}

// The pattern must keep the id and revision of the one it was copied from, and the context must
// date from the start of the gesture; a mismatch in either refuses the edit. Returns true only
// when something was committed, so false covers a refusal, a failure and an edit that changed
// nothing. Past the first checks the view is synchronised whatever the result, so callers must not
// reuse older pattern pointers or column references afterwards.
bool ChannelRack::applyPattern(MidiPattern pattern, const EditContext& context, bool extendPlacement,
                               const std::string& label)
{
    DocumentSession& session = shell.stepsSession();
    const MidiPattern* current = stepsPattern();
    if (!session.isCurrent(context) || current == nullptr || current->id != pattern.id
        || current->revision != pattern.revision) {
        showStatus("The pattern changed before this edit could finish. Select its bar and try again.");
        return false;
    }
    if (!canEditPattern()) {
        showStatus("This pattern cannot be edited now. Finish the current operation and unlock its track, clips and "
                   "notes.");
        return false;
    }
    // Read now because committing the plug-in editors below may change the document; current is
    // not used after this line.
    const std::int64_t oldLength = current->lengthTicks;
    const Track* track = shell.selectedTrack();
    const std::string trackId = track != nullptr ? track->id : std::string();
    std::string clipId = stepsClipId();
    if (clipId.empty() && track != nullptr)
        for (const MidiClip& clip : track->midiClips)
            if (clip.patternId == pattern.id) {
                clipId = clip.id;
                break;
            }

    // If the guarded work throws, both flags stay false, so the failure is not reported as an
    // unchanged pattern.
    bool committed = false;
    bool nothingChanged = false;
    shell.runGuarded([&] {
        // This comes before the document is copied and may itself change the project, which is why
        // the context is checked a second time right after it.
        if (!shell.commitOpenPluginEditors())
            throw std::runtime_error("Apply or close the plug-in editor before editing steps.");
        if (!session.isCurrent(context))
            throw StaleEdit("The project changed while preparing the step edit. Select its bar and try again.");
        // All changes are made on this copy, so an exception halfway through leaves the session's
        // document as it was.
        Song copy = session.document();
        // setPatternNotes is given only notes, controllers and length, so the meters are copied
        // separately. Changes a caller makes to other pattern fields are not written back.
        for (MidiPattern& p : copy.patterns)
            if (p.id == pattern.id)
                p.meters = pattern.meters;
        setPatternNotes(copy, pattern.id, pattern.revision, pattern.notes, pattern.controllers, pattern.lengthTicks);
        if (extendPlacement && pattern.lengthTicks != oldLength) {
            const MidiClipRef ref{trackId, clipId};
            const MidiClip* clip = copy.findMidiClip(ref);
            // Only a placement that showed exactly the whole old pattern follows the new length.
            // With a pattern going from 3840 to 7680 ticks, a 3840-tick clip at 3840 then ends at
            // 11520, while one trimmed to 1920 keeps its length. The same rule shortens the clip
            // when the pattern shrinks.
            if (clip != nullptr && clip->sourceOffsetTicks == 0 && !clip->looping && clip->lengthTicks == oldLength) {
                const std::int64_t start = clip->startTick;
                // Compared by subtraction so that a very large length cannot overflow when added
                // to the start.
                if (pattern.lengthTicks > step_limits::maxPatternTicks - start)
                    throw std::invalid_argument("The extended placement would exceed the timeline limit.");
                // The song's explicit length is only ever raised here; a shorter pattern does not
                // cut the song.
                if (start + pattern.lengthTicks > copy.lengthTicks())
                    copy.explicitLengthTicks = start + pattern.lengthTicks;
                trimMidiClip(copy, ref, start, start + pattern.lengthTicks);
            }
        }
        // Runs once notes, meters and placement are final, so it expands the state that gets
        // committed.
        expandPatterns(copy);
        if (session.commit(std::move(copy), context, label)) {
            committed = true;
            shell.updateEngine();
        } else {
            nothingChanged = true;
        }
    });
    // Done after a failure as well, so the view returns to what the document holds. The unchanged
    // message follows the rebuild.
    shell.refresh();
    sync();
    if (nothingChanged)
        showStatus(unchanged);
    return committed;
}

// Opens a gesture without changing the pattern: it records the starting state and selects the
// cell. updateVelocity then previews and finishStepEdit publishes. If this returns early, no
// context is pending and both of those find nothing to do. The reset at the top also clears
// sliderDrag and selectOnly, so a caller that needs them must set them after this call.
void ChannelRack::editStep(int pitch, int column, bool velocityLane)
{
    discardPendingEdits();
    // The column came from an outdated view and may now stand for another step, so the click only
    // refreshes the view.
    if (!isViewCurrent()) {
        sync();
        return;
    }
    const MidiPattern* pattern = stepsPattern();
    if (pattern == nullptr || overview || !canEditPattern() || column < 0 || column >= stepColumnCount())
        return;
    const Track* track = shell.selectedTrack();
    // Taken at the start of the gesture, so a project change before the release makes applyPattern
    // refuse the edit.
    pending.context = shell.stepsSession().beginEdit();
    // A full copy that stays untouched during the gesture; each preview is computed from it.
    pending.working = *pattern;
    pending.trackId = track != nullptr ? track->id : std::string();
    pending.clipId = stepsClipId();
    pitchSelected = pending.pitch = pitch;
    columnIndex = pending.column = column;
    barIndex = columns[static_cast<std::size_t>(column)].bar;
    // Combo box ids start at 1 because JUCE uses 0 for no selection, so bar 0 has id 1.
    shownBarId = barIndex + 1;
    barBox.setSelectedId(shownBarId, juce::dontSendNotification);
    pending.velocityLane = velocityLane;
    const auto index = stepNoteAt(*pattern, pitch, column);
    pending.startVelocity = index >= 0 ? pattern->notes[static_cast<std::size_t>(index)].velocity : newHitVelocity();
    // Sent without notification; otherwise velocitySliderChanged would run and start another edit
    // from inside this one.
    velocitySlider.setValue(pending.startVelocity, juce::dontSendNotification);
}

// True while the pending edit still belongs to the same session state, pattern revision, track and
// clip. The column bound also protects the indexing in updateVelocity and finishStepEdit. Locks
// are left to applyPattern.
bool ChannelRack::hasLivePendingEdit() const
{
    if (!pending.context || !shell.stepsSession().isCurrent(*pending.context) || pending.column < 0
        || pending.column >= stepColumnCount())
        return false;
    const MidiPattern* pattern = stepsPattern();
    if (pattern == nullptr || !pending.working || pending.working->id != pattern->id
        || pending.working->revision != pattern->revision)
        return false;
    const Track* track = shell.selectedTrack();
    return track != nullptr && track->id == pending.trackId && stepsClipId() == pending.clipId && shell.canEdit();
}

// Previews a velocity without touching the document; the drawing picks it up through
// editedPattern. Each call starts from the working copy, so a drag through 100, 110 and 90 leaves
// one change to 90.
void ChannelRack::updateVelocity(int velocity)
{
    if (!hasLivePendingEdit()) {
        discardPendingEdits();
        return;
    }
    shell.runGuarded([&] {
        // A drag may run past either end: 140 becomes 127 and -5 becomes 1.
        const int v = std::clamp(velocity, 1, 127);
        pending.velocityCopy = setPatternStep(*pending.working, columns[static_cast<std::size_t>(pending.column)].tick,
                                              pending.pitch, stepTicks, v);
        // Stays set even if the drag returns to its starting value, so that the release is not
        // taken for a click and does not toggle the step.
        pending.velocityChanged = true;
        rebuildStepCellMap();
        repaint();
    });
}

// Ends the gesture. With toggle set and no velocity change, an empty step gains a hit and a filled
// one is cleared; otherwise the preview is published as it stands. An edit that is no longer live
// is dropped and the grid redrawn from the document.
void ChannelRack::finishStepEdit(bool toggle)
{
    if (!hasLivePendingEdit()) {
        discardPendingEdits();
        rebuildStepCellMap();
        repaint();
        return;
    }
    // Copied out because pending is reset before the edit is applied.
    MidiPattern pattern = pending.velocityCopy ? *pending.velocityCopy : *pending.working;
    const EditContext context = *pending.context;
    if (toggle && !pending.selectOnly && !pending.velocityChanged) {
        const StepColumn column = columns[static_cast<std::size_t>(pending.column)];
        const auto index = stepNoteAt(pattern, pending.pitch, pending.column);
        if (index < 0) {
            const PatternStepBar& bar = bars[static_cast<std::size_t>(column.bar)];
            Note note;
            note.startTick = column.tick;
            // The last step of a bar can be shorter than 240 ticks: with a column at 1680 in a bar
            // ending at 1800, the hit gets 120 ticks and stays inside its bar.
            note.lengthTicks = std::min<std::int64_t>(stepTicks, bar.end - column.tick);
            note.pitch = pending.pitch;
            note.velocity = newHitVelocity();
            note.locked = false;
            note.probability = 1.0f;
            note.ratchets = 1;
            note.swingDelayTicks = 0;
            pattern.notes.push_back(std::move(note));
        } else {
            // clearPatternStep refuses by throwing. The reason is shown, the gesture is dropped
            // and nothing reaches applyPattern.
            try {
                pattern = clearPatternStep(pattern, column.tick, pending.pitch, stepTicks);
            } catch (const std::exception& refusal) {
                showStatus(juce::String::fromUTF8(refusal.what()));
                discardPendingEdits();
                rebuildStepCellMap();
                repaint();
                return;
            }
        }
    }
    // Must come before applyPattern, so that editedPattern gives the document's pattern again when
    // the view is rebuilt.
    discardPendingEdits();
    applyPattern(std::move(pattern), context, false, "Edit steps");
    rebuildStepCellMap();
    repaint();
}

void ChannelRack::discardPendingEdits()
{
    // Replacing the whole struct clears the context, the preview and the mode flags together, so
    // none can leak into the next gesture.
    pending = PendingStepEdit{};
}

// Ignores changes made by a sync. During a slider drag it only updates the preview; any other
// change, such as a typed value, runs as one complete gesture at once. Without a selected column
// editStep refuses, and only the velocity for new hits changes.
void ChannelRack::velocitySliderChanged()
{
    if (syncing)
        return;
    // Read before editStep, which sets the slider back to the hit's own velocity.
    const int value = static_cast<int>(std::lround(velocitySlider.getValue()));
    setNewHitVelocity(value);
    if (pending.sliderDrag) {
        updateVelocity(value);
        return;
    }
    editStep(pitchSelected, columnIndex, false);
    updateVelocity(value);
    finishStepEdit(false);
}

// Describes the selected hit in the published pattern, or returns empty text without one. The
// leading space lets callers append it to other text.
juce::String ChannelRack::hitChanceHint() const
{
    const MidiPattern* pattern = stepsPattern();
    if (pattern == nullptr || columnIndex < 0 || columnIndex >= stepColumnCount())
        return {};
    const auto index = stepNoteAt(*pattern, pitchSelected, columnIndex);
    if (index < 0)
        return {};
    const Note& hit = pattern->notes[static_cast<std::size_t>(index)];
    if (hit.locked)
        return " This hit is locked; its chance cannot be changed.";
    if (hit.probability <= 0.0f)
        return " This hit is silent (0% chance). Right-click it, then choose Hit chance > 100% to enable it.";
    // Rounded to a whole percent: a probability of 0.333 reads as 33%.
    return " Hit chance: " + juce::String(std::lround(hit.probability * 100.0))
        + "%. Right-click the hit to change its chance.";
}

// Builds both actions before the menu opens, so they capture the hit as it was at that moment. An
// empty action means the choice is not available and greys out its entries.
void ChannelRack::showHitChanceMenu()
{
    const MidiPattern* pattern = stepsPattern();
    if (pattern == nullptr || columnIndex < 0 || columnIndex >= stepColumnCount())
        return;
    const auto index = stepNoteAt(*pattern, pitchSelected, columnIndex);
    const Note* hit = index >= 0 ? &pattern->notes[static_cast<std::size_t>(index)] : nullptr;
    auto chance = selectedHitChanceAction();
    auto step = stepContextAction();
    const bool hitEditable = hit != nullptr && canEditPattern() && !hit->locked;

    juce::PopupMenu menu;
    menu.addSectionHeader("Sound / bar " + juce::String(barIndex + 1));
    juce::PopupMenu chanceMenu;
    const float probability = hit != nullptr ? hit->probability : 1.0f;
    // Chance ids are 1001 plus the percent, so 0% gives 1001 and stays apart from the 0 that JUCE
    // returns for a dismissed menu. The tolerance absorbs float rounding; a chance of 0.33 ticks
    // no entry.
    for (int percent : {0, 25, 50, 75, 100})
        chanceMenu.addItem(1001 + percent, juce::String(percent) + (percent == 0 ? "% (silent)" : "%"),
                           static_cast<bool>(chance),
                           std::abs(probability - static_cast<float>(percent) / 100.0f) < 0.0001f);
    menu.addSubMenu("Hit chance", chanceMenu, static_cast<bool>(chance));
    juce::PopupMenu velocityMenu;
    // Velocity ids are 100 plus the velocity, 132 to 227 here, which keeps them clear of the
    // commands 1 to 7 and the chance ids above 1000.
    for (int velocity : {32, 64, 96, 127})
        velocityMenu.addItem(100 + velocity, "Velocity " + juce::String(velocity), hitEditable, false);
    menu.addSubMenu("Hit velocity", velocityMenu, hitEditable);
    menu.addItem(7, "Remove hits in this step", hitEditable);
    menu.addSeparator();
    menu.addItem(1, "Copy bar    Ctrl+C", static_cast<bool>(step));
    // Follows the toolbar button's state, so menu and toolbar offer the same commands.
    menu.addItem(2, "Paste bar    Ctrl+V", pasteBar.isEnabled());
    menu.addItem(3, "Duplicate bar    Ctrl+D", duplicateBar.isEnabled());
    menu.addItem(4, "Clear bar", clearBar.isEnabled());
    menu.addSeparator();
    menu.addItem(6, "Sound row tools...", static_cast<bool>(step));
    menu.addItem(5, "Open Piano roll    Ctrl+P", static_cast<bool>(step));
    menu.setLookAndFeel(&shell.lookAndFeel());
    // Returns at once and the callback runs later. It holds copies of the two actions and does not
    // use this, because the editor may be gone by then.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                       [chance, step](int result) {
                           // Id 1076 becomes 75 percent. A dismissed menu passes 0 to the step
                           // action, which ignores it.
                           if (result > 1000) {
                               if (chance)
                                   chance(result - 1001);
                           } else if (step) {
                               step(result);
                           }
                       });
}

// Returns an action bound to the current selection, or an empty one when the view is stale or no
// step is selected. A locked pattern still gets an action, since copying a bar or opening the
// piano roll does not edit it.
std::function<void(int)> ChannelRack::stepContextAction()
{
    const MidiPattern* pattern = editedPattern();
    if (!isViewCurrent() || pattern == nullptr || columnIndex < 0 || columnIndex >= stepColumnCount())
        return {};
    struct Captured {
        EditContext context;
        std::string trackId, patternId, clipId;
        std::uint64_t revision = 0;
        int pitch = 0, column = 0, bar = 0, range = 0, scroll = 0;
        std::int64_t tick = 0;
    };
    // Shared, so every copy of the returned function refers to one record.
    auto captured = std::make_shared<Captured>(Captured{
        shell.stepsSession().beginEdit(), syncedTrackId, syncedPatternId, stepsClipId(), syncedRevision, pitchSelected,
        columnIndex, barIndex, range, hScroll, columns[static_cast<std::size_t>(columnIndex)].tick});
    // Becomes null when the editor is destroyed, so a late menu choice does nothing.
    juce::WeakReference<ChannelRack> self(this);
    return [self, captured](int id) {
        ChannelRack* editor = self.get();
        if (id == 0 || editor == nullptr)
            return;
        const Captured& c = *captured;
        // Selection, range and scroll are compared as well as the document, because operation
        // works from the current selection, which must still be the one the menu was opened for.
        if (!editor->shell.stepsSession().isCurrent(c.context) || !editor->isViewCurrent()
            || editor->syncedTrackId != c.trackId || editor->syncedPatternId != c.patternId
            || editor->syncedRevision != c.revision || editor->stepsClipId() != c.clipId
            || editor->pitchSelected != c.pitch || editor->columnIndex != c.column || editor->barIndex != c.bar
            || editor->range != c.range || editor->hScroll != c.scroll) {
            editor->showStatus(staleStepMenu);
            return;
        }
        if (id >= 1 && id <= 4) {
            editor->operation(id);
            return;
        }
        if (id == 5) {
            editor->discardPendingEdits();
            editor->shell.showStepsPitchHint(c.pitch);
            return;
        }
        if (id == 6) {
            editor->showRowMenu(c.pitch);
            return;
        }
        // Editing permission is needed only from here on. Ids 101 to 227 stand for velocities 1 to
        // 127, more than the four the menu lists.
        if (!editor->canEditPattern() || !(id == 7 || (id >= 101 && id <= 227)))
            return;
        editor->shell.runGuarded([&] {
            const MidiPattern* current = editor->editedPattern();
            if (current == nullptr)
                return;
            // Id 196 sets velocity 96.
            MidiPattern result = id == 7 ? clearPatternStep(*current, c.tick, c.pitch, stepTicks)
                                         : setPatternStep(*current, c.tick, c.pitch, stepTicks, id - 100);
            editor->applyPattern(std::move(result), c.context, false, "Edit steps");
        });
    };
}

// Returns an action tied to one unlocked hit, or an empty one if its chance cannot be changed now.
// Unlike the step action it also refuses while another gesture is pending, both here and when it
// runs.
std::function<void(int)> ChannelRack::selectedHitChanceAction()
{
    const MidiPattern* pattern = stepsPattern();
    const Track* track = shell.selectedTrack();
    if (pattern == nullptr || track == nullptr || overview || !canEditPattern() || pending.context || columnIndex < 0
        || columnIndex >= stepColumnCount() || track->id != syncedTrackId || pattern->id != syncedPatternId
        || pattern->revision != syncedRevision || shell.stepsSession().identity() != syncedSession)
        return {};
    const auto index = stepNoteAt(*pattern, pitchSelected, columnIndex);
    if (index < 0 || pattern->notes[static_cast<std::size_t>(index)].locked)
        return {};
    struct Captured {
        EditContext context;
        std::string trackId, clipId, patternId;
        std::uint64_t revision = 0;
        int pitch = 0, column = 0;
        std::int64_t tick = 0, hit = 0;
        int range = 0, pageStart = 0, bar = 0, scroll = 0;
    };
    // The hit is remembered by its index in the notes, which is reliable only for this pattern
    // revision; the action therefore checks the revision before using it.
    auto captured = std::make_shared<Captured>(Captured{shell.stepsSession().beginEdit(), track->id, stepsClipId(),
                                                        pattern->id, pattern->revision, pitchSelected, columnIndex,
                                                        columns[static_cast<std::size_t>(columnIndex)].tick, index,
                                                        range, pageStartBar(), barIndex, hScroll});
    juce::WeakReference<ChannelRack> self(this);
    return [self, captured](int percent) {
        ChannelRack* editor = self.get();
        if (editor == nullptr || percent < 0 || percent > 100)
            return;
        const Captured& c = *captured;
        const Track* now = editor->shell.selectedTrack();
        // The column number alone is not enough: after a rebuild the same number can stand for a
        // different tick.
        const bool sameColumn = editor->columnIndex >= 0 && editor->columnIndex < editor->stepColumnCount()
            && editor->columns[static_cast<std::size_t>(editor->columnIndex)].tick == c.tick;
        if (!editor->shell.stepsSession().isCurrent(c.context) || !editor->canEditPattern() || editor->pending.context
            || now == nullptr || now->id != c.trackId || editor->stepsClipId() != c.clipId || editor->range != c.range
            || editor->pageStartBar() != c.pageStart || editor->barIndex != c.bar || editor->hScroll != c.scroll
            || editor->pitchSelected != c.pitch || editor->columnIndex != c.column || !sameColumn) {
            editor->showStatus(staleChance);
            return;
        }
        const MidiPattern* current = editor->stepsPattern();
        if (current == nullptr || current->id != c.patternId || current->revision != c.revision || c.hit < 0
            || c.hit >= static_cast<std::int64_t>(current->notes.size()))
            return;
        const Note& hit = current->notes[static_cast<std::size_t>(c.hit)];
        const float probability = static_cast<float>(percent) / 100.0f;
        // Choosing the chance the hit already has ends here, without an edit or a message.
        if (hit.locked || hit.probability == probability)
            return;
        MidiPattern copy = *current;
        copy.notes[static_cast<std::size_t>(c.hit)].probability = probability;
        editor->applyPattern(std::move(copy), c.context, false, "Edit steps");
        // Read after applyPattern has synchronised, so the text gives the hit's present chance,
        // such as "Steps: Hit chance: 75%."
        editor->shell.showStatus("Steps:" + editor->hitChanceHint());
    };
}

// Builds the action and runs it at once, so a direct call passes the same checks as the menu. Does
// nothing when no hit can be changed.
void ChannelRack::applySelectedHitChance(int percent)
{
    if (auto action = selectedHitChanceAction())
        action(percent);
}

} // namespace velmora::desktop
