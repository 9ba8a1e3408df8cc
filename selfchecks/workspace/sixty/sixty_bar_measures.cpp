/*
 * Measures what the sixty-bar check hears and reads: energy from playing a song through the
 * engine, peaks from exported audio, and note counts from an exported MIDI file. Places are given
 * in song ticks and turned into seconds by the song itself, so one set of bar positions serves at
 * any tempo. The audio file readers meet in one peak function. A missing stem, track or readable
 * file ends in failSixtyBar, which throws, so callers get a usable result or none.
 */
#include "selfchecks/workspace/sixty/sixty_bar_measures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/arrangement/arrangement_engine.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

// Does not return, so the finders in this check can end on it without a value.
void failSixtyBar(const std::string& sentence)
{
    throw std::runtime_error("Sixty-bar beat: " + sentence);
}

// Takes the song by value, so the caller's copy keeps its mutes. The chosen track is not unmuted,
// and an id that matches no track silences them all.
Song soloedSong(Song song, const std::string& trackId)
{
    for (Track& track : song.tracks)
        if (track.id != trackId)
            track.muted = true;
    return song;
}

double measureEnergyAt(const Song& song, std::int64_t tick)
{
    constexpr int block = 512;
    // 190 blocks of 512 are 97,280 frames, about two seconds at 48 kHz.
    constexpr int blocks = 190;
    ArrangementEngine engine;
    // The engine needs the song before it can seek, and the position before it plays.
    engine.load(song, false, 48000.0);
    engine.seek(song.secondsAtTick(tick));
    engine.play();
    std::array<float, block> left{};
    std::array<float, block> right{};
    double energy = 0.0;
    for (int b = 0; b < blocks; ++b) {
        engine.processDeterministic(left.data(), right.data(), block);
        // A plain sum of sample sizes over both sides, not an average: the 0.2 that callers ask
        // for is about a millionth per sample, enough to tell sound from silence.
        for (int i = 0; i < block; ++i)
            energy += std::abs(left[static_cast<std::size_t>(i)]) + std::abs(right[static_cast<std::size_t>(i)]);
    }
    return energy;
}

namespace {
// Reads the whole section into memory at once, so the frame count must fit an int. An empty or
// reversed range gives 0.
float peakOfFrames(juce::AudioFormatReader& reader, std::int64_t start, std::int64_t count)
{
    if (count <= 0)
        return 0.0f;
    juce::AudioBuffer<float> buffer(2, static_cast<int>(count));
    reader.read(&buffer, 0, static_cast<int>(count), start, true, true);
    if (buffer.hasBeenCleared())
        return 0.0f;
    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel) {
        const auto range = buffer.findMinMax(channel, 0, buffer.getNumSamples());
        // Both ends of the range count: samples between -0.8 and 0.5 give a peak of 0.8.
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }
    return peak;
}

float sectionPeak(juce::AudioFormatReader& reader, const Song& song, std::int64_t from, std::int64_t to)
{
    const double rate = reader.sampleRate;
    const auto start = static_cast<std::int64_t>(song.secondsAtTick(from) * rate);
    const auto end = static_cast<std::int64_t>(song.secondsAtTick(to) * rate);
    return peakOfFrames(reader, start, end - start);
}
} // namespace

// The song supplies the tempo for finding bars 1 to 8, 17 to 24 and 57 to 60 in the file. Mono
// files are refused.
MixReading readExportedMix(juce::AudioFormatManager& formats, const Song& song, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->numChannels != 2)
        failSixtyBar("could not read " + file.getFileName().toStdString() + " as stereo audio.");
    MixReading reading;
    reading.seconds = static_cast<double>(reader->lengthInSamples) / reader->sampleRate;
    reading.intro = sectionPeak(*reader, song, 0, 30'720);
    reading.hook = sectionPeak(*reader, song, 61'440, 92'160);
    reading.end = sectionPeak(*reader, song, 215'040, 230'400);
    return reading;
}

float peakBetweenSeconds(juce::AudioFormatReader& reader, double start, double end)
{
    const auto first = static_cast<std::int64_t>(start * reader.sampleRate);
    const auto last = static_cast<std::int64_t>(end * reader.sampleRate);
    return peakOfFrames(reader, first, last - first);
}

// Ignores case and the extension; with several matches the first in the array wins.
juce::File findStemFile(const juce::Array<juce::File>& files, const juce::String& word)
{
    for (const juce::File& file : files)
        if (file.getFileNameWithoutExtension().containsIgnoreCase(word))
            return file;
    failSixtyBar("there is no " + word.toStdString() + " stem (" + std::to_string(files.size()) + " files).");
}

namespace {
juce::String trackName(const juce::MidiMessageSequence& track)
{
    for (const auto* holder : track)
        if (holder->message.isTrackNameEvent())
            return holder->message.getTextFromTextMetaEvent();
    return {};
}
} // namespace

int countMidiTrackNotes(const juce::MidiFile& file, const Song& song, const juce::String& word, std::int64_t from,
                        std::int64_t to)
{
    // Both limits move a microsecond earlier, so a note that rounding puts just before a bar line
    // still belongs to the bar it starts. A note exactly on the end belongs to the next range.
    const double first = song.secondsAtTick(from) - 0.000001;
    const double last = song.secondsAtTick(to) - 0.000001;
    for (int t = 0; t < file.getNumTracks(); ++t) {
        const juce::MidiMessageSequence& track = *file.getTrack(t);
        const juce::String name = trackName(track);
        // Only the first track whose name holds the word is counted; unnamed tracks are passed
        // over.
        if (name.isEmpty() || !name.containsIgnoreCase(word))
            continue;
        int count = 0;
        for (const auto* holder : track) {
            const juce::MidiMessage& message = holder->message;
            const double time = message.getTimeStamp();
            if (message.isNoteOn() && time >= first && time < last)
                ++count;
        }
        return count;
    }
    failSixtyBar("the MIDI file has no " + word.toStdString() + " track.");
}

// Does nothing when no review folder is set, so ordinary runs write no pictures.
void writeSixtyBarReviewImage(juce::Component& workspace, const juce::String& fileName)
{
    const juce::File folder = reviewOutputFolder();
    if (folder == juce::File())
        return;
    if (!folder.isDirectory() && folder.createDirectory().failed())
        failSixtyBar("could not create the review folder.");
    auto stream = std::make_unique<juce::FileOutputStream>(folder.getChildFile(fileName), 32768);
    // JUCE opens an existing file at its end, so the stream goes back to the start and cuts off
    // the old picture first.
    if (stream->failedToOpen() || !stream->setPosition(0) || stream->truncate().failed())
        failSixtyBar("could not create a review image.");
    const juce::Image image = workspace.createComponentSnapshot(workspace.getLocalBounds(), true, 1.0f);
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(image, *stream))
        failSixtyBar("could not render a review image.");
    stream.reset();
}

} // namespace velmora::selfchecks
