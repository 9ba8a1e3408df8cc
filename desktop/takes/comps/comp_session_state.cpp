/*
 * Builds the two things a comp edit hands on: a new session state, and a save request with fresh
 * file targets. makeCompSessionState compares the edited document with the base one and copies the
 * base session only after the checks pass. makeProjectHistoryCandidate fills in a request, using
 * makeRecordingProjectTarget for the project and again, through addUnplacedTakeTargets, for each
 * retained group. Making a target creates its folder on disk, but no project is written here.
 */
#include "desktop/takes/comps/comp_session_state.h"

#include <set>
#include <system_error>

#include "platform/files/paths.h"
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora {

std::shared_ptr<RecordingSessionState>
makeCompSessionState(const std::shared_ptr<const RecordingSessionState>& baseSession, RecordingState edited,
                     const std::vector<std::string>& displacedGroupIds, const std::shared_ptr<const Song>& baseSong)
{
    if (baseSession == nullptr || !baseSession->state.has_value() || baseSong == nullptr)
        throw RecordingStateError("A comp edit requires its retained sources and original project.");
    const std::set<std::string, std::less<>> displaced(displacedGroupIds.begin(), displacedGroupIds.end());
    if (displaced.size() < displacedGroupIds.size())
        throw RecordingStateError("A displaced take group is listed twice.");

    const RecordingState& base = *baseSession->state;
    // Groups are matched by id from the base side, so the edit may add groups but not drop one. A
    // displaced group must have no active comp and no materialized entry on any of its comps.
    for (const RecordingGroup& group : base.groups) {
        const RecordingGroup* kept = nullptr;
        for (const RecordingGroup& candidate : edited.groups)
            if (candidate.id == group.id)
                kept = &candidate;
        if (kept == nullptr)
            throw RecordingStateError("A comp edit must retain every original take group.");
        if (!displaced.contains(group.id))
            continue;
        bool audible = kept->activeCompId.has_value();
        for (const RecordingComp& comp : edited.comps)
            audible = audible || (comp.groupId == group.id && !comp.materialized.empty());
        if (audible)
            throw RecordingStateError("A replaced comp must release its audible artifacts while retaining its takes.");
    }
    for (const std::string& identity : displaced) {
        bool found = false;
        for (const RecordingGroup& group : base.groups)
            found = found || group.id == identity;
        if (!found)
            throw RecordingStateError("A replaced comp must belong to this recording session.");
    }

    auto session = std::make_shared<RecordingSessionState>(*baseSession);
    // The resources are worked out from edited before it is moved into the session on the next
    // line.
    session->resources = requireRetainedRecordingResources(edited, baseSession->resources);
    session->state = std::move(edited);
    return session;
}

RecordingProjectTarget makeRecordingProjectTarget(const std::filesystem::path& folder, const std::string& label)
{
    const std::filesystem::path extended = extendedWindowsPath(folder);
    std::error_code failure;
    // A folder that already exists is no failure here. A real failure is thrown with the folder as
    // the caller gave it, not its extended form.
    std::filesystem::create_directories(extended, failure);
    if (failure)
        throw std::filesystem::filesystem_error("create_directories", folder, failure);
    const std::string name = label + " " + makeRecordingUuid() + "-project.vlmp";
    RecordingProjectTarget target;
    // The bytes of the name are taken as UTF-8, so a label with non-ASCII letters does not depend
    // on the platform's narrow encoding.
    target.path = extended / std::filesystem::path(std::u8string(name.begin(), name.end()));
    target.generationId = makeRecordingUuid();
    return target;
}

// The index i ties each target to its retained group, so the session in the request must keep its
// group order afterwards.
void addUnplacedTakeTargets(RecordingProjectSaveRequest& request, const std::filesystem::path& workspaceFolder)
{
    if (request.session == nullptr)
        return;
    for (std::size_t i = 0; i < request.session->retainedGroups.size(); ++i)
        request.detachedArchives.push_back(
            {i, makeRecordingProjectTarget(workspaceFolder / "Unplaced Takes", "Retained recording")});
}

RecordingProjectSaveRequest makeProjectHistoryCandidate(std::shared_ptr<const Song> song,
                                                        std::shared_ptr<const RecordingSessionState> session,
                                                        const std::filesystem::path& workspaceFolder,
                                                        const std::string& label)
{
    RecordingProjectSaveRequest request;
    request.song = std::move(song);
    request.session = std::move(session);
    request.target = makeRecordingProjectTarget(workspaceFolder / "Project History", label);
    // Needs request.session to be set already, since it counts the retained groups there.
    addUnplacedTakeTargets(request, workspaceFolder);
    return request;
}

} // namespace velmora
