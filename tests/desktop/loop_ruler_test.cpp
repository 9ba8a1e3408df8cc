// The strips around the timeline as the mouse uses them, through the window's peer:
// the loop ruler's drags and cancels, the loop commands, tempo points, markers kept in
// the saved project, and what the tempo graph and the overview paint and seek.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/timeline/rulers/arrangement_overview.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/rulers/markers.h"
#include "desktop/timeline/rulers/tempo_graph.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/timeline_song.h"

namespace velmora::desktop {
namespace {

using Mods = juce::ModifierKeys;

// Opens a song in a shown workspace and plays mouse gestures into its window with a clock of its
// own. Gestures go through send, which moves that clock on, so click timing depends on these
// numbers and not on how fast the test runs. save and reopened carry the song through a project
// file in a folder that belongs to this one object.
struct RulerMouse {
    tests::DesktopWorkspace open;
    juce::int64 time = juce::Time::currentTimeMillis();
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("velmora-ruler-" + juce::Uuid().toDashedString());

    // Without a stored loop range unless the test gives one.
    static Song unlooped()
    {
        Song song = tests::timelineSong();
        song.loopRange.reset();
        return song;
    }
    explicit RulerMouse(Song song = unlooped())
    {
        folder.createDirectory();
        open.show();
        open.ws().session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        open.ws().refresh();
        // Messages queued by opening the song run first, so the tests work out their pointer
        // positions on a settled window.
        tests::pumpFor(20);
    }
    ~RulerMouse()
    {
        // The workspace closes first, so that it is no longer at work in the folder when the
        // folder is deleted.
        open.close();
        folder.deleteRecursively();
    }
    Workspace& ws() { return open.ws(); }
    LoopRuler& ruler() { return ws().loopRuler(); }
    const Song& song() { return ws().currentSong(); }
    std::size_t steps() { return ws().session().undoCount(); }
    // Turns a tick into an x inside a strip. At a scale of 0.05 pixels per tick and a scroll of 0,
    // tick 3840 would lie at x = 192; a scroll of 100 would put it at 92.
    float xOf(std::int64_t tick) { return static_cast<float>(tick * ws().timelineScale() - ws().timelineScrollX()); }
    // The height at which the tests press the loop band. The bar numbers above it are pressed at y
    // = 8 and react differently.
    static constexpr float band = 28.0f;

    void send(juce::Component& target, juce::Point<float> at, Mods mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE(peer, nullptr);
        // With 40 ms per event, the two presses of doubleClick lie 80 ms apart, close enough to
        // count as one double-click.
        time += 40;
        // JUCE code can also ask this global for the modifiers, so it has to agree with the event
        // before the event is delivered.
        juce::ModifierKeys::currentModifiers = mods;
        // The peer takes positions relative to its own component, so the point is converted from
        // the target strip first.
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(&target, at), mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time);
        // Buttons are dropped here, but Shift or Alt stays set, as it would for a key that is
        // still held.
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }
    // Plays a hover, a press, eight even moves and a release. midway runs after the fourth move,
    // with the button down and the pointer halfway: from x = 0 to x = 80 the moves land on 10, 20
    // and so on, and midway runs at 40. With from equal to to, this is a plain click.
    void drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, Mods held = {},
              const std::function<void()>& midway = {}, Mods button = Mods(Mods::leftButtonModifier))
    {
        // The button is added to the held keys, so the strip sees Shift or Alt during the press
        // and the moves as well.
        const Mods down = held.withFlags(button.getRawFlags());
        send(target, from, held);
        send(target, from, down);
        constexpr int count = 8;
        for (int i = 1; i <= count; ++i) {
            send(target, from + (to - from) * (static_cast<float>(i) / count), down);
            if (i == count / 2 && midway)
                midway();
        }
        // The release is the same position sent without the button flag; JUCE makes the mouse-up
        // out of that change.
        send(target, to, held);
        // A key left in the global would leak into the next gesture.
        juce::ModifierKeys::currentModifiers = Mods();
        time += 1000; // never a double-click
    }
    void doubleClick(juce::Component& target, juce::Point<float> at)
    {
        const Mods down(Mods::leftButtonModifier);
        send(target, at, {});
        for (int i = 0; i < 2; ++i) {
            send(target, at, down);
            send(target, at, {});
        }
        time += 1000;
    }
    // Waits for a running job to end, then a little longer for the messages it leaves behind. If
    // no job runs yet, the first wait ends at once, so the job must have been started before this
    // is called.
    void settle()
    {
        tests::pumpUntil([&] { return !ws().isJobRunning(); });
        tests::pumpFor(30);
    }
    juce::File save()
    {
        const auto file = folder.getChildFile("Loop.vlmp");
        // The choice must be in place before save is called, as the path for the file is taken
        // from it.
        ws().syntheticFileChoice = file;
        ws().save(true, {});
        // The job may start only after the chooser has been answered. Calling settle straight away
        // could find no job and return before the file is written.
        tests::pumpUntil([&] { return ws().isJobRunning() || !ws().isFileChooserOpen(); });
        settle();
        return file;
    }
    static Song reopened(const juce::File& file)
    {
        // A second workspace reads the file, so the result comes from what was saved and not from
        // the first session's memory. The song is returned by value because this workspace ends
        // with the function.
        tests::DesktopWorkspace again;
        again.ws().openProject(file);
        tests::pumpUntil([&] { return !again.ws().isJobRunning(); });
        tests::pumpFor(30);
        return again.ws().currentSong();
    }
};

TEST(LoopRulerGui, BandDragSetsTheLoopInOneStepAndTheProjectKeepsIt)
{
    RulerMouse m;
    ASSERT_TRUE(m.ruler().isShowing());
    const std::size_t before = m.steps();
    // Both ends lie one pixel past a bar line, and the grid must pull them back to 3840 and 15360.
    // A bar here is 3840 ticks.
    m.drag(m.ruler(), {m.xOf(3840) + 1.0f, RulerMouse::band}, {m.xOf(4 * 3840) + 1.0f, RulerMouse::band});
    ASSERT_TRUE(m.song().loopRange.has_value());
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{3840, 4 * 3840}));
    EXPECT_EQ(m.steps(), before + 1);
    EXPECT_TRUE(m.ws().isLoopOn());
    EXPECT_EQ(m.open.status(), "Loop range set. Drag its ends to resize; Shift-drag to replace.");

    // The start edge dragged past the end leaves one tick before the end.
    m.drag(m.ruler(), {m.xOf(3840), RulerMouse::band}, {m.xOf(8 * 3840), RulerMouse::band});
    // The start is held at 15360 - 1 = 15359, so the range neither becomes empty nor turns round.
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{4 * 3840 - 1, 4 * 3840}));
    EXPECT_EQ(m.steps(), before + 2);

    // Shift draws a new range even from inside the existing one; Alt drops the grid.
    m.drag(m.ruler(), {m.xOf(4 * 3840 - 1), RulerMouse::band}, {m.xOf(10 * 3840), RulerMouse::band},
           Mods(Mods::shiftModifier));
    // The press at 15359 was snapped to 15360. Without Shift, the same press would have taken hold
    // of the start edge.
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{4 * 3840, 10 * 3840}));
    // A press inside the range, away from its ends, takes hold of the whole range: it is picked up
    // 60 px after its start and moved by 23 px.
    m.drag(m.ruler(), {m.xOf(4 * 3840) + 60.0f, RulerMouse::band}, {m.xOf(4 * 3840) + 60.0f + 23.0f, RulerMouse::band},
           Mods(Mods::altModifier));
    EXPECT_EQ(m.song().loopRange->end - m.song().loopRange->start, 6 * 3840) << "a move keeps the length";
    EXPECT_NE(m.song().loopRange->start % 240, 0) << "with Alt the move is not on the grid";

    // Copied before the save, so the reopened song is compared with what the session held at that
    // moment.
    const Song written = m.song();
    const Song read = RulerMouse::reopened(m.save());
    ASSERT_TRUE(read.loopRange.has_value());
    EXPECT_EQ(*read.loopRange, *written.loopRange);
}

TEST(LoopRulerGui, ShortOrInterruptedDragsSetNoRange)
{
    struct Case {
        const char* name;
        float distance;
        std::function<void(RulerMouse&)> midway;
        const char* status; // nullptr: not checked
    };
    const Case cases[] = {
        {"under 4 px is a click", 3.0f, {}, nullptr},
        {"escape", 200.0f,
         [](RulerMouse& m) { m.ruler().getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)); },
         "Loop edit cancelled."},
        {"zoom change", 200.0f, [](RulerMouse& m) { m.ws().setTimelineZoomFactor(2.0); }, nullptr},
        // The zoom buttons move the control at once and the timeline only when the change arrives.
        {"zoom control moved", 200.0f,
         [](RulerMouse& m) { m.ws().controls->arrangementZoomSlider.setValue(1.5, juce::sendNotificationAsync); },
         nullptr},
        {"document change", 200.0f, [](RulerMouse& m) { m.ws().edit([](Song& song) { song.title = "Other"; }); },
         nullptr},
    };
    for (const Case& c : cases) {
        // A new workspace for each case, since a changed zoom or title would otherwise carry over
        // into the next one.
        RulerMouse m;
        // The title edit made midway is an undo step of its own, so that case expects one more.
        // The name is compared as a std::string because comparing two char pointers would compare
        // addresses.
        const std::size_t before = m.steps() + (c.name == std::string("document change") ? 1 : 0);
        // Tick 2 * 3840 + 500 = 8180 lies off the bar line, so a seek snapped to the grid would be
        // noticed.
        const float from = m.xOf(2 * 3840 + 500);
        // An empty function is passed on as empty, so drag skips it. Wrapping it in the lambda
        // would make it look set, and calling it would throw std::bad_function_call.
        m.drag(m.ruler(), {from, RulerMouse::band}, {from + c.distance, RulerMouse::band}, {},
               c.midway ? std::function<void()>([&] { c.midway(m); }) : std::function<void()>());
        EXPECT_FALSE(m.song().loopRange.has_value()) << c.name;
        EXPECT_EQ(m.steps(), before) << c.name;
        if (c.status != nullptr) {
            EXPECT_EQ(m.open.status(), c.status) << c.name;
        }
        if (c.distance < 4.0f) {
            // A click on empty band seeks to the whole tick under the release, not the grid.
            const double expected = (m.ws().timelineScrollX() + from + c.distance) / m.ws().timelineScale();
            // The expected tick is xOf turned round, taken at the release 3 px right of the press.
            // The tolerance of 2 ticks covers the rounding of float pixels.
            EXPECT_NEAR(static_cast<double>(m.ws().playheadTick()), expected, 2.0) << c.name;
        }
    }
}

// Looping turned on or off while a range is being drawn (a controller's Loop button, say)
// flips only the flag: the range being drawn is still set when the mouse is released.
TEST(LoopRulerGui, TogglingLoopingMidDragKeepsTheRangeBeingDrawn)
{
    RulerMouse m;
    const std::size_t before = m.steps();
    // Starts as false, so the test also fails if the midway step never ran.
    bool armed = false;
    m.drag(m.ruler(), {m.xOf(3840) + 1.0f, RulerMouse::band}, {m.xOf(4 * 3840) + 1.0f, RulerMouse::band}, {}, [&] {
        m.ws().toggleTimelineLoop();
        armed = m.ruler().isDragArmed();
    });
    EXPECT_TRUE(armed) << "the toggle ended the drag";
    ASSERT_TRUE(m.song().loopRange.has_value());
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{3840, 4 * 3840}));
    // The single step is the range itself; the toggle must add none.
    EXPECT_EQ(m.steps(), before + 1);
    EXPECT_TRUE(m.ws().isLoopOn());
}

// A take started while a range is being drawn, with room to spare after the playhead,
// edits nothing and so must not refresh the workspace and end the drag.
TEST(LoopRulerGui, ATakeStartWithRoomToSpareKeepsTheRangeBeingDrawn)
{
    RulerMouse m; // 16 bars with the playhead at the start: just enough room
    const std::int64_t length = m.song().lengthTicks();
    const std::size_t before = m.steps();
    // Starts as the wrong answer, so a midway step that never ran cannot pass for one that added
    // no room.
    bool grew = true;
    bool armed = false;
    m.drag(m.ruler(), {m.xOf(3840) + 1.0f, RulerMouse::band}, {m.xOf(4 * 3840) + 1.0f, RulerMouse::band}, {}, [&] {
        grew = m.ws().makeRecordingRoom();
        armed = m.ruler().isDragArmed();
    });
    EXPECT_FALSE(grew);
    EXPECT_EQ(m.song().lengthTicks(), length);
    EXPECT_TRUE(armed) << "the take start ended the drag";
    ASSERT_TRUE(m.song().loopRange.has_value());
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{3840, 4 * 3840}));
    EXPECT_EQ(m.steps(), before + 1);
}

TEST(LoopRulerGui, APressOnTheBarNumbersSeeksToTheNearestTick)
{
    RulerMouse m;
    struct Case {
        double tick; // under the pointer
        Mods mods;
        std::int64_t expected;
    };
    // Plain presses round to the nearest whole tick. With Shift the grid applies: 5000.75 lies
    // between 20 * 240 = 4800 and 21 * 240 = 5040, and the second is nearer.
    for (const Case& c :
         {Case{5000.75, {}, 5001}, Case{5000.25, {}, 5000}, Case{5000.75, Mods(Mods::shiftModifier), 5040}}) {
        SCOPED_TRACE(c.tick);
        // Worked out here because xOf takes whole ticks and would lose the fraction this test is
        // about.
        const auto x = static_cast<float>(c.tick * m.ws().timelineScale() - m.ws().timelineScrollX());
        m.drag(m.ruler(), {x, 8.0f}, {x, 8.0f}, c.mods);
        EXPECT_EQ(m.ws().playheadTick(), c.expected);
    }
}

TEST(LoopRulerGui, LoopCommandsSetClearAndCombineRanges)
{
    RulerMouse m;
    // Positions are counted from 1 and start with the bar, so "5.1.0" is four bars after the
    // beginning: 4 * 3840 = 15360.
    m.ws().applyLoopRangeText("1.1.0", "5.1.0", m.ws().session().beginEdit());
    ASSERT_TRUE(m.song().loopRange.has_value());
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{0, 15360}));

    const std::size_t before = m.steps();
    // An end equal to the start would be an empty range. The refusal comes through runGuarded, and
    // its reason can be read on the status line.
    m.ws().runGuarded([&] { m.ws().applyLoopRangeText("3.1.0", "3.1.0", m.ws().session().beginEdit()); });
    EXPECT_EQ(m.open.status(), "The loop end must follow its start and stay inside the arrangement.");
    // The edit context is taken before the title changes, so by the time it is used it belongs to
    // an earlier state of the song, and the range is refused.
    const EditContext stale = m.ws().session().beginEdit();
    m.ws().edit([](Song& song) { song.title = "Moved on"; });
    m.ws().applyLoopRangeText("2.1.0", "3.1.0", stale);
    EXPECT_EQ(m.open.status(), "The project changed during the loop edit. Draw the range again.");
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{0, 15360}));
    EXPECT_EQ(m.steps(), before + 1); // the title only

    // Clips on two tracks, one of them audio, loop as one range; one past the end is refused quietly.
    m.ws().setTimelineClipSelection({{"track-Lead", "lead"}, {"track-Bass", "bass-b"}, {"track-Audio", "voice"}},
                                    {"track-Lead", "lead"});
    ASSERT_TRUE(m.ws().loopSelectedClips());
    // The range runs from the earliest start to the latest end of the three clips, here five bars.
    EXPECT_EQ(*m.song().loopRange, (TimelineLoopRange{0, 5 * 3840}));
    EXPECT_FALSE(m.ws().setTimelineLoop(TimelineLoopRange{0, m.song().lengthTicks() + 1}, std::nullopt));

    ASSERT_TRUE(m.ws().clearTimelineLoop());
    EXPECT_FALSE(m.song().loopRange.has_value());
    EXPECT_FALSE(m.ws().isLoopOn());
    EXPECT_EQ(m.open.status(), "Custom loop cleared. Loop is off.");

    // With nothing selected the command must return false and explain itself, not set an empty
    // range.
    m.ws().setTimelineClipSelection({}, {});
    EXPECT_FALSE(m.ws().loopSelectedClips());
    EXPECT_EQ(m.open.status(), "Select one or more arrangement clips to loop their combined range.");
}

TEST(TempoGraphGui, PointsAreAddedMovedAndRemovedAsSingleSteps)
{
    Song song = RulerMouse::unlooped();
    // In this mode the song follows its tempo points; mode 0, used at the end of the test, is the
    // fixed base tempo.
    song.tempoMode = 1;
    song.tempos = {TempoPoint{0, 120.0}};
    RulerMouse m(song);
    m.ws().tempoGraphVisible = true;
    // The layout must run again after the flag changes, or the graph would have no place on screen
    // and no height to measure.
    m.ws().resized();
    TempoGraph& graph = m.ws().tempoGraph();
    ASSERT_TRUE(graph.isShowing());
    const float h = static_cast<float>(graph.getHeight());
    const float x = m.xOf(4 * 3840);

    std::size_t before = m.steps();
    // The top of the graph is 160 BPM and the bottom 80, so a quarter of the height down is 160 -
    // 80 / 4 = 140.
    m.doubleClick(graph, {x, h / 4.0f});
    m.settle();
    ASSERT_EQ(m.song().tempos.size(), 2u);
    EXPECT_EQ(m.song().tempos[1].tick, 4 * 3840);
    EXPECT_NEAR(m.song().tempos[1].bpm, 140.0, 0.01); // a quarter down from 160 in an 80-160 span
    EXPECT_EQ(m.steps(), before + 1);

    before = m.steps();
    // The release is fifty graph heights down. On the 80 to 160 scale that would be 160 - 80 * 50
    // = -3840 BPM, so the lower limit has to step in. The tick still follows the pointer.
    m.drag(graph, {x, h / 4.0f}, {m.xOf(6 * 3840), h * 50.0f});
    m.settle();
    ASSERT_EQ(m.song().tempos.size(), 2u);
    EXPECT_EQ(m.song().tempos[1].tick, 6 * 3840);
    EXPECT_DOUBLE_EQ(m.song().tempos[1].bpm, 4.0) << "dragged below the graph stops at 4 BPM";
    EXPECT_EQ(m.steps(), before + 1);

    before = m.steps();
    // The right click lands 5 px beside the point and at half height, and must still remove it:
    // the point need not be hit exactly.
    m.drag(graph, {m.xOf(6 * 3840) + 5.0f, h / 2.0f}, {m.xOf(6 * 3840) + 5.0f, h / 2.0f}, {}, {},
           Mods(Mods::rightButtonModifier));
    m.settle();
    ASSERT_EQ(m.song().tempos.size(), 1u);
    EXPECT_EQ(m.steps(), before + 1);

    // Fixed mode: doubling 600 BPM would pass 1000 and is refused.
    m.ws().edit([](Song& s) {
        s.tempoMode = 0;
        s.settings.baseTempo = 600.0;
    });
    // Counted again after the switch to fixed mode, so that edit is not mistaken for a step of the
    // refused tool.
    before = m.steps();
    m.ws().applyTempoTool(3);
    m.settle();
    EXPECT_DOUBLE_EQ(m.song().settings.baseTempo, 600.0);
    EXPECT_EQ(m.steps(), before);
    EXPECT_EQ(m.open.status(), "Tempo must be between 4 and 1000 BPM.");
}

TEST(MarkerMenu, AddedMarkersAreNamedByCountAndSaved)
{
    struct Case {
        bool removeSecond;
        const char* expected;
    };
    // The number is the count of markers plus one: three give "Marker 4", and two left after a
    // removal give "Marker 3". Names therefore need not be unique.
    for (const Case c : {Case{false, "Marker 4"}, Case{true, "Marker 3"}}) {
        Song song = RulerMouse::unlooped();
        for (int i = 0; i < 3; ++i)
            song.markers.push_back(Marker{newMarkerId(), "Marker " + std::to_string(i + 1), i * 3840LL, markerColour});
        RulerMouse m(song);
        if (c.removeSecond)
            m.ws().performMarkerMenuResult(removeMarkerBase + 1, m.song().markers);
        // The playhead goes behind the existing markers, at tick 34560, so the added marker is the
        // last one in the list.
        m.ws().seekFromRuler(9 * 3840);
        const std::size_t before = m.steps();
        m.ws().performMarkerMenuResult(addMarkerResult, m.song().markers);
        EXPECT_EQ(m.steps(), before + 1);
        const Song read = RulerMouse::reopened(m.save());
        ASSERT_FALSE(read.markers.empty());
        EXPECT_EQ(read.markers.back().name, c.expected);
        EXPECT_EQ(read.markers.back().color, 0xB73B52u);
        EXPECT_NEAR(static_cast<double>(read.markers.back().tick), 9 * 3840.0, 1.0);

        const juce::PopupMenu menu = m.ws().createMarkerMenu(m.song().markers);
        bool loopEntry = false;
        // The iterator walks the top level of the menu and not its submenus, so the entry has to
        // be directly in this menu.
        for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
            loopEntry = loopEntry || items.getItem().text == "Turn Loop on (L)";
        EXPECT_TRUE(loopEntry);
    }
}

TEST(MarkerMenu, ItsExportEntriesRunTheExportMenusCommandsAndLeaveTheMarkersAlone)
{
    // Enough markers that an export id leaking through as 1000 + i would name one.
    Song song = RulerMouse::unlooped();
    // The commands tested below are 1009, 1052 and 1053. With 60 markers the indexes 9, 52 and 53
    // exist, so a mix-up would reach a real marker.
    for (int i = 0; i < 60; ++i)
        song.markers.push_back(Marker{newMarkerId(), "Marker " + std::to_string(i + 1), i * 240LL, markerColour});
    RulerMouse m(song);
    std::vector<int> commands;
    // The commands are recorded here in place of being run, so no export starts.
    m.ws().mainMenuCommands = [&commands](int id) { commands.push_back(id); };
    struct Case {
        std::vector<const char*> path;
        int command;
    };
    const Case cases[] = {
        {{"Export audio", "MIDI file..."}, 1009},
        {{"Export audio", "Quick MP3 (320 kbps)", "Song mix..."}, 1052},
        {{"Export audio", "Quick MP3 (320 kbps)", "All-track stems..."}, 1053},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.back());
        commands.clear();
        m.ws().showMarkerMenu();
        // A submenu's entries appear only after its parent was pressed, so each press is tried
        // again until its text is on screen.
        for (const char* text : c.path)
            ASSERT_TRUE(tests::pumpUntil([&] { return tests::pressOpenMenuItem(juce::String::fromUTF8(text)); }));
        ASSERT_TRUE(tests::pumpUntil([] { return tests::openMenuItemTexts().isEmpty(); }));
        tests::pumpFor(50); // the menu's answer arrives after it closes
        EXPECT_EQ(commands, std::vector<int>{c.command});
        EXPECT_EQ(m.song().markers.size(), 60u);
    }
}

TEST(RulerStripsGui, TempoCurveAndOverviewPaintAndTheOverviewSeeks)
{
    Song song = RulerMouse::unlooped();
    song.tempoMode = 1;
    song.tempos = {TempoPoint{0, 120.0}};
    const Track model = song.tracks.front();
    song.tracks.clear();
    // Twenty tracks share one model but need ids of their own. Their clips are as long as the
    // song, so a column in the middle of the overview crosses a clip of every track.
    for (int i = 0; i < 20; ++i) {
        Track track = model;
        track.id = "t" + std::to_string(i);
        track.name = "T" + std::to_string(i);
        track.midiClips.front().id = "c" + std::to_string(i);
        track.midiClips.front().lengthTicks = song.lengthTicks();
        song.tracks.push_back(track);
    }
    RulerMouse m(song);
    m.ws().tempoGraphVisible = true;
    m.ws().resized();

    TempoGraph& graph = m.ws().tempoGraph();
    // 120 BPM is halfway between 80 and 160, and 41 / 2 = 20.5 is the centre of row 20, so the
    // line's colour is not blended with the background there.
    graph.setSize(400, 41); // 120 BPM in 80-160 lies on a pixel centre
    const juce::Image curve = graph.createComponentSnapshot(graph.getLocalBounds());
    EXPECT_EQ(curve.getPixelAt(200, 20).getARGB(), 0xFFB73B52u);
    EXPECT_EQ(curve.getPixelAt(200, 5).getARGB(), 0xFF212123u);

    ArrangementOverview& overview = m.ws().arrangementOverview();
    overview.setSize(200, 40);
    const juce::Image strip = overview.createComponentSnapshot(overview.getLocalBounds());
    // Twenty tracks in 40 px get 2 px each. The track with index 8 has its block in row 16 and a
    // gap in row 17, and index 9 begins in row 18.
    EXPECT_EQ(strip.getPixelAt(100, 16).getARGB(), 0xFFD8A164u) << "track 9 repeats the first colour";
    EXPECT_EQ(strip.getPixelAt(100, 17).getARGB(), 0xFF191919u) << "bands are 2 px with 1-px blocks";
    EXPECT_EQ(strip.getPixelAt(100, 18).getARGB(), trackColour(9).getARGB());

    // A click on the last pixel seeks within that pixel's share of the song; the edge itself is the end.
    m.ws().resized(); // back in its own slot for the click
    ASSERT_TRUE(overview.isShowing());
    // 0.6 px short of the right edge is still inside the last pixel, so the click belongs to the
    // strip.
    const float right = static_cast<float>(overview.getWidth()) - 0.6f;
    const auto length = static_cast<double>(m.song().lengthTicks());
    m.drag(overview, {right, 5.0f}, {right, 5.0f});
    EXPECT_NEAR(static_cast<double>(m.ws().playheadTick()), length * right / overview.getWidth(), 2.0);
    EXPECT_GT(m.ws().timelineScrollX(), 0);
    // The song's exact end is accepted as a target too, and the view stays scrolled towards it.
    m.ws().seekFromOverview(length);
    EXPECT_NEAR(static_cast<double>(m.ws().playheadTick()), static_cast<double>(m.song().lengthTicks()), 1.0);
    EXPECT_GT(m.ws().timelineScrollX(), 0);
    // A seek close to the beginning brings the scroll all the way back to 0.
    m.ws().seekFromOverview(1.0);
    EXPECT_EQ(m.ws().timelineScrollX(), 0);
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// While the ruler holds a drag, the timeline marks the range being drawn even with
// looping off: the start line's column differs from the same column before the drag.
TEST(LoopRulerGui, TheTimelineMarksTheRangeBeingDrawn)
{
    RulerMouse m;
    ASSERT_FALSE(m.ws().isLoopOn());
    auto& timeline = m.ws().timelineView();
    const std::int64_t bar = 3840;
    const int x = static_cast<int>(static_cast<double>(bar) * timeline.pixelsPerTick());
    // Takes a picture one pixel wide at the start of the second bar and reads a pixel 4 px above
    // the bottom, so a change of colour there shows the start line.
    const auto column = [&] {
        const auto shot = timeline.createComponentSnapshot({x, 0, 1, timeline.getHeight()}, true, 1.0f);
        return shot.getPixelAt(0, timeline.getHeight() - 4).getARGB();
    };
    const auto before = column();
    bool marked = false;
    m.drag(m.ruler(), {m.xOf(bar), RulerMouse::band + 6.0f}, {m.xOf(3 * bar), RulerMouse::band + 6.0f}, {}, [&] {
        // A failed assertion leaves only this lambda. The drag still goes on to its release, and
        // marked stays false, so the test fails without leaving the button down.
        ASSERT_TRUE(m.ws().loopRulerDragging());
        const auto shown = m.ws().loopRangeShown();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->start, bar);
        marked = column() != before;
    });
    EXPECT_TRUE(marked);
    // The dragging state must end with the release, not stay on with the range that was set.
    EXPECT_FALSE(m.ws().loopRulerDragging());
}

} // namespace
} // namespace velmora::desktop
