// A settings folder Velmora cannot write (a read-only profile, a settings location that
// names a file), or a recording folder in it that cannot be used (a file, a link, a folder
// of another user), costs the session what lives there, never the user's projects: they
// open and save, the start says once, in Velmora's words, which folder and why, the status
// line keeps saying it, and no box or log line carries the system's own error text. (The
// real program: Program.ASavedSongOpensWhenTheSettingsFolderOrItsRecordingFolderCannotBeUsed.)

#include "app/velmora_application.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kept_work_offer.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/projects/settings_folder.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "persistence/recovery/saved_recovery.h"
#include "platform/files/user_folder.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/inode_marks.h"
#include "tests/support/private_user_folders.h"
#include "theme/wrapped_label_text.h"

namespace velmora {
namespace {

struct KeptLog final : juce::Logger {
    KeptLog() { juce::Logger::setCurrentLogger(this); }
    ~KeptLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// Whether `label` paints its whole text in its own font, as the look-and-feel draws it:
// wrapped over its height when it is a wrapping label, else fitted into the lines its
// height holds, where a text too long ends in an ellipsis.
bool paintsItWhole(juce::Label& label)
{
    const auto font = label.getLookAndFeel().getLabelFont(label);
    if (static_cast<bool>(label.getProperties()[wrapTextProperty])) {
        const auto arranged = arrangeWrappedLabelText(label, font);
        return arranged.whole && arranged.fontHeight == font.getHeight();
    }
    const auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         label.getJustificationType(),
                         std::max(1, static_cast<int>(area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    return shown.removeCharacters(" \n") == label.getText().removeCharacters(" \n");
}

// Whether `label` shows its text whole by `whole` at the size its window has now and at
// the window's smallest size; the window keeps its size.
::testing::AssertionResult showsItWholeAtBothSizes(Application::Window& window, juce::Label& label,
                                                   const std::function<bool(juce::Label&)>& whole)
{
    const auto size = window.getBounds();
    std::string failure;
    for (const bool smallest : {false, true}) {
        if (smallest)
            window.setSize(window.getConstrainer()->getMinimumWidth(), window.getConstrainer()->getMinimumHeight());
        tests::pumpFor(20);
        if (label.getWidth() <= 0 || !whole(label))
            failure += "cut at " + std::to_string(label.getWidth()) + " by " + std::to_string(label.getHeight())
                + " px in a window of " + std::to_string(window.getWidth()) + " px; ";
    }
    window.setBounds(size);
    tests::pumpFor(20);
    if (failure.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << label.getText() << "\": " << failure;
}

// The start page's settings notice paints its sentence whole.
::testing::AssertionResult noticeShowsItWhole(Application::Window& window, juce::Label& notice)
{
    return showsItWholeAtBothSizes(window, notice,
                                   [](juce::Label& label) { return label.isShowing() && paintsItWhole(label); });
}

// The status line shows its text whole, wrapped if need be, never cut.
::testing::AssertionResult statusLineShowsItWhole(Application::Window& window)
{
    return showsItWholeAtBothSizes(window, window.workspace().statusLine(), [](juce::Label& line) {
        return arrangeWrappedLabelText(line, line.getLookAndFeel().getLabelFont(line)).whole;
    });
}

// The words that say what is off without `place` ("" for the settings folder itself).
std::vector<std::string> offWords(const std::string& place)
{
    if (place.empty())
        return {"crash recovery", "Project History", "recent projects", "saved settings"};
    if (place == "Recording")
        return {"ecordings go to a temporary folder", "crash recovery", "Project History"};
    if (place == "Session.json")
        return {"the safe start after a crash"};
    if (place == "Recording/Recovery saved.json")
        return {"crash recovery"};
    if (place.starts_with("Recording/"))
        return {"crash recovery", "Project History"};
    const std::pair<const char*, const char*> files[] = {
        {"RecentProjects.json", "recent projects"},      {"WorkspaceLayout.json", "window layout"},
        {"BrowserFavorites.json", "browser favourites"}, {"MidiControllerLinks.json", "controller links"},
        {"PluginCatalog.json", "plug-in scan results"},
    };
    for (const auto& [name, words] : files)
        if (place == name)
            return {words};
    return {"(no words for " + place + ")"};
}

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
        // Once its box is answered, the status line still says what is off, whole.
        EXPECT_TRUE(tests::pumpUntil([&] {
            answerBoxes();
            return told > 0;
        })) << boxes.joinIntoString("\n");
        EXPECT_EQ(workspace.statusLine().getText().toStdString(),
                  settingsOff ? desktop::settingsFolderOffStatus() : desktop::recordingFolderOffStatus());
        EXPECT_TRUE(statusLineShowsItWhole(*application->mainWindow()));

        // Open project..., then a change saved over it.
        workspace.openProject(juce::File(juce::String(other.string())));
        EXPECT_TRUE(tests::pumpUntil(opened(other))) << boxes.joinIntoString("\n");
        workspace.edit([](Song& s) { s.title = "Other song, changed"; });
        // A display that went away now would end the session with the edit unkept, and its
        // sentence names the place recovery could not use.
        EXPECT_EQ(application->lostDisplaySentence(":7"),
                  "Velmora closed because the display \":7\" went away. Its unsaved work could not be kept: "
                      + (settingsOff ? "the settings folder " + folder.string()
                                 + ", where recovery keeps it, cannot "
                                   "be written."
                                     : "recovery keeps it in " + recordingFolder.string()
                                 + ", which cannot be used: " + c.recordingReason + "."));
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

// Marks `path` immutable, or clears the mark; false where this user or file system cannot.
bool markImmutable(const std::filesystem::path& path, bool on)
{
    return tests::setInodeMark(path, FS_IMMUTABLE_FL, on);
}

// The system's own words that must not reach the user for a place of the settings folder.
bool holdsSystemText(const juce::String& text)
{
    for (const char* raw : {"Permission denied", "filesystem error", "Not a directory", "without following redirects",
                            "unsupported file or symbolic link", "Operation not permitted", "Is a directory"})
        if (text.contains(raw))
            return true;
    return false;
}

// The status line says what the start's box says is off, in a form short enough for the
// line to show whole at the window's size and at its smallest (the box and the start page
// keep the whole sentence with each place and cause): for one place of each kind, two,
// many, the recording folder alone and with others, and a settings folder that takes no
// file, each with long causes and a long settings path.
TEST(SettingsFolder, TheStatusLineSaysWhatIsOffInAFormItShowsWhole)
{
    tests::GuiSession gui;
    Application::Window window(true);
    tests::pumpFor(50);
    const std::filesystem::path folder =
        "/home/a-user-with-a-long-name/.config/some/deeply/nested/profile/folder/Velmora";
    using Places = std::vector<desktop::UnusableSettingsPlace>;
    const std::string theirs = "it belongs to the user root, and this user may not read it";
    const std::vector<std::string> names = {
        "Session.json",        "Recording/Recovery.vlmp", "Recording/Recovery saved.json", "Recording/Project History",
        "RecentProjects.json", "WorkspaceLayout.json",    "BrowserFavorites.json",         "MidiControllerLinks.json",
        "PluginCatalog.json"};
    struct Case {
        std::string name;
        Places places; // empty: the settings folder takes no file
    };
    std::vector<Case> cases;
    for (const auto& name : names)
        cases.push_back({"only " + name, {{name, theirs}}});
    cases.push_back({"two", {{"RecentProjects.json", "it is a folder, not a file"}, {"WorkspaceLayout.json", theirs}}});
    Places every;
    for (const auto& name : names)
        every.push_back({name, theirs});
    cases.push_back({"every place", every});
    cases.push_back({"the recording folder alone", {{"Recording", "it is a symbolic link, not a folder"}}});
    Places recordingAndFiles = {{"Recording", "it is a file, not a folder"}};
    for (const auto& name : names)
        if (!name.starts_with("Recording/") && name != "Session.json")
            recordingAndFiles.push_back({name, theirs});
    cases.push_back({"the recording folder and every settings file", recordingAndFiles});
    cases.push_back({"the settings folder", {}});

    auto& workspace = window.workspace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown =
            c.places.empty() ? desktop::settingsFolderOffStatus() : desktop::settingsPlacesOffStatus(c.places);
        const auto sentence = c.places.empty() ? desktop::settingsFolderOffMessage(folder)
                                               : desktop::settingsPlacesOffMessage(folder, c.places);
        std::vector<std::string> off = c.places.empty() ? offWords("") : std::vector<std::string>();
        for (const auto& place : c.places)
            for (const auto& words : offWords(place.name))
                off.push_back(words);
        // Named, or counted at the end of a long list ("... and 2 more").
        std::sort(off.begin(), off.end());
        off.erase(std::unique(off.begin(), off.end()), off.end());
        int unnamed = 0;
        for (const auto& words : off) {
            EXPECT_NE(sentence.find(words), std::string::npos) << "\"" << sentence << "\" does not say " << words;
            if (shown.find(words) == std::string::npos)
                ++unnamed;
        }
        if (unnamed > 0)
            EXPECT_NE(shown.find(" and " + std::to_string(unnamed) + " more. "), std::string::npos)
                << "\"" << shown << "\" names neither all that is off nor how much more";
        EXPECT_LE(unnamed, 3) << shown;
        EXPECT_EQ(shown.find(folder.string()), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("See File > Home for why.")) << shown;
        workspace.showStatus(juce::String::fromUTF8(shown.c_str()));
        EXPECT_TRUE(statusLineShowsItWhole(window));
    }
}

// A settings folder that takes files, with some places in it that cannot be used (a
// folder where the session marker belongs, a file where Project History belongs, an
// immutable recent-projects list...): the start names each in one box with its cause in
// words and what is off; the status line and the start page keep saying it after OK;
// projects open and save; what is off writes nothing (no recovery checkpoint without a
// marker, a recent list that stays as it was and says why when asked to clear), and no
// system text reaches the status line, a box or the log.
TEST(SettingsFolder, EachPlaceItCannotUseIsNamedOnceAndStaysSaid)
{
    tests::GuiSession gui;
    using Places = std::vector<desktop::UnusableSettingsPlace>;
    const auto file = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "not a folder";
    };
    const auto folder = [](const std::filesystem::path& path) { std::filesystem::create_directories(path); };
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make; // false: cannot be made here
        Places places;
    };
    const char* immutable = "it is marked immutable, so no one may change it";
    std::vector<Case> cases = {
        {"the session marker is a folder",
         [&](const auto& settings) { return folder(settings / "Session.json"), true; },
         {{"Session.json", "it is a folder, not a file"}}},
        {"Project History is a file",
         [&](const auto& settings) { return file(settings / "Recording/Project History"), true; },
         {{"Recording/Project History", "it is a file, not a folder"}}},
        {"the recovery package is a file",
         [&](const auto& settings) { return file(settings / "Recording/Recovery.vlmp"), true; },
         {{"Recording/Recovery.vlmp", "it is a file, not a folder"}}},
        {"the record of saved recovery work is a folder",
         [&](const auto& settings) { return folder(settings / "Recording/Recovery saved.json"), true; },
         {{"Recording/Recovery saved.json", "it is a folder, not a file"}}},
        {"browser favourites are a folder",
         [&](const auto& settings) { return folder(settings / "BrowserFavorites.json"), true; },
         {{"BrowserFavorites.json", "it is a folder, not a file"}}},
        {"the recent projects list is immutable",
         [&](const auto& settings) {
             return desktop::writeRecentProjects(juce::File(juce::String((settings / "RecentProjects.json").string())),
                                                 {{juce::File("/nowhere/Kept.vlmp"), 1000}})
                 && markImmutable(settings / "RecentProjects.json", true);
         },
         {{"RecentProjects.json", immutable}}},
        {"controller links are a folder",
         [&](const auto& settings) { return folder(settings / "MidiControllerLinks.json"), true; },
         {{"MidiControllerLinks.json", "it is a folder, not a file"}}},
        {"the plug-in catalogue is immutable",
         [&](const auto& settings) {
             file(settings / "PluginCatalog.json");
             return markImmutable(settings / "PluginCatalog.json", true);
         },
         {{"PluginCatalog.json", immutable}}},
        // The catalogue is read only as a file of its own, never through a link.
        {"the plug-in catalogue is a link to a valid one",
         [&](const auto& settings) {
             std::ofstream(settings / "Catalog kept elsewhere.json")
                 << R"({"schema": 1, "plugins": [], "folders": ["/my/plugins"]})";
             std::filesystem::create_symlink("Catalog kept elsewhere.json", settings / "PluginCatalog.json");
             return true;
         },
         {{"PluginCatalog.json", "it is a symbolic link, not a file"}}},
        {"the plug-in catalogue is read-only",
         [&](const auto& settings) {
             std::ofstream(settings / "PluginCatalog.json")
                 << R"({"schema": 1, "plugins": [], "folders": ["/my/plugins"]})";
             std::filesystem::permissions(settings / "PluginCatalog.json", std::filesystem::perms::owner_read);
             return true;
         },
         {{"PluginCatalog.json", "it is read-only"}}},
        {"the plug-in catalogue is a folder",
         [&](const auto& settings) { return folder(settings / "PluginCatalog.json"), true; },
         {{"PluginCatalog.json", "it is a folder, not a file"}}},
        {"several at once",
         [&](const auto& settings) {
             folder(settings / "Session.json");
             file(settings / "Recording/Project History");
             folder(settings / "WorkspaceLayout.json");
             folder(settings / "BrowserFavorites.json");
             folder(settings / "MidiControllerLinks.json");
             return true;
         },
         {{"Session.json", "it is a folder, not a file"},
          {"Recording/Project History", "it is a file, not a folder"},
          {"WorkspaceLayout.json", "it is a folder, not a file"},
          {"BrowserFavorites.json", "it is a folder, not a file"},
          {"MidiControllerLinks.json", "it is a folder, not a file"}}},
    };
    // A read-only empty folder: as the administrator it could be written, but holds nothing.
    if (::geteuid() == 0)
        cases.push_back({"the recovery package is an empty read-only folder",
                         [&](const auto& settings) {
                             folder(settings / "Recording/Recovery.vlmp");
                             std::filesystem::permissions(settings / "Recording/Recovery.vlmp",
                                                          std::filesystem::perms::owner_read
                                                              | std::filesystem::perms::owner_exec);
                             return true;
                         },
                         {{"Recording/Recovery.vlmp", "it is a folder that holds no project"}}});
    // Permission bits stop only a user who is not the administrator.
    if (::geteuid() != 0)
        cases.push_back({"the recovery package is a read-only folder",
                         [&](const auto& settings) {
                             folder(settings / "Recording/Recovery.vlmp");
                             std::filesystem::permissions(settings / "Recording/Recovery.vlmp",
                                                          std::filesystem::perms::owner_read
                                                              | std::filesystem::perms::owner_exec);
                             return true;
                         },
                         {{"Recording/Recovery.vlmp", "this user may not write in it"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::PrivateUserFolders user;
        const auto settings = user.config / "Velmora";
        std::filesystem::create_directories(settings);
        if (!c.make(settings)) {
            std::cout << "This user or file system cannot mark files immutable: \"" << c.name << "\" did not run.\n";
            continue;
        }
        const auto song = user.home / "Velmora song.vlmp";
        Song first = createProjectFromTemplate("house", true, "");
        first.title = "Velmora song";
        saveProjectPackage(first, song);
        const auto temporary = user.home / "tmp";
        std::filesystem::create_directories(temporary);
        tests::ScopedEnvironmentValue temporaryValue("TMPDIR", temporary.string());
        const std::string sentence = desktop::settingsPlacesOffMessage(settings, c.places);
        EXPECT_EQ(desktop::unusableSettingsPlaces(settings).size(), c.places.size());

        KeptLog log;
        juce::StringArray boxes, statusTexts;
        int told = 0;
        const auto answerBoxes = [&] {
            if (auto* box = tests::modalAlert()) {
                const auto text = tests::alertMessage(*box);
                boxes.add(box->getName() + ": " + text);
                if (box->getName() == desktop::settingsFilesOffTitle && text.toStdString() == sentence)
                    ++told;
                box->exitModalState(0);
            }
        };
        auto application = std::make_unique<Application>();
        application->initialise(juce::String(song.string()).quoted());
        ASSERT_NE(application->mainWindow(), nullptr) << "a prompt came first";
        auto& workspace = application->mainWindow()->workspace();
        const auto watch = [&] {
            answerBoxes();
            const auto text = workspace.statusLine().getText();
            if (statusTexts.isEmpty() || statusTexts[statusTexts.size() - 1] != text)
                statusTexts.add(text);
        };
        EXPECT_TRUE(workspace.settingsFolderWritable());
        EXPECT_EQ(workspace.unusableSettings().size(), c.places.size());
        for (std::size_t i = 0; i < c.places.size() && i < workspace.unusableSettings().size(); ++i) {
            EXPECT_EQ(workspace.unusableSettings()[i].name, c.places[i].name);
            EXPECT_EQ(workspace.unusableSettings()[i].reason, c.places[i].reason);
        }
        // Without the marker crash recovery goes on: the package's record tells saved work
        // from a crash's unsaved edits.
        const bool recoveryOff = desktop::namesPlace(c.places, "Recording/Recovery saved.json")
            || desktop::namesPlace(c.places, "Recording/Recovery.vlmp")
            || desktop::namesPlace(c.places, "Recording/Project History");
        EXPECT_EQ(workspace.crashRecoveryOn(), !recoveryOff);
        const auto opened = [&](const std::filesystem::path& path) {
            return [&workspace, path, &watch] {
                watch();
                return !workspace.isJobRunning() && workspace.session().projectPath() == path;
            };
        };
        EXPECT_TRUE(tests::pumpUntil(opened(song))) << boxes.joinIntoString("\n");
        EXPECT_TRUE(tests::pumpUntil([&] {
            watch();
            return told > 0;
        })) << boxes.joinIntoString("\n");
        // Once its box is answered, the status line still says what is off, whole, and the
        // start page the whole sentence.
        EXPECT_EQ(workspace.statusLine().getText().toStdString(), desktop::settingsPlacesOffStatus(c.places));
        EXPECT_TRUE(statusLineShowsItWhole(*application->mainWindow()));
        workspace.showStartPage(true);
        auto& notice = workspace.startPage->content().settingsNotice;
        EXPECT_TRUE(notice.isShowing());
        EXPECT_EQ(notice.getText().toStdString(), sentence);
        EXPECT_TRUE(noticeShowsItWhole(*application->mainWindow(), notice));
        workspace.showStartPage(false);

        // Two edits and a save; crash recovery writes nothing when it is off.
        workspace.edit([](Song& s) { s.title = "Velmora song, changed"; });
        workspace.edit([](Song& s) { s.title = "Velmora song, changed twice"; });
        tests::pumpFor(1000);
        bool saved = false;
        workspace.save(false, [&] { saved = true; });
        EXPECT_TRUE(tests::pumpUntil([&] {
            watch();
            return saved && !workspace.isJobRunning();
        })) << boxes.joinIntoString("\n");
        tests::pumpFor(500);
        watch();
        EXPECT_EQ(openProjectPackage(song).title, "Velmora song, changed twice");
        if (recoveryOff && !desktop::namesPlace(c.places, "Recording/Recovery.vlmp"))
            EXPECT_FALSE(std::filesystem::exists(settings / "Recording/Recovery.vlmp")) << "a checkpoint was written";
        if (!recoveryOff)
            EXPECT_TRUE(std::filesystem::is_directory(settings / "Recording/Recovery.vlmp")) << "recovery is on";

        // A catalogue that is off keeps what changes in the session: it stays where it
        // was, as it was, not moved aside as damaged.
        const auto catalogue = settings / "PluginCatalog.json";
        const auto catalogueType = std::filesystem::symlink_status(catalogue).type();
        const auto catalogueText = [&] {
            std::error_code error;
            return std::filesystem::is_regular_file(catalogue, error) && ::access(catalogue.c_str(), R_OK) == 0
                ? juce::File(juce::String(catalogue.string())).loadFileAsString()
                : juce::String();
        };
        const auto catalogueBefore = catalogueText();
        if (desktop::namesPlace(c.places, "PluginCatalog.json"))
            workspace.catalogue().setFolders({(user.home / "plug-ins").string()});

        // A list that cannot be changed says why instead of staying silently.
        const auto recent = juce::File(juce::String((settings / "RecentProjects.json").string()));
        if (desktop::namesPlace(c.places, "RecentProjects.json")) {
            const auto before = recent.loadFileAsString();
            workspace.clearRecentProjects();
            juce::String asked;
            EXPECT_TRUE(tests::pumpUntil([&] {
                if (auto* box = tests::modalAlert()) {
                    asked = tests::alertMessage(*box);
                    box->exitModalState(0);
                    return true;
                }
                return false;
            }));
            EXPECT_EQ(asked.toStdString(),
                      desktop::recentProjectsUnchangedMessage(settings / "RecentProjects.json", immutable));
            EXPECT_EQ(recent.loadFileAsString(), before);
        }
        application->shutdown();
        application.reset();
        for (const char* name : {"RecentProjects.json", "PluginCatalog.json"})
            if (desktop::namesPlace(c.places, name))
                markImmutable(settings / name, false);

        EXPECT_EQ(told, 1) << boxes.joinIntoString("\n");
        EXPECT_EQ(boxes.size(), 1) << "only the box of the places that are off:\n" << boxes.joinIntoString("\n");
        for (const auto& text : statusTexts)
            EXPECT_FALSE(holdsSystemText(text)) << text;
        for (const auto& line : log.lines)
            EXPECT_FALSE(holdsSystemText(line) || line.startsWith("Project history")) << line;
        // What stood in the places' stead is as it was.
        for (const auto& place : c.places)
            EXPECT_TRUE(std::filesystem::exists(settings / place.name)) << place.name;
        if (desktop::namesPlace(c.places, "Session.json"))
            EXPECT_TRUE(std::filesystem::is_empty(settings / "Session.json"));
        if (desktop::namesPlace(c.places, "PluginCatalog.json")) {
            EXPECT_EQ(std::filesystem::symlink_status(catalogue).type(), catalogueType);
            EXPECT_EQ(catalogueText(), catalogueBefore) << "the catalogue was written over";
            for (const auto& entry : std::filesystem::directory_iterator(settings))
                EXPECT_FALSE(entry.path().filename().string().starts_with("PluginCatalog.json.damaged-"))
                    << entry.path();
        }
    }
}

// A session marker that cannot be written cannot say whether the last session crashed,
// but the recovery package's record can say whether the work in it is saved: edits it
// does not cover are offered, moved aside once the prompt is answered (where the prompt
// said), and recovering opens
// them as unsaved work that this session's crash recovery keeps again; saved work, or a
// start with nothing kept, asks nothing.
TEST(SettingsFolder, KeptWorkIsOfferedWhenTheMarkerCannotSayTheLastSessionCrashed)
{
    tests::GuiSession gui;
    enum class Kept { nothing, unsaved, saved };
    for (const Kept kept : {Kept::unsaved, Kept::saved, Kept::nothing}) {
        SCOPED_TRACE(kept == Kept::unsaved     ? "with unsaved edits kept"
                         : kept == Kept::saved ? "with saved work kept"
                                               : "with nothing kept");
        tests::PrivateUserFolders user;
        const auto settings = user.config / "Velmora";
        std::filesystem::create_directories(settings / "Session.json");
        const auto package = settings / "Recording/Recovery.vlmp";
        if (kept != Kept::nothing) {
            std::filesystem::create_directories(package.parent_path());
            Song work = createProjectFromTemplate("trap", true, "");
            work.title = "Unsaved before the crash";
            saveProjectPackage(work, package);
            if (kept == Kept::saved)
                ASSERT_TRUE(recordRecoverySaved(package));
        }
        const auto temporary = user.home / "tmp";
        std::filesystem::create_directories(temporary);
        tests::ScopedEnvironmentValue temporaryValue("TMPDIR", temporary.string());

        auto application = std::make_unique<Application>();
        application->initialise({});
        if (kept != Kept::unsaved) {
            EXPECT_NE(application->mainWindow(), nullptr) << "a start with nothing to offer asked first";
            if (application->mainWindow() != nullptr)
                EXPECT_TRUE(application->mainWindow()->workspace().crashRecoveryOn());
            application->shutdown();
            continue;
        }
        ASSERT_EQ(application->mainWindow(), nullptr) << "the kept work was not offered";
        auto* prompt = tests::modalAlert();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->getName(), juce::String("Start Velmora safely?"));
        const juce::File marker(juce::String((settings / "Session.json").string()));
        const juce::File keptFile(juce::String(package.string()));
        // The answer moves the edits aside, to the place the prompt names.
        const auto message = tests::alertMessage(*prompt);
        juce::StringArray buttons;
        for (auto* child : prompt->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                buttons.add(button->getButtonText());
        EXPECT_EQ(
            buttons,
            juce::StringArray("Start normally", "Start without outside plug-ins", "Recover without outside plug-ins"));
        prompt->exitModalState(2);
        ASSERT_TRUE(tests::pumpUntil([&] { return application->mainWindow() != nullptr; }));
        auto& workspace = application->mainWindow()->workspace();
        EXPECT_TRUE(tests::pumpUntil([&] {
            if (auto* box = tests::modalAlert())
                box->exitModalState(0);
            return !workspace.isJobRunning() && workspace.currentSong().title == "Unsaved before the crash";
        }));
        EXPECT_TRUE(workspace.hasWorkToSave()) << "the kept work opens as unsaved work";
        EXPECT_TRUE(workspace.crashRecoveryOn());
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(package.parent_path()))
            if (entry.path().filename().string().rfind("Recovery before restart ", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << "the offered work was not moved aside";
        EXPECT_EQ(message,
                  keptWorkWithoutMarkerMessage(marker, keptFile, juce::File(juce::String(aside.front().string()))));
        workspace.edit([](Song& s) { s.title = "Recovered and changed"; });
        EXPECT_TRUE(tests::pumpUntil([&] {
            try {
                return openProjectPackage(package).title == "Recovered and changed";
            } catch (const std::exception&) {
                return false;
            }
        })) << "crash recovery did not keep the recovered work";
        EXPECT_EQ(openProjectPackage(aside.front()).title, "Unsaved before the crash") << "the kept work was replaced";
        EXPECT_NE(savedRecordOf(package), SavedRecord::matches);
        application->shutdown();
        application.reset();
        EXPECT_TRUE(std::filesystem::is_directory(settings / "Session.json"));
    }
}

} // namespace
} // namespace velmora
