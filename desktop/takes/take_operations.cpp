// Take use, take preview and comp application: checks on the message thread, the
// materialisation and the Project History copy on the job thread, the commit (or the
// preview's schedule) on the message thread once the document is still the one the
// work was prepared against.

#include "desktop/takes/take_operations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/takes/comps/comp_draft_editing.h"
#include "desktop/takes/comps/comp_session_state.h"
#include "desktop/takes/comps/midi_comp_edit.h"
#include "desktop/takes/recording/retained_recording_restore.h"
#include "desktop/takes/recording/take_publication_job.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/schedule/prepared_schedule.h"
#include "model/song.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora::desktop {

namespace {

// Thrown by both performRecordingTake() and applyRecordingComp() when commitPluginEditors()
// returns false. At that point no job has started and the document is untouched, but a running
// preview has already been stopped.
constexpr const char* pluginPending =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
    "plug-in's last saved settings, or reconnect audio and try again.";

// Returns a pointer into `state`, so it is valid only while that state lives and its group list is
// unchanged. Null means the id is unknown, and callers must handle that case.
const RecordingGroup* groupById(const RecordingState& state, const std::string& id)
{
    for (const RecordingGroup& group : state.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// Same lifetime rule as groupById(): the result points into `state` and is null for an unknown id.
const RecordingComp* compById(const RecordingState& state, const std::string& id)
{
    for (const RecordingComp& comp : state.comps)
        if (comp.id == id)
            return &comp;
    return nullptr;
}

// `changed` reports only what the comp edit itself did. Callers widen it when restoring the
// originals also produced a new session.
struct Materialized {
    std::shared_ptr<const Song> song;
    std::shared_ptr<RecordingSessionState> session;
    bool changed = false;
};

// The comp made audible on copies of the base song and the restored session.
Materialized materializeComp(const Song& base, const std::shared_ptr<const RecordingSessionState>& restored,
                             const RecordingComp& comp, RecordingGroupKind kind, const std::function<bool()>& cancelled,
                             const std::function<void(double)>& progress)
{
    // Dereferenced without a check: both callers refuse a null session, state or resources before
    // they get here.
    const RecordingSessionResources& resources = *restored->resources;
    const RecordingCapsuleSongs capsules = collectRetainedMidiCapsules(resources);
    CompEditResult edit;
    if (kind == RecordingGroupKind::audio) {
        RecordingStorageOptions options;
        options.cancelled = cancelled;
        edit = applyAudioCompEdit(base, *restored, comp, resources, capsules, AudioCompOverlapPolicy::ReplaceRange,
                                  options);
    } else {
        MidiCompOptions options;
        options.cancelled = cancelled;
        options.progress = [progress](std::uint64_t done, std::uint64_t total) {
            // MIDI work reports at most 0.8, as the schedule or the history copy still has to be
            // prepared afterwards. For example, 30 of 60 steps gives 0.4, and a total of zero
            // reports 0 instead of dividing by it. The audio branch passes no progress on.
            if (progress)
                progress(total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total) * 0.8);
        };
        edit = applyMidiCompEdit(base, *restored, comp, capsules, options);
    }
    Materialized result;
    result.changed = edit.changed;
    // The new session is built before edit.song is moved out below. It receives its own copy of
    // the base song, the one from before the edit, while the edited song travels separately in
    // `result.song`.
    result.session = makeCompSessionState(restored, std::move(edit.recordingState), edit.displacedGroupIds,
                                          std::make_shared<const Song>(base));
    result.song = std::make_shared<const Song>(std::move(edit.song));
    return result;
}

} // namespace

std::map<std::string, std::string> trackNameChoices(const Song& song)
{
    std::map<std::string, std::string> names;
    // emplace() keeps the first name if an id occurs twice. The map is a copy, so it stays usable
    // after the song is replaced.
    for (const Track& track : song.tracks)
        names.emplace(track.id, track.name);
    return names;
}

// Shared by the job and its completion: the job fills it on its thread and finishTake() reads it
// once the job is over. `schedule` is set only for a preview and `publication` only for a changed
// take that is to be committed. `error` carries an exception's text from one thread to the other.
struct TakeOperations::TakeResult {
    std::shared_ptr<const Song> song;
    std::shared_ptr<RecordingSessionState> session;
    ArrangementEngine::PreparedSchedule schedule;
    std::optional<RecordingProjectPublication> publication;
    bool changed = false;
    double start = 0.0, end = 0.0;
    std::string error;
};

struct TakeOperations::CompResult {
    std::shared_ptr<const Song> song;
    std::shared_ptr<RecordingSessionState> session;
    bool changed = false;
    bool cancelled = false;
    std::string error;
    // Set as soon as the history copy is written, so finishComp() can tell the user that a copy
    // remains even when the comp is then cancelled or no longer fits the project.
    std::string candidatePath;
    std::optional<RecordingProjectPublication> publication;
};

// Walks the joins between neighbouring segments of `newComp` and adds a short linear fade to those
// that the edit created, comparing with `activeComp` to recognise older ones. MIDI comps come back
// unchanged. Transitions already present are kept, so a second run adds none at the same joins.
RecordingComp addDefaultCompCrossfades(const RecordingState& state, const RecordingComp& activeComp,
                                       const RecordingComp& newComp, const std::function<std::string()>& identities)
{
    const RecordingGroup& group = findCompGroup(state, newComp);
    if (group.kind == RecordingGroupKind::midi)
        return newComp;
    RecordingComp result = newComp;
    // A join counts as old when the active comp has the same two segments side by side, meeting at
    // the same position. A join whose segments stayed but whose position moved therefore counts as
    // new. An old join without a fade is left hard, since adding one would alter sound the user
    // did not edit.
    const auto seamExisted = [&](const RecordingCompSegment& left, const RecordingCompSegment& right) {
        for (std::size_t i = 0; i + 1 < activeComp.segments.size(); ++i)
            if (activeComp.segments[i].id == left.id && activeComp.segments[i].end == right.start
                && activeComp.segments[i + 1].id == right.id)
                return true;
        return false;
    };
    for (std::size_t i = 0; i + 1 < result.segments.size(); ++i) {
        // Copies, not references: `result` is replaced at the end of the round, which would leave
        // references into its segments dangling.
        const RecordingCompSegment left = result.segments[i];
        const RecordingCompSegment right = result.segments[i + 1];
        // A segment without a pass is silent material with no source to fade from or to.
        if (!left.passId || !right.passId)
            continue;
        // The same pass running on without a jump needs no fade. With a left segment of 0 to 1000
        // and sourceStart 500, a right segment of that pass with sourceStart 1500 continues it
        // exactly; 1600 would be a jump and goes on to the checks below.
        if (*left.passId == *right.passId && right.sourceStart == left.sourceStart + (left.end - left.start))
            continue;
        if (seamExisted(left, right))
            continue;
        if (std::any_of(result.transitions.begin(), result.transitions.end(), [&](const RecordingCompTransition& t) {
                return t.leftSegmentId == left.id && t.rightSegmentId == right.id;
            }))
            continue;
        // Five milliseconds in frames, cut to the shorter neighbour: at 48000 Hz that is 240
        // frames, but beside a segment of 100 frames the fade is 100. Below two frames there is
        // nothing to ramp, so the join stays hard.
        const auto fiveMs = static_cast<std::uint64_t>(std::llround(0.005 * group.sampleRate));
        const std::uint64_t length = std::min({fiveMs, left.end - left.start, right.end - right.start});
        if (length < 2)
            continue;
        RecordingComp faded = result;
        // The identity helper is given the current result, including the fades added in earlier
        // rounds. The fade goes onto a copy that replaces `result` only after
        // checkCompStillMatches() has returned.
        TakeEditIdentities fresh(state, result, identities);
        faded.transitions.push_back(
            {fresh.next(), left.id, right.id, right.start, length, RecordingTransitionCurve::linear});
        checkCompStillMatches(state, faded);
        result = std::move(faded);
    }
    return result;
}

// The jobs keep a raw pointer to the host, and their completions capture `this`, so both must
// outlive any job that is still running.
TakeOperations::TakeOperations(TrackRecordingHost& owner, SelectionAccess& selected, TakeOperationJoins hooks)
    : host(owner), selection(selected), joins(std::move(hooks))
{}

// Common path of using and previewing a take. It validates and takes an edit context here, builds
// the comp in `work` from that context's snapshot, and leaves the commit or the playback to
// finishTake(). The phrase bounds are ignored when `wholeTake` is set.
void TakeOperations::performRecordingTake(const std::string& groupId, const std::string& passId,
                                          std::uint64_t phraseStart, std::uint64_t phraseEnd, bool wholeTake,
                                          bool preview)
{
    if (!host.canEditNow())
        throw RecordingStateError("Finish the current edit or recording before choosing a take.");
    // A running preview is ended first, so the engine is back on the document and its prior
    // playhead before anything new is prepared. The refusal above comes earlier, and so leaves a
    // preview playing.
    stopTakePreview(true);
    if (!host.arrangement().commitPluginEditors())
        throw std::runtime_error(pluginPending);
    if (preview)
        host.prepareForRecording(); // pattern playback off, audio engine ready
    // Taken after the preview stop, the plug-in commit and the recording preparation, so that the
    // context describes the document as those steps left it. finishTake() later drops the result
    // if this context is no longer current.
    const EditContext context = host.documentSession().beginEdit({}, true);
    auto result = std::make_shared<TakeResult>();
    operationContext = context;
    operationIsPreview = preview;

    TrackRecordingHost* owner = &host;
    const TakeOperationJoins hooks = joins;
    auto work = [owner, hooks, context, groupId, passId, phraseStart, phraseEnd, wholeTake, preview, result] {
        try {
            const auto cancelled = [owner] { return owner->jobCancelRequested(); };
            // Originals are resolved against the snapshot in the context, never against the live
            // document, which the message thread may change meanwhile.
            const auto restored = restoreRetainedRecordings(context.recording, *context.base);
            if (restored == nullptr || !restored->state || restored->resources == nullptr)
                throw RecordingStateError("This recording has no available originals. Open its recovery project.");
            const RecordingState& state = *restored->state;
            const RecordingGroup* group = groupById(state, groupId);
            if (group == nullptr)
                throw RecordingStateError(
                    "Restore this take's original track before using it. It will not be moved to another instrument.");
            // A group that names no active comp falls back on its first one, which then also
            // serves as the comparison for new joins below.
            std::string activeId = group->activeCompId.value_or(group->compIds.empty() ? "" : group->compIds[0]);
            const RecordingComp* active = compById(state, activeId);
            if (active == nullptr)
                throw RecordingStateError(
                    "This linked recording has no common playable range. Its originals remain retained.");
            // The usable length may be shorter than the pass's group. It is in frames for audio
            // and in ticks for MIDI, which is why the two branches below turn it into seconds
            // differently.
            const std::uint64_t available = passAvailableLength(state, *group, passId);
            if (available == 0)
                throw RecordingStateError("This take has no playable range on every linked track.");
            RecordingComp comp = *active;
            const auto identities = [] { return newTakeEditIdentity(); };
            if (wholeTake) {
                // A take shorter than the group must not leave another take sounding after it.
                // With a group of 96000 and 72000 available, 72000 to 96000 is assigned to no pass
                // first, then 0 to 72000 to this one.
                if (available < group->length)
                    comp = assignCompPhrase(state, comp, available, group->length, std::nullopt, identities);
                comp = assignCompPhrase(state, comp, 0, available, passId, identities);
            } else {
                comp = assignCompPhrase(state, comp, phraseStart, phraseEnd, passId, identities);
            }
            // Compared with the active comp as it was before the assignments, so only joins made
            // by this choice receive a fade.
            comp = addDefaultCompCrossfades(state, *active, comp, identities);
            const Materialized made =
                materializeComp(*context.base, restored, comp, group->kind, cancelled, hooks.setProgress);
            result->changed = made.changed;
            result->session = made.session;
            result->song = made.song;
            const Song& base = *context.base;
            if (group->kind == RecordingGroupKind::audio) {
                // An exact start, stored as a fraction of seconds, is preferred over the tick
                // position, which depends on the song's tempo. For example, 441 over 100 gives
                // 4.41 seconds.
                result->start = group->absoluteStart ? static_cast<double>(group->absoluteStart->numerator)
                        / static_cast<double>(group->absoluteStart->denominator)
                                                     : base.secondsAtTick(static_cast<std::int64_t>(group->startTick));
                result->end = result->start + static_cast<double>(available) / group->sampleRate;
            } else {
                result->start = base.secondsAtTick(static_cast<std::int64_t>(group->startTick));
                result->end = base.secondsAtTick(static_cast<std::int64_t>(group->startTick + available));
            }
            // Leaves before the schedule or the history copy is made. finishTake() sees the cancel
            // request itself, so no error text is needed.
            if (cancelled())
                return;
            if (preview) {
                // A preview ends here with a schedule only: nothing is written to Project History
                // and nothing will be committed.
                result->schedule = owner->arrangement().prepareSchedule(*result->song);
                if (result->schedule.data == nullptr)
                    throw RecordingStateError(
                        "The instrument graph changed. Wait for it to finish loading, then preview again.");
                return;
            }
            // A restore that returned a different session object must be committed too, even when
            // the music is the same; otherwise the restored originals would be lost again with
            // this result.
            if (result->changed || restored != context.recording) {
                result->changed = true;
                RecordingStorageOptions options;
                options.cancelled = cancelled;
                result->publication = makeRecordingHistorySave(*result->song, *result->session,
                                                               owner->recordingFolder(), "Take edit", options);
            }
        } catch (const std::exception& failure) {
            // An exception must not leave the job's function, so its text is kept and thrown again
            // from finishTake() on the message thread.
            result->error = failure.what();
        }
    };
    auto done = [this, result, context, groupId, passId, wholeTake, preview] {
        finishTake(result, context, groupId, passId, wholeTake, preview);
    };
    try {
        host.runTakeJob(preview ? "Preparing take preview" : "Preparing selected take", std::move(work),
                        std::move(done));
    } catch (...) {
        // If the job could not be started, no completion will clear the context, and
        // watchTakeOperations() would go on asking for the cancellation of a job that does not
        // exist.
        operationContext.reset();
        throw;
    }
}

// Cancellation and a changed document are tested before the error text, because a cancelled job
// often ends with an exception and should be reported as cancelled, not as failed.
void TakeOperations::finishTake(const std::shared_ptr<TakeResult>& result, const EditContext& context,
                                const std::string& groupId, const std::string& passId, bool wholeTake, bool preview)
{
    operationContext.reset();
    DocumentSession& document = host.documentSession();
    if (host.jobCancelRequested() || !document.isCurrent(context)) {
        host.setStatusText("Take operation cancelled. The previous music and original takes are unchanged.", false);
        return;
    }
    if (!result->error.empty())
        throw RecordingStateError(result->error);
    ArrangementEngine& engine = host.arrangement();
    if (preview) {
        // The playhead is read before the preview schedule replaces the current one. The preview
        // members are set only once applySchedule() has succeeded, so a refusal leaves no
        // half-started preview behind.
        const double position = engine.positionSeconds();
        if (!engine.applySchedule(std::move(result->schedule)))
            throw RecordingStateError("Playback changed while the take preview was preparing. Try again.");
        engine.setRetrospectiveContext(nullptr);
        priorPlayhead = position;
        previewSong = result->song;
        previewSession = result->session;
        previewContext = context;
        previewGroupId = groupId;
        previewPassId = passId;
        previewStart = result->start;
        previewEnd = result->end;
        // Playback is paused while the loop and position are set, so the preview starts at its own
        // beginning and not wherever the transport happened to be.
        engine.pause();
        engine.setLoop(true, previewStart, previewEnd);
        engine.setMetronomeEnabled(false);
        engine.seek(previewStart);
        engine.play();
        host.setStatusText(
            "Previewing the take through its original track. Stop Preview returns to the prior playhead.", false);
        if (TakeEditorView* view = editor())
            view->updateAuditionButton();
        return;
    }
    if (result->changed) {
        const bool committed = host.commitRecordedTake(Song(*result->song), result->session, context,
                                                       wholeTake ? "Use recording take" : "Choose recording phrase");
        // The history copy was written by the job, but it becomes a checkpoint only if the commit
        // was accepted.
        if (committed && result->publication)
            host.registerRecordingCheckpoint(*result->publication);
    }
    // Reads the session from the document and not from `result`, so the selection follows what was
    // really committed. This also runs for an already active take, which brings its track and clip
    // into view.
    selectRecordingResult(document.currentRecording(), groupId);
    host.updateEngine();
    if (joins.refreshTakeEditor)
        joins.refreshTakeEditor();
    host.setStatusText(result->changed ? "Take applied to its original track. Alternatives retained; one Undo."
                                       : "This take is already active.",
                       false);
}

void TakeOperations::useRecordingTake(const std::string& groupId, const std::string& passId, std::uint64_t phraseStart,
                                      std::uint64_t phraseEnd, bool wholeTake)
{
    performRecordingTake(groupId, passId, phraseStart, phraseEnd, wholeTake, false);
}

// Acts as a switch: the same group and pass stops the preview, while any other take replaces it,
// since performRecordingTake() stops the running one first. The zero bounds are unused for a whole
// take.
void TakeOperations::toggleTakePreview(const std::string& groupId, const std::string& passId)
{
    if (isPreviewingTake(groupId, passId)) {
        stopTakePreview(true);
        host.refreshWorkspace();
        return;
    }
    performRecordingTake(groupId, passId, 0, 0, true, true);
}

bool TakeOperations::isPreviewingTake(const std::string& groupId, const std::string& passId) const
{
    return previewSong != nullptr && previewGroupId == groupId && previewPassId == passId;
}

void TakeOperations::stopTakePreview(bool restorePlayhead)
{
    if (previewSong == nullptr)
        return;
    DocumentSession& document = host.documentSession();
    // Only the document's identity is compared, not whether the context is current. An edited
    // document therefore still gets its own schedule back, while a preview left from another
    // document does not move this one's playhead.
    const bool ofOpenDocument = previewContext.has_value() && previewContext->identity == document.identity();
    // The preview is taken off the members before the host is called, so syncRecordingLoop()
    // already answers false while the normal loop is restored. The old values are kept aside for
    // the failure path. The resets matter, as a moved-from optional still holds a value and a
    // moved-from string has unspecified content.
    auto keptSong = std::move(previewSong);
    auto keptSession = std::move(previewSession);
    auto keptContext = std::move(previewContext);
    auto keptGroup = std::move(previewGroupId);
    auto keptPass = std::move(previewPassId);
    previewSong.reset();
    previewSession.reset();
    previewContext.reset();
    previewGroupId.clear();
    previewPassId.clear();
    previewStopFailed = false;
    ArrangementEngine& engine = host.arrangement();
    engine.pause();
    try {
        if (ofOpenDocument && engine.isLoaded()) {
            // The document's schedule comes back first, then its loop, and the playhead last, so
            // that the seek lands in the restored arrangement.
            host.updateEngine();
            if (joins.syncLoop)
                joins.syncLoop();
            if (restorePlayhead)
                engine.seek(priorPlayhead);
        }
    } catch (...) {
        // On failure the engine may still hold the preview, so the members are put back to say so.
        // The start and end were never cleared and still match. The flag keeps
        // watchTakeOperations() from retrying and failing on each call; an explicit stop clears it
        // and tries again.
        engine.pause();
        previewSong = std::move(keptSong);
        previewSession = std::move(keptSession);
        previewContext = std::move(keptContext);
        previewGroupId = std::move(keptGroup);
        previewPassId = std::move(keptPass);
        previewStopFailed = true;
        throw;
    }
    if (TakeEditorView* view = editor())
        view->updateAuditionButton();
}

// Puts the preview's loop back and returns true while a preview is active. False means the loop
// was not touched and remains the caller's to set.
bool TakeOperations::syncRecordingLoop()
{
    if (previewSong == nullptr)
        return false;
    ArrangementEngine& engine = host.arrangement();
    engine.setLoop(true, previewStart, previewEnd);
    engine.setMetronomeEnabled(false);
    return true;
}

// Ends work that the document or a new recording has overtaken. It must be called repeatedly, and
// can be: the cancel request repeats harmlessly until finishTake() clears the context. Comp jobs
// do not set operationContext, so finishComp() checks their context itself.
void TakeOperations::watchTakeOperations()
{
    DocumentSession& document = host.documentSession();
    const bool takeRunning = host.take() != nullptr;
    if (operationContext && (!document.isCurrent(*operationContext) || takeRunning))
        host.requestJobCancel();
    if (!previewStopFailed && previewContext && (!document.isCurrent(*previewContext) || takeRunning))
        stopTakePreview(true);
    if (TakeEditorView* view = editor()) {
        view->setEditingAllowed(host.canEditNow());
        view->updateAuditionButton();
    }
}

// Selects the track and the first clip that the group's active comp produced. Without a state, an
// active comp or a destination the selection stays as it is.
void TakeOperations::selectRecordingResult(const RecordingSessionStatePointer& session, const std::string& groupId)
{
    if (session == nullptr || !session->state)
        return;
    const RecordingState& state = *session->state;
    const RecordingGroup* group = groupById(state, groupId);
    if (group == nullptr || !group->activeCompId || group->destinationTrackIds.empty())
        return;
    const Song& song = host.documentSession().document();
    const WorkspaceSelection& current = selection.selection();
    std::string trackId = group->destinationTrackIds.front();
    const int selectedIndex = current.selectedTrackIndex;
    // The sign is tested before the conversion, since -1 as size_t would become a huge index. If
    // the user is already on one of the group's tracks, that track is kept: with destinations A
    // and B and B selected, the result is B and not the first one.
    if (selectedIndex >= 0 && static_cast<std::size_t>(selectedIndex) < song.tracks.size()) {
        const std::string& selectedId = song.tracks[static_cast<std::size_t>(selectedIndex)].id;
        if (std::find(group->destinationTrackIds.begin(), group->destinationTrackIds.end(), selectedId)
            != group->destinationTrackIds.end())
            trackId = selectedId;
    }
    WorkspaceSelection next = current;
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == trackId)
            next.selectedTrackIndex = static_cast<int>(i);
    // All three clip fields are set together so that they agree. If the comp has no clip on this
    // track, the earlier clip selection remains and only the track changes.
    if (const RecordingComp* comp = compById(state, *group->activeCompId))
        for (const RecordingMaterializedTarget& target : comp->materialized)
            if (target.trackId == trackId
                && (target.kind == RecordingMaterializedKind::audioClip
                    || target.kind == RecordingMaterializedKind::midiClip)) {
                next.primaryClipId = target.id;
                next.selectedClipIds = {target.id};
                next.timelineClipSelection = {{trackId, target.id}};
                break;
            }
    selection.select(std::move(next));
}

// Applies a draft from the take editor. Unlike performRecordingTake(), it relies on the context
// the editor was opened with, because the draft was made against that state, and it adds no
// default fades: the comp is used as drawn.
void TakeOperations::applyRecordingComp(const RecordingComp& comp)
{
    if (!host.canEditNow())
        throw std::runtime_error("Finish the current recording or operation before applying this comp.");
    stopTakePreview(true);
    if (!editorContext)
        throw StaleEdit("Reopen Take Lanes & Comp before applying this draft.");
    if (!host.arrangement().commitPluginEditors())
        throw std::runtime_error(pluginPending);
    const EditContext context = *editorContext;
    // Tested after the preview stop and the plug-in commit, as either may have moved the document
    // on. A stale draft is refused here, before any work is spent on it.
    if (!host.documentSession().isCurrent(context) || context.base == nullptr || context.recording == nullptr)
        throw StaleEdit("The project or its takes changed. Reload project choices before applying the comp.");
    const auto restored = restoreRetainedRecordings(context.recording, *context.base);
    if (restored == nullptr || !restored->state || restored->resources == nullptr)
        throw StaleEdit("This recording has no available originals. Reload take choices.");
    const RecordingGroup* group = groupById(*restored->state, comp.groupId);
    if (group == nullptr)
        throw StaleEdit("This recording group no longer exists.");
    const RecordingGroupKind kind = group->kind;
    auto result = std::make_shared<CompResult>();
    if (TakeEditorView* view = editor())
        view->setStatus(true, "Preparing comp and preserving its original takes...");

    TrackRecordingHost* owner = &host;
    const TakeOperationJoins hooks = joins;
    // The comp is captured by value, so the user's further changes to the draft do not reach the
    // running job.
    auto work = [owner, hooks, context, restored, comp, kind, result] {
        try {
            const auto cancelled = [owner] { return owner->jobCancelRequested(); };
            const Materialized made =
                materializeComp(*context.base, restored, comp, kind, cancelled, hooks.setProgress);
            result->changed = made.changed || restored != context.recording;
            result->session = made.session;
            result->song = made.song;
            if (cancelled()) {
                result->cancelled = true;
                return;
            }
            if (result->changed) {
                RecordingStorageOptions options;
                options.cancelled = cancelled;
                const RecordingProjectPublication publication = makeRecordingHistorySave(
                    *result->song, *result->session, owner->recordingFolder(), "Comp edit", options);
                result->candidatePath = publication.path.string();
                result->publication = publication;
            }
        } catch (const std::exception& failure) {
            result->error = failure.what();
            // A cancelled storage step surfaces as an exception; asking the host here lets
            // finishComp() report it as a cancellation instead of an error.
            result->cancelled = owner->jobCancelRequested();
        }
    };
    auto done = [this, result, context, comp] { finishComp(result, context, comp); };
    try {
        host.runTakeJob("Preparing take comp", std::move(work), std::move(done));
    } catch (...) {
        // Clears the busy status set above, which finishComp() would otherwise do, as no
        // completion follows a job that failed to start.
        if (TakeEditorView* view = editor())
            view->setStatus(false, "");
        throw;
    }
}

void TakeOperations::finishComp(const std::shared_ptr<CompResult>& result, const EditContext& context,
                                const RecordingComp& comp)
{
    TakeEditorView* view = editor();
    if (view != nullptr)
        view->setStatus(false, "");
    if (!editorContext && joins.refreshTakeEditor)
        joins.refreshTakeEditor();
    // Fetched again because the refresh may have opened, closed or replaced the editor, which
    // would make the earlier pointer stale. It may be null, and then messages go to the status
    // text or the exception alone.
    view = editor();
    if (result->cancelled || host.jobCancelRequested()) {
        std::string text = "Comp cancelled. The prior music, choices and original takes remain unchanged.";
        if (!result->candidatePath.empty())
            text += " The prepared copy remains in Project History.";
        if (view != nullptr)
            view->showMessage(text);
        host.setStatusText(text, false);
        return;
    }
    if (!result->error.empty()) {
        if (view != nullptr)
            view->showMessage(result->error);
        throw std::runtime_error(result->error);
    }
    DocumentSession& document = host.documentSession();
    // The draft is not discarded here: the view is told that the project changed, and nothing is
    // committed over the newer document.
    if (!document.isCurrent(context)) {
        const std::string text = result->candidatePath.empty()
            ? "The project changed during preparation. Reload before applying again."
            : "The project changed during preparation. The candidate remains in Project History; reload before "
              "applying again.";
        if (view != nullptr)
            view->markProjectChanged(text);
        return;
    }
    if (result->changed) {
        const bool committed =
            host.commitRecordedTake(Song(*result->song), result->session, context, "Apply take comp");
        if (committed && result->publication)
            host.registerRecordingCheckpoint(*result->publication);
    }
    // The commit makes the old context outdated, so a new one is taken; without it the next apply
    // from the same editor would be refused as stale. The editor then receives the committed
    // state, so its draft and this context match.
    editorContext = document.beginEdit({}, true);
    selectRecordingResult(document.currentRecording(), comp.groupId);
    if (view != nullptr && document.currentRecording() != nullptr && document.currentRecording()->state)
        view->setRecordingState(*document.currentRecording()->state, trackNameChoices(document.document()));
    host.updateEngine();
    host.refreshWorkspace();
    host.setStatusText(result->changed ? "Take comp applied. Undo restores the previous music and take choices."
                                       : "The comp is already applied.",
                       false);
}

} // namespace velmora::desktop
