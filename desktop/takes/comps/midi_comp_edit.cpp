/*
 * Places a MIDI comp draft in the song as one pattern clip per destination, plus a pitch bend lane
 * for an instrument that needs one. applyMidiCompEdit works on copies held in its result, so a
 * refusal or a cancel leaves the caller's song and session as they were. It first checks the draft
 * and releases the group's earlier placements, then gathers notes and controller changes per
 * instrument owner while the music is still unedited, and after that clears the range and writes
 * the new objects. Finally it lists the other groups whose placed objects changed and validates
 * the outcome.
 */
#include "desktop/takes/comps/midi_comp_edit.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "desktop/takes/comps/midi_comp_splicing.h"
#include "model/automation/automation_evaluation.h"
#include "patterns/kit_mix_expansion.h"
#include "patterns/pattern_expansion.h"
#include "project_format/project_size_limit.h"
#include "recording_rules/retained_lanes.h"
#include "recording_rules/take_record_orders.h"
#include "recording_rules/unique_names.h"
#include "recording_store/comp/recording_comp_render.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"

namespace velmora {

namespace {
// Throws when the condition is true. The condition is evaluated before the call, so a null test
// has to come first in the same expression or in an earlier refuse.
void refuse(bool broken, const char* sentence)
{
    if (broken)
        throw RecordingStateError(sentence);
}

const Track* trackIn(const Song& song, const std::string& id)
{
    return song.findTrack(id);
}

// The capsule songs read by one call, expanded and kit-mixed once each.
class CapsuleCache {
public:
    const Song& performance(const std::shared_ptr<const Song>& song)
    {
        // The key is a bare pointer, which holds because midiCapsules keeps each song alive for
        // the whole call.
        auto& entry = entries[song.get()];
        if (!entry.performance) {
            Song expanded = *song;
            expandPatterns(expanded);
            entry.performance = std::make_shared<const Song>(std::move(expanded));
        }
        return *entry.performance;
    }
    const Song& kitMix(const std::shared_ptr<const Song>& song)
    {
        auto& entry = entries[song.get()];
        if (!entry.kitMix)
            entry.kitMix = std::make_shared<const Song>(expandSharedKitMixes(performance(song)));
        return *entry.kitMix;
    }

private:
    struct Entry {
        std::shared_ptr<const Song> performance;
        std::shared_ptr<const Song> kitMix;
    };
    std::map<const Song*, Entry> entries;
};

// Which placed objects of a group's comps a song holds, for telling what an edit disturbed.
bool sameArtifacts(const RecordingState& state, const RecordingGroup& group, const Song& before, const Song& after)
{
    for (const RecordingComp& comp : state.comps) {
        if (comp.groupId != group.id)
            continue;
        for (const RecordingMaterializedTarget& entry : comp.materialized) {
            if (entry.kind == RecordingMaterializedKind::midiClip) {
                const auto clip = [&](const Song& song) -> std::optional<MidiClip> {
                    if (const Track* track = song.findTrack(entry.trackId))
                        for (const MidiClip& c : track->midiClips)
                            if (c.id == entry.id)
                                return c;
                    return std::nullopt;
                };
                const auto a = clip(before);
                const auto b = clip(after);
                if (!a || !b || *a != *b)
                    return false;
            } else if (entry.kind == RecordingMaterializedKind::pattern) {
                const MidiPattern* a = before.findPattern(entry.id);
                const MidiPattern* b = after.findPattern(entry.id);
                if (a == nullptr || b == nullptr || *a != *b)
                    return false;
            } else if (entry.kind == RecordingMaterializedKind::automationLane) {
                const auto lane = [&](const Song& song) -> const AutomationLane* {
                    for (const AutomationLane& l : song.automationLanes)
                        if (l.id == entry.id)
                            return &l;
                    return nullptr;
                };
                const AutomationLane* a = lane(before);
                const AutomationLane* b = lane(after);
                if (a == nullptr || b == nullptr || *a != *b)
                    return false;
            }
        }
    }
    return true;
}
} // namespace

void checkCancel(const MidiCompOptions& options)
{
    if (options.cancelled && options.cancelled())
        throw RecordingCompRenderCancelled();
}

// Goes from segment and destination to a lane, and from the lane to the take it names. The
// reference points into state.takes, so that list must not change while it is in use.
const RecordingMidiTake& findMidiCompTake(const RecordingState& state, const RecordingGroup& group,
                                          const RecordingCompSegment& segment, const std::string& destination)
{
    const auto lane = findLaneFor(state.lanes, group, segment, destination);
    refuse(lane == state.lanes.end(), "The selected linked MIDI pass is incomplete.");
    for (const RecordingTake& take : state.takes)
        if (const auto* midi = std::get_if<RecordingMidiTake>(&take); midi != nullptr && midi->id == lane->takeId)
            return *midi;
    throw RecordingStateError("The selected source is not a MIDI take.");
}

CompEditResult applyMidiCompEdit(const Song& song, const RecordingSessionState& session, const RecordingComp& draft,
                                 const RecordingCapsuleSongs& midiCapsules, const MidiCompOptions& options)
{
    checkCancel(options);
    refuse(!session.state.has_value(), "The comp or its materialized targets changed while editing.");
    checkProjectSerializable(song);
    validateRecordingStateForSong(*session.state, song, midiCapsules);
    {
        // The song must already equal its own expansion. expandPatterns runs on the result at the
        // end, and a stale pattern view would then change music outside this comp.
        Song expanded = song;
        expandPatterns(expanded);
        refuse(expanded != song,
               "Refresh the MIDI pattern view before preparing a comp. The current music was preserved.");
    }
    const RecordingState& base = *session.state;
    const auto stored = findCompById(base.comps, draft);
    // The draft may change the name and the segments, but its group and its placed objects must
    // still be those of the stored comp.
    refuse(stored == base.comps.end() || stored->groupId != draft.groupId || stored->materialized != draft.materialized,
           "The comp or its materialized targets changed while editing.");

    CompEditResult result{song, base, false, {}};
    Song& out = result.song;
    RecordingState& state = result.recordingState;
    const auto groupAt = std::find_if(state.groups.begin(), state.groups.end(),
                                      [&](const RecordingGroup& g) { return g.id == draft.groupId; });
    refuse(groupAt == state.groups.end() || groupAt->kind != RecordingGroupKind::midi, "Choose a MIDI take group.");
    const RecordingGroup group = *groupAt;
    // Choosing the comp that already plays, unchanged, returns with changed left false. A comp
    // with no placements is rendered even if it is active.
    if (group.activeCompId == draft.id && draft == *stored && !draft.materialized.empty())
        return result;

    std::set<std::string> used = collectTakeSongIdentities(out);
    // The range is half-open: startTick 3840 with length 1920 covers ticks 3840 to 5759, and end
    // is 5760.
    const auto start = static_cast<std::int64_t>(group.startTick);
    const auto end = start + static_cast<std::int64_t>(group.length);

    // Destinations that play through one instrument share its controllers and pitch bend, so they
    // are grouped by owner and rendered together.
    std::map<std::string, std::vector<std::string>> owners;
    for (const std::string& id : group.destinationTrackIds) {
        const Track* track = trackIn(out, id);
        refuse(track == nullptr || track->kind != 0 || track->locked || track->sharedKit,
               "Unlock an editable MIDI destination before choosing its comp.");
        const std::string owner = instrumentOwnerId(*track);
        const Track* ownerTrack = trackIn(out, owner);
        refuse(ownerTrack == nullptr || ownerTrack->locked, "Unlock the shared instrument before changing its comp.");
        owners[owner].push_back(id);
        refuse(!frozenPairsSpare(out.frozenTracks, id, owner),
               "Unfreeze the MIDI destination before choosing its comp.");
    }
    // Sorting makes front() a fixed choice whatever the order in the group; that destination later
    // carries the controllers for its owner.
    for (auto& [owner, list] : owners)
        std::sort(list.begin(), list.end());
    for (const Section& section : out.sections)
        refuse(section.locked && out.sectionBeginTick(section) < end && start < out.sectionEndTick(section),
               "The MIDI comp overlaps a locked section.");

    // Takes back the placements of all comps in the group, not just the edited one. Clips and
    // lanes must still lie inside the range: one that was moved out now touches music beyond what
    // this edit replaces, so the edit is refused.
    std::set<std::string> previousClips, previousPatterns, previousLanes;
    for (RecordingComp& comp : state.comps) {
        if (comp.groupId != group.id)
            continue;
        for (const RecordingMaterializedTarget& entry : comp.materialized) {
            if (entry.kind == RecordingMaterializedKind::midiClip) {
                const Track* track = trackIn(out, entry.trackId);
                const MidiClip* clip = nullptr;
                if (track != nullptr)
                    for (const MidiClip& c : track->midiClips)
                        if (c.id == entry.id)
                            clip = &c;
                refuse(clip == nullptr || clip->startTick < start || clip->startTick + clip->lengthTicks > end,
                       "A previous comp placement moved outside its retained group.");
                previousClips.insert(entry.id);
            } else if (entry.kind == RecordingMaterializedKind::automationLane) {
                const auto lane = findAutomationLaneById(out.automationLanes, entry.id);
                refuse(lane == out.automationLanes.end() || !pointsWithinRange(lane->points, start, end),
                       "A previous comp expression moved outside its retained group.");
                previousLanes.insert(entry.id);
            } else if (entry.kind == RecordingMaterializedKind::pattern) {
                previousPatterns.insert(entry.id);
            } else {
                throw RecordingStateError("The MIDI comp claims an incompatible artifact.");
            }
        }
        comp.materialized.clear();
    }
    // comp stays a reference into state.comps until the new placements are recorded, so nothing in
    // between may add or remove comps.
    RecordingComp& comp =
        *std::find_if(state.comps.begin(), state.comps.end(), [&](const RecordingComp& c) { return c.id == draft.id; });
    comp = draft;
    comp.materialized.clear();
    groupAt->activeCompId = draft.id;
    validateRecordingState(state);

    std::vector<RecordingCompSegment> segments = draft.segments;
    orderCompSegments(segments); // a valid comp's segments partition the group: no two share a start
    const Song kitMix = expandSharedKitMixes(song);
    CapsuleCache capsules;
    std::map<std::string, CompExpression> expressions;
    std::map<std::string, std::vector<Note>> spliced;
    const std::uint64_t total = segments.size() * owners.size();
    std::uint64_t done = 0;

    for (const auto& [owner, destinations] : owners) {
        const std::vector<CompControllerEvent> existing = compControllerEvents(kitMix, owner);
        CompExpression expression;
        expression.state = controllerStateBefore(existing, start);
        // Sostenuto (66) and Hold 2 (69) count as down from 64 up. What sostenuto holds depends on
        // the voices sounding when it was pressed, which a controller value alone cannot restore,
        // so either pedal down at start or end is refused.
        for (const std::int64_t boundary : {start, end})
            for (const int pedal : {66, 69})
                refuse(controllerValueAt(existing, boundary, pedal, false) > 63,
                       "The existing passage has unresolved sostenuto or Hold 2 state across the punch boundary.");
        const Track& ownerTrack = *trackIn(kitMix, owner);
        // Looks for voices that end by punch-out but ring on past it under the sustain pedal,
        // because the comp's own pedal events would change how long they last. With end at 5760, a
        // note ending at 5700 under a pedal held to 6000 is refused; a release at 5760 is
        // accepted.
        for (const Note& note : ownerTrack.notes) {
            if (note.startTick >= end)
                continue;
            // A ratcheted note is checked repeat by repeat, and the count is capped by the length
            // in ticks. Length 240 with 3 ratchets gives repeats at 0, 80 and 160; length 2 with 4
            // ratchets gives two.
            const std::int64_t r = std::max<std::int64_t>(1, std::min<std::int64_t>(note.lengthTicks, note.ratchets));
            for (std::int64_t h = 0; h < r; ++h) {
                const std::int64_t t = note.startTick + h * note.lengthTicks / r;
                // A repeat cut short by an all-notes-off or all-sound-off is not held by a
                // pedal pressed again after the cut.
                const std::int64_t o = repeatSoundingEnd(existing, t, note.startTick + note.lengthTicks * (h + 1) / r);
                if (o > end || controllerValueAt(existing, o, 64, false) < 64)
                    continue;
                refuse(sustainReleaseTick(existing, o, out.lengthTicks()) > end,
                       "An existing sustained voice continues beyond punch-out. Choose a "
                       "released-pedal boundary so outside music is preserved.");
            }
        }

        for (const RecordingCompSegment& segment : segments) {
            checkCancel(options);
            const std::int64_t segStart = start + static_cast<std::int64_t>(segment.start);
            const std::int64_t segEnd = start + static_cast<std::int64_t>(segment.end);
            // Pedals left down by what came before are lifted at the seam, so they do not sustain
            // notes into this segment.
            for (const int pedal : {64, 66, 69})
                if (expression.state.values[pedal] > 63)
                    emitCompExpression(expression, segStart, pedal, 0, false);
            if (segment.passId) {
                std::shared_ptr<const Song> capsuleSong;
                std::string sourceOwner;
                std::int64_t srcStart = 0, srcEnd = 0, takeEnd = 0;
                bool first = true;
                // All destinations of one owner must draw on the same capsule, source owner and
                // tick range, because a single controller stream is rendered for them. The first
                // destination sets the values and the others have to match.
                for (const std::string& destination : destinations) {
                    const RecordingMidiTake& take = findMidiCompTake(state, group, segment, destination);
                    const auto capsule = midiCapsules.find(take.midiSourceId);
                    refuse(capsule == midiCapsules.end() || capsule->second == nullptr,
                           "The original MIDI capsule is missing.");
                    checkProjectSerializable(*capsule->second);
                    const Song& performance = capsules.performance(capsule->second);
                    const Track* source = trackIn(performance, take.sourceTrackId);
                    refuse(source == nullptr, "The selected source is not a MIDI take.");
                    // Both offsets count: with sourceStart 960 and sourceStartTick 480, a segment
                    // from 960 to 1920 reads source ticks 1440 to 2400.
                    const std::int64_t s = static_cast<std::int64_t>(segment.sourceStart + take.sourceStartTick);
                    const std::int64_t e = s + static_cast<std::int64_t>(segment.end - segment.start);
                    const std::int64_t te = static_cast<std::int64_t>(take.sourceStartTick + take.lengthTick);
                    const std::string so = instrumentOwnerId(*source);
                    refuse(!first
                               && (capsule->second != capsuleSong || so != sourceOwner || s != srcStart || e != srcEnd
                                   || te != takeEnd),
                           "Linked shared-kit parts selected incompatible source expression.");
                    if (!source->sharedKitOwnerId.empty())
                        refuse(source->kitPadNote != trackIn(out, destination)->kitPadNote,
                               "A retained drum part targets a different pad.");
                    capsuleSong = capsule->second;
                    sourceOwner = so;
                    srcStart = s;
                    srcEnd = e;
                    takeEnd = te;
                    first = false;
                    const std::vector<CompControllerEvent> sourceEvents =
                        compControllerEvents(capsules.kitMix(capsuleSong), sourceOwner);
                    spliceSourceNotes(performance, *source, sourceEvents, srcStart, srcEnd, segStart,
                                      spliced[destination], {}, true);
                }
                const std::vector<CompControllerEvent> sourceEvents =
                    compControllerEvents(capsules.kitMix(capsuleSong), sourceOwner);
                // These controllers have an event right at srcStart. The loop below replays it at
                // segStart, so the restore is told which ones they are.
                std::set<int> seeds;
                for (const CompControllerEvent& event : sourceEvents)
                    if (!event.isBend && event.tick == srcStart)
                        seeds.insert(event.number);
                const ControllerState sourceState = controllerStateBefore(sourceEvents, srcStart);
                refuse(sourceState.values.at(66) >= 64 || sourceState.values.at(69) >= 64,
                       "This splice needs unavailable sostenuto or Hold 2 voice state.");
                restoreControllerState(expression, sourceState, segStart, seeds, true, true);
                // Replays source events moved to the comp's time: with srcStart 1440 and segStart
                // 4800, tick 1500 lands on 4860. An event exactly at srcEnd belongs to the segment
                // only when the take ends there too; otherwise it lies in the next stretch of the
                // take.
                for (const CompControllerEvent& event : sourceEvents)
                    if (event.tick >= srcStart && (event.tick < srcEnd || (event.tick == srcEnd && srcEnd == takeEnd)))
                        emitCompExpression(expression, segStart + (event.tick - srcStart), event.number, event.value,
                                           event.isBend);
                for (const int pedal : {64, 66, 69})
                    if (expression.state.values[pedal] > 63)
                        emitCompExpression(expression, segEnd, pedal, 0, false);
            } else if (expression.state.bend != 8192) {
                // Silence needs no notes, but a bend left by the previous segment is brought back
                // to the centre, 8192.
                emitCompExpression(expression, segStart, 0, 8192, true);
            }
            ++done;
            if (options.progress)
                options.progress(done, total);
        }

        // From here the song's own state at punch-out is put back. held says whether a note of the
        // owner outlasts the range, and goes into the restore as both flags.
        const bool held = anyNoteEndsAfter(ownerTrack.notes, end);
        const ControllerState after = controllerStateBefore(existing, end);
        std::set<int> seeds;
        for (const CompControllerEvent& event : existing)
            if (!event.isBend && event.tick == end)
                seeds.insert(event.number);
        // An ordered controller already placed at end is accepted only if the comp leaves the same
        // ordered state that the song had there.
        if (std::any_of(seeds.begin(), seeds.end(), isOrderedController))
            refuse(expression.state.ordered != after.ordered,
                   "An ordered controller at punch-out prevents a safe "
                   "state restore. Choose a different boundary.");
        restoreControllerState(expression, after, end, seeds, held, held);
        // The song's own bends at end are emitted after the restored state, so they come last at
        // that tick.
        for (const CompControllerEvent& event : existing)
            if (event.isBend && event.tick == end)
                emitCompExpression(expression, end, 0, event.value, true);

        const Track& ownerInSong = *trackIn(out, owner);
        // Controllers and bends reach the whole kit, not just the chosen pads. An expression is
        // allowed only if the kit's other parts have no notes or controller events in the range.
        if (ownerInSong.sharedKit && (!expression.controllers.empty() || !expression.bends.empty())) {
            for (const Track& part : out.tracks) {
                if (part.sharedKitOwnerId != owner
                    || std::find(destinations.begin(), destinations.end(), part.id) != destinations.end())
                    continue;
                refuse(!noNoteOverlaps(part.notes, start, end),
                       "Comp expression would change an unselected shared-kit part.");
                refuse(!noControllerEventWithin(part.controllers, start, end),
                       "An unselected pad owns controller events at the comp boundary.");
            }
            refuse(!ownerInSong.kitSourceBackups.empty(),
                   "This shared kit retains original controller placements. "
                   "Recover the take separately before replacing kit-wide "
                   "expression.");
        }
        expressions.emplace(owner, std::move(expression));
    }

    // The music in the result is edited from here on; the checks above depend on it being
    // untouched until now.
    for (const std::string& destination : group.destinationTrackIds) {
        checkCancel(options);
        replaceCompRange(out, destination, start, end, options.refuseOverlaps, previousClips, used);
    }
    removeUnusedPatterns(out, previousPatterns);
    removeAutomationLanesById(out.automationLanes, previousLanes);

    // Existing controller automation of the owners must not play into the range.
    for (AutomationLane& lane : out.automationLanes) {
        const bool midiTarget = lane.target == static_cast<std::int32_t>(AutomationTarget::MidiController)
            || lane.target == static_cast<std::int32_t>(AutomationTarget::PitchBend);
        if (!owners.contains(lane.targetId) || lane.readMode != 0 || !midiTarget)
            continue;
        Song alone = out;
        alone.automationLanes = {lane};
        const std::vector<AutomationMidiEvent> produced = automationMidiEvents(alone, lane.targetId);
        if (noMidiEventInWindow(produced, start, end))
            continue;
        const bool bend = lane.target == static_cast<std::int32_t>(AutomationTarget::PitchBend);
        // The lane is rewritten from the events it produces: those in the range are dropped and
        // the rest become Hold points, so its curves outside the range turn into steps at those
        // same ticks. An event exactly at end is kept.
        std::vector<AutomationPoint> points;
        for (const AutomationMidiEvent& event : produced) {
            if (event.tick >= start && event.tick < end)
                continue;
            AutomationPoint point;
            point.tick = event.tick;
            // Bend events run from 0 to 16383 and lane points from -1 to 1, so 0 gives -1 and
            // 16383 gives 1. Other controllers keep their value.
            point.value = bend ? static_cast<double>(event.value) / 8191.5 - 1.0 : static_cast<double>(event.value);
            point.curve = static_cast<std::int32_t>(AutomationCurve::Hold);
            if (!points.empty() && points.back().tick == point.tick)
                points.back() = point;
            else
                points.push_back(point);
        }
        // Checked before the increment, which would wrap to 0.
        refuse(lane.revision == std::numeric_limits<std::uint64_t>::max(), "Automation revision limit reached.");
        lane.points = std::move(points);
        ++lane.revision;
    }

    for (const std::string& destination : group.destinationTrackIds) {
        const std::string owner = instrumentOwnerId(*trackIn(out, destination));
        const bool firstOfOwner = owners.at(owner).front() == destination;
        // Controllers go on one clip per owner, that of the sorted first destination; on every
        // clip they would reach the same instrument more than once. A destination whose segments
        // are all silent still gets a clip, with no notes.
        const MidiClip clip = createCompPatternClip(
            out, destination, start, end - start, draft.name, spliced[destination],
            firstOfOwner ? expressions.at(owner).controllers : std::vector<ControllerEvent>{}, used);
        comp.materialized.push_back({destination, RecordingMaterializedKind::midiClip, clip.id});
        comp.materialized.push_back({destination, RecordingMaterializedKind::pattern, clip.patternId});
    }
    for (const auto& [owner, expression] : expressions) {
        if (expression.bends.empty())
            continue;
        AutomationLane lane;
        lane.id = makeUniqueName("comp-bend-", used);
        lane.targetId = owner;
        lane.target = static_cast<std::int32_t>(AutomationTarget::PitchBend);
        lane.points = expression.bends;
        comp.materialized.push_back({owner, RecordingMaterializedKind::automationLane, lane.id});
        out.automationLanes.push_back(std::move(lane));
    }
    // The new clips' patterns are expanded before the comparison and validation below, which look
    // at the finished song.
    expandPatterns(out);
    checkProjectSerializable(out);

    // The edited group is left out because its objects were replaced on purpose. The comparison
    // uses base and the incoming song, so it shows what this edit alone disturbed.
    for (const RecordingGroup& other : base.groups)
        if (other.id != group.id && !sameArtifacts(base, other, song, out))
            result.displacedGroupIds.push_back(other.id);
    for (const std::string& id : result.displacedGroupIds)
        requireRetainedRecordingGroup(state, id);

    // Checks the newly recorded placements against the song that now holds them; changed is set
    // only once this has passed.
    validateRecordingStateForSong(state, out, midiCapsules);
    checkCancel(options);
    result.changed = true;
    return result;
}

} // namespace velmora
