#pragma once

#include "storage/media/audio_asset.h"

#include <cstdint>
#include <memory>

namespace velmora {

inline constexpr std::uint64_t residentAudioBudgetBytes = 134217728; // 128 MiB
inline constexpr std::uint64_t memoryRenderBudgetBytes = 67108864; // 64 MiB
// Audio takes hold their capture rings, peak lists and file buffers here rather than in
// the memory-render budget, so that a render never refuses a take and a take never
// refuses a render. The largest take, 64 stereo tracks on 128 inputs, holds
// 78,118,912 bytes; the budget has room for two of them: one being prepared while the
// previous one still finishes its files or is kept after a failure for recovery.
inline constexpr std::uint64_t recordingMemoryBudgetBytes = 167772160; // 160 MiB
inline constexpr const char* recordingMemoryRefusal = "Not enough free memory for all armed audio tracks.";
inline constexpr std::uint64_t boundThresholdPcm16 = 67108864; // 16-bit media built in memory
inline constexpr std::uint64_t boundThresholdFloat = 8388608; // float media and media read from a project

// A reservation in the 64 MiB memory-render budget (or, for a recording, the recording
// budget), held while the memory is in use.
struct RenderReservation {
    explicit RenderReservation(std::uint64_t reservedBytes, bool forRecording = false) noexcept
        : bytes(reservedBytes), recording(forRecording)
    {}
    ~RenderReservation();
    RenderReservation(const RenderReservation&) = delete;
    RenderReservation& operator=(const RenderReservation&) = delete;

    const std::uint64_t bytes;
    const bool recording;
};

// Records bytes for the asset in the 128 MiB resident budget (replacing its
// earlier entry); false, with nothing changed, when it does not fit.
bool reserveResidentAudio(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t bytes);

// Admits a resident asset with the capacity of its sample vectors. Throws
// std::invalid_argument "A resident audio source is required." or the
// std::runtime_error of a full sample memory.
void admitResidentAudioAsset(const std::shared_ptr<const AudioAsset>& asset);

// Keeps the asset resident when it fits the threshold and the budget; otherwise
// moves its samples into a private PCM file and makes it disk-backed.
void boundAudioAsset(const std::shared_ptr<AudioAsset>& asset, std::uint64_t thresholdBytes);

// A resident window of a source asset for the samplers, shared while anyone holds it.
std::shared_ptr<const AudioAsset> makeSamplerAsset(const std::shared_ptr<const AudioAsset>& source,
                                                   std::uint64_t firstFrame, std::uint64_t frameCount);

// Reserves bytes of the memory-render budget or throws at once; never waits.
std::shared_ptr<RenderReservation> reserveMemoryRender(std::uint64_t bytes);

// Reserves bytes of the recording budget or throws std::runtime_error
// recordingMemoryRefusal at once; never waits.
std::shared_ptr<RenderReservation> reserveRecordingMemory(std::uint64_t bytes);

// Bytes of all resident assets still referenced.
std::uint64_t residentAudioTotal();

// Bytes currently held in the memory-render budget.
std::uint64_t memoryRenderTotal() noexcept;

// Bytes currently held in the recording budget.
std::uint64_t recordingMemoryTotal() noexcept;

} // namespace velmora
