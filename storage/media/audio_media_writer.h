#pragma once

#include "storage/media/audio_asset.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

// Streams produced audio into a private f32le PCM file in the temporary folder,
// checking and hashing every sample, and turns it into an AudioAsset. The
// recording form may end early and always yields disk-backed media; the
// processing form must receive exactly the declared frames and yields resident
// media when it is small and the resident budget has room. The recording form
// holds its buffer in the recording budget and refuses a lack of memory or disk
// with recording sentences; the processing form uses the memory-render budget. A
// failed or abandoned writer leaves no file behind. One thread at a time.
class AudioMediaWriter {
public:
    enum class Form { processing = 0, recording = 1 };

    AudioMediaWriter(Form form, std::string name, int sampleRate, int channels, std::uint64_t declaredFrames);
    static AudioMediaWriter recording(std::string name, int sampleRate, int channels, std::uint64_t declaredFrames);
    static AudioMediaWriter processing(std::string name, int sampleRate, int channels, std::uint64_t declaredFrames);

    AudioMediaWriter(AudioMediaWriter&&) noexcept;
    AudioMediaWriter& operator=(AudioMediaWriter&&) noexcept;
    ~AudioMediaWriter();

    // Appends interleaved frames (channels floats each).
    void append(const float* samples, std::uint64_t frames);
    std::uint64_t framesWritten() const noexcept;
    std::shared_ptr<AudioAsset> finish();
    void abort() noexcept;
    // Recording form only: closes the frames that completely reached the file,
    // even after a failed append (a partly written chunk is cut off), into an
    // asset that owns the file, so a take that failed midway keeps what was
    // played. Null, with the file deleted, when no frame did or the file cannot
    // be kept. The writer is spent afterwards.
    std::shared_ptr<AudioAsset> keepWrittenPrefix() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
