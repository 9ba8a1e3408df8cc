/*
 * Turns a parsed MIDI file into new song tracks and, as a separate step, lets the file's tempo and
 * meter take over the same span. The track import builds renamed tracks and bend lanes on a copy
 * of the song, has a scratch song convert their loose notes into patterns and clips, and moves the
 * outcome back. The caller's song is assigned once, at the very end, so an exception before that
 * leaves it unchanged. The timing step instead edits the song it is given, in stages.
 */
#include "midi_files/imported_midi_tracks.h"

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "model/song.h"
#include "model/audio/tempo_follow.h"
#include "model/timing/time_base.h"
#include "patterns/legacy_migration.h"
#include "project_format/project_size_limit.h"
#include "project_format/project_text_encoding.h"

namespace velmora {
namespace {

constexpr std::size_t trackLimit = 64;
constexpr std::size_t noteLimit = 200'000;
constexpr std::size_t controllerLimit = 400'000;
// Channels are counted from 0, so this is General MIDI's percussion channel 10.
constexpr std::int32_t drumChannel = 9;
constexpr double longestSongSeconds = 7200.0;

// Half-open: a tick equal to end lies outside the locked section.
struct LockedRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

std::vector<LockedRange> lockedRanges(const Song& song)
{
    std::vector<LockedRange> ranges;
    for (const Section& section : song.sections)
        if (section.locked)
            ranges.push_back({song.sectionBeginTick(section), song.sectionEndTick(section)});
    return ranges;
}

// Checks and shifts the track, then tests it against the locked ranges. An exception can leave the
// track half moved, so the caller passes a copy it can drop.
void placeTrack(Track& track, std::int64_t tick, std::int64_t sourceEnd, const std::string& phraseId,
                const std::vector<LockedRange>& locked)
{
    for (Note& note : track.notes) {
        // Must run before the shift, because sourceEnd counts from the start of the file.
        // Comparing the length with the room left avoids a sum that could overflow.
        throwUnless(note.startTick >= 0 && note.startTick < sourceEnd && note.lengthTicks >= 1
                        && note.lengthTicks <= sourceEnd - note.startTick,
                    "An imported MIDI note extends outside its source window.");
        note.locked = false;
        note.startTick += tick;
        note.regionId = phraseId;
    }
    for (ControllerEvent& event : track.controllers) {
        throwUnless(event.tick >= 0 && event.tick <= sourceEnd,
                    "An imported controller extends outside its source window.");
        event.tick += tick;
        event.regionId = phraseId;
    }
    for (const LockedRange& range : locked) {
        // With a locked range of 3840 to 7680, a note at 3360 lasting 480 passes and one lasting
        // 481 is refused. A controller is refused at 3840 and accepted at 7680.
        for (const Note& note : track.notes)
            throwUnless(!(note.startTick < range.end && note.startTick + note.lengthTicks > range.start),
                        "Imported notes overlap a locked section. Unlock it or choose another position.");
        for (const ControllerEvent& event : track.controllers)
            throwUnless(!(range.start <= event.tick && event.tick < range.end),
                        "Imported controllers overlap a locked section. Unlock it or choose another position.");
    }
}

} // namespace

ImportedMidiTracks addImportedMidiTracks(Song& song, const MidiFileImport& file, std::int64_t tick,
                                         std::string_view key)
{
    throwUnless(!key.empty(), "MIDI import requires a new identity.");
    throwUnless(!file.tracks.empty(), "No MIDI performance was found.");
    throwUnless(tick >= 0 && tick <= time_base::maxArrangementTicks && file.lengthTicks >= 1
                    && file.lengthTicks <= time_base::maxArrangementTicks - tick,
                "This MIDI file extends beyond the supported arrangement length.");
    throwUnless(file.tracks.size() <= trackLimit && file.tracks.size() + song.tracks.size() <= trackLimit,
                "This import exceeds the 64-track limit. Import fewer files or remove unused tracks.");

    const std::string prefix(key);
    ImportedMidiTracks result;
    result.endTick = tick + file.lengthTicks;
    Song copy = song;
    copy.extendLengthTo(result.endTick);
    const double seconds = copy.secondsAtTick(copy.lengthTicks());
    throwUnless(std::isfinite(seconds) && seconds <= longestSongSeconds,
                "This MIDI import would extend the song beyond two hours at its current tempo.");

    // Seeded with the drum channel so that the search below never gives it to a melodic track.
    std::set<std::int32_t> usedChannels = {drumChannel};
    std::size_t notes = 0;
    std::size_t controllers = 0;
    for (const Track& track : copy.tracks) {
        if (track.kind == 0)
            usedChannels.insert(track.midiChannel);
        notes += track.notes.size();
        controllers += track.controllers.size();
    }
    std::map<std::string, std::string> newIds;
    const std::vector<LockedRange> locked = lockedRanges(copy);
    const std::size_t firstNew = copy.tracks.size();

    for (const Track& source : file.tracks) {
        const auto end = file.trackEndTicks.find(source.id);
        throwUnless(!source.id.empty() && !newIds.count(source.id) && source.kind == 0 && source.audioClips.empty()
                        && source.midiClips.empty() && end != file.trackEndTicks.end() && end->second >= 1
                        && end->second <= file.lengthTicks,
                    "The MIDI file has an invalid track identity or source duration.");
        const std::int64_t sourceEnd = end->second;
        notes += source.notes.size();
        controllers += source.controllers.size();
        throwUnless(notes <= noteLimit && controllers <= controllerLimit,
                    "This import exceeds the playback limit of 200,000 notes or 400,000 controller events.");

        // Taken before the new id enters the map, so the numbers start at 0.
        const std::string n = std::to_string(newIds.size());
        Track track = source;
        track.id = prefix + "-track-" + n;
        newIds[source.id] = track.id;
        track.muted = false;
        track.soloed = false;
        track.locked = false;
        track.revision = 0;
        Phrase phrase;
        phrase.startTick = tick;
        phrase.lengthTicks = sourceEnd;
        phrase.name = track.name;
        phrase.id = prefix + "-clip-" + n;
        track.phrases = {phrase};

        throwUnless(track.midiChannel >= 0 && track.midiChannel <= 15,
                    "The imported track has an invalid MIDI channel.");
        // A melodic track takes the lowest free channel, whatever its own was: with 0 and 1 in
        // use, a source on channel 5 gets 2 and the next one 3. When all sixteen are taken it
        // keeps its source channel. Drum tracks stay on 9.
        if (track.midiChannel != drumChannel) {
            for (std::int32_t channel = 0; channel < 16; ++channel) {
                if (!usedChannels.count(channel)) {
                    track.midiChannel = channel;
                    break;
                }
            }
        }
        usedChannels.insert(track.midiChannel);

        placeTrack(track, tick, sourceEnd, phrase.id, locked);
        result.trackIds.push_back(track.id);
        copy.tracks.push_back(std::move(track));
    }

    for (std::size_t i = 0; i < file.pitchBendLanes.size(); ++i) {
        AutomationLane lane = file.pitchBendLanes[i];
        // Lanes still name the file's track ids, so this has to wait until the tracks have their
        // new ones.
        const auto target = newIds.find(lane.targetId);
        throwUnless(target != newIds.end(), "Imported automation has no matching MIDI track.");
        lane.targetId = target->second;
        lane.id = prefix + "-automation-" + std::to_string(i);
        for (std::size_t j = 0; j < lane.points.size(); ++j) {
            AutomationPoint& point = lane.points[j];
            throwUnless(point.tick >= 0 && point.tick <= file.lengthTicks,
                        "Imported automation extends outside the MIDI file.");
            point.tick += tick;
            point.id = lane.id + "-point-" + std::to_string(j);
            for (const LockedRange& range : locked)
                throwUnless(!(range.start <= point.tick && point.tick < range.end),
                            "Imported automation overlaps a locked section.");
        }
        copy.automationLanes.push_back(std::move(lane));
    }

    // Only the new tracks go through the pattern conversion; the song's own tracks stay as they are.
    Song converted;
    converted.settings = copy.settings;
    converted.meters = copy.meters;
    converted.explicitLengthTicks = copy.lengthTicks();
    converted.arrangementBars = copy.barCount();
    converted.patterns = copy.patterns;
    // Moving out leaves hollow tracks in copy at the same positions. The loop below refills them
    // by index, which relies on the conversion keeping the tracks' number and order.
    converted.tracks.assign(std::make_move_iterator(copy.tracks.begin() + static_cast<std::ptrdiff_t>(firstNew)),
                            std::make_move_iterator(copy.tracks.end()));
    // Patterns from this index on are taken to be the new ones, so those the song already had keep
    // their meters.
    const std::size_t existingPatterns = converted.patterns.size();
    migrateAllTrackNotesToPatterns(converted);

    if (!file.meterPoints.empty()) {
        // Meter ticks go in without the insertion tick, since they are measured from the pattern's
        // start. For a pattern of 3840 ticks, points at 0 and 1920 are kept and one at 3840 is
        // dropped.
        for (std::size_t i = existingPatterns; i < converted.patterns.size(); ++i) {
            MidiPattern& pattern = converted.patterns[i];
            pattern.meters.clear();
            for (const MeterPoint& point : file.meterPoints)
                if (point.tick < pattern.lengthTicks)
                    pattern.meters.push_back(point);
        }
    }
    for (std::size_t i = 0; i < converted.tracks.size(); ++i) {
        for (const MidiClip& clip : converted.tracks[i].midiClips)
            result.clipIds.push_back(clip.id);
        copy.tracks[firstNew + i] = std::move(converted.tracks[i]);
    }
    copy.patterns = std::move(converted.patterns);
    // Runs before the assignment, so a refusal here still leaves the caller's song alone.
    checkProjectSerializable(copy);
    song = std::move(copy);
    return result;
}

// The order matters: the new tempo map comes first, then the length, and only then are audio clip
// times refitted. An exception after the first step leaves the song partly changed. The cancelled
// callback is only handed on to refresh.
void takeOverImportedMidiTiming(Song& song, const MidiFileImport& file, std::int64_t tick,
                                const std::function<bool()>& cancelled, const TempoAudioRefresh& refresh)
{
    std::vector<std::string> unshown;
    applyImportedMidiTiming(song, file, tick, unshown);
    song.extendLengthTo(tick + file.lengthTicks);
    song.refitAudioClipTimes();
    if (checkTempoFollowBudget(song)) {
        // An empty refresh is accepted as long as no audio needs rendering.
        if (!refresh)
            throw std::logic_error("Tempo-following audio needs a renderer to follow the imported tempo.");
        refresh(song, cancelled);
    }
}

} // namespace velmora
