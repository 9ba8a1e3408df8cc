#pragma once

// An audio file opened for import: picks the decoder for the file, and makes
// sure that every frame handed out is one the file really holds. The
// framework's readers fill what a file lacks with silence and report success,
// so a file that ends before its stated length would import with invented
// silence; this source refuses it instead with "The audio file ended
// unexpectedly.". MP3 files are decoded by FFmpeg, which honours the
// encoder's delay and padding, so an MP3 sits on the grid where it was made.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velmora {

class AudioImportSource {
public:
    // Throws std::runtime_error "Cannot decode this audio file. …" when no
    // decoder reads the file, and "The audio file ended unexpectedly." for an
    // Ogg file cut short (which may not open at all).
    explicit AudioImportSource(const std::filesystem::path& path);
    ~AudioImportSource();
    AudioImportSource(const AudioImportSource&) = delete;
    AudioImportSource& operator=(const AudioImportSource&) = delete;

    double sampleRate() const noexcept;
    int channels() const noexcept;
    // The length the file states (frames); checked by checkHoldsStatedLength.
    std::int64_t length() const noexcept;

    // Throws std::runtime_error "The audio file ended unexpectedly." when the
    // file cannot hold the length it states. Call before trusting length().
    void checkHoldsStatedLength();

    // Planar floats of frames [start, start + count); throws the same sentence
    // when the file ends before them or the decoder fails.
    void read(float* const* planes, std::int64_t start, int count);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
