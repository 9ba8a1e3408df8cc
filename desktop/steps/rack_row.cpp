// One Rack row: the track's buttons, its level and pan drags (heard at once through
// the engine, committed once on release, cancelled by Escape), its meter and layout.

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/steps/rack_rules.h"
#include "desktop/steps/racks.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

// Tells whether automation drives the value instead of the stored setting. A lane in another mode,
// or one without points, leaves the slider to the user.
bool followsReadLane(const MixerChannelState& state, AutomationTarget target)
{
    return std::any_of(state.lanes.begin(), state.lanes.end(), [target](const MixerLaneSummary& lane) {
        return lane.target == target && lane.readMode == AutomationReadMode::Read && lane.hasPoints;
    });
}

} // namespace

// Sets up the controls and their callbacks once. The callbacks read trackId when they run, not
// here, so a row that update() later gives to another track acts on that track.
TrackRack::Row::Row(TrackRack& rack_) : rack(rack_), shell(rack_.shell)
{
    nameButton.getProperties().set("velmora.flat", true);
    nameButton.getProperties().set("velmora.left", true);
    // Sends the name button's mouse events to this row's mouseDown as well, which is where its
    // right-click menu is opened.
    nameButton.addMouseListener(this, false);
    instrumentButton.getProperties().set("velmora.left", true);
    muteButton.getProperties().set("velmora.onRole", 12);
    muteButton.setTooltip("Mute this track");
    soloButton.setTooltip("Solo this track");
    pianoButton.setTooltip("Open this track's pattern in the Piano roll");
    stepsButton.setTooltip("Open this track's pattern in the Steps editor (every drum sound and bar)");
    soundButton.setTooltip("Open this track's Sound tab: instrument settings and effects");
    // The casts give the list one element type, as the buttons need not share a class.
    for (juce::Button* button :
         {static_cast<juce::Button*>(&muteButton), static_cast<juce::Button*>(&soloButton),
          static_cast<juce::Button*>(&pianoButton), static_cast<juce::Button*>(&stepsButton),
          static_cast<juce::Button*>(&soundButton), static_cast<juce::Button*>(&stepSoundButton)})
        button->setWantsKeyboardFocus(false);
    for (juce::Slider* slider : {&levelSlider, &panSlider}) {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        // Scrolling with the pointer over a slider must not change the mix.
        slider->setScrollWheelEnabled(false);
    }
    levelSlider.setRange(0.0, 1.0, 0.001);
    panSlider.setRange(-1.0, 1.0, 0.01);
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &nameButton, &instrumentButton, &muteButton, &soloButton, &pianoButton, &stepsButton, &soundButton,
             &stepSoundButton, &levelSlider, &panSlider})
        addAndMakeVisible(child);

    nameButton.onClick = [this] {
        // The track is looked up by id at the click, since its index can have moved or the track
        // can be gone; a negative index does nothing.
        const int index = rack.trackIndexOf(trackId);
        if (index >= 0)
            shell.selectTrackAt(index);
    };
    instrumentButton.onClick = [this] {
        // The join is a callback that may be unset, so it is tested before the call.
        if (rack.trackIndexOf(trackId) >= 0 && shell.mixerJoins().showInstrumentMenuFor)
            shell.mixerJoins().showInstrumentMenuFor(trackId, instrumentButton);
    };
    // The new value is the opposite of what the song holds, not of what the button shows. A muted
    // track thus sends 0.0 and an unmuted one 1.0.
    const auto toggle = [this](MixParameter parameter) {
        shell.runGuarded([&] {
            const MixerChannelState state = mixerChannelState(shell.currentSong(), trackId);
            const bool on = parameter == MixParameter::Mute ? state.mute : state.solo;
            shell.mixerChangeMix(trackId, static_cast<int>(parameter), on ? 0.0 : 1.0);
        });
    };
    // The lambda is captured by copy, because the local one ends with the constructor.
    muteButton.onClick = [toggle] { toggle(MixParameter::Mute); };
    soloButton.onClick = [toggle] { toggle(MixParameter::Solo); };
    pianoButton.onClick = [this] { rack.openTrackIn(trackId, 1); };
    stepsButton.onClick = [this] { rack.openTrackIn(trackId, 5); };
    soundButton.onClick = [this] { rack.openTrackIn(trackId, 2); };
    stepSoundButton.onClick = [this] { rack.choosePitch(*this); };
    levelSlider.onMidiLearn = [this] {
        if (shell.mixerJoins().showMidiLearnMenu)
            shell.mixerJoins().showMidiLearnMenu(0, trackId, levelSlider, true);
    };
    panSlider.onMidiLearn = [this] {
        if (shell.mixerJoins().showMidiLearnMenu)
            shell.mixerJoins().showMidiLearnMenu(1, trackId, panSlider, true);
    };
    // A drag runs begin, preview for each value change, then finish. Dragging the level from 0.8
    // to 0.5 sends the values on the way to the engine and commits 0.5 once, on release; Escape
    // puts 0.8 back.
    levelSlider.onDragStart = [this] { beginGesture(MixParameter::Gain); };
    panSlider.onDragStart = [this] { beginGesture(MixParameter::Pan); };
    levelSlider.onValueChange = [this] { previewGesture(); };
    panSlider.onValueChange = [this] { previewGesture(); };
    levelSlider.onDragEnd = [this] { finishGesture(MixParameter::Gain); };
    panSlider.onDragEnd = [this] { finishGesture(MixParameter::Pan); };
}

TrackRack::Row::~Row()
{
    // A row destroyed in mid-drag would otherwise leave the engine playing a previewed level or
    // pan that the song does not hold.
    cancelMixGesture();
}

bool TrackRack::Row::isSelectedTrack() const
{
    const Track* selected = shell.selectedTrack();
    return selected != nullptr && !trackId.empty() && selected->id == trackId;
}

// Brings the row in line with the track at this index; an index outside the song leaves the row as
// it was. It can run during a drag, so the slider values are treated apart from the rest.
void TrackRack::Row::update(int index)
{
    const Song& song = shell.currentSong();
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return;
    const Track& track = song.tracks[static_cast<std::size_t>(index)];
    // Must come before trackId is replaced: cancelling restores the engine mix of the track that
    // trackId names, which has to be the dragged one. A drag whose edit context is no longer
    // current ends here too.
    if (track.id != trackId || (gestureContext && !shell.mixerSession().isCurrent(*gestureContext)))
        cancelMixGesture();
    rowIndex = index;
    trackId = track.id;
    isMidi = track.kind == 0;
    const bool canEdit = shell.canEdit();
    juce::String kind;
    // If the kind text cannot be made, the row still gets a general label and the update goes on.
    try {
        kind = isMidi ? juce::String::fromUTF8(trackKindText(song, track).c_str()) : juce::String("Audio track");
    } catch (const std::exception&) {
        kind = "MIDI track";
    }

    const juce::String name = juce::String::fromUTF8(track.name.c_str());
    nameButton.setButtonText(name);
    nameButton.setTooltip(name + " | click to select, right-click for track and export commands");
    const juce::Colour face = themeColour(isSelectedTrack() ? 10 : 1);
    nameButton.setColour(juce::TextButton::buttonColourId, face);
    // The text colour is adjusted to the face, which differs between selected and other rows.
    nameButton.setColour(juce::TextButton::textColourOffId,
                         juce::Colour(contrastingTextColour(themeColour(6).getARGB(), face.getARGB())));
    instrumentButton.setButtonText(kind);
    // A drum part that belongs to a shared kit has no instrument of its own to change.
    const bool changeable = isMidi && !track.sharedKit && track.sharedKitOwnerId.empty();
    instrumentButton.setEnabled(changeable && canEdit);
    instrumentButton.setTooltip(changeable   ? "Change instrument (now " + kind + ")"
                                    : isMidi ? juce::String("This drum part plays its kit owner's instrument.")
                                             : juce::String("Audio tracks play their recorded or imported clips."));
    // Set without notification, so that showing the song's state is not taken for a user's change.
    muteButton.setToggleState(track.muted, juce::dontSendNotification);
    soloButton.setToggleState(track.soloed, juce::dontSendNotification);

    // Both stay false if the channel cannot be read. The row is then disabled, which also disables
    // its children whatever their own flags are set to below.
    bool levelAutomated = false, panAutomated = false;
    try {
        const MixerChannelState state = mixerChannelState(song, track.id);
        levelAutomated = followsReadLane(state, AutomationTarget::Volume);
        panAutomated = followsReadLane(state, AutomationTarget::Pan);
        setEnabled(true);
    } catch (const std::exception&) {
        // A channel the mixer cannot read offers no controls.
        setEnabled(false);
    }
    levelSlider.setEnabled(canEdit && !track.locked && !levelAutomated);
    panSlider.setEnabled(canEdit && !track.locked && !panAutomated);
    muteButton.setEnabled(canEdit && !track.locked);
    soloButton.setEnabled(canEdit && !track.locked);
    levelSlider.setTooltip(track.locked         ? "Unlock this track to change its level."
                               : levelAutomated ? "Level follows Read automation. Turn the lane off to adjust it here."
                                                : "Track level. Drag to hear it; Esc cancels.");
    panSlider.setTooltip(track.locked       ? "Unlock this track to change its pan."
                             : panAutomated ? "Pan follows Read automation. Turn the lane off to adjust it here."
                                            : "Track pan. Drag to hear it; Esc cancels.");
    // Read automation may drive the gain above the stored range; the slider must not clamp it.
    levelSlider.setRange(0.0, levelAutomated ? 2.0 : 1.0, 0.001);
    // During a drag the sliders belong to the user, and writing the song's values would pull them
    // back. Otherwise an automated slider shows the engine's reading while that is valid, and the
    // stored value if not.
    if (!gestureBaseline) {
        const TrackMixReading reading = shell.mixerEngine().trackMixState(track.id);
        levelSlider.setValue(levelAutomated && reading.valid ? reading.volume : track.gain, juce::dontSendNotification);
        panSlider.setValue(panAutomated && reading.valid ? reading.pan : track.pan, juce::dontSendNotification);
    }
    pianoButton.setEnabled(isMidi && canEdit);
    stepsButton.setEnabled(isMidi && canEdit);
    soundButton.setEnabled(canEdit);

    syncSteps(song, track);
    // Called by hand because the layout also depends on the rack's compact mode, which can change
    // while the row keeps its size.
    resized();
    repaint();
}

// Records what the drag starts from. Baseline and context together mark a running gesture; if
// taking the context fails after the baseline is set, the next preview cancels and the release
// stores nothing.
void TrackRack::Row::beginGesture(MixParameter parameter)
{
    if (!shell.canEdit())
        return;
    shell.runGuarded([&] {
        gestureBaseline = mixerChannelState(shell.currentSong(), trackId);
        gestureContext = shell.mixerSession().beginEdit();
        gestureParameter = parameter;
    });
}

// Lets the drag be heard through the engine without touching the song. It also runs for value
// changes outside a gesture, which it ignores.
void TrackRack::Row::previewGesture()
{
    if (!gestureBaseline)
        return;
    // If editing is no longer permitted or the context has gone stale, the release could not be
    // stored, so the drag is dropped at once.
    if (!shell.canEdit() || !gestureContext || !shell.mixerSession().isCurrent(*gestureContext)) {
        cancelMixGesture();
        return;
    }
    const bool level = gestureParameter == MixParameter::Gain;
    // The engine takes the whole mix in one call, so the values that are not being dragged come
    // from the baseline.
    shell.mixerEngine().setTrackMix(trackId, level ? static_cast<float>(levelSlider.getValue()) : gestureBaseline->gain,
                                    level ? gestureBaseline->pan : static_cast<float>(panSlider.getValue()),
                                    gestureBaseline->mute, gestureBaseline->solo);
}

// Turns the drag into one edit of the song, however many previews it sent.
void TrackRack::Row::finishGesture(MixParameter parameter)
{
    // Reached when beginGesture was refused, or when Escape or a stale context cancelled the drag
    // while the mouse was still down.
    if (!gestureBaseline || !gestureContext) {
        // The slider moved without a gesture: put it back from the song.
        juce::WeakReference<TrackRack> self(&rack);
        // Deferred until the slider's own callback has returned. The rack may be deleted before
        // then, hence the weak reference.
        juce::MessageManager::callAsync([self] {
            if (auto* r = self.get())
                r->sync();
        });
        return;
    }
    // Read first, as the refresh at the end may write the slider again.
    const double value = parameter == MixParameter::Gain ? levelSlider.getValue() : panSlider.getValue();
    // Both are cleared before the commit, so an update() triggered by it sees no running drag and
    // can set the sliders from the song.
    const MixerChannelState baseline = *std::exchange(gestureBaseline, std::nullopt);
    const EditContext context = *std::exchange(gestureContext, std::nullopt);
    shell.runGuarded([&] {
        // The value is set on a copy, so a failure or a refused commit leaves the current song as
        // it was.
        Song copy = shell.mixerSession().document();
        setMixerValue(copy, baseline, gestureParameter, value);
        if (shell.mixerSession().commit(std::move(copy), context, {}))
            shell.mixerUpdateEngine();
    });
    // Runs whether or not the commit succeeded: the engine gets the new value after a success and
    // the old one after a refusal, in place of the last preview.
    restoreEngineMix();
    shell.refresh();
}

// Sends the song's stored mix to the engine. Exceptions end here because the track may be gone and
// because the destructor reaches this through cancelMixGesture, where an escaping one would
// terminate the program.
void TrackRack::Row::restoreEngineMix()
{
    try {
        const MixerChannelState state = mixerChannelState(shell.currentSong(), trackId);
        shell.mixerEngine().setTrackMix(trackId, state.gain, state.pan, state.mute, state.solo);
    } catch (const std::exception&) {}
}

// Ends a running drag without storing it and returns whether there was one, which keyPressed uses
// to decide if Escape was meant for it. The mouse may still be down; later previews then find no
// baseline, and the release ends in finishGesture's branch for no gesture.
bool TrackRack::Row::cancelMixGesture()
{
    if (!gestureBaseline)
        return false;
    // Cleared first, so nothing called below can take the drag for a running one.
    gestureBaseline.reset();
    gestureContext.reset();
    restoreEngineMix();
    try {
        const int index = rack.trackIndexOf(trackId);
        // A removed track has no values to return to, so its sliders are left alone.
        if (index >= 0) {
            const Track& track = shell.currentSong().tracks[static_cast<std::size_t>(index)];
            // Silent, because a notification would call previewGesture again.
            levelSlider.setValue(track.gain, juce::dontSendNotification);
            panSlider.setValue(track.pan, juce::dontSendNotification);
        }
    } catch (const std::exception&) {}
    return true;
}

bool TrackRack::Row::keyPressed(const juce::KeyPress& key)
{
    // Escape without a drag returns false and remains available to other components.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && cancelMixGesture()) {
        shell.showStatus("Level/pan change cancelled.");
        return true;
    }
    return false;
}

// Receives presses on the row itself and, through the listener added in the constructor, on the
// name button.
void TrackRack::Row::mouseDown(const juce::MouseEvent& event)
{
    if (event.eventComponent == &nameButton) {
        // A plain press needs nothing here, as the button's onClick selects the track.
        if (event.mods.isPopupMenu()) {
            const int index = rack.trackIndexOf(trackId);
            if (index >= 0) {
                shell.selectTrackAt(index);
                shell.showTrackMenuAt(index);
            }
        }
        return;
    }
    if (event.eventComponent != this)
        return;
    const int step = stepAt(event.position);
    // A plain press on a step edits it and goes no further; a right-click there falls through to
    // the track menu.
    if (step >= 0 && !event.mods.isPopupMenu()) {
        rack.toggleStep(*this, step);
        return;
    }
    const int index = rack.trackIndexOf(trackId);
    if (index < 0)
        return;
    // Selected before the menu opens, so the selection already matches the track that was clicked.
    shell.selectTrackAt(index);
    if (event.mods.isPopupMenu())
        shell.showTrackMenuAt(index);
}

// Places the controls in the cells of rackRowLayout. The meter and the step strip are not child
// components; their areas are stored here for paint().
void TrackRack::Row::resized()
{
    const auto cells = rackRowLayout(getWidth(), getHeight(), rack.isCompact());
    const auto centred = [](juce::Rectangle<int> cell, int height) {
        // The height is limited to the cell's, so a low row shrinks the controls instead of
        // letting them overlap its neighbours.
        return cell.withSizeKeepingCentre(cell.getWidth(), std::min(height, cell.getHeight()));
    };
    nameButton.setBounds(centred(cells[nameCell], 24));
    instrumentButton.setBounds(centred(cells[instrumentCell], 24));
    levelSlider.setBounds(centred(cells[levelCell], 20));
    panSlider.setBounds(centred(cells[panCell], 20));
    muteButton.setBounds(centred(cells[muteCell], 22));
    soloButton.setBounds(centred(cells[soloCell], 22));
    meterArea = centred(cells[meterCell], 22);
    pianoButton.setBounds(centred(cells[pianoCell], 24));
    stepsButton.setBounds(centred(cells[stepsCell], 24));
    soundButton.setBounds(centred(cells[soundCell], 24));
    stepSoundButton.setBounds(centred(cells[stepSoundCell], 24));
    stepArea = centred(cells[stripCell], rack.isCompact() ? 22 : 24);
}

// Draws from back to front: background, accent stripe, selection frame, meter, steps, strip label
// and dividing line. The order matters where the label covers the steps.
void TrackRack::Row::paint(juce::Graphics& g)
{
    const bool selected = isSelectedTrack();
    g.fillAll(themeColour(selected ? 10 : 1));
    const auto& accents = rackAccentColours();
    // The colours repeat after eight rows, so row index 9 uses colour 1; a negative index uses
    // colour 0.
    const juce::Colour accent(accents[static_cast<std::size_t>(std::max(rowIndex, 0) % 8)]);
    // The stripe of a muted track is dimmed to 45 percent.
    g.setColour(accent.withMultipliedAlpha(muteButton.getToggleState() ? 0.45f : 1.0f));
    g.fillRect(0, 1, 4, std::max(getHeight() - 2, 0));
    if (selected) {
        g.setColour(themeColour(11).withAlpha(0.55f));
        g.drawRect(4, 0, std::max(getWidth() - 4, 0), getHeight(), 1);
    }

    const TrackMeterLevels levels = shell.mixerEngine().trackMeter(trackId);
    // What reaches the track, before its fader: the Mixer's strips show the output.
    const float meterLevels[] = {levels.inputLeft, levels.inputRight};
    // Two bars, left and right, are 3 pixels wide and start 4 apart, which leaves a 1-pixel gap.
    for (int i = 0; i < 2; ++i) {
        const juce::Rectangle<float> bar(static_cast<float>(meterArea.getX() + 4 * i),
                                         static_cast<float>(meterArea.getY()), 3.0f,
                                         static_cast<float>(meterArea.getHeight()));
        g.setColour(gridOutlineColour().withAlpha(0.65f));
        g.fillRect(bar);
        const float fraction = rackMeterFraction(meterLevels[i]);
        g.setColour(themeColour(rackMeterColour(fraction)));
        // The fill grows up from the bottom: a fraction of 0.25 in a 22-pixel bar covers the
        // lowest 5.5 pixels.
        g.fillRect(bar.withTop(bar.getBottom() - bar.getHeight() * fraction));
    }

    for (std::size_t i = 0; i < stepStates.size(); ++i) {
        const auto cell = stepBounds(static_cast<int>(i));
        // Shades alternate in groups of four: steps 0-3 use colour 0, steps 4-7 colour 2.
        g.setColour(themeColour((i / 4) % 2 == 0 ? 0 : 2));
        g.fillRoundedRectangle(cell, 3.0f);
        const int state = stepStates[i];
        // A positive state sets the opacity: 127 gives 1.0 and 64 about 0.73, while the 0.45 base
        // keeps low values visible. A negative state draws a small dot, and zero leaves the cell
        // empty.
        if (state > 0) {
            g.setColour(accent.withAlpha(0.45f + 0.55f * static_cast<float>(state) / 127.0f));
            g.fillRoundedRectangle(cell.reduced(1.0f), 3.0f);
        } else if (state < 0) {
            g.setColour(themeColour(6).withAlpha(0.6f));
            g.fillEllipse(juce::Rectangle<float>(4.0f, 4.0f).withCentre(cell.getCentre()));
        }
        g.setColour(gridOutlineColour().withAlpha(stepsEditable ? 1.0f : 0.4f));
        g.drawRoundedRectangle(cell, 3.0f, 1.0f);
    }
    if (stripLabel.isNotEmpty()) {
        // With steps beneath the label, a 72 percent veil in the row's background colour keeps the
        // text readable while they still show through.
        if (!stepStates.empty()) {
            g.setColour(themeColour(selected ? 10 : 1).withAlpha(0.72f));
            g.fillRect(stepArea);
        }
        g.setColour(themeColour(6));
        g.setFont(11.0f);
        g.drawText(stripLabel, stepArea.reduced(6, 0), juce::Justification::centredLeft, true);
    }
    g.setColour(gridOutlineColour());
    g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

} // namespace velmora::desktop
