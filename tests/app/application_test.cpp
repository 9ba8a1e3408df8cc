#include "app/velmora_application.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "platform/files/user_folder.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"

namespace velmora {
namespace {

juce::File sessionMarker()
{
    return juce::File(juce::String::fromUTF8((userVelmoraFolder() / "Session.json").c_str()));
}

// A later start in the same session, on a thread of its own while this one runs the message
// loop: it ends once the application took its command line. Its role, or why it failed.
std::string laterStart(const std::string& commandLine, const std::filesystem::path& runtime)
{
    std::atomic<bool> ended{false};
    std::string outcome;
    std::thread later([&] {
        try {
            outcome = SingleInstance(commandLine, {}, runtime).role() == SingleInstance::Role::handedOff ? "handed off"
                                                                                                         : "first";
        } catch (const std::exception& failure) {
            outcome = failure.what();
        }
        ended.store(true, std::memory_order_release);
    });
    tests::pumpUntil([&] { return ended.load(std::memory_order_acquire); });
    later.join();
    return outcome;
}

TEST(Application, TheDesktopOpensItsWindowAndTakesLaterStartsCommandLines)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user; // an unclean marker left by another session would ask first
    Application application;
    EXPECT_EQ(application.getApplicationVersion(), juce::String("0.20.0"));
    application.initialise("\"/home/me/My Songs/first.vlmp\"");
    ASSERT_NE(application.mainWindow(), nullptr);
    EXPECT_TRUE(application.mainWindow()->isVisible());
    EXPECT_FALSE(application.mainWindow()->workspace().isIsolated());
    EXPECT_EQ(application.requestedProject(), juce::String("/home/me/My Songs/first.vlmp"));

    // A later start in the same session hands its command line over the socket. The box
    // saying that the first project is not there is answered first: one box at a time.
    EXPECT_EQ(laterStart("b.vlmp --ignored", user.runtime), "handed off");
    tests::pumpFor(100);
    EXPECT_EQ(application.requestedProject(), juce::String("/home/me/My Songs/first.vlmp"));
    juce::Component::SafePointer<juce::AlertWindow> notThere(tests::modalAlert());
    ASSERT_NE(notThere, nullptr);
    notThere->exitModalState(0);
    EXPECT_TRUE(tests::pumpUntil([&] { return application.requestedProject() == "b.vlmp"; }));

    application.shutdown();
    EXPECT_EQ(application.mainWindow(), nullptr);
    application.anotherInstanceStarted("c.vlmp"); // no window: ignored
    EXPECT_EQ(application.requestedProject(), juce::String("b.vlmp"));
}

// The system's quit signals (SIGTERM at logout or from kill, SIGINT, SIGHUP) go the close
// button's way: unsaved work asks "Save this project?", once however often they come,
// and the answer decides; the session then ends marked clean. (The real program, sent
// SIGTERM over a saved song, is Program.TheSystemsQuitSignalEndsASavedSessionCleanly.)
TEST(Application, TheSystemsQuitSignalAsksAboutUnsavedWorkOnceAndTheAnswerDecides)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application application;
    application.initialise("");
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& workspace = application.mainWindow()->workspace();
    auto* const messages = juce::MessageManager::getInstance();
    workspace.edit([](Song& song) { song.title = "Unsaved idea"; });

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    auto* question = tests::modalAlert();
    EXPECT_EQ(question->getName(), "Save this project?");
    for (const int again : {SIGTERM, SIGHUP, SIGINT})
        ASSERT_EQ(::raise(again), 0);
    tests::pumpFor(100);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "asked once";
    EXPECT_EQ(tests::modalAlert(), question);

    question->triggerButtonClick("Cancel");
    tests::pumpFor(20);
    EXPECT_FALSE(messages->hasStopMessageBeenSent()) << "Cancel keeps the program and the work";
    EXPECT_EQ(workspace.currentSong().title, "Unsaved idea");

    ASSERT_EQ(::raise(SIGTERM), 0); // asked again once the first answer came
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    EXPECT_EQ(tests::modalAlert()->getName(), "Save this project?");
    tests::modalAlert()->triggerButtonClick("Discard");
    EXPECT_TRUE(tests::pumpUntil([&] { return messages->hasStopMessageBeenSent(); }));
    application.shutdown();
    const auto marker = sessionMarker();
    EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << marker.loadFileAsString();
}

int openModals()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// A quit signal while the project named on the command line still opens waits in
// "Velmora is still working"; more signals bring that box forward, and once the open
// has ended the box goes and the program ends (the opened song has nothing unsaved).
// (The real program: Program.AQuitSignalWhileTheCommandLineProjectOpensEndsTheProgram.)
TEST(Application, AQuitSignalDuringAJobEndsTheProgramOnceTheJobEnds)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    const auto song = user.home / "Song.vlmp";
    saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
    Application application;
    application.initialise(juce::String(song.string()).quoted());
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& workspace = application.mainWindow()->workspace();
    ASSERT_TRUE(workspace.isJobRunning()) << "its completion waits for the message loop";
    application.systemRequestedQuit();
    auto* box = tests::modalAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Velmora is still working");
    for (const int again : {SIGTERM, SIGHUP})
        ASSERT_EQ(::raise(again), 0);
    auto* const messages = juce::MessageManager::getInstance();
    ASSERT_TRUE(tests::pumpUntil([&] { return messages->hasStopMessageBeenSent(); }));
    EXPECT_EQ(workspace.session().projectPath(), std::optional<std::filesystem::path>(song));
    EXPECT_EQ(openModals(), 0);
    application.shutdown();
    EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(sessionMarker())["uncleanSession"]));
}

// The desktop of a start without a project, holding an unsaved edit.
struct DesktopWithUnsavedWork {
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application application;

    DesktopWithUnsavedWork()
    {
        application.initialise("");
        if (application.mainWindow() != nullptr)
            workspace().edit([](Song& song) { song.title = "Unsaved idea"; });
    }
    desktop::Workspace& workspace() { return application.mainWindow()->workspace(); }
    static bool ends()
    {
        auto* const messages = juce::MessageManager::getInstance();
        return tests::pumpUntil([&] { return messages->hasStopMessageBeenSent(); });
    }
};

// One question at a time: a quit signal while the user's own "Save this project?" is
// open (New project over unsaved work) asks nothing more; that box answers for the quit.
TEST(Application, AQuitSignalWhileTheUsersOwnSaveQuestionIsOpenAsksNothingMore)
{
    DesktopWithUnsavedWork desktop;
    ASSERT_NE(desktop.application.mainWindow(), nullptr);
    desktop.workspace().newProject();
    auto* question = tests::modalAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Save this project?");

    for (const int signal : {SIGTERM, SIGTERM, SIGHUP})
        ASSERT_EQ(::raise(signal), 0);
    tests::pumpFor(100);
    EXPECT_EQ(openModals(), 1) << "asked once";
    EXPECT_EQ(tests::modalAlert(), question);
    question->triggerButtonClick("Discard");
    EXPECT_TRUE(desktop.ends());
    desktop.application.shutdown();
}

// The user's own Save chooser is open when the quit signal's "Save this project?" gets
// Save: the name then typed in that chooser saves the project, and the program ends.
TEST(Application, AQuitSignalThatChoseSaveEndsTheProgramAfterTheUsersChooserSaved)
{
    DesktopWithUnsavedWork desktop;
    ASSERT_NE(desktop.application.mainWindow(), nullptr);
    auto& workspace = desktop.workspace();
    workspace.save(false, {}); // File > Save of a song never saved
    const tests::ChooserParts chooser;
    ASSERT_NE(chooser.field, nullptr);
    chooser.browser->setRoot(juce::File(juce::String(desktop.user.home.string())));

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    EXPECT_EQ(tests::modalAlert()->getName(), "Save this project?");
    tests::modalAlert()->triggerButtonClick("Save");
    tests::pumpFor(50);
    ASSERT_EQ(juce::Component::getCurrentlyModalComponent(), chooser.dialog);
    ASSERT_EQ(::raise(SIGTERM), 0); // asks nothing new: the chooser already saves for the quit
    tests::pumpFor(100);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), chooser.dialog);

    chooser.field->setText("Kept idea");
    chooser.field->grabKeyboardFocus();
    ASSERT_TRUE(tests::pressKey(*chooser.field, juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(desktop.ends()) << workspace.statusLine().getText();
    EXPECT_TRUE(std::filesystem::is_directory(desktop.user.home / "Kept idea.vlmp"));
    EXPECT_FALSE(workspace.session().hasUnsavedChanges());
    desktop.application.shutdown();
    EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(sessionMarker())["uncleanSession"]));
}

// A later start hands over its project while the user's own New project asks "Save this
// project?". The question stays alone; its answer decides the user's request, and the
// handed-over project then goes on, asking again about the work then open (the new song
// after Discard, the kept work after Cancel), and opens after Discard.
// (The real program: Program.ASecondStartDuringTheSaveQuestionOpensItsProjectAfterTheUsersOwnRequest.)
TEST(Application, AProjectHandedOverDuringTheSaveQuestionOpensAfterTheUsersOwnRequest)
{
    struct Case {
        const char* answer;
        bool newProjectDone;
    };
    for (const Case c : {Case{"Discard", true}, Case{"Cancel", false}}) {
        SCOPED_TRACE(c.answer);
        DesktopWithUnsavedWork desktop;
        ASSERT_NE(desktop.application.mainWindow(), nullptr);
        auto& workspace = desktop.workspace();
        const auto handed = desktop.user.home / "Handed over.vlmp";
        Song song = createProjectFromTemplate("house", true, "");
        song.title = "Handed over";
        saveProjectPackage(song, handed);

        workspace.newProject();
        juce::Component::SafePointer<juce::AlertWindow> first(tests::modalAlert());
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->getName(), "Save this project?");
        // Handed off: the application keeps it.
        ASSERT_EQ(laterStart(juce::String(handed.string()).quoted().toStdString(), desktop.user.runtime), "handed off");
        tests::pumpFor(100);
        EXPECT_EQ(openModals(), 1) << "one question at a time";
        EXPECT_EQ(tests::modalAlert(), first.getComponent());

        first->triggerButtonClick(c.answer);
        ASSERT_TRUE(tests::pumpUntil([&] {
            auto* box = tests::modalAlert();
            return first == nullptr && box != nullptr && box->getName() == "Save this project?";
        })) << "the handed-over project was dropped";
        EXPECT_EQ(workspace.currentSong().title != "Unsaved idea", c.newProjectDone);
        EXPECT_EQ(openModals(), 1);
        tests::modalAlert()->triggerButtonClick("Discard");
        EXPECT_TRUE(tests::pumpUntil([&] { return workspace.session().projectPath() == handed; }));
        EXPECT_EQ(workspace.currentSong().title, "Handed over");
        desktop.application.shutdown();
    }
}

// What the program writes to the framework's log, kept for the test.
struct KeptLog final : juce::Logger {
    KeptLog() { juce::Logger::setCurrentLogger(this); }
    ~KeptLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// A box that only reports ("Export finished") is up when the quit comes. A quit that would
// ask nothing does not wait for a click on it: the box goes, what it said goes to the
// log, and the program ends. A quit that asks waits for it, so that "Save this project?"
// comes after it, one box at a time. (A report that a job's end opened while the quit
// waited: Program.AQuitDuringTheExportOfASavedSongEndsTheProgramOnceTheExportIsSaved and
// UnderAWindowManager.AQuitThatWaitedForAnExportAsksOneBoxAtATimeOnTopAndAClickAnswersIt;
// the failure of a job the quit waited for, which every quit waits for:
// ReplaceAndClose.TheFailureOfTheJobACloseWaitedForHoldsEveryCloseAReportOnlyACloseThatAsks and
// Program.AFailedExportDuringAQuitWaitsForItsOk.)
TEST(Application, AReportHoldsUpOnlyAQuitThatAsksSomething)
{
    tests::GuiSession gui;
    auto* const messages = juce::MessageManager::getInstance();
    // Unsaved work first: the other case ends the message loop for good.
    for (const bool unsaved : {true, false}) {
        SCOPED_TRACE(unsaved ? "unsaved work" : "nothing unsaved");
        tests::PrivateUserFolders user;
        KeptLog log;
        Application application;
        application.initialise("");
        ASSERT_NE(application.mainWindow(), nullptr);
        auto& workspace = application.mainWindow()->workspace();
        if (unsaved)
            workspace.edit([](Song& song) { song.title = "Unsaved idea"; });
        desktop::showReport(juce::MessageBoxIconType::InfoIcon, "Export finished", "Saved 24-bit WAV.", &workspace);
        juce::Component::SafePointer<juce::AlertWindow> report(tests::modalAlert());
        ASSERT_NE(report, nullptr);
        ASSERT_EQ(report->getName(), "Export finished");

        application.systemRequestedQuit();
        if (!unsaved) {
            EXPECT_TRUE(tests::pumpUntil([&] { return messages->hasStopMessageBeenSent(); }));
            EXPECT_EQ(openModals(), 0);
            EXPECT_TRUE(log.lines.contains("Export finished: Saved 24-bit WAV.")) << log.lines.joinIntoString("\n");
            application.shutdown();
            continue;
        }
        tests::pumpFor(100);
        EXPECT_EQ(openModals(), 1) << "one box at a time";
        EXPECT_EQ(tests::modalAlert(), report.getComponent());
        application.systemRequestedQuit(); // again: the report stays alone
        tests::pumpFor(50);
        EXPECT_EQ(openModals(), 1);
        report->triggerButtonClick("OK");
        ASSERT_TRUE(tests::pumpUntil([] {
            auto* box = tests::modalAlert();
            return box != nullptr && box->getName() == "Save this project?";
        })) << "the quit did not go on after the report";
        EXPECT_EQ(openModals(), 1);
        tests::modalAlert()->triggerButtonClick("Cancel");
        tests::pumpFor(50);
        EXPECT_FALSE(messages->hasStopMessageBeenSent()) << "Cancel keeps the program";
        EXPECT_EQ(workspace.currentSong().title, "Unsaved idea");
        application.shutdown();
    }
}

TEST(Application, ASelfCheckSetsItsExitCodeAndNeverJoinsTheRunningCopy)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    SingleInstance running("", {}, user.runtime); // a desktop copy is running
    Application application;
    ::setenv("VELMORA_SELFCHECK_FAULT", "home.yesterday-minus-one", 1); // a failure, and a quick one
    application.initialise("--home-test --smoke-test");
    ::unsetenv("VELMORA_SELFCHECK_FAULT");
    EXPECT_EQ(application.mainWindow(), nullptr);
    EXPECT_EQ(application.getApplicationReturnValue(), 1);
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

// What a lost display leaves on standard error says what became of unsaved work, and
// never promises a recovery that an unwritable settings folder turned off.
TEST(Application, ALostDisplaysSentenceSaysWhatBecameOfUnsavedWork)
{
    struct Case {
        const char* display;
        UnsavedAtDisplayLoss unsaved;
        std::string recoveryOff; // where recovery keeps it and why that cannot be used
        std::string expected;
    };
    const Case cases[] = {
        {":7", UnsavedAtDisplayLoss::none, "", "Velmora closed because the display \":7\" went away."},
        {"", UnsavedAtDisplayLoss::none, "", "Velmora closed because its display went away."},
        {":7", UnsavedAtDisplayLoss::keptByRecovery, "",
         "Velmora closed because the display \":7\" went away. The next start offers the unsaved work that "
         "recovery kept."},
        {":7", UnsavedAtDisplayLoss::notKept,
         "recovery keeps it in /home/u/.config/Velmora/Recording, which cannot be used: it is a file, not a folder",
         "Velmora closed because the display \":7\" went away. Its unsaved work could not be kept: recovery keeps it "
         "in /home/u/.config/Velmora/Recording, which cannot be used: it is a file, not a folder."},
        {":7", UnsavedAtDisplayLoss::notKept, "",
         "Velmora closed because the display \":7\" went away. Its unsaved work could not be kept: crash recovery is "
         "off for this session."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lostDisplayMessage(c.display, c.unsaved, c.recoveryOff), c.expected) << c.display;
}

} // namespace
} // namespace velmora
