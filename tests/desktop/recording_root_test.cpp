/*
 * Checks where recording workspaces are placed, which of them offer recovery, and which leftover
 * folders a sweep may remove. The first two tests compare paths and workspace answers for both
 * values of the flag. The last one fills a private temporary folder with one entry for each rule,
 * sweeps, ends a running child process and sweeps again. Forked children supply real process
 * numbers, because the folder names end in such a number and the sweep's answer depends on whether
 * that process still runs.
 */
#include "desktop/shell/rules/recording_root.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "platform/files/user_folder.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

TEST(RecordingRoot, TheUsersFolderOrAPrivateOneForChecks)
{
    tests::GuiSession gui;
    const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    EXPECT_EQ(recordingWorkspaceRoot(false), userVelmoraFolder() / "Recording");
    // The process number is part of the name, so two sessions running at once get separate
    // folders; process 4321 would use a name ending in "-4321".
    EXPECT_EQ(recordingWorkspaceRoot(true),
              std::filesystem::path(temporary.getFullPathName().toStdString())
                  / ("Velmora-Windows-recording-tests-" + std::to_string(::getpid())));
    EXPECT_TRUE(recordingWorkspaceRoot(true).is_absolute());
}

TEST(RecordingRoot, OnlyTheDesktopWorkspaceKeepsRecoveryCheckpoints)
{
    tests::GuiSession gui;
    {
        Workspace desktop(false);
        EXPECT_NE(desktop.recoveryPersistence(), nullptr);
        EXPECT_EQ(desktop.recoveryPackage(), recordingWorkspaceRoot(false) / "Recovery.vlmp");
        EXPECT_FALSE(desktop.isIsolated());
    }
    // The inner block has destroyed the desktop workspace by now, so the two are never alive
    // together.
    Workspace check(true);
    EXPECT_EQ(check.recoveryPersistence(), nullptr);
    EXPECT_TRUE(check.recoveryPackage().empty());
}

// A child process that ended at once (its number free again) or that runs until killed.
pid_t childProcess(bool running)
{
    const pid_t child = ::fork();
    // The child must leave through _exit: returning would run the rest of the test a second time,
    // and a plain exit would flush stream buffers copied from the parent.
    if (child == 0) {
        if (running)
            ::pause();
        ::_exit(0);
    }
    // Waiting reaps the child; until then it would stay a zombie whose number is still taken. A
    // running child is left for the caller to kill and reap.
    if (!running)
        ::waitpid(child, nullptr, 0);
    return child;
}

// Sessions killed while they recorded in the temporary folder leave their folders there;
// a later start removes those of processes that ended, and only those: never one of a
// process that runs (this one's included), another user's, a link, a file, or a folder
// of another name. Takes a save archived there stay.
TEST(RecordingRoot, FoldersOfEndedProcessesAreSweptFromTheTemporaryFolder)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    tests::PrivateTemporaryFolder temporary(scratch / "tmp");
    const auto root = recordingWorkspaceRoot(true).parent_path();
    // An assertion rather than an expectation: the test stops here if the redirection failed,
    // before anything is created or swept in the real temporary folder.
    ASSERT_EQ(root, scratch / "tmp");
    const std::string prefix = "Velmora-Windows-recording-tests-";
    const pid_t ended = childProcess(false);
    const pid_t otherEnded = childProcess(false);
    const pid_t running = childProcess(true);
    ASSERT_GT(ended, 0);
    ASSERT_GT(running, 0);

    const auto endedFolder = root / (prefix + std::to_string(ended));
    std::filesystem::create_directories(endedFolder / "Takes");
    std::ofstream(endedFolder / "Takes" / "take.pcm") << "audio of a killed session";
    // A killed session that saved a project whose removed takes were archived there.
    const pid_t archived = childProcess(false);
    const auto archivedFolder = root / (prefix + std::to_string(archived));
    std::filesystem::create_directories(archivedFolder / "Takes");
    std::ofstream(archivedFolder / "Takes" / "take.pcm") << "audio of a killed session";
    std::filesystem::create_directories(archivedFolder / "Unplaced Takes/Retained takes 1.vlmp/Media");
    std::ofstream(archivedFolder / "Unplaced Takes/Retained takes 1.vlmp/Media/take.pcm") << "an archived take";
    std::filesystem::create_directories(archivedFolder / "Unplaced Takes/empty");
    std::filesystem::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "kept") << "a link's target";
    struct Kept {
        std::filesystem::path path;
        const char* what;
    };
    // Each entry breaks one condition for removal and meets others, so a survivor shows that its
    // own condition is checked. The text names the entry when an expectation fails.
    std::vector<Kept> kept = {
        {recordingWorkspaceRoot(true), "this process's own"},
        {root / (prefix + std::to_string(running)), "a running process's"},
        {root / (prefix + std::to_string(otherEnded) + "x"), "another name"},
        {root / prefix, "the prefix alone"},
        {root / ("Other-recordings-" + std::to_string(otherEnded)), "another prefix"},
    };
    for (const auto& folder : kept)
        std::filesystem::create_directories(folder.path);
    // The name is a full match and its process has ended, so being a link is all that keeps it.
    const auto link = root / (prefix + std::to_string(otherEnded));
    std::filesystem::create_directory_symlink(root / "elsewhere", link);
    kept.push_back({link, "a link"});
    // The link already has the plain name, so a "1" goes before the number: 4321 gives "14321".
    const auto file = root / (prefix + "1" + std::to_string(otherEnded));
    std::ofstream(file) << "a file";
    // Only the administrator can give a folder to another user.
    if (::geteuid() == 0) {
        const pid_t third = childProcess(false);
        const auto others = root / (prefix + std::to_string(third));
        std::filesystem::create_directories(others);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        kept.push_back({others, "another user's"});
    }

    // Only the ended session's folder counts. The one with an archived take is emptied around that
    // take but stays, so it adds nothing to the result.
    EXPECT_EQ(removeTemporaryRecordingRootsOfEndedProcesses(), 1u);
    // symlink_status looks at the entry itself; a plain exists would follow a link and report on
    // its target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(endedFolder)));
    for (const auto& folder : kept)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder.path))) << folder.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // The target's content must survive too, which shows that the sweep did not delete through the
    // link.
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "elsewhere" / "kept"));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(archivedFolder / "Unplaced Takes/Retained takes 1.vlmp/Media/take.pcm"));
    EXPECT_FALSE(std::filesystem::exists(archivedFolder / "Takes"));
    EXPECT_FALSE(std::filesystem::exists(archivedFolder / "Unplaced Takes/empty"));

    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    // The killed child has been reaped, so its folder now qualifies and is the single removal. The
    // archived folder, visited before, is again not counted.
    EXPECT_EQ(removeTemporaryRecordingRootsOfEndedProcesses(), 1u);
    EXPECT_FALSE(std::filesystem::exists(root / (prefix + std::to_string(running))));
    EXPECT_TRUE(std::filesystem::is_directory(recordingWorkspaceRoot(true)));
}

} // namespace
} // namespace velmora::desktop
