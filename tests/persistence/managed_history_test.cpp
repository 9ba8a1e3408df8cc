/*
 * Tests which checkpoints in "Project History" count as managed. A checkpoint is managed through a
 * marker file beside it that records its name, fingerprint and byte count; listManagedHistory
 * returns only checkpoints whose marker still matches, and removeOrphanHistoryMarker clears a
 * marker whose checkpoint has gone. admitRecordingCheckpoint brings in a recorded package by
 * checking a publication receipt against the disk and then writing the marker. The fingerprint
 * must be taken after the checkpoint is complete, since later changes to it end the match.
 */
#include "persistence/destination_versions.h"
#include "persistence/save_conflict.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/managed_history.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::refusalOf;
using tests::writeTextFile;
namespace fs = std::filesystem;

// A marker text as a hand-made file, for the cases the writer never produces.
std::string markerText(const std::string& header, const std::string& name, const RecoveryFingerprint& fingerprint,
                       const char* lineEnd = "\n")
{
    // Name and fingerprint are quoted, the byte count is not. For {"12345", 99} the last two lines
    // read "12345" in quotes and a bare 99.
    std::ostringstream text;
    text << header << lineEnd << std::quoted(name) << lineEnd << std::quoted(fingerprint.text) << lineEnd
         << fingerprint.bytes << lineEnd;
    return text.str();
}

void setMarkerTime(const fs::path& marker, int seconds)
{
    // A fixed base plus a small offset sets the order of markers regardless of how fast the test
    // creates them. Only the differences between these times matter.
    fs::last_write_time(marker, fs::file_time_type(std::chrono::seconds(1'800'000'000 + seconds)));
}

// A checkpoint with a marker written by the writer, at a chosen marker time.
fs::path managedCheckpoint(const fs::path& history, const std::string& name, int seconds)
{
    const auto checkpoint = history / name;
    tests::writeTextFile(checkpoint, "checkpoint " + name);
    // The checkpoint is written first, as its fingerprint must describe the final bytes. Setting
    // the time afterwards touches only the marker, so the match holds.
    writeRetentionMarker(fingerprintRecoveryTree(checkpoint, true), checkpoint, historyMarkerPath(checkpoint));
    setMarkerTime(historyMarkerPath(checkpoint), seconds);
    return checkpoint;
}

TEST(ManagedHistory, MarkersAreListedOldestFirstAndOrderedByPathOnEqualTimes)
{
    tests::ScratchFolder scratch;
    const auto history = scratch / "Project History";
    fs::create_directory(history);
    // Created in the reverse of the expected order, so that creation order cannot pass for
    // sorting. The two with time 3 come first, a before b by path, and c with time 5 comes last.
    managedCheckpoint(history, "c-recovery.vlm", 5);
    managedCheckpoint(history, "b-project.vlm", 3);
    managedCheckpoint(history, "a-project.vlm", 3);
    // Not managed: a checkpoint without a marker, a user's file.
    writeTextFile(history / "d-project.vlm", "no marker");
    writeTextFile(history / "notes.txt", "mine");

    EXPECT_EQ(tests::managedNames(history),
              (std::vector<std::string>{"a-project.vlm", "b-project.vlm", "c-recovery.vlm"}));
    const auto entries = listManagedHistory(history);
    EXPECT_TRUE(entries[0].digest);
    // The marker's name is the checkpoint's full name, extension included, between a fixed prefix
    // and ".meta".
    EXPECT_EQ(entries[0].marker, history / ".velmora-history-a-project.vlm.meta");
    EXPECT_EQ(entries[0].bytes, fs::file_size(history / "a-project.vlm"));

    // The marker as written: four lines, version 2.
    EXPECT_EQ(tests::readTextFile(entries[0].marker),
              markerText("VELMORA_MANAGED_HISTORY 2", "a-project.vlm",
                         fingerprintRecoveryTree(history / "a-project.vlm", true)));
    // A marker is created new: an existing one is never overwritten.
    EXPECT_NE(refusalOf<std::system_error>([&] {
                  // The empty fingerprint does not matter here: creating the marker must fail
                  // because the file is there already.
                  writeRetentionMarker({}, history / "a-project.vlm", entries[0].marker);
              }).find("Mark automatic recovery checkpoint"),
              std::string::npos);

    // A history folder that does not exist yet is simply empty, whereas a link to a real one is
    // refused.
    EXPECT_TRUE(listManagedHistory(scratch / "missing").empty());
    fs::create_directory_symlink(history, scratch / "Linked History");
    EXPECT_EQ(refusalOf([&] { listManagedHistory(scratch / "Linked History"); }),
              "Project History must be an ordinary directory.");
}

TEST(ManagedHistory, OnlyMarkersThatDescribeTheirCheckpointExactlyAreManaged)
{
    tests::ScratchFolder scratch;
    const auto history = scratch / "Project History";
    fs::create_directory(history);
    const auto checkpoint = history / "x-project.vlm";
    writeTextFile(checkpoint, "checkpoint");
    // Both fingerprints describe the same unchanged file. Version 2 markers are matched against
    // the one with a digest, version 1 markers against the one without.
    const auto withDigest = fingerprintRecoveryTree(checkpoint, true);
    const auto withoutDigest = fingerprintRecoveryTree(checkpoint, false);
    const auto marker = historyMarkerPath(checkpoint);

    struct Case {
        const char* name;
        std::string text;
        bool managed;
    };
    // The refused cases mostly differ from an accepted marker in a single point, so each shows one
    // rule at work. "wrong bytes" keeps the right fingerprint and is off by 1 in the count; "too
    // long" is a valid marker followed by 8,200 spaces.
    const Case cases[] = {
        {"version 2", markerText("VELMORA_MANAGED_HISTORY 2", "x-project.vlm", withDigest), true},
        {"version 1 with its own fingerprint", markerText("VELMORA_MANAGED_HISTORY 1", "x-project.vlm", withoutDigest),
         true},
        {"version 1 with a digest fingerprint", markerText("VELMORA_MANAGED_HISTORY 1", "x-project.vlm", withDigest),
         false},
        {"carriage returns", markerText("VELMORA_MANAGED_HISTORY 2", "x-project.vlm", withDigest, "\r\n"), true},
        {"version 3", markerText("VELMORA_MANAGED_HISTORY 3", "x-project.vlm", withDigest), false},
        {"a folder separator", markerText("VELMORA_MANAGED_HISTORY 2", "sub/x-project.vlm", withDigest), false},
        {"dot dot", markerText("VELMORA_MANAGED_HISTORY 2", "..", withDigest), false},
        {"another checkpoint's name", markerText("VELMORA_MANAGED_HISTORY 2", "y-project.vlm", withDigest), false},
        {"a name without a history ending", markerText("VELMORA_MANAGED_HISTORY 2", "x.vlm", withDigest), false},
        {"wrong bytes",
         markerText("VELMORA_MANAGED_HISTORY 2", "x-project.vlm", {withDigest.text, withDigest.bytes + 1}), false},
        {"cut short", "VELMORA_MANAGED_HISTORY 2\n\"x-project.vlm\"\n", false},
        {"too long", markerText("VELMORA_MANAGED_HISTORY 2", "x-project.vlm", withDigest) + std::string(8'200, ' '),
         false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same marker and leaves the checkpoint alone, so the
        // fingerprints taken above stay valid for the whole loop.
        writeTextFile(marker, c.text);
        EXPECT_EQ(listManagedHistory(history).size(), c.managed ? 1u : 0u) << c.name;
    }
}

TEST(ManagedHistory, AnEditedCheckpointDropsOut)
{
    tests::ScratchFolder scratch;
    const auto history = scratch / "Project History";
    fs::create_directory(history);
    const auto file = managedCheckpoint(history, "file-project.vlm", 1);
    const auto package = history / "package-project.vlmp";
    fs::create_directories(package / "Media");
    writeTextFile(package / "Project.vlm", "manifest");
    // A package is marked in the same way as a file; its fingerprint covers the folder tree, which
    // is why an added media file matters below.
    writeRetentionMarker(fingerprintRecoveryTree(package, true), package, historyMarkerPath(package));
    ASSERT_EQ(listManagedHistory(history).size(), 2u);

    // Same size, same modification time: only the content digest can tell.
    const auto time = fs::last_write_time(file);
    // The time has to be read before the rewrite and put back after it; the new text is cut to the
    // old length so that the size matches too.
    const auto text = tests::readTextFile(file);
    writeTextFile(file, std::string(text.size(), 'z'));
    fs::last_write_time(file, time);
    // Only the edited file drops out: one marker that no longer fits does not affect the others in
    // the folder.
    EXPECT_EQ(tests::managedNames(history), std::vector<std::string>{"package-project.vlmp"});

    // No existing file is changed here; a new entry in the tree is enough to end the package's
    // match.
    writeTextFile(package / "Media" / "added", "x");
    EXPECT_TRUE(listManagedHistory(history).empty());
}

TEST(ManagedHistory, OnlyTheExactOrphanMarkerIsRemoved)
{
    tests::ScratchFolder scratch;
    const auto history = scratch / "Project History";
    fs::create_directory(history);
    // An invented value will do, because a missing checkpoint cannot be fingerprinted: the removal
    // compares the marker's text with the values passed in.
    const RecoveryFingerprint fingerprint{"12345", 99};
    struct Case {
        const char* name;
        std::string text;
        bool checkpointExists;
        bool removed;
    };
    // The listing tolerates version 1 and carriage returns, but the removal does not: it deletes a
    // marker only when it agrees with what the writer would have produced. "another signature"
    // keeps the count 99 and changes just the fingerprint text.
    const Case cases[] = {
        {"the orphan", markerText("VELMORA_MANAGED_HISTORY 2", "gone-project.vlm", fingerprint), false, true},
        {"version 1", markerText("VELMORA_MANAGED_HISTORY 1", "gone-project.vlm", fingerprint), false, false},
        {"carriage returns", markerText("VELMORA_MANAGED_HISTORY 2", "gone-project.vlm", fingerprint, "\r\n"), false,
         false},
        {"another signature", markerText("VELMORA_MANAGED_HISTORY 2", "gone-project.vlm", {"54321", 99}), false, false},
        {"the checkpoint exists", markerText("VELMORA_MANAGED_HISTORY 2", "gone-project.vlm", fingerprint), true,
         false},
    };
    const auto checkpoint = history / "gone-project.vlm";
    for (const auto& c : cases) {
        // Removing a missing file is not an error, so each case can start by clearing the
        // checkpoint, whether or not there is one.
        fs::remove(checkpoint);
        if (c.checkpointExists)
            writeTextFile(checkpoint, "here");
        writeTextFile(historyMarkerPath(checkpoint), c.text);
        // With an existing checkpoint even a fully matching marker must stay, since it is then no
        // orphan.
        removeOrphanHistoryMarker(checkpoint, fingerprint.text, fingerprint.bytes);
        EXPECT_EQ(!fs::exists(historyMarkerPath(checkpoint)), c.removed) << c.name;
    }
}

// Builds the receipt from the project as it is on disk at this moment, already confirmed. Tests
// make it stale by saving again afterwards, or invalid by changing one field. Nothing about a
// recording is filled in.
persistence_seam::RecordingProjectPublication receiptFor(const fs::path& project)
{
    const auto version = inspectProjectDestination(project);
    persistence_seam::RecordingProjectPublication receipt;
    receipt.path = project;
    // Without a manifest digest the text is left empty, where a direct dereference would be
    // undefined.
    receipt.projectSha256 = version.manifestDigest.value_or("");
    receipt.windowsStateSha256 = version.windowsStateDigest;
    receipt.projectPublished = true;
    receipt.confirmed = true;
    return receipt;
}

TEST(ManagedHistory, AConfirmedRecordingPackageIsAdmittedOnce)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages; // owners released here go at once, as on the worker
    const auto history = scratch / "Project History";
    fs::create_directory(history);
    const auto package = history / "2026-01-01 10-00-00 Song-project.vlmp";
    tests::writeSongPackage(package, "Song");
    const auto receipt = receiptFor(package);

    EXPECT_TRUE(admitRecordingCheckpoint(receipt));
    EXPECT_EQ(tests::managedNames(history), std::vector<std::string>{package.filename().string()});
    // The marker is read between the two admissions: the second must return false and leave these
    // bytes as they are.
    const auto marker = tests::readTextFile(historyMarkerPath(package));
    EXPECT_FALSE(admitRecordingCheckpoint(receipt));
    EXPECT_EQ(tests::readTextFile(historyMarkerPath(package)), marker);
    // The private folder of the admission is gone.
    EXPECT_TRUE(tests::namesStartingWith(history, ".velmora-recovery-").empty());

    // A project changed after its receipt is someone else's.
    const auto other = history / "other-project.vlmp";
    tests::writeSongPackage(other, "Other");
    // The receipt is taken for "Other" and the package is then replaced by "Changed", so its
    // digests no longer fit. The admission must throw and must not leave a marker.
    const auto stale = receiptFor(other);
    tests::writeSongPackage(other, "Changed");
    EXPECT_THROW(admitRecordingCheckpoint(stale), persistence_detail::SaveConflict);
    EXPECT_FALSE(fs::exists(historyMarkerPath(other)));
}

TEST(ManagedHistory, AdmissionRefusesCandidatesOutsideTheRules)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages; // owners released here go at once, as on the worker
    const auto history = scratch / "Project History";
    // Differs from the real folder only in letter case, so the parent folder's name must match
    // exactly.
    const auto lookalike = scratch / "project history";
    fs::create_directory(history);
    fs::create_directory(lookalike);
    const auto single = history / "single-project.vlm";
    tests::writeSongFile(single, "Single");
    const auto misplaced = lookalike / "misplaced-project.vlmp";
    tests::writeSongPackage(misplaced, "Misplaced");
    const auto good = history / "good-project.vlmp";
    tests::writeSongPackage(good, "Good");

    auto unconfirmed = receiptFor(good);
    unconfirmed.confirmed = false;
    // Claims that recording state was published while the receipt carries no details of any, a
    // contradiction that must be refused.
    auto halfRecording = receiptFor(good);
    halfRecording.recordingStatePublished = true;
    // Four reasons for the same refusal: a single file where a package is required, a folder with
    // the wrong name, a receipt that is not confirmed, and one that claims a recording state it
    // does not describe.
    const persistence_seam::RecordingProjectPublication receipts[] = {receiptFor(single), receiptFor(misplaced),
                                                                      unconfirmed, halfRecording};
    for (const auto& receipt : receipts)
        EXPECT_EQ(refusalOf([&] { admitRecordingCheckpoint(receipt); }),
                  "Only a confirmed recording candidate in Project History can enter automatic retention.")
            << receipt.path;
    // No refused receipt may leave a managed entry, not even for the "good" package, whose content
    // is in order.
    EXPECT_TRUE(listManagedHistory(history).empty());
}

} // namespace
} // namespace velmora
