#pragma once

// The undo and redo history of a document: one direction is a group of four
// parallel lists (snapshots, labels, recording states, folder trees), oldest
// first. Limits: 256 steps per direction and an estimated 256 MiB for both
// directions together. Working copies are built, changed and installed only on
// success, so a failure leaves the session's history untouched.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/history_memory.h"
#include "document/recording_session_state.h"
#include "model/folders/track_folder_state.h"

namespace velmora {

struct Song;

inline constexpr std::size_t maxHistorySteps = 256;
inline constexpr std::uint64_t historyMemoryLimit = 268'435'456; // 256 MiB

using SongSnapshot = std::shared_ptr<const Song>;
using FolderTreePointer = std::shared_ptr<const TrackFolderState>;

struct DocumentHistoryStack {
    std::vector<SongSnapshot> snapshots;
    std::vector<std::string> labels;
    std::vector<RecordingSessionStatePointer> recordings;
    std::vector<FolderTreePointer> folders;

    std::size_t size() const noexcept { return snapshots.size(); }
    bool empty() const noexcept { return snapshots.empty(); }
};

// Appends a step, first dropping the oldest when 256 are held.
void pushHistoryStep(DocumentHistoryStack& stack, SongSnapshot snapshot, RecordingSessionStatePointer recording,
                     FolderTreePointer folders, std::string label);
// The stack must hold at least one step.
void dropOldestHistoryStep(DocumentHistoryStack& stack);
// Empties the lists and releases their storage.
void clearHistoryStack(DocumentHistoryStack& stack);
// Shares the states, copies the labels; std::logic_error "Document history
// snapshots are inconsistent." when the four lists differ in length.
DocumentHistoryStack copyHistoryStack(const std::vector<SongSnapshot>& snapshots,
                                      const std::vector<std::string>& labels,
                                      const std::vector<RecordingSessionStatePointer>& recordings,
                                      const std::vector<FolderTreePointer>& folders);

// The estimate of both directions; an object in several steps counts once.
std::uint64_t historyMemoryBytes(const DocumentHistoryStack& undo, const DocumentHistoryStack& redo);

// Drops steps while the estimate exceeds 256 MiB: the second stack's oldest
// while it holds two or more, then the first stack's oldest while it holds two
// or more, then the second stack's last; the first stack keeps its newest step.
// Returns the number of steps dropped.
std::uint64_t trimDocumentHistory(DocumentHistoryStack& first, DocumentHistoryStack& second);

// What the undo history panel says under its counts: whether older edits were
// released by the memory limit since the document was opened.
const char* historyBudgetMessage(std::uint64_t trimmedSteps) noexcept;

// Names a change by comparing the song before and after it ("Add notes", "Change tempo").
std::string undoLabelFor(const Song& before, const Song& after);

} // namespace velmora
