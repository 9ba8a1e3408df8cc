#pragma once

// One channel strip of the mixer: a track, a bus or return, or the master (empty
// identity). It shows the channel's name and kind, a level fader with its value in
// decibels, pan, mute and solo, the instrument, the inserts with their bypass buttons
// and, for tracks, record arm and input. Everything is read from the song and the
// engine; fader and pan drags are heard at once and committed once at release, every
// other control commits at once.

#include <optional>
#include <string>
#include <vector>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/shell/painting/panel_controls.h"
#include "desktop/shell/painting/showing_watcher.h"
#include "document/document_session.h"
#include "document/routing/mixer_values.h"

namespace velmora::desktop {

class Mixer::Strip final : public juce::Component {
public:
    Strip(Mixer& mixer, std::string channelId, int index, bool isMaster);
    ~Strip() override;

    // Sets every control from the song and the engine; never throws. A strip whose
    // channel vanished, or cannot be read, is disabled until the next rebuild.
    void sync();

    // Gestures of the level fader and the pan slider.
    void beginGesture(MixParameter parameter);
    void preview(MixParameter parameter, double value);
    void finishGesture();
    void abandonGesture();
    void dropStaleGesture();
    void restoreEngineMix();
    // The panel went out of sight: a held gesture is abandoned.
    void panelHidden();

    // What a choice of an insert's menu does (1 editor, 2 bypass, 3 remove, 4 learn); the
    // menu outlives its strip, so the choice carries the channel and slot it was made for.
    static void runInsertChoice(WorkspaceShell& host, const std::string& channel, const std::string& slotId,
                                int result);

    // Layout flags the panel sets.
    void setCompact(bool compact, bool verticalFader);
    bool isCompact() const noexcept { return compact; }
    int neededHeight() const;

    // The meter's two linear levels as the strip draws them.
    std::pair<float, float> meterLevels() const;
    // Whether a gesture is held or a control is held down.
    bool isInteracting() const;
    bool holdsGesture() const noexcept { return gestureBaseline.has_value(); }

    const std::string& channel() const noexcept { return channelId; }
    int stripIndex() const noexcept { return index; }
    bool master() const noexcept { return isMaster; }
    juce::Rectangle<int> meter() const noexcept { return meterArea; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    // The outline shows where the keyboard focus is.
    void focusOfChildComponentChanged(FocusChangeType) override { repaint(); }

    // Controls, for the panel's layout and for checks.
    juce::Label nameLabel, kindLabel, levelLabel;
    juce::TextButton instrumentButton{"Instrument"};
    juce::TextButton changeInstrumentButton;
    juce::TextButton addEffectButton{"+ Effect"};
    juce::TextButton routingButton{"Output / sends"};
    juce::TextButton inputButton{"Monitor: Auto"};
    RecordArmButton recordArmButton;
    ModelStateButton instrumentEnableButton{"On", "Enabled", "Bypassed"};
    juce::Label emptyInsertsLabel;
    juce::Label soloStatusLabel;
    LearnableSlider levelFader;
    LearnableSlider panSlider;
    juce::ToggleButton muteButton{"M"};
    juce::ToggleButton soloButton{"S"};
    juce::Viewport insertsViewport;
    juce::Component insertsContent;
    std::vector<std::unique_ptr<juce::TextButton>> insertButtons;
    std::vector<std::unique_ptr<ModelStateButton>> insertEnableButtons;

private:
    bool isTrackStrip(const Song& song) const;
    void disableAll();
    void showMidiLearnMenu(int action, juce::Component& at);
    void openInstrument();
    void showInsertMenu(std::size_t slot);
    void flipBypass(const std::string& slotId, bool instrument);
    void paintMeter(juce::Graphics& g) const;

    Mixer& mixer;
    WorkspaceShell& shell;
    const std::string channelId;
    const int index;
    const bool isMaster;
    bool dragging = false;
    bool compact = false;
    juce::Rectangle<int> meterArea;
    juce::Rectangle<int> insertsTitleArea;
    std::optional<MixerChannelState> gestureBaseline;
    std::optional<EditContext> gestureContext;
    MixParameter gestureParameter = MixParameter::Gain;
    bool syncing = false; // values written by sync are not the user's
    // Hiding the panel or its dock ends a drag: JUCE tells only the component whose
    // own flag changed.
    ShowingWatcher showing{*this, [this] { panelHidden(); }};
};

// Draws a two-channel level meter of lit segments into `area`: vertical bars 6 wide and 9
// apart, filling upwards, or (compact) horizontal bars 4 high and 7 apart.
void paintLevelMeter(juce::Graphics& g, juce::Rectangle<int> area, bool horizontal, std::pair<float, float> levels);

} // namespace velmora::desktop
