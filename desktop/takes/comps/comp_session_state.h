#pragma once

// What a comp edit needs before it is committed: the recording session state that
// travels with the undo step, and a save request for a complete copy of the result
// in "Project History" (plus one "Retained recording" per retained group in
// "Unplaced Takes"), so the prior state and every retained take stay recoverable
// outside the undo history. Job thread; no state of their own.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/recording_session_state.h"
#include "recording_project/recording_project_save.h"

namespace velmora {

// The base session with the edited take document put in, after proving that no group
// was lost and that every displaced group released its audible objects. Throws
// RecordingStateError; the caller's session is never touched.
std::shared_ptr<RecordingSessionState>
makeCompSessionState(const std::shared_ptr<const RecordingSessionState>& baseSession, RecordingState edited,
                     const std::vector<std::string>& displacedGroupIds, const std::shared_ptr<const Song>& baseSong);

// folder / "<label> <uuid>-project.vlmp" with a second, independent UUID as its
// generation; creates the folder and its parents first.
RecordingProjectTarget makeRecordingProjectTarget(const std::filesystem::path& folder, const std::string& label);

// One "Unplaced Takes/Retained recording <uuid>-project.vlmp" per retained group of
// the request's session, in group order.
void addUnplacedTakeTargets(RecordingProjectSaveRequest& request, const std::filesystem::path& workspaceFolder);

// The main project in "Project History" under `label`, and the unplaced takes.
RecordingProjectSaveRequest makeProjectHistoryCandidate(std::shared_ptr<const Song> song,
                                                        std::shared_ptr<const RecordingSessionState> session,
                                                        const std::filesystem::path& workspaceFolder,
                                                        const std::string& label);

} // namespace velmora
