/*
 * Turns a bounce request into a checked plan: which tracks or buses form which stems, and the
 * exact sample range to render. planBounce first hands a note selection to planSourcePattern,
 * which builds a playback song and calls planBounce again with a plain track request. Otherwise it
 * collects source ids and their range, settles ticks, then seconds, then samples, and builds the
 * stems in song order. Its closing call to validateExportEncoding recomputes the timing from the
 * finished plan, so later callers can use the same function to detect a changed plan. The plan
 * holds its own copy of the song.
 */
#include "delivery_services/bounce_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "delivery_services/routing_closure.h"
#include "model/audio/audio_clip_queries.h"
#include "model/midi_regions.h"
#include "model/routing/routing_graph.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"
#include "patterns/pattern_expansion.h"
#include "patterns/pattern_playback.h"
#include "project_format/project_text_encoding.h"

namespace velmora {
namespace {

constexpr std::size_t maxStems = 64;
constexpr double maxSongSeconds = 7200.0;
// One sample period at 8,000 Hz, the lowest rate validRate accepts. An exact source edge may pass
// the song end by this much at most, plus secondsEpsilon.
constexpr double exactEdgeBand = 0.000125;
constexpr double secondsEpsilon = 0.000000001;
// AIFF is limited to 24-bit here, so a stereo frame takes 6 bytes and this many frames take
// 4,294,967,244 bytes, 52 below 4 GiB.
constexpr std::int64_t aiffFrameLimit = 715'827'874;

double songDuration(const Song& song)
{
    return song.secondsAtTick(song.lengthTicks());
}

bool validRate(double rate)
{
    return std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0 && rate == std::floor(rate);
}

bool validTail(double tail)
{
    return std::isfinite(tail) && tail >= 0.0 && tail <= 10.0;
}

struct SamplePositions {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t tail = 0;
};

// The two ways of finding the end can differ by a frame. With a start at 100.4 samples and an end
// at 200.6, rounding both positions gives 100 to 201, or 101 frames; the rounded duration gives
// 100 to 200.
SamplePositions samplePositions(double startSeconds, double endSeconds, double tailSeconds, double rate,
                                bool exactSeconds)
{
    SamplePositions positions;
    positions.start = roundHalfAway(startSeconds * rate);
    // An exact-second range keeps its rounded duration, not the difference of two
    // rounded positions, so the output holds exactly the source's frames.
    positions.end = exactSeconds ? positions.start + roundHalfAway((endSeconds - startSeconds) * rate)
                                 : roundHalfAway(endSeconds * rate);
    positions.tail = roundHalfAway(tailSeconds * rate);
    return positions;
}

bool isFrozenSource(const Song& song, const std::string& trackId)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                       [&](const FrozenTrackPair& pair) { return pair.sourceTrackId == trackId; });
}

// The owner of a shared kit may have no notes of its own, so notes on the tracks that name it as
// their kit owner count as its content.
bool trackHasContent(const Song& song, const Track& track)
{
    if (!track.notes.empty() || !track.audioClips.empty())
        return true;
    if (track.sharedKit)
        for (const Track& part : song.tracks)
            if (part.sharedKitOwnerId == track.id && !part.notes.empty())
                return true;
    return false;
}

// Plans notes in the pattern's own time, where tick 0 is the start of the pattern. The range is
// the whole pattern or the span of the chosen notes, and tick bounds in the request replace either
// end.
std::shared_ptr<MidiBouncePlan> planSourcePattern(const Song& song, const MidiBounceRequest& request)
{
    const MidiBounceNoteSelection& notes = *request.selection.notes;
    throwUnless(request.midiRegions.empty() && request.trackIds.empty() && request.busIds.empty()
                    && request.selection.midiRegions.empty() && request.selection.audioClips.empty(),
                "Choose source-local notes or arrangement clips for one delivery.");
    const std::int32_t trackIndex = bounceTrackIndex(song, notes.trackId);
    for (const FrozenTrackPair& pair : song.frozenTracks)
        throwUnless(pair.sourceTrackId != notes.trackId,
                    "Unfreeze this instrument before delivering its source pattern.");
    const MidiPattern* pattern = song.findPattern(notes.patternId);
    throwUnless(pattern != nullptr, "The selected source pattern no longer exists.");

    Song playback = makePatternPlaybackSong(song, trackIndex, notes.patternId, notes.clipId);
    std::int64_t start = 0;
    std::int64_t end = pattern->lengthTicks;
    if (!notes.wholePattern) {
        throwUnless(!notes.noteIndices.empty(), "Select notes in Piano or Steps first.");
        // Starting with the bounds reversed lets the first note set both through min and max.
        // Notes at 480 to 960 and 1440 to 1920 give a range of 480 to 1920.
        start = pattern->lengthTicks;
        end = 0;
        std::vector<Note> chosen;
        std::set<std::uint64_t> seen;
        for (const std::uint64_t index : notes.noteIndices) {
            // Indices point into the pattern as it was when selected. One past the end shows that
            // the pattern has since shrunk, and a repeated one would put the same note into the
            // playback pattern twice.
            throwUnless(index < pattern->notes.size() && seen.insert(index).second,
                        "The captured note selection is stale or duplicated.");
            const Note& note = pattern->notes[index];
            chosen.push_back(note);
            start = std::min(start, note.startTick);
            end = std::max(end, note.startTick + note.lengthTicks);
        }
        MidiPattern* playbackPattern = playback.findPattern(notes.patternId);
        throwUnless(playbackPattern != nullptr, "The selected source pattern no longer exists.");
        playbackPattern->notes = std::move(chosen);
        // The pattern's notes were just replaced, so the patterns are expanded again before the
        // song is planned.
        expandPatterns(playback);
    }

    MidiBounceRequest local = request;
    // Clearing the selection removes its notes, so the nested planBounce takes the track path
    // instead of coming back here.
    local.selection = {};
    local.trackIds = {notes.trackId};
    local.startTick = request.startTick ? *request.startTick : start;
    local.endTick = request.endTick ? *request.endTick : end;
    std::shared_ptr<MidiBouncePlan> plan = planBounce(playback, local);
    // The nested plan knows only the playback song and the plain track request. The original
    // selection and the document song are put back here, while plan->song remains the playback
    // song.
    plan->selection = request.selection;
    plan->sourceSong = std::make_shared<const Song>(song);
    if (!notes.clipId.empty())
        if (const MidiClip* clip = song.findMidiClip({notes.trackId, notes.clipId}))
            plan->arrangementOriginTick = pattern->placementOrigin(*clip);
    // Maps the local start back into the arrangement: a clip whose pattern origin lies at tick
    // 7680, bounced from local tick 480, is inserted at 8160.
    plan->projectInsertionTick = plan->arrangementOriginTick + plan->startTick;
    return plan;
}

// The selected regions of one delivery unmuted, when mute and solo are not honoured:
// a copy of the song, or nothing when no selected region is muted.
std::optional<Song> unmutedSelectedRegions(const Song& song, const MidiBounceRequest& request)
{
    const auto& regions = request.selection.empty() ? request.midiRegions : request.selection.midiRegions;
    std::optional<Song> copy;
    for (const MidiClipRef& ref : regions) {
        const MidiClip* clip = song.findMidiClip(ref);
        if (!clip || !clip->muted)
            continue;
        // The song is copied at the first muted region only, so a request without one costs no
        // copy. Clips are looked up in the original, and only the copy is changed.
        if (!copy)
            copy = song;
        for (Track& track : copy->tracks)
            if (track.id == ref.trackId)
                for (MidiClip& candidate : track.midiClips)
                    if (candidate.id == ref.clipId)
                        candidate.muted = false;
    }
    // One expansion after the loop covers the regions unmuted in it.
    if (copy)
        expandPatterns(*copy);
    return copy;
}

} // namespace

// Cuts long names to 220 bytes before adding the suffix, so a result has at most 227 bytes.
std::string bounceStemName(const std::string& name)
{
    std::string stem = name.empty() ? std::string("Track") : name;
    if (stem.size() > 220) {
        std::size_t cut = 220;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character occupies
        // bytes 219 and 220, the cut moves back to 219 and drops it whole instead of leaving half
        // of it.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem + " bounce";
}

const Track& requireBounceTrack(const Song& song, const std::string& trackId)
{
    const Track* track = song.findTrack(trackId);
    throwUnless(track != nullptr, "A selected bounce track no longer exists.");
    return *track;
}

std::int32_t bounceTrackIndex(const Song& song, const std::string& trackId)
{
    const Track& track = requireBounceTrack(song, trackId);
    // The reference points into song.tracks, so its distance from the first element is the index.
    // The result holds only for this song and until its tracks are added to, removed or reordered.
    return static_cast<std::int32_t>(&track - song.tracks.data());
}

const RoutingNode& requireBounceBus(const Song& song, const std::string& nodeId)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == nodeId)
            return node;
    throw std::runtime_error("A selected bounce bus or return no longer exists.");
}

// tickAtSeconds can return a tick that begins after the given time. Stepping back by one then
// keeps a range from starting late and losing the beginning of a clip; tick 0 is left alone.
std::int64_t tickAtOrBeforeSeconds(const Song& song, double seconds)
{
    const std::int64_t tick = song.tickAtSeconds(seconds);
    if (tick > 0 && song.secondsAtTick(tick) > seconds)
        return tick - 1;
    return tick;
}

// Needs plan.song and plan.midiRegions to be set. The region list of a track is built once and
// reused for its other references, and a reference without a matching region is refused, not
// skipped.
std::map<std::string, BounceRegionItems> groupBounceRegions(const MidiBouncePlan& plan)
{
    std::map<std::string, BounceRegionItems> groups;
    std::map<std::string, std::vector<MidiRegion>> regionsByTrack;
    for (const MidiClipRef& ref : plan.midiRegions) {
        auto found = regionsByTrack.find(ref.trackId);
        if (found == regionsByTrack.end()) {
            const std::int32_t index = bounceTrackIndex(*plan.song, ref.trackId);
            found = regionsByTrack.emplace(ref.trackId, trackMidiRegions(*plan.song, index)).first;
        }
        const auto region = std::find_if(found->second.begin(), found->second.end(),
                                         [&](const MidiRegion& candidate) { return candidate.id == ref.clipId; });
        throwUnless(region != found->second.end(), "A selected MIDI region no longer exists.");
        BounceRegionItems& items = groups[ref.trackId];
        items.noteIndices.insert(region->noteIndices.begin(), region->noteIndices.end());
        items.controllerIndices.insert(region->controllerIndices.begin(), region->controllerIndices.end());
    }
    return groups;
}

// Permits an end slightly past the song only where a clip really ends there, which happens because
// the last source frame is rounded up. In a song of 10.00001 s, a 44.1 kHz clip from 0 fits
// 441,001 frames and ends near 10.0000227 s, about 13 µs late. Any other end past the song is
// refused.
void checkExactSourceEdges(const MidiBouncePlan& plan)
{
    const Song& song = *plan.song;
    const double duration = songDuration(song);
    throwUnless(std::isfinite(plan.startSeconds) && std::isfinite(plan.endSeconds) && plan.startSeconds >= 0.0
                    && plan.startSeconds < duration && plan.startSeconds < plan.endSeconds
                    && plan.endSeconds <= duration + exactEdgeBand + secondsEpsilon,
                "Choose exact audio edges inside the song.");
    if (plan.endSeconds <= duration + secondsEpsilon)
        return;
    throwUnless(plan.exactSeconds, "Choose exact audio edges inside the song.");
    // At the output rate the overshoot may be one sample at most. In that example at 48 kHz, the
    // song rounds to 480,000 samples and the range to 480,001, which just passes.
    throwUnless(roundHalfAway(duration * plan.sampleRate) + 1 >= roundHalfAway(plan.startSeconds * plan.sampleRate)
                        + roundHalfAway((plan.endSeconds - plan.startSeconds) * plan.sampleRate),
                "This exact source edge exceeds the output sample rounding range. Choose the song range or use the "
                "source sample rate.");
    const std::int64_t length = song.lengthTicks();
    for (const MidiBouncePlan::Stem& stem : plan.stems)
        for (const std::string& trackId : stem.trackIds)
            for (const AudioClip& clip : requireBounceTrack(song, trackId).audioClips) {
                if (!clip.asset || clip.startTick < 0 || clip.startTick >= length)
                    continue;
                const double assetRate = clip.asset->sampleRate;
                std::uint64_t available = 0;
                if (clip.absoluteStartSeconds) {
                    const double frames = std::ceil((duration - *clip.absoluteStartSeconds) * assetRate - 0.0000001);
                    available = frames > 0.0 ? static_cast<std::uint64_t>(frames) : 0;
                } else {
                    // A clip whose available length cannot be worked out is passed over, so
                    // another clip can still confirm the edge.
                    try {
                        available = framesToArrangementEnd(song, clip.startTick, static_cast<std::uint32_t>(assetRate));
                    } catch (const std::exception&) {
                        continue;
                    }
                }
                // A clip with more frames than fit before the song end does not finish at that
                // edge, so it cannot justify the overshoot.
                if (clip.frameCount > available)
                    continue;
                const double end = audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip);
                if (std::fabs(end - plan.endSeconds) <= secondsEpsilon)
                    return;
            }
    throwUnless(false, "The requested endpoint is not a retained source-audio edge inside the song.");
}

// Encoding 0 is 16-bit, 1 is 24-bit and 2 is 32-bit float. MP3 and OGG ignore the encoding and
// check rate and bitrate instead; the other formats ignore the bitrate. A negative encoding in the
// request has become a huge unsigned number by now and fails the comparisons.
void requireEncodingRule(const MidiBouncePlan& plan)
{
    const bool lossyRate = plan.sampleRate == 44100.0 || plan.sampleRate == 48000.0;
    const bool lossyBitrate =
        plan.bitrateKbps == 128 || plan.bitrateKbps == 192 || plan.bitrateKbps == 256 || plan.bitrateKbps == 320;
    switch (plan.format) {
    case 0:
        throwUnless(plan.encoding <= 2, "Choose a supported audio encoding.");
        return;
    case 1:
        throwUnless(plan.encoding == 1, "AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom.");
        return;
    case 2:
        throwUnless(lossyRate && lossyBitrate, "Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps.");
        return;
    case 3:
        throwUnless(plan.encoding <= 1, "FLAC export uses 16- or 24-bit PCM. Choose WAV for 32-bit float headroom.");
        return;
    case 4:
        throwUnless(lossyRate && lossyBitrate, "Choose OGG Vorbis at 44.1/48 kHz and 128, 192, 256 or 320 kbps.");
        return;
    default:
        throwUnless(false, "Choose WAV, AIFF, FLAC, MP3 or OGG audio export.");
    }
}

// Unknown formats also get "wav" here; requireEncodingRule is what refuses them.
const char* exportFileExtension(std::int32_t format)
{
    switch (format) {
    case 1:
        return "aiff";
    case 2:
        return "mp3";
    case 3:
        return "flac";
    case 4:
        return "ogg";
    default:
        return "wav";
    }
}

// The order matters: the song pointer is tested before it is used, and rate and tail are known to
// be finite and in range before any seconds are turned into sample counts.
void validateExportEncoding(const MidiBouncePlan& plan)
{
    requireEncodingRule(plan);
    throwUnless(plan.song && !plan.stems.empty() && plan.stems.size() <= maxStems,
                "Choose existing tracks or MIDI regions to bounce.");
    throwUnless(validRate(plan.sampleRate), "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.");
    throwUnless(validTail(plan.tailSeconds), "Bounce tail must be between 0 and 10 seconds.");
    throwUnless(0 <= plan.startTick && plan.startTick < plan.endTick && plan.endTick <= plan.song->lengthTicks(),
                "Choose a nonempty bounce range inside the song.");
    checkExactSourceEdges(plan);
    const SamplePositions positions =
        samplePositions(plan.startSeconds, plan.endSeconds, plan.tailSeconds, plan.sampleRate, plan.exactSeconds);
    // Stored sample positions must equal those derived from the stored seconds, so changing the
    // rate, tail or edges of a finished plan without recomputing its samples is refused.
    throwUnless(positions.start == plan.startSample && positions.end == plan.endSample
                    && positions.tail == plan.tailFrames,
                "The bounce timing snapshot has changed.");
    const auto limit = static_cast<std::uint64_t>(plan.sampleRate * 7210.0);
    // A range so short that both ends round to the same sample is refused, even with a tail. The
    // unsigned casts turn a negative total into a huge one, which exceeds the limit; at 48 kHz
    // that limit is 346,080,000 frames.
    throwUnless(static_cast<std::uint64_t>(plan.startSample) < static_cast<std::uint64_t>(plan.endSample)
                    && plan.totalFrames == plan.endSample - plan.startSample + plan.tailFrames
                    && static_cast<std::uint64_t>(plan.totalFrames) <= limit,
                "This bounce exceeds two hours plus ten seconds of effect tails.");
}

std::shared_ptr<MidiBouncePlan> planBounce(const Song& song, const MidiBounceRequest& request)
{
    if (request.selection.notes)
        return planSourcePattern(song, request);
    // When mute and solo are not honoured, planning starts again on a copy with the selected
    // regions unmuted. The second pass finds none of them muted, so it goes no deeper.
    if (!request.honorMuteSolo)
        if (std::optional<Song> unmuted = unmutedSelectedRegions(song, request))
            return planBounce(*unmuted, request);

    const bool hasSelection = !request.selection.empty();
    // Counts which ways of naming sources are in use. Exactly one is allowed, so an empty request
    // fails here as well as a mixed one.
    const int kinds = int(hasSelection) + int(!request.trackIds.empty()) + int(!request.midiRegions.empty())
        + int(!request.busIds.empty());
    throwUnless(kinds == 1, "Choose MIDI regions, complete tracks, or buses/returns for one bounce request.");
    const std::int64_t length = song.lengthTicks();
    throwUnless(length >= 1 && songDuration(song) <= maxSongSeconds,
                "Bounce requires a valid song of at most two hours.");

    auto plan = std::make_shared<MidiBouncePlan>();
    plan->song = std::make_shared<const Song>(song);
    plan->midiRegions = hasSelection ? request.selection.midiRegions : request.midiRegions;
    plan->selection = request.selection;
    plan->sampleRate = request.sampleRate;
    plan->tailSeconds = request.tailSeconds;
    plan->includeSourceEffects = request.includeSourceEffects;
    plan->includeSharedReturns = request.includeSharedReturns;
    plan->keepSidechainDetectors = request.keepSidechainDetectors;
    plan->format = request.format;
    plan->encoding = static_cast<std::uint32_t>(request.encoding);
    plan->bitrateKbps = request.bitrateKbps;
    plan->honorMuteSolo = request.honorMuteSolo;
    plan->includeMasterProcessing = request.includeMasterProcessing;
    throwUnless(validRate(request.sampleRate), "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.");
    throwUnless(validTail(request.tailSeconds), "Bounce tail must be between 0 and 10 seconds.");

    std::set<std::string> ids;
    bool content = false;
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = length;
    double secondsStart = std::numeric_limits<double>::infinity();
    double secondsEnd = 0.0;

    if (request.midiRegions.empty() && request.busIds.empty() && !hasSelection) {
        for (std::string id : request.trackIds) {
            // A frozen instrument is replaced by the audio track rendered from it, so the id
            // collected may differ from the one requested. Region selections refuse frozen sources
            // instead.
            for (const FrozenTrackPair& pair : song.frozenTracks)
                if (pair.sourceTrackId == id) {
                    id = pair.audioTrackId;
                    break;
                }
            const Track& track = requireBounceTrack(song, id);
            ids.insert(id);
            content = content || trackHasContent(song, track);
        }
    } else if (request.midiRegions.empty() && !hasSelection) {
        for (const std::string& id : request.busIds) {
            requireBounceBus(song, id);
            ids.insert(id);
        }
        const RoutingGraph graph = buildRoutingGraph(song);
        // A bus holds no notes or clips itself, so content is sought on the tracks whose audio
        // reaches it, directly or through other buses.
        std::set<std::string> feeding(ids.begin(), ids.end());
        closeOverSources(graph, feeding, carriesAudio);
        for (const std::string& id : feeding)
            if (const Track* track = song.findTrack(id))
                content = content || !track->notes.empty() || !track->audioClips.empty();
        // If bus A feeds bus B, a combined stem of both would contain A once directly and again
        // inside B. Separate stems each stand alone, so nesting is allowed there.
        if (!request.separateStems && ids.size() > 1)
            for (const std::string& bus : ids) {
                std::set<std::string> downstream{bus};
                closeOverDestinations(graph, downstream, carriesAudio);
                for (const std::string& other : ids)
                    throwUnless(other == bus || !downstream.count(other),
                                "Nested buses cannot be combined without counting their shared audio twice. Export "
                                "separate node stems.");
            }
    } else {
        // The range starts reversed, so the first region or clip sets both ends and later ones can
        // only widen it.
        rangeStart = length;
        rangeEnd = 0;
        // Shared by MIDI regions and audio clips, so a track and clip pair may occur once across
        // both lists.
        std::set<std::pair<std::string, std::string>> pairs;
        for (const MidiClipRef& ref : plan->midiRegions)
            throwUnless(pairs.insert({ref.trackId, ref.clipId}).second,
                        "The captured MIDI clip selection contains a duplicate.");
        for (const MidiClipRef& ref : plan->midiRegions)
            throwUnless(!isFrozenSource(song, ref.trackId),
                        "Unfreeze this instrument before bouncing its source MIDI regions.");
        for (const auto& [groupTrack, items] : groupBounceRegions(*plan)) {
            const auto& trackId = groupTrack; // clang before 16 cannot capture a structured binding
            ids.insert(trackId);
            content = content || !items.noteIndices.empty();
            for (const MidiRegion& region : trackMidiRegions(song, bounceTrackIndex(song, trackId))) {
                const bool selected =
                    std::any_of(plan->midiRegions.begin(), plan->midiRegions.end(), [&](const MidiClipRef& ref) {
                        return ref.trackId == trackId && ref.clipId == region.id;
                    });
                if (!selected)
                    continue;
                rangeStart = std::min(rangeStart, region.start);
                rangeEnd = std::max(rangeEnd, region.start + region.length);
            }
        }
        // rangeEnd is still 0 when no MIDI region was selected. The seconds then keep their
        // starting values, infinity and 0, so that the first audio clip sets them.
        if (rangeEnd >= 1) {
            secondsStart = song.secondsAtTick(rangeStart);
            secondsEnd = song.secondsAtTick(rangeEnd);
        }
        if (!request.selection.audioClips.empty()) {
            content = true;
            for (const AudioClipRef& ref : request.selection.audioClips) {
                throwUnless(pairs.insert({ref.trackId, ref.clipId}).second,
                            "The captured audio clip selection contains a duplicate.");
                const Track& track = requireBounceTrack(song, ref.trackId);
                throwUnless(track.kind == 1, "The selected audio track changed type.");
                const auto clip = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                               [&](const AudioClip& candidate) { return candidate.id == ref.clipId; });
                throwUnless(clip != track.audioClips.end() && clip->asset != nullptr,
                            "A selected audio clip no longer exists.");
                ids.insert(ref.trackId);
                const double start = audioClipStartSeconds(song, *clip);
                const std::int64_t startTick =
                    clip->absoluteStartSeconds ? tickAtOrBeforeSeconds(song, start) : clip->startTick;
                // Even the shortest clip gets one whole tick: if it starts and ends at tick 1920,
                // the end becomes 1921. The cap at the song length applies to ticks only; the end
                // in seconds keeps its exact value.
                const std::int64_t endTick = std::min(std::max(audioClipEndTick(song, *clip), startTick + 1), length);
                // A tempo-following clip is as long as its ticks last in the tempo map. Other
                // clips keep their own duration in seconds.
                const double end = clip->tempoFollow ? song.secondsAtTick(audioClipEndTick(song, *clip))
                                                     : start + audioClipDurationSeconds(*clip);
                rangeStart = std::min(rangeStart, startTick);
                rangeEnd = std::max(rangeEnd, endTick);
                secondsStart = std::min(secondsStart, start);
                secondsEnd = std::max(secondsEnd, end);
            }
        }
    }

    throwUnless(content, "The selected sources contain no notes or audio clips to bounce.");
    throwUnless(ids.size() <= maxStems, "Bounce at most 64 tracks at a time.");
    plan->startTick = request.startTick ? *request.startTick : rangeStart;
    plan->endTick = request.endTick ? *request.endTick : rangeEnd;
    throwUnless(0 <= plan->startTick && plan->startTick < plan->endTick && plan->endTick <= length,
                "Choose a nonempty bounce range inside the song.");

    // Exact mode applies when the request gives seconds, or when selected audio clips come without
    // tick bounds and so supply their own edges. A tick bound on either side turns off the second
    // case.
    plan->exactSeconds = request.startSeconds || request.endSeconds
        || (hasSelection && !request.startTick && !request.endTick && !request.selection.audioClips.empty());
    if (plan->exactSeconds && !hasSelection) {
        throwUnless(request.busIds.empty(), "Use musical tick bounds for buses and returns.");
        throwUnless(request.midiRegions.empty(), "Exact-second bounds apply to audio-track selections.");
        for (const std::string& id : ids)
            throwUnless(requireBounceTrack(song, id).kind == 1, "Use musical tick bounds when bouncing MIDI tracks.");
    }
    const bool fromSelection = plan->exactSeconds && hasSelection;
    // Explicit seconds win, then the clip edges of an exact selection, then the time of the tick.
    // Ticks are not adjusted to match: whole tracks requested with startSeconds 2.5 and no
    // startTick keep startTick 0.
    plan->startSeconds = fromSelection && !request.startTick ? secondsStart : song.secondsAtTick(plan->startTick);
    if (request.startSeconds)
        plan->startSeconds = *request.startSeconds;
    plan->endSeconds = fromSelection && !request.endTick ? secondsEnd : song.secondsAtTick(plan->endTick);
    if (request.endSeconds)
        plan->endSeconds = *request.endSeconds;
    const double duration = songDuration(song);
    throwUnless(std::isfinite(plan->startSeconds) && std::isfinite(plan->endSeconds) && plan->startSeconds >= 0.0
                    && plan->startSeconds < duration && plan->startSeconds < plan->endSeconds
                    && plan->endSeconds <= duration + exactEdgeBand + secondsEpsilon,
                "Choose exact audio edges inside the song.");

    const SamplePositions positions =
        samplePositions(plan->startSeconds, plan->endSeconds, plan->tailSeconds, plan->sampleRate, plan->exactSeconds);
    plan->startSample = positions.start;
    plan->endSample = positions.end;
    plan->tailFrames = positions.tail;
    // From 2 s to 6 s with a 1.5 s tail at 48 kHz, start is 96,000, end 288,000 and tail 72,000,
    // so 264,000 frames are rendered.
    plan->totalFrames = positions.tail + positions.end - positions.start;

    if (request.busIds.empty()) {
        std::vector<const Track*> tracks;
        // Walking the song instead of the request puts stems in track order, whatever order was
        // asked for. If two tracks share an id, the first one is taken.
        for (const Track& track : song.tracks)
            if (ids.count(track.id)
                && std::none_of(tracks.begin(), tracks.end(), [&](const Track* seen) { return seen->id == track.id; }))
                tracks.push_back(&track);
        if (request.separateStems) {
            for (const Track* track : tracks)
                plan->stems.push_back({bounceStemName(track->name), {track->id}, {}});
        } else {
            MidiBouncePlan::Stem stem;
            stem.name = tracks.size() == 1 ? bounceStemName(tracks.front()->name) : "Selected mix bounce";
            for (const Track* track : tracks)
                stem.trackIds.push_back(track->id);
            plan->stems.push_back(std::move(stem));
        }
    } else {
        std::vector<const RoutingNode*> buses;
        // Buses follow the same rule, in the order of the song's routing nodes.
        for (const RoutingNode& node : song.routingNodes)
            if (ids.count(node.id) && std::none_of(buses.begin(), buses.end(), [&](const RoutingNode* seen) {
                    return seen->id == node.id;
                }))
                buses.push_back(&node);
        if (request.separateStems) {
            for (const RoutingNode* bus : buses)
                plan->stems.push_back({bounceStemName(bus->name), {}, {bus->id}});
        } else {
            MidiBouncePlan::Stem stem;
            stem.name = buses.size() == 1 ? bounceStemName(buses.front()->name) : "Selected buses bounce";
            for (const RoutingNode* bus : buses)
                stem.busIds.push_back(bus->id);
            plan->stems.push_back(std::move(stem));
        }
    }

    validateExportEncoding(*plan);
    // Follows the general checks, which allow 7,210 s. At 96 kHz that is 692,160,000 frames and
    // still fits; at 192 kHz the AIFF limit is reached after about 3,728 s.
    if (plan->format == 1)
        throwUnless(plan->totalFrames <= aiffFrameLimit,
                    "This AIFF exceeds 4 GiB. Choose WAV for automatic RF64 output.");
    return plan;
}

} // namespace velmora
