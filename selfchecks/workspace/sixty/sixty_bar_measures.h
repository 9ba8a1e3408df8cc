#pragma once

// What the producer sixty-bar check measures of sound, files and screens: the
// loudness of a song from a tick (rendered offline by a private engine), exported
// mixes and stems, the peak of a stretch of a file, the notes an exported MIDI track
// plays between two ticks, and review images of the workspace.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"

namespace velmora::selfchecks {

// Every failure of the check: "Sixty-bar beat: " and one sentence.
[[noreturn]] void failSixtyBar(const std::string& sentence);
inline void expectSixtyBar(bool holds, const std::string& sentence)
{
    if (!holds)
        failSixtyBar(sentence);
}

// A copy of `song` for measuring one track: every other track muted, that one as it
// was, so a track that arrives muted stays silent.
Song soloedSong(Song song, const std::string& trackId);

// The sum of |left| + |right| over 97,280 frames (a little over two seconds at
// 48 kHz) played from `tick` by a private engine without a device.
double measureEnergyAt(const Song& song, std::int64_t tick);

// The length of an exported mix and its peaks over bars 1-8, 17-24 and 57-60.
struct MixReading {
    double seconds = 0.0;
    float intro = 0.0f;
    float hook = 0.0f;
    float end = 0.0f;
};
// Ticks become seconds through `song`; a file that is not two-channel audio fails
// with "could not read <name> as stereo audio.".
MixReading readExportedMix(juce::AudioFormatManager& formats, const Song& song, const juce::File& file);

// The largest absolute sample over both channels between two times; 0 for silence
// and for a stretch past the end of the file.
float peakBetweenSeconds(juce::AudioFormatReader& reader, double start, double end);

// The first file whose name without extension contains `word`, ignoring case.
juce::File findStemFile(const juce::Array<juce::File>& files, const juce::String& word);

// Note-ons above velocity 0 of the first track whose name contains `word` (ignoring
// case) in [from, to) ticks of `song`; the file's time stamps are in seconds.
int countMidiTrackNotes(const juce::MidiFile& file, const Song& song, const juce::String& word, std::int64_t from,
                        std::int64_t to);

// A PNG snapshot of `workspace` into the folder VELMORA_REVIEW_OUTPUT names; nothing
// when it is unset.
void writeSixtyBarReviewImage(juce::Component& workspace, const juce::String& fileName);

} // namespace velmora::selfchecks
