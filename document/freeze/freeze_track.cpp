/*
 * Freezes an instrument track in two calls: makeFreezeRenderSong gives a reduced song with that
 * track alone, and freezeInstrumentTrack takes the finished render and pairs the muted source with
 * a new audio track that plays it. The render carries the bare instrument, while the audio track
 * takes over gain, pan, effects, sends and their automation. Both calls run the same source
 * checks. The pair records the source's earlier flags and the ids of what was copied or
 * redirected.
 */
#include "document/freeze/freeze_track.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "model/audio/frozen_track_rules.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

bool isTarget(const AutomationLane& lane, AutomationTarget target)
{
    return lane.target == static_cast<std::int32_t>(target);
}

// Lanes that shape the instrument's own sound stay with the source and play in its render.
bool belongsToInstrument(const AutomationLane& lane, const Track& source)
{
    if (isTarget(lane, AutomationTarget::MidiController) || isTarget(lane, AutomationTarget::PitchBend))
        return true;
    // A plugin parameter lane counts only if its slot is the instrument itself; one aimed at an
    // effect is cloned onto the audio track instead.
    return isTarget(lane, AutomationTarget::PluginParameter) && source.instrument
        && lane.slotId == source.instrument->id;
}

bool isFloatStereo(const AudioAsset& asset)
{
    // Resident samples are float only when the float list holds them: an asset
    // with no samples at all is no float render.
    const bool floatSamples = asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
    return asset.channels == 2 && asset.sampleRate >= 8000 && asset.sampleRate <= 192000 && floatSamples;
}

void retargetSends(std::vector<Send>& sends, const std::string& ownerId, const std::string& sourceId,
                   const std::string& audioId, FrozenTrackPair& pair)
{
    for (Send& send : sends)
        if (send.targetId == sourceId) {
            // Records the owner and former target before the id is overwritten on the next line.
            pair.frozenSendTargets.push_back(FrozenSendTarget{ownerId, send.id, sourceId});
            send.targetId = audioId;
        }
}

std::atomic<std::uint64_t> freezeIdentityCounter{0};

} // namespace

std::string makeFreezeIdentity(const char* prefix)
{
    // The counter keeps ids distinct within the process even if the clock gives one value twice:
    // prefix "freeze-", time 5000 and count 3 make "freeze-5000-3".
    const std::uint64_t n = freezeIdentityCounter.fetch_add(1) + 1;
    const std::int64_t t =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return std::string(prefix) + std::to_string(t) + "-" + std::to_string(n);
}

void validateFreezeSource(const Song& song, const std::string& trackId)
{
    const Track& track = requireFreezeSource(song, trackId);
    if (track.sharedKit || !track.sharedKitOwnerId.empty())
        refuse("Shared drum parts use one choke-aware instrument. Bounce the kit or selected part outputs; keep the "
               "editable MIDI tracks.");
    if (track.kind != 0)
        refuse("Freeze an instrument track; audio clips are already rendered.");
    if (track.notes.empty())
        refuse("The selected instrument track has no notes to freeze.");
    for (const FrozenTrackPair& pair : song.frozenTracks)
        if (pair.sourceTrackId == trackId || pair.audioTrackId == trackId)
            refuse("This track is already part of a frozen pair.");
    if (track.sampler) {
        if (!track.sampler->source.output.empty())
            refuse("Freeze separate sampler outputs individually before combining them.");
        for (const SamplerPad& pad : track.sampler->pads)
            if (!pad.source.output.empty())
                refuse("This drum rack has separate pad outputs. Return pads to the track output or bounce the "
                       "outputs individually.");
    }
}

Song makeFreezeRenderSong(const Song& song, const std::string& trackId)
{
    validateFreezeSource(song, trackId);
    Song render = song;
    Track source = requireFreezeSource(song, trackId);
    // Neutral values keep the source's mix out of the render. freezeInstrumentTrack copies gain,
    // pan, effects and sends to the audio track, so they would otherwise count twice.
    source.effects.clear();
    source.sends.clear();
    source.outputId.clear();
    source.gain = 1.0f;
    source.pan = 0.0f;
    source.muted = source.soloed = source.locked = false;
    render.tracks = {source};
    render.routingNodes.clear();
    render.frozenTracks.clear();
    render.masterGain = 1.0f;
    render.masterPan = 0.0f;
    render.masterMuted = false;
    render.masterEffects.clear();
    render.masterRevision = 0;
    std::vector<AutomationLane> kept;
    for (const AutomationLane& lane : song.automationLanes)
        if (lane.targetId == trackId && belongsToInstrument(lane, source))
            kept.push_back(lane);
    render.automationLanes = std::move(kept);
    checkProjectSerializable(render);
    return render;
}

std::string freezeInstrumentTrack(Song& song, const Song& renderedFrom, const std::string& trackId,
                                  std::shared_ptr<const AudioAsset> render)
{
    // renderedFrom is the full song as it was when rendering began, not the reduced one from
    // makeFreezeRenderSong. All of it is compared, so a change to another track also refuses the
    // render.
    if (!(song == renderedFrom))
        refuse("The project changed while the instrument was freezing. Render it again before applying.");
    checkProjectSerializable(song);
    validateFreezeSource(song, trackId);
    if (song.tracks.size() >= 64)
        refuse("A frozen instrument needs room for its rendered audio track.");
    if (render == nullptr || !isFloatStereo(*render))
        refuse("Freeze requires a stereo float render of the source instrument.");
    const double seconds = song.secondsAtTick(song.lengthTicks());
    // The clip covers the arrangement and the rest is release tail: 10 seconds at 48000 Hz make w
    // 480000, and a render of 528000 frames leaves 48000 for releaseTailFrames. The test of frames
    // against w keeps that subtraction from wrapping.
    const auto w = static_cast<std::uint64_t>(std::llround(seconds * render->sampleRate));
    const std::uint64_t frames = audioAssetFrameCount(*render);
    if (w == 0 || frames < w)
        refuse("Frozen audio is shorter than the musical arrangement.");

    // The edits go to a copy that is installed at the end, so a refusal on the way leaves song as
    // it was.
    Song copy = song;
    Track& source = requireFrozenTrack(copy, trackId);
    FrozenTrackPair pair;
    pair.id = makeFreezeIdentity("freeze-");
    pair.sourceTrackId = trackId;
    pair.sourceMuted = source.muted;
    pair.sourceLocked = source.locked;
    pair.sourceSoloed = source.soloed;
    pair.releaseTailFrames = frames - w;

    Track audio;
    audio.id = makeFreezeIdentity("frozen-audio-");
    audio.name = source.name + " (frozen)";
    audio.role = source.role;
    audio.kind = 1;
    audio.gain = source.gain;
    audio.pan = source.pan;
    audio.muted = source.muted;
    audio.soloed = source.soloed;
    audio.effects = source.effects;
    audio.outputId = source.outputId;
    // Each copied send gets its own id; sendMap leads from the old id to the new one for the
    // automation clones below.
    std::map<std::string, std::string> sendMap;
    for (const Send& send : source.sends) {
        Send copied = send;
        copied.id = makeFreezeIdentity("frozen-send-");
        pair.frozenSendLinks.push_back(FrozenLink{send.id, copied.id});
        sendMap[send.id] = copied.id;
        audio.sends.push_back(std::move(copied));
    }
    pair.audioTrackId = audio.id;
    AudioClip clip;
    clip.id = makeFreezeIdentity("frozen-clip-");
    clip.name = audio.name;
    clip.startTick = 0;
    clip.sourceStartFrame = 0;
    clip.frameCount = w;
    clip.gain = 1.4142135f;
    clip.locked = true;
    clip.asset = std::move(render);
    audio.audioClips.push_back(std::move(clip));

    // Clones are gathered apart because adding to the list being walked could invalidate the loop.
    // The original lanes stay with the source, and a clone keeps its slotId, which still fits as
    // the effects were copied unchanged.
    std::vector<AutomationLane> clones;
    for (const AutomationLane& lane : copy.automationLanes) {
        if (lane.targetId != trackId || belongsToInstrument(lane, source))
            continue;
        AutomationLane clone = lane;
        clone.id = makeFreezeIdentity("frozen-automation-");
        clone.targetId = audio.id;
        // A send lane names its send in parameterId, so its clone is pointed at the copied send;
        // without a match the old id stays.
        if (isTarget(lane, AutomationTarget::Send))
            if (const auto mapped = sendMap.find(lane.parameterId); mapped != sendMap.end())
                clone.parameterId = mapped->second;
        pair.clonedAutomation.push_back(clone.id);
        pair.frozenAutomationLinks.push_back(FrozenLink{lane.id, clone.id});
        clones.push_back(std::move(clone));
    }

    // These writes must precede the push_back below, which may reallocate copy.tracks and leave
    // source dangling. The pair already holds the earlier flags.
    source.muted = true;
    source.soloed = false;
    source.locked = true;
    copy.tracks.push_back(std::move(audio));
    copy.automationLanes.insert(copy.automationLanes.end(), clones.begin(), clones.end());
    // Sends that fed the source now feed the audio track, from tracks and routing nodes alike. The
    // id comes from the pair because audio has been moved from.
    for (Track& track : copy.tracks)
        retargetSends(track.sends, track.id, trackId, pair.audioTrackId, pair);
    for (RoutingNode& node : copy.routingNodes)
        retargetSends(node.sends, node.id, trackId, pair.audioTrackId, pair);
    const std::string identity = pair.id;
    copy.frozenTracks.push_back(std::move(pair));
    checkProjectSerializable(copy);
    validateFrozenTracks(copy);
    song = std::move(copy);
    return identity;
}

} // namespace velmora
