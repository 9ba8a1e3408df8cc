#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_format/save_lock.h"

#include "tests/project_format/project_package_fixtures.h"
#include "tests/project_format/project_text_fixtures.h"
#include "tests/project_format/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {
namespace fs = std::filesystem;
using tests::failureOf;

const std::string lockMessage = "Cannot start this save. Another Velmora window may be saving the same project, "
                                "or the destination is not writable. Wait for that save to finish and try again.";

class ProjectPackageProcesses : public ::testing::Test {
protected:
    tests::TempFolder temp;
    const Song songA = tests::packageSong("Saved by A", 2400);
    const Song songB = tests::packageSong("Saved by B", 2400);
    const fs::path package = temp.path() / "Song.vlmp";

    // The package opens without a notice to one of the two songs.
    // The package opens without a notice to one of the two songs; true for B.
    bool expectOneOfTheSongs(const std::string& label)
    {
        std::string notice;
        const Song opened = openProjectPackage(package, &notice);
        EXPECT_EQ(notice, "") << label;
        EXPECT_TRUE(opened == songA || opened == songB) << label << ": " << opened.title;
        return opened == songB;
    }
};

// A child holds the lock inside its save while the parent tries to save the
// same package: the parent is refused at once and the child's save completes.
TEST_F(ProjectPackageProcesses, SecondSaverGetsTheLockMessage)
{
    saveProjectPackage(songA, package);
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            saveProjectPackage(songB, package, [&] {
                char byte = 'x';
                if (::write(toParent[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1)
                    ::_exit(3);
            });
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    EXPECT_EQ(failureOf([&] { saveProjectPackage(songA, package); }), lockMessage);
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int descriptor : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(descriptor);

    std::string notice;
    EXPECT_TRUE(openProjectPackage(package, &notice) == songB);
    EXPECT_EQ(notice, "");
    EXPECT_FALSE(fs::exists(saveLockPath(package)));
}

// Several processes save the same package over and over: every refusal is the
// lock message and the package always holds one whole save.
TEST_F(ProjectPackageProcesses, RacingSaversKeepThePackageConsistent)
{
    std::vector<pid_t> children;
    for (int index = 0; index < 4; ++index) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int save = 0; save < 8; ++save) {
                try {
                    saveProjectPackage((index + save) % 2 == 0 ? songA : songB, package);
                } catch (const std::exception& error) {
                    // A child that loses the race to create the package sees the publication refused.
                    const std::string text = error.what();
                    if (text != lockMessage
                        && text.find("Publish project without replacing an existing destination") == std::string::npos)
                        ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saver failed with another message";
    }
    expectOneOfTheSongs("after the race");
}

// A child saving two songs in turn is killed at a random moment: the package
// always opens, as one of the two songs, and the next save succeeds.
TEST_F(ProjectPackageProcesses, KilledSaverLeavesAnOpenablePackage)
{
    std::mt19937 random(20261214);
    int opened = 0;
    int sawB = 0;
    for (int round = 0; round < 40; ++round) {
        // The first rounds kill the save of a new package, the rest saves in place.
        if (round == 8 && !fs::exists(package))
            saveProjectPackage(songA, package);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int save = 0;; ++save) {
                try {
                    saveProjectPackage(save % 2 == 0 ? songB : songA, package);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        // The kill must land at a random point inside a save.
        const timespec pause{0, static_cast<long>(random() % 30000000)};
        ::nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";
        if (fs::exists(package)) {
            sawB += expectOneOfTheSongs("round " + std::to_string(round)) ? 1 : 0;
            ++opened;
        }
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            const std::string name = entry.path().filename().string();
            ASSERT_TRUE(name == "Song.vlmp" || name == ".Song.vlmp.windows-save.lock"
                        || name.rfind(".Song.vlmp.save-", 0) == 0)
                << name;
        }
    }
    EXPECT_GT(opened, 0);
    RecordProperty("openedAsB", sawB);
    RecordProperty("opened", opened);
    saveProjectPackage(songA, package);
    EXPECT_TRUE(openProjectPackage(package) == songA);
}
// Every temporary name (".tmp-", ".pcm-", a staging ".save-" folder) and save lock below the folder.
std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos || name.rfind(".pcm-", 0) == 0
            || name.find(".windows-save.lock") != std::string::npos || name.find(".save-") != std::string::npos)
            found.push_back(fs::relative(entry.path(), folder).string());
    }
    return found;
}

// The leftovers whose writer's process id is not in use. A killed writer's id may
// already belong to another process on a busy machine; its file is then kept (a
// live writer's file is never removed) until a later save finds the id free.
std::vector<std::string> leftoversOfGoneWriters(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : leftovers(folder)) {
        long pid = 0;
        for (const char* marker : {".tmp-", ".pcm-", ".save-"})
            if (const std::size_t at = name.rfind(marker); at != std::string::npos && pid == 0)
                pid = std::strtol(name.c_str() + at + std::char_traits<char>::length(marker), nullptr, 10);
        const bool idInUse = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (!idInUse)
            found.push_back(name);
    }
    return found;
}

// Saves killed inside their commit leave their temporaries; the next save of
// the same project removes them, for a single-file project and a package.
TEST_F(ProjectPackageProcesses, TheNextSaveRemovesWhatKilledSavesLeft)
{
    std::mt19937 random(19);
    // A single-file project and a package saved in place, and a new package
    // whose first saves all die (leaving their staging folders).
    for (const fs::path& target : {temp.path() / "Single.vlm", package, temp.path() / "New.vlmp"}) {
        SCOPED_TRACE(target.filename().string());
        if (target.filename() != "New.vlmp")
            saveProjectPackage(songA, target);
        // An odd number of rounds: the last one dies inside its commit, so there
        // are always leftovers (a save killed at random may die before writing any).
        for (int round = 0; round < 9; ++round) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    // Half the rounds die with their temporaries written, the rest at any moment.
                    for (int save = 0;; ++save)
                        saveProjectPackage(save % 2 == 0 ? songB : songA, target, [round, &target] {
                            if (round % 2 == 0 || target.filename() == "New.vlmp")
                                ::raise(SIGKILL);
                        });
                } catch (...) {
                    ::_exit(3);
                }
            }
            if (round % 2 == 1) {
                const timespec pause{0, static_cast<long>(random() % 30000000)};
                ::nanosleep(&pause, nullptr);
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        // Each killed save already removed what the one before it left.
        EXPECT_FALSE(leftovers(temp.path()).empty());
        saveProjectPackage(songB, target);
        EXPECT_EQ(leftoversOfGoneWriters(temp.path()), std::vector<std::string>{});
        std::string notice;
        EXPECT_TRUE(openProjectPackage(target, &notice) == songB);
    }
}

// A save that leaves the manifest as it was still removes what a killed save of
// the manifest left beside it (the writer's process is gone).
TEST_F(ProjectPackageProcesses, AnUnchangedSaveRemovesAKilledSavesManifestTemporary)
{
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    for (const fs::path& target : {temp.path() / "Single.vlm", package}) {
        SCOPED_TRACE(target.filename().string());
        saveProjectPackage(songA, target);
        const fs::path manifest = target.filename() == "Single.vlm" ? target : target / "Project.vlm";
        const fs::path leftover = manifest.string() + ".tmp-" + std::to_string(gone) + "-7";
        std::FILE* file = std::fopen(leftover.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("half a manifest", file);
        std::fclose(file);
        saveProjectPackage(songA, target);
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_TRUE(openProjectPackage(target) == songA);
    }
}
} // namespace
} // namespace velmora
