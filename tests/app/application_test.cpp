#include "app/velmora_application.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"

namespace velmora {
namespace {

bool pumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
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

    // A later start in the same session hands its command line over the socket.
    SingleInstance later("b.vlmp --ignored", {}, user.runtime);
    EXPECT_EQ(later.role(), SingleInstance::Role::handedOff);
    EXPECT_TRUE(pumpUntil([&] { return application.requestedProject() == "b.vlmp"; }));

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
    const auto marker = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                            .getChildFile("Velmora")
                            .getChildFile("Session.json");
    EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << marker.loadFileAsString();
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

} // namespace
} // namespace velmora
