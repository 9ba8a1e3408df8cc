#pragma once

// The panel in which the user decides what an audio export or a bounce delivers:
// sources, format, rate, bitrate, mix or stems, range, tail, processing and, for a
// bounce, whether the result joins the project. It works on the immutable song it
// was given, turns the choices into a request and a plan, and shows live what will
// be delivered or why it cannot be yet. It never renders or writes. Message thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "delivery_services/bounce_plan.h"

namespace velmora::desktop {

// The quick-export variant a command asks for: 0 none; 1 MP3 of the song; 2 MP3 of
// all-track stems; 3 MP3 stems of the selected track; 4 MP3 of the active pattern
// loop; 5 the loop range.
enum class AudioExportPreset : int {
    none = 0,
    mp3Song = 1,
    mp3Stems = 2,
    mp3TrackStems = 3,
    mp3PatternLoop = 4,
    loopRange = 5
};

// One row of the format list: item id, label, format and encoding codes.
struct AudioFormatPreset {
    int id = 1;
    const char* label = "";
    std::int32_t format = 0;
    std::int32_t encoding = 1;
};

// The format list in its order; an unknown id gives the first row.
const std::vector<AudioFormatPreset>& audioFormatPresets();
const AudioFormatPreset& audioFormatPreset(int id);

class AudioDeliveryOptions : public juce::Component {
public:
    // scope: 0 the song, 1 the selection, 2 the selected track. Throws
    // std::runtime_error for a preset whose prerequisite is missing.
    AudioDeliveryOptions(std::shared_ptr<const Song> song, std::string focusTrackIdentity,
                         MidiBounceSelection selection, bool startWithAiff, bool startWithStems, int scope,
                         AudioExportPreset preset, std::optional<MidiBounceNoteSelection> capturedNotes,
                         bool offerProjectDestination);
    ~AudioDeliveryOptions() override;

    MidiBounceRequest currentChoices() const;
    std::shared_ptr<MidiBouncePlan> makeMidiBouncePlan() const;
    bool canMuteOriginals() const;
    bool exportsStems() const;
    bool addsToProject() const;
    int afterBounceChoice() const;

    void resized() override;

    std::function<void()> onChoicesChanged;

private:
    std::shared_ptr<const Song> song;
    std::string focusTrackIdentity;
    MidiBounceSelection selection;
    std::optional<MidiBounceNoteSelection> capturedNotes;
    bool offerProjectDestination = false;
    bool formatParked = false;
    int parkedFormatId = 1;

public:
    // Public so that the host and checks read and drive them as the user would.
    juce::ComboBox sourceBox, formatBox, sampleRateBox, bitrateBox, outputBox, rangeBox, tailBox, destinationBox,
        afterBounceBox;

private:
    std::int64_t contentEndTick = 0;

public:
    juce::Label sourceLabel, formatLabel, sampleRateLabel, bitrateLabel, outputLabel, rangeLabel, tailLabel,
        destinationLabel, afterBounceLabel;
    juce::Label explanationLabel;
    juce::Label summaryLabel;
    // Empty when the current choices plan; else why they do not.
    juce::String notReadyReason;
    juce::ToggleButton sourceEffectsToggle, sharedReturnsToggle, sidechainToggle, masterToggle, muteSoloToggle;
    juce::TextButton selectAllButton, clearButton;
    juce::Component sourceRowsHolder;
    juce::Viewport sourceViewport;
    std::vector<std::unique_ptr<juce::ToggleButton>> sourceRows;
    std::vector<std::string> sourceRowIdentities;

private:
    void rebuildSources();
    void updateLayout();
    void updateSummary();
    void sourcesChanged();
};

// Sizes the dialog and its viewport for a display's user area.
void fitDeliveryOptions(AudioDeliveryOptions& dialog, juce::Viewport& viewport, juce::Rectangle<int> displayArea);

} // namespace velmora::desktop
