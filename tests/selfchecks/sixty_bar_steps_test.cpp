// The producer sixty-bar check's shared lookups and its answers to the options
// dialogs: exact track names, clip and note ranges that end before their last tick,
// and first buttons matched by their exact words.

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/workspace/sixty/sixty_bar_steps.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"

namespace velmora::tests {
namespace {

// Two clips that touch: the first covers ticks 3840 up to 19200 and the second 19200 up to 34560.
// The second starts as a copy of the first and so keeps its length.
Song arrangedSong()
{
    Song song;
    Track drums;
    drums.name = "Drum kit";
    MidiClip first;
    first.id = "first";
    first.startTick = 3840;
    first.lengthTicks = 15'360;
    MidiClip second = first;
    second.id = "second";
    second.startTick = 19'200;
    drums.midiClips = {first, second};
    // The notes sit on both sides of the limits counted later, 7679 beside 7680 and 19199 just
    // before 19200, so a range that is off by one tick changes a count.
    for (std::int64_t tick : {0LL, 3840LL, 7679LL, 7680LL, 19'199LL})
        drums.notes.push_back(Note{.startTick = tick});
    Track lead;
    lead.name = "Lead 2";
    // The tracks are copied in here, so they must be complete by now. Their order fixes the drum
    // kit at index 0 and the lead at index 1.
    song.tracks = {drums, lead};
    return song;
}

TEST(SixtyBarSteps, LookupsTakeExactNamesAndHalfOpenRanges)
{
    const Song song = arrangedSong();
    EXPECT_EQ(selfchecks::requireTrackNamed(song, "Drum kit"), 0);
    // A track whose name only begins with the word does not count.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { selfchecks::requireTrackNamed(song, "Lead"); }),
              "Sixty-bar beat: New project has no Lead track.");

    struct Case {
        int track;
        std::int64_t tick;
        const char* clip; // null: none covers it
    };
    // Where the clips meet, 19199 still belongs to the first and 19200 to the second, so no tick
    // belongs to both. Track 1 exists without clips, while 2 and -1 are no tracks at all; these
    // must give null and not read outside the list.
    const Case clips[] = {{0, 3839, nullptr},    {0, 3840, "first"},    {0, 19'199, "first"},
                          {0, 19'200, "second"}, {0, 34'559, "second"}, {0, 34'560, nullptr},
                          {1, 3840, nullptr},    {2, 3840, nullptr},    {-1, 3840, nullptr}};
    for (const Case& c : clips) {
        const MidiClip* found = selfchecks::clipCovering(song, c.track, c.tick);
        EXPECT_EQ(found == nullptr ? std::string("none") : found->id, c.clip == nullptr ? "none" : c.clip)
            << "track " << c.track << " tick " << c.tick;
    }

    // Counts 0, 3840 and 7679 but not 7680, which falls to the next range, so adjoining ranges
    // count no note twice.
    EXPECT_EQ(selfchecks::countTrackNotes(song, 0, 0, 7680), 3);
    EXPECT_EQ(selfchecks::countTrackNotes(song, 0, 7680, 19'200), 2);
    // The note at 3840 lies one tick before this range and the one at 7679 sits on its excluded
    // end.
    EXPECT_EQ(selfchecks::countTrackNotes(song, 0, 3841, 7679), 0);
    EXPECT_EQ(selfchecks::countTrackNotes(song, 5, 0, 100'000), 0);
}

// An options dialog, modal for as long as it lives.
struct Dialog {
    explicit Dialog(const juce::String& title)
        : window(std::make_unique<juce::AlertWindow>(title, "", juce::MessageBoxIconType::NoIcon))
    {}
    // A dialog that no button has closed is still modal here, and its modal state is ended before
    // the window is deleted. After a pressed button there is nothing left to end.
    ~Dialog()
    {
        if (window->isCurrentlyModal())
            window->exitModalState(0);
    }
    // Returns at once without waiting for an answer. The last argument keeps JUCE from deleting
    // the window when it is dismissed, because the unique_ptr owns it.
    void show() { window->enterModalState(false, nullptr, false); }
    std::unique_ptr<juce::AlertWindow> window;
};

TEST(SixtyBarSteps, OptionsDialogsAnswerOnlyToTheirExactTitleAndFirstButton)
{
    GuiSession gui;
    EXPECT_EQ(refusalOf<std::runtime_error>([] { selfchecks::requireOptionsDialog("Export audio"); }),
              "Sixty-bar beat: Export audio did not open its options.");

    Dialog exportDialog("Export audio");
    // The buttons are added in the order they are meant to have, since only the first is compared
    // with the expected words. The escaped bytes are the UTF-8 form of a single ellipsis
    // character.
    exportDialog.window->addButton(juce::String::fromUTF8("Choose where to save\xe2\x80\xa6"), 1);
    exportDialog.window->addButton("Cancel", 0);
    exportDialog.show();
    // A dialog is open now, but under another title, and that is refused in the same way as no
    // dialog at all.
    EXPECT_EQ(refusalOf<std::runtime_error>([] { selfchecks::requireOptionsDialog("Bounce / combine audio"); }),
              "Sixty-bar beat: Bounce / combine audio did not open its options.");
    juce::AlertWindow& found = selfchecks::requireOptionsDialog("Export audio");
    EXPECT_EQ(&found, exportDialog.window.get());
    // One ellipsis character is not three full stops.
    EXPECT_EQ(
        refusalOf<std::runtime_error>([&] { selfchecks::pressFirstOptionsButton(found, "Choose where to save..."); }),
        juce::String::fromUTF8("Sixty-bar beat: the options' first button is not an enabled \"Choose where to "
                               "save...\" (\"Choose where to save\xe2\x80\xa6\").")
            .toStdString());
    // A refusal must not press anything, so the dialog is still waiting for its answer.
    EXPECT_TRUE(exportDialog.window->isCurrentlyModal());
}

TEST(SixtyBarSteps, TheFirstButtonMustBeEnabledAndPresent)
{
    GuiSession gui;
    {
        Dialog bounce("Bounce / combine audio");
        bounce.window->addButton("Bounce to project", 1);
        bounce.window->addButton("Cancel", 0);
        bounce.show();
        auto& dialog = selfchecks::requireOptionsDialog("Bounce / combine audio");
        // An AlertWindow holds its buttons among its child components, so they are found by type,
        // and all except Cancel are disabled.
        for (auto* child : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                button != nullptr && button->getButtonText() != "Cancel")
                button->setEnabled(false);
        // The wanted and the found words are the same here, so the refusal can come only from the
        // disabled state.
        EXPECT_EQ(
            refusalOf<std::runtime_error>([&] { selfchecks::pressFirstOptionsButton(dialog, "Bounce to project"); }),
            "Sixty-bar beat: the options' first button is not an enabled \"Bounce to project\" (\"Bounce to "
            "project\").");
        EXPECT_TRUE(dialog.isCurrentlyModal());
    }
    {
        Dialog empty("Export audio");
        empty.show();
        // This dialog has no buttons, and the helper must report that with its usual sentence and
        // not reach for a first one.
        EXPECT_EQ(refusalOf<std::runtime_error>(
                      [&] { selfchecks::pressFirstOptionsButton(*empty.window, "Choose where to save..."); }),
                  "Sixty-bar beat: the options' first button is not an enabled \"Choose where to save...\" (\"\").");
    }
    {
        Dialog stems("Export audio");
        stems.window->addButton("Choose folder for stems...", 1);
        stems.window->addButton("Cancel", 0);
        stems.show();
        selfchecks::pressFirstOptionsButton(*stems.window, "Choose folder for stems...");
        // The modal state is over as soon as the press returns, with no wait for later messages in
        // between.
        EXPECT_FALSE(stems.window->isCurrentlyModal());
    }
}

} // namespace
} // namespace velmora::tests
