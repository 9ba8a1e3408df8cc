#pragma once

// Reading M4A (AAC, ALAC) and WMA files through FFmpeg's libraries, as one
// JUCE audio format, so that imports open them like any other file. Only
// reading: the format has no writer.

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora {

class FFmpegAudioFormat : public juce::AudioFormat {
public:
    FFmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Decodes the stream once to learn its exact length, then reads forward
    // block by block (a read before the current position starts again from
    // the top). Float samples. Null when FFmpeg cannot decode the stream.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

// True when a reader of this format found its file ending before the length
// the file states, or inside a damaged last frame; the reader then holds only
// the frames decoded before that point.
bool ffmpegReaderEndedEarly(const juce::AudioFormatReader& reader);

// JUCE's basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3) first, then FFmpeg's.
void registerImportAudioFormats(juce::AudioFormatManager& manager);

} // namespace velmora
