/*
 * Decides whether a song's audio is acceptable and builds new assets under the same rules.
 * validateAudioClips walks the tracks and sends live clips and their saved states through one
 * record check, which hands each source to AudioSourceBudget. The budget validates a source on
 * first sight and counts shared sources once, while ValidationRun carries the marker and anchor
 * totals across the song. The order of checks matters: later steps divide by rates and subtract
 * from limits that earlier steps have proved valid. Every refusal is a std::invalid_argument, and
 * the first one ends the run.
 */
#include "model/audio/audio_clip_rules.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "model/audio/audio_clip_queries.h"
#include "model/identity.h"
#include "model/audio/tempo_follow.h"
#include "model/audio/tempo_follow_timing.h"
#include "model/utf8.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

namespace velmora {

namespace {

constexpr std::uint64_t sixteenGiB = 17179869184ull;
constexpr std::uint64_t sixtyFourMiB = 67108864ull;
constexpr std::int64_t twoToThe40 = 1099511627776ll;

void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

std::uint64_t sourceFrameLimit(std::int64_t sampleRate)
{
    // A negative rate is raised to 0 before the cast; otherwise it would wrap to a huge unsigned
    // limit and let through almost any frame count.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(sampleRate, 0)) * audioSourceSecondsLimit;
}

// One run over the song: the source budget and the project-wide counters.
struct ValidationRun {
    // The budget needs the song as well, because the media limit depends on its arrangement.
    explicit ValidationRun(const Song& s) : song(s), budget(s) {}

    const Song& song;
    AudioSourceBudget budget;
    // These totals include saved states, so processing history uses up the same project allowance
    // as live clips.
    std::size_t warpMarkers = 0;
    std::size_t tempoAnchors = 0;
};

// A clip and a saved state share every field these rules read.
template <class Record>
void validateAudioClipRecord(ValidationRun& run, const Record& clip, bool history)
{
    // With history set, the record is a saved state: its text, sources, trim, gain and fades are
    // checked, but not its place in the current arrangement.
    const Song& song = run.song;
    validateAudioText(clip.id);
    validateAudioText(clip.name);
    validateAudioText(clip.groupId);
    validateAudioText(clip.timingLinkId);
    if (!clip.timingLinkId.empty() && !clip.tempoFollow)
        refuse("Linked audio timing requires Follow tempo.");
    // An absolute start pins the clip to clock time, which excludes following the tempo. The
    // accepted range is 0 to 7200 seconds, both included.
    if (clip.absoluteStartSeconds) {
        const double s = *clip.absoluteStartSeconds;
        if (!std::isfinite(s) || s < 0.0 || s > 7200.0 || clip.tempoFollow)
            refuse("An absolute audio reference must have a finite time and fixed duration.");
    }
    if (clip.id.empty())
        refuse("Audio clip identities must not be empty.");
    if (clip.color > 0xFFFFFFu)
        refuse("Audio clip color must be a 24-bit RGB value.");
    // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
    // like 4.
    if (static_cast<std::uint32_t>(clip.fadeInCurve) > 3u || static_cast<std::uint32_t>(clip.fadeOutCurve) > 3u)
        refuse("Unknown audio fade curve.");
    if (!clip.asset)
        refuse("An audio clip is missing its embedded source.");
    // This must run before the rate and frame count are used below, since it proves that the rate
    // is nonzero and the samples are whole frames.
    run.budget.admit(clip.asset);
    if (clip.startTick < 0)
        refuse("Audio clip positions must not be negative.");

    if (clip.tempoFollow) {
        const TempoFollowState& state = *clip.tempoFollow;
        // The original audio is admitted as a source of its own beside the rendered audio. This
        // also refuses a null original before its sample rate is read further down.
        run.budget.admit(state.asset);
        validateAudioClipTiming(state);
        const std::size_t markers = state.warpMarkers.size() + state.renderedWarpMarkers.size();
        // The running total never exceeds the maximum, so the subtraction cannot wrap, and adding
        // the new markers only after the test keeps it that way.
        if (markers > maxProjectWarpMarkers - run.warpMarkers)
            refuse("Project has too many retained warp markers.");
        run.warpMarkers += markers;
        resolveTempoFollowSource(state);
        // This overflow check is what allows the plain addition of startTick and lengthTicks in
        // the fade check below.
        std::int64_t end = 0;
        if (__builtin_add_overflow(clip.startTick, state.lengthTicks, &end))
            refuse("Tempo-follow position exceeds supported musical time.");
        // A negative rendered length becomes a very large unsigned value, so this single
        // comparison limits it to 0 through 2^40. The offset may be negative and is tested on both
        // sides.
        if (static_cast<std::uint64_t>(state.renderedLengthTicks) > static_cast<std::uint64_t>(twoToThe40)
            || state.renderedOffsetTicks < -twoToThe40 || state.renderedOffsetTicks > twoToThe40)
            refuse("Invalid rendered tempo source range.");
        const std::size_t anchors = state.tempoAnchors.size();
        if (anchors > maxTempoAnchorsPerClip || anchors > maxProjectTempoAnchors - run.tempoAnchors)
            refuse("Too many retained tempo-follow anchors.");
        run.tempoAnchors += anchors;
        // A state without anchors is accepted. Once there are anchors, at least two are needed:
        // the first at tick 0 and frame 0, the last at the rendered length with a nonzero frame.
        if (anchors > 0) {
            const TempoAnchor& first = state.tempoAnchors.front();
            const TempoAnchor& last = state.tempoAnchors.back();
            if (anchors < 2 || first.tick != 0 || first.frame != 0 || last.tick != state.renderedLengthTicks
                || last.frame == 0)
                refuse("Invalid tempo-follow render endpoints.");
            const std::uint64_t frameLimit = sourceFrameLimit(state.asset->sampleRate);
            // Starting at -1 lets the first anchor sit at tick 0. Ticks must strictly rise while
            // frames may repeat: (0, 0), (960, 24000), (1920, 24000) passes, but a last frame of
            // 23999 is refused.
            std::int64_t previousTick = -1;
            std::uint64_t previousFrame = 0;
            for (const TempoAnchor& anchor : state.tempoAnchors) {
                if (anchor.tick <= previousTick || anchor.frame < previousFrame || anchor.frame > frameLimit)
                    refuse("Invalid tempo-follow render anchors.");
                previousTick = anchor.tick;
                previousFrame = anchor.frame;
            }
        }
    }

    const AudioAsset& asset = *clip.asset;
    const std::uint64_t frames = audioAssetFrameCount(asset);
    // The start is tested first, so the subtraction cannot wrap. In a source of 1000 frames, a
    // clip that starts at 900 may hold at most 100.
    if (clip.sourceStartFrame >= frames || clip.frameCount == 0 || clip.frameCount > frames - clip.sourceStartFrame)
        refuse("Audio clip trim is outside its source frames.");
    if (!std::isfinite(clip.gain) || clip.gain < 0.0f || clip.gain > 2.0f)
        refuse("Audio clip gain must be between 0 and 2.");

    const double rate = static_cast<double>(asset.sampleRate);
    double duration = static_cast<double>(clip.frameCount) / rate;
    // A live tempo-following clip may fade over the longer of its musical and its rendered length.
    // Saved states are measured by their frames alone, so a later tempo change cannot make their
    // fades invalid.
    if (!history && clip.tempoFollow) {
        const double musical =
            song.secondsAtTick(clip.startTick + clip.tempoFollow->lengthTicks) - song.secondsAtTick(clip.startTick);
        duration = std::max(musical, duration);
    }
    // Each fade is compared with the duration by itself; the two together may be longer than the
    // clip.
    for (const double fade : {clip.fadeIn, clip.fadeOut})
        if (!std::isfinite(fade) || fade < 0.0 || fade > duration)
            refuse("Each audio fade must fit the clip duration. Shorten the fades before trimming.");
    // Zero needs its own exemption because isnormal is false for it. What remains to be refused
    // are subnormal values.
    for (const double fade : {clip.fadeIn, clip.fadeOut})
        if (fade != 0.0 && !std::isnormal(fade))
            refuse("Audio fade durations are too small to save reliably. Use zero to disable a fade.");
    if (history)
        return;

    const std::int64_t length = song.lengthTicks();
    if (clip.startTick >= length)
        refuse("Audio clip must start inside the arrangement.");
    if (clip.tempoFollow) {
        // startTick is already known to be below the length, so the remainder is positive and
        // nothing can overflow.
        if (clip.tempoFollow->lengthTicks > length - clip.startTick)
            refuse("Tempo-follow clip extends past the arrangement. Trim it or extend the arrangement.");
        return;
    }
    std::uint64_t available = 0;
    if (clip.absoluteStartSeconds) {
        // This is the rounding of framesToArrangementEnd, but measured from the exact saved second
        // instead of startTick, which holds whole ticks only. With the arrangement ending at 10 s,
        // a start at 8 s and a rate of 48000, 96000 frames are available.
        const double x = std::ceil((song.secondsAtTick(length) - *clip.absoluteStartSeconds) * rate - 1e-7);
        // Converting a double beyond the uint64 range is undefined, so large values saturate and a
        // start at or after the end leaves 0 frames.
        available = x <= 0.0 ? 0
            : x >= 1.8e19    ? std::numeric_limits<std::uint64_t>::max()
                             : static_cast<std::uint64_t>(x);
    } else {
        available = framesToArrangementEnd(song, clip.startTick, static_cast<std::uint32_t>(asset.sampleRate));
    }
    if (available < clip.frameCount)
        refuse("Audio clip extends past the arrangement. Trim it or extend the arrangement.");
}

} // namespace

std::uint64_t projectMediaBudgetBytes(const Song& song)
{
    // A song without a positive bar count gets the small budget.
    return song.arrangementBars <= 0 ? smallProjectMediaBudgetBytes : largeProjectMediaBudgetBytes;
}

void AudioSourceBudget::admit(const SharedAudioAsset& source)
{
    if (!source)
        refuse("An audio clip is missing its retained source.");
    // An id stands for one piece of audio. A repeat with the same pointer or equal content costs
    // nothing, so three clips sharing a 1 MiB source count 1 MiB; the same id with different
    // content is refused. The pointer comparison comes first and spares the full content
    // comparison for shared assets.
    const auto found = sources.find(source->id);
    if (found != sources.end()) {
        if (found->second != source && !(*found->second == *source))
            refuse("Audio sources have conflicting IDs.");
        return;
    }
    validateAudioAsset(*source);
    sources.emplace(source->id, source);
    if (sources.size() > maxEmbeddedAudioSources)
        refuse("Project exceeds 256 embedded audio sources, including history and tempo originals.");
    const std::uint64_t bytes = audioAssetByteCount(*source);
    totalBytes += bytes;
    // Disk-backed sources count towards the project total but not towards the limit for audio held
    // in memory.
    if (!source->isDiskBacked()) {
        residentBytes += bytes;
        if (residentBytes > maxResidentClipAudioBytes)
            refuse("Retained resident clip audio exceeds 128 MiB. Use disk-backed sources for larger arrangements.");
    }
    if (totalBytes > projectMediaBudgetBytes(song))
        refuse("Retained audio exceeds the project media budget.");
}

void validateAudioClips(const Song& song)
{
    ValidationRun run(song);
    // The set holds views into the song's own strings, so the song must not change during the run.
    // It spans all tracks, which makes clip ids unique across the project.
    std::unordered_set<std::string_view> clipIdentities;
    std::size_t clips = 0;
    std::size_t snapshots = 0;
    for (const Track& track : song.tracks) {
        if (track.kind != 0 && track.kind != 1)
            refuse("Unknown track kind.");
        if (track.kind == 0) {
            if (!track.audioClips.empty())
                refuse("MIDI tracks cannot contain audio clips.");
            continue;
        }
        if (!track.notes.empty() || !track.controllers.empty() || !track.phrases.empty() || track.instrument)
            refuse("Audio tracks cannot contain MIDI performance, MIDI phrases or a synthesizer instrument.");
        for (const AudioClip& clip : track.audioClips) {
            // The count rises before the test, so exactly the maximum number of clips is still
            // accepted.
            if (++clips > maxProjectAudioClips)
                refuse("Project exceeds 4,096 audio clips.");
            // The id and name are checked here, ahead of the uniqueness test, so malformed text is
            // reported before a duplicate id.
            validateAudioText(clip.id);
            validateAudioText(clip.name);
            if (clip.id.empty() || !clipIdentities.insert(clip.id).second)
                refuse("Audio clip IDs must be unique and nonempty.");
            validateAudioClipRecord(run, clip, false);
            if (clip.processingHistory.size() > maxProcessingSteps)
                refuse("An audio clip may retain at most 8 processing revisions.");
            for (const ProcessingStep& step : clip.processingHistory) {
                validateAudioText(step.label);
                // A step needs a label and at least one saved clip. The size limit applied here
                // also bounds the sum in the next test.
                if (step.label.empty() || step.states.empty() || step.states.size() > maxStatesPerProcessingStep)
                    refuse("Invalid audio processing history entry.");
                if (snapshots + step.states.size() > maxProjectSourceSnapshots)
                    refuse("Project processing history exceeds 4,096 source snapshots.");
                snapshots += step.states.size();
                // Saved states share the run's budget and counters, but their ids do not enter the
                // identity set, so a state may carry the id of its live clip.
                for (const AudioClipState& state : step.states)
                    validateAudioClipRecord(run, state, true);
            }
        }
    }
}

void validateAudioAsset(const AudioAsset& asset)
{
    validateAudioText(asset.id);
    validateAudioText(asset.name);
    if (asset.id.empty())
        refuse("An audio asset must have an ID.");
    // This check also protects the modulo and the division by channels further down.
    if (asset.channels != 1 && asset.channels != 2)
        refuse("Audio clips support mono or stereo sources.");
    if (asset.sampleRate < 8000 || asset.sampleRate > 192000)
        refuse("Audio source sample rate must be between 8,000 and 192,000 Hz.");
    const std::uint64_t frameLimit = sourceFrameLimit(asset.sampleRate);
    // A disk source must be the asset's only audio, so both sample vectors have to be empty. Its
    // frame and byte counts come from the source object, and the function returns before the
    // in-memory rules.
    if (asset.source) {
        const std::uint64_t frames = asset.source->frameCount();
        if (!asset.pcm16.empty() || !asset.pcmFloat.empty() || frames == 0 || frames > frameLimit)
            refuse("Invalid disk audio source.");
        if (asset.source->byteCount() > sixteenGiB)
            refuse("Disk audio source exceeds 16 GiB.");
        return;
    }
    const bool isFloat = !asset.pcmFloat.empty();
    const std::size_t samples = isFloat ? asset.pcmFloat.size() : asset.pcm16.size();
    // Exactly one of the two vectors may hold samples, and they must form whole frames: 5 samples
    // in 2 channels are refused.
    if (samples == 0 || samples % static_cast<std::size_t>(asset.channels) != 0 || (isFloat && !asset.pcm16.empty()))
        refuse("Audio source PCM is empty, ambiguous or has incomplete frames.");
    // NaN and infinity exist only in float samples, so PCM16 data skips the scan.
    if (isFloat)
        for (const float sample : asset.pcmFloat)
            if (!std::isfinite(sample))
                refuse("Audio source contains nonfinite samples.");
    const std::uint64_t bytes = static_cast<std::uint64_t>(samples) * (isFloat ? 4u : 2u);
    // The limit depends on the format: 64 MiB of PCM16 is 33,554,432 samples, while float data may
    // reach 16 GiB here. AudioSourceBudget applies its stricter resident limit separately when a
    // clip uses the asset.
    if ((!isFloat && bytes > sixtyFourMiB) || (isFloat && bytes > sixteenGiB))
        refuse("Audio source exceeds the supported media size limit.");
    if (samples / static_cast<std::size_t>(asset.channels) > frameLimit)
        refuse("Audio source exceeds the two-hour source limit.");
}

void validateAudioText(std::string_view text)
{
    // The limit counts bytes, not characters. Empty text passes, so callers that need an id or a
    // label test for that themselves.
    if (text.size() > 65536 || text.find('\0') != std::string_view::npos)
        refuse("Audio names/IDs must fit 64 KiB and cannot contain NUL bytes.");
    if (!isWellFormedUtf8(text))
        refuse("Audio names/IDs must contain valid UTF-8.");
}

namespace {

template <class Samples>
std::shared_ptr<const AudioAsset> makeAsset(std::string name, int sampleRate, int channels, Samples samples,
                                            std::uint64_t residentLimit)
{
    // The asset stays mutable only inside this function; callers receive it as const, so it can be
    // shared between clips.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = makeIdentity("audio-");
    asset->name = std::move(name);
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    if constexpr (std::is_same_v<Samples, std::vector<float>>)
        asset->pcmFloat = std::move(samples);
    else
        asset->pcm16 = std::move(samples);
    // Validation comes before boundAudioAsset, so samples that break the rules throw here and go
    // no further.
    validateAudioAsset(*asset);
    boundAudioAsset(asset, residentLimit);
    return asset;
}

} // namespace

std::shared_ptr<const AudioAsset> makeAudioAsset(std::string name, int sampleRate, int channels,
                                                 std::vector<std::int16_t> samples)
{
    // The overloads differ only in the sample type and the threshold they pass on; the type also
    // selects which sample vector makeAsset fills.
    return makeAsset(std::move(name), sampleRate, channels, std::move(samples), boundThresholdPcm16);
}

std::shared_ptr<const AudioAsset> makeAudioAsset(std::string name, int sampleRate, int channels,
                                                 std::vector<float> samples)
{
    return makeAsset(std::move(name), sampleRate, channels, std::move(samples), boundThresholdFloat);
}

} // namespace velmora
