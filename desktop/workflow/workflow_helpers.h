#pragma once

// The small helpers the workflow editors share: finding the source track and clip
// in a snapshot, reading typed seconds (classic locale) as frames of a source, the
// preview song of a dry excerpt, closing open label editors before processing, and
// the row colours of the editors' tables.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

// Index of the track with that identity; "The source track no longer exists." otherwise.
int requireTrackIndex(const Song& song, const std::string& trackId);

// The clip of that identity on that audio track; "Choose an audio track." or
// "The source audio clip no longer exists." otherwise.
const AudioClip& findSourceAudioClip(const Song& song, const std::string& trackId, const std::string& clipId);

// The trimmed text as a finite double read in the classic locale, all of it consumed;
// "Enter a finite number using a decimal point." otherwise.
double parseDecimalNumber(const juce::String& text);

// Frames of a seconds field inside a source of `sourceFrames` frames: refuses negative
// seconds and more than half a frame beyond the end ("Choose seconds inside the source
// recording."), rounds halves away from zero, and with `nonEmpty` refuses 0 frames
// ("Choose a nonempty source range.").
std::uint64_t secondsToSourceFrames(const juce::String& text, double sampleRate, std::uint64_t sourceFrames,
                                    bool nonEmpty);

// A song that plays frames [start, start + frames) of the asset once at 120 BPM on one
// audio track "Dry source preview"; "The preview range is outside its source." otherwise.
Song makeSourcePreviewSong(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t startFrame,
                           std::uint64_t frameCount, bool reversed);

// The dry preview of an audio clip: at most its first 30 seconds as heard (the end of
// its source window when it plays reversed) with its gain, fade curves and the fades
// that still fit. Throws "The preview audio is missing." for a clip without audio.
Song makeClipPreviewSong(const Song& song, const std::string& trackId, const std::string& clipId);

// Closes every open label editor below `root`, keeping what was typed, so that typed
// values count before a job reads the controls.
void commitLabelEdits(juce::Component& root);

// A table row of the editors: the selected row palette 10, others palette 0 and 1 alternately.
void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected);

// An editable table cell that knows which row and column it shows; the tables reuse
// their cells as they scroll.
class TableCellLabel final : public juce::Label {
public:
    int row = 0;
    int column = 0;
    bool keepsTypedText = false;
};

// Reuses `existing` when it is a table cell, otherwise replaces it with one whose edits
// go to `edit`, and places it at (row, column). A refused entry stays typed in its cell
// until it is corrected, which `keepsTypedText` records for showTableCellText.
TableCellLabel* placeTableCellLabel(juce::Component* existing, int row, int column,
                                    const std::map<std::pair<int, int>, std::string>& refused,
                                    std::function<void(int, int, const juce::String&)> edit);
// Shows `text` unless the cell keeps what was typed, and sets whether it can be edited.
void showTableCellText(TableCellLabel& label, const juce::String& text, bool editable);

} // namespace velmora::desktop
