/*
 * Exercises the Fades dialog by three routes. Some tests open it from a workspace with three
 * selected audio clips, click and type through the window's peer, and then compare the song and
 * the undo count with copies taken beforehand. One test puts the panel alone on the desktop with a
 * hand-made draft and collects what its callback receives. The last skips the dialog: it fills a
 * FadeSession, changes something behind it and calls commitFadeEdits directly. Dialog and input
 * effects can arrive through posted messages, so the steps pump the message loop before they look
 * at the result.
 */
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/clips/fade_editor.h"
#include "desktop/workspace/workspace.h"
#include "document/document_session.h"
#include "model/song.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/window_focus.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

// The labels hold an em dash as UTF-8 bytes. A juce::String made straight from a char pointer
// expects plain ASCII, so such text has to go through CharPointer_UTF8 to compare equal.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// Depth-first search that tries the root itself before its children, and returns null when nothing
// fits. A component with the right ID but another type does not end the search; its children are
// still tried.
template <typename T>
T* findById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        if (auto* found = dynamic_cast<T*>(&root))
            return found;
    for (auto* child : root.getChildren())
        if (auto* found = findById<T>(*child, id))
            return found;
    return nullptr;
}

// Three audio clips on "vox" with fade-ins of 10, 10 and 20 ms; v2 lasts 0.4 s.
struct FadeWorkspace : tests::DesktopWorkspace {
    // The order matters: the fades are written into the song before it is opened, so they are part
    // of the opened document and not edits made in the workspace. The clips are selected last,
    // once the workspace has been refreshed with the song.
    FadeWorkspace()
    {
        // Reports each key as up, so that keys held on the real keyboard cannot change what the
        // workspace does with a click.
        workspace->isKeyDown = [](int) { return false; };
        Song song = tests::clipSong();
        tests::addAudio(song, 1, "v1", 0);
        // Starts one 4/4 bar (3840 ticks) in. 19200 frames at 48 kHz are 0.4 s, which makes this
        // clip the limit for a fade shared by all three.
        song.tracks[1].audioClips.push_back(tests::audioClip("v2", tests::rampAsset("asset-v2", 19200), 3840, 19200));
        tests::addAudio(song, 1, "v3", 7680);
        const double fadeIns[] = {0.01, 0.01, 0.02};
        for (std::size_t i = 0; i < 3; ++i)
            song.tracks[1].audioClips[i].fadeIn = fadeIns[i];
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        show();
        // With false the clip replaces the selection. With true it is toggled: here that adds v2
        // and v3, while the same call on a clip already selected takes it out again.
        workspace->selectTimelineClip(1, "v1", false);
        workspace->selectTimelineClip(1, "v2", true);
        workspace->selectTimelineClip(1, "v3", true);
    }
    // Returns a reference into the workspace's present song. A test that compares across an edit
    // has to copy the Song first, as the tests do with their `before`.
    const Song& song() { return workspace->currentSong(); }
    const AudioClip& clip(std::size_t i) { return song().tracks[1].audioClips[i]; }

    // Opens Fades and returns its dialog, or null.
    juce::DialogWindow* open()
    {
        workspace->showFadeEditor();
        // The modal component is looked up only after the messages have run. The cast also yields
        // null when no component is modal or when the modal one is not a dialog window.
        tests::pumpFor(20);
        return dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    }
    // Throws instead of using ASSERT, because the gtest macros can only return from a void
    // function and this one must hand back a reference. A control of another type than T counts as
    // not found. The exception fails the running test with the ID in its message.
    template <typename T>
    T& control(juce::DialogWindow& dialog, const char* id)
    {
        T* found = findById<T>(dialog, id);
        if (found == nullptr)
            throw std::runtime_error(std::string("no control ") + id);
        return *found;
    }
    juce::String statusOf(juce::DialogWindow& dialog) { return control<juce::Label>(dialog, "fadeStatus").getText(); }
    // Types into a field through the window's peer, as the keyboard does.
    void type(juce::TextEditor& field, const juce::String& text)
    {
        // The click is what gives the field the focus. Selecting everything afterwards makes the
        // new text replace the old: the first key removes the selection and the others follow it.
        tests::clickThroughPeer(field);
        field.selectAll();
        // With focus, each character goes in as a key press, so the field's own key handling and
        // input filtering take part. Without it the text is inserted in one go.
        if (!field.hasKeyboardFocus(false))
            field.insertTextAtCaret(text); // a display that gives no focus
        else
            for (auto c : text)
                tests::pressKey(field, juce::KeyPress(static_cast<int>(c), {}, c));
        tests::pumpFor(20); // the field reports its change through a posted message
    }
};

TEST(FadeEditor, MixedFieldsSurviveApplyAndOneApplyIsOneUndoStep)
{
    FadeWorkspace w;
    Workspace& ws = w.ws();
    // A full copy, compared at the end to show that a single undo brings back the whole song and
    // not just the fades.
    const Song before = w.song();
    const std::size_t steps = ws.session().undoCount();
    juce::DialogWindow* dialog = w.open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Fades");
    EXPECT_FALSE(dialog->isResizable());

    auto& fadeIn = w.control<juce::TextEditor>(*dialog, "fadeInMilliseconds");
    auto& fadeOut = w.control<juce::TextEditor>(*dialog, "fadeOutMilliseconds");
    // The fade-ins are 10, 10 and 20 ms, so no single number is true of all clips: the field stays
    // empty and its placeholder says so. The fade-outs are all zero, hence a plain 0.000 below.
    EXPECT_EQ(fadeIn.getText(), juce::String());
    EXPECT_EQ(fadeIn.getTextToShowWhenEmpty(), utf8("Mixed \xe2\x80\x94 keep each value"));
    // The placeholder is also kept as a component property, and the two texts must stay the same.
    EXPECT_EQ(fadeIn.getProperties()["velmora.placeholder"].toString(), fadeIn.getTextToShowWhenEmpty());
    EXPECT_EQ(fadeOut.getText(), juce::String("0.000"));
    // Item 1 is the Mixed entry, so item 2 stands for curve 0, linear.
    EXPECT_EQ(w.control<juce::ComboBox>(*dialog, "fadeInCurve").getSelectedId(), 2); // all linear

    // The 1000 ms preset on the fade-out is clamped to the 0.4 s clip.
    auto& preset = w.control<juce::ComboBox>(*dialog, "fadeOutPreset");
    // The item IDs of the preset box are lengths in milliseconds. The synchronous notification
    // runs the change handler before the call returns, so the field can be checked on the next
    // line without pumping.
    preset.setSelectedId(1000, juce::sendNotificationSync);
    EXPECT_EQ(fadeOut.getText(), juce::String("400.000"));
    // ID 0 is JUCE's value for no selection. The box must fall back to it, since choosing an item
    // that is already selected would send no change and the same preset could not be applied
    // twice.
    EXPECT_EQ(preset.getSelectedId(), 0);
    auto& apply = w.control<juce::Button>(*dialog, "applyFades");

    // Letters refuse Apply; a number gives it back.
    w.type(fadeOut, "abc");
    EXPECT_EQ(w.statusOf(*dialog),
              juce::String("Fade duration must be a finite, non-negative number in milliseconds."));
    EXPECT_FALSE(apply.isEnabled());
    w.type(fadeOut, "400.000");
    EXPECT_EQ(w.statusOf(*dialog), juce::String());
    EXPECT_TRUE(apply.isEnabled());

    // Apply closes the dialog, so neither `dialog` nor the references to its controls are used
    // after this click.
    tests::clickThroughPeer(apply);
    tests::pumpFor(30);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    // Three clips were changed by one Apply, and the history must grow by one step, not by three.
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Edit audio clips");
    const double fadeIns[] = {0.01, 0.01, 0.02};
    for (std::size_t i = 0; i < 3; ++i) {
        // Exact comparison is intended: a fade-in that was read into the field and parsed back
        // could differ in its last digits, while an untouched one keeps its bits.
        EXPECT_EQ(w.clip(i).fadeIn, fadeIns[i]) << i; // the mixed field kept each
        EXPECT_EQ(w.clip(i).fadeOut, 0.4) << i; // the preset's exact value
    }
    // The argument false means undo.
    ws.applyHistory(false);
    EXPECT_EQ(w.song(), before);
}

TEST(FadeEditor, ApplyAfterTheSelectionChangedStaysOpenAndEscCloses)
{
    FadeWorkspace w;
    Workspace& ws = w.ws();
    // Apply with nothing touched closes and records nothing.
    const std::size_t steps = ws.session().undoCount();
    juce::DialogWindow* dialog = w.open();
    ASSERT_NE(dialog, nullptr);
    // No field was changed, so the three clips keep their different fade-ins and there is nothing
    // to record.
    tests::clickThroughPeer(w.control<juce::Button>(*dialog, "applyFades"));
    tests::pumpFor(30);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ(ws.session().undoCount(), steps);

    dialog = w.open();
    ASSERT_NE(dialog, nullptr);
    // Gives the next Apply something to commit; an untouched one would just close, as above.
    // triggerClick only posts the click, so the messages must run before the fields have changed.
    w.control<juce::Button>(*dialog, "removeBothFades").triggerClick();
    tests::pumpFor(20);
    // Copied after the button click and just before the selection changes, so the comparisons
    // below cover the refused Apply and the Escape that follows.
    const Song before = w.song();
    // Calls the workspace directly, since the modal dialog keeps the mouse from the timeline.
    // Three selected clips become one.
    ws.selectTimelineClip(1, "v1", false);
    tests::clickThroughPeer(w.control<juce::Button>(*dialog, "applyFades"));
    tests::pumpFor(20);
    // An ASSERT, because the lines after it use the dialog, which would be gone if Apply had
    // closed it.
    ASSERT_EQ(juce::Component::getCurrentlyModalComponent(), dialog);
    EXPECT_EQ(w.statusOf(*dialog),
              juce::String("The project or selection changed. Close Fades and select the clips again."));
    EXPECT_EQ(w.song(), before);

    tests::pressKey(*dialog, juce::KeyPress(juce::KeyPress::escapeKey));
    tests::pumpFor(30);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ(w.song(), before);
}

// Escape closes Fades wherever the focus is, also in a length field just typed into,
// and keeps nothing of what was typed.
TEST(FadeEditor, EscCloseFromALengthFieldCommitsNothing)
{
    FadeWorkspace w;
    Workspace& ws = w.ws();
    const Song before = w.song();
    // Song and step count are taken once, outside the loop, so anything kept in the first round
    // would also show in the second.
    const std::size_t steps = ws.session().undoCount();
    for (const char* id : {"fadeInMilliseconds", "fadeOutMilliseconds"}) {
        // Escape closes the dialog in each round, so every field gets a newly opened one.
        juce::DialogWindow* dialog = w.open();
        ASSERT_NE(dialog, nullptr) << id;
        auto& field = w.control<juce::TextEditor>(*dialog, id);
        w.type(field, "7");
        // The dialog's window takes the focus when the display gets to it: a loaded machine
        // may need longer than a few milliseconds.
        ASSERT_TRUE(tests::holdWindowFocus(field)) << id;
        tests::pressKey(field, juce::KeyPress(juce::KeyPress::escapeKey));
        tests::pumpFor(30);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << id;
        EXPECT_EQ(ws.session().undoCount(), steps) << id;
        EXPECT_EQ(w.song(), before) << id;
    }
}

TEST(FadeEditor, TheLayoutAndTheEnvelopeInThePalette)
{
    FadeWorkspace w;
    juce::DialogWindow* dialog = w.open();
    ASSERT_NE(dialog, nullptr);
    juce::Component* panel = dialog->getContentComponent();
    ASSERT_NE(panel, nullptr);
    // All the rectangles and pixel positions below are in this 680 by 474 space.
    EXPECT_EQ(panel->getBounds().withZeroOrigin(), juce::Rectangle<int>(0, 0, 680, 474));
    struct Case {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // The right-hand controls share one edge, 16 pixels inside the panel: 572 + 92, 352 + 312, 514
    // + 150 and 16 + 648 all give 664. A change of width or margin therefore touches several rows.
    const Case cases[] = {
        {"fadeEnvelope", {16, 243, 648, 105}}, {"applyFades", {572, 428, 92, 30}},
        {"cancelFades", {472, 428, 92, 30}},   {"removeBothFades", {16, 428, 160, 30}},
        {"fadeInCurve", {16, 101, 312, 28}},   {"fadeOutCurve", {352, 101, 312, 28}},
        {"fadeInPreset", {16, 135, 133, 28}},  {"fadePreviewView", {514, 216, 150, 27}},
    };
    for (const Case& c : cases) {
        // Searched for as a plain Component, because only the bounds matter and the table mixes
        // buttons, boxes and the envelope.
        auto* control = findById<juce::Component>(*panel, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->getBounds(), c.bounds) << c.id;
    }

    // The whole-clip view of v1 (10 ms fade-in): full gain along the plot's top edge.
    const juce::Image image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    // Sets the alpha to opaque: juce::Colour compares all four channels, and the snapshot's pixels
    // are opaque here.
    const auto colour = [](std::size_t index) { return juce::Colour(0xff000000u | themePaletteColour(index)); };
    EXPECT_EQ(image.getPixelAt(20, 246), colour(0)); // inside the envelope's margin
    // Envelope origin plus the plot's inset of 12 by 8 pixels plus an offset in the plot, which
    // gives (328, 251). Column 300 lies well past the short fade-in, so the gain is already 1.
    EXPECT_EQ(image.getPixelAt(16 + 12 + 300, 243 + 8), colour(11)); // the curve at gain 1
    EXPECT_EQ(image.getPixelAt(16 + 12 + 300, 243 + 40), colour(0)); // below it, nothing drawn
    const juce::Colour nearStart = image.getPixelAt(16 + 12 + 2, 243 + 8 + 66); // on the plot's bottom edge
    // Over the whole clip a 10 ms rise takes so few columns that the curve has left the bottom
    // edge two pixels in. The same pixel is read again after zooming, where it must be on the
    // curve.
    EXPECT_NE(nearStart, colour(11));

    // The fade-in view spans 12.5 ms: its curve starts from silence at the bottom.
    w.control<juce::ComboBox>(*dialog, "fadePreviewView").setSelectedId(2, juce::sendNotificationSync);
    const juce::Image fadeIn = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(fadeIn.getPixelAt(16 + 12 + 2, 243 + 8 + 66), colour(11));
}

TEST(FadeEditor, ShortcutsMixedCurvesAndARefusedApply)
{
    // Declared before the panel, so it is destroyed after it.
    tests::GuiSession gui;
    // Three clips with different fade-out curves; the shortest lasts 3 ms.
    FadeDraft draft;
    draft.trackId = "vox";
    for (int i = 0; i < 3; ++i) {
        // The middle clip has 144 frames, 3 ms at 48 kHz; the others last a whole second.
        AudioClip clip = tests::audioClip("c" + std::to_string(i), tests::rampAsset("a", i == 1 ? 144 : 48000), 0,
                                          i == 1 ? 144 : 48000);
        // Curves 0, 1 and 2: no two agree, which is what puts the curve box on its Mixed entry.
        clip.fadeOutCurve = i;
        draft.clips.push_back(clip);
    }
    // Filled in by hand, as the draft is not made from a song here: the length of the shortest
    // clip, 0.003 s.
    draft.maximumFadeSeconds = 144 / 48000.0;
    std::vector<FadeEdits> applied;
    const char* refusal = nullptr;
    // Stands in for the commit. It captures `refusal` by reference, so setting that later makes
    // the next Apply throw; the throw comes before push_back, and a refused edit is never counted.
    auto panel = makeFadeEditorPanel(draft, [&](const FadeEdits& edits) {
        if (refusal != nullptr)
            throw std::invalid_argument(refusal);
        applied.push_back(edits);
    });
    // The panel needs a window of its own, or there would be no peer to send the clicks through.
    panel->addToDesktop(0);
    panel->setVisible(true);
    const auto click = [&](const char* id) {
        tests::clickThroughPeer(*findById<juce::Component>(*panel, id));
        tests::pumpFor(10);
    };
    auto& curve = *findById<juce::ComboBox>(*panel, "fadeOutCurve");
    EXPECT_EQ(curve.getSelectedId(), 1);
    EXPECT_EQ(curve.getText(), utf8("Mixed \xe2\x80\x94 keep each curve"));

    // Slow, then Mixed again: no curve is set.
    curve.setSelectedId(4, juce::sendNotificationSync);
    curve.setSelectedId(1, juce::sendNotificationSync);
    click("applyFades");
    ASSERT_EQ(applied.size(), 1u);
    // Equal to a default FadeEdits. The panel still calls the callback when the edit holds
    // nothing.
    EXPECT_EQ(applied[0], FadeEdits{});

    // "5 ms" on a 3 ms clip: a linear fade of exactly its length.
    click("declickFadeOut");
    EXPECT_EQ(curve.getSelectedId(), 2);
    EXPECT_EQ(findById<juce::TextEditor>(*panel, "fadeOutMilliseconds")->getText(), juce::String("3.000"));
    click("applyFades");
    ASSERT_EQ(applied.size(), 2u);
    // The 5 ms are cut to the draft's maximum, and the edit must carry that same double, not a
    // rounded one.
    EXPECT_EQ(applied[1].fadeOutSeconds, std::optional<double>(144 / 48000.0));
    EXPECT_EQ(applied[1].fadeOutCurve, std::optional<int>(0));
    // A side that was not touched has no value, which is different from a fade of zero.
    EXPECT_FALSE(applied[1].fadeInSeconds.has_value());

    // A refusal of the callback becomes the whole status text.
    refusal = "The audio clip overlaps a locked section.";
    // The 3 ms fade is still set in the panel, so this Apply does reach the callback.
    click("applyFades");
    EXPECT_EQ(findById<juce::Label>(*panel, "fadeStatus")->getText(), juce::String(refusal));
    EXPECT_EQ(applied.size(), 2u);
}

TEST(FadeEditor, ApplyRefusesOnceTheProjectOrSelectionMovedOn)
{
    const char* const changed = "The project or selection changed. Close Fades and select the clips again.";
    const char* const plugins = "Plug-in state changed. Close Fades and open it again.";
    struct Case {
        const char* what;
        // Runs after the session has been filled and before the commit, where a user's other
        // actions would fall.
        std::function<void(FadeWorkspace&, FadeSession&)> meanwhile;
        const char* refusal; // null: committed
    };
    const Case cases[] = {
        {"nothing", [](FadeWorkspace&, FadeSession&) {}, nullptr},
        {"another edit", [](FadeWorkspace& w, FadeSession&) { w.ws().edit([](Song& s) { s.title = "Other"; }); },
         changed},
        {"an undo",
         [](FadeWorkspace& w, FadeSession&) {
             // After the undo the song equals the one the session was opened on, and Apply must
             // still refuse. Comparing song contents would therefore not be enough to detect the
             // change.
             w.ws().edit([](Song& s) { s.title = "Other"; });
             w.ws().applyHistory(false);
         },
         changed},
        {"one clip fewer", [](FadeWorkspace& w, FadeSession&) { w.ws().selectTimelineClip(1, "v3", true); }, changed},
        {"another track", [](FadeWorkspace& w, FadeSession&) { w.ws().selectTrack(0); }, changed},
        {"another project",
         [](FadeWorkspace& w, FadeSession&) {
             w.ws().session().open(tests::clipSong(), std::nullopt, true, nullptr, nullptr);
             w.ws().refresh();
         },
         changed},
        {"a plug-in editor that cannot write",
         [](FadeWorkspace& w, FadeSession&) { w.ws().pluginEdits.commit = [] { return false; }; }, plugins},
        {"a plug-in editor whose write changes the song",
         [](FadeWorkspace& w, FadeSession&) {
             // The hook runs later, during the commit, when this lambda has returned. It captures
             // the pointer by value for that reason.
             Workspace* ws = &w.ws();
             ws->pluginEdits.commit = [ws] {
                 Song song = ws->currentSong();
                 song.title = "Plug-in";
                 // A commit from inside the hook moves the document on while the fades are being
                 // applied, so the edit begun earlier no longer fits and is refused.
                 ws->session().commit(std::move(song), ws->session().beginEdit(), {});
                 return true;
             };
         },
         plugins},
        {"the workspace gone", [](FadeWorkspace&, FadeSession& session) { session.workspace = nullptr; },
         "The project window was closed."},
    };
    for (const Case& c : cases) {
        // A new workspace for each case, so hooks, selection and history left by one cannot reach
        // the next.
        FadeWorkspace w;
        Workspace& ws = w.ws();
        const auto ids = ws.selectedClipsInOrder();
        FadeSession session;
        session.workspace = &ws;
        session.shell = &ws;
        // Draft, edit context, project stamp and clip list must all describe the same moment; the
        // refusals depend on comparing that moment with the one at Apply.
        session.draft = makeFadeDraft(ws.currentSong(), "vox", ids);
        session.context = ws.session().beginEdit(ids, false);
        session.projectStamp = ws.projectStamp();
        session.clipIds = ids;
        c.meanwhile(w, session);
        // Taken after the interference, so that its own edits and undo steps are not blamed on the
        // commit.
        const Song before = w.song();
        const std::size_t steps = ws.session().undoCount();
        FadeEdits edits;
        edits.fadeOutSeconds = 0.005;
        // A text that no refusal uses. It survives only if the commit does not throw, so one
        // comparison covers both outcomes.
        std::string message = "(committed)";
        try {
            commitFadeEdits(session, edits);
        } catch (const std::runtime_error& failure) {
            message = failure.what();
        }
        EXPECT_EQ(message, c.refusal ? c.refusal : "(committed)") << c.what;
        if (c.refusal == nullptr) {
            EXPECT_EQ(ws.session().undoCount(), steps + 1) << c.what;
            EXPECT_EQ(w.clip(2).fadeOut, 0.005) << c.what;
        } else {
            // Picked out by a piece of the case's name, so renaming that row also means changing
            // this test.
            if (std::string(c.what).find("write changes") == std::string::npos) {
                EXPECT_EQ(ws.session().undoCount(), steps) << c.what;
                EXPECT_EQ(w.song(), before) << c.what;
            } else {
                // Only the plug-in's own write went in, never the fades.
                EXPECT_EQ(w.song().title, "Plug-in") << c.what;
                // The clips start without fade-outs, so any other value would come from the
                // refused edit.
                for (std::size_t i = 0; i < 3; ++i)
                    EXPECT_EQ(w.clip(i).fadeOut, 0.0) << c.what;
            }
        }
    }
}

} // namespace
} // namespace velmora::desktop
