// Using, auditioning and comping retained takes through the workspace: each is one
// undo step (or none), prepared on the job thread, and the music the clip plays is
// read back from the clip's own audio.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/takes/comps/comp_draft_editing.h"
#include "desktop/takes/windows/recording_setup_panel.h"
#include "desktop/takes/windows/recording_window.h"
#include "desktop/takes/windows/take_editor_panel.h"
#include "theme/theme_state.h"
#include "desktop/takes/take_grouping.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/projects/project_storage.h"
#include "engine/arrangement/arrangement_engine.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/take_fixture.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

constexpr std::int64_t passFrames = tests::voicePassFrames;

// Each test starts from a workspace opened on one song whose recording has a single group of two
// passes. Pass 1 reads back as a constant 0.125 and pass 2 as 0.5, so one sample is enough to tell
// which pass the clip is playing at that frame.
struct TakeOperationsFixture : ::testing::Test {
    tests::ScratchFolder folder;
    tests::DesktopWorkspace open;
    RecordingGroup group;

    void SetUp() override
    {
        open.show();
        const Song song = tests::voiceTrackSong();
        const auto session = tests::twoPassVoiceTake(song, folder.path);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // the group being there.
        ASSERT_TRUE(session && session->state && session->state->groups.size() == 1);
        // This is a copy taken before any edit. Tests use it for the group and pass ids only;
        // comps change as edits land and are read from the session through activeComp().
        group = session->state->groups[0];
        open.ws().session().open(song, std::nullopt, true, session, nullptr);
        open.ws().refresh();
        tests::pumpFor(20);
    }
    Workspace& ws() { return open.ws(); }
    TakeOperations& ops() { return *ws().takeOperations; }
    // Counts from zero, so pass(0) is the one the tests and the interface call pass 1.
    const std::string& pass(int k) { return group.passes[static_cast<std::size_t>(k)].id; }
    // Waits by pumping messages until no job is running. It relies on an operation having marked
    // its job as running before it returns; otherwise the wait would end at once and the checks
    // would read the state from before the operation.
    bool settle()
    {
        return tests::pumpUntil([this] { return !ws().isJobRunning(); });
    }
    std::string status() { return open.status().toStdString(); }
    // The reference points into the session's current recording, so fetch it again after an edit
    // or undo instead of keeping it. It dereferences without a check and must not be called when
    // the session has no recording state.
    const RecordingState& state() { return *ws().session().currentRecording()->state; }
    // Finds the comp whose id the group names as active. If the group names none, or the id
    // matches no comp, the throw fails the running test instead of handing back a wrong comp.
    const RecordingComp& activeComp()
    {
        const RecordingGroup& g = state().groups[0];
        for (const RecordingComp& comp : state().comps)
            if (g.activeCompId && comp.id == *g.activeCompId)
                return comp;
        throw std::runtime_error("no active comp");
    }
    // The first channel of the track's only clip, frame by frame.
    std::vector<float> clipAudio()
    {
        const Track& track = ws().session().document().tracks.at(0);
        // ASSERT macros need a function returning void, so this is a non-fatal EXPECT followed by
        // a guard. The caller then gets an empty vector and must check its size before touching
        // front() or back().
        EXPECT_EQ(track.audioClips.size(), 1u);
        if (track.audioClips.empty() || track.audioClips[0].asset == nullptr)
            return {};
        const AudioClip& clip = track.audioClips[0];
        const AudioAsset& asset = *clip.asset;
        std::vector<float> samples;
        // Samples are interleaved, so multiplying the frame by the channel count lands on the
        // first channel. In a stereo asset with the clip starting at source frame 100, frame 2 of
        // the clip is read from index 204.
        for (std::uint64_t f = 0; f < clip.frameCount; ++f)
            samples.push_back(asset.pcmFloat[(clip.sourceStartFrame + f) * asset.channels]);
        return samples;
    }
};

TEST_F(TakeOperationsFixture, UsingATakeOrAPhraseIsOneUndoStepWithACrossfadeAtTheSeam)
{
    // With the last argument true the whole pass is used and the 0, 0 range selects no phrase: the
    // clip read back below is passFrames long. The phrase call further down passes a real range
    // and false.
    ops().useRecordingTake(group.id, pass(0), 0, 0, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "Take applied to its original track. Alternatives retained; one Undo.");
    EXPECT_EQ(ws().session().undoLabel(), "Use recording take");
    std::vector<float> audio = clipAudio();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(passFrames));
    EXPECT_FLOAT_EQ(audio.front(), 0.125f);
    EXPECT_FLOAT_EQ(audio.back(), 0.125f);
    EXPECT_EQ(ws().selection().primaryClipId, ws().session().document().tracks[0].audioClips[0].id);

    // Repeating the same choice still goes through settle(), but ends in a status of its own
    // instead of reporting a second apply.
    ops().useRecordingTake(group.id, pass(0), 0, 0, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "This take is already active.");

    // Pass 2 over the second half: 0.125 then 0.5, a 5 ms linear crossfade at the seam.
    const std::uint64_t seam = passFrames / 2;
    // The range is half open, from the seam up to but not including passFrames, so pass 1 keeps
    // the frames before the seam.
    ws().useRecordingTake(group.id, pass(1), static_cast<std::int64_t>(seam), passFrames, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(ws().session().undoLabel(), "Choose recording phrase");
    const RecordingComp& comp = activeComp();
    ASSERT_EQ(comp.transitions.size(), 1u);
    // 0.005 s at 8,000 frames a second is 40 frames. Rounding guards against a floating-point
    // product a hair below 40, which a plain cast would cut to 39.
    const std::uint64_t fade = static_cast<std::uint64_t>(std::llround(0.005 * 8'000));
    EXPECT_EQ(comp.transitions[0].lengthFrames, fade);
    EXPECT_EQ(comp.transitions[0].boundary, seam);
    audio = clipAudio();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(passFrames));
    // The flat levels are read 10 frames beyond one full fade length on either side, so they hold
    // whether the fade is centred on the seam or lies to one side of it.
    EXPECT_FLOAT_EQ(audio[seam - fade - 10], 0.125f);
    EXPECT_FLOAT_EQ(audio[seam + fade + 10], 0.5f);
    // Inside the crossfade the two passes blend: strictly between, rising.
    std::size_t between = 0;
    // Scans 80 frames, one fade length on either side of the seam. The limits sit just inside
    // 0.125 and 0.5, so frames playing a single pass do not count, and 20 blended frames are
    // enough wherever the fade lies within the window.
    for (std::uint64_t f = seam - fade; f < seam + fade; ++f)
        if (audio[f] > 0.126f && audio[f] < 0.499f)
            ++between;
    EXPECT_GE(between, fade / 2);

    // One undo returns the whole pass 1.
    ws().session().undo();
    ws().refresh();
    audio = clipAudio();
    // Fatal on purpose: back() on an empty vector is undefined. The last frame is the telling one,
    // as it read 0.5 while pass 2 held the second half.
    ASSERT_FALSE(audio.empty());
    EXPECT_FLOAT_EQ(audio.back(), 0.125f);
}

TEST_F(TakeOperationsFixture, PreviewPlaysThePassAndStopReturnsToThePriorPlayhead)
{
    ws().ensureAudioEngineReady();
    ArrangementEngine& engine = ws().arrangementEngine();
    ASSERT_TRUE(engine.isLoaded());
    // A position away from zero lets the test tell a return to the prior playhead from a plain
    // rewind to the start.
    engine.seek(1.25);
    const auto before = ws().session().revision();

    ws().toggleTakePreview(group.id, pass(1));
    // Checked before settle(): the preparing state must already be visible when the toggle
    // returns, while the audio is still being made on the job thread.
    EXPECT_TRUE(ws().isTakePreviewPreparing());
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "Previewing the take through its original track. Stop Preview returns to the prior playhead.");
    EXPECT_TRUE(ws().isPreviewingTake(group.id, pass(1)));
    EXPECT_FALSE(ws().isPreviewingTake(group.id, pass(0)));
    EXPECT_EQ(ws().session().revision(), before);
    EXPECT_TRUE(engine.isPlaying());
    // Compares the length of the previewed range, not its ends, so the check does not depend on
    // where the clip sits on the timeline.
    EXPECT_NEAR(ops().previewEndSeconds() - ops().previewStartSeconds(), 4.0, 1e-9);
    // The workspace's own loop does not take the preview's over.
    ws().syncLoopToEngine();
    EXPECT_TRUE(ws().isTakePreviewActive());

    // The same group and pass again means stop. Nothing has to be prepared for that, so the checks
    // follow at once without settle().
    ws().toggleTakePreview(group.id, pass(1));
    EXPECT_FALSE(ws().isTakePreviewActive());
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.positionSeconds(), 1.25, 1e-6);
    EXPECT_EQ(ws().session().revision(), before);
}

TEST_F(TakeOperationsFixture, TogglingTheLoopStopsATakePreviewAndFlipsOnlyTheFlag)
{
    ws().ensureAudioEngineReady();
    ArrangementEngine& engine = ws().arrangementEngine();
    engine.seek(1.25);
    const auto before = ws().session().revision();
    ws().toggleTakePreview(group.id, pass(1));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(ws().isTakePreviewActive());
    // Read while the preview is playing, so the later comparison shows that the toggle flipped the
    // user's own loop setting, whatever value it began with.
    const bool loopWas = ws().isLoopOn();

    ws().toggleTimelineLoop();
    EXPECT_FALSE(ws().isTakePreviewActive());
    EXPECT_NEAR(engine.positionSeconds(), 1.25, 1e-6); // back where the preview found it
    EXPECT_NE(ws().isLoopOn(), loopWas);
    EXPECT_EQ(ws().toolbar().loopToggle.getToggleState(), ws().isLoopOn());
    EXPECT_EQ(ws().session().revision(), before); // the song is not changed
}

TEST_F(TakeOperationsFixture, ApplyingACompKeepsAProjectHistoryCopyAndRefusesStaleDrafts)
{
    // No editor context has been set yet, so even the comp that is already active is refused, and
    // the refusal comes straight from the call without a job to wait for.
    EXPECT_EQ(tests::refusalOf<StaleEdit>([&] { ws().applyRecordingComp(activeComp()); }),
              "Reopen Take Lanes & Comp before applying this draft.");
    // The edit token ties the coming draft to the document as it is now. It has to be taken before
    // the draft is applied, since the apply is refused when the token is missing or out of date.
    ops().setTakeEditorContext(ws().session().beginEdit({}, true));
    // Puts pass 1 over the first half of the active comp and leaves the rest as it was. The lambda
    // supplies fresh ids for what the edit creates. The result should read 0.125 at the front and
    // 0.5 at the back.
    const RecordingComp draft =
        assignCompPhrase(state(), activeComp(), 0, passFrames / 2, pass(0), [] { return newTakeEditIdentity(); });
    ws().applyRecordingComp(draft);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "Take comp applied. Undo restores the previous music and take choices.");
    EXPECT_EQ(ws().session().undoLabel(), "Apply take comp");
    const std::vector<float> audio = clipAudio();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(passFrames));
    EXPECT_FLOAT_EQ(audio.front(), 0.125f);
    EXPECT_FLOAT_EQ(audio.back(), 0.5f);

    bool candidate = false;
    const auto history = recordingWorkspaceDirectory(true) / "Project History";
    // Only the start and end of the file name are compared, because the part between them varies.
    // If the history folder does not exist, the iterator throws and the test fails there.
    for (const auto& entry : std::filesystem::directory_iterator(history)) {
        const std::string name = entry.path().filename().string();
        candidate = candidate || (name.rfind("Comp edit ", 0) == 0 && name.ends_with("-project.vlmp"));
    }
    EXPECT_TRUE(candidate);

    // No new context is set here. The apply above must have left the editor's context current, or
    // this call would be refused as stale instead of reporting that nothing changed.
    ws().applyRecordingComp(activeComp());
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "The comp is already applied.");

    // A job cancelled (Escape) before its completion leaves the song as it was.
    const std::string undoBefore = ws().session().undoLabel();
    const auto revision = ws().session().revision();
    // A phrase assigned to no pass is silence, here over the first 1,000 frames. It differs from
    // the active comp, so there is real work for the job to do and for Escape to cancel.
    const RecordingComp silence =
        assignCompPhrase(state(), activeComp(), 0, 1'000, std::nullopt, [] { return newTakeEditIdentity(); });
    ws().applyRecordingComp(silence);
    // Escape has to arrive before settle() pumps messages, because once the completion has been
    // delivered there is no job left to cancel.
    ASSERT_TRUE(tests::pressKey(ws(), juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(settle());
    // rfind with position 0 tests for a prefix, so the status may carry further text after this
    // sentence.
    EXPECT_EQ(status().rfind("Comp cancelled. The prior music, choices and original takes remain unchanged.", 0), 0u)
        << status();
    EXPECT_EQ(ws().session().revision(), revision);
    EXPECT_EQ(ws().session().undoLabel(), undoBefore);

    // A draft made before the document moved on is refused before any work starts.
    ops().setTakeEditorContext(ws().session().beginEdit({}, true));
    ws().session().undo();
    // The comp is looked up inside the lambda, after the undo, so it belongs to the present
    // document. What is out of date is the context taken before the undo, and that alone causes
    // the refusal.
    EXPECT_EQ(tests::refusalOf<StaleEdit>([&] { ws().applyRecordingComp(activeComp()); }),
              "The project or its takes changed. Reload project choices before applying the comp.");
}

TEST_F(TakeOperationsFixture, UsingATakeOrApplyingACompSelectsItsTrackAndItsNewClip)
{
    // Nothing selected beforehand: the group's destination track and the clip its
    // active comp made become the selection, on the track and across tracks.
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The cases share one workspace and run in order. The first leaves pass 1 active throughout;
    // the second then lays pass 2 over the first half, so it is a real change and does not end
    // early as already applied.
    const Case cases[] = {
        {"use", [&] { ops().useRecordingTake(group.id, pass(0), 0, 0, true); }},
        {"comp",
         [&] {
             ops().setTakeEditorContext(ws().session().beginEdit({}, true));
             ws().applyRecordingComp(assignCompPhrase(state(), activeComp(), 0, passFrames / 2, pass(1),
                                                      [] { return newTakeEditIdentity(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a copy of the current selection and clears only the track and clip parts, so
        // other selection state stays as it is. Without this the second case could pass on the
        // selection left by the first.
        WorkspaceSelection none = ws().selection();
        none.selectedTrackIndex = -1;
        none.primaryClipId.clear();
        none.selectedClipIds.clear();
        none.timelineClipSelection.clear();
        ws().select(none);
        c.run();
        ASSERT_TRUE(settle());
        const Track& track = ws().session().document().tracks.at(0);
        ASSERT_EQ(track.audioClips.size(), 1u);
        // The id is read after the job has finished because applying makes a new clip; an id saved
        // earlier would name the one it replaced.
        const std::string clip = track.audioClips[0].id;
        const WorkspaceSelection& now = ws().selection();
        EXPECT_EQ(now.selectedTrackIndex, 0);
        EXPECT_EQ(now.primaryClipId, clip);
        EXPECT_EQ(now.selectedClipIds, std::vector<std::string>{clip});
        EXPECT_EQ(now.timelineClipSelection, (std::vector<TimelineClipRef>{{track.id, clip}}));
    }
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

using Mods = juce::ModifierKeys;

// Presses at `from`, drags to `to` and releases, in the canvas's own coordinates.
void dragThroughPeer(juce::Component& canvas, juce::Point<int> from, juce::Point<int> to)
{
    auto* peer = canvas.getPeer();
    ASSERT_NE(peer, nullptr);
    // The peer expects positions relative to its own top-level component, so canvas points are
    // converted first.
    const auto at = [&](juce::Point<int> p) { return peer->getComponent().getLocalPoint(&canvas, p).toFloat(); };
    auto time = juce::Time::currentTimeMillis();
    const auto send = [&](juce::Point<int> p, Mods mods) {
        // Each event is stamped 20 ms after the one before, so times always advance however fast
        // the loop runs.
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(p), mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
    };
    send(from, Mods(Mods::leftButtonModifier));
    // Moves in quarters of the distance; a 100 pixel drag passes 25, 50, 75 and 100. Multiplying
    // before dividing makes the last step land exactly on the end point even when the distance is
    // not a multiple of four.
    for (int step = 1; step <= 4; ++step)
        send(from + (to - from) * step / 4, Mods(Mods::leftButtonModifier));
    send(to, Mods());
}

// Forces full opacity, because the comparison with a snapshot pixel includes alpha: 0x123456
// becomes 0xff123456.
juce::Colour paletteColour(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

TEST_F(TakeOperationsFixture, TakeEditorOpensOnTheGroupAndItsCanvasChoosesPhrasesByMouse)
{
    ws().openRecordingTakeEditor(group.id);
    RecordingWindow* window = ws().recordingTakeEditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Take Lanes & Comp");
    auto* panel = ws().shownTakeEditorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 800);
    EXPECT_EQ(panel->getHeight(), 560);
    EXPECT_TRUE(panel->groupChooser.getText().contains(" | 2 passes | "));
    EXPECT_EQ(panel->summaryLabel.getText(), "2 passes | 1 linked tracks | 1 phrases | current choice");
    // The draft still equals the active comp, so there is nothing to apply.
    EXPECT_FALSE(panel->applyButton.isEnabled());

    // Lane backgrounds alternate palette 1 and 0.
    auto* canvas = panel->laneViewport.getViewedComponent();
    ASSERT_NE(canvas, nullptr);
    const juce::Image shot = canvas->createComponentSnapshot(canvas->getLocalBounds());
    // The sampled lanes start at 64 and 104, 40 pixels apart, and adding 20 reads the middle of
    // each. The x of 3 stays near the left edge, well before the drag area that begins at 160.
    EXPECT_EQ(shot.getPixelAt(3, 64 + 20).getARGB(), paletteColour(1).getARGB());
    EXPECT_EQ(shot.getPixelAt(3, 104 + 20).getARGB(), paletteColour(0).getARGB());

    // Dragging lane 1 over the first half: pass 1 there, the proposal after it.
    const int span = canvas->getWidth() - 172;
    dragThroughPeer(*canvas, {160, 66 + 16}, {160 + span / 2, 66 + 16});
    ASSERT_EQ(panel->draftComp.segments.size(), 2u) << panel->statusLabel.getText();
    EXPECT_EQ(panel->draftComp.segments[0].passId, group.passes[0].id);
    EXPECT_EQ(panel->draftComp.segments[1].passId, group.passes[1].id);
    // A mouse position is only exact to a pixel. The tolerance is the number of frames one pixel
    // covers, plus one for the remainder lost in the integer division.
    EXPECT_NEAR(static_cast<double>(panel->draftComp.segments[0].end), passFrames / 2.0, passFrames / span + 1.0);
    EXPECT_TRUE(panel->summaryLabel.getText().endsWith(" | draft, Apply to hear"));
    EXPECT_TRUE(panel->applyButton.isEnabled());

    // Crossfades: 1001 ms and a 1-frame fade (0.1 ms at 8 kHz) are refused, the draft unchanged.
    const RecordingComp before = panel->draftComp;
    struct Case {
        const char* text;
        const char* refusal;
    } cases[] = {{"1001", "Enter a crossfade from 0 to 1000 milliseconds."},
                 {"0.1", "Use zero or a crossfade of at least two source frames."},
                 {"-2", "Enter a finite nonnegative number."}};
    for (const Case& c : cases) {
        // Setting the text with false sends no change message, so setCrossfades() is called
        // directly to read the field.
        panel->crossfadeField.setText(c.text, false);
        panel->setCrossfades();
        EXPECT_EQ(panel->statusLabel.getText(), c.refusal);
        EXPECT_EQ(panel->draftComp, before);
    }
    panel->crossfadeField.setText("5", false);
    panel->setCrossfades();
    // Two segments meet at one seam, so there is one transition, and 5 ms at 8 kHz makes it 40
    // frames long.
    ASSERT_EQ(panel->draftComp.transitions.size(), 1u);
    EXPECT_EQ(panel->draftComp.transitions[0].lengthFrames, 40u);

    // Ctrl+Return applies: one "Apply take comp" step.
    ASSERT_TRUE(tests::pressKey(*panel, juce::KeyPress(juce::KeyPress::returnKey, Mods::ctrlModifier, 0)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(ws().session().undoLabel(), "Apply take comp");
    // The same panel is read again after the apply: it has been refreshed in place, and the draft
    // now counts as the current choice.
    EXPECT_EQ(panel->summaryLabel.getText(), "2 passes | 1 linked tracks | 2 phrases | current choice");

    // Closing hides the window; the menu entry shows it again.
    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    ws().openRecordingTakeEditor({});
    EXPECT_TRUE(ws().recordingTakeEditorWindow()->isVisible());
}

// A hidden editor is not refreshed while the project changes; showing it again must
// refresh it first, so private input is kept and marked stale rather than published
// against the old context, and a clean editor simply follows the project.
TEST_F(TakeOperationsFixture, ReopeningAHiddenEditorAfterAProjectChangeRefreshesItFirst)
{
    // Flipping the mute moves the document on without touching the takes, which is enough to make
    // an editor context taken earlier stale.
    const auto changeProject = [&] {
        Song song = ws().session().document();
        song.tracks[0].muted = !song.tracks[0].muted;
        ASSERT_TRUE(ws().session().commit(std::move(song), ws().session().beginEdit(), ""));
    };
    const auto contextCurrent = [&] {
        const auto& context = ops().takeEditorContext();
        return context.has_value() && ws().session().isCurrent(*context);
    };
    ws().openRecordingTakeEditor({});
    RecordingTakeEditorPanel* panel = ws().shownTakeEditorPanel();
    ASSERT_NE(panel, nullptr);

    // Clean: reopened after a change, it is bound to the current project again.
    ws().recordingTakeEditorWindow()->setVisible(false);
    changeProject();
    ws().openRecordingTakeEditor({});
    EXPECT_TRUE(contextCurrent());
    EXPECT_TRUE(panel->startField.isEnabled());

    // With private input: kept, disabled, and the old context stays the editor's.
    panel->startField.setText("0.001", false);
    // Remembered before the project changes, so the later comparison can show that the editor was
    // not quietly moved to the new revision.
    const std::uint64_t typedAgainst = ops().takeEditorContext()->revision;
    ws().recordingTakeEditorWindow()->setVisible(false);
    changeProject();
    ws().openRecordingTakeEditor({});
    EXPECT_TRUE(panel->hasUnappliedEdits());
    EXPECT_EQ(panel->startField.getText(), "0.001");
    EXPECT_FALSE(panel->startField.isEnabled());
    EXPECT_EQ(ops().takeEditorContext()->revision, typedAgainst);
    EXPECT_FALSE(contextCurrent());
    // Even the comp that is already active is refused, since the check is on the context and not
    // on what the comp contains.
    EXPECT_THROW(ws().applyRecordingComp(activeComp()), StaleEdit);
}

TEST(TakeCanvas, ADragPastAPartialPassEndIsRefusedAndKeepsTheDraft)
{
    // Declared before the panel so that it is destroyed after it; locals go in reverse order.
    tests::GuiSession gui;
    RecordingState state = fixtures::makeRecordingState(); // 96,000 frames, two passes on two tracks
    // Shortens one audio take only and skips entries that are not audio. One short take among the
    // linked tracks is enough to mark the whole pass as partial, as the chooser shows below.
    for (RecordingTake& take : state.takes)
        if (auto* audio = std::get_if<RecordingAudioTake>(&take); audio && audio->id == fixtures::ids::takeTwoB)
            audio->frameCount = 60'000;
    // The active comp plays pass 1 throughout, so the document stays valid.
    state.comps[0].segments = {{fixtures::ids::segmentFirst, 0, 96'000, fixtures::ids::passOne, 0}};
    // A single segment has no inner seam, so a transition kept from the fixture would have no
    // boundary to sit on.
    state.comps[0].transitions.clear();
    RecordingTakeEditorPanel panel(state, {}, {}, {}, {}, {}, {});
    panel.openGroup(fixtures::ids::audioGroup);
    // Gives the panel a native window, without which the canvas would have no peer to send the
    // drags through.
    panel.addToDesktop(0);
    panel.setVisible(true);
    tests::pumpFor(20);
    EXPECT_EQ(panel.passChooser.getItemText(1), "Pass 2 (partial)");
    auto* canvas = panel.laneViewport.getViewedComponent();
    ASSERT_NE(canvas, nullptr);
    const RecordingComp before = panel.draftComp;
    const int span = canvas->getWidth() - 172;
    // Lane 2 from 10 % to 90 %: past the pass's 62.5 %.
    dragThroughPeer(*canvas, {160 + span / 10, 106 + 16}, {160 + span * 9 / 10, 106 + 16});
    EXPECT_EQ(panel.statusLabel.getText(), "That pass does not contain this entire phrase on every linked track.");
    EXPECT_EQ(panel.draftComp, before);
    // Within it the same drag is taken.
    dragThroughPeer(*canvas, {160 + span / 10, 106 + 16}, {160 + span / 2, 106 + 16});
    EXPECT_NE(panel.draftComp, before);
    EXPECT_TRUE(panel.hasUnappliedEdits());
}

// The audition button shows and reads out whether the owner previews the chosen pass;
// its click only asks the owner, and the preview's state comes back from the owner.
TEST(TakeEditorPanel, TheAuditionButtonMirrorsTheOwnersPreview)
{
    tests::GuiSession gui;
    // Stands in for the owner's preview state: empty when stopped, otherwise the group and pass
    // being played. The panel's callbacks capture it and the counter by reference, so both are
    // declared before the panel and outlive it.
    std::optional<std::pair<std::string, std::string>> previewing;
    int asked = 0;
    RecordingTakeEditorPanel panel(
        fixtures::makeRecordingState(), {}, {}, {}, {},
        [&](const std::string& groupId, const std::string& passId) {
            ++asked;
            if (previewing)
                previewing.reset();
            else
                previewing.emplace(groupId, passId);
        },
        [&](const std::string& groupId, const std::string& passId) {
            return previewing && previewing->first == groupId && previewing->second == passId;
        });
    panel.openGroup(fixtures::ids::audioGroup);
    // JUCE hands out an accessibility handler only for a component with a native window, so this
    // comes before the handler is fetched.
    panel.addToDesktop(0);
    panel.setVisible(true);
    tests::pumpFor(20);
    auto* handler = panel.auditionButton.getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->getValueInterface(), nullptr);
    ASSERT_TRUE(panel.auditionButton.isEnabled());

    struct Step {
        bool playing;
        const char* text;
        const char* value;
    };
    // One click starts the preview and the next stops it. The toggle state, the text and the
    // accessible value are checked after each, so none of them can lag behind the others.
    const Step steps[] = {{true, "Stop Preview", "Preview playing"}, {false, "Audition take", "Preview stopped"}};
    EXPECT_EQ(panel.auditionButton.getButtonText(), "Audition take");
    EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), "Preview stopped");
    for (const Step& step : steps) {
        tests::clickThroughPeer(panel.auditionButton);
        EXPECT_EQ(previewing.has_value(), step.playing);
        EXPECT_EQ(panel.auditionButton.getToggleState(), step.playing);
        EXPECT_EQ(panel.auditionButton.getButtonText(), step.text);
        EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), step.value);
        EXPECT_EQ(handler->getCurrentState().isChecked(), step.playing);
    }
    EXPECT_EQ(asked, 2);

    // Stopped from elsewhere: the next refresh reads it back; a click alone never flips it.
    tests::clickThroughPeer(panel.auditionButton);
    previewing.reset();
    panel.updateAuditionButton();
    EXPECT_FALSE(panel.auditionButton.getToggleState());
    EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), "Preview stopped");
}

// A recording kept aside (here: only in the retained list, nothing of it in the project's
// take document) is offered on the timeline's take lanes and in the take editor alike.
TEST(RecordingWindows, RetainedRecordingsAreOfferedOnTheTimelineAndInTheTakeEditor)
{
    tests::ScratchFolder folder;
    tests::DesktopWorkspace open;
    open.show();
    const Song song = tests::voiceTrackSong();
    const RecordingSessionStatePointer recorded = tests::twoPassVoiceTake(song, folder.path);
    ASSERT_TRUE(recorded && recorded->state && recorded->state->groups.size() == 1);
    auto kept = std::make_shared<RecordingSessionState>();
    // The state is stored only inside the retained entry, along with the song it was recorded
    // against, its media resources and the reason it was set aside. kept->state stays empty, which
    // is what makes this recording detached from the project.
    kept->retainedGroups = {RetainedRecordingGroup{*recorded->state, std::make_shared<const Song>(song),
                                                   recorded->resources, "Detached by an edit."}};
    Workspace& ws = open.ws();
    ws.session().open(song, std::nullopt, true, kept, nullptr);
    ws.refresh();
    tests::pumpFor(20);

    const RecordingSessionStatePointer offered = ws.retainedRecordingState();
    ASSERT_TRUE(offered != nullptr && offered->state.has_value());
    ASSERT_EQ(offered->state->groups.size(), 1u);
    EXPECT_EQ(offered->state->groups[0].id, recorded->state->groups[0].id);
    EXPECT_FALSE(ws.session().currentRecording()->state.has_value()) << "offering it commits nothing";
    EXPECT_TRUE(ws.trackHasTakes("audio-1"));

    ws.openRecordingTakeEditor({});
    RecordingTakeEditorPanel* panel = ws.shownTakeEditorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->groupChooser.getText().contains(" | 2 passes | ")) << panel->groupChooser.getText();
}

TEST(RecordingWindows, TakeEditorWithoutTakesIsRefusedAndOpensNothing)
{
    tests::DesktopWorkspace open;
    open.show();
    open.openBlankSong();
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { open.ws().openRecordingTakeEditor({}); }),
              "Record an armed track to create takes, or open a complete project with matching recording state.");
    // The refusal has to come before a window is created, or an empty editor would be left behind.
    EXPECT_EQ(open.ws().recordingTakeEditorWindow(), nullptr);
}

TEST(RecordingWindows, RecordingSetupRefusesItsApplyAfterTheMainLoopChanged)
{
    tests::DesktopWorkspace open;
    open.show();
    open.openBlankSong();
    Workspace& ws = open.ws();
    ws.showRecordingSetup();
    RecordingWindow* window = ws.recordingSetupWindow();
    ASSERT_NE(window, nullptr);
    auto* panel = dynamic_cast<RecordingSetupPanel*>(window->getContentComponent());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 600);
    EXPECT_EQ(panel->getHeight(), 414);
    EXPECT_FALSE(panel->useSelection.isEnabled());
    const RecordingSettings kept = ws.recordingSettings;

    // Changes the Loop after the panel was built from it, so the values the panel was opened with
    // no longer match the project.
    ws.toggleTimelineLoop();
    panel->apply();
    EXPECT_EQ(panel->error.getText(),
              "The project or main Loop changed while Recording Setup was open. Reopen setup to use the current "
              "controls.");
    // A refused apply leaves the settings untouched and the window open, so the message can be
    // read.
    EXPECT_EQ(ws.recordingSettings, kept);
    EXPECT_TRUE(window->isVisible());

    // Reopening while visible keeps the window; after closing, a new panel reads the Loop as it is now.
    ws.showRecordingSetup();
    EXPECT_EQ(ws.recordingSetupWindow(), window);
    window->closeButtonPressed();
    ws.showRecordingSetup();
    // The panel is fetched again because the window now shows a new one; the earlier pointer must
    // not be used after the close.
    panel = dynamic_cast<RecordingSetupPanel*>(ws.recordingSetupWindow()->getContentComponent());
    ASSERT_NE(panel, nullptr);
    panel->passField.setText("3", false);
    panel->refreshSummary();
    panel->apply();
    EXPECT_EQ(open.status(), "Loop recording ready: up to 3 passes. Arm the tracks, then press Record.");
    EXPECT_FALSE(ws.recordingSetupWindow()->isVisible());
    EXPECT_EQ(ws.recordingSettings.passLimit, 3u);
}

// Assistive clients and the recording self-checks find the setup's controls by name.
TEST(RecordingSetup, ControlsCarryTheirAccessibleNames)
{
    tests::GuiSession gui;
    Song song;
    song.arrangementBars = 8;
    // The loop range covers all 8 bars, 8 times 3,840 or 30,720 ticks, and std::nullopt means
    // there is no timeline selection.
    RecordingSetupPanel panel(song, {}, 7, 0, {0, 8 * 3'840}, std::nullopt, {}, {}, false);
    const std::pair<juce::Component*, const char*> controls[] = {
        {&panel.punchSwitch, "Enable punch recording"},
        {&panel.passField, "Maximum recording passes, 1 through 256"},
        {&panel.punchInField, "Punch in, bar beat tick"},
        {&panel.punchOutField, "Exclusive punch out, bar beat tick"},
        {&panel.useSelection, "Use timeline selection for punch"},
        {&panel.useLoop, "Use timeline loop for punch"},
        {&panel.applyButton, "Apply recording setup"},
        {&panel.cancelButton, "Cancel recording setup"},
    };
    for (const auto& [control, name] : controls)
        EXPECT_EQ(control->getName(), juce::String(name));
}

TEST(RecordingSetup, PositionsAndPassLimitsAreCheckedAsTyped)
{
    tests::GuiSession gui;
    Song song;
    song.arrangementBars = 8; // 4/4: 3,840 ticks a bar
    song.tempos = {TempoPoint{}};
    RecordingSetupPanel panel(song, {}, 7, 0, {0, 8 * 3'840}, std::nullopt, {}, {}, false);
    const std::string outside = "That beat or tick is outside the selected bar.";
    const std::string starts = "Bars and beats start at one; ticks start at zero.";
    const std::string passes = "Choose between 1 and 256 recording passes.";
    // An empty refusal means the input is accepted, and Apply must then be enabled; any message
    // must disable it.
    struct Case {
        const char* passes;
        const char* in;
        const char* out;
        std::string refusal;
    } cases[] = {
        {"256", "3.1.0", "3.1.959", ""},
        {"256", "3.5.0", "4.1.0", outside},
        {"256", "3.1.960", "4.1.0", outside},
        {"256", "0.1.0", "4.1.0", starts},
        {"256", "1.0.0", "4.1.0", starts},
        {"256", "1.1.1.1", "4.1.0", "Enter a recording position as bar.beat.tick."},
        {"256", "1..0", "4.1.0", "Enter a numeric recording position."},
        {"256", "1.1.0", "9.1.0", ""},
        {"256", "1.1.0", "9.1.1", "Choose a recording position inside the arrangement, including its end."},
        {"0", "1.1.0", "2.1.0", passes},
        {"257", "1.1.0", "2.1.0", passes},
        {"", "1.1.0", "2.1.0", passes},
    };
    panel.punchSwitch.setToggleState(true, juce::dontSendNotification);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.passes) + " " + c.in + " " + c.out);
        panel.passField.setText(c.passes, false);
        panel.punchInField.setText(c.in, false);
        panel.punchOutField.setText(c.out, false);
        panel.refreshSummary();
        EXPECT_EQ(panel.error.getText().toStdString(), c.refusal);
        EXPECT_EQ(panel.applyButton.isEnabled(), c.refusal.empty());
    }
    // The last case left the pass field empty, which would be refused. The punch fields still hold
    // 1.1.0 and 2.1.0 from it, and 2.1.0 is one whole bar in, tick 3,840.
    panel.passField.setText("256", false);
    panel.refreshSummary();
    EXPECT_EQ(panel.readRequest().punchOut, 3'840); // 2.1.0
    EXPECT_FALSE(panel.useSelection.isEnabled());
    EXPECT_EQ(parsePassLimit(" 12 "), 12u);

    // With a selection the button turns punch on over it.
    RecordingSetupPanel selected(song, {}, 7, 0, {0, 8 * 3'840}, TimelineLoopRange{3'840, 7'680}, {}, {}, false);
    ASSERT_TRUE(selected.useSelection.isEnabled());
    selected.punchSwitch.setToggleState(false, juce::dontSendNotification);
    // JUCE posts this click as a message instead of running it at once, so messages are pumped
    // before the result is read.
    selected.useSelection.triggerClick();
    tests::pumpFor(20);
    EXPECT_TRUE(selected.punchSwitch.getToggleState());
    EXPECT_EQ(selected.punchInField.getText(), "2.1.0");
    EXPECT_EQ(selected.punchOutField.getText(), "3.1.0");
}

} // namespace
} // namespace velmora::desktop
