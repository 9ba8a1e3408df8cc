// Commands that say, select or clean up after their edit do so the same with the undo
// history full (by count and by bytes), where a new step drops the oldest and the
// undo count no longer grows.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "tests/desktop/full_history.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/timeline_song.h"

namespace velmora::desktop {
namespace {

using Mods = juce::ModifierKeys;
using tests::HistoryFill;
// Ticks in a 4/4 bar: 960 to a quarter note, 240 to a 1/16.
constexpr std::int64_t bar = 3840;

// Each round opens a new document, so edits made by the round before do not carry over. The
// refresh and the pumping let the views catch up before anything is clicked.
void openSong(tests::DesktopWorkspace& open, Song song)
{
    open.ws().session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
    open.ws().refresh();
    tests::pumpFor(20);
}

// ---- the timeline's gestures -------------------------------------------------------

struct TimelinePointer {
    TimelineView& view;
    // The pointer keeps its own clock, moved on by 40 ms per event, so the spacing of the events
    // does not depend on how fast the test runs.
    juce::int64 time = juce::Time::currentTimeMillis();

    // Canvas position of a tick at the current zoom, worked out anew on each call because opening
    // another song may change the scale.
    float xOf(std::int64_t tick) const { return static_cast<float>(static_cast<double>(tick) * view.pixelsPerTick()); }
    float rowMiddle(int track) const { return static_cast<float>(view.trackTop(track) + 24); }
    // Sends one mouse event to the window that holds the view. A failed ASSERT leaves only this
    // function, not the test that called it.
    void send(juce::Point<float> canvas, Mods mods)
    {
        auto* peer = view.getPeer();
        ASSERT_NE(peer, nullptr);
        time += 40;
        // JUCE code can read the modifiers from this global as well as from the event, so both are
        // set alike. Afterwards the mouse buttons are taken out again.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(&view, canvas), mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time);
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }
    void drag(juce::Point<float> from, juce::Point<float> to, Mods held = {})
    {
        const Mods down = held.withFlags(Mods::leftButtonModifier);
        // First a move without a button, so the view sees the pointer arrive, then the press.
        // Eight even steps follow, the last exactly on the target, so the release does not move
        // the pointer any further.
        send(from, held);
        send(from, down);
        for (int i = 1; i <= 8; ++i)
            send(from + (to - from) * (static_cast<float>(i) / 8.0f), down);
        send(to, held);
        juce::ModifierKeys::currentModifiers = Mods();
        time += 1000; // never a double-click
    }
};

TEST(FullHistory, TimelineGesturesSelectAndReportAsWithRoomInTheHistory)
{
    tests::DesktopWorkspace open;
    open.show();
    Workspace& ws = open.ws();
    TimelinePointer mouse{ws.timelineView()};
    // The second value is the clip ID, the first the ID of its track.
    const TimelineClipRef lead{"track-Lead", "lead"}, bassA{"track-Bass", "bass-a"}, bassB{"track-Bass", "bass-b"};
    struct Case {
        const char* name;
        std::vector<TimelineClipRef> selection; // before the gesture
        std::function<void()> gesture;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a trim inside a selection leaves that clip selected alone",
         {bassA, bassB},
         [&] {
             // Grabs the clip two pixels inside its right edge at bar 3. The same two pixels are
             // taken off at the target, so the pointer travels exactly half a bar.
             mouse.drag({mouse.xOf(3 * bar) - 2.0f, mouse.rowMiddle(1)},
                        {mouse.xOf(3 * bar - bar / 2) - 2.0f, mouse.rowMiddle(1)});
         },
         [&] {
             EXPECT_EQ(ws.selectedTimelineClipRefs(), std::vector<TimelineClipRef>{bassA});
             EXPECT_EQ(ws.selection().primaryClipId, "bass-a");
         }},
        {"a clip widened past its pattern says what fills it",
         {},
         [&] {
             // Pulls the edge a quarter of a bar (960 ticks) to the right of bar 1.
             mouse.drag({mouse.xOf(bar) - 2.0f, mouse.rowMiddle(0)},
                        {mouse.xOf(bar + bar / 4) - 2.0f, mouse.rowMiddle(0)});
         },
         [&] { EXPECT_TRUE(open.status().startsWith("The clip ")) << open.status(); }},
        {"an Alt-drag of a group selects the copies",
         {lead, bassA},
         [&] {
             // Presses in the middle of bass-a, away from its edges, so that the drag moves the
             // clip instead of trimming it. The distance is five bars.
             mouse.drag({mouse.xOf(2 * bar + bar / 2), mouse.rowMiddle(1)},
                        {mouse.xOf(7 * bar + bar / 2), mouse.rowMiddle(1)}, Mods::altModifier);
         },
         [&] {
             // The size is checked first, since an empty selection would pass the loop without
             // testing anything.
             const auto selected = ws.selectedTimelineClipRefs();
             ASSERT_EQ(selected.size(), 2u);
             for (const auto& ref : selected)
                 EXPECT_TRUE(!(ref == lead) && !(ref == bassA)) << ref.clipId << " is an original, not a copy";
         }},
    };
    for (const HistoryFill fill : tests::historyFills) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tests::historyFillName(fill)) + ": " + c.name);
            openSong(open, tests::timelineSong());
            // The history is filled before the selection is set, because the fill commits and
            // refreshes, which the selection should not have to survive.
            tests::fillHistory(ws, fill);
            ws.selectTool(1);
            // The last clip listed becomes the primary one; an empty list comes with an empty
            // reference.
            ws.setTimelineClipSelection(c.selection, c.selection.empty() ? TimelineClipRef{} : c.selection.back());
            // Taken after the last preparation, so the only step it can see is the gesture's.
            const tests::HistoryWatch watch(ws, fill);
            c.gesture();
            tests::pumpFor(30);
            watch.expectOneStep(ws);
            c.check();
        }
    }
}

// ---- the pattern, note and song commands ----------------------------------------------

// The blank song and a track "Lead" whose pattern "p" (one bar, two notes off the 1/16
// grid, one of them outside A minor) three clips play; the first is open in the piano roll.
Song leadSong()
{
    Song song = makeBlankSong("", SongSettings{});
    song.arrangementBars = 16;
    song.explicitLengthTicks = 16 * bar;
    Track track;
    track.id = "lead";
    track.name = "Lead";
    track.role = 5;
    MidiPattern pattern;
    pattern.id = "p";
    pattern.name = "Lead 1";
    pattern.lengthTicks = bar;
    // Neither start is a multiple of 240: 250 lies 10 ticks after a 1/16, and 370 is nearer to 480
    // than to 240. Pitch 61, C sharp, is outside A minor and 62, D, is inside, so snapping to the
    // scale moves one note.
    pattern.notes = {Note{250, 100, 61}, Note{370, 100, 62}};
    song.patterns.push_back(pattern);
    // The first start needs the explicit int64_t: the elements of a braced list must all have one
    // type, and the other two get theirs from `bar`.
    for (const auto& [id, start] :
         {std::pair{"clip", std::int64_t{0}}, std::pair{"far", 2 * bar}, std::pair{"farther", 4 * bar}})
        track.midiClips.push_back(MidiClip{id, "p", start, bar, 0, false, 0});
    song.tracks.push_back(track);
    // Works on the pattern stored in the song, as push_back made a copy. The expansion comes last,
    // when the pattern and the clips that play it are all in place.
    normalizePatternSource(song.patterns.back());
    expandPatterns(song);
    return song;
}

// Runs a menu item without showing the menu: it walks the items, submenus included, and calls the
// action of the first with this text. A disabled item or one without an action fails, since a user
// could not have chosen it.
void chooseItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text) {
            ASSERT_TRUE(it.getItem().isEnabled) << text;
            ASSERT_TRUE(it.getItem().action) << text;
            it.getItem().action();
            return;
        }
    FAIL() << "no menu item " << text;
}

// Types into the open box's fields and presses Return on it, as the keyboard does.
void answerBox(juce::AlertWindow* box, const std::vector<std::pair<juce::String, juce::String>>& fields)
{
    // Null when the command opened no box, in which case there is nothing to type into.
    ASSERT_NE(box, nullptr);
    for (const auto& [field, text] : fields) {
        auto* editor = box->getTextEditor(field);
        ASSERT_NE(editor, nullptr) << field;
        editor->setText(text);
    }
    // Fails if the box did not take the key, rather than letting the test wait for an edit that
    // never comes.
    ASSERT_TRUE(tests::pressKey(*box, juce::KeyPress(juce::KeyPress::returnKey)));
}

TEST(FullHistory, PatternNoteAndSongCommandsSayWhatTheyDid)
{
    tests::DesktopWorkspace open;
    open.show();
    Workspace& ws = open.ws();
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Song length",
         [&] {
             // The item opens a box, and the command goes on only once that has been answered.
             chooseItem(ws.createPatternMenu(), "Song length...");
             answerBox(tests::modalAlert(), {{"bars", "12"}});
         },
         [&] {
             EXPECT_EQ(open.status(), "The song is now 12 bars long.");
             EXPECT_EQ(ws.currentSong().barCount(), 12);
         }},
        {"Pattern name and length",
         [&] {
             chooseItem(ws.createPatternMenu(), "Pattern name and length...");
             // This box is reached through the workspace's own pointer to it, not through the
             // modal lookup used above.
             answerBox(ws.patternLengthWindow.getComponent(), {{"name", "Verse"}, {"bars", "2"}});
         },
         [&] { EXPECT_TRUE(open.status().startsWith("Verse is now 2 bars.")) << open.status(); }},
        {"Make Unique", [&] { chooseItem(ws.createPatternMenu(), "Make Unique (linked to 3 clips)"); },
         [&] {
             EXPECT_TRUE(open.status().startsWith("This clip now has its own pattern, ")) << open.status();
             // The other two clips stay on pattern p, so an ID other than p shows that the open
             // clip was parted from them.
             EXPECT_NE(ws.currentPattern()->id, "p");
         }},
        {"Quantize", [&] { chooseItem(ws.createNoteMenu(0), "Quantize note starts"); },
         [&] { EXPECT_EQ(open.status(), "Quantized the starts of 2 notes to 1/16. Undo restores the timing."); }},
        {"Snap to scale", [&] { ws.toolbar().snapToScaleButton.triggerClick(); },
         [&] { EXPECT_EQ(open.status(), "Moved 1 note into A Natural minor. Undo puts them back."); }},
    };
    for (const HistoryFill fill : tests::historyFills) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tests::historyFillName(fill)) + ": " + c.name);
            openSong(open, leadSong());
            tests::fillHistory(ws, fill);
            // leadSong appends its track to those of the blank song, so it is the last one.
            const int track = static_cast<int>(ws.currentSong().tracks.size()) - 1;
            ws.select({track, "clip", {"clip"}});
            ws.setNotesEditTarget();
            // Overwrites the message of the round before, which could otherwise satisfy the check
            // of a command that said nothing.
            ws.showStatus("Ready");
            const tests::HistoryWatch watch(ws, fill);
            c.run();
            // Waits for the revision and not for the undo count, which stays the same when the
            // history is full. The extra pumping afterwards leaves time for the status text.
            ASSERT_TRUE(tests::pumpUntil([&] { return ws.session().revision() != watch.revisionBefore; }));
            tests::pumpFor(20);
            watch.expectOneStep(ws);
            c.check();
        }
    }
}

// ---- a Rack step --------------------------------------------------------------------

TEST(FullHistory, ARackStepSaysWhatItDid)
{
    tests::DesktopWorkspace open;
    Workspace& ws = open.ws();
    TrackRack& rack = ws.trackRackPanel();
    for (const HistoryFill fill : tests::historyFills) {
        SCOPED_TRACE(tests::historyFillName(fill));
        Song song = makeBlankSong("", SongSettings{});
        // The song is opened without a loop range, so the rack step is tested on the plain song.
        song.loopRange.reset();
        openSong(open, std::move(song));
        // The rack belongs to the workspace and outlives the rounds, so it is given a window only
        // in the first one. The mouse events below need its peer.
        if (rack.getPeer() == nullptr) {
            rack.setBounds(0, 0, 1100, 400);
            rack.addToDesktop(0);
            rack.setVisible(true);
        }
        rack.addDrums.triggerClick();
        // One row for the blank song's track and one for the drums just added. The click is
        // posted, so the row appears only after some messages have run.
        ASSERT_TRUE(tests::pumpUntil([&] { return rack.rows.size() == 2; }));
        tests::fillHistory(ws, fill);
        // Brings the rows up to date with the commits of the fill. The reference to the drum row
        // is taken afterwards, so that a rebuild of the rows cannot leave it dangling.
        rack.sync();
        TrackRack::Row& drums = *rack.rows.at(1);
        const tests::HistoryWatch watch(ws, fill);
        // Steps count from 0 here and from 1 in the status text, so index 4 is reported as step 5.
        const auto at = rack.getLocalPoint(&drums, drums.stepBounds(4).getCentre());
        const auto now = juce::Time::currentTimeMillis();
        rack.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, Mods::leftButtonModifier,
                                         juce::MouseInputSource::defaultPressure, 0.0f, now);
        // The release follows 30 ms later at the same point, which makes it a click and not a
        // drag.
        rack.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {},
                                         juce::MouseInputSource::defaultPressure, 0.0f, now + 30);
        tests::pumpFor(20);
        watch.expectOneStep(ws);
        EXPECT_TRUE(open.status().startsWith("Added ")) << open.status();
        EXPECT_TRUE(open.status().endsWith(" at step 5 of bar 1. Undo restores it.")) << open.status();
    }
}

// ---- the room a take needs ---------------------------------------------------------

TEST(FullHistory, TheBarsAddedForATakeThatNeverStartsGoWithIt)
{
    tests::DesktopWorkspace open;
    open.show();
    Workspace& ws = open.ws();
    for (const HistoryFill fill : tests::historyFills) {
        SCOPED_TRACE(tests::historyFillName(fill));
        // Twelve bars from the playhead at the start leave too little room for a take.
        Song song = tests::timelineSong();
        song.arrangementBars = 12;
        song.explicitLengthTicks = 12 * bar;
        openSong(open, std::move(song));
        tests::fillHistory(ws, fill);
        WorkspaceSelection none;
        // An index of -1 selects no track, so there is nothing to record on and the take does not
        // start.
        none.selectedTrackIndex = -1;
        ws.select(none);
        // Copied after the fill and the change of selection, so it is the song exactly as the
        // recording command finds it.
        const Song before = ws.currentSong();
        ws.runGuarded([&] { ws.startOrStopRecording(); });
        tests::pumpFor(20);
        EXPECT_EQ(ws.trackRecording, nullptr);
        // The command would have made the song 12 + 32 = 44 bars long; with no take running, that
        // length must not remain.
        EXPECT_EQ(ws.currentSong().barCount(), 12) << "the 32 bars added for the take stayed";
        // The songs are compared, not the undo counts: with a full history the count reads the
        // same whether or not a step was left behind.
        EXPECT_TRUE(ws.currentSong() == before);
        EXPECT_FALSE(open.status().contains("room to run")) << open.status();
    }
}

} // namespace
} // namespace velmora::desktop
