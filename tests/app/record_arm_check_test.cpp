// The record-arm check: the whole check passes on the real workspace, its inspection
// gathers every failed row into one text (one line per target and theme), its button
// search is depth first and exact, and its barrier lets posted calls run.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/timeline/tracks/track_list.h"
#include "selfchecks/workspace/record_arm_check.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {
namespace {

// A blank song's workspace on the desktop at the check's size, so the buttons have
// accessibility handlers.
struct ArmFixture {
    tests::DesktopWorkspace desk;

    ArmFixture()
    {
        desk.openBlankSong();
        desk.ws().setSize(1280, 800);
        desk.show();
        desk.ws().stopRefreshTimer();
    }
    desktop::Workspace& ws() { return desk.ws(); }
};

std::string lines(const std::vector<std::string>& each)
{
    // The last line ends in a newline too, as in the check's own text. The tests compare the whole
    // text, so a missing, extra or reordered line fails them.
    std::string text;
    for (const std::string& line : each)
        text += line + "\n";
    return text;
}

TEST(RecordArmCheck, PassesOnTheRealWorkspace)
{
    tests::GuiSession gui;
    EXPECT_NO_THROW(recordArmSmokeTest());
}

TEST(RecordArmCheck, AWrongExpectationGivesEachFailedInspectionOncePerTargetAndTheme)
{
    ArmFixture fixture;
    // The inspection goes through both the dark and the light theme, so the mode found here has to
    // be back in place afterwards, even when the check fails.
    const ThemeMode before = themeMode();
    const std::string failure =
        tests::checkFailureOf([&] { checkRecordArmControls(fixture.ws(), "drum-kit", true, true); });
    // The loops follow the order of the report: theme outside, target inside, then the four
    // sentences. That makes 2 x 2 x 4 = 16 lines, and the closing comparison adds a seventeenth.
    std::vector<std::string> expected;
    for (const char* pass : {" Dark: ", " Light: "})
        for (const char* target : {"Timeline", "Mixer"})
            for (const char* line : {"Record arm display differs from model/availability.",
                                     "Record arm does not expose the model's checked accessibility state.",
                                     "Record arm accessible value is missing or stale.",
                                     "actual Record arm lost its armed/disarmed fill."})
                expected.push_back(std::string(target) + pass + line);
    // The track is not armed, which the closing comparison reports too.
    expected.push_back("Record arm presentation/accessibility checks changed the project or history.");
    EXPECT_EQ(failure, lines(expected));
    // A failed inspection must leave nothing behind: the theme is restored, the track is still
    // disarmed and no undo step was added.
    EXPECT_EQ(themeMode(), before);
    EXPECT_FALSE(fixture.ws().isTrackInputEnabled("drum-kit"));
    EXPECT_EQ(fixture.ws().session().undoCount(), 0u);
}

TEST(RecordArmCheck, AButtonSearchedWithTwoSpacesIsReportedMissingEverywhere)
{
    ArmFixture fixture;
    // Without a button there is nothing more to inspect, so each target gives one line per theme
    // instead of four. The closing line is absent as well, because the expected disarmed state
    // matches the model.
    tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "arm.lookup-space");
    EXPECT_EQ(tests::checkFailureOf([&] { checkRecordArmControls(fixture.ws(), "drum-kit", false, false); }),
              lines({"Timeline Dark: actual Record arm control was not found.",
                     "Mixer Dark: actual Record arm control was not found.",
                     "Timeline Light: actual Record arm control was not found.",
                     "Mixer Light: actual Record arm control was not found."}));
}

TEST(RecordArmCheck, TheRightExpectationPassesAndAnActionThatMissesItNamesEveryValue)
{
    ArmFixture fixture;
    desktop::Workspace& ws = fixture.ws();
    EXPECT_NO_THROW(checkRecordArmControls(ws, "drum-kit", false, true));
    juce::ListBox& list = ws.trackListView().listBox();
    // The track starts disarmed, so the toggle arms it while the call expects 0. The model and the
    // button then agree on 1, and the message shows that the expectation is what differs.
    const std::string failure = tests::checkFailureOf(
        [&] { invokeRecordArmAction(ws, list, "drum-kit", juce::AccessibilityActionType::toggle, false); });
    // Only the part before the status field is compared. If that field were missing, find would
    // return npos and substr would keep the whole message.
    EXPECT_EQ(failure.substr(0, failure.find(", status=")),
              "Timeline Record arm accessibility returned with stale/rejected state: expected=0, model=1, "
              "checked=1, showing=1, enabled=1, value=Armed");
    // The action really took effect: the failure is reported, but the arming is not rolled back.
    EXPECT_TRUE(ws.isTrackInputEnabled("drum-kit"));
    // No track has this identity, so no button can be found for it and the call fails before any
    // action is invoked.
    EXPECT_EQ(tests::checkFailureOf([&] {
                  invokeRecordArmAction(ws, ws.mixerPanel(), "no-such-track", juce::AccessibilityActionType::press,
                                        true);
              }),
              "Actual Record arm accessibility action is unavailable.");
}

TEST(RecordArmCheck, TheButtonSearchIsDepthFirstRootFirstAndExact)
{
    // The search order below is root, branch, prefixed, nested, first, later. Two buttons share
    // the name "Record arm: Keys", and the deeper one has to win because its parent was added
    // first. The button rootButton has no parent and tests that the starting component is itself a
    // candidate.
    juce::Component root;
    juce::TextButton rootButton("Record arm: Bass"), first("Record arm: Lead"), nested("Record arm: Keys"),
        later("Record arm: Keys"), prefixed("Record arm: Keys 2");
    juce::Component branch;
    // addChildComponent does not make a child visible, so the search also has to find hidden
    // buttons.
    root.addChildComponent(branch);
    branch.addChildComponent(prefixed);
    branch.addChildComponent(nested);
    root.addChildComponent(first);
    root.addChildComponent(later);
    struct Case {
        juce::Component* from;
        const char* name;
        juce::Button* found;
    } const cases[] = {
        {&root, "Record arm: Keys", &nested}, // the first child's subtree comes before the next child
        {&root, "Record arm: Lead", &first},
        {&root, "Record arm: Key", nullptr}, // no prefix matches
        {&root, "record arm: Keys", nullptr}, // nor another case
        {&rootButton, "Record arm: Bass", &rootButton},
        {&branch, "Record arm: Lead", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findNamedButton(*c.from, c.name), c.found) << c.name;
}

TEST(RecordArmCheck, TheBarrierReturnsOnlyAfterEarlierPostedCalls)
{
    tests::GuiSession gui;
    // The posted calls hold a reference to this vector, so they have to run before the test
    // returns. Nothing dispatches messages between the posts and the barrier, so the numbers can
    // only appear while it waits, in the order in which they were posted.
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        juce::MessageManager::callAsync([&order, i] { order.push_back(i); });
    drainRecordArmActions();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

} // namespace
} // namespace velmora::selfchecks
