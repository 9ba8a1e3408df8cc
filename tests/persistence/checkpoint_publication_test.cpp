/*
 * Checks how a checkpoint enters the history folder: it is prepared in a private folder there, its
 * retention marker is made visible, and then the checkpoint gets its final name. An observer is
 * called at numbered stages along the way, and tests use it to interfere at stage 2, between
 * marker and checkpoint. A fault probe makes single file steps fail. After each attempt the
 * folder's direct entries, hidden ones included, are compared, so leftover private folders or
 * markers show up. Observer and probe are separate hooks, and the probe must be cleared by hand.
 */
#include "persistence/recovery/checkpoint_publication.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::refusalOf;
using tests::writeTextFile;
namespace fs = std::filesystem;

// Adapts the package writer to the function type checkpointWrittenSong takes. That function
// receives a song and a writer, whereas checkpointProjectCopy starts from a project already on
// disk.
const ProjectWriterFunction packageWriter = [](const Song& song, const fs::path& path) {
    writeProjectPackage(song, path);
};

// One empty history folder with a stage observer. The order of the members matters: folder is
// computed from scratch, so scratch has to be declared first, and it is also destroyed last.
struct History {
    tests::ScratchFolder scratch;
    fs::path folder = scratch / "Project History";
    tests::StageObserver stages; // owners released here go at once, as on the worker

    History() { fs::create_directory(folder); }

    // Names of the direct entries only, without looking inside packages. Markers and private
    // folders are included, since their leading dot does not hide them from the iterator.
    std::set<std::string> visible() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST(CheckpointPublication, PublishesACheckpointWithItsMarkerAndLeavesNoPrivateFolder)
{
    History history;
    auto& stages = history.stages;
    // Collects the stages in the order they are reported. This path reports 0, 1, 2 and 4, but no
    // 3.
    std::vector<int> seen;
    stages.observer = [&seen](int stage) { seen.push_back(stage); };

    const auto song = tests::persistenceSong(1, "First");
    EXPECT_TRUE(checkpointWrittenSong(*song, history.folder / "a-project.vlmp", packageWriter));
    EXPECT_EQ(history.visible(), (std::set<std::string>{"a-project.vlmp", ".velmora-history-a-project.vlmp.meta"}));
    // The marker sits beside the checkpoint but is not itself listed as history.
    EXPECT_EQ(tests::managedNames(history.folder), std::vector<std::string>{"a-project.vlmp"});
    EXPECT_EQ(tests::songTitle(history.folder / "a-project.vlmp"), "First");
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4}));

    // The same song again is equivalent: nothing is published, nothing is left.
    EXPECT_FALSE(checkpointWrittenSong(*song, history.folder / "b-project.vlmp", packageWriter));
    EXPECT_EQ(history.visible(), (std::set<std::string>{"a-project.vlmp", ".velmora-history-a-project.vlmp.meta"}));

    // A copy of an existing project goes the same way.
    const auto source = history.scratch / "Recovery.vlmp";
    // Lies outside the history folder, so the source never counts among its entries.
    tests::writeSongPackage(source, "Second");
    EXPECT_TRUE(checkpointProjectCopy(source, history.folder / "c-recovery.vlmp"));
    EXPECT_EQ(tests::managedNames(history.folder).size(), 2u);
    EXPECT_EQ(tests::songTitle(history.folder / "c-recovery.vlmp"), "Second");
}

TEST(CheckpointPublication, AnEquivalentCheckpointNeedsTheSameExtension)
{
    History history;
    const auto source = history.scratch / "Song.vlm";
    tests::writeSongFile(source, "Song");
    EXPECT_TRUE(checkpointProjectCopy(source, history.folder / "a-recovery.vlm"));
    // A package with an equal manifest is a different kind of checkpoint.
    fs::create_directory(history.scratch / ".Song.vlm.windows-state");
    EXPECT_TRUE(checkpointProjectCopy(source, history.folder / "b-recovery.vlmp"));
    // Without the companion the source can be copied as a single file again. It then matches
    // a-recovery.vlm, although a package was published in between, and false means that nothing
    // new was published.
    fs::remove(history.scratch / ".Song.vlm.windows-state");
    EXPECT_FALSE(checkpointProjectCopy(source, history.folder / "c-recovery.vlm"));
    EXPECT_EQ(tests::managedNames(history.folder).size(), 2u);
}

TEST(CheckpointPublication, ATakenNameOrAStrayMarkerIsRefused)
{
    History history;
    const auto song = tests::persistenceSong(1, "Song");
    // A marker without a checkpoint, and below it a checkpoint without a marker: either half alone
    // makes the name unavailable.
    writeTextFile(historyMarkerPath(history.folder / "stray-project.vlmp"), "someone's marker");
    writeTextFile(history.folder / "taken-project.vlmp", "someone's file");
    const auto before = history.visible();
    for (const char* name : {"stray-project.vlmp", "taken-project.vlmp"})
        EXPECT_EQ(refusalOf([&] { checkpointWrittenSong(*song, history.folder / name, packageWriter); }),
                  "A recovery checkpoint with this name already exists.")
            << name;
    // Neither entry was removed or replaced, and the refused attempts left nothing of their own.
    EXPECT_EQ(history.visible(), before);
}

TEST(CheckpointPublication, AStagedCheckpointChangedAfterItWasReadyIsNotPublished)
{
    History history;
    auto& stages = history.stages;
    const auto song = tests::persistenceSong(1, "Song");
    // Stage 2: the marker is visible, the checkpoint still staged.
    stages.observer = [&history](int stage) {
        if (stage != 2)
            return;
        // The private folder's name is not known beforehand, so it is found by its prefix. If none
        // were found, nothing would be changed, the checkpoint would be published and the expected
        // refusal would be missing.
        for (const auto& folder : tests::namesStartingWith(history.folder, ".velmora-recovery-"))
            writeTextFile(history.folder / folder / "a-project.vlmp" / "added.txt", "late");
    };
    EXPECT_EQ(refusalOf([&] { checkpointWrittenSong(*song, history.folder / "a-project.vlmp", packageWriter); }),
              "Prepared checkpoint changed before publication.");
    // Both the marker, already visible at stage 2, and the private folder are withdrawn along with
    // the refused checkpoint.
    EXPECT_TRUE(history.visible().empty());
}

TEST(CheckpointPublication, TheRollbackLeavesAMarkerThatIsNotItsOwn)
{
    History history;
    auto& stages = history.stages;
    const auto song = tests::persistenceSong(1, "Song");
    const auto marker = historyMarkerPath(history.folder / "a-project.vlmp");
    stages.observer = [&](int stage) {
        if (stage != 2)
            return;
        // Removing the marker first makes the text below a new file, not an edit of the one that
        // the publication wrote.
        fs::remove(marker);
        writeTextFile(marker, "replaced by someone else");
        // Makes the very next move, giving the checkpoint its name, fail with an input/output
        // error. That starts the rollback while a foreign marker stands where its own had been.
        detail::setRecoveryFaultProbe([](std::string_view step) { return step == "publish checkpoint" ? EIO : 0; });
    };
    EXPECT_NE(refusalOf<std::system_error>([&] {
                  checkpointWrittenSong(*song, history.folder / "a-project.vlmp", packageWriter);
              }).find("Publish recovery without replacement"),
              std::string::npos);
    // Needed because the observer set the probe during the publication, and it outlives that call.
    detail::setRecoveryFaultProbe({});
    EXPECT_EQ(tests::readTextFile(marker), "replaced by someone else");
}

TEST(CheckpointPublication, AnObserverFailingAfterTheMarkerLeavesOnlyAnIgnoredMarker)
{
    History history;
    auto& stages = history.stages;
    stages.observer = [](int stage) {
        // An exception from the observer itself, unlike the failures above, does not take the
        // marker back. The private folder still goes, and a marker without its checkpoint is not
        // listed as history.
        if (stage == 2)
            throw std::runtime_error("observer stopped");
    };
    const auto song = tests::persistenceSong(1, "Song");
    EXPECT_EQ(refusalOf([&] { checkpointWrittenSong(*song, history.folder / "a-project.vlmp", packageWriter); }),
              "observer stopped");
    EXPECT_EQ(history.visible(), std::set<std::string>{".velmora-history-a-project.vlmp.meta"});
    EXPECT_TRUE(listManagedHistory(history.folder).empty());
}

// A failing write, flush or rename at each step: the history published before
// stays exactly as it was, and the step's sentence is reported.
TEST(CheckpointPublication, AFailureAtAnyFileStepLeavesTheEarlierHistoryIntact)
{
    struct Case {
        // Must equal the name the publication gives the step. With a misspelt name the probe would
        // return 0 throughout, the checkpoint would be published and the message check would fail.
        const char* step;
        const char* message; // the start of the reported sentence
    };
    // Writing and flushing the marker share one sentence, and so do the two renames, which is why
    // the checks below add the step's name to their output.
    const Case cases[] = {
        {"copy file", "filesystem error: copy_file"},
        {"write marker", "Could not finish preparing the automatic checkpoint retention marker."},
        {"flush marker", "Could not finish preparing the automatic checkpoint retention marker."},
        {"publish marker", "Publish recovery without replacement"},
        {"publish checkpoint", "Publish recovery without replacement"},
    };
    for (const auto& c : cases) {
        History history;
        const auto source = history.scratch / "Recovery.vlmp";
        tests::writeSongPackage(source, "Earlier");
        // Asserted, not just expected, because the comparisons below mean nothing without an
        // earlier checkpoint to protect.
        ASSERT_TRUE(checkpointProjectCopy(source, history.folder / "a-recovery.vlmp"));
        const auto before = history.visible();
        const auto marker = tests::readTextFile(historyMarkerPath(history.folder / "a-recovery.vlmp"));

        // The new title keeps the second copy from being equivalent to the first. With "Earlier"
        // again, it would return false before reaching the later steps, and no failure would
        // occur.
        tests::writeSongPackage(source, "Later");
        detail::setRecoveryFaultProbe([&c](std::string_view step) { return step == c.step ? EIO : 0; });
        const auto message = refusalOf([&] { checkpointProjectCopy(source, history.folder / "b-recovery.vlmp"); });
        detail::setRecoveryFaultProbe({});

        // True only if the message begins with the expected text; what follows may vary with the
        // path and the system.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.step << ": " << message;
        // The folder holds exactly the first checkpoint and its marker, so the failed attempt left
        // no private folder, no marker and no b-recovery.vlmp.
        EXPECT_EQ(history.visible(), before) << c.step;
        EXPECT_EQ(tests::managedNames(history.folder), std::vector<std::string>{"a-recovery.vlmp"}) << c.step;
        // Equal names alone would not reveal a rewritten file, so the marker's text and the song's
        // title are compared as well.
        EXPECT_EQ(tests::readTextFile(historyMarkerPath(history.folder / "a-recovery.vlmp")), marker) << c.step;
        EXPECT_EQ(tests::songTitle(history.folder / "a-recovery.vlmp"), "Earlier") << c.step;
    }
}

} // namespace
} // namespace velmora
