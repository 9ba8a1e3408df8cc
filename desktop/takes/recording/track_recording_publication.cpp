// Publishing a captured armed-track take: the request built from the take, the job
// that groups, proposes, saves and materialises on copies, and the completion that
// commits one undo step or keeps the take retained in state 5.

#include "desktop/takes/recording/track_recording.h"

#include <stdexcept>
#include <utility>

#include "desktop/takes/recording/take_publication_job.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora::desktop {

std::filesystem::path TrackRecordingHost::recordingFolder()
{
    throw RecordingStateError("The recording workspace is unavailable. The take is retained for recovery.");
}

// The virtual seam in front of the session's own commit: song and session are moved onward, so the
// caller's copies are spent whether or not the commit succeeds.
bool TrackRecordingHost::commitRecordedTake(Song song, std::shared_ptr<RecordingSessionState> session,
                                            const EditContext& context, const std::string& label)
{
    return documentSession().commitWithRecordingState(std::move(song), std::move(session), context, label);
}

namespace {
constexpr const char* changedAfterCapture =
    "The project changed after capture. The original take must be recovered separately.";

// The completion's view of the workspace for one take.
class CompletionHost final : public TakePublicationHost {
public:
    CompletionHost(TrackRecordingHost& owner, std::shared_ptr<TrackRecording> shared,
                   std::shared_ptr<std::optional<RecordingProjectPublication>> receipt)
        : host(owner), take(std::move(shared)), editReceipt(std::move(receipt))
    {}

    // Existence is tested first, so a workspace that is going away is not asked for its take. The
    // pointer comparison then tells this take from one started later.
    bool isCurrentTake() override { return host.exists() && host.take() == take; }
    void setTakeState(int state) override { take->state = state; }
    // Two sources count as a cancel: the take's own byte and the job runner's flag. Either alone
    // is enough.
    bool cancelRequested() override { return take->cancelled() || host.jobCancelRequested(); }
    void setStatus(const std::string& text) override { host.setStatusText(text, false); }
    void setStatusTooltip(const std::string& text) override { host.setStatusTooltip(text); }
    void forgetTake() override
    {
        // Drops only the workspace's reference. The take member here still holds the object, so
        // later steps of the completion can go on using it, though isCurrentTake is false from now
        // on.
        host.take().reset();
        host.setRecordingFlag(false);
        // The engine loses the take's pass loop: the song's own loop plays again.
        host.syncLoopToEngine();
    }
    void applyTrackInputs() override
    {
        if (host.trackInputs().applyTrackInputs)
            host.trackInputs().applyTrackInputs(false, false);
    }
    void refresh() override { host.refreshWorkspace(); }
    void showRecoveryBox(const std::string& report, const std::filesystem::path& originals) override
    {
        host.showRecordingRecoveryBox(report, originals);
    }
    bool commit(Song song, std::shared_ptr<RecordingSessionState> session, const std::string& label) override
    {
        // The copy must be made before the song is moved into the commit below. It is set even
        // when that commit is then refused, so resultSong alone does not prove that the edit went
        // in.
        take->resultSong = std::make_shared<const Song>(song);
        const bool committed = host.commitRecordedTake(std::move(song), std::move(session), *take->startContext, label);
        // Runs for a refused commit as well as an accepted one; only an exception skips it.
        host.refreshWorkspace();
        return committed;
    }
    void registerEditCheckpoint() override
    {
        // The outer pointer is the box shared with the job and the inner optional is the receipt.
        // An empty optional means there is no edit checkpoint to register.
        if (*editReceipt)
            host.registerRecordingCheckpoint(**editReceipt);
    }
    void updateEngine() override { host.updateEngine(); }

private:
    TrackRecordingHost& host;
    std::shared_ptr<TrackRecording> take;
    std::shared_ptr<std::optional<RecordingProjectPublication>> editReceipt;
};
} // namespace

void publishTrackRecording(TrackRecordingHost& host, bool retainOnly)
{
    // A counted copy, later captured by the job's closures, keeps the take alive even if the
    // workspace lets go of it while the job runs.
    const std::shared_ptr<TrackRecording> shared = host.take();
    if (shared == nullptr || host.jobRunning() || shared->state != 5 || !shared->captureCollected)
        return;
    TrackRecording& take = *shared;
    DocumentSession& document = host.documentSession();
    if (!retainOnly) {
        // Thrown before anything in the take has changed, so it stays in state 5 and can still be
        // saved with retainOnly.
        if (!take.failureText.empty())
            throw std::runtime_error(take.failureText);
        // A document that moved on since Record turns this call into a recovery save. The reason
        // stays in failureText, so a later call without retainOnly throws it instead of trying the
        // edit again.
        if (!document.isCurrent(*take.startContext)) {
            take.failureText = changedAfterCapture;
            retainOnly = true;
        }
    }

    auto request = std::make_shared<TakePublicationRequest>();
    request->startSong = take.startContext->base;
    // A recovery save targets the song as it was when recording began; an edit targets the song as
    // it stands now, which the grouping then compares with the start song.
    request->targetSong = retainOnly ? request->startSong : document.beginEdit({}, true).base;
    request->session = take.startContext->recording != nullptr ? take.startContext->recording
                                                               : std::make_shared<const RecordingSessionState>();
    // Armed audio tracks are listed only if some audio was captured. MIDI destinations are passed
    // on regardless.
    if (!take.audioPasses.empty())
        for (const AudioRecordingDestination& destination : take.audioDestinations)
            request->audioDestinations.push_back(destination.trackId);
    request->midiDestinations = take.midiDestinations;
    request->audioPasses = take.audioPasses;
    request->midiTakes = take.midiTakes;
    // Holds because the guard at the top let through only a take whose capture was collected.
    request->captureComplete = true;

    // Leaving state 5 before the job starts makes a second call return at the guard.
    take.state = retainOnly ? 7 : 6;
    // A cancel left from an earlier attempt would otherwise stop this job at its first check. The
    // results below are cleared for the same reason: an attempt that fails must not show the
    // previous one's paths or receipt.
    take.clearCancel();
    take.jobErrorText.clear();
    take.resultSong.reset();
    take.resultState.reset();
    take.originalsPath.clear();
    take.editPath.clear();
    take.receipt.reset();
    take.compApplied = false;

    auto publication = std::make_shared<TakePublication>();
    publication->takeName = take.takeName;
    publication->stopReason = take.failureText;
    publication->captureNotes = take.captureWarnings;
    // A box shared by the publication services and the completion; the completion copies its
    // content into the take.
    auto receipt = std::make_shared<std::optional<RecordingProjectPublication>>();

    RecordingStorageOptions options;
    TrackRecordingHost* owner = &host;
    options.cancelled = [shared, owner] { return shared->cancelled() || owner->jobCancelRequested(); };
    TakePublicationPlaces places;
    places.recoveryFolder = [shared, owner] {
        return !shared->presetRecoveryFolder.empty() && owner->isIsolatedSelfCheck() ? shared->presetRecoveryFolder
                                                                                     : owner->recordingFolder();
    };
    places.editReceipt = receipt;
    // The folder is asked on the message thread: the workspace decides where recordings live.
    std::filesystem::path folder;
    try {
        folder = places.recoveryFolder();
    } catch (const std::exception& failure) {
        // The job is still started with this error set. Its work is skipped, but its completion
        // runs, so a missing folder goes through the same ending as a failure inside the job.
        publication->errorText = failure.what();
    }
    // Replaces the lookup with the path already found, so the services made below never call back
    // into the workspace for it.
    places.recoveryFolder = [folder] { return folder; };
    const TakePublicationServices services =
        makeTakePublicationServices(request, recordedTakeGroupingJoins(), options, places);
    const std::shared_ptr<const Song> target = request->targetSong;

    const std::string label =
        retainOnly ? "Saving retained recording recovery" : "Retaining all passes and preparing the common take";
    host.runTakeJob(
        label,
        [publication, services, target, retainOnly] {
            if (publication->errorText.empty())
                runTakePublication(*publication, *target, services, retainOnly);
        },
        [owner, shared, publication, receipt, retainOnly] {
            TrackRecordingHost& host = *owner;
            TrackRecording& take = *shared;
            // The outcome is copied into the take before the completion runs, so it is already
            // there if the completion throws.
            take.originalsPath = publication->originalsPath;
            take.editPath = publication->editPath;
            take.jobErrorText = publication->errorText;
            take.warnings = publication->publicationNotes;
            take.compApplied = publication->linkedTakeApplied;
            take.receipt = *receipt;
            CompletionHost completion(host, shared, receipt);
            try {
                completeTakePublication(*publication, completion, retainOnly);
            } catch (const std::exception& failure) {
                // A missing prepared edit or a refused commit keeps the take, finished, for
                // another Finish take; the failure itself reaches the user as an error.
                if (host.take() == shared) {
                    take.state = 5;
                    take.jobErrorText = failure.what();
                }
                throw;
            }
        });
}

// Only a finished take, in state 5, is saved by this call. In other states it calls for the
// preparation to be cancelled and asks the user to choose the command again later; no save is
// queued.
void saveRecordingRecovery(TrackRecordingHost& host)
{
    const std::shared_ptr<TrackRecording> shared = host.take();
    if (shared == nullptr || host.jobRunning())
        return;
    if (shared->state == 5) {
        publishTrackRecording(host, true);
        return;
    }
    cancelRecordingPreparation(host);
    host.setStatusText("Wait for recording to finish, then save retained recording recovery.", false);
}

} // namespace velmora::desktop
