/*
 * Writes rendered stereo as uncompressed WAV or AIFF into a staged file, and replaces the target
 * once every announced frame has arrived. The begin step checks the format and size, stages the
 * file and writes a complete header, so the frame count must be known beforehand. Blocks are then
 * converted sample by sample into a fixed buffer of interleaved bytes and written out in chunks. A
 * shared failure mark stops a broken export from being published, and a helper at the end runs the
 * whole sequence for audio already in memory.
 */
#include "delivery/file_render_sink.h"

#include "delivery/render_file_headers.h"
#include "delivery/render_sink_files.h"
#include "platform/files/system_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velmora {
namespace {

using namespace render_sink_detail;

// Divisible by 4 and 6, so 16- and 24-bit frames fill it exactly, with 16383 and 10922 frames.
// Float frames of 8 bytes leave 4 bytes unused after 8191.
constexpr std::size_t conversionBufferBytes = 65532;
constexpr std::uint64_t freeSpaceMargin = 16777216 + 80; // 16 MiB plus the larger header
constexpr const char* writeFailedMessage = "Could not finish writing audio. Check free disk space.";

class FileRenderSink final : public AudioRenderSink {
public:
    // AIFF is always 24-bit here, so the encoding passed in is replaced and the later encoding
    // check holds for both formats.
    FileRenderSink(std::filesystem::path targetPath, bool aiff, WavEncoding encoding)
        : target(std::move(targetPath)), isAiff(aiff), wavEncoding(aiff ? wavPcm24 : encoding)
    {}

    void begin(double sampleRate, std::uint64_t frameCount) override
    {
        // The staged file doubles as the mark that begin has run, so a second call is refused. The
        // finite test matters because a NaN would pass both range comparisons.
        if (staged.isStaged() || frameCount == 0 || !std::isfinite(sampleRate) || sampleRate < 8000.0
            || sampleRate > 192000.0)
            throw std::invalid_argument("Cannot export malformed audio.");

        if (wavEncoding != wavPcm16 && wavEncoding != wavPcm24 && wavEncoding != wavFloat32)
            throw std::invalid_argument("Choose a supported WAV encoding.");

        if (!isUsableFileName(target))
            throw std::invalid_argument("Choose a valid audio file name.");

        const std::uint32_t sampleBytes = isAiff ? 3 : wavBytesPerSample(wavEncoding);
        const std::uint32_t frameBytes = sampleBytes * 2;
        // Keeps the multiplication below from wrapping around 64 bits, with at least 80 frames'
        // worth of bytes to spare for the header.
        if (frameCount > std::numeric_limits<std::uint64_t>::max() / frameBytes - 80)
            throw std::invalid_argument("Audio export is too large.");

        bytesPerSample = sampleBytes;
        bytesPerFrame = frameBytes;
        frames.expected = frameCount;
        const std::uint64_t dataBytes = frameCount * frameBytes;

        // AIFF holds its sizes and its frame count in 32-bit fields, so both are checked before
        // anything is created.
        if (isAiff && (dataBytes > largestAiffDataBytes || frameCount > 0xFFFFFFFFull))
            throw std::invalid_argument(
                "This AIFF would exceed 4 GiB. Choose WAV; RF64 is used automatically for large exports.");

        inspectDestination(target, "Inspect audio destination",
                           "Choose a regular audio file destination, not a directory, device or pipe.");

        const auto folder = destinationFolder(target);
        if (!hasFreeSpace(folder, dataBytes, freeSpaceMargin))
            throw std::runtime_error("Not enough disk space for this audio export.");

        staged.create(folder, target, ".audio-", "Create audio export");

        // The header takes a whole rate, so 44100.4 is stored as 44100. The range check above
        // guarantees that it fits.
        const auto rate = static_cast<std::uint32_t>(std::llround(sampleRate));
        // The sizes in the header come from the announced frame count, and this class does not
        // return to correct them. That is why finish insists on exactly that many frames.
        const FileHeader header =
            isAiff ? makeAiffHeader(rate, frameCount) : makeWavHeader(rate, wavEncoding, frameCount);
        if (writeAll(staged.descriptor(), header.bytes.data(), header.size) != 0) {
            failed = true;
            throw std::runtime_error(writeFailedMessage);
        }
    }

    void write(const float* left, const float* right, std::uint64_t frameCount) override
    {
        if (failed || !staged.isOpen() || !frames.fits(left, right, frameCount))
            throw std::invalid_argument("Audio export received an unexpected frame count.");

        // An open staged file means begin has set the frame size, so this never divides by zero.
        // Rounding down keeps whole frames in a chunk.
        const std::uint64_t chunkFrames = conversionBufferBytes / bytesPerFrame;
        for (std::uint64_t first = 0; first < frameCount; first += chunkFrames) {
            const std::uint64_t count = std::min(chunkFrames, frameCount - first);
            // Conversion finishes before the chunk is written, so a bad sample stops its whole
            // chunk from reaching the file.
            const std::size_t bytes = convert(left + first, right + first, count);

            if (writeAll(staged.descriptor(), buffer.data(), bytes) != 0) {
                failed = true;
                throw std::runtime_error(writeFailedMessage);
            }
        }
        frames.written += frameCount;
    }

    void finish() override
    {
        if (failed || !staged.isOpen() || !frames.complete())
            throw std::runtime_error("Audio export ended before all frames were rendered.");

        // Set ahead of publishing so that an exception there leaves the sink marked as failed.
        failed = true; // until published
        staged.publish(target,
                       {"Could not flush audio export.", "Could not close audio export.", "Replace audio export"});
        failed = false;
    }

private:
    // Converts one chunk into the fixed buffer, interleaved L, R; returns its
    // byte count. Allocates nothing.
    std::size_t convert(const float* left, const float* right, std::uint64_t frames)
    {
        std::uint8_t* out = buffer.data();
        // The parameter `frames` hides the member of that name here: it counts the frames of this
        // chunk, not of the export.
        for (std::uint64_t i = 0; i < frames; ++i) {
            out = store(left[i], out);
            out = store(right[i], out);
        }
        return static_cast<std::size_t>(out - buffer.data());
    }

    // Writes one sample at `out` and returns the position after it, which is how the caller
    // advances by 2, 3 or 4 bytes without knowing the format.
    std::uint8_t* store(float sample, std::uint8_t* out)
    {
        if (!std::isfinite(sample)) {
            failed = true;
            throw std::invalid_argument("Audio contains a non-finite sample.");
        }

        const float clamped = std::clamp(sample, -1.0f, 1.0f);

        if (isAiff) {
            // Scaling by 8388608 lets -1.0 reach the lowest 24-bit value, but 1.0 would land one
            // past the highest, so the integer is clamped to 8388607.
            long long value = std::llround(static_cast<double>(clamped) * 8388608.0);
            value = std::clamp(value, -8388608LL, 8388607LL);
            const auto bits = static_cast<std::uint32_t>(value);
            // AIFF is big-endian, so the highest byte goes first: 0.5 becomes 4194304 and is
            // stored as 40 00 00 in hex.
            out[0] = static_cast<std::uint8_t>(bits >> 16);
            out[1] = static_cast<std::uint8_t>(bits >> 8);
            out[2] = static_cast<std::uint8_t>(bits);
            return out + 3;
        }

        switch (wavEncoding) {
        case wavPcm16: {
            // WAV is little-endian: 0.5 gives 16383.5, rounds to 16384 and is stored as 00 40 in
            // hex. Scaling by 32767 needs no second clamp, since both ends fit.
            const auto bits = static_cast<std::uint32_t>(std::lroundf(clamped * 32767.0f));
            out[0] = static_cast<std::uint8_t>(bits);
            out[1] = static_cast<std::uint8_t>(bits >> 8);
            return out + 2;
        }
        case wavPcm24: {
            // Computed in double, because a float product would not have the precision for exact
            // rounding at 24 bits.
            const auto bits = static_cast<std::uint32_t>(std::llround(static_cast<double>(clamped) * 8388607.0));
            out[0] = static_cast<std::uint8_t>(bits);
            out[1] = static_cast<std::uint8_t>(bits >> 8);
            out[2] = static_cast<std::uint8_t>(bits >> 16);
            return out + 3;
        }
        // Since begin admits three encodings, this case is 32-bit float. A sample of 1.5 stays
        // 1.5, and taking the bytes by shifts gives little-endian order on any machine.
        default: {
            // Float keeps the sample's bits, unclamped.
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof bits);
            out[0] = static_cast<std::uint8_t>(bits);
            out[1] = static_cast<std::uint8_t>(bits >> 8);
            out[2] = static_cast<std::uint8_t>(bits >> 16);
            out[3] = static_cast<std::uint8_t>(bits >> 24);
            return out + 4;
        }
        }
    }

    std::filesystem::path target;
    StagedRenderFile staged;
    bool isAiff = false;
    WavEncoding wavEncoding = wavPcm16;
    std::uint32_t bytesPerSample = 0;
    // Zero until begin sets it; 4, 6 or 8 afterwards.
    std::uint32_t bytesPerFrame = 0;
    RenderFrames frames;
    bool failed = false;
    std::array<std::uint8_t, conversionBufferBytes> buffer{};
};

} // namespace

std::unique_ptr<AudioRenderSink> makeFileRenderSink(const std::filesystem::path& target, WavEncoding encoding)
{
    return std::make_unique<FileRenderSink>(target, false, encoding);
}

// The encoding argument merely fills the parameter, as the constructor sets 24-bit for AIFF
// itself.
std::unique_ptr<AudioRenderSink> makeAiffRenderSink(const std::filesystem::path& target)
{
    return std::make_unique<FileRenderSink>(target, true, wavPcm24);
}

// Empty channels pass the size comparison but are refused by begin, which needs at least one
// frame. If any step throws, the sink is destroyed on the way out and its staged file goes with
// it.
void exportAudioBuffer(const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                       const std::filesystem::path& target, WavEncoding encoding)
{
    if (left.size() != right.size())
        throw std::invalid_argument("Cannot export malformed audio buffer.");

    auto sink = makeFileRenderSink(target, encoding);
    sink->begin(sampleRate, left.size());
    sink->write(left.data(), right.data(), left.size());
    sink->finish();
}

} // namespace velmora
