/*
 * Runs two workspace self-checks, one for the loop ruler and one for mixed clip selection, and
 * compares the sentence each gives back with the expected one, where empty text means success. The
 * ruler check also writes review pictures, which are loaded again here to compare their size and
 * look. Failures come from two sources: output paths prepared so that a picture cannot be written,
 * and named faults passed through an environment variable. The theme mode must be the same after
 * each ruler run, passed or failed.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/workspace/loop_ruler_check.h"
#include "selfchecks/workspace/mixed_selection_check.h"
#include "tests/app/check_fixture.h"
#include "tests/support/gui_session.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {
namespace {

juce::Image loadPng(const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom(file);
}

// Whether two pictures of one size differ in any pixel.
bool differ(const juce::Image& a, const juce::Image& b)
{
    // Pictures of unequal size count as different, which also keeps the loop below from reading
    // pixels outside b.
    if (a.getBounds() != b.getBounds())
        return true;
    // Samples every second pixel of every second row, so a 1280 by 800 picture takes at most 640
    // by 400 comparisons. Two empty images have equal bounds and no pixels, and so do not differ.
    for (int y = 0; y < a.getHeight(); y += 2)
        for (int x = 0; x < a.getWidth(); x += 2)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
}

TEST(LoopRulerCheck, PassesAndDrawsTheEmptyBarsAndBothLooksOfTheLoop)
{
    tests::GuiSession gui;
    const juce::TemporaryFile scratch;
    const juce::File folder = scratch.getFile();
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", folder.getFullPathName().toStdString());
    tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "");
    const ThemeMode before = themeMode();

    EXPECT_EQ(tests::checkFailureOf([] { loopRulerSmokeTest(); }), "");

    EXPECT_EQ(themeMode(), before);
    const juce::Image bars = loadPng(folder.getChildFile("timeline-empty-bars.png"));
    const juce::Image dark = loadPng(folder.getChildFile("windows-loop-dark.png"));
    const juce::Image light = loadPng(folder.getChildFile("windows-loop-light.png"));
    // The sizes are checked before the looks are compared, so a picture that failed to load shows
    // up here as an empty rectangle.
    EXPECT_EQ(bars.getBounds(), juce::Rectangle<int>(1280, 800));
    EXPECT_EQ(dark.getBounds(), juce::Rectangle<int>(1280, 800));
    EXPECT_EQ(light.getBounds(), juce::Rectangle<int>(1280, 800));
    EXPECT_TRUE(differ(dark, light)) << "both looks were drawn alike";
    // Folders are counted too, so nothing but the three pictures may be left behind.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);
    folder.deleteRecursively();
}

// A review image that cannot be written ends the check with its own sentence, and
// the faults each spoil their step; the review folder is writable again afterwards.
TEST(LoopRulerCheck, FailuresAreReportedWithTheirSentences)
{
    tests::GuiSession gui;
    const juce::TemporaryFile scratch;
    const juce::File root = scratch.getFile();
    ASSERT_TRUE(root.createDirectory().wasOk());
    const juce::File notAFolder = root.getChildFile("not-a-folder");
    ASSERT_TRUE(notAFolder.replaceWithText("x"));
    const juce::File barsBlocked = root.getChildFile("bars-blocked");
    ASSERT_TRUE(barsBlocked.getChildFile("timeline-empty-bars.png").createDirectory().wasOk());
    const juce::File lightBlocked = root.getChildFile("light-blocked");
    // Blocks the light picture alone, so the sentence must come from the loop pictures and not
    // from the empty-bars one.
    ASSERT_TRUE(lightBlocked.getChildFile("windows-loop-light.png").createDirectory().wasOk());
    // Not created here, unlike the other output folders: the run that uses it has to make it.
    const juce::File readOnly = root.getChildFile("read-only");

    struct Case {
        const char* fault;
        juce::File output;
        const char* sentence;
    };
    const Case cases[] = {
        {"", notAFolder, "Could not create the ruler review directory."},
        {"", barsBlocked, "Could not create the empty-space ruler image."},
        {"", lightBlocked, "Could not write a loop review image."},
        {"loop.read-only-images", readOnly, "Could not write a loop review image."},
        {"loop.no-alt", {}, "Alt loop drag did not bypass snap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", c.output.getFullPathName().toStdString());
        const ThemeMode before = themeMode();
        EXPECT_EQ(tests::checkFailureOf([] { loopRulerSmokeTest(); }), c.sentence);
        EXPECT_EQ(themeMode(), before);
    }
    // The fault's folder holds the first picture only and takes new files again.
    EXPECT_TRUE(readOnly.getChildFile("timeline-empty-bars.png").existsAsFile());
    EXPECT_FALSE(readOnly.getChildFile("windows-loop-dark.png").exists());
    // A real write is the proof that the folder takes files again. The cleanup below depends on
    // this as well, since removing entries needs a writable folder on POSIX systems.
    EXPECT_TRUE(readOnly.getChildFile("probe").replaceWithText("x"));
    root.deleteRecursively();
}

TEST(MixedSelectionCheck, PassesAndReportsAShiftClickThatLostItsShift)
{
    tests::GuiSession gui;
    {
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "");
        EXPECT_EQ(tests::checkFailureOf([] { bounceSelectionSmokeTest(); }), "");
    }
    // The block above ends the first variable before this one of the same name sets the fault, so
    // the passing run and the failing run never overlap.
    tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "selection.shift-lost");
    EXPECT_EQ(tests::checkFailureOf([] { bounceSelectionSmokeTest(); }),
              "Shift-click lost a different track or confused matching audio/MIDI clip IDs.");
}

} // namespace
} // namespace velmora::selfchecks
