#pragma once

// Every file the Recording State storage reads or copies goes through
// streamRecordingFile: one pass under a byte limit, the file's identity proven
// unchanged before and after, its SHA-256 computed, and optionally a copy
// created exclusively and flushed. Around it: metadata files, folders, the
// free-space check and the private staging folder. Runs on the caller's thread;
// progress and cancellation through RecordingStorageOptions.

#include "recording_project/state_folder/recording_storage_options.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {
struct RecordingFileRead {
    std::string bytes;
    std::string sha256;
};

// Reads the source once and returns its digest (64 lowercase hexadecimal
// digits). With a destination, copies every block into a new file (created
// exclusively, never through a link) and flushes it once at the end; with
// floatCheck, refuses incomplete or nonfinite float samples; with bytes,
// collects the content there. Stages: "before-source-open", "read-block" per
// block, "write-block" per copied block, "before-file-flush". A destination
// that was created stays on failure (it lies in a staging folder).
std::string streamRecordingFile(const std::filesystem::path& source, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options, const std::filesystem::path& destination = {},
                                bool floatCheck = false, std::string* bytes = nullptr);

RecordingFileRead readRecordingFile(const std::filesystem::path& path, std::uint64_t byteLimit,
                                    const RecordingStorageOptions& options);
std::string recordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options = {});
// Empty when nothing is at the path (looked at without following links).
std::optional<std::string> optionalRecordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                                       const RecordingStorageOptions& options = {});

// Writes every byte; std::system_error "Write recording data (check free disk space)".
void writeAllRecordingData(int descriptor, const void* bytes, std::size_t count);

// Creates the file exclusively, writes it, flushes it and its folder.
// Stages "write-metadata", "before-file-flush".
void writeRecordingMetadata(const std::filesystem::path& path, std::string_view bytes,
                            const RecordingStorageOptions& options);

inline constexpr std::uint64_t recordingStagingByteCeiling = 1'099'511'627'776; // 1 TiB
inline constexpr std::uint64_t recordingStagingReserve = 16'777'216; // kept free beside a copy

// "Not enough disk space to stage Recording State." when the byte count is above
// 1 TiB (without asking the volume) or the volume lacks it plus 16 MiB.
void requireStagingSpace(const std::filesystem::path& folder, std::uint64_t byteCount);

// A new private ".velmora-recording-XXXXXX" folder inside the given folder.
std::filesystem::path makeRecordingStaging(const std::filesystem::path& folder);

// Creates one folder (an existing folder is accepted) and checks it and its parent.
void createRecordingDirectory(const std::filesystem::path& path);

namespace recording_detail {
// Test support: consulted before each system step of the storage ("open source",
// "create copy", "read", "write", "flush", "create metadata", "create directory",
// "publish media", "publish directory", "replace index"). 0 lets the step run;
// an errno value makes the step fail as if the call had failed with it.
// Process-wide, empty by default; set it only while no storage operation runs.
using RecordingFaultProbe = std::function<int(std::string_view step)>;
void setRecordingFaultProbe(RecordingFaultProbe probe);
// 0, or the errno the probe chose for the step (errno is set to it too).
int recordingFault(std::string_view step);
} // namespace recording_detail
} // namespace velmora
