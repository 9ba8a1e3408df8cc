/*
 * Decides whether rendered stems fit into a song and inserts them one at a time.
 * checkEmbeddingLimits compares counts, frames and bytes with the project's limits,
 * makeBounceTailRoom adds bars when the audio runs past the end, and checkBounceEmbedding tries
 * both on a throwaway copy. verifyBounceResult repeats the limits for a single stem, so stems
 * added to that song earlier are counted, then edits a copy and moves it back as its last step.
 * Songs without arrangementBars are lengthened through their last section and get smaller limits.
 */
#include "delivery_services/bounce_embedding.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>

#include "delivery_services/bounce_plan.h"
#include "delivery_services/bounce_stems.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_rules.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "project_format/project_text.h"
#include "project_format/project_text_encoding.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

constexpr std::uint64_t maxStemsPerCheck = 64;
constexpr std::uint64_t maxSongTracks = 64;
constexpr std::uint64_t maxAssets = 256;
constexpr std::uint64_t maxClips = 4096;
// With stereo float at 8 bytes per frame, 8,388,608 frames come to 64 MiB, which fits the 80 MiB
// legacy budget once but not twice. The larger pair allows 16 GiB per stem within 1 TiB.
constexpr std::uint64_t legacyStemFrames = 8'388'608;
constexpr std::uint64_t stemFrames = 2'147'483'648ull;
constexpr std::uint64_t legacyAudioBudget = 83'886'080;
constexpr std::uint64_t audioBudget = 1'099'511'627'776ull;
constexpr std::int64_t maxArrangementTicks = 115'200'000;

bool isLegacy(const Song& song)
{
    return song.arrangementBars < 1;
}

// A source-pattern plan counts startTick from the start of its pattern, so its place in the
// project arrives separately as projectInsertionTick. Without one, the bounce goes back to where
// it was taken.
std::int64_t insertionTick(const MidiBouncePlan& plan)
{
    return plan.projectInsertionTick.value_or(plan.startTick);
}

// With an insertion tick the time comes from the tempo map of the given song, since the plan's
// startSeconds belongs to its own playback song. Otherwise startSeconds is used as it is and may
// fall between ticks.
double insertionSeconds(const Song& song, const MidiBouncePlan& plan)
{
    return plan.projectInsertionTick ? song.secondsAtTick(*plan.projectInsertionTick) : plan.startSeconds;
}

double songDuration(const Song& song)
{
    return song.secondsAtTick(song.lengthTicks());
}

std::uint64_t assetBytes(const AudioAsset& asset)
{
    if (asset.source)
        return asset.source->byteCount();
    return asset.pcmFloat.empty() ? 2 * asset.pcm16.size() : 4 * asset.pcmFloat.size();
}

// Distinct assets by identity, their bytes, and the audio clips of the project.
struct AudioCensus {
    std::set<std::string> assets;
    std::uint64_t bytes = 0;
    std::uint64_t clips = 0;

    // The insert into the id set decides whether bytes are added, so an asset shared by three
    // clips costs its size once. Null assets are skipped.
    void add(const SharedAudioAsset& asset)
    {
        if (asset && assets.insert(asset->id).second)
            bytes += assetBytes(*asset);
    }
};

// Assets held only by a processing history or a tempo-follow state count too, although no clip may
// be playing them at present.
AudioCensus auditAudio(const Song& song)
{
    AudioCensus census;
    for (const Track& track : song.tracks) {
        if (track.sampler) {
            census.add(track.sampler->source.asset);
            for (const SamplerPad& pad : track.sampler->pads)
                census.add(pad.source.asset);
        }
        for (const AudioClip& clip : track.audioClips) {
            ++census.clips;
            census.add(clip.asset);
            if (clip.tempoFollow)
                census.add(clip.tempoFollow->asset);
            for (const ProcessingStep& step : clip.processingHistory)
                for (const AudioClipState& state : step.states) {
                    census.add(state.asset);
                    if (state.tempoFollow)
                        census.add(state.tempoFollow->asset);
                }
        }
    }
    return census;
}

// An overflow of the counter becomes projectTextLimit + 1, so the caller refuses with its own
// message. A runtime_error raised below the limit is a different failure and passes on.
std::uint64_t legacyProjectTextBytes(const Song& song)
{
    ProjectSizeBuffer counter;
    std::ostream output(&counter);
    try {
        writeProjectText(song, {}, &output, 14);
    } catch (const std::runtime_error&) {
        if (counter.byteCount() >= projectTextLimit)
            return projectTextLimit + 1; // the counter refuses at the limit
        throw;
    }
    return counter.byteCount();
}

bool holdsFloatSamples(const AudioAsset& asset)
{
    return asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
}

// Every check of checkBounceEmbedding but the trial of the tail room.
void checkEmbeddingLimits(const Song& song, const MidiBouncePlan& plan, std::uint64_t n)
{
    // Runs first because it establishes a valid rate and a totalFrames within range, which the
    // conversions and products below rely on.
    validateExportEncoding(plan);
    const std::int64_t tick = insertionTick(plan);
    throwUnless(tick >= 0 && tick < song.lengthTicks(),
                "The source-local selection maps outside the arrangement. Export a file or select a placement inside "
                "the song.");
    const double seconds = insertionSeconds(song, plan);
    throwUnless(seconds >= 0.0 && seconds < songDuration(song), "The exact audio start is outside the arrangement.");
    throwUnless(n >= 1 && n <= maxStemsPerCheck, "Choose at least one bounce stem.");
    validateAudioClips(song);
    throwUnless(n + song.tracks.size() <= maxSongTracks,
                "The bounce would exceed the 64-track playback limit. Export WAV stems instead.");
    const bool legacy = isLegacy(song);
    const auto frames = static_cast<std::uint64_t>(plan.totalFrames);
    throwUnless(frames <= static_cast<std::uint64_t>(plan.sampleRate * 7210.0)
                    && frames <= (legacy ? legacyStemFrames : stemFrames),
                "The bounce exceeds the two-hour or float-media size limit. Export a WAV or reduce the range/sample "
                "rate.");
    const AudioCensus census = auditAudio(song);
    throwUnless(census.assets.size() + n <= maxAssets && census.clips + n <= maxClips,
                "The bounce exceeds the project's embedded asset or clip count limit.");
    const std::uint64_t budget = legacy ? legacyAudioBudget : audioBudget;
    // The first comparison keeps the unsigned subtraction from wrapping when the project is
    // already over budget. One minute at 48 kHz is 2,880,000 frames, so each stem asks for
    // 23,040,000 bytes.
    throwUnless(census.bytes <= budget && budget - census.bytes >= n * frames * 8,
                "All bounced stems exceed the project audio budget. Export WAV stems or choose fewer/shorter sources.");
    if (!legacy) {
        checkProjectSerializable(song);
    } else {
        const std::uint64_t text = legacyProjectTextBytes(song);
        // Base64 turns 3 bytes into 4 characters, rounded up: 1 frame is 8 bytes, and (8 + 2) / 3
        // * 4 gives 12. Another 8,192 bytes per stem are reserved beyond the samples.
        throwUnless(text <= projectTextLimit && projectTextLimit - text >= n * ((frames * 8 + 2) / 3 * 4 + 8192),
                    "The bounced stems would exceed the 128 MiB legacy saved-project limit. Save a portable project "
                    "or export WAV stems instead.");
    }
}

} // namespace

void checkBounceEmbedding(const Song& song, const MidiBouncePlan& plan, std::uint64_t n)
{
    checkEmbeddingLimits(song, plan, n);
    Song trial = song;
    makeBounceTailRoom(trial, plan);
}

void checkBounceEmbedding(const Song& song, const MidiBouncePlan& plan)
{
    checkBounceEmbedding(song, plan, plan.stems.size());
}

// Lengthens the song before its final duration check, so a caller that must keep the song on a
// refusal passes a copy, as both callers here do.
void makeBounceTailRoom(Song& song, const MidiBouncePlan& plan)
{
    const double b = insertionSeconds(song, plan);
    const double e = songDuration(song);
    const double r = plan.sampleRate;
    // The small subtraction keeps rounding noise from adding a frame: 48,000.00000001 would
    // otherwise become 48,001. An insertion point past the end counts as no room.
    const double roomFrames = std::max(std::ceil((e - b) * r - 0.0000001), 0.0);
    if (roomFrames >= static_cast<double>(plan.totalFrames))
        return;
    const bool legacy = isLegacy(song);
    if (legacy)
        throwUnless(!song.sections.empty() && !song.sections.back().locked,
                    "The bounce tail needs room after the song. Unlock or extend the final section, or export a WAV "
                    "instead.");
    const double bpm = song.tempoAtTick(song.lengthTicks());
    throwUnless(std::isfinite(bpm) && bpm > 0.0, "The final tempo cannot place an embedded bounce tail.");
    // The overhang in seconds becomes ticks at the final tempo, 960 per beat, then bars of 3,840
    // ticks, rounded up. Five seconds of audio placed at 8 s in a 10 s song overhang by 3 s; at
    // 120 bpm that is 5,760 ticks or 1.5 bars, so 2 bars are added.
    const double bars = std::ceil((static_cast<double>(plan.totalFrames) / r + b - e) * 960.0 * bpm / 60.0 / 3840.0);
    // Compared as doubles, so that the cast to 32 bits below receives at most 30,000 bars.
    throwUnless(bars >= 1.0 && bars * 3840.0 + static_cast<double>(song.lengthTicks()) <= maxArrangementTicks,
                "The bounce tail would exceed the arrangement tick limit.");
    const auto t = static_cast<std::int32_t>(bars);
    if (song.explicitLengthTicks > 0)
        song.explicitLengthTicks += static_cast<std::int64_t>(t) * 3840;
    if (legacy)
        song.sections.back().barCount += t;
    else
        song.arrangementBars += t;
    throwUnless(songDuration(song) <= 7200.0,
                "The embedded tail would exceed the two-hour playback limit. Export a WAV or choose an exact loop.");
}

std::int32_t verifyBounceResult(Song& song, const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                const MidiBounceResult& result)
{
    checkEmbeddingLimits(song, plan, 1);
    // Tail room before the result checks: the refusals keep checkBounceEmbedding's order.
    Song w = song;
    makeBounceTailRoom(w, plan);
    throwUnless(stemIndex < plan.stems.size() && result.name == plan.stems[stemIndex].name
                    && result.trackIds == plan.stems[stemIndex].trackIds
                    && result.busIds == plan.stems[stemIndex].busIds && result.startTick == plan.startTick,
                "The rendered bounce does not match this selection.");
    // A finished asset is taken over as it is, so its format must match exactly. In-memory buffers
    // are checked and then interleaved as left, right, left, right into a new asset.
    if (result.asset) {
        const AudioAsset& asset = *result.asset;
        throwUnless(holdsFloatSamples(asset) && asset.channels == 2 && asset.sampleRate == plan.sampleRate
                        && audioAssetFrameCount(asset) == static_cast<std::uint64_t>(plan.totalFrames),
                    "The disk bounce has a different sample rate or length.");
    } else {
        validateBounceBuffers(result);
        throwUnless(result.sampleRate == plan.sampleRate
                        && result.left.size() == static_cast<std::size_t>(plan.totalFrames),
                    "The rendered bounce has a different sample rate or length.");
    }
    SharedAudioAsset asset = result.asset;
    if (!asset) {
        std::vector<float> interleaved(result.left.size() * 2);
        for (std::size_t i = 0; i < result.left.size(); ++i) {
            interleaved[2 * i] = result.left[i];
            interleaved[2 * i + 1] = result.right[i];
        }
        asset = makeAudioAsset(result.name, static_cast<int>(plan.sampleRate), 2, std::move(interleaved));
    }
    // While another track is soloed, an unsoloed one would stay silent, so the new track joins the
    // solo.
    const bool anySolo = std::any_of(song.tracks.begin(), song.tracks.end(), [](const Track& t) { return t.soloed; });
    const int index = addAudioTrack(w, result.name);
    const std::int64_t k = insertionTick(plan);
    const double j = insertionSeconds(w, plan);
    // The clip is created at the earlier of two ticks: l, stepped back when it would fall after
    // the exact time, and the insertion tick k. Its start is set to k afterwards.
    std::int64_t l = w.tickAtSeconds(j);
    if (l > 0 && w.secondsAtTick(l) > j)
        --l;
    const std::string clipId = addAudioClip(w, index, asset, std::min(l, k), 0, 0);
    Track& track = w.tracks[static_cast<std::size_t>(index)];
    track.muted = false;
    track.soloed = anySolo;
    track.gain = 1.0f;
    track.pan = 0.0f;
    AudioClip& clip = track.requireAudioClip(clipId);
    clip.startTick = k;
    // An exact start between ticks is kept in seconds. At a steady 120 bpm a start of 1.0003 s
    // lies 0.3 ms after tick 1920 and needs this; a start on the tick does not.
    if (std::fabs(w.secondsAtTick(k) - j) > 0.000000000001)
        clip.absoluteStartSeconds = j;
    setAudioClipGain(w, index, clipId, static_cast<float>(std::sqrt(2.0)));
    checkProjectSerializable(w);
    // The caller's song is replaced only after the last check, so a throw above leaves it
    // unchanged.
    song = std::move(w);
    return index;
}

} // namespace velmora
