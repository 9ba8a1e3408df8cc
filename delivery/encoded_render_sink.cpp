/*
 * Encodes rendered stereo to FLAC or Ogg Vorbis through JUCE's format writers, into a staged file
 * that replaces the target once the encoding is complete. The begin step checks the request,
 * stages the file and starts the writer; each block is then checked, converted in small chunks and
 * encoded; finish closes the encoder before it publishes. The writer owns a stream over the staged
 * file's descriptor, and that stream reports trouble through a flag in the sink, because the
 * writer's own results do not show every failure. One class serves both formats, and its parameter
 * means bit depth for FLAC and quality for Ogg.
 */
#include "delivery/encoded_render_sink.h"

#include "delivery/render_file_headers.h"
#include "delivery/render_sink_files.h"
#include "platform/files/system_error.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

using namespace render_sink_detail;

constexpr int flacKind = 0;
constexpr int oggKind = 1;
// The size of the conversion arrays; longer blocks are split to fit them.
constexpr std::size_t chunkFrames = 4096;
constexpr std::uint64_t freeSpaceMargin = 16777216;

// The framework writer's output: unbuffered writes to the sink's descriptor.
// Framework writers ignore some write and seek results, so every failure is
// also recorded in the sink's stream-failed flag.
class DescriptorStream final : public juce::OutputStream {
public:
    DescriptorStream(int fd, bool& failedFlag) : descriptor(fd), streamFailed(&failedFlag) {}

    // The sink owns and closes the descriptor.
    ~DescriptorStream() override = default;

    // The sink flushes to disk in finish.
    void flush() override {}

    // Encoders seek back to update headers they have already written. The position moves only
    // after a successful seek, so it keeps matching the descriptor.
    bool setPosition(juce::int64 newPosition) override
    {
        if (seekDescriptor(descriptor, static_cast<std::int64_t>(newPosition)) != 0) {
            *streamFailed = true;
            return false;
        }
        position = static_cast<std::uint64_t>(newPosition);
        return true;
    }

    juce::int64 getPosition() override { return static_cast<juce::int64>(position); }

    bool write(const void* data, size_t size) override
    {
        if (writeAll(descriptor, data, size) != 0) {
            *streamFailed = true;
            return false;
        }
        position += size;
        return true;
    }

private:
    int descriptor;
    // Points at the sink's own flag, which must outlive this stream. The sink ensures that by
    // destroying the writer, and the stream with it, first.
    bool* streamFailed;
    std::uint64_t position = 0;
};

class EncodedRenderSink final : public AudioRenderSink {
public:
    EncodedRenderSink(std::filesystem::path resolvedTarget, int sinkKind, int sinkParameter)
        : target(std::move(resolvedTarget)), kind(sinkKind), parameter(sinkParameter)
    {}

    ~EncodedRenderSink() override
    {
        // The framework completes the stream into the temporary file, which
        // then goes with it.
        writer.reset();
    }

    void begin(double sampleRate, std::uint64_t frameCount) override
    {
        // One sink makes one file. A second call also marks the sink failed, so the export already
        // under way can no longer be finished.
        if (started) {
            failed = true;
            throw std::logic_error(sentence(" export has already begun."));
        }
        started = true;

        if (kind == oggKind) {
            // The cast turns a negative index into a huge number, so one comparison covers both
            // ends of the range.
            if (static_cast<unsigned>(parameter) > 10u)
                throw std::invalid_argument("Choose an OGG Vorbis quality from 0 to 10.");
            if (sampleRate != 44100.0 && sampleRate != 48000.0)
                throw std::invalid_argument("OGG export supports 44.1 or 48 kHz.");
        } else {
            if (parameter != 16 && parameter != 24)
                throw std::invalid_argument("Choose 16- or 24-bit FLAC.");
            if (!isFlacRate(sampleRate))
                throw std::invalid_argument("FLAC export supports standard sample rates from 8 to 192 kHz.");
        }

        // 7210 seconds is two hours plus ten seconds: at 48 kHz the limit is 346080000 frames. The
        // rate has been checked by now, so the product is finite and positive.
        if (frameCount == 0 || frameCount > static_cast<std::uint64_t>(sampleRate * 7210.0))
            throw std::invalid_argument(sentence(" export needs a nonempty range of at most two hours plus its tail."));

        if (!isUsableFileName(target))
            throw std::invalid_argument(sentence(" export needs a valid file name."));

        inspectDestination(target, "Inspect audio destination",
                           sentence(" export needs a regular file, not a directory, device or pipe.").c_str());

        const auto folder = destinationFolder(target);
        // Ogg is estimated at 500 kbit/s, with 125 bytes to the kilobit: 480000 frames at 48 kHz
        // are 10 seconds, or 625000 bytes. FLAC is counted at its uncompressed size, so 48000
        // frames at 24 bits need 288000 bytes.
        const std::uint64_t expectedBytes = kind == oggKind
            ? static_cast<std::uint64_t>(std::ceil(static_cast<double>(frameCount) / sampleRate * 500.0 * 125.0))
            : frameCount * static_cast<std::uint64_t>(parameter / 8) * 2;
        if (!hasFreeSpace(folder, expectedBytes, freeSpaceMargin))
            throw std::runtime_error(sentence(" export needs more free disk space."));

        // The checks above come first, so a refused request leaves no staged file behind.
        staged.create(folder, target, kind == oggKind ? ".ogg-" : ".flac-", "Create audio export");

        auto stream = std::make_unique<DescriptorStream>(staged.descriptor(), streamFailed);
        // For Ogg the parameter goes in as the quality index and the bit depth is a fixed 32. For
        // FLAC it is the bit depth, and the fixed index 5 sets how hard the encoder compresses,
        // which does not alter the samples.
        const int bits = kind == oggKind ? 32 : parameter;
        const int quality = kind == oggKind ? parameter : 5;
        juce::AudioFormatWriter* newWriter = nullptr;
        if (kind == oggKind)
            newWriter = juce::OggVorbisAudioFormat().createWriterFor(stream.get(), sampleRate, 2, bits, {}, quality);
        else
            newWriter = juce::FlacAudioFormat().createWriterFor(stream.get(), sampleRate, 2, bits, {}, quality);

        // A null result leaves the stream with its unique_ptr, which frees it as the exception
        // passes.
        if (newWriter == nullptr) {
            failed = true;
            throw std::runtime_error(sentence(" encoder could not start."));
        }
        stream.release(); // the writer owns it now
        writer.reset(newWriter);

        // The writers put their headers out at once; a full disk shows here.
        if (streamFailed) {
            failed = true;
            throw std::runtime_error(sentence(" export could not be written. Check free disk space."));
        }

        frames.expected = frameCount;
    }

    void write(const float* left, const float* right, std::uint64_t frameCount) override
    {
        // A missing writer means that begin did not succeed or finish has already run. The failed
        // mark stays set, so finish will refuse too.
        if (failed || writer == nullptr || !frames.fits(left, right, frameCount)) {
            failed = true;
            throw std::invalid_argument(sentence(" export received an unexpected frame count."));
        }

        // A block of 10000 frames goes through as 4096, 4096 and 1808; an empty block skips the
        // loop.
        for (std::uint64_t first = 0; first < frameCount; first += chunkFrames) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunkFrames, frameCount - first));
            const float* l = left + first;
            const float* r = right + first;

            // The whole chunk is checked before any of it is converted, since clamping does not
            // remove a NaN and rounding one to an integer has no defined result. Earlier chunks
            // may already be encoded, but the failed mark keeps them from being published.
            for (std::size_t i = 0; i < count; ++i) {
                if (!std::isfinite(l[i]) || !std::isfinite(r[i])) {
                    failed = true;
                    throw std::invalid_argument("Audio contains a non-finite sample.");
                }
            }

            bool ok = false;
            if (kind == oggKind) {
                for (std::size_t i = 0; i < count; ++i) {
                    leftFloats[i] = std::clamp(l[i], -1.0f, 1.0f);
                    rightFloats[i] = std::clamp(r[i], -1.0f, 1.0f);
                }
                const float* channels[] = {leftFloats.data(), rightFloats.data()};
                ok = writer->writeFromFloatArrays(channels, 2, static_cast<int>(count));
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    leftInts[i] = toFlacSample(l[i]);
                    rightInts[i] = toFlacSample(r[i]);
                }
                // The framework expects the channel list to end with a null pointer.
                const int* channels[] = {leftInts.data(), rightInts.data(), nullptr};
                ok = writer->write(channels, static_cast<int>(count));
            }

            // The flag is tested as well because the writer can report success after its stream
            // has failed.
            if (!ok || streamFailed) {
                failed = true;
                throw std::runtime_error(sentence(" export could not be written. Check free disk space."));
            }
        }
        frames.written += frameCount;
    }

    void finish() override
    {
        if (failed || writer == nullptr || !frames.complete()) {
            failed = true;
            throw std::runtime_error(sentence(" export ended before all frames were rendered."));
        }

        // Destroying the writer completes the stream: its last blocks and the
        // header updates, with seeks through the descriptor stream.
        writer.reset();

        // A destructor returns nothing, so the flag is the one sign that the closing writes
        // failed. It has to be read before the file is published.
        if (streamFailed) {
            failed = true;
            throw std::runtime_error(sentence(" export could not be written. Check free disk space."));
        }

        // If publishing throws, the mark remains and the sink cannot be used again.
        failed = true; // until published
        staged.publish(target,
                       {sentence(" export could not be flushed."), sentence(" export could not be closed."),
                        "Replace audio export"});
        failed = false;
    }

private:
    std::string sentence(const char* text) const { return std::string(kind == oggKind ? "OGG" : "FLAC") + text; }

    static bool isFlacRate(double sampleRate)
    {
        // These tests make the conversion to int below exact and within range: 44100.5 is refused
        // here, and 8001 by the framework's list.
        if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0
            || sampleRate != std::floor(sampleRate))
            return false;
        return juce::FlacAudioFormat().getPossibleSampleRates().contains(static_cast<int>(sampleRate));
    }

    // Clamped, rounded half away from zero, left-justified in 32 bits.
    int toFlacSample(float sample) const
    {
        const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
        // At 16 bits, 0.5 becomes 16383.5, rounds to 16384 and moves to the top half as
        // 1073741824. Full scale is symmetric, 32767 to -32767. The shift is done unsigned so that
        // negative samples keep their two's complement bits.
        if (parameter == 16)
            return static_cast<int>(static_cast<std::uint32_t>(std::lround(clamped * 32767.0)) << 16);
        return static_cast<int>(static_cast<std::uint32_t>(std::llround(clamped * 8388607.0)) << 8);
    }

    std::filesystem::path target;
    StagedRenderFile staged; // declared before the writer, which writes into it to the end
    int kind;
    int parameter;
    bool started = false;
    bool failed = false;
    // Kept apart from `failed` because the stream sets it in the middle of writer calls; the sink
    // reads it after each of them.
    bool streamFailed = false;
    RenderFrames frames;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Members rather than locals, so the conversion needs neither an allocation per block nor a
    // large stack frame.
    std::array<int, chunkFrames> leftInts{};
    std::array<int, chunkFrames> rightInts{};
    std::array<float, chunkFrames> leftFloats{};
    std::array<float, chunkFrames> rightFloats{};
};

} // namespace

std::unique_ptr<AudioRenderSink> makeFlacRenderSink(const std::filesystem::path& target, int bitsPerSample)
{
    return std::make_unique<EncodedRenderSink>(resolveTarget(target), flacKind, bitsPerSample);
}

std::unique_ptr<AudioRenderSink> makeOggRenderSink(const std::filesystem::path& target, int qualityOptionIndex)
{
    return std::make_unique<EncodedRenderSink>(resolveTarget(target), oggKind, qualityOptionIndex);
}

} // namespace velmora
