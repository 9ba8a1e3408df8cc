#pragma once

// Every button, chooser, slider and label of the workspace's top toolbar, transport
// row, timeline toolbars, panel-button row and piano-roll header, in the order the
// workspace builds them. The transport readouts (position, tempo, time signature,
// key) and the hover-help strip are placed from the layout's readout slots.

#include <array>
#include <optional>
#include <vector>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/panel_controls.h"
#include "desktop/workspace/controls/choice_box.h"
#include "desktop/workspace/layout/dock_panels.h"

#include "document/document_session.h"
#include "document/routing/mixer_values.h"

namespace velmora::desktop {

// "Tap": the tempo of the last eight taps; a pause over three seconds starts a new series.
class TapTempo {
public:
    // A tap at `nowSeconds`; the tempo (4-1000 BPM) once two taps belong to the series.
    std::optional<double> tap(double nowSeconds);
    std::size_t size() const noexcept { return taps.size(); }

private:
    std::vector<double> taps;
};

// The tempo typed into the tempo chooser: a complete finite decimal number from 4 to
// 1000 after trimming white space; anything else throws "Enter a tempo from 4 to 1000 BPM.".
double parseTypedTempo(const juce::String& text);

// The snap of a snap chooser id (1-4): 960, 480, 240, 120 ticks.
std::int64_t snapTicksForChoice(int id);
// The note length of a note-length chooser id (1-6): 3840 … 120 ticks.
std::int64_t noteLengthForChoice(int id);

// Where "|<" (0), "<<" (1), ">>" (2) and ">|" (3) move the playhead from tick `t` in a
// song `end` ticks long: the start, one 3840-tick bar back (the start from the first
// bar), one bar forward but no later than the end, the end.
std::int64_t transportSeekTick(int which, std::int64_t t, std::int64_t end);

// The keyboard panel inside its bounds: "Refresh MIDI" and the port chooser on a top
// row of at most 28 pixels, the status label below (at most 38), the on-screen keyboard
// in the rest, all within a 6-pixel margin.
struct KeyboardPanelLayout {
    juce::Rectangle<int> refresh, port, status, keyboard;
};
KeyboardPanelLayout keyboardPanelLayout(juce::Rectangle<int> bounds);

// "+ New project": 1 "Blank studio", "Templates" (100 + position) and "Factory demos"
// (200 + position, every template but the blank one).
juce::PopupMenu createNewProjectMenu();

// Calls onClick after a mouse release that did not drag.
class TransportClickListener final : public juce::MouseListener {
public:
    std::function<void(const juce::MouseEvent&)> onClick;
    void mouseUp(const juce::MouseEvent& event) override;
};

// A level or pan drag on the toolbar: played at once, committed as one undo step
// when the drag ends.
struct MixGesture {
    std::optional<EditContext> context;
    std::optional<MixerChannelState> channel;
    bool pan = false;
};

struct WorkspaceControls {
    // `notes`: the workspace's keyboard state, which the on-screen keyboard plays on.
    explicit WorkspaceControls(juce::MidiKeyboardState& notes);

    juce::TextButton homeButton{"Home"};

    // First block.
    juce::TextButton browserButton{"Browser"}, focusTimelineButton{"Focus timeline"}, editorButton{"Editor"},
        layoutButton{"Layout"};
    juce::TextButton newProjectButton{"+ New project"}, openButton{"Open"}, saveButton{"Save project"},
        exportButton{"Export"};
    std::array<juce::TextButton, 8> panelButtons;
    juce::TextButton quantizeButton{"Quantize"}, patternMenuButton{"Pattern"}, tempoDialogButton{"Tempo / meter"},
        markerMenuButton{"Markers"};
    juce::TextButton clipDuplicateButton{"Duplicate"}, noteDuplicateButton{"Duplicate"};
    juce::ComboBox clipChooser, snapChooser, toolChooser;
    juce::Slider velocitySlider;
    std::array<juce::Label, 3> spareLabels;
    juce::TextButton timelineLayoutButton{"Timeline"}, beatMakingButton{"Beat Making"}, panelsButton{"Panels"},
        rackButton{"Rack"};
    juce::TextButton undoButton{"<"}, redoButton{">"};
    std::array<juce::TextButton, 4> transportButtons;
    juce::TextButton makeUniqueButton{"Make Unique"}, expandButton{"Expand"}, extendButton{"+ 8 bars"};
    juce::Label linkedPatternLabel;
    juce::TextButton moveToolButton{"Move"}, paintToolButton{"Paint"}, pianoToolsButton{"Tools"},
        tempoToolsButton{"Tools"}, tapButton{"Tap"}, tempoGraphButton{"Tempo"};
    juce::ToggleButton keyHighlightToggle{"Highlight Current Key"};
    juce::ComboBox tempoChooser, tempoModeChooser, curveChooser, noteLengthChooser, keyChooser, scaleChooser;

    // Second block.
    juce::TextButton snapToScaleButton{"Snap to Scale"}, randomVelocityButton{"Random Velocity..."};
    juce::Label noteStatusLabel;
    std::array<juce::TextButton, 5> arrangementToolButtons, pianoToolButtons;
    juce::ComboBox trackChooser, timelineSnapChooser, barsChooser;
    juce::Label projectTitleLabel, saveStateLabel;
    juce::Label shortcutHintLabel; // the status line's right part
    juce::TextButton zoomOutButton{"-"}, zoomInButton{"+"};
    juce::TextButton patternPlaybackButton{"Pattern"}, songPlaybackButton{"Song"}, liveKeyboardButton{"Live keyboard"};
    juce::ComboBox positionDisplayChooser, countInChooser;
    juce::Label positionCaptionLabel;
    std::array<juce::Label, 4> fourLabels; // "Time", "Height", the product name and a spare
    juce::Slider pianoTimeZoomSlider, noteHeightSlider, trackHeightSlider;

    // Third block.
    juce::TextButton fileMenuButton{"File"}, editMenuButton{"Edit"}, trackMenuButton{"Track"},
        audioSettingsButton{"Audio / MIDI"};
    juce::TextButton playButton{"Play"}, stopButton{"Stop"}, recordButton{"Record"},
        quickTakeButton{"Quick audio take"};
    juce::TextButton instrumentButton{"Instrument"}, addEffectButton{"Add effect"}, effectsButton{"Effects"},
        clipMenuButton{"Clip"};
    juce::ToggleButton loopToggle{"Loop"}, clickToggle{"Click"}, muteToggle{"Mute"}, soloToggle{"Solo"};
    juce::Label lcdTitleLabel, lcdPositionLabel, trackNameLabel, tempoCaptionLabel, levelCaptionLabel, panCaptionLabel;
    LearnableSlider levelSlider, panSlider; // a right press offers MIDI learn
    juce::Slider arrangementZoomSlider;
    TransportClickListener transportClickListener;

    // The keyboard panel, which the live-keyboard window shows.
    juce::MidiKeyboardComponent onScreenKeyboard;
    ChoiceBox midiInputBox;
    juce::TextButton refreshMidiButton{"Refresh MIDI"};
    juce::Label midiStatusLabel;
    LayoutSurface keyboardPanel;

    // State of the controls.
    TapTempo tapTempo;
    MixGesture mixGesture;
};

} // namespace velmora::desktop
