/*
 * Turns a song into a playable schedule: it checks limits, builds the timeline, then makes one
 * channel per song track and per routing node. For each channel, notes, controllers and automation
 * become one list of events, which is sorted, marked, checked for density and replayed into
 * checkpoints, in that order. Given a previous schedule, a channel whose inputs are unchanged
 * takes over its lists, and a remade one still hands old identities to notes it recognises.
 * Refusals are thrown midway, so the schedule is complete only on a normal return.
 */
#include "engine/schedule/schedule_preparation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "engine/schedule/schedule_playback.h"
#include "instruments/sampler/sampler_validation.h"
#include "model/audio/audio_clip_rules.h"
#include "model/automation/automation_evaluation.h"
#include "model/automation/automation_rules.h"
#include "engine/schedule/schedule_rebuild_song.h"
#include "model/note_chance_seed.h"
#include "model/routing/routing_graph.h"
#include "model/timing/song_timing.h"
#include "model/audio/tempo_follow.h"
#include "patterns/kit_mix_expansion.h"
#include "patterns/step_rows.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

using Data = ArrangementEngine::PreparedSchedule::Data;
namespace limits = schedule_limits;

// Only a starting point: addMasterNode appends underscores until no track or node has the id.
constexpr const char* masterIdentityBase = "__velmora_master__";

// The one way out for input this code rejects itself. The sentence becomes the exception's what()
// text.
[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// Tracks and routing nodes are searched together because outputs and sends name either kind by id
// alone.
bool isIdentityTaken(const Song& song, const std::string& id)
{
    return std::any_of(song.tracks.begin(), song.tracks.end(), [&](const Track& t) { return t.id == id; })
        || std::any_of(song.routingNodes.begin(), song.routingNodes.end(),
                       [&](const RoutingNode& n) { return n.id == id; });
}

void pointEmptyAt(std::string& target, const std::string& master)
{
    if (target.empty())
        target = master;
}

// Gives a routing node the shape of a track so that nodes and song tracks run through the same
// channel code. It has no notes or controllers, and its solo flag comes from kitMixSoloed.
Track routingNodeChannel(const RoutingNode& node)
{
    Track track;
    track.id = node.id;
    track.name = node.name;
    track.kind = 1;
    track.gain = node.gain;
    track.pan = node.pan;
    track.muted = node.muted;
    track.soloed = node.kitMixSoloed;
    track.effects = node.effects;
    track.sends = node.sends;
    track.outputId = node.outputId;
    return track;
}

// What identifies "the same note" across a rebuild. A note with an identity text is
// found by it even when moved or re-velocitied; an anonymous one by where it is.
struct NoteKey {
    // The two views borrow text from the keyed note, so the notes must outlive every table that
    // holds their keys.
    std::string_view id;
    std::string_view part;
    std::int32_t velocity = 0;
    std::int32_t pitch = 0;
    std::int64_t start = 0;

    bool operator==(const NoteKey&) const = default;
};

NoteKey keyOf(const Note& note)
{
    // Velocity and start are zeroed so that changing them keeps the key. Pitch and region stay in,
    // so an identified note moved from pitch 60 to 62 is looked up as a new one.
    if (!note.id.empty())
        return {note.id, note.regionId, 0, note.pitch, 0};
    return {note.id, note.regionId, note.velocity, note.pitch, note.startTick};
}

struct NoteKeyHash {
    std::size_t operator()(const NoteKey& key) const noexcept
    {
        std::size_t h = std::hash<std::string_view>{}(key.id);
        // Each field is folded into the hash so far, so the order of the calls matters. Everything
        // hashed here also takes part in operator==, which keeps equal keys on equal hashes.
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string_view>{}(key.part));
        mix(static_cast<std::size_t>(key.velocity));
        mix(static_cast<std::size_t>(key.pitch));
        mix(static_cast<std::size_t>(key.start));
        return h;
    }
};

// The identities a previous schedule gave the notes of one key, in note order, and how
// many of them this rebuild has handed out again. Most keys name one note, so the first
// identity is kept inline.
struct KeptIdentities {
    // Adding 7, 9 and 12 leaves first = 7 and more = {9, 12}, with count = 3.
    std::uint32_t first = 0;
    std::vector<std::uint32_t> more;
    std::size_t count = 0;
    std::size_t used = 0;

    void add(std::uint32_t identity)
    {
        if (count++ == 0)
            first = identity;
        else
            more.push_back(identity);
    }
    // k must be below count. In the example above at(2) reads more[1], which is 12.
    std::uint32_t at(std::size_t k) const { return k == 0 ? first : more[k - 1]; }
};

using IdentityTable = std::unordered_map<NoteKey, KeptIdentities, NoteKeyHash>;

void collectIdentities(const ScheduledTrack& previous, IdentityTable& table)
{
    const std::vector<Note>& notes = previous.notes;
    // Notes and identities are parallel lists; the smaller size bounds the walk, so neither is
    // read past its end.
    const std::size_t count = std::min(notes.size(), previous.noteIdentities.size());
    table.reserve(count);
    for (std::size_t j = 0; j < count; ++j)
        table[keyOf(notes[j])].add(previous.noteIdentities[j]);
}

std::uint32_t drawNoteIdentity(std::atomic<std::int32_t>& counter)
{
    // fetch_add gives concurrent callers different values. The counter moves on even when the
    // value is refused, and the test for negatives catches it after it wraps.
    const std::int32_t value = counter.fetch_add(1);
    if (value < 0 || value > limits::maxNoteIdentity)
        refuse("The session note identity limit was reached; reload playback.");
    return static_cast<std::uint32_t>(value);
}

// A note must start before the song end but may run past it; appendNotes cuts the length. Velocity
// 0 is rejected, and the finite test keeps NaN out of the probability.
bool validNote(const Note& note, std::int64_t songTicks)
{
    return note.startTick >= 0 && note.startTick < songTicks && note.lengthTicks > 0 && note.pitch >= 0
        && note.pitch <= 127 && note.velocity >= 1 && note.velocity <= 127 && std::isfinite(note.probability)
        && note.probability >= 0.0f && note.probability <= 1.0f && note.ratchets >= 1 && note.ratchets <= 32
        && note.swingDelayTicks >= -time_base::ticksPerQuarter && note.swingDelayTicks <= time_base::ticksPerQuarter;
}

// Dividing by 2^32 maps the value into [0, 1), so probability 1 plays for every value and 0 for
// none. A value of 2,147,483,648 gives 0.5, which plays at 0.6 but not at 0.5.
bool playsByChance(std::uint32_t value, float probability)
{
    const double p = probability;
    return p > 0.0 && static_cast<double>(value) / 4294967296.0 < p;
}

ScheduleEvent makeEvent(std::int64_t frame, ScheduleEventKind kind, std::int32_t number, std::int32_t value,
                        std::int32_t noteIndex = 0)
{
    // releasesPitch is only a starting value here; markPitchReleases sets it for note-offs once
    // the events are sorted.
    return ScheduleEvent{
        .frame = frame,
        .kind = static_cast<std::int32_t>(kind),
        .number = number,
        .value = value,
        .noteIndex = noteIndex,
        .releasesPitch = true,
    };
}

// The lists a channel's notes and controllers make, built before they are shared.
struct ChannelLists {
    std::vector<ScheduleEvent> events;
    // This list and the two below have one entry per note, silent notes included, since an event's
    // noteIndex is used to index them.
    std::vector<std::uint32_t> chanceValues;
    std::vector<std::int64_t> noteStartFrames;
    std::vector<std::uint32_t> noteIdentities;
};

// Works out chance, start frame and identity for each note, then adds on/off pairs for the notes
// that sound. The events come out in note order, not time order; prepareChannel sorts them.
void appendNotes(const Data& data, const Song& song, const Track& track, const std::vector<Note>& notes,
                 const std::array<std::uint8_t, 128>& audible, const ScheduledTrack* previous, ChannelLists& out,
                 std::atomic<std::int32_t>& nextNoteIdentity)
{
    const std::size_t noteCount = notes.size();
    out.chanceValues.reserve(noteCount);
    out.noteStartFrames.reserve(noteCount);
    out.noteIdentities.reserve(noteCount);

    // Only a rebuild needs the keys: without a previous schedule every note is new.
    IdentityTable kept;
    // The previous channel is used even when its lists cannot be shared, so after a tempo change
    // the notes still keep their identities.
    const bool keepIdentities = previous != nullptr && !previous->notes.empty();
    if (keepIdentities)
        collectIdentities(*previous, kept);

    for (std::size_t index = 0; index < noteCount; ++index) {
        const Note& note = notes[index];
        if (!validNote(note, data.songTicks))
            refuse("Invalid streaming MIDI note.");
        // Cuts the note at the song end: start 900 and length 200 in a song of 1,000 ticks leave
        // 100.
        const std::int64_t length = std::min(note.lengthTicks, data.songTicks - note.startTick);
        const std::int64_t startFrame =
            data.tempoTimeline.sampleAtTick(static_cast<double>(note.startTick), data.sampleRate);
        const std::uint32_t chance = noteChanceSeed(song, track, note);
        out.chanceValues.push_back(chance);
        out.noteStartFrames.push_back(startFrame);

        std::uint32_t identity = 0;
        bool reused = false;
        if (keepIdentities) {
            const auto entry = kept.find(keyOf(note));
            // Notes with the same key take the old identities in order, each once. If the old
            // schedule had two and there are now three, the third draws a new one.
            if (entry != kept.end() && entry->second.used < entry->second.count) {
                identity = entry->second.at(entry->second.used++);
                reused = true;
            }
        }
        if (!reused)
            identity = drawNoteIdentity(nextNoteIdentity);
        out.noteIdentities.push_back(identity);

        // Skipping comes after the per-note lists are filled, so they stay aligned with the notes.
        // A silent note has an identity but no events.
        if (audible[static_cast<std::size_t>(note.pitch)] == 0 || !playsByChance(chance, note.probability))
            continue;
        // No more repeats than ticks, so each repeat is at least one tick long.
        const std::int64_t repeats = std::min<std::int64_t>(note.ratchets, length);
        const auto noteIndex = static_cast<std::int32_t>(index);
        for (std::int64_t r = 0; r < repeats; ++r) {
            // Multiplying before dividing spreads the remainder: 100 ticks in 3 repeats start at
            // 0, 33 and 66 and end at 33, 66 and 100. Each repeat ends on the tick where the next
            // begins.
            const std::int64_t tickOn = note.startTick + r * length / repeats;
            const std::int64_t tickOff = note.startTick + (r + 1) * length / repeats;
            const std::int64_t frameOn = data.tempoTimeline.sampleAtTick(static_cast<double>(tickOn), data.sampleRate);
            const std::int64_t frameOff =
                data.tempoTimeline.sampleAtTick(static_cast<double>(tickOff), data.sampleRate);
            out.events.push_back(makeEvent(frameOn, ScheduleEventKind::NoteOn, note.pitch, note.velocity, noteIndex));
            // The note-off is at least one frame after its note-on. On the same frame the sort
            // would put the note-off first, and the note would be left held.
            out.events.push_back(
                makeEvent(std::max(frameOn + 1, frameOff), ScheduleEventKind::NoteOff, note.pitch, 0, noteIndex));
        }
        // Tested after each note, so the list can pass the limit by at most one note's 64 events
        // (32 ratchets, on and off) before the refusal.
        if (out.events.size() > limits::maxEventsPerChannel)
            refuse("Ratchets exceed the streaming event limit.");
    }
}

void appendControllers(const Data& data, const Song& song, const std::string& trackId,
                       const std::vector<ControllerEvent>& controllers, std::vector<ScheduleEvent>& events)
{
    for (const ControllerEvent& controller : controllers) {
        // Unlike a note, a controller may sit exactly on the song end.
        if (controller.tick < 0 || controller.tick > data.songTicks || controller.controller < 0
            || controller.controller > 127 || controller.value < 0 || controller.value > 127)
            refuse("Invalid streaming MIDI controller.");
        events.push_back(
            makeEvent(data.tempoTimeline.sampleAtTick(static_cast<double>(controller.tick), data.sampleRate),
                      ScheduleEventKind::Controller, controller.controller, controller.value));
    }
    // MIDI events made from automation join the same list, which is why the limit is tested
    // against notes, controllers and automation together.
    for (const AutomationMidiEvent& event : automationMidiEvents(song, trackId)) {
        events.push_back(makeEvent(data.tempoTimeline.sampleAtTick(static_cast<double>(event.tick), data.sampleRate),
                                   event.pitchBend ? ScheduleEventKind::PitchBend : ScheduleEventKind::Controller,
                                   event.controller, event.value));
        if (events.size() > limits::maxEventsPerChannel)
            refuse("The MIDI automation exceeds the streaming event limit.");
    }
    // Each channel closes with pedal up and then all notes off at the musical end. Being added
    // last, the pair stays behind other controllers on that frame, because the sort is stable.
    events.push_back(makeEvent(data.musicalEndFrame, ScheduleEventKind::Controller, 64, 0));
    events.push_back(makeEvent(data.musicalEndFrame, ScheduleEventKind::Controller, 123, 0));
}

// Needs the sorted list, since it counts held notes per pitch in playing order. If two notes of
// pitch 60 overlap, the first note-off leaves a count of 1 and gets false, and the second reaches
// 0 and gets true.
void markPitchReleases(std::vector<ScheduleEvent>& events, std::size_t noteCount)
{
    std::array<std::int32_t, 128> held{};
    std::vector<bool> sounding(noteCount, false);
    for (ScheduleEvent& event : events) {
        const auto kind = static_cast<ScheduleEventKind>(event.kind);
        const auto pitch = static_cast<std::size_t>(event.number) & 127u;
        if (kind == ScheduleEventKind::NoteOn) {
            ++held[pitch];
            sounding[static_cast<std::size_t>(event.noteIndex)] = true;
        } else if (kind == ScheduleEventKind::NoteOff) {
            const auto note = static_cast<std::size_t>(event.noteIndex);
            // After controller 120 or 123 the counts are already 0. The flag keeps a late note-off
            // from taking its pitch below that.
            if (sounding[note]) {
                --held[pitch];
                sounding[note] = false;
            }
            event.releasesPitch = held[pitch] == 0;
        } else if (kind == ScheduleEventKind::Controller && (event.number == 120 || event.number == 123)) {
            held.fill(0);
            std::fill(sounding.begin(), sounding.end(), false);
        }
    }
}

// Slides a window over the sorted events, so the whole check is one pass. At each event, first is
// the oldest event still within the window's length; with i = 9 and first = 5 the window holds 5
// events.
void checkDensity(const std::vector<ScheduleEvent>& events)
{
    std::size_t first = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        while (events[i].frame - events[first].frame >= limits::densityWindowFrames)
            ++first;
        if (i - first + 1 > limits::maxEventsPerBlock)
            refuse("Too many MIDI events in one streaming block; simplify the part.");
    }
}

// Turns each audio clip into a frame range at the schedule's rate, with its release frames added
// where it has them. Only the placed copy is lengthened; the clip in out.track keeps its own frame
// count.
void placeClips(const Data& data, const Song& song, ScheduledTrack& out)
{
    std::uint64_t pairRelease = 0;
    // Several frozen pairs may name this track as their audio track; the longest release applies
    // to all its clips.
    for (const FrozenTrackPair& pair : song.frozenTracks)
        if (pair.audioTrackId == out.track.id)
            pairRelease = std::max(pairRelease, pair.releaseTailFrames);
    // No clip runs further past the song than the overhang allows, however long its source is.
    const auto lastFrame =
        static_cast<std::int64_t>(std::ceil((data.songSeconds + limits::clipOverhangSeconds) * data.sampleRate));

    out.clips.reserve(out.track.audioClips.size());
    for (const AudioClip& clip : out.track.audioClips) {
        ScheduledClip placed{.clip = clip, .startFrame = 0, .endFrame = 0, .hasReleaseTail = false};
        // An absolute start in seconds wins over the start tick, so such a clip does not move with
        // the tempo map.
        const double seconds = clip.absoluteStartSeconds
            ? *clip.absoluteStartSeconds
            : data.tempoTimeline.secondsAtTick(static_cast<double>(clip.startTick));
        placed.startFrame = std::llround(seconds * data.sampleRate);

        const std::uint64_t release =
            std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(clip.tailFrames, 0)), pairRelease);
        if (release > 0) {
            const std::uint64_t assetFrames = clip.asset ? audioAssetFrameCount(*clip.asset) : 0;
            const double assetRate = clip.asset ? static_cast<double>(clip.asset->sampleRate) : 0.0;
            const std::uint64_t used = clip.sourceStartFrame + clip.frameCount;
            // The order of the tests matters with unsigned numbers: used >= sourceStartFrame
            // rejects a sum that wrapped round, and used <= assetFrames must hold before the
            // subtraction.
            const bool fits = clip.sourceStartFrame <= assetFrames && used >= clip.sourceStartFrame
                && used <= assetFrames && assetFrames - used >= release;
            // Without an asset the rate is 0, so a clip that asks for release frames is refused
            // here.
            if (static_cast<double>(release) > limits::maxReleaseSeconds * assetRate || !fits)
                refuse("Frozen instrument release frames exceed the source asset or 10-second tail limit.");
            placed.clip.frameCount += release;
            placed.hasReleaseTail = true;
        }
        // The clip's seconds times the rate, multiplied first so that equal rates give the
        // frame count exactly (1.1 s x 48,000 would round up to one frame more).
        const double assetRate = placed.clip.asset ? static_cast<double>(placed.clip.asset->sampleRate) : 0.0;
        // Rounded up so that the last part of a frame is covered: 1,000 frames at 44,100 Hz become
        // 1,088.4 and then 1,089 at 48,000 Hz. A clip without an asset gets length 0.
        const auto length = assetRate > 0.0 ? static_cast<std::int64_t>(
                                std::ceil(static_cast<double>(placed.clip.frameCount) * data.sampleRate / assetRate))
                                            : 0;
        placed.endFrame = std::min(placed.startFrame + length, lastFrame);
        out.clips.push_back(std::move(placed));
    }
}

// Copies the lanes aimed at this channel and notes which one drives volume, pan and each send.
// Indices refer to out.lanes, not to the song's list, and the last of several lanes for one target
// wins.
void matchLanes(const Song& song, ScheduledTrack& out)
{
    out.sendLanes.assign(out.track.sends.size(), -1);
    for (const AutomationLane& lane : song.automationLanes) {
        if (lane.targetId != out.track.id)
            continue;
        const auto j = static_cast<std::int32_t>(out.lanes.size());
        out.lanes.push_back(ScheduledLane{.lane = lane});
        switch (static_cast<AutomationTarget>(lane.target)) {
        case AutomationTarget::Volume:
            out.volumeLane = j;
            break;
        case AutomationTarget::Pan:
            out.panLane = j;
            break;
        case AutomationTarget::Send:
            // A send lane names its send by id in parameterId. If no send has that id, the lane is
            // kept but sendLanes does not point to it.
            for (std::size_t s = 0; s < out.track.sends.size(); ++s)
                if (out.track.sends[s].id == lane.parameterId)
                    out.sendLanes[s] = j;
            break;
        // Plug-in parameter lanes also pass through here; bindAutomationParameters connects them
        // later.
        default:
            break;
        }
    }
}

// Room for every event the channel can make (ratchets included, automation not),
// bounded by the channel limit, so the list grows without moving in the usual case.
std::size_t eventRoom(const std::vector<Note>& notes, const std::vector<ControllerEvent>& controllers,
                      std::int64_t songTicks)
{
    // The 2 stands for the closing pedal-up and all-notes-off events.
    std::size_t room = controllers.size() + 2;
    for (const Note& note : notes) {
        const std::int64_t length = std::min(note.lengthTicks, songTicks - note.startTick);
        // This runs before the notes are validated, so the clamp keeps a negative length or a huge
        // ratchet count out of the sum. A valid note with 4 ratchets and 960 ticks adds 8.
        room += 2
            * static_cast<std::size_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(note.ratchets, length), 1, 32));
    }
    // The extra 64 matches how far appendNotes can pass the limit before it refuses.
    return std::min(room, limits::maxEventsPerChannel + 64);
}

std::size_t audioClipCount(const Song& song)
{
    std::size_t count = 0;
    for (const Track& track : song.tracks)
        count += track.audioClips.size();
    return count;
}

} // namespace

namespace {

// Any one trace of a kit is enough; a kitPadNote of -1 means the track has no pad.
bool takesPartInAKit(const Track& track)
{
    return track.sharedKit || !track.sharedKitOwnerId.empty() || track.kitPadNote != -1
        || !track.kitSourceBackups.empty();
}

// Gives the song an explicit master bus. An empty output, send target or automation target stands
// for the master, and each is rewritten to the new node's id.
void addMasterNode(Song& result)
{
    std::string master = masterIdentityBase;
    // The id is settled before anything points to it, and a clash only makes it longer.
    while (isIdentityTaken(result, master))
        master += '_';
    result.engineMasterId = master;

    for (Track& track : result.tracks) {
        pointEmptyAt(track.outputId, master);
        for (Send& send : track.sends)
            pointEmptyAt(send.targetId, master);
    }
    for (RoutingNode& node : result.routingNodes) {
        pointEmptyAt(node.outputId, master);
        for (Send& send : node.sends)
            pointEmptyAt(send.targetId, master);
    }
    for (AutomationLane& lane : result.automationLanes)
        pointEmptyAt(lane.targetId, master);

    // The node is built and added after the loops, so its own output is not pointed back at
    // itself. It becomes the last routing node and thus the last channel.
    RoutingNode node;
    node.id = master;
    node.name = "Master";
    node.kind = static_cast<std::int32_t>(RoutingNodeKind::Bus);
    node.gain = result.masterGain;
    node.pan = result.masterPan;
    node.muted = result.masterMuted;
    node.effects = result.masterEffects;
    result.routingNodes.push_back(std::move(node));
}

} // namespace

bool expandsSharedKits(const Song& song)
{
    // A song that already has a master or kit mix buses is taken as expanded, so it is not
    // expanded twice.
    return song.engineMasterId.empty() && song.kitMixBuses.empty()
        && std::any_of(song.tracks.begin(), song.tracks.end(), takesPartInAKit);
}

Song withMasterNode(const Song& song)
{
    // A song that already has its master comes back unchanged, so calling this twice adds no
    // second one.
    if (!song.engineMasterId.empty())
        return song;
    Song result = expandSharedKitMixes(song);
    addMasterNode(result);
    return result;
}

// A song without kits to expand (the expansion would only check that it has none)
// gets its master in place.
Song withMasterNode(Song&& song)
{
    if (!song.engineMasterId.empty())
        return std::move(song);
    if (expandsSharedKits(song))
        song = expandSharedKitMixes(song);
    addMasterNode(song);
    return std::move(song);
}

// Song tracks first, then nodes: the same order as the schedule's channels, so an index means the
// same in both.
std::vector<Track> streamingTracks(const Song& song)
{
    std::vector<Track> channels;
    channels.reserve(song.tracks.size() + song.routingNodes.size());
    channels.insert(channels.end(), song.tracks.begin(), song.tracks.end());
    for (const RoutingNode& node : song.routingNodes)
        channels.push_back(routingNodeChannel(node));
    return channels;
}

std::vector<Track> streamingTracksWithoutLists(const Song& song)
{
    std::vector<Track> channels;
    channels.reserve(song.tracks.size() + song.routingNodes.size());
    for (const Track& track : song.tracks)
        channels.push_back(trackWithoutLists(track));
    // Node channels have no notes or controllers to begin with, so only song tracks need theirs
    // left out.
    for (const RoutingNode& node : song.routingNodes)
        channels.push_back(routingNodeChannel(node));
    return channels;
}

Track ScheduledTrack::songTrack() const
{
    Track result = track;
    result.notes = notes;
    result.controllers = controllers;
    return result;
}

// Entry k is the cursor after 256 * k events, which is what cursorAtFrame relies on. For 600
// events the entries are after 0, 256 and 512. The identities and chance values must be in `out`
// already, because applyScheduleEvent reads them.
void buildCursorCheckpoints(ScheduledTrack& out)
{
    std::vector<TrackCursor> checkpoints;
    checkpoints.reserve(out.events.size() / Data::checkpointInterval + 1);
    TrackCursor cursor;
    checkpoints.push_back(cursor);
    for (const ScheduleEvent& event : out.events) {
        applyScheduleEvent(cursor, out, event);
        if (cursor.eventsApplied % Data::checkpointInterval == 0)
            checkpoints.push_back(cursor);
    }
    out.cursorCheckpoints = std::move(checkpoints);
}

namespace {

// Whether the lists `previous` made from its notes and controllers are what `source`
// would make now from the same notes and controllers: whatever else the events, chance
// values and identities are drawn from is unchanged. Timing and song-wide inputs are
// checked by the caller once for all channels.
bool sameChannelInputs(const ScheduledTrack& previous, const Track& source,
                       const std::array<std::uint8_t, 128>& audible) noexcept
{
    // The id is tested because the caller pairs channels by position, and after an insertion or a
    // reorder the same position can be another track.
    return previous.track.id == source.id && previous.track.kind == source.kind && previous.audibleRows == audible
        && previous.track.midiClips == source.midiClips;
}

// Everything outside the channels that the channels' lists depend on.
bool sameSongInputs(const Data& previous, const Data& data, const Song& song)
{
    // Automation is compared for the whole song because its MIDI events are part of the channels'
    // lists. One changed lane therefore has every channel's lists made again.
    return previous.sampleRate == data.sampleRate && previous.songTicks == data.songTicks
        && previous.musicalEndFrame == data.musicalEndFrame && previous.tempoSplits == data.tempoSplits
        && previous.song.tempos == song.tempos && previous.song.meters == song.meters
        && previous.song.settings == song.settings && previous.song.automationLanes == song.automationLanes;
}

// The lists of one channel. `source` is the channel's track, whose notes and controllers
// are used up unless `listsKept` says they are those of `before`.
void prepareChannel(const Data& data, const Song& song, Track& source, const ScheduledTrack* before, bool reusable,
                    bool listsKept, ScheduledTrack& out, std::atomic<std::int32_t>& nextNoteIdentity)
{
    // as_const makes both branches the same const type, so the reference binds to the list itself
    // and not to a copy.
    const auto& noteList = listsKept ? before->notes : std::as_const(source.notes);
    const auto& controllerList = listsKept ? before->controllers : std::as_const(source.controllers);
    const std::vector<Note>& notes = noteList.items();
    const std::vector<ControllerEvent>& controllers = controllerList.items();
    out.audibleRows = audibleStepRows(song, source);
    // Lists shared with the previous version compare by identity, without a walk.
    const bool sameLists =
        before != nullptr && (listsKept || (before->notes == noteList && before->controllers == controllerList));
    if (reusable && sameLists && sameChannelInputs(*before, source, out.audibleRows)) {
        out.notes = before->notes;
        out.controllers = before->controllers;
        out.events = before->events;
        out.chanceValues = before->chanceValues;
        out.noteStartFrames = before->noteStartFrames;
        out.noteIdentities = before->noteIdentities;
        out.cursorCheckpoints = before->cursorCheckpoints;
        return;
    }
    // From here on everything is made afresh in local vectors, and `before` serves only as the
    // source of note identities and, when kept, of the two input lists.
    ChannelLists lists;
    lists.events.reserve(eventRoom(notes, controllers, data.songTicks));
    appendNotes(data, song, source, notes, out.audibleRows, before, lists, nextNoteIdentity);
    appendControllers(data, song, source.id, controllers, lists.events);
    // On a shared frame the note-off comes before the note-on, so a pitch that repeats at once is
    // released and then struck again. Stability keeps equal events in the order they were added.
    std::stable_sort(lists.events.begin(), lists.events.end(), [](const ScheduleEvent& a, const ScheduleEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });
    markPitchReleases(lists.events, notes.size());
    checkDensity(lists.events);
    if (listsKept) {
        out.notes = before->notes;
        out.controllers = before->controllers;
    } else {
        // Must come after the last use of `notes` and `controllers`, which refer into these lists.
        out.notes = std::move(source.notes);
        out.controllers = std::move(source.controllers);
    }
    out.events = std::move(lists.events);
    out.chanceValues = std::move(lists.chanceValues);
    out.noteStartFrames = std::move(lists.noteStartFrames);
    out.noteIdentities = std::move(lists.noteIdentities);
    // Comes last because it replays the finished events and looks up the identities and chance
    // values moved in just above.
    buildCursorCheckpoints(out);
}

} // namespace

namespace {

// The preparation behind the entries below; `listsKept` is null but for a rebuild
// from rebuildSong.
void prepareSchedule(Data& data, Song&& song, const std::vector<bool>* listsKept, const Data* previous,
                     std::atomic<std::int32_t>& nextNoteIdentity)
{
    // Clips times tempo points is bounded before any timing work starts. The + 1 makes clips count
    // even in a song without tempo points.
    const std::size_t tempoPoints = song.tempos.size();
    if (tempoPoints > limits::maxTempoPoints
        || static_cast<std::uint64_t>(audioClipCount(song)) * (tempoPoints + 1) > limits::maxClipTempoWork)
        refuse("The tempo and audio-clip combination exceeds the streaming preparation limit.");
    if (checkTempoFollowBudget(song))
        refuse("Tempo-follow audio needs background preparation before playback.");

    validateAudioClips(song);
    validateSamplerTracks(song);
    validateRouting(song);
    validateAutomation(song);
    validateStepRowSettings(song);

    if (!time_base::tempoInRange(song.settings.baseTempo) || song.tracks.size() > limits::maxTracks)
        refuse("Streaming requires a valid tempo and at most 64 tracks.");

    data.tempoTimeline = makeTempoTimeline(song);
    data.meterMap = MeterMap(song.meters);
    const std::int64_t songTicks = song.lengthTicks();
    data.songSeconds = data.tempoTimeline.secondsAtTick(static_cast<double>(songTicks));
    // The test also turns away an empty song, and it runs before the length is converted to
    // frames.
    if (!std::isfinite(data.songSeconds) || data.songSeconds <= 0.0 || data.songSeconds > limits::maxSongSeconds)
        refuse("Streaming arrangements must last at most two hours.");

    // Works on a copy, since the loop below still needs the tracks in `song`.
    data.song = songWithoutTracks(song);
    data.song.chords.clear();
    data.song.generationHistory.clear();

    data.songTicks = songTicks;
    data.musicalEndFrame = std::llround(data.songSeconds * data.sampleRate);
    data.tempoSplits.clear();
    // One split per tempo point, with the same place given as frame and as beat: a point two
    // quarter notes in gets beat 2.0.
    for (const TempoPoint& point : data.tempoTimeline.points())
        data.tempoSplits.push_back(TempoSplit{
            .frame = data.tempoTimeline.sampleAtTick(static_cast<double>(point.tick), data.sampleRate),
            .beat = static_cast<double>(point.tick) / static_cast<double>(time_base::ticksPerQuarter),
            .bpm = point.bpm,
        });
    data.songTrackCount = song.tracks.size();
    // A schedule prepared over itself has no usable predecessor, because its contents are being
    // replaced as this runs.
    const Data* before = previous != nullptr && previous != &data ? previous : nullptr;
    if (before != nullptr)
        data.bindings = before->bindings;
    const bool reusable = before != nullptr && sameSongInputs(*before, data, song);

    const std::size_t channelCount = song.tracks.size() + song.routingNodes.size();
    std::size_t noteTotal = 0;
    std::size_t controllerTotal = 0;
    data.tracks.clear();
    data.tracks.reserve(channelCount);
    for (std::size_t i = 0; i < channelCount; ++i) {
        const bool isSongTrack = i < song.tracks.size();
        const ScheduledTrack* previousChannel =
            before != nullptr && i < before->tracks.size() ? &before->tracks[i] : nullptr;
        // listsKept counts for song tracks only, and a track beyond the end of the flags counts as
        // not kept.
        const bool kept = isSongTrack && previousChannel != nullptr && listsKept != nullptr && i < listsKept->size()
            && (*listsKept)[i];
        ScheduledTrack out;
        out.track = isSongTrack ? trackWithoutLists(song.tracks[i])
                                : routingNodeChannel(song.routingNodes[i - song.tracks.size()]);
        // A node has no entry in song.tracks, so its own pseudo-track in `out` serves as the
        // source.
        Track& source = isSongTrack ? song.tracks[i] : out.track;
        // For a kept channel the notes that will play are the previous ones, so the limits count
        // those and not the lists in `source`.
        const std::size_t noteCount = kept ? previousChannel->notes.size() : source.notes.size();
        const std::size_t controllerCount = kept ? previousChannel->controllers.size() : source.controllers.size();
        // Subtracting the running total from the limit cannot go below zero, because the total
        // never exceeds it. With room for 10 more notes, a channel with 11 is refused.
        if (source.effects.size() > limits::maxEffectsPerChannel || noteCount > limits::maxNotes - noteTotal
            || controllerCount > limits::maxControllers - controllerTotal)
            refuse("Streaming event or insert limit exceeded.");
        noteTotal += noteCount;
        controllerTotal += controllerCount;
        // The finite tests are needed because NaN fails every range comparison and would otherwise
        // get through.
        if (source.midiChannel < 0 || source.midiChannel > 15 || !std::isfinite(source.gain) || source.gain < 0.0f
            || source.gain > 2.0f || !std::isfinite(source.pan) || source.pan < -1.0f || source.pan > 1.0f)
            refuse("Invalid streaming channel mix.");

        // May use up the source's notes and controllers; the two calls after it read only
        // out.track and the song-wide data.
        prepareChannel(data, song, source, previousChannel, reusable, kept, out, nextNoteIdentity);
        placeClips(data, song, out);
        matchLanes(song, out);
        data.tracks.push_back(std::move(out));
    }

    data.masterLanes.clear();
    // Collects lanes whose target is still empty. addMasterNode has filled those in with the
    // master's id, so for a song that went through it these lanes land on the master channel
    // through matchLanes.
    for (const AutomationLane& lane : song.automationLanes) {
        if (!lane.targetId.empty())
            continue;
        const auto j = static_cast<std::int32_t>(data.masterLanes.size());
        data.masterLanes.push_back(lane);
        if (lane.target == static_cast<std::int32_t>(AutomationTarget::Volume))
            data.masterVolumeLane = j;
        else if (lane.target == static_cast<std::int32_t>(AutomationTarget::Pan))
            data.masterPanLane = j;
    }
}

} // namespace

void prepareStreamingSchedule(Data& data, const Song& song, const Data* previous,
                              std::atomic<std::int32_t>& nextNoteIdentity)
{
    // The explicit copy selects the overload that consumes its song, so the caller's song is left
    // untouched.
    prepareStreamingSchedule(data, Song(song), previous, nextNoteIdentity);
}

void prepareStreamingSchedule(Data& data, Song&& song, const Data* previous,
                              std::atomic<std::int32_t>& nextNoteIdentity)
{
    prepareSchedule(data, std::move(song), nullptr, previous, nextNoteIdentity);
}

void prepareStreamingSchedule(Data& data, Song&& song, const std::vector<bool>& listsKept, const Data& previous,
                              std::atomic<std::int32_t>& nextNoteIdentity)
{
    // The flags are indexed like song.tracks, and `previous` has to be the schedule they were
    // worked out against.
    prepareSchedule(data, std::move(song), &listsKept, &previous, nextNoteIdentity);
}

} // namespace velmora
