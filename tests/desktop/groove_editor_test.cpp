// The groove editor in a real workspace on the desktop: the template table's rules
// (presets, cycle and grid limits, refused cells, imported grids), Apply as one undo
// step on the captured notes or on the clip's unpinned interior beat markers, and the
// ".vlmgroove" files written and read through the dialog's answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/workflow/groove_panel.h"
#include "desktop/workflow/workflow_helpers.h"
#include "desktop/workflow/workflow_window.h"
#include "document/audio_clips/beat_marker_edits.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "patterns/pattern_expansion.h"
#include "project_format/groove_template_files.h"
#include "tests/desktop/open_workspace.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using desktop::GroovePanel;

// Shown when the cycle or grid no longer matches the draft's steps, until one of the three buttons
// rebuilds them.
const char* const rebuildText = "Click Extract source, Straight or Light swing to rebuild the changed cycle/grid.";

// Builds a note that differs from the others only in start, pitch, lock and id; equal lengths and
// velocities make an unwanted change easy to spot.
Note note(std::int64_t start, int pitch, bool locked = false)
{
    // The counter runs on across tests in the process, so ids are unique but not predictable;
    // compare them with a copy taken before, not with a literal.
    static int counter = 0;
    Note n;
    n.startTick = start;
    n.lengthTicks = 120;
    n.pitch = pitch;
    n.velocity = 100;
    n.locked = locked;
    n.id = "groove-note-" + std::to_string(++counter);
    return n;
}

// Drives the groove editor as a user would: one of the two open...() methods prepares a song and
// selects its clip, open() shows the editor, and the helpers find controls by component id. The
// editor is looked up again on each call, because a successful Apply closes its window.
struct GrooveDesk : tests::DesktopWorkspace {
    GrooveDesk()
    {
        show();
        workspace->workflowWorkArea = [] { return std::optional<juce::Rectangle<int>>(); };
    }
    // MIDI track "Lead" whose clip plays pattern "p" (one bar), current in the piano roll.
    void openPattern(std::vector<Note> notes)
    {
        openBlankSong();
        // This edit is an undo step of its own, so a test that counts steps must take its baseline
        // after this call.
        ws().edit([&](Song& song) {
            Track lead;
            lead.id = "lead";
            lead.name = "Lead";
            MidiPattern pattern;
            pattern.id = "p";
            pattern.name = "Lead 1";
            pattern.lengthTicks = 3840;
            pattern.notes = std::move(notes);
            song.patterns.push_back(pattern);
            lead.midiClips.push_back(MidiClip{"clip", "p", 0, 3840, 0, false, 0});
            song.tracks.push_back(lead);
            // Expansion works from the patterns and clips in the song, so it comes after both have
            // been added.
            expandPatterns(song);
        });
        const auto& tracks = ws().currentSong().tracks;
        // The index is looked up by id, since the blank song may already hold tracks in front of
        // this one.
        const int index = static_cast<int>(
            std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.id == "lead"; }) - tracks.begin());
        // The clip is selected before the note target is set, so that the piano roll takes its
        // pattern from this clip.
        ws().select({index, "clip", {"clip"}});
        ws().setNotesEditTarget();
    }
    // Audio track 1 ("vox") holds "clip-a", following tempo over two seconds (3,840 ticks) with an
    // unpinned interior marker at tick 1000 and a pinned one at tick 2900, rendered.
    void openFollowingClip()
    {
        Song song = tests::clipSong();
        song.tracks[1].audioClips = {tests::audioClip("clip-a", tests::sineAsset("src", 96000), 3840, 96000)};
        setAudioClipMusicalLength(song, 1, "clip-a", 3840);
        // Both markers lie on the clip's even timing: 96000 frames over 3840 ticks are 25 frames a
        // tick, so frame 25000 is tick 1000 and frame 72500 is tick 2900. Any later difference in
        // a tick therefore comes from the groove.
        insertAudioClipBeatMarker(song, 1, "clip-a", WarpMarker{"warp-loose", 25000, 1000, false});
        insertAudioClipBeatMarker(song, 1, "clip-a", WarpMarker{"warp-held", 72500, 2900, true});
        refreshTempoAudioClips(song, {});
        // The song is opened in the session directly, not through edit(), so the workspace has to
        // be refreshed before the clip can be selected.
        ws().session().open(song, std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        ws().select({1, "clip-a", {"clip-a"}});
    }
    // Null both when no workflow window is open and when the open one shows some other editor.
    GroovePanel* editor()
    {
        auto* window = ws().workflowEditorWindow();
        return window != nullptr ? dynamic_cast<GroovePanel*>(window->getContentComponent()) : nullptr;
    }
    // Kind 3 is the MIDI editor and 4 the audio one. A refused opening leaves no editor, and the
    // workspace status, which carries the reason, becomes the exception's text. Tests of refusals
    // call showWorkflowEditor themselves for that reason.
    GroovePanel& open(int kind)
    {
        ws().showWorkflowEditor(kind);
        if (editor() == nullptr)
            throw std::runtime_error("no groove editor: " + status().toStdString());
        return *editor();
    }
    // Needs an open editor, as the pointer is dereferenced unchecked. A missing id and a control
    // of another type both throw, which ends the test with the id in the message.
    template <class T>
    T& control(const juce::String& id)
    {
        auto* found = dynamic_cast<T*>(desktop::Workspace::findComponentById(*editor(), id));
        if (found == nullptr)
            throw std::runtime_error("no control " + id.toStdString());
        return *found;
    }
    void press(const juce::String& id)
    {
        auto& target = control<juce::Component>(id);
        // The click goes through the peer at the control's place in the window, so a control
        // scrolled out of sight has to be brought into view first. Its top ends 4 pixels below the
        // view's edge: at y 300 the view moves to 296, and at y 2 it is held at 0.
        if (auto* view = target.findParentComponentOfClass<juce::Viewport>()) {
            const auto inBody = view->getViewedComponent()->getLocalArea(&target, target.getLocalBounds());
            view->setViewPosition(0, std::max(0, inBody.getY() - 4));
        }
        tests::clickThroughPeer(target);
    }
    void type(const juce::String& id, const juce::String& text)
    {
        control<juce::TextEditor>(id).setText(text, true);
        tests::pumpFor(30); // a text editor announces its change asynchronously
    }
    bool enabled(const juce::String& id) { return control<juce::Component>(id).isEnabled(); }
    juce::String editorStatus() { return editor()->statusText(); }
    // A reference into the current song, valid only while that song stays as it is. Copy the
    // pattern to compare it with a later state.
    const MidiPattern& pattern() { return *ws().currentSong().findPattern("p"); }
};

TEST(GrooveEditor, TheTemplateTableFollowsItsRules)
{
    GrooveDesk desk;
    desk.openPattern({note(10, 60), note(250, 62), note(470, 64), note(1000, 65)});
    GroovePanel& editor = desk.open(3);
    EXPECT_EQ(desk.ws().workflowEditorWindow()->getName(), "MIDI groove templates");
    // The defaults are one bar in sixteenths: at 960 ticks a beat, 3840 ticks are the 4 beats the
    // field shows, and 240 ticks are a quarter of a beat.
    EXPECT_EQ(editor.draft().cycle, 3840);
    EXPECT_EQ(editor.draft().grid, 240);
    EXPECT_EQ(desk.control<juce::TextEditor>("groove.cycle").getText(), "4");
    EXPECT_TRUE(desk.enabled("groove.apply"));

    // The rows run in order on one editor, each starting from what the row before left, so they
    // can't be reordered freely. A refused row keeps the earlier steps: 1.5 beats are 1440 ticks,
    // or one and a half steps of 960, so the 16 steps of the first row remain. The largest table
    // is 64 × 960 / 60 = 1024 steps.
    struct Case {
        const char* what;
        const char* cycle; // typed first; null keeps the field
        int grid; // selected next; 0 keeps it
        const char* button; // pressed last; null presses nothing
        std::size_t steps; // of the draft afterwards
        bool usable; // Apply, Preview and Export enabled
        const char* status;
    } cases[]{
        {"light swing at sixteenths", "4", 240, "groove.swing", 16, true,
         "Private template ready. Preview before applying; one Undo restores the source."},
        {"a cycle of 1.5 beats has no whole quarter steps", "1.5", 960, "groove.straight", 16, false,
         "Choose a cycle and grid with at most 1024 complete steps."},
        {"64 beats of sixty-fourths is the largest table", "64", 60, "groove.straight", 1024, true,
         "Private template ready. Preview before applying; one Undo restores the source."},
        {"65 beats are refused", "65", 0, "groove.straight", 1024, false,
         "Use a cycle of up to 64 quarter-note beats."},
        {"back to four beats of sixteenths", "4", 240, "groove.extract", 16, true,
         "Private template ready. Preview before applying; one Undo restores the source."},
        {"a grid change without a rebuild blocks the actions", nullptr, 480, nullptr, 16, false, rebuildText},
        {"Extract source rebuilds it", nullptr, 0, "groove.extract", 8, true,
         "Private template ready. Preview before applying; one Undo restores the source."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cycle != nullptr)
            desk.type("groove.cycle", c.cycle);
        if (c.grid != 0) {
            // The synchronous notification runs the combo box's change handler within this call;
            // the short pump lets anything it posted finish too.
            desk.control<juce::ComboBox>("groove.grid").setSelectedId(c.grid, juce::sendNotificationSync);
            tests::pumpFor(10);
        }
        if (c.button != nullptr)
            desk.press(c.button);
        EXPECT_EQ(editor.draft().steps.size(), c.steps);
        // The three actions share one condition, so they must switch on and off together.
        for (const char* id : {"groove.apply", "groove.preview", "groove.export"})
            EXPECT_EQ(desk.enabled(id), c.usable) << id;
        EXPECT_EQ(desk.editorStatus(), c.status);
    }

    // Light swing: every second step late by 0.18 of a sixteenth, accents off.
    desk.type("groove.cycle", "4");
    // The last row left a grid of 480 with 8 steps, so the grid goes back to 240 before Light
    // swing rebuilds 3840 / 240 = 16 steps.
    desk.control<juce::ComboBox>("groove.grid").setSelectedId(240, juce::sendNotificationSync);
    desk.press("groove.swing");
    ASSERT_EQ(editor.draft().steps.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        // Indices count from 0, so the late steps are 1, 3, 5 and so on: 0.18 × 240 = 43.2 ticks.
        EXPECT_DOUBLE_EQ(editor.draft().steps[i].offset, i % 2 == 1 ? 43.2 : 0.0) << i;
        EXPECT_FALSE(editor.draft().steps[i].hasVelocity) << i;
    }
    // Cell ids are row, then column, with rows counted from 0. Row 2 is shown as step 3; it starts
    // at 2 × 240 = 480 ticks, half a beat in, which reads as beat 1.500 because beats count from
    // 1.
    EXPECT_EQ(desk.control<juce::Label>("groove.cell.1.2").getText(), "43.2000");
    EXPECT_EQ(desk.control<juce::Label>("groove.cell.2.1").getText(), "3 / beat 1.500");

    // An offset beyond half a grid step: the cell keeps the typed text, the draft its
    // value, and the actions wait until the cell is corrected.
    auto& offset = desk.control<juce::Label>("groove.cell.3.2");
    // Half of a 240-tick step is 120, so 200 is refused while the -50 typed further down fits; a
    // negative offset makes the step early.
    offset.setText("200", juce::sendNotificationSync);
    // Refused cells are keyed by the same row and column as the component id.
    EXPECT_EQ(editor.refusedCells().count({3, 2}), 1u);
    EXPECT_EQ(editor.refusedCells().at({3, 2}),
              "Each groove offset must fit half its grid step; velocities must be 1–127.");
    EXPECT_DOUBLE_EQ(editor.draft().steps[3].offset, 43.2);
    EXPECT_EQ(desk.control<juce::Label>("groove.cell.3.2").getText(), "200");
    EXPECT_FALSE(desk.enabled("groove.apply"));
    EXPECT_EQ(desk.editorStatus(), "Each groove offset must fit half its grid step; velocities must be 1–127.");
    // The disabled buttons are not the only guard: the template can't be taken from the editor
    // either while a refused cell remains.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { editor.checkedTemplate(); }, "accepted"),
              "Correct invalid groove table values before applying, or reset the template.");
    // A valid value clears the refusal, reaches the draft and enables the actions again without a
    // rebuild.
    desk.control<juce::Label>("groove.cell.3.2").setText("-50", juce::sendNotificationSync);
    EXPECT_TRUE(editor.refusedCells().empty());
    EXPECT_DOUBLE_EQ(editor.draft().steps[3].offset, -50.0);
    EXPECT_TRUE(desk.enabled("groove.apply"));
    EXPECT_EQ(desk.editorStatus(), "Private groove updated. Timing and accent strengths are independent.");

    // Toggles write the step's flags.
    desk.control<juce::ToggleButton>("groove.use.0.5").triggerClick();
    tests::pumpFor(20);
    EXPECT_TRUE(editor.draft().steps[0].hasVelocity);
    // None of the rebuilds, typed cells and toggles above added a step: they change the draft, not
    // the project.
    EXPECT_EQ(desk.ws().session().undoCount(), 1u); // only the fixture's own edit
}

TEST(GrooveEditor, StraightSnapsTheCapturedNotesInOneUndoStep)
{
    GrooveDesk desk;
    desk.openPattern({note(10, 60), note(250, 62), note(470, 64), note(730, 66, true), note(1000, 65)});
    // A copy, because pattern() refers to the song that Apply is about to change.
    const MidiPattern before = desk.pattern();
    const std::size_t steps = desk.ws().session().undoCount();
    GroovePanel& editor = desk.open(3);
    // The indices are positions in the pattern's notes, not in the captured subset, so leaving out
    // note 3 makes a gap instead of renumbering note 4.
    EXPECT_EQ(editor.capturedIndices(), (std::vector<std::int32_t>{0, 1, 2, 4})); // never the locked note
    desk.press("groove.straight");

    // At no timing strength the draft equals the project: no step, the editor stays.
    desk.control<juce::Slider>("groove.timing").setValue(0.0, juce::sendNotificationSync);
    desk.press("groove.apply");
    // Apply runs as a job. With nothing to change the window stays open, so the end of the job is
    // what to wait for here, unlike in the second Apply below.
    ASSERT_TRUE(tests::pumpUntil([&] { return !desk.editor()->isRunning(); }));
    EXPECT_EQ(desk.editorStatus(), desktop::workflow_detail::noChangeText);
    EXPECT_EQ(desk.ws().session().undoCount(), steps);

    desk.control<juce::Slider>("groove.timing").setValue(100.0, juce::sendNotificationSync);
    desk.press("groove.apply");
    // A successful Apply closes the window and the editor with it, so the editor reference must
    // not be used from here on.
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.ws().workflowEditorWindow() == nullptr; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), steps + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Apply MIDI groove");
    const MidiPattern& after = desk.pattern();
    ASSERT_EQ(after.notes.size(), before.notes.size());
    // At full strength each start goes to its nearest 240-tick line: 10 to 0, 250 to 240, 470 to
    // 480, and 1000 to 960, as 1200 is further away. The locked note stays at 730 although the
    // line at 720 is near.
    const std::int64_t expected[]{0, 240, 480, 730, 960};
    for (std::size_t i = 0; i < after.notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after.notes[i].startTick, expected[i]);
        // Only the start moves: Straight has no accents, and pitch and length stay.
        EXPECT_EQ(after.notes[i].velocity, before.notes[i].velocity);
        EXPECT_EQ(after.notes[i].pitch, before.notes[i].pitch);
        EXPECT_EQ(after.notes[i].lengthTicks, before.notes[i].lengthTicks);
        EXPECT_EQ(after.notes[i].id, before.notes[i].id);
    }
    // Passing false undoes; a single call must bring back every note, which shows that Apply was
    // one step.
    desk.ws().applyHistory(false);
    EXPECT_EQ(desk.pattern().notes, before.notes);
}

TEST(GrooveEditor, CancellingTheMidiJobKeepsTheNotesAndTheDraft)
{
    GrooveDesk desk;
    desk.openPattern({note(10, 60), note(250, 62), note(470, 64)});
    const MidiPattern before = desk.pattern();
    const std::size_t steps = desk.ws().session().undoCount();
    GroovePanel& editor = desk.open(3);
    desk.press("groove.straight");
    const GrooveTemplate draft = editor.draft();
    std::function<void()> held;
    // Keeps the job's body instead of running it, so the cancellation is certain to come before
    // the first step and the test does not depend on thread timing.
    editor.startWorker = [&held](std::function<void()> body) { held = std::move(body); };
    desk.press("groove.apply");
    // Shows that Apply got as far as starting its worker; otherwise there would be no job to
    // cancel.
    ASSERT_TRUE(held);
    editor.closeOrCancel(); // "Cancel processing" before the job's first step
    // The body now runs to its end on a thread of its own. The editor learns of that through the
    // message loop, hence the pumping that follows the join.
    std::thread(held).join();
    ASSERT_TRUE(tests::pumpUntil([&] { return !editor.isRunning(); }));
    EXPECT_EQ(editor.statusText(), desktop::workflow_detail::cancelledText);
    EXPECT_EQ(desk.pattern().notes, before.notes);
    EXPECT_EQ(desk.ws().session().undoCount(), steps);
    EXPECT_EQ(editor.draft(), draft);
    // A cancelled job leaves the editor open with its draft, so the user can apply again; only a
    // successful Apply closes it.
    EXPECT_NE(desk.ws().workflowEditorWindow(), nullptr);
}

TEST(GrooveEditor, AudioGrooveMovesOnlyUnpinnedInteriorMarkersAndNeverAccents)
{
    GrooveDesk desk;
    desk.openFollowingClip();
    const std::size_t steps = desk.ws().session().undoCount();
    GroovePanel& editor = desk.open(4);
    EXPECT_EQ(desk.ws().workflowEditorWindow()->getName(), "Audio groove templates");
    EXPECT_TRUE(editor.isAudio());
    EXPECT_FALSE(desk.enabled("groove.velocity"));
    // The draft extracted from an audio clip has timing only, so no step starts out with an
    // accent.
    for (const GrooveStep& step : editor.draft().steps)
        EXPECT_FALSE(step.hasVelocity);
    // Even a template that asks for accents moves timing only.
    desk.press("groove.straight");
    // The toggle still sets the flag in an audio draft. The assertion after it makes sure that
    // Apply really receives a template with an accent.
    desk.control<juce::ToggleButton>("groove.use.4.5").triggerClick();
    tests::pumpFor(20);
    ASSERT_TRUE(editor.draft().steps[4].hasVelocity);
    const std::vector<WarpMarker> before = desk.ws().currentSong().tracks[1].audioClips[0].tempoFollow->warpMarkers;
    desk.press("groove.apply");
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.ws().workflowEditorWindow() == nullptr; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), steps + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Apply audio groove");
    const AudioClip& clip = desk.ws().currentSong().tracks[1].audioClips[0];
    const std::vector<WarpMarker>& after = clip.tempoFollow->warpMarkers;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].id);
        // The marker's place in the audio stays; the groove changes only the tick at which that
        // audio is heard.
        EXPECT_EQ(after[i].sourceFrame, before[i].sourceFrame);
        // The loose marker goes from 1000 to the nearest line, 960. The pinned one keeps 2900 even
        // though 2880 is a line of the same grid, and any other marker keeps its tick too.
        EXPECT_EQ(after[i].tick, after[i].id == "warp-loose" ? 960 : before[i].tick);
    }
}

TEST(GrooveEditor, OpeningRefusesSourcesWithoutAGroove)
{
    struct Case {
        const char* what;
        std::function<void(GrooveDesk&)> setUp;
        int kind;
        const char* refusal;
    } cases[]{
        {"only locked notes", [](GrooveDesk& d) { d.openPattern({note(0, 60, true)}); }, 3,
         "Select unlocked MIDI notes, or open a nonempty unlocked pattern."},
        {"a clip that does not follow tempo",
         [](GrooveDesk& d) {
             // The clip gets no musical length and no beat markers here, unlike in
             // openFollowingClip(), so it does not follow the tempo.
             Song song = tests::clipSong();
             song.tracks[1].audioClips = {tests::audioClip("clip-a", tests::sineAsset("src", 48000), 3840, 48000)};
             d.ws().session().open(song, std::nullopt, true, nullptr, nullptr);
             d.ws().refresh();
             d.ws().select({1, "clip-a", {"clip-a"}});
         },
         4, "Open Audio Timing, enable Follow project and confirm interior beat markers before using an audio groove."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new desk for each row, so neither a window nor a status left by the row before can
        // satisfy the checks.
        GrooveDesk desk;
        c.setUp(desk);
        // Called directly because open() would throw when no editor appears, and the missing
        // editor is what this test expects.
        desk.ws().showWorkflowEditor(c.kind);
        EXPECT_EQ(desk.editor(), nullptr);
        EXPECT_EQ(desk.status(), c.refusal);
    }
}

TEST(GrooveEditor, TheNoteSelectionDecidesWhatIsCaptured)
{
    GrooveDesk desk;
    desk.openPattern({note(10, 60), note(250, 62, true), note(470, 64), note(1000, 65)});
    // The panels below are built straight from this snapshot, without a window, so each selection
    // can be tried without changing the workspace.
    const auto snapshot = std::make_shared<const Song>(desk.ws().currentSong());
    // openPattern() adds its track last, so the last track is the one that plays pattern "p".
    const std::string track = desk.ws().currentSong().tracks.back().id;
    // A selection holds note indices, and an empty one means the whole pattern. With four notes
    // the valid indices are 0 to 3, so 4 stands for a note that has gone since it was selected;
    // the editor then refuses instead of using the rest.
    struct Case {
        std::set<std::uint64_t> selection;
        std::vector<std::int32_t> captured; // empty: refused
        const char* refusal;
    } cases[]{
        {{}, {0, 2, 3}, ""},
        {{1, 2}, {2}, ""}, // the locked note stays out even when selected
        {{1}, {}, "Select unlocked MIDI notes, or open a nonempty unlocked pattern."},
        {{0, 4}, {}, "The note selection changed. Reopen Groove."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Either outcome is checked: a panel that opens must have captured the listed notes, and
        // one that throws must belong to a row with an empty list and give its exact reason.
        try {
            GroovePanel editor(snapshot, track, "p", c.selection, false, {});
            EXPECT_EQ(editor.capturedIndices(), c.captured);
        } catch (const std::invalid_argument& refusal) {
            EXPECT_TRUE(c.captured.empty());
            EXPECT_STREQ(refusal.what(), c.refusal);
        }
    }
    // The snapshot is const and shared, so the track is locked in a copy.
    Song locked = *snapshot;
    locked.tracks.back().locked = true;
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>(
                  [&] { GroovePanel(std::make_shared<const Song>(locked), track, "p", {}, false, {}); }),
              "Unlock the source track before using Groove.");
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { GroovePanel(snapshot, track, "gone", {}, false, {}); }),
              "Choose a MIDI source pattern before using Groove.");
}

TEST(GrooveEditor, PreviewsPlayPrivatelyAndLeaveTheProjectAlone)
{
    struct Case {
        int kind;
        const char* status;
    } cases[]{
        {3, "Playing this private pattern through its instrument. No project notes changed."},
        {4, "Playing up to 30 seconds of the private dry clip; audio has no MIDI accent transfer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        GrooveDesk desk;
        if (c.kind == 3)
            desk.openPattern({note(10, 60), note(250, 62), note(470, 64)});
        else
            desk.openFollowingClip();
        // A copy of the whole song, so the later comparison notices a change anywhere in the
        // project, not just in the notes or markers.
        const Song before = desk.ws().currentSong();
        GroovePanel& editor = desk.open(c.kind);
        // Swing makes the draft differ from the source first, so the preview has changed timing to
        // play and a leak into the project would show.
        desk.press("groove.swing");
        desk.press("groove.preview");
        // A job prepares the preview; once it has ended, the status tells that playback has
        // started.
        ASSERT_TRUE(tests::pumpUntil([&] { return !editor.isRunning(); }));
        EXPECT_EQ(editor.statusText(), c.status);
        EXPECT_EQ(desk.ws().currentSong(), before);
        desk.press("groove.stop");
        // Zero stands for no preview in progress, so Stop must have let go of the one started
        // above.
        EXPECT_EQ(editor.runningPreview(), 0u);
    }
}

TEST(GrooveEditor, TemplatesGoToFilesAndComeBack)
{
    GrooveDesk desk;
    desk.openPattern({note(10, 60), note(250, 62), note(470, 64), note(1000, 65)});
    GroovePanel& editor = desk.open(3);
    const juce::TemporaryFile folderHolder;
    // The temporary file only supplies the location; the random part of the name keeps runs at the
    // same time out of each other's folder.
    const juce::File folder = folderHolder.getFile().getSiblingFile("groove-files-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory());
    const auto waitIdle = [&] { return tests::pumpUntil([&] { return !editor.isRunning(); }); };

    desk.press("groove.swing");
    desk.control<juce::TextEditor>("groove.name").setText("Swing feel", true);
    tests::pumpFor(30);
    // Taken after the pump, so the copy includes the typed name, and the import can be compared
    // with the complete template.
    const GrooveTemplate saved = editor.checkedTemplate();

    // A dismissed dialog does nothing; "Swing.txt" becomes "Swing.vlmgroove".
    editor.fileChosen(true, juce::File());
    EXPECT_FALSE(editor.isRunning());
    editor.fileChosen(true, folder.getChildFile("Swing.txt"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(editor.statusText(), "Template saved. Import the .vlmgroove file into any project.");
    const juce::File written = folder.getChildFile("Swing.vlmgroove");
    ASSERT_TRUE(written.existsAsFile());
    EXPECT_FALSE(folder.getChildFile("Swing.txt").exists());
    EXPECT_TRUE(written.loadFileAsString().startsWith("VELMORA_GROOVE 1"));
    EXPECT_LE(written.getSize(), 65536);

    // Import brings back the template (name included) into the draft only.
    desk.press("groove.straight");
    // The draft must differ from the saved template before the import, or the equality below would
    // prove nothing.
    ASSERT_NE(editor.draft(), saved);
    const std::size_t steps = desk.ws().session().undoCount();
    editor.fileChosen(false, written);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(editor.draft(), saved);
    EXPECT_EQ(desk.control<juce::TextEditor>("groove.name").getText(), "Swing feel");
    EXPECT_EQ(editor.statusText(), "Template loaded into this private draft; the project is unchanged.");
    EXPECT_EQ(desk.ws().session().undoCount(), steps);

    // "Swing.txt" again: the dialog asked about Swing.txt, so the editor asks before
    // replacing Swing.vlmgroove; No writes nothing, Yes replaces it.
    desk.press("groove.straight");
    const juce::String original = written.loadFileAsString();
    // No comes first, while the file still has its original text; after Yes it no longer does, and
    // the order could not be turned round.
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        editor.fileChosen(true, folder.getChildFile("Swing.txt"));
        auto* alert = tests::modalAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(tests::alertMessage(*alert).contains("Swing.vlmgroove"));
        // Ends the alert with the chosen answer. What follows from it runs on a later turn of the
        // loop, so the pump comes before the wait for the save job.
        alert->exitModalState(answer);
        tests::pumpFor(30);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(written.loadFileAsString() == original, answer == 0);
    }
    // The name shows which draft was written: pressing Straight replaced the imported "Swing feel"
    // as well as the steps.
    EXPECT_EQ(loadGrooveTemplateFile(written.getFullPathName().toStdString()).name, "Straight timing");

    // A grid outside the menu arrives as its own item.
    GrooveTemplate custom = GrooveTemplate::makeStraight(3000, 100);
    custom.name = "Hundreds";
    const juce::File customFile = folder.getChildFile("Hundreds.vlmgroove");
    saveGrooveTemplateFile(custom, customFile.getFullPathName().toStdString());
    editor.fileChosen(false, customFile);
    ASSERT_TRUE(waitIdle());
    auto& grid = desk.control<juce::ComboBox>("groove.grid");
    EXPECT_EQ(grid.getSelectedId(), 100);
    EXPECT_EQ(grid.getText(), "Custom: 100 ticks");
    EXPECT_EQ(desk.control<juce::TextEditor>("groove.cycle").getText(), "3.125000");
    EXPECT_TRUE(desk.enabled("groove.apply"));
    folder.deleteRecursively();
}

TEST(GrooveEditor, AClipPreviewPlaysWhatIsHeardFirstForAtMostThirtySeconds)
{
    constexpr std::uint64_t rate = 48000;
    // One source serves all the rows; its 50 seconds cover the longest window, which runs from
    // second 2 to second 42.
    const auto source = tests::sineAsset("long", 50 * rate);
    struct Case {
        const char* what;
        std::uint64_t seconds;
        bool reversed;
        // A reversed clip is heard from its end, so the first 30 seconds of the window from 2 to
        // 42 are the source from 12 to 42, and the preview starts at 12. A preview cut short ends
        // before the clip's own end, so its fade-out is 0; a 10-second clip is whole and keeps
        // 2.0.
        std::uint64_t start; // of the preview, in source frames
        std::uint64_t frames;
        double fadeOut;
    } cases[]{
        {"a long clip plays its first 30 seconds", 40, false, 2 * rate, 30 * rate, 0.0},
        {"a long reversed clip plays the end of its window", 40, true, 12 * rate, 30 * rate, 0.0},
        {"a short clip plays whole with its fade-out", 10, false, 2 * rate, 10 * rate, 2.0},
        {"a short reversed clip too", 10, true, 2 * rate, 10 * rate, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Song song = tests::clipSong();
        AudioClip clip = tests::audioClip("clip-a", source, 0, c.seconds * rate, 2 * rate);
        clip.reversed = c.reversed;
        clip.gain = 0.5f;
        clip.fadeIn = 1.0;
        clip.fadeOut = 2.0;
        clip.fadeInCurve = 2;
        song.tracks[1].audioClips = {clip};
        const Song preview = desktop::makeClipPreviewSong(song, "vox", "clip-a");
        // Looks through every track, as the preview's layout is not what is tested; the pointer
        // stays null if the preview has no clip at all.
        const AudioClip* played = nullptr;
        for (const Track& track : preview.tracks)
            for (const AudioClip& candidate : track.audioClips)
                played = &candidate;
        ASSERT_NE(played, nullptr);
        EXPECT_EQ(played->sourceStartFrame, c.start);
        EXPECT_EQ(played->frameCount, c.frames);
        EXPECT_EQ(played->reversed, c.reversed);
        EXPECT_FLOAT_EQ(played->gain, 0.5f);
        // The fade-in belongs to what is heard first, so it survives the cut in both directions,
        // as do its curve and the gain.
        EXPECT_DOUBLE_EQ(played->fadeIn, 1.0);
        EXPECT_EQ(played->fadeInCurve, 2);
        EXPECT_DOUBLE_EQ(played->fadeOut, c.fadeOut);
    }
    Song silent = tests::clipSong();
    // The clip has no audio behind it. That must be refused with a message rather than played as
    // silence.
    silent.tracks[1].audioClips = {tests::audioClip("clip-a", nullptr, 0, rate)};
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { desktop::makeClipPreviewSong(silent, "vox", "clip-a"); }),
              "The preview audio is missing.");
}

// Escape typed in one of the editor's number fields is its Close, as from any other of
// its controls; the field would keep it and do nothing. Typed through the X server into
// the cycle field and into the value box of the timing strength, each being edited.
TEST(GrooveEditor, EscapeInItsNumberFieldsClosesTheEditor)
{
    // Finds the label in which a slider shows its number. The slider gives it no component id to
    // look for, so it is searched for by type among the children.
    const auto valueBox = [](juce::Slider& slider) -> juce::Component& {
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*>(child))
                return *box;
        throw std::runtime_error("the slider shows no value box");
    };
    struct Field {
        const char* name;
        std::function<juce::Component&(GrooveDesk&)> find;
    };
    const Field fields[] = {
        {"Cycle beats", [](GrooveDesk& d) -> juce::Component& { return d.control<juce::TextEditor>("groove.cycle"); }},
        {"Timing strength",
         [&](GrooveDesk& d) -> juce::Component& { return valueBox(d.control<juce::Slider>("groove.timing")); }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        // Escape closes the editor, so each field gets a workspace and window of its own.
        GrooveDesk desk;
        tests::XServerInput x;
        ASSERT_TRUE(x.ready()) << "the display has no XTEST extension";
        // Focus listeners, the editor's among them, hear of a focus change together, on a
        // later turn of the loop.
        struct FocusHeard final : juce::FocusChangeListener {
            FocusHeard() { juce::Desktop::getInstance().addFocusChangeListener(this); }
            ~FocusHeard() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }
            void globalFocusChanged(juce::Component* focused) override { last = focused; }
            juce::Component::SafePointer<juce::Component> last;
        } heard;
        desk.openPattern({note(10, 60), note(250, 62), note(470, 64)});
        desk.open(3);
        desktop::WorkflowWindow* window = desk.ws().workflowEditorWindow();
        // Keys sent through the X server go to the window that has the focus, so the test waits
        // until that is the editor's.
        ASSERT_TRUE(tests::pumpUntil([&] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }));
        // The editor opens with the focus in its first field and scrolls to it as it
        // hears so; the view is moved to the field under test after that.
        ASSERT_TRUE(tests::pumpUntil([&] { return heard.last == window || window->isParentOf(heard.last); }));
        juce::Component& target = field.find(desk);
        auto* view = target.findParentComponentOfClass<juce::Viewport>();
        ASSERT_NE(view, nullptr);
        // The same scrolling as in press(), done here because the click comes from the X server
        // instead of that helper.
        view->setViewPosition(
            0, std::max(0, view->getViewedComponent()->getLocalArea(&target, target.getLocalBounds()).getY() - 4));
        const auto steps = desk.ws().session().undoCount();

        // Forgets the focus heard while opening, so the wait below is met only by a change heard
        // after this line.
        heard.last = nullptr;
        x.click(target);
        // The cycle field takes the focus itself, while the label of the value box opens a text
        // editor as its child; either counts. Escape must wait for this, or it would be typed into
        // some other control and the test would pass without trying the field.
        ASSERT_TRUE(tests::pumpUntil([&] {
            auto* focused = dynamic_cast<juce::TextEditor*>(heard.last.getComponent());
            return focused != nullptr && (focused == &target || target.isParentOf(focused))
                && focused->hasKeyboardFocus(false);
        }));
        x.tap(tests::xkeys::escape);
        // The window counts as closed when it is hidden, even if it has not been deleted yet.
        EXPECT_TRUE(tests::pumpUntil([&] {
            auto* open = desk.ws().workflowEditorWindow();
            return open == nullptr || !open->isVisible();
        }));
        // Closing by Escape discards the draft and must not apply it on the way out.
        EXPECT_EQ(desk.ws().session().undoCount(), steps);
    }
}

} // namespace
} // namespace velmora
