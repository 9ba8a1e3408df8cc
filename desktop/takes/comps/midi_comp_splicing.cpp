/*
 * Builds the parts of a MIDI comp: a tick-ordered list of controller events, the controller state
 * at a seam, notes cut to a range, and the patterns and clips that hold the result. The functions
 * that scan an event list take the first match or stop at the first later tick, so the list must
 * stay sorted. emitCompExpression updates the running state with each event it writes, and
 * restoreControllerState emits the difference between that state and a target. On the song side,
 * replaceCompRange turns loose MIDI into clips, empties the range and rebuilds what lies outside
 * it. Refusals throw, sometimes after the song has changed, so the song passed in must be a copy
 * the caller can drop.
 */
#include "desktop/takes/comps/midi_comp_splicing.h"

#include <algorithm>

#include "model/automation/automation_evaluation.h"
#include "model/midi_regions.h"
#include "model/note_chance_seed.h"
#include "patterns/pattern_expansion.h"
#include "recording_rules/midi_take_keep.h"
#include "recording_rules/take_record_orders.h"
#include "recording_rules/unique_names.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora {

namespace {
void refuse(bool broken, const char* sentence)
{
    if (broken)
        throw RecordingStateError(sentence);
}

// A pedal value below 64 counts as up. All sound off (120), reset (121) and all notes off (123)
// end sustained notes whatever value they carry.
bool releasesSustain(const CompControllerEvent& event)
{
    return !event.isBend
        && ((event.number == 64 && event.value < 64) || event.number == 120 || event.number == 121
            || event.number == 123);
}

// Sustain in effect just before the tick, with the all-notes and reset messages releasing it.
bool sustainDownBefore(const std::vector<CompControllerEvent>& events, std::int64_t tick)
{
    int value = 0;
    for (const CompControllerEvent& event : events) {
        if (event.tick >= tick)
            break;
        if (event.isBend)
            continue;
        if (event.number == 120 || event.number == 121 || event.number == 123)
            value = 0;
        else if (event.number == 64)
            value = event.value;
    }
    return value >= 64;
}
} // namespace

// Bank select, data entry, RPN/NRPN selection and channel mode messages act according to what came
// before them. They are therefore kept as a sequence and replayed in order, where other
// controllers need only their last value.
bool isOrderedController(int number)
{
    return number == 0 || number == 6 || number == 32 || number == 38 || (number >= 96 && number <= 101)
        || (number >= 120 && number <= 127);
}

std::string instrumentOwnerId(const Track& track)
{
    return track.sharedKitOwnerId.empty() ? track.id : track.sharedKitOwnerId;
}

// At one tick the track's own controllers come before its automation, because they are added first
// and the sort is stable. When both set the same controller at the same tick, the automation value
// is the one that holds afterwards.
std::vector<CompControllerEvent> compControllerEvents(const Song& song, const std::string& trackId)
{
    const Track& track = requireArmedMidiTrack(song, trackId);
    std::vector<CompControllerEvent> events;
    for (const ControllerEvent& event : track.controllers)
        events.push_back({event.tick, event.controller, event.value, false});
    for (const AutomationMidiEvent& event : automationMidiEvents(song, trackId))
        events.push_back({event.tick, event.controller, event.value, event.pitchBend});
    std::stable_sort(events.begin(), events.end(), [](const CompControllerEvent& a, const CompControllerEvent& b) {
        // Bends go after controllers at the same tick, so a reset (121) there cannot undo a bend
        // written with it.
        return a.tick != b.tick ? a.tick < b.tick : (!a.isBend && b.isBend);
    });
    refuse(events.size() > compEventLimit, "Comp source expression exceeds the event limit.");
    return events;
}

// Gives 0 when nothing has set the controller. With the pedal at 127 from tick 0 and an all notes
// off at 480, asking at 480 gives 127 when exclusive and 0 when inclusive.
int controllerValueAt(const std::vector<CompControllerEvent>& events, std::int64_t tick, int number, bool inclusive)
{
    int value = 0;
    for (const CompControllerEvent& event : events) {
        if (event.tick > tick || (!inclusive && event.tick == tick))
            break;
        if (event.isBend)
            continue;
        // The reset is applied before the number is compared, so a query for 121 itself still
        // returns the recorded value.
        if (event.number == 121 || (number == 64 && (event.number == 120 || event.number == 123)))
            value = 0;
        if (event.number == number)
            value = event.value;
    }
    return value;
}

// Replays one event into the state. An absent entry in values means the controller's value is
// unknown, which is different from a known 0.
void applyControllerEvent(ControllerState& state, const CompControllerEvent& event)
{
    if (event.isBend) {
        state.bend = event.value;
        return;
    }
    const bool ordered = isOrderedController(event.number);
    if (ordered)
        state.ordered.emplace_back(event.number, event.value);
    if (event.number == 120 || event.number == 123)
        state.values[64] = 0;
    if (event.number == 121) {
        // After a reset only the three pedals and the bend centre (8192) are taken as known; all
        // other values become unknown. The ordered history is not cleared and already contains
        // this 121.
        state.values.clear();
        state.values = {{64, 0}, {66, 0}, {69, 0}};
        state.bend = 8192;
        return;
    }
    if (!ordered)
        state.values[event.number] = event.value;
}

// Events on the tick itself are left out, so the result is the state on arrival at a seam.
ControllerState controllerStateBefore(const std::vector<CompControllerEvent>& events, std::int64_t tick)
{
    ControllerState state;
    for (const CompControllerEvent& event : events) {
        if (event.tick >= tick)
            break;
        applyControllerEvent(state, event);
    }
    return state;
}

void emitCompExpression(CompExpression& expression, std::int64_t tick, int number, int value, bool isBend)
{
    // Checked before adding, so controllers and bends together can reach the limit but not pass
    // it.
    refuse(expression.controllers.size() + expression.bends.size() > compEventLimit - 1,
           "Comp expression exceeds the project event limit.");
    if (isBend) {
        AutomationPoint point;
        point.tick = tick;
        // Maps the 14-bit range 0 to 16383 onto -1.0 to 1.0. The centre 8192 gives about 0.00006,
        // not exactly 0.
        point.value = static_cast<double>(value) / 8191.5 - 1.0;
        point.curve = static_cast<std::int32_t>(AutomationCurve::Hold);
        // Only the last point is compared, so bends must be emitted in ascending tick order to
        // keep one point per tick.
        if (!expression.bends.empty() && expression.bends.back().tick == tick)
            expression.bends.back() = point;
        else
            expression.bends.push_back(point);
    } else {
        ControllerEvent event;
        event.tick = tick;
        event.controller = number;
        event.value = value;
        expression.controllers.push_back(event);
    }
    // The state keeps the raw integer, so later comparisons with a target bend are not affected by
    // the conversion to a double.
    applyControllerEvent(expression.state, {tick, number, value, isBend});
}

// Brings the output from its running state to the target with as few events as possible.
// Controllers listed in seeds are not written here. The order matters: replaying a 121 from the
// ordered history clears values and centres the bend, so both are restored after it.
void restoreControllerState(CompExpression& expression, const ControllerState& target, std::int64_t tick,
                            const std::set<int>& seeds, bool checkSeeds, bool checkOrdered)
{
    if (checkOrdered) {
        // Ordered messages already sent cannot be taken back, so the output's history must be the
        // beginning of the target's. If the output holds (101,0), (100,0) and the target holds
        // (101,0), (100,0), (6,2), only (6,2) is sent.
        const auto& have = expression.state.ordered;
        const bool prefix =
            have.size() <= target.ordered.size() && std::equal(have.begin(), have.end(), target.ordered.begin());
        refuse(!prefix,
               "This splice needs an unknown RPN/NRPN, bank, relative-controller or reset state. Keep the "
               "current comp and recover the original takes.");
        // Copied before the loop, because each emit appends to the history that have refers to.
        const std::vector<std::pair<int, int>> remaining(target.ordered.begin() + static_cast<long>(have.size()),
                                                         target.ordered.end());
        for (const auto& [number, value] : remaining)
            emitCompExpression(expression, tick, number, value, false);
    }
    // A controller the output has set but the target knows nothing about would keep its old value
    // past the seam. No correct value can be sent for it, so the splice is refused unless a seed
    // covers it.
    if (checkSeeds)
        for (const auto& [number, value] : expression.state.values)
            refuse(!target.values.contains(number) && !seeds.contains(number),
                   "This splice cannot restore an unrecorded controller value. Choose a boundary with a recorded "
                   "controller seed.");
    for (const auto& [number, value] : target.values) {
        if (seeds.contains(number))
            continue;
        const auto have = expression.state.values.find(number);
        if (have == expression.state.values.end() || have->second != value)
            emitCompExpression(expression, tick, number, value, false);
    }
    if (target.bend != expression.state.bend)
        emitCompExpression(expression, tick, 0, target.bend, true);
}

// Finds where a repeat spanning t to o is cut short by all sound off or all notes off. A message
// exactly at t does not cut it.
std::int64_t repeatSoundingEnd(const std::vector<CompControllerEvent>& events, std::int64_t t, std::int64_t o)
{
    for (const CompControllerEvent& event : events)
        if (!event.isBend && (event.number == 120 || event.number == 123) && event.tick > t && event.tick < o)
            return event.tick;
    return o;
}

std::int64_t sustainReleaseTick(const std::vector<CompControllerEvent>& events, std::int64_t from, std::int64_t none)
{
    for (const CompControllerEvent& event : events)
        if (event.tick >= from && releasesSustain(event))
            return event.tick;
    return none;
}

// Expands each note into its repeats, cuts them to srcStart up to but not including srcEnd, and
// moves them so that srcStart lands on destStart. Results are appended to out. An empty event list
// turns off message cuts, pedal voices and the pedal refusal.
void spliceSourceNotes(const Song& source, const Track& track, const std::vector<CompControllerEvent>& events,
                       std::int64_t srcStart, std::int64_t srcEnd, std::int64_t destStart, std::vector<Note>& out,
                       const std::string& clipFilter, bool heldVoices)
{
    const bool held = heldVoices && !events.empty();
    for (const Note& note : track.notes) {
        if (!clipFilter.empty() && note.regionId != clipFilter)
            continue;
        // Limits the repeats to one per tick, so none has zero length: a note of 3 ticks with 8
        // ratchets gives 3 repeats. A length or ratchet count of zero or less is refused.
        const std::int64_t r = std::min<std::int64_t>(note.lengthTicks, note.ratchets);
        refuse(r <= 0, "A comp source note has an invalid repeat count.");
        for (std::int64_t h = 0; h < r; ++h) {
            // Multiplying before dividing leaves no gaps or overlaps: 100 ticks in 3 repeats gives
            // 0 to 33, 33 to 66 and 66 to 100.
            const std::int64_t t = note.startTick + h * note.lengthTicks / r;
            const std::int64_t o = note.startTick + note.lengthTicks * (h + 1) / r;
            const std::int64_t e = repeatSoundingEnd(events, t, o);
            std::int64_t u = std::max(srcStart, t);
            std::int64_t v = std::min(e, srcEnd);
            bool voice = false;
            // Handles a repeat that ended before the range but still sounds through the sustain
            // pedal. With a repeat from 0 to 480, the pedal down from 240 to 1200 and srcStart at
            // 960, a one-tick note is placed at 960. A release at 960 or earlier gives no note,
            // and neither does a 120 or 123 that itself ended the repeat.
            if (held && t < srcStart && e <= srcStart && sustainDownBefore(events, e)) {
                if (sustainReleaseTick(events, e, srcEnd) > srcStart) {
                    voice = true;
                    u = srcStart;
                    v = std::min(srcStart + 1, srcEnd);
                }
            }
            if (u >= v)
                continue;
            // A repeat begun before the seam may also depend on sostenuto (66) or Hold 2 (69).
            // Which voices those pedals caught is not rebuilt here, so any nonzero value on
            // arrival is refused. Repeats starting inside the range are unaffected.
            if (held && t < srcStart) {
                int sostenuto = 0;
                int hold = 0;
                for (const CompControllerEvent& event : events) {
                    if (event.tick >= srcStart)
                        break;
                    if (event.isBend)
                        continue;
                    if (event.number == 121)
                        sostenuto = hold = 0;
                    else if (event.number == 66)
                        sostenuto = event.value;
                    else if (event.number == 69)
                        hold = event.value;
                }
                refuse(sostenuto != 0 || hold != 0,
                       "This splice needs unavailable sostenuto or Hold 2 voice state. "
                       "Choose a released-pedal boundary.");
            }
            refuse(out.size() > compEventLimit - 1, "Comp notes exceed the project event limit.");
            Note part;
            part.startTick = u + destStart - srcStart;
            part.lengthTicks = v - u;
            part.pitch = note.pitch;
            part.velocity = note.velocity;
            part.locked = note.locked;
            part.probability = note.probability;
            // A carried voice must sound right at the seam, so it takes no swing delay.
            part.swingDelayTicks = voice ? 0 : note.swingDelayTicks;
            // Each repeat is now a note of its own; keeping the source count would repeat it
            // again.
            part.ratchets = 1;
            // Computed from the source note and track, not from the cut part, so all parts of one
            // note get the same arguments.
            part.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(source, track, note));
            out.push_back(std::move(part));
        }
    }
}

// Takes the last meter at or before start as tick 0, which relies on song.meters being in tick
// order. With meters at 0 and 3840, a range from 1920 of length 3840 gets points at 0 and 1920.
std::vector<MeterPoint> patternMeterForRange(const Song& song, std::int64_t start, std::int64_t length)
{
    std::vector<MeterPoint> meters;
    MeterPoint first; // 4/4 where the song names none
    for (const MeterPoint& point : song.meters)
        if (point.tick <= start)
            first = point;
    first.tick = 0;
    meters.push_back(first);
    for (const MeterPoint& point : song.meters)
        if (point.tick > start && point.tick < start + length) {
            MeterPoint inside = point;
            inside.tick -= start;
            meters.push_back(inside);
        }
    return meters;
}

// Expects notes and controllers in song ticks and makes them relative to the pattern. The track's
// own note and controller lists are not touched; the returned clip is a copy of the one stored.
MidiClip createCompPatternClip(Song& song, const std::string& destination, std::int64_t start, std::int64_t length,
                               const std::string& name, std::vector<Note> notes,
                               std::vector<ControllerEvent> controllers, std::set<std::string>& used)
{
    Track* track = song.findTrack(destination);
    refuse(track == nullptr, "A comp destination was removed.");
    MidiPattern pattern;
    pattern.id = makeUniqueName("comp-pattern-", used);
    pattern.name = name;
    pattern.lengthTicks = length;
    pattern.revision = 0;
    pattern.meters = patternMeterForRange(song, start, length);
    for (Note& note : notes) {
        note.startTick -= start;
        // The region id names the clip the note came from, which no longer applies in the new
        // pattern.
        note.regionId.clear();
    }
    for (ControllerEvent& event : controllers) {
        event.tick -= start;
        event.regionId.clear();
    }
    // Named in their order of arrival, then sorted: events that tie keep ascending numbers.
    for (std::size_t i = 0; i < notes.size(); ++i)
        notes[i].id = "note-" + std::to_string(i + 1);
    for (std::size_t i = 0; i < controllers.size(); ++i)
        controllers[i].id = "cc-" + std::to_string(i + 1);
    orderCompNotes(notes);
    orderControllerEvents(controllers);
    pattern.notes = std::move(notes);
    pattern.controllers = std::move(controllers);

    MidiClip clip;
    clip.id = makeUniqueName("comp-clip-", used);
    clip.patternId = pattern.id;
    clip.startTick = start;
    clip.lengthTicks = length;
    clip.placementName = name;
    song.patterns.push_back(std::move(pattern));
    track->midiClips.push_back(clip);
    return clip;
}

// Does nothing when the track already has clips or has no content. Otherwise each region becomes
// one pattern and clip.
void migrateLooseMidiToPatterns(Song& song, const std::string& trackId, std::set<std::string>& used)
{
    const std::int32_t index = song.trackIndex(trackId);
    refuse(index < 0, "A comp destination was removed.");
    // A copy, because the regions refer to notes and controllers by index and the lists in the
    // song are cleared before those indices are used.
    const Track track = song.tracks[static_cast<std::size_t>(index)];
    if (!track.midiClips.empty() || (track.notes.empty() && track.controllers.empty() && track.phrases.empty()))
        return;
    const std::vector<MidiRegion> regions = trackMidiRegions(song, index);
    Track& target = song.tracks[static_cast<std::size_t>(index)];
    target.notes.clear();
    target.controllers.clear();
    target.phrases.clear();
    for (const MidiRegion& region : regions) {
        std::vector<Note> notes;
        for (const std::uint64_t i : region.noteIndices) {
            Note note = track.notes.at(i);
            // A note without a stored seed gets the one computed from its old track and id, before
            // createCompPatternClip renames it.
            if (note.chanceSeed == 0)
                note.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(song, track, note));
            notes.push_back(std::move(note));
        }
        std::vector<ControllerEvent> controllers;
        for (const std::uint64_t i : region.controllerIndices)
            controllers.push_back(track.controllers.at(i));
        createCompPatternClip(song, trackId, region.start, region.length,
                              region.name.empty() ? track.name : region.name, std::move(notes), std::move(controllers),
                              used);
    }
    // replaceCompRange reads the track's notes right after this and matches them to clips by
    // region id, so the expansion must come after the last clip is made.
    expandPatterns(song);
}

// Clears a up to but not including b. On return the destination's notes, controllers and phrases
// are empty and its clips hold the music; expandPatterns has not been run on the new clips.
void replaceCompRange(Song& song, const std::string& destination, std::int64_t a, std::int64_t b, int refuseOverlaps,
                      const std::set<std::string>& previousClips, std::set<std::string>& used)
{
    migrateLooseMidiToPatterns(song, destination, used);
    Track* track = song.findTrack(destination);
    refuse(track == nullptr, "A comp destination was removed.");
    // The pieces are cut from this copy, since the track's own lists are emptied before the
    // rebuilding starts.
    const Track performance = *track;
    struct Piece {
        MidiClip clip;
        std::int64_t start;
        std::int64_t end;
    };
    std::vector<Piece> pieces;
    std::vector<MidiClip> kept;
    for (const MidiClip& clip : performance.midiClips) {
        const std::int64_t clipEnd = clip.startTick + clip.lengthTicks;
        // A clip that only touches the range is kept unchanged: one ending at 960 stays when a is
        // 960.
        if (!(clip.startTick < b && clipEnd > a)) {
            kept.push_back(clip);
            continue;
        }
        refuse(clip.locked, "Unlock the MIDI placement before replacing its comp range.");
        // A locked note blocks the edit only if it reaches into the range; one elsewhere in the
        // same clip does not.
        for (const Note& note : performance.notes)
            refuse(note.locked && note.regionId == clip.id && note.startTick < b
                       && note.startTick + note.lengthTicks > a,
                   "Unlock the source note before replacing its comp range.");
        refuse(refuseOverlaps != 0 && !previousClips.contains(clip.id),
               "The comp overlaps existing MIDI. Choose Replace range or move the existing passage.");
        // Both sides can apply: a clip from 0 to 3840 with a range of 960 to 1920 leaves 0 to 960
        // and 1920 to 3840. A clip wholly inside the range leaves nothing.
        if (clip.startTick < a)
            pieces.push_back({clip, clip.startTick, a});
        if (clipEnd > b)
            pieces.push_back({clip, b, clipEnd});
    }
    track->midiClips = std::move(kept);
    track->notes.clear();
    track->controllers.clear();
    track->phrases.clear();

    for (const Piece& piece : pieces) {
        const MidiClip& clip = piece.clip;
        // A muted clip keeps its pattern and only its window moves. If it starts at 0 with offset
        // 0 and b is 1920, the right part starts at 1920 with offset 1920.
        if (clip.muted) {
            MidiClip part = clip;
            part.id = makeUniqueName("comp-outside-", used);
            part.sourceOffsetTicks += piece.start - clip.startTick;
            part.startTick = piece.start;
            part.lengthTicks = piece.end - piece.start;
            song.findTrack(destination)->midiClips.push_back(part);
            continue;
        }
        std::vector<Note> notes;
        // Source and destination start are equal, so ticks stay in song time as
        // createCompPatternClip expects. A note from 1800 to 2000 crossing b at 1920 is kept as
        // 1920 to 2000.
        spliceSourceNotes(song, performance, {}, piece.start, piece.end, piece.start, notes, clip.id, false);
        const std::int64_t clipEnd = clip.startTick + clip.lengthTicks;
        std::vector<ControllerEvent> controllers;
        // An event exactly on the clip's end is kept only by the piece that reaches that end. At a
        // cut made by a, the event on the cut belongs to the replaced range and is dropped.
        for (const ControllerEvent& event : performance.controllers)
            if (event.regionId == clip.id && event.tick >= piece.start
                && (event.tick < piece.end || (piece.end == clipEnd && event.tick == clipEnd)))
                controllers.push_back(event);
        std::string name = clip.placementName;
        if (name.empty())
            if (const MidiPattern* pattern = song.findPattern(clip.patternId))
                name = pattern->name;
        createCompPatternClip(song, destination, piece.start, piece.end - piece.start,
                              name.empty() ? "Retained MIDI passage" : name, std::move(notes), std::move(controllers),
                              used);
    }
}

} // namespace velmora
