// The inline take controls check on a caller holding a retained two-pass audio take:
// it passes, leaves the caller untouched and writes both review images at the check's
// size; a caller without retained takes and a review folder that cannot be made are
// refused with their sentences.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "desktop/takes/take_grouping.h"
#include "selfchecks/workspace/inline_takes_check.h"
#include "storage/media/audio_asset.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/take_fixture.h"
#include "tests/support/scratch_folder.h"

namespace velmora::selfchecks {
namespace {

struct CallerWithTakes {
    tests::ScratchFolder folder;
    tests::DesktopWorkspace caller;

    CallerWithTakes()
    {
        const Song song = tests::voiceTrackSong();
        caller.ws().session().open(song, std::nullopt, true, tests::twoPassVoiceTake(song, folder.path), nullptr);
        caller.ws().refresh();
        tests::pumpFor(20);
    }
};

juce::Image imageAt(const std::filesystem::path& path)
{
    return juce::ImageFileFormat::loadFrom(juce::File(path.string()));
}

TEST(InlineTakesCheck, PassesOnARetainedTakeLeavesTheCallerAloneAndWritesBothImages)
{
    CallerWithTakes fixture;
    desktop::Workspace& caller = fixture.caller.ws();
    const Song before = caller.session().document();
    const RecordingSessionStatePointer recording = caller.session().currentRecording();
    tests::ScratchFolder review;
    const std::filesystem::path images = review.path / "images";
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", images.string());

    EXPECT_EQ(tests::checkFailureOf([&] { inlineTakesSmokeTest(caller); }), "");

    EXPECT_TRUE(caller.session().document() == before);
    EXPECT_EQ(caller.session().currentRecording(), recording);
    EXPECT_EQ(caller.session().undoCount(), 0u);
    for (const char* name : {"windows-inline-takes-dark.png", "windows-inline-takes-light.png"}) {
        const juce::Image image = imageAt(images / name);
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), 1024) << name;
        EXPECT_EQ(image.getHeight(), 640) << name;
    }
    // The two themes paint differently, so each pass wrote its own picture.
    EXPECT_NE(imageAt(images / "windows-inline-takes-dark.png").getPixelAt(2, 2),
              imageAt(images / "windows-inline-takes-light.png").getPixelAt(2, 2));
}

TEST(InlineTakesCheck, RefusesACallerWithoutRetainedTakes)
{
    tests::DesktopWorkspace caller;
    caller.openBlankSong();
    EXPECT_EQ(tests::checkFailureOf([&] { inlineTakesSmokeTest(caller.ws()); }),
              "Inline take check needs retained recording lanes.");
}

TEST(InlineTakesCheck, AReviewFolderThatCannotBeMadeSkipsThePictures)
{
    CallerWithTakes fixture;
    tests::ScratchFolder review;
    // A file stands where the folder's parent would be, so not even root can make it.
    const std::filesystem::path blocker = review.path / "blocker";
    juce::File(blocker.string()).replaceWithText("not a folder");
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", (blocker / "images").string());
    // The pictures are best effort: the check goes on and passes without them.
    EXPECT_EQ(tests::checkFailureOf([&] { inlineTakesSmokeTest(fixture.caller.ws()); }), "");
    EXPECT_FALSE(std::filesystem::exists(blocker / "images"));
}

} // namespace
} // namespace velmora::selfchecks
