/*
 * Runs smokeTestLoopPreview from start to finish, once expecting success and then once for each
 * arranged failure, and compares the text that checkFailureOf returns with the expected sentence.
 * Environment variables steer the check: one names the folder for its pictures, another the fault
 * to bring in, and TMPDIR moves its fixture folders to a place of the test's own. What it leaves
 * on disk and the theme mode are compared before and after each run.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/panels/loop_preview_check.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {
namespace {

// The fixture folders the check leaves in the temporary folder.
juce::Array<juce::File> fixtureFolders()
{
    // On POSIX systems temp_directory_path reads TMPDIR at each call, so the search follows a
    // PrivateTemporaryFolder that is alive at that moment. It looks at direct children only.
    return juce::File(juce::String(std::filesystem::temp_directory_path().string()))
        .findChildFiles(juce::File::findDirectories, false, "velmora-browser-loop-*");
}

// A temporary folder of the test's own, so that tests running at the same time never
// count or remove each other's fixture folders.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder() { folder.getFile().createDirectory(); }
    // A juce::TemporaryFile can delete no more than a file or an empty folder, so the contents
    // have to go here, before the members are destroyed.
    ~PrivateTemporaryFolder() { folder.getFile().deleteRecursively(); }

private:
    // Must stay declared before variable: members are initialised in this order, and the
    // variable's value is this path.
    const juce::TemporaryFile folder;
    const tests::ScopedCheckVariable variable{"TMPDIR", folder.getFile().getFullPathName().toStdString()};
};

juce::Rectangle<int> pngSize(const juce::File& file)
{
    // A missing or unreadable picture gives an empty rectangle, so a comparison with a real size
    // fails instead of crashing.
    const juce::Image image = juce::ImageFileFormat::loadFrom(file);
    return image.isValid() ? image.getBounds() : juce::Rectangle<int>();
}

TEST(LoopPreviewCheck, PassesRemovesItsFolderAndDrawsBothLooksAt220Pixels)
{
    tests::GuiSession gui;
    const PrivateTemporaryFolder temporary;
    const juce::TemporaryFile scratch;
    const juce::File folder = scratch.getFile();
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", folder.getFullPathName().toStdString());
    const int foldersBefore = fixtureFolders().size();
    const ThemeMode modeBefore = themeMode();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tests::checkFailureOf([] { smokeTestLoopPreview(); }), "");
    RecordProperty("seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));

    EXPECT_EQ(fixtureFolders().size(), foldersBefore);
    EXPECT_EQ(themeMode(), modeBefore);
    for (const char* name : {"windows-files-timing-narrow-dark.png", "windows-files-timing-narrow-light.png",
                             "windows-files-empty-dark.png", "windows-files-empty-light.png"})
        EXPECT_EQ(pngSize(folder.getChildFile(name)), juce::Rectangle<int>(220, 640)) << name;
    // The dialog has no fixed size here. It must only be non-empty and equal in both looks,
    // because two missing pictures would compare as equal.
    const auto dialog = pngSize(folder.getChildFile("windows-loop-timing-dark.png"));
    EXPECT_FALSE(dialog.isEmpty());
    EXPECT_EQ(pngSize(folder.getChildFile("windows-loop-timing-light.png")), dialog);
    // Four Files pictures and two dialog pictures make six, so an extra file fails the test too.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 6);
    folder.deleteRecursively();
}

// Each failure names its step, puts the appearance back and keeps the fixture folder.
TEST(LoopPreviewCheck, FailuresNameTheirStepAndKeepTheFixtureFolder)
{
    tests::GuiSession gui;
    const PrivateTemporaryFolder temporary;
    const juce::TemporaryFile scratch;
    const juce::File root = scratch.getFile();
    ASSERT_TRUE(root.createDirectory().wasOk());
    const juce::File notAFolder = root.getChildFile("not-a-folder");
    ASSERT_TRUE(notAFolder.replaceWithText("x"));
    const juce::File timingBlocked = root.getChildFile("timing-blocked");
    // A folder that already bears the picture's name keeps a file from being written there, while
    // the output folder itself stays usable.
    ASSERT_TRUE(timingBlocked.getChildFile("windows-loop-timing-light.png").createDirectory().wasOk());
    const juce::File emptyBlocked = root.getChildFile("empty-blocked");
    ASSERT_TRUE(emptyBlocked.getChildFile("windows-files-empty-light.png").createDirectory().wasOk());

    struct Case {
        const char* fault;
        juce::File output;
        const char* sentence;
    };
    const Case cases[] = {
        {"loop-preview.silent-source", {}, "Original file did not reach the shared output."},
        {"loop-preview.no-clicks", {}, "The actual loop detector did not present its 120 BPM suggestion for review."},
        {"", notAFolder, "Cannot create Timing review image folder."},
        {"", timingBlocked, "Cannot write actual Timing review screenshot."},
        {"", emptyBlocked, "Cannot write actual empty Files screenshot."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", c.output.getFullPathName().toStdString());
        const auto before = fixtureFolders();
        const ThemeMode modeBefore = themeMode();
        EXPECT_EQ(tests::checkFailureOf([] { smokeTestLoopPreview(); }), c.sentence);
        EXPECT_EQ(themeMode(), modeBefore);
        const auto after = fixtureFolders();
        // Exactly one more folder than before: the failed run must keep its own and remove none of
        // the others.
        EXPECT_EQ(after.size(), before.size() + 1);
        // Only the folder new in this run is deleted, so the next row starts from the same count
        // as this one.
        for (const auto& kept : after)
            if (!before.contains(kept))
                kept.deleteRecursively();
    }
    root.deleteRecursively();
}

} // namespace
} // namespace velmora::selfchecks
