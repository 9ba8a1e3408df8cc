/*
 * Drives writeFreshRecovery through its successes, refusals and failures. A save hands the song to
 * a writer function that fills a staging path, checks the result, and then swaps the finished
 * package into the destination by way of a private ".velmora-recovery-" folder beside it. The
 * tests interfere through the writer, the stage observer or the fault probe, then check which song
 * is at the destination and whether a private folder remains. When the old package is still
 * needed, for reconciliation or for playing audio, that folder must stay until the need ends.
 */
#include "persistence/save_conflict.h"
#include "persistence/recovery/fresh_recovery.h"
#include "persistence/recovery/publication_durability_error.h"
#include "persistence/recovery/reconciliation.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include "storage/media/audio_asset.h"

#include <chrono>
#include <thread>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::refusalOf;
using tests::writeTextFile;
namespace fs = std::filesystem;

// The path a writer receives is the staging place, not the destination. Tests wrap this call to
// add entries to the staged package or to disturb the destination while it is being written.
const ProjectWriterFunction packageWriter = [](const Song& song, const fs::path& path) {
    writeProjectPackage(song, path);
};

// The title is what tells one save from another: tests read it back from the destination to see
// whose package is there.
void writeRecovery(const fs::path& destination, const std::string& title,
                   const ProjectWriterFunction& writer = packageWriter)
{
    writeFreshRecovery(*tests::persistenceSong(1, title), destination, writer, false);
}

TEST(FreshRecovery, TheFirstAndEveryLaterSaveSwapInACompletePackage)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages;
    std::vector<int> seen;
    stages.observer = [&seen](int stage) { seen.push_back(stage); };
    const auto destination = scratch / "Recovery.vlmp";

    writeRecovery(destination, "First");
    EXPECT_EQ(tests::songTitle(destination), "First");
    // The numbers are the stages in the order the observer was told of them.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 5})); // no previous package: one move

    seen.clear();
    writeRecovery(destination, "Second");
    EXPECT_EQ(tests::songTitle(destination), "Second");
    // Stage 7 appears only when there was a package to replace, and it comes before the closing
    // stage 5.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 7, 5}));
    // A completed swap leaves no private folder behind, even though the old package had to be
    // moved out of the way.
    EXPECT_TRUE(tests::namesStartingWith(scratch.path, ".velmora-recovery-").empty());

    // The extension decides in any letter case.
    writeRecovery(scratch / "Other.VLMP", "Capital");
    EXPECT_TRUE(fs::is_directory(scratch / "Other.VLMP"));
    EXPECT_EQ(tests::songTitle(scratch / "Other.VLMP"), "Capital");
}

TEST(FreshRecovery, AFileWhereThePackageBelongsIsRefusedAndNothingIsWritten)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages; // owners released here go at once, as on the worker
    const auto destination = scratch / "Recovery.vlmp";
    writeTextFile(destination, "not a package");
    int writes = 0;
    // This writer only counts its calls, so a count of 0 proves that the refusal comes before any
    // staging work.
    const ProjectWriterFunction counting = [&writes](const Song&, const fs::path&) { ++writes; };
    EXPECT_EQ(refusalOf([&] { writeRecovery(destination, "Song", counting); }),
              "The recovery package was replaced by another file.");
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(tests::readTextFile(destination), "not a package");
    EXPECT_TRUE(tests::namesStartingWith(scratch.path, ".velmora-recovery-").empty());
}

TEST(FreshRecovery, UnquotedMediaArePrunedAndAFolderInMediaStopsTheSave)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages; // owners released here go at once, as on the worker
    const auto destination = scratch / "Recovery.vlmp";
    // Shaped like a media file name, 64 characters and ".pcm", but the song does not refer to it,
    // so pruning must take it out before the package is published.
    const std::string stray = std::string(64, 'e') + ".pcm";
    const ProjectWriterFunction withStray = [&](const Song& song, const fs::path& path) {
        writeProjectPackage(song, path);
        fs::create_directories(path / "Media");
        writeTextFile(path / "Media" / stray, "unreferenced");
    };
    writeRecovery(destination, "Song", withStray);
    EXPECT_FALSE(fs::exists(destination / "Media" / stray));

    // A folder is not pruned like a stray file: it stops the save. The destination has not been
    // touched by then, so the earlier song is still there afterwards.
    const ProjectWriterFunction withFolder = [](const Song& song, const fs::path& path) {
        writeProjectPackage(song, path);
        fs::create_directories(path / "Media" / "folder");
    };
    EXPECT_EQ(refusalOf([&] { writeRecovery(destination, "Later", withFolder); }),
              "Recovery staging contains an unsupported media entry.");
    EXPECT_EQ(tests::songTitle(destination), "Song");
    EXPECT_TRUE(tests::namesStartingWith(scratch.path, ".velmora-recovery-").empty());
}

TEST(FreshRecovery, ADestinationChangedDuringTheWriteIsAConflict)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages; // owners released here go at once, as on the worker
    const auto destination = scratch / "Recovery.vlmp";
    writeRecovery(destination, "First");
    // The writer runs after the save has looked at the destination and before the swap, so
    // replacing the package here imitates another program saving in between.
    const ProjectWriterFunction meddling = [&](const Song& song, const fs::path& path) {
        writeProjectPackage(song, path);
        tests::writeSongPackage(destination, "Someone else");
    };
    EXPECT_THROW(writeRecovery(destination, "Second", meddling), persistence_detail::SaveConflict);
    // The conflict must leave the other program's package in place, neither overwritten nor rolled
    // back to "First".
    EXPECT_EQ(tests::songTitle(destination), "Someone else");
    EXPECT_TRUE(tests::namesStartingWith(scratch.path, ".velmora-recovery-").empty());
}

// Each move of the swap failing in turn: the old package stays or comes back,
// or the new one is in place with the old one kept for reconciliation.
TEST(FreshRecovery, AFailingMoveRestoresTheOldPackageOrKeepsItForReconciliation)
{
    // expectedStart is compared as a prefix, because the third message goes on to name a location
    // that differs from run to run.
    struct Case {
        const char* step;
        std::string expectedStart;
        const char* titleAfter;
        bool privateFolderKept;
    };
    // A failure in either of the first two moves ends with the old package at the destination and
    // no private folder. In the third, the new package is already visible, so it stays and the old
    // one is kept.
    const Case cases[] = {
        {"move previous", "Publish recovery without replacement", "Old", false},
        {"publish recovery", "Publish recovery without replacement", "Old", false},
        {"retire previous",
         "Recovery is visible but its directory publication could not be confirmed. Prior complete data and its "
         "journal remain at ",
         "New", true},
    };
    for (const auto& c : cases) {
        tests::ScratchFolder scratch;
        tests::StageObserver stages;
        const auto destination = scratch / "Recovery.vlmp";
        writeRecovery(destination, "Old");
        // The probe answers EIO for the one step under test and 0, meaning no fault, for the
        // others. It is set only after "Old" has been saved, so that first save runs undisturbed.
        detail::setRecoveryFaultProbe([&c](std::string_view step) { return step == c.step ? EIO : 0; });
        const auto message = refusalOf([&] { writeRecovery(destination, "New"); });
        // Cleared before anything is checked, so that the reconciliation below and the next case
        // do not meet the injected fault.
        detail::setRecoveryFaultProbe({});
        EXPECT_EQ(message.rfind(c.expectedStart, 0), 0u) << c.step << ": " << message;
        EXPECT_EQ(tests::songTitle(destination), c.titleAfter) << c.step;
        const auto folders = tests::namesStartingWith(scratch.path, ".velmora-recovery-");
        EXPECT_EQ(folders.size(), c.privateFolderKept ? 1u : 0u) << c.step;
        if (!c.privateFolderKept)
            continue;

        // State C: the new package in place, the old one in "Previous.vlmp".
        EXPECT_EQ(tests::songTitle(scratch / *folders.begin() / "Previous.vlmp"), "Old");
        // Reconciliation finds the complete new package at the destination, so it can drop the
        // private folder with the old one; it returns true for that.
        EXPECT_TRUE(reconcileRecoveryDirectories(destination, std::nullopt));
        EXPECT_TRUE(tests::namesStartingWith(scratch.path, ".velmora-recovery-").empty());
        EXPECT_EQ(tests::songTitle(destination), "New");
        EXPECT_FALSE(fs::exists(scratch / "Project History")); // nothing needed republishing
    }
}

TEST(FreshRecovery, AnObserverStoppingAfterTheSwapLeavesThePreviousPackageForReconciliation)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages;
    const auto destination = scratch / "Recovery.vlmp";
    writeRecovery(destination, "Old");
    // Stage 7 is reported when the new package is already in place. An exception there cannot undo
    // the save, so it reaches the caller as PublicationDurabilityError and not as the observer's
    // own error.
    stages.observer = [](int stage) {
        if (stage == 7)
            throw std::runtime_error("observer stopped");
    };
    EXPECT_THROW(writeRecovery(destination, "New"), PublicationDurabilityError);
    EXPECT_EQ(tests::songTitle(destination), "New");
    const auto folders = tests::namesStartingWith(scratch.path, ".velmora-recovery-");
    // The ASSERT guards the dereference of begin() below, which would be invalid on an empty
    // result.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::is_directory(scratch / *folders.begin() / "Previous.vlmp"));
}

// Audio still playing from the old package: it keeps playing from a retained
// copy, and the old package (in the private folder) goes with its last listener.
TEST(FreshRecovery, LiveAudioOfTheReplacedPackageKeepsPlayingUntilItsLastSourceGoes)
{
    tests::ScratchFolder scratch;
    const auto destination = scratch / "Recovery.vlmp";
    {
        // The observer lives only for the save, so that later releases, the audio source's among
        // them, happen without it.
        tests::StageObserver stages;
        writeRecovery(destination, "Old");
    }
    // The media file is placed in the finished package by hand, so pruning does not get to see it.
    const auto pcm = destination / "Media" / (std::string(64, 'd') + ".pcm");
    fs::create_directories(pcm.parent_path());
    // Two channels of 500 frames make 1,000 floats. The values run from 0 to 0.999 without
    // repeating, so a shifted or swapped sample would show in the comparison.
    std::vector<float> samples(2 * 500);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) / 1000.0f;
    writeTextFile(pcm, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
    // Opened before the second save: from here on the source depends on a package that is about to
    // be replaced.
    auto source = openDiskPcmSource(pcm, 2, true, 500, 44100, false);

    {
        tests::StageObserver stages;
        writeRecovery(destination, "New");
    }
    EXPECT_EQ(tests::songTitle(destination), "New");
    std::vector<float> read(samples.size());
    // The destination now holds the new package, so these samples can no longer be taken from the
    // place where the file was opened.
    readPcmFrames(*source, 0, 500, read.data());
    EXPECT_EQ(read, samples);
    // The old package waits in the private folder for its last source.
    const auto folders = tests::namesStartingWith(scratch.path, ".velmora-recovery-");
    ASSERT_EQ(folders.size(), 1u);

    source.reset();
    // The release need not remove the folder before it returns, so the test waits for it to
    // disappear and does not check just once.
    EXPECT_TRUE(tests::waitUntil([&] { return !fs::exists(scratch / *folders.begin()); }));
}

} // namespace
} // namespace velmora
