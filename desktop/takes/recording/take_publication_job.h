#pragma once

// The take code's side of publishing a finished armed-track take: the services the
// publication worker (recording_rules/take_publication.h) calls, filled with take
// grouping, the comp proposals, comp materialisation and the recording project saves,
// so that a captured take lands in the song as one undo step or is saved for recovery.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/takes/comps/audio_comp_edit.h"
#include "desktop/takes/take_grouping.h"
#include "recording_project/recording_project_save.h"
#include "recording_rules/take_publication.h"

namespace velmora {

// Throws RecordingStateError unless the save succeeded and confirmed its publication:
// the save's own message (or "The complete recording project was not confirmed saved.")
// and, when part of it was already published, the sentence that says so.
void failUnconfirmedRecordingSave(const RecordingProjectSaveResult& result);

// Saves the song and session as "<label> <uuid>-project.vlmp" in the "Project History"
// of the recording folder (with the unplaced takes) and proves the save complete.
RecordingProjectPublication makeRecordingHistorySave(const Song& song, const RecordingSessionState& session,
                                                     const std::filesystem::path& recordingFolder,
                                                     const std::string& label, const RecordingStorageOptions& options);

// The MIDI source identities and their captured songs, in identity order; "A retained
// MIDI source is missing." for an entry without a song.
RecordingCapsuleSongs collectRetainedMidiCapsules(const RecordingSessionResources& resources);

// Makes one proposed comp audible on the working song and session: the audio or
// MIDI materialisation by the group's kind.
void applyProposedComp(Song& song, std::shared_ptr<RecordingSessionState>& session, const std::string& compId,
                       const RecordingStorageOptions& options);

// The places the take code reaches through the workspace.
struct TakePublicationPlaces {
    std::function<std::filesystem::path()> recoveryFolder;
    // The receipt of the last "Recorded take edit" save, for the completion to register.
    std::shared_ptr<std::optional<RecordingProjectPublication>> editReceipt;
};

// The worker's services for one publication.
TakePublicationServices makeTakePublicationServices(std::shared_ptr<const TakePublicationRequest> request,
                                                    TakeGroupingJoins joins, RecordingStorageOptions options,
                                                    TakePublicationPlaces places);

// The grouping joins of a real publication: the MIDI take placement and context check of
// the recording commands.
TakeGroupingJoins recordedTakeGroupingJoins();

} // namespace velmora
