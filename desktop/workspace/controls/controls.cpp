// The workspace's toolbar, transport row, timeline toolbars, piano-roll header and
// keyboard panel: each control's text, tooltip and the command it runs.

#include "desktop/workspace/controls/controls.h"

#include <cmath>
#include <stdexcept>

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/painting/keyboard_redraw_timer.h"
#include "desktop/shell/rules/tool_tables.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/scales.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Wires every toolbar, timeline, piano-roll and keyboard-panel control to the workspace.
// buildControls creates the controls, sets texts, ranges and change actions, then chooses starting
// values and adds the children, in that order, so a starting value can run its action and fill the
// matching state. The actions read controls again through the workspace and either change view
// state and lay out anew, or start an edit of the song. Item ids begin at 1 and are turned into
// indexes or lengths by the rules behind the choosers, so the order of the items matters.
void addItems(juce::ComboBox& box, const juce::StringArray& items)
{
    box.addItemList(items, 1);
}

// Joins a row of buttons so that it looks like one piece. The first button connects only on its
// right, the last only on its left, and those between on both sides; a single button stays
// unconnected.
template <std::size_t N>
void segment(const std::array<juce::Button*, N>& buttons)
{
    for (std::size_t i = 0; i < N; ++i) {
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (i + 1 < N)
            edges |= juce::Button::ConnectedOnRight;
        buttons[i]->setConnectedEdges(edges);
    }
}

// Builds "label (shortcut) — description" from the tool table, so the tooltip follows the table's
// shortcuts. The table's "Option-drag" is shown as "Alt-drag". A tool without a row gives an empty
// tooltip.
juce::String timelineToolTip(TimelineTool tool)
{
    for (const auto& row : timelineToolTable()) {
        if (row.tool != tool)
            continue;
        juce::String tip = juce::String::fromUTF8(row.label) + " (" + juce::String(toolShortcutText(row))
            + juce::String::fromUTF8(") \xe2\x80\x94 ")
            + juce::String::fromUTF8(row.description).replace("Option-drag", "Alt-drag");
        if (tool == TimelineTool::fade)
            tip << " Hold Alt for fine fade adjustment.";
        return tip;
    }
    return {};
}

juce::String pianoToolTip(int tool)
{
    for (const auto& row : pianoRollToolTable()) {
        if (row.tool != tool)
            continue;
        // The key text is the digit, followed by the capital letter if the row has one: digit 2
        // with letter d would read "2 / D". A letter of 0 means that there is none.
        juce::String keys = juce::String::fromUTF8(row.digit);
        if (row.letter != 0)
            keys << " / " << juce::String::charToString(static_cast<juce::juce_wchar>(std::toupper(row.letter)));
        return juce::String::fromUTF8(row.label) + " (" + keys + juce::String::fromUTF8(") \xe2\x80\x94 ")
            + juce::String::fromUTF8(row.description);
    }
    return {};
}

void toolButton(juce::TextButton& button, int radioGroup)
{
    // Clicking lights the button, and the radio group puts out the others with the same number.
    // Without the focus grab, a click leaves the keyboard focus, and so the shortcuts, with the
    // view the user works in.
    button.setClickingTogglesState(true);
    button.setRadioGroupId(radioGroup);
    button.setMouseClickGrabsKeyboardFocus(false);
}

void horizontal(juce::Slider& slider, double low, double high, double step)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setRange(low, high, step);
}

} // namespace

// Maps the chooser's items 1, 2 and 3 to the curve values 0, 1 and 2. With nothing chosen the
// result is 0, Step.
int Workspace::curveChoice() const
{
    const int id = controls->curveChooser.getSelectedId();
    return id == 2 || id == 3 ? id - 1 : 0;
}

// The on-screen keyboard keeps a reference to the given state, which must therefore outlive these
// controls.
WorkspaceControls::WorkspaceControls(juce::MidiKeyboardState& notes)
    : onScreenKeyboard(notes, juce::MidiKeyboardComponent::horizontalKeyboard)
{}

void Workspace::buildControls()
{
    controls = std::make_unique<WorkspaceControls>(keyboardState);
    auto& c = *controls;
    // Wraps an action so that whatever it throws is handled by runGuarded instead of escaping into
    // the framework's click handling. The action is moved into the returned lambda and lives as
    // long as the button's handler.
    auto guarded = [this](std::function<void()> action) {
        return [this, action = std::move(action)] { runGuarded(action); };
    };

    c.homeButton.setTooltip("Home: templates, open a project, and audio / MIDI configuration");
    c.homeButton.onClick = [this] { showStartPage(!isStartPageShowing()); };

    // First block.
    c.newProjectButton.onClick = [this] { showNewProjectMenu(); };
    c.openButton.onClick = [this] { openProjectDialog(); };
    c.saveButton.onClick = [this] { save(false, {}); };
    c.exportButton.getProperties().set("velmora.primary", true);
    c.exportButton.onClick = [this] { showMenuFor(createExportMenu(0), &controls->exportButton); };
    const char* panelNames[8] = {"Piano", "Sound", "Mixer", "Audio", "Steps", "Automation", "Routing", "Rack"};
    std::array<juce::Button*, 8> panelGroup{};
    // The eight buttons form one radio group. The index plus one is the panel number passed to
    // setActivePanel, so the order of the names must match the panel numbers.
    for (int i = 0; i < 8; ++i) {
        auto& button = c.panelButtons[static_cast<std::size_t>(i)];
        button.setButtonText(panelNames[i]);
        button.setClickingTogglesState(true);
        button.setRadioGroupId(77);
        // The palette colour gets a full alpha byte here, since a colour with alpha 0 would be
        // invisible.
        button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff000000u | themePaletteColour(8)));
        button.onClick = [this, i] { setActivePanel(i + 1); };
        panelGroup[static_cast<std::size_t>(i)] = &button;
    }
    segment(panelGroup);
    c.quantizeButton.setTooltip("Move note starts to the snap grid. Acts on the selected notes, or the whole "
                                "pattern when none are selected.");
    c.quantizeButton.onClick = [this] { quantizePianoNotes(0); };
    c.patternMenuButton.onClick = [this] { showPatternMenu(); };
    c.tempoDialogButton.onClick = [this] { showTempoMenu(); };
    c.markerMenuButton.onClick = [this] { showMarkerMenu(); };
    c.clipDuplicateButton.setTooltip("Duplicate selected clips after their end (Ctrl+B or Ctrl+D)");
    c.clipDuplicateButton.onClick = [this] {
        // Both duplicate buttons send the same command, and this flag tells it whether clips or
        // notes are meant. It has to be set before the command runs.
        clipEditTarget = true;
        performEditCommand(2010);
        // The focus moves to the view that was edited, so the next keyboard command goes there. A
        // hidden view can't take the focus and is skipped.
        if (timeline->isShowing())
            timeline->grabKeyboardFocus();
    };
    c.noteDuplicateButton.setTooltip("Duplicate selected notes after their end (Ctrl+B or Ctrl+D)");
    c.noteDuplicateButton.onClick = [this] {
        // The same command as above, now aimed at the notes of the piano roll.
        clipEditTarget = false;
        performEditCommand(2010);
        if (pianoRoll->isShowing())
            pianoRoll->grabKeyboardFocus();
    };
    c.clipChooser.onChange = [this] {
        // The item id is the clip's position in the track plus one, as refreshControls writes it.
        // The range check covers an empty chooser, whose id is 0, and a track that has fewer clips
        // than the list showed.
        const Track* track = selectedTrack();
        const int id = controls->clipChooser.getSelectedId();
        if (track == nullptr || id < 1 || id > static_cast<int>(track->midiClips.size()))
            return;
        selected.primaryClipId = track->midiClips[static_cast<std::size_t>(id - 1)].id;
        selected.selectedClipIds = {selected.primaryClipId};
        // The chosen clip decides what pattern playback should play, so the engine is updated only
        // in that mode.
        if (patternPlayback)
            runGuarded([this] { updateEngine(); });
        refresh();
    };
    const juce::StringArray snaps{"1/4 snap", "1/8 snap", "1/16 snap", "1/32 snap"};
    addItems(c.snapChooser, snaps);
    // This chooser owns the snap setting. It copies its id to the timeline's chooser without
    // notification; with one, the two would call each other. The piano roll must already exist,
    // because the starting selection at the end of buildControls runs this action.
    c.snapChooser.onChange = [this] {
        const int id = controls->snapChooser.getSelectedId();
        toolState.snapTicks = snapTicksForChoice(id);
        controls->timelineSnapChooser.setSelectedId(id, juce::dontSendNotification);
        pianoRoll->repaint(); // its grid follows the snap
    };
    addItems(c.toolChooser, {"Select / move", "Trim", "Fade", "Split", "Erase"});
    c.toolChooser.onChange = [this] {
        // The items follow the numbers 1 to 5 of the timeline tools. The limit turns an empty
        // selection, id 0, into tool 1.
        toolState.timelineTool = static_cast<TimelineTool>(juce::jlimit(1, 5, controls->toolChooser.getSelectedId()));
    };
    horizontal(c.velocitySlider, 1, 127, 1);
    c.velocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 40, 22);
    c.velocitySlider.setTooltip("Velocity of new notes and drum hits");
    c.velocitySlider.onValueChange = [this] {
        toolState.newNoteVelocity = static_cast<int>(controls->velocitySlider.getValue());
    };
    c.timelineLayoutButton.setTooltip("Timeline with the Piano roll (Ctrl+1)");
    c.beatMakingButton.setTooltip("Beat Making: timeline with Steps (Ctrl+5)");
    c.panelsButton.setTooltip("Show, hide, float or dock panels (Ctrl+\\)");
    c.rackButton.setTooltip("Rack: every track with level, pan, mute, solo, instrument and clickable drum steps "
                            "(Ctrl+R)");
    c.rackButton.onClick = [this] { toggleRackPanel(); };
    // The button shows no text, so the title supplies the name that screen readers announce.
    c.undoButton.setButtonText({});
    c.undoButton.setTitle("Undo");
    c.undoButton.getProperties().set("velmora.icon", "undo");
    c.undoButton.setTooltip("Undo (Ctrl+Z)");
    c.undoButton.onClick = [this] { applyHistory(false); };
    c.redoButton.setButtonText({});
    c.redoButton.setTitle("Redo");
    c.redoButton.getProperties().set("velmora.icon", "redo");
    c.redoButton.setTooltip("Redo (Ctrl+Y or Ctrl+Shift+Z)");
    c.redoButton.onClick = [this] { applyHistory(true); };
    const char* transportTexts[4] = {"|<", "<<", ">>", ">|"};
    const char* transportTips[4] = {"Go to start", "Back one bar", "Forward one bar", "Go to end"};
    // The index is also the argument of seekTransport: 0 start, 1 back, 2 forward, 3 end.
    // Reordering the texts would swap what the buttons do.
    for (int i = 0; i < 4; ++i) {
        auto& button = c.transportButtons[static_cast<std::size_t>(i)];
        button.setButtonText(transportTexts[i]);
        button.setTooltip(transportTips[i]);
        button.onClick = [this, i] {
            // The edit check comes first, so a click while editing is blocked neither seeks nor
            // prepares the audio engine.
            if (canEdit())
                runGuarded([this, i] { seekTransport(i); });
        };
    }
    c.makeUniqueButton.onClick = [this] {
        const Track* track = selectedTrack();
        if (track != nullptr && track->kind == 0)
            makeSelectedClipUnique();
    };
    c.extendButton.setTooltip("Add eight playable bars to the song. Empty workspace beyond Song end does not change "
                              "the saved or exported length.");
    c.extendButton.onClick = [this] {
        if (!canEdit())
            return;
        edit([](Song& song) {
            // Both length values are set together so that they agree: a song of 16 bars gets 24 in
            // arrangementBars and the tick of bar 24 as its explicit length. The song itself works
            // out that tick.
            const std::int32_t bars = song.barCount() + 8;
            song.arrangementBars = bars;
            song.explicitLengthTicks = song.tickAtBar(bars);
        });
    };
    c.linkedPatternLabel.setFont(juce::Font(11.0f, juce::Font::bold));
    c.linkedPatternLabel.setJustificationType(juce::Justification::centred);
    // The Move tool shares group 91 with the five arrangement tools set up further down, and Paint
    // shares group 92 with the piano tools, so one tool per view is lit.
    toolButton(c.moveToolButton, 91);
    c.moveToolButton.setTooltip(timelineToolTip(TimelineTool::move));
    c.moveToolButton.onClick = [this] { selectTool(6); };
    toolButton(c.paintToolButton, 92);
    c.paintToolButton.setTooltip(pianoToolTip(6));
    c.paintToolButton.onClick = [this] { setNoteTool(6); };
    c.pianoToolsButton.onClick = [this] { showPianoToolsMenu(false); };
    c.tempoToolsButton.onClick = [this] { showTempoTools(); };
    // The millisecond counter is scaled to seconds, the unit in which tap measures its pauses and
    // intervals.
    c.tapButton.onClick = [this] { tapTempoAt(juce::Time::getMillisecondCounterHiRes() * 0.001); };
    c.tempoGraphButton.onClick = [this] {
        // The flag is changed before resized, because the layout has to see the new state to make
        // or remove room for the graph.
        tempoGraphVisible = !tempoGraphVisible;
        controls->tempoGraphButton.setToggleState(tempoGraphVisible, juce::dontSendNotification);
        resized();
    };
    c.keyHighlightToggle.setToggleState(true, juce::dontSendNotification);
    c.keyHighlightToggle.onClick = [this] {
        pianoRoll->repaint();
        repaintPianoKeys();
    };
    // The box can be typed into as well as opened. Both ways end in the same change action, which
    // reads the text rather than the item id, so a typed 97.5 works like a listed 120.
    c.tempoChooser.setEditableText(true);
    addItems(c.tempoChooser,
             {"60", "70", "80", "90", "100", "110", "120", "124", "128", "130", "140", "150", "160", "170", "180"});
    c.tempoChooser.setTooltip("Tempo from 4 to 1000 BPM. Fixed changes the whole song; Tempo Map edits the playhead.");
    // A text that is not a valid tempo makes applyTypedTempo throw; runGuarded handles that, and
    // the tempo stays as it was.
    c.tempoChooser.onChange = [this] { runGuarded([this] { applyTypedTempo(); }); };
    addItems(c.tempoModeChooser, {"Fixed", "Tempo Map"});
    c.tempoModeChooser.onChange = [this] { changeTempoMode(); };
    addItems(c.curveChooser, {"Step", "Linear", "Smooth"});
    c.curveChooser.setSelectedId(1, juce::dontSendNotification);
    c.curveChooser.setTooltip("Curve from this tempo point to the next");
    // The tempo at the playhead is applied again with the same value, so only the curve differs.
    c.curveChooser.onChange = [this] {
        const Song& song = documentSession.document();
        applyTempoAtPlayhead(song.tempoAtTick(playheadTick()), curveChoice());
    };
    // The order must match noteLengthForChoice, which halves 3840 ticks once per item: 1/1 is
    // 3840, 1/4 is 960 and 1/32 is 120.
    addItems(c.noteLengthChooser,
             {"Length 1/1", "Length 1/2", "Length 1/4", "Length 1/8", "Length 1/16", "Length 1/32"});
    c.noteLengthChooser.onChange = [this] {
        toolState.noteLength = noteLengthForChoice(controls->noteLengthChooser.getSelectedId());
    };
    addItems(c.keyChooser, {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"});
    c.keyChooser.onChange = [this] {
        const int root = controls->keyChooser.getSelectedId() - 1;
        // The comparison keeps a choice of the key already set from starting an edit that changes
        // nothing. An empty chooser gives root -1 and is ignored.
        if (canEdit() && root >= 0 && documentSession.document().settings.keyPitchClass != root)
            edit([root](Song& song) { song.settings.keyPitchClass = root; });
    };
    // Each id is the number of items so far plus one, so entry k of supportedScales gets id k + 1.
    // The change action below and refreshControls both count on this.
    for (const auto& scale : supportedScales())
        c.scaleChooser.addItem(juce::String::fromUTF8(scale.displayName), c.scaleChooser.getNumItems() + 1);
    c.scaleChooser.onChange = [this] {
        const auto scales = supportedScales();
        const int id = controls->scaleChooser.getSelectedId();
        if (id < 1 || id > static_cast<int>(scales.size()) || !canEdit())
            return;
        const std::int32_t scale = scales[static_cast<std::size_t>(id - 1)].id;
        // The choice is compared with the scale in effect, the same value the chooser shows, so
        // only a visible change becomes an edit.
        if (effectiveScale(documentSession.document().settings) != scale)
            edit([scale](Song& song) { setScale(song.settings, scale); });
    };

    // Second block.
    c.snapToScaleButton.setTooltip("Move notes to the nearest pitch in the song's key and scale: the selected notes, "
                                   "or the whole pattern when none are selected. Timing and expression stay the same.");
    c.snapToScaleButton.onClick = [this] { snapSelectedNotesToScale(); };
    c.randomVelocityButton.setTooltip(
        juce::String::fromUTF8("Vary note velocities by up to 0\xe2\x80\x93"
                               "32: the selected notes, or the whole pattern when none are "
                               "selected."));
    c.randomVelocityButton.onClick = [this] { showRandomVelocity(); };
    const char* arrangementTools[5] = {"Select", "Trim", "Fade", "Split", "Erase"};
    const char* pianoTools[5] = {"Select", "Draw", "Erase", "Length", "Velocity"};
    // One loop sets up both tool rows. Button i stands for tool i + 1 in each, and tool 6 of each
    // row is the separate Move or Paint button.
    for (int i = 0; i < 5; ++i) {
        auto& tool = c.arrangementToolButtons[static_cast<std::size_t>(i)];
        tool.setButtonText(arrangementTools[i]);
        toolButton(tool, 91);
        tool.setTooltip(timelineToolTip(static_cast<TimelineTool>(i + 1)));
        tool.onClick = [this, i] { selectTool(i + 1); };
        auto& note = c.pianoToolButtons[static_cast<std::size_t>(i)];
        note.setButtonText(pianoTools[i]);
        toolButton(note, 92);
        note.setTooltip(pianoToolTip(i + 1));
        note.onClick = [this, i] { setNoteTool(i + 1); };
    }
    c.arrangementToolButtons[3].setName("timeline.scissors");
    // Only the lights are set here, without a notification: Select in the arrangement and Draw in
    // the piano roll.
    c.arrangementToolButtons[0].setToggleState(true, juce::dontSendNotification);
    c.pianoToolButtons[1].setToggleState(true, juce::dontSendNotification);
    auto& at = c.arrangementToolButtons;
    // The joined edges follow the order on screen, where Move sits second although its number is
    // 6. The list must match the placing, or the rounded ends appear in the middle of the row.
    segment(std::array<juce::Button*, 6>{&at[0], &c.moveToolButton, &at[1], &at[2], &at[3], &at[4]});
    auto& pt = c.pianoToolButtons;
    segment(std::array<juce::Button*, 6>{&pt[0], &pt[1], &pt[2], &pt[3], &pt[4], &c.paintToolButton});
    c.trackChooser.onChange = [this] {
        // The id is the track's index plus one. The scroll uses the stored index afterwards, so it
        // follows what selectTrack accepted.
        selectTrack(controls->trackChooser.getSelectedId() - 1);
        scrollTimelineToTrack(selected.selectedTrackIndex);
    };
    addItems(c.timelineSnapChooser, snaps);
    // Passes the choice to the main snap chooser with a notification, so the setting is stored in
    // one place only. That chooser writes the same id back silently, which ends the exchange.
    c.timelineSnapChooser.onChange = [this] {
        controls->snapChooser.setSelectedId(controls->timelineSnapChooser.getSelectedId(), juce::sendNotificationSync);
    };
    addItems(c.barsChooser, {"4 bars", "8 bars", "16 bars", "32 bars", "64 bars"});
    // The id 100 sets this entry apart from the numbered bar counts, whose ids go into the formula
    // below.
    c.barsChooser.addItem("Fit song", 100);
    c.barsChooser.onChange = [this] {
        const int id = controls->barsChooser.getSelectedId();
        if (id == 100) {
            updateSongLengthControls();
        } else if (id >= 1 && id <= 5) {
            // Ids 1 to 5 give 4, 8, 16, 32 and 64 bars: id 3 is 1 << 4 = 16. The zoom factor goes
            // back to 1 so that the view shows exactly that many, and the slider follows silently
            // because the value is already stored.
            timelineSettings.barsPerView = 1 << (id + 1);
            timelineSettings.zoomFactor = 1.0;
            controls->arrangementZoomSlider.setValue(1.0, juce::dontSendNotification);
            resized();
        }
    };
    c.saveStateLabel.setFont(juce::Font(11.0f));
    setThemeColour(c.saveStateLabel, juce::Label::textColourId, 6);
    c.zoomOutButton.setTooltip("Zoom timeline out (-)");
    c.zoomInButton.setTooltip("Zoom timeline in (+)");
    c.zoomOutButton.onClick = [this] {
        // Zooming is about the timeline, so the start page is closed first. The zoom itself goes
        // through the slider, which limits it to its range and passes the result on.
        showStartPage(false);
        controls->arrangementZoomSlider.setValue(controls->arrangementZoomSlider.getValue() * 0.8,
                                                 juce::sendNotificationAsync);
    };
    c.zoomInButton.onClick = [this] {
        // The factor 1.25 undoes the 0.8 of the other button: 1.0 goes to 0.8 and back to 1.0.
        showStartPage(false);
        controls->arrangementZoomSlider.setValue(controls->arrangementZoomSlider.getValue() * 1.25,
                                                 juce::sendNotificationAsync);
    };
    segment(std::array<juce::Button*, 2>{&c.songPlaybackButton, &c.patternPlaybackButton});
    c.patternPlaybackButton.onClick = guarded([this] { setPatternPlayback(true); });
    c.songPlaybackButton.onClick = guarded([this] { setPatternPlayback(false); });
    c.liveKeyboardButton.onClick = [this] { setKeyboardVisible(!isKeyboardVisible()); };
    addItems(c.positionDisplayChooser,
             {"Bars / beats", "Clock", "Seconds", "Samples", "Timecode (30 fps)", "Time remaining"});
    c.positionDisplayChooser.onChange = [this] {
        // The six items are numbered 1 to 6, and the limit keeps an empty selection from storing
        // 0. The readouts are updated at once, so the new format also shows while the transport
        // stands still.
        positionDisplay = juce::jlimit(1, 6, controls->positionDisplayChooser.getSelectedId());
        updateTransportReadouts();
    };
    addItems(c.countInChooser, {"Count-in: off", "Count-in: 1 bar", "Count-in: 2 bars"});
    c.countInChooser.setTooltip("MIDI recording count-in, using the starting tempo and meter");
    horizontal(c.pianoTimeZoomSlider, 0, 5, 1);
    c.pianoTimeZoomSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    c.pianoTimeZoomSlider.setValue(2, juce::dontSendNotification);
    c.pianoTimeZoomSlider.setTooltip("Piano time zoom: 1 to 32 bars");
    c.pianoTimeZoomSlider.onValueChange = [this] {
        // The tick at the view's left edge stays there.
        const int x = pianoRollViewport.getViewPositionX();
        // The scale is read before and after the layout, and the position is converted with both.
        // With x = 600 at 0.1 pixels per tick the left edge is tick 6000; at 0.2 that tick lies at
        // 1200.
        const double before = pianoRoll->pixelsPerTick();
        // Each slider step doubles the visible span: 0 gives 3840 ticks, the starting 2 gives
        // 15360 and 5 gives 122880.
        pianoViewTicks =
            static_cast<std::int64_t>(std::ldexp(1.0, static_cast<int>(controls->pianoTimeZoomSlider.getValue())))
            * 3840;
        resized();
        const double after = pianoRoll->pixelsPerTick();
        pianoRollViewport.setViewPosition(static_cast<int>(x / before * after), pianoRollViewport.getViewPositionY());
    };
    horizontal(c.noteHeightSlider, 4, 24, 1);
    c.noteHeightSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    c.noteHeightSlider.setValue(noteHeight, juce::dontSendNotification);
    c.noteHeightSlider.setTooltip("Piano note height");
    c.noteHeightSlider.onValueChange = [this] {
        // The pitch at the top edge stays there.
        const int before = std::max(pianoRoll->rowHeight(), 1);
        // The whole-number division counts full rows above the view: y = 130 with rows of 12 is
        // row 10, which lies at 160 once rows are 16 high. The lower limit of 1 on the old height
        // prevents a division by zero.
        const int y = pianoRollViewport.getViewPositionY();
        noteHeight = static_cast<int>(controls->noteHeightSlider.getValue());
        resized();
        pianoRollViewport.setViewPosition(pianoRollViewport.getViewPositionX(), y / before * pianoRoll->rowHeight());
    };
    horizontal(c.trackHeightSlider, 48, 240, 1);
    c.trackHeightSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    c.trackHeightSlider.setValue(timelineSettings.rowHeight, juce::dontSendNotification);
    c.trackHeightSlider.setTooltip("Arrangement track height");
    c.trackHeightSlider.onValueChange = [this] {
        // The position is kept as a fraction of rows, so a track cut by the top edge stays cut at
        // the same place: 150 with rows of 100 is 1.5 rows, or 180 with rows of 120.
        const double ratio =
            timelineViewport.getViewPositionY() / static_cast<double>(std::max(timelineSettings.rowHeight, 1));
        timelineSettings.rowHeight = static_cast<int>(controls->trackHeightSlider.getValue());
        // The new height is laid out before the view moves, since the viewport limits its position
        // to the size of the content.
        resized();
        timelineViewport.setViewPosition(timelineViewport.getViewPositionX(),
                                         static_cast<int>(timelineSettings.rowHeight * ratio));
    };

    // Third block.
    c.fileMenuButton.onClick = [this] { showCommandMenu(0, &controls->exportButton); };
    c.editMenuButton.onClick = [this] { showCommandMenu(1, &controls->layoutButton); };
    c.trackMenuButton.onClick = [this] { showTrackMenu(); };
    c.audioSettingsButton.onClick = [this] { showAudioSettings(); };
    c.playButton.getProperties().set("velmora.primary", true);
    c.playButton.getProperties().set("velmora.icon", "play");
    c.playButton.setTooltip("Play / pause (Space)");
    c.playButton.onClick = guarded([this] { togglePlayback(); });
    c.stopButton.onClick = guarded([this] { stopTransport(); });
    c.recordButton.getProperties().set("velmora.icon", "record");
    c.recordButton.setTooltip("Record all armed MIDI and audio tracks. Set their inputs on the track header; loop "
                              "takes and punch are in Transport > Recording Setup.");
    c.recordButton.onClick = guarded([this] { startOrStopRecording(); });
    c.quickTakeButton.setTooltip("Quick recording to a new audio track using the input in Audio / MIDI settings. Use "
                                 "main Record for armed interface tracks and loop takes.");
    c.quickTakeButton.onClick = guarded([this] {
        // The command is joined elsewhere and may be empty; calling an empty function would throw.
        if (recordingCommands.toggleQuickTake)
            recordingCommands.toggleQuickTake();
    });
    c.instrumentButton.onClick = [this] {
        const Track* track = selectedTrack();
        // Only a track of kind 0 opens the instrument menu; on others the click does nothing.
        if (track != nullptr && track->kind == 0)
            showInstrumentMenuFor(track->id, &controls->instrumentButton);
    };
    // The Piano roll's "Add effect" and "Effects" buttons, for the selected track.
    c.addEffectButton.onClick = [this] { runGuarded([this] { showEffects(true); }); };
    c.effectsButton.onClick = [this] { runGuarded([this] { showEffects(false); }); };
    c.clipMenuButton.onClick = [this] { showClipMenu(std::nullopt); };
    c.loopToggle.onClick = [this] { toggleTimelineLoop(); };
    c.clickToggle.onClick = [this] {
        // The setting is kept even when no engine is loaded, and refreshControls shows it from
        // here. Only a loaded engine is told directly.
        metronomeOn = controls->clickToggle.getToggleState();
        if (engine.isLoaded())
            engine.setMetronomeEnabled(metronomeOn);
    };
    // Makes the same click action for mute and solo. It holds the toggle by reference, which works
    // because the toggle is a member of the controls and not a local of this method.
    auto mixerToggle = [this](juce::ToggleButton& toggle, MixParameter parameter) {
        toggle.onClick = [this, &toggle, parameter] {
            const Track* track = selectedTrack();
            if (!canEdit() || track == nullptr)
                return;
            // The id is copied because the track pointer leads into the document, which the edit
            // is about to change. The channel is then looked up in the song that the edit
            // receives.
            const std::string id = track->id;
            const bool on = toggle.getToggleState();
            edit([&](Song& song) { setMixerValue(song, mixerChannelState(song, id), parameter, on ? 1.0 : 0.0); });
        };
    };
    mixerToggle(c.muteToggle, MixParameter::Mute);
    mixerToggle(c.soloToggle, MixParameter::Solo);
    c.lcdTitleLabel.setFont(juce::Font(20.0f));
    c.lcdPositionLabel.setTooltip("Playhead position. Click to show bars and beats, clock, seconds, samples, "
                                  "timecode or time remaining.");
    c.lcdPositionLabel.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    c.tempoCaptionLabel.setText("TEMPO  BPM", juce::dontSendNotification);
    c.levelCaptionLabel.setText("Level", juce::dontSendNotification);
    c.panCaptionLabel.setText("Pan", juce::dontSendNotification);
    for (juce::Label* label :
         std::initializer_list<juce::Label*>{&c.lcdTitleLabel, &status, &c.lcdPositionLabel, &c.trackNameLabel,
                                             &c.tempoCaptionLabel, &c.levelCaptionLabel, &c.panCaptionLabel})
        setThemeColour(*label, juce::Label::textColourId, 5);
    horizontal(c.levelSlider, 0, 1, 0.001);
    c.levelSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 24);
    horizontal(c.panSlider, -1, 1, 0.01);
    c.panSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 24);
    // Start, change and end of a drag form one gesture: the changes are only heard, and the end
    // writes one edit. A change without a start, such as a typed value, makes previewMix store it
    // directly.
    c.levelSlider.onDragStart = [this] { beginMixGesture(false); };
    c.panSlider.onDragStart = [this] { beginMixGesture(true); };
    c.levelSlider.onValueChange = [this] { previewMix(false); };
    c.panSlider.onValueChange = [this] { previewMix(true); };
    c.levelSlider.onDragEnd = [this] { finishMix(); };
    c.panSlider.onDragEnd = [this] { finishMix(); };
    // Both sliders get the same menu, and only the learned action differs. The track is read when
    // the menu opens, so the target is the track selected at that moment.
    for (const bool pan : {false, true}) {
        LearnableSlider& slider = pan ? c.panSlider : c.levelSlider;
        slider.onMidiLearn = [this, pan, &slider] {
            if (const Track* track = selectedTrack())
                showMidiLearnMenu(
                    makeMidiLearnTarget(pan ? MidiLearnAction::pan : MidiLearnAction::volume, track->id, {}, {}, {}),
                    &slider, true);
        };
    }
    horizontal(c.arrangementZoomSlider, 0.25, 8, 0.05);
    c.arrangementZoomSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    c.arrangementZoomSlider.setTooltip("Arrangement zoom");
    c.arrangementZoomSlider.onValueChange = [this] {
        // The timeline keeps the zoom; the slider is its face.
        setTimelineZoomFactor(controls->arrangementZoomSlider.getValue());
    };
    c.transportClickListener.onClick = [this](const juce::MouseEvent&) {
        showMenuFor(createPositionDisplayMenu(), &controls->lcdPositionLabel);
    };
    // The position label and its caption share one listener, so a click on either opens the menu
    // of display formats. The listener ignores the end of a drag.
    c.lcdPositionLabel.addMouseListener(&c.transportClickListener, false);
    c.positionCaptionLabel.addMouseListener(&c.transportClickListener, false);

    // The keyboard panel.
    c.onScreenKeyboard.setAvailableRange(0, 127);
    c.onScreenKeyboard.setLowestVisibleKey(48);
    c.onScreenKeyboard.setExplicitFocusOrder(1); // the live keyboard window's first control
    // These four belong to the keyboard panel and not to the workspace, so they move with the
    // panel and are missing from the list of children below.
    c.keyboardPanel.addAndMakeVisible(c.onScreenKeyboard);
    runRedrawTimerOnlyWhileShowing(c.onScreenKeyboard);
    c.keyboardPanel.addAndMakeVisible(c.midiInputBox);
    c.keyboardPanel.addAndMakeVisible(c.refreshMidiButton);
    c.keyboardPanel.addAndMakeVisible(c.midiStatusLabel);
    c.midiStatusLabel.setFont(juce::Font(12.0f));
    c.midiInputBox.setTooltip("Choose the keyboard's MIDI port. Launchkey DAW / MIDIIN2 ports are for "
                              "control-surface integration.");
    c.midiInputBox.onChange = [this] {
        // Item id k >= 2 is entry k - 2 of the device list that filled the box.
        const int id = controls->midiInputBox.getSelectedId();
        // Item 1 stands for no MIDI port and passes an empty identifier and name.
        if (id == 1) {
            chooseMidiInput({}, {});
        } else if (id >= 2 && static_cast<std::size_t>(id - 2) < midiDevices.size()) {
            // The device is copied out of the list, so its texts stay valid even if the list is
            // filled again during the call.
            const MidiInputDevice device = midiDevices[static_cast<std::size_t>(id - 2)];
            chooseMidiInput(device.identifier, device.name);
        }
    };
    // The entry already shown, chosen again, is the user's own choice all the same: a
    // default kept only until a keyboard is plugged in becomes an explicit one.
    c.midiInputBox.onChosenAgain = c.midiInputBox.onChange;
    c.midiInputBox.addItem("Computer keyboard only", 1);
    // Set without a notification: building the controls must not count as the user's choice of an
    // input.
    c.midiInputBox.setSelectedId(1, juce::dontSendNotification);
    c.refreshMidiButton.onClick = guarded([this] {
        // The ports are read again first. The audio engine is prepared only when the selected
        // track is of kind 0.
        refreshMidiInputStatus(true);
        const Track* track = selectedTrack();
        if (track != nullptr && track->kind == 0)
            ensureAudioEngineReady();
    });
    // The panel calls this whenever its size changes, so the four parts follow it without the
    // workspace's own layout.
    c.keyboardPanel.onResized = [this] {
        auto& k = *controls;
        const auto layout = keyboardPanelLayout(k.keyboardPanel.getLocalBounds());
        k.refreshMidiButton.setBounds(layout.refresh);
        k.midiInputBox.setBounds(layout.port);
        k.midiStatusLabel.setBounds(layout.status);
        k.onScreenKeyboard.setBounds(layout.keyboard);
    };
    // Keys pressed while the panel has the focus go to the workspace's handler, so shortcuts and
    // note keys work there as well. Releases are passed on too, or a note could stay held.
    c.keyboardPanel.onKeyPressed = [this](const juce::KeyPress& key) { return keyPressed(key); };
    c.keyboardPanel.onKeyStateChanged = [this] { forgetReleasedKeys(); };

    // Starting selections; the "sent" ones run their change action once, as after a choice.
    c.snapChooser.setSelectedId(3, juce::sendNotificationSync);
    c.toolChooser.setSelectedId(1, juce::sendNotificationSync);
    // Sending the value also stores 100 as the velocity of new notes, so slider and state agree
    // from the start.
    c.velocitySlider.setValue(100, juce::sendNotificationSync);
    // Item 5 is 1/16, so new notes start at 3840 >> 4 = 240 ticks.
    c.noteLengthChooser.setSelectedId(5, juce::sendNotificationSync);
    // The snap chooser's own start has already written this id here, and a chooser does not report
    // an id it already shows.
    c.timelineSnapChooser.setSelectedId(3, juce::sendNotificationSync);
    // Item 2 sets 8 bars and calls resized before the children below have been added, so the
    // layout has to work at this stage as well.
    c.barsChooser.setSelectedId(2, juce::sendNotificationSync);
    c.positionDisplayChooser.setSelectedId(1, juce::sendNotificationSync);
    c.countInChooser.setSelectedId(1, juce::sendNotificationSync);
    // Silent, because the bar choice above has already set the zoom factor to 1.
    c.arrangementZoomSlider.setValue(1.0, juce::dontSendNotification);

    // Children: every control the layout places; it hides what it does not use.
    for (juce::Component* child : std::initializer_list<juce::Component*>{&c.fileMenuButton,
                                                                          &c.editMenuButton,
                                                                          &c.trackMenuButton,
                                                                          &c.audioSettingsButton,
                                                                          &c.playButton,
                                                                          &c.stopButton,
                                                                          &c.recordButton,
                                                                          &c.quickTakeButton,
                                                                          &c.instrumentButton,
                                                                          &c.addEffectButton,
                                                                          &c.effectsButton,
                                                                          &c.clipMenuButton,
                                                                          &c.loopToggle,
                                                                          &c.clickToggle,
                                                                          &c.muteToggle,
                                                                          &c.soloToggle,
                                                                          &c.lcdTitleLabel,
                                                                          &c.lcdPositionLabel,
                                                                          &c.trackNameLabel,
                                                                          &c.tempoCaptionLabel,
                                                                          &c.levelCaptionLabel,
                                                                          &c.panCaptionLabel,
                                                                          &c.levelSlider,
                                                                          &c.panSlider,
                                                                          &c.arrangementZoomSlider,
                                                                          &c.newProjectButton,
                                                                          &c.openButton,
                                                                          &c.saveButton,
                                                                          &c.exportButton,
                                                                          &c.quantizeButton,
                                                                          &c.patternMenuButton,
                                                                          &c.tempoDialogButton,
                                                                          &c.markerMenuButton,
                                                                          &c.clipChooser,
                                                                          &c.snapChooser,
                                                                          &c.toolChooser,
                                                                          &c.velocitySlider,
                                                                          &c.timelineLayoutButton,
                                                                          &c.beatMakingButton,
                                                                          &c.panelsButton,
                                                                          &c.rackButton,
                                                                          &c.undoButton,
                                                                          &c.redoButton,
                                                                          &c.makeUniqueButton,
                                                                          &c.expandButton,
                                                                          &c.extendButton,
                                                                          &c.linkedPatternLabel,
                                                                          &c.moveToolButton,
                                                                          &c.paintToolButton,
                                                                          &c.pianoToolsButton,
                                                                          &c.tempoToolsButton,
                                                                          &c.tapButton,
                                                                          &c.tempoGraphButton,
                                                                          &c.keyHighlightToggle,
                                                                          &c.tempoChooser,
                                                                          &c.tempoModeChooser,
                                                                          &c.curveChooser,
                                                                          &c.noteLengthChooser,
                                                                          &c.keyChooser,
                                                                          &c.scaleChooser,
                                                                          &c.trackChooser,
                                                                          &c.timelineSnapChooser,
                                                                          &c.barsChooser,
                                                                          &c.projectTitleLabel,
                                                                          &c.saveStateLabel,
                                                                          &c.shortcutHintLabel,
                                                                          &c.zoomOutButton,
                                                                          &c.zoomInButton,
                                                                          &c.patternPlaybackButton,
                                                                          &c.songPlaybackButton,
                                                                          &c.liveKeyboardButton,
                                                                          &c.positionDisplayChooser,
                                                                          &c.countInChooser,
                                                                          &c.positionCaptionLabel,
                                                                          &c.pianoTimeZoomSlider,
                                                                          &c.noteHeightSlider,
                                                                          &c.trackHeightSlider,
                                                                          &c.clipDuplicateButton,
                                                                          &c.noteDuplicateButton,
                                                                          &c.homeButton})
        addAndMakeVisible(child);
    for (auto& button : c.panelButtons)
        addAndMakeVisible(button);
    for (auto& button : c.transportButtons)
        addAndMakeVisible(button);
    for (auto& button : c.arrangementToolButtons)
        addAndMakeVisible(button);
    // Unlike the controls above, these labels are added without being made visible; they appear
    // only where something shows them.
    for (auto& label : c.fourLabels)
        addChildComponent(label);
    c.fourLabels[0].setText("Time", juce::dontSendNotification);
    c.fourLabels[1].setText("Height", juce::dontSendNotification);
    c.fourLabels[2].setText("Velmora", juce::dontSendNotification);
    c.fourLabels[2].setFont(juce::Font(20.0f, juce::Font::bold));
    for (auto& label : c.spareLabels)
        addChildComponent(label);

    // This comes last, when every control exists and has its starting value.
    connectTransportControls();
}

} // namespace velmora::desktop
