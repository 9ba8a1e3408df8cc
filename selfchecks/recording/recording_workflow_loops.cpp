// The recording workflow's punch and loop phases: a punch window ends the capture by
// itself while playback goes on; every audio and MIDI destination keeps exactly the
// punch range of every pass, a held note cut at both boundaries; the recording is one
// Undo step; in loop mode an earlier pass applied as a comp can be cancelled without a
// trace and is one Undo step for each group.

#include "selfchecks/recording/recording_workflow_support.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/takes/comps/comp_draft_editing.h"
#include "desktop/takes/take_operations.h"
#include "selfchecks/recording/comp_close_reopen_check.h"
#include "selfchecks/recording/take_action_checks.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

constexpr std::int64_t loopEndTick = 96; // 400 frames at 120 BPM and 8,000 Hz
constexpr std::int64_t punchInTick = 24;
constexpr std::int64_t punchOutTick = 72; // exclusive: 200 frames
constexpr std::int64_t punchFrames = 200;
constexpr int loopFrames = 400;

// Null means either that the group has no active comp or that its id names none in this state. The
// pointer leads into state.comps, so it is good while that state lives unchanged.
const RecordingComp* activeComp(const RecordingState& state, const RecordingGroup& group)
{
    if (!group.activeCompId)
        return nullptr;
    for (const RecordingComp& comp : state.comps)
        if (comp.id == *group.activeCompId)
            return &comp;
    return nullptr;
}

// Returns a pointer into state.groups, or null for an unknown id; the caller has to keep the state
// alive while using it.
const RecordingGroup* groupWithId(const RecordingState& state, const std::string& id)
{
    for (const RecordingGroup& group : state.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// A difference in any one of the five fields is enough, the id included.
bool differentComp(const RecordingComp& a, const RecordingComp& b)
{
    return a.id != b.id || a.groupId != b.groupId || a.name != b.name || a.segments != b.segments
        || a.transitions != b.transitions;
}

// The same identities, each mapped to the very same shared object.
template <typename Map>
bool sameEntries(const Map& a, const Map& b)
{
    if (a.size() != b.size())
        return false;
    // Entries are paired in iteration order. Values are compared as the maps hold them, so an
    // original loaded again with equal contents would count as different.
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const auto& x, const auto& y) { return x.first == y.first && x.second == y.second; });
}

// Two states without resources count as equal, and one without against one with as different;
// neither case goes on to read the maps. Audio originals and MIDI packages are both compared, so a
// comp that drops either kind is noticed.
bool sameOriginals(const RecordingSessionState& a, const RecordingSessionState& b)
{
    if (a.resources == nullptr || b.resources == nullptr)
        return a.resources == b.resources;
    return sameEntries(a.resources->audioOriginals, b.resources->audioOriginals)
        && sameEntries(a.resources->midiPackages, b.resources->midiPackages);
}

void waitUntilNotBusy(Workspace& ws, const std::string& failure)
{
    waitForRecordingCondition(
        ws, [&] { return workspaceNotBusy(ws); }, failure);
}

// Applies the group's first pass over the whole group as a comp: once cancelled at
// once, then for real, with Undo and Redo.
void applyEarlierPass(Workspace& ws, const std::string& groupId)
{
    // These two are the reference for both the cancelled and the undone comp. prior also keeps the
    // old state alive, so group and comp, which point into it, stay valid after the session has
    // moved on to a newer one.
    const Song before = ws.currentSong();
    const RecordingSessionStatePointer prior = ws.session().currentRecording();
    const RecordingGroup* group = prior && prior->state ? groupWithId(*prior->state, groupId) : nullptr;
    const RecordingComp* comp = group != nullptr ? activeComp(*prior->state, *group) : nullptr;
    requireRecordingWorkflow(comp != nullptr && !group->passes.empty(),
                             "Punch/loop publication changed capture bounds or omitted an audible comp.");

    // Covers the group from 0 to its full length with its first pass. The active comp must not
    // already be that choice, or applying the draft would change nothing and the checks on the
    // music would have nothing to show.
    const RecordingComp draft = assignCompPhrase(*prior->state, *comp, 0, group->length, group->passes.front().id,
                                                 [] { return juce::Uuid().toDashedString().toStdString(); });
    requireRecordingWorkflow(differentComp(draft, *comp),
                             "The loop fixture did not offer a different earlier pass for comping.");
    ws.takeOperations->setTakeEditorContext(ws.session().beginEdit({}, true));

    const bool audio = group->kind == RecordingGroupKind::audio;
    // For the audio group the cancel follows the apply at once, with no turn of the message loop
    // between them. Music and companion must then be what they were, the companion as the same
    // object.
    if (audio) {
        ws.applyRecordingComp(draft);
        ws.requestCancel();
        waitUntilNotBusy(ws, "Cancelled comp preparation did not finish.");
        requireRecordingWorkflow(ws.currentSong() == before && ws.session().currentRecording() == prior,
                                 "Cancelling a comp changed music or its retained takes.");
        // The same draft is applied again below and its Undo is compared with before and prior, so
        // this check has to leave the workspace at that point.
        compCloseReopenCheck(ws, draft);
    }

    ws.applyRecordingComp(draft);
    waitUntilNotBusy(ws, "The comp worker did not finish.");

    const Song applied = ws.currentSong();
    const RecordingSessionStatePointer after = ws.session().currentRecording();
    // The song must change while the originals stay the same objects: a comp selects among the
    // retained takes and must not replace them.
    requireRecordingWorkflow(!(applied == before) && after != nullptr && sameOriginals(*after, *prior),
                             "Applying the earlier comp failed to change music or discarded original sources.");
    // Looks the comp up by the draft's id in the new state, since the old pointers still show the
    // state before the commit.
    const auto kept = std::find_if(after->state->comps.begin(), after->state->comps.end(),
                                   [&](const RecordingComp& c) { return c.id == draft.id; });
    requireRecordingWorkflow(kept != after->state->comps.end() && kept->segments == draft.segments,
                             "The comp commit did not retain the selected draft phrases.");
    // Undo has to move song and companion back in one step. Redo then leaves the comp applied, so
    // the step goes on counting towards the three edits expected by runPunchLoopCheck.
    requireRecordingWorkflow(ws.session().undo() && ws.currentSong() == before
                                 && ws.session().currentRecording() == prior,
                             "Comp Undo did not restore the prior music and choices together.");
    requireRecordingWorkflow(ws.session().redo() && ws.currentSong() == applied
                                 && ws.session().currentRecording() == after,
                             "Comp Redo lost the edited music or original take choices.");
}

} // namespace

// Records through a punch window from tick 24 to 72, either once or over two loop passes, and
// checks bounds, held notes and Undo. In loop mode it goes on to apply the earlier pass of each
// group as a comp and hands the result to the take action checks.
void runPunchLoopCheck(RecordingWorkflowRun& run, bool loop)
{
    run.logPhase(loop ? "two linked loop passes with punch" : "single punch");
    const std::uint32_t passes = loop ? 2 : 1;

    Song song = run.fixture;
    // Both modes get the loop range; what separates them is the loop switch set below. The Undo
    // check therefore compares with this song and not with run.fixture.
    song.loopRange = TimelineLoopRange{0, loopEndTick};
    const std::unique_ptr<Workspace> owned = makeFreshRecordingWorkspace(song, 0);
    Workspace& ws = *owned;
    installSyntheticRecordingInterface(ws, run.interface);
    assignRecordingInputs(ws, {}, true);

    // The reset comes before the punch fields and the pass limit are set, so that it cannot undo
    // them.
    ws.recordingSettings.resetForSong(song, ws.session().identity());
    // The toggle flips whatever state it finds, so it runs only when the switch differs from the
    // wanted mode. The button is then set without a notification, which would otherwise reach its
    // listeners as another change.
    if (loop != ws.isLoopOn())
        ws.toggleTimelineLoop();
    if (juce::Button* button = ws.transportControls.loop)
        button->setToggleState(loop, juce::dontSendNotification);
    ws.recordingSettings.punch = true;
    ws.recordingSettings.punchIn = punchInTick;
    ws.recordingSettings.punchOut = punchOutTick;
    // The fault lets the take run one pass longer than the check feeds.
    ws.recordingSettings.passLimit = selfCheckFault("workflow.pass-limit-plus-one") ? passes + 1 : 2;
    chooseCountIn(ws, countInOffId);

    RecordingCheckBuffers buffers;
    double clock = recordingCheckClockStart(0.001);
    RecordingCheckPumps pumps(ws, buffers, clock);

    ws.beginTrackRecording();
    waitForRecordingCondition(
        ws, [&] { return takeIsCapturing(ws); }, "Punch/loop preparation did not reach capture.");
    const std::shared_ptr<desktop::TrackRecording> take = ws.trackRecording;

    ws.live().noteOn(65, 105); // held across the punch-in
    // 400 frames are one whole loop: the window opens at frame 100 and closes at 300, and the last
    // 100 frames run on after it.
    pumps.pumpSyntheticInput(loopFrames);
    if (loop) {
        // The second pass gets its own levels and its own pitch, so that choosing the first pass
        // later has something to change. Note 67 starts before the second punch-in and is held
        // across that window as 65 was across the first.
        buffers.fill(0.5f, -0.625f);
        ws.live().noteOff(65);
        ws.live().noteOn(67, 95);
        pumps.pumpSyntheticInput(loopFrames);
    }
    requireRecordingWorkflow(ws.arrangementEngine().midiRecordingStatus().ended && ws.arrangementEngine().isPlaying(),
                             "Punch-out or the loop pass limit failed to finish capture independently of playback.");
    waitForRecordingCondition(
        ws, [&] { return recordingIsIdle(ws); }, "Punch/loop recording did not publish its paired edit.");

    const Song recorded = ws.currentSong();
    const RecordingSessionStatePointer session = ws.session().currentRecording();
    // The mono and stereo tracks give two audio passes for each time round and the keyboard one
    // MIDI take: two and one in single mode, four and two in loop mode.
    requireRecordingWorkflow(session != nullptr && recordingGroupCount(*session) == 2
                                 && take->audioPasses.size() == 2 * passes && take->midiTakes.size() == passes,
                             "Punch/loop recording lost a complete linked pass.");
    for (const RecordingGroup& group : session->state->groups)
        requireRecordingWorkflow(group.startTick == static_cast<std::uint64_t>(punchInTick)
                                     && group.passes.size() == passes && activeComp(*session->state, group) != nullptr,
                                 "Punch/loop publication changed capture bounds or omitted an audible comp.");
    // The window of 48 ticks is half of the 96-tick loop, so a complete pass has half of its 400
    // frames. A longer pass would contain lead-in or the gap after punch-out.
    for (const RecordedAudioPass& pass : take->audioPasses)
        requireRecordingWorkflow(pass.startTick == punchInTick && pass.endTick == punchOutTick
                                     && pass.length == punchFrames && pass.complete,
                                 "An audio take included lead-in, a punch gap, or an incomplete pass.");
    // The key goes down before the window and is still held when it closes, so the note must be
    // cut on both sides to 72 - 24 = 48 ticks.
    for (const MidiTakePass& pass : take->midiTakes)
        requireRecordingWorkflow(pass.startTick == punchInTick && pass.endTick == punchOutTick && pass.complete
                                     && pass.recorded.notes.size() == 1
                                     && pass.recorded.notes[0].lengthTicks == punchOutTick - punchInTick,
                                 "A MIDI take lost its held note at a punch or loop boundary.");

    requireRecordingWorkflow(ws.session().undoCount() == 1 && ws.session().undo() && ws.currentSong() == song
                                 && ws.session().currentRecording() == nullptr,
                             "The bounded recording was not one paired Undo edit.");
    requireRecordingWorkflow(ws.session().redo() && ws.currentSong() == recorded
                                 && ws.session().currentRecording() == session,
                             "Redo lost a bounded take's original sources.");
    // A single punch has one pass and so no earlier one to choose; the comp checks below need the
    // second pass.
    if (!loop) {
        requireRecordingWorkflow(ws.arrangementEngine().isPlaying(),
                                 "Single punch publication interrupted backing playback.");
        return;
    }

    // The ids are copied because each applied comp makes a new session state. applyEarlierPass
    // looks the group up again by id in the current state, so the second call builds on the result
    // of the first.
    std::vector<std::string> groupIds;
    for (const RecordingGroup& group : session->state->groups)
        groupIds.push_back(group.id);
    for (const std::string& id : groupIds)
        applyEarlierPass(ws, id);
    // The recording counts one and the two groups one comp each. The cancelled audio comp must
    // have left no step, and each Undo above was matched by a Redo.
    requireRecordingWorkflow(ws.session().undoCount() == 3,
                             "One recording and two applied comps did not create exactly three paired edits.");
    runTakeActionChecks(ws, run.out);
}

} // namespace velmora::selfchecks
