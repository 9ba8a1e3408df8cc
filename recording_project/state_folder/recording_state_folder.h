#pragma once

// Where a project's Recording State folder lies and what its items are called.
// "RecordingState" inside a ".vlmp" package, or ".<file name>.recording-state"
// beside a ".vlm" file. Inside: "manifest.json" (the recording index, the only
// item ever replaced), "Generations/<generationId>/state.json", "Media/<sha256>.pcm"
// and "Midi/<projectSha256>.vlmp" capsules; everything but the index is
// immutable once published and stays on disk when no generation needs it.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velmora {
struct RecordingState;

// Byte limits on reading.
inline constexpr std::uint64_t recordingIndexByteLimit = 131'072; // "manifest.json"
inline constexpr std::uint64_t recordingStateByteLimit = 16'777'216; // "state.json"
inline constexpr std::uint64_t recordingMusicalDocumentByteLimit = 134'217'728; // a "Project.vlm" or ".vlm"
inline constexpr std::uint64_t recordingPcmByteLimit = 17'179'869'184; // one PCM file

inline constexpr std::string_view recordingIndexFileName = "manifest.json";
inline constexpr std::string_view recordingStateFileName = "state.json";
inline constexpr std::string_view recordingGenerationsFolderName = "Generations";
inline constexpr std::string_view recordingMediaFolderName = "Media";
inline constexpr std::string_view recordingMidiFolderName = "Midi";
inline constexpr std::string_view recordingStagingTemplate = ".velmora-recording-XXXXXX";

// "Recording State requires a .vlmp or .vlm project." unless the lowered
// extension is exactly one of them; then the path must resolve.
void requireRecordingProjectPath(const std::filesystem::path& projectPath);

// The project's Recording State folder (after requireRecordingProjectPath).
std::filesystem::path recordingStateFolder(const std::filesystem::path& projectPath);

// The items of one folder (live or staged) by their content names.
std::filesystem::path recordingPcmPath(const std::filesystem::path& folder, std::string_view sha256);
std::filesystem::path recordingCapsulePath(const std::filesystem::path& folder, std::string_view projectSha256);
std::filesystem::path recordingGenerationPath(const std::filesystem::path& folder, std::string_view generationId);
} // namespace velmora
