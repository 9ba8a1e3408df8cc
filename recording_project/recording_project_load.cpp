/*
 * Opens a project in one pass that notes digests first, reads the contents next and compares the
 * digests with the disk again at the end, so a save landing in between is noticed. The pass loads
 * the take state, parses the package, binds the track folders to the musical digest and copies
 * retained sources into private storage. A mismatch is thrown as a private exception type, which
 * the public entry point catches to wait for a running save and make one more pass. The wait limit
 * is the only changeable state shared between calls.
 */
#include "recording_project/recording_project_load.h"

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_size_limit.h"
#include "project_format/save_lock.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/private_recording_storage.h"
#include "recording_project/recording_midi_capsule_storage.h"
#include "recording_project/recording_project_files.h"
#include "recording_project/recording_project_save.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"
#include "storage/media/retained_recovery_audio.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace velmora {
namespace {
constexpr const char* beingSavedMessage =
    "This project is being saved by another Velmora window. Open it again when that save has finished.";

// Atomic because the limit can be stored while an open on another thread reads it; relaxed order
// is enough, as no other data is published through it.
std::atomic<std::int64_t> saveWaitMilliseconds{10'000};

// The project changed on disk while it was being opened.
class ChangedWhileOpening : public RecordingStateError {
public:
    using RecordingStateError::RecordingStateError;
};

// Waits while another save holds the project's lock (`held`: whether it did
// when just read); false when it still holds it at the end of the wait.
bool waitForOtherSave(const std::filesystem::path& path, const RecordingStorageOptions& options, bool held)
{
    // The limit is read once per wait, so a later change affects the next wait only. The steady
    // clock keeps the wait independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(saveWaitMilliseconds.load(std::memory_order_relaxed));
    // When the lock was free at the first look, the loop is skipped and the result is true even
    // with a limit of zero. When it was held and the limit is zero, cancellation is tested once
    // and the result is false without a sleep.
    while (held) {
        if (options.cancelled && options.cancelled())
            throw RecordingStorageCancelled();
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held = isSaveLockHeld(path);
    }
    return true;
}
// A failed read is kept as a value so that two readings can be compared. Failing both before and
// after counts as unchanged, while a missing companion (no digest, not failed) differs from an
// unreadable one.
struct WindowsReading {
    bool failed = false;
    std::optional<std::string> digest;

    bool operator==(const WindowsReading&) const = default;
};

WindowsReading readWindowsState(const std::filesystem::path& project, const std::string& projectSha256,
                                const RecordingStorageOptions& options)
{
    try {
        return {false,
                optionalRecordingFileDigest(windowsStateCompanionPath(project, projectSha256),
                                            recordingMusicalDocumentByteLimit, options)};
    } catch (const RecordingStorageCancelled&) {
        // Cancellation has to end the whole open; other failures become a reading and leave the
        // song usable.
        throw;
    } catch (const std::exception&) {
        return {true, std::nullopt};
    }
}

void appendMessage(std::string& message, const std::string& more)
{
    if (more.empty())
        return;
    if (!message.empty())
        message += ' ';
    message += more;
}

// Copies the generation's sources into private storage and builds the session.
std::shared_ptr<const RecordingSessionState> retainSources(const RecordingStateLoadResult& loaded, const Song& song,
                                                           const std::filesystem::path& storage,
                                                           const RecordingStorageOptions& options)
{
    // The state is dereferenced unchecked, so the caller must pass a result whose status is
    // loaded.
    const auto& state = *loaded.state;
    auto resources = std::make_shared<RecordingSessionResources>();
    if (!state.audioSources.empty()) {
        // The private folder is taken only when there is audio to hold.
        auto lease = privateDirectory(resolveRecordingProjectPath(storage));
        for (const auto& source : state.audioSources) {
            // Files are named by digest, so sources with equal audio share one copy: the first
            // source copies the file, the second finds it there and only opens its own asset on
            // it.
            const auto file = lease->path() / (source.sha256 + ".pcm");
            if (!recordingProjectItemExists(file))
                copyImmutableRecordingSource(loaded.audioSourceFiles.at(source.id), file, source.sha256,
                                             recordingAudioSourceLimit, options);
            auto asset = std::make_shared<AudioAsset>();
            asset->id = source.assetId;
            asset->name = source.name;
            asset->sha256 = source.sha256;
            asset->sampleRate = static_cast<std::int32_t>(source.sampleRate);
            asset->channels = static_cast<std::int32_t>(source.channels);
            asset->source = openDiskPcmSource(file, static_cast<int>(source.channels),
                                              source.sampleFormat == RecordingSampleFormat::f32le, source.frameCount,
                                              static_cast<int>(source.sampleRate), false);
            resources->audioOriginals.emplace(source.id, std::move(asset));
        }
        // From here every disk source reading from the lease folder keeps the
        // lease, and so the folder, alive: the reaper removes it only after the
        // last retained asset is gone.
        requireRetirementOwner(lease->path(), lease, [] {}, {});
    }
    std::map<std::string, std::shared_ptr<const RecordingMidiCapsule>> capsules;
    for (const auto& source : state.midiSources) {
        // The reference points into the map, so filling it stores the capsule for later sources.
        // Two MIDI sources from one project digest therefore keep a single capsule, each under its
        // own source id.
        auto& capsule = capsules[source.projectSha256];
        if (!capsule)
            capsule = retainRecordingMidiCapsule(loaded.midiSourceFiles.at(source.id), source.projectSha256, storage,
                                                 options);
        resources->midiOriginals.emplace(source.id, capsule->song());
        resources->midiPackages.emplace(source.id, capsule);
    }
    // The resources become const before they are checked, so what was checked is what the session
    // shares.
    std::shared_ptr<const RecordingSessionResources> shared = std::move(resources);
    checkRetainedRecordingSources(state, song, shared);
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    session->resources = std::move(shared);
    return session;
}

// Makes one complete pass and keeps nothing for the next, so a repeat starts from fresh digests.
// Failures to retain sources end up in the result; a change on disk leaves as ChangedWhileOpening.
RecordingProjectLoadResult loadOnce(const std::filesystem::path& path, const std::filesystem::path& storage,
                                    const RecordingStorageOptions& options)
{
    const auto loaded = loadRecordingStateFolder(path, options);
    RecordingProjectLoadResult result;
    result.status = loaded.status;
    result.message = loaded.message;
    result.projectSha256 = loaded.musicalSha256;
    result.indexSha256 = loaded.indexSha256;
    if (result.projectSha256.empty()) // the take state's load could not read it; the open must
        result.projectSha256 =
            recordingFileDigest(musicalDocumentPath(path), recordingMusicalDocumentByteLimit, options);

    // Taken before the package is parsed, so the second reading at the end spans the whole open.
    const auto windowsBefore = readWindowsState(path, result.projectSha256, options);
    result.windowsStateSha256 = windowsBefore.digest;

    options.checkpoint("before-project-load");
    std::string warning;
    auto song = std::make_shared<const Song>(openProjectPackage(path, &warning));
    checkProjectSerializable(*song);
    result.song = song;
    appendMessage(result.message, warning);
    // Ties the parsed song to the digest noted earlier. It must come before the track folders are
    // loaded, because they are matched against that same digest.
    if (recordingFileDigest(musicalDocumentPath(path), recordingMusicalDocumentByteLimit, options)
        != result.projectSha256)
        throw ChangedWhileOpening("Musical project changed while loading.");

    result.folders = loadTrackFoldersCompanion(path, *song, result.projectSha256, options);
    appendMessage(result.message, result.folders.message);

    if (loaded.status == RecordingStateLoadStatus::loaded) {
        try {
            result.session = retainSources(loaded, *song, storage, options);
        } catch (const RecordingStorageCancelled&) {
            throw;
        } catch (const std::exception& error) {
            // The song stays in the result. Only the take state is given up, and the null session
            // keeps callers from using a partly retained one.
            result.status = RecordingStateLoadStatus::failed;
            result.message = error.what();
            result.session = nullptr;
        }
    }

    // A load that failed before it had an index digest leaves nothing to compare, and an existing
    // index would look like a change. An absent state is still compared, so an index that appeared
    // meanwhile is caught.
    if (!(loaded.status == RecordingStateLoadStatus::failed && !loaded.indexSha256)
        && optionalRecordingFileDigest(recordingStateFolder(path) / recordingIndexFileName, recordingIndexByteLimit,
                                       options)
            != loaded.indexSha256)
        throw ChangedWhileOpening("Recording state changed while retaining sources.");
    if (recordingFileDigest(musicalDocumentPath(path), recordingMusicalDocumentByteLimit, options)
        != result.projectSha256)
        throw ChangedWhileOpening("Recording project changed while retaining sources.");
    if (readWindowsState(path, result.projectSha256, options) != windowsBefore)
        throw ChangedWhileOpening("The Windows row controls changed while opening the recording project.");
    // The same exception applies to folders: not applied and without a digest means there is no
    // earlier reading to hold against the disk.
    if (!(result.folders.status == TrackFolderLoadResult::Status::NotApplied && !result.folders.companionDigest)
        && inspectTrackFoldersCompanion(path, options) != result.folders.companionDigest)
        throw ChangedWhileOpening("The track folders changed while opening the recording project.");
    return result;
}
} // namespace

RecordingProjectLoadResult loadRecordingProject(const std::filesystem::path& project,
                                                const std::filesystem::path& storage,
                                                const RecordingStorageOptions& options)
{
    // Resolved once, so both passes and the lock checks look at the same path.
    const auto path = resolveRecordingProjectPath(project);
    bool saving = false;
    try {
        return loadOnce(path, storage, options);
    } catch (const ChangedWhileOpening&) {
        // Most often another window publishing this project: once its save
        // lock is gone, the project is read again from the start.
        saving = isSaveLockHeld(path);
        // The answer is kept in saving as well as passed on, because it later picks the message.
        // If the lock is already free, the second pass starts at once.
        if (!waitForOtherSave(path, options, saving))
            throw RecordingStateError(beingSavedMessage);
    }
    try {
        return loadOnce(path, storage, options);
    } catch (const ChangedWhileOpening&) {
        // There is no third pass. A save seen at either moment explains the change; otherwise the
        // specific sentence of the second pass goes to the caller.
        if (saving || isSaveLockHeld(path))
            throw RecordingStateError(beingSavedMessage);
        throw;
    }
}

namespace recording_detail {
void setSaveWaitLimit(std::chrono::milliseconds limit) noexcept
{
    saveWaitMilliseconds.store(limit.count(), std::memory_order_relaxed);
}
} // namespace recording_detail
} // namespace velmora
