/*
 * Places a recorded take into a song as a new pattern with one clip, plus an automation lane if
 * pitch was bent. applyMidiTake builds these parts, while keepRecordedMidiTake decides whether the
 * song may take them. Both work on a copy and assign it to the caller's song as their last change,
 * so a refusal at any point leaves that song as it was. Recorded times arrive in arrangement
 * ticks; notes and controllers become relative to the pattern, bends stay as they are.
 */
#include "recording_rules/midi_take_keep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "model/timing/meter_map.h"
#include "patterns/kit_mix_expansion.h"
#include "patterns/pattern_expansion.h"
#include "project_format/project_size_limit.h"
#include "recording_rules/midi_take_context.h"
#include "recording_rules/take_record_orders.h"
#include "recording_rules/track_links.h"
#include "recording_rules/unique_names.h"

namespace velmora {

namespace {

constexpr std::size_t eventLimit = 1'000'000;
constexpr std::int32_t pitchBendTarget = 5;
constexpr std::int32_t controllerTarget = 4;

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// These are the MIDI sustain, sostenuto and hold 2 pedals, the ones that can keep a note sounding
// after its key is released.
bool isPedal(std::int32_t controller)
{
    return controller == 64 || controller == 66 || controller == 69;
}

// Both ranges exclude their end, so ranges that merely touch do not overlap: 0 to 480 and 480 to
// 960 gives false.
bool overlaps(std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to)
{
    return from < end && start < to;
}

// Checks the take and returns the pattern length: from the start to the bar line after
// the bar of the last event, cut at the arrangement end.
std::int64_t checkedPatternLength(const Song& song, const std::vector<Note>& notes,
                                  const std::vector<ControllerEvent>& controllers,
                                  const std::vector<AutomationPoint>& pitchBends, std::int64_t start)
{
    const std::int64_t length = song.lengthTicks();
    if (start < 0 || start >= length)
        refuse("The MIDI take must start inside its arrangement.");
    if (notes.empty() && controllers.empty() && pitchBends.empty())
        refuse("The MIDI take contains no recorded events.");
    // Notes and controllers share the limit, while bends have one of their own: 600,000 notes with
    // 400,001 controllers are refused.
    if (notes.size() > eventLimit || notes.size() + controllers.size() > eventLimit)
        refuse("The MIDI take exceeds the project event limit.");
    if (pitchBends.size() > eventLimit)
        refuse("The MIDI take exceeds the pitch-bend event limit.");
    std::int64_t end = start + 1;
    for (const Note& note : notes) {
        // The length is compared with the room left after the start, which avoids adding two large
        // numbers. A note must begin before the arrangement end and may finish exactly on it.
        if (note.startTick < start || note.startTick >= length || note.lengthTicks < 1
            || note.lengthTicks > length - note.startTick)
            refuse("A recorded note lies outside the take's arrangement.");
        end = std::max(end, note.startTick + note.lengthTicks);
    }
    for (const ControllerEvent& event : controllers) {
        // Unlike a note, a controller or bend may sit exactly on the arrangement end, such as a
        // release captured at the stop. The clamp below then keeps the end inside the arrangement.
        if (event.tick < start || event.tick > length)
            refuse("A recorded controller lies outside the take's arrangement.");
        end = std::max(end, std::min(event.tick + 1, length));
    }
    for (const AutomationPoint& bend : pitchBends) {
        const double v = bend.value;
        // Bends are still raw 14-bit MIDI values here, whole numbers from 0 to 16383. They are
        // scaled only when the lane is built.
        if (bend.tick < start || bend.tick > length || !std::isfinite(v) || v < 0.0 || v > 16383.0
            || v != std::floor(v))
            refuse("A recorded pitch bend is outside the valid take range.");
        end = std::max(end, std::min(bend.tick + 1, length));
    }
    const MeterMap& meters = song.meterMap();
    // The end is exclusive, so the last used tick is one before it. In bars of 3840 ticks, a take
    // from 960 whose last note ends at 3840 gives tick 3839, still in the first bar, and a length
    // of 3840 - 960 = 2880. Without the minus one it would gain an empty bar.
    const std::int32_t lastBar = meters.barAtTick(std::max(start, end - 1));
    return std::min(meters.tickAtBar(lastBar + 1) - start, length - start);
}

// Gathers the ids in use so that new ones can be chosen apart from them. Tracks, clips, nodes,
// patterns and lanes share one set; sends have a separate one.
void collectIdentities(const Song& song, std::set<std::string>& objects, std::set<std::string>& sends)
{
    for (const Track& track : song.tracks) {
        objects.insert(track.id);
        for (const MidiClip& clip : track.midiClips)
            objects.insert(clip.id);
        for (const Send& send : track.sends)
            sends.insert(send.id);
    }
    for (const RoutingNode& node : song.routingNodes) {
        objects.insert(node.id);
        for (const Send& send : node.sends)
            sends.insert(send.id);
    }
    for (const MidiPattern& pattern : song.patterns)
        objects.insert(pattern.id);
    for (const AutomationLane& lane : song.automationLanes)
        objects.insert(lane.id);
}

std::int32_t firstTrackIndex(const Song& song, const std::string& id)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id)
            return static_cast<std::int32_t>(i);
    return -1;
}

} // namespace

// Both halves of a frozen pair count, the source track as well as the audio track that stands for
// it.
bool isTrackFrozen(const Song& song, const Track& track)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const FrozenTrackPair& pair) {
        return pair.sourceTrackId == track.id || pair.audioTrackId == track.id;
    });
}

// The reference points into the song's track list and lasts only until that list changes. An empty
// id is refused without a search.
const Track& requireArmedMidiTrack(const Song& song, const std::string& trackId)
{
    const std::int32_t index = trackId.empty() ? -1 : firstTrackIndex(song, trackId);
    if (index < 0)
        refuse("The armed MIDI track no longer exists. The take is retained for recovery.");
    return song.tracks[static_cast<std::size_t>(index)];
}

// With an index, the template plus one new clip overwrites the track there, so the template must
// be the current state of that very track or other edits to it are lost. Without an index, a
// cleared copy of the template is appended under a new id.
MidiTakePlacement applyMidiTake(Song& song, const Track& templateTrack, const std::vector<Note>& notes,
                                const std::vector<ControllerEvent>& controllers,
                                const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick,
                                std::optional<std::int32_t> trackIndex)
{
    if (templateTrack.kind != 0)
        refuse("A MIDI take needs a MIDI instrument source.");
    const bool sameTrack = trackIndex.has_value();
    // One sentence covers both a bad index and a full song. The limit of 64 tracks matters only
    // when a track is added.
    if (sameTrack ? (*trackIndex < 0 || *trackIndex >= static_cast<std::int32_t>(song.tracks.size()))
                  : song.tracks.size() >= 64)
        refuse("The take is retained. Remove an unused track before keeping it on a new channel.");
    const std::int64_t patternLength = checkedPatternLength(song, notes, controllers, pitchBends, startTick);

    Song copy = song;
    std::set<std::string> objects;
    std::set<std::string> sendIds;
    collectIdentities(copy, objects, sendIds);

    Track track = templateTrack;
    const std::string takeName = templateTrack.name.empty() ? std::string("MIDI take") : templateTrack.name + " take";
    if (sameTrack) {
        // One more increment would wrap the revision to 0 and make the edited track look older.
        if (track.revision == std::numeric_limits<std::uint64_t>::max())
            refuse("The armed track has reached its revision limit. The take is retained.");
        ++track.revision;
    } else {
        clearContent(track);
        track.id = makeUniqueName("recorded-track-", objects);
        track.name = takeName;
        track.muted = false;
        track.soloed = false;
        track.locked = false;
        track.revision = 0;
        // The sends were copied from the template, so they need ids of their own to avoid sharing
        // them with the original track.
        for (Send& send : track.sends)
            send.id = makeUniqueName("recorded-send-", sendIds);
    }

    MidiPattern pattern;
    pattern.id = makeUniqueName("recorded-pattern-", objects);
    pattern.name = takeName;
    pattern.lengthTicks = patternLength;
    const MeterMap& meters = copy.meterMap();
    // The meter in force at the start becomes the pattern's first point, even if it was set many
    // bars earlier. Later changes are shifted: with a start of 1920, a change at 5760 lands on
    // 3840. One exactly at the start is already covered, hence the strict comparison.
    MeterPoint first = meters.pointAt(startTick);
    first.tick = 0;
    pattern.meters.push_back(first);
    for (const MeterPoint& point : meters.points())
        if (point.tick > startTick && point.tick < startTick + patternLength) {
            MeterPoint shifted = point;
            shifted.tick -= startTick;
            pattern.meters.push_back(shifted);
        }
    pattern.notes.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Note note = notes[i];
        note.startTick -= startTick;
        note.regionId.clear();
        // Numbers follow the order in which the notes arrive and are given before the sorting
        // below. They count within this pattern and are not compared with other ids in the song.
        note.id = "recorded-note-" + std::to_string(i + 1);
        pattern.notes.push_back(std::move(note));
    }
    pattern.controllers.reserve(controllers.size());
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        ControllerEvent event = controllers[i];
        event.tick -= startTick;
        event.regionId.clear();
        event.id = "recorded-cc-" + std::to_string(i + 1);
        pattern.controllers.push_back(std::move(event));
    }
    orderCompNotes(pattern.notes);
    orderControllerEvents(pattern.controllers);

    MidiClip clip;
    clip.id = makeUniqueName("recorded-clip-", objects);
    clip.patternId = pattern.id;
    clip.startTick = startTick;
    clip.lengthTicks = patternLength;
    track.midiClips.push_back(clip);

    // Filled in before the pattern and the track are moved away. For a new track the index is the
    // list size before the append.
    MidiTakePlacement placement;
    placement.trackIndex = sameTrack ? *trackIndex : static_cast<std::int32_t>(copy.tracks.size());
    placement.patternId = pattern.id;
    placement.clipId = clip.id;
    placement.trackId = track.id;

    copy.patterns.push_back(std::move(pattern));
    if (sameTrack)
        copy.tracks[static_cast<std::size_t>(*trackIndex)] = std::move(track);
    else
        copy.tracks.push_back(std::move(track));

    if (!pitchBends.empty()) {
        AutomationLane lane;
        lane.id = makeUniqueName("recorded-bend-", objects);
        // A pad's bend goes to the kit that owns it, not to the pad. This is why
        // keepRecordedMidiTake looks for existing bend lanes on the owner.
        lane.targetId = templateTrack.sharedKitOwnerId.empty() ? placement.trackId : templateTrack.sharedKitOwnerId;
        lane.target = pitchBendTarget;
        lane.controllerNumber = 1;
        lane.readMode = 0;
        std::vector<AutomationPoint> bends = pitchBends;
        // The sort must be stable: among bends at the same tick the capture order decides which
        // one comes last and wins.
        std::stable_sort(bends.begin(), bends.end(),
                         [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
        lane.points.reserve(bends.size());
        for (const AutomationPoint& bend : bends) {
            // Scales 0 to 16383 onto -1 to 1. The centre 8192 becomes about 0.00006, not exactly
            // 0, which is why the later reset test scales back and rounds.
            AutomationPoint point{bend.tick, bend.value / 8191.5 - 1.0, 1, {}};
            if (!lane.points.empty() && lane.points.back().tick == point.tick)
                lane.points.back() = point; // the last bend captured at a tick wins
            else
                lane.points.push_back(point);
        }
        copy.automationLanes.push_back(std::move(lane));
    }

    // Runs once pattern, clip and lane are all in place, and before the assignment, so an
    // exception from either call leaves the song unchanged.
    expandPatterns(copy);
    checkProjectSerializable(copy);
    song = std::move(copy);
    return placement;
}

// Tells whether a pedal could be down somewhere between from and to, the end excluded. The
// controller events must be in tick order, because a press is taken to last until the next event
// of the same pedal.
bool pedalMayHoldInRange(const Song& song, const Track& track, std::int64_t from, std::int64_t to)
{
    for (const std::int32_t pedal : {64, 66, 69}) {
        bool held = false;
        std::int64_t since = 0;
        for (const ControllerEvent& event : track.controllers) {
            if (event.controller != pedal)
                continue;
            // A press at 100 released at 500 reaches into 400 to 800, since 400 < 500 and 100 <
            // 800. It does not reach into 500 to 800.
            if (held && from < event.tick && since < to)
                return true;
            held = event.value >= 64;
            since = event.tick;
        }
        // A pedal that is not released again is held to the end, so only its start matters.
        if (held && since < to)
            return true;
    }
    for (const AutomationLane& lane : song.automationLanes) {
        if (lane.targetId != track.id || lane.target != controllerTarget || !isPedal(lane.controllerNumber)
            || lane.readMode != 0 || lane.points.empty())
            continue;
        // Lane values can be fractional, and 63.5 is where rounding reaches 64, the pressed half
        // of the range. Both edges are sampled, then the points between them, to catch a press
        // that begins and ends inside.
        if (lane.valueAt(from, 0.0) >= 63.5 || lane.valueAt(to - 1, 0.0) >= 63.5)
            return true;
        for (const AutomationPoint& point : lane.points)
            if (point.tick >= from && point.tick < to && point.value >= 63.5)
                return true;
    }
    return false;
}

// The checks run in a fixed order: the take's context, the armed track's state, placement on a
// copy, then conflicts with existing music. The conflict checks read the song from before the
// take, so the take is not compared with itself.
MidiTakePlacement keepRecordedMidiTake(Song& current, const Song& takeStart, const std::string& armedTrackId,
                                       const std::vector<Note>& notes, const std::vector<ControllerEvent>& controllers,
                                       const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick,
                                       MidiTakeDestination destination)
{
    const bool sameTrack = destination == MidiTakeDestination::SameTrack;
    if (!sameTrack && destination != MidiTakeDestination::SeparateTrack)
        refuse("Choose a supported recorded-take destination.");
    // An empty take returns a default placement and leaves the song alone, before any other check
    // can refuse it.
    if (notes.empty() && controllers.empty() && pitchBends.empty())
        return {};
    checkProjectSerializable(current);
    checkProjectSerializable(takeStart);
    const Track& startTrack = requireArmedMidiTrack(takeStart, armedTrackId);
    requireArmedMidiTrack(current, armedTrackId);
    verifyMidiTakeContext(current, takeStart, armedTrackId);

    const std::int32_t armedIndex = firstTrackIndex(current, armedTrackId);
    const Track armed = current.tracks[static_cast<std::size_t>(armedIndex)];
    // A derived kit pad channel never takes a take; the model has no further
    // non-editable flag, so that is the whole test besides the kind.
    if (startTrack.kind != 0 || armed.padOutputTrack)
        refuse("Keep this take on an editable MIDI instrument track.");
    if (isTrackFrozen(current, armed))
        refuse("Unfreeze the armed instrument before keeping this take. The take is retained.");
    if (armed.locked)
        refuse("Unlock the armed MIDI track before keeping the retained take.");
    if (armed.sharedKit)
        refuse("Record on a named drum part or restore the kit's original MIDI first. The take is retained.");
    const bool drumPart = !armed.sharedKitOwnerId.empty();
    // This also ends the second try of commitRecordedMidiTake for a pad, so such a take stays held
    // for recovery.
    if (drumPart && !sameTrack)
        refuse("A shared pad take belongs on its named pad. Save an independent recovery project to preserve the "
               "shared kit and expression.");

    const bool expressive = !controllers.empty() || !pitchBends.empty();
    std::optional<Song> kitMix;
    // The track whose existing notes and controllers the take has to get along with. For a pad
    // that is the kit's owner, read from the expanded mix.
    Track source = armed;
    if (drumPart) {
        kitMix = expandSharedKitMixes(current);
        source = requireArmedMidiTrack(*kitMix, armed.sharedKitOwnerId);
        // Controllers and bends on a kit reach all its pads, so a lock on the owner, on a sibling
        // pad or on one of their clips blocks them. Plain notes affect only the armed pad and skip
        // this.
        if (expressive)
            for (const Track& track : current.tracks) {
                if (track.id != source.id && track.sharedKitOwnerId != source.id)
                    continue;
                if (track.locked)
                    refuse("Unlock the shared kit and all pad tracks before recording kit-wide controllers. The take "
                           "is retained.");
                for (const MidiClip& clip : track.midiClips)
                    if (clip.locked)
                        refuse("Unlock shared-kit placements before recording kit-wide controllers. The take is "
                               "retained.");
            }
    }

    Song working = current;
    expandPatterns(working);
    // If expanding changes the song, its derived MIDI was out of date. Keeping the take would then
    // alter existing music along with it.
    if (!(working == current))
        refuse("Refresh the project's MIDI pattern views before keeping this take. Existing music and the retained "
               "take were not changed.");
    if (sameTrack && armed.midiClips.empty()
        && (!armed.notes.empty() || !armed.controllers.empty() || !armed.phrases.empty()))
        refuse("Convert this track's legacy MIDI to patterns before keeping a same-track take. The take is retained.");

    const MidiTakePlacement placement =
        applyMidiTake(working, armed, notes, controllers, pitchBends, startTick,
                      sameTrack ? std::optional<std::int32_t>(armedIndex) : std::nullopt);
    // The end is known only now, because the pattern length is rounded up to a bar line. A refusal
    // from here on simply discards the working copy.
    const std::int64_t takeEnd = startTick + working.requirePattern(placement.patternId).lengthTicks;

    for (const Section& section : current.sections)
        if (section.locked
            && overlaps(current.sectionBeginTick(section), current.sectionEndTick(section), startTick, takeEnd))
            refuse("The take overlaps a locked song section. Unlock that passage before keeping the retained take.");

    // A separate track shares no notes, pedals or lanes with existing music, so the remaining
    // checks apply only to the armed track.
    if (!sameTrack) {
        current = std::move(working);
        return placement;
    }

    for (const MidiClip& clip : armed.midiClips)
        if (clip.locked && overlaps(clip.startTick, clip.startTick + clip.lengthTicks, startTick, takeEnd))
            refuse("The take overlaps a locked MIDI placement. The take is retained.");
    for (const Note& note : source.notes) {
        if (!overlaps(note.startTick, note.startTick + note.lengthTicks, startTick, takeEnd))
            continue;
        if (note.locked)
            refuse("The take overlaps a locked MIDI note. The take is retained.");
        // Notes alone may be laid over existing unlocked notes; a controller or bend would change
        // how those notes sound.
        if (expressive)
            refuse("Recorded controllers or pitch bend would affect existing notes in this passage. Keep the take in a "
                   "clear passage or as an independent recovery take.");
    }
    // Looks at notes that start anywhere before the take's end, even ones finished long ago,
    // because a held pedal can carry them into the passage.
    const auto startsBefore = [&](bool lockedOnly) {
        return std::any_of(source.notes.begin(), source.notes.end(),
                           [&](const Note& note) { return note.startTick < takeEnd && (!lockedOnly || note.locked); });
    };
    // This applies to a take of plain notes too. The next check covers unlocked notes, but only
    // when the take brings controllers or bends.
    if (startsBefore(true) && pedalMayHoldInRange(current, source, startTick, takeEnd))
        refuse("Existing pedal data may sustain a locked MIDI note into this take. The take is retained without "
               "changing the locked passage.");
    if (expressive && startsBefore(false) && pedalMayHoldInRange(current, source, startTick, takeEnd))
        refuse(
            "Existing pedal data may sustain earlier notes into this take. Recorded controllers or pitch bend cannot "
            "be merged safely; the take is retained for independent recovery.");

    if (!pitchBends.empty()) {
        for (const AutomationLane& lane : current.automationLanes)
            if (lane.targetId == source.id && lane.target == pitchBendTarget)
                refuse("Existing pitch-bend automation belongs to this track. The take is retained; keep it "
                       "separately or resolve that lane before recording again.");
        // Relies on applyMidiTake having appended the bend lane last. The last bend must scale
        // back to the centre: 8192 passes, 8191 is refused, because an offset left at the end
        // would detune what follows.
        const AutomationLane& bendLane = working.automationLanes.back();
        if (bendLane.points.empty() || std::llround((bendLane.points.back().value + 1.0) * 8191.5) != 8192)
            refuse("This take has no recorded final pitch-bend reset. The take is retained without adding a guessed "
                   "reset or changing existing music.");
    }

    std::set<std::int32_t> recorded;
    for (const ControllerEvent& event : controllers)
        recorded.insert(event.controller);
    const MidiPattern& pattern = working.requirePattern(placement.patternId);
    for (const std::int32_t c : recorded) {
        // The pattern's controllers were put in order by applyMidiTake, so the last match is the
        // value that remains after the take.
        std::int32_t last = 0;
        for (const ControllerEvent& event : pattern.controllers)
            if (event.controller == c)
                last = event.value;
        for (const AutomationLane& lane : current.automationLanes) {
            const bool readsPoints = lane.targetId == source.id && lane.readMode == 0 && !lane.points.empty();
            // From 120 up, MIDI controllers are channel mode messages such as reset all
            // controllers (121). They can disturb more than their own number, so here a controller
            // or bend lane of whatever number conflicts.
            const bool controls = (lane.target == controllerTarget && lane.controllerNumber == c)
                || (c >= 120 && (lane.target == controllerTarget || lane.target == pitchBendTarget));
            if (readsPoints && controls)
                refuse("Existing Read MIDI-controller automation controls a recorded CC. Turn that lane Off before "
                       "recording again; this take is retained.");
        }
        // The whole track is searched, not just the passage, since a controller value lasts until
        // the next one replaces it.
        if (std::any_of(source.controllers.begin(), source.controllers.end(),
                        [c](const ControllerEvent& event) { return event.controller == c; }))
            refuse("Existing MIDI controller data shares a recorded CC and cannot be merged safely. The take is "
                   "retained for an independent recovery take.");
        // A pedal left down would go on sustaining the music after the take.
        if (isPedal(c) && last >= 64)
            refuse("The captured pedal remains held at the end. The take is retained without guessing a release time.");
        // A value such as volume would stay in force after the take, so only pedals, which must
        // end released, may join a track that already has notes.
        if (!source.notes.empty() && !isPedal(c))
            refuse(
                "This recorded controller can change notes outside its take. Keep it on an empty instrument track or "
                "recover it independently; existing music is preserved.");
    }

    current = std::move(working);
    return placement;
}

} // namespace velmora
