// Connects what one area needs of another through the workspace: each hook an area
// left empty is filled here once its owner exists, so the areas never include each
// other.

#include <algorithm>
#include <functional>
#include <memory>

#include "desktop/shell/rules/scroll_follower.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/rules/effect_target.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"
#include "model/routing/plugin_state.h"
#include "model/song.h"
#include "recording_rules/track_audio_input.h"
#include "recording_rules/track_input_rules.h"

namespace velmora::desktop {

// The hooks capture the workspace and look its members up when called, not now, so they reach
// whichever panel exists at that moment. The workspace must therefore outlive every use of them.
void Workspace::joinAreas()
{
    joins.followChannelRackPlayhead = [this] { followStepsPlayhead(); };
    // There is no null test here, unlike in the piano hooks: mixer must exist whenever this is
    // called. The same goes for trackRack below.
    joins.mixerTimerRefresh = [this] { mixer->timerRefresh(); };
    joins.setActivePanel = [this](int index) { setActivePanel(index); };
    joins.saveWorkspaceLayout = [this] { saveWorkspaceLayout(); };
    joinNoteStatus();
    joins.startPageShowing = [this] { return isStartPageShowing(); };
    joins.resizeEditors = [this] { resizeEditors(); };
    // The piano playhead is drawn from these; left empty it never showed.
    joins.pianoPlayheadTick = [this] { return pianoRoll != nullptr ? pianoRoll->patternPlayheadTick() : -1; };
    // Without a piano roll the scale is 0.0, just as the playhead hook above answers -1.
    joins.pianoPixelsPerTick = [this] {
        return pianoRoll != nullptr ? static_cast<double>(pianoRoll->pixelsPerTick()) : 0.0;
    };
    joins.repaintPianoRuler = [this] {
        if (pianoRulerBand != nullptr)
            pianoRulerBand->repaint();
    };
    pianoScrollFollower =
        std::make_unique<ScrollFollower>([this] { // keys, velocity lane and ruler draw in the roll's coordinates
            // Once closing is set, scroll bar movements no longer touch the follower components.
            if (closing)
                return;
            // The three pointers have different types, so each is cast to the common base to fit
            // one list. Parts that don't exist are skipped.
            for (juce::Component* follower : {static_cast<juce::Component*>(pianoKeyColumn.get()),
                                              static_cast<juce::Component*>(pianoVelocityLane.get()),
                                              static_cast<juce::Component*>(pianoRulerBand.get())})
                if (follower != nullptr)
                    follower->repaint();
        });
    // A scroll bar keeps only the raw listener pointer, so the follower has to stay alive for as
    // long as it is registered with either bar.
    pianoRollViewport.getVerticalScrollBar().addListener(pianoScrollFollower.get());
    pianoRollViewport.getHorizontalScrollBar().addListener(pianoScrollFollower.get());
    joins.deleteKeyboardWindow = [this] { liveKeyboardWindow.reset(); };
    mixerHooks.setActivePanel = [this](int index) { setActivePanel(index); };
    mixerHooks.openPadSound = [this](int padNote) { openPadSound(padNote); };
    joins.trackRackTimerRefresh = [this] { trackRack->timerRefresh(); };

    joinTakeInputs();
    onLayoutSlotsPlaced = [this] { placeReadouts(); };

    // Captures nothing: the check applies to the song the caller passes, which need not be the
    // open document.
    mixerHooks.validateEffectTarget = [](const Song& song, const std::string& channelId) {
        return validateEffectTarget(song, channelId);
    };
    mixerHooks.showInstrumentMenuFor = [this](const std::string& trackId, juce::Component& at) {
        showInstrumentMenuFor(trackId, &at);
    };
    mixerHooks.chooseOwnerEffect = [this](const std::string& channelId, juce::Component& at) {
        chooseOwnerEffect(channelId, &at);
    };
    // The inner lambda captures by reference, so it relies on runGuarded running it before the
    // call returns. This holds for the other guarded hooks below as well.
    mixerHooks.showPlugin = [this](const PluginState& instrument) { runGuarded([&] { showPlugin(instrument.id); }); };
    // The strips' arm and input buttons are the recording commands' track inputs.
    mixerHooks.toggleTrackInput = [this](const std::string& trackId) {
        runGuarded([&] { toggleTrackInput(trackId); });
    };
    mixerHooks.isTrackInputEnabled = [this](const std::string& trackId) { return isTrackInputEnabled(trackId); };
    mixerHooks.showTrackInputMenu = [this](const std::string& trackId, juce::Component& at) {
        runGuarded([&] { showTrackInputMenu(trackId, &at); });
    };
    mixerHooks.trackInputMonitorText = [this](const std::string& trackId) { return trackInputMonitorText(trackId); };
    mixerHooks.showOwnerPlugin = [this](const std::string& channelId, const std::string& slotId) {
        runGuarded([&] { showOwnerPlugin(channelId, slotId); });
    };
}

// The armed-track take reads and sets the track inputs the recording commands keep.
void Workspace::joinTakeInputs()
{
    auto& inputs = takeInputs;
    // Both maps must belong to the open session. If audio carries identity 7 and midi still 6, the
    // answer is false whichever of them is the current one.
    inputs.inputMapsCurrent = [this] {
        const std::uint64_t identity = documentSession.identity();
        return trackInputs.audio.sessionIdentity == identity && trackInputs.midi.sessionIdentity == identity;
    };
    inputs.resetTrackInputs = [this] { resetTrackInputs(); };
    inputs.midiArmed = [this](const Track& track) { return trackInputState(trackInputs.midi, track.id).armed; };
    // Copies the four values the take needs out of the stored assignment, so the caller never
    // holds a reference into the map.
    inputs.audioInput = [this](const Track& track) {
        const AudioInputAssignment stored = audioInputAssignmentFor(trackInputs.audio, track.id);
        return TrackAudioInput{stored.armed, stored.interface, stored.firstChannel, stored.secondChannel};
    };
    inputs.setAudioInput = [this](const Track& track, const TrackAudioInput& input) {
        // Starts from the stored assignment, so that whatever TrackAudioInput doesn't carry keeps
        // its value.
        AudioInputAssignment next = audioInputAssignmentFor(trackInputs.audio, track.id);
        // Setting an input through this hook always arms the track; the armed value in input is
        // not read.
        next.armed = true;
        next.interface = input.interfaceName;
        next.firstChannel = input.firstChannel;
        next.secondChannel = input.secondChannel;
        // The generation moves on only when setTrackAudioInput returns true.
        if (setTrackAudioInput(trackInputs.audio, documentSession.document(), documentSession.identity(), track.id,
                               next))
            ++audioInputGeneration;
    };
    inputs.armMidi = [this](const Track& track) {
        // Works on a copy in which only armed changes; the rest of the stored assignment goes
        // along as it was.
        MidiInputAssignment next = trackInputState(trackInputs.midi, track.id);
        next.armed = true;
        validateMidiInputAssignment(trackInputs.midi, documentSession.document(), documentSession.identity(), track.id,
                                    next);
    };
    inputs.checkMidiArmTarget = [](const Song& song, const Track& track) { return checkMidiArmTarget(song, track); };
    inputs.audioInputBlocker = [](const Song& song, const Track& track) { return audioInputBlocker(song, track); };
    inputs.applyTrackInputs = [this](bool refreshDevices, bool armedActive) {
        applyTrackInputs(refreshDevices, armedActive);
    };
    inputs.refreshMidiInputStatus = [this](bool restoreSaved) { refreshMidiInputStatus(restoreSaved); };
    inputs.prepareMidiInputs = [this](const std::string& selectedTrackId) {
        return armedMidiDevicesConnected(selectedTrackId);
    };
}

// Tells whether the armed MIDI inputs can be used with the devices now listed. The states are
// worked out for the selected track, inspected and then dropped.
bool Workspace::armedMidiDevicesConnected(const std::string& selectedTrackId) const
{
    // Just the identifiers are collected, as the states are matched by these rather than by whole
    // device records.
    std::vector<std::string> connected;
    for (const MidiInputDevice& device : midiDevices)
        connected.push_back(device.identifier);
    const std::vector<MidiInputState> states =
        prepareMidiInputAssignment(trackInputs.midi, documentSession.document(), documentSession.identity(),
                                   selectedTrackId, liveEngine.midiInputIdentifier(), connected);
    // A state blocks only if it is armed and also has a problem text. An unarmed track with a
    // missing device doesn't count, and an empty list gives true.
    return std::none_of(states.begin(), states.end(),
                        [](const MidiInputState& state) { return state.armed && !state.disconnectedProblem.empty(); });
}

// Points transportControls at the buttons and choosers inside controls, which must already exist.
// These are raw pointers, so this has to run again whenever controls is replaced, before the old
// addresses are used.
void Workspace::connectTransportControls()
{
    // New controls are brought in line at the next tick.
    shownReadoutInputs.reset();
    shownTransportButtons.reset();
    auto& c = *controls;
    auto& t = transportControls;
    t.play = &c.playButton;
    t.record = &c.recordButton;
    t.loop = &c.loopToggle;
    t.click = &c.clickToggle;
    t.quickTake = &c.quickTakeButton;
    t.audioSettings = &c.audioSettingsButton;
    // The list is filled by appending, so a repeated call would otherwise keep the pointers to the
    // earlier buttons.
    t.seekButtons.clear();
    // Taken by reference, because the address stored must be that of the real button and not of a
    // loop copy.
    for (auto& button : c.transportButtons)
        t.seekButtons.push_back(&button);
    t.songSource = &c.songPlaybackButton;
    t.patternSource = &c.patternPlaybackButton;
    t.countIn = &c.countInChooser;
    t.tempoValue = &c.tempoChooser;
    t.noteStatus = &c.noteStatusLabel;
    t.noteActions = {&c.snapToScaleButton, &c.randomVelocityButton, &c.quantizeButton};
}

namespace {
// Moves a slider by whole intervals; negative steps go down. With an interval of 0.5, a value of 4
// and -3 steps, the new value is 4 - 1.5 = 2.5, and setValue keeps the result within the slider's
// range.
void stepSlider(juce::Slider& slider, int steps)
{
    // An interval of 0 means a continuous slider in JUCE, where a step would otherwise move
    // nothing; 1.0 is used instead.
    const double step = slider.getInterval() > 0.0 ? slider.getInterval() : 1.0;
    // The asynchronous notification reaches the slider's listeners later on the message thread,
    // not inside this call.
    slider.setValue(slider.getValue() + steps * step, juce::sendNotificationAsync);
}
} // namespace

// Goes through the slider instead of setting the zoom directly, so the control and the view it
// drives stay in agreement.
void Workspace::stepPianoTimeZoom(int steps)
{
    stepSlider(controls->pianoTimeZoomSlider, steps);
}

// Works like stepPianoTimeZoom, with the slider's listeners applying the new height.
void Workspace::stepPianoRowHeight(int steps)
{
    stepSlider(controls->noteHeightSlider, steps);
}

} // namespace velmora::desktop
