/*
 * Converts between pixels, ticks and seconds for an audio clip, and places and hit-tests its two
 * fade squares. The two fractional converters are the base: they interpolate linearly between
 * whole ticks, one in each direction, and stay within the song. The source-time functions measure
 * from the clip's start with them, and the handle layout runs fade seconds back through them to a
 * pixel. The hit test takes the same coordinates as the layout returns.
 */
#include "desktop/timeline/clips/audio_clip_timing.h"

#include <algorithm>
#include <cmath>

#include "model/audio/audio_clip_queries.h"
#include "storage/media/audio_asset.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

double secs(const Song& song, std::int64_t tick)
{
    return song.secondsAtTick(tick);
}

// The floor of 0 keeps the clamps below from getting an upper bound under their lower one.
std::int64_t songLength(const Song& song)
{
    return std::max<std::int64_t>(song.lengthTicks(), 0);
}

} // namespace

FadeHandles::Hit FadeHandles::hitTest(double x, double y) const
{
    // The size test keeps absent handles, whose squares sit at 0, 0, from catching the pointer
    // there. A square of 10 at x 100 is hit from 98 to 112.
    const auto inside = [&](double hx, double hy, double size) {
        return size > 0.0 && x >= hx - 2.0 && x <= hx + size + 2.0 && y >= hy - 2.0 && y <= hy + size + 2.0;
    };
    const bool inHit = inside(inX, inY, inSize);
    const bool outHit = inside(outX, outY, outSize);
    if (inHit && outHit) {
        const double toIn = std::hypot(x - (inX + inSize / 2.0), y - (inY + inSize / 2.0));
        const double toOut = std::hypot(x - (outX + outSize / 2.0), y - (outY + outSize / 2.0));
        return {toIn <= toOut, true};
    }
    if (inHit)
        return {true, true};
    if (outHit)
        return {false, true};
    return {};
}

FadeHandles audioClipFadeHandles(const Song& song, const AudioClip& clip, double pixelsPerTick, double top,
                                 double height)
{
    const double x0 = static_cast<double>(clip.startTick) * pixelsPerTick + 1.0;
    const double x1 = static_cast<double>(audioClipEndTick(song, clip)) * pixelsPerTick - 1.0;
    if (clip.asset == nullptr || clip.frameCount == 0 || x1 - x0 < 24.0 || height < 12.0)
        return {};
    const double size = height >= 32.0 && x1 - x0 >= 80.0 ? 12.0 : 10.0;
    const double duration = audioClipDurationSeconds(clip);
    const double startSeconds = secs(song, clip.startTick);
    const auto handleX = [&](double s) {
        s = std::clamp(s, 0.0, duration);
        const double tick = fractionalTickAtSeconds(song, startSeconds + s);
        // Keeps the whole square inside the clip, so a fade of 0 puts it flush with the edge.
        const double centre = std::min(std::max(tick * pixelsPerTick, x0 + size / 2.0), x1 - size / 2.0);
        return centre - size / 2.0;
    };
    FadeHandles handles;
    handles.inSize = handles.outSize = size;
    handles.inY = handles.outY = top + 1.0;
    handles.inX = handleX(clip.fadeIn);
    handles.outX = handleX(std::max(duration - clip.fadeOut, 0.0));
    // Colliding squares are stacked when both fit: size 10 needs a height of 23, with 1 above,
    // between and below. In a lower row each moves half a size, so two at x 50 go to 45 and 55;
    // near a clip edge they may still overlap, and the hit test then picks one.
    if (std::abs(handles.outX - handles.inX) < size + 2.0) {
        if (height >= 2.0 * size + 3.0) {
            handles.outY += size + 1.0;
        } else {
            handles.inX = std::max(handles.inX - size / 2.0, x0);
            handles.outX = std::min(handles.outX + size / 2.0, x1 - size);
        }
    }
    return handles;
}

double secondsAtFractionalTick(const Song& song, double tick)
{
    const std::int64_t length = songLength(song);
    tick = std::clamp(std::isfinite(tick) ? tick : 0.0, 0.0, static_cast<double>(length));
    const auto i = static_cast<std::int64_t>(std::floor(tick));
    const double a = secs(song, i);
    return a + (secs(song, std::min(i + 1, length)) - a) * (tick - static_cast<double>(i));
}

double fractionalTickAtSeconds(const Song& song, double seconds)
{
    const std::int64_t length = songLength(song);
    seconds = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, secs(song, length));
    std::int64_t i = song.tickAtSeconds(seconds);
    // Steps back when the tick found starts after the time asked for, so the fraction is measured
    // from the tick at or before it.
    if (seconds < secs(song, i))
        --i;
    i = std::max<std::int64_t>(i, 0);
    const double a = secs(song, i);
    const double b = secs(song, std::min(i + 1, length));
    if (b - a <= 0.0)
        return static_cast<double>(i);
    return static_cast<double>(i) + std::clamp((seconds - a) / (b - a), 0.0, 1.0);
}

double clipSourceSecondsAt(const Song& song, const AudioClip& clip, double tick)
{
    if (clip.asset == nullptr || clip.asset->sampleRate <= 0)
        return 0.0;
    return std::clamp(secondsAtFractionalTick(song, tick) - secs(song, clip.startTick), 0.0,
                      audioClipDurationSeconds(clip));
}

double audioClipSourceSeconds(const Song& song, const AudioClip& clip, double tick)
{
    const double duration = audioClipDurationSeconds(clip);
    const double start = static_cast<double>(clip.startTick);
    const double end = clip.tempoFollow.has_value()
        ? start + static_cast<double>(clip.tempoFollow->lengthTicks)
        : fractionalTickAtSeconds(song, secs(song, clip.startTick) + duration);
    const auto length = static_cast<double>(songLength(song));
    // Outside the song the first or last tick's length in seconds sets the slope. If the last tick
    // takes 0.001 s, 5 ticks past the end add 0.005 s.
    const auto ext = [&](double t) {
        if (t < 0.0)
            return (secs(song, 1) - secs(song, 0)) * t;
        if (t > length) {
            const auto l = static_cast<std::int64_t>(length);
            const double last = secs(song, l);
            return last + (last - secs(song, std::max<std::int64_t>(l - 1, 0))) * (t - length);
        }
        return secondsAtFractionalTick(song, t);
    };
    if (tick < start)
        return ext(tick) - ext(start);
    // The line starts from the full duration at the clip's end, so there is no jump there.
    if (tick > end)
        return ext(tick) + duration - ext(end);
    return clipSourceSecondsAt(song, clip, tick);
}

} // namespace velmora::desktop
