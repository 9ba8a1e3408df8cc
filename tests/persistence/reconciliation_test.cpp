/*
 * Rebuilds on disk what a killed recovery writer leaves behind and checks how reconciliation
 * settles it: publish into "Project History", put back, drop or leave alone. A typical test stages
 * a private folder through an owner, writes a payload, may mark it ready, and then abandons the
 * folder, which frees the lease but keeps the files. Abandoning has to come before the reconcile
 * call, since a folder whose lease is held is left as it is. The outcome is read from the call's
 * result, the names and titles in the history, and the tree of the private folder.
 */
#include "persistence/recovery/checkpoint_preparation.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/reconciliation.h"
#include "persistence/recovery/recovery_folders.h"
#include "platform/files/files.h"
#include "recording_project/private_recording_storage.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/recording_project/recording_project_fixture.h"
#include "model/folders/track_folder_edits.h"
#include "model/folders/track_folder_state.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <memory>

namespace velmora {
namespace {

using namespace recovery_storage;
using detail::OwnerPointer;
using tests::writeTextFile;
namespace fs = std::filesystem;

// A recording workspace: "Recovery.vlmp" and "Project History" beside it.
struct Workspace {
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of declaration.
    tests::ScratchFolder scratch;
    fs::path recovery = scratch / "Recovery.vlmp";
    fs::path history = scratch / "Project History";
    tests::StageObserver stages; // owners released here go at once, as on the worker

    // The history folder has to exist before a checkpoint can be staged inside it. "Recovery.vlmp"
    // is not created here; a test that needs an old package writes one itself.
    Workspace() { fs::create_directory(history); }

    // Leaves a private folder as a killed writer would: journal and lease file kept, lease free.
    static fs::path abandon(OwnerPointer& owner)
    {
        // Cleared before the reset below, because releasing the owner with the flag set would take
        // the folder away and leave nothing to reconcile. The owner comes in by reference so that
        // the caller's own pointer is emptied and no longer holds the lease.
        owner->removeOnRelease = false;
        const auto folder = owner->directory;
        owner.reset();
        return folder;
    }

    // A history checkpoint prepared and marked ready, then interrupted.
    fs::path interruptedCheckpoint(const std::string& name, const std::string& title)
    {
        // The last argument is the name the payload has inside the private folder, the one before
        // it the name in the history that the journal refers to. For a checkpoint the two are the
        // same; for a retirement they differ.
        auto owner = createRecoveryStaging(history, "checkpoint", name, name);
        tests::writeSongPackage(owner->directory / name, title);
        // Comes after the package is written, as the journal describes the payload as it stands at
        // this moment; a later change to it makes the folder unresolvable. The empty path says
        // that no second package takes part, unlike in a swap or a retirement.
        markRecoveryReady(*owner, owner->directory / name, {});
        return abandon(owner);
    }

    // Runs one pass as the next start would. The result is true when the pass settled something,
    // and false when it found nothing or left what it found; "open" is the project the user has
    // open, if there is one.
    bool reconcile(const std::optional<fs::path>& open = std::nullopt)
    {
        return reconcileRecoveryDirectories(recovery, open);
    }

    // Looks in two places because checkpoints and retirements are staged inside the history, while
    // the swap of "Recovery.vlmp" is staged beside that package.
    std::set<std::string> privateFolders() const
    {
        auto names = tests::namesStartingWith(history, ".velmora-recovery-");
        for (const auto& name : tests::namesStartingWith(scratch.path, ".velmora-recovery-"))
            names.insert(name);
        return names;
    }
};

// Gives the relative path of each file and folder at any depth, for example "a-project.vlmp" and
// "a-project.vlmp/Project.vlm". Equal sets before and after a pass show that nothing was added,
// removed or renamed; contents are not compared. The set also makes the order of directory
// iteration irrelevant.
std::set<std::string> treeOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

TEST(Reconciliation, AnInterruptedCheckpointIsPublishedUnderItsNameOrARecoveredOne)
{
    // Both rounds share this workspace on purpose: the checkpoint published by the first is what
    // takes the name in the second.
    Workspace workspace;
    workspace.interruptedCheckpoint("a-project.vlmp", "Free");
    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"a-project.vlmp"});
    EXPECT_EQ(tests::songTitle(workspace.history / "a-project.vlmp"), "Free");
    EXPECT_TRUE(workspace.privateFolders().empty());

    // The same name is taken now: the payload comes back under a "Recovered-" name.
    const auto folder = workspace.interruptedCheckpoint("a-project.vlmp", "Taken");
    // The recovered name is built from the random end of the private folder's name, so it has to
    // be read from the folder before the pass removes it. ".velmora-recovery-Ab12Cd" gives
    // "Ab12Cd", and from that "Recovered-Ab12Cd-project.vlmp".
    const auto suffix = folder.filename().string().substr(recoveryFolderPrefix.size());
    EXPECT_TRUE(workspace.reconcile());
    const auto recovered = "Recovered-" + suffix + "-project.vlmp";
    // Two entries mean that the earlier checkpoint was not replaced by the one that wanted its
    // name.
    EXPECT_EQ(tests::managedNames(workspace.history).size(), 2u);
    EXPECT_EQ(tests::songTitle(workspace.history / recovered), "Taken");
    EXPECT_TRUE(workspace.privateFolders().empty());
    EXPECT_FALSE(workspace.reconcile()); // nothing left to do
}

// Covers the gap in a publication where the marker is already in the history but the checkpoint is
// not. A marker alone must neither count as a checkpoint nor make the name look taken.
TEST(Reconciliation, AMarkerLeftWithoutItsCheckpointIsReplacedByTheRepublishedOne)
{
    Workspace workspace;
    auto owner = createRecoveryStaging(workspace.history, "checkpoint", "a-project.vlmp", "a-project.vlmp");
    const auto staged = owner->directory / "a-project.vlmp";
    tests::writeSongPackage(staged, "Song");
    // Marked ready before the marker is written, the order a publication goes through, so the
    // journal already vouches for the staged payload.
    markRecoveryReady(*owner, staged, {});
    // Interrupted between the two renames: the marker is visible, the checkpoint still staged.
    writeRetentionMarker(fingerprintRecoveryTree(staged, true), workspace.history / "a-project.vlmp",
                         historyMarkerPath(workspace.history / "a-project.vlmp"));
    Workspace::abandon(owner);
    // Checks the setup: with the marker alone in place, the history still lists no checkpoint.
    EXPECT_TRUE(listManagedHistory(workspace.history).empty());

    EXPECT_TRUE(workspace.reconcile());
    // The original name and not a "Recovered-" one shows that the stale marker gave way to the new
    // publication.
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"a-project.vlmp"});
    EXPECT_TRUE(workspace.privateFolders().empty());
}

// One pass meets three folders, each unresolvable for a different reason, and must leave them all.
// The false result therefore covers the three together, and the checks after it show which one was
// touched if the test fails.
TEST(Reconciliation, FoldersThatCannotBeJudgedStayUnchanged)
{
    Workspace workspace;
    // Two interrupted writer packages of one payload.
    auto twice = createRecoveryStaging(workspace.history, "checkpoint", "b-project.vlmp", "b-project.vlmp");
    // Either of these could be the payload, and nothing in the folder says which. With a single
    // folder of this kind there is no doubt, and a whole package in it is published, as a later
    // test shows.
    fs::create_directory(twice->directory / ".b-project.vlmp.save-abc123");
    fs::create_directory(twice->directory / ".b-project.vlmp.save-def456");
    const auto twiceFolder = Workspace::abandon(twice);
    // Taken after the folder is abandoned, so that the journal and lease file are part of the
    // comparison.
    const auto twiceTree = treeOf(twiceFolder);

    // A fresh-recovery swap whose "Previous.vlmp" is not the package its journal describes.
    tests::writeSongPackage(workspace.recovery, "Old");
    // Staged in the scratch folder and not in the history, because a swap replaces the
    // "Recovery.vlmp" that lies there.
    auto swap = createRecoveryStaging(workspace.scratch.path, "recovery", "Recovery.vlmp", "Recovery.vlmp");
    tests::writeSongPackage(swap->directory / "Recovery.vlmp", "New");
    // The journal is told of the package titled "Old" as the one to be replaced. The next line
    // then puts a different package, "Unknown", where that one would be moved, so the two no
    // longer agree.
    markRecoveryReady(*swap, swap->directory / "Recovery.vlmp", workspace.recovery);
    tests::writeSongPackage(swap->directory / "Previous.vlmp", "Unknown");
    const auto swapFolder = Workspace::abandon(swap);
    const auto swapTree = treeOf(swapFolder);

    // The open project lies inside a private folder.
    const auto openFolder = workspace.interruptedCheckpoint("c-project.vlmp", "Open");

    // The path names the package inside the private folder, not the folder itself, so the pass has
    // to notice that the open project lies further down.
    EXPECT_FALSE(workspace.reconcile(openFolder / "c-project.vlmp"));
    EXPECT_EQ(treeOf(twiceFolder), twiceTree);
    EXPECT_EQ(treeOf(swapFolder), swapTree);
    // The swap was not carried on with either: the package in place is still the old one.
    EXPECT_EQ(tests::songTitle(workspace.recovery), "Old");
    EXPECT_TRUE(fs::exists(openFolder / "c-project.vlmp"));
    EXPECT_TRUE(listManagedHistory(workspace.history).empty());
}

// A swap stopped halfway is undone, not completed: the old package returns to its place, and the
// new one is kept in the history so that neither is lost.
TEST(Reconciliation, AnInterruptedSwapRestoresTheOldPackageAndKeepsTheNewOneInHistory)
{
    Workspace workspace;
    tests::writeSongPackage(workspace.recovery, "Old");
    auto owner = createRecoveryStaging(workspace.scratch.path, "recovery", "Recovery.vlmp", "Recovery.vlmp");
    const auto staged = owner->directory / "Recovery.vlmp";
    tests::writeSongPackage(staged, "New");
    // Has to come before the rename below, while the recovery path still leads to the old package
    // that the journal must describe.
    markRecoveryReady(*owner, staged, workspace.recovery);
    // State B: the old package moved aside, the new one not yet in place.
    fs::rename(workspace.recovery, owner->directory / "Previous.vlmp");
    // Abandoning and reading the suffix happen in one step, as the new package is expected under a
    // name made from that suffix.
    const auto suffix = Workspace::abandon(owner).filename().string().substr(recoveryFolderPrefix.size());

    EXPECT_TRUE(workspace.reconcile());
    // The titles tell the packages apart: "Old" must be back at the recovery path and "New" in the
    // history, not the other way round.
    EXPECT_EQ(tests::songTitle(workspace.recovery), "Old");
    EXPECT_EQ(tests::managedNames(workspace.history),
              std::vector<std::string>{"Recovered-" + suffix + "-project.vlmp"});
    EXPECT_EQ(tests::songTitle(workspace.history / ("Recovered-" + suffix + "-project.vlmp")), "New");
    EXPECT_TRUE(workspace.privateFolders().empty());
}

// A retirement removes an older checkpoint on the strength of a newer one. Here the newer one is
// intact, so the pass finishes the removal, including the marker left in the history.
TEST(Reconciliation, AnInterruptedRetirementIsFinished)
{
    Workspace workspace;
    const auto older = workspace.history / "a-project.vlmp";
    const auto newer = workspace.history / "b-project.vlmp";
    tests::writeSongPackage(older, "Older");
    tests::writeSongPackage(newer, "Newer");
    // Each checkpoint gets a marker made from its own fingerprint, and the check that follows
    // makes sure both are listed before the retirement begins.
    for (const auto& checkpoint : {older, newer})
        writeRetentionMarker(fingerprintRecoveryTree(checkpoint, true), checkpoint, historyMarkerPath(checkpoint));
    ASSERT_EQ(listManagedHistory(workspace.history).size(), 2u);
    // The two names differ here: "b-project.vlmp" is the checkpoint that stays, "a-project.vlmp"
    // the payload that is moved into the private folder to go.
    auto owner = createRecoveryStaging(workspace.history, "retirement", "b-project.vlmp", "a-project.vlmp");
    // Both packages are still at their places in the history when the journal is completed; after
    // the rename the older path would lead nowhere.
    markRecoveryReady(*owner, older, newer);
    // Killed after the move, before the marker went.
    fs::rename(older, owner->directory / "a-project.vlmp");
    const auto folder = Workspace::abandon(owner);

    EXPECT_TRUE(workspace.reconcile());
    // The older checkpoint goes with its private folder instead of being given back, in contrast
    // to the next test, where the newer one has changed.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(historyMarkerPath(older)));
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"b-project.vlmp"});
}

// The older checkpoint may go only while the newer one is still what the journal describes. Once
// that is no longer so, the older one is returned to the history.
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
    // Written after the newer checkpoint was recorded in the journal, so its tree no longer
    // matches. Written before the ready mark, the file would be part of the recorded state and the
    // retirement would look sound.
    writeTextFile(newer / "edited.txt", "someone edited the newer checkpoint");

    EXPECT_TRUE(workspace.reconcile());
    // The older checkpoint returns under a "Recovered-" name even though "a-project.vlmp" is free,
    // since the rename above moved it away from there.
    EXPECT_EQ(tests::songTitle(workspace.history / ("Recovered-" + suffix + "-project.vlmp")), "Older");
    EXPECT_TRUE(workspace.privateFolders().empty());
}

// Decides between dropping and keeping a payload that cannot be opened. Leftovers with the names
// our writers use go in either state; a single file that cannot be read goes while still
// "preparing" but stays once it was marked ready.
TEST(Reconciliation, IncompleteWriterOutputIsDiscardedButACompleteFileIsKept)
{
    const std::string digest(64, 'a');
    struct Case {
        const char* name;
        bool package; // else a single file "a-project.vlm"
        bool ready; // else still "preparing"
        // Both the expected result of the pass and whether the private folder must be gone
        // afterwards.
        bool resolved;
    };
    const Case cases[] = {
        {"a package of writer files, preparing", true, false, true},
        {"a package of writer files, ready", true, true, true},
        {"an unreadable single file, preparing", false, false, true},
        {"an unreadable single file, ready", false, true, false},
    };
    for (const auto& c : cases) {
        // A new workspace for each case, so that a folder kept by one case cannot change the
        // result of the next.
        Workspace workspace;
        const std::string name = c.package ? "a-project.vlmp" : "a-project.vlm";
        auto owner = createRecoveryStaging(workspace.history, "checkpoint", name, name);
        const auto payload = owner->directory / name;
        // The names follow the writers' patterns while the contents are cut short: a half
        // manifest, a manifest temporary, a media file named by 64 hex digits and a media
        // temporary. The package is thus recognisable as writer output but not usable as a
        // project.
        if (c.package) {
            fs::create_directories(payload / "Media");
            writeTextFile(payload / "Project.vlm", "half a project");
            writeTextFile(payload / "Project.vlm.tmp-123-4", "half");
            writeTextFile(payload / "Media" / (digest + ".pcm"), "pcm");
            writeTextFile(payload / "Media" / ".pcm-Ab12Cd", "pc");
        } else
            writeTextFile(payload, "VELMORA_PROJECT 99\n");
        // The ready mark can be set on a payload that does not open, which is what makes the two
        // "ready" rows possible.
        if (c.ready)
            markRecoveryReady(*owner, payload, {});
        const auto folder = Workspace::abandon(owner);

        EXPECT_EQ(workspace.reconcile(), c.resolved) << c.name;
        EXPECT_EQ(!fs::exists(folder), c.resolved) << c.name;
        // Holds for the kept case too: a payload that cannot be opened is not published, whether
        // its folder stays or goes.
        EXPECT_TRUE(listManagedHistory(workspace.history).empty()) << c.name;
    }
}

// The verdict comes from relative paths alone, since each file is given the same content "x". A
// single path that fits no pattern is enough to refuse the whole folder, as "notes.txt" beside a
// valid manifest shows.
TEST(Reconciliation, TheShapeOfWriterOutput)
{
    tests::ScratchFolder scratch;
    const std::string digest(64, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool writerOutput;
    };
    // Several rows are near misses of an accepted one. ".pcm-4242-x1Y2z3" passes while
    // ".pcm--x1Y2z3", with nothing between the dashes, does not; "tmp-1-2" passes while "tmp-1a"
    // does not; a digest has to be lower case. Take state is refused here, so its folders are
    // judged by other means.
    const Case cases[] = {
        {"manifest and media", {"Project.vlm", "Media/" + digest + ".pcm"}, true},
        {"temporaries", {"Project.vlm.tmp-1-2", "Media/.pcm-x1Y2z3", "WindowsState/" + digest + ".vlmw.tmp-9-1"}, true},
        {"a media temporary named by its writer", {"Project.vlm", "Media/.pcm-4242-x1Y2z3"}, true},
        {"a media temporary without a writer", {"Project.vlm", "Media/.pcm--x1Y2z3"}, false},
        {"a state document", {"WindowsState/" + digest + ".vlmw"}, true},
        {"a temporary with a letter", {"Project.vlm.tmp-1a"}, false},
        {"an unknown file", {"Project.vlm", "notes.txt"}, false},
        {"a take state", {"RecordingState/index.json"}, false},
        {"an uppercase digest", {"Media/" + std::string(64, 'B') + ".pcm"}, false},
    };
    for (const auto& c : cases) {
        // The case name doubles as the folder name, so names in the table have to be unique and
        // usable in a path; two equal ones would mix their files.
        const auto root = scratch / c.name;
        fs::create_directory(root);
        for (const auto& file : c.files) {
            // Creates "Media" or "WindowsState" where a path needs it. For "Project.vlm" the
            // parent is the root, which already exists, and the call does nothing.
            fs::create_directories((root / file).parent_path());
            writeTextFile(root / file, "x");
        }
        EXPECT_EQ(isInterruptedWriterOutput(root), c.writerOutput) << c.name;
    }
}

// What a process killed in the middle of recovery work leaves is resolved
// when it is recognisably our own writers' output and nobody alive holds it;
// anything else stays for review.
TEST(Reconciliation, WhatAKilledWriterLeavesIsResolvedWhileNobodyHoldsIt)
{
    using Holds = std::vector<std::shared_ptr<void>>;
    // Builds the private folder by hand, because an owner from createRecoveryStaging would already
    // bring the journal and lease file whose absence these cases need. The name is fixed, so a
    // workspace can hold one such folder.
    const auto handMade = [](Workspace& w, std::vector<std::string> files) {
        const auto folder = w.history / ".velmora-recovery-Ab12Cd";
        fs::create_directory(folder);
        // Replaces the mode instead of adding to it, so that the folder is open to its owner alone
        // whatever the process's umask is.
        fs::permissions(folder, fs::perms::owner_all);
        for (const auto& file : files)
            writeTextFile(folder / file, file == ".lease" ? "" : "half");
        return folder;
    };
    // Imitates the working folder of the recording writer inside the private folder "q", with an
    // unfinished candidate package in it. Nothing holds it until a case asks for that.
    const auto recordingFolder = [](const fs::path& q) {
        const auto folder = q / ".velmora-recording-owned-Xy34Zw";
        fs::create_directories(folder / "Candidate.vlmp");
        writeTextFile(folder / "Candidate.vlmp" / "Project.vlm", "candidate");
        return folder;
    };
    struct Case {
        const char* name;
        // Builds the leftover and returns its private folder. Anything put into the second
        // argument stays alive during the pass and stands for a process that is still running.
        std::function<fs::path(Workspace&, Holds&)> leave;
        bool resolved;
        std::vector<std::string> published;
    };
    // Many rows come in pairs that differ in one fact, and that fact decides the outcome: a lease
    // free or held, a recording folder abandoned or held, a payload damaged with or without a
    // release marker, take state cut short before or after the ready mark.
    const Case cases[] = {
        {"a folder that never got its journal",
         [&](Workspace& w, Holds&) {
             return handMade(w, {".lease", ".journal-next"});
         },
         true,
         {}},
        {"a folder that never got its lease", [&](Workspace& w, Holds&) { return handMade(w, {}); }, true, {}},
        {"a folder whose creator holds its lease",
         [&](Workspace& w, Holds& holds) {
             const auto folder = handMade(w, {".lease"});
             // Stored as a shared pointer to void so that descriptors and recording holds fit in
             // one list; the shared pointer still destroys the object with its real type.
             holds.push_back(std::make_shared<UniqueDescriptor>(lockRecoveryLease(folder / ".lease", false)));
             return folder;
         },
         false,
         {}},
        {"a journal rewrite cut short",
         [](Workspace& w, Holds&) {
             const auto folder = w.interruptedCheckpoint("a-project.vlmp", "Song");
             // The finished journal is still beside this half one, and it is the finished one that
             // counts, so the checkpoint is published as usual.
             writeTextFile(folder / ".journal-next", "half a journal");
             return folder;
         },
         true,
         {"a-project.vlmp"}},
        {"the recording writer's folder, abandoned",
         [&](Workspace& w, Holds&) {
             const auto folder = w.interruptedCheckpoint("a-project.vlmp", "Song");
             recordingFolder(folder);
             return folder;
         },
         true,
         {"a-project.vlmp"}},
        {"the recording writer's folder, still held",
         [&](Workspace& w, Holds& holds) {
             const auto folder = w.interruptedCheckpoint("a-project.vlmp", "Song");
             // The folder is the same as in the row before; the live hold alone turns publication
             // into leaving everything in place.
             holds.push_back(holdPrivateRecordingFolder(recordingFolder(folder)));
             return folder;
         },
         false,
         {}},
        {"a package the writer named by its process",
         [](Workspace& w, Holds&) {
             auto owner = createRecoveryStaging(w.history, "checkpoint", "a-project.vlmp", "a-project.vlmp");
             tests::writeSongPackage(owner->directory / "a-project.vlmp", "Song");
             // The package is whole but never marked ready, and still under the writer's staging
             // name. It is published under the payload's name, so the process number and random
             // end do not reach the history.
             fs::rename(owner->directory / "a-project.vlmp", owner->directory / ".a-project.vlmp.save-4242-Ab12Cd");
             return Workspace::abandon(owner);
         },
         true,
         {"a-project.vlmp"}},
        {"a release cut short",
         [](Workspace& w, Holds&) {
             const auto folder = w.interruptedCheckpoint("a-project.vlmp", "Song");
             fs::remove(folder / "a-project.vlmp" / "Project.vlm");
             // The marker explains the missing manifest: the folder was being taken apart on
             // purpose, so the rest may go. The last row removes the same file without the marker,
             // and there the folder must stay.
             writeTextFile(folder / releaseMarkerName, "");
             return folder;
         },
         true,
         {}},
        {"a copy with take state cut short",
         [](Workspace& w, Holds&) {
             auto owner = createRecoveryStaging(w.history, "checkpoint", "a-recovery.vlmp", "a-recovery.vlmp");
             const auto payload = owner->directory / "a-recovery.vlmp";
             fs::create_directories(payload / "RecordingState" / "Generations");
             writeTextFile(payload / "Project.vlm", "VELMORA_PROJECT");
             // The manifest of the take state is cut off after its first character. As the payload
             // was still being prepared, the folder counts as an unfinished copy and goes.
             writeTextFile(payload / "RecordingState" / "manifest.json", "{");
             return Workspace::abandon(owner);
         },
         true,
         {}},
        {"take state in a payload once marked ready",
         [](Workspace& w, Holds&) {
             auto owner = createRecoveryStaging(w.history, "checkpoint", "a-recovery.vlmp", "a-recovery.vlmp");
             const auto payload = owner->directory / "a-recovery.vlmp";
             fs::create_directories(payload / "RecordingState");
             writeTextFile(payload / "Project.vlm", "VELMORA_PROJECT");
             writeTextFile(payload / "RecordingState" / "manifest.json", "{");
             // The one step that differs from the row before. A payload that was once declared
             // complete is not thrown away, although its take state cannot be read.
             markRecoveryReady(*owner, payload, {});
             return Workspace::abandon(owner);
         },
         false,
         {}},
        {"a payload changed without a release",
         [](Workspace& w, Holds&) {
             const auto folder = w.interruptedCheckpoint("a-project.vlmp", "Song");
             fs::remove(folder / "a-project.vlmp" / "Project.vlm");
             return folder;
         },
         false,
         {}},
    };
    for (const auto& c : cases) {
        Workspace workspace;
        Holds holds;
        const auto folder = c.leave(workspace, holds);
        ASSERT_TRUE(fs::exists(folder)) << c.name;
        // Taken before the pass, and compared only for folders that must stay.
        const auto tree = treeOf(folder);
        EXPECT_EQ(workspace.reconcile(), c.resolved) << c.name;
        EXPECT_EQ(fs::exists(folder), !c.resolved) << c.name;
        if (!c.resolved)
            EXPECT_EQ(treeOf(folder), tree) << c.name;
        EXPECT_EQ(tests::managedNames(workspace.history), c.published) << c.name;
        for (const auto& name : c.published)
            EXPECT_EQ(tests::songTitle(workspace.history / name), "Song") << c.name;
        // The holds had to last through the pass and the checks; letting them go earlier would
        // turn the "still held" rows into abandoned ones.
        holds.clear();
    }
}

// Returns the path it was given so that a folder can be created in the middle of an expression,
// such as a member initialiser. A folder that already exists is accepted.
fs::path madeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

// A package with takes and a track folder, as the recording writer publishes it.
struct RecordedPackage {
    // The order of the members matters: the session's storage and the package path are both built
    // from the scratch folder.
    tests::ScratchFolder scratch;
    fixtures::TakeSession made = fixtures::takeSession(madeFolder(scratch / "storage"));
    fs::path package = scratch / "Made.vlmp";

    RecordedPackage()
    {
        auto folders = makeTrackFolderState(*made.song);
        groupIntoTrackFolder(folders, *made.song, fixtures::recordingUuid(900), "Band",
                             {{TrackFolderChild::Kind::track, "track-a"}});
        auto request = fixtures::saveRequest(made, fixtures::newTarget(package));
        request.trackFolders = std::make_shared<const TrackFolderState>(folders);
        const auto saved = saveRecordingProject(request, {});
        // Throws because the fatal assertions of GoogleTest return from the function, which a
        // constructor does not allow. A package that was saved but not confirmed is refused too,
        // as each test below relies on a whole one.
        if (saved.status != RecordingSaveStatus::saved || !saved.publication.confirmed)
            throw std::runtime_error("recorded package: " + saved.message);
    }

    // The package without the named companion folders.
    void copyWithout(const fs::path& to, const std::set<std::string>& left) const
    {
        // Copies everything first and then removes the named folders from the copy, so the source
        // is never changed. With an empty set the result is a full copy, and a name that is not
        // there is no error.
        fs::copy(package, to, fs::copy_options::recursive);
        for (const auto& name : left)
            fs::remove_all(to / name);
    }
};

// The recording writer died between writing its package and moving in what it
// had prepared beside it (take state, then track folders): reconciliation makes
// those moves and publishes the package whole under its own name. A package
// that cannot take them stays for review; one that is broken with them was
// never finished and goes. Never does a package come back without its takes or
// folders.
TEST(Reconciliation, APackageIsCompletedFromWhatItsWriterPreparedOrKept)
{
    // Recorded once and only copied from, so the cases can share it.
    const RecordedPackage recorded;
    const std::set<std::string> both{"RecordingState", "WorkspaceState"};
    struct Case {
        const char* name;
        bool staged; // still under the writer's staging name
        std::set<std::string> inCandidate; // prepared but not yet moved into the package
        bool brokenTakeState; // the candidate's take state cannot be read
        enum { published, kept, discarded } outcome;
    };
    // The first three rows can be completed by moves and must be published. In the fourth the move
    // of the take state would meet one already in the package, so the folder is kept. In the fifth
    // the package is broken once completed, so it is discarded.
    const Case cases[] = {
        {"takes and folders still in the candidate", true, both, false, Case::published},
        {"folders still in the candidate", true, {"WorkspaceState"}, false, Case::published},
        {"takes and folders beside a package of the payload's name", false, both, false, Case::published},
        {"take state in both the package and the candidate", true, {"RecordingState"}, false, Case::kept},
        {"a broken take state in the candidate", true, {"RecordingState"}, true, Case::discarded},
    };
    for (const auto& c : cases) {
        Workspace workspace;
        auto owner = createRecoveryStaging(workspace.history, "checkpoint", "a-project.vlmp", "a-project.vlmp");
        const auto package = owner->directory / (c.staged ? ".a-project.vlmp.save-4242-Ab12Cd" : "a-project.vlmp");
        const auto candidate = owner->directory / ".velmora-recording-owned-Xy34Zw" / "Candidate.vlmp";
        fs::create_directories(candidate);
        // The expected outcome also shapes the setup: the "kept" row leaves the package whole, so
        // the take state lies on both sides.
        const bool alsoInPackage = c.outcome == Case::kept;
        // In the first row the package loses "RecordingState" and "WorkspaceState" and the loop
        // below puts both into the candidate. In the second it loses only "WorkspaceState", as if
        // the writer had stopped between its two moves.
        recorded.copyWithout(package, alsoInPackage ? std::set<std::string>{} : c.inCandidate);
        for (const auto& name : c.inCandidate)
            fs::copy(recorded.package / name, candidate / name, fs::copy_options::recursive);
        // Replaces the content of a file that exists, so the tree of names looks like that of a
        // sound take state and only reading it reveals the damage.
        if (c.brokenTakeState)
            writeTextFile(candidate / "RecordingState" / "manifest.json", "{}");
        const auto folder = Workspace::abandon(owner);
        const auto tree = treeOf(folder);

        EXPECT_EQ(workspace.reconcile(), c.outcome != Case::kept) << c.name;
        if (c.outcome == Case::kept) {
            EXPECT_EQ(treeOf(folder), tree) << c.name;
            EXPECT_TRUE(tests::managedNames(workspace.history).empty()) << c.name;
            continue;
        }
        EXPECT_FALSE(fs::exists(folder)) << c.name;
        if (c.outcome == Case::discarded) {
            EXPECT_TRUE(tests::managedNames(workspace.history).empty()) << c.name;
            continue;
        }
        ASSERT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"a-project.vlmp"}) << c.name;
        // Opens the result with the normal loader and a storage folder of its own, which proves
        // more than the presence of the folders would.
        const auto loaded =
            loadRecordingProject(workspace.history / "a-project.vlmp", madeFolder(workspace.scratch / "open"));
        EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << c.name << ": " << loaded.message;
        EXPECT_NE(loaded.session, nullptr) << c.name;
        ASSERT_EQ(loaded.folders.status, TrackFolderLoadResult::Status::Applied) << c.name;
        // One folder called "Band" is what RecordedPackage grouped, so the track folders made the
        // whole trip.
        ASSERT_EQ(loaded.folders.folders->folders.size(), 1u) << c.name;
        EXPECT_EQ(loaded.folders.folders->folders[0].name, "Band") << c.name;
    }
}

// A copy into the history that was cut short (before its take state, say)
// never carries the checkpoint's name: it is dropped with its folder, and its
// source is still where it was.
TEST(Reconciliation, ACopyCutShortIsDroppedNotPublished)
{
    const RecordedPackage recorded;
    Workspace workspace;
    auto owner = createRecoveryStaging(workspace.history, "checkpoint", "a-recovery.vlmp", "a-recovery.vlmp");
    // The ".copy-" part of the name decides. A package under ".save-" may be the only one there is
    // and is published if whole, while a copy can be dropped because its source still exists.
    recorded.copyWithout(owner->directory / ".a-recovery.vlmp.copy-Ab12Cd", {"RecordingState"});
    const auto folder = Workspace::abandon(owner);

    EXPECT_TRUE(workspace.reconcile());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(tests::managedNames(workspace.history).empty());

    // A whole copy is named only at its end.
    prepareCheckpointCopy(recorded.package, workspace.scratch / "Whole.vlmp");
    EXPECT_EQ(treeOf(workspace.scratch / "Whole.vlmp"), treeOf(recorded.package));
    // The hidden name used during copying must be gone, which shows that it was renamed to the
    // final one and not left beside it.
    EXPECT_TRUE(tests::namesStartingWith(workspace.scratch.path, ".Whole.vlmp").empty());
}

// Where the file system refuses the no-replace flag, a folder is renamed into place
// by first claiming its name with an empty folder; a process killed between the two
// leaves that empty folder under the final name. The next start takes it for the
// unfinished claim it is, never for a package: beside a copy still under its hidden
// name, the copy is dropped like any copy cut short (its source is where it was); in
// "Project History", after the publication's marker, the claim is cleared and the staged
// checkpoint is published under that very name, nothing else left there.
TEST(Reconciliation, AnEmptyClaimLeftByAKilledRenameIsClearedNeverKeptAsAPackage)
{
    const RecordedPackage recorded;
    Workspace workspace;
    auto copying = createRecoveryStaging(workspace.history, "checkpoint", "c-recovery.vlmp", "c-recovery.vlmp");
    // Nothing is left out, so the copy would open. It is dropped for its hidden name, not for its
    // contents.
    recorded.copyWithout(copying->directory / ".c-recovery.vlmp.copy-Ab12Cd", {});
    fs::create_directory(copying->directory / "c-recovery.vlmp");
    const auto copyFolder = Workspace::abandon(copying);
    EXPECT_TRUE(workspace.reconcile());
    EXPECT_FALSE(fs::exists(copyFolder));
    EXPECT_TRUE(tests::managedNames(workspace.history).empty());
    EXPECT_TRUE(fs::exists(recorded.package / "Project.vlm"));

    auto owner = createRecoveryStaging(workspace.history, "checkpoint", "a-project.vlmp", "a-project.vlmp");
    const auto staged = owner->directory / "a-project.vlmp";
    tests::writeSongPackage(staged, "Song");
    markRecoveryReady(*owner, staged, {});
    writeRetentionMarker(fingerprintRecoveryTree(staged, true), workspace.history / "a-project.vlmp",
                         historyMarkerPath(workspace.history / "a-project.vlmp"));
    // Created after the marker, in the order of a publication that claims the name last and is
    // killed before the rename.
    fs::create_directory(workspace.history / "a-project.vlmp");
    Workspace::abandon(owner);

    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"a-project.vlmp"});
    EXPECT_EQ(tests::songTitle(workspace.history / "a-project.vlmp"), "Song");
    // Makes sure that the package took the place of the claim and was not moved into it, which
    // would give "a-project.vlmp/a-project.vlmp/Project.vlm".
    EXPECT_EQ(treeOf(workspace.history).count("a-project.vlmp/Project.vlm"), 1u);
    EXPECT_EQ(tests::namesStartingWith(workspace.history, "").size(), 2u); // the checkpoint and its marker
    EXPECT_TRUE(workspace.privateFolders().empty());

    // A folder under that name that holds anything is not a claim: it is kept as it is.
    auto second = createRecoveryStaging(workspace.history, "checkpoint", "b-project.vlmp", "b-project.vlmp");
    tests::writeSongPackage(second->directory / "b-project.vlmp", "Other");
    markRecoveryReady(*second, second->directory / "b-project.vlmp", {});
    fs::create_directory(workspace.history / "b-project.vlmp");
    // One file is enough to make the folder someone's data. The staged package then has to take a
    // "Recovered-" name, and the folder with the note is not listed as a checkpoint.
    writeTextFile(workspace.history / "b-project.vlmp" / "note.txt", "kept");
    Workspace::abandon(second);
    EXPECT_TRUE(workspace.reconcile());
    EXPECT_EQ(tests::readTextFile(workspace.history / "b-project.vlmp" / "note.txt"), "kept");
    EXPECT_EQ(tests::managedNames(workspace.history).size(), 2u); // "a-project.vlmp" and a "Recovered-" one
}

} // namespace
} // namespace velmora
