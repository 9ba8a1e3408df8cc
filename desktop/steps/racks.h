#pragma once

// The "Rack": every track of the song on one line with its level, pan, mute, solo,
// shortcuts into the editors, a meter and a one-bar step strip of one sound. It edits
// nothing itself: every change goes through the workspace as one undo step.
// Panel (racks.cpp), rows and their mix gestures (rack_row.cpp), step strips
// (rack_steps.cpp).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/panel_controls.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/steps/steps_editor.h"
#include "document/document_session.h"
#include "document/routing/mixer_values.h"

namespace velmora::desktop {

class TrackRack final : public juce::Component {
public:
    class Row final : public juce::Component, public juce::SettableTooltipClient {
    public:
        explicit Row(TrackRack& rack);
        ~Row() override;

        void update(int index);
        bool cancelMixGesture();
        bool hasMixGesture() const noexcept { return gestureBaseline.has_value(); }
        void syncSteps(const Song& song, const Track& track);
        juce::Rectangle<float> stepBounds(int step) const;
        int stepAt(juce::Point<float> point) const;
        juce::String soundName() const;

        void resized() override;
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseMove(const juce::MouseEvent& event) override;
        bool keyPressed(const juce::KeyPress& key) override;

        std::string trackId;
        std::string patternId;
        std::uint64_t patternRevision = 0;
        int rowIndex = -1;
        int stepPitch = -1;
        bool isMidi = false, isDrumRow = false, stepsEditable = false, noPattern = false;
        std::vector<int> drumPitches;
        std::vector<std::int64_t> stepTicks;
        std::int64_t barEndTick = 0;
        std::vector<int> stepStates;
        juce::String stripLabel;

        juce::TextButton nameButton, instrumentButton, muteButton{"M"}, soloButton{"S"}, pianoButton{"Piano"},
            stepsButton{"Steps"}, soundButton{"Sound"}, stepSoundButton;
        LearnableSlider levelSlider, panSlider;
        juce::Rectangle<int> meterArea, stepArea;

    private:
        void beginGesture(MixParameter parameter);
        void previewGesture();
        void finishGesture(MixParameter parameter);
        void restoreEngineMix();
        bool isSelectedTrack() const;

        TrackRack& rack;
        WorkspaceShell& shell;
        std::optional<MixerChannelState> gestureBaseline;
        std::optional<EditContext> gestureContext;
        MixParameter gestureParameter = MixParameter::Gain;
    };

    explicit TrackRack(WorkspaceShell& shell);
    ~TrackRack() override;

    void sync();
    void resized() override;
    void paint(juce::Graphics& g) override;
    void timerRefresh();
    bool isEditing();
    bool cancelMixGestures();
    int trackIndexOf(const std::string& trackId) const;
    void openTrackIn(const std::string& trackId, int panel);
    void choosePitch(Row& row);
    void toggleStep(Row& row, int step);
    bool isCompact() const noexcept { return getWidth() < 1100; }
    int rowHeight() const noexcept { return isCompact() ? 60 : 36; }
    // The clip a track shows: the edited clip for the selected track, else its earliest.
    const MidiClip* shownClip(const Track& track) const;

    // The workspace's Escape chain and its checks: a running level or pan drag.
    void beginLevelPanGesture() noexcept { levelPanGesture = true; }
    bool hasGesture() const;
    bool cancelGesture() { return cancelMixGestures(); }

    juce::TextButton addDrums{"+ Drums"}, addBass{"+ Bass / 808"}, addKeys{"+ Keys"}, addSynth{"+ Synth"},
        previousBar{"<"}, nextBar{">"};
    juce::Label barLabel, hintLabel;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;
    std::map<std::string, int> stepPitches;
    int shownBar = 0;
    int barCount = 1;

private:
    void addTrack(const std::string& kind, const std::string& name);
    void layoutRows();

    WorkspaceShell& shell;
    std::uint64_t projectIdentity = 0;
    bool identitySeen = false;
    bool levelPanGesture = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(TrackRack)
};

} // namespace velmora::desktop
