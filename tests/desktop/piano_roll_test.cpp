/*
 * Drives the piano roll, its keys, velocity lane and ruler inside an open workspace, then checks
 * what came out: the song, the number of undo steps, the status line, the held audition notes or
 * painted pixels. The PianoRoll fixture sets up the song and turns points into mouse events that
 * go through the window's peer, so they land by position and the roll has to be scrolled to the
 * pitches used. Two things carry over from one event to the next: the fixture's own clock, which
 * decides what counts as a double-click, and JUCE's global modifier keys, which have to be reset
 * after use. Several tests run their steps in sequence on one workspace, so the order of their
 * table rows matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <cstdlib>

#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/painting/keyboard_redraw_timer.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/note_audition.h"
#include "plugins/factory_sound_states.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/numbered_note.h"
#include "tests/support/repaint_count.h"

namespace velmora::desktop {
namespace {

// These notes carry an id, unlike those of a plain Note, and the selection names a note by that id
// as "event:" plus the id.
Note pianoNote(std::int64_t start, std::int64_t length, int pitch, int velocity = 90, bool locked = false)
{
    return tests::numberedNote(start, length, pitch, velocity, locked);
}

// A blank song with a MIDI track "Lead" whose clip plays a one-bar pattern from tick 0,
// selected in the piano roll, which shows pitches 72 down to about 34 at 8-pixel rows.
struct PianoRoll {
    tests::DesktopWorkspace open;
    // Event time in milliseconds, moved on by hand with each event, so whether two presses make a
    // double-click does not depend on how fast the test runs.
    std::int64_t clock = juce::Time::currentTimeMillis();

    // The workspace has to be shown before anything else, since mouse events need a native window.
    // The song is edited next, then the clip selected, and the view scrolled last, when the roll
    // knows its row height.
    explicit PianoRoll(std::vector<Note> notes, int transpose = 0)
    {
        open.show();
        open.openBlankSong();
        ws().edit([&](Song& song) {
            Track lead;
            lead.id = "lead";
            lead.name = "Lead";
            lead.role = 5;
            MidiPattern pattern;
            pattern.id = "pattern-lead";
            pattern.name = "Lead 1";
            pattern.lengthTicks = 3840;
            pattern.notes = std::move(notes);
            song.patterns.push_back(pattern);
            MidiClip clip{"clip-lead", "pattern-lead", 0, 3840, 0, false, transpose};
            lead.midiClips.push_back(clip);
            song.tracks.push_back(lead);
        });
        // The blank song already has tracks of its own, so the new one is found as the last.
        const int index = static_cast<int>(ws().currentSong().tracks.size()) - 1;
        ws().select({index, "clip-lead", {"clip-lead"}});
        // 55 rows lie above pitch 72, which is 440 pixels at 8-pixel rows. Without the scroll the
        // pitches around 60 would be outside the view, and events sent there by position would
        // reach another component.
        ws().pianoRollViewportComponent().setViewPosition(0, (127 - 72) * roll().rowHeight());
    }
    Workspace& ws() { return open.ws(); }
    PianoRollView& roll() { return ws().pianoRollView(); }
    // Looked up afresh on every call, because an edit may replace the song. It must not be called
    // once the pattern is gone, as the result is dereferenced unchecked.
    const MidiPattern& pattern() { return *ws().currentSong().findPattern("pattern-lead"); }
    // Tests compare this with a value taken just before they act, so steps left by the setup do
    // not count.
    std::size_t steps() { return ws().session().undoCount(); }
    // A point 1 pixel right of the tick and 3 pixels below the top of the row, which is just
    // inside a note starting there. Pitch 60 at 8-pixel rows gives y = 67 * 8 + 3 = 539. The point
    // is in the roll's own coordinates, not the view's.
    juce::Point<float> at(std::int64_t tick, int pitch)
    {
        return {static_cast<float>(tick) * roll().pixelsPerTick() + 1.0f,
                static_cast<float>((127 - pitch) * roll().rowHeight()) + 3.0f};
    }
    void selectAll() { roll().selectAllNotes(); }

    // One mouse event on `target` at a point in its own coordinates, through the window.
    void mouse(juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods, int ms = 20)
    {
        auto* peer = target.getPeer();
        ASSERT_NE(peer, nullptr);
        clock += ms;
        const auto point = peer->getComponent().getLocalPoint(&target, local);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, point, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, clock);
    }
    // Press at the first point, drag through the others, release at the last.
    void gesture(juce::Component& target, const std::vector<juce::Point<float>>& path, juce::ModifierKeys held = {},
                 std::function<void()> beforeRelease = {})
    {
        clock += 1000; // never a double-click with the gesture before
        // Mouse events read the keyboard's modifiers from the current ones.
        juce::ModifierKeys::currentModifiers = held;
        const auto down = held.withFlags(juce::ModifierKeys::leftButtonModifier);
        // A move with no button down comes first, so the press happens where the pointer already
        // is.
        mouse(target, path.front(), held);
        mouse(target, path.front(), down);
        for (std::size_t i = 1; i < path.size(); ++i)
            mouse(target, path[i], down);
        if (beforeRelease)
            beforeRelease();
        mouse(target, path.back(), held);
        // The modifiers are global to JUCE; left set, they would change the next gesture, even one
        // in another test.
        juce::ModifierKeys::currentModifiers = {};
    }
};

TEST(PianoRollMouse, EachReleaseIsOneUndoStepAndCancelsOrClicksAreNone)
{
    struct Case {
        const char* name;
        std::vector<Note> notes;
        int tool;
        bool selectAll;
        std::function<void(PianoRoll&)> act;
        std::size_t steps; // undo steps added
        std::function<void(PianoRoll&)> check;
    };
    using P = PianoRoll;
    const Case cases[] = {
        {"a Draw press at tick 860 starts a note at 720",
         {},
         2,
         false,
         [](P& p) {
             // The raw tick is used here instead of at(), as the test is about rounding: 860 lies
             // in the grid cell from 720 to 960, and drawing takes the start of that cell.
             p.gesture(p.roll(), {{860.0f * p.roll().pixelsPerTick(), p.at(0, 60).y}});
         },
         1,
         [](P& p) {
             ASSERT_EQ(p.pattern().notes.size(), 1u);
             EXPECT_EQ(p.pattern().notes[0].startTick, 720);
             EXPECT_EQ(p.pattern().notes[0].lengthTicks, 240);
             EXPECT_EQ(p.pattern().notes[0].pitch, 60);
             // "note-" and a random version-4 UUID as 32 lowercase hexadecimal digits.
             EXPECT_TRUE(std::regex_match(p.pattern().notes[0].id,
                                          std::regex("note-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
                 << p.pattern().notes[0].id;
             EXPECT_EQ(p.roll().selectedKeys(), std::vector<std::string>{"event:" + p.pattern().notes[0].id});
         }},
        {"a double-click at tick 860 adds a note at 960",
         {},
         1,
         false,
         [](P& p) {
             // The same tick as in the Draw case gives another start. A double-click takes the
             // nearest grid line, and 860 is 100 ticks from 960 but 140 from 720.
             const juce::Point<float> point(860.0f * p.roll().pixelsPerTick(), p.at(0, 60).y);
             const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
             p.clock += 1000;
             p.mouse(p.roll(), point, {});
             // The two presses come 40 ms apart on the fixture's clock, close enough to be one
             // double-click.
             for (int i = 0; i < 2; ++i) {
                 p.mouse(p.roll(), point, left);
                 p.mouse(p.roll(), point, {});
             }
         },
         1,
         [](P& p) {
             ASSERT_EQ(p.pattern().notes.size(), 1u);
             EXPECT_EQ(p.pattern().notes[0].startTick, 960);
         }},
        {"a drawn note's length follows the drag to the grid",
         {},
         2,
         false,
         [](P& p) {
             // The drag ends at 1440, so the length is 1440 - 480 = 960.
             p.gesture(p.roll(), {p.at(480, 62), p.at(1000, 62), p.at(1440, 62)});
         },
         1,
         [](P& p) {
             ASSERT_EQ(p.pattern().notes.size(), 1u);
             EXPECT_EQ(p.pattern().notes[0].startTick, 480);
             EXPECT_EQ(p.pattern().notes[0].lengthTicks, 960);
             EXPECT_EQ(p.ws().tools().noteLength, 960); // the drawn note becomes the draw default
         }},
        {"a group from 480 dragged 960 left moves by -480",
         {pianoNote(480, 240, 60), pianoNote(1200, 240, 64)},
         1,
         true,
         [](P& p) {
             // The drag asks for -960 and ends left of the roll's edge. The first note can only go
             // back 480, so both notes move by that and keep their distance of 720.
             p.gesture(p.roll(), {p.at(480, 60), p.at(0, 60), p.at(-480, 60)});
         },
         1,
         [](P& p) {
             EXPECT_EQ(p.pattern().notes[0].startTick, 0);
             EXPECT_EQ(p.pattern().notes[1].startTick, 720);
             EXPECT_EQ(p.pattern().notes[1].pitch, 64);
         }},
        {"a shortest note of 120 shrunk by 480 shrinks all by 119",
         {pianoNote(0, 120, 60), pianoNote(960, 960, 62)},
         4,
         true,
         [](P& p) {
             // The press is at the start of the longer note, so with tool 4 the drag changes the
             // length without having to begin at the right edge. The 120-tick note allows only
             // -119, which leaves 960 - 119 = 841 for the other.
             p.gesture(p.roll(), {p.at(960, 62), p.at(480, 62)});
         },
         1,
         [](P& p) {
             EXPECT_EQ(p.pattern().notes[0].lengthTicks, 1);
             EXPECT_EQ(p.pattern().notes[1].lengthTicks, 841);
         }},
        {"a Velocity drag of 200 px sets 127 and leaves locked notes",
         {pianoNote(0, 480, 60, 40), pianoNote(960, 480, 60, 90), pianoNote(1920, 480, 60, 30, true)},
         5,
         true,
         [](P& p) {
             const auto from = p.at(0, 60);
             // The notes start from 40 and 90 and both end at 127, so here each velocity is
             // clamped by itself. Dragging a stem in the velocity lane behaves differently and
             // keeps the differences.
             p.gesture(p.roll(), {from, from.translated(0.0f, -100.0f), from.translated(0.0f, -200.0f)});
         },
         1,
         [](P& p) {
             EXPECT_EQ(p.pattern().notes[0].velocity, 127);
             EXPECT_EQ(p.pattern().notes[1].velocity, 127);
             EXPECT_EQ(p.pattern().notes[2].velocity, 30);
         }},
        {"an erase stroke leaves the locked note",
         {pianoNote(0, 480, 60), pianoNote(960, 480, 60, 90, true), pianoNote(1920, 480, 60)},
         3,
         false,
         [](P& p) {
             // The stroke passes through all three notes, and the two it removes make a single
             // undo step because the commit waits for the release.
             p.gesture(p.roll(), {p.at(0, 60), p.at(1200, 60), p.at(2000, 60)});
         },
         1,
         [](P& p) {
             ASSERT_EQ(p.pattern().notes.size(), 1u);
             EXPECT_TRUE(p.pattern().notes[0].locked);
         }},
        {"an erase click on empty grid",
         {pianoNote(0, 480, 60)},
         3,
         false,
         [](P& p) { p.gesture(p.roll(), {p.at(2000, 50)}); },
         0,
         [](P& p) { EXPECT_EQ(p.pattern().notes.size(), 1u); }},
        {"painting eight cells at a draw length of 480, and back over them",
         {},
         6,
         false,
         [](P& p) {
             // The tools are read, changed and written back, so the Paint tool chosen by the loop
             // below stays chosen.
             auto tools = p.ws().tools();
             tools.noteLength = 480;
             p.ws().setTools(tools);
             std::vector<juce::Point<float>> path;
             for (int cell = 0; cell < 8; ++cell)
                 path.push_back(p.at(cell * 240 + 10, 60));
             // On the way back every cell already has its note, so the sixteen points leave eight
             // notes. Each is 480 long and reaches over the next 240-tick cell, which must not
             // stop that cell from being painted.
             for (int cell = 7; cell >= 0; --cell)
                 path.push_back(p.at(cell * 240 + 10, 60));
             p.gesture(p.roll(), path);
         },
         1,
         [](P& p) {
             ASSERT_EQ(p.pattern().notes.size(), 8u);
             EXPECT_EQ(p.pattern().notes[7].startTick, 7 * 240);
             EXPECT_EQ(p.pattern().notes[7].lengthTicks, 480);
         }},
        {"a click under 3 px selects the note and commits nothing",
         {pianoNote(0, 480, 60), pianoNote(960, 480, 64)},
         1,
         false,
         [](P& p) {
             // The 2-pixel move stays under the drag threshold, so the gesture counts as a click
             // on the note.
             p.gesture(p.roll(), {p.at(960, 64), p.at(960, 64).translated(2.0f, 0.0f)});
         },
         0,
         [](P& p) {
             EXPECT_EQ(p.pattern().notes[1].startTick, 960);
             EXPECT_EQ(p.roll().selectedKeys(), std::vector<std::string>{"event:" + p.pattern().notes[1].id});
         }},
        {"Escape during a move",
         {pianoNote(0, 480, 60)},
         1,
         true,
         [](P& p) {
             // Before the release the move exists only in the working notes. Escape drops them and
             // the selection, so the release that follows has nothing left to commit.
             p.gesture(p.roll(), {p.at(0, 60), p.at(960, 58)}, {}, [&p] {
                 EXPECT_EQ(p.roll().workingNotes().at(0).startTick, 960);
                 tests::pressKey(p.roll(), juce::KeyPress(juce::KeyPress::escapeKey));
             });
         },
         0,
         [](P& p) {
             EXPECT_EQ(p.pattern().notes[0].startTick, 0);
             EXPECT_TRUE(p.roll().selectedKeys().empty());
         }},
        {"Ctrl-dragging copies and selects only the copies",
         {pianoNote(0, 480, 60)},
         1,
         true,
         [](P& p) {
             // The original stays at 0 and the copy lands at 960 with an id of its own; a shared
             // id would make one selection key name both notes.
             p.gesture(p.roll(), {p.at(0, 60), p.at(960, 60)}, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
         },
         1,
         [](P& p) {
             ASSERT_EQ(p.pattern().notes.size(), 2u);
             EXPECT_EQ(p.pattern().notes[0].startTick, 0);
             EXPECT_EQ(p.pattern().notes[1].startTick, 960);
             EXPECT_NE(p.pattern().notes[1].id, p.pattern().notes[0].id);
             EXPECT_EQ(p.roll().selectedKeys(), std::vector<std::string>{"event:" + p.pattern().notes[1].id});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a workspace of its own, so its selection, tools and undo steps cannot
        // reach the next one.
        PianoRoll p(c.notes);
        auto tools = p.ws().tools();
        tools.noteTool = c.tool;
        p.ws().setTools(tools);
        if (c.selectAll)
            p.selectAll();
        // Counted after the tool and the selection are set, so only the gesture itself can add
        // steps.
        const std::size_t before = p.steps();
        c.act(p);
        // The counts are unsigned: if a case lost steps, the difference would be a huge number and
        // still fail.
        EXPECT_EQ(p.steps() - before, c.steps);
        // Holds after every kind of ending: a commit, a click, or a release that follows Escape.
        EXPECT_FALSE(p.roll().isBound());
        c.check(p);
    }
}

TEST(PianoRollMouse, DraggingAStemMovesTheWholeSelectionByOneClampedAmount)
{
    PianoRoll p({pianoNote(0, 480, 60, 20), pianoNote(960, 480, 62, 90), pianoNote(1920, 480, 64, 100)});
    p.selectAll();
    VelocityLane& lane = p.ws().velocityLane();
    const int h = lane.getHeight();
    ASSERT_GT(h, 20);
    const float head = 93.0f / 96.0f * static_cast<float>(h); // unused guard against a zero-height lane
    juce::ignoreUnused(head);
    const float r = static_cast<float>(std::max(h - 10, 1));
    // The y of a stem's head in a lane of height h, with the same numbers the geometry test
    // checks: at h = 110, r is 100, velocity 127 is at 7 and velocity 0 at 107.
    const auto yOf = [&](int v) { return static_cast<float>(h) - 3.0f - r * static_cast<float>(v) / 127.0f; };
    const std::size_t before = p.steps();
    // The drag from 20 to 120 asks for +100, but the note at 100 has room for only 27. All three
    // move by 27, to 47, 117 and 127, and the status shows the value of the dragged stem.
    p.gesture(lane, {{0.0f, yOf(20)}, {0.0f, yOf(70)}, {0.0f, yOf(120)}}, {},
              [&] { EXPECT_EQ(p.open.status(), "Velocity 47: release to apply."); });
    EXPECT_EQ(p.steps() - before, 1u);
    EXPECT_EQ(p.pattern().notes[0].velocity, 47);
    EXPECT_EQ(p.pattern().notes[1].velocity, 117);
    EXPECT_EQ(p.pattern().notes[2].velocity, 127);

    // Escape while dragging restores the stems and commits nothing.
    p.gesture(lane, {{48.0f, yOf(117)}, {48.0f, yOf(60)}}, {}, [&] {
        tests::pressKey(lane, juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_EQ(p.open.status(), "Velocity edit cancelled.");
    });
    // Still one step in total, the one from the first drag.
    EXPECT_EQ(p.steps() - before, 1u);
    EXPECT_EQ(p.pattern().notes[1].velocity, 117);
}

TEST(PianoRollEdits, CopyingNotesKeepsTheirSpacingAndPastesAfterThem)
{
    PianoRoll p({pianoNote(960, 480, 60), pianoNote(1920, 480, 62), pianoNote(2880, 480, 64, 90, true)});
    p.selectAll();
    p.roll().copySelection(false);
    const auto& clip = p.roll().clipboardNotes();
    ASSERT_EQ(clip.size(), 3u);
    // Copied starts count from the earliest note, so 960, 1920 and 2880 become 0, 960 and 1920.
    EXPECT_EQ(clip[0].startTick, 0);
    EXPECT_EQ(clip[1].startTick, 960);
    EXPECT_EQ(clip[2].startTick, 1920);
    // The copies drop the id and the lock: a pasted note needs an id of its own and must be
    // editable, even when its source was locked.
    EXPECT_TRUE(clip[2].id.empty());
    EXPECT_FALSE(clip[2].locked);
    // The span runs from the first start to the last end, 3360 - 960 = 2400, and the paste tick is
    // that last end, 2880 + 480.
    EXPECT_EQ(p.roll().clipboardSpan(), 2400);
    EXPECT_EQ(p.roll().pasteTick(), 3360);

    // A cut leaves the locked note where it is and does not copy it.
    const std::size_t before = p.steps();
    p.roll().selectAllNotes();
    p.roll().copySelection(true);
    EXPECT_EQ(p.roll().clipboardNotes().size(), 2u);
    // Removing both unlocked notes is one undo step.
    EXPECT_EQ(p.steps() - before, 1u);
    ASSERT_EQ(p.pattern().notes.size(), 1u);
    EXPECT_TRUE(p.pattern().notes[0].locked);
}

TEST(PianoRollEdits, ANoteAtThePatternsEndGrowsPatternAndClipInOneStepAndKeepsThemOnSave)
{
    // The random part of the name keeps test runs that overlap from sharing a folder.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("velmora-piano-growth-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    const juce::File project = folder.getChildFile("Growth.vlm");
    {
        // The inner scope closes this workspace before the project is opened again, so the second
        // half can only see what was written to disk.
        PianoRoll p({pianoNote(0, 480, 60)});
        const std::size_t before = p.steps();
        auto notes = p.pattern().notes;
        // The note ends at 3600 + 600 = 4200, past the 3840-tick bar, so the pattern grows to the
        // next full bar, 7680. The clip has to grow with it or the new note would not sound.
        notes.push_back(pianoNote(3600, 600, 62));
        p.roll().replacePatternNotes(notes);
        EXPECT_EQ(p.steps() - before, 1u);
        EXPECT_EQ(p.pattern().lengthTicks, 7680);
        EXPECT_EQ(p.ws().currentSong().findMidiClip({"lead", "clip-lead"})->lengthTicks, 7680);
        EXPECT_EQ(p.open.status(), "Lead 1 is now 2 bars long, so the new notes play. Its clip grew to fit.");

        p.ws().syntheticFileChoice = project;
        p.ws().save(true, {});
        // The save runs as a job, so messages are pumped until the job is over and the session
        // reports no unsaved changes.
        ASSERT_TRUE(tests::pumpUntil([&] { return !p.ws().isJobRunning() && !p.ws().session().hasUnsavedChanges(); }));
    }
    tests::DesktopWorkspace again;
    again.ws().openProject(project.exists() ? project
                                            : folder.findChildFiles(juce::File::findFilesAndDirectories, false)[0]);
    // Opening finishes later too; the wait ends once the pattern can be found in the song.
    ASSERT_TRUE(tests::pumpUntil([&] { return again.ws().currentSong().findPattern("pattern-lead") != nullptr; }));
    EXPECT_EQ(again.ws().currentSong().findPattern("pattern-lead")->lengthTicks, 7680);
    EXPECT_EQ(again.ws().currentSong().findMidiClip({"lead", "clip-lead"})->lengthTicks, 7680);
    // The workspace is closed before its project folder is deleted.
    again.close();
    folder.deleteRecursively();
}

TEST(PianoRollEdits, TheFirstNoteOnAnEmptyTrackStartsAPatternOverBarsOneToFour)
{
    tests::DesktopWorkspace open;
    open.show();
    open.openBlankSong();
    // Strips the blank song to one track without a clip. The spare pattern already has the name
    // "Lead 1", which forces the new one to be "Lead 2", and two bars are too short for a four-bar
    // clip, so the song has to grow as well.
    open.ws().edit([](Song& song) {
        song.tracks.clear();
        song.patterns.clear();
        song.loopRange.reset();
        song.markers.clear();
        song.sections.clear();
        song.arrangementBars = 2;
        song.explicitLengthTicks = 0;
        Track lead;
        lead.id = "lead";
        lead.name = "Lead";
        song.tracks.push_back(lead);
        MidiPattern taken;
        taken.id = "pattern-taken";
        taken.name = "Lead 1";
        song.patterns.push_back(taken);
    });
    const int index = 0;
    // Selects the track alone, with no clip, which is the state in which a first note may start a
    // pattern.
    open.ws().select({index, {}, {}});
    PianoRollView& roll = open.ws().pianoRollView();
    ASSERT_TRUE(roll.canStartPianoPattern());
    Note first = pianoNote(480, 240, 60);
    ASSERT_TRUE(roll.startPianoPattern(first));
    // Taken after the pattern was started, since an edit may replace the song an earlier reference
    // points to.
    const Song& song = open.ws().currentSong();
    const Track& lead = song.tracks[static_cast<std::size_t>(index)];
    ASSERT_EQ(lead.midiClips.size(), 1u);
    EXPECT_EQ(lead.midiClips[0].startTick, 0);
    EXPECT_EQ(lead.midiClips[0].lengthTicks, 4 * 3840);
    const MidiPattern* pattern = song.findPattern(lead.midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "Lead 2");
    EXPECT_EQ(pattern->notes.size(), 1u);
    // Compares addresses: the roll must show the song's own new pattern without another selection
    // being made.
    EXPECT_EQ(roll.currentPattern(), pattern);
    EXPECT_EQ(open.status(),
              "Started Lead 2 at bar 1 of Lead's timeline lane with your note. Keep drawing: notes "
              "past its end make it longer. Undo removes it. The song grew to 4 bars to fit.");
    EXPECT_FALSE(roll.canStartPianoPattern()); // the track has a clip now
    open.close();
}

// The notes the engine holds for auditions, as pitches.
std::vector<int> heldPitches(Workspace& ws)
{
    std::vector<int> pitches;
    // A slot holding 0 is free; any other value has the pitch packed into it. The result is in
    // slot order, not in the order the notes were started.
    for (const auto& slot : ws.arrangementEngine().impl().noteAudition.auditionSlots)
        if (const auto value = slot.load(); value != 0)
            pitches.push_back(auditionPitchOf(value));
    return pitches;
}

TEST(PianoKeysAudition, DraggingOverKeysSoundsOneNoteAtATimeAtTheClipsPitch)
{
    struct Case {
        const char* name;
        int transpose;
        bool audioTrack;
        std::vector<int> keys; // pressed, then dragged over
        std::vector<int> sounding; // the one held note after each
    };
    // The transposing case tells two pitches apart: the engine holds 60 + 12 = 72, while the keys
    // still report 60, the key that was pressed. An empty sounding list means silence throughout.
    const Case cases[] = {
        {"C3 to E3", 0, false, {60, 61, 62, 63, 64}, {60, 61, 62, 63, 64}},
        {"a +12 clip sounds C4", 12, false, {60}, {72}},
        {"an audio track sounds nothing", 0, true, {60, 62}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PianoRoll p({}, c.transpose);
        // The audio track goes to the end of the song and is selected there, replacing the
        // selection of the clip made by the fixture.
        if (c.audioTrack) {
            p.ws().edit([](Song& song) {
                Track audio;
                audio.id = "audio";
                audio.kind = 1;
                song.tracks.push_back(audio);
            });
            p.ws().select({static_cast<int>(p.ws().currentSong().tracks.size()) - 1, {}, {}});
        }
        PianoKeys& keys = p.ws().pianoKeys();
        const int row = p.roll().rowHeight();
        const int scroll = p.ws().pianoRollViewportComponent().getViewPositionY();
        // The keys component does not scroll itself but draws in the roll's scrolled coordinates,
        // so the scroll is subtracted. With 8-pixel rows and a scroll of 440, pitch 60 is at 536 -
        // 440 + 4 = 100.
        const auto keyPoint = [&](int pitch) {
            return juce::Point<float>(20.0f, static_cast<float>((127 - pitch) * row - scroll + row / 2));
        };
        const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        p.clock += 1000;
        p.mouse(keys, keyPoint(c.keys[0]), {});
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // The first round presses the button. It is not released in between, so the later
            // rounds are drags, and each must end the previous note before its own sounds: the
            // list holds exactly one pitch.
            p.mouse(keys, keyPoint(c.keys[i]), left);
            if (c.sounding.empty()) {
                EXPECT_TRUE(heldPitches(p.ws()).empty());
                EXPECT_EQ(keys.auditionedPitch(), -1);
            } else {
                EXPECT_EQ(heldPitches(p.ws()), std::vector<int>{c.sounding[i]}) << "key " << c.keys[i];
                EXPECT_EQ(keys.auditionedPitch(), c.keys[i]);
            }
        }
        p.mouse(keys, keyPoint(c.keys.back()), {});
        EXPECT_TRUE(heldPitches(p.ws()).empty());
        EXPECT_EQ(keys.auditionedPitch(), -1);
    }
}

// Escape, when nothing inner takes it, ends a key held with the mouse as it ends the job
// and the live notes; the key stays up when the button is released later. With the
// timeline or the workspace focused the key goes through the window, as the keyboard
// sends it.
TEST(PianoKeysAudition, EscapeEndsAKeyHeldWithTheMouse)
{
    PianoRoll p({});
    PianoKeys& keys = p.ws().pianoKeys();
    const int row = p.roll().rowHeight();
    const int scroll = p.ws().pianoRollViewportComponent().getViewPositionY();
    const juce::Point<float> c3(20.0f, static_cast<float>((127 - 60) * row - scroll + row / 2));
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // Each round leaves the button released and no note held, so the second starts from the same
    // state with another component focused.
    for (juce::Component* focus :
         {static_cast<juce::Component*>(&p.ws().timelineView()), static_cast<juce::Component*>(&p.ws())}) {
        p.clock += 1000;
        p.mouse(keys, c3, {});
        p.mouse(keys, c3, left);
        ASSERT_EQ(heldPitches(p.ws()), std::vector<int>{60});
        // The focus moves while the button is still down; taking it must not be what ends the
        // note, or the Escape check would prove nothing about the key.
        focus->grabKeyboardFocus();
        EXPECT_TRUE(tests::pressKey(p.ws(), juce::KeyPress(juce::KeyPress::escapeKey)));
        EXPECT_TRUE(heldPitches(p.ws()).empty());
        EXPECT_EQ(keys.auditionedPitch(), -1);
        // The same key press also asks a running job to cancel; ending the note does not use it
        // up.
        EXPECT_TRUE(p.ws().isCancelRequested());
        // The late release must neither sound the key again nor find a note to end.
        p.mouse(keys, c3, {});
        EXPECT_TRUE(heldPitches(p.ws()).empty());
    }
}

TEST(PianoKeysAudition, AKeyWithoutAnAudioOutputSaysSoAndSoundsNothing)
{
    PianoRoll p({});
    // A device type with an empty list of device names leaves the engine without an output to
    // open.
    p.ws().arrangementEngine().useSyntheticDeviceType(
        std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{}, 48000.0));
    p.ws().audioDeviceInCheck = true;
    PianoKeys& keys = p.ws().pianoKeys();
    const int row = p.roll().rowHeight();
    const int scroll = p.ws().pianoRollViewportComponent().getViewPositionY();
    const juce::Point<float> c3(20.0f, static_cast<float>((127 - 60) * row - scroll + row / 2));
    p.clock += 1000;
    p.mouse(keys, c3, {});
    p.mouse(keys, c3, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(p.open.status(),
              juce::String("Audio output is unavailable. Choose a connected output in Audio / MIDI settings."));
    EXPECT_EQ(keys.auditionedPitch(), -1);
    // The button is released even though nothing sounded, so the shared mouse source is not left
    // pressed for the next test.
    p.mouse(keys, c3, {});
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(PianoRollPaint, NotesShowTheirTrackColourByVelocityOverTheirRow)
{
    // Velocity 127 fills at 0.95 alpha; velocity 1 at about 0.45, over the white-key row.
    PianoRoll p({pianoNote(480, 960, 60, 127), pianoNote(1920, 960, 60, 1), pianoNote(2880, 960, 62, 64, true)});
    // Takes away the hover tint, which would change the colour of a whole row.
    p.roll().setHoverPitch(-1);
    const int rowHeight = p.roll().rowHeight();
    const double scale = p.roll().pixelsPerTick();
    // Three rows, from pitch 62 down to 60, across the one bar of the pattern. The picture's
    // origin is the top of row 62, which is why the sampling below subtracts area.getY().
    const juce::Rectangle<int> area(0, (127 - 62) * rowHeight, static_cast<int>(3840 * scale), 3 * rowHeight);
    const juce::Image shot = p.roll().createComponentSnapshot(area, true, 1.0f);
    // When the variable names a file, the picture is also written there for a person to look at;
    // no check depends on it.
    if (const char* out = std::getenv("VELMORA_PIANO_SNAPSHOT"))
        juce::PNGImageFormat().writeImageToStream(shot, *juce::File(out).createOutputStream());
    const juce::Colour row(0xff242426);
    const int trackIndex = static_cast<int>(p.ws().currentSong().tracks.size()) - 1;
    const juce::Colour track = pianoTrackColour(trackIndex);
    const auto centre = [&](std::int64_t tick, int pitch) {
        // Inside the note, clear of its outline: half its 960 ticks in, the middle of its row.
        return shot.getPixelAt(static_cast<int>((tick + 480) * scale),
                               (127 - pitch) * rowHeight - area.getY() + rowHeight / 2);
    };
    // Allows 2 per channel for rounding when the colours are blended.
    const auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2
            && std::abs(a.getBlue() - b.getBlue()) <= 2;
    };
    // The row as painted beside the notes (it may carry the hover tint of a pointer over it).
    const juce::Colour between = centre(1400, 60);
    EXPECT_TRUE(near(between, row) || between.getRed() > row.getRed()) << between.toDisplayString(false);
    // The fill's alpha rises with velocity as v / 254 + 0.45, so 127 gives 0.5 + 0.45 = 0.95.
    const juce::Colour loud = between.interpolatedWith(track, 127.0f / 254.0f + 0.45f);
    EXPECT_TRUE(near(centre(480, 60), loud))
        << centre(480, 60).toDisplayString(false) << " " << loud.toDisplayString(false);
    // The softest note sits about halfway between its row and its track's colour.
    const juce::Colour soft = centre(1920, 60);
    for (const auto channel : {&juce::Colour::getRed, &juce::Colour::getGreen, &juce::Colour::getBlue}) {
        // How far the pixel has moved from the row's colour towards the track's, per channel.
        // Velocity 1 gives 1 / 254 + 0.45, about 0.454. The division needs a track colour that
        // differs from the row in every channel.
        const float share = static_cast<float>((soft.*channel)() - (between.*channel)())
            / static_cast<float>((track.*channel)() - (between.*channel)());
        EXPECT_NEAR(share, 0.45f, 0.1f) << soft.toDisplayString(false);
    }
    // A locked note is grey-blue whatever its track.
    EXPECT_GT(centre(2880, 62).getBlue(), centre(2880, 62).getRed());
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(PianoRollRuler, AClickPastThePatternEndSeeksToItsLastTickThroughTheClip)
{
    struct Case {
        const char* name;
        MidiClip clip;
        std::int64_t songTick; // of the pattern's last tick, 3839
    };
    // A song tick is the clip's start plus the pattern tick less the clip's offset: 3840 + 3839 =
    // 7679 without an offset and 6719 with one of 960. The looping clip plays tick 3839 more than
    // once, and the first time counts.
    const Case cases[] = {
        {"a clip at bar 2", MidiClip{"clip-lead", "pattern-lead", 3840, 3840, 0, false}, 3840 + 3839},
        {"a clip showing the pattern from beat 2", MidiClip{"clip-lead", "pattern-lead", 3840, 2880, 960, false},
         3840 + 3839 - 960},
        {"a looping clip with an offset", MidiClip{"clip-lead", "pattern-lead", 3840, 7680, 960, true},
         3840 + 3839 - 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PianoRoll p({});
        // The replacement keeps the id "clip-lead", so the fixture's selection still names it.
        p.ws().edit([&](Song& song) {
            for (Track& track : song.tracks)
                if (track.id == "lead")
                    track.midiClips = {c.clip};
        });
        PianoRulerBand& band = p.ws().pianoRuler();
        ASSERT_GT(band.getWidth(), 400);
        // Ten pixels from the right end is beyond the one-bar pattern, so the seek is held at its
        // last tick, 3839.
        p.gesture(band, {{static_cast<float>(band.getWidth() - 10), 10.0f}});
        const Song& song = p.ws().currentSong();
        // The engine keeps its position in seconds, so the expected tick is converted through the
        // song's tempo first.
        EXPECT_NEAR(p.ws().arrangementEngine().positionSeconds(), song.secondsAtTick(c.songTick), 1e-6);
    }
}

TEST(LiveKeyboard, ClosingHidesTheWindowReleasesItsNotesAndShowingReusesIt)
{
    tests::DesktopWorkspace open;
    open.show();
    open.openBlankSong();
    Workspace& ws = open.ws();
    // The window object is created by the first showing, so the pointer is fetched afterwards.
    ws.setKeyboardVisible(true);
    LiveKeyboardWindow* window = ws.keyboardWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Live keyboard");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ws.isKeyboardVisible());

    auto& panel = ws.toolbar();
    ASSERT_EQ(window->getContentComponent(), &panel.keyboardPanel);
    EXPECT_TRUE(redrawTimerRuns(panel.onScreenKeyboard));

    // A note is left on while the window closes. With the keyboard hidden nobody could release it,
    // so closing has to do that.
    ws.keyboardState.noteOn(1, 60, 0.8f);
    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(ws.isKeyboardVisible());
    EXPECT_FALSE(ws.keyboardState.isNoteOn(1, 60));
    // Closed, nothing of it keeps waking: no native window (whose repaint timer runs at the
    // display's rate), no keyboard redraw timer.
    EXPECT_FALSE(window->isOnDesktop());
    EXPECT_FALSE(redrawTimerRuns(panel.onScreenKeyboard));

    ws.setKeyboardVisible(true);
    // The same object comes back, so a pointer kept from the first showing stays valid.
    EXPECT_EQ(ws.keyboardWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_TRUE(redrawTimerRuns(panel.onScreenKeyboard));
    open.close();
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(PianoRollKeys, NoteKeysEditTheSelectionAndToolKeysNameTheTool)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    // commandModifier is Ctrl on Windows and Linux and the Command key on macOS.
    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    struct Case {
        const char* name;
        bool selectFirst;
        K key;
        std::size_t steps;
        std::function<void(PianoRoll&)> check;
    };
    // The grid step is 240 and the first note starts at 480 with length 480 at pitch 60, which
    // gives 720 for a move, 240 for a shorter length and 48 for an octave down. Selecting notes,
    // clearing the selection and choosing a tool are not undo steps.
    const Case cases[] = {
        {"Up transposes the selection by one", true, K(K::upKey), 1,
         [](PianoRoll& p) { EXPECT_EQ(p.pattern().notes[0].pitch, 61); }},
        {"Shift+Down transposes by an octave", true, K(K::downKey, shift, 0), 1,
         [](PianoRoll& p) { EXPECT_EQ(p.pattern().notes[0].pitch, 48); }},
        {"Right moves by the grid step", true, K(K::rightKey), 1,
         [](PianoRoll& p) { EXPECT_EQ(p.pattern().notes[0].startTick, 720); }},
        {"Shift+Left shortens by the grid step", true, K(K::leftKey, shift, 0), 1,
         [](PianoRoll& p) { EXPECT_EQ(p.pattern().notes[0].lengthTicks, 240); }},
        {"Up with nothing selected makes no step", false, K(K::upKey), 0,
         [](PianoRoll& p) { EXPECT_EQ(p.pattern().notes[0].pitch, 60); }},
        {"Delete removes the unlocked selected notes", true, K(K::deleteKey), 1,
         [](PianoRoll& p) {
             ASSERT_EQ(p.pattern().notes.size(), 1u);
             EXPECT_TRUE(p.pattern().notes[0].locked);
         }},
        {"Ctrl+A selects every note in order", false, K('a', ctrl, 'a'), 0,
         [](PianoRoll& p) {
             EXPECT_EQ(
                 p.roll().selectedKeys(),
                 (std::vector<std::string>{"event:" + p.pattern().notes[0].id, "event:" + p.pattern().notes[1].id}));
         }},
        {"5 chooses Velocity and says what it does", false, K('5', {}, '5'), 0,
         [](PianoRoll& p) {
             EXPECT_EQ(p.ws().tools().noteTool, 5);
             EXPECT_EQ(p.open.status(),
                       juce::String::fromUTF8("Piano Velocity \xe2\x80\x94 Drag a note up or down to "
                                              "change its velocity."));
         }},
        {"e chooses Erase", false, K('e', {}, 'e'), 0, [](PianoRoll& p) { EXPECT_EQ(p.ws().tools().noteTool, 3); }},
        {"Escape clears the selection", true, K(K::escapeKey), 0,
         [](PianoRoll& p) { EXPECT_TRUE(p.roll().selectedKeys().empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second note is locked. It is selected along with the first where a case asks for it,
        // so Delete must pass over it.
        PianoRoll p({pianoNote(480, 480, 60), pianoNote(1920, 480, 64, 90, true)});
        p.roll().grabKeyboardFocus();
        // If the roll did not have the focus, a key that has no effect could not be told from one
        // that went elsewhere.
        ASSERT_TRUE(p.roll().hasKeyboardFocus(false));
        if (c.selectFirst)
            p.roll().setSelectedKeys({"event:" + p.pattern().notes[0].id, "event:" + p.pattern().notes[1].id});
        const std::size_t before = p.steps();
        tests::pressKey(p.roll(), c.key);
        EXPECT_EQ(p.steps() - before, c.steps);
        c.check(p);
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(PianoKeysAudition, HidingThePanelReleasesTheKeyAndTheGestureNote)
{
    PianoRoll p({pianoNote(0, 480, 60)});
    auto tools = p.ws().tools();
    tools.noteTool = 1;
    p.ws().setTools(tools);
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    p.clock += 1000;
    p.mouse(p.roll(), p.at(0, 60), {});
    p.mouse(p.roll(), p.at(0, 60), left); // the pressed note sounds until the release
    EXPECT_EQ(heldPitches(p.ws()), std::vector<int>{60});
    // The viewport is hidden with the button still down, so the release cannot be what ends the
    // note; the hiding itself has to.
    p.ws().pianoRollViewportComponent().setVisible(false);
    EXPECT_TRUE(heldPitches(p.ws()).empty());
    EXPECT_EQ(p.roll().previewedPitch(), -1);
    p.mouse(p.roll(), p.at(0, 60), {});

    PianoKeys& keys = p.ws().pianoKeys();
    p.clock += 1000;
    // This point lies on whatever key is scrolled there, so only the number of held notes is
    // checked, not a pitch.
    p.mouse(keys, {20.0f, 20.0f}, left);
    EXPECT_EQ(heldPitches(p.ws()).size(), 1u);
    keys.setVisible(false);
    EXPECT_TRUE(heldPitches(p.ws()).empty());
    EXPECT_EQ(keys.auditionedPitch(), -1);
    // The release reaches a hidden component or none, and ends the press for the tests that
    // follow.
    p.mouse(keys, {20.0f, 20.0f}, {});
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(PianoRollSelection, KeysFollowNotesAcrossEditsUntilThePatternTrackOrDocumentChanges)
{
    Note legacy = pianoNote(1920, 480, 64);
    legacy.id.clear(); // a note of an older project
    PianoRoll p({pianoNote(0, 480, 60), legacy});
    // A second clip places the same pattern one bar later. It is added before the revision is read
    // below, so the legacy key matches the pattern as it then stands.
    p.ws().edit([](Song& song) {
        for (Track& track : song.tracks)
            if (track.id == "lead")
                track.midiClips.push_back(MidiClip{"clip-again", "pattern-lead", 3840, 3840});
    });
    p.selectAll();
    const std::string identified = "event:" + p.pattern().notes[0].id;
    // A note without an id is named by the pattern's revision and its index, here 1. Such a key
    // holds only until the pattern is next changed.
    const std::string old = "legacy:" + std::to_string(p.pattern().revision) + ":1";
    EXPECT_EQ(p.roll().selectedKeys(), (std::vector<std::string>{identified, old}));
    p.roll().copySelection(false);
    // The end of the last copied note, 1920 + 480.
    EXPECT_EQ(p.roll().pasteTick(), 2400);

    // An edit gives the pattern a new revision: the legacy key no longer names a note.
    p.roll().transformSelection(0, 1, 0, 0);
    EXPECT_EQ(p.pattern().notes[1].pitch, 65); // both moved
    EXPECT_EQ(p.roll().selectedKeys(), std::vector<std::string>{identified});

    // Another placement of the same pattern keeps the selection.
    const int lead = p.ws().selection().selectedTrackIndex;
    p.ws().select({lead, "clip-again", {"clip-again"}});
    EXPECT_EQ(p.roll().selectedKeys(), std::vector<std::string>{identified});
    EXPECT_EQ(p.roll().pasteTick(), 2400);

    // Another track clears it and the paste tick.
    p.ws().select({0, {}, {}});
    EXPECT_TRUE(p.roll().selectedKeys().empty());
    EXPECT_EQ(p.roll().pasteTick(), 0);
}

// The lane marks the selected notes, so whatever changes the canvas's selection repaints
// the lane too; a drag step that leaves the selection as it was does not.
TEST(PianoRollSelection, TheVelocityLaneRepaintsWhenTheSelectionChanges)
{
    PianoRoll p({pianoNote(0, 480, 60), pianoNote(960, 480, 62)});
    p.ws().setNoteTool(1);
    tests::ScopedRepaintCount lane(p.ws().velocityLane());
    // Lets repaints still pending from the step before arrive and then forgets them, so a count
    // above 0 belongs to the step being tested.
    const auto settle = [&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        lane.reset();
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        std::size_t selectedAfter;
        bool laneRepainted;
    };
    // The steps share one roll and each starts from the selection the last one left: 2, 0, 1, 1,
    // 2, 0 notes. The repeated click is the case without a repaint, so it must follow directly on
    // the first.
    const Step steps[] = {
        {"a marquee over both notes",
         [&] {
             // The marquee starts in the empty row of pitch 63 and ends near tick 1200, inside the
             // second note, which runs to 1440. Touching a note is enough to select it.
             p.gesture(p.roll(), {p.at(0, 63), p.at(700, 62), p.at(1200, 59)});
         },
         2, true},
        {"a click in the empty grid", [&] { p.gesture(p.roll(), {p.at(2400, 70)}); }, 0, true},
        {"a click on the first note", [&] { p.gesture(p.roll(), {p.at(10, 60)}); }, 1, true},
        {"a second click on the same note", [&] { p.gesture(p.roll(), {p.at(10, 60)}); }, 1, false},
        {"a shift-click on the second note",
         [&] { p.gesture(p.roll(), {p.at(970, 62)}, juce::ModifierKeys::shiftModifier); }, 2, true},
        {"the selection set from outside", [&] { p.roll().setSelectedKeys({}); }, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        settle();
        step.act();
        EXPECT_EQ(p.roll().selectedKeys().size(), step.selectedAfter);
        EXPECT_EQ(lane.repaints() > 0, step.laneRepainted);
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// Ctrl with the wheel zooms the piano roll's time one slider step (in for a wheel up),
// Alt changes its row height one step (taller for a wheel up); a plain wheel leaves both.
TEST(PianoRollWheel, CtrlZoomsTimeAndAltChangesTheRowHeightOneStepEach)
{
    PianoRoll p({pianoNote(0, 480, 60, 100)});
    auto& roll = p.roll();
    auto& c = p.ws().toolbar();
    struct Case {
        const char* name;
        juce::ModifierKeys mods;
        float deltaY;
        double zoom, height;
    };
    // Read once before the loop, so each row gives the total after it and not the change it makes:
    // the height raised by Alt is still there in the last row.
    const double zoom = c.pianoTimeZoomSlider.getValue();
    const double height = c.noteHeightSlider.getValue();
    // Zooming in lowers the slider by one, as smaller values show fewer bars. The starting value
    // therefore needs a step of room below it, and the height a step above.
    const Case cases[] = {
        {"Ctrl, wheel up", juce::ModifierKeys::ctrlModifier, 0.5f, zoom - 1, height},
        {"Ctrl, wheel down", juce::ModifierKeys::ctrlModifier, -0.5f, zoom, height},
        {"Alt, wheel up", juce::ModifierKeys::altModifier, 0.5f, zoom, height + 1},
        {"no modifier", {}, 0.5f, zoom, height + 1},
    };
    for (const auto& c0 : cases) {
        SCOPED_TRACE(c0.name);
        auto* peer = roll.getPeer();
        ASSERT_NE(peer, nullptr);
        // The peer's wheel call takes no modifiers, so they have to be the current ones while it
        // runs.
        juce::ModifierKeys::currentModifiers = c0.mods;
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = c0.deltaY;
        // The view's scroll is added because the point is in the roll's coordinates; this keeps it
        // 40 pixels inside the visible part.
        const auto at = peer->getComponent().getLocalPoint(
            &roll, juce::Point<float>(40.0f, 40.0f) + p.ws().pianoRollViewportComponent().getViewPosition().toFloat());
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(),
                               wheel);
        juce::ModifierKeys::currentModifiers = {};
        tests::pumpFor(30);
        EXPECT_EQ(c.pianoTimeZoomSlider.getValue(), c0.zoom);
        EXPECT_EQ(c.noteHeightSlider.getValue(), c0.height);
    }
    EXPECT_EQ(p.ws().pianoRowHeightSetting(), static_cast<int>(height) + 1);
}

// The time zoom sets how many bars the view spans: the roll's scale follows each step,
// the canvas is at least as wide as the view, and the tick at the left edge stays there.
TEST(PianoRollZoom, TheTimeZoomSetsTheBarsOnScreenAndKeepsTheLeftEdgeTick)
{
    PianoRoll p({pianoNote(0, 480, 60, 100)});
    auto& c = p.ws().toolbar();
    auto& viewport = p.ws().pianoRollViewportComponent();
    ASSERT_GT(viewport.getWidth(), 100);
    const double usable = viewport.getWidth() - 12;
    // The bars double with each slider step: 0 shows 1, 2 shows 4, 3 shows 8 and 5 shows 32. The
    // order mixes zooming out and in.
    const struct Case {
        int zoom;
        double bars;
    } cases[] = {{0, 1}, {5, 32}, {2, 4}, {3, 8}};
    for (const Case& z : cases) {
        SCOPED_TRACE(z.zoom);
        // Taken before the slider moves, as the scale and the scroll position both change with it.
        const double leftTick = viewport.getViewPositionX() / p.roll().pixelsPerTick();
        c.pianoTimeZoomSlider.setValue(z.zoom, juce::sendNotificationSync);
        // The usable width divided by the ticks on screen. With 768 usable pixels, 4 bars would
        // give 768 / 15360 = 0.05 pixels per tick.
        EXPECT_NEAR(p.roll().pixelsPerTick(), usable / (z.bars * 3840.0), 1e-6);
        EXPECT_GE(p.roll().getWidth(), viewport.getWidth() - 16);
        // The view scrolls by whole pixels, so the tick may be off by what one pixel covers at the
        // new scale.
        EXPECT_NEAR(viewport.getViewPositionX() / p.roll().pixelsPerTick(), leftTick, 1.0 / p.roll().pixelsPerTick());
        // Scrolls to the second bar, so the next case has a left edge other than tick 0 to keep.
        viewport.setViewPosition(static_cast<int>(3840.0 * p.roll().pixelsPerTick()), viewport.getViewPositionY());
    }
}

// The keys, the velocity lane and the ruler draw in the roll's scrolled coordinates:
// scrolling the roll either way repaints each of them.
TEST(PianoRollScroll, ScrollingTheRollRepaintsTheKeysTheVelocityLaneAndTheRuler)
{
    PianoRoll p({pianoNote(0, 480, 60, 100)});
    auto& viewport = p.ws().pianoRollViewportComponent();
    juce::Component* followers[] = {&p.ws().pianoKeys(), &p.ws().velocityLane(), &p.ws().pianoRuler()};
    const struct Case {
        const char* name;
        int dx, dy;
    } cases[] = {{"down", 0, 40}, {"right", 60, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int counts[3] = {0, 0, 0};
        // The component takes ownership of the counter, which writes into the counts array of this
        // round.
        for (int i = 0; i < 3; ++i)
            followers[i]->setCachedComponentImage(new tests::RepaintCount(&counts[i]));
        viewport.setViewPosition(viewport.getViewPositionX() + k.dx, viewport.getViewPositionY() + k.dy);
        tests::pumpFor(30); // the scroll bars tell their listeners asynchronously
        for (int i = 0; i < 3; ++i) {
            EXPECT_GT(counts[i], 0) << followers[i]->getName();
            // Removing the counter deletes it. This has to happen before the array goes out of
            // scope, or a later repaint would write to a dead array.
            followers[i]->setCachedComponentImage(nullptr);
        }
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// A drum track opens in the piano roll on its pads, after another track was shown; the
// keys that play a pad carry a mark at their left edge, the others do not.
TEST(PianoRollDrums, ADrumTrackOpensOnItsPadsAndMarksThePadKeys)
{
    struct Case {
        const char* what;
        std::function<void(Track&)> kit; // changes the blank song's "Drum kit"
        std::vector<int> pads;
    };
    std::vector<int> synthPads;
    for (int p = 36; p <= 51; ++p)
        synthPads.push_back(p);
    const Case cases[] = {
        {"the starter drum rack", [](Track&) {}, {36, 37, 38, 39, 42, 45, 46, 47, 49, 50, 51, 54, 56, 70, 75, 76}},
        {"the built-in drum synth",
         [](Track& kit) {
             // The sampler is dropped first, so the track is left with the synth as its
             // instrument.
             kit.sampler.reset();
             kit.instrument = newBuiltinInstrumentSlot("drumsynth");
         },
         synthPads},
        {"a rack of four pads mapped from 60",
         [](Track& kit) {
             // Only four pads are kept and given the notes 60 to 63; the sampler must be present,
             // as it is on the blank song's drum track.
             kit.sampler->pads.resize(4);
             for (int i = 0; i < 4; ++i)
                 kit.sampler->pads[static_cast<std::size_t>(i)].note = 60 + i;
         },
         {60, 61, 62, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture leaves the view with pitch 72 at its top, which is not where most of the
        // pads lie, so the roll has to scroll by itself when the drum track is chosen.
        PianoRoll p({pianoNote(0, 480, 84)}); // "Lead", shown first, high up
        p.ws().setBounds(0, 0, 1440, 900);
        p.ws().edit([&](Song& song) { c.kit(song.tracks[0]); });
        tests::clickThroughPeer(p.ws().toolbar().panelButtons[0]);
        // Chooser ids start at 1, since a combo box uses 0 for no choice; id 1 is therefore track
        // index 0.
        p.ws().toolbar().trackChooser.setSelectedId(1, juce::sendNotificationSync); // the drum track
        tests::pumpFor(50);
        ASSERT_EQ(p.ws().selection().selectedTrackIndex, 0);
        p.roll().setHoverPitch(-1);

        const juce::Viewport& view = p.ws().pianoRollViewportComponent();
        const int row = p.roll().rowHeight();
        const int top = view.getViewPositionY();
        const int bottom = top + view.getViewHeight();
        // True only when the whole row of the pitch is in view, from (127 - pitch) * row to the
        // top of the row below it.
        const auto inView = [&](int pitch) { return (127 - pitch) * row >= top && (128 - pitch) * row <= bottom; };
        EXPECT_TRUE(inView(c.pads.front())) << "view " << 127 - (bottom - 1) / row << "-" << 127 - top / row;
        // The starter rack runs from 36 to 76, which is 41 rows, and may be taller than the view.
        // Then only its lowest pad has to be visible.
        if ((c.pads.back() - c.pads.front() + 1) * row <= view.getViewHeight())
            EXPECT_TRUE(inView(c.pads.back())) << "the whole kit fits the view";

        PianoKeys& keys = p.ws().pianoKeys();
        const juce::Image shot = keys.createComponentSnapshot(keys.getLocalBounds(), false, 1.0f);
        int marked = 0;
        for (int pitch = 0; pitch < 128; ++pitch) {
            // The middle of the row in the keys' own coordinates, which do not include the roll's
            // scroll.
            const int y = (127 - pitch) * row - top + row / 2;
            if (!inView(pitch) || y >= shot.getHeight())
                continue;
            const bool black = juce::MidiMessage::isMidiNoteBlack(pitch);
            const juce::Colour key(black ? 0xff303237u : 0xfff4f0e8u);
            const bool pad = std::find(c.pads.begin(), c.pads.end(), pitch) != c.pads.end();
            // Checked in both directions: near the left edge a pad key must differ from the plain
            // key colour, and any other key must show exactly that colour.
            EXPECT_EQ(shot.getPixelAt(3, y) != key, pad) << "pitch " << pitch;
            marked += pad ? 1 : 0;
        }
        // Without this the loop would also pass if no pad had been in view.
        EXPECT_GT(marked, 0);
    }
}

} // namespace
} // namespace velmora::desktop
