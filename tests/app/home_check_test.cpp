/*
 * Exercises four helpers of the workspace self checks: the bounded wait for a recent-project
 * check, the choice of the first smoke row, the Home layout check and the review pictures. The
 * first two tests need only a state object or an environment variable. The other two show a
 * desktop workspace and turn its start page on before they call the helper.
 */
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/workspace/home/start_page.h"
#include "selfchecks/workspace/desktop_smoke_test.h"
#include "selfchecks/workspace/home_check.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {
namespace {

TEST(HomeCheck, TheRecentProjectWaitEndsWithTheCheckOrAtItsLimit)
{
    // One state passes through idle, running and finished, so the order of the steps matters.
    desktop::RecentProjectStatus::Shared state;
    EXPECT_TRUE(waitForRecentProjectCheck(state, 0)); // idle: nothing to wait for

    // No second thread exists yet, so the flag is set without the mutex. Limits of 0, -5 and 30 ms
    // must all give up while it stays true.
    state.running = true;
    EXPECT_FALSE(waitForRecentProjectCheck(state, 0));
    EXPECT_FALSE(waitForRecentProjectCheck(state, -5));
    EXPECT_FALSE(waitForRecentProjectCheck(state, 30));

    // A check that ends while the wait sleeps wakes it before the limit.
    std::thread finisher([&] {
        // The pause normally lets the main thread fall asleep in the wait first. If that thread is
        // late, it finds the flag already cleared and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            // Clearing the flag under the mutex keeps the change from slipping between the
            // waiter's look at the flag and its sleep, where the notification would be lost.
            const std::lock_guard lock(state.mutex);
            state.running = false;
        }
        state.changed.notify_all();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitForRecentProjectCheck(state, 60000));
    // A wait that looked at the flag again only at its 60 s limit would also return true; the
    // elapsed time tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The thread uses the local state, and destroying a joinable std::thread ends the program.
    finisher.join();

    // A limit beyond the clock's range is held at its end, not wrapped into the past.
    EXPECT_TRUE(waitForRecentProjectCheck(state, std::numeric_limits<int>::max()));
}

TEST(HomeCheck, AFaultRunStartsTheSmokeSequenceAtItsRow)
{
    struct Case {
        const char* faults;
        int row;
    } const cases[] = {
        {"", 1},
        {"launch-recovery", 1}, // not a row of the sequence
        {"home.stuck-job", 6},
        {"other,home.foreign-title", 6},
        {"steps.shared-workspace", 10},
        {"rack.skip-undo", 11},
        {"drum.first-placement", 12},
        {"producer.short-render", 13},
        {"tempo.trim-skipped", 15},
        {"home", 1}, // whole ids only
        // Several faults: the earliest row wins, wherever its fault is listed.
        {"gesture.pending-refresh,arm.lookup-space", 1},
        {"home.stuck-job,sixty.bass-four-bars", 4},
        {"steps.shared-workspace,export.mp3-no-notify", 9},
    };
    // Each case overwrites the variable, so the row has to be worked out afresh on each call. In
    // the last case the first fault alone gives row 10, yet the pair gives 9, the lower row of the
    // second fault.
    for (const Case& c : cases) {
        ::setenv("VELMORA_SELFCHECK_FAULT", c.faults, 1);
        EXPECT_EQ(smokeStartRow(), c.row) << c.faults;
    }
    ::unsetenv("VELMORA_SELFCHECK_FAULT");
}

TEST(HomeCheck, TheLayoutCheckNamesControlsOutsideHomeOrOverlapping)
{
    tests::DesktopWorkspace desk;
    desk.show();
    desktop::Workspace& ws = desk.ws();
    ws.showStartPage(true);
    const std::vector<juce::Rectangle<int>> size{{0, 0, 1280, 800}};
    // The untouched page has to pass first, so that later sentences can be put down to the added
    // labels.
    EXPECT_EQ(tests::refusalOf([&] { checkHomeLayout(ws, size); }, ""), "");

    auto& content = ws.startPage->content();
    juce::Label first, second;
    // Name and title differ in case because the sentences quote both, as in "first/First".
    first.setName("first");
    first.setTitle("First");
    second.setName("second");
    second.setTitle("Second");
    content.addAndMakeVisible(first);
    content.addAndMakeVisible(second);

    // The bounds sit one pixel either side of each rule. Squares of 10 at 0,0 and 9,9 share just
    // the pixel 9,9, while one starting at x = 10 shares none.
    struct Case {
        juce::Rectangle<int> first, second;
        bool secondVisible;
        std::string sentence;
    } const cases[] = {
        {{-1, 0, 10, 10}, {0, 0, 0, 0}, true, "A Home control is outside Home at 1280, 800: first First"},
        {{0, 0, 10, 10}, {9, 9, 10, 10}, true, "Home controls overlap at 1280, 800: first/First and second/Second"},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, true, ""}, // touching edges
        {{0, 0, 10, 10}, {5, 5, 10, 10}, false, ""}, // a hidden control takes no room
    };
    for (const Case& c : cases) {
        first.setBounds(c.first);
        second.setBounds(c.second);
        second.setVisible(c.secondVisible);
        // The check lays Home out again first; the labels keep their places, as the page does not place them.
        EXPECT_EQ(tests::refusalOf([&] { checkHomeLayout(ws, size); }, ""), c.sentence);
    }
    content.removeChildComponent(&first);
    content.removeChildComponent(&second);
}

TEST(HomeCheck, ReviewPicturesComeInTwoSizesAndReplaceOldOnes)
{
    tests::DesktopWorkspace desk;
    desk.show();
    desktop::Workspace& ws = desk.ws();
    ws.showStartPage(true);
    const juce::File folder = juce::File::createTempFile("home-review").getChildFile("nested");
    const juce::String names[] = {"home-dark-1280.png",    "home-dark-1280-end.png", "home-dark-900.png",
                                  "home-dark-900-end.png", "home-light-1280.png",    "home-light-1280-end.png",
                                  "home-light-900.png",    "home-light-900-end.png", "home-guide.png"};
    // An older, larger file of the same name must not keep a tail.
    folder.createDirectory();
    // 8 MiB is more than an uncompressed 1280 by 800 picture at four bytes a pixel, about 4.1
    // million bytes, so a smaller file shows that the old content went.
    juce::MemoryBlock junk(8 * 1024 * 1024, true);
    folder.getChildFile("home-guide.png").replaceWithData(junk.getData(), junk.getSize());

    // Pictures are wanted in dark and light, so the mode in force beforehand must be put back.
    const ThemeMode before = themeMode();
    writeHomeReviewPictures(ws, folder);
    EXPECT_EQ(themeMode(), before);
    for (const juce::String& name : names) {
        const juce::File file = folder.getChildFile(name);
        const juce::Image image = juce::ImageFileFormat::loadFrom(file);
        ASSERT_TRUE(image.isValid()) << name;
        // The guide has no width in its name and is expected at the large size.
        const bool wide = name == "home-guide.png" || name.contains("1280");
        EXPECT_EQ(image.getWidth(), wide ? 1280 : 900) << name;
        EXPECT_EQ(image.getHeight(), wide ? 800 : 600) << name;
        EXPECT_LT(file.getSize(), static_cast<juce::int64>(junk.getSize())) << name;
    }
    folder.getParentDirectory().deleteRecursively();
}

} // namespace
} // namespace velmora::selfchecks
