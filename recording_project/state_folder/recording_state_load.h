#pragma once

// Reading a project's Recording State folder: the generation bound to the
// musical document now on disk, checked against that document, with every
// source it names verified. Never throws for a damaged or foreign folder (the
// outcome is a status with the reason); only cancellation escapes. Reads only;
// runs on the caller's thread without locks; outside changes are caught by
// digests and file identities taken at the start and again at the end.

#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_song.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velmora {
struct RecordingMidiSource;
struct Song;

enum class RecordingStateLoadStatus : std::uint32_t {
    absent = 0,
    loaded = 1,
    musicalProjectChanged = 2,
    failed = 3,
};

struct RecordingStateLoadResult {
    RecordingStateLoadStatus status = RecordingStateLoadStatus::failed;
    std::string message;
    std::string musicalSha256;
    std::optional<std::string> indexSha256;
    std::optional<RecordingState> state;
    std::optional<RecordingIndex> index;
    std::map<std::string, std::filesystem::path> audioSourceFiles;
    std::map<std::string, std::filesystem::path> midiSourceFiles;
};

inline constexpr const char* musicalProjectChangedMessage =
    "The musical project changed. Retained takes require separate recovery.";

// The generation bound to the project's musical document, or absent, musical
// project changed or failed with the reason. Throws only RecordingStorageCancelled.
RecordingStateLoadResult loadRecordingStateFolder(const std::filesystem::path& projectPath,
                                                  const RecordingStorageOptions& options = {});

// The song of a project or capsule whose musical document must have the
// expected digest before and after it is read. Stages "before-project-validation"
// and "after-project-validation".
Song loadMusicalSource(const std::filesystem::path& path, const std::string& expectedSha256,
                       const RecordingStorageOptions& options);

// "Recording State requires a genuine schema-13 musical document." unless the
// document begins with "VELMORA_PROJECT 13" and a line feed.
void checkMusicalDocumentHeader(const std::filesystem::path& documentPath);

// The capsule's song, after its entries, musical document and media were checked.
Song loadMidiSourceCapsule(const std::filesystem::path& capsulePath, const RecordingMidiSource& source,
                           const RecordingStorageOptions& options);

// Verifies every source of the state in the folder; returns each MIDI source's
// capsule song outline (the first outline of an identity stays).
RecordingCapsuleSongs loadRecordingSources(const RecordingState& state, const std::filesystem::path& folder,
                                           const RecordingStorageOptions& options);
} // namespace velmora
