/*
 * Drives the timeline's clip commands (select, copy, cut, paste, delete, undo) through a whole
 * workspace, then checks the song, the selection, the clipboard, the undo count and the status
 * line. The shared fixture opens a small song with two clips on each of three tracks, and the
 * tests act on it with key presses or direct calls. Clip edits run as jobs on another thread and
 * finish through the message queue, so a test starts the command, lets the queue run until the job
 * has settled, and then reads the outcome. Selection changes, copies and undo take effect at once
 * and are checked without that wait. The last test builds its own song, because it needs audio
 * that follows the tempo.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/setup_skip.h"

namespace velmora::desktop {
namespace {

using Ids = std::vector<std::string>;

// An isolated workspace on the desktop with the clip song open: keys (MIDI, k1 at 0
// and k2 at 7,680), vox (audio, v1 at 0 and v2 at 3,840) and bass (MIDI, b1 at 3,840
// and b2 at 11,520).
struct ClipWorkspace : tests::DesktopWorkspace {
    // The steps depend on each other: the window is shown before the timeline asks for keyboard
    // focus, as JUCE gives focus only to a component that is showing, and the engine is loaded
    // before a test can move its playhead with seekTick.
    ClipWorkspace()
    {
        // Replaces the query for held keys, so a key that happens to be down on the machine
        // running the tests cannot change what a click or a press does.
        workspace->isKeyDown = [](int) { return false; };
        Song song = tests::clipSong();
        tests::addMidiClip(song, 0, "k1", 0);
        tests::addMidiClip(song, 0, "k2", 7680);
        tests::addAudio(song, 1, "v1", 0);
        tests::addAudio(song, 1, "v2", 3840);
        tests::addMidiClip(song, 2, "b1", 3840, "p2");
        tests::addMidiClip(song, 2, "b2", 11520, "p2");
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        show();
        workspace->arrangementEngine().load(workspace->currentSong(), false, 44100.0);
        workspace->timelineView().grabKeyboardFocus();
    }
    const Song& song() { return workspace->currentSong(); }
    std::size_t undoSteps() { return workspace->session().undoCount(); }
    bool press(int code, juce::ModifierKeys mods = {})
    {
        return tests::pressKey(workspace->timelineView(), juce::KeyPress(code, mods, 0));
    }
    // Waits for the job and the completion it posts.
    void settle()
    {
        // A failed ASSERT leaves only this function, not the test that called it. After a timeout
        // the caller therefore still runs its own checks, against a job that has not finished.
        ASSERT_TRUE(tests::pumpUntil([&] { return !workspace->isJobRunning(); }));
        tests::pumpFor(30);
    }
    // The engine's playhead is in seconds, so the tick goes through the current song's tempos.
    // Call it after the song it refers to has been opened.
    void seekTick(std::int64_t tick) { workspace->arrangementEngine().seek(song().secondsAtTick(tick)); }
    // Lists the starts in the order the track stores its clips, without sorting. Comparing two
    // such lists therefore also shows whether an undo put the clips back in their old order.
    std::vector<std::int64_t> audioStarts(int track)
    {
        std::vector<std::int64_t> starts;
        for (const AudioClip& clip : song().tracks[static_cast<std::size_t>(track)].audioClips)
            starts.push_back(clip.startTick);
        return starts;
    }
    // Returns a pointer into the current song, or null when the track has no clip with that id.
    // The edits replace or rearrange the song's clips, so look the clip up again after settle
    // instead of keeping the pointer across a command.
    const AudioClip* audioClip(int track, const std::string& id)
    {
        for (const AudioClip& clip : song().tracks[static_cast<std::size_t>(track)].audioClips)
            if (clip.id == id)
                return &clip;
        return nullptr;
    }
};

const juce::ModifierKeys ctrlKey(juce::ModifierKeys::ctrlModifier);

TEST(ClipCommands, TheSelectionFollowsClicksAndSelectAll)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();

    // References to bass, then keys: keys becomes the selected track, and the groups
    // come in song order.
    ws.setTimelineClipSelection({{"bass", "b1"}, {"keys", "k2"}}, {});
    EXPECT_EQ(ws.selection().selectedTrackIndex, 0);
    // The last reference in the list decides both the selected track and the primary clip. Here
    // that is keys/k2, although bass/b1 was named first.
    EXPECT_EQ(ws.selection().primaryClipId, "k2");
    EXPECT_TRUE(ws.selectionSpansTracks());
    const auto groups = ws.selectedClipsByTrack();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (TrackClipGroup{0, {"k2"}}));
    EXPECT_EQ(groups[1], (TrackClipGroup{2, {"b1"}}));
    // The refusal has two halves: the false result stops the calling command, and the status line
    // tells the user which command does work across tracks.
    EXPECT_FALSE(ws.requireSingleTrackSelection());
    EXPECT_EQ(w.status(),
              juce::String("This edit works on clips within one track. Use Bounce / combine selected clips "
                           "for a selection across tracks."));

    // Clicks: a plain click stands alone; Shift toggles; the last remaining clip is primary.
    struct Step {
        int track;
        const char* clip;
        bool additive;
        int selectedTrack;
        Ids selected;
        const char* primary;
    };
    // The rows form one sequence, each starting from the selection the row before it left.
    // Shift-clicking v1 after v2 gives {v1, v2} in song order with v1 primary; clicking v1 again
    // removes it and v2 becomes primary; removing v2 too leaves no primary but keeps track 1
    // selected. An empty clip id stands for a click beside the clips: it clears the selection and
    // still selects the track.
    const Step steps[] = {
        {1, "v2", false, 1, {"v2"}, "v2"}, {1, "v1", true, 1, {"v1", "v2"}, "v1"}, {1, "v1", true, 1, {"v2"}, "v2"},
        {1, "v2", true, 1, {}, ""},        {0, "k1", false, 0, {"k1"}, "k1"},      {0, "", false, 0, {}, ""},
    };
    for (const Step& s : steps) {
        ws.selectTimelineClip(s.track, s.clip, s.additive);
        EXPECT_EQ(ws.selection().selectedTrackIndex, s.selectedTrack) << s.clip;
        EXPECT_EQ(ws.selectedClipsInOrder(), s.selected) << s.clip;
        EXPECT_EQ(ws.selection().primaryClipId, s.primary) << s.clip;
    }

    // Select all: the last clip of the last track with clips is primary.
    ws.clipCommands.selectAllClipsInArrangement();
    EXPECT_EQ(ws.selection().selectedTrackIndex, 2);
    EXPECT_EQ(ws.selection().primaryClipId, "b2");
    EXPECT_EQ(ws.selectedTimelineClipRefs().size(), 6u);

    // Select all on the track drops the cross-track list.
    ws.selectTrack(1);
    // Selecting a track empties the list of references by itself. The select-all that follows
    // fills the selection of that one track, which is why the selection no longer spans tracks.
    EXPECT_TRUE(ws.selectedTimelineClipRefs().empty());
    ws.selectAllClipsOnTrack();
    EXPECT_EQ(ws.selectedClipsInOrder(), (Ids{"v1", "v2"}));
    EXPECT_FALSE(ws.selectionSpansTracks());

    // While a job runs, clicks and select-all change nothing.
    const auto before = ws.selection();
    // The held job keeps running until this flag is set. It has to be set before settle, which
    // waits for the job to end and would otherwise run into its timeout.
    const auto released = w.holdJob();
    ws.selectTimelineClip(0, "k1", false);
    ws.selectAllClipsInArrangement();
    ws.selectAllClipsOnTrack();
    EXPECT_EQ(ws.selection().selectedClipIds, before.selectedClipIds);
    EXPECT_EQ(ws.selection().selectedTrackIndex, before.selectedTrackIndex);
    released->store(true);
    w.settle();
}

TEST(ClipCommands, CopyAndPasteThroughTheKeysLandOnTheGrid)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    if (!ws.timelineView().hasKeyboardFocus(false))
        VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
    // The clipboard has to be empty at the start, or the check after Ctrl+C could pass on clips
    // that were already there.
    EXPECT_FALSE(ws.hasClipboardClips());
    ws.selectTimelineClip(1, "v2", false);
    ASSERT_TRUE(w.press('c', ctrlKey));
    EXPECT_EQ(w.status(), juce::String("1 clip(s) copied. Select a matching track and paste at the playhead."));
    EXPECT_TRUE(ws.hasClipboardClips());

    struct Case {
        std::int64_t playhead;
        std::int64_t pasted;
    };
    // Pastes snap to the nearest grid line, here 240 ticks apart. Tick 1,000 is 40 past 960 and
    // goes back to it; tick 1,080 lies exactly halfway between 960 and 1,200 and goes up.
    for (const Case c : {Case{1000, 960}, Case{1080, 1200}}) {
        const std::size_t steps = w.undoSteps();
        w.seekTick(c.playhead);
        ASSERT_TRUE(w.press('v', ctrlKey));
        w.settle();
        EXPECT_EQ(w.undoSteps(), steps + 1);
        EXPECT_EQ(w.status(), juce::String("Ready"));
        ASSERT_EQ(ws.selectedClipsInOrder().size(), 1u);
        const std::string id = ws.selection().primaryClipId;
        // rfind with position 0 tests for a prefix: it can match only at the start of the id, and
        // then returns 0. The pasted clip thus has an id of its own instead of repeating v2.
        EXPECT_EQ(id.rfind("paste-", 0), 0u);
        ASSERT_NE(w.audioClip(1, id), nullptr);
        EXPECT_EQ(w.audioClip(1, id)->startTick, c.pasted);
    }
    // Both pastes end inside the song, so its length has to stay as it was. Growth is the subject
    // of the next test.
    EXPECT_EQ(w.song().barCount(), 8);

    // Cut, Delete: one undo step each, which Ctrl+Z takes back.
    const auto withPastes = w.audioStarts(1);
    struct Edit {
        const char* what;
        int key;
        juce::ModifierKeys mods;
    };
    // Both edits start from the same four clips, v1, v2 and the two pastes, because the undo at
    // the end of each round restores them. The cut comes first on purpose for the paste below:
    // that paste then also shows that Delete leaves the clipboard alone.
    for (const Edit e : {Edit{"cut", 'x', ctrlKey}, Edit{"delete", juce::KeyPress::deleteKey, {}}}) {
        ws.selectTimelineClip(1, "v1", false);
        // The plain click before this one resets the selection to v1 alone, so the additive click
        // always adds v2 and never toggles it off, whatever the previous round left selected.
        ws.selectTimelineClip(1, "v2", true);
        const std::size_t steps = w.undoSteps();
        ASSERT_TRUE(w.press(e.key, e.mods)) << e.what;
        w.settle();
        EXPECT_EQ(w.undoSteps(), steps + 1) << e.what;
        EXPECT_EQ(w.audioStarts(1).size(), withPastes.size() - 2) << e.what;
        EXPECT_TRUE(ws.selectedClipsInOrder().empty()) << e.what;
        EXPECT_TRUE(ws.selection().primaryClipId.empty()) << e.what;
        // There is no settle after Ctrl+Z: undo swaps the song in directly instead of starting a
        // job, so the starts can be compared on the next line.
        ASSERT_TRUE(w.press('z', ctrlKey)) << e.what;
        EXPECT_EQ(w.audioStarts(1), withPastes) << e.what;
    }
    // The cut's clipboard outlives its undo: pasting gives both clips back.
    w.seekTick(11520);
    ASSERT_TRUE(w.press('v', ctrlKey));
    w.settle();
    const Ids pasted = ws.selectedClipsInOrder();
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(w.audioClip(1, pasted[0])->startTick, 11520);
    // The earliest clip of the clipboard lands on the playhead and the others keep their distance
    // to it: v1 and v2 were 3,840 ticks apart and still are.
    EXPECT_EQ(w.audioClip(1, pasted[1])->startTick, 11520 + 3840);
}

TEST(ClipCommands, APastePastTheEndGrowsTheSongAndSurvivesSaveAndReopen)
{
    // createTempFile only picks an unused name, so the folder has to be created separately. The
    // inner block below ends both workspaces before the folder is deleted.
    const juce::File folder = juce::File::createTempFile("velmora-clip-paste");
    folder.createDirectory();
    {
        ClipWorkspace w;
        Workspace& ws = w.ws();
        ws.selectTimelineClip(1, "v1", false);
        ws.clipCommands.copySelectedClips(false);
        w.seekTick(29760); // half a bar before the end of bar 8
        const std::size_t steps = w.undoSteps();
        ws.clipCommands.pasteClipsAtPlayhead();
        w.settle();
        EXPECT_EQ(w.status(), juce::String("The song grew to 9 bars to fit. Undo restores its length."));
        EXPECT_EQ(w.song().barCount(), 9);
        // The paste and the added bar are one undo step. Undo therefore gives back 8 bars together
        // with the old clips, and redo brings back 9.
        EXPECT_EQ(w.undoSteps(), steps + 1);
        const std::string pastedId = ws.selection().primaryClipId;

        ws.applyHistory(false);
        EXPECT_EQ(w.song().barCount(), 8);
        ws.applyHistory(true);
        EXPECT_EQ(w.song().barCount(), 9);

        // Stands in for the answer to the save dialog. The name has no extension; the save adds
        // it, and the project is then opened as Grown.vlmp.
        ws.syntheticFileChoice = folder.getChildFile("Grown");
        ws.save(true, {});
        // Waits for both conditions, since the project must be marked as saved and the job must
        // have ended before a second workspace may read the file.
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws.session().hasUnsavedChanges() && !ws.isJobRunning(); }));

        ClipWorkspace again;
        again.ws().openProject(folder.getChildFile("Grown.vlmp"));
        again.settle();
        EXPECT_EQ(again.song().barCount(), 9);
        // The id was taken from the first workspace before the save. Finding it here shows that a
        // pasted clip keeps its identity in the project file, not just its position.
        const AudioClip* reopened = again.audioClip(1, pastedId);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->startTick, 29760);
    }
    folder.deleteRecursively();
}

// An added clip's sentence is shown again after the refreshes the edit posts, unless
// a prompt opened meanwhile: the status line is then the prompt's.
TEST(ClipCommands, AnAddedClipsSentenceReturnsUnlessAPromptIsOpen)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    struct Case {
        const char* what;
        std::int64_t tick; // empty lane space on keys
        bool promptOpen;
        bool shownAgain;
    };
    // Both rows run in one workspace, so each uses its own free spot on the lane: the clip added
    // at 4,000 is still there when the second row adds one at 12,000.
    const Case cases[] = {
        {"no prompt", 4000, false, true},
        {"a file chooser open", 12000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the clip is added, so the flag is already in place when the repeated sentence
        // comes up in the message queue.
        ws.markFileChooserOpen(c.promptOpen);
        ASSERT_TRUE(ws.addEmptyMidiClip("keys", c.tick, 0));
        const juce::String added = w.status();
        EXPECT_TRUE(added.startsWith("Added an empty ")) << added;
        ws.showStatus("Another sentence"); // what a refresh or the prompt writes meanwhile
        bool later = false;
        // Messages run in the order they were posted, and the edit has already posted its repeat.
        // Once this later call has run, the repeat has had its turn, so the check needs no guessed
        // delay. The flag is captured by reference, which is why the pump waits for it inside the
        // same scope.
        juce::MessageManager::callAsync([&later] { later = true; }); // runs after the repeat
        ASSERT_TRUE(tests::pumpUntil([&] { return later; }));
        EXPECT_EQ(w.status(), c.shownAgain ? added : juce::String("Another sentence"));
        ws.markFileChooserOpen(false);
    }
}

TEST(ClipCommands, FailedCommandsLeaveTheProjectAndClipboardAlone)
{
    // One refused command. prepare sets up the workspace and its clipboard, command is the call
    // that must fail, and status is the sentence the user should see.
    struct Case {
        const char* what;
        std::function<void(ClipWorkspace&)> prepare; // ends with a clipboard in place
        std::function<void(Workspace&)> command;
        const char* status;
    };
    const Case cases[] = {
        {"an audio clipboard on a MIDI track",
         [](ClipWorkspace& w) {
             w.ws().selectTimelineClip(1, "v1", false);
             w.ws().clipCommands.copySelectedClips(false);
             w.ws().selectTrack(0);
         },
         [](Workspace& ws) { ws.clipCommands.pasteClipsAtPlayhead(); }, "Select an audio track to paste these clips."},
        {"a source track deleted since the copy",
         [](ClipWorkspace& w) {
             w.ws().selectAllClipsInArrangement();
             w.ws().clipCommands.copySelectedClips(false);
             // Index 2 is bass, one of the three tracks the clipboard was copied from. One missing
             // source track is enough to refuse the whole paste; the clips of keys and vox are not
             // pasted on their own.
             w.ws().edit([](Song& song) { song.tracks.erase(song.tracks.begin() + 2); });
         },
         [](Workspace& ws) { ws.clipCommands.pasteClipsAtPlayhead(); },
         "A track these clips came from was deleted. Paste them one track at a time instead."},
        {"a locked clip in a cut",
         [](ClipWorkspace& w) {
             // Index 1 is v2. The lock comes first, then k1 is copied so that there is an older
             // clipboard to protect, and then v1 and v2 are selected together. One locked clip
             // refuses the cut as a whole, so the unlocked v1 has to stay as well.
             w.ws().edit([](Song& song) { song.tracks[1].audioClips[1].locked = true; });
             w.ws().selectTimelineClip(0, "k1", false);
             w.ws().clipCommands.copySelectedClips(false);
             w.ws().selectTimelineClip(1, "v1", false);
             w.ws().selectTimelineClip(1, "v2", true);
         },
         [](Workspace& ws) { ws.clipCommands.copySelectedClips(true); },
         "Unlock the audio track and clip before editing."},
    };
    for (const Case& c : cases) {
        ClipWorkspace w;
        c.prepare(w);
        // Copied by value, because song() returns a reference to the live song and would compare
        // equal to itself. The copy and the step count come after prepare, whose own edits are not
        // part of the check.
        const Song before = w.song();
        const std::size_t steps = w.undoSteps();
        // The two clipboards are compared as pointers, so replacing one with an equal copy would
        // also fail the check.
        const auto single = w.ws().clipClipboard();
        const auto multi = w.ws().multiTrackClipboard();
        ASSERT_TRUE(w.ws().hasClipboardClips()) << c.what;
        c.command(w.ws());
        w.settle();
        EXPECT_EQ(w.status(), juce::String(c.status)) << c.what;
        EXPECT_EQ(w.song(), before) << c.what;
        EXPECT_EQ(w.undoSteps(), steps) << c.what;
        EXPECT_EQ(w.ws().clipClipboard(), single) << c.what;
        EXPECT_EQ(w.ws().multiTrackClipboard(), multi) << c.what;
    }
}

TEST(ClipCommands, CancellingAClipEditChangesNothing)
{
    // The edit waits until the test lets it finish; the cancel comes either while it
    // runs or after the job's work is over but before its completion.
    struct Case {
        const char* what;
        bool afterWork;
        const char* status;
    };
    for (const Case c : {Case{"during the work", false, "Operation cancelled."},
                         Case{"after the work", true, "Clip edit cancelled. The project was not changed."}}) {
        ClipWorkspace w;
        Workspace& ws = w.ws();
        ws.selectTimelineClip(1, "v1", false);
        ws.clipCommands.copySelectedClips(false);
        const auto previous = ws.clipClipboard();
        const Song before = w.song();
        // The flags are shared with the edit and captured by value, so the job's thread holds its
        // own reference and never depends on this loop's variables.
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // Passes a new, empty clipboard for the edit to install on success. A cancelled edit must
        // drop it, which the comparison with the previous clipboard shows at the end.
        ws.runClipEdit("Cutting clips",
                       [release, finished](Song& song) {
                           while (!release->load())
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           // Works on the job's copy of the song. The cleared track reaches the
                           // project only through the commit, which the cancel has to prevent.
                           song.tracks[1].audioClips.clear();
                           finished->store(true);
                           return Ids{};
                       },
                       std::make_shared<const ClipClipboard>(), nullptr, {});
        ASSERT_TRUE(ws.isJobRunning()) << c.what;
        // The cancel is requested while the edit still waits for release, so it is certain to
        // arrive before the work ends.
        if (!c.afterWork)
            ws.requestCancel();
        release->store(true);
        if (c.afterWork) {
            // This loop and the sleep after it deliberately do not pump messages. The completion
            // needs the message thread, which is this one, so the job can finish its work while
            // its completion stays queued. The cancel then falls exactly between the two.
            while (!finished->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the serialisation check
            ws.requestCancel();
        }
        w.settle();
        EXPECT_EQ(w.status(), juce::String(c.status)) << c.what;
        EXPECT_EQ(w.song(), before) << c.what;
        EXPECT_EQ(ws.clipClipboard(), previous) << c.what;
    }
}

TEST(ClipCommands, MidiPastesLinkInTheSameSessionAndRecreateAfterAnother)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    ws.selectTimelineClip(0, "k1", false);
    ws.clipCommands.copySelectedClips(false);
    const std::size_t patterns = w.song().patterns.size();
    w.seekTick(15360);
    ws.clipCommands.pasteClipsAtPlayhead();
    w.settle();
    // Within one session the pasted clip points to the same pattern as its source, so the song
    // gains a clip but no pattern, and editing the notes affects both.
    EXPECT_EQ(w.song().patterns.size(), patterns);
    const std::string linked = ws.selection().primaryClipId;
    ASSERT_FALSE(linked.empty());
    EXPECT_EQ(w.song().findMidiClip({"keys", linked})->patternId, "p1");

    // Another document (as File > New opens one): the paste recreates its pattern.
    Song other = tests::clipSong();
    tests::addMidiClip(other, 0, "k1", 0);
    ws.session().open(std::move(other), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    ws.updateEngine();
    // A clipboard from a single track goes to the selected track, provided its type fits. The clip
    // copied from keys is therefore looked up on bass below.
    ws.selectTrack(2);
    ASSERT_TRUE(ws.hasClipboardClips());
    ws.clipCommands.pasteClipsAtPlayhead();
    w.settle();
    EXPECT_EQ(w.song().patterns.size(), 2u);
    const std::string recreated = ws.selection().primaryClipId;
    ASSERT_FALSE(recreated.empty());
    const MidiClip* clip = w.song().findMidiClip({"bass", recreated});
    ASSERT_NE(clip, nullptr);
    // An equal id in another document says nothing about its notes, so the paste may not link to a
    // p1 it finds there. It brings its own pattern under a new id, with the two notes from the
    // clipboard.
    EXPECT_NE(clip->patternId, "p1");
    EXPECT_EQ(w.song().findPattern(clip->patternId)->notes.size(), 2u);
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(ClipCommands, PluginEditorsGateTheEditAndAFailedEngineUpdateKeepsIt)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    ws.selectTimelineClip(1, "v1", false);
    ws.clipCommands.copySelectedClips(false);
    w.seekTick(7680);

    // An editor that cannot write its change: no job, nothing changes.
    ws.pluginEdits.commit = [] { return false; };
    const std::size_t steps = w.undoSteps();
    ws.clipCommands.pasteClipsAtPlayhead();
    EXPECT_FALSE(ws.isJobRunning());
    EXPECT_EQ(w.status(), juce::String("Apply or close the plug-in editor before editing clips."));
    EXPECT_EQ(w.undoSteps(), steps);

    // It can at the start but not when the engine takes the committed song: the paste
    // stands, its clip is selected, and the warning says playback lags behind.
    int calls = 0;
    // True on the first call and false from the second on. The first call lets the paste start;
    // the next one comes after the commit, when the engine is to take the new song, so the failure
    // can no longer undo the edit.
    ws.pluginEdits.commit = [&calls] { return ++calls == 1; };
    ws.clipCommands.pasteClipsAtPlayhead();
    w.settle();
    EXPECT_EQ(w.undoSteps(), steps + 1);
    EXPECT_TRUE(w.status().startsWith("The clip edit was applied, but playback could not refresh. A plug-in change"))
        << w.status();
    ASSERT_FALSE(ws.selection().primaryClipId.empty());
    EXPECT_EQ(w.audioClip(1, ws.selection().primaryClipId)->startTick, 7680);
    // The previous hook refers to the local counter, which is destroyed before the workspace.
    // Replacing it keeps the workspace from calling a hook whose counter is gone.
    ws.pluginEdits.commit = [] { return true; };
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(ClipCommands, AMultiTrackCopyPastesBackOntoItsTracks)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    ws.selectTimelineClip(0, "k1", false);
    ws.clipCommands.copySelectedClips(false);
    // The single-track clipboard is filled first, so that the null check after the next copy
    // proves something: at most one of the two kinds holds clips, and the newer copy clears the
    // other.
    ASSERT_NE(ws.clipClipboard(), nullptr);

    ws.clipCommands.selectAllClipsInArrangement();
    ws.clipCommands.copySelectedClips(false);
    EXPECT_EQ(w.status(),
              juce::String("6 clips on 3 tracks copied. Paste puts them back on the same tracks at the playhead."));
    EXPECT_EQ(ws.clipClipboard(), nullptr);
    ASSERT_NE(ws.multiTrackClipboard(), nullptr);
    EXPECT_TRUE(ws.hasClipboardClips());

    // Back onto the same tracks, one undo step, every pasted clip selected.
    const std::size_t steps = w.undoSteps();
    w.seekTick(15360);
    // Selects vox to show that the selected track has no say here: each group of a multi-track
    // clipboard goes back to its own track.
    ws.selectTrack(1);
    ws.clipCommands.pasteClipsAtPlayhead();
    w.settle();
    EXPECT_EQ(w.undoSteps(), steps + 1);
    const auto pasted = ws.selectedTimelineClipRefs();
    ASSERT_EQ(pasted.size(), 6u);
    EXPECT_TRUE(ws.selectionSpansTracks());
    EXPECT_EQ(ws.selection().selectedTrackIndex, 0);
    EXPECT_EQ(w.song().findMidiClip({"keys", ws.selection().primaryClipId})->startTick, 15360);
    const std::vector<std::size_t> counts{w.song().tracks[0].midiClips.size(), w.song().tracks[1].audioClips.size(),
                                          w.song().tracks[2].midiClips.size()};
    EXPECT_EQ(counts, (std::vector<std::size_t>{4, 4, 4}));
    // The references come in song order, two for each track, so entries 2 and 3 are the copies of
    // v1 and v2. All tracks share one offset, measured from the earliest clip at tick 0, which
    // keeps them aligned.
    EXPECT_EQ(w.audioClip(1, pasted[2].clipId)->startTick, 15360);
    EXPECT_EQ(w.audioClip(1, pasted[3].clipId)->startTick, 15360 + 3840);

    // A cut across tracks: one step, and its clipboard only once committed.
    ws.clipCommands.selectAllClipsInArrangement();
    ws.clipCommands.copySelectedClips(true);
    w.settle();
    EXPECT_EQ(w.undoSteps(), steps + 2);
    for (const Track& track : w.song().tracks)
        EXPECT_TRUE(track.midiClips.empty() && track.audioClips.empty()) << track.id;
    ASSERT_NE(ws.multiTrackClipboard(), nullptr);
    // Each track held two original and two pasted clips, so the cut takes 3 x 4 = 12. One undo
    // brings back all of them, as the four clips on vox show.
    EXPECT_EQ(clipCount(*ws.multiTrackClipboard()), 12u);
    ws.applyHistory(false);
    EXPECT_EQ(w.song().tracks[1].audioClips.size(), 4u);
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// A clip edit that slows the song to 90 BPM leaves a tempo-following clip stale: the
// transaction renders it before the commit, or stops with nothing changed when the
// job is cancelled while it renders.
TEST(ClipCommands, StaleTempoFollowingAudioRendersBeforeTheCommit)
{
    for (const bool cancel : {false, true}) {
        tests::DesktopWorkspace w;
        Workspace& ws = w.ws();
        Song song = tests::audioSong(8);
        song.tempos = {TempoPoint{.tick = 0, .bpm = 120.0}};
        AudioClip clip = tests::audioClip("clip-a", tests::rampAsset("audio-ramp", 96000), 0, 96000);
        clip.tempoFollow = tests::followState(clip.asset, 3840);
        song.tracks[1].audioClips.push_back(clip);
        // Brings the clip up to date at 120 BPM before the song is opened. Only the tempo change
        // in the edit then makes it stale.
        refreshTempoAudioClips(song, {});
        ws.session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        ws.refresh();
        ws.selectTrack(1);
        const Song before = ws.currentSong();

        ws.runClipEdit("Slowing down",
                       [&ws, cancel](Song& copy) {
                           copy.tempos = {TempoPoint{.tick = 0, .bpm = 90.0}};
                           if (cancel)
                               ws.requestCancel(); // seen by the render's own cancel checks
                           return Ids{"clip-a"};
                       },
                       nullptr, nullptr, {});
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
        tests::pumpFor(30);
        if (cancel) {
            EXPECT_EQ(w.status(), juce::String("Operation cancelled."));
            EXPECT_EQ(ws.currentSong(), before);
        } else {
            // The clip lasts 96,000 frames at 120 BPM. At 90 BPM the same musical length takes
            // 120/90 as long: 96,000 x 4/3 = 128,000 frames.
            EXPECT_EQ(ws.currentSong().tracks[1].audioClips[0].frameCount, 128000u); // 8/3 s at 48 kHz
            EXPECT_EQ(ws.selection().primaryClipId, "clip-a");
        }
    }
}

} // namespace
} // namespace velmora::desktop
