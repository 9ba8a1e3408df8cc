#pragma once

// What one file import reads before the user agrees to it, and the dialog in which
// the user reviews it: one block of text per file (the MIDI material found, or the
// source tempo of the audio) and, when MIDI files are present, whose tempo and meter
// the project takes over. Message thread, apart from the records the reading job fills.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "midi_files/audio_import_tempo.h"
#include "midi_files/midi_file_import.h"

namespace velmora {
struct AudioAsset;
}

namespace velmora::desktop {

// One file of a running import, in the order of the file list.
struct PreparedImport {
    juce::File file;
    std::optional<MidiFileImport> midi; // exactly when the file was read as MIDI
    std::shared_ptr<const AudioAsset> asset; // the decoded audio; empty for MIDI
    AudioImportTempo tempo; // the source tempo of audio; default for MIDI
    std::string key; // "import-" and 32 hexadecimal digits: the identities a MIDI file adds
};

// At most this many files in one import, and the first tick past the timeline.
inline constexpr int maxImportFiles = 64;
inline constexpr std::int64_t importTickLimit = 115'200'000;

// "mid" and "midi", letter case ignored, are Standard MIDI Files; everything else audio.
bool isMidiImportFile(const juce::File& file);

// "import-" followed by a fresh random identity as 32 lowercase hexadecimal digits.
std::string newImportKey();

// "2 MIDI track(s); 120.00 BPM, 1 tempo event(s); 4/4, 1 meter event(s)".
juce::String midiImportSummary(const MidiFileImport& file);

// One block per file: its name, then its detail and the MIDI warnings a user can act on.
juce::String importReviewText(const std::vector<PreparedImport>& files);

// The sizes and names tests and self-checks find the dialog's parts by.
inline constexpr int importReviewWidth = 480;
inline constexpr int importReviewHeight = 120;
inline constexpr const char* importReviewTitle = "Import audio and MIDI";
inline constexpr const char* importReviewTextName = "Source files and tempo";
inline constexpr const char* importTimingName = "timing";

// The review dialog, not yet shown: "Import" answers 1 (Return), "Cancel" 0 (Escape).
// `timingFiles` are the names of the MIDI files; without any there is no timing choice.
std::unique_ptr<juce::AlertWindow> makeImportReviewWindow(juce::Component* associated, const juce::String& reviewText,
                                                          const juce::StringArray& timingFiles);

// The index into the MIDI files whose timing the dialog's choice takes over, or -1
// for the project's own timing (also without a choice).
int chosenImportTiming(juce::AlertWindow& window, int midiFileCount);

} // namespace velmora::desktop
