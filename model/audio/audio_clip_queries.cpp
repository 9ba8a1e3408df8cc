/*
 * Answers where a clip lies, how long it lasts and what it sounds like at one point, and throws
 * when an edit may not proceed. Positions go through seconds: a fixed-duration clip gets its end
 * from frameCount and the asset's rate, while a tempo-following clip gets it from its musical
 * length in ticks. The edit guards and edge calculations build on those same start and duration
 * helpers, so a change to one of them shifts them all. The fade and sample readers return 0 for
 * unusable input instead of throwing.
 */
#include "model/audio/audio_clip_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"

namespace velmora {

void throwInvalidUnless(bool condition, const char* sentence)
{
    if (!condition)
        throw std::invalid_argument(sentence);
}

std::int64_t roundHalfAway(double value)
{
    // llround rounds halves away from zero; keep out-of-range values defined.
    constexpr double limit = 9.2e18;
    // The negated test also catches NaN, which fails both comparisons and ends up at the int64
    // maximum. The limit lies a little below 2^63, so llround gets only values it can represent.
    // In range, 2.5 gives 3 and -2.5 gives -3.
    if (!(value > -limit && value < limit))
        return value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return std::llround(value);
}

const Track& requireAudioTrack(const Song& song, int trackIndex)
{
    // The negative test must come first, because the cast would turn -1 into a huge unsigned
    // index.
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        throw std::invalid_argument("Select an existing audio track.");
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    throwInvalidUnless(track.kind == 1, "Choose an audio track for audio clips.");
    return track;
}

Track& requireAudioTrack(Song& song, int trackIndex)
{
    // Casting const away is well defined because the song arrived as a non-const reference. Both
    // overloads thus share one set of checks and messages.
    return const_cast<Track&>(requireAudioTrack(static_cast<const Song&>(song), trackIndex));
}

const AudioClip& Track::requireAudioClip(std::string_view clipId) const
{
    // The search is linear and the first match wins, so it relies on clip ids being unique, which
    // validateAudioClips enforces for the song.
    for (const AudioClip& clip : audioClips)
        if (clip.id == clipId)
            return clip;
    throw std::invalid_argument("The selected audio clip no longer exists.");
}

AudioClip& Track::requireAudioClip(std::string_view clipId)
{
    return const_cast<AudioClip&>(static_cast<const Track&>(*this).requireAudioClip(clipId));
}

namespace {

// The end tick of a musical window; saturates so that a clip moved to an
// absurd tick is refused by the rules instead of overflowing here.
std::int64_t musicalEnd(std::int64_t start, std::int64_t length)
{
    std::int64_t end = 0;
    // The sign of length tells which way the sum overflowed: a positive length saturates at the
    // maximum, a negative one at the minimum.
    if (__builtin_add_overflow(start, length, &end))
        return length < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return end;
}

double durationOf(const SharedAudioAsset& asset, std::uint64_t frameCount)
{
    // A missing asset or a zero rate gives a duration of 0 instead of a null access or a division
    // by zero.
    if (!asset || asset->sampleRate == 0)
        return 0.0;
    return static_cast<double>(frameCount) / static_cast<double>(asset->sampleRate);
}

} // namespace

double audioClipDurationSeconds(const AudioClip& clip)
{
    return durationOf(clip.asset, clip.frameCount);
}

double audioClipDurationSeconds(const AudioClipState& clip)
{
    return durationOf(clip.asset, clip.frameCount);
}

double audioClipStartSeconds(const Song& song, const AudioClip& clip)
{
    if (clip.absoluteStartSeconds)
        return *clip.absoluteStartSeconds;
    return song.secondsAtTick(clip.startTick);
}

std::int64_t audioClipEndTick(const Song& song, const AudioClip& clip)
{
    // The musical length decides here even if the rendered audio is longer or shorter. For other
    // clips the end is found in seconds first, so their end tick depends on the tempos they cross.
    if (clip.tempoFollow)
        return musicalEnd(clip.startTick, clip.tempoFollow->lengthTicks);
    return song.tickAtSeconds(audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip));
}

void requireAudioClipEditable(const Song& song, const Track& track, const AudioClip& clip)
{
    throwInvalidUnless(!track.locked && !clip.locked, "Unlock the audio track and clip before editing.");
    bool anyLocked = false;
    for (const Section& section : song.sections)
        anyLocked = anyLocked || section.locked;
    // Without a locked section the lock flags alone decide, and no tempo conversion is needed.
    if (!anyLocked)
        return;
    const double start = audioClipStartSeconds(song, clip);
    const double end = clip.tempoFollow ? song.secondsAtTick(musicalEnd(clip.startTick, clip.tempoFollow->lengthTicks))
                                        : start + audioClipDurationSeconds(clip);
    for (const Section& section : song.sections) {
        if (!section.locked)
            continue;
        const double sectionStart = song.secondsAtTick(song.sectionBeginTick(section));
        const double sectionEnd = song.secondsAtTick(song.sectionEndTick(section));
        // Both comparisons are strict, so a clip that ends at 4.0 s may touch a locked section
        // that starts at 4.0 s, while one that ends at 4.1 s is refused.
        if (start < sectionEnd && end > sectionStart)
            throw std::invalid_argument("The audio clip overlaps a locked section.");
    }
}

std::uint64_t framesToArrangementEnd(const Song& song, std::int64_t tick, std::uint32_t sampleRate)
{
    const std::int64_t length = song.lengthTicks();
    throwInvalidUnless(tick >= 0 && tick <= length && sampleRate >= 8000 && sampleRate <= 192000,
                       "Choose an audio frame range inside the arrangement.");
    const double x = (song.secondsAtTick(length) - song.secondsAtTick(tick)) * static_cast<double>(sampleRate);
    // The bound is 2^63, not 2^64, because audioClipEdgeFrames casts the result to a signed
    // integer.
    throwInvalidUnless(std::isfinite(x) && x >= 0.0 && x < 9223372036854775808.0,
                       "Audio frame range exceeds supported time.");
    // Partial frames round up, but floating-point noise must not add one: 48000.3 gives 48001,
    // while 48000.00000005 gives 48000. At the arrangement end x is 0 and the result is 0.
    const double frames = std::ceil(x - 1e-7);
    return frames <= 0.0 ? 0 : static_cast<std::uint64_t>(frames);
}

std::int64_t audioClipEdgeFrames(const Song& song, const AudioClip& clip, std::int64_t tick, bool raise)
{
    throwInvalidUnless(tick >= 0 && tick <= song.lengthTicks(), "Choose a clip edge inside the arrangement.");
    const std::uint32_t rate = clip.asset ? static_cast<std::uint32_t>(clip.asset->sampleRate) : 0u;
    const double frames = clip.asset ? static_cast<double>(audioAssetFrameCount(*clip.asset)) : 0.0;
    const double x = static_cast<double>(rate) * (song.secondsAtTick(tick) - audioClipStartSeconds(song, clip));
    // The bound is the length of the whole source plus one frame, not the clip's trim. The result
    // can therefore be negative for a tick before the clip start, or exceed frameCount, and
    // callers must check it against the trim themselves.
    throwInvalidUnless(std::isfinite(x) && x >= -(frames + 1.0) && x <= frames + 1.0,
                       "Choose a clip edge inside the embedded source audio.");
    std::int64_t r = roundHalfAway(x);
    if (raise) {
        // With frameCount 96000 and 48000 frames left after the tick, the floor is 48000: an edge
        // at 47999 would leave 48001 frames to place, one too many, so it is raised to 48000.
        const std::uint64_t available = framesToArrangementEnd(song, tick, rate);
        // Both fit int64: frameCount is bounded by the checked source, available by 2^63.
        const std::int64_t floor = static_cast<std::int64_t>(clip.frameCount) - static_cast<std::int64_t>(available);
        r = std::max(r, floor);
    }
    return r;
}

namespace {

double shapeFade(double x, std::int32_t curve)
{
    // Each curve maps 0 to 0 and 1 to 1 and differs only in between: at 0.25 Linear gives 0.25,
    // Slow 0.0625, Fast 0.5 and EqualPower about 0.38. The caller clamps x to that range first.
    switch (static_cast<AudioFadeCurve>(curve)) {
    case AudioFadeCurve::EqualPower:
        return std::sin(x * 3.14159265358979323846 / 2.0);
    case AudioFadeCurve::Slow:
        return x * x;
    case AudioFadeCurve::Fast:
        return std::sqrt(x);
    default:
        return x;
    }
}

} // namespace

const char* audioFadeCurveLabel(AudioFadeCurve curve)
{
    switch (curve) {
    case AudioFadeCurve::EqualPower:
        return "Equal power";
    case AudioFadeCurve::Slow:
        return "Slow";
    case AudioFadeCurve::Fast:
        return "Fast";
    default:
        return "Linear";
    }
}

float audioClipFadeGain(const AudioClip& clip, double t)
{
    if (!clip.asset || clip.asset->sampleRate == 0 || clip.frameCount == 0 || !std::isfinite(t) || t < 0.0
        || t >= audioClipDurationSeconds(clip))
        return 0.0f;
    const double rate = static_cast<double>(clip.asset->sampleRate);
    double fadeInFactor = 1.0;
    // The test for a positive length prevents a division by zero. With a 2 s fade-in, 0.5 s gives
    // a factor of 0.25 before shaping.
    if (clip.fadeIn > 0.0)
        fadeInFactor = std::clamp(t / clip.fadeIn, 0.0, 1.0);
    double fadeOutFactor = 1.0;
    if (clip.fadeOut > 0.0)
        // The fade-out ends at the last frame, not at the clip end.
        fadeOutFactor = std::clamp((static_cast<double>(clip.frameCount - 1) / rate - t) / clip.fadeOut, 0.0, 1.0);
    // The two factors multiply, so fades that overlap attenuate each other.
    return static_cast<float>(shapeFade(fadeInFactor, clip.fadeInCurve) * shapeFade(fadeOutFactor, clip.fadeOutCurve));
}

float audioClipSampleAt(const AudioClip& clip, double p, std::uint32_t channel)
{
    if (!clip.asset || clip.asset->channels < 1 || clip.frameCount == 0 || !std::isfinite(p) || p < 0.0 || channel > 1)
        return 0.0f;
    const AudioAsset& asset = *clip.asset;
    const std::uint64_t frames = audioAssetFrameCount(asset);
    // Subtracting instead of adding start and count keeps the check free of unsigned overflow. A
    // trim that does not fit its source reads as silence.
    if (clip.sourceStartFrame >= frames || frames - clip.sourceStartFrame < clip.frameCount)
        return 0.0f;
    const double last = static_cast<double>(clip.frameCount - 1);
    // Positions beyond the last frame hold that frame's value.
    double q = std::min(p, last);
    // Reversal mirrors the position inside the trim, before interpolation. With 100 frames,
    // position 10.25 becomes 88.75 and blends frame 88 with frame 89 at a weight of 0.75.
    if (clip.reversed)
        q = last - q;
    const auto i = static_cast<std::uint64_t>(q);
    // A mono source feeds both output channels from its single channel.
    const std::uint32_t readChannel = asset.channels == 1 ? 0u : channel;
    const float a = audioAssetSample(asset, clip.sourceStartFrame + i, readChannel);
    // The neighbour index stops at the clip's last frame, so interpolation does not pull in source
    // audio from behind the trim.
    const float b = audioAssetSample(asset, clip.sourceStartFrame + std::min(clip.frameCount - 1, i + 1), readChannel);
    return static_cast<float>(a + (b - a) * (q - static_cast<double>(i)));
}

} // namespace velmora
