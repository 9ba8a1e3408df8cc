/*
 * Builds the song and detector audio for rendering a pattern on its own timeline while keeping the
 * context of its place in the arrangement. The first function merges the document's tracks,
 * routing and automation into the pattern's song, shifting positions so that the arrangement
 * origin becomes tick 0. The second takes the finished stem song and resamples a track's clips
 * into new assets on that timeline. Both read the origin from the plan, and both leave early when
 * the plan has no source song.
 */
#include "delivery_services/source_local_stems.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "delivery_services/bounce_plan.h"
#include "model/audio/audio_clip_queries.h"
#include "model/automation/automation_evaluation.h"
#include "model/note_chance_seed.h"
#include "patterns/kit_mix_expansion.h"
#include "project_format/project_text_encoding.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {
namespace {

// Serves as the output block size and as the size of the cached source window. Cancellation is
// asked once per output block, about every 1.37 seconds of audio at 48000 Hz.
constexpr std::uint64_t detectorBlockFrames = 65536;

// A document track moved onto the stem timeline: only what lies in the window,
// starting at its origin.
Track windowedTrack(const Song& doc, const Track& source, std::int64_t origin, std::int64_t length)
{
    Track track = source;
    track.midiClips.clear();
    track.kitSourceBackups.clear();
    track.phrases.clear();
    track.notes.clear();
    for (const Note& note : source.notes) {
        // Notes crossing an edge are cut to the window. With origin 960 and length 1920, a note at
        // 800 lasting 400 ticks spans 960 to 1200 and is kept at tick 0 with length 240.
        const std::int64_t start = std::max(note.startTick, origin);
        const std::int64_t end = std::min(note.startTick + note.lengthTicks, origin + length);
        if (start >= end)
            continue;
        Note kept = note;
        // Probability decisions stay those of the note's place in the document.
        if (kept.chanceSeed == 0)
            kept.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(doc, source, note));
        kept.startTick = start - origin;
        kept.lengthTicks = end - start;
        track.notes.push_back(std::move(kept));
    }
    track.controllers.clear();
    // Holds one value per controller, and later events overwrite earlier ones, so the source
    // events must be in tick order for the last value to win.
    std::map<std::int32_t, std::int32_t> lastBefore;
    for (const ControllerEvent& event : source.controllers) {
        if (event.tick < origin) {
            // Events before the window are not copied; only the value they leave behind matters.
            lastBefore[event.controller] = event.value;
        } else if (event.tick <= origin + length) {
            // An event exactly on the window's end is kept, unlike a note starting there.
            ControllerEvent kept = event;
            kept.tick -= origin;
            track.controllers.push_back(std::move(kept));
        }
    }
    // Restated at tick 0 ahead of the kept events, so the value in force at the
    // window start sounds from its first tick.
    for (const auto& [controller, value] : lastBefore) {
        ControllerEvent restated;
        restated.controller = controller;
        restated.value = value;
        // Inserting at the front puts these before a document event at the origin itself, so that
        // event still has the last word at tick 0.
        track.controllers.insert(track.controllers.begin(), restated);
    }
    return track;
}

} // namespace

Song buildSourceLocalSong(const MidiBouncePlan& plan)
{
    Song base = expandSharedKitMixes(*plan.song);
    // Without a source song there is no surrounding arrangement, and the expanded pattern is the
    // whole result.
    if (!plan.sourceSong)
        return base;
    const Song doc = expandSharedKitMixes(*plan.sourceSong);
    const std::int64_t origin = plan.arrangementOriginTick;
    // Measured before any document track is added, so the window is the pattern's own length.
    const std::int64_t length = base.lengthTicks();

    for (const Track& source : doc.tracks) {
        // A track the pattern already has keeps its notes and clips and takes over only the
        // document's output and sends.
        if (Track* own = base.findTrack(source.id)) {
            own->outputId = source.outputId;
            own->sends = source.sends;
            continue;
        }
        base.tracks.push_back(windowedTrack(doc, source, origin, length));
    }
    base.routingNodes = doc.routingNodes;
    base.kitMixBuses = doc.kitMixBuses;
    base.frozenTracks = doc.frozenTracks;

    base.automationLanes = doc.automationLanes;
    // The origin can be negative. With origin -480 and length 1920, automation is copied from 0 to
    // 1440 and then shifted by 480, so document tick 0 lands on pattern tick 480. This needs the
    // copied points to be counted from the start of the copied range.
    const std::int64_t from = std::max<std::int64_t>(origin, 0);
    const std::int64_t to = origin + length;
    for (AutomationLane& lane : base.automationLanes) {
        // A window that lies wholly before document tick 0 leaves the lane without points.
        lane.points = from < to ? copyAutomationPoints(lane, from, to) : std::vector<AutomationPoint>{};
        for (AutomationPoint& point : lane.points)
            point.tick += from - origin;
    }
    return base;
}

void renderSourceDetectorAudio(Track& track, const MidiBouncePlan& plan, const Song& stemSong,
                               const std::function<bool()>& cancelled)
{
    if (!plan.sourceSong || track.audioClips.empty())
        return;
    const std::int64_t origin = plan.arrangementOriginTick;
    const double rate = plan.sampleRate;

    // A private copy in which only this track keeps its clips, so bringing its
    // tempo-following clips up to date renders nothing else (a copy whose clips are
    // all current is left as it is).
    Song document = *plan.sourceSong;
    for (Track& other : document.tracks)
        if (other.id != track.id)
            other.audioClips.clear();
    refreshTempoAudioClips(document, cancelled);
    // Clips are read from the refreshed copy, not from the track passed in, so tempo-following
    // clips are used in their current form.
    const Track& source = requireBounceTrack(document, track.id);

    const double originSeconds = plan.sourceSong->secondsAtTick(origin);
    const double stemEndSeconds = stemSong.secondsAtTick(stemSong.lengthTicks());

    std::vector<AudioClip> rendered;
    std::vector<float> block(detectorBlockFrames * 2);
    for (const AudioClip& clip : source.audioClips) {
        // Muted clips and clips without an asset are left out of the replacement list altogether.
        if (!clip.asset || clip.muted)
            continue;
        // A clip without an absolute time is placed with the stem song's own tempo
        // map, the one its rendered start is converted back with below, so detector
        // audio lines up with the stem's MIDI whatever the tempo.
        double d = 0.0;
        // d is the clip's start in seconds on the pattern timeline, and is negative when the clip
        // began before the pattern's place.
        if (clip.absoluteStartSeconds)
            d = *clip.absoluteStartSeconds - originSeconds;
        else if (clip.startTick >= origin)
            d = stemSong.secondsAtTick(clip.startTick - origin);
        else
            d = plan.sourceSong->secondsAtTick(clip.startTick) - originSeconds;
        const double duration = audioClipDurationSeconds(clip);
        // Only the part between the pattern's start and the stem's end is rendered.
        const double from = std::max(d, 0.0);
        const double to = std::min(d + duration, stemEndSeconds);
        if (from >= to)
            continue;
        // A clip starts on a whole tick, so the start is converted to a tick and back, and
        // rendering begins at s0. Using the unrounded time would shift the audio against the tick
        // it is stored at.
        const std::int64_t t0 = stemSong.tickAtSeconds(from);
        const double s0 = stemSong.secondsAtTick(t0);
        // With s0 at 0.5, an end at 2.0 and a rate of 48000, this gives 72000 frames.
        const std::int64_t n = roundHalfAway((to - s0) * rate);
        throwUnless(n >= 1 && static_cast<double>(n) <= rate * 7210.0,
                    "Pattern detector audio exceeds the two-hour source limit.");

        const AudioAsset& asset = *clip.asset;
        const std::uint64_t assetFrames = audioAssetFrameCount(asset);
        const std::uint32_t channels = static_cast<std::uint32_t>(std::max(asset.channels, 1));
        const std::uint64_t frames = clip.frameCount;
        std::vector<float> window;
        std::uint64_t windowStart = 0;
        std::uint64_t windowFrames = 0;
        // Reads through a cached window aligned to the block size: frame 70000 loads from frame
        // 65536. The frame must lie inside the asset, or the unsigned subtraction for the window
        // length would wrap. A mono asset answers both channels with its only one.
        const auto sourceSample = [&](std::uint64_t frame, std::uint32_t channel) {
            if (frame < windowStart || frame >= windowStart + windowFrames) {
                windowStart = frame / detectorBlockFrames * detectorBlockFrames;
                windowFrames = std::min(detectorBlockFrames, assetFrames - windowStart);
                window.resize(windowFrames * channels);
                readAudioAssetFrames(asset, windowStart, windowFrames, window.data());
            }
            return window[(frame - windowStart) * channels + std::min(channel, channels - 1)];
        };

        AudioMediaWriter writer =
            AudioMediaWriter::processing(clip.name, static_cast<int>(rate), 2, static_cast<std::uint64_t>(n));
        for (std::int64_t first = 0; first < n; first += static_cast<std::int64_t>(detectorBlockFrames)) {
            if (cancelled && cancelled())
                throw std::runtime_error("Audio bounce cancelled.");
            const std::int64_t count =
                std::min<std::int64_t>(static_cast<std::int64_t>(detectorBlockFrames), n - first);
            for (std::int64_t j = 0; j < count; ++j) {
                // Converts an output frame to seconds into the clip. With d = -2, s0 = 0 and a
                // rate of 48000, frame 24000 gives 0.5 + 0 + 2 = 2.5.
                const double u = static_cast<double>(first + j) / rate + s0 - d;
                float left = 0.0f;
                float right = 0.0f;
                // Rounding to a tick can put s0 slightly before the clip's start, which makes u
                // negative; such frames stay silent.
                if (u >= 0.0 && u < duration && frames > 0) {
                    const double gain = audioClipFadeGain(clip, u);
                    // Multiplying by the asset's own rate also converts the sample rate: 2.5
                    // seconds at 44100 Hz is source frame 110250. The position is held at the
                    // clip's last frame.
                    double x = std::min(static_cast<double>(frames - 1), asset.sampleRate * u);
                    // Reversal mirrors the position: in a clip of 100 frames, position 10 becomes
                    // 89.
                    if (clip.reversed)
                        x = static_cast<double>(frames - 1) - x;
                    const auto i = static_cast<std::uint64_t>(std::floor(x));
                    const double fraction = x - static_cast<double>(i);
                    const std::uint64_t a = clip.sourceStartFrame + i;
                    // The second interpolation point stops at the clip's last frame, so the blend
                    // does not pick up audio beyond the clip's end.
                    const std::uint64_t b = clip.sourceStartFrame + std::min(frames - 1, i + 1);
                    const auto sample = [&](std::uint32_t channel) {
                        const double first = sourceSample(a, channel);
                        const double second = sourceSample(b, channel);
                        return static_cast<float>((first + (second - first) * fraction) * gain);
                    };
                    left = sample(0);
                    right = sample(1);
                }
                block[static_cast<std::size_t>(j) * 2] = left;
                block[static_cast<std::size_t>(j) * 2 + 1] = right;
            }
            writer.append(block.data(), static_cast<std::uint64_t>(count));
        }
        AudioClip copy = clip;
        copy.asset = writer.finish();
        copy.startTick = t0;
        // The new asset already contains the trim, reversal, fades and tempo changes, so these
        // settings are reset to keep them from being applied twice.
        copy.sourceStartFrame = 0;
        copy.frameCount = static_cast<std::uint64_t>(n);
        copy.reversed = false;
        copy.fadeIn = 0.0;
        copy.fadeOut = 0.0;
        copy.tempoFollow.reset();
        // Cleared so that startTick decides the position; the old time refers to the arrangement,
        // not the pattern.
        copy.absoluteStartSeconds.reset();
        copy.processingHistory.clear();
        copy.timingLinkId.clear();
        rendered.push_back(std::move(copy));
    }
    // Assigned only after every clip is done, so a cancel or an error leaves the track's clips as
    // they were.
    track.audioClips = std::move(rendered);
}

} // namespace velmora
