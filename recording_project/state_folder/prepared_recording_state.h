#pragma once

// Preparing a Recording State save: the whole new generation, a copy of every
// source it needs and the new recording index are built in a private staging
// folder beside the project and checked, so that nothing in the live folder
// changes until everything that can fail has been done. Publication
// (recording_state_publication.h) then moves it into place. Runs on the
// caller's thread without locks; the live folder, the project and the
// candidate are only read.

#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_state.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
struct RecordingStateSaveRequest {
    std::filesystem::path projectPath; // receives the generation
    std::filesystem::path candidatePath; // holds the new musical document the caller commits later
    RecordingState state; // its baseSha256 is the candidate's digest
    std::optional<std::string> previousBaseSha256;
    std::optional<std::string> expectedIndexSha256;
    std::optional<std::string> previousGenerationId; // the empty generation of a first adoption
    std::vector<std::string> retainedGenerationIds; // pinned generations of the current index
    std::map<std::string, std::filesystem::path> audioSourceFiles; // else the live Media/<sha256>.pcm
    std::map<std::string, std::filesystem::path> midiSourceFiles; // else the live Midi/<projectSha256>.vlmp
};

// One prepared save. Destroying it removes the staging folder with whatever is
// left in it; a crash leaves the folder behind, and nothing reuses it.
struct PreparedRecordingState {
    PreparedRecordingState() = default;
    ~PreparedRecordingState();
    PreparedRecordingState(const PreparedRecordingState&) = delete;
    PreparedRecordingState& operator=(const PreparedRecordingState&) = delete;

    RecordingStateSaveRequest request; // paths resolved
    RecordingStorageOptions options;
    std::filesystem::path stagingRoot;
    std::shared_ptr<void> stagingHold; // keeps a later run's cleanup away from a live staging folder
    std::filesystem::path liveFolder;
    std::filesystem::path stagingFolder;
    RecordingIndex index;
    std::string candidateBaseSha256;
    std::string indexSha256;
    bool indexPublished = false;
    bool pairConfirmed = false;
    std::optional<RecordingFileIdentity> musicalDocumentIdentity;
    std::optional<RecordingFileIdentity> manifestIdentity;
};

// Stages the generation, its sources and the new index; throws RecordingStateError,
// RecordingStorageCancelled, system and file-system errors. Stages end with "prepared".
std::unique_ptr<PreparedRecordingState> prepareRecordingState(const RecordingStateSaveRequest& request,
                                                              const RecordingStorageOptions& options = {});

// "The project or Recording State changed outside this prepared save." when the
// musical document or the live index is not the file found at preparation;
// "The project or Recording State checksum changed outside this prepared save."
// when their digests are not the caller's view.
void verifyPreparedSaveUnchanged(const PreparedRecordingState& prepared);

// Writes one generation's "state.json" into the staging folder and lists it in the index.
void stageGeneration(PreparedRecordingState& prepared, const RecordingState& state);
} // namespace velmora
