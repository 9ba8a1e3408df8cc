#pragma once

#include "storage/media/audio_asset.h"

#include <cstdint>
#include <memory>

namespace velmora {

inline constexpr std::uint64_t residentAudioBudgetBytes = 134217728; // 128 MiB
inline constexpr std::uint64_t memoryRenderBudgetBytes = 67108864; // 64 MiB
inline constexpr std::uint64_t boundThresholdPcm16 = 67108864; // 16-bit media built in memory
inline constexpr std::uint64_t boundThresholdFloat = 8388608; // float media and media read from a project

// A reservation in the 64 MiB memory-render budget, held while the memory is in use.
struct RenderReservation {
    explicit RenderReservation(std::uint64_t reservedBytes) noexcept : bytes(reservedBytes) {}
    ~RenderReservation();
    RenderReservation(const RenderReservation&) = delete;
    RenderReservation& operator=(const RenderReservation&) = delete;

    const std::uint64_t bytes;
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

// Bytes of all resident assets still referenced.
std::uint64_t residentAudioTotal();

// Bytes currently held in the memory-render budget.
std::uint64_t memoryRenderTotal() noexcept;

} // namespace velmora
