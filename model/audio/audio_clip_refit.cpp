/*
 * Brings fixed-duration clips back in line with the song's tempos and extends the arrangement to
 * hold them. A clip with absoluteStartSeconds keeps its time and gets a new startTick; one without
 * keeps its tick, and only its end is measured again. Tempo-following clips are skipped.
 */
#include "model/song.h"

#include <cmath>
#include <stdexcept>

#include "model/audio/audio_clip_queries.h"
#include "model/timing/tempo_timeline.h"
#include "model/timing/time_base.h"

namespace velmora {

void Song::refitAudioClipTimes()
{
    const TempoTimeline timeline(tempos, settings.baseTempo, static_cast<int>(tempoMode),
                                 time_base::maxArrangementTicks);
    const double limitSeconds = timeline.secondsAtTick(static_cast<double>(time_base::maxArrangementTicks));
    const char* beyond = "The imported audio extends beyond the arrangement limit.";
    std::int64_t target = lengthTicks();
    for (Track& track : tracks) {
        for (AudioClip& clip : track.audioClips) {
            if (clip.tempoFollow)
                continue;
            if (clip.absoluteStartSeconds) {
                const double saved = *clip.absoluteStartSeconds;
                // This check precedes llround, so a non-finite or excessive time never reaches the
                // integer conversion.
                if (!std::isfinite(saved) || saved > limitSeconds)
                    throw std::runtime_error(beyond);
                clip.startTick = static_cast<std::int64_t>(std::llround(timeline.tickAtSeconds(saved)));
            }
            const double start = clip.absoluteStartSeconds
                ? *clip.absoluteStartSeconds
                : timeline.secondsAtTick(static_cast<double>(clip.startTick));
            const double end = start + audioClipDurationSeconds(clip);
            if (!std::isfinite(end) || end > limitSeconds)
                throw std::runtime_error(beyond);
            // Rounding up keeps the last partial tick inside: an end at tick 960.2 needs a length
            // of 961. The target starts at the current length, so it can only grow.
            target = std::max(target, static_cast<std::int64_t>(std::ceil(timeline.tickAtSeconds(end))));
        }
    }
    extendLengthTo(target);
}

} // namespace velmora
