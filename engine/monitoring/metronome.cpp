// The engine's own click: a short decaying sine burst added to both outputs after the
// master stage. While the transport plays the metronome follows the meter at the
// position being heard; while a count-in runs its scheduled clicks play instead.
// Audio thread only (except the switch): no allocation, no lock.

#include <algorithm>
#include <cmath>

#include "engine/arrangement/engine_impl.h"
#include "engine/schedule/schedule_playback.h"

namespace velmora {
namespace {

// The click generator keeps one sine burst in shared state (frames left, phase, frequency) that
// both renderers feed, so a burst can run across block boundaries and a new click replaces one
// still sounding. Each frame first decides whether a click begins and then adds the burst's next
// sample to the left and right buffers.
constexpr double clickSeconds = 0.022;
constexpr double clickAmplitude = 0.12;
constexpr double accentedHz = 1760.0;
constexpr double plainHz = 1174.0;
constexpr double twoPi = 6.283185307179586;

} // namespace

void ArrangementEngine::setMetronomeEnabled(bool enabled) noexcept
{
    pimpl->metronomeEnabled.store(enabled, std::memory_order_release);
}

bool ArrangementEngine::isMetronomeEnabled() const noexcept
{
    return pimpl->metronomeEnabled.load(std::memory_order_acquire);
}

void ArrangementEngine::Impl::resetClickState() noexcept
{
    // A tick of -1 stands for no click yet, so the next click start found counts as new even if it
    // is the one last played.
    lastClickTick = -1;
    clickFramesLeft = 0;
}

namespace {

void startClick(std::int32_t& framesLeft, double& phase, double& frequency, double rate, bool accented) noexcept
{
    phase = 0.0;
    // At 48,000 Hz this gives 1,056 frames; the minimum of 1 keeps a very low rate from making an
    // empty click.
    framesLeft = std::max(1, static_cast<std::int32_t>(rate * clickSeconds));
    frequency = accented ? accentedHz : plainHz;
}

// Adds one frame of the running click (the envelope falls linearly from ~1 to 1/N).
void synthesise(std::int32_t& framesLeft, double& phase, double frequency, double rate, float& left,
                float& right) noexcept
{
    if (framesLeft <= 0)
        return;
    const double envelope = std::min(1.0, static_cast<double>(framesLeft) / (rate * clickSeconds));
    const auto sample = static_cast<float>(std::sin(phase) * clickAmplitude * envelope);
    --framesLeft;
    phase += frequency * twoPi / rate;
    left += sample;
    right += sample;
}

} // namespace

void ArrangementEngine::Impl::renderMetronomeClick(float* outLeft, float* outRight, int offset, int frames) noexcept
{
    // The schedule test also guards the dereference below. Resetting here cuts a running burst and
    // lets playback begin with a fresh click.
    if (!metronomeEnabled.load(std::memory_order_acquire) || !playing || currentSchedule == nullptr) {
        resetClickState();
        return;
    }
    const MeterMap& meter = currentSchedule->meterMap;
    for (int i = 0; i < frames; ++i) {
        // Muted frames neither start a click nor use up the running one, which resumes where it
        // stood.
        if (i < relocationMuteFrames)
            continue;
        const std::int64_t f = transportPosition + i;
        // Without a loop, the first outputLatencyFrames positions have nothing heard before them,
        // so no click starts there; a burst already running still goes on.
        if (f >= outputLatencyFrames || loopEnabled) {
            const std::int64_t heard = wrapLatencyPosition(f - outputLatencyFrames);
            const double beats = scheduleBeatAtSample(*currentSchedule, heard);
            // The small addition absorbs rounding: a beat computed as 0.99999999999 still floors
            // to tick 960 and not 959.
            const auto tick = static_cast<std::int64_t>(std::floor(beats * 960.0 + 0.0000001));
            const std::int64_t start = meter.clickStartAt(std::max<std::int64_t>(0, tick));
            if (start != lastClickTick) {
                lastClickTick = start;
                // The click is accented when its start is also the first tick of its bar.
                startClick(clickFramesLeft, clickPhase, clickFrequency, sampleRate,
                           start == meter.tickAtBar(meter.barAtTick(start)));
            }
        }
        synthesise(clickFramesLeft, clickPhase, clickFrequency, sampleRate, outLeft[offset + i], outRight[offset + i]);
    }
}

void ArrangementEngine::Impl::renderCountInClicks(float* outLeft, float* outRight, int offset, int frames) noexcept
{
    // At most one click starts per frame, so a second one that is due waits for the next frame.
    // countInNextClick carries over between blocks, while countInElapsedFrames is only read here.
    for (int j = 0; j < frames; ++j) {
        if (countInNextClick < countInClickCount && countInNextClick < maxCountInClicks
            && countInElapsedFrames + j >= countInClickFrames[static_cast<std::size_t>(countInNextClick)]) {
            startClick(clickFramesLeft, clickPhase, clickFrequency, sampleRate,
                       countInClickAccents[static_cast<std::size_t>(countInNextClick)] != 0);
            ++countInNextClick;
        }
        synthesise(clickFramesLeft, clickPhase, clickFrequency, sampleRate, outLeft[offset + j], outRight[offset + j]);
    }
}

} // namespace velmora
