/*
 * Derives a song whose timeline is exactly one pattern, leaving the source untouched. A reference
 * placement, if there is one, fixes a window of the arrangement, from which tempo, automation and
 * the other kit parts' notes are taken. The track set is either a copy of the one instrument or
 * the whole kit around a drum part. Routing is carried over after the tracks are settled, because
 * the surviving targets are read from them, and expansion comes last to rebuild the performance
 * from the new clips.
 */
#include "patterns/pattern_playback.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "model/automation/automation_evaluation.h"
#include "model/note_chance_seed.h"
#include "model/timing/time_base.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

bool isDrumPart(const Track& track)
{
    return !track.sharedKitOwnerId.empty();
}

// Builds a clip that starts at tick 0 with no source offset and does not loop, so a tick in the
// pattern is the same tick in the derived song.
MidiClip wholePatternPlacement(std::string id, std::string patternId, std::int64_t length, std::int32_t transpose)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.startTick = 0;
    clip.lengthTicks = length;
    clip.sourceOffsetTicks = 0;
    clip.looping = false;
    clip.transpose = transpose;
    clip.muted = false;
    clip.locked = false;
    return clip;
}

// Maps an arrangement tick t to pattern tick t - origin. With origin 7680 and length 3840 the
// window covers 7680 up to 11520. The origin may be negative, when the pattern's tick 0 would lie
// before the arrangement begins.
struct Window {
    std::int64_t origin = 0; // c: the arrangement tick of the pattern's tick 0
    std::int64_t length = 0; // L
    std::int32_t transpose = 0; // R
};

// A muted kit part keeps what it plays over the window, as a pattern of its own.
MidiPattern partWindowPattern(const Song& source, const Track& part, const Window& window)
{
    MidiPattern pattern;
    pattern.id = makeTimedIdentity("pattern-audition");
    pattern.name = part.name;
    pattern.lengthTicks = window.length;
    const std::int64_t end = window.origin + window.length;
    for (const auto& performed : part.notes) {
        const std::int64_t noteEnd = performed.startTick + performed.lengthTicks;
        // The window is half open: a note that ends at its origin or starts at its end only
        // touches it and is left out.
        if (performed.startTick >= end || noteEnd <= window.origin)
            continue;
        Note note = performed;
        // Cuts the note to the window and makes it relative. With origin 3840 and length 3840, a
        // note from 3600 to 4320 becomes start 0 and length 480.
        const std::int64_t start = std::max(performed.startTick, window.origin);
        note.startTick = start - window.origin;
        note.lengthTicks = std::min(noteEnd, end) - start;
        // The same value that decides its probability in the arrangement.
        note.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(source, part, performed));
        // Validation refuses a source note that names a region, and refuses repeated nonempty note
        // ids, so both are cleared on the copy.
        note.regionId.clear();
        note.id.clear();
        pattern.notes.push_back(std::move(note));
    }
    normalizePatternSource(pattern);
    return pattern;
}

// The kit owner's controller state at the window's start, then the window's events,
// taken from the owner as it played before the kit was separated.
MidiPattern kitControllerPattern(const Song& source, std::size_t ownerIndex, const Window& window)
{
    // Undoes the kit separation on a private copy: the backed-up clips become the owner's clips
    // again and expansion yields the controllers they produce. The source's own lists are not
    // changed.
    Song unseparated = source;
    Track& owner = unseparated.tracks[ownerIndex];
    owner.sharedKit = false;
    owner.midiClips = owner.kitSourceBackups;
    owner.kitSourceBackups.clear();
    expandPatterns(unseparated);

    MidiPattern pattern;
    pattern.id = makeTimedIdentity("kit-controls");
    pattern.name = "Kit controller context";
    pattern.lengthTicks = window.length;
    std::map<std::int32_t, std::int32_t> latest;
    const std::int64_t end = window.origin + window.length;
    for (const auto& event : unseparated.tracks[ownerIndex].controllers) {
        // Earlier events collapse to one value per controller, the last in list order winning:
        // values 90 and then 100 before the window leave 100 as the state at tick 0.
        if (event.tick < window.origin) {
            // An event exactly at the window's end is kept, unlike a note, since a pattern accepts
            // a controller at its last tick boundary.
            latest[event.controller] = event.value;
        } else if (event.tick <= end) {
            ControllerEvent copy = event;
            copy.tick -= window.origin;
            copy.regionId.clear();
            copy.id.clear();
            pattern.controllers.push_back(std::move(copy));
        }
    }
    // Inserted at the front in ascending order, so the state reads in descending
    // controller numbers; the stable sort below keeps that order at tick 0.
    for (const auto& [controller, value] : latest) {
        ControllerEvent state;
        state.tick = 0;
        state.controller = controller;
        state.value = value;
        // Going in at the front puts the state ahead of window events that also fall on tick 0, so
        // those come later and have the last word.
        pattern.controllers.insert(pattern.controllers.begin(), std::move(state));
    }
    normalizePatternSource(pattern);
    return pattern;
}

// Keeps the tracks of one kit, in source order, in three roles: the chosen part, its sibling parts
// and the owner. Positions in derived.tracks therefore differ from those in the source, and
// trackIndex is valid for the source alone.
void buildKitTracks(const Song& source, Song& derived, std::size_t trackIndex, const MidiPattern& played,
                    const Window& window)
{
    const std::string ownerId = source.tracks[trackIndex].sharedKitOwnerId;
    derived.tracks.clear();
    derived.patterns = source.patterns;
    for (std::size_t i = 0; i < source.tracks.size(); ++i) {
        const Track& sourceTrack = source.tracks[i];
        const bool owner = sourceTrack.id == ownerId;
        if (!owner && sourceTrack.sharedKitOwnerId != ownerId)
            continue;
        Track copy = sourceTrack;
        copy.soloed = false;
        copy.audioClips.clear();
        if (i == trackIndex) {
            copy.muted = false;
            // The reference's transposition is kept here because a drum part accepts only its pad
            // note: a source note 60 placed with transpose -24 sounds as 36.
            copy.midiClips = {wholePatternPlacement(patternPlaybackClipId, played.id, window.length, window.transpose)};
        } else if (!owner) {
            copy.muted = true;
            MidiPattern pattern = partWindowPattern(source, sourceTrack, window);
            copy.midiClips = {wholePatternPlacement(makeTimedIdentity("clip-audition"), pattern.id, window.length, 0)};
            derived.patterns.push_back(std::move(pattern));
        } else {
            // The copied performance lists are emptied so that no events from the full arrangement
            // remain on the owner. Its controllers for the window go in through kitSourceBackups
            // instead of midiClips.
            copy.muted = false;
            copy.notes.clear();
            copy.controllers.clear();
            copy.phrases.clear();
            MidiPattern controls = kitControllerPattern(source, i, window);
            copy.kitSourceBackups = {
                wholePatternPlacement(makeTimedIdentity("kit-control-clip"), controls.id, window.length, 0)};
            derived.patterns.push_back(std::move(controls));
        }
        derived.tracks.push_back(std::move(copy));
    }
}

void carryRouting(const Song& source, Song& derived, const Window& window)
{
    // Starts with the empty id, so a send or lane whose target id is empty counts as known and is
    // kept.
    std::set<std::string> known{std::string{}};
    for (const auto& track : derived.tracks)
        known.insert(track.id);
    for (const auto& node : derived.routingNodes)
        known.insert(node.id);
    const auto unknownTarget = [&](const Send& send) { return known.count(send.targetId) == 0; };
    for (auto& track : derived.tracks)
        std::erase_if(track.sends, unknownTarget);
    for (auto& node : derived.routingNodes)
        std::erase_if(node.sends, unknownTarget);

    // Automation is read from tick 0 at the earliest. With origin -960 and length 3840, a is 0 and
    // e is 2880, and the points are then moved 960 ticks later; for an origin of 0 or more the
    // shift is zero.
    const std::int64_t a = std::max<std::int64_t>(window.origin, 0);
    const std::int64_t e = window.origin + window.length;
    std::size_t points = 0;
    for (const auto& lane : source.automationLanes) {
        if (known.count(lane.targetId) == 0)
            continue;
        AutomationLane copy = lane;
        copy.points.clear();
        if (a < e) {
            copy.points = copyAutomationPoints(lane, a, e);
            // Relative to the origin: a window that starts before tick 0 of the source
            // lands tick 0 of the source at -c.
            for (auto& point : copy.points)
                point.tick += a - window.origin;
        }
        // The limit applies to the sum over the carried lanes, not to each lane.
        points += copy.points.size();
        if (points > pattern_limits::maxPlaybackAutomationPoints)
            refuse("Pattern automation exceeds one million points. Shorten the source or simplify its curves.");
        derived.automationLanes.push_back(std::move(copy));
    }
}

} // namespace

Song makePatternPlaybackSong(const Song& source, std::int32_t trackIndex, const std::string& patternId,
                             const std::string& referencePlacementId)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= source.tracks.size()
        || source.tracks[static_cast<std::size_t>(trackIndex)].kind != 0)
        refuse("Select a MIDI instrument for pattern playback.");
    const auto index = static_cast<std::size_t>(trackIndex);
    const Track& track = source.tracks[index];
    const MidiPattern* found = source.findPattern(patternId);
    if (found == nullptr)
        refuse("The MIDI pattern no longer exists.");
    const MidiPattern& pattern = *found;
    if (pattern.lengthTicks < 1 || pattern.lengthTicks > time_base::maxArrangementTicks)
        refuse("The pattern has an invalid source length.");
    const MidiClip* reference = nullptr;
    if (!referencePlacementId.empty()) {
        // The named clip must still be on this track and still play this pattern; otherwise the
        // window would describe another stretch of music.
        reference = source.findMidiClip({track.id, referencePlacementId});
        if (reference == nullptr || reference->patternId != pattern.id)
            refuse("The pattern's automation reference placement changed. Select the pattern placement again.");
    } else if (isDrumPart(track)) {
        // Without a named placement, a drum part takes the first clip in track order that plays
        // the pattern, since its siblings' notes and its transposition depend on one. Other tracks
        // keep origin 0.
        for (const auto& clip : track.midiClips)
            if (clip.patternId == pattern.id) {
                reference = &clip;
                break;
            }
    }

    Window window;
    window.length = pattern.lengthTicks;
    if (reference != nullptr) {
        window.origin = pattern.placementOrigin(*reference);
        window.transpose = reference->transpose;
    }

    Song derived = source;
    derived.meters = pattern.meters;
    derived.explicitLengthTicks = window.length;
    // Rounds up in units of 3840 ticks, so 3841 gives 2. The exact length is the one in
    // explicitLengthTicks.
    derived.arrangementBars = static_cast<std::int32_t>((window.length + 3839) / 3840);
    derived.sections.clear();
    derived.chords.clear();
    derived.markers.clear();
    // The tempo is sampled once at the window's origin and held by a single step point, so tempo
    // changes inside the window are not carried over.
    const double tempo = source.tempoAtTick(window.origin);
    derived.settings.baseTempo = tempo;
    derived.tempoMode = 0;
    TempoPoint step;
    step.tick = 0;
    step.bpm = tempo;
    step.curve = static_cast<std::int32_t>(TempoCurve::Step);
    derived.tempos = {step};
    derived.loopRange = TimelineLoopRange{0, window.length};
    // Emptied because the copy still has the lanes at arrangement positions; carryRouting adds
    // back the relevant ones, cut to the window.
    derived.automationLanes.clear();
    derived.frozenTracks.clear();

    if (isDrumPart(track)) {
        buildKitTracks(source, derived, index, pattern, window);
    } else {
        Track copy = track;
        copy.muted = false;
        copy.soloed = false;
        copy.audioClips.clear();
        // Transpose is 0 even when a reference was given, so outside a kit the pattern sounds at
        // its written pitches.
        copy.midiClips = {wholePatternPlacement(patternPlaybackClipId, pattern.id, window.length, 0)};
        derived.tracks = {std::move(copy)};
        derived.patterns = {pattern};
    }

    carryRouting(source, derived, window);
    // Until this call the copied tracks still hold performance lists from the source arrangement.
    expandPatterns(derived);
    return derived;
}

} // namespace velmora
