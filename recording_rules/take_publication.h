#pragma once

// Publishing a finished armed-track take: the worker that retains its passes as named
// take groups, saves the originals, prepares the edit that makes the latest common take
// audible and saves that edit too; and the sentences, labels and report the completion
// shows for each outcome. The take lane, comp and storage services it calls belong to
// the take code and come in as joins, so that the order of the steps is tested here.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/recording_session_state.h"
#include "model/song.h"

namespace velmora {

// What materialising the captured passes gave.
struct RecordingMaterialization {
    std::shared_ptr<RecordingSessionState> session;
    std::vector<std::string> groupIds; // the groups this take created
    std::vector<std::string> proposedCompIds;
    std::vector<std::string> notes;
    bool hasSources = false;
};

// The take's part of a publication: read and written by the worker, then by the completion.
struct TakePublication {
    std::string takeName;
    std::string stopReason;
    std::vector<std::string> captureNotes;
    // Filled by the worker.
    std::string errorText;
    bool linkedTakeApplied = false;
    std::shared_ptr<const Song> preparedSong;
    std::shared_ptr<RecordingSessionState> preparedSession;
    std::filesystem::path originalsPath;
    std::filesystem::path editPath;
    std::vector<std::string> publicationNotes;
};

// The take code's services, each free to throw its refusal.
struct TakePublicationServices {
    std::function<std::filesystem::path()> recoveryFolder;
    std::function<RecordingMaterialization(const std::filesystem::path& folder)> materialize;
    // Fills the proposed comps; false (with its note) when nothing was proposed.
    std::function<bool(RecordingMaterialization&)> planTakeGroups;
    // Saves a history project and proves it complete; returns its path.
    std::function<std::filesystem::path(const Song&, const RecordingSessionState&, const std::filesystem::path& folder,
                                        const std::string& label)>
        saveHistory;
    // Applies one proposed comp to the working song and session state.
    std::function<void(Song&, std::shared_ptr<RecordingSessionState>&, const std::string& compId)> applyComp;
    std::function<bool()> cancelled;
};

// The job-thread worker: never throws; a failure becomes the take's error text.
void runTakePublication(TakePublication& take, const Song& targetSong, const TakePublicationServices& services,
                        bool recoveryMode);

// What the completion does to the workspace and its take; the workspace fills it.
class TakePublicationHost {
public:
    virtual ~TakePublicationHost() = default;
    virtual bool isCurrentTake() = 0; // the workspace still exists and this is its take
    virtual void setTakeState(int state) = 0;
    virtual bool cancelRequested() = 0;
    virtual void setStatus(const std::string& text) = 0;
    virtual void setStatusTooltip(const std::string& text) = 0;
    // Current take empty and no finish pending; the loop follows the song again.
    virtual void forgetTake() = 0;
    // Re-applies the track inputs without device changes or armed routing; throws its refusal.
    virtual void applyTrackInputs() = 0;
    virtual void refresh() = 0;
    // Offers "Show recovery folder" and "Keep working"; not in an isolated self-check.
    virtual void showRecoveryBox(const std::string& report, const std::filesystem::path& originals) = 0;
    // One undo step; throws the stale-edit refusal when the document moved on.
    virtual bool commit(Song song, std::shared_ptr<RecordingSessionState> session, const std::string& label) = 0;
    virtual void registerEditCheckpoint() = 0; // when the edit project was published
    virtual void updateEngine() = 0;
};

// The message-thread completion. Throws RecordingStateError when the prepared edit is
// missing, and the commit's refusal; the take then stays retained in state 5.
void completeTakePublication(TakePublication& take, TakePublicationHost& host, bool recoveryMode);

// Names the groups this take created "Recording <take name> | Audio" or "| MIDI".
void nameRecordedGroups(RecordingSessionState& session, const std::vector<std::string>& groupIds,
                        const std::string& takeName);

// The status line (and tooltip) of a publication that failed or was cancelled.
std::string publicationFailureMessage(const TakePublication& take, bool cancelled, bool recoveryMode);
// The report of a recovery save; `inputProblem` empty when the inputs re-applied.
std::string recoveryReport(const TakePublication& take, const std::string& inputProblem);
// The undo step and the status line of a committed publication.
std::string publicationUndoLabel(const TakePublication& take);
std::string publicationStatus(const TakePublication& take);

} // namespace velmora
