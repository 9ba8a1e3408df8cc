/*
 * Adds up the PCM that a project's recordings retain and holds the sum against one limit. Three
 * sources feed a single register keyed by digest: the candidate song, the project already saved at
 * the given path, and what StorageInspection finds while walking the roots. Because they share
 * that register, a length declared by a song or a generation state is compared with the length
 * measured from a file. Problems leave as exceptions, so a normal return means that both the walk
 * and the sum were completed.
 */
#include "recording_project/state_folder/retained_storage_check.h"

#include "model/song.h"
#include "project_format/project_media.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {
// An asset with a source reports that source's counts; one held in memory has them worked out from
// its samples. Samples are counted across channels: 1000 stereo 16-bit samples give 2000 bytes and
// 500 frames. With both sample vectors empty the shape is 16-bit with zero bytes, and a channel
// count of zero gives zero frames instead of a division by zero.
RetainedPcmShape shapeOfAsset(const AudioAsset& asset)
{
    RetainedPcmShape shape;
    shape.channels = static_cast<std::uint32_t>(asset.channels);
    shape.sampleRate = static_cast<std::uint32_t>(asset.sampleRate);
    if (asset.source) {
        shape.byteCount = asset.source->byteCount();
        shape.frameCount = asset.source->frameCount();
        shape.isFloat = asset.source->isFloat();
        return shape;
    }
    shape.isFloat = !asset.pcmFloat.empty();
    const std::uint64_t samples = shape.isFloat ? asset.pcmFloat.size() : asset.pcm16.size();
    shape.byteCount = samples * (shape.isFloat ? 4 : 2);
    shape.frameCount = asset.channels > 0 ? samples / static_cast<std::uint64_t>(asset.channels) : 0;
    return shape;
}

// The type the listing delivered with the entry, links not followed: a PCM file
// removed after it was listed is then reported as gone, not as a strange type.
// A fresh status is taken only when the listing gave none; an entry reported as
// not found has no type and is refused by the caller.
std::filesystem::file_type entryType(const std::filesystem::directory_entry& entry, const std::filesystem::path& path)
{
    std::error_code error;
    const bool link = entry.is_symlink(error); // the listing's type when it gave one
    if (!error && link)
        return std::filesystem::file_type::symlink;
    if (!error) {
        // Not a link, so this is the listing's own type (or, without one, a fresh status).
        if (entry.is_directory(error))
            return std::filesystem::file_type::directory;
        if (!error && entry.is_regular_file(error))
            return std::filesystem::file_type::regular;
        if (!error)
            return std::filesystem::file_type::unknown;
    }
    // The entry vanished, or something above it is no longer a folder. Other errors are thrown,
    // since the type is then unknown rather than absent.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return std::filesystem::file_type::not_found;
    throw std::filesystem::filesystem_error("directory_entry::symlink_status", path, error);
}

// Keeps references to the options and the register, so both must outlive it. The visited paths and
// the entry count carry over from one root to the next: overlapping roots are examined once, and
// the entry limit covers all roots together.
class StorageInspection {
public:
    StorageInspection(const RecordingStorageOptions& options, RetainedPcmRegister& pcm) : options(options), pcm(pcm) {}

    void inspectRoot(const std::filesystem::path& root)
    {
        const auto resolvedRoot = resolveRecordingPath(root);
        if (!recordingItemExists(resolvedRoot))
            return;
        requireRecordingDirectory(resolvedRoot);
        std::error_code walkError;
        std::filesystem::recursive_directory_iterator walk(resolvedRoot, walkError);
        if (walkError)
            throw std::filesystem::filesystem_error("recursive_directory_iterator::recursive_directory_iterator",
                                                    resolvedRoot, walkError);
        for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(walkError)) {
            if (walkError)
                break;
            options.checkpoint("retained-storage-check");
            const auto path = resolveRecordingPath(walk->path());
            // Direct children of a root have depth 0, so depth 8 still passes and depth 9 is
            // refused. An entry met again through another root is counted again, because this
            // comes before the duplicate test.
            if (walk.depth() > retainedStorageDepthLimit || ++entries > retainedStorageEntryLimit)
                throw RecordingStateError("Retained recording storage exceeds its directory limits.");

            const auto type = entryType(*walk, path);
            const bool directory = type == std::filesystem::file_type::directory;
            // Links end here as well, because entryType reports the link itself and not its
            // target.
            if (!directory && type != std::filesystem::file_type::regular)
                throw RecordingStateError("Retained recording storage contains an unsupported file type.");
            if (!inspected.insert(path).second) {
                // The folder was entered when it was first met; descending again would count its
                // contents twice against the entry limit.
                if (directory)
                    walk.disable_recursion_pending();
                continue;
            }
            if (directory)
                inspectFolder(path);
            else
                inspectFile(path);
        }
        // A failed step can also end the loop through its own condition, so the error is looked at
        // once more; otherwise a half-walked root would pass as complete.
        if (walkError)
            throw std::filesystem::filesystem_error("recursive_directory_iterator::operator++", resolvedRoot,
                                                    walkError);
    }

private:
    // Only a .vlmp folder directly inside the MIDI folder is loaded, with its stem passed to the
    // loader as the project digest. The walk still descends into this and other folders, so PCM
    // files below them are hashed too.
    void inspectFolder(const std::filesystem::path& path)
    {
        if (path.extension() != ".vlmp" || path.parent_path().filename() != recordingMidiFolderName)
            return;
        RecordingMidiSource source;
        source.projectSha256 = path.stem().string();
        const Song song = loadMidiSourceCapsule(path, source, options);
        registerSongRetainedPcm(options, pcm, song);
    }

    void inspectFile(const std::filesystem::path& path)
    {
        const auto name = path.filename();
        if (name.extension() == ".pcm") {
            const auto identity = inspectRecordingFile(path);
            if (!identity)
                throw RecordingStateError("Retained PCM disappeared during storage inspection.");
            // The name is compared with a digest of the bytes just read, so a renamed or altered
            // file is refused. A bare PCM file tells nothing of channels or rate, hence the
            // missing shape below.
            const auto digest = streamRecordingFile(path, recordingPcmByteLimit, options);
            if (std::filesystem::path(digest + ".pcm") != name)
                throw RecordingStateError("Retained PCM filename does not match its checksum.");
            addRetainedPcm(pcm, digest, identity->size, std::nullopt);
            return;
        }
        // Counts only two levels below the generations folder, inside the folder of one
        // generation; a file of this name elsewhere is passed over.
        if (name == recordingStateFileName
            && path.parent_path().parent_path().filename() == recordingGenerationsFolderName) {
            const auto read = readRecordingFile(path, recordingStateByteLimit, options);
            const auto state = readRecordingStateDocument(read.bytes);
            if (path.parent_path().filename() != state.generationId)
                throw RecordingStateError("Retained recording generation directory is inconsistent.");
            // Registers what the state declares, even for a digest whose file the walk has not
            // met.
            for (const auto& source : state.audioSources)
                addRetainedPcm(pcm, source.sha256, source.byteCount,
                               RetainedPcmShape{source.byteCount, source.frameCount, source.channels, source.sampleRate,
                                                source.sampleFormat == RecordingSampleFormat::f32le});
        }
    }

    const RecordingStorageOptions& options;
    RetainedPcmRegister& pcm;
    std::set<std::filesystem::path> inspected;
    std::uint64_t entries = 0;
};
} // namespace

void addRetainedPcm(RetainedPcmRegister& pcm, const std::string& digest, std::uint64_t byteLength,
                    const std::optional<RetainedPcmShape>& shape)
{
    // The first caller fixes the length for a digest; later callers must agree with it. Shapes
    // form a set, so a shape declared by two songs is kept once.
    auto [entry, added] = pcm.try_emplace(digest, RetainedPcmEntry{byteLength, {}});
    if (!added && entry->second.byteLength != byteLength)
        throw RecordingStateError("Retained PCM checksum has inconsistent lengths.");
    if (shape)
        entry->second.shapes.insert(*shape);
}

void registerSongRetainedPcm(const RecordingStorageOptions& options, RetainedPcmRegister& pcm, const Song& song)
{
    for (const auto& [id, asset] : collectSongAudioAssets(song)) {
        options.checkpoint("retained-asset-check");
        if (!asset)
            continue;
        // Hashing the audio is the fallback for an asset that carries no digest yet.
        const auto digest = asset->sha256.empty() ? io_detail::audioMediaDigest(*asset) : asset->sha256;
        const auto shape = shapeOfAsset(*asset);
        addRetainedPcm(pcm, digest, shape.byteCount, shape);
    }
}

void inspectRetainedStorage(const std::vector<std::filesystem::path>& roots, const Song& candidate,
                            const std::optional<std::filesystem::path>& projectPath,
                            const RecordingStorageOptions& options)
{
    RetainedPcmRegister pcm;
    registerSongRetainedPcm(options, pcm, candidate);
    if (projectPath) {
        const auto digest =
            streamRecordingFile(musicalDocumentPath(*projectPath), recordingMusicalDocumentByteLimit, options);
        registerSongRetainedPcm(options, pcm, loadMusicalSource(*projectPath, digest, options));
    }

    StorageInspection inspection(options, pcm);
    for (const auto& root : roots)
        inspection.inspectRoot(root);

    std::uint64_t total = 0;
    for (const auto& [digest, entry] : pcm) {
        // PCM counts once per distinct shape, and once if only a file was found: 10 MB declared
        // both as mono and as stereo adds 20 MB.
        const std::uint64_t uses = entry.shapes.empty() ? 1 : entry.shapes.size();
        for (std::uint64_t use = 0; use < uses; ++use) {
            // Comparing with the remaining room keeps the sum from overflowing. The total stays at
            // or below the limit, so the subtraction cannot wrap, and exactly 1 TiB is still
            // accepted.
            if (entry.byteLength > retainedPcmTotalLimit - total)
                throw RecordingStateError("Retained recording PCM exceeds 1 TiB.");
            total += entry.byteLength;
        }
    }
}
} // namespace velmora
