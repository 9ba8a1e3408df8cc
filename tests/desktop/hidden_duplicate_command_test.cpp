/*
 * Runs the command that removes empty clips stacked under another clip, in a workspace opened on a
 * small song built for it. The tests share that song, in which three empty clips give two
 * removable ones. They read the outcome from the status line, the undo count, the selection and
 * the song itself. One test also saves the song to disk and opens it again, to show that opening
 * only reports the hidden clips.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

using Ids = std::vector<std::string>;

// The pattern gets a length but no notes, and the clip goes in at 0 like n1, so clips on one track
// stack. The pattern id comes from the clip id, so e1 plays "empty-e1" and a test can look for
// either one afterwards.
void addEmptyClip(Song& song, int track, const std::string& id)
{
    MidiPattern pattern;
    pattern.id = "empty-" + id;
    pattern.lengthTicks = 3840;
    song.patterns.push_back(pattern);
    tests::addMidiClip(song, track, id, 0, pattern.id);
}

// keys: n1 with notes and the empty e1 under it; bass: the empty f1 and f2.
Song hiddenSong()
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "n1", 0);
    addEmptyClip(song, 0, "e1");
    addEmptyClip(song, 2, "f1");
    // Nothing else covers this pair, so one of the two stays as the visible clip. Together with e1
    // that makes two removable clips, not three.
    addEmptyClip(song, 2, "f2");
    return song;
}

struct RepairWorkspace : tests::DesktopWorkspace {
    explicit RepairWorkspace(Song song)
    {
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        show();
    }
    const Song& song() { return workspace->currentSong(); }
};

TEST(HiddenDuplicateCommand, RemovesWhatItCanInOneStepAndSaysWhatStayed)
{
    struct Case {
        const char* what;
        std::function<void(Song&)> change;
        bool listed; // what the Edit menu's enablement reads
        // However many clips go, the command adds a single undo step, and none when it removes
        // nothing.
        std::size_t addedSteps;
        const char* status;
    };
    const Case cases[] = {
        {"two removable", [](Song&) {}, true, 1,
         "Removed 2 hidden duplicate clips stacked under another clip. Nothing that plays changed; Undo puts them "
         "back."},
        {"one removable, one on a locked track", [](Song& s) { s.tracks[2].locked = true; }, true, 1,
         "Removed 1 hidden duplicate clip stacked under another clip. Nothing that plays changed; Undo puts them "
         "back. 1 locked clip was left in place. Unlock to remove."},
        {"only locked ones",
         [](Song& s) {
             // Locked duplicates still count as found, so the command stays enabled although it
             // can remove none of them: one on keys and one on bass give the "2 locked clips" in
             // the status.
             s.tracks[0].locked = true;
             s.tracks[2].locked = true;
         },
         true, 0, "No hidden duplicate clips were removed. 2 locked clips were left in place. Unlock to remove."},
        {"none",
         [](Song& s) {
             s = tests::clipSong();
             tests::addMidiClip(s, 0, "n1", 0);
         },
         false, 0, "No hidden duplicate clips found."},
    };
    for (const Case& c : cases) {
        Song song = hiddenSong();
        c.change(song);
        RepairWorkspace w(song);
        Workspace& ws = w.ws();
        EXPECT_EQ(ws.hasHiddenDuplicateClips(), c.listed) << c.what;
        // A copy is needed here, because song() returns a reference to the workspace's current
        // song.
        const Song before = w.song();
        const std::size_t steps = ws.session().undoCount();
        ws.removeHiddenDuplicates();
        EXPECT_EQ(w.status(), juce::String(c.status)) << c.what;
        EXPECT_EQ(ws.session().undoCount(), steps + c.addedSteps) << c.what;
        // Both rows that add a step leave keys unlocked, so e1 must be gone in each, and its
        // pattern with it.
        if (c.addedSteps > 0) {
            EXPECT_EQ(ws.session().undoLabel(), "Edit MIDI clips") << c.what;
            EXPECT_EQ(w.song().findMidiClip({"keys", "e1"}), nullptr) << c.what;
            EXPECT_EQ(w.song().findPattern("empty-e1"), nullptr) << c.what;
            ws.applyHistory(false);
        }
        // After the undo above this proves that everything came back; in the rows without a step
        // it proves that nothing was touched.
        EXPECT_EQ(w.song(), before) << c.what;
    }
}

TEST(HiddenDuplicateCommand, ASelectionOnARemovedClipEndsOnTheClipThatStays)
{
    RepairWorkspace w(hiddenSong());
    Workspace& ws = w.ws();
    ws.selectTimelineClip(0, "e1", false);
    ws.selectTimelineClip(0, "n1", true);
    ws.removeHiddenDuplicates();
    // Both stacked clips were picked, yet n1 must be listed once and become the primary clip.
    EXPECT_EQ(ws.selectedClipsInOrder(), (Ids{"n1"}));
    EXPECT_EQ(ws.selection().primaryClipId, "n1");
}

TEST(HiddenDuplicateCommand, OpeningAProjectNotesItsHiddenClipsAndChangesNothing)
{
    // createTempFile only picks an unused name, so the folder still has to be created.
    const juce::File folder = juce::File::createTempFile("velmora-hidden-clips");
    folder.createDirectory();
    {
        // The inner block destroys both workspaces before their folder is deleted.
        RepairWorkspace w(hiddenSong());
        w.ws().syntheticFileChoice = folder.getChildFile("Hidden");
        w.ws().save(true, {});
        const juce::File package = folder.getChildFile("Hidden.vlmp");
        // The package existing is not enough; the save job must also have ended before the file is
        // opened again.
        ASSERT_TRUE(tests::pumpUntil([&] { return package.exists() && !w.ws().isJobRunning(); })) << w.status();

        tests::DesktopWorkspace again;
        again.openBlankSong();
        again.show();
        again.ws().openProject(package);
        ASSERT_TRUE(tests::pumpUntil([&] { return !again.ws().isJobRunning(); }));
        // Messages posted as the job ends get time to arrive before the note and the absence of an
        // alert are checked.
        tests::pumpFor(30);
        EXPECT_EQ(again.ws().lastOpenMessage,
                  juce::String("This project has 2 empty clips hidden under another clip. Choose Edit > Remove "
                               "hidden duplicate clips to clean up."));
        EXPECT_EQ(again.status(), again.ws().lastOpenMessage);
        EXPECT_EQ(tests::modalAlert(), nullptr); // no question in a workspace built for a check
        EXPECT_TRUE(again.ws().hasHiddenDuplicateClips());
        EXPECT_EQ(again.ws().session().undoCount(), 0u);
    }
    folder.deleteRecursively();
}

} // namespace
} // namespace velmora::desktop
