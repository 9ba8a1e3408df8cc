/*
 * Opens raw PCM files as shared sources and reads exact ranges from them, or from samples held in
 * memory, as bytes or floats. openDiskPcmSource checks the format, opens and measures the file,
 * and registers the source while holding the registry lock. Disk reads end in readPcmBytes, which
 * takes the source's file mutex; readPcmFrames calls it chunk by chunk and converts. The asset
 * readers check the range first, then choose between the source and the resident vectors. The two
 * read-ahead methods do nothing for resident assets.
 */
#include "storage/media/audio_asset.h"

#include "storage/files/file_layer.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/media_cache.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace velmora {

// The readers copy file bytes straight into int16 and float variables, which gives the right
// values only when the host stores them in the file's byte order.
static_assert(std::endian::native == std::endian::little,
              "PCM files are little-endian; this build assumes a little-endian host.");

namespace {

std::atomic<std::uint64_t> identityCounter{1};

constexpr std::uint64_t largestPcmBytes = 17179869184ull; // 16 GiB
constexpr std::uint64_t longestSeconds = 7210;
// Maps 16-bit samples to -1.0 up to just under 1.0: -32768 gives -1.0, 16384 gives 0.5.
constexpr float pcm16Scale = 1.0f / 32768.0f;

} // namespace

std::uint64_t nextAudioIdentityNumber() noexcept
{
    // fetch_add returns the value before the increment, so concurrent callers get different
    // numbers.
    return identityCounter.fetch_add(1);
}

// ---------------------------------------------------------------------------
// AudioPCMSource

AudioPCMSource::AudioPCMSource(std::unique_ptr<Impl> impl) noexcept : implementation(std::move(impl)) {}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it, and the header only declares that type.
AudioPCMSource::~AudioPCMSource() = default;

std::uint64_t AudioPCMSource::frameCount() const noexcept
{
    return implementation->frames;
}
bool AudioPCMSource::isFloat() const noexcept
{
    return implementation->isFloat;
}
std::uint64_t AudioPCMSource::byteCount() const noexcept
{
    return implementation->frames * implementation->channels * implementation->bytesPerSample();
}
std::uint32_t AudioPCMSource::channelCount() const noexcept
{
    return implementation->channels;
}
std::uint32_t AudioPCMSource::sampleRate() const noexcept
{
    return implementation->sampleRate;
}
std::uint64_t AudioPCMSource::identityNumber() const noexcept
{
    return implementation->identityNumber;
}
const std::filesystem::path& AudioPCMSource::path() const noexcept
{
    return implementation->path;
}
const FileStatus& AudioPCMSource::openedStatus() const noexcept
{
    return implementation->openedStatus;
}

AudioPCMSource::Impl::~Impl()
{
    // The charge is handed back to the shared counter before the reset, because chargedBytes is
    // gone once the overview is freed.
    if (overview != nullptr)
        media_detail::overviewByteCounter().fetch_sub(overview->chargedBytes);
    overview.reset();
    closeDescriptor(descriptor);
    descriptor = -1;
    if (deleteOnRelease && !path.empty()) {
        // Only the very file that was opened is removed: one moved away or
        // replaced under the same name is left alone.
        FileStatus current;
        if (statPathNoFollow(path, current) == 0 && isRegularFile(openedStatus) && isRegularFile(current)
            && sameFileIdentity(openedStatus, current))
            deleteFile(path);
    }
}

std::shared_ptr<AudioPCMSource> openDiskPcmSource(const std::filesystem::path& path, int channels, bool isFloat,
                                                  std::uint64_t frames, int sampleRate, bool deleteOnRelease)
{
    const std::uint64_t width = isFloat ? 4 : 2;
    // The order of the tests matters: channels and rate are checked before they are cast or
    // divided by. The byte limit divides instead of multiplying, so a huge frame count cannot wrap
    // round and pass. At 48000 Hz the time limit allows 48000 * 7210 = 346,080,000 frames.
    if ((channels != 1 && channels != 2) || sampleRate < 8000 || sampleRate > 192000 || frames < 1
        || frames > static_cast<std::uint64_t>(sampleRate) * longestSeconds
        || frames > largestPcmBytes / (static_cast<std::uint64_t>(channels) * width))
        throw std::invalid_argument("Invalid or oversized disk audio source.");

    media_detail::startMediaWorkers();
    // Held until the source is registered at the end, so calls to this function open and register
    // one at a time.
    std::lock_guard registryLock(media_detail::registryMutex());

    auto impl = std::make_unique<AudioPCMSource::Impl>();
    impl->path = resolveWindowsPath(path);
    impl->isFloat = isFloat;
    impl->descriptor =
        impl->path.empty() ? -1 : openRegularFile(impl->path, open_flags::readOnly | open_flags::noFollow);
    if (impl->descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Open audio media");

    FileStatus status;
    const std::uint64_t expectedBytes = frames * static_cast<std::uint64_t>(channels) * width;
    // Measured on the open descriptor, not the path, so the file checked is the file later read.
    // The size must match exactly: 1000 stereo 16-bit frames need 4000 bytes, and 4001 are
    // refused. The test for a negative size comes before the unsigned cast.
    if (statDescriptor(impl->descriptor, status) != 0 || !isRegularFile(status) || status.size < 0
        || static_cast<std::uint64_t>(status.size) != expectedBytes)
        throw std::runtime_error("Audio media has an unexpected size or file type.");

    // Recorded along with deleteOnRelease because ~Impl deletes the path only if it still has this
    // identity.
    impl->openedStatus = status;
    impl->deleteOnRelease = deleteOnRelease;
    impl->frames = frames;
    impl->channels = static_cast<std::uint32_t>(channels);
    impl->sampleRate = static_cast<std::uint32_t>(sampleRate);
    impl->identityNumber = nextAudioIdentityNumber();
    // Rounds up so that a partial last block gets an entry: 65536 frames make 1 block, 65537 make
    // 2.
    impl->blockCount = (frames + pcmBlockFrames - 1) / pcmBlockFrames;
    impl->blockTable = std::make_unique<std::atomic<media_detail::CacheEntry*>[]>(impl->blockCount);
    // Relaxed stores are enough, since no other thread can reach this Impl before it is
    // registered.
    for (std::uint64_t k = 0; k < impl->blockCount; ++k)
        impl->blockTable[k].store(nullptr, std::memory_order_relaxed);
    for (auto& slot : impl->requestSlots)
        slot.store(0, std::memory_order_relaxed);

    auto source = std::make_shared<AudioPCMSource>(std::move(impl));
    media_detail::registerSource(source);
    return source;
}

// ---------------------------------------------------------------------------
// Blocking readers

void readFully(int descriptor, std::uint64_t offset, void* destination, std::uint64_t length)
{
    const std::int64_t got =
        readAllAt(descriptor, destination, static_cast<std::size_t>(length), static_cast<std::int64_t>(offset));
    // A count below the requested length means the file ended early, which is treated like a read
    // error.
    if (got < 0 || static_cast<std::uint64_t>(got) < length)
        throw std::runtime_error("Audio media is missing, unreadable or truncated.");
}

void writeFully(int descriptor, const void* bytes, std::uint64_t length)
{
    if (writeAll(descriptor, bytes, static_cast<std::size_t>(length)) != 0)
        throw std::runtime_error("Audio processing could not write media. Check free disk space.");
}

void readPcmBytes(const AudioPCMSource& source, std::uint64_t offset, std::uint64_t length, void* destination)
{
    const std::uint64_t total = source.byteCount();
    // Comparing with total - offset avoids the overflow that offset + length could have. With 100
    // bytes, offset 90 and length 20 fail because 20 > 10. An empty read at the very end passes,
    // but one beyond it throws.
    if (offset > total || length > total - offset)
        throw std::out_of_range("Audio read exceeds the immutable source.");
    if (length == 0)
        return;
    auto& impl = source.impl();
    // Readers of one source take turns on its descriptor; different sources do not wait for each
    // other here.
    std::lock_guard lock(impl.fileMutex);
    readFully(impl.descriptor, offset, destination, length);
}

void readPcmFrames(const AudioPCMSource& source, std::uint64_t firstFrame, std::uint64_t frameCount, float* destination)
{
    auto& impl = source.impl();
    if (firstFrame > impl.frames || frameCount > impl.frames - firstFrame)
        throw std::out_of_range("Audio read exceeds the immutable source.");
    if (frameCount == 0)
        return;
    const std::uint64_t channels = impl.channels;
    const std::uint64_t width = impl.bytesPerSample();
    // Limits the scratch buffer to one block, at most 65536 * 2 * 4 bytes (512 KiB), however long
    // the read. For example, 150000 frames are read as 65536, 65536 and 18928. The file mutex is
    // released between chunks.
    const std::uint64_t chunkFrames = std::min<std::uint64_t>(frameCount, pcmBlockFrames);
    std::vector<unsigned char> scratch(static_cast<std::size_t>(chunkFrames * channels * width));

    std::uint64_t done = 0;
    while (done < frameCount) {
        const std::uint64_t frames = std::min(chunkFrames, frameCount - done);
        const std::uint64_t samples = frames * channels;
        readPcmBytes(source, (firstFrame + done) * channels * width, samples * width, scratch.data());
        float* out = destination + done * channels;
        for (std::uint64_t i = 0; i < samples; ++i) {
            float value;
            if (impl.isFloat) {
                std::memcpy(&value, scratch.data() + i * 4, 4);
            } else {
                std::int16_t sample;
                std::memcpy(&sample, scratch.data() + i * 2, 2);
                value = static_cast<float>(sample) * pcm16Scale;
            }
            // Only float files can fail here. The samples before the bad one are already in
            // destination, so a caller must not use the buffer after an exception.
            if (!std::isfinite(value))
                throw std::runtime_error("Audio media contains nonfinite PCM.");
            out[i] = value;
        }
        done += frames;
    }
}

// ---------------------------------------------------------------------------
// Asset readers

std::uint64_t audioAssetFrameCount(const AudioAsset& asset) noexcept
{
    if (asset.source != nullptr)
        return asset.source->frameCount();
    // Guards the division below, which also drops an incomplete last frame: 7 stereo samples count
    // as 3 frames.
    if (asset.channels <= 0)
        return 0;
    const std::uint64_t samples = !asset.pcmFloat.empty() ? asset.pcmFloat.size() : asset.pcm16.size();
    return samples / static_cast<std::uint64_t>(asset.channels);
}

std::uint64_t audioAssetByteCount(const AudioAsset& asset) noexcept
{
    if (asset.source != nullptr)
        return asset.source->byteCount();
    if (!asset.pcmFloat.empty())
        return 4 * static_cast<std::uint64_t>(asset.pcmFloat.size());
    return 2 * static_cast<std::uint64_t>(asset.pcm16.size());
}

void readAudioAssetFrames(const AudioAsset& asset, std::uint64_t firstFrame, std::uint64_t frameCount,
                          float* destination)
{
    const std::uint64_t frames = audioAssetFrameCount(asset);
    if (firstFrame > frames || frameCount > frames - firstFrame)
        throw std::out_of_range("Audio read exceeds the source window.");
    if (asset.source != nullptr) {
        readPcmFrames(*asset.source, firstFrame, frameCount, destination);
        return;
    }
    // A resident asset without channels has 0 frames, so it never gets past this return, and the
    // cast below sees only positive channel counts.
    if (frameCount == 0)
        return;
    const std::uint64_t channels = static_cast<std::uint64_t>(asset.channels);
    const std::uint64_t first = firstFrame * channels;
    const std::uint64_t count = frameCount * channels;
    if (!asset.pcmFloat.empty()) {
        std::copy_n(asset.pcmFloat.data() + first, count, destination);
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i)
        destination[i] = static_cast<float>(asset.pcm16[first + i]) * pcm16Scale;
}

void readAudioAssetBytes(const AudioAsset& asset, std::uint64_t offset, std::uint64_t length, void* destination)
{
    const std::uint64_t total = audioAssetByteCount(asset);
    if (offset > total || length > total - offset)
        throw std::out_of_range("Audio byte read exceeds source.");
    if (asset.source != nullptr) {
        readPcmBytes(*asset.source, offset, length, destination);
        return;
    }
    // Returns before memcpy, which must not be given the null pointer an empty vector may return.
    if (length == 0)
        return;
    // On a little-endian host the vectors' bytes are the PCM file's bytes.
    const auto* bytes = !asset.pcmFloat.empty() ? reinterpret_cast<const unsigned char*>(asset.pcmFloat.data())
                                                : reinterpret_cast<const unsigned char*>(asset.pcm16.data());
    std::memcpy(destination, bytes + offset, static_cast<std::size_t>(length));
}

// ---------------------------------------------------------------------------
// Read-ahead entry points

void AudioAsset::prefetch(std::uint64_t firstFrame, std::uint64_t frameCount) const
{
    // A start that does not fit the signed parameter would turn negative in the cast, so it is
    // ignored. This is only a hint, and a bad start does not throw.
    if (source == nullptr || firstFrame > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return;
    prefetchPcmBlocks(*source, static_cast<std::int64_t>(firstFrame), frameCount);
}

void AudioAsset::requestBlockAt(std::uint64_t frame) const noexcept
{
    // Frames past the end are ignored; otherwise the division gives the block index, so frame
    // 65535 asks for block 0 and frame 65536 for block 1.
    if (source != nullptr && frame < source->frameCount())
        media_detail::postBlockRequest(*source, frame / pcmBlockFrames);
}

} // namespace velmora
