// A settings folder Velmora cannot write (a read-only profile, a settings location that
// names a file), or a recording folder in it that cannot be used (a file, a link, a folder
// of another user), costs the session what lives there, never the user's projects: they
// open and save, the start says once, in Velmora's words, which folder and why, the status
// line keeps saying it, and no box or log line carries the system's own error text. (The
// real program: Program.ASavedSongOpensWhenTheSettingsFolderOrItsRecordingFolderCannotBeUsed.)

#include "app/velmora_application.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/projects/settings_folder.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "platform/user_folder.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"

namespace velmora {
namespace {

struct KeptLog final : juce::Logger {
    KeptLog() { juce::Logger::setCurrentLogger(this); }
    ~KeptLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

TEST(SettingsFolder, AnUnwritableOneLeavesProjectsOpeningAndSavingAndSaysSoOnce)
{
    tests::GuiSession gui;
    struct Case {
        const char* name;
        // Breaks a folder under the private home; returns what XDG_CONFIG_HOME is set to.
        std::function<std::string(const tests::PrivateUserFolders&)> make;
        // Empty: the settings folder itself is off. Else the recording folder is, for this.
        std::string recordingReason;
    };
    const auto file = [](const std::filesystem::path& path) {
        std::ofstream(path) << "not a folder";
        return path;
    };
    // A settings folder that is there, with `entry` made in place of its recording folder.
    const auto recording = [](std::function<void(const std::filesystem::path&)> entry) {
        return [entry](const tests::PrivateUserFolders& user) {
            std::filesystem::create_directories(user.config / "Velmora");
            entry(user.config / "Velmora/Recording");
            return user.config.string();
        };
    };
    std::vector<Case> cases = {
        {"XDG_CONFIG_HOME names a file",
         [&](const tests::PrivateUserFolders& user) { return file(user.home / "config-file").string(); }},
        {"XDG_CONFIG_HOME lies under a file",
         [&](const tests::PrivateUserFolders& user) { return (file(user.home / "config-file") / "config").string(); }},
        // A relative value is ignored: ~/.config counts, and here it is a file.
        {"~/.config is a file",
         [&](const tests::PrivateUserFolders& user) {
             std::filesystem::remove(user.config);
             file(user.config);
             return std::string("relative");
         }},
        {"the recording folder is a file", recording([&](const auto& path) { file(path); }),
         "it is a file, not a folder"},
        {"the recording folder is a symbolic link to a folder", recording([](const std::filesystem::path& path) {
             std::filesystem::create_directories(path.parent_path() / "elsewhere");
             std::filesystem::create_directory_symlink("elsewhere", path);
         }),
         "it is a symbolic link, not a folder"},
    };
    // Permission bits stop only a user who is not the administrator.
    if (::geteuid() != 0) {
        cases.push_back({"a folder the user may not write", [](const tests::PrivateUserFolders& user) {
                             const auto folder = user.home / "read-only";
                             std::filesystem::create_directories(folder);
                             std::filesystem::permissions(
                                 folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                             return folder.string();
                         }});
        cases.push_back({"a recording folder the user may not write", recording([](const std::filesystem::path& path) {
                             std::filesystem::create_directories(path);
                             std::filesystem::permissions(
                                 path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                         }),
                         "this user may not write in it"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::PrivateUserFolders user;
        const auto song = user.home / "Velmora song.vlmp";
        const auto other = user.home / "Other song.vlmp";
        Song first = createProjectFromTemplate("house", true, "");
        first.title = "Velmora song";
        saveProjectPackage(first, song);
        Song second = createProjectFromTemplate("trap", true, "");
        second.title = "Other song";
        saveProjectPackage(second, other);
        const auto temporary = user.home / "tmp";
        std::filesystem::create_directories(temporary);
        tests::ScopedEnvironmentValue temporaryValue("TMPDIR", temporary.string());
        tests::ScopedEnvironmentValue settings("XDG_CONFIG_HOME", c.make(user));
        const auto folder = userVelmoraFolder();
        const bool settingsOff = c.recordingReason.empty();
        const auto recordingFolder = folder / "Recording";
        const auto recordingType = std::filesystem::symlink_status(recordingFolder).type();
        const std::string title = settingsOff ? desktop::settingsFolderOffTitle : desktop::recordingFolderOffTitle;
        const std::string sentence = settingsOff
            ? desktop::settingsFolderOffMessage(folder)
            : desktop::recordingFolderOffMessage(recordingFolder, c.recordingReason);

        KeptLog log;
        int told = 0;
        juce::StringArray boxes;
        // Every box the session shows is read and answered, as a user would.
        const auto answerBoxes = [&] {
            if (auto* box = tests::modalAlert()) {
                const auto text = tests::alertMessage(*box);
                boxes.add(box->getName() + ": " + text);
                if (box->getName().toStdString() == title && text.toStdString() == sentence)
                    ++told;
                box->exitModalState(0);
            }
        };
        auto application = std::make_unique<Application>();
        application->initialise(juce::String(song.string()).quoted());
        ASSERT_NE(application->mainWindow(), nullptr);
        auto& workspace = application->mainWindow()->workspace();
        EXPECT_EQ(workspace.settingsFolderWritable(), !settingsOff);
        EXPECT_EQ(workspace.recordingFolderUnusable(), c.recordingReason);
        EXPECT_TRUE(workspace.recordsInTemporaryFolder());
        const auto opened = [&](const std::filesystem::path& path) {
            return [&workspace, path, &answerBoxes] {
                answerBoxes();
                return !workspace.isJobRunning() && workspace.session().projectPath() == path;
            };
        };
        EXPECT_TRUE(tests::pumpUntil(opened(song))) << boxes.joinIntoString("\n");
        EXPECT_EQ(workspace.currentSong().title, "Velmora song");
        // Once its box is answered, the status line still says it.
        EXPECT_TRUE(tests::pumpUntil([&] {
            answerBoxes();
            return told > 0;
        })) << boxes.joinIntoString("\n");
        EXPECT_EQ(workspace.statusLine().getText().toStdString(), sentence);

        // Open project..., then a change saved over it.
        workspace.openProject(juce::File(juce::String(other.string())));
        EXPECT_TRUE(tests::pumpUntil(opened(other))) << boxes.joinIntoString("\n");
        workspace.edit([](Song& s) { s.title = "Other song, changed"; });
        bool saved = false;
        workspace.save(false, [&] { saved = true; });
        EXPECT_TRUE(tests::pumpUntil([&] {
            answerBoxes();
            return saved;
        })) << boxes.joinIntoString("\n");
        EXPECT_EQ(openProjectPackage(other).title, "Other song, changed");

        // A template's new project, then the end of the session.
        workspace.newProjectFromTemplate("house", false);
        tests::pumpFor(200);
        answerBoxes();
        application->shutdown();
        application.reset();

        EXPECT_EQ(told, 1) << boxes.joinIntoString("\n");
        EXPECT_EQ(boxes.size(), 1) << "only the box of the folder that is off:\n" << boxes.joinIntoString("\n");
        for (const auto& line : log.lines) {
            EXPECT_FALSE(line.contains("filesystem error")) << line;
            EXPECT_FALSE(line.startsWith("Project history")) << line;
        }
        if (settingsOff) {
            // Nothing was made where the settings belong.
            EXPECT_FALSE(std::filesystem::is_directory(folder));
        } else {
            // What stood in place of the recording folder stays as it was.
            EXPECT_EQ(std::filesystem::symlink_status(recordingFolder).type(), recordingType);
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / "RecentProjects.json")) << "recent projects are on";
        }
        // The session's temporary recording folder, which kept nothing, is gone.
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << std::filesystem::directory_iterator(temporary)->path();
    }
}

} // namespace
} // namespace velmora
