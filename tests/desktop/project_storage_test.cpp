/*
 * Checks on real disk folders how the recording workspace folder is made, where archives for
 * retained takes are planned, and what is reported for a project file that does not exist. The
 * first test works on the actual workspace root and puts a folder, a link and a plain file there
 * in turn, so each stage must clear the path before the next. The other two work inside scratch
 * folders.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "desktop/shell/rules/recording_root.h"
#include "desktop/workspace/projects/project_storage.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

TEST(ProjectStorage, TheRecordingWorkspaceFolderIsMadeAndMustBeARealFolder)
{
    const auto root = recordingWorkspaceRoot(true);
    // Whatever an earlier run left here must go first, or the check below could pass without the
    // call having made anything.
    std::filesystem::remove_all(root);
    const auto folder = recordingWorkspaceDirectory(true);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(folder, std::filesystem::canonical(root));

    // A link in its place is refused, whatever it points at.
    tests::ScratchFolder elsewhere;
    std::filesystem::remove_all(root);
    std::filesystem::create_directory_symlink(elsewhere.path, root);
    try {
        recordingWorkspaceDirectory(true);
        ADD_FAILURE() << "a linked recording folder was accepted";
    } catch (const RecordingStateError& e) {
        EXPECT_STREQ(e.what(), "The recording workspace must be a writable folder, not a symbolic link or junction.");
    }
    // remove deletes the link itself and leaves its target, which the scratch folder still owns.
    std::filesystem::remove(root);

    // A plain file where the folder belongs cannot become one: the system says why.
    std::filesystem::create_directories(root.parent_path());
    {
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the call below.
        std::ofstream(root) << "not a folder";
    }
    try {
        recordingWorkspaceDirectory(true);
        ADD_FAILURE() << "a file was taken for the recording folder";
    } catch (const RecordingStateError& e) {
        ADD_FAILURE() << "the folder's creation failed, not its kind: " << e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        // The error must carry the blocked path, so that a user can tell what stands in the way.
        EXPECT_EQ(e.path1(), root);
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
    }
    std::filesystem::remove(root);
}

TEST(ProjectStorage, EveryRetainedTakeGroupGetsItsOwnArchive)
{
    tests::ScratchFolder folder;
    RecordingProjectSaveRequest request;
    planDetachedTakeArchives(request, folder.path);
    EXPECT_TRUE(request.detachedArchives.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "Unplaced Takes")); // nothing to archive, nothing made

    auto session = std::make_shared<RecordingSessionState>();
    session->retainedGroups.resize(2);
    request.session = session;
    // The same request is planned again; its list was empty, so two groups must give exactly two
    // entries.
    planDetachedTakeArchives(request, folder.path);
    ASSERT_EQ(request.detachedArchives.size(), 2u);
    const std::regex name(R"(Retained takes [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.vlmp)");
    for (std::uint64_t i = 0; i < 2; ++i) {
        const auto& archive = request.detachedArchives[i];
        EXPECT_EQ(archive.groupIndex, i);
        // canonical throws for a missing path, so this also shows that the second call made the
        // folder.
        EXPECT_EQ(archive.target.path.parent_path(), std::filesystem::canonical(folder / "Unplaced Takes"));
        EXPECT_TRUE(std::regex_match(archive.target.path.filename().string(), name)) << archive.target.path;
        EXPECT_FALSE(archive.target.savedProjectSha256.has_value()); // a new package: must not exist yet
    }
    EXPECT_NE(request.detachedArchives[0].target.path, request.detachedArchives[1].target.path);
}

TEST(ProjectStorage, ASavedVersionOfNothingIsAbsent)
{
    tests::ScratchFolder folder;
    const auto version = inspectSavedProjectVersion(folder / "Missing.vlmp");
    EXPECT_FALSE(version.exists);
    EXPECT_FALSE(version.manifestDigest.has_value());
}

} // namespace
} // namespace velmora::desktop
