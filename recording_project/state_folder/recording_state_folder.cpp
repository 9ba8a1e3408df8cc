/*
 * Builds the paths of a Recording State folder from a project path or a content name.
 * recordingStateFolder checks the project path first; the other path functions only join text
 * without touching the disk, so they serve a staged folder as well as the live one.
 */
#include "recording_project/state_folder/recording_state_folder.h"

#include "recording_project/state_folder/recording_paths.h"
#include "recording_store/state/recording_state_error.h"

#include <string>

namespace velmora {
void requireRecordingProjectPath(const std::filesystem::path& projectPath)
{
    const auto extension = lowercaseExtension(projectPath);
    if (extension != ".vlmp" && extension != ".vlm")
        throw RecordingStateError("Recording State requires a .vlmp or .vlm project.");
    // Called for the exception alone; the resolved path is dropped.
    resolveRecordingPath(projectPath);
}

std::filesystem::path recordingStateFolder(const std::filesystem::path& projectPath)
{
    requireRecordingProjectPath(projectPath);
    if (lowercaseExtension(projectPath) == ".vlmp")
        return projectPath / "RecordingState";
    // The whole file name stays in, so "Song.vlm" gives ".Song.vlm.recording-state" in the same
    // directory.
    return projectPath.parent_path() / ("." + projectPath.filename().string() + ".recording-state");
}

std::filesystem::path recordingPcmPath(const std::filesystem::path& folder, std::string_view sha256)
{
    return folder / recordingMediaFolderName / (std::string(sha256) + ".pcm");
}

std::filesystem::path recordingCapsulePath(const std::filesystem::path& folder, std::string_view projectSha256)
{
    return folder / recordingMidiFolderName / (std::string(projectSha256) + ".vlmp");
}

std::filesystem::path recordingGenerationPath(const std::filesystem::path& folder, std::string_view generationId)
{
    return folder / recordingGenerationsFolderName / std::string(generationId);
}
} // namespace velmora
