// The Audio, Automation and Routing panels and the timeline's automation lane in a real
// workspace window: typed values and their refusals, point gestures by mouse through
// the window's peer (in the panel and on the timeline), and routing menus and dialogs.
// Each change is one undo step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "desktop/panels/side_panels.h"
#include "desktop/timeline/timeline_view.h"
#include "model/audio/audio_clip_queries.h"
#include "plugins/limiter_input_gain.h"
#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/timeline_song.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {
namespace {

using tests::pumpFor;
using tests::pumpUntil;

// One mouse event at a point of `target`, delivered through its window's peer.
void sendMouse(juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    // The clock is shared by all calls in the process, so event times keep rising from one
    // gesture, and one test, to the next.
    static juce::int64 clock = juce::Time::currentTimeMillis();
    clock += 700; // never a double click
    // A component has a peer only once its window is on the desktop, hence the window is shown in
    // SetUp. The assertion on null leaves just this helper; the calling test runs on with a
    // recorded failure.
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    // The peer expects coordinates of its own top-level component, so a point of a nested panel is
    // converted first.
    const auto at = peer->getComponent().getLocalPoint(&target, local);
    // JUCE works out the kind of event by comparing the buttons with those of the event before: a
    // button newly down is a press, one still down is a drag, none is a release. A gesture must
    // therefore end with empty modifiers, or the next one starts with the button held.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                           juce::MouseInputSource::defaultPressure, 0.0f, clock);
}

const juce::ModifierKeys leftDown(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightDown(juce::ModifierKeys::rightButtonModifier);

// The timeline song plus a volume lane for track-Lead and one bus. A bar is 3840 ticks, so the two
// points lie one and two bars from the start. The tests' expected tick lists and menu rows rest on
// these values.
Song editorSong()
{
    Song song = tests::timelineSong();
    AutomationLane lane;
    lane.id = "lane-volume";
    lane.targetId = "track-Lead";
    lane.target = static_cast<std::int32_t>(AutomationTarget::Volume);
    lane.points = {{3840, 0.5, 0, "point-a"}, {7680, 1.5, 0, "point-b"}};
    // lane() reads the front of this list, so the lane added here has to stay the first one.
    song.automationLanes.push_back(lane);
    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Bus 1";
    song.routingNodes.push_back(bus);
    return song;
}

// Gives a test its own workspace window. A test opens a song, chooses a panel, settles, and then
// acts through real controls, comparing the undo count before and after to see how many edits
// reached the song.
class EditorPanels : public ::testing::Test {
protected:
    tests::DesktopWorkspace desk;
    // Bound to a part of desk, so it must be declared after it: members are initialised in the
    // order of declaration.
    Workspace& ws = desk.ws();

    void SetUp() override
    {
        // A fixed size, set before the window is shown, gives every test the same starting layout
        // for its plots and rows.
        ws.setSize(1400, 900);
        desk.show();
    }
    // Replaces the session's song and waits for the panels to follow. Tests that loop over cases
    // call it again to undo the effects of the case before; undo counts are read after it, so that
    // opening does not enter the comparison.
    void open(Song song)
    {
        ws.session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        settle();
    }
    // Refreshes and waits for the panels' posted synchronisation.
    void settle()
    {
        // The count is read before the refresh. Read afterwards, it could already include the
        // synchronisation being waited for, and the wait would run into its time limit.
        const int before = ws.panelSyncCount();
        ws.refresh();
        ASSERT_TRUE(pumpUntil([&] { return ws.panelSyncCount() > before; }));
    }
    // Looks the lane up in the current song on each call, so it shows the state after the latest
    // edit. The song must hold at least one lane.
    const AutomationLane& lane() { return ws.currentSong().automationLanes.front(); }
    std::vector<std::int64_t> laneTicks()
    {
        std::vector<std::int64_t> ticks;
        for (const auto& p : lane().points)
            ticks.push_back(p.tick);
        return ticks;
    }
    // triggerClick only posts a message, so the click has not happened when it returns. Pumping
    // the message loop lets the button's handler run before the caller checks the outcome.
    void pressButton(juce::Button& button)
    {
        button.triggerClick();
        pumpFor(40);
    }
};

// Runs one mouse gesture per case on a freshly opened song. A gesture that changes the lane must
// add exactly one undo step, and one that changes nothing must add none.
TEST_F(EditorPanels, AutomationPanelGesturesAreOneStepOrNone)
{
    struct Case {
        const char* name;
        std::int64_t tick;
        double value;
        bool right;
        // When set, the tick and value where the pressed point is dropped; otherwise the release
        // comes at the place of the press.
        std::optional<std::pair<std::int64_t, double>> dragTo;
        std::size_t steps;
        std::vector<std::int64_t> ticks;
    };
    // Tick 1000 is expected to become 960, a quarter of a 3840-tick bar. In the last case the
    // point from 3840 lands on 7680, where a point already lies, so two points become one.
    const Case cases[] = {
        {"a click adds a snapped point", 1000, 1.0, false, std::nullopt, 1, {960, 3840, 7680}},
        {"a click on a point without moving", 3840, 0.5, false, std::nullopt, 0, {3840, 7680}},
        {"a right click erases", 7680, 1.5, true, std::nullopt, 1, {3840}},
        {"a right click beside every point", 20000, 1.0, true, std::nullopt, 0, {3840, 7680}},
        {"a drop on another point's tick", 3840, 0.5, false, std::pair<std::int64_t, double>{7680, 1.0}, 1, {7680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(editorSong());
        ws.setActivePanel(6);
        settle();
        AutomationEditor& panel = ws.automationPanel();
        ASSERT_TRUE(panel.isShowing());
        ASSERT_NE(panel.selectedLane(), nullptr);
        // The plot turns ticks and values into panel pixels. It is taken after settling, so that
        // it matches the layout the mouse events will meet.
        const AutomationPlot plot = panel.editorPlot();
        ASSERT_TRUE(plot.usable());
        const std::size_t before = ws.session().undoCount();
        const juce::Point<float> at(plot.xAt(c.tick), plot.yAt(c.value));
        sendMouse(panel, at, c.right ? rightDown : leftDown);
        juce::Point<float> end = at;
        if (c.dragTo) {
            end = {plot.xAt(c.dragTo->first), plot.yAt(c.dragTo->second)};
            // The half-way event makes this a drag with a stage in between, at which the song can
            // be checked for an early edit.
            sendMouse(panel, (at + end) / 2.0f, leftDown);
            EXPECT_EQ(ws.session().undoCount(), before); // nothing reaches the song during the drag
            sendMouse(panel, end, leftDown);
        }
        // The release is what commits the gesture. For a case without a drag, end is still the
        // point of the press.
        sendMouse(panel, end, juce::ModifierKeys());
        EXPECT_EQ(ws.session().undoCount(), before + c.steps);
        if (c.steps == 1)
            EXPECT_EQ(ws.session().undoLabel(), "Edit automation");
        EXPECT_EQ(laneTicks(), c.ticks);
        // Both candidates share tick 7680, so the value tells them apart: the dragged point
        // carries 1.0, the one it replaces had 1.5. The tolerance allows for the value passing
        // through pixel coordinates.
        if (c.dragTo) // the dragged point is the one kept
            EXPECT_NEAR(lane().points.front().value, 1.0, 0.05);
        // The added point is the front one because its tick, 960, comes before 3840.
        if (!c.right && c.steps == 1 && !c.dragTo)
            EXPECT_NEAR(lane().points.front().value, 1.0, 0.05);
        EXPECT_FALSE(panel.hasPendingGesture());
    }
}

TEST_F(EditorPanels, APointDraggedOntoAnotherPointsTickStaysDrawnUnderThePointer)
{
    // Until the release, the dragged point and the one it will replace share a tick; the
    // user still sees the dragged point, drawn as the selected one, where the pointer is.
    open(editorSong());
    ws.setActivePanel(6);
    settle();
    AutomationEditor& panel = ws.automationPanel();
    ASSERT_TRUE(panel.isShowing());
    const AutomationPlot plot = panel.editorPlot();
    ASSERT_TRUE(plot.usable());
    const juce::Point<float> from(plot.xAt(3840), plot.yAt(0.5));
    const juce::Point<float> to(plot.xAt(7680), plot.yAt(1.0));
    sendMouse(panel, from, leftDown);
    sendMouse(panel, (from + to) / 2.0f, leftDown);
    // The drag is left open here, without a release, so that the snapshot shows the state in the
    // middle of the gesture.
    sendMouse(panel, to, leftDown);
    ASSERT_TRUE(panel.hasPendingGesture());

    // At scale 1 one image pixel is one panel unit, so the pointer position can serve directly as
    // the pixel position.
    const juce::Image shown = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    const juce::Colour pixel = shown.getPixelAt(static_cast<int>(std::floor(to.x)), static_cast<int>(std::floor(to.y)));
    const juce::Colour selectedInk = themeColour(11);
    // The channels are compared with a margin of 2 out of 255, which leaves room for rounding in
    // blending but not for another theme colour of clearly different tone.
    EXPECT_NEAR(pixel.getRed(), selectedInk.getRed(), 2);
    EXPECT_NEAR(pixel.getGreen(), selectedInk.getGreen(), 2);
    EXPECT_NEAR(pixel.getBlue(), selectedInk.getBlue(), 2);

    sendMouse(panel, to, juce::ModifierKeys());
    EXPECT_EQ(laneTicks(), (std::vector<std::int64_t>{7680}));
}

// A gesture is bound to the plot it began on, and a new width changes how pixels map to ticks. The
// drag is expected to be given up at once, not finished on the new scale.
TEST_F(EditorPanels, ResizingThePanelDropsTheGesture)
{
    open(editorSong());
    ws.setActivePanel(6);
    settle();
    AutomationEditor& panel = ws.automationPanel();
    const AutomationPlot plot = panel.editorPlot();
    const std::size_t before = ws.session().undoCount();
    const juce::Point<float> point(plot.xAt(3840), plot.yAt(0.5));
    sendMouse(panel, point, leftDown);
    sendMouse(panel, point + juce::Point<float>(40.0f, -20.0f), leftDown);
    // The size changes while the button is still down; the pending gesture has to be gone before
    // the release arrives.
    panel.setSize(panel.getWidth() - 10, panel.getHeight());
    EXPECT_FALSE(panel.hasPendingGesture());
    // The late release must find nothing to commit, although the pointer was moved 40 pixels right
    // and 20 up from the point.
    sendMouse(panel, point + juce::Point<float>(40.0f, -20.0f), juce::ModifierKeys());
    EXPECT_EQ(ws.session().undoCount(), before);
    EXPECT_EQ(laneTicks(), (std::vector<std::int64_t>{3840, 7680}));
}

// The same gestures on the timeline instead of in the panel. The sections build on each other: the
// undo step taken back later is the erase made just before, so their order matters.
TEST_F(EditorPanels, TimelineLaneDrivesThePanelsGestures)
{
    open(editorSong());
    TimelineView& timeline = ws.timelineView();
    ws.toggleTrackAutomation(0);
    EXPECT_TRUE(timeline.automationLaneShown);
    EXPECT_EQ(ws.statusLine().getText(),
              "Track automation visible. Click its heading for lane controls; drag points "
              "to edit. Press A to return to clips.");
    // This one plot serves for all the positions below, so the steps in between must leave the
    // timeline's zoom, scroll and size as they are.
    const AutomationPlot plot = timeline.automationLaneArea();
    ASSERT_TRUE(plot.usable());
    // Both points of the lane must lie within the ticks the plot covers, or their computed
    // positions would fall outside it.
    ASSERT_GT(plot.lastTick, 7680);

    // A click adds a snapped point as one step.
    std::size_t before = ws.session().undoCount();
    const juce::Point<float> empty(plot.xAt(1000), plot.yAt(1.0));
    sendMouse(timeline, empty, leftDown);
    sendMouse(timeline, empty, juce::ModifierKeys());
    EXPECT_EQ(ws.session().undoCount(), before + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Edit automation");
    EXPECT_EQ(laneTicks(), (std::vector<std::int64_t>{960, 3840, 7680}));

    // A right click on that point removes it again.
    before = ws.session().undoCount();
    sendMouse(timeline, {plot.xAt(960), plot.yAt(lane().points.front().value)}, rightDown);
    sendMouse(timeline, {plot.xAt(960), plot.yAt(lane().points.front().value)}, juce::ModifierKeys());
    EXPECT_EQ(ws.session().undoCount(), before + 1);
    EXPECT_EQ(laneTicks(), (std::vector<std::int64_t>{3840, 7680}));

    // An undo during a drag leaves the release nothing to edit.
    before = ws.session().undoCount();
    const juce::Point<float> point(plot.xAt(3840), plot.yAt(0.5));
    sendMouse(timeline, point, leftDown);
    EXPECT_TRUE(ws.hasPendingGesture());
    sendMouse(timeline, point + juce::Point<float>(30.0f, 0.0f), leftDown);
    // Undoes the erase of the point at 960 while the mouse button is still down, so the drag now
    // refers to a lane that has changed beneath it.
    ws.applyHistory(false);
    // A full copy, so the comparison after the release covers the whole song and not just the
    // lane.
    const Song afterUndo = ws.currentSong();
    sendMouse(timeline, point + juce::Point<float>(60.0f, -10.0f), leftDown);
    sendMouse(timeline, point + juce::Point<float>(60.0f, -10.0f), juce::ModifierKeys());
    EXPECT_TRUE(ws.currentSong() == afterUndo);
    // One less than before the drag: the undo took a step away, and a release that still edited
    // would have brought the count back to the old number.
    EXPECT_EQ(ws.session().undoCount(), before - 1);
    EXPECT_FALSE(ws.hasPendingGesture());

    // The heading opens the panel instead.
    sendMouse(timeline, {plot.left + 20.0f, plot.top - 10.0f}, leftDown);
    sendMouse(timeline, {plot.left + 20.0f, plot.top - 10.0f}, juce::ModifierKeys());
    EXPECT_TRUE(ws.automationPanel().isShowing());
}

TEST_F(EditorPanels, AutomationButtonShowsAndHidesTheLane)
{
    open(editorSong());
    TimelineView& timeline = ws.timelineView();
    struct Case {
        int track;
        int selected;
        bool shown;
        const char* status;
    };
    // The cases run in order on one workspace. Track 1 is shown, then hidden by the same call
    // again; -1 keeps the selected track 1 and shows its lane; 0 moves the shown lane to another
    // track instead of hiding it.
    const Case cases[] = {
        {1, 1, true,
         "Track automation visible. Click its heading for lane controls; drag points to edit. Press A to "
         "return to clips."},
        {1, 1, false, "Track automation hidden."},
        {-1, 1, true,
         "Track automation visible. Click its heading for lane controls; drag points to edit. Press A to "
         "return to clips."},
        {0, 0, true,
         "Track automation visible. Click its heading for lane controls; drag points to edit. Press A to "
         "return to clips."},
    };
    for (const Case& c : cases) {
        ws.toggleTrackAutomationLane(c.track);
        EXPECT_EQ(ws.selection().selectedTrackIndex, c.selected) << c.track;
        EXPECT_EQ(timeline.automationLaneShown, c.shown) << c.track;
        EXPECT_EQ(ws.statusLine().getText(), c.status) << c.track;
    }
    // Shown over track 0's row, whose lane is the panel's.
    EXPECT_EQ(timeline.automationOverlayBounds().getY(), static_cast<float>(timeline.trackTop(0)));
    // Track 0 is track-Lead, so the label describes the volume lane made by editorSong().
    EXPECT_EQ(ws.automationLaneLabel(), "Volume | Read");
}

TEST_F(EditorPanels, AddLaneTargetsAndDeleteAreSingleSteps)
{
    open(editorSong());
    // Track 1 has no lane in this song, which is why the panel starts without a selected lane and
    // with Delete disabled.
    ws.selectTrack(1);
    ws.setActivePanel(6);
    settle();
    AutomationEditor& panel = ws.automationPanel();
    EXPECT_EQ(panel.selectedLane(), nullptr);
    EXPECT_FALSE(panel.deleteLaneButton.isEnabled());
    const std::size_t before = ws.session().undoCount();
    // The synchronous notification makes the panel take in the chosen target before the add button
    // is pressed.
    panel.targetChooser.setSelectedId(3, juce::sendNotificationSync);
    pressButton(panel.addLaneButton);
    settle();
    ASSERT_NE(panel.selectedLane(), nullptr);
    EXPECT_EQ(panel.selectedLane()->target, static_cast<std::int32_t>(AutomationTarget::MidiController));
    EXPECT_EQ(panel.selectedLane()->controllerNumber, 1);
    EXPECT_EQ(panel.laneChooser.getText(), "MIDI CC ");
    EXPECT_EQ(ws.session().undoCount(), before + 1);
    // The read toggle switches the lane Off as one step of its own.
    pressButton(panel.readToggle);
    settle();
    EXPECT_EQ(panel.selectedLane()->readMode, static_cast<std::int32_t>(AutomationReadMode::Off));
    EXPECT_FALSE(panel.readToggle.getToggleState());
    EXPECT_EQ(ws.session().undoCount(), before + 2);
    pressButton(panel.deleteLaneButton);
    settle();
    EXPECT_EQ(panel.selectedLane(), nullptr);
    EXPECT_EQ(ws.session().undoCount(), before + 3);
    // What remains is the volume lane of track-Lead: deleting took away the lane added here and
    // left the other track's alone.
    EXPECT_EQ(ws.currentSong().automationLanes.size(), 1u);
}

TEST_F(EditorPanels, RoutingButtonsNameNodesAndReturnsStartWet)
{
    Song song = editorSong();
    // Without the song's own bus the numbering starts from an empty list. The expected names, Bus
    // 1 and then Return 2, show that buses and returns share one count.
    song.routingNodes.clear();
    open(song);
    ws.setActivePanel(7);
    settle();
    RoutingEditor& panel = ws.routingPanel();
    ASSERT_TRUE(panel.busButton.isShowing());
    tests::clickThroughPeer(panel.busButton);
    pumpFor(20);
    tests::clickThroughPeer(panel.returnButton);
    pumpFor(20);
    const auto& nodes = ws.currentSong().routingNodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].name, "Bus 1");
    EXPECT_EQ(nodes[0].kind, static_cast<std::int32_t>(RoutingNodeKind::Bus));
    EXPECT_EQ(nodes[1].name, "Return 2");
    EXPECT_EQ(nodes[1].kind, static_cast<std::int32_t>(RoutingNodeKind::Return));
    ASSERT_EQ(nodes[1].effects.size(), 1u);
    PluginState wet = stockEffectPresetText("reverb", {{"mix", 1.0}});
    // The effect's id is made when the node is added and cannot be known beforehand. It is copied
    // over so that the rest of the state can be compared in one go.
    wet.id = nodes[1].effects[0].id;
    EXPECT_EQ(nodes[1].effects[0], wet);
    EXPECT_EQ(ws.session().undoLabel(), "Edit routing");
    // Rows are the song's three tracks followed by the two new nodes.
    EXPECT_EQ(panel.getNumRows(), 3 + 2);
}

TEST_F(EditorPanels, ListeningSoloShowsItsNoticeAboveTheChannels)
{
    open(editorSong());
    ws.setActivePanel(7);
    settle();
    RoutingEditor& panel = ws.routingPanel();
    EXPECT_FALSE(panel.soloLabel.isVisible());
    // The list's position without the notice, against which the shift down and the return are
    // measured.
    const int listTop = panel.channelList.getY();
    ws.ensureAudioEngineReady();
    // The listening solo is set on the engine and not in the song, so no edit tells the panel
    // about it; sync() is called by hand to make it look again.
    ws.arrangementEngine().setSoloAudition({"bus-1"});
    panel.sync();
    EXPECT_TRUE(panel.soloLabel.isVisible());
    EXPECT_EQ(panel.channelList.getY(), listTop + 36);
    // Row 3 is the first one after the three tracks, which is the bus being listened to.
    const auto menu = panel.buildMenu(3);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->actions.front().kind, 9);
    ws.arrangementEngine().setSoloAudition({});
    panel.sync();
    EXPECT_FALSE(panel.soloLabel.isVisible());
    EXPECT_EQ(panel.channelList.getY(), listTop);
}

// Opens the dialog from a track's menu and applies it with or without typing. The level must
// survive unchanged when nothing was typed, even where the text shown cannot express it exactly.
TEST_F(EditorPanels, SendLevelDialogShowsDecibelsAndAppliesOnlyChanges)
{
    struct Case {
        float level;
        const char* shown;
        const char* typed; // null: Apply without typing
        std::size_t steps;
        float after;
        const char* status;
    };
    // A level is shown as 20 log10 of itself: 0.25 gives -12.04 and so -12.0. 0.0005 is about -66
    // dB but shows as the floor of -60.0, and Apply must still keep 0.0005. Typing -60 stores
    // exactly 0, not 0.001.
    const Case cases[] = {
        {0.0f, "-60.0", nullptr, 0, 0.0f, nullptr},
        {0.25f, "-12.0", "-60", 1, 0.0f, nullptr},
        {0.25f, "-12.0", "0", 1, 1.0f, nullptr},
        {2.0f, "6.0", nullptr, 0, 2.0f, nullptr},
        {0.0005f, "-60.0", nullptr, 0, 0.0005f, nullptr},
        {0.25f, "-12.0", "7", 0, 0.25f, "Enter send level between -60.000000 and 6.000000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Song song = editorSong();
        song.tracks[0].sends.push_back(Send{"send-1", "bus-1", c.level, false, true, false});
        open(song);
        ws.setActivePanel(7);
        settle();
        RoutingEditor& panel = ws.routingPanel();
        auto menu = panel.buildMenu(0);
        ASSERT_TRUE(menu.has_value());
        const auto it = std::find_if(menu->actions.begin(), menu->actions.end(),
                                     [](const RoutingMenuAction& a) { return a.kind == 4; });
        ASSERT_NE(it, menu->actions.end());
        const std::size_t before = ws.session().undoCount();
        // The last argument is a menu result, which counts from one because a JUCE popup menu
        // returns zero when it is dismissed.
        panel.performAction(menu->channelId, menu->actions, ws.documentSessionIdentity(),
                            static_cast<int>(it - menu->actions.begin()) + 1);
        juce::AlertWindow* box = tests::modalAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Send level");
        EXPECT_EQ(box->getTextEditorContents("gain"), c.shown);
        if (c.typed != nullptr)
            box->getTextEditor("gain")->setText(c.typed);
        box->triggerButtonClick("Apply");
        // The box closes through the message loop, so its outcome is checked only after it is
        // gone.
        pumpUntil([] { return tests::modalAlert() == nullptr; });
        pumpFor(20);
        EXPECT_EQ(ws.session().undoCount(), before + c.steps);
        // Compared exactly: writing back the rounded text would show here, as 6.0 dB is about
        // 1.9953 and not 2.0.
        EXPECT_EQ(ws.currentSong().tracks[0].sends[0].gain, c.after);
        if (c.status != nullptr)
            EXPECT_EQ(ws.statusLine().getText(), c.status);
        if (c.steps == 1)
            EXPECT_EQ(ws.session().undoLabel(), "Edit routing");
    }
}

TEST_F(EditorPanels, RoutingRowsDescribeSendsAndMenusOfferOnlyOthers)
{
    Song song = editorSong();
    RoutingNode ret;
    ret.id = "return-1";
    ret.name = "Return 1";
    ret.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    song.routingNodes.push_back(ret);
    struct Case {
        std::vector<Send> sends;
        const char* text;
    };
    // The flags of a send appear in the order sidechain, post or pre, off. A level of 0 reads
    // -100.0 dB here, unlike the -60.0 of the dialog, and an unknown destination still gets a
    // text.
    const Case cases[] = {
        {{}, "No sends"},
        {{Send{"s1", "return-1", 0.25f, false, true, false}}, "Return 1 -12.0 dB [post]  "},
        {{Send{"s2", "track-Bass", 1.0f, true, false, true}}, "Bass 0.0 dB [SC] [pre] [off]  "},
        {{Send{"s3", "gone", 0.0f, false, true, false}}, "Missing destination -100.0 dB [post]  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routingSendsText(song, c.sends), c.text);

    open(song);
    RoutingEditor& panel = ws.routingPanel();
    const auto trackMenu = panel.buildMenu(0);
    const auto busMenu = panel.buildMenu(3); // the first routing node
    ASSERT_TRUE(trackMenu && busMenu);
    auto kinds = [](const std::vector<RoutingMenuAction>& actions, int kind) {
        return std::count_if(actions.begin(), actions.end(),
                             [&](const RoutingMenuAction& a) { return a.kind == kind; });
    };
    EXPECT_EQ(kinds(trackMenu->actions, 9), 0);
    EXPECT_EQ(kinds(trackMenu->actions, 7), 0);
    EXPECT_EQ(kinds(busMenu->actions, 9), 1);
    EXPECT_EQ(kinds(busMenu->actions, 7), 1);
    // A node must not be offered as its own destination, so no targeted action of the first kinds
    // may name bus-1.
    for (const auto& action : busMenu->actions)
        if (action.kind <= 3 && !action.target.empty())
            EXPECT_NE(action.target, "bus-1");
    // "Use as output" of Return 1 routes the track there as one step.
    const auto use = std::find_if(trackMenu->actions.begin(), trackMenu->actions.end(),
                                  [](const RoutingMenuAction& a) { return a.kind == 0 && a.target == "return-1"; });
    ASSERT_NE(use, trackMenu->actions.end());
    const std::size_t before = ws.session().undoCount();
    // The identity travels with the menu's actions, so that a choice made from a menu of one
    // document is dropped once another is open.
    panel.performAction(trackMenu->channelId, trackMenu->actions, ws.documentSessionIdentity() + 1,
                        static_cast<int>(use - trackMenu->actions.begin()) + 1);
    EXPECT_EQ(ws.session().undoCount(), before); // another document: nothing
    panel.performAction(trackMenu->channelId, trackMenu->actions, ws.documentSessionIdentity(),
                        static_cast<int>(use - trackMenu->actions.begin()) + 1);
    EXPECT_EQ(ws.currentSong().tracks[0].outputId, "return-1");
    EXPECT_EQ(ws.session().undoCount(), before + 1);
}

// Starts with the plain timeline song, its audio track selected and the audio panel showing, so a
// test begins with the clip "voice" in the panel.
class AudioPanel : public EditorPanels {
protected:
    void SetUp() override
    {
        EditorPanels::SetUp();
        open(tests::timelineSong());
        ws.selectTrack(2);
        ws.setActivePanel(4);
        settle();
    }
    AudioEditor& panel() { return ws.audioPanel(); }
    const AudioClip& voice() { return ws.currentSong().tracks[2].audioClips.front(); }
};

TEST_F(AudioPanel, ShowsTheSelectedClip)
{
    // The middle dot is not ASCII, so its bytes have to be read explicitly as UTF-8.
    const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
    EXPECT_EQ(panel().headingLabel.getText(), "AUDIO CLIPS" + dot + "Clip" + dot + "48000 Hz" + dot + "Fixed duration");
    EXPECT_EQ(panel().sourcesLabel.getText(), "Original source: Sine | Mono | 48000 Hz");
    // Bars count from one: the clip starts at tick 3840, one full bar in, and so shows 2.0000.
    const char* expected[] = {"2.0000", "0.000000", "2.000000", "0.250000", "0.000000"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel().fields[i].getText(), expected[i]) << i;
    EXPECT_TRUE(panel().moveButton.isEnabled());
    EXPECT_FALSE(panel().hasDraft());

    // A MIDI track shows no clip, and only import and the workflow buttons stay enabled.
    ws.selectTrack(0);
    settle();
    EXPECT_EQ(panel().headingLabel.getText(), "Select an audio track and clip in the arrangement.");
    EXPECT_FALSE(panel().moveButton.isEnabled());
    EXPECT_FALSE(panel().fields[0].isEnabled());
    EXPECT_TRUE(panel().importButton.isEnabled());
    EXPECT_TRUE(panel().cleanupButton.isEnabled());
}

TEST_F(AudioPanel, TypedValuesSurviveRefreshesAndBlockCommands)
{
    // The text is set without a change notification, so the panel must recognise the draft from
    // the field's content.
    panel().fields[AudioEditor::startBarField].setText("2.5", false);
    settle();
    EXPECT_EQ(panel().fields[AudioEditor::startBarField].getText(), "2.5");
    EXPECT_TRUE(panel().hasDraft());
    EXPECT_FALSE(ws.canRunCommand());
    // A change of the clip's value overwrites the typing.
    ws.edit([](Song& song) { song.tracks[2].audioClips.front().startTick = 3 * 3840; });
    settle();
    EXPECT_EQ(panel().fields[AudioEditor::startBarField].getText(), "4.0000");
    EXPECT_FALSE(panel().hasDraft());
}

TEST_F(AudioPanel, TypedCommandsEditOnceOrRefuseWithTheirSentence)
{
    struct Case {
        const char* name;
        int field; // -1: the amount field
        int precisionKind;
        const char* text;
        std::size_t steps;
        const char* label;
        const char* status;
        std::int64_t start;
    };
    // Bar 12.5 is eleven full bars and half of the twelfth: 11 * 3840 + 1920 = 44160 ticks, with
    // the blanks around the number ignored. A refused text leaves the start at 3840 and names the
    // field or range in the status line.
    const Case cases[] = {
        {"middle of bar 12", AudioEditor::startBarField, 0, " 12.5 ", 1, "Edit audio clips", nullptr, 11 * 3840 + 1920},
        {"trailing letters", AudioEditor::startBarField, 0, "12.5x", 0, nullptr,
         "Enter start bar between 1.000000 and 1000000.000000.", 3840},
        {"empty", AudioEditor::startBarField, 0, "", 0, nullptr, "Enter a valid number for start bar.", 3840},
        {"too many repeats", -1, 3, "300", 0, nullptr, "Repeat copies must be a whole number from 1 to 256.", 3840},
        {"half a repeat", -1, 3, "2.5", 0, nullptr, "Repeat copies must be a whole number from 1 to 256.", 3840},
        {"fade past the clip", AudioEditor::fadeOutField, 0, "1.9", 1, "Edit audio clips", nullptr, 3840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(tests::timelineSong());
        ws.selectTrack(2);
        settle();
        const std::size_t before = ws.session().undoCount();
        juce::Button* button = &panel().moveButton;
        if (c.field == AudioEditor::fadeOutField)
            button = &panel().fadesButton;
        if (c.field < 0) {
            // The kind decides how the amount is read, so it is chosen, with its handler run at
            // once, before the amount is typed.
            panel().precisionKindChooser.setSelectedId(c.precisionKind, juce::sendNotificationSync);
            panel().amountField.setText(c.text, false);
            button = &panel().precisionButton;
        } else {
            panel().fields[static_cast<std::size_t>(c.field)].setText(c.text, false);
        }
        pressButton(*button);
        // A command may continue as a background job after the click, so the undo count is read
        // only when no job is running.
        pumpUntil([&] { return !ws.isJobRunning(); });
        EXPECT_EQ(ws.session().undoCount(), before + c.steps);
        if (c.label != nullptr)
            EXPECT_EQ(ws.session().undoLabel(), c.label);
        if (c.status != nullptr)
            EXPECT_EQ(ws.statusLine().getText(), c.status);
        EXPECT_EQ(voice().startTick, c.start);
    }
}

TEST_F(AudioPanel, SplitAddsAndRemoveDeletesAsOneStepEach)
{
    ws.ensureAudioEngineReady();
    // Puts the playhead in the middle of the bar that begins with the clip, at tick 5760, so the
    // split falls inside the clip and yields two.
    ws.arrangementEngine().seek(ws.currentSong().secondsAtTick(3840 + 1920));
    ASSERT_NEAR(ws.currentSong().tickAtSeconds(ws.playheadSeconds()), 5760, 1);
    std::size_t before = ws.session().undoCount();
    pressButton(panel().splitButton);
    EXPECT_EQ(ws.session().undoCount(), before + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Add audio clips");
    EXPECT_EQ(ws.currentSong().tracks[2].audioClips.size(), 2u);

    // Duplicate after: one step, and the copy is the clip shown next.
    before = ws.session().undoCount();
    // A copy, not a reference: the clip is needed again after the edit, to find the tick where the
    // duplicate has to begin.
    const AudioClip original = *panel().selectedAudioClip();
    pressButton(panel().duplicateButton);
    settle();
    EXPECT_EQ(ws.session().undoCount(), before + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Add audio clips");
    ASSERT_NE(panel().selectedAudioClip(), nullptr);
    EXPECT_NE(panel().selectedAudioClip()->id, original.id);
    EXPECT_EQ(panel().selectedAudioClip()->startTick, audioClipEndTick(ws.currentSong(), original));

    before = ws.session().undoCount();
    const std::string shown = panel().selectedAudioClip()->id;
    pressButton(panel().removeButton);
    settle();
    EXPECT_EQ(ws.session().undoCount(), before + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Delete audio clips");
    // The split made two clips and the duplicate a third; removing one leaves two.
    ASSERT_EQ(ws.currentSong().tracks[2].audioClips.size(), 2u);
    for (const AudioClip& clip : ws.currentSong().tracks[2].audioClips)
        EXPECT_NE(clip.id, shown);
    ASSERT_NE(panel().selectedAudioClip(), nullptr); // the first clip is shown next
}

// Choosing a clip in the panel changes only the clip it shows: a timeline selection
// that already holds that clip stays whole, one that does not narrows to it.
TEST_F(AudioPanel, ClipChooserMovesOnlyTheShownClip)
{
    Song song = tests::timelineSong();
    song.tracks[2].audioClips.push_back(
        tests::audioClip("voice-b", tests::sineAsset("sine-b", 96'000), 3 * 3840, 96'000));
    open(song);
    using Ref = TimelineClipRef;
    const Ref lead{"track-Lead", "lead"}, voice{"track-Audio", "voice"}, voiceB{"track-Audio", "voice-b"};
    struct Case {
        const char* what;
        std::vector<Ref> selection;
        Ref primary;
        int chosen;
        const char* shown;
        std::vector<std::string> clipIds;
        std::vector<Ref> timeline;
    };
    // Chooser ids count the track's clips from one, so 1 is voice and 2 is voice-b. In the first
    // case clipIds leaves out lead, which lies on another track, while the timeline selection
    // keeps it.
    const Case cases[] = {
        {"chosen clip inside a selection across tracks",
         {lead, voice, voiceB},
         voiceB,
         1,
         "voice",
         {"voice", "voice-b"},
         {lead, voice, voiceB}},
        {"chosen clip outside the selection", {voice}, voice, 2, "voice-b", {"voice-b"}, {voiceB}},
    };
    for (const Case& c : cases) {
        ws.setTimelineClipSelection(c.selection, c.primary);
        settle();
        const std::size_t steps = ws.session().undoCount();
        // The song is opened once for both cases because choosing a clip makes no edit; just the
        // selection is set anew for each.
        panel().clipChooser.setSelectedId(c.chosen, juce::sendNotificationSync);
        settle();
        ASSERT_NE(panel().selectedAudioClip(), nullptr) << c.what;
        EXPECT_EQ(panel().selectedAudioClip()->id, c.shown) << c.what;
        EXPECT_EQ(ws.selection().primaryClipId, c.shown) << c.what;
        EXPECT_EQ(ws.selection().selectedClipIds, c.clipIds) << c.what;
        EXPECT_EQ(ws.selectedTimelineClipRefs(), c.timeline) << c.what;
        EXPECT_EQ(ws.session().undoCount(), steps) << c.what; // no edit
    }
}

// Remove empties only the shown clip: the rest of a selection stays selected and its
// first clip is shown next; a lone selection leaves nothing selected.
TEST_F(AudioPanel, RemoveKeepsTheRestOfTheSelection)
{
    using Ref = TimelineClipRef;
    const Ref voice{"track-Audio", "voice"}, voiceB{"track-Audio", "voice-b"};
    struct Case {
        const char* what;
        std::vector<Ref> selection;
        std::vector<std::string> clipIds;
        const char* primary;
    };
    // voice-b is the primary clip, and so the one removed, in both cases. With nothing left
    // selected the primary id is empty, yet the panel still shows voice.
    const Case cases[] = {
        {"the removed clip among two selected", {voice, voiceB}, {"voice"}, "voice"},
        {"the removed clip selected alone", {voiceB}, {}, ""},
    };
    for (const Case& c : cases) {
        Song song = tests::timelineSong();
        song.tracks[2].audioClips.push_back(
            tests::audioClip("voice-b", tests::sineAsset("sine-b", 96'000), 3 * 3840, 96'000));
        open(song);
        ws.setTimelineClipSelection(c.selection, voiceB);
        settle();
        ASSERT_NE(panel().selectedAudioClip(), nullptr) << c.what;
        ASSERT_EQ(panel().selectedAudioClip()->id, "voice-b") << c.what;
        pressButton(panel().removeButton);
        settle();
        ASSERT_EQ(ws.currentSong().tracks[2].audioClips.size(), 1u) << c.what;
        EXPECT_EQ(ws.selection().selectedClipIds, c.clipIds) << c.what;
        EXPECT_EQ(ws.selection().primaryClipId, c.primary) << c.what;
        ASSERT_NE(panel().selectedAudioClip(), nullptr) << c.what;
        EXPECT_EQ(panel().selectedAudioClip()->id, "voice") << c.what; // the first clip is shown next
    }
}

TEST_F(AudioPanel, NormalizeBringsTheRenderedPeakToMinusOneDecibel)
{
    const std::size_t before = ws.session().undoCount();
    pressButton(panel().normalizeButton);
    // Normalising finishes in a background job, so the test waits both for its undo step and for
    // the job's end before it reads the clip.
    ASSERT_TRUE(pumpUntil([&] { return ws.session().undoCount() == before + 1 && !ws.isJobRunning(); }));
    const AudioClip& clip = voice();
    ASSERT_NE(clip.asset, nullptr);
    float peak = 0.0f;
    // Measures just the frames the clip plays, from its start within the asset, on channel 0; the
    // source is mono.
    for (std::uint64_t f = 0; f < clip.frameCount; ++f)
        peak = std::max(peak, std::abs(audioAssetSample(*clip.asset, clip.sourceStartFrame + f, 0)));
    // Minus one decibel as a factor is 10^(-1/20), about 0.891251.
    EXPECT_NEAR(peak, 0.89125097f, 2e-6f);
}

} // namespace
} // namespace velmora::desktop
