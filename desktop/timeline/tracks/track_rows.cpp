/*
 * Implements the headers that stand beside the timeline's lanes: a track header with its mix
 * controls, a collapsible folder header and a take header. The list reuses them, so a sync call
 * points a header at a new track, folder or take, refreshes its texts and states, and installs
 * click handlers for that target. Each sync also stores an edit context from the shell, and later
 * presses, keys and drags are checked against it or hand it on, so that a header drawn for an
 * earlier state of the song does not act on the present one. Changes go through the shell; a
 * volume or pan drag is first previewed in the engine and then committed when it ends.
 */
#include "desktop/timeline/tracks/track_rows.h"

#include <algorithm>

#include "model/display_texts.h"
#include "model/song.h"
#include "theme/studio_look_and_feel.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Palette values carry no alpha, and juce::Colour would take a zero top byte as fully transparent.
// Setting it makes 0x102030 into 0xFF102030.
juce::Colour opaque(std::uint32_t rgb)
{
    return juce::Colour(0xFF000000u | rgb);
}

juce::Colour legibleOn(juce::Colour background)
{
    // The contrast function works on plain RGB in both directions, so the alpha byte is masked off
    // before the call and put back by opaque.
    return opaque(contrastingTextColour(themePaletteColour(6), background.getARGB() & 0xFFFFFFu));
}

// True when a lane for this target is in Read mode and has points. A lane in Read mode without
// points has nothing to follow, so the slider stays under manual control.
bool followsAutomation(const MixerChannelState& state, AutomationTarget target)
{
    return std::any_of(state.lanes.begin(), state.lanes.end(), [&](const MixerLaneSummary& lane) {
        return lane.target == target && lane.readMode == AutomationReadMode::Read && lane.hasPoints;
    });
}

// Both halves of a pair count: the track that was frozen and the audio track that stands in for
// it.
bool inFrozenPair(const Song& song, const std::string& trackId)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const FrozenTrackPair& pair) {
        return pair.sourceTrackId == trackId || pair.audioTrackId == trackId;
    });
}

// The first reason that applies wins. An armed track gets the arming text even if it is frozen or
// locked, and a track that is both frozen and locked is told to unfreeze first.
juce::String armTooltip(bool armedOrArmable, bool frozen, bool locked)
{
    if (armedOrArmable)
        return "Arm this track for the main Record button. Other armed tracks stay armed; arming alone does not "
               "record.";
    if (frozen)
        return "Unfreeze this track before recording.";
    if (locked)
        return "Unlock this track before recording.";
    return "Record on a named drum part or an editable instrument/audio track.";
}

// A button that reports every mouse event to the row instead of clicking by itself there.
void forwardMouse(juce::Component& child, juce::Component& row)
{
    // The child goes on handling its own mouse events; the row hears them as well, with the child
    // as the event component and positions in the child's coordinates. The second argument
    // includes components nested in the child.
    child.addMouseListener(&row, true);
}

} // namespace

// ---- TrackRow -------------------------------------------------------------------------

TrackRow::TrackRow(WorkspaceShell& shell_) : shell(shell_)
{
    for (juce::Component* c :
         {static_cast<juce::Component*>(&nameButton), static_cast<juce::Component*>(&instrumentButton),
          static_cast<juce::Component*>(&muteButton), static_cast<juce::Component*>(&soloButton),
          static_cast<juce::Component*>(&automationButton), static_cast<juce::Component*>(&armButton),
          static_cast<juce::Component*>(&inputButton), static_cast<juce::Component*>(&volumeSlider),
          static_cast<juce::Component*>(&panSlider), static_cast<juce::Component*>(&takesButton)})
        addAndMakeVisible(*c);
    forwardMouse(nameButton, *this);
    setWantsKeyboardFocus(true);
    getProperties().set("velmora.trackHeader", true);
    // These buttons refuse keyboard focus, so that after a click on one of them the keys do not go
    // to the button but can still reach the workspace through the row.
    for (juce::Button* b : {static_cast<juce::Button*>(&instrumentButton), static_cast<juce::Button*>(&muteButton),
                            static_cast<juce::Button*>(&soloButton), static_cast<juce::Button*>(&automationButton),
                            static_cast<juce::Button*>(&inputButton), static_cast<juce::Button*>(&takesButton)})
        b->setWantsKeyboardFocus(false);

    nameButton.getProperties().set("velmora.flat", true);
    nameButton.getProperties().set("velmora.left", true);
    instrumentButton.getProperties().set("velmora.icon", "chevron");
    muteButton.setButtonText("M");
    muteButton.setTooltip("Mute track");
    muteButton.getProperties().set("velmora.onRole", 12);
    soloButton.setButtonText("S");
    soloButton.setTooltip("Solo track");
    automationButton.setButtonText("A");
    automationButton.setTooltip("Show or hide automation on this track. Click the lane heading for its editor.");
    inputButton.setButtonText("Monitor: Auto");
    inputButton.setName("Track input and monitoring");
    armButton.setName("Record arm");

    // The new value comes from the song at the time of the click, not from the button's toggle
    // state: a muted track sends 0.0, an unmuted one 1.0. The id is copied so that it keeps its
    // value even if the row is synced to another track during the call.
    const auto mixToggle = [this](MixParameter parameter) {
        if (!shell.canEdit() || trackId.empty())
            return;
        const std::string id = trackId;
        shell.runGuarded([&] {
            const MixerChannelState state = mixerChannelState(shell.currentSong(), id);
            const bool on = parameter == MixParameter::Mute ? state.mute : state.solo;
            shell.mixerChangeMix(id, static_cast<int>(parameter), on ? 0.0 : 1.0);
        });
    };
    muteButton.onClick = [mixToggle] { mixToggle(MixParameter::Mute); };
    soloButton.onClick = [mixToggle] { mixToggle(MixParameter::Solo); };
    automationButton.onClick = [this] {
        if (trackIndex >= 0)
            shell.toggleTrackAutomationLane(trackIndex);
    };

    // Both sliders share the preview and finish handlers. Which of the two is being dragged is
    // known from gestureParameter, which the drag start handlers below set.
    for (auto* slider : {&volumeSlider, &panSlider}) {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->onValueChange = [this] { previewMixChange(); };
        slider->onDragEnd = [this] { finishMixGesture(); };
    }
    volumeSlider.setRange(0.0, 1.0, 0.001);
    volumeSlider.setTooltip("Track volume");
    volumeSlider.onDragStart = [this] { beginMixGesture(MixParameter::Gain); };
    volumeSlider.onMidiLearn = [this] { shell.showTrackMidiLearn(0, trackId, &volumeSlider); };
    panSlider.setRange(-1.0, 1.0, 0.01);
    panSlider.setTooltip("Track pan");
    panSlider.onDragStart = [this] { beginMixGesture(MixParameter::Pan); };
    panSlider.onMidiLearn = [this] { shell.showTrackMidiLearn(1, trackId, &panSlider); };

    // Until the first sync the name selects whatever index the row holds.
    nameButton.onClick = [this] {
        if (trackIndex < 0)
            return;
        shell.selectTrackAt(trackIndex);
        shell.setArrangementFocused();
        grabKeyboardFocus();
    };
    applyNameColours();
}

// A row can be deleted in the middle of a drag, for instance when the list rebuilds. Cancelling
// here sends the song's own mix to the engine, which would otherwise go on playing the preview.
TrackRow::~TrackRow()
{
    cancelMixGesture();
}

// Points the row at the track with this index and rebuilds what depends on it. The index must be
// valid, since at() throws otherwise; the list checks it, and the track's id, before calling.
void TrackRow::sync(int index)
{
    const Song& song = shell.currentSong();
    const Track& track = song.tracks.at(static_cast<std::size_t>(index));
    // This must come before trackId is overwritten, because the cancel restores the mix of the
    // track the row held until now. A sync for the same track with a current context leaves a
    // running drag alone.
    if (track.id != trackId || (gestureContext.has_value() && !shell.isEditCurrent(*gestureContext)))
        cancelMixGesture();
    rowContext = shell.beginTimelineEdit();
    trackIndex = index;
    trackId = track.id;

    const std::string id = trackId;
    const EditContext context = *rowContext;
    const std::uint64_t session = shell.documentSessionIdentity();
    // The handlers outlive this call and the row may be deleted before one runs; the safe pointer
    // then reads as null and the handler does nothing.
    juce::Component::SafePointer<TrackRow> self(this);
    // Context actions need the document as the sync saw it; session actions only the same project.
    // An action runs from its own copy: selecting a track syncs this row, which replaces the
    // handler that is running it.
    const auto contextAction = [self, context](std::function<void()> action) {
        return [self, context, action] {
            if (self != nullptr && self->shell.isEditCurrent(context)) {
                const auto run = action;
                run();
            }
        };
    };
    const auto sessionAction = [self, session](std::function<void()> action) {
        return [self, session, action] {
            if (self != nullptr && self->shell.documentSessionIdentity() == session) {
                const auto run = action;
                run();
            }
        };
    };
    const juce::String name = juce::String::fromUTF8(track.name.c_str());
    const juce::String kind = juce::String::fromUTF8(trackKindText(song, track).c_str());
    const bool canEdit = shell.canEdit();

    nameButton.setButtonText(name);
    nameButton.setTooltip(name + " | " + kind + " - right-click to add, import, rename, or delete a track");
    // The track is looked up by id at the time of the click, and the index found is the one
    // selected. If no track has the id, the click does nothing.
    nameButton.onClick = contextAction([this, id] {
        const auto& tracks = shell.currentSong().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].id == id) {
                shell.selectTrackAt(static_cast<int>(i));
                shell.setArrangementFocused();
                grabKeyboardFocus();
                return;
            }
    });

    const bool hasTakes = shell.trackHasTakes(id);
    const bool takesOpen = shell.takeLanesOpen(id);
    takesButton.setVisible(hasTakes);
    takesButton.setButtonText(takesOpen ? "-" : "+");
    takesButton.setName((takesOpen ? "Collapse takes: " : "Expand takes: ") + name);
    takesButton.setTooltip("Show recorded takes beneath their original track. Audition or use each retained pass.");
    // The state is set without notification, here and on the other toggles, because showing it
    // must not count as a click and run a handler.
    takesButton.setToggleState(takesOpen, juce::dontSendNotification);
    takesButton.onClick = contextAction([this, id, context] { shell.toggleTakeLanes(id, context); });

    // The instrument button is for tracks of kind 0 that neither share a kit nor belong to the
    // owner of one. The flag is kept because resized uses it to decide how much room the name
    // gets.
    instrumentShown = track.kind == 0 && !track.sharedKit && track.sharedKitOwnerId.empty();
    instrumentButton.setVisible(instrumentShown);
    instrumentButton.setEnabled(instrumentShown && canEdit);
    instrumentButton.setName("Change instrument: " + name);
    instrumentButton.setTooltip("Change instrument (now " + kind + ")");
    instrumentButton.onClick = sessionAction([this, id] { shell.showTrackInstrumentMenu(id, &instrumentButton); });

    const bool armed = shell.trackArmed(id);
    const bool frozen = inFrozenPair(song, id);
    // Locked tracks, either half of a frozen pair, shared kit tracks of kind 0 and pad output
    // tracks cannot be newly armed.
    const bool armable = !track.locked && !frozen && !(track.kind == 0 && track.sharedKit) && !track.padOutputTrack;
    armButton.setName("Record arm: " + name);
    armButton.setDescription(armed ? "Armed for the main Record button" : "Not armed");
    armButton.setTooltip(armTooltip(armed || armable, frozen, track.locked));
    armButton.setToggleState(armed, juce::dontSendNotification);
    // An armed track keeps its button enabled even if it has since become unarmable, for example
    // by being locked; otherwise it could not be disarmed here.
    armButton.setEnabled(canEdit && (armed || armable));
    armButton.onClick = sessionAction([this, id] { shell.runGuarded([&] { shell.toggleTrackArm(id); }); });

    inputButton.setButtonText(shell.trackInputSummary(id));
    inputButton.setName("Input and monitoring: " + name);
    // The dash between 1 and 16 is spelled as UTF-8 bytes, and the literal is split after it
    // because the digits of 16 would otherwise be read as part of the last hex escape.
    inputButton.setTooltip(
        track.kind == 1 ? "Choose an interface and physical input channels. Auto monitors when armed; On monitors "
                          "through track effects; Off still allows dry recording."
                        : juce::String::fromUTF8(
                            "Choose Auto, On or Off, a MIDI device and All or 1\xe2\x80\x93"
                            "16 incoming channels. Hardware MIDI works with the Live keyboard window closed."));
    inputButton.setEnabled(canEdit);
    inputButton.onClick = sessionAction([this, id] { shell.showTrackInputs(id, &inputButton); });

    muteButton.setToggleState(track.muted, juce::dontSendNotification);
    muteButton.setEnabled(!track.locked);
    soloButton.setToggleState(track.soloed, juce::dontSendNotification);
    soloButton.setEnabled(!track.locked);

    syncMixControls();
    applyNameColours();
    // Laid out again even though the size may be the same: the takes and instrument buttons can
    // have appeared or gone, which moves the edges of the name.
    resized();
    repaint();
}

// Brings the sliders in line with the song, or with the engine where automation drives them. With
// restoreEngine set it also sends the song's mix to the engine, which ends a dropped preview.
void TrackRow::syncMixControls(bool restoreEngine)
{
    if (trackId.empty())
        return;
    const Song& song = shell.currentSong();
    const Track* track = nullptr;
    // Searched by id rather than by trackIndex, since a cancel from sync runs while the row still
    // holds its old index, and the tracks may have moved. If the track is gone, the controls and
    // the engine are left as they are.
    for (const auto& candidate : song.tracks)
        if (candidate.id == trackId)
            track = &candidate;
    if (track == nullptr)
        return;
    MixerChannelState state;
    // A channel state that cannot be read leaves the controls as they were; the exception must not
    // escape, as this also runs from the destructor.
    try {
        state = mixerChannelState(song, trackId);
    } catch (const std::exception&) {
        return;
    }
    const bool volumeAutomated = followsAutomation(state, AutomationTarget::Volume);
    const bool panAutomated = followsAutomation(state, AutomationTarget::Pan);
    volumeSlider.setEnabled(!track->locked && !volumeAutomated);
    volumeSlider.setTooltip(volumeAutomated ? "Volume follows Read automation. Turn the lane off to adjust it manually."
                                            : "Track volume");
    panSlider.setEnabled(!track->locked && !panAutomated);
    panSlider.setTooltip(panAutomated ? "Pan follows Read automation. Turn the lane off to adjust it manually."
                                      : "Track pan");
    // During a drag the slider values belong to the user, so a refresh updates only the enabled
    // states and tooltips above. Code that ends a gesture must therefore clear gestureMix before
    // calling this, or neither the values nor the engine would be restored.
    if (gestureMix.has_value())
        return;
    // An automated slider shows what the engine is playing, gain first and pan second. Without an
    // engine value it falls back to the value stored in the song.
    const auto engine = shell.engineTrackMix(trackId);
    volumeSlider.setValue(volumeAutomated && engine ? engine->first : track->gain, juce::dontSendNotification);
    panSlider.setValue(panAutomated && engine ? engine->second : track->pan, juce::dontSendNotification);
    // The engine plays the song's mix again once a preview is dropped.
    if (restoreEngine)
        shell.previewTrackMix(trackId, track->gain, track->pan, track->muted, track->soloed);
}

// Records the mix and the edit context as they are before the drag; the preview and the commit
// both build on them. If reading the mix throws, no field is changed, and without a captured mix
// the later handlers do nothing.
void TrackRow::beginMixGesture(MixParameter parameter)
{
    if (!shell.canEdit() || trackId.empty())
        return;
    shell.runGuarded([&] {
        gestureMix = mixerChannelState(shell.currentSong(), trackId);
        gestureContext = shell.beginTimelineEdit();
        gestureParameter = parameter;
    });
}

void TrackRow::previewMixChange()
{
    if (!gestureMix.has_value())
        return;
    if (shell.canEdit() && gestureContext.has_value() && shell.isEditCurrent(*gestureContext)) {
        // Just the dragged value comes from its slider, the rest from the captured mix. Dragging
        // pan to -0.5 with a captured gain of 0.8 previews 0.8 and -0.5. The song itself is not
        // changed here.
        const bool pan = gestureParameter == MixParameter::Pan;
        shell.previewTrackMix(trackId, pan ? gestureMix->gain : static_cast<float>(volumeSlider.getValue()),
                              pan ? static_cast<float>(panSlider.getValue()) : gestureMix->pan, gestureMix->mute,
                              gestureMix->solo);
        return;
    }
    // The song changed under the drag or can no longer be edited, so the gesture is given up.
    // Further movement of the same drag then stops at the first check, and its end commits
    // nothing.
    gestureMix.reset();
    gestureContext.reset();
    syncMixControls(true);
}

void TrackRow::finishMixGesture()
{
    if (!gestureMix.has_value() || !gestureContext.has_value())
        return;
    // Both fields are emptied before the commit, so that a sync caused by it finds no gesture to
    // cancel and is free to set the sliders.
    const MixerChannelState captured = *std::exchange(gestureMix, std::nullopt);
    const EditContext context = *std::exchange(gestureContext, std::nullopt);
    const MixParameter parameter = gestureParameter;
    // Read before the commit, because a sync during it may move the slider.
    const double value = parameter == MixParameter::Pan ? panSlider.getValue() : volumeSlider.getValue();
    // The commit may lead to this row being deleted. From here on the row is reached through the
    // safe pointer and the shell through a local reference, so that the final refresh does not
    // need the row.
    juce::Component::SafePointer<TrackRow> self(this);
    WorkspaceShell& host = shell;
    host.runGuarded([&] { host.commitTrackMix(captured, parameter, value, context); });
    if (self != nullptr)
        self->syncMixControls();
    host.refresh();
}

// Drops the gesture without committing it. With no gesture running it does nothing, so sync and
// the destructor can call it at any time.
void TrackRow::cancelMixGesture()
{
    if (!gestureMix.has_value())
        return;
    gestureMix.reset();
    gestureContext.reset();
    syncMixControls(true);
}

void TrackRow::applyNameColours()
{
    // Without the first test, a row whose index is still negative would look selected whenever the
    // selection holds the same negative value. The colours match those in paint, so that the name
    // blends into the row.
    const bool selected = trackIndex >= 0 && trackIndex == shell.selection().selectedTrackIndex;
    const juce::Colour background = themeColour(selected ? 10 : 1);
    nameButton.setColour(juce::TextButton::buttonColourId, background);
    nameButton.setColour(juce::TextButton::textColourOffId, legibleOn(background));
}

void TrackRow::resized()
{
    // The upper line is laid out from the right edge inwards and the name takes what is left. With
    // a width of 240, takes and an instrument button, the name starts at 26 and is 136 - 26 - 2 =
    // 108 wide; without the instrument button it gains 20.
    const int w = getWidth();
    takesButton.setBounds(8, 4, 16, 16);
    automationButton.setBounds(w - 22, 4, 18, 16);
    soloButton.setBounds(w - 42, 4, 18, 16);
    muteButton.setBounds(w - 62, 4, 18, 16);
    armButton.setBounds(w - 82, 4, 18, 16);
    if (instrumentShown)
        instrumentButton.setBounds(w - 102, 4, 18, 16);
    const int x = takesButton.isVisible() ? 26 : 6;
    const int r = instrumentShown ? w - 104 : w - 84;
    nameButton.setBounds(x, 3, std::max(20, r - x - 2), 18);
    inputButton.setBounds(w - 54, 24, 50, 16);
    // The sliders share the space left of the input button. With a width of 240, e is 87: volume
    // spans 30 to 93, pan 117 to 180, and the input button starts at 186. The gaps before the
    // sliders hold the labels that paint draws.
    const int e = (w - 66) / 2;
    volumeSlider.setBounds(30, 24, std::max(16, e - 24), 16);
    panSlider.setBounds(e + 30, 24, std::max(16, w - e - 90), 16);
}

void TrackRow::paint(juce::Graphics& g)
{
    const Song& song = shell.currentSong();
    // A repaint can come when the song has fewer tracks than at the last sync, so the index is
    // checked again before use.
    if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()))
        return;
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    const bool selected = trackIndex == shell.selection().selectedTrackIndex;
    const juce::Colour background = themeColour(selected ? 10 : 1);
    g.fillAll(background);
    g.setColour(trackColour(trackIndex).withAlpha(track.muted ? 0.45f : 1.0f));
    g.fillRect(0, 1, 3, getHeight() - 2);
    if (selected) {
        g.setColour(themeColour(11).withAlpha(0.55f));
        g.drawRect(3, 0, std::max(0, getWidth() - 3), getHeight(), 1);
    }
    g.setColour(legibleOn(background).withAlpha(0.8f));
    g.setFont(juce::Font(9.0f, juce::Font::bold));
    g.drawText("VOL", volumeSlider.getX() - 22, 24, 22, 16, juce::Justification::centredLeft, true);
    g.drawText("PAN", panSlider.getX() - 22, 24, 22, 16, juce::Justification::centredLeft, true);
    g.setColour(gridOutlineColour());
    g.drawHorizontalLine(getHeight() - 1, 0.0f, static_cast<float>(getWidth()));
}

bool TrackRow::onResizeEdge(const juce::MouseEvent& event) const
{
    // The resize edge is the lowest five pixels: in a row 44 high, y from 39 on. Events forwarded
    // from the name button are excluded, since their y is measured in the button and not in the
    // row.
    return shell.canEdit() && event.eventComponent == this && event.y >= getHeight() - 5;
}

int TrackRow::rowNumber() const
{
    // The list numbers only the wrappers it puts around its rows, not the components the
    // model made; so ask which row in view holds this one.
    auto* list = findParentComponentOfClass<juce::ListBox>();
    if (list == nullptr)
        return -1;
    const auto centre = list->getLocalPoint(this, juce::Point<int>(getWidth() / 2, getHeight() / 2));
    const int row = list->getRowContainingPosition(centre.x, centre.y);
    // The row found under the centre counts only if the list shows this very component there;
    // otherwise the result is -1.
    return row >= 0 && list->getComponentForRowNumber(row) == this ? row : -1;
}

void TrackRow::mouseMove(const juce::MouseEvent& event)
{
    setMouseCursor(onResizeEdge(event) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void TrackRow::mouseExit(const juce::MouseEvent&)
{
    // While the height is being dragged the pointer often leaves the row, and the resize cursor
    // has to stay.
    if (!resizingHeight)
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void TrackRow::mouseDown(const juce::MouseEvent& event)
{
    // With an outdated context trackIndex may stand for another track, so the press is ignored
    // until the next sync.
    if (!shell.canEdit() || !rowContext.has_value() || !shell.isEditCurrent(*rowContext))
        return;
    if (!event.mods.isPopupMenu() && onResizeEdge(event)) {
        // A press on the edge starts a height drag and leaves the selection as it is. The flag
        // ties the following drag and release to this press.
        resizingHeight = true;
        shell.beginRowResize(rowNumber(), event.getScreenY());
        return;
    }
    // Presses on the name arrive here too: the button's own click selects as well.
    const bool menu = event.mods.isPopupMenu();
    // The menu call names no track, so the selection has to be made before it.
    shell.selectTrackAt(trackIndex);
    if (menu)
        shell.showTrackHeaderMenu();
}

void TrackRow::mouseDrag(const juce::MouseEvent& event)
{
    if (resizingHeight)
        shell.updateTrackHeightDrag(event.getScreenY());
}

void TrackRow::mouseUp(const juce::MouseEvent&)
{
    // Clears the flag and tests it in one step, so that a release after an ordinary press does not
    // end a height drag that was not begun here.
    if (!std::exchange(resizingHeight, false))
        return;
    shell.endTrackHeightDrag();
}

void TrackRow::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!onResizeEdge(event))
        return;
    shell.endTrackHeightDrag();
    shell.resetTrackHeight();
}

bool TrackRow::keyPressed(const juce::KeyPress& key)
{
    return shell.forwardKeyToWorkspace(key);
}

// ---- FolderDisclosure -----------------------------------------------------------------

namespace {

// Presents the folder button to assistive tools as a tree item that can be expanded, instead of a
// plain toggle button. It refers to the button, which as a component owns its handler.
class DisclosureHandler final : public juce::AccessibilityHandler {
public:
    explicit DisclosureHandler(FolderDisclosure& button_)
        : juce::AccessibilityHandler(button_, juce::AccessibilityRole::treeItem,
                                     juce::AccessibilityActions()
                                         .addAction(juce::AccessibilityActionType::press, [this] { press(); })
                                         .addAction(juce::AccessibilityActionType::toggle, [this] { press(); })),
          button(button_)
    {}
    juce::String getHelp() const override { return button.getTooltip(); }
    juce::AccessibleState getCurrentState() const override
    {
        // The expanded state is read from the toggle state, which the folder row's sync sets; a
        // collapsed folder is still reported as expandable.
        auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return button.getToggleState() ? state.withExpanded() : state;
    }

private:
    // Runs the same handler as a click. A disabled button ignores it, as it would ignore the
    // mouse.
    void press()
    {
        if (button.isEnabled() && button.onClick)
            button.onClick();
    }
    FolderDisclosure& button;
};

} // namespace

FolderDisclosure::FolderDisclosure()
{
    setButtonText("-");
    // A click does not flip the button by itself. Its state changes when the row is synced, so it
    // shows the folder as it is even if the toggle was not carried out.
    setClickingTogglesState(false);
}

std::unique_ptr<juce::AccessibilityHandler> FolderDisclosure::createAccessibilityHandler()
{
    return std::make_unique<DisclosureHandler>(*this);
}

// ---- FolderRow ------------------------------------------------------------------------

FolderRow::FolderRow(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Track folder");
    setWantsKeyboardFocus(true);
    addAndMakeVisible(disclosure);
    addAndMakeVisible(nameButton);
    // The row takes the name's presses itself, so that a drag of it moves the folder and
    // only a press without a drag opens the menu; keyboard and accessibility still click it.
    nameButton.setInterceptsMouseClicks(false, false);
}

void FolderRow::sync(const RecordingTimelineRow& record)
{
    // When the list reuses the row for another folder, a drag begun on the old one must not move
    // the new one. A sync for the same folder leaves the drag running; mouseUp still checks the
    // context captured at the press.
    if (record.folderId != folderId) {
        dragging = false;
        dragContext.reset();
    }
    folderId = record.folderId;
    depth = record.depth;
    rowContext = shell.beginTimelineEdit();
    const FolderTreePointer folders = shell.trackFolders();
    // A folder is expanded unless its id is in the collapsed set. Without a folder tree it counts
    // as collapsed.
    expanded = folders != nullptr && folders->collapsed.count(folderId) == 0;

    const juce::String label = juce::String::fromUTF8(record.label.c_str());
    const std::string id = folderId;
    const EditContext context = *rowContext;
    juce::Component::SafePointer<FolderRow> self(this);
    disclosure.setButtonText(expanded ? "-" : "+");
    disclosure.setToggleState(expanded, juce::dontSendNotification);
    disclosure.setName(label + " folder");
    disclosure.setDescription(expanded ? "Expanded" : "Collapsed");
    disclosure.setTooltip(
        "Show or hide this folder's tracks and takes. Sound and recording arm states stay unchanged.");
    disclosure.onClick = [self, id, context] {
        if (self != nullptr)
            self->shell.toggleTrackFolder(id, context);
    };
    nameButton.setButtonText(label);
    nameButton.setName("Folder: " + label);
    nameButton.setTooltip("Folder commands. Drag to reorder; drag onto a folder to move inside. Shift-drag places it "
                          "before or after the target.");
    // Unlike the disclosure, which hands its context to the shell along with the toggle, the menu
    // call takes no context, so it is checked here. A running drag keeps the menu shut.
    nameButton.onClick = [self, id, context] {
        if (self != nullptr && !self->dragging && self->shell.isEditCurrent(context))
            self->shell.showTrackFolderMenu(id);
    };
    const bool canEdit = shell.canEdit();
    disclosure.setEnabled(canEdit);
    nameButton.setEnabled(canEdit);
    resized();
    repaint();
}

void FolderRow::resized()
{
    // Each piece is cut from the left and limited to the width that remains, so a narrow row gives
    // empty pieces and not negative ones. At width 200 and depth 2, the indent is 20, the
    // disclosure starts at 24, and the name starts at 51 with a width of 145. The indent stops
    // growing at 40, from depth 4 on.
    auto area = getLocalBounds();
    area = juce::Rectangle<int>(area.getX() + 4, area.getY() + 8, std::max(0, area.getWidth() - 8),
                                std::max(0, area.getHeight() - 16));
    area.removeFromLeft(std::min(std::min(depth * 10, 40), area.getWidth()));
    disclosure.setBounds(area.removeFromLeft(std::min(24, area.getWidth())));
    area.removeFromLeft(std::min(3, area.getWidth()));
    nameButton.setBounds(area);
}

void FolderRow::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(2));
    g.setColour(gridOutlineColour());
    g.drawHorizontalLine(getHeight() - 1, 0.0f, static_cast<float>(getWidth()));
}

// Needs a stored rowContext, as it is dereferenced without a test; keyPressed checks it first.
void FolderRow::toggle()
{
    shell.toggleTrackFolder(folderId, *rowContext);
}

bool FolderRow::keyPressed(const juce::KeyPress& key)
{
    if (!rowContext.has_value() || !shell.isEditCurrent(*rowContext))
        return false;
    const int code = key.getKeyCode();
    // Left collapses and Right expands. Both count as handled even when the folder is already in
    // that state, so that the key does not travel on to the list.
    if (code == juce::KeyPress::leftKey) {
        if (expanded)
            toggle();
        return true;
    }
    if (code == juce::KeyPress::rightKey) {
        if (!expanded)
            toggle();
        return true;
    }
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey) {
        toggle();
        return true;
    }
    if (code == juce::KeyPress::F2Key || (code == juce::KeyPress::F10Key && key.getModifiers().isShiftDown())) {
        shell.showTrackFolderMenu(folderId);
        return true;
    }
    return shell.forwardKeyToWorkspace(key);
}

void FolderRow::mouseDown(const juce::MouseEvent& event)
{
    // Leftovers of an earlier press are cleared before the checks, so that a refused press cannot
    // be continued as a drag.
    dragging = false;
    dragContext.reset();
    if (!shell.canEdit() || !rowContext.has_value() || !shell.isEditCurrent(*rowContext))
        return;
    grabKeyboardFocus();
    if (event.mods.isPopupMenu()) {
        shell.showTrackFolderMenu(folderId);
        return;
    }
    // A stored dragContext marks a plain press that may become a drag or a click. It is not set
    // for a menu press, so the release after one does nothing more.
    dragContext = rowContext;
}

void FolderRow::mouseDrag(const juce::MouseEvent& event)
{
    // The pointer has to move more than 5 pixels, so a slightly shaky click still opens the menu.
    // Once the drag has begun it stays one, even if the pointer comes back.
    if (dragContext.has_value() && shell.canEdit() && shell.isEditCurrent(*dragContext)
        && event.getDistanceFromDragStart() > 5) {
        dragging = true;
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    }
}

void FolderRow::mouseUp(const juce::MouseEvent& event)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
    // A press released without a drag is a click. It is passed on when it went down on the name,
    // which does not receive the mouse itself; elsewhere in the row it does nothing.
    if (!dragging && dragContext.has_value()) {
        dragContext.reset();
        if (nameButton.getBounds().contains(event.getMouseDownPosition()) && nameButton.isEnabled()
            && nameButton.onClick)
            nameButton.onClick();
        return;
    }
    if (!dragging || !dragContext.has_value())
        return;
    // The drop uses the context from the press, not the one of a later sync: if the song changed
    // during the drag, the checks below abandon the move.
    const EditContext context = *std::exchange(dragContext, std::nullopt);
    auto* list = findParentComponentOfClass<juce::ListBox>();
    if (list == nullptr || !shell.canEdit() || !shell.isEditCurrent(context))
        return;
    // The release is reported in this row's coordinates even when the pointer is over another row,
    // so it is converted to the list's before the target is looked up.
    const auto at = list->getLocalPoint(event.eventComponent, event.getPosition());
    const int row = list->getRowContainingPosition(at.x, at.y);
    auto* target = list->getComponentForRowNumber(row);
    FolderDrop drop;
    drop.folderId = folderId;
    // A folder takes the dragged folder inside unless Shift is held; a track is a place to drop
    // before or after. Take rows and the space without a row match neither cast, and the drop is
    // ignored.
    if (auto* folder = dynamic_cast<FolderRow*>(target)) {
        drop.targetFolderId = folder->folderId;
        drop.inside = !event.mods.isShiftDown();
    } else if (auto* track = dynamic_cast<TrackRow*>(target)) {
        drop.targetTrackId = track->shownTrackId();
    } else {
        return;
    }
    const auto local = target->getLocalPoint(list, at);
    // The lower half of the target means after it: in a row 44 high, y 21 is before and y 22 is
    // after.
    drop.after = local.y >= target->getHeight() / 2;
    shell.runGuarded([&] { shell.moveFolder(drop, context); });
}

// ---- TakeRow --------------------------------------------------------------------------

TakeRow::TakeRow(WorkspaceShell& shell_) : shell(shell_)
{
    addAndMakeVisible(takeButton);
}

void TakeRow::sync(const RecordingTimelineRow& record, const std::string& selectedTakeKey)
{
    // The record is copied because paint needs its track index later, when the timeline may have
    // rebuilt its own rows.
    row = record;
    rowContext = shell.beginTimelineEdit();
    const Song& song = shell.currentSong();
    const juce::String label = juce::String::fromUTF8(record.label.c_str());
    const juce::String trackName = record.trackIndex >= 0 && record.trackIndex < static_cast<int>(song.tracks.size())
        ? juce::String::fromUTF8(song.tracks[static_cast<std::size_t>(record.trackIndex)].name.c_str())
        : juce::String();
    takeButton.setButtonText(label);
    takeButton.setName(label + " on " + trackName);
    takeButton.setTooltip(
        record.recordingPass
            ? "This pass is being recorded. It becomes available after the completed take is retained."
            : "Select this take. Space auditions, Enter applies; drag a phrase in the lane to use part "
              "of it.");
    // A pass still being recorded is shown but cannot be clicked, and below it does not count as
    // selected even if its lane matches the selected key.
    takeButton.setEnabled(!record.recordingPass && shell.canEdit());
    const bool selected = !record.recordingPass && record.laneId == selectedTakeKey;
    takeButton.setToggleState(selected, juce::dontSendNotification);
    const std::string lane = record.laneId;
    const EditContext context = *rowContext;
    juce::Component::SafePointer<TakeRow> self(this);
    // The handler carries the lane and the context of this sync and hands both to the shell, so a
    // click refers to the take as it was shown, whatever the row holds by then.
    takeButton.onClick = [self, lane, context] {
        if (self != nullptr)
            self->shell.selectTake(lane, context);
    };
    resized();
    repaint();
}

void TakeRow::resized()
{
    takeButton.setBounds(getLocalBounds().reduced(5, 4));
}

void TakeRow::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(1));
    g.setColour(trackColour(row.trackIndex));
    g.fillRect(0, 0, 2, getHeight() - 1);
}

} // namespace velmora::desktop
