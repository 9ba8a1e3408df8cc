#pragma once

// The "Audio" side panel: the selected audio clip of the selected audio track with its
// name, rate, tempo state, original sources and waveform, typed fields for its start
// bar, source window and fades, and the buttons of the clip commands
// (audio_editor_commands.cpp). Typed values are compared with what the panel last
// wrote into the fields: any difference is the user's unapplied input, which a refresh
// never overwrites. Message thread only.

#include <array>
#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"

namespace velmora {
struct AudioClip;
}

namespace velmora::desktop {

// The precision edits, by the kind chooser's item id.
enum class PrecisionEditKind : int { slipSource = 1, gain = 2, repeat = 3, stretch = 4, revert = 5 };

// The normalising peak: -1 dBFS.
inline constexpr float audioNormalizePeak = 0.89125097f;

class AudioEditor final : public juce::Component {
public:
    explicit AudioEditor(WorkspaceShell& shell);
    ~AudioEditor() override;

    void sync();
    bool hasDraft() const;
    // The clip the panel shows and its track's index; null when none.
    const AudioClip* selectedAudioClip() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Draws the shown clip's first channel, one line every second column.
    class Waveform final : public juce::Component {
    public:
        explicit Waveform(AudioEditor& owner);
        void paint(juce::Graphics& g) override;

    private:
        AudioEditor& owner;
    };

    // The numeric fields in the order of the last texts.
    enum Field { startBarField = 0, offsetField, lengthField, fadeInField, fadeOutField };

    juce::TextButton reverseButton{"Reverse"}, normalizeButton{"Normalize"}, splitButton{"Split"},
        analyzeButton{"Analyze tempo"}, followButton{"Follow BPM"}, precisionButton{"Apply precision edit"},
        cleanupButton{"Cleanup..."}, pitchButton{"Pitch / MIDI..."}, grooveButton{"Groove..."},
        beatMarkersButton{"Beat markers..."};
    juce::ComboBox precisionKindChooser, clipChooser;
    juce::TextEditor amountField, sourceBpmField;
    std::array<juce::TextEditor, 5> fields;
    juce::TextButton importButton{"Import Audio Files..."}, moveButton{"Move clip"}, trimButton{"Apply trim"},
        duplicateButton{"Duplicate after"}, removeButton{"Remove"}, lockButton{"Lock clip"}, fadesButton{"Apply fades"};
    juce::Viewport viewport;
    juce::Label headingLabel;
    std::array<juce::Label, 5> captions;
    juce::Label tempoLabel, sourcesLabel;
    Waveform waveform{*this};

    // The commands behind the buttons (audio_editor_commands.cpp).
    void reverse();
    void normalize();
    void split();
    void analyzeTempo();
    void followBpm();
    void applyPrecisionEdit();
    void precisionKindChosen();
    void clipChosen();
    void importAudio();
    void moveClip();
    void trimClip();
    void duplicateClip();
    void removeClip();
    void toggleLock();
    void applyFades();

private:
    // The clip's values as the numeric fields show them.
    std::array<juce::String, 5> formattedValues(const AudioClip& clip) const;
    juce::String lastTempoText() const;
    int selectedTrackIndex() const;
    void connectCommands();

    WorkspaceShell& shell;
    juce::Component content;
    std::string lastClipId;
    std::string lastAssetId;
    std::uint64_t lastSession = 0;
    bool sessionKnown = false;
    std::uint64_t lastSourceOffset = 0, lastSourceLength = 0;
    double lastSourceTempo = 0.0;
    std::array<juce::String, 5> lastFieldTexts;
};

} // namespace velmora::desktop
