/*
 * Validates a recording state on its own, without a song, and throws at the first broken rule.
 * StateValidation works in stages that feed each other: size limits first, then indexes by
 * identity, then sources, takes, groups, lanes and comps. Each stage fills sets and maps that
 * later ones read, so their order is part of the logic. One register spans the entity kinds, so an
 * identity may be used only once in the whole state. Limits are mostly tested by subtracting from
 * the room left, which keeps unsigned sums from wrapping.
 */
#include "recording_store/state/recording_validation.h"

#include "recording_store/state/recording_fields.h"
#include "recording_store/state/recording_state_error.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

namespace velmora {
namespace {
constexpr std::size_t maxAudioSources = 4'096;
constexpr std::size_t maxMidiSources = 4'096;
constexpr std::size_t maxGroups = 64;
constexpr std::size_t maxTakes = 16'384;
constexpr std::size_t maxLanes = 16'384;
constexpr std::size_t maxComps = 256;
constexpr std::size_t maxPassesPerGroup = 256;
// This binds separately from the limit for one group: 64 groups of 256 passes would make 16,384.
constexpr std::size_t maxPassesTotal = 4'096;
constexpr std::size_t maxLaneIdsPerGroup = 16'384;
constexpr std::size_t maxCompIdsPerGroup = 256;
constexpr std::size_t maxDestinationsPerGroup = 64;
constexpr std::size_t maxSegmentsTotal = 16'384;
constexpr std::size_t maxTransitionsTotal = 16'384;
constexpr std::size_t maxMaterializedTotal = 28'672;
constexpr std::uint64_t maxSourceBytes = 17'179'869'184ULL; // 16 GiB
constexpr std::uint64_t maxDeclaredBytes = 1'099'511'627'776ULL; // 1 TiB
// Besides limiting precision, this bound keeps the products in checkAudioGroupClock within 64
// bits.
constexpr std::uint64_t maxAnchorDenominator = 192'000;

constexpr const char* entityCountMessage = "Recording entity count exceeds version-1 limits.";
constexpr const char* groupReferencesMessage = "Too many recording group references.";
constexpr const char* segmentsMessage = "Too many recording segments or transitions.";
constexpr const char* materializedMessage = "Too many recording materialized references.";
constexpr const char* incompletePassMessage = "Comp selects an incomplete linked recording pass.";

// (group, pass, destination) of a lane.
using LaneCell = std::tuple<std::string_view, std::string_view, std::string_view>;

// Identity, asset identity and name are left out on purpose, so two sources with the same content
// get equal descriptions.
RecordingMediaDescription describe(const RecordingAudioSource& source)
{
    return {source.byteCount,  source.frameCount,   source.channels,
            source.sampleRate, source.sampleFormat, source.sha256};
}

// The result is in frames for audio and in ticks for MIDI, which is the unit of the group whose
// lanes hold the take.
std::uint64_t takeLength(const RecordingTake& take)
{
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        return audio->frameCount;
    return std::get<RecordingMidiTake>(take).lengthTick;
}

bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// One validation run over one state. The members gather views and pointers into that state, so it
// must stay alive and unchanged meanwhile, and a second run on the same object would find its
// identities already claimed.
class StateValidation {
public:
    explicit StateValidation(const RecordingState& state) : state(state) {}

    void run()
    {
        checkHeader();
        // The counts and sizes are tested before any index is built, so an oversized state is
        // refused before memory is spent on it.
        checkEntityCounts();
        checkGroupSizes();
        checkCompSizes();
        checkRecordingTextBudget(state);
        buildIndexes();
        checkAudioSources();
        checkMidiSources();
        checkTakes();
        // Groups come before lanes because checkLane reads the passes and listings that checkGroup
        // collects.
        for (const RecordingGroup& group : state.groups)
            checkGroup(group);
        for (const RecordingLane& lane : state.lanes)
            checkLane(lane);
        // Listed identities are distinct and resolve to existing entities, so comparing sizes is
        // enough: two listed comps out of three mean that one belongs to no group's list.
        requireRecordingCondition(state.lanes.size() == listedLanes.size() && state.comps.size() == listedComps.size(),
                                  "Unlisted recording lane or comp.");
        // Only checkLane marks takes as used and only checkRecordingTake marks sources, so this
        // has to follow both. A take that no lane refers to is refused here.
        requireRecordingCondition(state.audioSources.size() == usedAudioSources.size()
                                      && state.midiSources.size() == usedMidiSources.size()
                                      && state.takes.size() == usedTakes.size(),
                                  "Orphan recording source or take.");
        // Comps come last among the entities because their segments look up takes through the
        // cells that checkLane fills.
        for (const RecordingComp& comp : state.comps)
            checkComp(comp);
        // The set keeps the capture identities in ascending byte order.
        for (const std::string_view capture : captures) {
            // The test waits until the comps have claimed their segment and transition identities,
            // so a collision with one of those is found as well.
            requireRecordingCondition(identities.find(capture) == identities.end(),
                                      "Capture provenance collides with another recording identity.");
        }
    }

private:
    void checkHeader()
    {
        requireRecordingUuid(state.documentId);
        requireRecordingUuid(state.generationId);
        requireRecordingSha256(state.baseSha256);
        requireExactRecordingInteger(state.serial);
        requireRecordingCondition(state.serial != 0 && state.generationId != state.documentId,
                                  "Invalid recording state serial or identity.");
    }

    void checkEntityCounts()
    {
        requireRecordingCapacity(state.audioSources.size() <= maxAudioSources
                                     && state.midiSources.size() <= maxMidiSources && state.groups.size() <= maxGroups
                                     && state.takes.size() <= maxTakes && state.lanes.size() <= maxLanes
                                     && state.comps.size() <= maxComps,
                                 entityCountMessage);
    }

    void checkGroupSizes()
    {
        std::size_t passesBefore = 0;
        for (const RecordingGroup& group : state.groups) {
            // passesBefore never exceeds the total limit, so the subtraction cannot wrap. After
            // 4,000 passes, a group with 96 more fits and one with 97 is refused.
            requireRecordingCapacity(group.passes.size() <= maxPassesPerGroup
                                         && group.passes.size() <= maxPassesTotal - passesBefore,
                                     "Too many recording passes.");
            passesBefore += group.passes.size();
            requireRecordingCondition(group.laneIds.size() <= maxLaneIdsPerGroup
                                          && group.compIds.size() <= maxCompIdsPerGroup
                                          && group.destinationTrackIds.size() <= maxDestinationsPerGroup,
                                      groupReferencesMessage);
        }
    }

    void checkCompSizes()
    {
        std::size_t segmentsBefore = 0;
        std::size_t transitionsBefore = 0;
        std::size_t materializedBefore = 0;
        for (const RecordingComp& comp : state.comps) {
            // Segments and transitions are limited over all comps together, with the room left
            // computed as for the passes; the sums grow only after both tests have passed.
            requireRecordingCapacity(comp.segments.size() <= maxSegmentsTotal - segmentsBefore
                                         && comp.transitions.size() <= maxTransitionsTotal - transitionsBefore,
                                     segmentsMessage);
            requireRecordingCapacity(comp.materialized.size() <= maxMaterializedTotal - materializedBefore,
                                     materializedMessage);
            segmentsBefore += comp.segments.size();
            transitionsBefore += comp.transitions.size();
            materializedBefore += comp.materialized.size();
        }
    }

    void buildIndexes()
    {
        // These two go in without a claim because checkHeader has already checked their form and
        // that they differ. Entity identities are claimed later, as each entity is checked.
        identities.insert(state.documentId);
        identities.insert(state.generationId);
        // All indexes exist before the first reference is followed, so the order of entities
        // within the lists does not matter.
        audioIndex = makeRecordingIdentityIndex(state.audioSources);
        midiIndex = makeRecordingIdentityIndex(state.midiSources);
        groupIndex = makeRecordingIdentityIndex(state.groups);
        takeIndex = makeRecordingIdentityIndex(state.takes);
        laneIndex = makeRecordingIdentityIndex(state.lanes);
        compIndex = makeRecordingIdentityIndex(state.comps);
    }

    void checkAudioSources()
    {
        std::map<std::string_view, RecordingMediaDescription> assets;
        std::set<RecordingMediaDescription> distinctMedia;
        std::uint64_t declaredBytes = 0;
        for (const RecordingAudioSource& source : state.audioSources) {
            claimRecordingIdentity(identities, source.id);
            requireRecordingText(source.assetId);
            requireRecordingName(source.name);
            requireRecordingSha256(source.sha256);
            requireRecordingSampleRate(source.sampleRate);
            recordingEnumText(source.sampleFormat);
            requireRecordingCondition(source.channels == 1 || source.channels == 2,
                                      "Recording audio requires mono or stereo channels.");
            // The rate is widened to 64 bits before multiplying, so the frame limit is not
            // computed in a narrower type.
            requireRecordingCondition(
                source.frameCount >= 1 && source.frameCount <= std::uint64_t{source.sampleRate} * recordingMaxSeconds,
                "Recording audio duration exceeds two hours or is empty.");
            // One second of stereo f32le at 48,000 Hz has to declare 48,000 * 2 * 4 = 384,000
            // bytes; the same audio with two-byte samples declares 192,000. The frame count is
            // already bounded, so the product cannot overflow.
            const std::uint64_t bytesPerSample = source.sampleFormat == RecordingSampleFormat::f32le ? 4 : 2;
            requireRecordingCondition(source.byteCount == source.frameCount * source.channels * bytesPerSample
                                          && source.byteCount <= maxSourceBytes,
                                      "Recording PCM byte count is inconsistent or exceeds 16 GiB.");

            RecordingMediaDescription description = describe(source);
            // When the asset identity was seen before, emplace keeps the earlier description, and
            // the new one must equal it. Several sources may therefore share an asset, but only
            // with identical content.
            const auto [asset, added] = assets.emplace(source.assetId, description);
            requireRecordingCondition(added || asset->second == description,
                                      "Conflicting recording sources share a base asset identity.");
            // Content is counted once, however many sources describe it: two sources with equal 1
            // GiB descriptions add 1 GiB to the declared total, not 2.
            if (distinctMedia.find(description) == distinctMedia.end()) {
                requireRecordingCapacity(description.byteCount <= maxDeclaredBytes - declaredBytes,
                                         "Declared recording audio exceeds 1 TiB.");
                declaredBytes += description.byteCount;
                // The asset map holds its own copy, and the byte count has been added by now, so
                // nothing reads the description after the move.
                distinctMedia.insert(std::move(description));
            }
        }
    }

    void checkMidiSources()
    {
        for (const RecordingMidiSource& source : state.midiSources) {
            claimRecordingIdentity(identities, source.id);
            requireRecordingName(source.name);
            requireRecordingSha256(source.projectSha256);
        }
    }

    void checkTakes()
    {
        // Besides checking each take, checkRecordingTake records which sources are used; run later
        // compares those marks with the source lists to find orphans.
        RecordingTakeCheckContext context{identities, audioIndex, midiIndex, usedAudioSources, usedMidiSources};
        for (const RecordingTake& take : state.takes)
            checkRecordingTake(take, context);
    }

    void checkGroup(const RecordingGroup& group)
    {
        claimRecordingIdentity(identities, group.id);
        requireRecordingName(group.name);
        recordingEnumText(group.kind);
        recordingEnumText(group.unit);
        requireRecordingTick(group.startTick);
        requireExactRecordingInteger(group.length);
        // Passes, lanes and comps may all be empty, but a group without length or destination is
        // refused. Later code relies on the length being at least 1.
        requireRecordingCondition(group.length >= 1 && !group.destinationTrackIds.empty(),
                                  "Recording group needs a nonempty range and destination.");

        std::set<std::string_view> destinations;
        for (const std::string& track : group.destinationTrackIds) {
            requireRecordingText(track);
            requireRecordingCondition(destinations.insert(track).second, "Duplicate recording group destination.");
        }

        if (group.kind == RecordingGroupKind::audio)
            checkAudioGroupClock(group);
        else
            checkMidiGroupClock(group);

        // The entry is created even for a group without passes, so later lookups find an empty set
        // and refuse any pass named for that group.
        std::set<std::string_view>& passes = groupPasses[group.id];
        for (const RecordingPass& pass : group.passes) {
            claimRecordingIdentity(identities, pass.id);
            requireRecordingName(pass.name);
            requireRecordingUuid(pass.captureId);
            // A capture identity is collected, not claimed, since several passes may name the same
            // capture. Its comparison with the entity identities is left to the end of run.
            captures.insert(pass.captureId);
            passes.insert(pass.id);
        }

        for (const std::string& laneId : group.laneIds) {
            requireRecordingUuid(laneId);
            // The set is shared by all groups, so a lane listed twice is caught whether the second
            // listing is in the same group or in another.
            requireRecordingCondition(listedLanes.insert(laneId).second, "Take lane is listed more than once.");
            const RecordingLane& lane = findRecordingEntity(laneIndex, laneId);
            // The link is stored on both sides, in the group's list and in the lane itself, and
            // the two must agree. The comps below follow the same rule.
            requireRecordingCondition(lane.groupId == group.id, "Take lane is listed by the wrong group.");
        }

        for (const std::string& compId : group.compIds) {
            requireRecordingUuid(compId);
            requireRecordingCondition(listedComps.insert(compId).second, "Comp is listed more than once.");
            const RecordingComp& comp = findRecordingEntity(compIndex, compId);
            requireRecordingCondition(comp.groupId == group.id, "Comp is listed by the wrong group.");
        }

        // A group may have no active comp; then checkComp lets none of its comps claim base
        // artifacts.
        if (group.activeCompId) {
            requireRecordingUuid(*group.activeCompId);
            requireRecordingCondition(contains(group.compIds, *group.activeCompId),
                                      "Active comp is not owned by its group.");
        }
    }

    static void checkAudioGroupClock(const RecordingGroup& group)
    {
        requireRecordingCondition(group.unit == RecordingUnit::frames, "Audio recording group must use frames.");
        requireRecordingSampleRate(group.sampleRate);
        const std::uint64_t rate = group.sampleRate;
        requireRecordingCondition(group.length <= rate * recordingMaxSeconds,
                                  "Audio recording group exceeds two hours.");
        if (!group.absoluteStart)
            return;
        // Rates are at most 192,000 and denominators too, so every product below fits in 64 bits.
        const std::uint64_t numerator = group.absoluteStart->numerator;
        const std::uint64_t denominator = group.absoluteStart->denominator;
        requireExactRecordingInteger(numerator);
        // Reduced form gives each time a single spelling: 3/2 passes and 6/4 does not. Zero has to
        // be written 0/1, because the gcd of 0 and d is d.
        requireRecordingCondition(denominator >= 1 && denominator <= maxAnchorDenominator
                                      && std::gcd(numerator, denominator) == 1,
                                  "Recording absolute time must be a reduced rational.");
        // Bounding the numerator here also bounds the product of rate and numerator in the next
        // test.
        requireRecordingCondition(numerator <= denominator * recordingMaxSeconds,
                                  "Recording absolute time exceeds two hours.");
        // This is anchor plus length against the limit, multiplied through by rate and denominator
        // so that it stays exact. With an anchor of 3/2 and 96,000 frames at 48,000 Hz, the left
        // side is 2 * 96,000 + 48,000 * 3 = 336,000, which over 96,000 is 3.5 s.
        requireRecordingCondition(denominator * group.length + rate * numerator
                                      <= rate * denominator * recordingMaxSeconds,
                                  "Absolute recording extent exceeds two hours.");
    }

    static void checkMidiGroupClock(const RecordingGroup& group)
    {
        // The audio-only fields must be at their neutral values, so a MIDI group cannot carry a
        // meaningless rate or anchor.
        requireRecordingCondition(group.unit == RecordingUnit::ticks && group.sampleRate == 0 && !group.absoluteStart,
                                  "MIDI recording group must use ticks without an audio anchor.");
        requireRecordingWindow(group.startTick, group.length, recordingTimelineCeilingTicks,
                               "MIDI recording group exceeds the timeline ceiling.");
    }

    void checkLane(const RecordingLane& lane)
    {
        claimRecordingIdentity(identities, lane.id);
        requireRecordingUuid(lane.groupId);
        requireRecordingUuid(lane.passId);
        requireRecordingUuid(lane.takeId);
        requireRecordingText(lane.destinationTrackId);
        requireRecordingName(lane.name);

        const RecordingGroup& group = findRecordingEntity(groupIndex, lane.groupId);
        const RecordingTake& take = findRecordingEntity(takeIndex, lane.takeId);
        const std::set<std::string_view>& passes = groupPasses[group.id];
        // checkGroup has already matched each listed lane to the group it names, so being listed
        // at all is enough here. The pass must come from that same group.
        requireRecordingCondition(listedLanes.count(lane.id) != 0 && passes.count(lane.passId) != 0,
                                  "Take lane has no owning group/pass.");
        requireRecordingCondition(contains(group.destinationTrackIds, lane.destinationTrackId),
                                  "Take lane has a foreign destination.");
        // The cell stores a pointer to the take, so this both refuses a second lane for the same
        // place and prepares the lookups in filledCell. The pointer refers into the state's own
        // list.
        requireRecordingCondition(
            laneCells.emplace(LaneCell{lane.groupId, lane.passId, lane.destinationTrackId}, &take).second,
            "Duplicate lane for one destination/pass.");

        if (group.kind == RecordingGroupKind::audio) {
            const auto* audio = std::get_if<RecordingAudioTake>(&take);
            requireRecordingCondition(audio != nullptr, "Audio lane references a MIDI take.");
            const RecordingAudioSource& source = findRecordingEntity(audioIndex, audio->audioSourceId);
            // Equal rates make a group position and a source frame the same unit, which the
            // segment and transition arithmetic depends on.
            requireRecordingCondition(source.sampleRate == group.sampleRate,
                                      "Linked recording source sample rate differs from its group.");
        } else {
            requireRecordingCondition(std::holds_alternative<RecordingMidiTake>(take),
                                      "MIDI lane references an audio take.");
        }
        // Several lanes may share one take; the set still counts it once.
        usedTakes.insert(lane.takeId);
    }

    // Finds the take that a pass recorded for one destination. A pass with missing lanes is legal
    // in itself and is refused only when a comp selects it, since this is called only for segments
    // with a pass.
    const RecordingTake& filledCell(const RecordingGroup& group, std::string_view passId, std::string_view track) const
    {
        const auto cell = laneCells.find(LaneCell{group.id, passId, track});
        requireRecordingCondition(cell != laneCells.end(), incompletePassMessage);
        return *cell->second;
    }

    void checkComp(const RecordingComp& comp)
    {
        claimRecordingIdentity(identities, comp.id);
        requireRecordingUuid(comp.groupId);
        requireRecordingName(comp.name);
        const RecordingGroup& group = findRecordingEntity(groupIndex, comp.groupId);
        requireRecordingCondition(listedComps.count(comp.id) != 0 && !comp.segments.empty(),
                                  "Comp has no group listing or segments.");
        // Transitions are resolved against this comp's segments alone, so a transition cannot join
        // segments of another comp.
        const auto segmentIndex = makeRecordingIdentityIndex(comp.segments);

        // The partition check needs each segment to be nonempty and within the group, which this
        // loop establishes first.
        for (const RecordingCompSegment& segment : comp.segments)
            checkSegment(group, segment);
        checkPartition(group, comp);

        requireRecordingCondition(group.kind != RecordingGroupKind::midi || comp.transitions.empty(),
                                  "MIDI comps cannot contain audio transitions.");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
        windows.reserve(comp.transitions.size());
        for (const RecordingCompTransition& transition : comp.transitions)
            windows.push_back(checkTransition(group, segmentIndex, transition));
        // Once sorted by start, comparing neighbours finds any overlap. Windows that only touch
        // are allowed: [90, 110) and [110, 130) pass, while a second window starting at 109 fails.
        std::sort(windows.begin(), windows.end());
        for (std::size_t i = 1; i < windows.size(); ++i)
            requireRecordingCondition(windows[i].first >= windows[i - 1].second, "Comp transition windows overlap.");

        // Only the active comp is what the base arrangement plays, so it alone may claim clips,
        // patterns or lanes there.
        const bool active = group.activeCompId && *group.activeCompId == comp.id;
        if (active) {
            for (const RecordingMaterializedTarget& target : comp.materialized)
                checkMaterialized(group, target);
        } else {
            requireRecordingCondition(comp.materialized.empty(), "Inactive comp claims audible base artifacts.");
        }
    }

    void checkSegment(const RecordingGroup& group, const RecordingCompSegment& segment)
    {
        requireRecordingUuid(segment.id);
        claimRecordingIdentity(identities, segment.id);
        requireExactRecordingInteger(segment.start);
        requireExactRecordingInteger(segment.end);
        requireExactRecordingInteger(segment.sourceStart);
        requireRecordingCondition(segment.start < segment.end && segment.end <= group.length,
                                  "Invalid comp segment range.");

        if (!segment.passId) {
            // Silence reads no source, so any other offset would be a second way to write the same
            // segment.
            requireRecordingCondition(segment.sourceStart == 0, "A silent comp segment must have zero source offset.");
            return;
        }
        requireRecordingUuid(*segment.passId);
        requireRecordingCondition(groupPasses[group.id].count(*segment.passId) != 0,
                                  "Comp selects a foreign recording pass.");
        const std::uint64_t span = segment.end - segment.start;
        // A pass is selected for all destinations at once, so each of them needs a take that is
        // long enough. With 1,000 units available and a source start of 300, a span of 700 passes
        // and 701 does not.
        for (const std::string& track : group.destinationTrackIds) {
            const std::uint64_t available = takeLength(filledCell(group, *segment.passId, track));
            requireRecordingCondition(segment.sourceStart <= available && span <= available - segment.sourceStart,
                                      "Comp selection exceeds a linked source take.");
        }
    }

    static void checkPartition(const RecordingGroup& group, const RecordingComp& comp)
    {
        std::vector<const RecordingCompSegment*> ordered;
        ordered.reserve(comp.segments.size());
        for (const RecordingCompSegment& segment : comp.segments)
            ordered.push_back(&segment);
        // Segments may be stored in any order. Sorting pointers puts them in time order without
        // touching the state.
        std::sort(ordered.begin(), ordered.end(),
                  [](const RecordingCompSegment* left, const RecordingCompSegment* right) {
                      return left->start < right->start;
                  });
        std::uint64_t expectedStart = 0;
        for (const RecordingCompSegment* segment : ordered) {
            // One equality finds gaps and overlaps alike. In a group of length 100, [0, 40) and
            // [40, 100) pass; a second start at 50 leaves a gap and one at 30 overlaps, and both
            // differ from the expected 40.
            requireRecordingCondition(segment->start == expectedStart,
                                      "Comp segments must partition the complete group range.");
            expectedStart = segment->end;
        }
        requireRecordingCondition(expectedStart == group.length, "Comp segments do not cover their group's end.");
    }

    // Returns the crossfade window [start, end) in group positions.
    std::pair<std::uint64_t, std::uint64_t>
    checkTransition(const RecordingGroup& group, const RecordingIdentityIndex<RecordingCompSegment>& segments,
                    const RecordingCompTransition& transition)
    {
        requireRecordingUuid(transition.id);
        claimRecordingIdentity(identities, transition.id);
        requireRecordingUuid(transition.leftSegmentId);
        requireRecordingUuid(transition.rightSegmentId);
        recordingEnumText(transition.curve);
        requireExactRecordingInteger(transition.boundary);
        requireExactRecordingInteger(transition.lengthFrames);

        const RecordingCompSegment& left = findRecordingEntity(segments, transition.leftSegmentId);
        const RecordingCompSegment& right = findRecordingEntity(segments, transition.rightSegmentId);
        const std::uint64_t boundary = transition.boundary;
        const std::uint64_t length = transition.lengthFrames;
        // Both segments must meet exactly at the boundary and both must have a pass, because a
        // crossfade needs sound on either side. With a length of at least 2, each half gets at
        // least one frame.
        requireRecordingCondition(left.end == boundary && right.start == boundary && left.passId && right.passId
                                      && length >= 2,
                                  "Comp transition needs adjacent non-silent segments.");

        // An odd length puts the extra frame after the boundary: a length of 5 at boundary 100
        // gives 2 before and 3 after, so the window is [98, 103).
        const std::uint64_t before = length / 2;
        const std::uint64_t after = length - before;
        // This must precede the subtraction for windowStart, which would wrap if the boundary were
        // smaller than the first half.
        requireRecordingCondition(boundary >= before && boundary <= group.length && group.length - boundary >= after,
                                  "Comp transition leaves the group range.");
        const std::uint64_t windowStart = boundary - before;
        const std::uint64_t windowEnd = boundary + after;
        requireRecordingCondition(windowStart >= left.start && windowEnd <= right.end,
                                  "Comp transition leaves its adjacent segments.");

        // During the fade both sides sound over the whole window, so each segment's material has
        // to reach past its own edge, on every destination.
        for (const RecordingCompSegment* segment : {&left, &right}) {
            for (const std::string& track : group.destinationTrackIds) {
                const RecordingTake& take = filledCell(group, *segment->passId, track);
                // Lanes of an audio group hold audio takes only (checked with the lanes).
                const auto& audio = std::get<RecordingAudioTake>(take);
                const RecordingAudioSource& source = findRecordingEntity(audioIndex, audio.audioSourceId);
                // Every term is at most 2^53 - 1, so the signed sum cannot overflow.
                const std::int64_t first = static_cast<std::int64_t>(segment->sourceStart)
                    - static_cast<std::int64_t>(segment->start) + static_cast<std::int64_t>(audio.sourceStartFrame)
                    + static_cast<std::int64_t>(windowStart);
                // For a segment starting at 100 with source offset 0, a take starting at source
                // frame 10 and a window starting at 98, first is 0 - 100 + 10 + 98 = 8. If the
                // take started at frame 0 it would be -2, before the recording begins.
                requireRecordingCondition(first >= 0, "Comp transition needs unavailable source pre-roll.");
                // The limit is the source's frame count, not the take's, so a fade may use frames
                // that lie outside the take but were still recorded.
                requireRecordingCondition(source.frameCount >= static_cast<std::uint64_t>(first)
                                              && length <= source.frameCount - static_cast<std::uint64_t>(first),
                                          "Comp transition needs unavailable source post-roll.");
            }
        }
        return {windowStart, windowEnd};
    }

    void checkMaterialized(const RecordingGroup& group, const RecordingMaterializedTarget& target)
    {
        requireRecordingText(target.trackId);
        requireRecordingText(target.id);
        recordingEnumText(target.kind);
        // The set spans all comps, so two groups cannot claim the same object either. Kind is part
        // of the key, so a clip and a pattern may carry the same id.
        requireRecordingCondition(claimedArtifacts.emplace(target.kind, target.id).second,
                                  "A base artifact is claimed by more than one comp reference.");
        if (group.kind == RecordingGroupKind::audio)
            requireRecordingCondition(target.kind == RecordingMaterializedKind::audioClip,
                                      "Audio comp claims non-audio base artifacts.");
        else
            requireRecordingCondition(target.kind != RecordingMaterializedKind::audioClip,
                                      "MIDI comp claims audio base artifacts.");
        // A MIDI comp's automation may sit on the shared kit owner instead of a destination. That
        // relation needs the song, so checkComp in recording_state_song.cpp tests it.
        const bool exempt =
            group.kind == RecordingGroupKind::midi && target.kind == RecordingMaterializedKind::automationLane;
        if (!exempt)
            requireRecordingCondition(contains(group.destinationTrackIds, target.trackId),
                                      "Comp artifact belongs to a foreign destination.");
    }

    const RecordingState& state;
    // Holds every identity claimed so far, across all entity kinds, including the document and the
    // generation.
    RecordingIdentityRegister identities;
    RecordingIdentityIndex<RecordingAudioSource> audioIndex;
    RecordingIdentityIndex<RecordingMidiSource> midiIndex;
    RecordingIdentityIndex<RecordingGroup> groupIndex;
    RecordingIdentityIndex<RecordingTake> takeIndex;
    RecordingIdentityIndex<RecordingLane> laneIndex;
    RecordingIdentityIndex<RecordingComp> compIndex;
    // These three sets collect references as they are followed; run compares their sizes with the
    // lists to find entries nobody uses.
    std::set<std::string_view> usedAudioSources;
    std::set<std::string_view> usedMidiSources;
    std::set<std::string_view> usedTakes;
    // Maps a group to the identities of its passes; filled by checkGroup and read for lanes and
    // segments.
    std::map<std::string_view, std::set<std::string_view>> groupPasses;
    std::set<std::string_view> captures;
    std::set<std::string_view> listedLanes;
    std::set<std::string_view> listedComps;
    // Maps group, pass and destination to the recorded take. It is complete once all lanes have
    // been checked.
    std::map<LaneCell, const RecordingTake*> laneCells;
    std::set<std::pair<RecordingMaterializedKind, std::string_view>> claimedArtifacts;
};
} // namespace

bool operator<(const RecordingMediaDescription& left, const RecordingMediaDescription& right)
{
    // The comparison covers every field that describe fills. A field left out would make different
    // media count as one in the set and lower the declared total.
    return std::tie(left.sha256, left.sampleFormat, left.sampleRate, left.channels, left.frameCount, left.byteCount)
        < std::tie(right.sha256, right.sampleFormat, right.sampleRate, right.channels, right.frameCount,
                   right.byteCount);
}

void requireRecordingCapacity(bool condition, const char* message)
{
    if (!condition)
        throw RecordingStateCapacityError(message);
}

void claimRecordingIdentity(RecordingIdentityRegister& identities, std::string_view id)
{
    // The form is checked before insertion, so the register never holds a malformed identity.
    requireRecordingUuid(id);
    if (!identities.emplace(id).second)
        throw RecordingStateError("Duplicate recording identity across entity kinds.");
}

void checkRecordingTake(const RecordingTake& take, RecordingTakeCheckContext& context)
{
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take)) {
        claimRecordingIdentity(context.identities, audio->id);
        requireRecordingUuid(audio->audioSourceId);
        const RecordingAudioSource& source = findRecordingEntity(context.audioSources, audio->audioSourceId);
        requireExactRecordingInteger(audio->sourceStartFrame);
        requireExactRecordingInteger(audio->frameCount);
        requireRecordingCondition(audio->frameCount != 0, "Empty recorded audio take.");
        // The two-step test avoids adding start and length. A source of 500 frames with a start of
        // 200 allows a take of at most 300.
        requireRecordingCondition(source.frameCount >= audio->sourceStartFrame
                                      && source.frameCount - audio->sourceStartFrame >= audio->frameCount,
                                  "Recorded take extends beyond its original PCM.");
        // The source is marked as used only after the take has passed all its checks.
        context.usedAudioSources.insert(audio->audioSourceId);
        return;
    }
    const auto& midi = std::get<RecordingMidiTake>(take);
    claimRecordingIdentity(context.identities, midi.id);
    requireRecordingUuid(midi.midiSourceId);
    // The result is dropped because the lookup is made only to refuse a MIDI source that does not
    // exist.
    findRecordingEntity(context.midiSources, midi.midiSourceId);
    requireRecordingText(midi.sourceTrackId);
    requireRecordingTick(midi.sourceStartTick);
    requireRecordingTick(midi.lengthTick);
    requireRecordingCondition(midi.lengthTick != 0, "Empty recorded MIDI take.");
    // Only the general timeline ceiling can be tested here; the real length of the captured song
    // is compared in validateRecordingStateForSong.
    requireRecordingCondition(recordingTimelineCeilingTicks - midi.sourceStartTick >= midi.lengthTick,
                              "Recorded MIDI source window exceeds the timeline ceiling.");
    context.usedMidiSources.insert(midi.midiSourceId);
}

void validateRecordingState(const RecordingState& state)
{
    // A fresh object for each call keeps the registers of one validation out of the next.
    StateValidation(state).run();
}
} // namespace velmora
