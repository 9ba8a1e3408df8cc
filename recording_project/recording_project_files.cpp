/*
 * Gives the recording data rules for paths, folders, space and writes their project wording, and
 * builds file staging on top of them. A path is resolved first, which refuses links, and then
 * inspected; a copy compares the file identity taken there again later to notice a source that
 * changes. New files are written in blocks, flushed, and read back to compare their digest. The
 * last function works on the state, song and session resources instead, matching each recorded
 * source with the original kept for it.
 */
#include "recording_project/recording_project_files.h"

#include "document/recording_session_state.h"
#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_store/state/recording_midi_capsule.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_state_song.h"
#include "recording_store/state/recording_validation.h"
#include "storage/media/audio_asset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

namespace velmora {
namespace {
constexpr std::uint64_t blockBytes = 1'048'576;

// Reads errno, so it must be called right after the failed operation, before another call can
// overwrite it.
[[noreturn]] void throwSystemError(const char* operation)
{
    throw std::system_error(errno, std::generic_category(), operation);
}

// The project operations share the Recording State rules; only the sentences differ.
template <typename Operation>
decltype(auto) withProjectMessages(Operation&& operation, const char* itemOperation = nullptr)
{
    // State errors are recognised by their whole sentence, and one that is not listed passes
    // through with its type intact. The strings must therefore equal those the recording data
    // layer throws; a sentence reworded there would reach callers untranslated.
    try {
        return operation();
    } catch (const RecordingStateError& error) {
        const std::string_view message = error.what();
        if (message == "Recording data path is empty.")
            throw RecordingStateError("Recording project path is empty.");
        if (message == "Recording data paths cannot traverse parent folders.")
            throw RecordingStateError("Recording project paths cannot traverse parent folders.");
        if (message == "Recording data cannot follow symbolic links.")
            throw RecordingStateError("Recording project paths cannot follow symbolic links.");
        if (message == "Recording data parent is not a directory.")
            throw RecordingStateError("Recording project parent is not a directory.");
        if (message == "Recording data directory is missing or invalid.")
            throw RecordingStateError("Recording storage directory is unavailable.");
        if (message == "Not enough disk space to stage Recording State.")
            throw RecordingStateError("Not enough disk space to stage the recording project.");
        throw;
    } catch (const std::filesystem::filesystem_error&) {
        // filesystem_error derives from system_error, so it needs its own handler ahead of the
        // next one; otherwise it could be rebuilt as a plain system_error and lose its paths.
        throw;
    } catch (const std::system_error& error) {
        // The text of a system_error goes on after the operation with the system's own message, so
        // prefixes are compared here. The new exception keeps the error code.
        const std::string_view message = error.what();
        if (message.starts_with("Inspect recording path"))
            throw std::system_error(error.code(), "Inspect recording project path");
        if (itemOperation != nullptr && message.starts_with("Inspect recording item"))
            throw std::system_error(error.code(), itemOperation);
        if (message.starts_with("Write recording data"))
            throw std::system_error(error.code(), "Write recording project (check free space)");
        throw;
    }
}

// A heap block aligned to 32 bytes for the copy loops, sized to the data but kept between 32 bytes
// and 1 MiB: 0 gives 32, 5,000 gives 5,000 and 3,000,000 gives 1,048,576. The allocation uses
// length, so length has to stay declared before bytes.
struct AlignedBlock {
    explicit AlignedBlock(std::uint64_t size)
        : length(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 32, blockBytes))),
          bytes(static_cast<std::byte*>(::operator new[](length, std::align_val_t(32))))
    {}
    ~AlignedBlock() { ::operator delete[](bytes, std::align_val_t(32)); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    std::size_t length;
    std::byte* bytes;
};

void readCompletely(int descriptor, std::byte* block, std::size_t length, std::uint64_t offset)
{
    // A negative count is a read error; a short count means the file ended before the size
    // measured earlier, and the copy fails rather than padding the block.
    const auto got = readAllAt(descriptor, block, length, static_cast<std::int64_t>(offset));
    if (got < 0)
        throwSystemError("Read recording source");
    if (static_cast<std::size_t>(got) < length)
        throw RecordingStateError("Recording source ended while copying.");
}

bool assetHoldsFloat(const AudioAsset& asset)
{
    return asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
}
} // namespace

std::filesystem::path resolveRecordingProjectPath(const std::filesystem::path& path)
{
    return withProjectMessages([&] { return resolveRecordingPath(path); });
}

void requireRecordingStorageDirectory(const std::filesystem::path& path)
{
    withProjectMessages([&] { requireRecordingDirectory(path); });
}

bool recordingProjectItemExists(const std::filesystem::path& path)
{
    return withProjectMessages([&] { return recordingItemExists(path); }, "Inspect recording project item");
}

void createRecordingProjectDirectory(const std::filesystem::path& path)
{
    const auto resolved = resolveRecordingProjectPath(path);
    std::error_code error;
    // Makes a single level and reports no error for a directory already there, so an existing
    // folder is accepted, but the parent must exist.
    std::filesystem::create_directory(resolved, error);
    if (error)
        throw std::filesystem::filesystem_error("Create recording project directory", path, error);
    requireRecordingStorageDirectory(resolved);
    withProjectMessages([&] { requirePublicationDirectory(resolved.parent_path()); });
}

void requireProjectStagingSpace(const std::filesystem::path& folder, std::uint64_t byteCount)
{
    withProjectMessages([&] { requireStagingSpace(folder, byteCount); });
}

void writeAllRecordingProjectData(int descriptor, const void* bytes, std::size_t count)
{
    withProjectMessages([&] { writeAllRecordingData(descriptor, bytes, count); });
}

namespace {
// The identity of a source whose path was already resolved (and so checked for links).
RecordingFileIdentity inspectResolvedSource(const std::filesystem::path& resolved)
{
    FileStatus status;
    if (statPathNoFollow(resolved, status) != 0)
        throwSystemError("Inspect recording source");
    if (!isRegularFile(status) || status.size < 0)
        throw RecordingStateError("Recording source is not a regular file.");
    return recordingFileIdentity(status);
}
} // namespace

RecordingFileIdentity inspectRecordingSource(const std::filesystem::path& path)
{
    return inspectResolvedSource(resolveRecordingProjectPath(path));
}

// Looks at the open file itself, whatever its path names by now, and gives an identity comparable
// with the one taken by path.
RecordingFileIdentity inspectOpenRecordingSource(int descriptor)
{
    FileStatus status;
    if (statDescriptor(descriptor, status) != 0)
        throwSystemError("Inspect open recording source");
    if (!isRegularFile(status) || status.size < 0)
        throw RecordingStateError("Recording source is not a regular file.");
    return recordingFileIdentity(status);
}

void requireRecordingProjectTarget(const std::filesystem::path& path)
{
    resolveRecordingProjectPath(path);
    const auto extension = lowercaseExtension(path);
    if (extension != ".vlmp" && extension != ".vlm")
        throw RecordingStateError("Choose a .vlmp or .vlm recording project.");
    const auto root = path.root_path();
    // The walk starts at the parent, so a target may itself end in .vlmp but may not lie inside
    // such a folder: /music/Song.vlmp passes this loop, while /music/Song.vlmp/take.vlm is refused
    // at its parent. Extensions are lowercased, so Song.VLMP counts too.
    for (auto ancestor = path.parent_path(); !ancestor.empty() && ancestor != root; ancestor = ancestor.parent_path()) {
        if (lowercaseExtension(ancestor) == ".vlmp")
            throw RecordingStateError("Choose a recording project outside an existing package.");
        // A root is its own parent; without this, a walk that never equals the root path would not
        // end.
        if (ancestor == ancestor.parent_path())
            break;
    }
    requireRecordingStorageDirectory(path.parent_path());
}

// Works from the leaves up: each subfolder is finished before requirePublicationDirectory runs on
// the folder that holds it. Callers start at depth 0, so eight levels below the starting folder
// are accepted and a ninth is refused. An entry must be a real directory or a regular file.
void checkRecordingProjectTree(const std::filesystem::path& folder, const RecordingStorageOptions& options, int depth)
{
    if (depth > 8)
        throw RecordingStateError("Recording project nesting is too deep.");
    requireRecordingStorageDirectory(folder);
    std::error_code listError;
    std::filesystem::directory_iterator entries(folder, listError);
    if (listError)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, listError);
    for (; entries != std::filesystem::directory_iterator(); entries.increment(listError)) {
        if (listError)
            break;
        options.checkpoint("flush-project-directory");
        const auto& entry = entries->path();
        resolveRecordingProjectPath(entry);
        std::error_code error;
        const auto status = std::filesystem::symlink_status(entry, error);
        // An entry that vanished since the listing is let through here; its type is not directory,
        // so it goes to inspectRecordingSource, which fails on it.
        if (error && error != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("directory_entry::symlink_status", entry, error);
        if (status.type() == std::filesystem::file_type::directory)
            checkRecordingProjectTree(entry, options, depth + 1);
        else
            inspectRecordingSource(entry);
    }
    if (listError)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, listError);
    withProjectMessages([&] { requirePublicationDirectory(folder); });
}

void copyImmutableRecordingSource(const std::filesystem::path& source, const std::filesystem::path& destination,
                                  const std::string& expectedSha256, std::uint64_t limit,
                                  const RecordingStorageOptions& options)
{
    const auto sourcePath = resolveRecordingProjectPath(source);
    const auto before = inspectResolvedSource(sourcePath);
    if (before.size > limit)
        throw RecordingStateError("Recording source exceeds its size limit.");
    const auto target = resolveRecordingProjectPath(destination);
    requireProjectStagingSpace(target.parent_path(), before.size);

    options.checkpoint("before-source-open");
    // The path checked above, not checked again: a source that became a link since is
    // refused by the open itself, which follows no final link.
    UniqueDescriptor input(openRegularFile(sourcePath, open_flags::readOnly | open_flags::noFollow));
    if (!input.valid())
        throwSystemError("Open recording source");
    if (inspectOpenRecordingSource(input.get()) != before)
        throw RecordingStateError("Recording source changed before copying.");
    // Exclusive creation refuses a target that already exists instead of overwriting it, and mode
    // 0600 gives access to the owner alone.
    UniqueDescriptor output(openRegularFile(
        target, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow, 0600));
    if (!output.valid())
        throwSystemError("Stage immutable recording source");

    AlignedBlock block(before.size);
    // Each pass copies at most one block: 3,000,000 bytes go as 1,048,576, 1,048,576 and 902,848.
    // An empty source skips the loop and leaves an empty file, which still has to pass the digest
    // check.
    for (std::uint64_t copied = 0; copied < before.size;) {
        options.checkpoint("copy-block");
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(before.size - copied, block.length));
        readCompletely(input.get(), block.bytes, length, copied);
        writeAllRecordingProjectData(output.get(), block.bytes, length);
        copied += length;
    }
    // The descriptor shows a change to the file being read, and the path shows another file put in
    // its place; either check alone would miss a case.
    if (inspectOpenRecordingSource(input.get()) != before || inspectRecordingSource(source) != before)
        throw RecordingStateError("Recording source changed while copying.");
    options.checkpoint("before-file-flush");
    if (flushDescriptor(output.get()) != 0)
        throwSystemError("Flush immutable recording source");
    // The digest is computed from the finished target, not from the blocks in memory, so it covers
    // the read and the write together.
    if (recordingFileDigest(target, limit, options) != expectedSha256)
        throw RecordingStateError("Copied recording source checksum differs.");
}

void stageRetainedAudio(const AudioAsset& asset, const RecordingAudioSource& source,
                        const std::filesystem::path& destination, const RecordingStorageOptions& options)
{
    // A file already at the destination is accepted if its digest matches, so staging the same
    // audio twice is harmless; the exclusive create below would fail on it.
    if (recordingProjectItemExists(destination)) {
        if (recordingFileDigest(destination, recordingAudioSourceLimit, options) != source.sha256)
            throw RecordingStateError("Duplicate audio source checksum differs.");
        return;
    }
    const std::uint64_t total = audioAssetByteCount(asset);
    const auto target = resolveRecordingProjectPath(destination);
    requireProjectStagingSpace(target.parent_path(), total);
    UniqueDescriptor output(openRegularFile(
        target, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow, 0600));
    if (!output.valid())
        throwSystemError("Stage retained audio source");
    AlignedBlock block(total);
    // Offsets are bytes into the asset's audio data, and a full 1,048,576-byte block is a multiple
    // of 4, so a 2-byte or 4-byte sample is not split between two blocks.
    for (std::uint64_t written = 0; written < total;) {
        options.checkpoint("write-original-block");
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(total - written, block.length));
        readAudioAssetBytes(asset, written, length, block.bytes);
        writeAllRecordingProjectData(output.get(), block.bytes, length);
        written += length;
    }
    if (flushDescriptor(output.get()) != 0)
        throwSystemError("Flush retained audio source");
    if (recordingFileDigest(target, recordingAudioSourceLimit, options) != source.sha256)
        throw RecordingStateError("Retained original audio checksum differs.");
}

void checkRetainedRecordingSources(const RecordingState& state, const Song& song,
                                   const std::shared_ptr<const RecordingSessionResources>& resources)
{
    validateRecordingState(state);
    RecordingCapsuleSongs capsuleSongs;
    if (resources == nullptr) {
        if (!state.audioSources.empty() || !state.midiSources.empty())
            throw RecordingStateError("Retained recording sources are missing.");
        validateRecordingStateForSong(state, song, capsuleSongs);
        return;
    }
    // Equal sizes together with the lookups below give an exact match: with distinct source ids,
    // each one found, no map has room for an extra entry. Three sources with four originals fail
    // here even if all three would be found.
    if (state.audioSources.size() != resources->audioOriginals.size()
        || state.midiSources.size() != resources->midiOriginals.size()
        || state.midiSources.size() != resources->midiPackages.size())
        throw RecordingStateError("Recording source/provenance maps are incomplete or contain orphan entries.");
    for (const auto& source : state.audioSources) {
        const auto found = resources->audioOriginals.find(source.id);
        if (found == resources->audioOriginals.end() || found->second == nullptr)
            throw RecordingStateError("Retained original audio is missing.");
        const AudioAsset& asset = *found->second;
        const bool isFloat = source.sampleFormat == RecordingSampleFormat::f32le;
        // Negative rates and channel counts are refused before the cast, which would turn -1 into
        // 4294967295.
        if (asset.id != source.assetId || asset.sampleRate < 0
            || static_cast<std::uint32_t>(asset.sampleRate) != source.sampleRate || asset.channels < 0
            || static_cast<std::uint32_t>(asset.channels) != source.channels
            || audioAssetFrameCount(asset) != source.frameCount || audioAssetByteCount(asset) != source.byteCount
            || assetHoldsFloat(asset) != isFloat)
            throw RecordingStateError("Retained original audio metadata differs.");
    }
    for (const auto& source : state.midiSources) {
        const auto song = resources->midiOriginals.find(source.id);
        const auto capsule = resources->midiPackages.find(source.id);
        if (song == resources->midiOriginals.end() || song->second == nullptr
            || capsule == resources->midiPackages.end() || capsule->second == nullptr)
            throw RecordingStateError(
                "MIDI original lacks immutable capsule provenance. Prepare it before attaching takes.");
        const auto& capsuleSong = capsule->second->song();
        // The same song object passes at once, while different objects are compared by value. The
        // null test has to come before the dereference.
        if (capsule->second->projectSha256() != source.projectSha256 || capsuleSong == nullptr
            || (capsuleSong != song->second && !(*capsuleSong == *song->second)))
            throw RecordingStateError("MIDI capsule provenance differs from its captured source.");
        // Collected by source id for the final check. The song in this loop hides the parameter of
        // that name, which is used again after it.
        capsuleSongs.emplace(source.id, song->second);
    }
    validateRecordingStateForSong(state, song, capsuleSongs);
}
} // namespace velmora
