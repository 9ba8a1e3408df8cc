/*
 * Keeps audio memory within three process-wide budgets: resident samples, memory renders and
 * recordings. Resident assets are listed by weak pointer under a mutex, and their bytes return
 * when a later call prunes the released ones. Renders and recordings use atomic totals, which a
 * RenderReservation lowers when it is destroyed. boundAudioAsset keeps an asset in memory if it is
 * small enough and the budget has room, and otherwise moves its samples to a private file.
 * makeSamplerAsset cuts float windows out of a source and shares equal ones while they are alive.
 */
#include "storage/media/audio_budgets.h"

#include "storage/files/file_layer.h"
#include "storage/media/media_cache.h"
#include "storage/media/private_media_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

constexpr std::uint64_t diskReserveBytes = 16777216; // 16 MiB
constexpr std::uint64_t copyPieceBytes = 1048576;
constexpr std::size_t samplerCacheLimit = 512;

const char* const sampleMemoryFull =
    "Sample memory is full (128 MiB shared by audio, Undo and active players). Use a smaller sample, close unused "
    "players, or save and reopen the project to release Undo history.";

// The weak pointer keeps the registry from prolonging an asset's life; bytes is what the asset was
// last charged.
struct ResidentEntry {
    std::weak_ptr<const AudioAsset> asset;
    std::uint64_t bytes = 0;
};

std::mutex residentMutex;
std::vector<ResidentEntry> residentRegistry;

// Both pointers are weak, so the cache keeps neither the source nor the window alive.
struct SamplerWindow {
    std::weak_ptr<const AudioAsset> source;
    std::weak_ptr<const AudioAsset> window;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// Taken before residentMutex when both are needed, as in makeSamplerAsset; taking them in the
// opposite order could deadlock.
std::mutex samplerWindowMutex;
std::vector<SamplerWindow> samplerWindows;

std::atomic<std::uint64_t> memoryRenderBytes{0};
std::atomic<std::uint64_t> recordingMemoryBytes{0};

// Adds bytes to a budget's total unless that would pass its limit.
bool reserveIn(std::atomic<std::uint64_t>& total, std::uint64_t limit, std::uint64_t bytes) noexcept
{
    // Testing bytes > limit first keeps limit - bytes from wrapping. A failed exchange reloads
    // current, so the limit is tested again on the newest total. With a limit of 100 and 30 bytes
    // wanted, a total of 70 passes and 71 is refused.
    std::uint64_t current = total.load();
    do {
        if (bytes > limit || current > limit - bytes)
            return false;
    } while (!total.compare_exchange_weak(current, current + bytes));
    return true;
}

std::shared_ptr<RenderReservation> holdReservation(std::atomic<std::uint64_t>& total, std::uint64_t bytes,
                                                   bool recording)
{
    // The bytes are already counted. If the allocation throws, no destructor will return them, so
    // they are subtracted here. The recording flag must match the total passed in, because the
    // destructor picks its counter by that flag.
    try {
        return std::make_shared<RenderReservation>(bytes, recording);
    } catch (...) {
        total.fetch_sub(bytes);
        throw;
    }
}

// Under residentMutex: drops released assets, then adds up the rest.
std::uint64_t prunedResidentTotal()
{
    std::erase_if(residentRegistry, [](const ResidentEntry& entry) { return entry.asset.expired(); });
    std::uint64_t total = 0;
    for (const auto& entry : residentRegistry)
        total += entry.bytes;
    return total;
}

std::uint64_t capacityBytes(const AudioAsset& asset) noexcept
{
    // Charges what the vectors have allocated, not what they use: 1000 floats in a vector with
    // room for 1500 cost 6000 bytes.
    return static_cast<std::uint64_t>(asset.pcmFloat.capacity()) * sizeof(float)
        + static_cast<std::uint64_t>(asset.pcm16.capacity()) * sizeof(std::int16_t);
}

// Moves the resident samples of the asset into a private PCM file and makes
// it disk-backed. Any failure removes the file and leaves the asset unchanged.
void moveToDisk(const std::shared_ptr<AudioAsset>& asset, std::uint64_t size, std::uint64_t frames)
{
    const auto temporaryFolder = std::filesystem::temp_directory_path();
    // The reserve is left free on top of the audio, so 100 MiB of samples need 116 MiB available.
    if (std::filesystem::space(temporaryFolder).available < size + diskReserveBytes)
        throw std::runtime_error("Not enough disk space to preserve audio within the resident memory budget.");

    std::string name = (privateMediaFolder() / "velmora-pcm-XXXXXX").string();
    const int descriptor = makeTemporaryFile(name);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Create bounded audio source");
    // From here on, any exception closes and deletes the new file.
    PrivateTemporaryFile file(std::filesystem::path(name), descriptor);

    Sha256Context hash;
    // Copies in pieces of at most 1 MiB, hashing the bytes as they are written; 2.5 MiB goes out
    // as 1, 1 and 0.5 MiB.
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(copyPieceBytes, size)));
    for (std::uint64_t offset = 0; offset < size; offset += copyPieceBytes) {
        const std::uint64_t length = std::min(copyPieceBytes, size - offset);
        readAudioAssetBytes(*asset, offset, length, piece.data());
        writeFully(file.descriptor, piece.data(), length);
        hash.add(piece.data(), static_cast<std::size_t>(length));
    }
    if (flushDescriptor(file.descriptor) != 0)
        throw std::runtime_error("Could not flush bounded audio media.");
    if (file.close() != 0)
        throw std::runtime_error("Could not close bounded audio media.");

    // The format flag is read from pcmFloat, so this must come before the vectors are emptied. The
    // last argument makes the source delete the file on release.
    auto source =
        openDiskPcmSource(file.path, asset->channels, !asset->pcmFloat.empty(), frames, asset->sampleRate, true);
    file.path.clear(); // the source owns the file now
    // At most two seconds are loaded ahead: 88200 frames at 44100 Hz, or the whole asset if
    // shorter.
    const std::uint64_t firstSeconds =
        std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(asset->sampleRate), frames);
    prefetchPcmBlocks(*source, 0, firstSeconds);
    auto digest = hash.finishHex();

    // The asset is first changed here, once the file is written, reopened and hashed, so an
    // earlier failure leaves its samples usable.
    asset->sha256 = std::move(digest);
    asset->source = std::move(source);
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<float>().swap(asset->pcmFloat);
    std::vector<std::int16_t>().swap(asset->pcm16);
    // The charge is dropped only after the samples are freed, so the total does not run below the
    // memory still in use.
    std::lock_guard lock(residentMutex);
    const AudioAsset* self = asset.get();
    std::erase_if(residentRegistry, [self](const ResidentEntry& entry) {
        const auto locked = entry.asset.lock();
        return locked == nullptr || locked.get() == self;
    });
}

} // namespace

RenderReservation::~RenderReservation()
{
    (recording ? recordingMemoryBytes : memoryRenderBytes).fetch_sub(bytes);
}

std::uint64_t residentAudioTotal()
{
    std::lock_guard lock(residentMutex);
    return prunedResidentTotal();
}

bool reserveResidentAudio(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t bytes)
{
    if (asset == nullptr)
        return false;
    std::lock_guard lock(residentMutex);
    const std::uint64_t total = prunedResidentTotal();
    ResidentEntry* existing = nullptr;
    for (auto& entry : residentRegistry)
        if (entry.asset.lock() == asset) {
            existing = &entry;
            break;
        }
    // An asset already listed is recharged, not charged twice. If the total is 100 MiB, 40 of it
    // for this asset, a request for 60 is tested as 100 - 40 + 60 = 120 MiB. A refusal leaves the
    // old charge in place.
    const std::uint64_t old = existing != nullptr ? existing->bytes : 0;
    if (bytes > residentAudioBudgetBytes || total - old + bytes > residentAudioBudgetBytes)
        return false;
    if (existing != nullptr)
        existing->bytes = bytes;
    else
        residentRegistry.push_back({asset, bytes});
    return true;
}

void admitResidentAudioAsset(const std::shared_ptr<const AudioAsset>& asset)
{
    if (asset == nullptr || asset->source != nullptr)
        throw std::invalid_argument("A resident audio source is required.");
    if (!reserveResidentAudio(asset, capacityBytes(*asset)))
        throw std::runtime_error(sampleMemoryFull);
}

void boundAudioAsset(const std::shared_ptr<AudioAsset>& asset, std::uint64_t thresholdBytes)
{
    if (asset == nullptr || asset->source != nullptr)
        return;
    const std::uint64_t size = !asset->pcmFloat.empty() ? 4 * static_cast<std::uint64_t>(asset->pcmFloat.size())
                                                        : 2 * static_cast<std::uint64_t>(asset->pcm16.size());
    const std::uint64_t frames = audioAssetFrameCount(*asset);
    // Negative channel counts are caught too, because audioAssetFrameCount returns 0 for them.
    if (asset->channels == 0 || frames == 0 || size == 0)
        throw std::invalid_argument("Cannot prepare empty audio media.");
    // The threshold is compared with the samples in use, but the budget is charged by capacity.
    // Even a small asset goes to disk when the budget has no room for it.
    if (size <= thresholdBytes && reserveResidentAudio(asset, capacityBytes(*asset)))
        return;
    moveToDisk(asset, size, frames);
}

std::shared_ptr<const AudioAsset> makeSamplerAsset(const std::shared_ptr<const AudioAsset>& source,
                                                   std::uint64_t firstFrame, std::uint64_t frameCount)
{
    constexpr const char* invalidWindow = "Select a valid sample window no larger than 64 MiB.";
    if (source == nullptr || source->channels <= 0)
        throw std::invalid_argument(invalidWindow);
    const std::uint64_t frames = audioAssetFrameCount(*source);
    const std::uint64_t channels = static_cast<std::uint64_t>(source->channels);
    // Windows are stored as floats whatever the source format, hence 4 bytes per sample: a stereo
    // window may have 67108864 / 8 = 8388608 frames.
    if (firstFrame > frames || frameCount == 0 || frameCount > frames - firstFrame
        || frameCount > 67108864 / (channels * 4))
        throw std::invalid_argument(invalidWindow);

    // Held until the window is filled and cached, so simultaneous requests for the same range do
    // not build it twice.
    std::lock_guard lock(samplerWindowMutex);
    std::erase_if(samplerWindows,
                  [](const SamplerWindow& entry) { return entry.source.expired() || entry.window.expired(); });
    for (const auto& entry : samplerWindows)
        if (entry.first == firstFrame && entry.count == frameCount && entry.source.lock() == source)
            if (auto window = entry.window.lock())
                return window;

    auto window = std::make_shared<AudioAsset>();
    window->id = source->id + "-sampler-" + std::to_string(firstFrame) + "-" + std::to_string(frameCount);
    window->name = source->name;
    window->sampleRate = source->sampleRate;
    window->channels = source->channels;
    // Reserved before the vector is allocated, so a full budget is refused without using the
    // memory. If a later step throws, the window expires and the next pruning drops its charge.
    if (!reserveResidentAudio(window, channels * frameCount * 4))
        throw std::runtime_error(sampleMemoryFull);
    window->pcmFloat.resize(static_cast<std::size_t>(channels * frameCount));
    // Charges again by real capacity, which resize may have made larger than requested; this
    // replaces the first charge.
    admitResidentAudioAsset(window);
    readAudioAssetFrames(*source, firstFrame, frameCount, window->pcmFloat.data());

    // New entries go at the back, so the front is the oldest. Dropping it ends only its reuse;
    // players holding that window keep it.
    if (samplerWindows.size() >= samplerCacheLimit)
        samplerWindows.erase(samplerWindows.begin());
    samplerWindows.push_back({source, window, firstFrame, frameCount});
    return window;
}

std::shared_ptr<RenderReservation> reserveMemoryRender(std::uint64_t bytes)
{
    // A request larger than the whole budget could never succeed, so it gets a different exception
    // from one that may fit once other renders finish.
    if (bytes > memoryRenderBudgetBytes)
        throw std::invalid_argument("This render requires disk-backed delivery.");
    if (!reserveIn(memoryRenderBytes, memoryRenderBudgetBytes, bytes))
        throw std::runtime_error(
            "Another memory render is still preparing. Wait for it to finish or use streaming audio export.");
    return holdReservation(memoryRenderBytes, bytes, false);
}

std::shared_ptr<RenderReservation> reserveRecordingMemory(std::uint64_t bytes)
{
    if (!reserveIn(recordingMemoryBytes, recordingMemoryBudgetBytes, bytes))
        throw std::runtime_error(recordingMemoryRefusal);
    return holdReservation(recordingMemoryBytes, bytes, true);
}

std::uint64_t memoryRenderTotal() noexcept
{
    return memoryRenderBytes.load();
}

std::uint64_t recordingMemoryTotal() noexcept
{
    return recordingMemoryBytes.load();
}

} // namespace velmora
