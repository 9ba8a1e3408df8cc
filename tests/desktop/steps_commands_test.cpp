/*
 * Drives the step editor, a ChannelRack inside a real workspace, through its bar commands, swing,
 * pattern length, row tools, row settings and audition. A test opens a small drum song with
 * CommandDesk, runs a command, then reads the outcome from the current pattern, the undo count and
 * the status text. The operation numbers are 1 copy, 2 paste, 3 duplicate, 4 clear and 5 swing.
 * Commands that ask first leave a modal box open, and the test must answer it before their edit
 * happens. One test also exports the edited song as MIDI and reads it back, and the last one times
 * how long an auditioned key stays held.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"
#include "midi_files/standard_midi_file_writer.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "patterns/step_rows.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

constexpr std::int64_t barTicks = 3840;

// The length is exactly one step, so an unswung hit ends where the next step begins; the swing
// test relies on this. Probability 1 makes the hit certain to play.
Note hit(std::int64_t start, int pitch, int velocity = 100)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = 240;
    note.pitch = pitch;
    note.velocity = velocity;
    note.probability = 1.0f;
    return note;
}

// The blank song's drum track with its pattern `bars` long, placed once over the whole pattern.
Song drumSong(std::int64_t bars, std::vector<Note> notes = {})
{
    Song song = makeBlankSong("", SongSettings{});
    song.arrangementBars = 16;
    // Sixteen bars leave room for the clip to grow to the three and four bars that the duplicate
    // and length tests reach.
    song.explicitLengthTicks = 16 * barTicks;
    song.loopRange.reset();
    song.patterns[0].lengthTicks = bars * barTicks;
    song.patterns[0].notes = std::move(notes);
    // The clip covers the pattern exactly. That is the condition under which the tests expect it
    // to follow a change of pattern length.
    song.tracks[0].midiClips[0].lengthTicks = bars * barTicks;
    normalizePatternSource(song.patterns[0]); // as a stored song holds it
    // Runs last so that the expansion sees the final notes, lengths and clip.
    expandPatterns(song);
    return song;
}

// A desktop workspace with shortcuts to the objects the tests read. open() has to come first:
// pattern() dereferences the current pattern, which depends on the clip selected there.
struct CommandDesk : tests::DesktopWorkspace {
    ChannelRack& steps() { return workspace->stepsEditor(); }

    void open(Song song)
    {
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        settle();
        // Selecting the drum clip is what gives the workspace a current pattern. It comes after
        // the refresh has settled, and needs a settle of its own before the rack is read.
        workspace->select({0, "clip-1", {"clip-1"}});
        settle();
        // A component has a peer once it is on the desktop, so opening a second song on the same
        // desk does not add the rack again.
        if (steps().getPeer() == nullptr) {
            steps().setBounds(0, 0, 824, 300);
            steps().addToDesktop(0);
            steps().setVisible(true);
        }
        steps().sync();
    }
    void settle()
    {
        // Panel syncs are deferred to the message loop, so the loop has to run until none is
        // pending; otherwise a test could read the rack before it caught up.
        tests::pumpUntil([&] { return !workspace->isPanelSyncPending(); });
    }
    const MidiPattern& pattern() { return *workspace->currentPattern(); }
    const MidiClip& clip() { return workspace->currentSong().tracks[0].midiClips[0]; }
    std::size_t undoSteps() { return workspace->session().undoCount(); }
    // Answers the box the last action opened; false when none is open.
    bool answer(int result)
    {
        // The cast gives null both when nothing is modal and when the modal component is not an
        // alert window.
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
            return false;
        // The box's callback is delivered later through the message loop, so the pump below must
        // run before a test looks at the result.
        box->exitModalState(result);
        tests::pumpFor(30);
        return true;
    }
    // Start ticks of one pitch within from (included) to to (excluded). With 3840 and 7680 a hit
    // at 7680 belongs to the next bar and is left out. Sorting frees the expected lists from the
    // order in which the pattern stores its notes.
    std::vector<std::int64_t> starts(int pitch, std::int64_t from = 0, std::int64_t to = INT64_MAX)
    {
        std::vector<std::int64_t> out;
        for (const Note& n : pattern().notes)
            if (n.pitch == pitch && n.startTick >= from && n.startTick < to)
                out.push_back(n.startTick);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(StepsBarCommands, EachCommandEditsOneBarAsOneUndoStepAndSaysWhatItDid)
{
    struct Case {
        const char* what;
        std::function<void(ChannelRack&)> run;
        // How many undo steps the case adds: 0 for a copy or a refused command, 1 for an edit.
        std::size_t addedSteps;
        juce::String status;
        std::vector<std::int64_t> kicks; // pitch 36 starts afterwards
    };
    // Bar 1 starts with hits at 0 and 960, bar 2 with one at 4320. Pasting bar 1 over bar 2
    // removes 4320 and adds 3840 and 3840 + 960 = 4800. Duplicating leaves both bars alone and
    // puts the copies at 7680 and 8640.
    const Case cases[] = {
        {"copy adds nothing to undo",
         [](ChannelRack& s) { s.operation(1); },
         0,
         "Copied bar 1 of Pattern 1: 2 notes, 0 controllers. Choose a destination bar.",
         {0, 960, 3840 + 480}},
        {"paste replaces the destination bar",
         [](ChannelRack& s) {
             s.operation(1);
             // Bar indexes start at 0 while the status counts from 1, so index 1 is "bar 2". The
             // selection moves after the copy, because copy takes the selected bar and paste
             // writes to it.
             s.selectBar(1, true);
             s.operation(2);
         },
         1,
         "Pasted bar 1 of Pattern 1 into bar 2. Undo restores the previous bar.",
         {0, 960, 3840, 4800}},
        {"paste without a copied bar",
         [](ChannelRack& s) {
             s.selectBar(1, true);
             s.operation(2);
         },
         0,
         "Copy a source bar before choosing Paste bar.",
         {0, 960, 3840 + 480}},
        {"clear empties the selected bar",
         [](ChannelRack& s) { s.operation(4); },
         1,
         "Cleared bar 1. Undo restores it.",
         {3840 + 480}},
        {"duplicate appends a copy after the last bar",
         [](ChannelRack& s) { s.operation(3); },
         1,
         "Duplicated bar 1 into new bar 3.",
         {0, 960, 3840 + 480, 7680, 7680 + 960}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh desk for each case keeps a bar copied in one case from reaching the case that
        // pastes with nothing copied.
        CommandDesk desk;
        Song song = drumSong(2, {hit(0, 36), hit(960, 36), hit(3840 + 480, 36)});
        // Fixed here because the copy and paste statuses quote the pattern's name.
        song.patterns[0].name = "Pattern 1";
        desk.open(std::move(song));
        const std::size_t undo = desk.undoSteps();
        c.run(desk.steps());
        EXPECT_EQ(desk.undoSteps(), undo + c.addedSteps);
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(desk.starts(36), c.kicks);
    }
}

TEST(StepsBarCommands, DuplicateGrowsAnExactlyCoveringClipAndSelectsTheNewBar)
{
    CommandDesk desk;
    desk.open(drumSong(2, {hit(0, 36), hit(480, 38)}));
    // Switched on beforehand so that finding it off at the end shows that the command did it.
    desk.steps().followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    const std::size_t undo = desk.undoSteps();
    desk.steps().operation(3);
    EXPECT_EQ(desk.undoSteps(), undo + 1);
    EXPECT_EQ(desk.pattern().lengthTicks, 3 * barTicks);
    EXPECT_EQ(desk.clip().lengthTicks, 3 * barTicks);
    // The copy of the hit at 480 lands in the third bar, at 7680 + 480 = 8160.
    EXPECT_EQ(desk.starts(38), (std::vector<std::int64_t>{480, 2 * barTicks + 480}));
    EXPECT_EQ(desk.steps().selectedBar(), 2);
    EXPECT_FALSE(desk.steps().followPlayheadToggle.getToggleState());
    EXPECT_EQ(desk.status(), "Duplicated bar 1 into new bar 3.");
}

TEST(StepsBarCommands, SwingDelaysOddStepsAndKeepsTheirEnds)
{
    struct Case {
        int swing;
        // The percentage is taken of a 240-tick step in whole ticks: 50 gives 120, and 33 gives 79
        // from 79.2.
        std::int64_t delay; // of the odd steps
    };
    for (const Case c : {Case{50, 120}, Case{33, 79}, Case{0, 0}}) {
        SCOPED_TRACE(c.swing);
        CommandDesk desk;
        std::vector<Note> notes;
        for (int step = 0; step < 16; ++step)
            notes.push_back(hit(step * 240, 42));
        desk.open(drumSong(1, notes));
        // Set without notification, so the slider's own callback stays quiet and operation(5) is
        // what applies the value.
        desk.steps().swingSlider.setValue(c.swing, juce::dontSendNotification);
        const std::size_t undo = desk.undoSteps();
        desk.steps().operation(5);
        // No swing on hits that have none changes nothing, and an edit without effect must not
        // leave an undo step.
        if (c.swing == 0) {
            EXPECT_EQ(desk.undoSteps(), undo);
            EXPECT_EQ(desk.status(), "The pattern is unchanged. No edit was added to Undo.");
            continue;
        }
        EXPECT_EQ(desk.undoSteps(), undo + 1);
        EXPECT_EQ(desk.status(), "Swing " + juce::String(c.swing) + "% applied to eligible pattern notes.");
        for (const Note& n : desk.pattern().notes) {
            // Removing the delay gives the step back whatever the order of the notes. A hit at 360
            // with delay 120 belongs at 240, which is step 1.
            const std::int64_t step = (n.startTick - n.swingDelayTicks) / 240;
            EXPECT_EQ(n.swingDelayTicks, step % 2 == 1 ? c.delay : 0) << step;
            EXPECT_EQ(n.startTick, step * 240 + n.swingDelayTicks);
            // A delayed hit is shortened by its delay: at 50 percent step 1 runs from 360 for 120
            // ticks and still ends at 480.
            EXPECT_EQ(n.startTick + n.lengthTicks, step * 240 + 240) << "the end stays on the grid";
        }
    }
}

TEST(StepsBarCommands, ALockedPatternCopiesButRefusesEdits)
{
    CommandDesk desk;
    Song song = drumSong(1, {hit(0, 36)});
    song.tracks[0].midiClips[0].locked = true;
    desk.open(std::move(song));
    // Copying only reads the pattern, so the lock doesn't stop it. It also puts a bar on hand, so
    // the refusal of paste below is due to the lock and not to a missing copy.
    desk.steps().operation(1);
    EXPECT_TRUE(desk.status().startsWith("Copied bar 1 of ")) << desk.status();
    EXPECT_FALSE(desk.steps().pasteBar.isEnabled());
    const std::size_t undo = desk.undoSteps();
    for (int command : {2, 3, 4, 5}) {
        desk.steps().operation(command);
        EXPECT_EQ(desk.status(),
                  "Finish the current operation and unlock this pattern's track and clips before editing it.");
    }
    EXPECT_EQ(desk.undoSteps(), undo);
}

// Each call to patternLengthAction returns a new action, which is then run with the wanted number
// of bars. The action is tied to the state of the steps when it was fetched, which is why the test
// fetches it again for every change.
TEST(StepsLength, TheLengthActionGrowsAsksBeforeShorteningAndRechecks)
{
    CommandDesk desk;
    desk.open(drumSong(2, {hit(0, 36), hit(barTicks + 480, 36)}));
    const std::size_t undo = desk.undoSteps();

    desk.steps().patternLengthAction()(2);
    EXPECT_EQ(desk.status(), "The pattern is unchanged. No edit was added to Undo.");
    EXPECT_EQ(desk.undoSteps(), undo);

    // Growing loses no notes, so the edit is made at once with no box to answer.
    desk.steps().patternLengthAction()(4);
    EXPECT_EQ(desk.undoSteps(), undo + 1);
    EXPECT_EQ(desk.pattern().lengthTicks, 4 * barTicks);
    EXPECT_EQ(desk.clip().lengthTicks, 4 * barTicks) << "the exactly covering clip follows";

    desk.steps().patternLengthAction()(1);
    ASSERT_TRUE(desk.answer(0)) << "shortening asks first";
    EXPECT_EQ(desk.pattern().lengthTicks, 4 * barTicks);

    desk.steps().patternLengthAction()(1);
    // Undo takes the pattern from four bars back to two while the box is open. Confirming must
    // then do nothing, since the question was asked about a pattern that has changed; the length
    // stays at two bars instead of dropping to one.
    desk.ws().session().undo();
    desk.ws().refresh();
    ASSERT_TRUE(desk.answer(1));
    EXPECT_EQ(desk.status(), "Steps changed. Reopen Length for the current pattern and visible range.");
    EXPECT_EQ(desk.pattern().lengthTicks, 2 * barTicks);

    // Brings the rack up to date with the undone pattern before a new action is fetched from it.
    desk.steps().sync();
    desk.steps().patternLengthAction()(1);
    ASSERT_TRUE(desk.answer(1));
    EXPECT_EQ(desk.pattern().lengthTicks, barTicks);
    EXPECT_EQ(desk.clip().lengthTicks, barTicks);
    // The second bar's hit at 4320 lies past the new end of 3840 and is gone.
    EXPECT_EQ(desk.starts(36), (std::vector<std::int64_t>{0}));
}

TEST(StepsRowTools, FillAndClearReplaceTheRowInTheSelectedBarOnly)
{
    struct Case {
        // For the fills the id is also the spacing in steps: 1, 2 and 4 give 16, 8 and 4 hits in a
        // bar. Id 8 clears the row, so the spacing check below has nothing to go through.
        int id;
        std::size_t hitsInBar;
        juce::String status;
    };
    const Case cases[] = {
        {1, 16, "Filled this sound in source bar 2. Undo restores its previous hits."},
        {2, 8, "Filled this sound in source bar 2. Undo restores its previous hits."},
        {4, 4, "Filled this sound in source bar 2. Undo restores its previous hits."},
        {8, 0, "Cleared this sound in source bar 2. Undo restores its previous hits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CommandDesk desk;
        // The hit 240 ticks into bar 2 is off the grid of fills 2 and 4, so if it survived, the
        // spacing check would fail. The hits in bar 1 and on pitch 38 are there to show that the
        // tool leaves them alone.
        desk.open(drumSong(2, {hit(0, 36), hit(barTicks + 120 * 2, 36), hit(barTicks, 38)}));
        desk.steps().selectBar(1, true);
        // The tool works on the selected row, which the test didn't choose itself, so it confirms
        // the row first.
        ASSERT_EQ(desk.steps().selectedPitch(), 36);
        const std::size_t undo = desk.undoSteps();
        desk.steps().rowToolAction()(c.id);
        EXPECT_EQ(desk.undoSteps(), undo + 1);
        EXPECT_EQ(desk.status(), c.status);
        const auto inBar = desk.starts(36, barTicks, 2 * barTicks);
        EXPECT_EQ(inBar.size(), c.hitsInBar);
        for (std::int64_t start : inBar)
            EXPECT_EQ((start - barTicks) % (240 * c.id), 0);
        EXPECT_EQ(desk.starts(36, 0, barTicks), (std::vector<std::int64_t>{0})) << "other bars keep their hits";
        EXPECT_EQ(desk.starts(38).size(), 1u) << "other rows keep their hits";
    }

    CommandDesk desk;
    desk.open(drumSong(2));
    // Fetched while bar 1 is selected and run after the move to bar 2. The action must refuse and
    // not fill a bar it was not opened for.
    auto action = desk.steps().rowToolAction();
    desk.steps().selectBar(1, true);
    action(2);
    EXPECT_EQ(desk.status(), "Steps changed. Reopen the row tools for the current sound and bar.");
    EXPECT_TRUE(desk.pattern().notes.empty());
}

TEST(StepsRows, RenameAndMuteChangeTheRowSettingsInOneStep)
{
    CommandDesk desk;
    desk.open(drumSong(1, {hit(0, 36)}));
    const std::string trackId = desk.ws().currentSong().tracks[0].id;
    // Looks the row up again at each use, so it reflects the song after the latest edit.
    const auto row = [&] { return stepRowFor(desk.ws().currentSong(), trackId, 36); };

    struct Case {
        juce::String typed;
        std::string stored;
    };
    // Names are stored without the blanks around them, and a name of blanks alone clears the
    // stored one. The blank case comes second so that there is a name to clear and the edit counts
    // as an undo step.
    for (const Case& c : {Case{"  Kick A ", "Kick A"}, Case{"   ", ""}}) {
        const std::size_t undo = desk.undoSteps();
        desk.steps().renameRow();
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Sound row name");
        box->getTextEditor("name")->setText(c.typed);
        ASSERT_TRUE(desk.answer(1));
        EXPECT_EQ(row().name, c.stored);
        EXPECT_EQ(desk.undoSteps(), undo + 1);
    }

    desk.steps().renameRow();
    desk.answer(0);
    EXPECT_EQ(row().name, "");

    // The flag picks the setting, true for solo and false for mute, and a call flips it. The
    // second call with false therefore unmutes the row.
    desk.steps().rowMix(36, false);
    EXPECT_TRUE(row().muted);
    desk.steps().rowMix(36, true);
    EXPECT_TRUE(row().soloed);
    desk.steps().rowMix(36, false);
    EXPECT_FALSE(row().muted);
}

// A filled row exported as a Standard MIDI File and read back: the hits fall on the
// step grid at the new-hit velocity, and swing moves only the odd steps' starts.
TEST(StepsRowTools, AFilledAndSwungRowRoundTripsThroughAMidiFile)
{
    struct Case {
        int swing;
        int late; // ticks the odd steps start late
    };
    for (const Case c : {Case{0, 0}, Case{50, 120}, Case{33, 79}}) {
        SCOPED_TRACE(c.swing);
        CommandDesk desk;
        desk.open(drumSong(1));
        // The tools are copied, changed and set as a whole, which keeps the other settings. The
        // velocity is fixed before the fill because new hits take it from here.
        ToolState tools = desk.ws().tools();
        tools.newNoteVelocity = 100;
        desk.ws().setTools(tools);
        desk.steps().rowToolAction()(1);
        if (c.swing > 0) {
            desk.steps().swingSlider.setValue(c.swing, juce::dontSendNotification);
            desk.steps().operation(5);
        }
        MidiExportRange range;
        // Ends the export after the first bar, where the pattern stops, although the song itself
        // is 16 bars long.
        range.toTick = barTicks;
        const MidiBytes bytes = writeStandardMidiFile(desk.ws().currentSong(), range);
        juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
        juce::MidiFile file;
        ASSERT_TRUE(file.readFrom(stream));
        // The file counts 960 ticks to a quarter note, like the song, so its times compare with
        // step positions without scaling.
        ASSERT_EQ(file.getTimeFormat(), 960);
        std::vector<std::pair<int, int>> spans; // note-on tick, note-off tick
        for (int t = 0; t < file.getNumTracks(); ++t) {
            // Works on a copy because the file hands out its tracks as const and pairing changes
            // the sequence. The pairing is what fills in noteOffObject, which is read below.
            juce::MidiMessageSequence sequence(*file.getTrack(t));
            sequence.updateMatchedPairs();
            for (const auto* event : sequence)
                if (event->message.isNoteOn()) {
                    ASSERT_NE(event->noteOffObject, nullptr);
                    EXPECT_EQ(event->message.getVelocity(), 100);
                    spans.emplace_back(static_cast<int>(event->message.getTimeStamp()),
                                       static_cast<int>(event->noteOffObject->message.getTimeStamp()));
                }
        }
        // Puts the spans in step order by note-on, whichever track they came from, so that index
        // and step agree.
        std::sort(spans.begin(), spans.end());
        ASSERT_EQ(spans.size(), 16u);
        for (int step = 0; step < 16; ++step) {
            // At swing 33 step 1 runs from 240 + 79 = 319 to 480, and step 2 still starts at 480.
            EXPECT_EQ(spans[static_cast<std::size_t>(step)].first, step * 240 + (step % 2 == 1 ? c.late : 0));
            EXPECT_EQ(spans[static_cast<std::size_t>(step)].second, step * 240 + 240) << "ends stay";
        }
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// The keys the program holds on the selected track's live input route.
std::vector<std::int32_t> heldKeys(Workspace& ws)
{
    const std::string trackId = ws.currentSong().tracks[0].id;
    for (const MidiTrackActivity& route : ws.live().midiTrackActivity())
        if (route.trackId == trackId)
            return route.appHeldKeys;
    return {};
}

// A timer of the audition's length, started just before a press: whether it has come due.
// The framework's timers run late on a loaded machine, and a timer started while they
// are late comes due early by that lateness; the audition's release, started after this
// one, comes no sooner, so it is measured against it rather than against the clock.
std::shared_ptr<bool> auditionLengthTimer()
{
    // The timer's callback owns a share of the flag, so it can still write to it after a failed
    // assertion has ended the test.
    auto due = std::make_shared<bool>(false);
    juce::Timer::callAfterDelay(ChannelRack::auditionMilliseconds, [due] { *due = true; });
    return due;
}

TEST(StepsAudition, ARowSoundsBrieflyAndARetriggerEndsWithOneTimedRelease)
{
    CommandDesk desk;
    desk.open(drumSong(1));
    Workspace& ws = desk.ws();
    ChannelRack& steps = desk.steps();
    // The key that is held may differ from the row's pitch, so the rack is asked which one to
    // expect.
    const int sounding = steps.soundingPitch(36);

    // The first audition also readies the engine, whose start releases what is held.
    steps.audition(36);
    ASSERT_TRUE(tests::pumpUntil([&] { return heldKeys(ws).empty(); }));

    const auto pressedDue = auditionLengthTimer();
    steps.audition(36);
    // Read with no pumping in between: the key must already be held when audition returns.
    ASSERT_EQ(heldKeys(ws), std::vector<std::int32_t>{sounding}) << "the audition sounds the selected track";
    ASSERT_TRUE(tests::pumpUntil([&] { return heldKeys(ws).empty(); }));
    EXPECT_TRUE(*pressedDue) << "the audition ended before its time";

    // A second press 100 ms into the first: the first press's release, due meanwhile,
    // must not cut it short. It sounds until its own time has come.
    steps.audition(36);
    // This wait has to stay shorter than auditionMilliseconds, or the first press would end before
    // the second and nothing would be retriggered.
    tests::pumpFor(100);
    const auto retriggerDue = auditionLengthTimer();
    steps.audition(36);
    ASSERT_TRUE(tests::pumpUntil([&] { return heldKeys(ws).empty(); }));
    // If the first press's release had let the key go, the wait above would have ended about 100
    // ms before this timer was due, with the flag still false.
    EXPECT_TRUE(*retriggerDue) << "the retrigger was released before its time";
}

} // namespace
} // namespace velmora::desktop
