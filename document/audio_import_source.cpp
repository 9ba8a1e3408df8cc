#include "document/audio_import_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "platform/audio/ffmpeg_audio_format.h"

namespace velmora {

namespace {

[[noreturn]] void refuseTruncated()
{
    throw std::runtime_error("The audio file ended unexpectedly.");
}

// The file stream under a framework reader, watching for reads that find
// fewer bytes than asked for: for uncompressed audio that means the frames
// asked for lie past the file's end.
class WatchedFileInput : public juce::InputStream {
public:
    explicit WatchedFileInput(const juce::File& file) : source(file) {}

    bool openedOk() const { return source.openedOk(); }
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition(juce::int64 position) override { return source.setPosition(position); }
    int read(void* destination, int bytes) override
    {
        const int got = source.read(destination, bytes);
        if (bytes > 0 && got < bytes)
            shortRead = true;
        return got;
    }

    bool shortRead = false;

private:
    juce::FileInputStream source;
};

enum class Kind { uncompressed, flac, ffmpeg, other };

// libFLAC's own answer to whether the last stated frame exists: a seek to it
// fails when the stream ends before it. The decoded frame is discarded. A
// stream that states no length was measured by decoding it: nothing to check.
bool flacHoldsFrame(const std::filesystem::path& path, std::int64_t frame)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        throw std::bad_alloc();
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    bool held = FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, nullptr)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata(decoder)
        && (FLAC__stream_decoder_get_total_samples(decoder) == 0
            || FLAC__stream_decoder_seek_absolute(decoder, static_cast<FLAC__uint64>(frame)));
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    return held;
}

bool startsWithOggPage(const std::filesystem::path& path)
{
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(magic, 4) && std::memcmp(magic, "OggS", 4) == 0;
}

// An Ogg stream ends with a page marked end-of-stream. A file cut short ends
// with a partial page, or (cut at a page boundary) with a page lacking the
// mark; the framework's reader would end the audio there without a word. The
// last page lies within the last 65,307 bytes (the largest page), so only
// the tail is read, with libogg checking each page's checksum.
bool oggEndsWithEndOfStream(const std::filesystem::path& path)
{
    constexpr std::uintmax_t largestPage = 27 + 255 + 255 * 255;
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(path);
    const std::uintmax_t tail = std::min<std::uintmax_t>(size, 2 * largestPage);
    std::vector<char> bytes(static_cast<std::size_t>(tail));
    if (!in.seekg(static_cast<std::streamoff>(size - tail))
        || !in.read(bytes.data(), static_cast<std::streamsize>(tail)))
        return false;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(tail));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(tail));
    bool lastWasEnd = false;
    bool sawPage = false;
    std::uintmax_t consumed = 0;
    std::uintmax_t afterLastPage = 0;
    ogg_page page;
    for (;;) {
        const long step = ogg_sync_pageseek(&sync, &page);
        if (step == 0)
            break;
        consumed += static_cast<std::uintmax_t>(step > 0 ? step : -step);
        if (step > 0) {
            sawPage = true;
            lastWasEnd = ogg_page_eos(&page) != 0;
            afterLastPage = consumed;
        }
    }
    ogg_sync_clear(&sync);
    // Bytes after the last whole page are a page cut short when they begin one.
    const bool partialPageAfter =
        tail - afterLastPage >= 4 && std::memcmp(bytes.data() + afterLastPage, "OggS", 4) == 0;
    return sawPage && lastWasEnd && !partialPageAfter;
}

} // namespace

struct AudioImportSource::Impl {
    std::filesystem::path path;
    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedFileInput* input = nullptr; // owned by a framework reader
    Kind kind = Kind::other;
    std::vector<float> probe;
};

AudioImportSource::AudioImportSource(const std::filesystem::path& path) : impl(std::make_unique<Impl>())
{
    impl->path = path;
    // A cut Ogg file can fail to open at all: it is named for what it is.
    if (startsWithOggPage(path) && !oggEndsWithEndOfStream(path))
        refuseTruncated();
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    juce::AudioFormatManager formats;
    registerImportAudioFormats(formats);
    FFmpegAudioFormat ffmpeg;
    // As the framework picks a reader for a file: the formats that claim its
    // extension, in order. MP3 goes to FFmpeg instead of the framework's reader,
    // which keeps the encoder's delay and miscounts MPEG-2 and 2.5 frames.
    for (int i = 0; i < formats.getNumKnownFormats() && impl->reader == nullptr; ++i) {
        juce::AudioFormat* format = formats.getKnownFormat(i);
        if (!format->canHandleFile(file))
            continue;
        const juce::String name = format->getFormatName();
        if (name == "MP3 file")
            format = &ffmpeg;
        auto input = std::make_unique<WatchedFileInput>(file);
        if (!input->openedOk())
            continue;
        WatchedFileInput* watched = input.get();
        impl->reader.reset(format->createReaderFor(input.release(), true));
        if (impl->reader == nullptr)
            continue;
        impl->input = watched;
        if (name == "WAV file" || name == "AIFF file")
            impl->kind = Kind::uncompressed;
        else if (name == "FLAC file")
            impl->kind = Kind::flac;
        else if (format == &ffmpeg || name == "FFmpeg")
            impl->kind = Kind::ffmpeg;
    }
    if (impl->reader == nullptr)
        throw std::runtime_error("Cannot decode this audio file. Choose WAV, AIFF, FLAC, Ogg, MP3, M4A or WMA.");
    impl->probe.resize(impl->reader->numChannels);
}

AudioImportSource::~AudioImportSource() = default;

double AudioImportSource::sampleRate() const noexcept
{
    return impl->reader->sampleRate;
}
int AudioImportSource::channels() const noexcept
{
    return static_cast<int>(impl->reader->numChannels);
}
std::int64_t AudioImportSource::length() const noexcept
{
    return impl->reader->lengthInSamples;
}

void AudioImportSource::checkHoldsStatedLength()
{
    const std::int64_t last = length() - 1;
    if (last < 0)
        return;
    switch (impl->kind) {
    case Kind::uncompressed: {
        // Reading the last stated frame finds it, or finds the file's end.
        std::vector<float*> planes;
        for (float& value : impl->probe)
            planes.push_back(&value);
        impl->input->shortRead = false;
        if (!impl->reader->read(planes.data(), channels(), last, 1) || impl->input->shortRead)
            refuseTruncated();
        break;
    }
    case Kind::flac:
        if (!flacHoldsFrame(impl->path, last))
            refuseTruncated();
        break;
    case Kind::ffmpeg:
        // FFmpeg's reader counted the frames it decoded; it knows whether the
        // file stopped short of its stated length.
        if (ffmpegReaderEndedEarly(*impl->reader))
            refuseTruncated();
        break;
    case Kind::other:
        break;
    }
}

void AudioImportSource::read(float* const* planes, std::int64_t start, int count)
{
    if (impl->input != nullptr)
        impl->input->shortRead = false;
    if (!impl->reader->read(planes, channels(), start, count))
        refuseTruncated();
    if (impl->kind == Kind::uncompressed && impl->input->shortRead)
        refuseTruncated();
}

} // namespace velmora
