// What a musician sees after an action in a real window: the status line names an edit
// whose result is out of sight, a new track comes into view selected, long sentences
// are read whole, and Return in the save chooser's file field saves.

#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/command_dispatch.h"
#include "theme/wrapped_label_text.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

using desktop::Workspace;

// A song of sixteen instrument tracks, more than a 1440 x 900 window shows at once.
struct TallSong : tests::DesktopWorkspace {
    // Leaves the window shown with track 0 selected, then pumps messages so that layout and
    // scrolling have settled before a test measures rows.
    TallSong()
    {
        workspace->mainMenuCommands = [this](int id) { dispatchMainMenuCommand(*workspace, id); };
        openBlankSong();
        workspace->edit([](Song& song) {
            // Counting up to sixteen, rather than adding a fixed number, takes in whatever tracks
            // the blank song starts with.
            while (song.tracks.size() < 16)
                addPart(song, 5, "Part " + std::to_string(song.tracks.size() + 1));
        });
        workspace->setSize(1440, 900);
        show();
        select(0);
        tests::pumpFor(50);
    }
    void select(int index)
    {
        // Works on a copy of the current selection, so fields other than the track index keep
        // their values.
        auto selection = workspace->selection();
        selection.selectedTrackIndex = index;
        workspace->select(selection);
    }
    // Whether the whole timeline row of the track lies inside the viewport's view.
    bool rowInView(int index)
    {
        auto& view = workspace->timelineViewportComponent();
        const int height = workspace->timelineViewSettings().rowHeight;
        // The row is one pixel wide and is moved to the view's left edge before the comparison, so
        // horizontal scrolling has no influence. Its top is the ruler height plus index times the
        // row height, and a row cut off at the top or bottom counts as out of view.
        const juce::Rectangle<int> row(0, desktop::TimelineView::rulerHeight + index * height, 1, height);
        return view.getViewArea().contains(row.withX(view.getViewPositionX()));
    }
};

TEST(EditFeedback, AnEditOutOfSightIsNamedAndANewTrackComesIntoView)
{
    // One action, the sentence the status line must show afterwards, and whether a new track must
    // appear selected and in view.
    struct Case {
        const char* action;
        std::function<void(TallSong&)> run;
        const char* status;
        bool addsTrack;
    };
    // The effect picker answered with its first offered effect.
    const auto chooseFirstEffect = [](TallSong& w) {
        // The returned 1 is taken as the picked item, so no popup has to be operated.
        w.ws().selfCheckMenuChooser = [](const juce::PopupMenu&) { return 1; };
    };
    const Case cases[] = {
        {"Track > Add MIDI track", [](TallSong& w) { w.ws().performMainMenuCommand(4001); }, "Add track", true},
        {"Track > Add audio track", [](TallSong& w) { w.ws().performMainMenuCommand(4002); }, "Add track", true},
        {"Add effect on the selected track",
         [chooseFirstEffect](TallSong& w) {
             chooseFirstEffect(w);
             w.ws().showEffects(true);
         },
         "Edit plug-ins", false},
        {"a factory sound on the selected track", [](TallSong& w) { w.ws().loadPreset("polysynth-1"); },
         "Change instrument", false},
        {"a factory sound with no instrument track selected",
         [](TallSong& w) {
             // Adding an audio track moves the selection off the instrument track. That command
             // also reports "Add track", so the status is reset to "Before"; otherwise its
             // sentence could pass for the one that loading the sound must give.
             w.ws().performMainMenuCommand(4002);
             w.ws().showStatus("Before");
             w.ws().loadPreset("polysynth-1");
         },
         "Add track", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A fresh window for each case, so that tracks added or scrolling done by one action
        // cannot help the next.
        TallSong w;
        const std::size_t before = w.ws().currentSong().tracks.size();
        ASSERT_FALSE(w.rowInView(static_cast<int>(before) - 1)); // the last track is below the fold
        w.ws().showStatus("Before");
        c.run(w);
        tests::pumpFor(50);
        EXPECT_EQ(w.status(), juce::String(c.status));
        if (!c.addsTrack)
            continue;
        const int added = static_cast<int>(w.ws().currentSong().tracks.size()) - 1;
        // The old count is the index of the first new track, so 16 tracks before means 16 or more
        // here. Equality would be too strict, since the last case adds an audio track of its own
        // first.
        ASSERT_GE(added, static_cast<int>(before));
        EXPECT_EQ(w.ws().selection().selectedTrackIndex, added);
        EXPECT_TRUE(w.rowInView(added));
    }
}

TEST(EditFeedback, AnActionsOwnSentenceStaysAndAnEditThatChangedNothingSaysNothing)
{
    TallSong w;
    w.ws().showStatus("Before");
    // An edit whose callback leaves the song as it was must not replace the status.
    w.ws().edit([](Song&) {});
    EXPECT_EQ(w.status(), juce::String("Before"));
    w.ws().edit([&w](Song& song) {
        song.tracks[0].muted = true;
        // The sentence is set from inside the edit, so the edit's own naming of the change comes
        // later and must give way to it.
        w.ws().showStatus("Muted the first part.");
    });
    EXPECT_EQ(w.status(), juce::String("Muted the first part."));
}

TEST(EditFeedback, ALongStatusSentenceIsShownWhole)
{
    TallSong w;
    const juce::String sentence = "Recovered unsaved work from the last session. Choose File > Save As to keep it; "
                                  "the recovery copy stays where it is.";
    w.ws().showStatus(sentence);
    tests::pumpFor(20);
    auto& line = w.ws().statusLine();
    ASSERT_GT(line.getWidth(), 0);
    // Without this precondition the sentence might fit on one line, and the wrapping checks below
    // would prove nothing.
    ASSERT_GT(line.getFont().getStringWidthFloat(sentence),
              static_cast<float>(line.getWidth())); // too long for one line

    const auto arranged = arrangeWrappedLabelText(line, line.getLookAndFeel().getLabelFont(line));
    EXPECT_TRUE(arranged.whole);
    juce::String shown;
    // Rebuilds the text from the glyphs that were laid out, so a dropped or shortened word shows
    // up. Spaces are left out of the comparison because a line break may swallow one.
    for (int i = 0; i < arranged.glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString(arranged.glyphs.getGlyph(i).getCharacter());
    EXPECT_EQ(shown.removeCharacters(" "), sentence.removeCharacters(" "));
    // A count of -1 takes the glyphs to the end, and true includes white space. The label's bounds
    // are widened by half a pixel to forgive rounding.
    const auto box = arranged.glyphs.getBoundingBox(0, -1, true);
    EXPECT_TRUE(line.getLocalBounds().toFloat().expanded(0.5f).contains(box)) << box.toString();
    EXPECT_EQ(line.getTooltip(), sentence);

    // Painted on two lines: ink in the upper and in the lower half of the line.
    const juce::Image picture = line.createComponentSnapshot(line.getLocalBounds(), true, 1.0f);
    // The corner pixel serves as the background colour, which relies on no text reaching it.
    const juce::Colour background = picture.getPixelAt(1, 1);
    // Looks for a pixel in rows top up to but not including bottom whose brightness differs from
    // the background by more than 0.3. Both directions are tested, so light text on dark and dark
    // text on light count alike. Six columns at either side are left out.
    const auto inkBetween = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 6; x < picture.getWidth() - 6; ++x)
                if (picture.getPixelAt(x, y).getBrightness() - background.getBrightness() > 0.3f
                    || background.getBrightness() - picture.getPixelAt(x, y).getBrightness() > 0.3f)
                    return true;
        return false;
    };
    // The rows next to the middle and the outermost rows are skipped. For a height of 30 the
    // middle is 15, so rows 1 to 13 and 16 to 28 are searched, and a single centred line would
    // have to reach into both to pass.
    const int middle = picture.getHeight() / 2;
    EXPECT_TRUE(inkBetween(1, middle - 1));
    EXPECT_TRUE(inkBetween(middle + 1, picture.getHeight() - 1));
}

TEST(EditFeedback, ReturnInTheSaveChoosersFileFieldSavesTheFileItNames)
{
    TallSong w;
    tests::ScratchFolder scratch;
    // The folder has to exist before Return is pressed on "songs", because the first case expects
    // it to be entered and not used as a file name.
    std::filesystem::create_directory(scratch / "songs");
    struct Case {
        const char* typed;
        std::filesystem::path saved; // empty: Return only opens the folder
    };
    const Case cases[] = {
        {"songs", {}},
        {"songs/First.vlmp", scratch / "songs" / "First.vlmp"},
        {"Second.vlmp", scratch / "Second.vlmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w.ws().save(true, {});
        auto* dialog = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE(dialog, nullptr);
        juce::FileBrowserComponent* browser = nullptr;
        // Searches the dialog's whole component tree. It is a std::function because the lambda
        // calls itself, and its parameter c hides the loop's case.
        std::function<void(juce::Component&)> find = [&](juce::Component& c) {
            if (auto* found = dynamic_cast<juce::FileBrowserComponent*>(&c))
                browser = found;
            for (auto* child : c.getChildren())
                find(*child);
        };
        find(*dialog);
        ASSERT_NE(browser, nullptr);
        // The typed names are relative, so the browser is pointed at the scratch folder first; the
        // expected paths are built from the same folder.
        browser->setRoot(juce::File(scratch.path.string()));
        juce::TextEditor* field = nullptr;
        for (auto* child : browser->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
                field = editor;
        ASSERT_NE(field, nullptr);
        field->setText(juce::String(c.typed));
        field->grabKeyboardFocus();
        ASSERT_TRUE(field->hasKeyboardFocus(false));
        ASSERT_TRUE(tests::pressKey(*field, juce::KeyPress(juce::KeyPress::returnKey)));
        if (c.saved.empty()) {
            tests::pumpFor(50);
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), dialog); // still choosing
            EXPECT_EQ(browser->getRoot().getFullPathName(), juce::String((scratch / "songs").string()));
            // The dialog is dismissed by hand and its end awaited, so that the next case finds its
            // own dialog as the modal one.
            dialog->exitModalState(0);
            ASSERT_TRUE(tests::pumpUntil([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
            tests::pumpFor(50);
            continue;
        }
        // The file may exist before the save job is done, so both conditions are awaited.
        EXPECT_TRUE(tests::pumpUntil([&] { return std::filesystem::exists(c.saved) && !w.ws().isJobRunning(); }))
            << w.status();
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}

} // namespace
} // namespace velmora
