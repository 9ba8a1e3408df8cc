/*
 * Runs the Rack smoke check as a whole, then its image writer and its step-fit rule on their own.
 * The checks take their settings from environment variables: one names the folder for the two PNG
 * images, the other selects a fault, so each variable has to be in place before the check is
 * called. An outcome comes back as the failure's text, and an empty text means that the check
 * passed. The images are judged by reading the files back and comparing their pixel sizes.
 */
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/steps/rack_check.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

juce::Rectangle<int> pngSize(const juce::File& file)
{
    // A missing or undecodable file gives an invalid image. It is turned into an empty rectangle,
    // so the caller's size comparison fails with a readable message.
    const juce::Image image = juce::ImageFileFormat::loadFrom(file);
    return image.isValid() ? image.getBounds() : juce::Rectangle<int>();
}

TEST(RackCheck, PassesOnARealWorkspaceAndWritesBothReviewImages)
{
    tests::GuiSession gui;
    // TemporaryFile only picks an unused path and creates nothing, so the check has to make the
    // folder itself. Its destructor cannot remove a folder that still holds files, hence the
    // recursive delete at the end.
    const juce::TemporaryFile folder;
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", folder.getFile().getFullPathName().toStdString());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tests::checkFailureOf([] { rackSmokeTest(); }), "");
    // The duration is only recorded in the test report. No limit is asserted, so a slow machine
    // does not fail the test.
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));

    EXPECT_EQ(pngSize(folder.getFile().getChildFile("windows-rack-1600.png")), juce::Rectangle<int>(1600, 928));
    EXPECT_EQ(pngSize(folder.getFile().getChildFile("windows-rack-1024.png")), juce::Rectangle<int>(1024, 700));
    folder.getFile().deleteRecursively();
}

TEST(RackCheck, ReportsAnUndoThatDidNotRestoreTheRemovedHit)
{
    tests::GuiSession gui;
    tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "rack.skip-undo");
    EXPECT_EQ(tests::checkFailureOf([] { rackSmokeTest(); }), "Rack: Undo did not restore the removed hit.");
}

TEST(RackCheck, ReviewImagesThatCannotBeWrittenFailTheCheck)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    desk.ws().stopRefreshTimer();
    desk.show();
    const juce::TemporaryFile scratch;
    const juce::File root = scratch.getFile();
    ASSERT_TRUE(root.createDirectory().wasOk());

    const juce::File aFile = root.getChildFile("not-a-folder");
    ASSERT_TRUE(aFile.replaceWithText("x"));
    const juce::File blocked = root.getChildFile("blocked");
    // createDirectory also makes the missing parent, so the output folder itself is usable and
    // only the image's name is taken. A folder in that place blocks the write even for a user whom
    // permission bits would not stop.
    ASSERT_TRUE(blocked.getChildFile("windows-rack-1600.png").createDirectory().wasOk());
    const juce::File secondBlocked = root.getChildFile("second-blocked");
    // The 1600 name stays free here, so the failure has to come from the second image. A writer
    // that looked only at its first result would pass the case above and fail this one.
    ASSERT_TRUE(secondBlocked.getChildFile("windows-rack-1024.png").createDirectory().wasOk());

    struct Case {
        const char* what;
        juce::File folder;
    } const cases[] = {
        {"the folder is a file", aFile},
        {"the folder sits below a file", aFile.getChildFile("inside")},
        {"the first image name is a folder", blocked},
        {"the second image name is a folder", secondBlocked},
    };
    for (const Case& c : cases) {
        tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", c.folder.getFullPathName().toStdString());
        EXPECT_EQ(tests::checkFailureOf([&] { writeRackReviewImages(desk.ws()); }),
                  "Rack: Could not write the Rack review image.")
            << c.what;
    }

    // A folder that does not exist yet is made.
    const juce::File fresh = root.getChildFile("made").getChildFile("here");
    // Two levels are missing, "made" and "here", so creating just the last one would not be
    // enough.
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", fresh.getFullPathName().toStdString());
    EXPECT_EQ(tests::checkFailureOf([&] { writeRackReviewImages(desk.ws()); }), "");
    EXPECT_EQ(pngSize(fresh.getChildFile("windows-rack-1600.png")), juce::Rectangle<int>(1600, 928));
    EXPECT_EQ(pngSize(fresh.getChildFile("windows-rack-1024.png")), juce::Rectangle<int>(1024, 700));
    root.deleteRecursively();
}

TEST(RackCheck, StepCellsFitOnlyWhenEveryCellIsEightPixelsAndInsideTheRow)
{
    // A cell is one pixel narrower than its place. With 32 cells the bar is divided into 32
    // places: 400 / 32 gives 12.5 px places and 11.5 px cells, while 280 / 32 gives 8.75 and 7.75,
    // just under the limit of 8.
    struct Case {
        juce::Rectangle<int> area;
        int cells, rowWidth;
        bool fits;
    } const cases[] = {
        {{0, 0, 200, 24}, 16, 200, true}, // 12.5 px places, 11.5 px cells
        {{0, 0, 140, 24}, 16, 140, false}, // 8.75 px places, 7.75 px cells
        {{0, 0, 144, 24}, 16, 144, true}, // exactly 8 px cells
        {{100, 0, 200, 24}, 16, 250, false}, // the last cell passes the row's edge
        {{0, 0, 200, 0}, 16, 200, false}, // no height
        {{0, 0, 144, 24}, 12, 144, true}, // a short bar still spreads over 16 places
        {{0, 0, 400, 24}, 32, 400, true},    {{0, 0, 280, 24}, 32, 280, false}, {{0, 0, 200, 24}, 0, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rackStepsFit(c.area, c.cells, c.rowWidth), c.fits)
            << c.area.toString() << " cells " << c.cells << " row " << c.rowWidth;
}

} // namespace
} // namespace velmora::selfchecks
