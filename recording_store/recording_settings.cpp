/*
 * Turns recording settings, a playhead tick and a loop range into checked bounds, then counts the
 * frames those bounds may capture. Resolving works in ticks and applies the loop before the punch,
 * because the punch must fit the loop and may move the start the loop set. Frame counting takes
 * the resolved bounds and needs the actual sample rate. Each refusal is thrown as
 * std::invalid_argument.
 */
#include "recording_store/recording_settings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/song.h"

namespace velmora {

namespace {
constexpr double twoHoursSeconds = 7'200.0;

// std::llround rounds halves away from zero, as the frame positions must.
std::int64_t frameAt(const Song& song, std::int64_t tick, double rate)
{
    return std::llround(song.secondsAtTick(tick) * rate);
}
} // namespace

bool RecordingSettings::resetForSong(const Song& song, std::uint64_t token)
{
    // A matching token leaves the user's choices untouched.
    if (projectToken == token)
        return false;
    loop = false;
    punch = false;
    punchIn = 0;
    punchOut = std::min(song.tickAtBar(1), song.lengthTicks());
    passLimit = 256;
    projectToken = token;
    return true;
}

RecordingBounds resolveRecordingBounds(const Song& song, const RecordingSettings& settings, std::uint64_t projectToken,
                                       std::int64_t startTick, const TimelineLoopRange& loopRange)
{
    if (settings.projectToken != projectToken)
        throw std::invalid_argument("The recording setup belongs to a different project. Open Recording Setup again.");
    if (settings.passLimit < 1 || settings.passLimit > 256)
        throw std::invalid_argument("Choose between 1 and 256 recording passes.");
    const std::int64_t end = song.lengthTicks();
    if (startTick < 0)
        throw std::invalid_argument("Choose a recording start inside the arrangement.");

    RecordingBounds bounds;
    // A playhead at or past the end starts from tick 0 instead of being refused.
    bounds.startTick = startTick < end ? startTick : 0;
    bounds.maxPasses = settings.passLimit;
    if (settings.loop) {
        if (loopRange.start < 0 || loopRange.start >= loopRange.end || loopRange.end > end)
            throw std::invalid_argument(
                "Choose a nonempty timeline loop inside the arrangement before recording loop takes.");
        bounds.loop = true;
        bounds.loopIn = loopRange.start;
        bounds.loopOut = loopRange.end;
        // The loop start replaces the playhead, even one already inside the loop.
        bounds.startTick = loopRange.start;
    }
    if (settings.punch) {
        if (settings.punchIn < 0 || settings.punchIn >= settings.punchOut || settings.punchOut > end)
            throw std::invalid_argument("Choose punch-in before punch-out, inside the arrangement.");
        if (bounds.loop && (settings.punchIn < bounds.loopIn || settings.punchOut > bounds.loopOut))
            throw std::invalid_argument("The punch range must fit inside the recording loop.");
        // A playhead before the punch-in gives a pre-roll; one after it starts at the punch-in.
        bounds.startTick = std::min(settings.punchIn, bounds.startTick);
        bounds.punch = true;
        bounds.punchIn = settings.punchIn;
        bounds.punchOut = settings.punchOut;
    }
    // A punch narrows the capture but not the transport: loop 0 to 3840 with punch 960 to 1920
    // starts at 0 and captures 960 to 1920.
    if (bounds.punch) {
        bounds.captureStart = bounds.punchIn;
        bounds.captureEnd = bounds.punchOut;
    } else {
        bounds.captureStart = bounds.startTick;
        bounds.captureEnd = bounds.loop ? bounds.loopOut : end;
    }
    return bounds;
}

std::uint64_t recordingFrameCount(const Song& song, const RecordingBounds& bounds, double sampleRate)
{
    // The finite test is needed because NaN would pass the comparison with zero.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        throw std::invalid_argument("A recording sample rate is required.");
    // Both edges are rounded as positions and then subtracted, so adjoining ranges share an edge
    // and lose or repeat no frame. An empty song ends here, with both edges at 0.
    const std::int64_t a = frameAt(song, bounds.captureStart, sampleRate);
    const std::int64_t b = frameAt(song, bounds.captureEnd, sampleRate);
    if (a >= b)
        throw std::invalid_argument("The recording range must contain at least one audio frame.");
    const auto limit = static_cast<std::uint64_t>(std::floor(sampleRate * twoHoursSeconds));
    const auto pass = static_cast<std::uint64_t>(b - a);
    std::uint64_t total = pass;
    if (bounds.loop) {
        const std::int64_t loopFrames =
            frameAt(song, bounds.loopOut, sampleRate) - frameAt(song, bounds.loopIn, sampleRate);
        const auto further = static_cast<std::uint64_t>(bounds.maxPasses > 0 ? bounds.maxPasses - 1 : 0);
        // The order matters: the first two tests keep the divisor positive and the subtraction
        // from wrapping. Dividing the remaining room avoids a product that could overflow.
        if (loopFrames <= 0 || pass > limit || (limit - pass) / static_cast<std::uint64_t>(loopFrames) < further)
            throw std::invalid_argument(
                "These passes exceed two hours. Reduce the pass limit or shorten the loop in Recording Setup.");
        // Further passes count the whole loop even under a punch: a pass of 48,000 frames, a loop
        // of 96,000 and 3 passes give 48,000 + 2 * 96,000 = 240,000.
        total = pass + further * static_cast<std::uint64_t>(loopFrames);
    }
    if (total > limit)
        throw std::invalid_argument("The recording exceeds the two-hour session limit.");
    return total;
}

} // namespace velmora
