#pragma once

#include "platform/files/file_status.h"
#include "platform/text/sha256.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class AudioPCMSource;

// Immutable audio media, shared as std::shared_ptr<const AudioAsset> by the
// song, undo snapshots, engines and editors. Filled by the code that makes it,
// then never changed (boundAudioAsset converts it before it is published).
// A disk-backed asset has `source`; otherwise pcmFloat is used when it is not
// empty, else pcm16.
struct AudioAsset {
    std::string id;
    std::string name;
    std::int32_t sampleRate = 44100;
    std::int32_t channels = 2;
    std::vector<std::int16_t> pcm16; // interleaved, full scale 32,768
    std::vector<float> pcmFloat; // interleaved, full scale 1.0
    std::shared_ptr<AudioPCMSource> source;
    std::string sha256; // 64 lowercase hex digits of the PCM file, or empty

    bool isDiskBacked() const noexcept { return source != nullptr; }

    // Reads the blocks of this range into the media cache (blocking) when disk-backed.
    void prefetch(std::uint64_t firstFrame, std::uint64_t frameCount) const;
    // Asks the read-ahead for the block of this frame when disk-backed.
    // Any thread, including the audio thread: never blocks, allocates or locks.
    void requestBlockAt(std::uint64_t frame) const noexcept;
};

// A private headerless PCM file: interleaved little-endian s16le or f32le frames,
// the sample of frame f and channel c at byte (f * channels + c) * width, size
// exactly frames * channels * width. Opened once at its exact size, read through
// a positional descriptor and the media cache; released with its last pointer.
class AudioPCMSource {
public:
    struct Impl; // storage/media/audio_pcm_source_impl.h

    explicit AudioPCMSource(std::unique_ptr<Impl> implementation) noexcept;
    ~AudioPCMSource();
    AudioPCMSource(const AudioPCMSource&) = delete;
    AudioPCMSource& operator=(const AudioPCMSource&) = delete;

    std::uint64_t frameCount() const noexcept;
    bool isFloat() const noexcept;
    std::uint64_t byteCount() const noexcept;
    std::uint32_t channelCount() const noexcept;
    std::uint32_t sampleRate() const noexcept;
    std::uint64_t identityNumber() const noexcept;
    const std::filesystem::path& path() const noexcept;
    const FileStatus& openedStatus() const noexcept;

    Impl& impl() const noexcept { return *implementation; }

private:
    std::unique_ptr<Impl> implementation;
};

// Frames per cache block.
inline constexpr std::uint64_t pcmBlockFrames = 65536;

// Takes the next value of the process-wide identity counter (starts at 1).
std::uint64_t nextAudioIdentityNumber() noexcept;

// Opens a PCM file of exactly frames * channels * width bytes, read-only and
// without following a link, and registers it with the media service.
// Refusals: std::invalid_argument "Invalid or oversized disk audio source.";
// std::system_error (generic) "Open audio media"; std::runtime_error
// "Audio media has an unexpected size or file type.".
std::shared_ptr<AudioPCMSource> openDiskPcmSource(const std::filesystem::path& path, int channels, bool isFloat,
                                                  std::uint64_t frames, int sampleRate, bool deleteOnRelease);

// Raw little-endian bytes of the source; blocking.
// std::out_of_range "Audio read exceeds the immutable source." outside the file.
void readPcmBytes(const AudioPCMSource& source, std::uint64_t offset, std::uint64_t length, void* destination);

// Interleaved floats (s16le scaled by 1/32,768); blocking. Out of range as readPcmBytes;
// std::runtime_error "Audio media contains nonfinite PCM." for NaN or infinity.
void readPcmFrames(const AudioPCMSource& source, std::uint64_t firstFrame, std::uint64_t frameCount,
                   float* destination);

// Loops over partial transfers, retrying EINTR. readFully throws std::runtime_error
// "Audio media is missing, unreadable or truncated."; writeFully throws
// std::runtime_error "Audio processing could not write media. Check free disk space.".
void readFully(int descriptor, std::uint64_t offset, void* destination, std::uint64_t length);
void writeFully(int descriptor, const void* bytes, std::uint64_t length);

// The source's frames; else 0 without channels; else samples / channels.
std::uint64_t audioAssetFrameCount(const AudioAsset& asset) noexcept;

// PCM bytes of either representation: the source's byteCount, else 4 * floats, else 2 * 16-bit samples.
std::uint64_t audioAssetByteCount(const AudioAsset& asset) noexcept;

// Interleaved floats of a resident or disk asset; std::out_of_range
// "Audio read exceeds the source window." outside the asset.
void readAudioAssetFrames(const AudioAsset& asset, std::uint64_t firstFrame, std::uint64_t frameCount,
                          float* destination);

// Raw PCM bytes as the PCM file of the asset would hold them; std::out_of_range
// "Audio byte read exceeds source." outside the asset.
void readAudioAssetBytes(const AudioAsset& asset, std::uint64_t offset, std::uint64_t length, void* destination);

} // namespace velmora
