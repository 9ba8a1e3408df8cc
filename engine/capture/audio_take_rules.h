#pragma once

// The request of an audio take and the rules every part of the capture shares: the
// request check, the status sentences and the disk space a take needs. Plain values
// and pure functions; no JUCE.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/capture/midi_take_types.h"

namespace velmora {

struct AudioCaptureDestination {
    std::string trackId;
    std::string displayName;
    std::int32_t leftInput = 0; // a physical input channel
    std::int32_t rightInput = -1; // -1: mono

    bool operator==(const AudioCaptureDestination&) const = default;
};

struct AudioCaptureRequest {
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleRevision = 0;
    double sampleRate = 0.0;
    std::string inputEndpointName;
    std::string inputEndpointIdentity;
    std::vector<std::int32_t> enabledInputs; // ascending physical channels the device has open
    std::vector<AudioCaptureDestination> destinations;
    std::uint64_t lengthLimit = 0; // frames
    std::int64_t startTick = 0;
    RecordingBounds bounds;
    std::int32_t deviceInputLatency = 0, deviceOutputLatency = 0, graphLatency = 0, extraLatency = 0; // frames
};

struct AudioRecordingStatus {
    std::uint64_t takeIdentity = 0;
    std::uint64_t lengthFrames = 0;
    bool recording = false;
    bool finished = false;
    bool mediaFinished = false;
    std::int32_t statusCode = 0;
    std::string message;
};

// Throws std::invalid_argument with the user's sentence for the first rule broken.
void validateRecordingRequest(const AudioCaptureRequest& request);
// The sentence of a capture status code (empty for 0).
std::string audioCaptureStatusMessage(std::int32_t code);
// Bytes of free temporary space a take needs: a 16 MiB margin plus every
// destination's channels at the length limit in 32-bit samples.
std::uint64_t recordingDiskNeed(const AudioCaptureRequest& request);
// The sum of the four latency terms: the frames the writer drops from the start.
std::int64_t recordingLatencyCorrection(const AudioCaptureRequest& request);

} // namespace velmora
