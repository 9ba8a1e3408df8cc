/*
 * Turns a captured take into either an edit of the working song or a confirmed project save.
 * makeTakePublicationServices binds the request and options into callbacks for the publication
 * worker. Materialising groups the captured takes, planning then adds comp proposals to that same
 * materialisation, and applying a comp edits the song and session it is handed. Saves go through
 * makeRecordingHistorySave, which returns a publication only after failUnconfirmedRecordingSave
 * has accepted the result. Failures found here are thrown as RecordingStateError.
 */
#include "desktop/takes/recording/take_publication_job.h"

#include <algorithm>
#include <utility>

#include "desktop/takes/comps/comp_proposals.h"
#include "desktop/takes/comps/comp_session_state.h"
#include "desktop/takes/comps/midi_comp_edit.h"
#include "desktop/takes/recording/recorded_midi_placement.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora {

namespace {
// One flag is enough: a save that got no further than its folders already counts as published,
// because something may then exist on disk.
bool anythingPublished(const RecordingProjectPublication& publication)
{
    return publication.projectPublished || publication.recordingStatePublished || publication.foldersPublished;
}
} // namespace

void failUnconfirmedRecordingSave(const RecordingProjectSaveResult& result)
{
    // Both conditions must hold. A status of saved without a confirmed publication still throws.
    if (result.status == RecordingSaveStatus::saved && result.publication.confirmed)
        return;
    std::string message = result.message.empty()
        ? std::string("The complete recording project was not confirmed saved.")
        : result.message;
    bool published = anythingPublished(result.publication);
    // Archives carry their own publication, so one can be on disk although the project is not. For
    // example, an unpublished project with one archive whose folders were published still gets the
    // longer message.
    for (const RecordingArchivePublication& archive : result.archives)
        published = published || anythingPublished(archive.publication);
    if (published)
        message += " Some data was published. Keep the current project open and inspect the saved copy before "
                   "retrying; rollback has not been assumed.";
    throw RecordingStateError(message);
}

RecordingProjectPublication makeRecordingHistorySave(const Song& song, const RecordingSessionState& session,
                                                     const std::filesystem::path& recordingFolder,
                                                     const std::string& label, const RecordingStorageOptions& options)
{
    // The request owns const copies of the song and session, so later edits to the caller's
    // objects cannot alter what is being saved.
    const RecordingProjectSaveRequest request =
        makeProjectHistoryCandidate(std::make_shared<const Song>(song),
                                    std::make_shared<const RecordingSessionState>(session), recordingFolder, label);
    const RecordingProjectSaveResult result = saveRecordingProject(request, options);
    failUnconfirmedRecordingSave(result);
    return result.publication;
}

RecordingCapsuleSongs collectRetainedMidiCapsules(const RecordingSessionResources& resources)
{
    RecordingCapsuleSongs capsules;
    for (const auto& [id, song] : resources.midiOriginals) {
        // Checked before insertion, so the first null entry throws and a returned collection holds
        // no null songs.
        if (song == nullptr)
            throw RecordingStateError("A retained MIDI source is missing.");
        capsules.emplace(id, song);
    }
    return capsules;
}

void applyProposedComp(Song& song, std::shared_ptr<RecordingSessionState>& session, const std::string& compId,
                       const RecordingStorageOptions& options)
{
    // A state without comps holds no proposed comp either.
    if (session == nullptr || !session->state)
        throw RecordingStateError("A proposed recorded comp is missing.");
    const RecordingState& state = *session->state;
    const auto comp =
        std::find_if(state.comps.begin(), state.comps.end(), [&](const RecordingComp& c) { return c.id == compId; });
    if (comp == state.comps.end())
        throw RecordingStateError("A proposed recorded comp is missing.");
    const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                    [&](const RecordingGroup& g) { return g.id == comp->groupId; });
    if (group == state.groups.end())
        throw RecordingStateError("A recorded take group is missing.");
    // Copied out of the session's state, so the draft passed to the edit does not depend on an
    // element of the comps vector.
    const RecordingComp draft = *comp;
    // Static so that the reference below stays valid when the session has no resources; the
    // capsule collection is then simply empty.
    static const RecordingSessionResources noResources;
    const RecordingSessionResources& resources = session->resources ? *session->resources : noResources;
    const RecordingCapsuleSongs capsules = collectRetainedMidiCapsules(resources);
    CompEditResult result;
    if (group->kind == RecordingGroupKind::audio) {
        result = applyAudioCompEdit(song, *session, draft, resources, capsules, AudioCompOverlapPolicy::ReplaceRange,
                                    options);
    } else {
        MidiCompOptions midi;
        // The MIDI edit takes just the cancel callback from the storage options, while the audio
        // edit above receives all of them.
        midi.cancelled = options.cancelled;
        result = applyMidiCompEdit(song, *session, draft, capsules, midi);
    }
    // The edited document goes in only after proving no group was lost and every
    // displaced group released what it had placed.
    session = makeCompSessionState(session, std::move(result.recordingState), result.displacedGroupIds,
                                   std::make_shared<const Song>(song));
    // Assigned last: makeCompSessionState above needs the song as it was before the edit, and if
    // it throws, neither the caller's session nor song has been reassigned here.
    song = std::move(result.song);
}

TakeGroupingJoins recordedTakeGroupingJoins()
{
    // The recovery folder is not set here; the materialize service fills it in when it learns the
    // folder.
    TakeGroupingJoins joins;
    joins.placeMidiTake = recordedMidiPlacement();
    joins.verifyMidiTakeContext = verifyRecordedMidiContext;
    return joins;
}

TakePublicationServices makeTakePublicationServices(std::shared_ptr<const TakePublicationRequest> request,
                                                    TakeGroupingJoins joins, RecordingStorageOptions options,
                                                    TakePublicationPlaces places)
{
    TakePublicationServices services;
    services.recoveryFolder = places.recoveryFolder;
    // The lambda is mutable because it writes the folder into its own copy of the joins. Holding
    // the request by shared pointer keeps it alive as long as the service exists.
    services.materialize = [request, joins, options](const std::filesystem::path& folder) mutable {
        joins.recoveryFolder = folder;
        CapturedTakeGroups groups = materializeCapturedTakes(*request, options, joins);
        // Proposals need the request beside the groups; the plan runs in planTakeGroups.
        RecordingMaterialization materialized;
        materialized.session = groups.session;
        materialized.groupIds = groups.groupIds;
        materialized.proposedCompIds = groups.proposedCompIds;
        materialized.notes = groups.warnings;
        materialized.hasSources = groups.hasSources;
        return materialized;
    };
    services.planTakeGroups = [request](RecordingMaterialization& materialized) {
        // Rebuilt from the materialisation with an empty warning list, so whatever the list holds
        // after planning came from the plan. Only the session, the proposed comps and new warnings
        // are written back.
        CapturedTakeGroups groups;
        groups.session = materialized.session;
        groups.groupIds = materialized.groupIds;
        groups.proposedCompIds = materialized.proposedCompIds;
        groups.hasSources = materialized.hasSources;
        const bool proposed = planTakeGroups(groups, *request);
        materialized.session = groups.session;
        materialized.proposedCompIds = groups.proposedCompIds;
        // Grouping's warnings are already in the notes; only the plan's new ones follow.
        for (const std::string& warning : groups.warnings)
            materialized.notes.push_back(warning);
        return proposed;
    };
    const auto receipt = places.editReceipt;
    services.saveHistory = [options, receipt](const Song& song, const RecordingSessionState& session,
                                              const std::filesystem::path& folder, const std::string& label) {
        // Throws when the save is not confirmed, so the receipt below keeps its earlier value and
        // only ever receives a confirmed publication.
        RecordingProjectPublication publication = makeRecordingHistorySave(song, session, folder, label, options);
        if (receipt != nullptr)
            *receipt = publication;
        return publication.path;
    };
    services.applyComp = [options](Song& song, std::shared_ptr<RecordingSessionState>& session,
                                   const std::string& compId) { applyProposedComp(song, session, compId, options); };
    // An unset cancel callback means the publication is not cancelled; it must be tested first, as
    // calling an empty function would throw.
    services.cancelled = [options] { return options.cancelled && options.cancelled(); };
    return services;
}

} // namespace velmora
