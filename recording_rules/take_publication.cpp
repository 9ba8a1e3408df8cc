/*
 * Carries a captured take from raw passes to a committed edit, a saved recovery or a failure
 * message. The worker materializes the passes, saves the originals, applies the proposed comps to
 * a copy of the song and leaves its results in the TakePublication. The completion then reads that
 * same object, so the worker must have finished before the completion starts. The wording
 * functions only read the take, and their sentences depend on which of its fields the worker got
 * to fill.
 */
#include "recording_rules/take_publication.h"

#include <algorithm>
#include <exception>

#include "recording_store/state/recording_state_error.h"

namespace velmora {

// Matches by group id; an id without a group is ignored. Every kind other than audio gets the MIDI
// suffix.
void nameRecordedGroups(RecordingSessionState& session, const std::vector<std::string>& groupIds,
                        const std::string& takeName)
{
    if (!session.state)
        return;
    for (RecordingGroup& group : session.state->groups)
        if (std::find(groupIds.begin(), groupIds.end(), group.id) != groupIds.end())
            group.name = "Recording " + takeName + (group.kind == RecordingGroupKind::audio ? " | Audio" : " | MIDI");
}

// The target song is only read. After a cancel or in recovery mode preparedSong stays null, and
// what was finished before a failure, such as originalsPath, stays on the take.
void runTakePublication(TakePublication& take, const Song& targetSong, const TakePublicationServices& services,
                        bool recoveryMode)
{
    try {
        const std::filesystem::path folder = services.recoveryFolder();
        RecordingMaterialization materialized = services.materialize(folder);
        if (!materialized.hasSources)
            throw std::runtime_error("This recording contains no retained take sources.");
        // Earlier recordings keep their names; only this take's groups are named.
        auto named = std::make_shared<RecordingSessionState>(*materialized.session);
        // Done before saveHistory, so that the saved originals already carry the group names.
        nameRecordedGroups(*named, materialized.groupIds, take.takeName);
        materialized.session = named;
        // Planning may add its own note to the materialization, so it runs before the notes are
        // gathered.
        const bool proposed = services.planTakeGroups(materialized);
        // Assigned rather than appended, so a second run on the same take does not repeat the
        // capture notes.
        take.publicationNotes = take.captureNotes;
        take.publicationNotes.insert(take.publicationNotes.end(), materialized.notes.begin(), materialized.notes.end());
        // Comes before the cancel and recovery test, so both of those outcomes still have the
        // originals and a path to report.
        take.originalsPath = services.saveHistory(targetSong, *materialized.session, folder, "Original recorded takes");
        if (services.cancelled() || recoveryMode)
            return;

        Song working = targetSong;
        // applyComp gets this pointer by reference and may replace it; preparedSession takes
        // whatever it holds after the last comp.
        auto session = std::make_shared<RecordingSessionState>(*materialized.session);
        if (proposed)
            for (const std::string& compId : materialized.proposedCompIds) {
                if (services.cancelled())
                    return;
                services.applyComp(working, session, compId);
                take.linkedTakeApplied = true;
            }
        if (services.cancelled())
            return;
        // Set before the edit is saved. If that save throws, the error text makes the completion
        // report a failure instead of committing this song.
        take.preparedSong = std::make_shared<const Song>(std::move(working));
        take.preparedSession = session;
        take.editPath = services.saveHistory(*take.preparedSong, *session, folder, "Recorded take edit");
    } catch (const std::exception& failure) {
        take.errorText = failure.what();
    }
}

// An error text wins over the cancel sentence. With error "Disk full." and stop reason "Device
// lost." the message starts "Disk full. Capture stopped because: Device lost." and goes on with
// the retained originals and the next step.
std::string publicationFailureMessage(const TakePublication& take, bool cancelled, bool recoveryMode)
{
    std::string message =
        !take.errorText.empty() ? take.errorText : std::string(cancelled ? "Keeping the recording was cancelled." : "");
    if (!take.stopReason.empty())
        message += " Capture stopped because: " + take.stopReason;
    message += " Captured originals remain retained. ";
    message += recoveryMode ? "Resolve the reported storage error if needed, then press Finish take to retry recovery."
                            : "Press Finish take to retry, or use Transport > Save retained recording recovery.";
    return message;
}

// May say that the project was not changed because the recovery branch of the completion returns
// before the commit.
std::string recoveryReport(const TakePublication& take, const std::string& inputProblem)
{
    std::string report;
    if (!take.stopReason.empty())
        report += "Recording stopped: " + take.stopReason + "\n\n";
    report += "Captured originals were saved for recovery. The project was not changed, and you can continue "
              "working.\n\n";
    report += take.originalsPath.string();
    report += "\n\nOpen this recovery project and use Take Lanes & Comp to inspect its retained passes before "
              "applying them.";
    if (!inputProblem.empty())
        report += "\n\nThe input still needs attention: " + inputProblem;
    return report;
}

std::string publicationUndoLabel(const TakePublication& take)
{
    return take.linkedTakeApplied ? "Record linked takes" : "Retain recorded takes";
}

// Capture notes come before those of the materialization, in the order the worker joined them.
std::string publicationStatus(const TakePublication& take)
{
    std::string status = take.linkedTakeApplied
        ? "Latest common take added. All originals retained; one Undo."
        : "Original passes retained. No incomplete linked group was made audible.";
    for (const std::string& note : take.publicationNotes)
        status += " " + note;
    return status;
}

// The tests run from stale take to failure or cancel, then recovery, then commit. Recovery must
// come before the test for a prepared edit, since a recovery run never prepares one.
void completeTakePublication(TakePublication& take, TakePublicationHost& host, bool recoveryMode)
{
    if (!host.isCurrentTake())
        return;
    host.setTakeState(5);
    // Read once, so the branch and its message agree even if a cancel arrives in between.
    const bool cancelled = host.cancelRequested();
    if (!take.errorText.empty() || cancelled) {
        const std::string message = publicationFailureMessage(take, cancelled, recoveryMode);
        host.setStatus(message);
        host.setStatusTooltip(message);
        return;
    }
    if (recoveryMode) {
        host.forgetTake();
        std::string inputProblem;
        try {
            host.applyTrackInputs();
        } catch (const std::exception& refusal) {
            // The originals are already saved, so a refused input becomes a line of the report and
            // does not stop it.
            inputProblem = refusal.what();
        }
        host.refresh();
        const std::string report = recoveryReport(take, inputProblem);
        host.setStatus("Recording recovery saved: " + take.originalsPath.string());
        host.setStatusTooltip(report);
        host.showRecoveryBox(report, take.originalsPath);
        return;
    }
    if (take.preparedSong == nullptr || take.preparedSession == nullptr)
        throw RecordingStateError("The prepared recording edit is unavailable; captured originals remain retained.");
    // A commit that throws skips forgetTake and leaves the take in place; one that returns false
    // only skips the checkpoint.
    if (host.commit(Song(*take.preparedSong), take.preparedSession, publicationUndoLabel(take))
        && !take.editPath.empty())
        host.registerEditCheckpoint();
    // The take is still read below for the status, so the caller must keep the object alive beyond
    // this call.
    host.forgetTake();
    host.updateEngine();
    host.setStatus(publicationStatus(take));
}

} // namespace velmora
