/*
 * Turns edits of notes and controller events into changed patterns, working on a copy of the song
 * that applyPatternEdit then checks, expands and commits. setPatternNotes swaps in whole source
 * lists. drawPatternNotes runs expansion backwards: carryTrack gives each drawn item a clip,
 * compares old and new performance clip by clip, and lets carryNotes and carryControllers write
 * the differences into a working pattern. The edited patterns are gathered across tracks by
 * pattern identity and enter the song copy only after the last track, so linked placements are
 * read against the same source.
 */
#include "patterns/pattern_drawing.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

constexpr auto maxRevision = std::numeric_limits<std::uint64_t>::max();

// The clip that owns a tick: the latest-starting clip whose range holds it; among
// equal starts the one latest in the track's list.
MidiClip* clipAt(Track& track, std::int64_t tick)
{
    MidiClip* found = nullptr;
    for (auto& clip : track.midiClips)
        if (clip.startTick <= tick && tick < clip.startTick + clip.lengthTicks
            && (!found || clip.startTick >= found->startTick))
            found = &clip;
    return found;
}

// Maps a performance tick of one placement back to the pattern tick it came from.
std::int64_t sourceTick(const MidiClip& clip, std::int64_t patternLength, std::int64_t tick)
{
    // Undoes the shift that playCycle adds. With a clip at 7680, offset 480 and a looping pattern
    // of 1920, tick 9600 gives 2400, which wraps to 480.
    const std::int64_t t = tick + clip.sourceOffsetTicks - clip.startTick;
    return clip.looping ? floorMod(t, patternLength) : t;
}

Note mapBack(const MidiClip& clip, std::int64_t patternLength, const Note& performed)
{
    Note note = performed;
    note.startTick = sourceTick(clip, patternLength, performed.startTick);
    // Expansion added the transpose, so it comes off again: 72 performed under a transpose of 12
    // is 60 in the pattern. The length stays as performed, and carryNotes corrects it.
    note.pitch = performed.pitch - clip.transpose;
    note.regionId.clear();
    return note;
}

ControllerEvent mapBack(const MidiClip& clip, std::int64_t patternLength, const ControllerEvent& performed)
{
    ControllerEvent event = performed;
    event.tick = sourceTick(clip, patternLength, performed.tick);
    event.regionId.clear();
    return event;
}

// Items keep their list order inside a group. carryTrack compares groups by position, so a mere
// reordering counts as a change.
template <class Item>
std::unordered_map<std::string, std::vector<Item>> groupByClip(const std::vector<Item>& items)
{
    std::unordered_map<std::string, std::vector<Item>> groups;
    for (const auto& item : items)
        groups[item.regionId].push_back(item);
    return groups;
}

template <class Item>
const std::vector<Item>& groupOf(const std::unordered_map<std::string, std::vector<Item>>& groups,
                                 const std::string& clipId)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<Item> none;
    const auto found = groups.find(clipId);
    return found == groups.end() ? none : found->second;
}

template <class Item>
std::vector<Item> withIdentity(const std::vector<Item>& items, const std::string& id)
{
    std::vector<Item> result;
    for (const auto& item : items)
        if (item.id == id)
            result.push_back(item);
    return result;
}

template <class Item>
bool identitiesClean(const std::vector<Item>& items)
{
    std::unordered_set<std::string_view> seen;
    for (const auto& item : items)
        if (item.id.empty() || !seen.insert(item.id).second)
            return false;
    return true;
}

template <class Item>
void removeWithIdentity(std::vector<Item>& items, const std::string& id)
{
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; }),
                items.end());
}

// Carries the changed performance notes of one placement back into its working pattern.
void carryNotes(const MidiClip& clip, const MidiPattern& source, MidiPattern& working, const std::vector<Note>& before,
                const std::vector<Note>& after)
{
    const std::int64_t length = source.lengthTicks;
    const bool clean = identitiesClean(source.notes.items());
    std::vector<std::string> removed;
    std::vector<Note> newForms;
    for (const Note& r : source.notes) {
        // S holds what this source note sounded as in the placement before the edit, U what it
        // sounds as now; a loop gives one entry per cycle that plays it. An empty S means the
        // clip's window never played the note, so the edit says nothing about it.
        const auto S = withIdentity(before, r.id);
        const auto U = withIdentity(after, r.id);
        if (S.empty() || S == U)
            continue;
        if (r.locked)
            refuse("This edit would change a locked pattern note.");
        // Deleting one of three repeats leaves 2 against 3 and is refused, since the single source
        // note cannot be absent from one cycle only. Deleting all three leaves U empty and removes
        // the source note.
        if (clip.looping && !U.empty() && U.size() != S.size())
            refuse("Edit repeated notes in Pattern mode, or make a separate variation first.");
        // With unique identities no removal can hit another source note, so removals and new forms
        // wait until the loop is done. Otherwise each note is replaced at once.
        if (clean)
            removed.push_back(r.id);
        else
            removeWithIdentity(working.notes.edit(), r.id);
        if (U.empty())
            continue;
        const Note first = mapBack(clip, length, U.front());
        Note n = first;
        // An edge that did not move keeps the source's full extent, also where the
        // placement's window cut the note.
        const bool startKept = n.startTick == mapBack(clip, length, S.front()).startTick;
        // Example: a source note at 0 of length 960, in an unlooped clip at 0 with offset 480,
        // performs at 0 with length 480. Stretched to 720 it maps back to start 480, and the new
        // length is 480 + 720 - 0 = 1200 from the restored start 0. If the start moved and the
        // length changed too, the performed length stands.
        if (U.front().lengthTicks == S.front().lengthTicks)
            n.lengthTicks = r.lengthTicks;
        else if (startKept)
            // The new end is where the performance puts it; measured from the restored
            // start, so the part the window cut off stays part of the note.
            n.lengthTicks = first.startTick + first.lengthTicks - r.startTick;
        if (startKept)
            n.startTick = r.startTick;
        // The first instance supplied the new form, so the others must map to the same start,
        // pitch and velocity and have the same performed length.
        for (std::size_t i = 1; i < U.size(); ++i) {
            const Note other = mapBack(clip, length, U[i]);
            if (other.startTick != first.startTick || U[i].lengthTicks != U.front().lengthTicks
                || other.pitch != n.pitch || other.velocity != n.velocity)
                refuse("Repeated instances contain conflicting note edits. Edit the source in Pattern mode.");
        }
        if (clean)
            newForms.push_back(std::move(n));
        else
            working.notes.push_back(std::move(n));
    }
    // Must come before the new forms go in: they carry the same identities and would be removed as
    // well.
    for (const auto& id : removed)
        removeWithIdentity(working.notes.edit(), id);
    for (auto& n : newForms)
        working.notes.push_back(std::move(n));

    std::unordered_set<std::string_view> sourceIds;
    for (const auto& note : source.notes)
        sourceIds.insert(note.id);
    // What is left has no identity or one this pattern does not know, so it is a new note. Its
    // identity is cleared for normalizePatternSource to assign a fresh one.
    for (const Note& performed : after) {
        if (!performed.id.empty() && sourceIds.count(performed.id))
            continue;
        Note added = mapBack(clip, length, performed);
        added.id.clear();
        working.notes.push_back(std::move(added));
    }
}

// The same for controller events, without the lock and loop-count rules.
void carryControllers(const MidiClip& clip, const MidiPattern& source, MidiPattern& working,
                      const std::vector<ControllerEvent>& before, const std::vector<ControllerEvent>& after)
{
    const std::int64_t length = source.lengthTicks;
    const bool clean = identitiesClean(source.controllers.items());
    std::vector<std::string> removed;
    std::vector<ControllerEvent> newForms;
    for (const ControllerEvent& r : source.controllers) {
        const auto S = withIdentity(before, r.id);
        const auto U = withIdentity(after, r.id);
        if (S.empty() || S == U)
            continue;
        if (clean)
            removed.push_back(r.id);
        else
            removeWithIdentity(working.controllers.edit(), r.id);
        if (U.empty())
            continue;
        ControllerEvent e = mapBack(clip, length, U.front());
        // An event from before the window is performed at the window's start. For a source tick of
        // 0 and an offset of 480, changing only the value would otherwise shift the event to 480.
        if (U.front().tick == S.front().tick)
            e.tick = r.tick;
        // Only controller and value have to agree; the position comes from the first instance.
        for (std::size_t i = 1; i < U.size(); ++i)
            if (U[i].controller != U.front().controller || U[i].value != U.front().value)
                refuse("Repeated controller events contain conflicting edits.");
        if (clean)
            newForms.push_back(std::move(e));
        else
            working.controllers.push_back(std::move(e));
    }
    for (const auto& id : removed)
        removeWithIdentity(working.controllers.edit(), id);
    for (auto& e : newForms)
        working.controllers.push_back(std::move(e));

    std::unordered_set<std::string_view> sourceIds;
    for (const auto& event : source.controllers)
        sourceIds.insert(event.id);
    for (const ControllerEvent& performed : after) {
        if (performed.id.empty()) {
            // Expansion's own pedal releases come back unchanged: they are not new.
            const bool expansionsOwn = std::any_of(
                before.begin(), before.end(), [&](const ControllerEvent& b) { return b.id.empty() && b == performed; });
            if (expansionsOwn)
                continue;
        } else if (sourceIds.count(performed.id)) {
            continue;
        }
        ControllerEvent added = mapBack(clip, length, performed);
        added.id.clear();
        working.controllers.push_back(std::move(added));
    }
}

// Patterns and the clips of tracks present in both songs must be equal, because performances can
// be mapped back only through the placements that produced them. A song that had no patterns
// before also gives false.
bool onlyPerformancesChanged(const Song& edited, const Song& before)
{
    if (before.patterns.empty() || edited.patterns != before.patterns)
        return false;
    for (const auto& track : edited.tracks) {
        const Track* old = before.findTrack(track.id);
        if (old && old->midiClips != track.midiClips)
            return false;
    }
    return true;
}

// Gives a note drawn where no placement is a four-bar pattern and placement of its own.
MidiClip& placeDrawnNote(Song& work, Track& track, std::int64_t start)
{
    const std::int64_t songLength = work.lengthTicks();
    if (start < 0 || start >= songLength)
        refuse("Draw notes inside the arrangement.");
    const std::int32_t bar = work.barAtTick(start);
    // Blocks are aligned to multiples of four: bar 6 gives 6 - 2 = 4, so the block runs from bar 4
    // up to bar 8, or to the song's end if that comes first.
    const std::int32_t blockBar = bar - bar % 4;
    const std::int64_t blockStart = work.tickAtBar(blockBar);
    const std::int64_t blockEnd = std::min(work.tickAtBar(blockBar + 4), songLength);

    MidiPattern pattern;
    pattern.id = makeTimedIdentity("pattern");
    pattern.name = track.name + " pattern";
    pattern.lengthTicks = blockEnd - blockStart;
    pattern.meters = patternMeterWindow(work, blockStart, blockEnd - blockStart);

    MidiClip clip;
    clip.id = makeTimedIdentity("clip");
    clip.patternId = pattern.id;
    clip.startTick = blockStart;
    clip.lengthTicks = blockEnd - blockStart;
    work.patterns.push_back(std::move(pattern));
    track.midiClips.push_back(std::move(clip));
    // The reference holds only until the clip list grows again; carryTrack copies the identity out
    // at once.
    return track.midiClips.back();
}

void carryTrack(Song& work, Track& track, const Track& old, std::map<std::string, MidiPattern>& edited)
{
    // Phrases are rebuilt from the clips at each expansion, so a change to them has no place in a
    // pattern.
    if (track.phrases != old.phrases)
        refuse("This operation changes legacy phrase structure. Use the pattern clip tools for linked patterns.");

    // An empty regionId marks a note as drawn. Clips made here join the list that clipAt searches,
    // so a second note in the same gap finds the first one's clip.
    for (auto& note : track.notes) {
        if (!note.regionId.empty())
            continue;
        MidiClip* clip = clipAt(track, note.startTick);
        note.regionId = clip ? clip->id : placeDrawnNote(work, track, note.startTick).id;
    }
    const std::int64_t songLength = work.lengthTicks();
    for (auto& event : track.controllers) {
        if (!event.regionId.empty())
            continue;
        // Clip ranges exclude their end, so an event exactly at the song's end is looked up one
        // tick earlier, where the last clip still holds it.
        const MidiClip* clip = clipAt(track, event.tick == songLength ? event.tick - 1 : event.tick);
        if (!clip)
            refuse("Draw controller automation inside an existing pattern.");
        event.regionId = clip->id;
    }

    // Grouping has to follow the two loops above, which fill in the clip identities it uses as
    // keys.
    const auto notesAfter = groupByClip(track.notes.items());
    const auto notesBefore = groupByClip(old.notes.items());
    const auto eventsAfter = groupByClip(track.controllers.items());
    const auto eventsBefore = groupByClip(old.controllers.items());
    for (const auto& clip : track.midiClips) {
        const auto& noteBefore = groupOf(notesBefore, clip.id);
        const auto& noteAfter = groupOf(notesAfter, clip.id);
        const auto& eventBefore = groupOf(eventsBefore, clip.id);
        const auto& eventAfter = groupOf(eventsAfter, clip.id);
        const bool notesChanged = noteBefore != noteAfter;
        const bool eventsChanged = eventBefore != eventAfter;
        if (!notesChanged && !eventsChanged)
            continue;
        // The source stays as it was while the working copy changes. The reference is good through
        // this pass because new patterns were added only in the note loop above.
        const MidiPattern& source = work.requirePattern(clip.patternId);
        MidiPattern working = source;
        if (notesChanged)
            carryNotes(clip, source, working, noteBefore, noteAfter);
        if (eventsChanged)
            carryControllers(clip, source, working, eventBefore, eventAfter);
        normalizePatternSource(working);
        // The map is shared by all tracks, so linked placements meet here even across tracks. The
        // first edited one sets the result and later ones must equal it; an unedited placement was
        // skipped above and raises no conflict.
        const auto stored = edited.find(source.id);
        if (stored == edited.end())
            edited.emplace(source.id, std::move(working));
        else if (!(stored->second == working))
            refuse("Two linked placements were edited differently. Make one unique before applying this edit.");
    }

    // A note naming an unknown clip was never visited by the loop above and would vanish at the
    // next expansion, so the edit is refused instead.
    std::unordered_set<std::string_view> clipIds;
    for (const auto& clip : track.midiClips)
        clipIds.insert(clip.id);
    for (const auto& note : track.notes)
        if (!clipIds.count(note.regionId))
            refuse("This MIDI edit references a missing clip.");
}

} // namespace

void setPatternNotes(Song& song, const std::string& patternId, std::uint64_t expectedRevision, std::vector<Note> notes,
                     std::vector<ControllerEvent> controllers, std::int64_t newLengthTicks)
{
    Song work = song;
    MidiPattern& old = work.requirePattern(patternId);
    if (old.revision != expectedRevision)
        refuse("The MIDI pattern changed while this edit was being prepared. Try again.");
    work.requirePatternPlacementsEditable(patternId);
    // Equality covers the whole note, so a locked note that was moved or altered counts as
    // missing. The check needs the incoming list before it is moved away below.
    for (const auto& note : old.notes)
        if (note.locked && std::find(notes.begin(), notes.end(), note) == notes.end())
            refuse("This edit would change a locked source note.");

    MidiPattern changed = old;
    changed.notes = std::move(notes);
    changed.controllers = std::move(controllers);
    changed.lengthTicks = newLengthTicks < 0 ? old.lengthTicks : newLengthTicks;
    auto& meters = changed.meters;
    // A point exactly at the new end goes too: shortening to 3840 drops a change at 3840.
    meters.erase(std::remove_if(meters.begin(), meters.end(),
                                [&](const MeterPoint& point) { return point.tick >= changed.lengthTicks; }),
                 meters.end());
    normalizePatternSource(changed);
    // Compared while the revision is still the old one, so only content decides. An edit without
    // effect passes even at the revision limit.
    if (changed == old)
        return;
    if (old.revision == maxRevision)
        refuse("Pattern revision limit reached.");
    // Each committed change must alter the revision, or an editor holding older lists would pass
    // the check above. Hence the refusal at the maximum, where adding 1 would wrap to 0.
    changed.revision = old.revision + 1;
    old = std::move(changed);
    applyPatternEdit(song, std::move(work));
}

void drawPatternNotes(Song& song, const Song& before)
{
    if (!onlyPerformancesChanged(song, before))
        return;
    Song work = song;
    std::map<std::string, MidiPattern> edited;
    for (auto& track : work.tracks) {
        const Track* old = before.findTrack(track.id);
        // Tracks without clips own their notes directly, so their edits stay as they are in the
        // copy.
        if (!old || track.midiClips.empty())
            continue;
        if (track.notes == old->notes && track.controllers == old->controllers)
            continue;
        carryTrack(work, track, *old, edited);
    }
    // Runs after every track was carried. A pattern moves up by one revision however many
    // placements or tracks were edited.
    for (auto& [id, pattern] : edited) {
        work.requirePatternPlacementsEditable(id);
        MidiPattern& current = work.requirePattern(id);
        if (current.revision == maxRevision)
            refuse("Pattern revision limit reached.");
        pattern.revision = current.revision + 1;
        current = std::move(pattern);
    }
    // Expansion inside this call replaces the drawn performances with ones played from the
    // patterns, so linked placements pick up the edit too.
    applyPatternEdit(song, std::move(work));
}

} // namespace velmora
