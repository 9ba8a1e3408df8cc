#pragma once

// The one open project of a workspace. Every change is a transaction: copy the
// current song (document), take an EditContext (beginEdit), change the copy off
// to the side and hand it back with commit, which refuses work prepared against
// an older state (StaleEdit), proves that the song still saves within the
// project limit, detects edits that changed nothing, and records one labelled
// undo step. Snapshots are immutable and shared: a worker may keep reading a
// song it got through a context while new states are committed.
// Message thread only; no locks (the identity counter is the one atomic).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/document_history.h"
#include "document/recording_session_state.h"
#include "model/folders/track_folder_state.h"

namespace velmora {

struct Song;
struct MixerChannelState;

// A commit whose document changed while the edit was prepared.
class StaleEdit : public std::runtime_error {
public:
    explicit StaleEdit(const std::string& message) : std::runtime_error(message) {}
    explicit StaleEdit(const char* message) : std::runtime_error(message) {}
};

// The token of one edit; holding one keeps its snapshots alive.
struct EditContext {
    std::uint64_t identity = 0;
    std::uint64_t revision = 0;
    std::vector<std::string> ids; // what the edit works on; carried, never compared
    SongSnapshot base; // the current song at beginEdit when asked for, else null
    std::optional<std::filesystem::path> projectPath;
    RecordingSessionStatePointer recording;
    FolderTreePointer folders;
};

class DocumentSession {
public:
    DocumentSession(Song song, std::optional<std::filesystem::path> path, bool saved,
                    RecordingSessionStatePointer recording, FolderTreePointer folders);

    // Replaces the document, its states and history; takes a new identity.
    void open(Song song, std::optional<std::filesystem::path> path, bool saved, RecordingSessionStatePointer recording,
              FolderTreePointer folders);

    const Song& document() const;
    EditContext beginEdit(std::vector<std::string> ids = {}, bool withBase = false) const;
    bool isCurrent(const EditContext& context) const;
    void requireCurrent(const EditContext& context) const;

    // Each returns true when a step was recorded, false when nothing changed.
    bool commit(Song song, const EditContext& context, std::string label);
    bool commitWithRecordingState(Song song, RecordingSessionStatePointer recording, const EditContext& context,
                                  std::string label);
    bool commitTrackFolders(TrackFolderState folders, const EditContext& context, std::string label);

    // A controller's move of one channel's level or pan stays committable while only
    // unrelated edits happen (document/mix_gesture_context.cpp): true when the context is
    // current, or when it belongs to this document, the channel still exists and its
    // mixer state still equals `base`; the context is then renewed.
    bool renewMixGestureContext(EditContext& context, const std::string& owner, const MixerChannelState& base) const;

    bool undo();
    bool redo();
    const std::string& undoLabel() const noexcept;
    const std::string& redoLabel() const noexcept;
    std::vector<std::string> undoHistoryLabels() const; // newest first
    std::vector<std::string> redoHistoryLabels() const; // newest first

    // Saved state and paired saves.
    void requireSavedSnapshotCurrent(const Song& saved, const EditContext& context,
                                     const std::filesystem::path& destination) const;
    void markSaved(Song saved, const EditContext& context, std::filesystem::path destination);
    void markPairedSaveComplete(Song saved, RecordingSessionStatePointer savedRecording, const EditContext& context,
                                std::filesystem::path destination, bool archived);
    bool hasUnsavedChanges() const;
    void detachSavedState(const EditContext& context);

    bool hasRetainedRecordingGroups() const;

    const SongSnapshot& currentSnapshot() const noexcept { return current; }
    const SongSnapshot& savedSnapshot() const noexcept { return saved; }
    const RecordingSessionStatePointer& currentRecording() const noexcept { return recording; }
    const RecordingSessionStatePointer& savedRecording() const noexcept { return savedRecordingState; }
    const FolderTreePointer& currentFolders() const noexcept { return folders; }
    const FolderTreePointer& savedFolders() const noexcept { return savedFolderTree; }
    const std::optional<std::filesystem::path>& projectPath() const noexcept { return path; }
    std::uint64_t identity() const noexcept { return sessionIdentity; }
    std::uint64_t revision() const noexcept { return documentRevision; }
    std::uint64_t trimmedSteps() const noexcept { return trimmed; }
    std::size_t undoCount() const noexcept { return undoHistory.size(); }
    std::size_t redoCount() const noexcept { return redoHistory.size(); }
    bool recordingUnsaved() const noexcept { return recordingNotSaved; }
    bool foldersUnsaved() const noexcept { return foldersNotSaved; }
    // The estimate the history limit compares with 256 MiB.
    std::uint64_t historyBytes() const { return historyMemoryBytes(undoHistory, redoHistory); }

private:
    friend struct DocumentSessionTestAccess;

    bool commitCore(Song* edited, RecordingSessionStatePointer recordingInput, FolderTreePointer folderTree,
                    const EditContext& context, std::string label, bool serializableProven);
    bool stepThroughHistory(DocumentHistoryStack& from, DocumentHistoryStack& to);
    void requireOpen() const;
    void requireRevisionBelowLimit() const;
    static std::uint64_t takeSessionIdentity();

    SongSnapshot current;
    SongSnapshot saved;
    RecordingSessionStatePointer recording;
    RecordingSessionStatePointer savedRecordingState;
    FolderTreePointer folders;
    FolderTreePointer savedFolderTree;
    DocumentHistoryStack undoHistory;
    DocumentHistoryStack redoHistory;
    std::optional<std::filesystem::path> path;
    std::uint64_t sessionIdentity = 0;
    std::uint64_t documentRevision = 0;
    std::uint64_t trimmed = 0;
    bool recordingNotSaved = false;
    bool foldersNotSaved = false;

    // Shared by every session of the process, so identities are never reused.
    static std::atomic<std::uint64_t> identityCounter;
};

} // namespace velmora
