/*
 * Checks what the workspace's periodic tick shows: job progress, the position readout, transport
 * button labels, view scrolling and hover help. A test changes some state, pumps the message loop
 * until the expected text or position appears, then reads related fields that the same tick has
 * set. Engine changes need publishTransport() first, because the tick reads the published
 * transport. The last test stops the timer to show that the position chooser does not depend on
 * it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "model/song.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::tests {
namespace {

// Without a device the engine publishes its transport only when a block runs.
void publishTransport(ArrangementEngine& engine)
{
    // A block of one frame is enough to publish and moves a running transport by no more than that
    // frame, so positions set by a seek stay practically exact.
    float left[1]{}, right[1]{};
    engine.processDeterministic(left, right, 1);
}

bool statusBecomes(DesktopWorkspace& fixture, const juce::String& text)
{
    return pumpUntil([&] { return fixture.status() == text; });
}

TEST(WorkspaceTimer, AJobShowsItsProgressUntilItEnds)
{
    DesktopWorkspace fixture;
    const auto released = fixture.holdJob();
    EXPECT_TRUE(statusBecomes(fixture, "Holding  0%  - Escape cancels")) << fixture.status();
    // 42.7 percent must show as 42%: the fraction is cut off, not rounded.
    fixture.ws().setJobProgress(0.427);
    EXPECT_TRUE(statusBecomes(fixture, "Holding  42%  - Escape cancels")) << fixture.status();
    released->store(true);
    EXPECT_TRUE(statusBecomes(fixture, "Ready")) << fixture.status();
}

TEST(WorkspaceTimer, TheLcdFollowsThePlayheadInTheChosenFormat)
{
    DesktopWorkspace fixture;
    fixture.openBlankSong();
    auto& ws = fixture.ws();
    ws.ensureAudioEngineReady();
    const double end = ws.currentSong().secondsAtTick(ws.currentSong().lengthTicks());
    ASSERT_DOUBLE_EQ(end, 16.0); // eight 4/4 bars at 120 BPM
    // At 120 BPM a beat lasts 0.5 s, so 1.5 s is three whole beats in: bar 1, beat 4, tick 0. It
    // is also 1.5 * 44100 = 66150 frames, 1 second and 15 frames at 30 FPS, and 14.5 s before the
    // end at 16 s.
    ws.arrangementEngine().seek(1.5);
    publishTransport(ws.arrangementEngine());

    struct Case {
        int display;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {1, "001 : 4 : 000", "BARS / BEATS / TICKS"},
        {2, "00:01.500", "MINUTES / SECONDS"},
        {3, "1.500 s", "SECONDS"},
        {4, "66150", "SAMPLE FRAMES"},
        {5, "00:00:01:15", "TIMECODE / 30 FPS"},
        {6, "-00:14.500", "TIME TO END"},
    };
    for (const auto& c : cases) {
        // Only the field is set, so the new format appears with the next tick; hence the wait for
        // the text. The caption is then read without another wait.
        ws.positionDisplay = c.display;
        EXPECT_TRUE(pumpUntil([&] { return ws.positionReadout.getText() == c.text; }))
            << c.display << ": " << ws.positionReadout.getText();
        EXPECT_EQ(ws.positionCaption.getText(), juce::String(c.caption));
    }
    EXPECT_EQ(ws.timeSignatureField.value, juce::String("4/4"));
    EXPECT_EQ(ws.timeSignatureField.getTooltip(),
              juce::String("Time signature 4/4 at the playhead. Click to change it."));
    EXPECT_EQ(ws.keyField.value, juce::String("A min"));
    EXPECT_EQ(ws.tempoReadout.getValue(), 120.0);

    // A count-in replaces the position by the seconds left before the take starts.
    ws.arrangementEngine().seek(0.0);
    // One 4/4 bar at 120 BPM is four beats of 0.5 s, so 2.0 s are left. No further block runs, so
    // the countdown stands still while the test reads it.
    ws.arrangementEngine().playWithCountIn(CountIn::OneBar);
    publishTransport(ws.arrangementEngine());
    EXPECT_TRUE(pumpUntil([&] { return ws.positionCaption.getText() == "COUNT-IN"; }));
    EXPECT_EQ(ws.positionReadout.getText(), juce::String("2.0 s"));
}

TEST(WorkspaceTimer, TransportButtonsNameWhatTheyDoNext)
{
    DesktopWorkspace fixture;
    fixture.openBlankSong();
    auto& ws = fixture.ws();
    juce::TextButton play("Play"), record("Record"), quickTake("Quick audio take");
    juce::ToggleButton loop("Loop"), click("Click");
    // The workspace gets plain pointers to buttons on this test's stack and relabels them from its
    // tick.
    ws.transportControls.play = &play;
    ws.transportControls.record = &record;
    ws.transportControls.quickTake = &quickTake;
    ws.transportControls.loop = &loop;
    ws.transportControls.click = &click;
    // The loop label follows the toggle state; the click button is left off to cover the other
    // wording.
    loop.setToggleState(true, juce::dontSendNotification);

    ws.ensureAudioEngineReady();
    ws.arrangementEngine().play();
    publishTransport(ws.arrangementEngine());
    // Once this label has changed, the tick has handled the other buttons as well, so they are
    // read directly.
    EXPECT_TRUE(pumpUntil([&] { return play.getButtonText() == "Pause"; }));
    EXPECT_EQ(record.getButtonText(), juce::String("Record take"));
    EXPECT_EQ(loop.getButtonText(), juce::String("Loop: on"));
    EXPECT_EQ(click.getButtonText(), juce::String("Click: off"));
    EXPECT_EQ(quickTake.getButtonText(), juce::String("Quick audio take"));

    ws.arrangementEngine().pause();
    publishTransport(ws.arrangementEngine());
    ws.setSize(1150, 900); // narrower than 1,180 pixels: the short name
    EXPECT_TRUE(pumpUntil([&] { return quickTake.getButtonText() == "Quick take"; }));
    EXPECT_EQ(play.getButtonText(), juce::String("Play"));
    // The buttons are destroyed before the fixture, so the pointers are cleared while both still
    // exist.
    ws.transportControls = {};
}

TEST(WorkspaceTimer, FollowMovesTheViewWhenThePlayheadNearsTheEdge)
{
    DesktopWorkspace fixture;
    fixture.openBlankSong();
    fixture.show();
    auto& ws = fixture.ws();
    auto& timeline = ws.timelineView();
    timeline.setPixelsPerTick(0.1); // one second is 192 pixels at 120 BPM
    // Gives the view a fixed width of 3200 pixels, to leave room for scrolling.
    timeline.setSize(3200, 300);
    auto* viewport = timeline.findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(viewport, nullptr);
    ws.ensureAudioEngineReady();
    auto& engine = ws.arrangementEngine();
    engine.play();
    const int width = viewport->getViewWidth();
    ASSERT_GT(width, 200);

    // The tick follows the playhead: each wait ends once two ticks have seen the new
    // position, or, where the view is to move, once it has moved.
    const auto playAtPixel = [&](int x) {
        // Pixels to ticks to seconds: pixel 192 is tick 1920, which is 1 s at 120 BPM.
        engine.seek(x / 0.1 / 1920.0);
        publishTransport(engine);
        const int seen = ws.ticksForChecks() + 2;
        return pumpUntil([&] { return ws.ticksForChecks() >= seen; });
    };
    // At 40 pixels from the right edge the view must stay, and at 20 it must move, so the two
    // positions enclose the margin that triggers the scroll.
    ASSERT_TRUE(playAtPixel(width - 40)); // still clear of the edge
    EXPECT_EQ(viewport->getViewPositionX(), 0);
    const int nearEdge = width - 20;
    playAtPixel(nearEdge);
    // Worked out again from the engine's position, because the way through seconds and whole
    // pixels can lose a pixel and the scroll position below is compared exactly.
    const int x = static_cast<int>(ws.currentSong().tickAtSeconds(engine.positionSeconds()) * 0.1);
    EXPECT_NEAR(x, nearEdge, 1);
    // The playhead ends up a twelfth of the view width from the left edge. With a width of 1200 it
    // stands at 1180, and the view moves to 1180 - 100 = 1080.
    EXPECT_TRUE(pumpUntil([&] { return viewport->getViewPositionX() == x - width / 12; }))
        << viewport->getViewPositionX();

    // Without follow the view stays where the user left it.
    ws.followPlayhead = false;
    // This lies past the right edge of the moved view: with the same numbers that edge is at 2280
    // and the playhead at 2380. Following would have to scroll here.
    ASSERT_TRUE(playAtPixel(nearEdge + width));
    EXPECT_EQ(viewport->getViewPositionX(), x - width / 12);
}

TEST(WorkspaceTimer, HoverHelpExplainsTheControlUnderThePointerOrInFocus)
{
    DesktopWorkspace fixture;
    fixture.show();
    auto& ws = fixture.ws();
    ws.hoverHelp = true;
    juce::TextButton pointed("Pointed"), focused("Focused");
    pointed.setTooltip("Explains the pointed control.");
    focused.setTooltip("Explains the focused control.");
    struct Panel : juce::Component, juce::SettableTooltipClient {};
    Panel panel; // unnamed, with a tooltip
    juce::TextButton silent("Silent"); // no tooltip: the panel around it explains it
    panel.setTooltip("The panel around it.");
    panel.addAndMakeVisible(silent);
    for (juce::Component* child : std::initializer_list<juce::Component*>{&pointed, &focused, &panel})
        ws.addAndMakeVisible(child);
    pointed.setBounds(300, 300, 80, 30);
    focused.setBounds(400, 300, 80, 30);
    panel.setBounds(500, 300, 120, 60);
    silent.setBounds(10, 10, 80, 30);
    auto& help = *ws.hoverHelpReadout;
    ws.toFront(true); // the window takes the keyboard focus before the test moves it
    // Gives the window's own focus change time to be delivered before the pointer and focus are
    // moved.
    pumpFor(200);

    // The pointer really moves (the workspace reads its screen position) and the window hears of it.
    const auto moveTo = [&](juce::Component& target) {
        // The same point is given twice: in screen coordinates for the real pointer, and relative
        // to the workspace for the event sent to its window.
        juce::Desktop::setMousePosition(target.getScreenBounds().getCentre());
        const auto at = ws.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        ws.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                       juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    moveTo(pointed);
    EXPECT_TRUE(pumpUntil([&] { return help.body.getText() == "Explains the pointed control."; }));
    EXPECT_EQ(help.title.getText(), juce::String("Pointed"));

    // Other test windows on the shared display may take the focus back: ask again until it stays.
    EXPECT_TRUE(pumpUntil([&] {
        if (!focused.hasKeyboardFocus(false)) {
            ws.toFront(true);
            focused.grabKeyboardFocus();
        }
        return help.body.getText() == "Explains the focused control.";
    }));
    EXPECT_EQ(help.body.getTooltip(), juce::String("Explains the focused control."));

    moveTo(silent);
    EXPECT_TRUE(pumpUntil([&] { return help.body.getText() == "The panel around it."; })) << help.body.getText();
    // The panel has no name to use as a title, so the general one appears.
    EXPECT_EQ(help.title.getText(), juce::String("Control help"));
    for (juce::Component* child : std::initializer_list<juce::Component*>{&pointed, &focused, &panel})
        ws.removeChildComponent(child);
}

// The position unit chosen on the toolbar shows at once, before the timer's next tick.
TEST(WorkspaceTimer, ThePositionChooserShowsItsUnitAtOnce)
{
    DesktopWorkspace fixture;
    fixture.openBlankSong();
    auto& ws = fixture.ws();
    // With no ticks left, only the chooser's own callback can change the caption.
    ws.stopRefreshTimer();
    auto& chooser = ws.toolbar().positionDisplayChooser;
    // Unit 1 comes after 2, so its selection is a real change; a ComboBox does not notify when the
    // same item is chosen again.
    for (const auto& [id, caption] : {std::pair{2, "MINUTES / SECONDS"}, std::pair{1, "BARS / BEATS / TICKS"}}) {
        // The synchronous notification calls the listeners before it returns, so the caption can
        // be checked without pumping messages.
        chooser.setSelectedId(id, juce::sendNotificationSync);
        EXPECT_EQ(ws.positionCaption.getText(), juce::String(caption)) << id;
    }
}

} // namespace
} // namespace velmora::tests
