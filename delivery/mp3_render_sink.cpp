/*
 * Encodes stereo float audio to a constant-bit-rate MP3 with LAME and replaces the target only
 * when the whole stream is complete. begin validates the request, configures the encoder and opens
 * a hidden sibling file; write encodes into that file in chunks; finish drains the encoder, fills
 * in the tag frame at the start and publishes. The calls must come in that order, with one begin,
 * and the written frames must add up to the announced count. The failed flag ties them together:
 * once it is set, write and finish both refuse.
 */
#include "delivery/mp3_render_sink.h"

#include "delivery/render_file_headers.h"
#include "delivery/render_sink_files.h"
#include "platform/files/system_error.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace velmora {
namespace {

using namespace render_sink_detail;

// Blocks of any length are cut to this size, so the sample and output buffers can be fixed
// members.
constexpr std::size_t chunkFrames = 8192;
// LAME's worst case for one chunk: 1.25 x 8,192 + 7,200 bytes.
constexpr std::size_t outputBytes = 17440;
// 16 MiB that must stay free beyond the estimated file size.
constexpr std::uint64_t freeSpaceMargin = 16777216;

constexpr const char* encodingFailedMessage = "MP3 encoding failed. The previous export is unchanged.";
constexpr const char* writeFailedMessage = "Could not write MP3. Check free disk space.";

class Mp3RenderSink final : public AudioRenderSink {
public:
    Mp3RenderSink(std::filesystem::path resolvedTarget, int bitrateKbps)
        : target(std::move(resolvedTarget)), bitrate(bitrateKbps)
    {}

    ~Mp3RenderSink() override
    {
        // begin may have thrown before the encoder existed. The staged member is destroyed after
        // this body and removes an unpublished file.
        if (encoder != nullptr)
            lame_close(encoder);
    }

    void begin(double sampleRate, std::uint64_t frameCount) override
    {
        // A second begin also spoils the export already running, since write and finish check
        // failed.
        if (started) {
            failed = true;
            throw std::logic_error("MP3 export has already begun.");
        }
        // Set before the checks, so a begin that throws cannot be retried on the same sink.
        started = true;

        if (sampleRate != 44100.0 && sampleRate != 48000.0)
            throw std::invalid_argument("MP3 export supports 44.1 or 48 kHz.");

        if (bitrate != 128 && bitrate != 192 && bitrate != 256 && bitrate != 320)
            throw std::invalid_argument("Choose MP3 at 128, 192, 256 or 320 kbps.");

        // 7,210 seconds are two hours and ten seconds: 346,080,000 frames at 48 kHz, which also
        // fits the 32-bit count given to LAME below.
        if (frameCount == 0 || frameCount > static_cast<std::uint64_t>(sampleRate * 7210.0))
            throw std::invalid_argument("Choose a nonempty MP3 range of at most two hours plus its tail.");

        if (!isUsableFileName(target))
            throw std::invalid_argument("Choose a valid MP3 file name.");

        inspectDestination(target, "Inspect MP3 destination",
                           "Choose a regular MP3 destination, not a directory, device or pipe.");

        const auto folder = destinationFolder(target);
        // One kbit/s is 125 bytes per second, so 10 seconds at 320 kbit/s need 10 x 320 x 125 =
        // 400,000 bytes.
        const auto expectedBytes =
            static_cast<std::uint64_t>(std::ceil(static_cast<double>(frameCount) / sampleRate * bitrate * 125.0));
        if (!hasFreeSpace(folder, expectedBytes, freeSpaceMargin))
            throw std::runtime_error("Not enough disk space for this MP3 export.");

        encoder = lame_init();
        if (encoder == nullptr)
            throw std::runtime_error("Could not create the MP3 encoder.");

        const int rate = static_cast<int>(sampleRate);
        const bool configured = lame_set_num_channels(encoder, 2) >= 0 && lame_set_in_samplerate(encoder, rate) >= 0
            && lame_set_out_samplerate(encoder, rate) >= 0 && lame_set_brate(encoder, bitrate) >= 0
            && lame_set_VBR(encoder, vbr_off) >= 0 && lame_set_quality(encoder, 2) >= 0
            && lame_set_num_samples(encoder, static_cast<unsigned long>(static_cast<std::uint32_t>(frameCount))) >= 0
            && lame_set_bWriteVbrTag(encoder, 1) >= 0;
        if (!configured)
            throw std::runtime_error("Could not configure the MP3 encoder.");

        // An automatic ID3 tag could come before the audio, and finish relies on the reserved tag
        // frame being at offset 0.
        lame_set_write_id3tag_automatic(encoder, 0);
        if (lame_init_params(encoder) < 0)
            throw std::runtime_error("Could not initialize MP3 encoding.");

        // Created last, so a refused request or a failed encoder setup leaves no file. write and
        // finish take the open file as proof that begin got this far.
        staged.create(folder, target, ".mp3-", "Create MP3 export");

        frames.expected = frameCount;
    }

    void write(const float* left, const float* right, std::uint64_t frameCount) override
    {
        if (failed || !staged.isOpen() || !frames.fits(left, right, frameCount)) {
            failed = true;
            throw std::invalid_argument("MP3 export received an unexpected frame count.");
        }

        // A block of 20,000 frames is encoded as 8,192, 8,192 and 3,616 frames.
        for (std::uint64_t first = 0; first < frameCount; first += chunkFrames) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunkFrames, frameCount - first));
            const float* l = left + first;
            const float* r = right + first;

            for (std::size_t i = 0; i < count; ++i) {
                // Checked before the clamp, which would let NaN through.
                if (!std::isfinite(l[i]) || !std::isfinite(r[i])) {
                    failed = true;
                    throw std::invalid_argument("Audio contains a non-finite sample.");
                }
                leftBuffer[i] = std::clamp(l[i], -1.0f, 1.0f);
                rightBuffer[i] = std::clamp(r[i], -1.0f, 1.0f);
            }

            const int encoded =
                lame_encode_buffer_ieee_float(encoder, leftBuffer.data(), rightBuffer.data(), static_cast<int>(count),
                                              output.data(), static_cast<int>(output.size()));
            if (encoded < 0) {
                failed = true;
                throw std::runtime_error(encodingFailedMessage);
            }
            if (writeAll(staged.descriptor(), output.data(), static_cast<std::size_t>(encoded)) != 0) {
                failed = true;
                throw std::runtime_error(writeFailedMessage);
            }
        }
        // Counted only once the whole block is written; a failure midway has already set failed.
        frames.written += frameCount;
    }

    void finish() override
    {
        if (failed || !staged.isOpen() || !frames.complete()) {
            failed = true;
            throw std::runtime_error("MP3 export ended before all frames were rendered.");
        }

        // From here every failure leaves the sink failed, so nothing is
        // published and destruction removes the temporary file.
        failed = true;

        // The flush must come before the tag is fetched, because the tag describes the whole
        // stream, including these last frames.
        const int flushed = lame_encode_flush(encoder, output.data(), static_cast<int>(output.size()));
        if (flushed < 0)
            throw std::runtime_error(encodingFailedMessage);
        if (writeAll(staged.descriptor(), output.data(), static_cast<std::size_t>(flushed)) != 0)
            throw std::runtime_error(writeFailedMessage);

        const std::size_t tagBytes = lame_get_lametag_frame(encoder, output.data(), output.size());
        // LAME returns 0 when it has no tag and the needed size when the buffer is too small;
        // neither leaves a usable frame in output.
        if (tagBytes < 1 || tagBytes > output.size())
            throw std::runtime_error("Could not finalize MP3 timing metadata.");

        if (seekDescriptor(staged.descriptor(), 0) != 0)
            throw std::runtime_error("Could not seek MP3 timing metadata.");

        // Over the frame LAME reserved at the start of the stream.
        if (writeAll(staged.descriptor(), output.data(), tagBytes) != 0)
            throw std::runtime_error(writeFailedMessage);

        staged.publish(target, {"Could not flush MP3 export.", "Could not close MP3 export.", "Replace MP3 export"});
        failed = false;
    }

private:
    std::filesystem::path target;
    StagedRenderFile staged;
    lame_global_flags* encoder = nullptr;
    int bitrate;
    RenderFrames frames;
    bool started = false;
    // Once set by an error it stays set; only a finish that gets through publish ends with it
    // false.
    bool failed = false;
    std::array<float, chunkFrames> leftBuffer{};
    std::array<float, chunkFrames> rightBuffer{};
    std::array<unsigned char, outputBytes> output{};
};

} // namespace

std::unique_ptr<AudioRenderSink> makeMp3RenderSink(const std::filesystem::path& target, int bitrateKbps)
{
    return std::make_unique<Mp3RenderSink>(resolveTarget(target), bitrateKbps);
}

} // namespace velmora
