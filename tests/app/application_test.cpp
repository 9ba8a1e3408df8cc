#include "app/velmora_application.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "desktop/workspace/workspace.h"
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
