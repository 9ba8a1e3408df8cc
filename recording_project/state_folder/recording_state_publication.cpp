/*
 * Moves a staged save into the live folder in an order that keeps the old index valid until the
 * last step. publishRecordingState moves PCM files, then capsules, then the generation folder,
 * verifies them where they now lie, and only then replaces the index. The caller next runs
 * checkRecordingStateBeforeBaseCommit, commits the candidate document, and calls
 * confirmIntendedPair. The flags indexPublished and pairConfirmed in the shared
 * PreparedRecordingState enforce that order: each step throws when the one before it is missing,
 * and publishing a second time is refused.
 */
#include "recording_project/state_folder/recording_state_publication.h"

#include "platform/files/system_error.h"
#include "model/song.h"
#include "platform/files/files.h"
#include "recording_project/state_folder/prepared_recording_state.h"
#include "recording_project/state_folder/recording_capsule_checks.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_state_song.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/retained_recovery_audio.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

namespace velmora {
namespace {
// The entries of a staged folder, in the order the system lists them.
std::vector<std::filesystem::path> stagedEntries(const std::filesystem::path& folder)
{
    // Collected in full before the first move, because publishing renames entries out of this
    // folder and a directory_iterator does not specify whether it sees such changes.
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

// PCM files are named by their digest, so a file already in the live folder under the same name
// should hold the same bytes and need not be replaced.
void publishMedia(const PreparedRecordingState& prepared)
{
    const auto liveMedia = prepared.liveFolder / recordingMediaFolderName;
    for (const auto& staged : stagedEntries(prepared.stagingFolder / recordingMediaFolderName)) {
        prepared.options.checkpoint("before-publish-media");
        const auto target = liveMedia / staged.filename();
        // A nonzero fault short-circuits the rename, so the staged file stays where it is. errno
        // has a meaning here only when failed is true, and it is read before another call can
        // change it.
        const bool failed =
            recording_detail::recordingFault("publish media") != 0 || renameWithoutReplace(staged, target) != 0;
        if (failed && errno != EEXIST)
            throw makeSystemError(errno, std::generic_category(), "Publish immutable recording PCM");
        // Moved or already there: either way the live file must hash to its name.
        if (recordingFileDigest(target, recordingPcmByteLimit, prepared.options) != staged.stem().string())
            throw RecordingStateError("Existing immutable recording PCM is corrupt.");
    }
    requirePublicationDirectory(liveMedia);
}

// Decides whether an item already in the live folder can stand in for the staged one. A capsule is
// loaded and checked in full against its source; a generation must have a state file with the same
// digest as the staged one.
void verifyExistingDirectory(const PreparedRecordingState& prepared, std::string_view folderName,
                             const std::filesystem::path& staged, const std::filesystem::path& target)
{
    if (folderName == recordingMidiFolderName) {
        const auto& sources = prepared.request.state.midiSources;
        const auto source = findStagedMidiSource(sources, staged);
        if (source == sources.end())
            throw RecordingStateError("Unexpected staged MIDI source.");
        loadMidiSourceCapsule(target, *source, prepared.options);
        return;
    }
    const auto stagedDigest =
        recordingFileDigest(staged / recordingStateFileName, recordingStateByteLimit, prepared.options);
    const auto liveDigest =
        recordingFileDigest(target / recordingStateFileName, recordingStateByteLimit, prepared.options);
    // A generation id names one content for good, so reusing the id with other bytes is an error
    // and not an update.
    if (stagedDigest != liveDigest)
        throw RecordingStateError("Recording generation identity already exists with different content.");
}

void publishDirectories(const PreparedRecordingState& prepared)
{
    // Capsules go first, so by the time a generation folder appears in the live folder the
    // capsules staged with it are already there.
    for (const std::string_view folderName : {recordingMidiFolderName, recordingGenerationsFolderName}) {
        for (const auto& staged : stagedEntries(prepared.stagingFolder / folderName)) {
            prepared.options.checkpoint("before-publish-directory");
            const auto target = prepared.liveFolder / folderName / staged.filename();
            if (recordingItemExists(target)) {
                verifyExistingDirectory(prepared, folderName, staged, target);
                // The staged copy is left in the staging folder; the live one is used.
                continue;
            }
            publishDirectory(resolveRecordingPath(staged), resolveRecordingPath(target));
            requirePublicationDirectory(target.parent_path());
        }
    }
}

// The published generation and every source it names, read back in place.
void verifyPublishedGeneration(const PreparedRecordingState& prepared)
{
    const auto& state = prepared.request.state;
    loadRecordingSources(state, prepared.liveFolder, prepared.options);
    const auto read =
        readRecordingFile(recordingGenerationPath(prepared.liveFolder, state.generationId) / recordingStateFileName,
                          recordingStateByteLimit, prepared.options);
    const auto published = readRecordingStateDocument(read.bytes);
    // Matched against the index held in memory, not the one on disk, so the same check works
    // before the index is replaced and again before the base commit.
    matchRecordingGeneration(prepared.index, published, prepared.candidateBaseSha256, read.sha256);
}
} // namespace

void publishDirectory(const std::filesystem::path& staged, const std::filesystem::path& target)
{
    // A move into the live folder runs as one storage publication over the
    // staged folder: live audio reading from inside it is first moved onto
    // retained copies, and the move never interleaves with the media storage
    // moving or retiring live audio.
    runPreservingLiveAudio(staged, [&] {
        if (recording_detail::recordingFault("publish directory") != 0 || renameWithoutReplace(staged, target) != 0)
            throw makeSystemError(errno, std::generic_category(), "Publish immutable recording directory");
    });
}

void publishRecordingState(PreparedRecordingState& prepared)
{
    // Refuses a second run on the same prepared save once its index is in place.
    if (prepared.indexPublished || prepared.pairConfirmed)
        throw RecordingStateError("Recording index was already published.");
    verifyPreparedSaveUnchanged(prepared);
    prepared.options.checkpoint("before-publish-objects");

    const auto& live = prepared.liveFolder;
    if (!recordingItemExists(live))
        createRecordingDirectory(live);
    // Also run on a folder that was already there, which may be something other than a plain
    // directory.
    requireRecordingDirectory(live);
    // A first save creates all three folders, even when it has no audio or MIDI to put in them,
    // because stagedEntries is followed by moves that need an existing parent.
    for (const std::string_view folderName :
         {recordingMediaFolderName, recordingMidiFolderName, recordingGenerationsFolderName})
        if (!recordingItemExists(live / folderName))
            createRecordingDirectory(live / folderName);

    publishMedia(prepared);
    publishDirectories(prepared);
    verifyPublishedGeneration(prepared);

    // Checked on both sides of the checkpoint: the first check keeps a changed save from being
    // reported as ready, and the second catches changes made while the caller's stage callback
    // ran.
    verifyPreparedSaveUnchanged(prepared);
    prepared.options.checkpoint("before-index-rename");
    verifyPreparedSaveUnchanged(prepared);
    const auto manifest = resolveRecordingPath(live / recordingIndexFileName);
    // The one step that replaces a live file. If it fails, the old index is still in force and the
    // items moved above are merely not named by it.
    if (recording_detail::recordingFault("replace index") != 0
        || replaceFile(prepared.stagingFolder / recordingIndexFileName, manifest) != 0)
        throw makeSystemError(errno, std::generic_category(), "Publish recording index");
    // Set before the next checkpoint, which may throw on a cancel; the flag has to tell that the
    // index on disk is already the new one.
    prepared.indexPublished = true;

    prepared.options.checkpoint("after-index-rename");
    requirePublicationDirectory(live);
    requirePublicationDirectory(live.parent_path());
    // Read back from the live path. A mismatch throws with indexPublished still true, since the
    // replacement has taken place.
    if (recordingFileDigest(manifest, recordingIndexByteLimit, prepared.options) != prepared.indexSha256)
        throw RecordingStateError("Published recording index verification failed; inspect save outcome.");
}

void checkRecordingStateBeforeBaseCommit(const PreparedRecordingState& prepared)
{
    if (!prepared.indexPublished || prepared.pairConfirmed)
        throw RecordingStateError("Publish the recording index before committing the base.");
    const auto document = musicalDocumentPath(prepared.request.projectPath);
    // Equal bytes alone are not enough: the file identity must also be the one recorded in the
    // prepared save.
    if (optionalRecordingFileDigest(document, recordingMusicalDocumentByteLimit, prepared.options)
            != prepared.request.previousBaseSha256
        || inspectRecordingFile(document) != prepared.musicalDocumentIdentity)
        throw RecordingStateError("The musical base changed before commit.");
    if (optionalRecordingFileDigest(prepared.liveFolder / recordingIndexFileName, recordingIndexByteLimit,
                                    prepared.options)
        != prepared.indexSha256)
        throw RecordingStateError("Recording index changed before base commit.");
    // The published index binds the generation to this digest, so a candidate with other bytes
    // would be committed without a matching entry.
    if (optionalRecordingFileDigest(musicalDocumentPath(prepared.request.candidatePath),
                                    recordingMusicalDocumentByteLimit, prepared.options)
        != prepared.candidateBaseSha256)
        throw RecordingStateError("Prepared base bytes changed before commit.");
    verifyPublishedGeneration(prepared);
}

void confirmIntendedPair(PreparedRecordingState& prepared)
{
    if (!prepared.indexPublished)
        throw RecordingStateError("Recording index has not been published.");
    const auto result = loadRecordingStateFolder(prepared.request.projectPath, prepared.options);
    // The status is tested first because state holds a value only after a loaded result; the
    // generation id is read through it last.
    if (result.status != RecordingStateLoadStatus::loaded || result.musicalSha256 != prepared.candidateBaseSha256
        || result.indexSha256 != prepared.indexSha256
        || result.state->generationId != prepared.request.state.generationId)
        throw RecordingStateError("The intended base/Recording State pair is not confirmed; inspect save outcome.");
    // Reached only when document, index and generation all match; a cancel or a mismatch leaves
    // the flag false.
    prepared.pairConfirmed = true;
}
} // namespace velmora
