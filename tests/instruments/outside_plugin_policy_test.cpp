/*
 * Checks the switch for outside plugins and the observer that hears a name when a load begins and
 * an empty name when it ends. Both settings outlive a single test, so each test puts them back
 * before it finishes.
 */
#include "instruments/outside_plugin_policy.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(OutsidePluginPolicy, AllowedUntilTurnedOff)
{
    EXPECT_TRUE(outsidePluginsAllowed());
    setOutsidePluginsAllowed(false);
    EXPECT_FALSE(outsidePluginsAllowed());
    setOutsidePluginsAllowed(true);
    EXPECT_TRUE(outsidePluginsAllowed());
}

TEST(PluginLoadNotice, TellsTheObserverTheNameThenAnEmptyName)
{
    std::vector<std::string> heard;
    setPluginLoadObserver([&](const std::string& name) { heard.push_back(name); });
    {
        PluginLoadNotice silent("");
    }
    EXPECT_TRUE(heard.empty()) << "an empty name calls nothing";

    // The exception leaves the scope while the notice is alive, so the closing empty name must
    // come from its destructor during unwinding.
    try {
        PluginLoadNotice notice("Big Synth");
        EXPECT_EQ(heard, (std::vector<std::string>{"Big Synth"}));
        throw std::runtime_error("creation failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(heard, (std::vector<std::string>{"Big Synth", ""}));

    // The observer captures a local by reference and must be removed before that local goes away.
    setPluginLoadObserver({});
    {
        PluginLoadNotice unheard("Nobody");
    }
    EXPECT_EQ(heard.size(), 2u) << "a removed observer hears nothing";
}

TEST(PluginLoadNotice, ThrowingObserverDoesNotStopLoading)
{
    int calls = 0;
    setPluginLoadObserver([&](const std::string&) {
        ++calls;
        throw std::runtime_error("cannot write the launch marker");
    });
    EXPECT_NO_THROW({ PluginLoadNotice notice("Synth"); });
    // One call from the constructor and one from the destructor; neither lets the observer's
    // exception out.
    EXPECT_EQ(calls, 2);
    EXPECT_NO_THROW(notifyPluginLoad("Again"));
    EXPECT_EQ(calls, 3);
    setPluginLoadObserver({});
}

TEST(PluginLoadNotice, ObserverMayReplaceItselfWhileCalled)
{
    std::vector<std::string> heard;
    setPluginLoadObserver([&](const std::string& name) {
        heard.push_back("first " + name);
        // Replaces the observer while it is still running. The running call must finish intact,
        // and the new observer hears only the next notice.
        setPluginLoadObserver([&](const std::string& later) { heard.push_back("second " + later); });
    });
    notifyPluginLoad("A");
    notifyPluginLoad("B");
    setPluginLoadObserver({});
    EXPECT_EQ(heard, (std::vector<std::string>{"first A", "second B"}));
}

} // namespace
} // namespace velmora
