/*
 * Streams interleaved float frames through a fixed buffer into a private temporary file, then
 * turns that file into an audio asset. Construction checks the limits, reserves buffer memory and
 * creates the file; append calls write and hash chunk by chunk; finish closes the file and hands
 * it to a disk source or loads it back into memory. A failed append or finish blocks both from
 * then on, but a recording can still be rescued through keepWrittenPrefix while its descriptor is
 * open. Until a source takes the file over, the shared state owns it and deletes it on abort or
 * destruction.
 */
#include "storage/media/audio_media_writer.h"

#include "platform/files/files.h"
#include "storage/files/file_layer.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/media_cache.h"
#include "storage/media/private_media_folder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

constexpr std::uint64_t chunkFrames = 65536;
constexpr std::uint64_t bufferBytesPerChannel = chunkFrames * sizeof(float); // 262,144
constexpr std::uint64_t diskReserveBytes = 16777216;
constexpr std::uint64_t largestPcmBytes = 17179869184ull;
// Stereo media stays under this limit up to 1,048,576 frames, about 23.8 seconds at 44,100 Hz.
constexpr std::uint64_t residentResultLimit = 8388608;
const char* const recordingWriteRefusal = "The recording disk is full or cannot be written. Check free disk space.";

} // namespace

struct AudioMediaWriter::Impl {
    Sha256Context hash;
    std::string name;
    std::filesystem::path path;
    std::shared_ptr<RenderReservation> reservation;
    std::vector<unsigned char> blockBuffer;
    int descriptor = -1;
    int sampleRate = 44100;
    int channels = 2;
    std::uint64_t declaredFrames = 0;
    std::uint64_t framesWritten = 0;
    std::uint64_t framesInFile = 0; // written and hashed, counted per chunk
    bool failed = false;
    Form form = Form::processing;

    void closeDescriptorNow() noexcept
    {
        closeDescriptor(descriptor);
        descriptor = -1;
    }

    // Swapping with an empty vector really frees the storage, which clear() would not, so the
    // bytes are gone before the reservation returns them to the budget.
    void release() noexcept
    {
        std::vector<unsigned char>().swap(blockBuffer);
        reservation.reset();
    }

    ~Impl()
    {
        closeDescriptorNow();
        // A non-empty path means the file still belongs to the writer; finish clears it once a
        // source has taken over.
        if (!path.empty())
            deleteFile(path);
        release();
    }
};

AudioMediaWriter::AudioMediaWriter(Form form, std::string name, int sampleRate, int channels,
                                   std::uint64_t declaredFrames)
{
    const std::uint64_t longestSeconds = form == Form::recording ? 7200 : 7210;
    // The order matters: channels is known to be 1 or 2 before it serves as a divisor, and
    // dividing the byte limit avoids multiplying an unchecked frame count.
    if ((channels != 1 && channels != 2) || sampleRate < 8000 || sampleRate > 192000 || declaredFrames < 1
        || declaredFrames > static_cast<std::uint64_t>(sampleRate) * longestSeconds
        || declaredFrames > largestPcmBytes / (static_cast<std::uint64_t>(channels) * 4))
        throw std::invalid_argument("Audio source exceeds its duration or 16 GiB limit.");

    auto state = std::make_unique<Impl>();
    state->name = std::move(name);
    state->sampleRate = sampleRate;
    state->channels = channels;
    state->declaredFrames = declaredFrames;
    state->form = form;

    const auto temporaryFolder = std::filesystem::temp_directory_path();
    // One minute of stereo at 44,100 Hz needs 21,168,000 bytes plus the 16 MiB reserve, 37,945,216
    // in all. This is only a snapshot, so later writes can still run out of space.
    const std::uint64_t needed = declaredFrames * static_cast<std::uint64_t>(channels) * 4 + diskReserveBytes;
    if (std::filesystem::space(temporaryFolder).available < needed)
        throw std::runtime_error("Not enough disk space to prepare audio media.");

    const std::uint64_t bufferBytes = static_cast<std::uint64_t>(channels) * bufferBytesPerChannel;
    if (form == Form::recording) {
        // A take's buffers are the recording's own, apart from the renders' budget.
        state->reservation = reserveRecordingMemory(bufferBytes);
        // A failed allocation gives the same sentence as a refused reservation, and unwinding the
        // state returns the bytes just reserved.
        try {
            state->blockBuffer.assign(static_cast<std::size_t>(bufferBytes), 0);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error(recordingMemoryRefusal);
        }
    } else {
        state->reservation = reserveMemoryRender(bufferBytes);
        state->blockBuffer.assign(static_cast<std::size_t>(bufferBytes), 0);
    }

    std::string fileName = (privateMediaFolder() / "velmora-pcm-XXXXXX").string();
    const int descriptor = makeTemporaryFile(fileName);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Create private audio media");
    state->descriptor = descriptor;
    // Stored only after creation succeeded, so a failed creation leaves the destructor no file to
    // delete.
    state->path = fileName;
    impl = std::move(state);
}

AudioMediaWriter AudioMediaWriter::recording(std::string name, int sampleRate, int channels,
                                             std::uint64_t declaredFrames)
{
    return AudioMediaWriter(Form::recording, std::move(name), sampleRate, channels, declaredFrames);
}

AudioMediaWriter AudioMediaWriter::processing(std::string name, int sampleRate, int channels,
                                              std::uint64_t declaredFrames)
{
    return AudioMediaWriter(Form::processing, std::move(name), sampleRate, channels, declaredFrames);
}

// Defaulted here because Impl is complete only in this file. A moved-from writer has a null impl,
// which the other methods check for.
AudioMediaWriter::AudioMediaWriter(AudioMediaWriter&&) noexcept = default;
AudioMediaWriter& AudioMediaWriter::operator=(AudioMediaWriter&&) noexcept = default;
AudioMediaWriter::~AudioMediaWriter() = default;

std::uint64_t AudioMediaWriter::framesWritten() const noexcept
{
    return impl != nullptr ? impl->framesWritten : 0;
}

void AudioMediaWriter::append(const float* samples, std::uint64_t frames)
{
    // The subtraction cannot wrap, because framesWritten never passes declaredFrames.
    if (impl == nullptr || impl->failed || impl->descriptor < 0 || frames > impl->declaredFrames - impl->framesWritten)
        throw std::invalid_argument("Audio writer failed or received more frames than declared.");
    if (frames > 0 && samples == nullptr)
        throw std::invalid_argument("Audio writer requires PCM for every appended frame.");

    const std::uint64_t channels = static_cast<std::uint64_t>(impl->channels);
    try {
        // 150,000 frames go out as chunks of 65,536, 65,536 and 18,928.
        for (std::uint64_t done = 0; done < frames; done += chunkFrames) {
            const std::uint64_t count = std::min(chunkFrames, frames - done) * channels;
            const float* in = samples + done * channels;
            unsigned char* out = impl->blockBuffer.data();
            for (std::uint64_t i = 0; i < count; ++i) {
                // Checked while copying, so a chunk with a bad sample is never written, not even
                // in part.
                if (!std::isfinite(in[i]))
                    throw std::invalid_argument("Audio processing produced nonfinite PCM.");
                std::memcpy(out + i * 4, in + i, 4); // little-endian host: the f32le bytes
            }
            if (impl->form == Form::processing)
                writeFully(impl->descriptor, out, count * 4);
            else if (writeAll(impl->descriptor, out, static_cast<std::size_t>(count * 4)) != 0)
                throw std::runtime_error(recordingWriteRefusal);
            // Hashed only after the whole chunk was written, so the hash and framesInFile describe
            // the same bytes even when a later chunk fails.
            impl->hash.add(out, static_cast<std::size_t>(count * 4));
            impl->framesInFile += count / channels;
        }
    } catch (...) {
        // Earlier chunks of this call may already be in the file.
        impl->failed = true;
        throw;
    }
    // Counts completed calls only. If the third chunk of a 150,000-frame call fails, this stays
    // unchanged while framesInFile has grown by 131,072.
    impl->framesWritten += frames;
}

std::shared_ptr<AudioAsset> AudioMediaWriter::finish()
{
    if (impl == nullptr || impl->failed || impl->descriptor < 0 || impl->framesWritten == 0
        || (impl->form == Form::processing && impl->framesWritten != impl->declaredFrames))
        throw std::runtime_error("Audio processing ended before the complete source was written.");
    try {
        const bool recording = impl->form == Form::recording;
        if (flushDescriptor(impl->descriptor) != 0)
            throw std::runtime_error(recording ? recordingWriteRefusal : "Could not flush processed audio media.");
        const int closed = closeReportingErrors(impl->descriptor);
        // Cleared before the result is examined, so a failed close is not followed by a second
        // close of the same number.
        impl->descriptor = -1;
        if (closed != 0)
            throw std::runtime_error(recording ? recordingWriteRefusal : "Could not close processed audio media.");

        auto asset = std::make_shared<AudioAsset>();
        asset->id =
            "audio-disk-" + std::to_string(currentProcessId()) + "-" + std::to_string(nextAudioIdentityNumber());
        asset->name = impl->name;
        asset->sampleRate = impl->sampleRate;
        asset->channels = impl->channels;
        asset->sha256 = impl->hash.finishHex();

        // If opening throws, path is still set and the writer remains responsible for deleting the
        // file.
        auto source = openDiskPcmSource(impl->path, impl->channels, true, impl->framesWritten, impl->sampleRate, true);
        impl->path.clear(); // the source owns the file now

        // The budget is asked only for small processing results; a refusal is no error and falls
        // through to disk-backed media.
        if (impl->form == Form::processing && source->byteCount() <= residentResultLimit
            && reserveResidentAudio(asset, source->byteCount())) {
            asset->pcmFloat.resize(
                static_cast<std::size_t>(impl->framesWritten * static_cast<std::uint64_t>(impl->channels)));
            // Replaces the reserved figure with the vector's actual capacity, which may be larger;
            // a refusal here makes finish fail.
            admitResidentAudioAsset(asset);
            readPcmFrames(*source, 0, impl->framesWritten, asset->pcmFloat.data());
            // The source, and with it the file, goes at the end of this call.
        } else {
            asset->source = source;
            // Requests up to the first two seconds, so early reads can find their blocks cached.
            prefetchPcmBlocks(
                *source, 0,
                std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(impl->sampleRate), impl->framesWritten));
        }
        impl->release();
        return asset;
    } catch (...) {
        impl->failed = true;
        throw;
    }
}

std::shared_ptr<AudioAsset> AudioMediaWriter::keepWrittenPrefix() noexcept
{
    if (impl == nullptr || impl->form != Form::recording || impl->descriptor < 0 || impl->framesInFile == 0) {
        abort();
        return nullptr;
    }
    const std::uint64_t bytes = impl->framesInFile * static_cast<std::uint64_t>(impl->channels) * 4;
    // Cuts off a partly written chunk: 131,072 whole stereo frames leave exactly 1,048,576 bytes,
    // matching the hash.
    if (resizeDescriptor(impl->descriptor, bytes) != 0) {
        abort();
        return nullptr;
    }
    // finish takes the length from framesWritten and refuses a failed writer, so both are reset to
    // describe the shortened file.
    impl->framesWritten = impl->framesInFile;
    impl->failed = false;
    try {
        return finish();
    } catch (...) {
        abort();
        return nullptr;
    }
}

void AudioMediaWriter::abort() noexcept
{
    if (impl == nullptr)
        return;
    impl->failed = true;
    impl->closeDescriptorNow();
    // The path survives a failed deletion, so the destructor tries again.
    if (!impl->path.empty() && deleteFile(impl->path) == 0)
        impl->path.clear();
    impl->release();
}

} // namespace velmora
