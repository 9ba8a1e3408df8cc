/*
 * Checks the arithmetic behind the piano roll without opening a workspace: row heights, note
 * rectangles, block transforms, hit tests, ruler labels, playhead ticks and tool keys. Most tests
 * walk a table whose rows hold the inputs and the expected result, and they print the inputs or a
 * name when a row fails. Vertical positions count down from pitch 127 at the top, and horizontal
 * ones are ticks times a pixels-per-tick scale.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// Fields not set here keep their Note defaults, so results can be compared as whole notes, and the
// stem test further down relies on the default velocity.
Note rollNote(std::int64_t start, std::int64_t length, int pitch, bool locked = false)
{
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.pitch = pitch;
    n.locked = locked;
    return n;
}

TEST(PianoRollGeometry, ShortPanelsKeepRowsOfEightToTwelvePixelsExceptWhileRecording)
{
    struct Case {
        int setting, visible;
        bool recording;
        int row;
    };
    // Setting 4 becomes 8 in a 100-pixel panel and 12 in a 150-pixel one, but stays 4 at 300
    // pixels or while recording. 16 is already above the range and is kept; 0 becomes 1, so a row
    // never has zero height.
    const Case cases[] = {{4, 100, false, 8}, {4, 150, false, 12},  {4, 300, false, 4},
                          {4, 100, true, 4},  {16, 100, false, 16}, {0, 400, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(pianoRowHeight(c.setting, c.visible, c.recording), c.row) << c.setting << " " << c.visible;
    // A 1-tick note is still 5 pixels wide, and rows keep a 1-pixel gap.
    EXPECT_EQ(noteBounds(rollNote(960, 1, 60), 0.05f, 8), juce::Rectangle<float>(48.0f, 536.0f, 5.0f, 7.0f));
}

TEST(PianoRollGeometry, BlockTransformsClampTheWholeSelectionByItsTightestNote)
{
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::int64_t move, length;
        int transpose, velocity;
        std::vector<Note> expected;
    };
    // One amount is applied to all unlocked notes. At the far end a 500-tick note stops at 3840 -
    // 500 = 3340. The locked note at 480 does not limit the others either: its neighbour still
    // moves the full 960.
    const Case cases[] = {
        {"a group from 480 dragged 960 left moves by -480",
         {rollNote(480, 240, 60), rollNote(1200, 240, 64)},
         -960,
         0,
         0,
         0,
         {rollNote(0, 240, 60), rollNote(720, 240, 64)}},
        {"a shortest note of 120 shrunk by 480 shrinks everything by 119",
         {rollNote(0, 120, 60), rollNote(480, 960, 62)},
         0,
         -480,
         0,
         0,
         {rollNote(0, 1, 60), rollNote(480, 841, 62)}},
        {"a highest pitch of 125 transposed up 5 moves by 2",
         {rollNote(0, 240, 125), rollNote(240, 240, 100)},
         0,
         0,
         5,
         0,
         {rollNote(0, 240, 127), rollNote(240, 240, 102)}},
        {"no end passes the limit", {rollNote(3000, 500, 60)}, 960, 0, 0, 0, {rollNote(3340, 500, 60)}},
        {"a locked note stays",
         {rollNote(480, 240, 60, true), rollNote(960, 240, 60)},
         -960,
         0,
         0,
         0,
         {rollNote(480, 240, 60, true), rollNote(0, 240, 60)}},
    };
    for (const Case& c : cases) {
        // The call takes transpose before length, while a case row lists length before transpose.
        // The predicate picks every note, and 3840 is the end no note may pass.
        const auto result = transformNotes(
            c.notes, [](const Note&, int) { return true; }, 3840, c.move, c.transpose, c.length, c.velocity);
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // Velocities clamp note by note, not as a block.
    const auto louder = transformNotes(
        {rollNote(0, 240, 60), rollNote(240, 240, 60)}, [](const Note&, int i) { return true; }, 3840, 0, 0, 0, 200);
    EXPECT_EQ(louder[0].velocity, 127);
    const auto quieter = transformNotes(
        {rollNote(0, 240, 60)}, [](const Note&, int) { return true; }, 3840, 0, 0, 0, -500);
    // The floor is 1, not 0, because a MIDI note-on with velocity 0 means note-off.
    EXPECT_EQ(quieter[0].velocity, 1);
}

TEST(PianoRollGeometry, EraseStrokesRemoveEveryUnlockedNoteTheirSegmentMeets)
{
    // Rows of 10 pixels at 0.05 px per tick: pitch 60 spans y 670-679.
    std::vector<Note> notes{rollNote(0, 480, 60), rollNote(960, 480, 60, true), rollNote(1920, 480, 60),
                            rollNote(0, 480, 70)};
    // The stroke crosses all three notes of pitch 60, which start at x 0, 48 and 96. Pitch 70 lies
    // 100 pixels higher and is not met.
    const juce::Point<float> from(1.0f, 675.0f), to(119.0f, 675.0f);
    EXPECT_EQ(eraseNotesAt(notes, to, {from, to}, 0.05f, 10), 2u); // the locked one stays
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].locked);
    EXPECT_EQ(notes[1].pitch, 70);
    // The right and bottom edges are outside the rectangle.
    std::vector<Note> one{rollNote(0, 480, 60)};
    // This segment meets no note, so only the point decides. The note starts at (0, 670), which
    // counts as inside, while x 23 and y 679 are already outside.
    const juce::Line<float> away({300.0f, 0.0f}, {300.0f, 10.0f});
    EXPECT_EQ(eraseNotesAt(one, {23.0f, 675.0f}, away, 0.05f, 10), 0u);
    EXPECT_EQ(eraseNotesAt(one, {10.0f, 679.0f}, away, 0.05f, 10), 0u);
    EXPECT_EQ(eraseNotesAt(one, {0.0f, 670.0f}, away, 0.05f, 10), 1u);
}

TEST(PianoRollGeometry, ResizeZoneIsAThirdOfTheNoteBetweenTwoAndSevenPixels)
{
    struct Case {
        float x, left, right;
        bool edge;
    };
    // A 100-pixel note has a 7-pixel zone from 93, a 12-pixel one a third, 4 pixels from 8, and a
    // 5-pixel one the minimum of 2 from 3. The zone also reaches 1 pixel past the right end.
    const Case cases[] = {{93.0f, 0.0f, 100.0f, true},   {92.9f, 0.0f, 100.0f, false}, {101.0f, 0.0f, 100.0f, true},
                          {101.5f, 0.0f, 100.0f, false}, {8.0f, 0.0f, 12.0f, true},    {7.9f, 0.0f, 12.0f, false},
                          {3.0f, 0.0f, 5.0f, true},      {2.9f, 0.0f, 5.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(isOnResizeEdge(c.x, c.left, c.right), c.edge) << c.x << " in " << c.left << "-" << c.right;
}

TEST(PianoRollGeometry, TheDrawToolTakesTheGridCellLeftOfThePointInDoublePrecision)
{
    struct Case {
        float x, pixelsPerTick;
        std::int64_t grid, start;
    };
    // 0.05f is a hair above 0.05, so the pixels on grid lines (12 = tick 240, 24 = tick 480)
    // are a hair before the line in ticks: the cell to their left.
    const Case cases[] = {{37.0f, 0.05f, 240, 720}, {43.0f, 0.05f, 240, 720}, {12.0f, 0.05f, 240, 0},
                          {12.5f, 0.05f, 240, 240}, {24.0f, 0.05f, 240, 240}, {0.0f, 0.05f, 240, 0},
                          {-5.0f, 0.05f, 240, 0},   {37.0f, 0.05f, 0, 739},   {96.0f, 0.1f, 960, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(drawCellStart(c.x, c.pixelsPerTick, c.grid), c.start)
            << c.x << " at " << c.pixelsPerTick << " grid " << c.grid;
}

TEST(PianoRollGeometry, RulerLabelsAndGridPositions)
{
    // The marks are measured with a juce::Font, so JUCE's GUI side must be running for the whole
    // test.
    tests::GuiSession gui;
    const juce::Font font(10.0f);
    const auto marks = pianoRulerMarks(0, 15'360, 1000.0, font, nullptr);
    ASSERT_EQ(marks.size(), 4u);
    // Four bars over 1000 pixels are 250 apart, and each label sits 4 pixels right of its line.
    const double xs[] = {4.0, 254.0, 504.0, 754.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(marks[i].x, xs[i]);
        EXPECT_EQ(marks[i].label, std::to_string(i + 1));
        EXPECT_TRUE(marks[i].bar);
    }
    const std::vector<MeterPoint> fourFour{MeterPoint{}};
    const auto fromMeter = pianoRulerMarks(0, 15'360, 1000.0, font, &fourFour);
    ASSERT_GE(fromMeter.size(), 4u);
    EXPECT_EQ(fromMeter[0].label, "1.1.0");
    EXPECT_EQ(fromMeter[1].tick, 3840);
    EXPECT_TRUE(pianoRulerMarks(-1, 100, 1000.0, font, nullptr).empty());
    EXPECT_TRUE(pianoRulerMarks(0, 0, 1000.0, font, nullptr).empty());
    EXPECT_TRUE(pianoRulerMarks(0, 100, 0.0, font, nullptr).empty());

    struct Label {
        std::int64_t tick, step;
        const char* text;
    };
    // 4800 is one bar and one beat, hence 2.2; finer steps add the sixteenth, and 60 ticks beyond
    // it show as +60. A negative tick is labelled as tick 0.
    const Label labels[] = {{0, 3840, "1"},       {4800, 960, "2.2"}, {4860, 60, "2.2.1+60"},
                            {4800, 240, "2.2.1"}, {-30, 60, "1.1.1"}, {7680, 3840, "3"}};
    for (const Label& l : labels)
        EXPECT_EQ(gridLabelText(l.tick, l.step), l.text) << l.tick << "/" << l.step;
}

TEST(PianoRollGeometry, PlayheadInsideThePattern)
{
    Song song;
    song.tempos.push_back(TempoPoint{}); // 120 BPM
    song.arrangementBars = 8;
    MidiPattern pattern;
    pattern.id = "p";
    pattern.lengthTicks = 3840;
    Track track;
    MidiClip first{"first", "p", 0, 3840, 0, false};
    MidiClip looping{"looping", "p", 3840, 7680, 960, true};
    track.midiClips = {first, looping};
    struct Case {
        const char* name;
        double seconds;
        bool patternPlayback;
        std::string selected;
        std::int64_t tick;
    };
    // At 120 BPM a second is 1920 ticks. 2.5 s is 4800, which wraps to 960 in a 3840-tick pattern.
    // 3 s is 5760, so 1920 into the second clip, and its offset of 960 makes that 2880. -1 means
    // no playhead.
    const Case cases[] = {
        {"pattern playback: 2.5 s at 120 BPM", 2.5, true, "", 960},
        {"a plain clip", 1.0, false, "", 1920},
        {"a looping clip with an offset wraps", 3.0, false, "", (5760 + 960 - 3840) % 3840},
        {"past every clip", 30.0, false, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patternPlayheadTick(song, track, pattern, c.selected, c.seconds, c.patternPlayback, 120.0), c.tick)
            << c.name;
}

TEST(PianoRollGeometry, VelocityStemsAndToolKeys)
{
    // A lane 110 pixels high: r = 100; velocity 127 has its head 7 pixels below the top.
    EXPECT_FLOAT_EQ(velocityHeadY(127, 110), 7.0f);
    EXPECT_FLOAT_EQ(velocityHeadY(0, 110), 107.0f);
    // The stems stand at x 0, 50 and 100. The cases take 90 as the velocity these notes have by
    // default.
    const std::vector<Note> notes{rollNote(0, 240, 60), rollNote(1000, 240, 60, true), rollNote(2000, 240, 60)};
    struct Case {
        float x, y;
        int index;
    };
    const Case cases[] = {
        {0.0f, velocityHeadY(90, 110), 0}, // on the head
        {10.0f, velocityHeadY(90, 110), 0}, // within 8 pixels of the head's box
        {6.0f, 100.0f, 0}, // on the stem line
        {20.0f, 40.0f, -1}, // beside the head, off its box
        {50.0f, velocityHeadY(90, 110), -1}, // the locked note is never found
        {50.0f, 100.0f, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velocityStemAt(notes, c.x, c.y, 0.05f, 0.0f, 110), c.index) << c.x << "," << c.y;

    struct Key {
        juce::juce_wchar key;
        int tool;
    };
    // Digits and letters name the same tools, and 0 means the key chooses none.
    const Key keys[] = {{'1', 1}, {'v', 1}, {'V', 1}, {'2', 2}, {'d', 2}, {'e', 3},
                        {'t', 4}, {'5', 5}, {'b', 6}, {'6', 6}, {'x', 0}, {'7', 0}};
    for (const Key& k : keys)
        EXPECT_EQ(noteToolForKey(k.key), k.tool) << static_cast<char>(k.key);
}

} // namespace
} // namespace velmora::desktop
