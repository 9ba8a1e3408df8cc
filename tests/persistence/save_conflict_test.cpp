/*
 * Saves into real packages and checks that a save goes through only while the destination still is
 * the version the caller last saw. That version comes from inspectProjectDestination or from the
 * savedVersion of an earlier result, and is handed to saveAndWait with the song. Outside changes
 * are made either between taking the version and saving, or from a probe in the middle of the
 * write. The last test calls acceptSavedVersion directly, which compares the package on disk with
 * what the writer or a recording receipt reported.
 */
#include "project_format/project_package_save.h"
#include "persistence/destination_versions.h"
#include "persistence/persistence_service.h"
#include "persistence/request_execution.h"
#include "persistence/save_conflict.h"
#include "tests/persistence/persistence_fixtures.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace velmora {
namespace {

using Status = PersistenceService::ResultStatus;
namespace fs = std::filesystem;

// Every file below the root with its bytes, every folder by name.
std::map<std::string, std::string> contents(const fs::path& root)
{
    std::map<std::string, std::string> found;
    // A missing root gives an empty map, so the case that removes the package can still compare
    // before and after: both are empty only if the save did not create it again.
    if (!fs::exists(root))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = entry.path().lexically_relative(root).string();
        // Folders get a fixed text so that an empty one shows up in the comparison too. File times
        // are not recorded.
        if (entry.is_directory())
            found[name] = "<folder>";
        else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            found[name] = bytes.str();
        }
    }
    return found;
}

// The tests declare the dispatcher before the service that uses these options, so the service is
// destroyed first.
PersistenceService::Options packageWriterOptions(tests::RecordingDispatcher& dispatcher)
{
    PersistenceService::Options options;
    options.completionDispatcher = dispatcher.dispatcher();
    return options; // no project writer: the package writer
}

TEST(SaveConflicts, ASaveWithTheVersionItSawReplacesTheProject)
{
    tests::ScratchFolder scratch;
    tests::RecordingDispatcher dispatcher;
    PersistenceService service(packageWriterOptions(dispatcher));
    const auto package = scratch / "Song.vlmp";

    const auto first = tests::persistenceSong(2, "First");
    // The package does not exist yet, so the version passed here stands for an absent destination,
    // and a first save against it is no conflict.
    const auto created =
        service.saveAndWait(first, tests::contextFor(first), package, inspectProjectDestination(package));
    ASSERT_EQ(created.status, Status::completed) << created.message;
    ASSERT_TRUE(created.savedVersion);
    EXPECT_TRUE(created.savedVersion->isPackage);
    // The returned version equals a fresh inspection, so a caller can pass it to the next save
    // without looking at the disk again, as the second save does.
    EXPECT_EQ(*created.savedVersion, inspectProjectDestination(package));

    const auto second = tests::persistenceSong(3, "Second");
    const auto updated = service.saveAndWait(second, tests::contextFor(second), package, created.savedVersion);
    EXPECT_EQ(updated.status, Status::completed) << updated.message;
    EXPECT_NE(updated.savedVersion->manifestDigest, created.savedVersion->manifestDigest);
}

// The destination changes on disk after the caller took its version: the save
// ends in a conflict and the destination stays exactly as the other program left it.
TEST(SaveConflicts, AnOutsideChangeAfterOpeningIsAConflictAndNothingIsWritten)
{
    struct Case {
        const char* name;
        // Plays the other program; it runs after the version was taken and before the save.
        std::function<void(const fs::path& package)> change;
        bool conflict;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, false},
        {"touched",
         [](const fs::path& p) {
             // The bytes stay equal and only the time moves, by two seconds so that the step shows
             // even where file times are coarse. That alone must be a conflict.
             fs::last_write_time(p / "Project.vlm", fs::last_write_time(p / "Project.vlm") + std::chrono::seconds(2));
         },
         true},
        {"replaced with equal bytes",
         [](const fs::path& p) {
             // Copying and renaming puts a different file with the same bytes in the manifest's
             // place, so comparing content alone would miss it.
             fs::copy_file(p / "Project.vlm", p / "copy");
             fs::rename(p / "copy", p / "Project.vlm");
         },
         true},
        {"replaced by another save",
         [](const fs::path& p) { saveProjectPackage(*tests::persistenceSong(1, "Elsewhere"), p); }, true},
        {"removed", [](const fs::path& p) { fs::remove_all(p); }, true},
        {"a companion added",
         [](const fs::path& p) {
             // The manifest is not touched here; the version has to cover the companion documents
             // as well.
             fs::create_directory(p / "WorkspaceState");
             std::ofstream(p / "WorkspaceState" / "Folders.json") << "{}";
         },
         true},
    };
    for (const auto& c : cases) {
        tests::ScratchFolder scratch;
        tests::RecordingDispatcher dispatcher;
        PersistenceService service(packageWriterOptions(dispatcher));
        const auto package = scratch / "Song.vlmp";
        saveProjectPackage(*tests::persistenceSong(2, "Opened"), package);
        const auto opened = inspectProjectDestination(package);

        c.change(package);
        // Taken after the change, because the save must preserve what the other program left, not
        // what was opened.
        const auto before = contents(package);
        const auto song = tests::persistenceSong(4, "Mine");
        const auto result = service.saveAndWait(song, tests::contextFor(song), package, opened);
        if (c.conflict) {
            EXPECT_EQ(result.status, Status::conflict) << c.name;
            EXPECT_EQ(result.message,
                      "The project file changed, moved or was removed outside Velmora. "
                      "Use Save As to preserve your current work in a separate project.")
                << c.name;
            EXPECT_EQ(contents(package), before) << c.name;
        } else {
            EXPECT_EQ(result.status, Status::completed) << c.name << ": " << result.message;
        }
    }
}

// A change that lands while the package is being written is caught right
// before publication; the destination keeps the other program's change.
TEST(SaveConflicts, AChangeDuringTheWriteIsCaughtBeforePublication)
{
    tests::ScratchFolder scratch;
    tests::RecordingDispatcher dispatcher;
    const auto package = scratch / "Song.vlmp";
    saveProjectPackage(*tests::persistenceSong(2, "Opened"), package);
    const auto opened = inspectProjectDestination(package);

    bool changed = false;
    // The probe returns 0 at every step, so no step fails; it only uses the named step as the
    // moment to touch the manifest. The flag limits this to one time.
    io_detail::setSaveFaultProbe([&](std::string_view step) {
        if (!changed && step == "state text") {
            changed = true;
            fs::last_write_time(package / "Project.vlm",
                                fs::last_write_time(package / "Project.vlm") + std::chrono::seconds(2));
        }
        return 0;
    });
    PersistenceService service(packageWriterOptions(dispatcher));
    const auto song = tests::persistenceSong(4, "Mine");
    const auto result = service.saveAndWait(song, tests::contextFor(song), package, opened);
    // Cleared here because the probe refers to local variables of this test.
    io_detail::setSaveFaultProbe({});

    // If the step never came up, the test stops here, and a wrong status below cannot be mistaken
    // for a missed conflict.
    ASSERT_TRUE(changed);
    EXPECT_EQ(result.status, Status::conflict) << result.message;
    // The manifest is still the one that was opened (only its time moved).
    EXPECT_EQ(inspectProjectDestination(package).manifestDigest, opened.manifestDigest);
}

TEST(SaveConflicts, ASavedVersionIsAcceptedOnlyWhenItHoldsWhatTheWriterReported)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Song.vlmp";
    const auto written = saveProjectPackage(*tests::persistenceSong(), package);

    PersistenceService::Result result;
    // Only the destination is filled in; acceptSavedVersion works out the saved version from the
    // disk and stores it in the result.
    result.destination = package;
    EXPECT_NO_THROW(persistence_detail::acceptSavedVersion(result, written));
    ASSERT_TRUE(result.savedVersion);
    EXPECT_EQ(result.savedVersion->manifestDigest, written.compatibleDigest);

    // The manifest digest still agrees and a single companion digest differs, which is enough to
    // refuse the version.
    auto otherWrite = written;
    otherWrite.windowsStateDigest = std::string(64, '0');
    EXPECT_THROW(persistence_detail::acceptSavedVersion(result, otherWrite), persistence_detail::SaveConflict);

    // A recording outcome is checked against its receipt instead, absent equalling only absent.
    PersistenceService::RecordingSaveOutcome outcome;
    outcome.status = RecordingSaveStatus::saved;
    outcome.publication.projectSha256 = written.compatibleDigest;
    outcome.publication.windowsStateSha256 = written.windowsStateDigest;
    outcome.publication.projectPublished = outcome.publication.confirmed = true;
    result.recordingOutcome = outcome;
    // No writer report is passed, so the digests in the outcome's publication are what the package
    // is checked against.
    EXPECT_NO_THROW(persistence_detail::acceptSavedVersion(result, std::nullopt));
    EXPECT_EQ(result.recordingOutcome->status, RecordingSaveStatus::saved);

    // The receipt now claims an index while the package has none. The call before this passed with
    // the field unset, so an absent digest matches only an absent document.
    result.recordingOutcome->publication.indexSha256 = std::string(64, 'a');
    EXPECT_THROW(persistence_detail::acceptSavedVersion(result, std::nullopt), persistence_detail::SaveConflict);
    // The outcome is changed although the call throws: a status of saved must not outlive a
    // receipt that no longer matches.
    EXPECT_EQ(result.recordingOutcome->status, RecordingSaveStatus::failed);
    EXPECT_EQ(result.recordingOutcome->message,
              "The saved recording pair changed before its receipt could be accepted.");
}

} // namespace
} // namespace velmora
