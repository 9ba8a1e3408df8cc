/*
 * Loads the recording generation whose index entry carries the digest of the musical document now
 * on disk. loadInto hashes the document, reads the index, picks the entry, reads its state file,
 * checks the base song and the sources the state names, and hands out paths only after a second
 * hash of document and index agrees with the first. Failures travel as exceptions up to
 * loadRecordingStateFolder, which turns them into a status. The song, capsule and source loaders
 * take explicit paths and also work on a folder that is still being published.
 */
#include "recording_project/state_folder/recording_state_load.h"

#include "platform/files/system_error.h"
#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "project_format/project_media.h"
#include "project_format/project_package_open.h"
#include "project_format/project_size_limit.h"
#include "recording_project/state_folder/recording_capsule_checks.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/retained_recording_sources.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

namespace velmora {
namespace {
// The line feed belongs to the 19 bytes compared, so a document that begins "VELMORA_PROJECT 130"
// does not match.
constexpr std::string_view schema13Header = "VELMORA_PROJECT 13\n";

// Fills the result step by step and throws on the first refusal, so the caller has to clear what a
// half-finished load left behind.
void loadInto(RecordingStateLoadResult& result, const std::filesystem::path& projectPath,
              const RecordingStorageOptions& options)
{
    requireRecordingProjectPath(projectPath);
    const auto folder = recordingStateFolder(projectPath);
    const auto musicalDocument = musicalDocumentPath(projectPath);

    // Hashed before the folder is looked for, so an absent result carries the document's digest
    // too.
    result.musicalSha256 = recordingFileDigest(musicalDocument, recordingMusicalDocumentByteLimit, options);
    if (!recordingItemExists(folder)) {
        result.status = RecordingStateLoadStatus::absent;
        return;
    }
    requireRecordingDirectory(folder);

    const auto indexRead = readRecordingFile(folder / recordingIndexFileName, recordingIndexByteLimit, options);
    result.indexSha256 = indexRead.sha256;
    auto index = readRecordingIndexDocument(indexRead.bytes);

    // Points into index.states, so index may be moved into the result only after the last use of
    // entry.
    const RecordingIndexEntry* entry = nullptr;
    for (const auto& candidate : index.states)
        if (candidate.baseSha256 == result.musicalSha256)
            entry = &candidate;
    if (!entry) {
        result.status = RecordingStateLoadStatus::musicalProjectChanged;
        result.message = musicalProjectChangedMessage;
        // The index goes back to the caller even though none of its entries fits the document;
        // state and both file maps stay empty.
        result.index = std::move(index);
        return;
    }

    const auto stateRead =
        readRecordingFile(recordingGenerationPath(folder, entry->generationId) / recordingStateFileName,
                          recordingStateByteLimit, options);
    auto state = readRecordingStateDocument(stateRead.bytes);
    matchRecordingGeneration(index, state, result.musicalSha256, stateRead.sha256);

    const Song song = loadMusicalSource(projectPath, result.musicalSha256, options);
    const auto outlines = loadRecordingSources(state, folder, options);
    checkBaseSourceIdentities(state, song, outlines);

    // Everything above was read at different moments. Hashing both files once more turns a save
    // that ran in between into a failed load instead of a mix of old and new.
    if (recordingFileDigest(musicalDocument, recordingMusicalDocumentByteLimit, options) != result.musicalSha256
        || recordingFileDigest(folder / recordingIndexFileName, recordingIndexByteLimit, options) != result.indexSha256)
        throw RecordingStateError("Project or Recording State changed while loading.");

    // These loops read state, so they must run before it is moved into the result. When an id
    // repeats, emplace keeps the first path.
    for (const auto& source : state.audioSources)
        result.audioSourceFiles.emplace(source.id, recordingPcmPath(folder, source.sha256));
    for (const auto& source : state.midiSources)
        result.midiSourceFiles.emplace(source.id, recordingCapsulePath(folder, source.projectSha256));
    result.state = std::move(state);
    result.index = std::move(index);
    result.status = RecordingStateLoadStatus::loaded;
}

// Describes an asset's PCM in the terms of a retained source. Digest, byte count and sample format
// are filled in; the remaining fields keep their defaults.
RecordingAudioSource sourceOfAsset(const AudioAsset& asset)
{
    RecordingAudioSource source;
    source.sha256 = asset.sha256;
    source.byteCount = audioAssetByteCount(asset);
    // An asset with a source object is judged by that object; otherwise float samples in memory
    // decide, so an asset with neither counts as s16le.
    const bool isFloat = asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
    source.sampleFormat = isFloat ? RecordingSampleFormat::f32le : RecordingSampleFormat::s16le;
    return source;
}
} // namespace

RecordingStateLoadResult loadRecordingStateFolder(const std::filesystem::path& projectPath,
                                                  const RecordingStorageOptions& options)
{
    RecordingStateLoadResult result;
    try {
        loadInto(result, projectPath, options);
    } catch (const RecordingStorageCancelled&) {
        // RecordingStorageCancelled derives from std::runtime_error, so this handler must stand
        // before the std::exception one; otherwise a cancel would come back as a failed load.
        throw;
    } catch (const std::exception& error) {
        // Digests already taken stay in the result, while the state and both maps are emptied so
        // that a failed load never hands out sources.
        result.status = RecordingStateLoadStatus::failed;
        result.message = error.what();
        result.state.reset();
        result.audioSourceFiles.clear();
        result.midiSourceFiles.clear();
    }
    return result;
}

void checkMusicalDocumentHeader(const std::filesystem::path& documentPath)
{
    const auto resolved = resolveRecordingPath(documentPath);
    // Taken before the open and compared with the open descriptor below, so a file swapped between
    // the two steps is refused.
    const auto identity = inspectRecordingFile(resolved);
    if (!identity)
        throw RecordingStateError("Recording musical document is missing.");
    UniqueDescriptor file(openRegularFile(resolved, open_flags::readOnly | open_flags::noFollow));
    if (!file.valid())
        throw makeSystemError(errno, std::generic_category(), "Open recording musical document");
    FileStatus status;
    if (statDescriptor(file.get(), status) != 0)
        throw makeSystemError(errno, std::generic_category(), "Inspect open recording file");
    if (!isRegularFile(status) || recordingFileIdentity(status) != *identity)
        throw RecordingStateError("Recording musical document changed before reading.");
    char header[schema13Header.size()];
    // A shorter file yields fewer than 19 bytes and is refused by the length test before the
    // buffer, which has no terminator, is compared.
    const auto got = readAtOffset(file.get(), header, sizeof header, 0);
    if (got != static_cast<std::int64_t>(sizeof header) || std::string_view(header, sizeof header) != schema13Header)
        throw RecordingStateError("Recording State requires a genuine schema-13 musical document.");
}

// The package reader takes a path, not the bytes hashed here, so one digest before and one after
// the read tie the song to the expected document.
Song loadMusicalSource(const std::filesystem::path& path, const std::string& expectedSha256,
                       const RecordingStorageOptions& options)
{
    options.checkpoint("before-project-validation");
    const auto document = musicalDocumentPath(path);
    checkMusicalDocumentHeader(document);
    if (recordingFileDigest(document, recordingMusicalDocumentByteLimit, options) != expectedSha256)
        throw RecordingStateError("Musical source checksum changed.");
    Song song = readPackageSong(resolveRecordingPath(path));
    checkProjectSerializable(song);
    if (recordingFileDigest(document, recordingMusicalDocumentByteLimit, options) != expectedSha256)
        throw RecordingStateError("Musical source changed while loading.");
    options.checkpoint("after-project-validation");
    return song;
}

Song loadMidiSourceCapsule(const std::filesystem::path& capsulePath, const RecordingMidiSource& source,
                           const RecordingStorageOptions& options)
{
    const auto capsule = resolveRecordingPath(capsulePath);
    checkMidiCapsuleEntries(capsule);
    Song song = loadMusicalSource(capsule, source.projectSha256, options);

    // Keyed by file name, so two assets with the same digest share one entry and one media file.
    std::map<std::string, RecordingAudioSource> referenced;
    for (const auto& [id, asset] : collectSongAudioAssets(song)) {
        if (!asset)
            continue;
        // Without a digest there is no "<sha256>.pcm" name to look for in the capsule.
        if (asset->sha256.empty())
            throw RecordingStateError("A MIDI source capsule must use portable external media.");
        referenced.emplace(asset->sha256 + ".pcm", sourceOfAsset(*asset));
    }

    const auto media = capsule / recordingMediaFolderName;
    // A capsule without a media folder passes here; if its song references media, the loop further
    // down refuses it.
    if (recordingItemExists(media)) {
        for (const auto& entry : std::filesystem::directory_iterator(media)) {
            const auto name = entry.path().filename().string();
            bool regular = false;
            try {
                // The name is looked up first, so an unreferenced entry is refused without being
                // inspected. An exception from the inspection ends in the same message as an
                // unknown name.
                regular = referenced.count(name) != 0 && inspectRecordingFile(entry.path()).has_value();
            } catch (const RecordingStateError&) {
                regular = false;
            }
            if (!regular)
                throw RecordingStateError("A MIDI source capsule contains unreferenced or invalid media.");
        }
    }
    // A capsule counts as verified only with every file it references present and
    // of its declared length; the project reader has already proven each digest.
    for (const auto& [name, asset] : referenced) {
        const auto identity = inspectRecordingFile(media / name);
        if (!identity || identity->size != asset.byteCount)
            throw RecordingStateError("A MIDI source capsule is missing referenced media.");
    }
    return song;
}

// Audio files are verified before the first capsule is opened, and one refusal ends the whole
// load.
RecordingCapsuleSongs loadRecordingSources(const RecordingState& state, const std::filesystem::path& folder,
                                           const RecordingStorageOptions& options)
{
    for (const auto& source : state.audioSources)
        verifyRetainedAudioFile(recordingPcmPath(folder, source.sha256), source, options);
    RecordingCapsuleSongs outlines;
    for (const auto& source : state.midiSources) {
        // Asked before loading, because emplace would drop a second outline for the same id
        // anyway.
        if (outlines.count(source.id) != 0)
            continue;
        // The full song lives for one pass of the loop; only its outline is kept and shared.
        const Song song = loadMidiSourceCapsule(recordingCapsulePath(folder, source.projectSha256), source, options);
        outlines.emplace(source.id, std::make_shared<const Song>(makeSongOutline(song)));
    }
    return outlines;
}
} // namespace velmora
