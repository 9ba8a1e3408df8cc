#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/shell/rules/report_boxes.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {

namespace {

constexpr const char* changedOutside = "The project changed outside Velmora. Use Save As to preserve both versions.";

struct OpenWorkspace {
    tests::GuiSession gui;
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("velmora-project-files-" + juce::Uuid().toDashedString());

    OpenWorkspace()
    {
        folder.createDirectory();
        workspace->addToDesktop(0);
        workspace->setVisible(true);
    }
    ~OpenWorkspace()
    {
        closeBoxes();
        workspace.reset();
        folder.deleteRecursively();
    }
    static void closeBoxes()
    {
        while (juce::Component::getCurrentlyModalComponent() != nullptr)
            juce::Component::getCurrentlyModalComponent()->exitModalState(0);
        tests::pumpFor(20);
    }
    Workspace& w() { return *workspace; }
    juce::String status() const { return workspace->statusLine().getText(); }
    // Waits for the running job and its completion.
    bool settle()
    {
        const bool done = tests::pumpUntil([&] { return !workspace->isJobRunning(); });
        tests::pumpFor(30);
        return done;
    }
    // Save (as) through a queued chooser answer, then wait for the job.
    void saveAs(const juce::File& file, bool as = true, std::function<void()> then = {})
    {
        workspace->syntheticFileChoice = file;
        workspace->save(as, std::move(then));
        tests::pumpUntil([&] { return workspace->isJobRunning() || !workspace->isFileChooserOpen(); });
        settle();
    }
    void rename(const std::string& title)
    {
        workspace->edit([&](Song& song) { song.title = title; });
    }
};

juce::StringArray buttonTexts(const juce::AlertWindow& box)
{
    juce::StringArray texts;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            texts.add(button->getButtonText());
    return texts;
}

// Every file below a folder with its bytes.
std::map<juce::String, juce::MemoryBlock> contentsOf(const juce::File& root)
{
    std::map<juce::String, juce::MemoryBlock> files;
    if (root.existsAsFile()) {
        root.loadFileAsData(files[root.getFileName()]);
        return files;
    }
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "*", juce::File::findFiles))
        entry.getFile().loadFileAsData(files[entry.getFile().getRelativePathFrom(root)]);
    return files;
}

TEST(ProjectFiles, SaveAddsThePackageExtensionKeepsVlmAndReopensEqual)
{
    struct Case {
        const char* typed;
        const char* saved;
        bool package;
    };
    const Case cases[] = {
        {"Song", "Song.vlmp", true},
        {"Tune.VLM", "Tune.VLM", false},
        {"Mix.vlmp", "Mix.vlmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        OpenWorkspace open;
        open.rename("Night drive");
        // A never-saved project always asks for a file, even for plain Save.
        open.saveAs(open.folder.getChildFile(c.typed), false);
        const auto saved = open.folder.getChildFile(c.saved);
        EXPECT_EQ(open.status(), juce::String("Ready"));
        ASSERT_EQ(c.package ? saved.isDirectory() : saved.existsAsFile(), true);
        ASSERT_TRUE(open.w().session().projectPath().has_value());
        EXPECT_EQ(juce::String(open.w().session().projectPath()->string()), saved.getFullPathName());
        EXPECT_FALSE(open.w().session().hasUnsavedChanges());
        EXPECT_TRUE(open.w().projectFileVersion.has_value());
        const auto recent = open.w().loadRecentProjects();
        ASSERT_FALSE(recent.empty());
        EXPECT_EQ(recent.front().location, saved);

        const Song written = open.w().currentSong();
        OpenWorkspace again;
        again.w().openProject(saved);
        ASSERT_TRUE(again.settle());
        EXPECT_EQ(again.w().currentSong(), written);
        EXPECT_FALSE(again.w().session().hasUnsavedChanges());
        EXPECT_EQ(again.w().currentSong().title, "Night drive");
    }
}

TEST(ProjectFiles, AnOutsideChangeIsNeverOverwritten)
{
    OpenWorkspace open;
    const auto song = open.folder.getChildFile("Song.vlmp");
    open.saveAs(song);
    ASSERT_TRUE(song.isDirectory());
    open.rename("Changed here");
    // Another program edits the project meanwhile.
    ASSERT_TRUE(song.getChildFile("Project.vlm").appendText("\n"));
    const auto outside = contentsOf(song);

    open.w().save(false, {});
    ASSERT_TRUE(open.settle());
    EXPECT_EQ(open.status(), juce::String(changedOutside));
    EXPECT_TRUE(open.w().session().hasUnsavedChanges());
    EXPECT_EQ(contentsOf(song), outside);

    // Save As to a new name keeps both.
    const auto other = open.folder.getChildFile("Song 2.vlmp");
    open.saveAs(other);
    EXPECT_EQ(open.status(), juce::String("Ready"));
    EXPECT_TRUE(other.isDirectory());
    EXPECT_FALSE(open.w().session().hasUnsavedChanges());
    EXPECT_EQ(contentsOf(song), outside);
}

TEST(ProjectFiles, AddedExtensionOntoAnotherProjectAsksFirst)
{
    OpenWorkspace open;
    const auto first = open.folder.getChildFile("Song.vlmp");
    open.saveAs(first);
    OpenWorkspace second;
    second.rename("Another song");
    const auto before = contentsOf(first);
    second.w().syntheticFileChoice = open.folder.getChildFile("Song");
    second.w().save(true, {});
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    tests::modalAlert()->triggerButtonClick("No");
    second.settle();
    EXPECT_EQ(contentsOf(first), before);
    EXPECT_FALSE(second.w().session().projectPath().has_value());
}

TEST(ProjectFiles, RecoveredOpenIsUnsavedWorkWithoutPathOrRecentEntry)
{
    OpenWorkspace open;
    open.rename("Before the crash");
    const auto kept = open.folder.getChildFile("Recovery.vlmp");
    open.saveAs(kept);
    open.w().clearRecentProjects();

    OpenWorkspace next;
    next.w().openStartupProject(kept);
    ASSERT_TRUE(next.settle());
    EXPECT_EQ(next.w().currentSong().title, "Before the crash");
    EXPECT_TRUE(next.w().session().hasUnsavedChanges());
    EXPECT_FALSE(next.w().session().projectPath().has_value());
    EXPECT_FALSE(next.w().projectFileVersion.has_value());
    EXPECT_TRUE(next.w().loadRecentProjects().empty());
    EXPECT_TRUE(next.w().lastOpenMessage.contains("Recovered unsaved work from the last session."));
    EXPECT_TRUE(next.status().contains("Recovered unsaved work from the last session."));
}

TEST(ProjectFiles, TheManifestInsideAPackageOpensThePackage)
{
    OpenWorkspace open;
    const auto package = open.folder.getChildFile("Song.vlmp");
    open.saveAs(package);
    OpenWorkspace next;
    next.w().openProject(package.getChildFile("Project.vlm"));
    ASSERT_TRUE(next.settle());
    ASSERT_TRUE(next.w().session().projectPath().has_value());
    EXPECT_EQ(juce::String(next.w().session().projectPath()->string()), package.getFullPathName());
    EXPECT_EQ(next.w().loadRecentProjects().front().location, package);
}

TEST(ProjectFiles, AFailedOpenKeepsTheCurrentProject)
{
    OpenWorkspace open;
    const auto broken = open.folder.getChildFile("Broken.vlm");
    ASSERT_TRUE(broken.replaceWithText("not a project"));
    const Song before = open.w().currentSong();
    ::testing::internal::CaptureStderr();
    open.w().openProject(broken);
    ASSERT_TRUE(open.settle());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(open.w().currentSong(), before);
    EXPECT_NE(open.status(), juce::String("Ready"));
    EXPECT_TRUE(open.w().loadRecentProjects().empty());
}

// Names below a folder (or the file itself), without reading anything: a pipe
// in the tree must not block the comparison.
std::set<std::string> namesIn(const std::filesystem::path& root)
{
    std::set<std::string> names{root.filename().string()};
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(root, error)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            names.insert(entry.path().lexically_relative(root).string());
    return names;
}

// What cannot be a project at all is named for what it is (not a regular
// file, not a Velmora project), never for a link or a recording source, and
// the open project stays as it was.
TEST(ProjectFiles, ADamagedProjectIsNamedForWhatIsWrongAndTheOpenOneKept)
{
    OpenWorkspace open;
    const auto saved = open.folder.getChildFile("Saved.vlmp");
    open.saveAs(saved);
    ASSERT_TRUE(saved.getChildFile("Project.vlm").existsAsFile());
    const auto windowsState = [](const std::filesystem::path& package) {
        for (const auto& entry : std::filesystem::directory_iterator(package / "WindowsState"))
            return entry.path();
        return std::filesystem::path();
    };
    const auto copyOfSaved = [&](const std::string& name) {
        const auto package = std::filesystem::path(open.folder.getFullPathName().toStdString()) / name;
        std::filesystem::copy(saved.getFullPathName().toStdString(), package, std::filesystem::copy_options::recursive);
        return package;
    };
    const auto replaceWithPipe = [](const std::filesystem::path& file) {
        std::filesystem::remove(file);
        return ::mkfifo(file.c_str(), 0600) == 0;
    };
    const auto replaceWithLink = [](const std::filesystem::path& file, const char* target) {
        std::filesystem::remove(file);
        std::error_code error;
        std::filesystem::create_symlink(target, file, error);
        return !error;
    };
    const std::string kept = " The open project was kept.";
    const std::string documentName = "<document>";
    struct Case {
        const char* name;
        std::function<std::filesystem::path(bool&)> make; // sets the flag when the damage could be made
        std::string message;
    };
    const Case cases[] = {
        {"a pipe in place of a package file",
         [&](bool& made) {
             const auto package = copyOfSaved("Pipe.vlmp");
             const auto file = windowsState(package);
             made = replaceWithPipe(file);
             return package;
         },
         "\"Pipe.vlmp\" holds \"WindowsState/" + documentName + "\", which is not a regular file." + kept},
        {"a link to /dev/zero in place of a package file",
         [&](bool& made) {
             const auto package = copyOfSaved("Zero.vlmp");
             made = replaceWithLink(windowsState(package), "/dev/zero");
             return package;
         },
         "\"Zero.vlmp\" holds \"WindowsState/" + documentName + "\", which is not a regular file." + kept},
        {"a manifest linked to /dev/zero",
         [&](bool& made) {
             const auto package = copyOfSaved("Device.vlmp");
             made = replaceWithLink(package / "Project.vlm", "/dev/zero");
             return package;
         },
         "\"Device.vlmp\" holds \"Project.vlm\", which is not a regular file." + kept},
        {"a pipe given as the project",
         [&](bool& made) {
             const auto pipe = std::filesystem::path(open.folder.getFullPathName().toStdString()) / "Song.vlm";
             made = ::mkfifo(pipe.c_str(), 0600) == 0;
             return pipe;
         },
         "\"Song.vlm\" is not a regular file." + kept},
        {"a text file of another program",
         [&](bool& made) {
             const auto file = std::filesystem::path(open.folder.getFullPathName().toStdString()) / "passwd";
             made = juce::File(file.string()).replaceWithText("root:x:0:0:root:/root:/bin/bash\n");
             return file;
         },
         "\"passwd\" is not a Velmora project." + kept},
        {"a package whose manifest is another text",
         [&](bool& made) {
             const auto package = copyOfSaved("Other.vlmp");
             made = juce::File((package / "Project.vlm").string()).replaceWithText("Hello");
             return package;
         },
         "\"Other.vlmp\" is not a Velmora project: its Project.vlm is not a project text." + kept},
    };
    const Song before = open.w().currentSong();
    for (const auto& c : cases) {
        bool made = false;
        const auto path = c.make(made);
        ASSERT_TRUE(made) << c.name;
        auto expected = c.message;
        if (const auto at = expected.find(documentName); at != std::string::npos)
            expected.replace(at, documentName.size(), windowsState(path).filename().string());
        const auto names = namesIn(path);
        ::testing::internal::CaptureStderr();
        open.w().openProject(juce::File(path.string()));
        ASSERT_TRUE(open.settle()) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(open.status().toStdString(), expected) << c.name;
        EXPECT_EQ(open.w().currentSong(), before) << c.name;
        EXPECT_EQ(juce::String(open.w().session().projectPath()->string()), saved.getFullPathName()) << c.name;
        EXPECT_EQ(namesIn(path), names) << c.name;
    }
}

TEST(ProjectFiles, ALinkedDestinationIsRefusedAndNothingWritten)
{
    OpenWorkspace open;
    const auto real = open.folder.getChildFile("Real.vlmp");
    open.saveAs(real);
    const auto before = contentsOf(real);
    const auto link = open.folder.getChildFile("Link.vlmp");
    ASSERT_TRUE(real.createSymbolicLink(link, false));
    open.rename("Through the link");
    ::testing::internal::CaptureStderr();
    open.saveAs(link);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(open.status(),
              juce::String("The project destination must be a regular file or package, not a symbolic link."));
    EXPECT_EQ(contentsOf(real), before);
    EXPECT_TRUE(open.w().session().hasUnsavedChanges());
}

TEST(ProjectFiles, ACancelledOpenKeepsTheCurrentProject)
{
    OpenWorkspace open;
    const auto song = open.folder.getChildFile("Song.vlmp");
    open.rename("Saved");
    open.saveAs(song);
    open.rename("Still open");
    // The untouched starter song is replaced without a question, so the job starts at once.
    OpenWorkspace other;
    const Song before = other.w().currentSong();
    other.w().openProject(song);
    ASSERT_TRUE(other.w().isJobRunning());
    other.w().requestCancel();
    ASSERT_TRUE(other.settle());
    // Cancelled before the load began, or during it.
    const auto status = other.status();
    EXPECT_TRUE(status == "Opening cancelled. Current project unchanged." || status == "Operation cancelled.")
        << status;
    EXPECT_EQ(other.w().currentSong(), before);
    EXPECT_TRUE(other.w().loadRecentProjects().empty());
}

TEST(ReplaceAndClose, TheUntouchedStarterIsReplacedWithoutAsking)
{
    OpenWorkspace open;
    int ran = 0;
    open.w().confirmReplace([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(tests::modalAlert(), nullptr);

    // A new project's starter song is unsaved work from then on.
    open.w().newProject();
    open.w().confirmReplace([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    auto* box = tests::modalAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), juce::String("Save this project?"));
}

TEST(ReplaceAndClose, SaveThisProjectOffersSaveDiscardAndCancel)
{
    struct Case {
        const char* button;
        bool chooserAnswers; // false: the Save chooser is cancelled
        bool ran;
        bool saved;
    };
    const Case cases[] = {
        {"Cancel", true, false, false},
        {"Discard", true, true, false},
        {"Save", true, true, true},
        {"Save", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        OpenWorkspace open;
        open.rename("One edit");
        bool ran = false;
        open.w().syntheticFileChoice = c.chooserAnswers ? open.folder.getChildFile("Kept") : juce::File();
        open.w().confirmReplace([&] { ran = true; });
        auto* box = tests::modalAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), juce::String("Save this project?"));
        EXPECT_EQ(tests::alertMessage(*box), juce::String("Save your changes before continuing."));
        EXPECT_EQ(buttonTexts(*box), juce::StringArray({"Save", "Discard", "Cancel"}));
        box->triggerButtonClick(c.button);
        tests::pumpFor(30);
        open.settle();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(open.folder.getChildFile("Kept.vlmp").isDirectory(), c.saved);
        EXPECT_EQ(open.w().session().hasUnsavedChanges(), !c.saved);
    }
}

TEST(ReplaceAndClose, AChangeWhileThePromptIsOpenStopsTheCommand)
{
    OpenWorkspace open;
    open.rename("One edit");
    bool ran = false;
    open.w().confirmReplace([&] { ran = true; });
    auto* box = tests::modalAlert();
    ASSERT_NE(box, nullptr);
    open.rename("Another edit");
    box->triggerButtonClick("Discard");
    tests::pumpFor(30);
    EXPECT_FALSE(ran);
    EXPECT_EQ(open.status(), juce::String("The project changed while the prompt was open. Try the command again."));
}

TEST(ReplaceAndClose, NewProjectInstallsTheStarterSong)
{
    OpenWorkspace open;
    open.rename("Old");
    open.w().projectFileVersion = persistence_detail::FileVersion{};
    open.w().confirmReplace([] {}); // ask once, then discard
    tests::modalAlert()->triggerButtonClick("Discard");
    tests::pumpFor(20);
    open.w().newProject();
    ASSERT_NE(tests::modalAlert(), nullptr);
    tests::modalAlert()->triggerButtonClick("Discard");
    tests::pumpFor(20);
    EXPECT_EQ(open.w().currentSong().title, "Untitled project");
    EXPECT_EQ(open.w().currentSong().tracks.size(), 8u);
    EXPECT_EQ(open.w().session().undoCount(), 0u);
    EXPECT_FALSE(open.w().session().projectPath().has_value());
    EXPECT_FALSE(open.w().projectFileVersion.has_value());
}

TEST(ReplaceAndClose, CloseChecksInOrder)
{
    struct Case {
        const char* name;
        std::function<void(Workspace&)> state;
        const char* status;
        bool closed;
    };
    const Case cases[] = {
        {"untouched", {}, "", true},
        {"a held take", [](Workspace& w) { w.trackRecording = std::make_shared<Workspace::TrackRecording>(); },
         "Finish the take before closing. Your recording is kept. If it could not be added, choose Transport > "
         "Save retained recording recovery.",
         false},
        {"an open recording", [](Workspace& w) { w.finishPending = true; },
         "Stop recording before closing. Your take is kept and the project stays open.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        if (c.state)
            c.state(open.w());
        const auto before = open.status();
        bool closed = false;
        ::testing::internal::CaptureStderr();
        open.w().requestClose([&] { closed = true; });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(open.status(), std::string(c.status).empty() ? before : juce::String(c.status));
    }
}

// A close that comes while the take is on its way into the song (a quit a moment after
// Finish take, a logout's SIGTERM) waits for it and then goes on as over any song: it
// closes over saved work and asks "Save this project?" over an added take. A take still
// capturing, still being prepared, or captured and held for another Finish take is
// refused as before; one whose publication ends held is refused once it has ended.
TEST(ReplaceAndClose, ACloseWhileTheTakeIsBeingFinishedWaitsForItThenGoesOn)
{
    const juce::String finishing("Finishing the take. Closing goes on once it is done.");
    const juce::String refused("Finish the take before closing. Your recording is kept. If it could not be added, "
                               "choose Transport > Save retained recording recovery.");
    struct Case {
        const char* name;
        int state;
        bool endsHeld; // the publication fails: the take stays, captured, for another Finish take
    };
    for (const Case c : {Case{"publishing", 6, false}, Case{"saving for recovery", 7, false},
                         Case{"publishing, then held", 6, true}}) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        Workspace& w = open.w();
        auto take = std::make_shared<Workspace::TrackRecording>();
        take->state = c.state;
        w.trackRecording = take;
        w.finishPending = true;
        std::atomic<bool> release{false};
        w.runJob(
            c.state == 6 ? "Retaining all passes and preparing the common take" : "Saving retained recording recovery",
            [&] {
                while (!release.load())
                    std::this_thread::yield();
            },
            [&w, take, held = c.endsHeld] {
                if (held) {
                    take->state = 5;
                    return;
                }
                w.trackRecording.reset();
                w.finishPending = false;
            });
        int closed = 0;
        ::testing::internal::CaptureStderr();
        w.requestClose([&] { ++closed; });
        w.requestClose([&] { ++closed; }); // a second signal: still one close
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(open.status(), finishing);
        EXPECT_EQ(tests::modalAlert(), nullptr) << "no refusal, no box";
        release = true;
        open.settle();
        if (c.endsHeld) {
            tests::pumpFor(100);
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(open.status(), refused);
        } else {
            EXPECT_TRUE(tests::pumpUntil([&] { return closed > 0; })) << open.status();
            tests::pumpFor(100);
            EXPECT_EQ(closed, 1);
        }
        ::testing::internal::GetCapturedStderr();
    }
    // A take that stops empty ends by the workspace's own tick: the close goes on.
    {
        OpenWorkspace open;
        auto take = std::make_shared<Workspace::TrackRecording>();
        take->state = 3;
        open.w().trackRecording = take;
        open.w().finishPending = true;
        int closed = 0;
        open.w().requestClose([&] { ++closed; });
        EXPECT_EQ(open.status(), finishing);
        EXPECT_TRUE(tests::pumpUntil([&] { return closed > 0; })) << open.status();
        EXPECT_EQ(open.w().trackRecording, nullptr);
    }
    for (const int state : {0, 1, 2, 5}) {
        SCOPED_TRACE(state);
        OpenWorkspace open;
        auto take = std::make_shared<Workspace::TrackRecording>();
        take->state = state;
        open.w().trackRecording = take;
        int closed = 0;
        ::testing::internal::CaptureStderr();
        open.w().requestClose([&] { ++closed; });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(open.status(), refused);
        open.w().trackRecording.reset(); // ended by the user: the refused close stays refused
        tests::pumpFor(100);
        EXPECT_EQ(closed, 0);
    }
}

TEST(ReplaceAndClose, CloseDuringAnOpenOffersToCancelIt)
{
    for (const bool alerts : {false, true}) {
        SCOPED_TRACE(alerts);
        OpenWorkspace open;
        open.w().alertsInSelfCheck = alerts;
        std::atomic<bool> release{false};
        open.w().runJob("Opening project",
                        [&] {
                            while (!release.load())
                                std::this_thread::yield();
                        },
                        {});
        bool closed = false;
        open.w().requestClose([&] { closed = true; });
        EXPECT_FALSE(closed);
        EXPECT_EQ(open.status(),
                  juce::String("Opening project is still running. Close again when it finishes or "
                               "after cancelling it."));
        auto* box = tests::modalAlert();
        ASSERT_EQ(box != nullptr, alerts);
        if (box != nullptr) {
            EXPECT_EQ(box->getName(), juce::String("Velmora is still working"));
            EXPECT_EQ(buttonTexts(*box), juce::StringArray({"Keep working", "Cancel opening project"}));
            box->triggerButtonClick("Cancel opening project");
            tests::pumpFor(20);
            EXPECT_TRUE(open.w().isCancelRequested());
            EXPECT_EQ(open.status(), juce::String("Cancelling. Close Velmora again when it stops."));
        }
        release = true;
        open.settle();
        EXPECT_FALSE(closed);
    }
}

// A close held up by a job waits in "Velmora is still working"; later closes bring that
// box forward, and when the job ends the box goes and the close goes on by the ordinary
// way: at once over saved work, after "Save this project?" over unsaved work. After
// "Keep working" the user closes again.
TEST(ReplaceAndClose, TheStillWorkingBoxGoesWhenItsJobEndsAndTheCloseGoesOn)
{
    const auto modals = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    struct Case {
        const char* name;
        bool unsaved;
        bool keepWorking;
    };
    for (const Case c : {Case{"nothing unsaved", false, false}, Case{"unsaved work", true, false},
                         Case{"Keep working", false, true}}) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        open.w().alertsInSelfCheck = true;
        if (c.unsaved)
            open.rename("One edit");
        std::atomic<bool> release{false};
        open.w().runJob("Exporting audio",
                        [&] {
                            while (!release.load())
                                std::this_thread::yield();
                        },
                        {});
        int closed = 0;
        for (int request = 0; request < 3; ++request)
            open.w().requestClose([&] { ++closed; });
        ASSERT_NE(tests::modalAlert(), nullptr);
        EXPECT_EQ(tests::modalAlert()->getName(), juce::String("Velmora is still working"));
        EXPECT_EQ(modals(), 1) << "asked once";
        if (c.keepWorking)
            tests::modalAlert()->triggerButtonClick("Keep working");

        release = true;
        open.settle();
        ASSERT_TRUE(tests::pumpUntil([&] {
            return tests::modalAlert() == nullptr || tests::modalAlert()->getName() != "Velmora is still working";
        }));
        tests::pumpFor(30);
        if (!c.unsaved) {
            EXPECT_EQ(closed, c.keepWorking ? 0 : 1);
            EXPECT_EQ(modals(), 0);
            continue;
        }
        EXPECT_EQ(closed, 0);
        auto* question = tests::modalAlert();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->getName(), juce::String("Save this project?"));
        open.w().requestClose([&] { ++closed; });
        EXPECT_EQ(modals(), 1) << "one question at a time";
        question->triggerButtonClick("Discard");
        tests::pumpFor(30);
        EXPECT_EQ(closed, 1);
    }
}

// What a job's end shows when a close comes, while the close waits in "Velmora is still
// working" or after the job: "Export finished" only reports, and a close that asks
// nothing goes on without its click (at a logout nobody is there to give it). The
// failure of the job the close waited for ("Not enough disk space for this audio
// export.") is the only word on why there is no file: every close waits for its OK, as
// for unsaved work, and then goes on, asking "Save this project?" first over unsaved
// work. A failure that was over before the close came is a report like any other: its
// sentence stays on the status line.
TEST(ReplaceAndClose, TheFailureOfTheJobACloseWaitedForHoldsEveryCloseAReportOnlyACloseThatAsks)
{
    const auto modals = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    const auto stillWorking = [] {
        auto* const manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (manager->getModalComponent(i)->getName() == "Velmora is still working")
                return true;
        return false;
    };
    const juce::String noSpace = "Not enough disk space for this audio export.";
    struct Case {
        const char* name;
        bool failure;
        bool unsaved;
        bool closeDuringJob;
    };
    const Case cases[] = {
        {"a report over saved work", false, false, true},
        {"a report over saved work, the close after the job", false, false, false},
        {"a report over unsaved work", false, true, true},
        {"a failure over saved work", true, false, true},
        {"a failure over saved work, the close after the job", true, false, false},
        {"a failure over unsaved work", true, true, true},
        {"a failure over unsaved work, the close after the job", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        open.w().alertsInSelfCheck = true;
        if (c.unsaved)
            open.rename("One edit");
        std::atomic<bool> release{false};
        auto* const shown = &open.w();
        open.w().runJob(
            "Exporting audio",
            [&] {
                while (!release.load())
                    std::this_thread::yield();
                if (c.failure)
                    throw std::runtime_error(noSpace.toStdString());
            },
            [shown] { showReport(juce::MessageBoxIconType::InfoIcon, "Export finished", "Saved 24-bit WAV.", shown); });
        int closed = 0;
        if (c.closeDuringJob) {
            open.w().requestClose([&] { ++closed; });
            ASSERT_NE(tests::modalAlert(), nullptr);
            ASSERT_EQ(tests::modalAlert()->getName(), juce::String("Velmora is still working"));
        }
        release = true;
        open.settle();
        // The waiting box goes once it sees the job ended, below what the job's end showed.
        ASSERT_TRUE(tests::pumpUntil([&] { return !stillWorking(); }));
        if (!c.closeDuringJob) {
            ASSERT_NE(tests::modalAlert(), nullptr) << "the job's end showed nothing";
            open.w().requestClose([&] { ++closed; });
        }
        // What holds a close that asks nothing: only the failure of the job it waited for.
        const bool waitedFor = c.failure && c.closeDuringJob;
        if (!waitedFor && !c.unsaved) {
            EXPECT_TRUE(tests::pumpUntil([&] { return closed == 1; })) << "a report held up a close that asks nothing";
            EXPECT_EQ(modals(), 0);
            if (c.failure)
                EXPECT_EQ(open.status(), noSpace);
            continue;
        }
        tests::pumpFor(100); // a proof of absence: the close does not go on by itself
        auto* const told = tests::modalAlert();
        ASSERT_NE(told, nullptr) << "the close did not wait for the box";
        EXPECT_EQ(told->getName(), juce::String(c.failure ? "Velmora" : "Export finished"));
        if (c.failure)
            EXPECT_EQ(open.status(), noSpace);
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(modals(), 1) << "one box at a time";
        open.w().requestClose([&] { ++closed; }); // again: the box stays alone
        tests::pumpFor(30);
        EXPECT_EQ(modals(), 1);
        EXPECT_EQ(tests::modalAlert(), told);
        told->triggerButtonClick("OK");
        if (!c.unsaved) {
            EXPECT_TRUE(tests::pumpUntil([&] { return closed == 1; })) << "the close did not go on after the OK";
            EXPECT_EQ(modals(), 0);
            continue;
        }
        ASSERT_TRUE(tests::pumpUntil([] {
            return tests::modalAlert() != nullptr && tests::modalAlert()->getName() == "Save this project?";
        })) << "the close did not go on after the OK";
        EXPECT_EQ(closed, 0);
        tests::modalAlert()->triggerButtonClick("Discard");
        EXPECT_TRUE(tests::pumpUntil([&] { return closed == 1; }));
    }
}

// A close while the user's own "Save this project?" is open (New project over unsaved
// work) asks nothing more: that one box now answers for the close.
TEST(ReplaceAndClose, ACloseWhileAReplaceAsksTakesThatQuestionOver)
{
    struct Case {
        const char* button;
        bool closed;
        bool saved;
    };
    const Case cases[] = {
        {"Discard", true, false},
        {"Save", true, true},
        {"Cancel", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        OpenWorkspace open;
        open.rename("One edit");
        open.w().syntheticFileChoice = open.folder.getChildFile("Kept");
        open.w().newProject();
        auto* box = tests::modalAlert();
        ASSERT_NE(box, nullptr);
        int closed = 0;
        for (int request = 0; request < 2; ++request)
            open.w().requestClose([&] { ++closed; });
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "asked once";
        EXPECT_EQ(tests::modalAlert(), box);
        box->triggerButtonClick(c.button);
        tests::pumpFor(30);
        open.settle();
        EXPECT_EQ(closed, c.closed ? 1 : 0);
        EXPECT_EQ(open.w().currentSong().title, "One edit") << "the close, not the new project, went on";
        EXPECT_EQ(open.folder.getChildFile("Kept.vlmp").isDirectory(), c.saved);
    }
}

// The user's own Save chooser is open when a close asks "Save this project?" and gets
// Save: the name typed in that chooser saves the project, and the close goes on after it.
TEST(ReplaceAndClose, SaveForACloseOverTheUsersOwnSaveChooserClosesAfterThatSave)
{
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "a name typed" : "the chooser cancelled");
        OpenWorkspace open;
        open.rename("One edit");
        open.w().save(false, {});
        const tests::ChooserParts chooser;
        ASSERT_NE(chooser.field, nullptr);
        chooser.browser->setRoot(open.folder);
        int closed = 0;
        open.w().requestClose([&] { ++closed; });
        auto* question = tests::modalAlert();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->getName(), juce::String("Save this project?"));
        question->triggerButtonClick("Save");
        tests::pumpFor(30);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), chooser.dialog) << "the one chooser saves";
        // A further close while that chooser is open asks nothing new.
        open.w().requestClose([&] { ++closed; });
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), chooser.dialog);
        if (!typed) {
            chooser.dialog->exitModalState(0);
            tests::pumpFor(50);
            open.settle();
            EXPECT_EQ(closed, 0);
            EXPECT_TRUE(open.w().session().hasUnsavedChanges());
            continue;
        }
        chooser.field->setText("Closing song");
        chooser.field->grabKeyboardFocus();
        ASSERT_TRUE(tests::pressKey(*chooser.field, juce::KeyPress(juce::KeyPress::returnKey)));
        ASSERT_TRUE(tests::pumpUntil([&] { return closed > 0 && !open.w().isJobRunning(); })) << open.status();
        tests::pumpFor(30);
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(open.folder.getChildFile("Closing song.vlmp").isDirectory());
        EXPECT_FALSE(open.w().session().hasUnsavedChanges());
    }
}

// A close while an open's chooser is open (Open project..., Import) closes the chooser as
// Escape would, with a report over it or not, and goes on: over saved work the close
// happens, over unsaved work "Save this project?" asks with the chooser gone. Before, the
// chooser held the close until somebody pressed Escape. (The project's own Save chooser
// stays: SaveForACloseOverTheUsersOwnSaveChooserClosesAfterThatSave.)
TEST(ReplaceAndClose, ACloseClosesAnOpenChooserAsEscapeWouldAndGoesOn)
{
    struct Case {
        const char* name;
        bool reportOverIt;
        bool unsaved;
    };
    for (const Case c : {Case{"a report over the chooser", true, false}, Case{"the chooser alone", false, false},
                         Case{"unsaved work", false, true}}) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        Workspace& w = open.w();
        if (c.unsaved)
            open.rename("One edit");
        int chosen = 0;
        w.chooseFile(
            "Import audio", "*.wav", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [&](juce::File) { ++chosen; }, open.folder);
        const tests::ChooserParts chooser;
        ASSERT_NE(chooser.browser, nullptr);
        if (c.reportOverIt)
            showReport(juce::MessageBoxIconType::WarningIcon, "Velmora", "A refused folder.", &w);
        int closed = 0;
        ::testing::internal::CaptureStderr();
        w.requestClose([&] { ++closed; });
        tests::pumpFor(50);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(w.isFileChooserOpen());
        EXPECT_EQ(chosen, 0) << "closed as Escape closes it: nothing chosen";
        auto* const question = tests::modalAlert();
        if (c.unsaved) {
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->getName(), juce::String("Save this project?"));
            EXPECT_EQ(closed, 0);
            question->triggerButtonClick("Discard");
            tests::pumpFor(30);
        }
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}

TEST(FileChooser, OneChoiceAtATimeForTheProjectThatAskedForIt)
{
    OpenWorkspace open;
    Workspace& w = open.w();
    const auto file = open.folder.getChildFile("a.wav");
    std::vector<juce::File> answers;
    const auto record = [&](juce::File f) { answers.push_back(f); };

    // The queued choice arrives on the next turn of the message loop.
    w.syntheticFileChoice = file;
    w.chooseFile("Import", "*.wav", 0, record, {});
    EXPECT_TRUE(w.isFileChooserOpen());
    EXPECT_TRUE(answers.empty());
    // A second chooser while one is open is dropped.
    w.chooseFile("Import", "*.wav", 0, record, {});
    tests::pumpFor(20);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], file);
    EXPECT_FALSE(w.isFileChooserOpen());

    // No chooser while a job runs.
    std::atomic<bool> release{false};
    w.runJob("Saving project",
             [&] {
                 while (!release.load())
                     std::this_thread::yield();
             },
             {});
    w.syntheticFileChoice = file;
    w.chooseFile("Import", "*.wav", 0, record, {});
    EXPECT_FALSE(w.isFileChooserOpen());
    release = true;
    open.settle();
    EXPECT_EQ(answers.size(), 1u);

    // Another project installed meanwhile refuses the answer.
    w.chooseFile("Import", "*.wav", 0, record, {});
    w.newProject();
    tests::pumpFor(20);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(open.status(), juce::String("The active project changed. Choose the file again for this project."));
}

TEST(FileDrops, RulesAndTheImportTick)
{
    OpenWorkspace open;
    Workspace& w = open.w();
    std::vector<std::int64_t> ticks;
    w.fileImporter = [&](const juce::StringArray&, std::int64_t tick) { ticks.push_back(tick); };
    const auto path = [&](const juce::String& name) { return open.folder.getChildFile(name).getFullPathName(); };
    juce::StringArray many;
    for (int i = 0; i < 65; ++i)
        many.add(path("take " + juce::String(i) + ".wav"));
    juce::StringArray sixtyFour = many;
    sixtyFour.remove(64);

    struct Case {
        const char* name;
        juce::StringArray files;
        bool interested;
        const char* status; // empty: imported
    };
    const Case cases[] = {
        {"65 files", many, false, "Drop up to 64 supported audio or MIDI files, or one Velmora project."},
        {"64 files", sixtyFour, true, ""},
        {"a text file among audio", juce::StringArray{path("a.wav"), path("notes.txt")}, false,
         "Drop up to 64 supported audio or MIDI files, or one Velmora project."},
        {"a project with a WAV", juce::StringArray{path("Song.vlmp"), path("a.WAV")}, true,
         "Open one project at a time. Drop audio and MIDI together to import multiple files."},
        {"audio and MIDI", juce::StringArray{path("a.flac"), path("b.MID")}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ticks.clear();
        w.showStatus("before");
        EXPECT_EQ(w.isInterestedInFileDrag(c.files), c.interested);
        w.filesDropped(c.files, 0, 0);
        const bool imported = std::string(c.status).empty();
        EXPECT_EQ(open.status(), imported ? juce::String("before") : juce::String(c.status));
        EXPECT_EQ(ticks.size(), imported ? 1u : 0u);
    }
    EXPECT_FALSE(w.isInterestedInFileDrag({}));
}

TEST(FileDrops, TheTickComesFromTheDropPointSnappedAndClamped)
{
    OpenWorkspace open;
    Workspace& w = open.w();
    std::int64_t tick = -1;
    w.fileImporter = [&](const juce::StringArray&, std::int64_t t) { tick = t; };
    const juce::StringArray files{open.folder.getChildFile("a.wav").getFullPathName()};
    auto& timeline = w.timelineView();
    const auto viewport = w.timelineView().getParentComponent()->getParentComponent()->getBounds();
    ASSERT_FALSE(viewport.isEmpty());

    // Outside the timeline: the playhead (the start), snapped.
    w.filesDropped(files, viewport.getRight() + 5, viewport.getBottom() + 5);
    EXPECT_EQ(tick, 0);

    struct Case {
        double pixelsPerTick;
        int x; // from the viewport's left edge
        std::int64_t tick;
    };
    const Case cases[] = {
        {0.1, 50, 480}, // 500 ticks → nearest 240
        {0.1, 54, 480}, // 540 ticks → 480
        {0.1, 66, 720}, // 660 ticks: past the half → 720
        {0.0000001, 200, 115'200'000}, // beyond the longest arrangement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        timeline.setPixelsPerTick(c.pixelsPerTick);
        w.filesDropped(files, viewport.getX() + c.x, viewport.getY() + 5);
        EXPECT_EQ(tick, c.tick);
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(RecentCommands, SavesAreMarkedAtOnceAndMissingEntriesReported)
{
    OpenWorkspace open;
    Workspace& w = open.w();
    const auto song = open.folder.getChildFile("Song.vlmp");
    open.saveAs(song);
    const auto state = recentProjectState(*w.recentStatus(), song.getFullPathName());
    EXPECT_TRUE(state.checked && state.exists);

    const auto gone = open.folder.getChildFile("Gone.vlmp");
    w.openRecentProject(gone);
    EXPECT_EQ(open.status(), "Recent project not found: " + gone.getFullPathName());

    w.clearRecentProjects();
    EXPECT_EQ(open.status(), juce::String("Cleared the recent projects list. Your project files stay where they are."));
    EXPECT_TRUE(w.loadRecentProjects().empty());
}

} // namespace
} // namespace velmora::desktop
