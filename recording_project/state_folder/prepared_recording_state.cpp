/*
 * Builds the next Recording State in a private staging folder beside the project, using the live
 * folder as a source to read from. Preparation takes the identities and digests of the saved
 * files, checks the request against the candidate document and the live index, then stages audio,
 * MIDI capsules, generations and last the index that lists them. PreparedRecordingState carries
 * the shared state through all steps: the resolved request, the options, both folders and the
 * working index, which is filtered and extended in memory. A failed check or copy throws, and the
 * destructor then removes whatever was staged. The check for outside changes runs at the start and
 * again at the end, because the copying in between can take long.
 */
#include "recording_project/state_folder/prepared_recording_state.h"

#include "model/song.h"
#include "project_format/project_media.h"
#include "recording_project/state_folder/recording_capsule_checks.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_project/state_folder/retained_recording_sources.h"
#include "recording_project/state_folder/retained_storage_check.h"
#include "recording_project/private_recording_storage.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_state_song.h"
#include "recording_store/state/recording_validation.h"
#include "storage/media/audio_asset.h"

#include <algorithm>
#include <set>
#include <cerrno>
#include <system_error>

namespace velmora {
namespace {
// The extension is compared in lower case, so "Song.VLMP" counts as a package too.
bool isPackage(const std::filesystem::path& projectPath)
{
    return lowercaseExtension(projectPath) == ".vlmp";
}

// A source the caller gives no file for, whose PCM the live folder holds and
// the live load just verified, is not copied again: the live file is
// immutable, and publication verifies every source of the new generation in
// place before the index is replaced.
void stageAudioSources(PreparedRecordingState& prepared, const std::set<std::string>& verifiedLive)
{
    const auto& request = prepared.request;
    for (const auto& source : request.state.audioSources) {
        if (verifiedLive.count(source.sha256) != 0 && request.audioSourceFiles.count(source.id) == 0)
            continue;
        // The staged name comes from the checksum, so two sources with equal PCM share one file.
        // The second one finds it present and is only verified against it, not copied again.
        const auto target = recordingPcmPath(prepared.stagingFolder, source.sha256);
        if (recordingItemExists(target)) {
            verifyRetainedAudioFile(target, source, prepared.options);
            continue;
        }
        // A file given by the caller wins over the live folder's copy, even when the live load
        // verified the same checksum. Without one, the live folder must hold the PCM.
        const auto given = request.audioSourceFiles.find(source.id);
        const auto file = given != request.audioSourceFiles.end()
            ? given->second
            : recordingPcmPath(prepared.liveFolder, source.sha256);
        requireStagingSpace(prepared.stagingFolder, source.byteCount);
        verifyRetainedAudioFile(file, source, prepared.options, target);
    }
}

// An asset backed by a source reports its own sample format. One held in memory counts as float
// only if its float buffer has samples, so an asset with neither is treated as not float.
bool isFloatAsset(const AudioAsset& asset)
{
    return asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
}

// Copies one MIDI capsule, its musical document and the PCM that document uses, into staging. The
// source capsule is loaded first, so an unreadable one fails before a target folder exists, and
// the loaded song decides which PCM files are copied. Other files in the source folder are left
// behind.
void copyCapsule(const PreparedRecordingState& prepared, const std::filesystem::path& from,
                 const std::filesystem::path& target, const RecordingMidiSource& source)
{
    const auto& options = prepared.options;
    const Song song = loadMidiSourceCapsule(from, source, options);
    createRecordingDirectory(target);
    createRecordingDirectory(target / recordingMediaFolderName);

    const auto manifest = inspectRecordingFile(from / "Project.vlm");
    if (!manifest)
        throw RecordingStateError("MIDI source manifest disappeared before copying.");
    requireStagingSpace(prepared.stagingFolder, manifest->size);
    // The digest belongs to the bytes streamed into the copy, so a document that changed after it
    // was loaded above is caught here, not staged under the old checksum.
    if (streamRecordingFile(from / "Project.vlm", recordingMusicalDocumentByteLimit, options, target / "Project.vlm")
        != source.projectSha256)
        throw RecordingStateError("MIDI capsule changed while copying.");

    // Several asset ids can share one checksum and therefore one PCM file. With ids 1 and 2 both
    // on the same checksum, the second insert fails and the file is written once.
    std::set<std::string> copied;
    for (const auto& [id, asset] : collectSongAudioAssets(song)) {
        if (!asset)
            continue;
        const auto name = asset->sha256 + ".pcm";
        if (!copied.insert(name).second)
            continue;
        requireStagingSpace(prepared.stagingFolder, audioAssetByteCount(*asset));
        const auto digest = streamRecordingFile(from / recordingMediaFolderName / name, recordingPcmByteLimit, options,
                                                target / recordingMediaFolderName / name, isFloatAsset(*asset));
        if (digest != asset->sha256)
            throw RecordingStateError("MIDI capsule PCM changed while copying.");
    }
    requirePublicationDirectory(target / recordingMediaFolderName);
    requirePublicationDirectory(target);
}

// Returns an outline of each capsule's song, keyed by source id, for the later identity check
// against the candidate. Sources with the same project checksum share one staged capsule, but each
// still gets its own outline.
RecordingCapsuleSongs stageMidiSources(PreparedRecordingState& prepared)
{
    const auto& request = prepared.request;
    RecordingCapsuleSongs outlines;
    for (const auto& source : request.state.midiSources) {
        const auto target = recordingCapsulePath(prepared.stagingFolder, source.projectSha256);
        if (!recordingItemExists(target)) {
            const auto given = request.midiSourceFiles.find(source.id);
            const auto from = given != request.midiSourceFiles.end()
                ? given->second
                : recordingCapsulePath(prepared.liveFolder, source.projectSha256);
            copyCapsule(prepared, from, target, source);
        }
        // Loaded from the staged copy, not from where it came, so the outline describes the bytes
        // that would be published and the copy is proven readable.
        const Song song = loadMidiSourceCapsule(target, source, prepared.options);
        outlines.emplace(source.id, std::make_shared<const Song>(makeSongOutline(song)));
    }
    return outlines;
}

// Proves that every older generation the caller wants to keep can still be loaded in full from the
// live folder: listed in the index, state file matching its entry, sources present. It needs the
// index already taken from the live folder; with a fresh, empty index any requested id is unknown
// and fails.
void checkRetainedGenerations(const PreparedRecordingState& prepared)
{
    const auto& request = prepared.request;
    std::set<std::string> seen;
    for (const auto& id : request.retainedGenerationIds) {
        if (!seen.insert(id).second)
            throw RecordingStateError("Duplicate retained recording index generation.");
        const auto entry = std::find_if(prepared.index.states.begin(), prepared.index.states.end(),
                                        [&](const RecordingIndexEntry& e) { return e.generationId == id; });
        if (entry == prepared.index.states.end())
            throw RecordingStateError("A retained recording index generation is unknown.");
        // The index keeps one entry per base checksum, and a later step erases the entry bound to
        // the candidate's base. Refusing here keeps that step from silently dropping a generation
        // the caller asked to retain.
        if (entry->baseSha256 == prepared.candidateBaseSha256)
            throw RecordingStateError(
                "A pinned old generation conflicts with the candidate base binding. Its immutable "
                "files remain available for explicit recovery.");
        const auto read = readRecordingFile(recordingGenerationPath(prepared.liveFolder, id) / recordingStateFileName,
                                            recordingStateByteLimit, prepared.options);
        const auto state = readRecordingStateDocument(read.bytes);
        matchRecordingGeneration(prepared.index, state, entry->baseSha256, read.sha256);
        loadRecordingSources(state, prepared.liveFolder, prepared.options);
    }
}

void filterIndex(PreparedRecordingState& prepared)
{
    const auto& request = prepared.request;
    const std::set<std::string> retained(request.retainedGenerationIds.begin(), request.retainedGenerationIds.end());
    // Keeps the generation bound to the previously saved document and the retained ones. With
    // entries A (previous base), B (retained) and C, only C leaves the working index; nothing on
    // disk is deleted here. Without a previous base only retained entries stay.
    std::erase_if(prepared.index.states, [&](const RecordingIndexEntry& entry) {
        const bool previousBase = request.previousBaseSha256 && *request.previousBaseSha256 == entry.baseSha256;
        return !previousBase && retained.count(entry.generationId) == 0;
    });
}
} // namespace

// An empty root means preparation failed before staging was made, so there is nothing to remove.
// The removal reports through an error code because a destructor must not throw, often while
// another exception is already unwinding. After ten failed attempts the folder is left behind.
PreparedRecordingState::~PreparedRecordingState()
{
    if (stagingRoot.empty())
        return;
    // A folder that is not empty yet (an entry appeared or was busy) is tried again a few times.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(stagingRoot, error);
        if (!error || !std::filesystem::exists(std::filesystem::symlink_status(stagingRoot, error)))
            return;
    }
}

// Compares identities first, which needs no reading of contents, then full digests against the
// checksums the caller expects. An absent file matches only an absent expectation, so a document
// or index that appears where none was expected also fails.
void verifyPreparedSaveUnchanged(const PreparedRecordingState& prepared)
{
    const auto document = musicalDocumentPath(prepared.request.projectPath);
    const auto manifest = prepared.liveFolder / recordingIndexFileName;
    if (inspectRecordingFile(document) != prepared.musicalDocumentIdentity
        || inspectRecordingFile(manifest) != prepared.manifestIdentity)
        throw RecordingStateError("The project or Recording State changed outside this prepared save.");
    // Read with the save's options: these reads report their stages and honour a
    // cancellation like every other read of the save.
    const auto& options = prepared.options;
    if (optionalRecordingFileDigest(document, recordingMusicalDocumentByteLimit, options)
            != prepared.request.previousBaseSha256
        || optionalRecordingFileDigest(manifest, recordingIndexByteLimit, options)
            != prepared.request.expectedIndexSha256)
        throw RecordingStateError("The project or Recording State checksum changed outside this prepared save.");
}

// Writes one generation and appends its index entry, whose last field is the checksum of the exact
// text written. The entry is added only after the write succeeded. Callers must first remove any
// entry with the same base.
void stageGeneration(PreparedRecordingState& prepared, const RecordingState& state)
{
    const auto text = writeRecordingStateDocument(state);
    const auto folder = recordingGenerationPath(prepared.stagingFolder, state.generationId);
    createRecordingDirectory(folder);
    writeRecordingMetadata(folder / recordingStateFileName, text, prepared.options);
    prepared.index.states.push_back({state.baseSha256, state.generationId, state.serial, projectMediaChecksum(text)});
}

// Throws on any mismatch and returns only a fully staged state. Paths are resolved in a copy of
// the request, so the later steps and checks all work on the same resolved paths.
std::unique_ptr<PreparedRecordingState> prepareRecordingState(const RecordingStateSaveRequest& request,
                                                              const RecordingStorageOptions& options)
{
    RecordingStateSaveRequest copy = request;
    copy.projectPath = resolveRecordingPath(request.projectPath);
    copy.candidatePath = resolveRecordingPath(request.candidatePath);
    requireRecordingProjectPath(copy.projectPath);
    requireRecordingProjectPath(copy.candidatePath);
    validateRecordingState(copy.state);

    auto prepared = std::make_unique<PreparedRecordingState>();
    prepared->request = std::move(copy);
    prepared->options = options;
    prepared->liveFolder = recordingStateFolder(prepared->request.projectPath);
    const auto& saved = prepared->request;
    const auto& state = saved.state;

    if (isPackage(saved.projectPath))
        requireRecordingDirectory(saved.projectPath);
    prepared->musicalDocumentIdentity = inspectRecordingFile(musicalDocumentPath(saved.projectPath));
    prepared->manifestIdentity = inspectRecordingFile(prepared->liveFolder / recordingIndexFileName);
    verifyPreparedSaveUnchanged(*prepared);

    // The state names the musical document it belongs to by checksum. Hashing the candidate here,
    // and loading it against that same checksum, ties state, candidate and index entry to one set
    // of bytes.
    prepared->candidateBaseSha256 =
        recordingFileDigest(musicalDocumentPath(saved.candidatePath), recordingMusicalDocumentByteLimit, options);
    if (state.baseSha256 != prepared->candidateBaseSha256)
        throw RecordingStateError("Prepared Recording State does not match the candidate base bytes.");
    const Song candidate = loadMusicalSource(saved.candidatePath, prepared->candidateBaseSha256, options);

    // An id the state doesn't know would otherwise go unnoticed, since staging looks files up by
    // the state's own sources and would never reach the stray entry.
    for (const auto& entry : saved.audioSourceFiles)
        if (std::none_of(state.audioSources.begin(), state.audioSources.end(),
                         [&](const RecordingAudioSource& source) { return source.id == entry.first; }))
            throw RecordingStateError("Source file map contains an unknown audio identity.");
    for (const auto& entry : saved.midiSourceFiles)
        if (std::none_of(state.midiSources.begin(), state.midiSources.end(),
                         [&](const RecordingMidiSource& source) { return source.id == entry.first; }))
            throw RecordingStateError("Source file map contains an unknown MIDI identity.");

    const bool liveExists = recordingItemExists(prepared->liveFolder);
    std::set<std::string> verifiedLivePcm;
    if (liveExists) {
        auto live = loadRecordingStateFolder(saved.projectPath, options);
        if (live.status != RecordingStateLoadStatus::loaded)
            throw RecordingStateError("Preserve unsupported, incomplete or stale Recording State. Save to a new "
                                      "project or explicitly detach it first.");
        if (live.index->documentId != state.documentId)
            throw RecordingStateError("Recording State document lineage changed.");
        prepared->index = std::move(*live.index);
        // A loaded folder may carry an index without a state for the current document; then no PCM
        // counts as verified and every source is staged.
        if (live.state)
            for (const auto& source : live.state->audioSources)
                verifiedLivePcm.insert(source.sha256);
        // Serials must grow past every entry, including those the filter drops later. With live
        // serials 3 and 4, a state with serial 4 is refused and 5 is accepted.
        for (const auto& entry : prepared->index.states)
            if (entry.serial >= state.serial || entry.generationId == state.generationId)
                throw RecordingStateError("Recording generation/serial must be fresh and increasing.");
    } else {
        if (saved.expectedIndexSha256)
            throw RecordingStateError("Expected Recording State is missing.");
        prepared->index = RecordingIndex{state.documentId, {}};
    }

    checkRetainedGenerations(*prepared);
    filterIndex(*prepared);

    // Staging sits in the project's parent folder, so that it normally shares the volume a rename
    // into place needs. The root is stored at once, which lets the destructor clean up if any
    // later step throws.
    prepared->stagingRoot = makeRecordingStaging(saved.projectPath.parent_path());
    prepared->stagingHold = holdPrivateRecordingFolder(prepared->stagingRoot);
    if (!prepared->stagingHold)
        throw std::system_error(errno, std::generic_category(), "Create private Recording State staging");
    prepared->stagingFolder = prepared->stagingRoot / "RecordingState";
    createRecordingDirectory(prepared->stagingFolder);
    createRecordingDirectory(prepared->stagingFolder / recordingMediaFolderName);
    createRecordingDirectory(prepared->stagingFolder / recordingMidiFolderName);
    createRecordingDirectory(prepared->stagingFolder / recordingGenerationsFolderName);

    stageAudioSources(*prepared, verifiedLivePcm);
    const auto outlines = stageMidiSources(*prepared);
    // Needs the outlines, so it can only run once all MIDI capsules are staged.
    checkBaseSourceIdentities(state, candidate, outlines);

    // When no generation is left for the previously saved document, an empty one is added, so that
    // document still has a matching entry in the new index. A new project has no previous base,
    // and an unchanged base would collide with the new state, so both skip this.
    if (prepared->index.states.empty() && saved.previousBaseSha256
        && *saved.previousBaseSha256 != prepared->candidateBaseSha256) {
        if (!saved.previousGenerationId || state.serial < 2)
            throw RecordingStateError("First adoption needs a retained empty previous generation and serial >= 2.");
        RecordingState empty;
        empty.documentId = state.documentId;
        empty.generationId = *saved.previousGenerationId;
        empty.baseSha256 = *saved.previousBaseSha256;
        // The empty generation comes directly before the new one: a state with serial 2 gives it
        // serial 1, which is why serial 1 is refused above.
        empty.serial = state.serial - 1;
        stageGeneration(*prepared, empty);
    }

    // Saving again with an unchanged musical document gives the candidate the same base as an
    // existing entry. That entry is replaced, so a lookup by base finds one generation.
    std::erase_if(prepared->index.states,
                  [&](const RecordingIndexEntry& entry) { return entry.baseSha256 == prepared->candidateBaseSha256; });
    stageGeneration(*prepared, state);

    // Written last, since it lists the checksums of all staged generations. Its own checksum is
    // taken from the same text.
    const auto indexText = writeRecordingIndexDocument(prepared->index);
    prepared->indexSha256 = projectMediaChecksum(indexText);
    writeRecordingMetadata(prepared->stagingFolder / recordingIndexFileName, indexText, options);

    std::vector<std::filesystem::path> roots{prepared->stagingFolder};
    if (liveExists)
        roots.push_back(prepared->liveFolder);
    if (isPackage(saved.candidatePath))
        roots.push_back(saved.candidatePath / recordingMediaFolderName);
    if (isPackage(saved.projectPath))
        roots.push_back(saved.projectPath / recordingMediaFolderName);
    std::optional<std::filesystem::path> previousProject;
    if (saved.previousBaseSha256)
        previousProject = saved.projectPath;
    inspectRetainedStorage(roots, candidate, previousProject, options);

    // Repeats the comparison with the identities taken at the start, so an edit made by another
    // program during staging stops the save before the prepared state is handed out.
    verifyPreparedSaveUnchanged(*prepared);
    options.checkpoint("prepared");
    return prepared;
}
} // namespace velmora
