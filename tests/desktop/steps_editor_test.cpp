/*
 * Tests the Steps editor inside a real workspace: what it lists, lays out and paints, how pointer
 * and keys change the pattern, when an edit is refused and how the view follows playback. Most
 * tests build a song from drumSong and hit, open it in a StepsDesk, send events through the
 * editor's window peer and compare the pattern, status line and undo count. StepsDesk::open has to
 * come before such events, since it selects the clip, creates the peer and syncs the view. After a
 * later change to the document the view is stale until the posted sync has run. The closing
 * session test works through the whole workspace window and measures the exported audio with
 * MixSamples.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/racks.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "theme/theme_state.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/desktop/program_factory.h"
#include "tests/desktop/sample_kit_song.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

// One 4/4 bar at 960 ticks a quarter note; its 16 steps are 240 ticks each.
constexpr std::int64_t barTicks = 3840;

// The blank song's drum track, named as the user sees it, with its pattern `bars` long
// and placed once over the whole pattern.
Song drumSong(std::int64_t bars, std::vector<Note> notes = {})
{
    Song song = makeBlankSong("", SongSettings{});
    song.tracks[0].name = "Drums";
    // The arrangement is at least 8 bars long even when the pattern is shorter: bars = 1 gives a
    // song of 30,720 ticks with a pattern and clip of 3,840.
    song.arrangementBars = static_cast<std::int32_t>(std::max<std::int64_t>(bars, 8));
    song.explicitLengthTicks = std::max<std::int64_t>(bars, 8) * barTicks;
    song.loopRange.reset();
    song.patterns[0].lengthTicks = bars * barTicks;
    song.patterns[0].notes = std::move(notes);
    song.tracks[0].midiClips[0].lengthTicks = bars * barTicks;
    // Comes after the lengths and notes are set; tests that change clips or patterns afterwards
    // call it again.
    expandPatterns(song);
    return song;
}

// Builds a note exactly one step (240 ticks) long. The chance runs from 0, a silent hit, to 1, a
// hit that is played every time.
Note hit(std::int64_t start, int pitch, int velocity, float chance = 1.0f)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = 240;
    note.pitch = pitch;
    note.velocity = velocity;
    note.probability = chance;
    return note;
}

juce::Colour paletteColour(int index)
{
    // The OR sets the alpha byte to 255, so the result can equal a pixel whose alpha has been set
    // to 1.
    return juce::Colour(0xff000000u | themePaletteColour(static_cast<std::size_t>(index)));
}

// An isolated workspace whose Steps editor sits on the desktop by itself, so that
// pointer and key events reach it through its own window peer.
struct StepsDesk : tests::DesktopWorkspace {
    ChannelRack& steps() { return workspace->stepsEditor(); }

    // May be called more than once on a desk. The workspace takes in the song first and the clip
    // selection second, with the posted sync run after each, because the clip has to belong to the
    // song already shown.
    void open(Song song, int width = 824, int height = 239)
    {
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        settle();
        workspace->select({0, "clip-1", {"clip-1"}});
        settle();
        // The first call creates the window. A later one keeps it and just sets the size, so a
        // test can see what the editor itself resets for a new document.
        if (steps().getPeer() == nullptr) {
            steps().setBounds(0, 0, width, height);
            steps().addToDesktop(0);
            steps().setVisible(true);
        } else {
            steps().setSize(width, height);
        }
        // A direct sync brings rows, columns and step bounds in line with the size set above.
        steps().sync();
    }
    // Runs the posted panel synchronisation.
    void settle()
    {
        // Returns as soon as no sync is pending, so it costs nothing when there was none.
        tests::pumpUntil([&] { return !workspace->isPanelSyncPending(); });
    }
    // Needs a current pattern, because the pointer is dereferenced. The reference is good for
    // reading at once; a test that compares across an edit takes a copy.
    const MidiPattern& pattern() { return *workspace->currentPattern(); }
    std::size_t undoSteps() { return workspace->session().undoCount(); }

    // The editor is itself the desktop window, so its own coordinates serve as the peer's. The
    // modifiers say whether a button is down, and the time is in milliseconds.
    void mouse(juce::Point<float> at, juce::ModifierKeys mods, std::int64_t time)
    {
        steps().getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    }
    // A press at `at`, a drag by `dy` pixels (none when 0) and a release.
    void press(juce::Point<float> at, float dy = 0.0f, juce::ModifierKeys extra = {})
    {
        // Each press is dated one second later than the last would be, the first at now + 1000 and
        // the second at now + 2000, so that two quick presses on one spot do not count as a double
        // click.
        const auto now = juce::Time::currentTimeMillis() + 1000 * ++gestures;
        const auto down = extra.withFlags(juce::ModifierKeys::leftButtonModifier);
        // Mouse events take their keyboard modifiers from the keyboard's state.
        juce::ModifierKeys::currentModifiers = extra;
        mouse(at, down, now);
        if (dy != 0.0f)
            mouse(at.translated(0.0f, dy), down, now + 20);
        // The button flag is absent from these modifiers, which makes the event a release. With dy
        // = 0 it happens at the point of the press.
        mouse(at.translated(0.0f, dy), extra, now + 40);
        // This state is static and shared by all of JUCE, so a Shift left set would leak into the
        // next gesture.
        juce::ModifierKeys::currentModifiers = {};
    }
    bool key(const juce::KeyPress& key) { return tests::pressKey(steps(), key); }
    // visibleRow counts from the top row on screen, not from the first pitch. The tests use row 0
    // for pitch 36, which open scrolls to the top when the rows overflow, and some assert or
    // scroll to it first.
    juce::Point<float> cellCentre(int visibleRow, int column)
    {
        return steps().stepBounds(visibleRow, column).getCentre();
    }
    int gestures = 0;
};

TEST(StepsEditor, SyncListsBarsTitlesThePanelAndSummarisesTheRange)
{
    struct Case {
        const char* what;
        std::int64_t bars;
        std::vector<Note> notes;
        int width;
        int range; // range box id; 0 keeps the 1-bar view
        int select; // bar index chosen by hand, -1 none
        int barItems;
        // A hintEnd that starts with "Bar" is compared with the start of the hint, another text
        // with its end, and an empty one is not compared.
        juce::String firstItem, blocking, hintEnd;
        // Bar indexes from 0 of the first and last step column; -1 means that no columns are
        // expected.
        int firstColumnBar, lastColumnBar;
    };
    const juce::String tooLong =
        "This pattern is too long for Steps. Use Piano to edit it, or create a shorter pattern.";
    // The grid is 600 px wide at 824 px, and a step keeps at least 18 px, so a bar takes 288 px.
    // Bar index 10 lies on the page of bars 8 to 15, at 576 px; the view from 576 to 1176 px
    // touches bars 11, 12 and 13 as numbered for the user. A 4-bar page is 1152 px and can scroll
    // 552 px at most, which leaves part of bar 2 in view. The late note at tick 600 lies halfway
    // between the steps at 480 and 720.
    const Case cases[] = {
        {"eight bars",
         8,
         {},
         824,
         0,
         2,
         8,
         "Bar 1 / 8",
         "",
         "Bar 3 selected | Source: 8 bars | Showing bars 3-3. Row ... "
         "offers fill, clear and sound controls.",
         2,
         2},
        {"4,096 bars show", 4096, {}, 824, 0, -1, 4096, "Bar 1 / 4096", "", "", 0, 0},
        {"4,097 bars block", 4097, {}, 824, 0, -1, 0, "", tooLong, "", -1, -1},
        {"a note 120 ticks late",
         8,
         {hit(480 + 120, 36, 100)},
         824,
         0,
         -1,
         8,
         "Bar 1 / 8",
         "",
         " 1 off-grid notes: edit in Piano.",
         0,
         0},
        {"the 8-bar page of bar index 10, scrolled to it",
         16,
         {},
         824,
         8,
         10,
         16,
         "Bar 1 / 16",
         "",
         "Bar 11 selected | Source: 16 bars | Showing bars 11-13.",
         8,
         15},
        {"a 4-bar page of bar index 2, scrolled as far as it goes",
         8,
         {},
         824,
         4,
         2,
         8,
         "Bar 1 / 8",
         "",
         "Bar 3 selected | Source: 8 bars | Showing bars 2-4.",
         0,
         3},
        {"a 4-bar page that fits",
         8,
         {},
         1400,
         4,
         2,
         8,
         "Bar 1 / 8",
         "",
         "Bar 3 selected | Source: 8 bars | Showing bars 1-4. Row ... offers fill, clear and sound controls.",
         0,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        Song song = drumSong(c.bars, c.notes);
        // At 300 BPM a bar lasts 0.8 s, so 4,097 bars take about 55 minutes; at 120 BPM they would
        // take over two and a quarter hours.
        song.settings.baseTempo = 300.0; // 4,097 bars within the session's two hours
        song.tempos[0].bpm = 300.0;
        desk.open(std::move(song), c.width);
        auto& steps = desk.steps();
        // The synchronous notification runs the box's handler before the call returns, so the page
        // size is in force when the bar is selected below.
        if (c.range > 0)
            steps.rangeBox.setSelectedId(c.range, juce::sendNotificationSync);
        if (c.select >= 0)
            steps.selectBar(c.select, true);
        EXPECT_EQ(steps.barBox.getNumItems(), c.barItems);
        if (c.barItems > 0)
            EXPECT_EQ(steps.barBox.getItemText(0), c.firstItem);
        EXPECT_EQ(steps.blockingText(), c.blocking);
        // Copying a bar is offered exactly when nothing blocks the editor.
        EXPECT_EQ(steps.copyBar.isEnabled(), c.blocking.isEmpty());
        // The escaped bytes are an em dash in UTF-8. They need fromUTF8, because a juce::String
        // made from a plain char pointer expects ASCII.
        EXPECT_EQ(steps.panelTitle(), juce::String::fromUTF8("Steps / Drums / Drums 1 \xe2\x80\x94 Untitled project"));
        const juce::String hintText = steps.hint.getText();
        if (c.hintEnd.startsWith("Bar"))
            EXPECT_TRUE(hintText.startsWith(c.hintEnd)) << hintText;
        else if (c.hintEnd.isNotEmpty())
            EXPECT_TRUE(hintText.endsWith(c.hintEnd)) << hintText;
        if (c.firstColumnBar < 0) {
            EXPECT_TRUE(steps.stepColumns().empty());
            // Without steps every key stops at the editor: one the workspace does not use
            // must not travel on to its parents.
            EXPECT_TRUE(desk.key(juce::KeyPress('`')));
            // The checks below read the first and last column, which a blocked pattern does not
            // have.
            continue;
        }
        ASSERT_FALSE(steps.stepColumns().empty());
        EXPECT_EQ(steps.stepColumns().front().bar, c.firstColumnBar);
        EXPECT_EQ(steps.stepColumns().back().bar, c.lastColumnBar);
    }
}

TEST(StepsEditor, OpeningAnotherDocumentResetsTheViewAndTheHint)
{
    StepsDesk desk;
    desk.open(drumSong(8));
    // Moves the view off bar 0, so that the return to it after the second open is visible.
    desk.steps().selectBar(5, true);
    ASSERT_EQ(desk.steps().selectedBar(), 5);
    EXPECT_NE(desk.steps().hint.getText(), "Choose a source bar, Copy bar, then choose a destination and Paste bar.");
    // The second song has the same shape as the first, so the reset has to come from the change of
    // document and not from a bar that no longer exists.
    desk.open(drumSong(8));
    EXPECT_EQ(desk.steps().selectedBar(), 0);
    EXPECT_EQ(desk.steps().selectedPitch(), 36); // the row closest to 36, scrolled to the top
    // verticalScroll is the index of the top row, so it can be used to look up that row's pitch.
    EXPECT_EQ(desk.steps().rowPitches()[static_cast<std::size_t>(desk.steps().verticalScroll())], 36);
}

TEST(StepsEditor, LayoutFollowsTheEditorSize)
{
    struct Case {
        const char* what;
        int width, height;
        int range; // range box id
        bool narrow;
        int hintHeight, laneHeight;
        // A value of -1 leaves out the grid checks, which hold for the 824 px width. There one bar
        // gives 600 / 16 = 37.5 px a step. Four bars would give 9.4 px, under the minimum of 18,
        // so the grid scrolls instead. The overview ignores that minimum and fits 64 * 16 = 1024
        // steps into the 600 px.
        float stepWidth;
        bool horizontalScroll;
    };
    // 824 px wide: labels 206, grid 600.
    const Case cases[] = {
        {"739 wide is narrow", 739, 400, 1, true, 21, 31, -1.0f, false},
        {"740 wide is wide", 740, 400, 1, false, 21, 31, -1.0f, false},
        {"239 high is short", 824, 239, 1, false, 16, 20, 37.5f, false},
        {"240 high is not", 824, 240, 1, false, 21, 31, 37.5f, false},
        {"64 steps keep 18 px and scroll", 824, 400, 4, false, 21, 31, 18.0f, true},
        {"the overview fits 64 bars", 824, 400, 1000, false, 21, 31, 600.0f / 1024.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        desk.open(drumSong(64), c.width, c.height);
        auto& steps = desk.steps();
        // Id 1000 is the overview; the small ids used here are a number of bars.
        steps.rangeBox.setSelectedId(c.range, juce::sendNotificationSync);
        EXPECT_EQ(steps.velocitySlider.getWidth(), c.narrow ? 92 : 125);
        EXPECT_EQ(steps.swingSlider.getWidth(), c.narrow ? 82 : 125);
        EXPECT_EQ(steps.hint.getHeight(), c.hintHeight);
        EXPECT_EQ(steps.laneArea().getHeight(), c.laneHeight);
        // The labels take a quarter of the width within limits: 824 gives 206, while 739 would
        // give 184 and is raised to 195.
        EXPECT_EQ(steps.labelWidth(), std::clamp(c.width / 4, 195, 226));
        if (c.stepWidth > 0.0f) {
            EXPECT_EQ(steps.gridArea().getWidth(), 600);
            EXPECT_NEAR(steps.stepWidth(), c.stepWidth, 1e-4);
            EXPECT_EQ(steps.horizontalBar.isVisible(), c.horizontalScroll);
        }
        // The grid ends where the lane's margin begins.
        EXPECT_EQ(steps.laneArea().getY(), steps.gridArea().getBottom() + 11);
    }
}

// Runs one press per case at the first step of row 36, or beside or below it, and checks the note
// and the undo history together. A gesture may change several things on the way but has to end as
// one undo step or none.
TEST(StepsEditor, PointerGesturesEditOneStepAsOneUndoStep)
{
    struct Case {
        const char* what;
        int startVelocity; // of a hit at the first step of row 36 before the gesture; 0 none
        const char* where; // "cell", "gap", "lane"
        // Pixels of vertical drag, with down as positive.
        float dy;
        bool shift;
        int velocityAfter; // 0: no hit afterwards
        int undoSteps;
    };
    // A drag changes the velocity by 2 for each pixel: 3 px up turns 100 into 106, and 5 px down
    // turns it into 90. From 120, 10 px up would reach 140 and stops at 127. A movement of 2 px is
    // still a click and so removes the hit. In the lane the height sets the value outright:
    // halfway down is half of 127, rounded to 64.
    const Case cases[] = {
        {"a click adds a hit at the new-hit velocity", 0, "cell", 0.0f, false, 100, 1},
        {"a click removes a hit", 100, "cell", 0.0f, false, 0, 1},
        {"3 px up adds 6", 100, "cell", -3.0f, false, 106, 1},
        {"2 px is still a click", 100, "cell", -2.0f, false, 0, 1},
        {"5 px down takes 10", 100, "cell", 5.0f, false, 90, 1},
        {"the velocity is clamped", 120, "cell", -10.0f, false, 127, 1},
        {"Shift only selects", 0, "cell", 0.0f, true, 0, 0},
        {"a gap hits nothing", 0, "gap", 0.0f, false, 0, 0},
        {"10 px down a 20 px lane sets 64", 100, "lane", 0.0f, false, 64, 1},
        {"the lane adds no hit", 0, "lane", 0.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        std::vector<Note> notes;
        if (c.startVelocity > 0)
            notes.push_back(hit(0, 36, c.startVelocity));
        desk.open(drumSong(4, notes));
        auto& steps = desk.steps();
        // The cell used below is visible row 0, so pitch 36 has to be the top row.
        ASSERT_EQ(steps.rowPitches()[static_cast<std::size_t>(steps.verticalScroll())], 36);
        // The default height of 239 gives the short lane; the 10 px offset below is its middle
        // only while it is 20 px high.
        ASSERT_EQ(steps.laneArea().getHeight(), 20);
        const std::size_t before = desk.undoSteps();
        const juce::String where = c.where;
        juce::Point<float> at = desk.cellCentre(0, 0);
        // Half a pixel left of the second step falls into the gap between the first two steps.
        if (where == "gap")
            at.x = steps.stepBounds(0, 1).getX() - 0.5f;
        else if (where == "lane")
            at = {static_cast<float>(steps.laneArea().getX()) + steps.stepWidth() / 2.0f,
                  static_cast<float>(steps.laneArea().getY() + 10)};
        desk.press(at, c.dy, c.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());

        const MidiPattern& pattern = desk.pattern();
        EXPECT_EQ(pattern.notes.size(), c.velocityAfter > 0 ? 1u : 0u);
        // The size check above does not stop the test, so an empty pattern has to be kept away
        // from notes[0].
        if (c.velocityAfter > 0 && !pattern.notes.empty()) {
            EXPECT_EQ(pattern.notes[0].velocity, c.velocityAfter);
            EXPECT_EQ(pattern.notes[0].startTick, 0);
            EXPECT_EQ(pattern.notes[0].lengthTicks, 240);
            EXPECT_EQ(pattern.notes[0].pitch, 36);
        }
        // An exact count: an extra undo step fails the case just as a missing one does.
        EXPECT_EQ(desk.undoSteps(), before + static_cast<std::size_t>(c.undoSteps));
        if (c.undoSteps > 0)
            EXPECT_EQ(desk.ws().session().undoLabel(), "Edit steps");
        if (c.shift) {
            EXPECT_EQ(steps.selectedColumn(), 0);
            EXPECT_EQ(steps.selectedPitch(), 36);
        }
        if (where == "gap")
            EXPECT_EQ(steps.selectedColumn(), -1);
        // A lane press on an empty step does count as an edit attempt, so it is answered in the
        // status line, unlike the gap and Shift cases.
        if (where == "lane" && c.startVelocity == 0)
            EXPECT_EQ(desk.status(), "The pattern is unchanged. No edit was added to Undo.");
    }
}

// A value typed into the velocity or swing box is not committed yet: until the box
// closes, the editor is in the middle of a gesture, as during a drag.
TEST(StepsEditor, TypingIntoAValueBoxIsAGestureInProgress)
{
    StepsDesk desk;
    desk.open(drumSong(1));
    ChannelRack& e = desk.steps();
    for (juce::Slider* slider : {&e.velocitySlider, &e.swingSlider}) {
        EXPECT_FALSE(e.hasGestureInProgress());
        slider->showTextBox();
        EXPECT_TRUE(e.hasGestureInProgress());
        // The argument discards the typed text, so the gesture ends without a new value.
        slider->hideTextBox(true);
        EXPECT_FALSE(e.hasGestureInProgress());
    }
}

// Plays one key sequence on a single desk, so each line of the script starts from the state the
// line before it left behind.
TEST(StepsEditor, KeysMoveToggleAndRemoveHits)
{
    StepsDesk desk;
    desk.open(drumSong(4));
    const auto starts = [&] {
        std::vector<std::int64_t> ticks;
        for (const Note& note : desk.pattern().notes)
            ticks.push_back(note.startTick);
        // Sorted, so the comparison does not depend on the order in which the pattern stores its
        // notes.
        std::sort(ticks.begin(), ticks.end());
        return ticks;
    };
    struct Step {
        juce::KeyPress key;
        std::vector<std::int64_t> starts;
        std::size_t undoSteps; // since the start
        int column;
    };
    // Return toggles the selected step: at column 0 it adds tick 0, and after the right arrow it
    // adds tick 240. End and Home go to columns 15 and 0, where Backspace removes tick 0 and
    // leaves 240. Shift+Delete changes nothing. Page Down goes to the next bar and leaves no step
    // selected, hence the column of -1.
    const Step script[] = {
        {juce::KeyPress(juce::KeyPress::deleteKey), {}, 0, 0}, // selects the bar's first step, removes nothing
        {juce::KeyPress(juce::KeyPress::returnKey), {0}, 1, 0},
        {juce::KeyPress(juce::KeyPress::rightKey), {0}, 1, 1},
        {juce::KeyPress(juce::KeyPress::returnKey), {0, 240}, 2, 1},
        {juce::KeyPress(juce::KeyPress::endKey), {0, 240}, 2, 15},
        {juce::KeyPress(juce::KeyPress::homeKey), {0, 240}, 2, 0},
        {juce::KeyPress(juce::KeyPress::backspaceKey), {240}, 3, 0},
        {juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), {240}, 3, 0},
        {juce::KeyPress(juce::KeyPress::pageDownKey), {240}, 3, -1},
    };
    const std::size_t before = desk.undoSteps();
    int line = 0;
    for (const Step& s : script) {
        SCOPED_TRACE(line++);
        // The editor reports the key as used even where it changes nothing, as for the first
        // Delete and for Shift+Delete.
        EXPECT_TRUE(desk.key(s.key));
        EXPECT_EQ(starts(), s.starts);
        EXPECT_EQ(desk.undoSteps(), before + s.undoSteps);
        EXPECT_EQ(desk.steps().selectedColumn(), s.column);
    }
    EXPECT_EQ(desk.steps().selectedBar(), 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Edit steps");
    // Paging to another bar by key is a choice by hand, so following is off afterwards.
    EXPECT_FALSE(desk.steps().followPlayheadToggle.getToggleState());
}

// Hands a changed pattern straight to applyPattern, without a gesture, so that each reason for
// refusal can be set up alone. Every case has to leave the song equal to its copy and the undo
// count unchanged, and explain itself in the status line.
TEST(StepsEditor, EditsRefuseWithSentences)
{
    struct Case {
        const char* what;
        std::function<void(Song&)> prepare;
        std::function<MidiPattern(const MidiPattern&)> change; // the pattern handed to applyPattern
        bool staleContext;
        bool extend;
        juce::String status;
        bool inHint; // the editor's own refusals also show in its hint label
    };
    // Works on a copy, because the pattern it is given belongs to the current song.
    const auto withNote = [](const MidiPattern& p) {
        MidiPattern edited = p;
        edited.notes.push_back(hit(0, 36, 100));
        return edited;
    };
    const Case cases[] = {
        {"a stale context",
         {},
         withNote,
         true,
         false,
         "The pattern changed before this edit could finish. Select its bar and try again.",
         true},
        {"an older revision",
         {},
         [&](const MidiPattern& p) {
             // The context is valid here and the pattern's own revision is off by one. Both
             // mismatches are refused with the same sentence.
             MidiPattern edited = withNote(p);
             edited.revision += 1;
             return edited;
         },
         false,
         false,
         "The pattern changed before this edit could finish. Select its bar and try again.",
         true},
        {"a locked track", [](Song& s) { s.tracks[0].locked = true; }, withNote, false, false,
         "This pattern cannot be edited now. Finish the current operation and unlock its track, clips and notes.",
         true},
        {"a clip over a locked section",
         [](Song& s) {
             // The section covers bars that the four-bar clip plays over, so the lock reaches the
             // pattern through its placement, while track, clip and notes stay unlocked.
             Section section;
             section.id = "section-1";
             section.startBar = 2;
             section.barCount = 2;
             section.locked = true;
             s.sections.push_back(section);
         },
         withNote, false, false,
         "This pattern cannot be edited now. Finish the current operation and unlock its track, clips and notes.",
         true},
        {"no change",
         {},
         [](const MidiPattern& p) { return p; },
         false,
         false,
         "The pattern is unchanged. No edit was added to Undo.",
         true},
        {"an extension past the timeline limit", [](Song& s) { s.tracks[0].midiClips[0].startTick = 3840; },
         [](const MidiPattern& p) {
             // The clip starts at tick 3840, so with this length it would end at 115,200,240, one
             // step beyond 115,200,000.
             MidiPattern edited = p;
             edited.lengthTicks = 115'200'000 - 3840 + 240;
             return edited;
         },
         false, true, "The extended placement would exceed the timeline limit.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        Song song = drumSong(4);
        if (c.prepare)
            c.prepare(song);
        // Set after prepare, which may move the clip: four bars from tick 3840 end at bar 5, well
        // within 16.
        song.explicitLengthTicks = 16 * barTicks;
        desk.open(std::move(song));
        auto& steps = desk.steps();
        // A full copy of the song, so that the comparison below also notices a change outside the
        // edited pattern.
        const Song before = desk.ws().currentSong();
        const std::size_t undo = desk.undoSteps();
        // The context records the state the edit starts from; raising its revision makes it
        // disagree with the document.
        EditContext context = desk.ws().session().beginEdit();
        if (c.staleContext)
            context.revision += 1;
        EXPECT_FALSE(steps.applyPattern(c.change(desk.pattern()), context, c.extend, "Edit steps"));
        EXPECT_EQ(desk.undoSteps(), undo);
        EXPECT_TRUE(desk.ws().currentSong() == before);
        EXPECT_EQ(desk.status(), c.status);
        // Compares both ways: the editor's own refusals have to be in the hint, and the timeline
        // refusal must not be.
        EXPECT_EQ(steps.hint.getText() == c.status, c.inHint);
    }
}

// A menu action is created while the menu opens and runs when an item is chosen. The test edits
// the pattern between these two moments, and the action has to notice that instead of changing
// whatever is now selected.
TEST(StepsEditor, DelayedMenuActionsRefuseAfterTheViewChanged)
{
    struct Case {
        const char* what;
        bool chance;
        int id;
        juce::String status;
    };
    const Case cases[] = {
        {"a velocity preset", false, 164, "Steps changed. Reopen the step menu for the current hit and bar."},
        {"removing the step's hits", false, 7, "Steps changed. Reopen the step menu for the current hit and bar."},
        {"a hit chance", true, 50, "Steps changed. Reopen Hit chance for the current pattern and visible range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        desk.open(drumSong(4, {hit(0, 36, 100), hit(240, 36, 90)}));
        auto& steps = desk.steps();
        // Shift selects the step without toggling its hit, so the action is made for a hit that
        // exists.
        desk.press(desk.cellCentre(0, 0), 0.0f, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
        ASSERT_EQ(steps.selectedColumn(), 0);
        auto action = c.chance ? steps.selectedHitChanceAction() : steps.stepContextAction();
        ASSERT_TRUE(static_cast<bool>(action));
        desk.press(desk.cellCentre(0, 1)); // another edit: removes the second hit
        // A copy, because the comparison after the action needs the pattern as it was before.
        const MidiPattern after = desk.pattern();
        const std::size_t undo = desk.undoSteps();
        action(c.id);
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(desk.pattern(), after);
        EXPECT_EQ(desk.undoSteps(), undo);
    }
    // A fresh action applies its preset once.
    StepsDesk desk;
    desk.open(drumSong(4, {hit(0, 36, 100)}));
    desk.press(desk.cellCentre(0, 0), 0.0f, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    // Created and run in one expression, so nothing can change in between; item 164 sets the
    // velocity to 64.
    desk.steps().stepContextAction()(164);
    EXPECT_EQ(desk.pattern().notes.at(0).velocity, 64);
    // The chance is given in percent and stored as a fraction, so 0 becomes a probability of 0.0.
    // The hit stays in the pattern but is silent.
    desk.steps().applySelectedHitChance(0);
    EXPECT_EQ(desk.pattern().notes.at(0).probability, 0.0f);
    EXPECT_TRUE(desk.status().startsWith("Steps: This hit is silent (0% chance).")) << desk.status();
}

// Compares single pixels with palette colours, so the sample points have to avoid the velocity
// bar, marks and outlines drawn on the steps.
TEST(StepsEditor, PaintsHitsSelectionAndStaleViewsInPaletteColours)
{
    StepsDesk desk;
    // Row 36: full velocity, a silent hit and an empty selected step.
    desk.open(drumSong(4, {hit(0, 36, 127), hit(480, 36, 127, 0.0f)}), 824, 400);
    auto& steps = desk.steps();
    // With Shift the step is selected but stays empty, which leaves its base colour to be checked.
    desk.press(desk.cellCentre(0, 3), 0.0f, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    ASSERT_EQ(steps.selectedColumn(), 3);
    // The editor's own drawing, without its widgets.
    const auto shot = [&] {
        // The image starts out transparent, so what it shows afterwards comes from paint alone.
        juce::Image image(juce::Image::ARGB, steps.getWidth(), steps.getHeight(), true);
        juce::Graphics g(image);
        steps.paint(g);
        return image;
    };
    const auto pixel = [](const juce::Image& image, juce::Point<float> p) {
        // The alpha is set to 1 because paletteColour returns opaque colours, and the comparison
        // covers all four channels.
        return image.getPixelAt(juce::roundToInt(p.x), juce::roundToInt(p.y)).withAlpha(1.0f);
    };
    const juce::Image image = shot();
    const auto full = steps.stepBounds(0, 0);
    // Above the velocity bar and left of any mark.
    const juce::Point<float> inside(full.getX() + 6.0f, full.getY() + 4.0f);
    EXPECT_EQ(pixel(image, inside), paletteColour(8));
    const auto silent = steps.stepBounds(0, 2);
    const juce::Colour base = paletteColour(3); // the third step still lies in the first beat
    // A hit with a chance of 0 is still drawn, 23% of the way from the step's base colour to the
    // colour of a full hit.
    EXPECT_EQ(pixel(image, {silent.getX() + 6.0f, silent.getY() + 4.0f}),
              base.interpolatedWith(paletteColour(8), 0.23f));
    const auto selected = steps.stepBounds(0, 3);
    // Half a pixel above the step is outside its bounds, where the selection outline runs.
    EXPECT_EQ(pixel(image, {selected.getX() + selected.getWidth() / 2.0f, selected.getY() - 0.5f}), paletteColour(11));
    // The outline does not fill the step, so the centre of the empty selected step keeps the base
    // colour.
    EXPECT_EQ(pixel(image, {selected.getCentreX(), selected.getCentreY()}), base);

    // A change of the document, before the posted sync: the editor paints its background only.
    desk.ws().edit([](Song& song) {
        song.patterns[0].notes.push_back(hit(960, 38, 90));
        // The raised revision marks the pattern as changed for anything that compares revisions.
        song.patterns[0].revision += 1;
    });
    // No messages may be pumped between the edit and the next shot, since the posted sync would
    // make the view current again.
    ASSERT_FALSE(steps.isViewCurrent());
    const juce::Image stale = shot();
    const juce::Colour background = paletteColour(0);
    bool onlyBackground = true;
    // Looks at every third pixel in both directions and stops at the first that differs.
    for (int y = 0; y < stale.getHeight() && onlyBackground; y += 3)
        for (int x = 0; x < stale.getWidth() && onlyBackground; x += 3)
            onlyBackground = stale.getPixelAt(x, y).withAlpha(1.0f) == background;
    EXPECT_TRUE(onlyBackground);
}

TEST(StepsEditor, FollowsThePlayingBarUntilABarIsChosenByHand)
{
    struct Case {
        const char* what;
        bool looping;
        std::int64_t clipBars;
        // The playhead is placed inside a bar and not on its line, so a small rounding error
        // cannot move it into the bar before.
        double atBar; // playhead position in song bars (120 BPM: 2 s a bar)
        int playingBar; // -1: no playhead
    };
    // The pattern is 8 bars long. In the looping clip, bar 12.25 is 12.25 - 8 = 4.25 in the second
    // pass, which is bar index 4. The plain clip is also 16 bars long but has no second pass, so
    // at the same time there is no playhead.
    const Case cases[] = {
        {"inside the pattern", false, 8, 5.5, 5},
        {"a loop maps later passes back", true, 16, 12.25, 4},
        {"a plain clip shows nothing past the pattern", false, 16, 12.25, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        Song song = drumSong(8);
        song.explicitLengthTicks = 16 * barTicks;
        song.arrangementBars = 16;
        song.tracks[0].midiClips[0].looping = c.looping;
        song.tracks[0].midiClips[0].lengthTicks = c.clipBars * barTicks;
        // drumSong expanded the song with the old clip, so it has to be done again after the
        // change of length and looping.
        expandPatterns(song);
        desk.open(std::move(song));
        auto& steps = desk.steps();
        // Sets the toggle without running its handler, so following is simply on when playback
        // starts.
        steps.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
        auto& engine = desk.ws().arrangementEngine();
        engine.load(desk.ws().currentSong(), false, 44100.0);
        engine.play();
        // seek takes seconds, and a bar lasts 2 s here: bar 5.5 is at 11 s and bar 12.25 at 24.5
        // s.
        engine.seek(c.atBar * 2.0);
        ASSERT_TRUE(engine.isPlaying());
        // Called directly, so the result does not depend on when the workspace would next update
        // the playhead.
        desk.ws().followStepsPlayhead();
        EXPECT_EQ(steps.playheadBar(), c.playingBar);
        if (c.playingBar >= 0) {
            EXPECT_EQ(steps.selectedBar(), c.playingBar);
            // playheadColumn is an index into the columns shown, so it can be read just where a
            // playhead is expected.
            EXPECT_EQ(steps.stepColumns().at(static_cast<std::size_t>(steps.playheadColumn())).bar, c.playingBar);
        }
        // Following has changed the selected bar by itself and must not count as a choice by hand.
        // The button click below is one, and turns following off.
        EXPECT_TRUE(steps.followPlayheadToggle.getToggleState());
        tests::clickThroughPeer(steps.nextBar);
        EXPECT_FALSE(steps.followPlayheadToggle.getToggleState());
        engine.stop();
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// In the overview a click navigates: it leaves the overview for the one-bar view of the clicked
// bar and does not touch the pattern.
TEST(StepsEditor, AnOverviewClickOpensThatBarsStepsAndTurnsFollowingOff)
{
    StepsDesk desk;
    desk.open(drumSong(64), 824, 400);
    auto& steps = desk.steps();
    steps.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    steps.rangeBox.setSelectedId(1000, juce::sendNotificationSync);
    ASSERT_TRUE(steps.isOverview());
    // There are no single steps to edit in the overview, so the velocity slider is off until the
    // step view returns.
    EXPECT_FALSE(steps.velocitySlider.isEnabled());
    const std::size_t before = desk.undoSteps();
    // Aims at the middle of bar index 36: 36 * 16 + 8 = 584 steps at 600 / 1024 px each are about
    // 342 px from the left edge of the grid.
    const float x = static_cast<float>(steps.gridArea().getX()) + (36.0f * 16.0f + 8.0f) * steps.stepWidth();
    desk.press({x, static_cast<float>(steps.gridArea().getY() + 5)});
    EXPECT_FALSE(steps.isOverview());
    EXPECT_EQ(steps.viewRange(), 1);
    EXPECT_EQ(steps.rangeBox.getSelectedId(), 1);
    EXPECT_EQ(steps.selectedBar(), 36);
    EXPECT_EQ(steps.stepColumns().front().bar, 36);
    EXPECT_FALSE(steps.followPlayheadToggle.getToggleState());
    EXPECT_TRUE(steps.velocitySlider.isEnabled());
    // Changing the view is not an edit, so it adds nothing to Undo.
    EXPECT_EQ(desk.undoSteps(), before);
}

// The slider has two roles, and the selected step decides which one applies: without a selection
// it sets the velocity for new hits, with one it edits that hit.
TEST(StepsEditor, TheVelocitySliderSetsNewHitsOrDragsTheSelectedHitInOneUndoStep)
{
    StepsDesk desk;
    desk.open(drumSong(4, {hit(0, 36, 100)}));
    auto& steps = desk.steps();
    const std::size_t before = desk.undoSteps();
    // No step selected: only the velocity of new hits.
    steps.velocitySlider.setValue(90, juce::sendNotificationSync);
    EXPECT_EQ(desk.ws().tools().newNoteVelocity, 90);
    EXPECT_EQ(desk.undoSteps(), before);
    // The selected hit, dragged through two values and released.
    desk.press(desk.cellCentre(0, 0), 0.0f, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    ASSERT_EQ(steps.selectedColumn(), 0);
    // Selecting the hit loads its velocity into the slider, in place of the 90 set before.
    EXPECT_EQ(steps.velocitySlider.getValue(), 100.0);
    // The drag callbacks are called by hand because setValue alone does not start or end a drag.
    // Between them each value is a preview, and the end commits the last one.
    steps.velocitySlider.onDragStart();
    steps.velocitySlider.setValue(80, juce::sendNotificationSync);
    steps.velocitySlider.setValue(60, juce::sendNotificationSync);
    EXPECT_EQ(desk.pattern().notes.at(0).velocity, 100); // heard in the view, not yet committed
    steps.velocitySlider.onDragEnd();
    // The 80 passed on the way leaves no trace: the pattern goes from 100 to 60 in one undo step.
    EXPECT_EQ(desk.pattern().notes.at(0).velocity, 60);
    EXPECT_EQ(desk.undoSteps(), before + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Edit steps");
    // A new hit now takes the slider's velocity.
    desk.press(desk.cellCentre(0, 1));
    EXPECT_EQ(desk.pattern().notes.at(1).velocity, 60);
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// Each case takes away one condition, and the editor then has to return an empty action. An
// unlocked hit, selected in the step view with no edit pending, is the one case that gets an
// action.
TEST(StepsEditor, HitChanceIsOfferedOnlyForAnEditableHitInTheStepView)
{
    struct Case {
        const char* what;
        bool locked;
        int column;
        bool overview;
        bool pending;
        bool offered;
    };
    const Case cases[] = {
        {"an unlocked hit", false, 0, false, false, true},
        {"an empty step", false, 1, false, false, false},
        {"a locked hit", true, 0, false, false, false},
        {"while a step edit is pending", false, 0, false, true, false},
        {"in the overview", false, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        Note first = hit(0, 36, 100);
        first.locked = c.locked;
        desk.open(drumSong(4, {first}), 824, 400);
        auto& steps = desk.steps();
        // Shift selects an empty or a locked step as well, so every case reaches the check with a
        // selection.
        desk.press(desk.cellCentre(0, c.column), 0.0f, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
        ASSERT_EQ(steps.selectedColumn(), c.column);
        // This leaves a step edit open that has not been committed, and a second edit may not
        // start on top of it.
        if (c.pending)
            steps.editStep(36, 0, false);
        if (c.overview)
            steps.rangeBox.setSelectedId(1000, juce::sendNotificationSync);
        EXPECT_EQ(static_cast<bool>(steps.selectedHitChanceAction()), c.offered);
    }
}

TEST(StepsEditor, HitChanceOutsideZeroToHundredChangesNothing)
{
    StepsDesk desk;
    desk.open(drumSong(4, {hit(0, 36, 100, 0.5f)}), 824, 400);
    auto& steps = desk.steps();
    // Puts the row of pitch 36 at the top, because cellCentre counts from the first visible row.
    steps.scrollRowsTo(static_cast<int>(std::find(steps.rowPitches().begin(), steps.rowPitches().end(), 36)
                                        - steps.rowPitches().begin()));
    desk.press(desk.cellCentre(0, 0), 0.0f, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ(steps.selectedColumn(), 0);
    const Song before = desk.ws().session().document();
    // -1 and 101 are the nearest values outside the range; the other two lie far from it.
    for (int percent : {-1, -100, 101, 1000}) {
        // A new action for each value, so that it is the percentage that gets refused and not an
        // outdated view.
        auto action = steps.selectedHitChanceAction();
        ASSERT_TRUE(static_cast<bool>(action)) << percent;
        action(percent);
        EXPECT_TRUE(desk.ws().session().document() == before) << percent;
    }
    // Opening the song leaves an empty undo history, so the count itself can be compared with 0.
    EXPECT_EQ(desk.undoSteps(), 0u);
}

// A drag shows a preview of the pattern that is not in the document yet. The test lets a refresh
// meet both such a preview and a bar choice whose notification is still waiting, and the chosen
// bar has to win while the preview is dropped.
TEST(StepsEditor, AQueuedBarPickDuringAVelocityDragShowsThePickedBar)
{
    StepsDesk desk;
    Song song = drumSong(8, {hit(0, 36, 70)});
    // Its own meter list: the refresh must read it from the pattern, not from the
    // preview the pick discards.
    song.patterns[0].meters = {MeterPoint{0, 4, 4, {}}};
    // Expanded again because the meter list was added after drumSong had done so.
    expandPatterns(song);
    desk.open(song, 824, 400);
    auto& steps = desk.steps();
    const int row = static_cast<int>(std::find(steps.rowPitches().begin(), steps.rowPitches().end(), 36)
                                     - steps.rowPitches().begin());
    steps.scrollRowsTo(row);
    const auto cell = steps.stepBounds(0, 0).getCentre();
    // The event goes straight to the handler and not through the peer, which lets the test leave
    // the button down: no release follows.
    steps.mouseDown(juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), cell, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f,
        0.0f, 0.0f, 0.0f, &steps, &steps, juce::Time::getCurrentTime(), cell, juce::Time::getCurrentTime(), 1, false));
    // 10 px is more than a click allows, so this movement starts a velocity drag.
    const auto up = cell.translated(0.0f, -10.0f);
    steps.mouseDrag(juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), up, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
        0.0f, 0.0f, &steps, &steps, juce::Time::getCurrentTime(), cell, juce::Time::getCurrentTime(), 1, true));
    ASSERT_TRUE(steps.hasVelocityPreview());
    // The pick is still queued when the refresh runs; the refresh ends the drag.
    steps.barBox.setSelectedId(6, juce::sendNotificationAsync);
    // No messages are pumped before this call, so the notification from the box has not been
    // delivered. Id 6 stands for bar index 5, since the ids count from 1.
    steps.sync();
    EXPECT_FALSE(steps.hasVelocityPreview());
    EXPECT_EQ(steps.selectedBar(), 5);
    ASSERT_EQ(steps.stepColumnCount(), 16);
    // Tick 19,200, the start of the sixth bar.
    EXPECT_EQ(steps.stepColumns().front().tick, 5 * barTicks);
    // The view again lists all 8 bars of the pattern, although the refresh discarded the preview
    // it was showing.
    EXPECT_EQ(steps.patternBars().size(), 8u);
    // The drag was ended by the refresh and not by a release, so nothing was committed.
    EXPECT_EQ(desk.undoSteps(), 0u);
}

TEST(StepsEditor, TheFocusButtonTogglesTheFocusLayout)
{
    StepsDesk desk;
    desk.open(drumSong(4), 824, 400);
    auto& steps = desk.steps();
    tests::clickThroughPeer(steps.focusButton);
    // The layout may change after the click has returned, so the test waits for it before reading
    // the flags.
    ASSERT_TRUE(tests::pumpUntil([&] { return steps.isFocusLayout(); }));
    auto flags = desk.ws().editorLayoutFlags();
    EXPECT_TRUE(flags.focusedEditor);
    EXPECT_FALSE(flags.browserVisible);
    EXPECT_TRUE(flags.editorVisible);
    // 5 is the editor mode of Steps, and also its index in the dock panels.
    EXPECT_EQ(flags.editorMode, 5);
    EXPECT_EQ(steps.focusButton.getButtonText(), "Split view");
    // The workspace itself gives the room up, not just a copy of its flags.
    EXPECT_TRUE(desk.ws().isEditorExpanded());
    EXPECT_FALSE(desk.ws().browserVisible);
    EXPECT_EQ(desk.ws().editorMode, 5);
    tests::clickThroughPeer(steps.focusButton);
    ASSERT_TRUE(tests::pumpUntil([&] { return !steps.isFocusLayout(); }));
    // Read again, because the flags are a copy taken before the second click.
    flags = desk.ws().editorLayoutFlags();
    EXPECT_FALSE(flags.focusedEditor);
    EXPECT_TRUE(flags.browserVisible);
    EXPECT_FALSE(desk.ws().isEditorExpanded());
    EXPECT_TRUE(desk.ws().browserVisible);
    EXPECT_EQ(steps.focusButton.getButtonText(), "Focus Steps");
}

TEST(StepsEditor, TheDockHeaderNamesTheTrackAndPatternShown)
{
    StepsDesk desk;
    desk.open(drumSong(4), 824, 400);
    // The dock panel that holds the Steps editor. Its heading follows the track and pattern, while
    // its component name stays fixed.
    DockPanel& panel = *desk.ws().panels[5];
    EXPECT_EQ(panel.heading(), desk.steps().panelTitle());
    EXPECT_TRUE(panel.heading().contains("Drums / Drums 1")) << panel.heading();

    desk.ws().edit([](Song& song) { song.tracks[0].name = "Kit B"; });
    // The rename reaches the heading through a sync, so both the posted one and a direct one run
    // before it is read.
    desk.settle();
    desk.steps().sync();
    EXPECT_TRUE(panel.heading().contains("Kit B")) << panel.heading();
    EXPECT_EQ(panel.getName(), "Steps"); // the View menu still lists the panel by name
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// A right click selects the step under the pointer, as Shift does with a left click, and must not
// toggle the hit there.
TEST(StepsEditor, ARightClickSelectsTheStepAndOpensTheStepMenu)
{
    StepsDesk desk;
    desk.open(drumSong(4, {hit(480, 36, 100, 0.5f)}), 824, 400);
    auto& steps = desk.steps();
    // Column 2 starts at tick 480, where the hit lies.
    const auto at = desk.cellCentre(0, 2);
    const auto now = juce::Time::currentTimeMillis();
    desk.mouse(at, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), now);
    desk.mouse(at, {}, now + 20);
    EXPECT_EQ(steps.selectedColumn(), 2);
    EXPECT_EQ(steps.selectedPitch(), 36);
    EXPECT_EQ(desk.status(),
              "Steps: hit velocity/chance, bar commands and row tools. Hit chance: 50%. Right-click "
              "the hit to change its chance.");
    tests::pumpFor(50);
    // dismissAllActiveMenus returns true when there was a menu to close, so this also proves that
    // the step menu had opened; the wait before it gives the menu time to appear.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ(desk.pattern().notes.size(), 1u);
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// The blank song with a second MIDI track "Bass" (index 1) holding two clips of two
// one-bar patterns, the first of them at bar 3 and listed first.
Song bassSong()
{
    Song song = drumSong(8);
    Track bass;
    bass.id = "bass";
    bass.name = "Bass";
    for (const char* id : {"bass-a", "bass-b"}) {
        MidiPattern pattern;
        pattern.id = std::string("pattern-") + id;
        // The first five characters of each id are "bass-", so id[5] is the letter that tells the
        // two apart.
        pattern.name = std::string("Bass ") + (id[5] == 'a' ? "A" : "B");
        pattern.lengthTicks = barTicks;
        song.patterns.push_back(pattern);
    }
    // The pattern ids have to match those built in the loop. The clip starts two full bars in, at
    // tick 7680, which is bar 3.
    bass.midiClips.push_back(MidiClip{"clip-bass-a", "pattern-bass-a", 2 * barTicks, barTicks, 0, false, 0});
    bass.midiClips.push_back(MidiClip{"clip-bass-b", "pattern-bass-b", 5 * barTicks, barTicks, 0, false, 0});
    song.tracks.push_back(bass);
    expandPatterns(song);
    return song;
}

// A track chosen without clicking one of its clips, then the "Steps" tab clicked: the
// editor opens the clip the piano roll shows, and a click on a step edits that pattern.
TEST(StepsOpening, ATrackChosenWithoutAClipOpensItsFirstClip)
{
    struct Case {
        const char* how;
        // Ends with the bass track selected but no clip of it, whichever way the case takes.
        std::function<void(Workspace&)> choose;
    };
    const Case cases[] = {
        {"the track chooser",
         [](Workspace& w) { w.toolbar().trackChooser.setSelectedId(2, juce::sendNotificationSync); }},
        {"a track header", [](Workspace& w) { w.selectTrack(1); }},
        {"a clip chosen, then the track again with the editor expanded",
         [](Workspace& w) {
             // Chooses the second clip and then leaves the track. On the return, the earlier
             // choice must not come back, and the track's first clip is expected.
             w.select({1, "clip-bass-b", {"clip-bass-b"}});
             w.selectTrack(0);
             w.selectTrack(1);
             tests::clickThroughPeer(w.toolbar().expandButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        tests::DesktopWorkspace open;
        Workspace& w = open.ws();
        // The clicks go through the whole window here, so it has to be large enough to show the
        // toolbar and the editor.
        w.setBounds(0, 0, 1440, 900);
        open.show();
        w.session().open(bassSong(), std::nullopt, true, nullptr, nullptr);
        w.refresh();
        c.choose(w);
        // Steps is the tab at index 4, although its dock panel has index 5.
        tests::clickThroughPeer(w.toolbar().panelButtons[4]);
        // Counts the syncs first, so that the wait below ends with one that ran after the tab was
        // clicked.
        const int syncs = w.panelSyncCount();
        w.refresh();
        tests::pumpUntil([&] { return w.panelSyncCount() > syncs; });
        ChannelRack& steps = w.stepsEditor();
        ASSERT_TRUE(steps.isShowing());
        ASSERT_EQ(w.selection().selectedTrackIndex, 1);
        // No clip has been selected on the way, so the pattern shown comes from the track alone.
        EXPECT_TRUE(w.selection().primaryClipId.empty());

        EXPECT_EQ(steps.panelTitle(), juce::String::fromUTF8("Steps / Bass / Bass A \xe2\x80\x94 Untitled project"));
        EXPECT_EQ(steps.barBox.getNumItems(), 1);
        EXPECT_EQ(steps.barBox.getText(), "Bar 1 / 1");
        EXPECT_EQ(steps.stepColumnCount(), 16);
        ASSERT_FALSE(steps.rowPitches().empty());
        EXPECT_FALSE(steps.addSampleKit.isVisible());

        // A click on the first step of the first visible row adds one hit to "Bass A".
        const std::size_t before = w.session().undoCount();
        const int pitch = steps.rowPitches()[static_cast<std::size_t>(steps.verticalScroll())];
        auto* peer = steps.getPeer();
        ASSERT_NE(peer, nullptr);
        // The editor lies inside the workspace window, so the point has to be converted to the
        // coordinates of the component that owns the peer.
        const auto at = peer->getComponent().getLocalPoint(&steps, steps.stepBounds(0, 0).getCentre());
        // Dated five seconds ahead, so that the press is not taken as a double click with the tab
        // click before it.
        const auto now = juce::Time::currentTimeMillis() + 5000;
        // The first pass has the button flag and is the press, the second has no flags and is the
        // release 20 ms later.
        for (const auto& [mods, time] : {std::pair{juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), now},
                                         std::pair{juce::ModifierKeys(), now + 20}})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure, 0.0f, time);
        // Looked up after the click, since the edit may have replaced the pattern.
        const MidiPattern* a = w.currentSong().findPattern("pattern-bass-a");
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->notes.size(), 1u);
        EXPECT_EQ(a->notes[0].pitch, pitch);
        EXPECT_EQ(a->notes[0].startTick, 0);
        EXPECT_TRUE(w.currentSong().findPattern("pattern-bass-b")->notes.empty());
        EXPECT_EQ(w.session().undoCount(), before + 1);
    }
}

// Without a pattern nothing covers the message: no row strip, no scroll bar, and the
// text under "Add Sample Kit" names the reason and what to do.
TEST(StepsOpening, WithoutAPatternTheMessageIsReadableAndSaysWhatToDo)
{
    struct Case {
        const char* what;
        std::function<void(Song&)> change;
        juce::String says;
    };
    const Case cases[] = {
        {"a MIDI track without clips",
         [](Song& song) {
             // The clips go together with the patterns, so that no clip refers to a pattern that
             // is gone.
             song.tracks[0].midiClips.clear();
             song.patterns.clear();
             song.loopRange.reset();
         },
         "Drums has no MIDI clip yet. Double-click its timeline lane to add one, or choose Add Sample Kit for a drum "
         "track with a pattern."},
        {"an audio track",
         [](Song& song) {
             Track audio;
             audio.id = "audio";
             audio.name = "Audio 1";
             audio.kind = 1;
             // Inserted in front, so that track 0, which the test selects, is the audio track and
             // the drums move to index 1.
             song.tracks.insert(song.tracks.begin(), audio);
         },
         "Audio tracks have no steps. Select a MIDI track, or choose Add Sample Kit for a drum track."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepsDesk desk;
        Song song = drumSong(4);
        c.change(song);
        // StepsDesk::open is not used, because it would select "clip-1", and this test needs a
        // track without a clip selection.
        desk.workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        desk.workspace->refresh();
        desk.settle();
        // The empty clip id and clip list select the track alone.
        desk.workspace->select({0, {}, {}});
        desk.settle();
        auto& steps = desk.steps();
        steps.setBounds(0, 0, 824, 400);
        steps.addToDesktop(0);
        steps.setVisible(true);
        steps.sync();
        ASSERT_EQ(steps.editedPattern(), nullptr);
        EXPECT_EQ(steps.emptyGridText(), c.says);
        EXPECT_TRUE(steps.addSampleKit.isVisible());

        // The message sits 26 px under the header top; the guidance under the button.
        const juce::Rectangle<int> message(12, steps.headerArea().getY() + 26, steps.getWidth() - 24, 30);
        const juce::Rectangle<int> guidance(12, steps.addSampleKit.getBottom() + 8, steps.getWidth() - 24, 34);
        for (auto* child : steps.getChildren()) {
            // The button is skipped here because it belongs to the empty view; its own distance
            // from the message is checked after the loop.
            if (!child->isVisible() || child == &steps.addSampleKit)
                continue;
            EXPECT_FALSE(child->getBounds().intersects(message))
                << child->getName() << " " << child->getBounds().toString() << " covers the message";
            EXPECT_FALSE(child->getBounds().intersects(guidance))
                << child->getName() << " " << child->getBounds().toString() << " covers the guidance";
        }
        EXPECT_FALSE(steps.addSampleKit.getBounds().intersects(message));

        // Both lines are painted: text pixels stand out of the background in each area.
        const juce::Image shot = steps.createComponentSnapshot(steps.getLocalBounds(), false, 1.0f);
        const juce::Colour background = paletteColour(0);
        for (const auto& area : {message, guidance}) {
            // Counts the pixels whose brightness is more than 0.3 away from the background. Over
            // 100 of them are needed, so that a few stray edge pixels do not pass as a line of
            // text.
            int inked = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (std::abs(shot.getPixelAt(x, y).getBrightness() - background.getBrightness()) > 0.3f)
                        ++inked;
            EXPECT_GT(inked, 100) << area.toString();
        }
    }
}

// A track without a pattern still lists its sounds, so the selected row (what "Sound..."
// opens) is one of its pads rather than a pitch left over from another track.
TEST(StepsOpening, WithoutAPatternTheSelectedRowIsOneOfTheTracksPads)
{
    StepsDesk desk;
    Song song = tests::sampleKitSongWithPads({60, 62}, [](int note) { return "Pad " + std::to_string(note); });
    // Takes away clips, notes and patterns but leaves the track's sampler, which is where the rows
    // have to come from.
    song.tracks[0].midiClips.clear();
    song.tracks[0].notes = {};
    song.patterns.clear();
    desk.workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
    desk.workspace->refresh();
    desk.settle();
    desk.workspace->select({0, {}, {}});
    desk.settle();
    auto& steps = desk.steps();
    // The rows can be read without a window, so this test does not put the editor on the desktop.
    steps.sync();
    ASSERT_EQ(steps.editedPattern(), nullptr);
    EXPECT_EQ(steps.rowPitches(), (std::vector<int>{60, 62}));
    EXPECT_EQ(steps.selectedPitch(), 60);
}

// With "Used sounds" on, a row whose last hit a click removes keeps its place while the
// pointer stays over the editor, and goes once the pointer leaves.
TEST(StepsOpening, UsedSoundsKeepsARowUnderThePointerUntilItLeaves)
{
    StepsDesk desk;
    desk.open(drumSong(1, {hit(0, 36, 100), hit(240, 38, 100), hit(480, 42, 100)}), 824, 400);
    auto& steps = desk.steps();
    tests::clickThroughPeer(steps.usedSounds);
    ASSERT_TRUE(steps.usedSounds.getToggleState());
    ASSERT_EQ(steps.rowPitches(), (std::vector<int>{36, 38, 42}));
    // Measured before the first click and used for the second one, so that click misses the hat if
    // the rows have moved.
    const float rowY = steps.stepBounds(2, 0).getY();

    desk.press(desk.cellCentre(0, 0)); // the kick's only hit
    ASSERT_EQ(desk.pattern().notes.size(), 2u);
    EXPECT_EQ(steps.rowPitches(), (std::vector<int>{36, 38, 42}));
    // The emptied row is listed as held, which is why it stays although the filter would hide it.
    EXPECT_EQ(steps.heldRowPitches(), std::vector<int>{36});
    // The hat's row is still under the pointer's next click: it removes the hat's hit.
    desk.press({steps.stepBounds(2, 2).getCentreX(), rowY + 4.0f});
    ASSERT_EQ(desk.pattern().notes.size(), 1u);
    EXPECT_EQ(desk.pattern().notes[0].pitch, 38);
    EXPECT_EQ(steps.rowPitches(), (std::vector<int>{36, 38, 42}));

    // A click on the kept kick row adds the kick back, as one more undo step.
    const std::size_t before = desk.undoSteps();
    desk.press(desk.cellCentre(0, 0));
    EXPECT_EQ(desk.pattern().notes.size(), 2u);
    EXPECT_EQ(desk.undoSteps(), before + 1);

    // The pointer leaves: the rows without hits go.
    desk.mouse({-40.0f, -40.0f}, {}, juce::Time::currentTimeMillis() + 100'000);
    // Pitch 36 has its hit back and 38 never lost its own, so 42 is the row that goes.
    EXPECT_TRUE(tests::pumpUntil([&] { return steps.rowPitches() == std::vector<int>{36, 38}; }));
    EXPECT_TRUE(steps.heldRowPitches().empty());
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// The mix summed to mono, and its sample rate.
struct MixSamples {
    std::vector<float> samples;
    double rate = 0.0;

    std::size_t index(double seconds) const
    {
        // Turns seconds into a sample index and clamps it to the recording: at 44,100 Hz, 0.15 s
        // is sample 6615, a negative time gives 0, and a time past the end gives the size. Ranges
        // that use it as an exclusive end therefore stay within the vector.
        return std::min(static_cast<std::size_t>(std::max(seconds, 0.0) * rate), samples.size());
    }
    float peak(double from, double to) const
    {
        // Stays at 0 for an empty range, so an upper limit on the peak also passes when the
        // recording ends before the range begins.
        float peak = 0.0f;
        for (auto i = index(from); i < index(to); ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    }
    double rms(double from, double to) const
    {
        // Summed in double, because adding many small squares in float would lose precision.
        double sum = 0.0;
        const auto a = index(from), b = index(to);
        for (auto i = a; i < b; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        // An empty range has no mean, so it returns 0 rather than dividing by zero.
        return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
    }
    // The first time from `from` on at which the mix exceeds `level`; -1 when never.
    double onset(double from, float level) const
    {
        for (auto i = index(from); i < samples.size(); ++i)
            if (std::abs(samples[i]) > level)
                return static_cast<double>(i) / rate;
        return -1.0;
    }
};

MixSamples readMix(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    MixSamples mix;
    // The empty result keeps a rate of 0, which the caller has to check before it measures
    // anything.
    if (reader == nullptr)
        return mix;
    mix.rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    // The channels are added without averaging, so a sound that is equal on both sides of a stereo
    // file counts double: 0.25 and 0.25 give 0.5. The levels in the test are for this sum.
    mix.samples.assign(static_cast<std::size_t>(buffer.getNumSamples()), 0.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            mix.samples[static_cast<std::size_t>(i)] += buffer.getSample(c, i);
    return mix;
}

// A musician's first minutes in the workspace the program starts with (the starter
// song, its drum kit selected, no clip clicked): Steps from its tab and a step toggled,
// the piano roll from its tab and a drum note drawn where it opens, then the song mix
// exported with Ctrl+E. Both hits sound in the WAV, each at its own time, and nothing
// sounds between them or after the drawn one.
TEST(FirstSession, AToggledStepAndADrawnDrumNoteSoundInTheExportedMix)
{
    // Declared before the workspace, so that it is destroyed after it and is there for as long as
    // the workspace can render.
    tests::ProgramProcessorFactory factory; // installed at start-up; the export renders through it
    tests::DesktopWorkspace open;
    tests::ScratchFolder scratch;
    Workspace& w = open.ws();
    // The program joins the main menu's commands in its application; this session uses Export's.
    w.mainMenuCommands = [&w](int id) {
        // Ctrl+E arrives here as a command id, and 1007 leads to the export; other ids are
        // ignored.
        if (id == 1007)
            w.exportSongAudio(false);
    };
    w.isKeyDown = [](int) { return false; }; // keys arrive through the peer, not the keyboard
    w.setBounds(0, 0, 1440, 875);
    open.show();
    ASSERT_EQ(w.currentSong().tracks[0].name, "Drum kit");
    ASSERT_EQ(w.selection().selectedTrackIndex, 0);
    // Looks the pattern up on every call, because each edit may put a new song in place of the old
    // one.
    const auto drums = [&]() -> const MidiPattern& {
        return *w.currentSong().findPattern(w.currentSong().tracks[0].midiClips.front().patternId);
    };
    ASSERT_TRUE(drums().notes.empty());

    // Steps from its tab: the starter drum pattern's grid; a click on the kick's first step.
    tests::clickThroughPeer(w.toolbar().panelButtons[4]);
    ChannelRack& steps = w.stepsEditor();
    ASSERT_TRUE(tests::pumpUntil([&] { return steps.isShowing() && steps.stepColumnCount() > 0; }))
        << "Steps shows no grid: " << steps.emptyGridText();
    const auto& rows = steps.rowPitches();
    const auto kick = std::find(rows.begin(), rows.end(), 36);
    ASSERT_NE(kick, rows.end());
    // Makes the kick's row the top one, so that row 0 of stepBounds is its first step.
    steps.scrollRowsTo(static_cast<int>(kick - rows.begin()));
    tests::clickThroughAt(steps, steps.stepBounds(0, 0).getCentre());
    ASSERT_EQ(drums().notes.size(), 1u);
    EXPECT_EQ(drums().notes[0].pitch, 36);
    EXPECT_EQ(drums().notes[0].startTick, 0);

    // The piano roll from its tab: the snare's row is in view, and a click there draws.
    tests::clickThroughPeer(w.toolbar().panelButtons[0]);
    PianoRollView& roll = w.pianoRollView();
    ASSERT_TRUE(tests::pumpUntil([&] { return roll.isShowing(); }));
    // Gives the piano roll time to settle on its opening scroll position, which is checked next.
    tests::pumpFor(100);
    juce::Viewport& view = w.pianoRollViewportComponent();
    const int row = roll.rowHeight();
    const std::int64_t drawnTick = 3840 + 960; // bar 2, beat 2
    const auto snare = tests::pianoRollPoint(roll, drawnTick, 38);
    // Checks the position instead of scrolling there, since the opening view itself is under test.
    // Pitch 127 is the top row, so the message turns a pixel height into a pitch as 127 minus the
    // row index.
    ASSERT_TRUE(snare.y >= view.getViewPositionY() && snare.y < view.getViewPositionY() + view.getViewHeight())
        << "The piano roll opens on pitches " << 127 - (view.getViewPositionY() + view.getViewHeight() - 1) / row
        << " to " << 127 - view.getViewPositionY() / row << ", without the snare (38)";
    tests::clickThroughAt(roll, snare);
    const auto& notes = drums().notes;
    ASSERT_EQ(notes.size(), 2u);
    // Found by pitch, so the order of the two notes does not matter.
    const auto drawn = std::find_if(notes.begin(), notes.end(), [](const Note& n) { return n.pitch == 38; });
    ASSERT_NE(drawn, notes.end());
    EXPECT_EQ(drawn->startTick, drawnTick);
    const Song& song = w.currentSong();
    const double drawnSeconds = song.secondsAtTick(drawnTick);
    // Where the kick sounds next: its step again where the pattern repeats, else never.
    const auto& clip = song.tracks[0].midiClips.front();
    const std::int64_t patternTicks = drums().lengthTicks;
    // A note past the end of the pattern would not be heard in its first pass, and the times
    // expected below would be wrong.
    ASSERT_GT(patternTicks, drawnTick) << "the drawn note lies past the pattern";
    // The kick is on the pattern's first step, so it sounds again at clip start plus pattern
    // length, provided the clip is longer than the pattern. Otherwise 1e9 seconds is so late that
    // the minimum taken at the end ignores it.
    const double nextKick = clip.lengthTicks > patternTicks ? song.secondsAtTick(clip.startTick + patternTicks) : 1e9;

    // Ctrl+E: Export > Song mix, saved where the chooser points.
    const juce::File wav(juce::String((scratch / "First session.wav").string()));
    tests::pressKey(roll, juce::KeyPress('E', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    ASSERT_EQ(tests::modalAlert()->getName(), "Export audio");
    // Set before the dialog is confirmed, so that the file is already known when the export asks
    // for it.
    w.syntheticFileChoice = wav;
    // Clears the status line, so that an older message cannot end the wait below.
    w.showStatus({});
    tests::pressKey(*tests::modalAlert(), juce::KeyPress(juce::KeyPress::returnKey));
    // The render's own progress shows in the status line until its ending says how it went.
    ASSERT_TRUE(tests::pumpUntil(
        [&] {
            return !w.isJobRunning() && open.status().isNotEmpty() && !open.status().startsWith("Rendering ")
                && !open.status().startsWith("Releasing ");
        },
        4 * tests::eventDeadline))
        << open.status();
    // The wait ends on a failure message too, so the text has to be checked before the file is
    // read.
    ASSERT_TRUE(open.status().startsWith("Saved ")) << open.status();

    const MixSamples mix = readMix(wav);
    ASSERT_GT(mix.rate, 0.0);
    // Each hit starts where its note does: the first sound at the start, the next at the drawn note.
    EXPECT_NEAR(mix.onset(0.0, 0.01), 0.0, 0.01) << "the kick toggled in Steps is late or silent";
    // The onset shows that some sample was loud enough, while the mean level over 0.15 s shows a
    // real sound and not a single click.
    EXPECT_GT(mix.rms(0.0, 0.15), 0.01) << "the kick toggled in Steps is silent";
    // Starts at 1 s to let the kick die away and stops 5 ms before the drawn note, which leaves
    // room for its first samples.
    EXPECT_LT(mix.peak(1.0, drawnSeconds - 0.005), 0.001) << "something sounds between the two hits";
    // The search also starts at 1 s, as it would otherwise find the kick again.
    EXPECT_NEAR(mix.onset(1.0, 0.01), drawnSeconds, 0.01) << "the drawn snare is late or silent";
    EXPECT_GT(mix.rms(drawnSeconds, drawnSeconds + 0.15), 0.01) << "the drawn snare is silent";
    // Listens for up to 3 s, beginning 1 s after the snare, and stops 5 ms before the kick if the
    // pattern repeats within that time.
    EXPECT_LT(mix.peak(drawnSeconds + 1.0, std::min(nextKick, drawnSeconds + 1.0 + 3.0) - 0.005), 0.001)
        << "something sounds after the drawn snare has died away";
}

} // namespace
} // namespace velmora::desktop
