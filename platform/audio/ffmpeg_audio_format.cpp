/*
 * Decodes compressed audio through FFmpeg and presents it as a JUCE reader of 32-bit float
 * samples. A DecodingPass runs strictly forward over the JUCE stream, which FFmpeg reaches through
 * the read and seek callbacks. The reader first runs one pass to the end to count the frames, then
 * drops it and opens another when samples are first asked for. Passes of one reader share its
 * stream and move its position, so only one may be in use at a time. Going back before the block
 * held in memory means a new pass from the top.
 */
#include "platform/audio/ffmpeg_audio_format.h"

#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace velmora {

namespace {

constexpr int ioBufferBytes = 65536;

// A read of nothing becomes AVERROR_EOF, since FFmpeg expects a byte count above zero or an error
// code from this callback.
int readFromStream(void* opaque, std::uint8_t* buffer, int size)
{
    auto* input = static_cast<juce::InputStream*>(opaque);
    const int got = input->read(buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

// Answers both seeks and FFmpeg's size question. It returns the new absolute position, or -1 when
// the request is unknown, the target is negative, the stream refuses it, or the total length it
// needs is not known.
std::int64_t seekInStream(void* opaque, std::int64_t offset, int whence)
{
    auto* input = static_cast<juce::InputStream*>(opaque);
    const auto total = input->getTotalLength();
    // AVSEEK_FORCE is only a hint added to the mode; left in, it would make the comparisons below
    // fail.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return total >= 0 ? total : -1;
    std::int64_t target = offset;
    if (whence == SEEK_CUR)
        target = input->getPosition() + offset;
    else if (whence == SEEK_END) {
        if (total < 0)
            return -1;
        target = total + offset;
    } else if (whence != SEEK_SET)
        return -1;
    if (target < 0 || !input->setPosition(target))
        return -1;
    return target;
}

// One pass of demuxing and decoding from the top of the stream.
class DecodingPass {
public:
    explicit DecodingPass(juce::InputStream& stream) : input(stream) {}

    // Also cleans up after an open() that stopped halfway: each of these calls accepts a pointer
    // that is still null. The format context reads through io, so it is closed before io goes.
    ~DecodingPass()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // Freeing the I/O context does not free its buffer. The buffer is taken from io because
        // FFmpeg may have replaced the one allocated in open().
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    DecodingPass(const DecodingPass&) = delete;
    DecodingPass& operator=(const DecodingPass&) = delete;

    // Sets up the whole chain from stream to float converter, and must succeed before any other
    // method is used. On failure the object is only fit to be destroyed; what was made so far is
    // released by the destructor.
    bool open()
    {
        if (!input.setPosition(0))
            return false;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
        if (buffer == nullptr)
            return false;
        io = avio_alloc_context(buffer, ioBufferBytes, 0, &input, readFromStream, nullptr, seekInStream);
        if (io == nullptr) {
            // No context took the buffer over, so the destructor could not find it.
            av_free(buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        // Tells FFmpeg that the I/O context belongs to the caller, so closing the format leaves it
        // to the destructor.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
            return false; // the context is freed by the failed open
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr)
            return false;
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr || avcodec_parameters_to_context(codec, format->streams[streamIndex]->codecpar) < 0
            || avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        channels = codec->ch_layout.nb_channels;
        sampleRate = codec->sample_rate;
        if (channels <= 0 || sampleRate <= 0)
            return false;

        // Some streams give only a channel count. The converter needs a real layout, so FFmpeg's
        // default for that count stands in.
        AVChannelLayout layout{};
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, channels);
        else if (av_channel_layout_copy(&layout, &codec->ch_layout) < 0)
            return false;
        // Layout and rate are the same on both sides, so only the sample format changes. With no
        // resampling there is no delay, and convert() can expect as many samples out as in.
        const int made = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, sampleRate, &layout,
                                             codec->sample_fmt, sampleRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(resampler) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    // The next decoded frame: its sample count, 0 at the end, -1 on an error.
    // Damage followed only by the end of the file (a file cut short inside a
    // frame) ends the stream and sets endedInDamage; damage followed by more
    // good audio is an error.
    int decodeNext()
    {
        // The decoder is drained before it is fed, as one packet may give several frames or none.
        // Only AVERROR(EAGAIN) leads on to reading another packet.
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                if (damaged)
                    return -1;
                return frame->nb_samples;
            }
            if (received == AVERROR_EOF) {
                endedInDamage = damaged;
                return 0;
            }
            if (received != AVERROR(EAGAIN)) {
                if (!noteDamage())
                    return -1;
                continue;
            }
            // The decoder has already been told that no more input comes, so a request for more
            // cannot be met.
            if (demuxed)
                return -1;
            const int read = av_read_frame(format, packet);
            // A read error with the byte stream at its end is taken as a file cut short: it counts
            // as damage, but the frames still held in the decoder are fetched first.
            if (read == AVERROR_EOF || (read < 0 && avio_feof(format->pb))) {
                if (read != AVERROR_EOF)
                    damaged = true;
                demuxed = true;
                // A null packet starts the flush: the decoder gives out its delayed frames and
                // then reports AVERROR_EOF.
                if (avcodec_send_packet(codec, nullptr) < 0)
                    return -1;
                continue;
            }
            if (read < 0)
                return -1;
            int sent = 0;
            if (packet->stream_index == streamIndex)
                sent = avcodec_send_packet(codec, packet);
            // Released before the result is looked at, so that packets of other streams and
            // refused packets are let go too.
            av_packet_unref(packet);
            if (sent < 0 && !noteDamage())
                return -1;
        }
    }

    bool endedInDamage = false;

    // Converts the frame last decoded into planar floats; false on a failure.
    bool convert(std::vector<std::vector<float>>& planes, int& count)
    {
        // The converter was built for one channel count and rate, so a stream that changes either
        // midway cannot be converted.
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != sampleRate)
            return false;
        planes.resize(static_cast<std::size_t>(channels));
        std::vector<std::uint8_t*> outputs;
        for (auto& plane : planes) {
            plane.resize(static_cast<std::size_t>(frame->nb_samples));
            outputs.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
        }
        // extended_data is used rather than data because it also reaches planes beyond the
        // fixed-size array when there are many channels.
        count = swr_convert(resampler, outputs.data(), frame->nb_samples,
                            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        return count == frame->nb_samples;
    }

    // The length the container states, in frames, when its time base can
    // express single frames; 0 when unknown. Decoders add padding after the
    // last frame (AAC in M4A): the stated length trims it.
    std::int64_t statedLength() const
    {
        const AVStream* stream = format->streams[streamIndex];
        // A time base of 1/1000 at 44,100 Hz is too coarse and gives 0. With 1/44100, a duration
        // of 441,000 gives 441,000 frames.
        if (stream->duration <= 0 || stream->time_base.num <= 0 || stream->time_base.den < sampleRate)
            return 0;
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate});
    }

    int channels = 0;
    int sampleRate = 0;

private:
    // A decoding failure; false once the stream has failed too often to go on.
    bool noteDamage()
    {
        damaged = true;
        // The 63rd failure still returns true and the 64th false, which bounds the work on a
        // stream that yields nothing but errors.
        return ++failures < 64;
    }

    // Not owned; it must outlive the pass.
    juce::InputStream& input;
    bool damaged = false;
    int failures = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    // Set once the demuxer has run out and the flush has begun.
    bool demuxed = false;
};

// Keeps one decoded block in planes and moves it forward through the file as reads ask for later
// samples. The JUCE base class owns the stream.
class FFmpegReader : public juce::AudioFormatReader {
public:
    explicit FFmpegReader(juce::InputStream* stream) : juce::AudioFormatReader(stream, "FFmpeg") {}

    // Learns the format and counts every decoded frame, so the length is exact.
    bool initialise()
    {
        DecodingPass counting(*input);
        if (!counting.open())
            return false;
        std::int64_t total = 0;
        for (;;) {
            const int got = counting.decodeNext();
            if (got < 0)
                return false;
            if (got == 0)
                break;
            total += got;
        }
        // A shorter stated length trims padding: 1,024 frames decoded with 1,000 stated leave
        // 1,000.
        const std::int64_t stated = counting.statedLength();
        if (stated > 0 && stated < total)
            total = stated;
        // A stated length beyond the decoded frames by more than a codec's
        // delay and padding (MP3 states them within its length) means the file
        // was cut short; it keeps only the frames decoded.
        endedEarly = counting.endedInDamage || (stated > 0 && stated - total > statedSlack);
        numChannels = static_cast<unsigned int>(counting.channels);
        sampleRate = counting.sampleRate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = total;
        return total > 0;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // The first read also comes here, as no pass is kept from initialise(). A start within the
        // current block, or after it, needs no restart.
        if (startSampleInFile < bufferStart || pass == nullptr)
            if (!restart())
                return false;
        // Frames past the length (decoder padding) read as silence.
        const auto wanted =
            static_cast<int>(juce::jlimit<juce::int64>(0, numSamples, lengthInSamples - startSampleInFile));
        int done = 0;
        while (done < wanted) {
            const juce::int64 position = startSampleInFile + done;
            const juce::int64 bufferEnd = bufferStart + bufferCount;
            if (position >= bufferEnd) {
                if (finished)
                    break;
                const int got = pass->decodeNext();
                if (got < 0)
                    return false;
                // The next block begins where the last one ended. After a forward jump, blocks
                // before the wanted position are decoded and passed over by this loop.
                bufferStart = bufferEnd;
                bufferCount = 0;
                if (got == 0) {
                    finished = true;
                    break;
                }
                if (!pass->convert(planes, bufferCount))
                    return false;
                continue;
            }
            const int offset = static_cast<int>(position - bufferStart);
            const int count = std::min(wanted - done, bufferCount - offset);
            for (int channel = 0; channel < numDestChannels; ++channel) {
                if (destChannels[channel] == nullptr)
                    continue;
                // The base class types the channels as int, but usesFloatingPointData makes their
                // contents floats.
                auto* destination = reinterpret_cast<float*>(destChannels[channel]) + startOffsetInDestBuffer + done;
                if (channel < static_cast<int>(planes.size()))
                    std::memcpy(destination, planes[static_cast<std::size_t>(channel)].data() + offset,
                                sizeof(float) * static_cast<std::size_t>(count));
                else
                    std::memset(destination, 0, sizeof(float) * static_cast<std::size_t>(count));
            }
            done += count;
        }
        // Past the end of the stream reads silence.
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr && done < numSamples)
                std::memset(destChannels[channel] + startOffsetInDestBuffer + done, 0,
                            sizeof(int) * static_cast<std::size_t>(numSamples - done));
        return true;
    }

    bool endedEarly = false;

private:
    // Two MP3 frames of 1,152 and the decoder's 529 samples of delay.
    static constexpr std::int64_t statedSlack = 2 * 1152 + 529;

    bool restart()
    {
        // The old pass goes first, as the new one rewinds the stream they share. If opening fails,
        // pass stays null and the next read tries again.
        pass.reset();
        planes.clear();
        bufferStart = 0;
        bufferCount = 0;
        finished = false;
        auto next = std::make_unique<DecodingPass>(*input);
        if (!next->open() || next->channels != static_cast<int>(numChannels))
            return false;
        pass = std::move(next);
        return true;
    }

    std::unique_ptr<DecodingPass> pass;
    std::vector<std::vector<float>> planes;
    // File position of the first sample in planes; bufferCount samples from there on are ready to
    // copy.
    juce::int64 bufferStart = 0;
    int bufferCount = 0;
    bool finished = false;
};

} // namespace

FFmpegAudioFormat::FFmpegAudioFormat()
    : juce::AudioFormat("FFmpeg", juce::StringArray{".m4a", ".mp4", ".aac", ".wma", ".asf"})
{
    static std::once_flag quiet;
    // The log level is global to the process, so this silences FFmpeg's messages for other users
    // of the library as well.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                            bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<FFmpegReader>(sourceStream);
    if (reader->initialise())
        return reader.release();
    // The reader would delete the stream with itself; clearing input leaves it to the caller, who
    // asked to keep it.
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

bool ffmpegReaderEndedEarly(const juce::AudioFormatReader& reader)
{
    // Readers made by other formats fail the cast and give false.
    const auto* ours = dynamic_cast<const FFmpegReader*>(&reader);
    return ours != nullptr && ours->endedEarly;
}

void registerImportAudioFormats(juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    // The manager takes ownership of the format; false keeps it from becoming the default.
    manager.registerFormat(new FFmpegAudioFormat(), false);
}

} // namespace velmora
