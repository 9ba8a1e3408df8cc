// A project that is not where it is asked for: named on the command line, or listed in
// the recent projects after its file was removed. The user reads that the project is
// not there, and the open project stays as it was.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "app/velmora_application.h"
#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// A project was open when the open was asked for (else the untouched starter song of a
// fresh start was, which is nobody's project).
juce::String notFound(const juce::String& path, bool projectOpen = true)
{
    return juce::String::fromUTF8("The project \xE2\x80\x9C") + path
        + juce::String::fromUTF8("\xE2\x80\x9D was not found. It may have been moved, renamed or deleted.")
        + (projectOpen ? " The open project was kept." : "");
}

// The box on top, its message, and the box closed; empty when none opened.
juce::String takeBox(const juce::String& title)
{
    juce::String message;
    tests::pumpUntil([&] {
        auto* box = tests::modalAlert();
        if (box == nullptr || box->getName() != title)
            return false;
        message = tests::alertMessage(*box);
        return true;
    });
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState(0);
    tests::pumpFor(10);
    return message;
}

// A saved one-track project in the scratch folder, by the workspace's own Save As.
juce::File savedProject(const tests::ScratchFolder& scratch, const char* name)
{
    desktop::Workspace saver(true);
    saver.edit([name](Song& song) { song.title = name; });
    saver.syntheticFileChoice = juce::File(juce::String((scratch / name).string()));
    performMainMenuCommand(saver, 1004);
    tests::pumpUntil([&] { return !saver.isJobRunning() && !saver.isFileChooserOpen(); });
    return juce::File(juce::String((scratch / name).string())).withFileExtension(".vlmp");
}

TEST(MissingProject, TheCommandLineNamesAProjectThatIsNotThere)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application application;
    application.initialise("/no/such/song.vlmp");
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& workspace = application.mainWindow()->workspace();
    // No project was open yet, so none was kept.
    const juce::String sentence = notFound("/no/such/song.vlmp", false);
    EXPECT_EQ(takeBox("Velmora"), sentence);
    EXPECT_EQ(workspace.statusLine().getText(), sentence);
    EXPECT_FALSE(workspace.isJobRunning());
    EXPECT_FALSE(workspace.session().projectPath().has_value());
    EXPECT_EQ(workspace.currentSong().title, "Untitled project");

    // A later start names a single-file project by a relative path, over unsaved work: the
    // path is told in full, and nothing asks whether to save the work it would replace.
    workspace.edit([](Song& song) { song.title = "Unsaved idea"; });
    application.anotherInstanceStarted("\"gone away.vlm\"");
    const auto full = juce::File::getCurrentWorkingDirectory().getChildFile("gone away.vlm").getFullPathName();
    EXPECT_EQ(takeBox("Velmora"), notFound(full));
    EXPECT_EQ(workspace.currentSong().title, "Unsaved idea");
    EXPECT_TRUE(workspace.session().hasUnsavedChanges());
    application.shutdown();
}

// A file that is there but no project says so; that the open project was kept is said
// only where one was open, not over the untouched starter song of a fresh start.
TEST(MissingProject, AFileThatIsNoProjectKeepsTheOpenProjectOnlyWhereOneWasOpen)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    tests::ScratchFolder scratch;
    const juce::File notes(juce::String((scratch / "notes.vlm").string()));
    ASSERT_TRUE(notes.replaceWithText("shopping list\n"));
    const juce::String sentence = "\"notes.vlm\" is not a Velmora project.";
    Application application;
    application.initialise("\"" + notes.getFullPathName() + "\"");
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& workspace = application.mainWindow()->workspace();
    tests::pumpUntil([&] { return !workspace.isJobRunning(); });
    EXPECT_EQ(takeBox("Velmora"), sentence);

    workspace.edit([](Song& song) { song.title = "Unsaved idea"; });
    workspace.openProject(notes);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    ASSERT_EQ(tests::modalAlert()->getName(), "Save this project?");
    tests::modalAlert()->triggerButtonClick("Discard"); // its open job reports in a box
    EXPECT_EQ(takeBox("Velmora"), sentence + " The open project was kept.");
    EXPECT_EQ(workspace.currentSong().title, "Unsaved idea");
    application.shutdown();
}

// A package that is there but lost its manifest is not "not found": the loader names it.
TEST(MissingProject, APackageWithoutItsManifestIsNotCalledMissing)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    const juce::File project = savedProject(scratch, "Hollow");
    ASSERT_TRUE(project.getChildFile("Project.vlm").deleteFile());
    desktop::Workspace workspace(true);
    workspace.openProject(project);
    tests::pumpUntil([&] { return !workspace.isJobRunning(); });
    EXPECT_FALSE(workspace.statusLine().getText().contains("was not found")) << workspace.statusLine().getText();
    EXPECT_FALSE(workspace.session().projectPath().has_value());
}

// Open recent on an entry whose project was removed after it was listed asks whether to
// remove it from the list, and opens nothing; a check's workspace says so in its status
// line. A project removed while the open waits for "Save this project?" is not found.
TEST(MissingProject, ARecentEntryWhoseProjectWasRemoved)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    tests::ScratchFolder scratch;
    const juce::File gone = savedProject(scratch, "Gone song");
    const juce::File kept = savedProject(scratch, "Kept song");

    struct Case {
        const char* name;
        std::function<void()> remove; // what was removed of the project
    };
    const Case cases[] = {
        {"the package", [&] { gone.deleteRecursively(); }},
        {"the package's manifest", [&] { gone.getChildFile("Project.vlm").deleteFile(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application::Window window(true);
        auto& workspace = window.workspace();
        if (!gone.isDirectory())
            savedProject(scratch, "Gone song");
        workspace.rememberRecentProject(kept);
        workspace.rememberRecentProject(gone); // newest first: Open recent's first item
        c.remove();
        workspace.edit([](Song& song) { song.title = "Unsaved idea"; });

        workspace.performMainMenuCommand(1080);
        EXPECT_EQ(takeBox("Project not found"),
                  "Gone song was moved, renamed or deleted:\n" + gone.getFullPathName()
                      + "\n\nRemove it from Recent projects? Use Open project to find it in its new place.");
        EXPECT_FALSE(workspace.isJobRunning());
        EXPECT_EQ(workspace.currentSong().title, "Unsaved idea");
        EXPECT_EQ(workspace.loadRecentProjects().size(), 2u) << "Keep leaves the entry";
    }

    // Removed while "Save this project?" was open: the open finds nothing there.
    {
        Application::Window window(true);
        auto& workspace = window.workspace();
        if (!gone.getChildFile("Project.vlm").existsAsFile()) {
            gone.deleteRecursively();
            savedProject(scratch, "Gone song");
        }
        workspace.rememberRecentProject(gone);
        workspace.edit([](Song& song) { song.title = "Unsaved idea"; });
        workspace.performMainMenuCommand(1080);
        ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
        ASSERT_EQ(tests::modalAlert()->getName(), "Save this project?");
        gone.deleteRecursively();
        tests::modalAlert()->triggerButtonClick("Discard"); // its open job reports in a box
        EXPECT_EQ(takeBox("Velmora"), notFound(gone.getFullPathName()));
        EXPECT_EQ(workspace.currentSong().title, "Unsaved idea");
    }

    desktop::Workspace check(true);
    check.rememberRecentProject(gone);
    performMainMenuCommand(check, 1080);
    EXPECT_EQ(check.statusLine().getText(), "Recent project not found: " + gone.getFullPathName());
    EXPECT_FALSE(check.isJobRunning());
}

} // namespace
} // namespace velmora
