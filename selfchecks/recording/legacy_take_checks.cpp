/*
 * Takes recorded groups whose destination tracks were removed and put back through the real take
 * editor. For each group, checkGroup commits a song without the destinations, commits the old song
 * again, opens the editor by group ID, presses Apply and pumps the message loop until the job
 * ends. Song, recording state pointer and Undo/Redo depths are captured between these steps and
 * compared later, so the place of each capture matters. The groups share one workspace: the second
 * starts from what the first one applied.
 */
#include "selfchecks/recording/legacy_take_checks.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/takes/windows/take_editor_panel.h"
#include "desktop/takes/take_operations.h"
#include "patterns/parts.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/test_mouse_event.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::RecordingTakeEditorPanel;
using desktop::Workspace;

// A session state can exist without project takes in it, holding retained groups alone, so the
// optional is tested as well as the pointer before `state` is dereferenced.
bool validState(const RecordingSessionStatePointer& session)
{
    return session != nullptr && session->state.has_value();
}

// Looks at the retained side only, so a group that is part of the project's own recording state
// does not count as detached. A null session gives false.
bool detachedHolds(const RecordingSessionStatePointer& session, const std::string& groupId)
{
    if (session == nullptr)
        return false;
    // Each retained entry carries a recording state with its own group list, hence the nested
    // search; an empty list gives false.
    return std::any_of(session->retainedGroups.begin(), session->retainedGroups.end(), [&](const auto& retained) {
        return std::any_of(retained.state.groups.begin(), retained.state.groups.end(),
                           [&](const RecordingGroup& g) { return g.id == groupId; });
    });
}

template <typename Map>
bool sameEntries(const Map& a, const Map& b)
{
    // The sizes go first because this form of std::equal reads `b` for as long as `a` lasts and
    // would run past the end of a shorter one. Entries are paired by position, so both maps must
    // iterate in the same order.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second == y.second;
           });
}

// Covers instrument, sampler, effects, sends and output. Clips are left out on purpose, since
// applying a comp may change what a destination track plays.
bool sameSetup(const Track& a, const Track& b)
{
    return a.instrument == b.instrument && a.sampler == b.sampler && a.effects == b.effects && a.sends == b.sends
        && a.outputId == b.outputId;
}

// Goes through the mouse handlers and not onClick, so the button's own press and release logic has
// to produce the click.
void pressAndRelease(juce::Button& button)
{
    // Local bounds, because the handlers expect positions relative to the button: one of 80 by 24
    // is pressed at (40, 12).
    const auto bounds = button.getLocalBounds();
    const TestMouseEvent event = makeTestMouseEvent({static_cast<float>(bounds.getX() + bounds.getWidth() / 2),
                                                     static_cast<float>(bounds.getY() + bounds.getHeight() / 2)},
                                                    button, juce::Time::getCurrentTime());
    juce::Component& target = button; // the button's handlers are protected; a component's are not
    target.mouseDown(event.down());
    target.mouseUp(event.up());
}

// Takes one group through removal, restoration, Apply, Undo and Redo, and leaves its comp applied.
// `original` is the state from before the first group, so the group count and the source maps are
// measured against the start of the run, not against the previous group.
void checkGroup(Workspace& ws, const RecordingGroup& group, const RecordingSessionStatePointer& original)
{
    // Each group opens an editor built for it.
    ws.discardRecordingTakeEditor();
    ws.takeOperations->setTakeEditorContext(std::nullopt);

    // `restored` stays untouched and is committed again below, which brings the tracks back under
    // the same IDs. Only the copy is edited.
    const Song restored = ws.currentSong();
    Song removed = restored;
    for (const std::string& id : group.destinationTrackIds) {
        // Searched afresh for every ID because a removal shifts later indexes: with destinations
        // at 1 and 2, the second sits at 1 once the first is gone.
        const auto found =
            std::find_if(removed.tracks.begin(), removed.tracks.end(), [&](const Track& t) { return t.id == id; });
        requireCheck(found != removed.tracks.end(), "The legacy fixture lost its recorded destination.");
        removePart(removed, static_cast<std::int32_t>(found - removed.tracks.begin()));
    }
    requireCheck(ws.session().commit(removed, ws.session().beginEdit(), "Remove recorded destinations"),
                 "Removing the recorded destination did not create recovery ownership.");
    const RecordingSessionStatePointer afterRemoval = ws.session().currentRecording();
    requireCheck(afterRemoval != nullptr && !afterRemoval->retainedGroups.empty(),
                 "Removed recorded tracks did not retain their original takes.");
    // A new commit and not an Undo: Undo brings the earlier recording state back with the song, as
    // the last check here requires, and the group would no longer be detached.
    requireCheck(ws.session().commit(restored, ws.session().beginEdit(), "Restore original recorded destinations"),
                 "Could not restore the original stable track IDs for the legacy fixture.");

    // Baseline for the opening and for Undo, taken after both setup commits and before the editor
    // opens. Captured any earlier, it would count the setup edits as changes made by the editor.
    const Song q = ws.currentSong();
    const RecordingSessionStatePointer s1 = ws.session().currentRecording();
    const std::size_t undoDepth = ws.session().undoCount();
    const std::size_t redoDepth = ws.session().redoCount();
    const EditContext context = ws.session().beginEdit({}, true);
    requireCheck(detachedHolds(s1, group.id),
                 "The legacy fixture did not retain a detached group after restoring its tracks.");

    // Track 0 is selected although it is no destination. A comp placed by selection instead of by
    // the group's own IDs would then land there and be caught by the comparison of unrelated
    // tracks.
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    ws.select(selection);
    const Track* selected = ws.selectedTrack();
    const auto isDestination = [&](const std::string& id) {
        return std::find(group.destinationTrackIds.begin(), group.destinationTrackIds.end(), id)
            != group.destinationTrackIds.end();
    };
    requireCheck(selected != nullptr && !isDestination(selected->id),
                 "The legacy fixture must keep an unrelated first instrument selected.");

    // The fault opens the song without its recording state, which the opening refuses.
    if (selfCheckFault("legacy.project-without-takes"))
        ws.session().open(ws.currentSong(), std::nullopt, false, nullptr, nullptr);
    // The opening itself, not the timeline's guarded action: its refusal ends the check.
    ws.openRecordingTakeEditor(group.id);
    RecordingTakeEditorPanel* panel = ws.shownTakeEditorPanel();
    requireCheck(panel != nullptr && !panel->isBusy(),
                 "The exact editor did not display eligible detached take choices.");
    // Opening has to be free of side effects. The recording state is compared as a pointer, so
    // publishing even an equal copy would fail here.
    requireCheck(ws.session().isCurrent(context) && ws.currentSong() == q && ws.session().currentRecording() == s1
                     && ws.session().undoCount() == undoDepth && ws.session().redoCount() == redoDepth,
                 "Opening the exact editor published normalized take metadata or added Undo before Apply.");
    // The cast of a null result is null as well, so the next check covers both a missing control
    // and one that is not a button.
    auto* apply = dynamic_cast<juce::Button*>(findComponentNamed(*panel, "Apply comp to project"));
    requireCheck(apply != nullptr, "The exact editor has no Apply control.");
    requireCheck(apply->isEnabled(), "An eligible retained take cannot be applied in the exact editor.");
    pressAndRelease(*apply);
    // Tested before any message is dispatched: the click itself must have started the job by the
    // time it returns.
    requireCheck(ws.isJobRunning() && panel->isBusy(), "The exact editor did not start ordinary comp preparation.");
    // This is the message thread, so it keeps dispatching in slices of 2 ms; simply sleeping would
    // hold up whatever the job delivers here. On a timeout the loop just ends and the next check
    // fails because the job is still running.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (ws.isJobRunning() && std::chrono::steady_clock::now() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    requireCheck(!ws.isJobRunning() && !panel->isBusy(), "Detached exact-editor comp preparation did not retire.");

    const Song a = ws.currentSong();
    const RecordingSessionStatePointer s2 = ws.session().currentRecording();
    // Exactly one step is added: a depth of 4 must become 5. No retained group may be left and the
    // group count must equal the original's, so the group has moved back into the project state,
    // neither lost nor doubled. validState comes before the parts that dereference `s2->state`.
    requireCheck(ws.session().undoCount() == undoDepth + 1 && validState(s2) && s2->retainedGroups.empty()
                     && s2->state->groups.size() == original->state->groups.size(),
                 "Exact Apply failed to publish the normalized take group in one paired edit.");
    const auto normalised = std::find_if(s2->state->groups.begin(), s2->state->groups.end(),
                                         [&](const RecordingGroup& g) { return g.id == group.id; });
    requireCheck(normalised != s2->state->groups.end() && !normalised->passes.empty()
                     && normalised->destinationTrackIds == group.destinationTrackIds,
                 "Exact Apply changed a retained take's original destination IDs.");
    // Both resource pointers are tested first, since the map comparisons dereference them.
    requireCheck(s2->resources != nullptr && original->resources != nullptr
                     && sameEntries(s2->resources->audioOriginals, original->resources->audioOriginals)
                     && sameEntries(s2->resources->midiOriginals, original->resources->midiOriginals),
                 "Exact Apply replaced the immutable audio or MIDI originals during normalization.");
    // Has to run before the two loops below: it proves that every track present after Apply was
    // also there before, and they dereference findTrack's result without a test.
    for (const Track& track : a.tracks)
        requireCheck(q.findTrack(track.id) != nullptr, "Legacy take edit lost an original destination.");
    // Tracks outside the group must be equal in full, clips included.
    for (const Track& track : a.tracks)
        if (!isDestination(track.id))
            requireCheck(*q.findTrack(track.id) == track,
                         "Exact Apply placed a retained take on the selected or another unrelated instrument.");
    // Destinations are included here, so only the setup is compared; their clips may differ.
    for (const Track& track : a.tracks)
        requireCheck(sameSetup(*q.findTrack(track.id), track),
                     "Exact Apply changed a recorded instrument, effect or route.");
    // The order inside this condition is the test: undo() and redo() act as the chain is
    // evaluated, and each is followed by a look at song and recording state together. Ending on
    // redo leaves the comp in place.
    requireCheck(ws.session().undo() && ws.currentSong() == q && ws.session().currentRecording() == s1
                     && ws.session().redo() && ws.currentSong() == a && ws.session().currentRecording() == s2,
                 "Detached exact-editor Apply separated musical Undo/Redo from retained source ownership.");
}

} // namespace

// Works on the workspace it is given and does not roll back: the applied comps and their Undo
// steps remain afterwards.
void runLegacyTakeChecks(Workspace& ws, std::ostream& out)
{
    requireCheck(ws.isIsolated() && !ws.isJobRunning() && ws.trackRecording == nullptr,
                 "Legacy take checks need an idle synthetic workspace.");
    ws.stopTakePreview();
    ws.arrangementEngine().pause();
    const RecordingSessionStatePointer original = ws.session().currentRecording();
    // The count of two is fixed here because every Apply is later compared with it.
    requireCheck(validState(original) && original->state->groups.size() == 2,
                 "Legacy take checks need the completed audio and MIDI loop groups.");
    // Copied out, because the checks publish new recording states while the loop runs.
    const std::vector<RecordingGroup> groups = original->state->groups;
    for (const RecordingGroup& group : groups)
        checkGroup(ws, group, original);
    // The window is only hidden, and there may be none.
    if (desktop::RecordingWindow* window = ws.recordingTakeEditorWindow())
        window->setVisible(false);
    out << "Legacy take editor checks passed: private normalization, original audio/MIDI destinations, actual Apply, "
           "retained sources and paired Undo/Redo."
        << std::endl;
}

} // namespace velmora::selfchecks
