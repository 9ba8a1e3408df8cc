// The piano and timeline workflow check's own helpers: its copy of the piano ruler's
// label rule, the lane and grid points its gestures use, the fixture track without
// clips, the menu finder and the review images that replace earlier ones.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "patterns/legacy_migration.h"
#include "selfchecks/workspace/piano/piano_timeline_helpers.h"
#include "tests/support/gui_session.h"

namespace velmora::tests {
namespace {

using selfchecks::RulerLabel;

// Runs the call and hands back the message of the std::runtime_error it throws, or an empty
// optional when it returns normally. Comparing the result with a sentence therefore fails both for
// a wrong message and for no failure at all. An exception that is not a runtime_error passes
// through to the test.
std::optional<std::string> failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& failure) {
        return std::string(failure.what());
    }
    return std::nullopt;
}

// The pointer leads into the caller's vector, so it holds only while that vector lives unchanged.
// Null means that no label sits on exactly this tick.
const RulerLabel* labelAt(const std::vector<RulerLabel>& labels, std::int64_t tick)
{
    const auto found =
        std::find_if(labels.begin(), labels.end(), [tick](const RulerLabel& label) { return label.tick == tick; });
    return found != labels.end() ? &*found : nullptr;
}

TEST(PianoTimelineHelpers, ThreeFourRulerLabelsEveryBeatAndMarksBarTwoAfterThreeBeats)
{
    const std::vector<MeterPoint> threeFour{MeterPoint{0, 3, 4, {}}};
    // The 5760 ticks spread over 600 pixels, so a beat of 960 ticks is 100 pixels wide and there
    // is room to label each one. Tick 5760 itself is the end of the range and gets no label.
    const auto labels = selfchecks::expectedRulerLabels(0, 5760, 600.0, threeFour);
    std::vector<std::int64_t> ticks;
    for (const auto& label : labels)
        ticks.push_back(label.tick);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 960, 1920, 2880, 3840, 4800}));
    const RulerLabel* bar2 = labelAt(labels, 2880);
    ASSERT_NE(bar2, nullptr);
    EXPECT_TRUE(bar2->bar);
    // Only the first character is compared, which leaves the rest of the label's text free.
    EXPECT_EQ(bar2->text.front(), '2');
    // The tick scales to 2880 * 600 / 5760 = 300 pixels, and the text starts 4 pixels to the right
    // of that, at 304.
    EXPECT_DOUBLE_EQ(bar2->x, 2880.0 * 600.0 / 5760.0 + 4.0);
    // Beats inside a bar are not bar labels; in 4/4 the same tick would be mid-bar.
    EXPECT_FALSE(labelAt(labels, 960)->bar);
    // A 4/4 bar lasts 3840 ticks against 2880 in 3/4, so tick 2880 becomes the fourth beat of bar
    // one and the bar flag moves on to 3840.
    const auto fourFour = selfchecks::expectedRulerLabels(0, 5760, 600.0, {MeterPoint{0, 4, 4, {}}});
    ASSERT_NE(labelAt(fourFour, 2880), nullptr);
    EXPECT_FALSE(labelAt(fourFour, 2880)->bar);
    EXPECT_TRUE(labelAt(fourFour, 3840)->bar);
}

TEST(PianoTimelineHelpers, RulerLabelsNeverOverlapOrRunPastTheWidth)
{
    struct Case {
        const char* name;
        std::int64_t start, length;
        double width;
        bool withMeter;
    };
    // The widths force different spacings. In the first case a bar gets 3840 * 50 / 61440 = 3.125
    // pixels, in the third 2880 * 300 / 460800 = 1.875, so labels have to skip bars there. The
    // starts 1000 and 2000 fall between beats, which lie 960 ticks apart.
    const Case cases[] = {
        {"narrow 4/4 grid", 0, 61'440, 50.0, false},
        {"wide 4/4 grid from mid-bar", 1000, 7680, 900.0, false},
        {"long 3/4 meter with bar strides", 0, 11'520 * 40, 300.0, true},
        {"3/4 from a late start", 2000, 5760, 600.0, true},
    };
    for (const Case& c : cases) {
        const std::vector<MeterPoint> meters =
            c.withMeter ? std::vector<MeterPoint>{MeterPoint{0, 3, 4, {}}} : std::vector<MeterPoint>{};
        const auto labels = selfchecks::expectedRulerLabels(c.start, c.length, c.width, meters);
        ASSERT_FALSE(labels.empty()) << c.name;
        // The first label belongs to the start of the range even when that is no beat: a range
        // from tick 1000 opens with a label at 1000, not at 1920.
        EXPECT_EQ(labels.front().tick, c.start) << c.name;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Text is reckoned at 7 pixels per character, and a label must end inside the ruler.
            // The check below also wants 12 free pixels between neighbours: a two-character label
            // at x = 4 ends at 18, so the next may start at 30 at the earliest.
            EXPECT_LE(labels[i].x + 7.0 * static_cast<double>(labels[i].text.size()), c.width) << c.name << " " << i;
            EXPECT_LT(labels[i].tick, c.start + c.length) << c.name;
            if (i > 0)
                EXPECT_GE(labels[i].x, labels[i - 1].x + 7.0 * static_cast<double>(labels[i - 1].text.size()) + 12.0)
                    << c.name << " " << i;
        }
    }
}

TEST(PianoTimelineHelpers, NarrowFourFourRulerFallsBackToFourBarSteps)
{
    // Four bars are 15360 ticks, or 12.5 pixels here. A one-character label needs 7 pixels plus
    // the 12 pixel gap, so even neighbouring four-bar steps cannot both be labelled. The check
    // asks for multiples of four bars, not for every one of them.
    const auto labels = selfchecks::expectedRulerLabels(0, 61'440, 50.0, {});
    for (const auto& label : labels) {
        EXPECT_EQ(label.tick % 15'360, 0) << label.tick;
        EXPECT_TRUE(label.bar);
    }
}

TEST(PianoTimelineHelpers, RulerWithoutARangeOrWidthHasNoLabels)
{
    // NaN compares false with everything and infinity is greater than zero, so a plain test for
    // width <= 0 would let both through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::int64_t start, length;
        double width;
    };
    for (const Case& c : {Case{-1, 3840, 600.0}, Case{0, 0, 600.0}, Case{0, 3840, 0.0}, Case{0, 3840, -5.0},
                          Case{0, 3840, nan}, Case{0, 3840, inf}}) {
        // Each bad range is tried without meters and with one, because the refusal must not depend
        // on whether a meter was given.
        EXPECT_TRUE(selfchecks::expectedRulerLabels(c.start, c.length, c.width, {}).empty());
        EXPECT_TRUE(selfchecks::expectedRulerLabels(c.start, c.length, c.width, {MeterPoint{0, 3, 4, {}}}).empty());
    }
}

TEST(PianoTimelineHelpers, RulerMeterPrefersTheRecordingRowThenThePatternsOwnMeter)
{
    Song song;
    // The song's 3/4 starts only at tick 7680, which lets the expectations below tell the song's
    // meter from the pattern's 5/4 and from the 4/4 expected when neither applies.
    song.addMeterPoint(MeterPoint{7680, 3, 4, {}}, true);
    MidiPattern own;
    own.meters = {MeterPoint{0, 5, 4, {}}};
    MidiPattern plain;
    EXPECT_EQ(selfchecks::pianoRulerMeters(song, std::nullopt, &own).front().numerator, 5);
    EXPECT_EQ(selfchecks::pianoRulerMeters(song, std::nullopt, &plain).front().numerator, 4);
    // The pair starts at 7680, the tick of the song's 3/4 point, and the song's meter there wins
    // although the pattern brings its own 5/4.
    EXPECT_EQ(
        selfchecks::pianoRulerMeters(song, std::make_pair<std::int64_t, std::int64_t>(7680, 0), &own).front().numerator,
        3);
}

TEST(PianoTimelineHelpers, PointsSitMidRowAndTracksWithoutARowAtTheTop)
{
    // Odd row heights halve with integer division; pitch 127 is the top row.
    EXPECT_EQ(selfchecks::pianoGridPoint(9, 0.05f, 0, 127), juce::Point<float>(2.0f, 4.0f));
    // Across: 960 ticks * 0.05 + 2 = 50. Down: pitch 60 lies 127 - 60 = 67 rows below the top, so
    // 67 * 10 + 5 = 675. In the case above, a row of 9 pixels gives 9 / 2 = 4.
    EXPECT_EQ(selfchecks::pianoGridPoint(10, 0.05f, 960, 60), juce::Point<float>(50.0f, 675.0f));
    // A row of -1 stands for a track without a row: neither the row height nor the 32 pixel offset
    // counts, only 3 pixels plus half the track height, 57 / 2 = 28.
    EXPECT_EQ(selfchecks::lanePoint(-1, 64, 57, 12.5), juce::Point<float>(12.5f, 3.0f + 28.0f));
    // A row's point: row index x row height + 32, then half the track height.
    EXPECT_EQ(selfchecks::lanePoint(1, 64, 64, 0.0), juce::Point<float>(0.0f, 64.0f + 32.0f + 32.0f));
    // Row height and track height differ here to show that the track height is the one halved: 32
    // + 57 / 2 = 60, where halving 48 would give 56.
    EXPECT_EQ(selfchecks::lanePoint(0, 48, 57, 5.0), juce::Point<float>(5.0f, 32.0f + 28.0f));
}

TEST(PianoTimelineHelpers, FailuresCarryThePrefixAndTheGeometrySentenceNamesEveryHeight)
{
    EXPECT_FALSE(failureOf([] { selfchecks::expectPianoTimeline(true, "never."); }));
    EXPECT_EQ(failureOf([] { selfchecks::expectPianoTimeline(false, "it broke."); }),
              "Piano and timeline workflow: it broke.");
    // The row count is the grid height divided by the row height, 230 / 10 = 23.
    EXPECT_EQ(selfchecks::pitchRowsSentence("1280x800", 230, 10, 300, 90),
              "at 1280x800 the opened Piano roll shows 23 pitch rows (grid 230 px, rows 10 px, panel 300 px, "
              "timeline 90 px).");
    // A zero row height counts as one pixel instead of dividing by zero.
    EXPECT_NE(selfchecks::pitchRowsSentence("1536x864", 40, 0, 0, 0).find(" shows 40 pitch rows"), std::string::npos);
}

TEST(PianoTimelineHelpers, PartTracksLoseEveryClipTheirPartCameWith)
{
    Song song = makeBlankSong("Parts", Song{}.settings);
    // The count is taken before the part is added, because the new track goes to the end and its
    // index equals the old count.
    const std::size_t before = song.tracks.size();
    const auto keys = selfchecks::addPartWithoutClips(song, 4, "Keys");
    // This has to stop the test on failure, since the lines below read the last track as the new
    // one.
    ASSERT_EQ(song.tracks.size(), before + 1);
    EXPECT_EQ(keys.index, static_cast<int>(before));
    EXPECT_EQ(song.tracks.back().id, keys.id);
    EXPECT_EQ(song.tracks.back().name, "Keys");
    EXPECT_TRUE(song.tracks.back().midiClips.empty());
    EXPECT_FALSE(song.tracks.front().midiClips.empty()) << "the drum kit's own clip stays";
}

TEST(PianoTimelineHelpers, MenuItemsAreFoundOnlyAtTheTopLevel)
{
    // Declared first so that it is destroyed last, after the menus that are used under it.
    GuiSession gui;
    juce::PopupMenu sub;
    sub.addItem(2, "Make Unique");
    juce::PopupMenu menu;
    menu.addSubMenu("More", sub);
    // The item is disabled on purpose: the finder must still return it and leave the enabled state
    // for the caller to judge.
    menu.addItem(3, "Song length...", false);
    EXPECT_FALSE(selfchecks::findMenuItem(menu, "Make Unique"));
    const auto found = selfchecks::findMenuItem(menu, "Song length...");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->isEnabled);
    // The text must match in full. Without its three full stops the words are only the beginning
    // of an item.
    EXPECT_FALSE(selfchecks::findMenuItem(menu, "Song length"));
}

TEST(PianoTimelineHelpers, ReviewImagesReplaceEarlierFilesAndReportFolderFailures)
{
    GuiSession gui;
    // This only picks an unused name in the temporary folder; the next line makes the folder.
    const juce::File root = juce::File::createTempFile("piano-timeline-images");
    ASSERT_TRUE(root.createDirectory().wasOk());
    juce::Component view;
    view.setSize(64, 48);
    // The folder does not exist yet, so the first write has to create it.
    const juce::File folder = root.getChildFile("review");
    selfchecks::writePianoTimelineReviewImageInto(view, folder, "piano.png");
    const auto firstSize = folder.getChildFile("piano.png").getSize();
    // The second picture is smaller, so its file should be shorter. A PNG reader stops at the end
    // of the picture and would not notice old bytes behind it, which is why the file size is
    // compared as well as the dimensions.
    view.setSize(8, 6);
    selfchecks::writePianoTimelineReviewImageInto(view, folder, "piano.png");
    const juce::Image image = juce::ImageFileFormat::loadFrom(folder.getChildFile("piano.png"));
    EXPECT_EQ(image.getWidth(), 8);
    EXPECT_EQ(image.getHeight(), 6);
    EXPECT_LT(folder.getChildFile("piano.png").getSize(), firstSize);

    // A plain file cannot hold a folder, so creating one beneath it fails for any user, whatever
    // their permissions.
    const juce::File blocker = root.getChildFile("a-file");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    EXPECT_EQ(
        failureOf([&] { selfchecks::writePianoTimelineReviewImageInto(view, blocker.getChildFile("in"), "a.png"); }),
        "Piano and timeline workflow: could not create the review folder.");
    // A folder that already has the image's name lets the folder step succeed and makes opening
    // the file fail, which gives the second message.
    ASSERT_TRUE(folder.getChildFile("taken").createDirectory().wasOk());
    EXPECT_EQ(failureOf([&] { selfchecks::writePianoTimelineReviewImageInto(view, folder, "taken"); }),
              "Piano and timeline workflow: could not create a review image.");
    root.deleteRecursively();
}

// A file that opens but takes no bytes: the picture never reached it, so the check
// must not go on as though it had.
TEST(PianoTimelineHelpers, ReviewImageThatCannotBeStoredFails)
{
    GuiSession gui;
    // On Linux this device can be opened for writing, but each write reports that no space is
    // left.
    const juce::File full("/dev/full");
    if (!full.exists())
        GTEST_SKIP() << "this system has no /dev/full";
    juce::Component view;
    view.setSize(8, 6);
    // The folder /dev exists and the device opens, so neither "could not create" message applies.
    // The failure shows up only when the picture's bytes are written.
    EXPECT_EQ(
        failureOf([&] { selfchecks::writePianoTimelineReviewImageInto(view, full.getParentDirectory(), "full"); }),
        "Piano and timeline workflow: could not render a review image.");
}

} // namespace
} // namespace velmora::tests
