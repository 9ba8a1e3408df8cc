// The workflow editors in a real workspace on the desktop: opening "Recording cleanup"
// for the selected audio clip with its refusals and window size, the editor freezing
// when the project moves on, the cleanup controls, and Apply as one undo step that
// measurably removes mains hum.

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "desktop/steps/steps_editor.h"
#include "desktop/workflow/cleanup_panel.h"
#include "desktop/workflow/workflow_helpers.h"
#include "desktop/workflow/workflow_window.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"
#include "theme/theme_state.h"

namespace velmora {
namespace {

using desktop::CleanupPanel;

// A mono float source: 60 Hz hum and a 1 kHz tone, 0.3 each.
std::shared_ptr<const AudioAsset> humAsset(double seconds, int rate = 44100)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "hum";
    asset->name = "Hum";
    asset->sampleRate = rate;
    asset->channels = 1;
    // Rounded, not truncated, so a product that falls a hair short of a whole number loses no
    // frame: 0.3 s at 44100 Hz is 13230 frames.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    asset->pcmFloat.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        asset->pcmFloat[i] =
            static_cast<float>(0.3 * std::sin(2.0 * M_PI * 60.0 * t) + 0.3 * std::sin(2.0 * M_PI * 1000.0 * t));
    }
    return asset;
}

// Amplitude of one frequency in frames [start, start + count) of channel 0, Hann windowed.
double toneAmplitude(const AudioAsset& asset, std::uint64_t start, std::uint64_t count, double hz)
{
    // Frames are interleaved, so the buffer holds count times channels samples and channel 0 is
    // every channels-th one.
    std::vector<float> samples(count * static_cast<std::size_t>(asset.channels));
    readAudioAssetFrames(asset, start, count, samples.data());
    std::complex<double> sum;
    double weights = 0.0;
    for (std::uint64_t n = 0; n < count; ++n) {
        // The window fades both ends to zero, which keeps the other tone from leaking into the
        // result when the stretch holds no whole number of periods. It divides by count - 1, so
        // count must be at least 2.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(count - 1));
        const double phase = -2.0 * M_PI * hz * static_cast<double>(n) / asset.sampleRate;
        sum += w * samples[n * static_cast<std::size_t>(asset.channels)] * std::polar(1.0, phase);
        weights += w;
    }
    // Dividing by the summed weights undoes the window's loss. A real sine splits evenly between
    // its positive and negative frequency, so a 0.3 tone yields 0.15 here and is doubled back to
    // 0.3.
    return 2.0 * std::abs(sum) / weights;
}

// A shown workspace whose project holds one audio track with one hum clip, already selected, so
// that a test can open the cleanup editor at once. The helpers look up the window and its controls
// on each call, because opening, applying and closing replace or remove them.
struct WorkflowDesk : tests::DesktopWorkspace {
    std::string clipId;
    int track = 0;
    // Being a member of the derived struct, it is destroyed before the workspace it was added to,
    // and a JUCE component leaves its parent when it goes.
    std::unique_ptr<juce::Label> typing; // a label being typed into, when a case needs one

    explicit WorkflowDesk(double clipSeconds = 1.0)
    {
        Song song = makeBlankSong("", SongSettings{});
        song.arrangementBars = 32;
        track = addAudioTrack(song, "Voice");
        clipId = addAudioClip(song, track, humAsset(clipSeconds), 0, 0, 0);
        workspace->session().open(song, std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        // Selecting needs the track index and clip id of the project just opened, so it follows
        // the opening.
        selectClip();
        // Reports no work area, so the window's size does not depend on the screen of the machine
        // running the tests.
        workspace->workflowWorkArea = [] { return std::optional<juce::Rectangle<int>>(); };
        show();
    }
    void selectClip() { workspace->select({track, clipId, {clipId}}); }
    desktop::WorkflowWindow* window() { return workspace->workflowEditorWindow(); }
    CleanupPanel* cleanup()
    {
        // Null both when no editor is open and when the window holds some other kind of content.
        return window() != nullptr ? dynamic_cast<CleanupPanel*>(window()->getContentComponent()) : nullptr;
    }
    // Opens a new editor even if one is showing, which then goes away: references to the earlier
    // panel or its controls must not be used after this call. If opening is refused, the status
    // line is printed as the reason.
    CleanupPanel& open()
    {
        workspace->showWorkflowEditor(1);
        EXPECT_NE(cleanup(), nullptr) << status();
        return *cleanup();
    }
    template <class T>
    T& control(const juce::String& id)
    {
        // A missing id and a control of another type both end as null here and throw, which fails
        // the test with the id in the message.
        auto* found = dynamic_cast<T*>(desktop::Workspace::findComponentById(*cleanup(), id));
        if (found == nullptr)
            throw std::runtime_error("no control " + id.toStdString());
        return *found;
    }
    // Scrolls the editor's body to the control, as the musician would, then clicks it
    // through the window's peer.
    void press(juce::Component& target)
    {
        if (auto* view = target.findParentComponentOfClass<juce::Viewport>()) {
            // The control may sit several levels deep, so its bounds are converted to the body's
            // coordinates first. A control at 300 scrolls the view to 296, one at 2 to 0. Controls
            // outside a viewport are clicked where they are.
            const auto inBody = view->getViewedComponent()->getLocalArea(&target, target.getLocalBounds());
            view->setViewPosition(0, std::max(0, inBody.getY() - 4));
        }
        tests::clickThroughPeer(target);
    }
    const AudioClip& clip()
    {
        // Read from the current project on each call, so after Apply this is the cleaned clip.
        return workspace->currentSong().tracks[static_cast<std::size_t>(track)].audioClips.front();
    }
};

TEST(WorkflowEditors, CleanupOpensOneWindowSizedFromTheWorkArea)
{
    // The width stays at 800 throughout. The height stops growing at 680, and shrinks with the
    // area: 700 leaves 640 and 480 leaves 440. Without a known area it is 580.
    struct Case {
        std::optional<juce::Rectangle<int>> area;
        int width, height;
    } cases[]{
        {juce::Rectangle<int>(0, 0, 1920, 1040), 800, 680},
        {juce::Rectangle<int>(0, 0, 1280, 700), 800, 640},
        {juce::Rectangle<int>(0, 0, 900, 480), 800, 440},
        {std::nullopt, 800, 580},
    };
    WorkflowDesk desk;
    for (const auto& c : cases) {
        // The window of the previous round is still open here, so each further round also tests
        // replacing one.
        desk.ws().workflowWorkArea = [area = c.area] { return area; };
        desk.open();
        auto* window = desk.window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Recording cleanup");
        EXPECT_EQ(window->getWidth(), c.width);
        EXPECT_EQ(window->getHeight(), c.height);
        int cleanupWindows = 0; // the previous window went first; one at a time
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (juce::TopLevelWindow::getTopLevelWindow(i)->getName() == "Recording cleanup")
                ++cleanupWindows;
        EXPECT_EQ(cleanupWindows, 1);
    }

    // A replaced editor's late close leaves the newer window open.
    desk.cleanup()->closeOrCancel();
    // Opened before any message is handled, so the close asked for above is still pending when the
    // new window appears; the pumping below gives it time to arrive.
    desk.open();
    auto* newer = desk.window();
    tests::pumpFor(50);
    EXPECT_EQ(desk.window(), newer);
    // Escape in the window is its editor's Close.
    ASSERT_TRUE(tests::pressKey(*desk.window(), juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.window() == nullptr; }));
}

TEST(WorkflowEditors, OpeningRefusesWhatCannotBeCleaned)
{
    // Each case prepares a fresh desk, asks for an editor of the given kind and expects no window
    // and exactly this status.
    struct Case {
        const char* name;
        std::function<void(WorkflowDesk&)> setUp;
        int kind;
        const char* status;
    } cases[]{
        {"no clip",
         [](WorkflowDesk& d) {
             d.ws().select({d.track, "", {}});
         },
         1, "Select one audio clip in the arrangement first."},
        {"locked clip",
         [](WorkflowDesk& d) {
             d.ws().edit(
                 [&](Song& song) { song.tracks[static_cast<std::size_t>(d.track)].audioClips[0].locked = true; });
             // Selects the clip again after the edit, so that the refusal comes from the lock and
             // not from a missing selection.
             d.selectClip();
         },
         1, "This audio clip or its track is locked."},
        {"unknown kind", [](WorkflowDesk&) {}, 9, "Unknown workflow editor."},
        {"steps edit",
         [](WorkflowDesk& d) {
             d.typing = std::make_unique<juce::Label>();
             d.typing->setEditable(true);
             d.ws().stepsEditor().addAndMakeVisible(*d.typing);
             // The label must have its text editor open inside the steps editor; merely being
             // editable is not an edit in progress.
             d.typing->showEditor();
         },
         1, "Finish or cancel the current Steps or Sound edit first."},
    };
    for (const auto& c : cases) {
        WorkflowDesk desk;
        c.setUp(desk);
        desk.ws().showWorkflowEditor(c.kind);
        EXPECT_EQ(desk.window(), nullptr) << c.name;
        EXPECT_EQ(desk.status(), c.status) << c.name;
    }

    // Without a selected track, or while editing is refused, nothing happens and nothing is said.
    WorkflowDesk desk;
    // A marker text: finding it unchanged afterwards shows that the refusal said nothing.
    desk.ws().showStatus("Before");
    desk.ws().select({-1, "", {}});
    desk.ws().showWorkflowEditor(1);
    EXPECT_EQ(desk.window(), nullptr);
    EXPECT_EQ(desk.status(), "Before");
    desk.selectClip();
    // The job runs until the flag is set, which keeps editing refused for as long as the check
    // needs.
    auto held = desk.holdJob();
    desk.ws().showWorkflowEditor(1);
    EXPECT_EQ(desk.window(), nullptr);
    EXPECT_FALSE(desk.status().contains("audio clip")) << desk.status();
    *held = true;
    // Waits for the job to finish before the desk is destroyed.
    ASSERT_TRUE(tests::pumpUntil([&] { return !desk.ws().isJobRunning(); }));
}

TEST(WorkflowEditors, AnOpenEditorFreezesWhenTheProjectMovesOn)
{
    using Held = std::shared_ptr<std::atomic<bool>>;
    struct Case {
        const char* name;
        // The returned flag is empty for changes that start no job.
        std::function<Held(WorkflowDesk&)> change; // a held workspace job, released afterwards
    } cases[]{
        {"timeline edit",
         [](WorkflowDesk& d) {
             d.ws().edit([](Song& song) { song.title = "Moved on"; });
             return Held();
         }},
        {"other clip selected",
         [](WorkflowDesk& d) {
             d.ws().select({d.track, "", {}});
             return Held();
         }},
        {"workspace job", [](WorkflowDesk& d) { return d.holdJob(); }},
    };
    for (const auto& c : cases) {
        WorkflowDesk desk;
        CleanupPanel& editor = desk.open();
        // Gives the editor time to check the project while nothing has changed, so that going
        // stale below is due to the change alone.
        tests::pumpFor(120);
        ASSERT_FALSE(editor.isStale()) << c.name;
        const Held held = c.change(desk);
        const bool froze = tests::pumpUntil([&] { return editor.isStale(); });
        // Released before the assertion, since a failing ASSERT leaves the test at once and the
        // job would stay held.
        if (held != nullptr)
            *held = true;
        ASSERT_TRUE(froze) << c.name;
        EXPECT_EQ(editor.statusText(), "The project or source selection changed. Close and reopen this editor.")
            << c.name;
        EXPECT_FALSE(editor.body().isEnabled()) << c.name;
        ASSERT_TRUE(tests::pumpUntil([&] { return !desk.ws().isJobRunning(); }));
    }
}

TEST(WorkflowEditors, CleanupControlsStartFromTheirDefaults)
{
    WorkflowDesk desk;
    desk.open();
    // Each row gives the default, the range and the step: the hum amount starts at 36, runs from 0
    // to 60 and moves by 1.
    struct Slider {
        const char* id;
        double value, minimum, maximum, step;
    } sliders[]{
        {"cleanup.harmonics", 4, 1, 16, 1},          {"cleanup.bandwidth", 2, 0.25, 10, 0.25},
        {"cleanup.hum-amount", 36, 0, 60, 1},        {"cleanup.threshold", 6, 3, 20, 0.1},
        {"cleanup.click-width", 0.5, 0.02, 2, 0.01}, {"cleanup.noise-amount", 12, 0, 30, 0.5},
        {"cleanup.sensitivity", 1.5, 0.5, 3, 0.1},
    };
    for (const auto& s : sliders) {
        auto& slider = desk.control<juce::Slider>(s.id);
        EXPECT_DOUBLE_EQ(slider.getValue(), s.value) << s.id;
        EXPECT_DOUBLE_EQ(slider.getMinimum(), s.minimum) << s.id;
        EXPECT_DOUBLE_EQ(slider.getMaximum(), s.maximum) << s.id;
        EXPECT_DOUBLE_EQ(slider.getInterval(), s.step) << s.id;
    }
    // With every stage off, an untouched draft changes nothing.
    for (const char* id : {"cleanup.hum", "cleanup.clicks", "cleanup.noise", "cleanup.noise-only"})
        EXPECT_FALSE(desk.control<juce::ToggleButton>(id).getToggleState()) << id;
    EXPECT_EQ(desk.control<juce::ComboBox>("cleanup.frequency").getText(), "60 Hz");
    EXPECT_EQ(desk.control<juce::TextEditor>("cleanup.noise-start").getText(), "0");
    EXPECT_EQ(desk.control<juce::TextEditor>("cleanup.noise-length").getText(), "0.500000");
    EXPECT_EQ(desk.control<juce::TextEditor>("cleanup.preview-start").getText(), "0");
    EXPECT_EQ(desk.control<juce::TextEditor>("cleanup.preview-length").getText(), "1.000000");
    EXPECT_EQ(desk.cleanup()->statusText(), "Edits are private until Apply. One Undo restores an applied edit.");
    // Learning waits for the noise-only tick, while Apply is available from the start, even for a
    // draft without changes.
    EXPECT_FALSE(desk.control<juce::TextButton>("cleanup.learn").isEnabled());
    EXPECT_TRUE(desk.control<juce::TextButton>("cleanup.apply").isEnabled());

    // The default lengths, 0.5 s of noise and 1 s of preview, shrink to the clip when it is
    // shorter: both become 0.3 s.
    WorkflowDesk shortClip(0.3);
    shortClip.open();
    EXPECT_EQ(shortClip.control<juce::TextEditor>("cleanup.noise-length").getText(), "0.300000");
    EXPECT_EQ(shortClip.control<juce::TextEditor>("cleanup.preview-length").getText(), "0.300000");
}

TEST(WorkflowEditors, ComparisonAndNoiseProfileRefuseWhatDoesNotFit)
{
    // The source is longer than 30 seconds, so the preview limit is reached before the end of the
    // source.
    WorkflowDesk desk(31.0);
    CleanupPanel& editor = desk.open();
    auto& length = desk.control<juce::TextEditor>("cleanup.preview-length");
    length.setText("30", true);
    // 30 s at 44100 frames a second.
    EXPECT_EQ(editor.previewRange().length, 1'323'000u);
    // Focus on a control below the visible body scrolls it into view with 4 pixels to spare.
    auto& original = desk.control<juce::TextButton>("cleanup.original");
    auto* view = original.findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(view, nullptr);
    view->setViewPosition(0, 0);
    editor.globalFocusChanged(&original);
    // Scrolls just far enough: with a bottom edge at 700 and a view 500 high, the position is 204.
    EXPECT_EQ(view->getViewPositionY(), original.getBottom() + 4 - view->getViewHeight());
    editor.globalFocusChanged(&desk.control<juce::ToggleButton>("cleanup.hum"));
    EXPECT_EQ(view->getViewPositionY(), 0);
    desk.press(original);
    EXPECT_EQ(editor.statusText(), "Playing the original dry source excerpt.");
    EXPECT_NE(editor.runningPreview(), 0u);
    desk.press(desk.control<juce::TextButton>("cleanup.stop"));
    EXPECT_EQ(editor.runningPreview(), 0u);

    // 1 / 44100 s is about 0.0000227, so this asks for 1,323,001 frames. The source has 1,367,100,
    // so only the 30-second limit can refuse it.
    length.setText("30.00002267573696", true); // one frame more
    desk.press(desk.control<juce::TextButton>("cleanup.original"));
    EXPECT_EQ(editor.statusText(), "Preview must fit inside the source and be at most 30 seconds.");

    // Learning needs the noise-only confirmation; editing the range withdraws it.
    editor.runGuardedAction([&] { editor.learnProfile(); });
    // The Learn button is disabled at this point, so the action was called directly; the guard
    // turns its refusal into the status text.
    EXPECT_EQ(editor.statusText(), "Confirm that the selected passage contains noise only before learning it.");
    auto& noiseOnly = desk.control<juce::ToggleButton>("cleanup.noise-only");
    auto& learn = desk.control<juce::TextButton>("cleanup.learn");
    desk.press(noiseOnly);
    ASSERT_TRUE(noiseOnly.getToggleState());
    EXPECT_TRUE(learn.isEnabled());
    desk.press(learn);
    ASSERT_TRUE(tests::pumpUntil([&] { return !editor.isRunning(); }));
    EXPECT_EQ(editor.statusText(), "Noise profile learned. Compare Original and Processed before applying.");
    EXPECT_TRUE(editor.hasNoiseProfile());
    desk.control<juce::TextEditor>("cleanup.noise-start").setText("0.25", true);
    tests::pumpFor(30); // a text editor announces its change asynchronously
    // A profile belongs to the passage it was learned from. A new start of 0.25 s drops both the
    // profile and the confirmation, and with it the Learn button.
    EXPECT_FALSE(editor.hasNoiseProfile());
    EXPECT_FALSE(noiseOnly.getToggleState());
    EXPECT_FALSE(learn.isEnabled());

    // Noise reduction needs a profile unless its amount is 0 dB.
    desk.press(desk.control<juce::ToggleButton>("cleanup.noise"));
    EXPECT_EQ(tests::refusalOf([&] { editor.readOptions(); }),
              "Select a noise-only passage and learn its profile before noise reduction.");
    // At 0 dB there is nothing to reduce, so the options are accepted without a profile although
    // the stage stays switched on.
    desk.control<juce::Slider>("cleanup.noise-amount").setValue(0.0);
    EXPECT_TRUE(editor.readOptions().noiseEnabled);
}

TEST(WorkflowEditors, ApplyRemovesMainsHumAsOneUndoStep)
{
    WorkflowDesk desk;
    // A full copy of the project, compared after the undo to show that nothing else was altered.
    const Song before = desk.ws().currentSong();
    const std::size_t undo = desk.ws().session().undoCount();
    // Holds on to the asset itself, so the uncleaned sound can still be measured once the clip
    // points to another one.
    const auto original = desk.clip().asset;
    CleanupPanel& editor = desk.open();
    // With every stage off the draft equals the project: no undo step, the editor stays.
    desk.press(desk.control<juce::TextButton>("cleanup.apply"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !editor.isRunning(); }));
    EXPECT_EQ(editor.statusText(), "This draft makes no change; no Undo entry was added.");
    EXPECT_EQ(desk.ws().session().undoCount(), undo);
    ASSERT_NE(desk.window(), nullptr);

    desk.press(desk.control<juce::ToggleButton>("cleanup.hum"));
    // Processed plays the cleaned excerpt as the workspace's audition; Apply releases it.
    desk.press(desk.control<juce::TextButton>("cleanup.processed"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !editor.isRunning(); }));
    EXPECT_EQ(editor.statusText(), "Playing processed dry source. Clip timing, gain and fades apply after commit.");
    // The editor and the workspace must name the same audition, or Stop and Apply would not
    // release the one being heard.
    EXPECT_EQ(editor.runningPreview(), desk.ws().auditionState().auditionIdentity());
    EXPECT_TRUE(desk.ws().auditionState().isAuditionPlaying());
    desk.press(desk.control<juce::TextButton>("cleanup.apply"));
    // A successful Apply closes the window, and the editor reference is not used past this point.
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.window() == nullptr; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), undo + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Recording cleanup");
    EXPECT_FALSE(desk.ws().auditionState().isAuditionPlaying());

    const AudioClip& cleaned = desk.clip();
    // Cleaning gives the clip a new asset and leaves the source as it was, which is what lets undo
    // bring it back.
    ASSERT_NE(cleaned.asset, original);
    // Measured away from the ends, where the notches have settled.
    const auto humBefore = toneAmplitude(*original, 7350, 29400, 60.0);
    // Offset by the clip's start, as the cleaned asset need not begin where the clip does. The
    // stretch skips 1/6 s and covers 2/3 s, which is exactly 40 periods of 60 Hz.
    const auto humAfter = toneAmplitude(*cleaned.asset, cleaned.sourceStartFrame + 7350, 29400, 60.0);
    const auto toneBefore = toneAmplitude(*original, 7350, 29400, 1000.0);
    const auto toneAfter = toneAmplitude(*cleaned.asset, cleaned.sourceStartFrame + 7350, 29400, 1000.0);
    // Checks the measurement itself against the known 0.3 before the ratios below rely on it.
    EXPECT_NEAR(humBefore, 0.3, 0.01);
    // -20 dB is a tenth: the hum must fall from 0.3 to below 0.03, while the 1 kHz tone may move
    // by 1 dB at most, to between about 0.27 and 0.34.
    EXPECT_LT(20.0 * std::log10(humAfter / humBefore), -20.0);
    EXPECT_NEAR(20.0 * std::log10(toneAfter / toneBefore), 0.0, 1.0);

    // False steps back in the history.
    desk.ws().applyHistory(false);
    EXPECT_EQ(desk.ws().currentSong(), before);
}

TEST(WorkflowEditors, ARenderReleasesTheAuditionAndSkipsItsCompletionForAnotherProject)
{
    WorkflowDesk desk;
    auto& ws = desk.ws();
    const auto preview = desktop::makeSourcePreviewSong(humAsset(1.0), 0, 44'100, false);
    const auto audition = ws.auditionSong(preview);
    EXPECT_NE(audition, 0u);
    EXPECT_TRUE(ws.auditionState().isAuditionPlaying());

    bool completed = false;
    // Shared with the render's work, which holds its own reference and so can read the flag for as
    // long as it runs.
    auto release = std::make_shared<std::atomic<bool>>(false);
    ws.releaseAuditionForRender(
        "Export song", std::make_shared<const Song>(ws.currentSong()),
        [release] {
            // Keeps the render busy off the message thread, so that the test can open another
            // project in the meantime.
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&completed] { completed = true; });
    EXPECT_FALSE(ws.auditionState().isAuditionPlaying());
    ASSERT_TRUE(ws.isJobRunning()); // no preview holds a slot here, so the render runs at once
    EXPECT_FALSE(ws.canEdit());

    // Another project opens while the render runs: its completion does not run.
    ws.session().open(makeBlankSong("Other", SongSettings{}), std::nullopt, true, nullptr, nullptr);
    *release = true;
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
    EXPECT_FALSE(completed);
    // The work itself ended normally; the render counts as cancelled because the project it was
    // started for is no longer the open one.
    EXPECT_EQ(desk.status(), "Render cancelled. Existing files and the active project are unchanged.");

    // Without a change the completion runs.
    ws.releaseAuditionForRender(
        "Export song", std::make_shared<const Song>(ws.currentSong()), [] {}, [&completed] { completed = true; });
    // Waiting here also keeps the local flag alive until the completion has written to it.
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
    EXPECT_TRUE(completed);
}

TEST(WorkflowEditors, ALightThemeRecoloursAnOpenEditorOnItsNextTick)
{
    WorkflowDesk desk;
    // The theme is shared by the whole process, so the test begins from a known mode and lets it
    // settle before opening the editor.
    setThemeMode(ThemeMode::dark);
    tests::pumpFor(150);
    desk.open();
    auto& field = desk.control<juce::TextEditor>("cleanup.noise-start");
    // Palette entries are combined with a full alpha byte, without which a JUCE colour would be
    // transparent. The palette is read on each call, so after the switch this gives the light
    // colours.
    const auto opaque = [](std::size_t index) { return juce::Colour(0xff000000u | themePaletteColour(index)); };
    setThemeMode(ThemeMode::light);
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.window()->getBackgroundColour() == opaque(1); }));
    EXPECT_EQ(field.findColour(juce::TextEditor::backgroundColourId), opaque(3));
    // Checks a painted pixel in the panel's empty corner, since a colour can be set without the
    // panel being drawn in it.
    const auto image = desk.cleanup()->createComponentSnapshot({0, 0, 8, 8});
    EXPECT_EQ(image.getPixelAt(2, 2), opaque(1));
    // Leaves the dark theme for whichever test runs next in the same process.
    setThemeMode(ThemeMode::dark);
}

} // namespace
} // namespace velmora
