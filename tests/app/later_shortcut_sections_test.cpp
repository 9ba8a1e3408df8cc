// The later sections of the editing shortcuts check, run on a self-check workspace
// prepared as the check's sequence leaves it before them: they pass in order on the
// real workspace, and the faults they own are reported with their sentences.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"
#include "tests/app/check_fixture.h"
#include "tests/support/gui_session.h"

namespace velmora::selfchecks {
namespace {

// The sequence's first steps, then "Modern synth-pop" as the song settings section leaves it.
struct SequenceState {
    tests::GuiSession gui;
    SelfCheckTemporaryRoot root;
    std::unique_ptr<desktop::Workspace> workspace = std::make_unique<desktop::Workspace>(true);

    SequenceState()
    {
        auto& w = *workspace;
        useApplicationMenus(w);
        waitForWorkspaceIdle(w, waits::feedbackRegression);
        w.showStartPage(false);
        w.arrangeLayout(0);
        w.setActivePanel(1);
        w.session().open(desktop::makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr);
        auto selection = w.selection();
        selection.selectedTrackIndex = 0;
        w.select(selection);
        w.refresh();
        waitForWorkspaceIdle(w, waits::feedbackRegression);
    }
    ~SequenceState()
    {
        workspace->live().reset();
        workspace->arrangementEngine().unload();
    }
    desktop::Workspace& ws() { return *workspace; }
};

TEST(LaterShortcutSections, PassInTheirOrderOnTheRealWorkspace)
{
    SequenceState state;
    auto& w = state.ws();
    EXPECT_EQ(tests::checkFailureOf([&] { templateChecks(w); }), "");
    EXPECT_EQ(tests::checkFailureOf([&] { hiddenDuplicateChecks(w); }), "");
    EXPECT_EQ(tests::checkFailureOf([&] { exportMenuAndArrangingChecks(w); }), "");
    EXPECT_EQ(tests::checkFailureOf([&] { boundaryDuplicationChecks(w); }), "");
    EXPECT_EQ(tests::checkFailureOf([&] { keyAuditionChecks(w); }), "");
}

TEST(LaterShortcutSections, SpoiledFixturesAreReportedWithTheirSentences)
{
    struct Case {
        const char* fault;
        void (*section)(desktop::Workspace&);
        const char* sentence;
    };
    const Case cases[] = {
        {"shortcuts.four-tracks", hiddenDuplicateChecks, "The hidden-clip repair check needs five instrument tracks."},
        {"shortcuts.locked-stack-on-fourth", hiddenDuplicateChecks, "The hidden-clip finder listed the wrong clips."},
        {"shortcuts.silent-audition", keyAuditionChecks,
         "Side piano keys did not sound while stopped or edited the project."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        SequenceState state;
        EXPECT_EQ(tests::checkFailureOf([&] { c.section(state.ws()); }), c.sentence);
    }
}

} // namespace
} // namespace velmora::selfchecks
