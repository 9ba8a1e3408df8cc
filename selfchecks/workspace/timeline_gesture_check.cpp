/*
 * Drives one workspace with synthetic mouse gestures and compares the whole song afterwards with
 * an expected song, built by calling the document edit functions directly on a copy of the
 * fixture. Sections open the fixture anew, so undo steps are counted from zero. Edits and panel
 * updates settle asynchronously, so most results are read after waitIdle; a few checks
 * deliberately run before it, to look at a preview, a stale gesture or a pending refresh. The
 * pixel scale and pointer positions are computed once near the start and reused, so the zoom has
 * to stay as it was.
 */
#include "selfchecks/workspace/timeline_gesture_check.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "desktop/panels/editors/audio_editor.h"
#include "desktop/panels/editors/automation_editor.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/editors/sound_editor.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/rules/control_editing.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/track_duplication.h"
#include "engine/live/live_engine.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::TimelineTool;
using desktop::Workspace;

// Both the index in song.tracks and the row number used for pointer positions and the header
// lookup. The two agree only while the fixture has no rows other than its tracks.
constexpr int audioTrack = 1;
// Has more decimals than a pixel position could reproduce, so a click or an undo that recomputes
// the fade instead of keeping it fails the exact song comparison.
constexpr double fixtureFadeIn = 0.0051234567;
constexpr double fixtureFadeOut = 0.125;

// The clip is remembered by id, not by pointer, because the checks look it up again in several
// copies of the song.
struct Fixture {
    Song song;
    std::string clipId;
};

Fixture makeGestureFixture()
{
    Fixture fixture{makeBlankSong("Timeline gesture fixture", Song{}.settings), {}};
    Song& song = fixture.song;
    // Cutting the blank song to one track is what makes the added audio track land at index 1; the
    // test below stops the run if it lands elsewhere.
    song.tracks.resize(1);
    const int audio = addAudioTrack(song, "Audio fade");
    if (audio != audioTrack)
        throw std::runtime_error("Timeline gesture fixture did not place its audio track second.");
    // 32000 mono samples at 8000 per second give a four-second take, all at the same level.
    auto take = makeAudioAsset("Take", 8000, 1, std::vector<float>(32000, 0.2f));
    fixture.clipId = addAudioClip(song, audio, take, 3840, 0, 0);
    setAudioClipFades(song, audio, fixture.clipId, fixtureFadeIn, fixtureFadeOut);
    // The two ends get different curves, so a fade edit that swaps them is caught when whole songs
    // are compared.
    setAudioClipFadeCurves(song, audio, fixture.clipId, AudioFadeCurve::Slow, AudioFadeCurve::Fast);
    return fixture;
}

// The reference points into the song passed in, so that song has to outlive it and must not be
// edited meanwhile. A lost clip throws here instead of handing back null.
const AudioClip& fixtureClip(const Song& song, const std::string& clipId)
{
    for (const auto& clip : song.tracks.at(audioTrack).audioClips)
        if (clip.id == clipId)
            return clip;
    throw std::runtime_error("Timeline gesture fixture lost its audio clip.");
}

// Takes the song by value, so the caller's song stays as the reference. Comparing the result with
// the live document proves that the gain changed and that no other field did.
Song withGain(Song song, const std::string& clipId, float gain)
{
    setAudioClipGain(song, audioTrack, clipId, gain);
    return song;
}

void waitIdle(Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::timelineTest);
}

// The session gets its own copy and the caller keeps the original for comparisons. Nothing is
// refreshed or awaited here, which the stale-gesture and pending-refresh checks rely on; other
// callers refresh and wait themselves.
void openCopy(Workspace& workspace, const Song& song)
{
    workspace.session().open(Song(song), std::nullopt, false, nullptr, nullptr);
}

// Clip selections left by the previous section are cleared along with the reload, so a gesture
// cannot start out with clips that were picked earlier.
void reloadGestureFixture(Workspace& workspace, const Song& fixture)
{
    openCopy(workspace, fixture);
    auto selection = workspace.selection();
    selection.selectedTrackIndex = audioTrack;
    selection.primaryClipId.clear();
    selection.selectedClipIds.clear();
    selection.timelineClipSelection.clear();
    workspace.select(std::move(selection)); // refreshes
    waitIdle(workspace);
}

std::size_t undoCount(Workspace& workspace)
{
    return workspace.session().undoCount();
}

const Song& document(Workspace& workspace)
{
    return workspace.session().document();
}

const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
const juce::ModifierKeys altLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier};

// Expected gain after dragging up 200 pixels: ten times the start, capped at 2.0. It is worked out
// here without calling clipGainAfterDrag, so the two can disagree.
float expectedGainAfterSaturatedDrag(float start)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(start >= 0.0f && start <= 2.0f))
        throw std::invalid_argument("Invalid audio clip gain gesture.");
    // Multiplying zero would stay at zero, so silence counts as 0.001. Starts of 0, 1 and 2
    // therefore give 0.01, 2 and 2.
    const double base = start == 0.0f ? 0.001 : start;
    return static_cast<float>(std::min(2.0, 10.0 * base));
}

void appendBlocker(juce::String& list, const juce::String& label)
{
    list << label << "; ";
}

} // namespace

// canRunCommand answers only yes or no, so after a no the possible causes are probed one by one.
// The function then throws even if no probe matched, in which case the list in the message is
// empty.
void describeEditBlockers(Workspace& workspace)
{
    if (workspace.canRunCommand())
        return;
    juce::String list;
    if (!workspace.canEdit())
        appendBlocker(list, "not editable");
    if (workspace.isJobRunning())
        appendBlocker(list, "worker busy");
    if (workspace.arePanelsRefreshing())
        appendBlocker(list, "panels refreshing");
    if (workspace.isFileChooserOpen())
        appendBlocker(list, "file dialog");
    if (workspace.selectedTrack() == nullptr)
        appendBlocker(list, "no selected track");
    if (workspace.pianoRollView().isBound() || workspace.pianoRollView().isBoxSelecting())
        appendBlocker(list, "piano gesture");
    if (workspace.timelineView().hasGestureClip())
        appendBlocker(list, "timeline gesture");
    if (workspace.velocityLane().isGestureRunning())
        appendBlocker(list, "velocity gesture");
    // This is the workspace's own mix gesture; the track headers keep theirs separately and are
    // asked in the row loop below.
    if (workspace.controls->mixGesture.context.has_value())
        appendBlocker(list, "mix gesture");
    if (desktop::isControlBeingEdited(workspace))
        appendBlocker(list, "active numeric editor");
    if (workspace.mixerPanel().isEditing())
        appendBlocker(list, "mixer draft");
    if (workspace.stepsEditor().hasGestureInProgress())
        appendBlocker(list, "steps draft");
    if (workspace.automationPanel().hasPendingGesture())
        appendBlocker(list, "automation draft");
    if (workspace.audioPanel().hasDraft())
        appendBlocker(list, "audio draft");
    if (workspace.soundPanel().hasDraft())
        appendBlocker(list, "sound draft");
    auto& rows = workspace.trackListView().listBox();
    const auto trackCount = static_cast<int>(document(workspace).tracks.size());
    // A list box has components only for the rows on screen, so rows scrolled out of view return
    // null and are passed over, as is a row that is not a track header.
    for (int row = 0; row < trackCount; ++row)
        if (auto* header = dynamic_cast<desktop::TrackRow*>(rows.getComponentForRowNumber(row));
            header != nullptr && (header->isMixGestureActive() || desktop::isControlBeingEdited(*header)))
            appendBlocker(list, "track header " + juce::String(row));
    // Keyboard focus can sit in another window of the application, so only a text editor nested
    // somewhere inside this workspace counts.
    if (auto* focused = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
        focused != nullptr && workspace.isParentOf(focused))
        appendBlocker(list, "focused text editor: " + focused->getName());
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Modal components are registered for the whole application, so a dialog that does not belong
    // to this workspace is listed too.
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* component = modal.getModalComponent(i))
            appendBlocker(list, "modal: " + component->getName());
    if (const Track* track = workspace.selectedTrack()) {
        try {
            // Refuses by throwing. The text is caught and added to the list, so it appears beside
            // the other reasons instead of replacing them.
            validateTrackDuplication(document(workspace), track->id);
        } catch (const std::exception& refusal) {
            appendBlocker(list, juce::String("validation: ") + refusal.what());
        }
    }
    throw std::runtime_error(("Idle unlocked track is unavailable for duplication. Blockers: " + list).toStdString());
}

void timelineGestureSmokeTest()
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& w = *workspace;
    waitIdle(w);
    if (selfCheckFault("gesture.pending-refresh")) {
        w.markPanelsRefreshing(); // and nothing posted that would clear it
        waitIdle(w);
    }
    // The size and layout are set before the scale and row height are read, because the pointer
    // positions below are derived from both.
    w.setSize(1280, 800);
    w.showStartPage(false);
    w.arrangeLayout(0);

    const Fixture built = makeGestureFixture();
    const Song& fixture = built.song;
    const std::string& clipId = built.clipId;
    reloadGestureFixture(w, fixture);

    auto& timeline = w.timelineView();
    SyntheticGesture pointer(timeline);
    const double scale = timeline.pixelsPerTick();
    const int rowHeight = w.timelineViewSettings().rowHeight;
    // The clip was added at tick 3840, so tick 4800 lies 960 ticks inside it, away from its left
    // edge.
    const juce::Point<float> clipPoint{static_cast<float>(4800.0 * scale),
                                       static_cast<float>(rowHeight * audioTrack + 58)};

    // Clip gain: a preview until the release, then one exact gain.
    w.selectTool(static_cast<int>(TimelineTool::clipGain));
    pointer.press(clipPoint, left);
    pointer.drag(clipPoint.translated(0.0f, -20.0f), left);
    // Checked with the button still down and without waiting: until the release, the new gain may
    // exist only in the view.
    requireCheck(document(w) == fixture, "Gain preview changed the document before release.");
    pointer.release(clipPoint.translated(0.0f, -20.0f));
    waitIdle(w);
    // Screen y grows downwards, so the drag of -20 pixels is passed as 20 upwards. The fixture
    // sets no gain, so the 1.0 relies on new clips starting at that level.
    const Song raised = withGain(fixture, clipId, desktop::clipGainAfterDrag(1.0f, 20.0));
    requireCheck(document(w) == raised && undoCount(w) == 1,
                 "Vertical gain drag failed or changed fields other than gain.");
    const bool undone = w.session().undo() && document(w) == fixture;
    const bool redone = w.session().redo() && document(w) == raised;
    requireCheck(undone && redone, "Timeline gain Undo/Redo did not restore exact content.");

    // Gain drags saturate at the floor and at the ceiling without empty steps.
    for (const float start : {0.0f, 1.0f, 2.0f}) {
        reloadGestureFixture(w, fixture);
        w.selectTool(static_cast<int>(TimelineTool::clipGain));
        const Song before = withGain(fixture, clipId, start);
        // The reload above put the selection back; this second open swaps in the song whose clip
        // already has the start gain, and makes that the state undo counts from.
        openCopy(w, before);
        w.refresh();
        waitIdle(w);
        const float expectedGain = expectedGainAfterSaturatedDrag(start);
        pointer.press(clipPoint, left);
        pointer.drag(clipPoint.translated(0.0f, -200.0f), left);
        pointer.release(clipPoint.translated(0.0f, -200.0f));
        waitIdle(w);
        const Song expected = withGain(before, clipId, expectedGain);
        requireCheck(document(w) == expected && fixtureClip(document(w), clipId).gain > 0.0f,
                     "Gain drag failed at silence or the maximum clip level.");
        // From 2.0 the drag ends at 2.0, so the expected song equals the starting one and no undo
        // step may appear. From 0 and 1 the gain changes, to 0.01 and 2, and one step is due.
        requireCheck(undoCount(w) == (expected == before ? 0u : 1u),
                     "Saturated gain gesture made an empty edit or several Undo entries.");
    }

    // Fade handles: a click changes nothing; Alt drags finely instead of stretching.
    reloadGestureFixture(w, fixture);
    w.selectTool(static_cast<int>(TimelineTool::select));
    // The handle position comes from the timeline's own geometry function, so the press follows
    // the handle if its size or place changes.
    const auto handles = desktop::audioClipFadeHandles(document(w), fixtureClip(fixture, clipId), scale,
                                                       rowHeight * audioTrack + 30.0, rowHeight - 5.0);
    const juce::Point<float> fadeHandle{static_cast<float>(handles.inX + handles.inSize / 2.0),
                                        static_cast<float>(handles.inY + handles.inSize / 2.0)};
    pointer.press(fadeHandle, left);
    pointer.release(fadeHandle);
    requireCheck(document(w) == fixture && undoCount(w) == 0, "Clicking a fade handle changed its exact duration.");
    pointer.press(fadeHandle, altLeft);
    // Read between press and drag, because the mode is decided by what lies under the pointer when
    // the button goes down.
    requireCheck(timeline.activeGestureMode() == TimelineTool::fade,
                 "Alt on a fade handle incorrectly selected stretch.");
    const juce::Point<float> fadeTarget = fadeHandle.translated(20.0f, 0.0f);
    pointer.drag(fadeTarget, altLeft);
    requireCheck(document(w) == fixture, "Fade preview changed live project content.");
    pointer.release(fadeTarget);
    waitIdle(w);
    {
        const AudioClip& clip = fixtureClip(fixture, clipId);
        const double centre = fadeHandle.x;
        // With Alt the 20 pixel drag counts as 2. Both positions are turned from pixels into
        // ticks, then into source seconds, and only their difference is added to the stored fade,
        // so the decimals of the start value survive.
        const double moved = desktop::audioClipSourceSeconds(fixture, clip, (centre + 2.0) / scale)
            - desktop::audioClipSourceSeconds(fixture, clip, centre / scale);
        Song expected = fixture;
        // The edit is repeated on the fixture with the fade-out passed through unchanged; the
        // result is held between zero and the clip's length.
        setAudioClipFades(expected, audioTrack, clipId,
                          std::clamp(clip.fadeIn + moved, 0.0, audioClipDurationSeconds(clip)), clip.fadeOut);
        requireCheck(document(w) == expected && undoCount(w) == 1,
                     "Fine fade drag lost curves, changed other content or made multiple Undo edits.");
    }
    requireCheck(w.session().undo() && document(w) == fixture, "Fade Undo lost source precision.");

    // A fade gesture that outlives its project changes nothing.
    reloadGestureFixture(w, fixture);
    w.selectTool(static_cast<int>(TimelineTool::fade));
    pointer.press(clipPoint, left);
    pointer.drag(clipPoint.translated(20.0f, 0.0f), left);
    // The replacement has the same content and the same clip id, so looking for the clip would
    // still find it. The gesture has to notice that the project itself was exchanged.
    openCopy(w, fixture);
    pointer.release(clipPoint.translated(20.0f, 0.0f));
    requireCheck(document(w) == fixture && undoCount(w) == 0, "A stale fade gesture changed the replacement project.");

    // Duplicate Track waits for the pending panel refresh, header gestures, the tempo
    // field and a chooser; then one independent copy.
    {
        Song other = fixture;
        // Fades unlike the fixture's give the audio panel values that are out of date once the
        // fixture is opened again.
        setAudioClipFades(other, audioTrack, clipId, 0.25, 0.5);
        openCopy(w, other);
        w.refresh();
        waitIdle(w);
    }
    openCopy(w, fixture);
    w.refresh();
    // Has to come before waitIdle: the refresh is still pending here, and once it completes the
    // state under test is gone.
    requireCheck(w.arePanelsRefreshing() && w.audioPanel().hasDraft() && !w.canRunCommand(),
                 "A pending audio-panel refresh did not retain the duplication draft safeguard.");
    waitIdle(w);
    describeEditBlockers(w);
    auto* header = dynamic_cast<desktop::TrackRow*>(w.trackListView().listBox().getComponentForRowNumber(audioTrack));
    requireCheck(header != nullptr, "Timeline test could not reach the visible track header.");
    // Calls the slider's callback directly, which starts the header's mix gesture without any
    // mouse events.
    header->volumeSlider.onDragStart();
    requireCheck(!w.canRunCommand(), "Duplicate Track accepted an active header mix gesture.");
    header->cancelMixGesture();
    // Confirms that cancelling released the block. Otherwise the next refusal could be due to the
    // old gesture and would prove nothing about the tempo field.
    describeEditBlockers(w);
    juce::Label* bpmField = nullptr;
    for (auto* child : w.tempoField().getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            bpmField = label;
    requireCheck(bpmField != nullptr, "BPM input field is missing.");
    bpmField->showEditor();
    requireCheck(!w.canRunCommand(), "Duplicate Track accepted an unfinished tempo input.");
    // Passing true discards the typed text, so the tempo stays as it was and no edit is added to
    // the undo count checked below.
    bpmField->hideEditor(true);
    // Only the flag is set; no native dialog opens.
    w.markFileChooserOpen(true);
    requireCheck(!w.canRunCommand(), "Duplicate Track accepted a pending native file dialog.");
    w.markFileChooserOpen(false);
    w.duplicateFocusedTrack();
    waitIdle(w);
    // The copy sits directly after its source and becomes the selection. A count of one also shows
    // that the cancelled gesture and the discarded tempo input left no steps behind.
    requireCheck(document(w).tracks.size() == fixture.tracks.size() + 1
                     && w.selection().selectedTrackIndex == audioTrack + 1 && undoCount(w) == 1,
                 "Duplicate Track did not insert/select one independent copy as one Undo step.");
    requireCheck(w.session().undo() && document(w) == fixture, "Duplicate Track Undo changed its source.");

    // The engines are stopped and emptied while the workspace that provides them still exists; it
    // is destroyed when the function returns.
    w.live().reset();
    w.arrangementEngine().unload();
}

} // namespace velmora::selfchecks
