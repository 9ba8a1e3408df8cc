// The piano roll's model side: what is edited, the note keys and the selection, the
// working copy, the clipboard and every note write as one song edit.

#include "desktop/piano_roll/piano_roll_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "clip_editing/edited_clip.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "document/document_session.h"
#include "model/identity.h"
#include "model/timing/time_base.h"
#include "patterns/clip_placement.h"
#include "patterns/length_texts.h"
#include "patterns/scales.h"

namespace velmora::desktop {

namespace {

constexpr const char* helpText =
    "Piano roll: Select drags a selection box. Shift-click adds or removes notes. Drag selected notes to move, or "
    "their right edges to resize. Ctrl+A selects all; Ctrl+C/X/V copies, cuts, and pastes; Delete removes unlocked "
    "selected notes.";

// A sampler settles the question by its type alone; the channel and role count only for a track
// without one. pitchForRow asks this before it bends a pitch to the scale.
bool isMelodic(const Track& track)
{
    if (track.kind != 0 || track.sharedKit || !track.sharedKitOwnerId.empty())
        return false;
    if (track.sampler)
        return track.sampler->type != 1;
    return track.midiChannel != 9 && track.role > 2;
}

// Checked twice by startPianoPattern: once through canStartPianoPattern before the edit, and again
// inside it on the song being edited. A locked track does not qualify, however empty it is.
bool isEmptyMidiTrack(const Track& track)
{
    return track.kind == 0 && !track.sharedKit && !track.locked && track.midiClips.empty() && track.notes.empty();
}

} // namespace

PianoRollView::PianoRollView(WorkspaceShell& shell_) : shell(shell_)
{
    // JUCE delivers key presses to the component that holds the keyboard focus, so keyPressed
    // depends on this.
    setWantsKeyboardFocus(true);
    setName(helpText);
}

PianoRollView::~PianoRollView()
{
    // A note still sounding from a preview must not outlive the view that would end it.
    stopNotePreview();
}

// Null when no track is selected or the index lies past the song's tracks. The pointer leads into
// the current song, so code that edits copies the ids it needs first and asks again afterwards.
const Track* PianoRollView::selectedTrack() const
{
    const Song& song = shell.currentSong();
    const int index = shell.selection().selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(index)];
}

int PianoRollView::trackIndex() const
{
    return shell.selection().selectedTrackIndex;
}

const MidiClip* PianoRollView::currentClip() const
{
    const Track* track = selectedTrack();
    return track != nullptr ? editedMidiClip(*track, shell.selection().primaryClipId) : nullptr;
}

const MidiPattern* PianoRollView::currentPattern() const
{
    const MidiClip* clip = currentClip();
    return clip != nullptr ? shell.currentSong().findPattern(clip->patternId) : nullptr;
}

// A pass being recorded is shown without the clip's transposition, so the answer is 0 while one
// lasts, as it is without a clip.
int PianoRollView::shownTransposition() const
{
    const MidiClip* clip = currentClip();
    return clip != nullptr && !activeRecordingRow() ? clip->transpose : 0;
}

// True while the pattern on show is still the one bindPattern copied: same pattern, revision,
// track and document, and no recording running. It does not look at the bound flag, so callers
// that end a gesture test that as well.
bool PianoRollView::hasEditablePattern() const
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    return pattern != nullptr && track != nullptr && boundPatternId == pattern->id && boundRevision == pattern->revision
        && boundTrackId == track->id && boundDocument == shell.documentSessionIdentity() && !activeRecordingRow();
}

// Takes the private copy a gesture works on and remembers exactly what it was taken from, which
// hasEditablePattern later compares. Without a pattern or track it leaves the earlier binding as
// it is.
void PianoRollView::bindPattern()
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    if (pattern == nullptr || track == nullptr)
        return;
    boundPatternId = pattern->id;
    boundRevision = pattern->revision;
    boundDocument = shell.documentSessionIdentity();
    boundTrackId = track->id;
    // baseNotes keeps the notes as the gesture found them, while working is the copy that changes.
    baseNotes = pattern->notes;
    working = baseNotes;
    bound = true;
}

void PianoRollView::syncFromPattern()
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    const std::string patternId = pattern != nullptr ? pattern->id : std::string();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::uint64_t document = shell.documentSessionIdentity();
    bool changed = false;
    // Another pattern, track or document makes the old selection and paste position meaningless,
    // so both are reset and a running gesture ends.
    if (patternId != syncedPatternId || trackId != syncedTrackId || document != syncedDocument) {
        cancelGesture();
        selected.clear();
        pasteAt = 0;
        syncedPatternId = patternId;
        syncedTrackId = trackId;
        syncedDocument = document;
        changed = true;
    }
    const std::uint64_t revision = pattern != nullptr ? pattern->revision : 0;
    if (revision != syncedRevision) {
        // A legacy key names a place in the list at one revision. After a change the same place
        // may hold another note, so these keys are dropped rather than carried over; event keys
        // stay.
        selected.eraseIf([](const std::string& key) { return key.starts_with("legacy:"); });
        // This must be set before the keys below are built, because noteKey writes syncedRevision
        // into each legacy key.
        syncedRevision = revision;
        changed = true;
    }
    std::vector<std::string> keys;
    if (pattern != nullptr)
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
            keys.push_back(noteKey(pattern->notes[i], i));
    // Sorted because the binary search below needs order. What then stays selected is only what
    // the pattern still holds, so keys of deleted notes disappear here.
    std::sort(keys.begin(), keys.end());
    selected.eraseIf([&](const std::string& key) { return !std::binary_search(keys.begin(), keys.end(), key); });
    // Reached when the pattern is the same one but its revision moved on, or a recording began:
    // the working copy is out of date and must not be committed over the newer notes.
    if (bound && !hasEditablePattern())
        cancelGesture();
    // A sync that found the pattern and the selection as they were shown paints nothing:
    // the tick and the readers of the selection sync while nothing changes.
    if (changed || selected.changeCount() != shownSelectionChanges)
        repaintCanvas();
}

void PianoRollView::repaintCanvas()
{
    repaint();
    // The velocity lane marks the same selection but is a separate component, so it is repainted
    // only when the change count moved since the last time. Storing the count also tells
    // syncFromPattern that this selection has been shown.
    if (selected.changeCount() != shownSelectionChanges) {
        shownSelectionChanges = selected.changeCount();
        shell.repaintVelocityLane();
    }
}

void PianoRollView::followDocument()
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    // With the pattern as the last sync saw it, the selection holds only keys of its notes
    // (whatever changes the selection repaints or syncs itself): nothing to follow or paint.
    const bool unchanged = (pattern != nullptr ? pattern->id : std::string()) == syncedPatternId
        && (track != nullptr ? track->id : std::string()) == syncedTrackId
        && shell.documentSessionIdentity() == syncedDocument
        && (pattern != nullptr ? pattern->revision : 0) == syncedRevision && !(bound && !hasEditablePattern());
    if (!unchanged)
        syncFromPattern();
}

// A note with an id keeps its key when the list is reordered or edited. One without is known by
// revision and place: the third note at revision 5 is "legacy:5:2". The revision is the last
// synced one, so sync before comparing keys with a changed pattern.
std::string PianoRollView::noteKey(const Note& note, std::size_t index) const
{
    if (!note.id.empty())
        return "event:" + note.id;
    return "legacy:" + std::to_string(syncedRevision) + ":" + std::to_string(index);
}

bool PianoRollView::isSelected(const Note& note, std::size_t index) const
{
    return selected.contains(noteKey(note, index));
}

void PianoRollView::selectAllNotes()
{
    // Syncing first brings syncedRevision up to date, so the legacy keys made below match the
    // pattern's present revision.
    syncFromPattern();
    selected.clear();
    if (const MidiPattern* pattern = currentPattern())
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
            selected.push_back(noteKey(pattern->notes[i], i));
    repaintCanvas();
}

void PianoRollView::selectInRect(juce::Rectangle<float> rect, bool add)
{
    // Cleared before the box is tested, so a box without area and without add leaves nothing
    // selected.
    if (!add)
        selected.clear();
    if (const MidiPattern* pattern = currentPattern();
        pattern != nullptr && rect.getWidth() > 0 && rect.getHeight() > 0) {
        const int row = rowHeight();
        for (std::size_t i = 0; i < pattern->notes.size(); ++i) {
            const auto r = noteBounds(pattern->notes[i], scale, row);
            // The comparisons are strict: a note that only touches the edge of the box is not hit,
            // and neither is one without width or height.
            const bool hit = r.getWidth() > 0 && r.getHeight() > 0 && r.getX() < rect.getRight()
                && rect.getX() < r.getRight() && r.getY() < rect.getBottom() && rect.getY() < r.getBottom();
            if (!hit)
                continue;
            std::string key = noteKey(pattern->notes[i], i);
            selected.push_back(std::move(key));
        }
    }
    repaintCanvas();
}

// The keys are taken unchecked; the next sync removes those that match no note of the pattern.
void PianoRollView::setSelectedKeys(std::vector<std::string> keys)
{
    selected = std::move(keys);
    repaintCanvas();
}

std::set<int> PianoRollView::selectedNoteIndices()
{
    followDocument();
    std::set<int> indices;
    if (const MidiPattern* pattern = currentPattern())
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
            if (isSelected(pattern->notes[i], i))
                indices.insert(static_cast<int>(i));
    return indices;
}

void PianoRollView::setHoverPitch(int pitch)
{
    if (pitch == hoveredPitch)
        return;
    const int row = rowHeight();
    // Both the row being left and the row being entered are repainted, so this runs before
    // hoveredPitch is overwritten. Pitch 127 is the top row: with rows of 8 pixels, pitch 60
    // starts at y 536. A pitch of -1 stands for no row and is skipped.
    for (const int p : {hoveredPitch, pitch})
        if (p >= 0 && p <= 127)
            repaint(0, (127 - p) * row, getWidth(), row);
    hoveredPitch = pitch;
    shell.repaintPianoKeys();
}

void PianoRollView::copySelection(bool cut)
{
    syncFromPattern();
    clipboard.clear();
    const MidiPattern* pattern = currentPattern();
    if (pattern == nullptr)
        return;
    // These start at the opposite extremes so that the first copied note pulls both into place.
    std::int64_t firstStart = pattern->lengthTicks;
    std::int64_t lastEnd = 0;
    for (std::size_t i = 0; i < pattern->notes.size(); ++i) {
        const Note& note = pattern->notes[i];
        // A cut leaves locked notes out of the clipboard because deleteSelection keeps them in the
        // pattern; otherwise pasting would double them.
        if (!isSelected(note, i) || (cut && note.locked))
            continue;
        clipboard.push_back(note);
        firstStart = std::min(firstStart, note.startTick);
        lastEnd = std::max(lastEnd, note.startTick + note.lengthTicks);
    }
    copiedSpan = lastEnd - firstStart;
    // Starts become relative to the earliest note. Notes at 480 (240 long) and 960 (480 long) are
    // stored at 0 and 480, with a span of 960 and the paste position at 1440. Ids are cleared
    // because each paste gives out new ones, and the copies are unlocked.
    for (Note& note : clipboard) {
        note.startTick -= firstStart;
        note.id.clear();
        note.regionId.clear();
        note.locked = false;
    }
    pasteAt = lastEnd;
    if (cut)
        deleteSelection();
}

void PianoRollView::deleteSelection()
{
    syncFromPattern();
    // The edit filters against a copy, so the set of notes to remove stays fixed even if the
    // selection changes while the edit runs.
    const KeySelection keys = selected;
    change([this, &keys](std::vector<Note>& notes, const MidiPattern&) {
        std::vector<Note> kept;
        // Locked notes stay even when selected. The index passed to noteKey is the place in the
        // unfiltered list, which is why survivors go into a second vector instead of being erased
        // in place.
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (notes[i].locked || !keys.contains(noteKey(notes[i], i)))
                kept.push_back(notes[i]);
        notes = std::move(kept);
    });
    // Drops the keys of the notes that are gone and repaints.
    syncFromPattern();
}

bool PianoRollView::pasteSelection(std::int64_t tick)
{
    syncFromPattern();
    const std::int64_t visible = visibleLengthTicks();
    // Refusing a span longer than the visible length also keeps the upper bound of the clamp below
    // from falling under 0.
    if (!shell.canEdit() || clipboard.empty() || currentPattern() == nullptr || visible < copiedSpan)
        return false;
    // The whole block is kept inside the visible length: with 3840 ticks visible and a span of
    // 960, a paste at 3600 lands at 2880.
    const std::int64_t position = std::clamp<std::int64_t>(tick, 0, visible - copiedSpan);
    std::vector<std::string> keys;
    std::vector<Note> copies = clipboard;
    for (Note& note : copies) {
        note.startTick += position;
        // Every paste gets fresh ids, so pasting the same clipboard twice gives notes that can be
        // selected apart.
        note.id = newNoteId();
        keys.push_back("event:" + note.id);
    }
    change([&copies](std::vector<Note>& notes, const MidiPattern&) {
        notes.insert(notes.end(), copies.begin(), copies.end());
    });
    // The new keys are selected whether or not the edit went through. The sync that follows drops
    // those the pattern does not hold, so an edit that added nothing ends with an empty selection
    // and a false result.
    selected = std::move(keys);
    // The next paste position is the end of this block, so repeated pastes can follow one another.
    pasteAt = copiedSpan + position;
    syncFromPattern();
    return !selected.empty();
}

std::string PianoRollView::newNoteId() const
{
    // A random version-4 UUID, its 32 lowercase hexadecimal digits run together: the
    // system's random digits with the version and variant digits set.
    std::string digits = makeIdentity("");
    digits[12] = '4';
    // Keeps the low two bits of the digit and uses them to choose one of the four allowed variant
    // digits: e is 14, 14 & 3 is 2, and the result is a.
    const auto variant = static_cast<std::size_t>(std::stoi(digits.substr(16, 1), nullptr, 16) & 3);
    digits[16] = "89ab"[variant];
    return "note-" + digits;
}

Note PianoRollView::newNote(std::int64_t start, std::int64_t length, int pitch, const std::string& id) const
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.velocity = shell.tools().newNoteVelocity;
    note.id = id;
    return note;
}

// Puts a new note into the private copy only; the song is not edited here. False when there is no
// pattern or the cell starts at or past the visible end.
bool PianoRollView::addNoteAt(juce::Point<float> point)
{
    const MidiPattern* pattern = currentPattern();
    const std::int64_t start = drawCellStart(point.x, scale, shell.tools().snapTicks);
    const std::int64_t limit = visibleLengthTicks();
    if (pattern == nullptr || start >= limit)
        return false;
    // Binding comes before the note is appended, since it replaces baseNotes and working with the
    // pattern's own notes.
    bindPattern();
    const int pitch = pitchForRow(127 - static_cast<int>(point.y) / rowHeight());
    // The length is cut at the visible end: with a limit of 3840, a start of 3600 and a draw
    // length of 480, the note is 240 ticks long.
    Note note = newNote(start, std::min(limit - start, shell.tools().noteLength), pitch, newNoteId());
    selected = {"event:" + note.id};
    baseNotes.push_back(note);
    working = baseNotes;
    noteJustDrawn = true;
    return true;
}

// Points above or below the rows are first clamped to a real pitch. Scale lock then moves it to
// the nearest pitch of the song's scale, but only on a melodic track; others keep the pitch as
// drawn.
int PianoRollView::pitchForRow(int pitch) const
{
    pitch = std::clamp(pitch, 0, 127);
    const Track* track = selectedTrack();
    if (!shell.tools().scaleLock || track == nullptr || !isMelodic(*track))
        return pitch;
    const auto& settings = shell.currentSong().settings;
    return nearestScalePitch(pitch, settings.keyPitchClass, effectiveScale(settings));
}

// The single path by which this view rewrites an existing pattern's notes. f gets a copy of the
// list and changes it in place; the result is written back with the pattern's controllers
// unchanged. Returns false without calling f when no clip or pattern is being edited.
bool PianoRollView::change(const std::function<void(std::vector<Note>&, const MidiPattern&)>& f)
{
    const MidiClip* clip = currentClip();
    const MidiPattern* pattern = currentPattern();
    if (clip == nullptr || pattern == nullptr)
        return false;
    // Copied out before the edit, because the pattern is looked up afresh by id inside it. The
    // revision goes along so that the write is tied to the state the caller saw.
    const std::string id = pattern->id;
    const std::uint64_t revision = pattern->revision;
    const bool loopOn = shell.transport().loopOn;
    // Carries the growth out of the edit callback. If the callback does not finish, it keeps its
    // default value.
    auto growth = std::make_shared<PatternGrowth>();
    const bool committed = shell.edit([&](Song& song) {
        const MidiPattern* found = song.findPattern(id);
        if (found == nullptr)
            throw std::runtime_error("The pattern is no longer in the project.");
        std::vector<Note> notes = found->notes;
        f(notes, *found);
        *growth = setPatternNotesAndGrow(song, id, revision, std::move(notes), found->controllers, loopOn);
    });
    reportPatternGrowth(id, *growth);
    return committed;
}

bool PianoRollView::replacePatternNotes(std::vector<Note> notes)
{
    return change([&](std::vector<Note>& current, const MidiPattern&) { current = std::move(notes); });
}

void PianoRollView::reportPatternGrowth(const std::string& patternId, const PatternGrowth& growth)
{
    // Empty text means there is nothing to tell, and the status already shown is left alone.
    const std::string text = patternGrowthSentence(shell.currentSong(), patternId, growth);
    if (!text.empty())
        shell.showStatus(juce::String::fromUTF8(text.c_str()));
}

bool PianoRollView::canStartPianoPattern() const
{
    const Track* track = selectedTrack();
    return shell.canEdit() && track != nullptr && isEmptyMidiTrack(*track) && !activeRecordingRow();
}

// Creates a pattern holding the given note and its clip on an empty track, all inside one edit,
// then selects the clip and reports it. Returns true only if the clip is found on the selected
// track afterwards.
bool PianoRollView::startPianoPattern(const Note& note)
{
    if (!canStartPianoPattern())
        return false;
    const std::string trackId = selectedTrack()->id;
    const int index = trackIndex();
    const std::int64_t lengthBefore = shell.currentSong().lengthTicks();
    const bool loopOn = shell.transport().loopOn;
    std::string clipId;
    std::string patternId;
    shell.edit([&](Song& song) {
        Track* track = song.findTrack(trackId);
        // Checked again here on the song being edited, because the earlier check read the song
        // before the edit began.
        if (track == nullptr || !isEmptyMidiTrack(*track))
            throw StaleEdit("The track changed.");
        track->phrases.clear();
        std::string name;
        // Takes the lowest free number: for a track named Keys, with Keys 1 and Keys 3 in use, the
        // pattern becomes Keys 2.
        for (int n = 1;; ++n) {
            name = track->name + " " + std::to_string(n);
            const bool used = std::any_of(song.patterns.begin(), song.patterns.end(),
                                          [&](const MidiPattern& p) { return p.name == name; });
            if (!used)
                break;
        }
        const std::int32_t bar = song.barAtTick(0);
        // Four bars measured from the song's own bar positions, so meter changes at its start are
        // respected. The minimum of 1 keeps the pattern from having no length.
        const std::int64_t length = std::max<std::int64_t>(song.tickAtBar(bar + 4) - song.tickAtBar(bar), 1);
        // The song is made long enough before the clip is placed in it.
        song.extendToTick(length);
        patternId = addPattern(song, name, length);
        song.findPattern(patternId)->meters = meterSegmentsIn(song, 0, length);
        // The track's place is looked up by id in the song being edited. The check above has
        // already found the track, so the search cannot run off the end.
        const std::int32_t at = static_cast<std::int32_t>(
            std::find_if(song.tracks.begin(), song.tracks.end(), [&](const Track& t) { return t.id == trackId; })
            - song.tracks.begin());
        clipId = placePatternClip(song, at, patternId, 0, length, false).clipId;
        // Fetched again after the meters were set and the clip was placed, so that the write below
        // uses the revision the pattern has now.
        const MidiPattern* pattern = song.findPattern(patternId);
        if (pattern == nullptr)
            throw StaleEdit("The pattern changed.");
        setPatternNotesAndGrow(song, patternId, pattern->revision, {note}, {}, loopOn);
    });
    const Track* track = selectedTrack();
    // The edit's own result is not used; finding the new clip on the still selected track is the
    // proof that it went through.
    if (clipId.empty() || track == nullptr || track->id != trackId
        || std::none_of(track->midiClips.begin(), track->midiClips.end(),
                        [&](const MidiClip& c) { return c.id == clipId; }))
        return false;
    shell.select({index, clipId, {clipId}, {}});
    const Song& song = shell.currentSong();
    const MidiPattern* pattern = song.findPattern(patternId);
    juce::String text = "Started " + juce::String(pattern != nullptr ? pattern->name : std::string()) + " at bar 1 of "
        + juce::String(track->name) + "'s timeline lane with your note. Keep drawing: notes past its "
        + "end make it longer. Undo removes it.";
    // The last tick, length - 1, still lies in the final bar, while the length itself is already
    // the start of the next.
    if (song.lengthTicks() > lengthBefore)
        text << " The song grew to " << (song.barAtTick(song.lengthTicks() - 1) + 1) << " bars to fit.";
    shell.showStatus(text);
    return true;
}

void PianoRollView::transformSelection(std::int64_t move, std::int32_t transpose, std::int64_t lengthChange,
                                       std::int32_t velocityChange)
{
    syncFromPattern();
    const MidiPattern* pattern = currentPattern();
    if (pattern == nullptr)
        return;
    // Notes may be moved as far as the canvas shows, even past the pattern's end; the edit in
    // change can then lengthen the pattern.
    const std::int64_t limit = std::max(pattern->lengthTicks, visibleLengthTicks());
    change([&](std::vector<Note>& notes, const MidiPattern&) {
        notes = transformNotes(
            notes, [this](const Note& note, int i) { return isSelected(note, static_cast<std::size_t>(i)); }, limit,
            move, transpose, lengthChange, velocityChange);
    });
}

// Makes the next drawn note like this one. Length is at least 1 tick and velocity stays within 1
// to 127, so a note of velocity 0 sets 1. The shown settings are updated together with the stored
// ones.
void PianoRollView::matchDrawSettingsToNote(const Note& note)
{
    ToolState tools = shell.tools();
    tools.noteLength = std::max<std::int64_t>(note.lengthTicks, 1);
    tools.newNoteVelocity = std::clamp(note.velocity, 1, 127);
    shell.setTools(tools);
    shell.showDrawSettings(tools.noteLength, tools.newNoteVelocity);
}

void PianoRollView::setNoteTool(int tool)
{
    const auto& table = noteToolTable();
    const auto row = std::find_if(table.begin(), table.end(), [tool](const auto& r) { return r.tool == tool; });
    if (row == table.end())
        return;
    // A gesture begun with one tool must not be finished by another. An unknown tool has already
    // returned, so it interrupts nothing.
    if (bound || boxSelecting)
        cancelGesture();
    ToolState tools = shell.tools();
    tools.noteTool = tool;
    shell.setTools(tools);
    shell.showStatus(juce::String("Piano ") + row->label + juce::String::fromUTF8(" \xe2\x80\x94 ") + row->description);
    // The pointer has not moved, so no mouse event would refresh the cursor for the new tool.
    setMouseCursor(cursorAt(getMouseXYRelative().toFloat()));
}

// Outside a viewport a view height of 1000 pixels is assumed, so a row height can still be worked
// out.
int PianoRollView::rowHeight() const
{
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    const int visible = viewport != nullptr ? viewport->getViewHeight() : 1000;
    return pianoRowHeight(shell.pianoRowHeightSetting(), visible, shell.isRecordingNow());
}

// The larger of what the canvas width covers and the pattern's length, and at least 1 tick. At 800
// pixels and a scale of 0.25 the width covers 3200 ticks, so a pattern of 3840 gives 3840.
std::int64_t PianoRollView::visibleLengthTicks() const
{
    const std::int64_t byWidth = scale > 0.0f ? static_cast<std::int64_t>(getWidth() / scale) : 0;
    const MidiPattern* pattern = currentPattern();
    const std::int64_t length = std::max(byWidth, pattern != nullptr ? pattern->lengthTicks : 0);
    return std::clamp<std::int64_t>(length, 1, time_base::maxArrangementTicks);
}

// The length to draw, with empty room after the pattern to keep drawing in: two zoom spans, but at
// least 30,720 ticks. A pattern of 15,360 at a zoom of 7,680 gives 46,080. A recording instead
// shows at least one zoom span and grows with the pass.
std::int64_t PianoRollView::pianoRollLengthTicks() const
{
    if (const auto recording = activeRecordingRow())
        return std::max(shell.pianoTimeZoomTicks(), recordingLengthTicks(*recording));
    const MidiPattern* pattern = currentPattern();
    const std::int64_t length = pattern != nullptr ? pattern->lengthTicks : 15'360;
    return std::min(length + std::max<std::int64_t>(2 * shell.pianoTimeZoomTicks(), 30'720),
                    time_base::maxArrangementTicks);
}

// A recording uses the song's meters from where the pass began, a pattern its own when it has any,
// and otherwise the start of the song supplies them.
std::vector<MeterPoint> PianoRollView::pianoRollMeterPoints() const
{
    if (const auto recording = activeRecordingRow())
        return meterSegmentsIn(shell.currentSong(), recording->startTick,
                               std::max<std::int64_t>(recordingLengthTicks(*recording), 1));
    if (const MidiPattern* pattern = currentPattern(); pattern != nullptr && !pattern->meters.empty())
        return pattern->meters;
    return meterSegmentsIn(shell.currentSong(), 0, 15'360);
}

// A scale of zero or less falls back to 0.05. The value lasts only while the canvas has no
// viewport, since layoutCanvas otherwise works the scale out from the time zoom.
void PianoRollView::setPixelsPerTick(float pixelsPerTick)
{
    scale = pixelsPerTick > 0.0f ? pixelsPerTick : 0.05f;
    layoutCanvas();
}

// Sets the scale first, as the canvas width is computed from it. A viewport 1012 pixels wide with
// a zoom of 4000 ticks gives 1000 / 4000, or 0.25 pixels per tick.
void PianoRollView::layoutCanvas()
{
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    // The time zoom chooses the span of ticks the view shows across its width.
    if (viewport != nullptr)
        scale = static_cast<float>(static_cast<double>(std::max(viewport->getWidth() - 12, 1))
                                   / static_cast<double>(std::max<std::int64_t>(shell.pianoTimeZoomTicks(), 1)));
    const int row = rowHeight();
    const int previous = std::exchange(lastRowHeight, row);
    // The cap keeps a long pattern at a close zoom within what an int pixel width can hold.
    double width = std::min(static_cast<double>(pianoRollLengthTicks()) * scale, 16'000'000.0);
    if (activeRecordingRow())
        width += 50.0;
    const int viewWidth = viewport != nullptr ? viewport->getWidth() - 16 : 0;
    setSize(std::max({static_cast<int>(std::ceil(width)), viewWidth, 1}), 128 * row);
    // Another row height (the panel laid out at another size) keeps the top pitch in view.
    if (previous != row && previous > 0 && viewport != nullptr)
        viewport->setViewPosition(viewport->getViewPositionX(), viewport->getViewPositionY() / previous * row);
}

// Returns -1 when there is no position to show: nothing to edit, a count-in, or a recording on
// this track.
std::int64_t PianoRollView::patternPlayheadTick() const
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    if (currentClip() == nullptr || pattern == nullptr || track == nullptr || shell.isCountingIn()
        || activeRecordingRow())
        return -1;
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return velmora::desktop::patternPlayheadTick(shell.currentSong(), *track, *pattern, shell.selection().primaryClipId,
                                                 shell.enginePositionSeconds(), shell.transport().patternPlayback,
                                                 shell.patternPlaybackTempo());
}

} // namespace velmora::desktop
