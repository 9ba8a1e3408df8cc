// A Rack row's step strip: one bar of the track's shown pattern for one sound, the
// cells' geometry, the sound menu, the hover help and the one-click step toggle.

#include <algorithm>
#include <cmath>

#include "desktop/shell/rules/menu_placement.h"
#include "desktop/shell/texts/note_status.h"
#include "desktop/steps/rack_rules.h"
#include "desktop/steps/racks.h"
#include "model/song.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/scales.h"
#include "patterns/starter_pattern.h"
#include "patterns/step_rows.h"
#include "patterns/step_sequencer.h"

namespace velmora::desktop {

namespace {
// Step width in ticks. syncSteps() and toggleStep() pass the same value to the step lookup, so a
// click acts on the note the cell shows.
constexpr std::int64_t grid = 240;
// Caps a strip at 32 cells, so a bar longer than 7680 ticks shows only its first 32 steps.
constexpr std::size_t maxStripSteps = 32;
} // namespace

// Rebuilds the strip's state from the song. Each early return leaves stepTicks empty, so stepAt()
// finds no cell and toggleStep() does nothing, while stripLabel gives the reason. isMidi must be
// current before the call, as it is read here and not set.
void TrackRack::Row::syncSteps(const Song& song, const Track& track)
{
    stepTicks.clear();
    stepStates.clear();
    drumPitches.clear();
    patternId.clear();
    patternRevision = 0;
    barEndTick = 0;
    isDrumRow = stepsEditable = noPattern = false;
    stepPitch = -1;
    stripLabel.clear();
    stepSoundButton.setVisible(isMidi);
    if (!isMidi) {
        stripLabel = "Audio track: no steps";
        return;
    }
    const MidiClip* clip = rack.shownClip(track);
    const MidiPattern* pattern = clip != nullptr ? song.findPattern(clip->patternId) : nullptr;
    try {
        for (const std::int32_t p : channelRackRowPitches(song, track, pattern))
            drumPitches.push_back(p);
        // A track with a shared kit plays a single pad. The clip's transpose is subtracted to get
        // the pitch as written in the pattern: kitPadNote 38 with transpose 2 gives 36. A result
        // outside 0 to 127 leaves the list empty, and the row ends as "No drum sounds".
        if (!track.sharedKitOwnerId.empty()) {
            const int sounding = track.kitPadNote - (clip != nullptr ? clip->transpose : 0);
            drumPitches = sounding >= 0 && sounding <= 127 ? std::vector<int>{sounding} : std::vector<int>{};
        }
    } catch (const std::exception&) {
        drumPitches.clear();
    }
    isDrumRow = (!drumPitches.empty() && drumPitches.size() < 128) || !track.sharedKitOwnerId.empty();

    // The chosen sound holds only while it is a valid pitch and, on a drum row, still in the kit;
    // otherwise the default is shown. The stored choice is not erased here, so it applies again if
    // the sound returns.
    const auto chosen = rack.stepPitches.find(track.id);
    if (chosen != rack.stepPitches.end() && chosen->second >= 0 && chosen->second <= 127
        && (!isDrumRow || std::find(drumPitches.begin(), drumPitches.end(), chosen->second) != drumPitches.end()))
        stepPitch = chosen->second;
    else if (!(isDrumRow && drumPitches.empty()))
        stepPitch = defaultStepPitch(song, track, pattern, drumPitches);
    if (stepPitch < 0) {
        stripLabel = "No drum sounds";
        stepSoundButton.setVisible(false);
        return;
    }

    const juce::String sound =
        isDrumRow ? juce::String::fromUTF8(stepRowName(song, track, stepPitch).c_str()) : noteName(stepPitch);
    // soundName() cuts this text at its last space, so the space before the arrow must stay.
    stepSoundButton.setButtonText(sound + juce::String::fromUTF8(" \xe2\x96\xbe"));
    stepSoundButton.setTooltip(isDrumRow
                                   ? "The drum sound these steps play. Click to choose another sound from this kit."
                                   : "The note these steps play. Click to choose another note.");
    stepSoundButton.setEnabled(shell.canEdit() && !(isDrumRow && drumPitches.size() < 2));

    noPattern = pattern == nullptr;
    // Notes held by the track itself, outside a pattern, are not shown as steps. Leaving before
    // stepTicks is filled also keeps a click from starting a pattern beside them.
    if (noPattern && !track.notes.empty()) {
        stripLabel = "Open in Piano to edit this track's notes";
        return;
    }
    const MidiPattern shown = pattern != nullptr ? *pattern : emptyRackPattern(song);
    if (pattern != nullptr) {
        patternId = pattern->id;
        patternRevision = pattern->revision;
    }
    std::vector<PatternStepBar> bars;
    try {
        bars = patternStepBars(shown);
    } catch (const std::exception&) {
        stripLabel = "Pattern too long for steps: use Steps or Piano";
        return;
    }
    if (rack.shownBar >= static_cast<int>(bars.size())) {
        stripLabel =
            "Pattern has " + juce::String(static_cast<int>(bars.size())) + (bars.size() == 1 ? " bar" : " bars");
        return;
    }
    const PatternStepBar& bar = bars[static_cast<std::size_t>(rack.shownBar)];
    barEndTick = bar.end;
    // A 3840-tick bar gives 16 steps. The last step can be shorter than the grid when the bar does
    // not divide evenly, which is why barEndTick is kept for toggleStep().
    for (std::int64_t tick = bar.start; tick < bar.end && stepTicks.size() < maxStripSteps; tick += grid)
        stepTicks.push_back(tick);
    stepStates.assign(stepTicks.size(), 0);
    if (pattern != nullptr) {
        for (std::size_t i = 0; i < stepTicks.size(); ++i) {
            const std::int64_t tick = stepTicks[i];
            std::int64_t index = -1;
            try {
                index = findPatternStepNote(*pattern, tick, stepPitch, grid);
            } catch (const std::exception&) {}
            if (index >= 0) {
                // A positive state is the found note's velocity, 0 an empty cell, and -1 a cell
                // where only other pitches start. Raising the velocity to at least 1 keeps a note
                // of velocity 0 visible as set.
                stepStates[i] = std::max(pattern->notes[static_cast<std::size_t>(index)].velocity, 1);
                continue;
            }
            // The window reaches half a grid to each side, with the early edge included and the
            // late edge excluded. For the step at 480 a start from 360 to 599 counts, so one note
            // never marks two cells.
            const bool other = std::any_of(pattern->notes.begin(), pattern->notes.end(), [&](const Note& n) {
                return n.pitch != stepPitch && n.startTick >= tick - grid / 2 && n.startTick < tick + grid / 2;
            });
            stepStates[i] = other ? -1 : 0;
        }
    }

    // Several clips can place the same pattern, and an edit here changes it for all of them. One
    // locked clip or track using the pattern, anywhere in the song, therefore locks the strip.
    bool locked = track.locked || (clip != nullptr && clip->locked);
    if (pattern != nullptr)
        for (const Track& other : song.tracks)
            for (const MidiClip& placement : other.midiClips)
                if (placement.patternId == pattern->id && (placement.locked || other.locked))
                    locked = true;
    stepsEditable = shell.canEdit() && !locked;
    if (locked)
        stripLabel = "Locked: unlock the track or clip to edit steps";
    else if (noPattern)
        stripLabel = "Click a step to start a 4-bar pattern";
}

juce::Rectangle<float> TrackRack::Row::stepBounds(int step) const
{
    const int n = static_cast<int>(stepTicks.size());
    if (step < 0 || step >= n || stepArea.isEmpty())
        return {};
    // The strip is divided by at least 16, so a 12-step bar keeps the cell width of a 16-step one
    // and leaves the rest blank. At 320 pixels w is 20, so step 3 begins 61 pixels in (60 plus
    // half the gap) and is 18 wide.
    const float w = static_cast<float>(stepArea.getWidth()) / static_cast<float>(std::max(16, n));
    const float gap = w >= 14.0f ? 2.0f : 1.0f;
    return {static_cast<float>(stepArea.getX()) + static_cast<float>(step) * w + gap / 2.0f,
            static_cast<float>(stepArea.getY()), w - gap, static_cast<float>(stepArea.getHeight())};
}

int TrackRack::Row::stepAt(juce::Point<float> point) const
{
    for (int i = 0; i < static_cast<int>(stepTicks.size()); ++i) {
        const auto cell = stepBounds(i);
        // Widening by one pixel closes the gaps between cells. With a 1-pixel gap neighbours
        // overlap slightly, and the lower step wins because the scan goes upward.
        if (!cell.isEmpty() && cell.expanded(1.0f, 0.0f).contains(point))
            return i;
    }
    return -1;
}

juce::String TrackRack::Row::soundName() const
{
    const juce::String text = stepSoundButton.getButtonText();
    const int space = text.lastIndexOfChar(' ');
    return space > 0 ? text.substring(0, space) : text;
}

void TrackRack::Row::mouseMove(const juce::MouseEvent& event)
{
    if (event.eventComponent != this)
        return;
    const int step = stepAt(event.position);
    if (step < 0) {
        setTooltip({});
        setMouseCursor(juce::MouseCursor::NormalCursor);
        return;
    }
    if (!stepsEditable) {
        setTooltip(stripLabel);
        setMouseCursor(juce::MouseCursor::NormalCursor);
        return;
    }
    setTooltip("Step " + juce::String(step + 1) + " of bar " + juce::String(rack.shownBar + 1) + ": click to "
               + (stepStates[static_cast<std::size_t>(step)] > 0 ? "remove" : "add") + " " + soundName()
               + ". Each click is one Undo step.");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void TrackRack::choosePitch(Row& row)
{
    if (trackIndexOf(row.trackId) < 0 || row.stepPitch < 0)
        return;
    const Song& song = shell.currentSong();
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndexOf(row.trackId))];
    juce::PopupMenu menu;
    if (row.isDrumRow) {
        // Item ids are the pitch plus 1, because a menu result of 0 means it was dismissed. The
        // callback takes the 1 off again.
        for (int p : row.drumPitches)
            menu.addItem(p + 1, juce::String::fromUTF8(stepRowName(song, track, p).c_str()) + "  (" + noteName(p) + ")",
                         true, p == row.stepPitch);
    } else {
        // The list starts one octave below the current pitch's own octave and spans 25 pitches: 62
        // gives 48 to 72. The limit of 103 keeps low + 24 within 127.
        const int low = std::clamp(row.stepPitch / 12 * 12 - 12, 0, 103);
        const int root = song.settings.keyPitchClass;
        const int scale = effectiveScale(song.settings);
        for (int p = low + 24; p >= low; --p)
            menu.addItem(p + 1,
                         noteName(p)
                             + (scaleContainsPitch(p, root, scale) ? juce::String::fromUTF8("  \xc2\xb7 in key") : ""),
                         true, p == row.stepPitch);
    }
    menu.setLookAndFeel(&shell.lookAndFeel());
    juce::WeakReference<TrackRack> self(this);
    const std::string trackId = row.trackId;
    const std::uint64_t identity = shell.activeProjectToken();
    // The answer comes later, when the row may be gone or show another track, so the track is
    // captured by id. The weak reference covers a destroyed Rack, and the token drops an answer
    // meant for another project.
    menu.showMenuAsync(menuOptionsFor(&row.stepSoundButton), [self, trackId, identity](int result) {
        TrackRack* rack = self.get();
        if (result <= 0 || rack == nullptr || rack->shell.activeProjectToken() != identity)
            return;
        rack->stepPitches[trackId] = result - 1;
        rack->sync();
    });
}

void TrackRack::toggleStep(Row& row, int step)
{
    if (step < 0 || step >= static_cast<int>(row.stepTicks.size()) || row.stepPitch < 0)
        return;
    if (!shell.canEdit()) {
        shell.showStatus("Finish recording or the current job before editing steps.");
        return;
    }
    if (!row.stepsEditable) {
        shell.showStatus(row.stripLabel);
        return;
    }
    if (shell.isStepsEditorBusy() || shell.isSoundEditorBusy()) {
        shell.showStatus("Finish the current Steps or Sound edit before using the Rack steps.");
        return;
    }
    // Copied so that the edit and the status text use what the click saw, whatever a sync() does
    // to the row. The track is found again by id, and the revision lets the edit notice a changed
    // pattern.
    const std::string trackId = row.trackId;
    const std::string patternId = row.patternId;
    const std::uint64_t revision = row.patternRevision;
    const bool noPattern = row.noPattern;
    const int pitch = row.stepPitch;
    const std::int64_t tick = row.stepTicks[static_cast<std::size_t>(step)];
    const std::int64_t barEnd = row.barEndTick;
    const int velocity = std::clamp(shell.tools().newNoteVelocity, 1, 127);
    const juce::String sound = row.soundName();
    const int bar = shownBar;
    bool added = false;
    const bool committed = shell.edit([&](Song& song) {
        auto found =
            std::find_if(song.tracks.begin(), song.tracks.end(), [&](const Track& t) { return t.id == trackId; });
        if (found == song.tracks.end())
            throw StaleEdit("That track was removed. The Rack has been refreshed.");
        std::string editedId = patternId;
        bool created = false;
        if (noPattern) {
            if (!found->midiClips.empty() || !found->notes.empty())
                throw StaleEdit("This track gained notes or a pattern. Click the step again.");
            // From here the track is reached by index, since an iterator cannot be relied on once
            // createStarterPattern() has been given the song to change.
            const auto index = static_cast<std::int32_t>(found - song.tracks.begin());
            const std::string clipId = createStarterPattern(song, index, found->name);
            const MidiClip* clip = song.tracks[static_cast<std::size_t>(index)].midiClips.empty()
                ? nullptr
                : &song.tracks[static_cast<std::size_t>(index)].midiClips.front();
            for (const MidiClip& c : song.tracks[static_cast<std::size_t>(index)].midiClips)
                if (c.id == clipId)
                    clip = &c;
            editedId = clip != nullptr ? clip->patternId : std::string();
            created = true;
        }
        const MidiPattern* pattern = song.findPattern(editedId);
        // The revision test is only for a pattern the row already showed; for one created just now
        // the row has no revision to compare.
        if (pattern == nullptr || (!created && pattern->revision != revision))
            throw StaleEdit("The pattern changed before this step could be edited. Click it again.");
        MidiPattern copy = *pattern;
        if (findPatternStepNote(copy, tick, pitch, grid) < 0) {
            Note note;
            note.startTick = tick;
            // Keeps the note inside the bar: a step that starts 120 ticks before barEnd gets a
            // length of 120, not 240.
            note.lengthTicks = std::min<std::int64_t>(grid, barEnd - tick);
            note.pitch = pitch;
            note.velocity = velocity;
            note.locked = false;
            note.probability = 1.0f;
            note.ratchets = 1;
            note.swingDelayTicks = 0;
            note.chanceSeed = 0;
            copy.notes.push_back(std::move(note));
            added = true;
        } else {
            copy = clearPatternStep(copy, tick, pitch, grid);
        }
        setPatternNotes(song, copy.id, copy.revision, copy.notes, copy.controllers, -1);
        // Comes after setPatternNotes(), so that the expansion works on the new notes.
        expandPatterns(song);
    });
    if (committed)
        shell.showStatus(juce::String(added ? "Added " : "Removed ") + sound + " at step " + juce::String(step + 1)
                         + " of bar " + juce::String(bar + 1) + ". Undo restores it.");
    sync();
}

} // namespace velmora::desktop
