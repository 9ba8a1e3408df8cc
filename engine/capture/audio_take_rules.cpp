// The audio take's request check, status sentences and disk need.

#include "engine/capture/audio_take_rules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {

// Holds the pure checks and sums behind an audio take. A request passes only if its rate, length,
// bounds, inputs, latencies and destinations pass in that order; the first broken rule throws, so
// later checks can build on earlier ones. The latency sum used in the check is the same function
// other callers get, and the status sentences and the byte estimate depend on nothing but their
// arguments.
void validateRecordingRequest(const AudioCaptureRequest& r)
{
    const char* const sizes = "Choose 1–64 audio destinations and a recording length of at most two hours.";
    const double rate = r.sampleRate;
    // The finite test has to be there: a NaN rate makes every comparison false and would otherwise
    // pass. Rates must be whole numbers within a tiny tolerance, so 44100.5 is refused.
    if (!std::isfinite(rate) || rate < 8000.0 || rate > 192000.0 || std::abs(rate - std::round(rate)) > 0.000001
        || r.lengthLimit == 0)
        throw std::invalid_argument(sizes);
    // Two hours is counted in frames at the request's own rate; at 48000 Hz the limit is
    // 345,600,000.
    if (static_cast<double>(r.lengthLimit) > 7200.0 * rate || r.destinations.empty() || r.destinations.size() > 64
        || r.startTick < 0)
        throw std::invalid_argument(sizes);
    const RecordingBounds& b = r.bounds;
    if (b.maxPasses < 1 || b.maxPasses > 256 || (b.punch && (b.punchIn < 0 || b.punchIn >= b.punchOut))
        || (b.loop && (b.loopIn < 0 || b.loopIn >= b.loopOut)))
        throw std::invalid_argument("Choose valid recording bounds and 1–256 passes.");
    if (r.enabledInputs.size() > 128)
        throw std::invalid_argument("At most 128 physical audio inputs can be enabled.");
    // Strictly ascending order rules out duplicates and is what the binary search below relies on.
    for (std::size_t i = 0; i < r.enabledInputs.size(); ++i)
        if (r.enabledInputs[i] > 127 || r.enabledInputs[i] < 0
            || (i > 0 && r.enabledInputs[i] <= r.enabledInputs[i - 1]))
            throw std::invalid_argument(
                "Audio input channels must be unique, ascending physical indices from 0 to 127.");
    // The extra latency may be negative as long as the total is not: 256 + 256 + 0 - 100 gives 412
    // frames.
    const std::int64_t sum = recordingLatencyCorrection(r);
    if (r.deviceInputLatency < 0 || r.deviceOutputLatency < 0 || r.graphLatency < 0 || sum < 0
        || static_cast<double>(sum) > 10.0 * rate)
        throw std::invalid_argument("Recording latency correction must be between zero and ten seconds.");
    const auto enabled = [&](std::int32_t channel) {
        return channel >= 0 && std::binary_search(r.enabledInputs.begin(), r.enabledInputs.end(), channel);
    };
    for (std::size_t i = 0; i < r.destinations.size(); ++i) {
        const AudioCaptureDestination& d = r.destinations[i];
        // Compares only with the destinations before this one, so the first of two equal track ids
        // passes and the second is refused.
        const bool repeated =
            std::any_of(r.destinations.begin(), r.destinations.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](const AudioCaptureDestination& e) { return e.trackId == d.trackId; });
        if (d.trackId.empty() || repeated || d.rightInput < -1 || d.rightInput == d.leftInput)
            throw std::invalid_argument("Choose distinct audio recording destinations and valid mono/stereo inputs.");
        if (!enabled(d.leftInput) || (d.rightInput != -1 && !enabled(d.rightInput)))
            throw std::invalid_argument("A recording input channel is not enabled.");
    }
}

std::string audioCaptureStatusMessage(std::int32_t code)
{
    // Code 0 gives an empty sentence, which audioRecordingStatus tests before joining a detail to
    // it. Unlisted codes fall back to the general failure.
    switch (code) {
    case 0:
        return {};
    case 1:
        return "Audio recording was cancelled; no tracks were changed.";
    case 2:
        return "An audio input disappeared during recording; the take was not published.";
    case 3:
        return "An audio input produced invalid samples; the take was not published.";
    case 4:
        return "Audio recording could not keep up with disk storage; the take was not published.";
    case 5:
        return "Audio recording could not finish writing its media; the take was not published.";
    case 6:
        return "The audio interface or selected inputs changed during recording.";
    case 7:
        return "Audio latency changed during recording. Retry after choosing the final effect settings.";
    case 8:
        return "The recording clock or start position changed; the take was not published.";
    case 9:
        return "Audio recording reached its prepared length limit.";
    case 10:
        return "The input's controller history exceeded the capture limit; the take was not published.";
    case 11:
        return "The audio device clock was interrupted during recording; incomplete audio was not published.";
    case 12:
        return "MIDI input arrived more than two seconds ahead of the audio clock and was closed; the take was not "
               "published.";
    case 13:
        return "The take's MIDI capture failed; its audio was not published.";
    default:
        return "Audio recording failed.";
    }
}

std::uint64_t recordingDiskNeed(const AudioCaptureRequest& r)
{
    std::uint64_t bytes = 16'777'216;
    // A stereo destination limited to 48,000 frames adds 2 * 48,000 * 4 = 384,000 bytes. The
    // 64-bit frame count keeps the product in 64 bits.
    for (const AudioCaptureDestination& d : r.destinations)
        bytes += (d.rightInput == -1 ? 1u : 2u) * r.lengthLimit * 4u;
    return bytes;
}

std::int64_t recordingLatencyCorrection(const AudioCaptureRequest& r)
{
    // Widening the first term makes the whole addition run in 64 bits, so large terms cannot
    // overflow 32.
    return static_cast<std::int64_t>(r.deviceInputLatency) + r.deviceOutputLatency + r.graphLatency + r.extraLatency;
}

} // namespace velmora
