#include "persistence/recovery/checkpoint_preparation.h"

#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "platform/files/files.h"
#include "platform/files/temporary_names.h"

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::recovery_storage {

namespace {

constexpr std::uint64_t spaceReserveBytes = 16'777'216;

const char* unsupportedEntry = "Recovery storage contains an unsupported file or symbolic link.";

void createFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directory", folder, error);
}

// The entries of a folder in listing order.
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error))
        entries.push_back(entry->path());
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);
    return entries;
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

void copyRecoveryFile(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    if (recoveryEntryStatus(source) != RecoveryEntryType::regularFile)
        throw std::runtime_error(unsupportedEntry);
    std::error_code error;
    const auto size = std::filesystem::file_size(source, error);
    if (error)
        throw std::filesystem::filesystem_error("file_size", source, error);
    const auto parent = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    const auto space = std::filesystem::space(parent, error);
    if (error)
        throw std::filesystem::filesystem_error("space", parent, error);
    if (space.available < size || space.available - size < spaceReserveBytes)
        throw std::runtime_error("Not enough disk space to prepare recovery history.");

    if (const int fault = detail::recoveryFault("copy file"))
        throw std::filesystem::filesystem_error("copy_file", source, destination,
                                                std::error_code(fault, std::generic_category()));
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::none, error);
    if (error)
        throw std::filesystem::filesystem_error("copy_file", source, destination, error);
}

void copyRecoveryTree(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    const auto type = recoveryEntryStatus(source);
    if (type == RecoveryEntryType::regularFile) {
        copyRecoveryFile(source, destination);
        return;
    }
    if (type != RecoveryEntryType::directory)
        throw std::runtime_error(unsupportedEntry);
    createFolder(destination);
    for (const auto& entry : listFolder(source))
        copyRecoveryTree(entry, destination / entry.filename());
}

namespace {

void copyCheckpoint(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    if (recoveryEntryStatus(source) != RecoveryEntryType::directory) {
        if (!hasSupplementalState(source)) {
            copyRecoveryFile(source, destination);
            return;
        }
        createFolder(destination);
        copyRecoveryFile(source, destination / "Project.vlm");
        if (hasRecordingState(source))
            copyRecoveryTree(recordingStatePath(source), destination / "RecordingState");
        if (existsWithoutFollowing(windowsStatePath(source)))
            copyRecoveryTree(windowsStatePath(source), destination / "WindowsState");
        if (existsWithoutFollowing(workspaceStatePath(source)))
            copyRecoveryTree(workspaceStatePath(source), destination / "WorkspaceState");
        return;
    }

    const auto media = referencedMediaNames(readProjectManifest(source));
    createFolder(destination);
    copyRecoveryFile(source / "Project.vlm", destination / "Project.vlm");
    if (!media.empty()) {
        if (recoveryEntryStatus(source / "Media") != RecoveryEntryType::directory)
            throw std::runtime_error("Recovery media folder is missing or redirected.");
        createFolder(destination / "Media");
        // std::set keeps the names in ascending byte order.
        for (const auto& name : media) {
            std::error_code error;
            const bool present = std::filesystem::exists(source / "Media" / name, error);
            if (error)
                throw std::filesystem::filesystem_error("exists", source / "Media" / name, error);
            if (present)
                copyRecoveryFile(source / "Media" / name, destination / "Media" / name);
        }
    }
    for (const auto& entry : listFolder(source)) {
        const auto name = entry.filename();
        if (name != "Project.vlm" && name != "Media")
            copyRecoveryTree(entry, destination / name);
    }
}

} // namespace

void prepareCheckpointCopy(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    if (recoveryEntryStatus(source) != RecoveryEntryType::directory && hasSupplementalState(source)
        && lowercase(destination.filename().extension().string()) != ".vlmp")
        throw std::runtime_error(
            "Embedded recording projects with supplemental state require a portable .vlmp checkpoint.");
    // Built under a hidden name and given the checkpoint's name only once whole:
    // a copy cut short (say, before its take state or track folders) never
    // passes for the checkpoint.
    const auto parent = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    std::string building = (parent / ("." + destination.filename().string() + copyStagingInfix + "XXXXXX")).string();
    if (!fillTemporaryName(building))
        throw std::system_error(errno, std::generic_category(), "Prepare recovery history");
    copyCheckpoint(source, building);
    if (renameWithoutReplace(building, destination) != 0)
        throw std::system_error(errno, std::generic_category(), "Prepare recovery history");
}

} // namespace velmora::recovery_storage
