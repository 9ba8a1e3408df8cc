/*
 * Drives audition and use of recorded takes in a live workspace and compares the song, recording
 * state, undo history and transport with what they were before. prepareFixture first puts a decoy
 * track at the front, reverses the others and sets a playback loop ahead of the recording, so an
 * action that goes by track index, selection or loop lands visibly wrong. checkGroup then runs for
 * each group, and checkStaleSource edits the song during a preview. The steps share one workspace
 * and build on each other: a group's baseline is whatever the previous steps left. Actions start
 * jobs, so waitForJob comes before their outcome is judged.
 */
#include "selfchecks/recording/take_action_checks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/takes/windows/take_editor_panel.h"
#include "desktop/takes/take_operations.h"
#include "patterns/clip_placement.h"
#include "patterns/parts.h"
#include "plugins/factory_sound_states.h"
#include "selfchecks/recording/legacy_take_checks.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/test_mouse_event.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::RecordingTakeEditorPanel;
using desktop::Workspace;

// The cast yields null for a missing control and for one of another type, so either ends the check
// with the title in the message. The reference belongs to the panel and must not outlive it.
juce::Button& requireTakeActionButton(juce::Component& panel, const juce::String& title)
{
    if (auto* button = dynamic_cast<juce::Button*>(findComponentNamed(panel, title)))
        return *button;
    throw std::runtime_error(("Missing actual take action control: " + title).toStdString());
}

juce::ComboBox& requireTakeActionBox(juce::Component& panel, const juce::String& title)
{
    if (auto* box = dynamic_cast<juce::ComboBox*>(findComponentNamed(panel, title)))
        return *box;
    throw std::runtime_error(("Missing actual take action control: " + title).toStdString());
}

// A real press and release at the button's centre.
void clickTakeActionButton(juce::Button& button)
{
    // The handlers are called directly below, past JUCE's own event dispatch, so a disabled button
    // has to be turned away here.
    if (!button.isEnabled())
        throw std::runtime_error("The actual take action button is disabled.");
    // A JUCE button clicks on release while the pointer is inside it, hence the centre: bounds of
    // 80 by 24 at the origin give (40, 12).
    const auto bounds = button.getLocalBounds();
    const TestMouseEvent event = makeTestMouseEvent({static_cast<float>(bounds.getX() + bounds.getWidth() / 2),
                                                     static_cast<float>(bounds.getY() + bounds.getHeight() / 2)},
                                                    button, juce::Time::getCurrentTime());
    juce::Component& target = button; // the button's handlers are protected; a component's are not
    target.mouseDown(event.down());
    target.mouseUp(event.up());
}

// The take operations themselves, not the timeline's guarded actions: a refusal ends
// the check as it is.
void togglePreview(Workspace& ws, const std::string& group, const std::string& pass)
{
    ws.takeOperations->toggleTakePreview(group, pass);
}

// Callers pass 0, 0 with wholeTake set, and a real range within the group without it. The call
// starts a job; the edit is there to inspect once waitForJob has returned.
void useTake(Workspace& ws, const std::string& group, const std::string& pass, std::uint64_t start, std::uint64_t end,
             bool wholeTake)
{
    ws.takeOperations->useRecordingTake(group, pass, start, end, wholeTake);
}

// Returning means that no job is running any more, not that the job succeeded: a cancelled or
// rejected one ends the wait just the same. Callers have to check the outcome themselves.
void waitForJob(Workspace& ws, const std::string& message)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    // Messages are dispatched in 2 ms slices instead of sleeping, because work queued for the
    // message thread would otherwise never run and the wait would use up its 25 seconds.
    while (ws.isJobRunning() && std::chrono::steady_clock::now() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    // The loop ends on completion or on timeout, so the job is asked once more; one that finishes
    // right at the limit still passes.
    if (ws.isJobRunning())
        throw std::runtime_error(message + " Status: " + ws.statusLine().getText().toStdString());
}

// Looks up by id, since indexes change when the fixture reorders the tracks. The reference points
// into the song passed in, so that song must stay alive while it is used; a temporary will not do.
const Track& requireTrackById(const Song& song, const std::string& id)
{
    if (const Track* track = song.findTrack(id))
        return *track;
    throw std::runtime_error("A take action lost an original track.");
}

// Leaves clips out on purpose: a preview may put recorded material on a destination track, but its
// instrument, sampler, effects, sends and output have to stay as they were.
bool sameSetup(const Track& a, const Track& b)
{
    return a.instrument == b.instrument && a.sampler == b.sampler && a.effects == b.effects && a.sends == b.sends
        && a.outputId == b.outputId;
}

template <typename Map>
bool sameEntries(const Map& a, const Map& b)
{
    // The size test must come first: std::equal with three iterators would read past the end of b
    // if b were shorter. Entries are compared in iteration order, key and value together.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second == y.second;
           });
}

bool sameOriginals(const RecordingSessionStatePointer& a, const RecordingSessionStatePointer& b)
{
    // Missing resources count as a difference, even when both sides lack them, so a state that
    // lost its originals cannot pass as unchanged.
    if (a == nullptr || b == nullptr || a->resources == nullptr || b->resources == nullptr)
        return false;
    return sameEntries(a->resources->audioOriginals, b->resources->audioOriginals)
        && sameEntries(a->resources->midiOriginals, b->resources->midiOriginals)
        && sameEntries(a->resources->midiPackages, b->resources->midiPackages);
}

bool validState(const RecordingSessionStatePointer& session)
{
    return session != nullptr && session->state.has_value();
}

// Holds ids instead of indexes or pointers, because the tracks are reordered and later edits
// replace the song. loopEnd is in ticks and lies at half the first group's start.
struct Fixture {
    std::string decoyId;
    std::string decoyClipId;
    std::int64_t loopEnd = 0;
};

// Index 0 is right only once prepareFixture has moved the decoy to the front. checkGroup calls
// this again for each group, since using a take moves the selection to a destination track.
void selectDecoy(Workspace& ws, const Fixture& fixture)
{
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    selection.primaryClipId = fixture.decoyClipId;
    selection.selectedClipIds = {fixture.decoyClipId};
    ws.select(selection);
}

// Builds one edited song, commits it, then aligns selection, song playback, loop and engine with
// it. It adds a track and reverses the order on each call, so it runs once, before the groups are
// checked.
Fixture prepareFixture(Workspace& ws, const RecordingGroup& first)
{
    ws.arrangementEngine().pause();
    ws.live().releaseLiveNotes();
    Fixture fixture;
    Song song = ws.currentSong();
    addPart(song, 5, "Unrelated first instrument");
    // This reference is good only until the reversals below, after which the same slot holds
    // another track; that is why the id is copied out.
    Track& decoy = song.tracks.back();
    decoy.instrument = factoryPresetState("fmkeys", "");
    fixture.decoyId = decoy.id;
    const std::string pattern = addPattern(song, "Unrelated older pattern", 3'840);
    // The clip is placed by track index, so this has to happen while the decoy is still the last
    // track.
    fixture.decoyClipId =
        placePatternClip(song, static_cast<std::int32_t>(song.tracks.size()) - 1, pattern, 3'840, -1, false).clipId;

    // The decoy first, the others after it in reverse order.
    auto& tracks = song.tracks;
    // With tracks A, B, C and decoy D, the first reversal gives C B A D, the second D A B C and
    // the third D C B A.
    std::reverse(tracks.begin(), tracks.end() - 1);
    std::reverse(tracks.begin(), tracks.end());
    std::reverse(tracks.begin() + 1, tracks.end());

    // From tick 4 on, half the start is at least 2 and a quarter at least 1, so the playhead
    // position checkGroup uses lies inside the loop and away from zero. A start of 7,680 gives a
    // loop of 0 to 3,840 and a playhead at 1,920.
    requireCheck(first.startTick >= 4, "The take fixture has no earlier playback-loop range.");
    fixture.loopEnd = static_cast<std::int64_t>(first.startTick / 2);
    song.loopRange = TimelineLoopRange{0, fixture.loopEnd};
    requireCheck(ws.session().commit(song, ws.session().beginEdit(), ""),
                 "Could not prepare reordered recording destinations.");

    selectDecoy(ws, fixture);
    if (ws.isPatternPlayback() && ws.transportControls.songSource != nullptr
        && ws.transportControls.songSource->onClick)
        ws.transportControls.songSource->onClick();
    if (!ws.isLoopOn())
        ws.toggleTimelineLoop();
    // The button is set without notification, as a callback here could toggle the loop a second
    // time.
    if (ws.transportControls.loop != nullptr)
        ws.transportControls.loop->setToggleState(true, juce::dontSendNotification);
    ws.arrangementEngine().load(ws.currentSong(), false, 8000.0);
    ws.syncLoopToEngine();
    return fixture;
}

// The bound is inclusive. Callers pass the length of one sample in seconds, about 0.00002 at
// 48,000 Hz, because positions may be rounded to whole samples.
bool within(double a, double b, double sample)
{
    return std::abs(a - b) <= sample;
}

void hideEditor(Workspace& ws)
{
    if (desktop::RecordingWindow* window = ws.recordingTakeEditorWindow())
        window->setVisible(false);
}

// Runs audition, stop, close, Escape, cancel, whole take and phrase in that order. Everything up
// to the cancel must leave the document as it was on entry; the last two each add one undo step
// and stay applied, so the next group starts from them.
void checkGroup(Workspace& ws, const Fixture& fixture, const RecordingGroup& group)
{
    const Song reference = ws.currentSong();
    const RecordingSessionStatePointer referenceState = ws.session().currentRecording();
    const std::size_t undoDepth = ws.session().undoCount();
    const std::size_t redoDepth = ws.session().redoCount();
    // The caller has made sure there are exactly two passes, so front and back are different
    // takes.
    const std::string firstPass = group.passes.front().id;
    const std::string lastPass = group.passes.back().id;
    ArrangementEngine& engine = ws.arrangementEngine();
    const double sample = 1.0 / engine.sampleRate();
    // Covers song, recording state and both undo depths, so an edit that was published and then
    // undone also shows, through the redo count.
    const auto documentUnchanged = [&] {
        return ws.currentSong() == reference && ws.session().currentRecording() == referenceState
            && ws.session().undoCount() == undoDepth && ws.session().redoCount() == redoDepth;
    };

    selectDecoy(ws, fixture);
    engine.pause();
    ws.syncLoopToEngine();
    // Halfway into the loop, which differs from both the loop start and the group start. A
    // restored playhead can therefore be told from one that was reset or left in the preview.
    const double prior = reference.secondsAtTick(fixture.loopEnd / 2);
    engine.seek(prior);
    const double groupStart = reference.secondsAtTick(static_cast<std::int64_t>(group.startTick));

    // The fault opens the song without its recording state and lets the editor window go,
    // so the opening builds a new one, which it refuses.
    if (selfCheckFault("takes.editor-without-takes")) {
        ws.discardRecordingTakeEditor();
        ws.session().open(ws.currentSong(), std::nullopt, false, nullptr, nullptr);
    }
    // The opening itself, not the timeline's guarded action: its refusal ends the check.
    ws.openRecordingTakeEditor(group.id);
    RecordingTakeEditorPanel* panel = ws.shownTakeEditorPanel();
    requireCheck(panel != nullptr, "The exact take editor was not created.");
    juce::Button& reload = requireTakeActionButton(*panel, "Reload project choices");
    if (reload.onClick)
        reload.onClick();
    panel->openGroup(group.id);
    // Item 2 is the second pass, the one expected below as lastPass. The synchronous notification
    // lets the panel take the choice in before the audition button is clicked.
    requireTakeActionBox(*panel, "Pass for selected phrase, or explicit silence")
        .setSelectedId(2, juce::sendNotificationSync);

    juce::Button& audition = requireTakeActionButton(*panel, "Audition selected original take");
    clickTakeActionButton(audition);
    waitForJob(ws, "Native take audition did not complete.");
    // Refreshed by hand, so that the text and toggle state read below reflect the finished job.
    panel->updateAuditionButton();
    juce::AccessibilityHandler* handler = audition.getAccessibilityHandler();
    requireCheck(handler != nullptr, "Native take audition has no accessibility handler.");
    const auto access = handler->getCurrentState();
    requireCheck(ws.isPreviewingTake(group.id, lastPass) && audition.getButtonText() == "Stop Preview"
                     && audition.getToggleState() && access.isCheckable() && access.isChecked(),
                 "Native audition did not expose the selected take and checked Stop Preview state.");
    // The group starts beyond the loop end, so reaching its start shows that the preview set the
    // project loop aside.
    requireCheck(within(engine.positionSeconds(), groupStart, sample),
                 "Take preview was clamped into the previous project loop.");
    requireCheck(documentUnchanged(), "Audition changed the musical document, retained sources or Undo/Redo.");
    const std::shared_ptr<const Song> preview = ws.takeOperations->previewedSong();
    // The decoy must match in full, clips included. The tracks in the loop below are compared by
    // setup alone, since the destinations may carry the auditioned take.
    const Track* previewDecoy = preview != nullptr ? preview->findTrack(fixture.decoyId) : nullptr;
    requireCheck(previewDecoy != nullptr && *previewDecoy == requireTrackById(reference, fixture.decoyId),
                 "Audition placed a recorded take onto the first or selected instrument.");
    for (const Track& track : reference.tracks)
        requireCheck(sameSetup(requireTrackById(*preview, track.id), track),
                     "Take preview changed an original instrument, effect or route.");

    // The same button now stops the preview. A second audition started by mistake would show as an
    // active preview or a playhead away from prior.
    clickTakeActionButton(audition);
    waitForJob(ws, "Stopping native take preview did not complete.");
    panel->updateAuditionButton();
    requireCheck(!ws.isTakePreviewActive() && !ws.isJobRunning() && !audition.getToggleState()
                     && within(engine.positionSeconds(), prior, sample),
                 "Stop Preview started another audition or failed to restore the previous position.");
    // With the loop back in force, a seek beyond its end lands on the loop start. Position 0
    // therefore proves the loop was restored, where groupStart would mean it is still off.
    engine.seek(groupStart);
    requireCheck(within(engine.positionSeconds(), 0.0, sample),
                 "Stopping preview did not restore the original project loop.");
    engine.seek(prior);
    requireCheck(documentUnchanged(), "Stopping preview wrote its temporary schedule into the project.");

    // No messages are dispatched between this click and the close, so the window closes on a
    // preview still being prepared. The wait that follows gives a late start the chance to show
    // itself.
    clickTakeActionButton(audition);
    requireCheck(ws.isJobRunning(), "The closing-preview fixture did not start preparation.");
    ws.recordingTakeEditorWindow()->closeButtonPressed();
    waitForJob(ws, "Closing the exact editor did not retire pending take preview.");
    desktop::RecordingWindow* window = ws.recordingTakeEditorWindow();
    requireCheck(!ws.isTakePreviewActive() && (window == nullptr || !window->isVisible())
                     && ws.currentSong() == reference && ws.session().currentRecording() == referenceState
                     && ws.session().undoCount() == undoDepth,
                 "Closing the exact editor allowed its pending audition to start later.");

    // The editor is closed by now, so the preview is started through the operations, and Escape
    // goes to the workspace instead of the panel.
    togglePreview(ws, group.id, lastPass);
    waitForJob(ws, "Escape-preview fixture did not prepare.");
    requireCheck(ws.isTakePreviewActive(), "Escape-preview fixture has no active preview.");
    const double saved = ws.takeOperations->previewPriorPlayhead();
    ws.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    requireCheck(!ws.isTakePreviewActive() && within(engine.positionSeconds(), saved, sample)
                     && ws.currentSong() == reference && ws.session().undoCount() == undoDepth,
                 "Escape failed to stop take preview and restore its prior position without editing music.");

    useTake(ws, group.id, lastPass, 0, 0, true);
    // Cancelled before waitForJob dispatches any message. The same call is then repeated without
    // the cancel, which shows that the first attempt left nothing behind to block it.
    ws.requestCancel();
    waitForJob(ws, "Cancelled whole-take preparation did not retire.");
    requireCheck(ws.currentSong() == reference && ws.session().currentRecording() == referenceState
                     && ws.session().undoCount() == undoDepth,
                 "Cancelling a whole-take operation published audio/MIDI or lost originals.");

    useTake(ws, group.id, lastPass, 0, 0, true);
    // The fault asks again while the first choice prepares, which the operation refuses.
    if (selfCheckFault("takes.use-while-preparing"))
        useTake(ws, group.id, lastPass, 0, 0, true);
    waitForJob(ws, "Whole-take action did not publish.");
    const Song whole = ws.currentSong();
    const RecordingSessionStatePointer wholeState = ws.session().currentRecording();
    // One undo step must carry both the music and the recording choices, and the originals must
    // survive so that another pass can still be chosen.
    requireCheck(!(whole == reference) && ws.session().undoCount() == undoDepth + 1 && validState(wholeState)
                     && sameOriginals(wholeState, referenceState),
                 "Use Take failed to publish one paired edit or discarded original sources.");

    const auto isDestination = [&](const std::string& id) {
        return std::find(group.destinationTrackIds.begin(), group.destinationTrackIds.end(), id)
            != group.destinationTrackIds.end();
    };
    const Track* selected = ws.selectedTrack();
    const std::string clipId = ws.selection().primaryClipId;
    // The decoy was selected when the take was used, so a destination track being selected now
    // shows that the action moved the focus itself.
    requireCheck(requireTrackById(whole, fixture.decoyId) == requireTrackById(reference, fixture.decoyId)
                     && selected != nullptr && isDestination(selected->id) && !clipId.empty(),
                 "Use Take targeted the decoy or kept Piano focused on an older instrument/clip.");
    if (group.kind == RecordingGroupKind::midi) {
        // The selected clip is looked up in the published song, and its pattern must be the one
        // the workspace shows; the decoy's older pattern would fail here.
        const MidiClip* clip = whole.findMidiClip(MidiClipRef{selected->id, clipId});
        const MidiPattern* pattern = ws.currentPattern();
        requireCheck(clip != nullptr && pattern != nullptr && clip->patternId == pattern->id,
                     "Use Take left Piano on its older pattern after selecting the applied MIDI clip.");
    }
    for (const Track& track : reference.tracks)
        if (!isDestination(track.id))
            requireCheck(requireTrackById(whole, track.id) == track,
                         "Use Take changed an unrelated track after reordering.");
    // The order inside this condition matters: undo, compare, redo, compare. It ends with the
    // whole take applied again, which the phrase step below builds on.
    requireCheck(ws.session().undo() && ws.currentSong() == reference
                     && ws.session().currentRecording() == referenceState && ws.session().redo()
                     && ws.currentSong() == whole && ws.session().currentRecording() == wholeState,
                 "Whole-take Undo/Redo separated musical content from its retained choices.");

    const std::size_t beforePhrase = ws.session().undoCount();
    // Puts the first pass over the first half of a comp that so far uses the last pass. With a
    // length of 48,000 the range is 0 to 24,000, and the rest has to stay with the last pass.
    useTake(ws, group.id, firstPass, 0, group.length / 2, false);
    waitForJob(ws, "Direct take phrase did not publish.");
    const Song phrase = ws.currentSong();
    const RecordingSessionStatePointer phraseState = ws.session().currentRecording();
    requireCheck(!(phrase == whole) && ws.session().undoCount() == beforePhrase + 1 && validState(phraseState),
                 "Direct phrase selection did not create a single paired edit.");
    bool first = false, last = false;
    // Follows the group's active comp to its segments, so a comp that was stored but not made
    // active does not count. A segment without a pass matches neither id.
    for (const RecordingGroup& g : phraseState->state->groups)
        if (g.id == group.id && g.activeCompId)
            for (const RecordingComp& comp : phraseState->state->comps)
                if (comp.id == *g.activeCompId)
                    for (const RecordingCompSegment& segment : comp.segments) {
                        first = first || segment.passId == firstPass;
                        last = last || segment.passId == lastPass;
                    }
    requireCheck(first && last, "Direct phrase selection did not retain both chosen source passes.");
    requireCheck(ws.session().undo() && ws.currentSong() == whole && ws.session().currentRecording() == wholeState
                     && ws.session().redo() && ws.currentSong() == phrase
                     && ws.session().currentRecording() == phraseState,
                 "Phrase Undo/Redo lost its recording companions or audible content.");
    // Hides the window but leaves the phrase edit applied, so the next group is checked on an
    // already edited project.
    hideEditor(ws);
}

// Commits an edit while the preview is being prepared, so the job comes back to a song it was not
// made from. The undo depth may grow by one, for that edit alone, and the new title has to
// survive.
void checkStaleSource(Workspace& ws, const RecordingGroup& group)
{
    const RecordingSessionStatePointer retained = ws.retainedRecordingState();
    const std::size_t undoDepth = ws.session().undoCount();
    togglePreview(ws, group.id, group.passes.front().id);
    Song edited = ws.currentSong();
    edited.title = "Intervening producer edit";
    requireCheck(ws.session().commit(edited, ws.session().beginEdit(), ""),
                 "Could not inject a real stale-source edit.");
    waitForJob(ws, "Stale take preview preparation did not retire.");
    requireCheck(!ws.isTakePreviewActive() && ws.currentSong() == edited && ws.session().undoCount() == undoDepth + 1
                     && sameOriginals(ws.session().currentRecording(), retained),
                 "A stale take action published its temporary schedule or replaced newer project edits.");
}

} // namespace

void runTakeActionChecks(Workspace& ws, std::ostream& out)
{
    requireCheck(ws.isIsolated() && !ws.isJobRunning() && ws.trackRecording == nullptr,
                 "Take action checks require a completed synthetic recording.");
    const RecordingSessionStatePointer retained = ws.retainedRecordingState();
    requireCheck(validState(retained) && retained->state->groups.size() == 2,
                 "Take action checks need the linked audio and MIDI loop groups.");
    // A copy, so the ids, start ticks and lengths stay those of the original recording while the
    // checks publish new states.
    const std::vector<RecordingGroup> groups = retained->state->groups;
    // Nonzero starts leave room for the earlier loop, two passes give the phrase check distinct
    // sources, and a length above 3 keeps half of it above zero.
    for (const RecordingGroup& group : groups)
        requireCheck(group.startTick != 0 && group.passes.size() == 2 && group.length > 3,
                     "The take action fixture lacks nonzero placement or distinct loop passes.");

    const Fixture fixture = prepareFixture(ws, groups.front());
    for (const RecordingGroup& group : groups)
        checkGroup(ws, fixture, group);
    checkStaleSource(ws, groups.front());
    out << "Take action checks passed: actual Audition/Stop Preview clicks, prior loop/position, original destinations "
           "after reordering, private preview, cancellation/stale rejection, whole/phrase selection and paired "
           "Undo/Redo."
        << std::endl;
    // Runs after the success line is written, so that line speaks for the checks above and a
    // failure here still throws.
    runLegacyTakeChecks(ws, out);
}

} // namespace velmora::selfchecks
