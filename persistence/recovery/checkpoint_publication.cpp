#include "persistence/recovery/checkpoint_publication.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "storage/media/retained_recovery_audio.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/checkpoint_preparation.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/managed_history.h"
#include "persistence/recovery/publication_durability_error.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_stage.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmora::recovery_storage {

namespace {

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

// The extension compared as a path, without a suffix after ':'.
std::filesystem::path comparableExtension(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    const auto colon = name.find(':');
    if (colon != std::string::npos)
        name.resize(colon);
    return std::filesystem::path(name).extension();
}

// Version text of the marker: "<status>:<sha256>". The parts that say it is the
// very file written here: the identity before the second ':' and the digest after the last.
std::string identityPart(const std::string& version)
{
    const auto first = version.find(':');
    const auto second = first == std::string::npos ? std::string::npos : version.find(':', first + 1);
    return version.substr(0, second);
}

template <class Prepare>
bool checkpointThroughStaging(const std::filesystem::path& destinationPath, Prepare&& prepare)
{
    const auto destination = extendedWindowsPath(destinationPath);
    const std::string name = destination.filename().string();
    const auto owner = createRecoveryStaging(destination.parent_path(), "checkpoint", name, name);
    const auto staged = owner->directory / destination.filename();
    prepare(staged);
    markRecoveryReady(*owner, staged, {});
    return publishRecoveryCheckpoint(staged, destination, owner);
}

} // namespace

bool checkpointProjectCopy(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    const auto from = extendedWindowsPath(source);
    return checkpointThroughStaging(
        destination, [&from](const std::filesystem::path& staged) { prepareCheckpointCopy(from, staged); });
}

bool checkpointWrittenSong(const Song& song, const std::filesystem::path& destination,
                           const ProjectWriterFunction& writer)
{
    return checkpointThroughStaging(destination,
                                    [&song, &writer](const std::filesystem::path& staged) { writer(song, staged); });
}

bool publishRecoveryCheckpoint(const std::filesystem::path& staged, const std::filesystem::path& destination,
                               const std::shared_ptr<detail::RecoveryDirectoryOwner>& owner)
{
    const auto marker = historyMarkerPath(destination);
    if (std::filesystem::exists(destination) || std::filesystem::exists(marker))
        throw std::runtime_error("A recovery checkpoint with this name already exists.");

    validateRecoveryCompanions(staged);
    const std::string manifest = readProjectManifest(staged);
    const auto inventory = supplementalInventory(staged);
    const auto history = destination.parent_path();
    for (const auto& entry : listManagedHistory(history)) {
        if (comparableExtension(entry.checkpoint) == comparableExtension(destination)
            && readProjectManifest(entry.checkpoint) == manifest && supplementalInventory(entry.checkpoint) == inventory
            && isValidRecoveryCheckpoint(entry.checkpoint))
            return false;
    }

    const bool recording = hasRecordingState(staged);
    if (recording) {
        confirmDurableTree(staged);
        confirmDirectories(owner->directory, history);
    }

    const auto prepared = writeRetentionMarker(fingerprintRecoveryTree(staged, true), destination,
                                               owner->directory / ".retention-marker");
    const std::string writtenVersion = inspectProjectFile(prepared, historyMarkerByteLimit);

    if (const int fault = detail::recoveryFault("publish marker"))
        throwErrno(fault, "Publish recovery without replacement");
    if (renameWithoutReplace(prepared, marker) != 0)
        throwErrno(errno, "Publish recovery without replacement");
    reportRecoveryStage(2);

    try {
        runPreservingLiveAudio(staged, [&] {
            const auto now = fingerprintRecoveryTree(staged, true);
            if (now.text != owner->payloadFingerprint || now.bytes != owner->payloadBytes)
                throw std::runtime_error("Prepared checkpoint changed before publication.");
            if (const int fault = detail::recoveryFault("publish checkpoint"))
                throwErrno(fault, "Publish recovery without replacement");
            if (renameWithoutReplace(staged, destination) != 0)
                throwErrno(errno, "Publish recovery without replacement");
        });
    } catch (...) {
        // Remove the published marker only while it is still the one written here.
        try {
            const std::string current = inspectProjectFile(marker, historyMarkerByteLimit);
            if (current != "missing" && identityPart(current) == identityPart(writtenVersion)
                && versionDigest(current) == versionDigest(writtenVersion))
                std::filesystem::remove(marker);
        } catch (...) {
            // A marker that cannot be judged is left alone; its checkpoint is missing, so it is not managed.
        }
        throw;
    }

    if (recording) {
        owner->removeOnRelease = false;
        try {
            reportRecoveryStage(3);
            confirmDirectories(owner->directory, history);
        } catch (const std::exception& e) {
            throw PublicationDurabilityError("The complete checkpoint is visible at " + destination.string()
                                             + ", but its directory publication could not be confirmed. "
                                               "Its recovery journal remains at "
                                             + owner->directory.string() + ". " + e.what());
        }
        owner->removeOnRelease = true;
    }
    reportRecoveryStage(4);
    return true;
}

} // namespace velmora::recovery_storage
