#include "persistence/recovery/checkpoint_preparation.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/reconciliation.h"
#include "persistence/recovery/recovery_folders.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace recovery_storage;
using detail::OwnerPointer;
using tests::writeTextFile;
namespace fs = std::filesystem;

// A recording workspace: "Recovery.vlmp" and "Project History" beside it.
struct Workspace {
    tests::ScratchFolder scratch;
    fs::path recovery = scratch / "Recovery.vlmp";
    fs::path history = scratch / "Project History";
    tests::StageObserver stages; // owners released here go at once, as on the worker

    Workspace() { fs::create_directory(history); }

    // Leaves a private folder as a killed writer would: journal and lease file kept, lease free.
    static fs::path abandon(OwnerPointer& owner)
    {
        owner->removeOnRelease = false;
        const auto folder = owner->directory;
        owner.reset();
        return folder;
    }

    // A history checkpoint prepared and marked ready, then interrupted.
    fs::path interruptedCheckpoint(const std::string& name, const std::string& title)
    {
        auto owner = createRecoveryStaging(history, "checkpoint", name, name);
        tests::writeSongPackage(owner->directory / name, title);
        markRecoveryReady(*owner, owner->directory / name, {});
        return abandon(owner);
    }

    bool reconcile(const std::optional<fs::path>& open = std::nullopt)
    {
        return reconcileRecoveryDirectories(recovery, open);
    }

    std::set<std::string> privateFolders() const
    {
        auto names = tests::namesStartingWith(history, ".velmora-recovery-");
        for (const auto& name : tests::namesStartingWith(scratch.path, ".velmora-recovery-"))
            names.insert(name);
        return names;
    }
};

std::set<std::string> treeOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

TEST(Reconciliation, AnInterruptedCheckpointIsPublishedUnderItsNameOrARecoveredOne)
{
    Workspace workspace;
    workspace.interruptedCheckpoint("a-project.vlmp", "Free");
    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"a-project.vlmp"});
    EXPECT_EQ(tests::songTitle(workspace.history / "a-project.vlmp"), "Free");
    EXPECT_TRUE(workspace.privateFolders().empty());

    // The same name is taken now: the payload comes back under a "Recovered-" name.
    const auto folder = workspace.interruptedCheckpoint("a-project.vlmp", "Taken");
    const auto suffix = folder.filename().string().substr(recoveryFolderPrefix.size());
    EXPECT_TRUE(workspace.reconcile());
    const auto recovered = "Recovered-" + suffix + "-project.vlmp";
    EXPECT_EQ(tests::managedNames(workspace.history).size(), 2u);
    EXPECT_EQ(tests::songTitle(workspace.history / recovered), "Taken");
    EXPECT_TRUE(workspace.privateFolders().empty());
    EXPECT_FALSE(workspace.reconcile()); // nothing left to do
}

TEST(Reconciliation, AMarkerLeftWithoutItsCheckpointIsReplacedByTheRepublishedOne)
{
    Workspace workspace;
    auto owner = createRecoveryStaging(workspace.history, "checkpoint", "a-project.vlmp", "a-project.vlmp");
    const auto staged = owner->directory / "a-project.vlmp";
    tests::writeSongPackage(staged, "Song");
    markRecoveryReady(*owner, staged, {});
    // Interrupted between the two renames: the marker is visible, the checkpoint still staged.
    writeRetentionMarker(fingerprintRecoveryTree(staged, true), workspace.history / "a-project.vlmp",
                         historyMarkerPath(workspace.history / "a-project.vlmp"));
    Workspace::abandon(owner);
    EXPECT_TRUE(listManagedHistory(workspace.history).empty());

    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"a-project.vlmp"});
    EXPECT_TRUE(workspace.privateFolders().empty());
}

TEST(Reconciliation, FoldersThatCannotBeJudgedStayUnchanged)
{
    Workspace workspace;
    // Two interrupted writer packages of one payload.
    auto twice = createRecoveryStaging(workspace.history, "checkpoint", "b-project.vlmp", "b-project.vlmp");
    fs::create_directory(twice->directory / ".b-project.vlmp.save-abc123");
    fs::create_directory(twice->directory / ".b-project.vlmp.save-def456");
    const auto twiceFolder = Workspace::abandon(twice);
    const auto twiceTree = treeOf(twiceFolder);

    // A fresh-recovery swap whose "Previous.vlmp" is not the package its journal describes.
    tests::writeSongPackage(workspace.recovery, "Old");
    auto swap = createRecoveryStaging(workspace.scratch.path, "recovery", "Recovery.vlmp", "Recovery.vlmp");
    tests::writeSongPackage(swap->directory / "Recovery.vlmp", "New");
    markRecoveryReady(*swap, swap->directory / "Recovery.vlmp", workspace.recovery);
    tests::writeSongPackage(swap->directory / "Previous.vlmp", "Unknown");
    const auto swapFolder = Workspace::abandon(swap);
    const auto swapTree = treeOf(swapFolder);

    // The open project lies inside a private folder.
    const auto openFolder = workspace.interruptedCheckpoint("c-project.vlmp", "Open");

    EXPECT_FALSE(workspace.reconcile(openFolder / "c-project.vlmp"));
    EXPECT_EQ(treeOf(twiceFolder), twiceTree);
    EXPECT_EQ(treeOf(swapFolder), swapTree);
    EXPECT_EQ(tests::songTitle(workspace.recovery), "Old");
    EXPECT_TRUE(fs::exists(openFolder / "c-project.vlmp"));
    EXPECT_TRUE(listManagedHistory(workspace.history).empty());
}

TEST(Reconciliation, AnInterruptedSwapRestoresTheOldPackageAndKeepsTheNewOneInHistory)
{
    Workspace workspace;
    tests::writeSongPackage(workspace.recovery, "Old");
    auto owner = createRecoveryStaging(workspace.scratch.path, "recovery", "Recovery.vlmp", "Recovery.vlmp");
    const auto staged = owner->directory / "Recovery.vlmp";
    tests::writeSongPackage(staged, "New");
    markRecoveryReady(*owner, staged, workspace.recovery);
    // State B: the old package moved aside, the new one not yet in place.
    fs::rename(workspace.recovery, owner->directory / "Previous.vlmp");
    const auto suffix = Workspace::abandon(owner).filename().string().substr(recoveryFolderPrefix.size());

    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::songTitle(workspace.recovery), "Old");
    EXPECT_EQ(tests::managedNames(workspace.history),
              std::vector<std::string>{"Recovered-" + suffix + "-project.vlmp"});
    EXPECT_EQ(tests::songTitle(workspace.history / ("Recovered-" + suffix + "-project.vlmp")), "New");
    EXPECT_TRUE(workspace.privateFolders().empty());
}

TEST(Reconciliation, AnInterruptedRetirementIsFinished)
{
    Workspace workspace;
    const auto older = workspace.history / "a-project.vlmp";
    const auto newer = workspace.history / "b-project.vlmp";
    tests::writeSongPackage(older, "Older");
    tests::writeSongPackage(newer, "Newer");
    for (const auto& checkpoint : {older, newer})
        writeRetentionMarker(fingerprintRecoveryTree(checkpoint, true), checkpoint, historyMarkerPath(checkpoint));
    ASSERT_EQ(listManagedHistory(workspace.history).size(), 2u);
    auto owner = createRecoveryStaging(workspace.history, "retirement", "b-project.vlmp", "a-project.vlmp");
    markRecoveryReady(*owner, older, newer);
    // Killed after the move, before the marker went.
    fs::rename(older, owner->directory / "a-project.vlmp");
    const auto folder = Workspace::abandon(owner);

    EXPECT_TRUE(workspace.reconcile());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(historyMarkerPath(older)));
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"b-project.vlmp"});
}

TEST(Reconciliation, ARetirementWhoseNewerCheckpointChangedGivesTheOldOneBack)
{
    Workspace workspace;
    const auto older = workspace.history / "a-project.vlmp";
    const auto newer = workspace.history / "b-project.vlmp";
    tests::writeSongPackage(older, "Older");
    tests::writeSongPackage(newer, "Newer");
    auto owner = createRecoveryStaging(workspace.history, "retirement", "b-project.vlmp", "a-project.vlmp");
    markRecoveryReady(*owner, older, newer);
    fs::rename(older, owner->directory / "a-project.vlmp");
    const auto suffix = Workspace::abandon(owner).filename().string().substr(recoveryFolderPrefix.size());
    writeTextFile(newer / "edited.txt", "someone edited the newer checkpoint");

    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::songTitle(workspace.history / ("Recovered-" + suffix + "-project.vlmp")), "Older");
    EXPECT_TRUE(workspace.privateFolders().empty());
}

TEST(Reconciliation, IncompleteWriterOutputIsDiscardedButACompleteFileIsKept)
{
    const std::string digest(64, 'a');
    struct Case {
        const char* name;
        bool package; // else a single file "a-project.vlm"
        bool ready; // else still "preparing"
        bool resolved;
    };
    const Case cases[] = {
        {"a package of writer files, preparing", true, false, true},
        {"a package of writer files, ready", true, true, true},
        {"an unreadable single file, preparing", false, false, true},
        {"an unreadable single file, ready", false, true, false},
    };
    for (const auto& c : cases) {
        Workspace workspace;
        const std::string name = c.package ? "a-project.vlmp" : "a-project.vlm";
        auto owner = createRecoveryStaging(workspace.history, "checkpoint", name, name);
        const auto payload = owner->directory / name;
        if (c.package) {
            fs::create_directories(payload / "Media");
            writeTextFile(payload / "Project.vlm", "half a project");
            writeTextFile(payload / "Project.vlm.tmp-123-4", "half");
            writeTextFile(payload / "Media" / (digest + ".pcm"), "pcm");
            writeTextFile(payload / "Media" / ".pcm-Ab12Cd", "pc");
        } else
            writeTextFile(payload, "VELMORA_PROJECT 99\n");
        if (c.ready)
            markRecoveryReady(*owner, payload, {});
        const auto folder = Workspace::abandon(owner);

        EXPECT_EQ(workspace.reconcile(), c.resolved) << c.name;
        EXPECT_EQ(!fs::exists(folder), c.resolved) << c.name;
        EXPECT_TRUE(listManagedHistory(workspace.history).empty()) << c.name;
    }
}

TEST(Reconciliation, TheShapeOfWriterOutput)
{
    tests::ScratchFolder scratch;
    const std::string digest(64, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool writerOutput;
    };
    const Case cases[] = {
        {"manifest and media", {"Project.vlm", "Media/" + digest + ".pcm"}, true},
        {"temporaries", {"Project.vlm.tmp-1-2", "Media/.pcm-x1Y2z3", "WindowsState/" + digest + ".vlmw.tmp-9-1"}, true},
        {"a state document", {"WindowsState/" + digest + ".vlmw"}, true},
        {"a temporary with a letter", {"Project.vlm.tmp-1a"}, false},
        {"an unknown file", {"Project.vlm", "notes.txt"}, false},
        {"a take state", {"RecordingState/index.json"}, false},
        {"an uppercase digest", {"Media/" + std::string(64, 'B') + ".pcm"}, false},
    };
    for (const auto& c : cases) {
        const auto root = scratch / c.name;
        fs::create_directory(root);
        for (const auto& file : c.files) {
            fs::create_directories((root / file).parent_path());
            writeTextFile(root / file, "x");
        }
        EXPECT_EQ(isInterruptedWriterOutput(root), c.writerOutput) << c.name;
    }
}

} // namespace
} // namespace velmora
