/*
 * Runs the panel self-checks in both directions: without a fault they must finish without
 * throwing, and with a named fault they must throw a std::runtime_error carrying the expected
 * sentence. The fault reaches a check through an environment variable, which is state of the whole
 * process, so it is set for one case and removed before the next. The runs without a fault go
 * through a wrapper that prints their duration.
 */
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/panels/panel_checks.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

// Runs a check and reports how long it took, so the note can quote its run time.
void runTimed(const char* name, const std::function<void()>& check)
{
    const auto start = std::chrono::steady_clock::now();
    // A throw from the check leaves the function here, so a failed run prints no time.
    check();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << name << " took " << ms << " ms\n";
}

// Sets VELMORA_SELFCHECK_FAULT for one run.
struct FaultScope {
    explicit FaultScope(const char* fault) { ::setenv("VELMORA_SELFCHECK_FAULT", fault, 1); }
    // Unsets the variable and does not restore an earlier value, so a fault set outside the
    // program is gone after the first scope.
    ~FaultScope() { ::unsetenv("VELMORA_SELFCHECK_FAULT"); }
};

TEST(PanelChecks, SoundTestEntryPassesOnARealWorkspace)
{
    tests::GuiSession gui;
    EXPECT_NO_THROW(runTimed("soundPanelSmokeTest", soundPanelSmokeTest));
}

TEST(PanelChecks, SmokeSequenceChecksPassAndLeaveTheCallersWorkspaceAlone)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    // A copy, not a reference: the comparison after the checks needs the song as it was before
    // them.
    const Song before = desk.ws().session().document();
    const auto undo = desk.ws().session().undoCount();
    EXPECT_NO_THROW(runTimed("sidePanelSmokeChecks", [&] { sidePanelSmokeChecks(desk.ws()); }));
    EXPECT_TRUE(desk.ws().session().document() == before);
    EXPECT_EQ(desk.ws().session().undoCount(), undo);
}

TEST(PanelChecks, EachFaultFailsWithItsOwnSentence)
{
    tests::GuiSession gui;
    struct Case {
        const char* fault;
        std::function<void()> check;
        std::string sentence;
        bool prefixOnly; // the sentence is followed by diagnostics
    };
    const Case cases[] = {
        {"mixer.send-0.71", mixerChecks, "Mixer send drag did not preview through the live graph.", true},
        {"sound.skip-revert", soundPanelChecks, "Reverting Sound did not restore the imported pad's original pitch.",
         false},
        {"tempo.trim-skipped", audioTempoFieldChecks, "A changed source range retained an unrelated tempo draft.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FaultScope fault(c.fault);
        try {
            c.check();
            ADD_FAILURE() << "the check passed with its fault";
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            // The mixer message continues after its sentence, so only the first sentence.size()
            // characters are compared. A shorter message simply compares unequal, because substr
            // starting at 0 does not throw.
            if (c.prefixOnly)
                EXPECT_EQ(what.substr(0, c.sentence.size()), c.sentence) << what;
            else
                EXPECT_EQ(what, c.sentence);
        }
    }
}

} // namespace
} // namespace velmora::selfchecks
