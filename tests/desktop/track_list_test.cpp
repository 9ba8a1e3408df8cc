// The track list beside the timeline, through the window's peer: level drags preview
// in the engine and commit once, the height edge clamps and resets, a double-click on
// an empty MIDI lane adds a named clip and opens it, Ctrl+D on a header duplicates the
// track, a live refresh of unchanged rows leaves the list's content alone, the list's
// selection follows the selected track, folders change as labelled steps, and the clip
// commands and the take strip's widths.

#include <algorithm>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/clips/empty_midi_clip.h"
#include "desktop/timeline/takes/take_strip.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "engine/controls/mix_controls.h"
#include "patterns/clip_placement.h"
#include "desktop/workspace/controls/controls.h"
#include "platform/desktop/desktop_window.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/timeline_song.h"
#include "tests/support/window_focus.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

using Mods = juce::ModifierKeys;

struct TrackListFixture {
    tests::DesktopWorkspace open;
    // The X events read with a reply are handled at once, as the program's own keeper
    // does: a window's focus event left waiting in the X library's queue was handled at
    // some later moment, and moved the focus a click had just given a row to the window.
    WindowEventKeeper events;
    juce::int64 time = juce::Time::currentTimeMillis();

    explicit TrackListFixture(Song song = tests::timelineSong())
    {
        open.show();
        open.ws().setSize(1400, 900);
        open.ws().session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        open.ws().refresh();
        tests::pumpFor(30);
        // The window holds the window system's focus before a test clicks in it, as a
        // user's window does.
        EXPECT_TRUE(tests::holdWindowFocus(open.ws())) << "the window never got the window system's focus";
        tests::pumpFor(30);
    }
    Workspace& ws() { return open.ws(); }
    const Song& song() { return ws().currentSong(); }
    TrackList& list() { return ws().trackListView(); }
    template <typename Row>
    Row& row(int number)
    {
        auto* component = dynamic_cast<Row*>(list().listBox().getComponentForRowNumber(number));
        if (component == nullptr)
            throw std::runtime_error("no row component");
        return *component;
    }

    void send(juce::Component& target, juce::Point<float> local, Mods mods, bool fresh = true)
    {
        auto* peer = ws().getPeer();
        ASSERT_NE(peer, nullptr);
        const auto at = peer->getComponent().getLocalPoint(&target, local);
        time += fresh ? 40 : 5;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time);
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }
    // Press, move through the points, release at the last; `midway` after the first move.
    void drag(juce::Component& target, std::vector<juce::Point<float>> path, const std::function<void()>& midway = {})
    {
        const Mods down(Mods::leftButtonModifier);
        send(target, path.front(), {});
        send(target, path.front(), down);
        for (std::size_t i = 1; i < path.size(); ++i) {
            for (int step = 1; step <= 4; ++step)
                send(target, path[i - 1] + (path[i] - path[i - 1]) * (step / 4.0f), down);
            if (i == 1 && midway)
                midway();
        }
        send(target, path.back(), {});
        time += 1000;
        tests::pumpFor(20);
    }
    void doubleClick(juce::Component& target, juce::Point<float> at)
    {
        const Mods down(Mods::leftButtonModifier);
        send(target, at, {});
        for (int i = 0; i < 2; ++i) {
            send(target, at, down, false);
            send(target, at, {}, false);
        }
        time += 1000;
        tests::pumpFor(20);
    }
};

// The timeline song with `count` more MIDI tracks, enough rows to scroll.
Song songWithMoreTracks(int count)
{
    Song song = tests::timelineSong();
    for (int i = 0; i < count; ++i) {
        Track track = song.tracks[1];
        track.id = "more-" + std::to_string(i);
        track.midiClips.clear();
        song.tracks.push_back(track);
    }
    return song;
}

TEST(TrackList, LevelDragPreviewsInTheEngineAndCommitsOnlyThatVolumeOnce)
{
    TrackListFixture f;
    auto& header = f.row<TrackRow>(0);
    auto& slider = header.volumeSlider;
    const float y = slider.getHeight() / 2.0f;
    // From the thumb, so that the press itself moves nothing.
    const float left = slider.getPositionOfValue(slider.getValue());
    const float right = slider.getWidth() - 4.0f;
    const Song before = f.song();
    const auto steps = f.ws().session().undoCount();

    bool previewed = false;
    f.drag(slider, {{left, y}, {right, y}}, [&] {
        EXPECT_EQ(f.ws().session().undoCount(), steps) << "a drag commits nothing while it runs";
        EXPECT_FLOAT_EQ(f.song().tracks[0].gain, before.tracks[0].gain);
        if (f.ws().arrangementEngine().isLoaded()) {
            const auto reading = f.ws().arrangementEngine().trackMixState(before.tracks[0].id);
            previewed = reading.valid && std::abs(reading.volume - slider.getValue()) < 1e-3;
        } else {
            previewed = true; // nothing plays: the preview has nowhere to go
        }
    });
    EXPECT_TRUE(previewed);
    ASSERT_EQ(f.ws().session().undoCount(), steps + 1);
    Song expected = before;
    expected.tracks[0].gain = f.song().tracks[0].gain;
    expected.tracks[0].revision = f.song().tracks[0].revision;
    EXPECT_GT(f.song().tracks[0].gain, before.tracks[0].gain);
    EXPECT_TRUE(expected == f.song()) << "only the dragged track's volume changes";

    // Out and back to where it started: no step.
    auto& again = f.row<TrackRow>(0).volumeSlider;
    const float thumb = again.getPositionOfValue(again.getValue());
    f.drag(again, {{thumb, y}, {4.0f, y}, {thumb, y}});
    EXPECT_EQ(f.ws().session().undoCount(), steps + 1);
}

TEST(TrackList, HeightEdgeClampsAndDoubleClickResetsWithoutAnEdit)
{
    TrackListFixture f;
    const auto steps = f.ws().session().undoCount();
    struct Case {
        float dy;
        int height;
    };
    for (const Case c : {Case{40.0f, 88}, Case{-600.0f, 48}, Case{2000.0f, 240}}) {
        auto& header = f.row<TrackRow>(0);
        const float edge = header.getHeight() - 2.0f;
        f.drag(header, {{60.0f, edge}, {60.0f, edge + c.dy}});
        EXPECT_EQ(f.ws().timelineViewSettings().rowHeight, c.height);
        EXPECT_EQ(f.open.status(), "Track height " + juce::String(c.height) + " px");
        EXPECT_EQ(f.list().listBox().getRowHeight(), c.height) << "the list follows the timeline's rows";
        EXPECT_EQ(static_cast<int>(f.ws().toolbar().trackHeightSlider.getValue()), c.height)
            << "the toolbar's slider shows the dragged height";
    }
    // A height whose edge stays inside the list, then the edge's double-click.
    f.ws().toolbar().trackHeightSlider.setValue(100, juce::sendNotificationSync);
    tests::pumpFor(20);
    auto& header = f.row<TrackRow>(0);
    ASSERT_EQ(header.getHeight(), 100);
    f.doubleClick(header, {60.0f, header.getHeight() - 2.0f});
    EXPECT_EQ(f.ws().timelineViewSettings().rowHeight, 48);
    EXPECT_EQ(f.ws().session().undoCount(), steps);
}

TEST(TrackList, DoubleClickOnAnEmptyMidiLaneAddsTheNextNamedClipAndOpensIt)
{
    Song song = tests::timelineSong();
    addPattern(song, "Lead 1", 3840);
    addPattern(song, "Lead 2", 3840);
    TrackListFixture f(std::move(song));
    auto& view = f.ws().timelineView();
    const auto steps = f.ws().session().undoCount();
    const auto x = [&](std::int64_t tick) {
        return static_cast<float>(static_cast<double>(tick) * view.pixelsPerTick());
    };

    // The audio lane's empty space: nothing.
    f.doubleClick(view, {x(10 * 3840), static_cast<float>(view.trackTop(2) + 20)});
    EXPECT_EQ(f.ws().session().undoCount(), steps);

    f.doubleClick(view, {x(6 * 3840 + 100), static_cast<float>(view.trackTop(0) + 20)});
    ASSERT_EQ(f.ws().session().undoCount(), steps + 1);
    const Track& lead = f.song().tracks[0];
    ASSERT_EQ(lead.midiClips.size(), 2u);
    const MidiClip& added = lead.midiClips.back();
    EXPECT_EQ(added.startTick, 6 * 3840) << "the clip starts where the empty stretch does";
    const MidiPattern* pattern = f.song().findPattern(added.patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "Lead 3");
    EXPECT_EQ(f.ws().selection().primaryClipId, added.id);
    EXPECT_EQ(f.ws().currentPatternId(), added.patternId) << "the piano roll edits the new clip";
    EXPECT_EQ(f.ws().editorMode, 1);
    EXPECT_FALSE(f.ws().clipEditTarget) << "opened: the edit commands act on its notes";
    EXPECT_TRUE(f.open.status().startsWith("Added an empty 4-bar MIDI clip at bar 7 on Lead.")) << f.open.status();
}

TEST(TrackList, CtrlDOnAHeaderDuplicatesTheTrackOnceAndRefusesAt64Tracks)
{
    struct Case {
        int extraTracks;
        int added;
        const char* sentence;
    };
    for (const Case c : {Case{0, 1, ""}, Case{61, 0, "The project already has 64 tracks."}}) {
        Song song = tests::timelineSong();
        for (int i = 0; i < c.extraTracks; ++i) {
            Track track = song.tracks[1];
            track.id = "extra-" + std::to_string(i);
            track.midiClips.clear();
            song.tracks.push_back(track);
        }
        TrackListFixture f(std::move(song));
        const auto tracks = f.song().tracks.size();
        const auto steps = f.ws().session().undoCount();
        auto& header = f.row<TrackRow>(1);
        f.send(header.nameButton, {10.0f, 8.0f}, {});
        f.send(header.nameButton, {10.0f, 8.0f}, Mods(Mods::leftButtonModifier));
        f.send(header.nameButton, {10.0f, 8.0f}, {});
        tests::pumpFor(20);
        ASSERT_TRUE(f.ws().isTrackHeaderFocused());
        EXPECT_EQ(f.ws().selection().selectedTrackIndex, 1);
        f.ws().getPeer()->handleKeyPress(juce::KeyPress('d', Mods::commandModifier, 0));
        tests::pumpFor(30);
        EXPECT_EQ(f.song().tracks.size(), tracks + static_cast<std::size_t>(c.added));
        EXPECT_EQ(f.ws().session().undoCount(), steps + static_cast<std::size_t>(c.added));
        if (c.added == 0)
            EXPECT_TRUE(f.open.status().startsWith(c.sentence)) << f.open.status();
    }
}

TEST(TrackList, LiveRefreshOfUnchangedRowsNeverUpdatesTheListContent)
{
    TrackListFixture f;
    ASSERT_EQ(f.list().getNumRows(), 3);
    const auto updates = f.list().contentUpdates();
    for (int i = 0; i < 40; ++i)
        f.ws().timelineView().refreshRows(true);
    EXPECT_EQ(f.list().contentUpdates(), updates);

    // A commit makes the rows stale: the list is empty until they are rebuilt.
    f.ws().edit([](Song& song) { song.tracks[0].name = "Lead line"; });
    EXPECT_EQ(f.row<TrackRow>(0).nameButton.getButtonText(), "Lead line");
    EXPECT_EQ(f.list().getNumRows(), 3);
}

// A take selection that changes while the rows are stale (an edit not yet laid out)
// leaves the list's row components to the list: they are replaced through it, never
// deleted under it, and the rows come back whole once laid out again.
TEST(TrackList, ATakeSelectionChangeWhileTheRowsAreStaleKeepsTheRowsWhole)
{
    TrackListFixture f;
    ASSERT_EQ(f.list().getNumRows(), 3);
    ASSERT_NE(f.list().listBox().getComponentForRowNumber(0), nullptr);
    Song renamed = f.song();
    renamed.tracks[0].name = "Lead line";
    ASSERT_TRUE(f.ws().session().commit(renamed, f.ws().session().beginEdit(), ""));
    ASSERT_FALSE(f.ws().timelineView().rowsCurrent());
    f.list().rowsRefreshed(false, false);
    f.ws().refresh();
    tests::pumpFor(30);
    ASSERT_EQ(f.list().getNumRows(), 3);
    EXPECT_EQ(f.row<TrackRow>(0).nameButton.getButtonText(), "Lead line");
}

// Below its last row the list shows the rows' own background, not the window's.
TEST(TrackList, BelowTheLastRowTheListShowsTheRowBackground)
{
    TrackListFixture f;
    auto& box = f.list().listBox();
    const int below = f.list().getNumRows() * box.getRowHeight() + 4;
    ASSERT_LT(below, box.getHeight());
    const juce::Image shot = box.createComponentSnapshot(box.getLocalBounds());
    EXPECT_EQ(shot.getPixelAt(box.getWidth() / 2, below).withAlpha(1.0f),
              juce::Colour(0xff000000u | themePaletteColour(1)));
}

TEST(TrackList, FollowsTheTimelineWhenItScrollsAndTheOtherWayRound)
{
    TrackListFixture f(songWithMoreTracks(30));
    auto* timelineViewport = f.ws().timelineView().findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(timelineViewport, nullptr);
    auto& listViewport = *f.list().listBox().getViewport();
    timelineViewport->setViewPosition(0, 240);
    tests::pumpFor(30);
    EXPECT_EQ(listViewport.getViewPositionY(), timelineViewport->getViewPositionY());
    listViewport.setViewPosition(0, 96);
    tests::pumpFor(30);
    EXPECT_EQ(timelineViewport->getViewPositionY(), 96);
}

// However a track is chosen, the list selects its row, so Down in the focused list goes
// on from that track (a list without a selection would start again at the first row).
TEST(TrackList, TheListsSelectionFollowsTheSelectedTrackAndDownGoesOnFromIt)
{
    TrackListFixture f;
    auto& box = f.list().listBox();
    ASSERT_EQ(f.list().getNumRows(), 3);
    struct Case {
        int chosen;
        int afterDown;
    };
    for (const Case c : {Case{2, 2}, Case{0, 1}, Case{1, 2}}) {
        f.ws().selectTrack(c.chosen);
        ASSERT_EQ(f.ws().selection().selectedTrackIndex, c.chosen);
        EXPECT_EQ(box.getNumSelectedRows(), 1) << c.chosen;
        EXPECT_TRUE(box.isRowSelected(f.ws().timelineView().rows().indexOfTrack(c.chosen))) << c.chosen;
        box.grabKeyboardFocus();
        ASSERT_TRUE(box.hasKeyboardFocus(false));
        f.ws().getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
        EXPECT_EQ(f.ws().selection().selectedTrackIndex, c.afterDown) << c.chosen;
        EXPECT_TRUE(box.isRowSelected(f.ws().timelineView().rows().indexOfTrack(c.afterDown))) << c.chosen;
    }

    // With a row selected the list takes Delete; it still deletes the selected clip.
    f.ws().selectTrack(0);
    f.ws().selectTimelineClip(0, "lead", false);
    f.ws().clipEditTarget = true;
    box.grabKeyboardFocus();
    ASSERT_TRUE(box.isRowSelected(0));
    f.ws().getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_TRUE(tests::pumpUntil([&] {
        const auto& clips = f.song().tracks[0].midiClips;
        return std::none_of(clips.begin(), clips.end(), [](const MidiClip& clip) { return clip.id == "lead"; });
    })); // the deletion runs as a job
}

TEST(EmptyMidiClip, LengthsNamesAndRefusals)
{
    struct Case {
        const char* what;
        std::int64_t gapStart, gapEnd; // an empty stretch made by clips around it
        std::int64_t tick;
        int bars;
        std::int64_t length; // 0: refused
        const char* refusal;
    };
    const Case cases[] = {
        {"automatic in a 2-bar gap", 3840, 3 * 3840, 4000, 0, 2 * 3840, ""},
        {"automatic one bar before the end", 15 * 3840, -1, 15 * 3840 + 10, 0, 3840, ""},
        {"automatic past the end", 20 * 3840, -1, 20 * 3840, 0, 4 * 3840, ""},
        {"8 bars in a 4-bar gap", 3840, 5 * 3840, 3840, 8, 0,
         "That length would overlap the next clip. Choose a shorter length."},
        {"inside a clip", 3840, 5 * 3840, 100, 0, 0, "A clip is already there. Right-click empty space in the lane."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song = tests::timelineSong();
        Track& lead = song.tracks[0];
        lead.midiClips.front().lengthTicks = c.gapStart; // the first clip ends where the gap starts
        if (c.gapEnd > 0) {
            MidiClip next = lead.midiClips.front();
            next.id = "next";
            next.startTick = c.gapEnd;
            next.lengthTicks = 3840;
            lead.midiClips.push_back(next);
        }
        if (c.gapStart > 3840)
            lead.midiClips.front().startTick = 0;
        const auto length = song.lengthTicks();
        std::int64_t start = -1;
        if (c.length == 0) {
            try {
                addEmptyMidiClipEdit(song, lead.id, c.tick, c.bars, &start);
                ADD_FAILURE() << "not refused";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
            continue;
        }
        const std::string id = addEmptyMidiClipEdit(song, "track-Lead", c.tick, c.bars, &start);
        const auto& clips = song.tracks[0].midiClips;
        const auto clip = std::find_if(clips.begin(), clips.end(), [&](const MidiClip& m) { return m.id == id; });
        ASSERT_NE(clip, clips.end());
        EXPECT_EQ(clip->lengthTicks, c.length);
        EXPECT_GE(song.lengthTicks(), std::max(length, clip->startTick + clip->lengthTicks));
        EXPECT_EQ(song.findPattern(clip->patternId)->name, "Lead 1");
    }
    Song song = tests::timelineSong();
    addPattern(song, "Lead 1", 3840);
    song.tracks[1].name = "Lead";
    addPattern(song, "Lead 2", 3840);
    EXPECT_EQ(nextPatternName(song, "Lead"), "Lead 3") << "names of every track's patterns count";
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// Confirms the open name dialog with a name (or cancels it with none).
void answerFolderDialog(const std::optional<juce::String>& name)
{
    tests::pumpFor(20);
    auto* dialog = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr);
    if (name.has_value())
        dialog->getTextEditor("name")->setText(*name);
    dialog->exitModalState(name.has_value() ? 1 : 0);
    tests::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    tests::pumpFor(20);
}

// Builds the folder menu and closes the shown copy; the test picks through the kept choice.
void openFolderMenu(Workspace& ws, const std::string& folderId)
{
    ws.showTrackFolderMenu(folderId);
    juce::PopupMenu::dismissAllActiveMenus();
    tests::pumpFor(10);
}

bool menuHas(const juce::PopupMenu& menu, int id, bool enabled)
{
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (items.getItem().itemID == id)
            return items.getItem().isEnabled == enabled;
    return false;
}

TEST(TrackFolders, CreateCollapseAndExpandAreThreeLabelledStepsAndAnEmptyNameIsRefused)
{
    TrackListFixture f;
    auto& ws = f.ws();
    ws.selectTrack(1);
    openFolderMenu(ws, {});
    EXPECT_TRUE(menuHas(ws.lastTrackFolderMenu, 1, true)) << "Group selected track...";
    EXPECT_TRUE(menuHas(ws.lastTrackFolderMenu, 9, false)) << "no folder to collapse yet";
    const auto steps = ws.session().undoCount();

    ws.lastTrackFolderChoice(1);
    answerFolderDialog(juce::String());
    EXPECT_EQ(f.open.status(), "Invalid folder identity or name.");
    EXPECT_EQ(ws.session().undoCount(), steps);

    openFolderMenu(ws, {});
    ws.lastTrackFolderChoice(1);
    answerFolderDialog(juce::String("Rhythm"));
    ASSERT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Create folder");
    ASSERT_NE(ws.session().currentFolders(), nullptr);
    ASSERT_EQ(ws.session().currentFolders()->folders.size(), 1u);
    const std::string folderId = ws.session().currentFolders()->folders[0].id;
    // The folder row shows above its track, which moved inside it.
    ASSERT_EQ(f.list().getNumRows(), 4);
    EXPECT_EQ(f.row<FolderRow>(1).shownFolderId(), folderId);

    for (const auto& [choice, label] : {std::pair{9, "Collapse all folders"}, std::pair{8, "Expand all folders"}}) {
        openFolderMenu(ws, {});
        ws.lastTrackFolderChoice(choice);
        tests::pumpFor(10);
        EXPECT_EQ(ws.session().undoLabel(), label);
    }
    EXPECT_EQ(ws.session().undoCount(), steps + 3);
    EXPECT_TRUE(ws.session().currentFolders()->collapsed.empty());

    // A stale menu does nothing.
    openFolderMenu(ws, {});
    ws.edit([](Song& song) { song.tracks[0].name = "Lead line"; });
    ws.lastTrackFolderChoice(9);
    EXPECT_TRUE(ws.session().currentFolders()->collapsed.empty());
}

TEST(TrackFolders, AFolderRowPressOfFivePixelsIsAClickAndLeftRightKeysCollapseAndExpand)
{
    TrackListFixture f;
    auto& ws = f.ws();
    ws.selectTrack(0);
    openFolderMenu(ws, {});
    ws.lastTrackFolderChoice(1);
    answerFolderDialog(juce::String("Top"));
    ASSERT_EQ(f.list().getNumRows(), 4);
    auto& folder = f.row<FolderRow>(0);
    const std::string folderId = folder.shownFolderId();

    ASSERT_TRUE(folder.nameButton.isEnabled());
    // Five pixels: still a click, which opens the folder's own menu.
    ws.lastTrackFolderMenu = {};
    const auto from = folder.nameButton.getBounds().getCentre().toFloat();
    f.drag(folder, {from, from + juce::Point<float>(5.0f, 0.0f)});
    tests::pumpFor(20);
    EXPECT_TRUE(menuHas(ws.lastTrackFolderMenu, 3, true)) << "Rename folder... of the folder menu";
    juce::PopupMenu::dismissAllActiveMenus();
    tests::pumpFor(10);

    struct Case {
        int key;
        bool collapsedAfter;
    };
    const auto steps = ws.session().undoCount();
    for (const Case c : {Case{juce::KeyPress::rightKey, false}, Case{juce::KeyPress::leftKey, true},
                         Case{juce::KeyPress::leftKey, true}, Case{juce::KeyPress::rightKey, false}}) {
        auto& row = f.row<FolderRow>(0);
        EXPECT_TRUE(row.keyPressed(juce::KeyPress(c.key))) << "consumed either way";
        tests::pumpFor(10);
        EXPECT_EQ(ws.session().currentFolders()->collapsed.count(folderId) != 0, c.collapsedAfter);
    }
    EXPECT_EQ(ws.session().undoCount(), steps + 2) << "keys that change nothing add no step";

    // Dragged onto the lower half of the last track's row: the folder goes after it.
    auto& dragged = f.row<FolderRow>(0);
    const float rowHeight = static_cast<float>(dragged.getHeight());
    f.drag(dragged, {from, {from.x, rowHeight * 3.0f + rowHeight * 0.75f}});
    EXPECT_EQ(ws.session().undoLabel(), "Move folder");
    const auto& roots = ws.session().currentFolders()->roots;
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.back(), (TrackFolderChild{TrackFolderChild::Kind::folder, folderId}));
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// Every row in view above a dragged header edge grows with it, so the height changes by
// the drag shared among those rows and the edge stays under the pointer: on the first
// rows, below a folder row (list rows and tracks then differ) and with the list scrolled,
// also by part of a row and to its end, where the rows shrinking under the view leave
// room below the last one rather than pull the view up. The header stays level with its
// lane, and the row at the top of the list stays there.
TEST(TrackList, ADraggedHeaderEdgeStaysUnderThePointer)
{
    TrackListFixture f(songWithMoreTracks(20));
    auto& ws = f.ws();
    auto* timelineViewport = ws.timelineView().findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(timelineViewport, nullptr);
    auto& listViewport = *f.list().listBox().getViewport();
    constexpr int toTheEnd = 1 << 20;
    struct Case {
        const char* name;
        int row; // in the list; -1: the last
        int scrolled; // pixels; the viewport keeps it within the list
        float dy;
    };
    const auto run = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        ws.toolbar().trackHeightSlider.setValue(60, juce::sendNotificationSync);
        timelineViewport->setViewPosition(0, 0);
        tests::pumpFor(30);
        timelineViewport->setViewPosition(0, c.scrolled);
        tests::pumpFor(30);
        const int view = timelineViewport->getViewPositionY();
        ASSERT_EQ(listViewport.getViewPositionY(), view);
        const int row = c.row >= 0 ? c.row : f.list().getNumRows() - 1;
        auto& header = f.row<TrackRow>(row);
        ASSERT_EQ(header.getHeight(), 60);
        const int edge = header.getScreenBounds().getBottom();
        // In the window's pixels, as the pointer moves, whatever the rows do meanwhile. On
        // the edge's top pixel: at the end of the list the lanes reach a little lower than
        // the headers, whose last one is cut there.
        auto& window = ws.getPeer()->getComponent();
        const auto start = window.getLocalPoint(&header, juce::Point<float>(60.0f, 55.0f));
        f.drag(window, {start, start + juce::Point<float>(0.0f, c.dy)});
        const int height = ws.timelineViewSettings().rowHeight;
        auto& dragged = f.row<TrackRow>(row);
        const int moved = dragged.getScreenBounds().getBottom() - edge;
        EXPECT_EQ(moved, static_cast<int>(c.dy)) << "height " << height;
        auto& lanes = ws.timelineView();
        const int laneBottom =
            lanes.localPointToGlobal(juce::Point<int>(0, lanes.trackTop(dragged.shownTrackIndex()) + height)).y;
        EXPECT_EQ(dragged.getScreenBounds().getBottom(), laneBottom) << "the header level with its lane";
        EXPECT_EQ(timelineViewport->getViewPositionY() / height, view / 60) << "the row at the top of the list";
    };
    for (const Case& c :
         {Case{"first row", 0, 0, 30.0f}, Case{"second row", 1, 0, 30.0f}, Case{"third row", 2, 0, 30.0f},
          Case{"third row upwards", 2, 0, -18.0f}, Case{"fourth row in view, scrolled by two", 5, 120, 60.0f},
          Case{"first row in view, scrolled by three", 3, 180, 24.0f},
          Case{"fourth row in view upwards, scrolled by a row and a half", 4, 90, -30.0f},
          Case{"fourth row in view downwards, scrolled by a row and a half", 4, 90, 30.0f},
          Case{"the last row upwards, scrolled to the end", -1, toTheEnd, -30.0f},
          Case{"a row above the last upwards, scrolled to the end", 20, toTheEnd, -30.0f},
          Case{"the last row downwards, scrolled to the end", -1, toTheEnd, 30.0f}})
        run(c);

    // The room that shrinking left below the last row goes once the view leaves it: back
    // at the end, the last row ends the lanes again and the list goes as far.
    run(Case{"the last row upwards, scrolled to the end", -1, toTheEnd, -30.0f});
    ASSERT_GT(ws.timelineView().roomBelowRows(), 0);
    timelineViewport->setViewPosition(0, timelineViewport->getViewPositionY() - 200);
    tests::pumpFor(30);
    timelineViewport->setViewPosition(0, toTheEnd);
    tests::pumpFor(30);
    EXPECT_EQ(ws.timelineView().roomBelowRows(), 0);
    EXPECT_EQ(ws.timelineView().getHeight(), ws.timelineView().rows().height());
    EXPECT_EQ(listViewport.getViewPositionY(), timelineViewport->getViewPositionY());

    // A folder row above the first track: the header's list row is not its track index.
    timelineViewport->setViewPosition(0, 0);
    tests::pumpFor(30);
    ws.selectTrack(0);
    openFolderMenu(ws, {});
    ws.lastTrackFolderChoice(1);
    answerFolderDialog(juce::String("Rhythm"));
    ASSERT_NE(dynamic_cast<FolderRow*>(f.list().listBox().getComponentForRowNumber(0)), nullptr);
    ASSERT_EQ(f.row<TrackRow>(1).shownTrackIndex(), 0);
    for (const Case& c : {Case{"below a folder row", 2, 0, 30.0f}, Case{"below a folder, scrolled", 4, 60, 60.0f}})
        run(c);
}

TEST(ClipCommands, MakeUniqueNamesTheNewPatternAndALinkedCopyRefusesAnOccupiedPlayhead)
{
    TrackListFixture f;
    auto& ws = f.ws();
    ws.selectTrack(0);
    ws.selectTimelineClip(0, "lead", false);
    ASSERT_EQ(ws.currentPatternId(), "pattern-lead");
    const auto steps = ws.session().undoCount();

    // The playhead at 0 sits on the clip itself.
    EXPECT_FALSE(ws.placeLinkedCopyAtPlayhead());
    EXPECT_EQ(ws.session().undoCount(), steps);
    EXPECT_EQ(f.open.status(), "A clip is already there. Move the playhead to empty space in this lane.");

    ws.makeSelectedClipUnique();
    ASSERT_EQ(ws.session().undoCount(), steps + 1);
    const std::string unique = ws.currentPatternId();
    EXPECT_NE(unique, "pattern-lead");
    EXPECT_EQ(f.song().patternPlacementCount("pattern-lead"), 2u) << "the other clips keep the shared pattern";
    const juce::String name = juce::String::fromUTF8(f.song().findPattern(unique)->name.c_str());
    EXPECT_EQ(f.open.status(),
              "This clip now has its own pattern, " + name + ". Its notes no longer change the other clips.");
}

// A track chosen by its header has no clip selected: the piano roll edits its first clip,
// and the pattern commands act on that same clip and pattern.
TEST(ClipCommands, WithNoClipSelectedThePatternCommandsFollowThePianoRollsClip)
{
    TrackListFixture f;
    auto& ws = f.ws();
    ws.selectTrack(1);
    ASSERT_TRUE(ws.selection().primaryClipId.empty());
    const PianoRollView& roll = ws.pianoRollView();
    ASSERT_NE(roll.currentClip(), nullptr);
    EXPECT_EQ(roll.currentClip()->id, "bass-a");
    EXPECT_EQ(ws.currentPatternId(), "pattern-lead") << "the pattern the piano roll shows";
    ASSERT_EQ(ws.currentPattern(), roll.currentPattern());

    const auto steps = ws.session().undoCount();
    ws.makeSelectedClipUnique();
    ASSERT_EQ(ws.session().undoCount(), steps + 1);
    const Song& song = f.song();
    const MidiClip* first = song.findMidiClip({"track-Bass", "bass-a"});
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->patternId, "pattern-lead") << "the clip the piano roll showed got its own pattern";
    EXPECT_EQ(song.findMidiClip({"track-Bass", "bass-b"})->patternId, "pattern-lead");
    EXPECT_EQ(ws.currentPatternId(), first->patternId);
    EXPECT_TRUE(f.open.status().startsWith("This clip now has its own pattern, ")) << f.open.status();
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(TakeStrip, WidthsAtNarrowAndWideViews)
{
    struct Case {
        int visible;
        int audition, use, exact, label;
    };
    const Case cases[] = {
        {100, 90, 0, 0, 0},
        {608, 103, 103, 70, 308},
        {2000, 103, 103, 70, 308},
        {4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible);
        const TakeStripLayout layout = takeStripLayout(c.visible, 300, 50);
        EXPECT_EQ(layout.audition.getWidth(), c.audition);
        EXPECT_EQ(layout.use.getWidth(), c.use);
        EXPECT_EQ(layout.exact.getWidth(), c.exact);
        EXPECT_EQ(layout.label.getWidth(), c.label);
        EXPECT_EQ(layout.audition.getX(), 305) << "from the scroll position";
    }
}

} // namespace
} // namespace velmora::desktop
