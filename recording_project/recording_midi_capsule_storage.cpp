// Making, copying and checking capsule folders; kept apart from the capsule
// object so that code holding capsules does not link the project writer.

#include "recording_project/recording_midi_capsule_storage.h"

#include "model/song.h"
#include "platform/files/files.h"
#include "project_format/project_media.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_format/project_size_limit.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/private_recording_storage.h"
#include "recording_project/recording_project_files.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"
#include "storage/media/retained_recovery_audio.h"

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

namespace velmora {
namespace {
// The newline is part of the match: 19 bytes are compared, so a manifest that begins with
// "VELMORA_PROJECT 130" differs at the last byte and is refused.
constexpr std::string_view capsuleHeader = "VELMORA_PROJECT 13\n";

std::shared_ptr<const RecordingMidiCapsule> makeCapsule(std::shared_ptr<DirectoryLease> lease,
                                                        std::filesystem::path package, std::string sha256,
                                                        std::shared_ptr<const Song> song)
{
    // The song read back may play large media as disk audio from inside the
    // folder: each such source keeps the lease, so the reaper removes the
    // folder only after the capsule and the last of them are gone.
    requireRetirementOwner(lease->path(), lease, [] {}, {});
    // The lease is moved only here, after the call above has used its path and shared it. The
    // package lies in the lease's folder, so the capsule must own both.
    return std::make_shared<const RecordingMidiCapsule>(std::move(lease), std::move(package), std::move(sha256),
                                                        std::move(song));
}

// Returns the open manifest, which validation keeps open until it is done.
UniqueDescriptor requireCapsuleHeader(const std::filesystem::path& manifest)
{
    // The path is resolved for links first and the open refuses a final link as well, so a link
    // put there between the two steps is not followed.
    UniqueDescriptor file(
        openRegularFile(resolveRecordingProjectPath(manifest), open_flags::readOnly | open_flags::noFollow));
    if (!file.valid())
        throw std::system_error(errno, std::generic_category(), "Open MIDI capsule manifest");
    char header[capsuleHeader.size()];
    const auto done = readAllAt(file.get(), header, sizeof header, 0);
    // A manifest shorter than 19 bytes and a failed read both give a count other than 19, so both
    // end in the schema message and the header bytes are not compared.
    if (done != static_cast<std::int64_t>(sizeof header) || std::string_view(header, sizeof header) != capsuleHeader)
        throw RecordingStateError("MIDI capsule requires genuine schema 13.");
    return file;
}
} // namespace

// The manifest digest brackets the check: it must equal the expected value before the song is read
// and again after the media folder has been listed. The folder layout is settled first, so no song
// is parsed from a folder that holds other items.
std::shared_ptr<const Song> validateRecordingMidiCapsule(const std::filesystem::path& folder,
                                                         const std::string& expectedSha256,
                                                         const RecordingStorageOptions& options)
{
    requireRecordingStorageDirectory(folder);
    std::error_code listError;
    std::filesystem::directory_iterator entries(folder, listError);
    if (listError)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, listError);
    // When increment fails the iterator becomes the end iterator and the loop simply stops; the
    // test after the loop is what tells a listing error from a finished listing.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(listError)) {
        if (listError)
            break;
        const auto& entry = *entries;
        resolveRecordingProjectPath(entry.path());
        const auto name = entry.path().filename().string();
        if (name == "Media")
            requireRecordingStorageDirectory(entry.path());
        else if (name == "Project.vlm")
            inspectRecordingSource(entry.path());
        else
            throw RecordingStateError("MIDI capsule has unsupported supplemental files.");
    }
    if (listError)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, listError);
    const auto manifest = folder / "Project.vlm";
    if (recordingFileDigest(manifest, recordingMusicalDocumentByteLimit, options) != expectedSha256)
        throw RecordingStateError("MIDI source manifest checksum changed.");
    const UniqueDescriptor openManifest = requireCapsuleHeader(manifest);
    options.checkpoint("before-capsule-validation");
    auto song = std::make_shared<const Song>(readPackageSong(folder));
    checkProjectSerializable(*song);
    std::set<std::string> names;
    for (const auto& [id, asset] : collectSongAudioAssets(*song)) {
        // Media file names are built from this hash, so an asset without one has no file to be
        // matched with in the folder.
        if (asset->sha256.empty())
            throw RecordingStateError("MIDI capsule must use portable external media.");
        names.insert(asset->sha256 + ".pcm");
    }
    // The layout check above does not demand a Media folder, and iterating a missing one would
    // throw.
    if (recordingProjectItemExists(folder / "Media"))
        for (const auto& entry : std::filesystem::directory_iterator(folder / "Media")) {
            if (names.count(entry.path().filename().string()) == 0)
                throw RecordingStateError("MIDI capsule contains unreferenced media.");
            inspectRecordingSource(entry.path());
        }
    if (recordingFileDigest(manifest, recordingMusicalDocumentByteLimit, options) != expectedSha256)
        throw RecordingStateError("MIDI source changed during validation.");
    options.checkpoint("after-capsule-validation");
    return song;
}

void copyRecordingMidiCapsule(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::string& expectedSha256, const Song& song,
                              const RecordingStorageOptions& options)
{
    createRecordingProjectDirectory(destination);
    createRecordingProjectDirectory(destination / "Media");
    copyImmutableRecordingSource(source / "Project.vlm", destination / "Project.vlm", expectedSha256,
                                 recordingMusicalDocumentByteLimit, options);
    std::set<std::string> copied;
    for (const auto& [id, asset] : collectSongAudioAssets(song)) {
        const auto name = asset->sha256 + ".pcm";
        // Two assets with one hash would ask for the same target twice, and the copy creates its
        // target exclusively, so the second would fail without this skip.
        if (!copied.insert(name).second)
            continue;
        // The hash is both the file's name and the digest its copy must have.
        copyImmutableRecordingSource(source / "Media" / name, destination / "Media" / name, asset->sha256,
                                     recordingAudioSourceLimit, options);
    }
    checkRecordingProjectTree(destination, options, 0);
}

std::shared_ptr<const RecordingMidiCapsule> createRecordingMidiCapsule(const Song& song,
                                                                       const std::filesystem::path& storage,
                                                                       const RecordingStorageOptions& options)
{
    // The lease is taken before anything is written, so an exception from a later step drops it
    // and the reaper deletes the half-made package.
    auto lease = privateDirectory(resolveRecordingProjectPath(storage));
    const auto package = lease->path() / "Original.vlmp";
    options.checkpoint("before-capsule-serialization");
    writeProjectPackage(song, package);
    std::error_code removeError;
    // Validation accepts just Project.vlm and Media, so a WindowsState folder in the package would
    // be refused as supplemental. Removing one that is not there is no error.
    std::filesystem::remove_all(package / "WindowsState", removeError);
    if (removeError)
        throw std::filesystem::filesystem_error("remove_all", package / "WindowsState", removeError);
    options.checkpoint("after-capsule-serialization");
    auto sha256 = recordingFileDigest(package / "Project.vlm", recordingMusicalDocumentByteLimit, options);
    // The digest comes from this same manifest, so here it guards against a change during
    // validation. The song returned is parsed from the package, not the caller's object.
    auto readBack = validateRecordingMidiCapsule(package, sha256, options);
    checkRecordingProjectTree(package, options, 0);
    return makeCapsule(std::move(lease), package, std::move(sha256), std::move(readBack));
}

std::shared_ptr<const RecordingMidiCapsule> retainRecordingMidiCapsule(const std::filesystem::path& source,
                                                                       const std::string& expectedSha256,
                                                                       const std::filesystem::path& storage,
                                                                       const RecordingStorageOptions& options)
{
    const auto resolvedSource = resolveRecordingProjectPath(source);
    // The source is checked before a private folder is made, so a bad source leaves nothing to
    // clean up. Its song then decides which media files are copied.
    const auto song = validateRecordingMidiCapsule(resolvedSource, expectedSha256, options);
    auto lease = privateDirectory(resolveRecordingProjectPath(storage));
    const auto package = lease->path() / "Original.vlmp";
    copyRecordingMidiCapsule(resolvedSource, package, expectedSha256, *song, options);
    // Validated again from the copy: this song is read from the private package, so the capsule
    // does not depend on the source folder afterwards.
    auto copy = validateRecordingMidiCapsule(package, expectedSha256, options);
    return makeCapsule(std::move(lease), package, expectedSha256, std::move(copy));
}
} // namespace velmora
