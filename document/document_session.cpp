/*
 * Holds a song, its recording state and its folder tree as shared immutable snapshots and changes
 * state by swapping pointers. The commit functions meet in commitCore, which pushes the outgoing
 * state onto the undo stack and empties redo; undo and redo share stepThroughHistory. New states
 * are prepared in locals and assigned to members last, because the checks and allocations before
 * that may throw. The identity tells one opened document from another and the revision orders its
 * states, so a save may finish after later edits while a stale edit is refused.
 */
#include "document/document_session.h"

#include <limits>

#include "model/folders/track_folder_edits.h"

#include "model/song.h"
#include "project_format/project_size_limit.h"

namespace velmora {

namespace {

constexpr std::uint64_t counterLimit = std::numeric_limits<std::uint64_t>::max();
constexpr const char* noDocument = "Open a document before editing.";
constexpr const char* staleEdit = "The document changed while this edit was being prepared. Try again.";
constexpr const char* revisionLimit = "Document revision limit reached.";
constexpr const char* invalidDestination = "A saved project requires a valid destination path.";

// Null equals only null, so a missing tree and a present but empty one count as different.
bool sameFolders(const FolderTreePointer& a, const FolderTreePointer& b)
{
    return a == b || (a && b && *a == *b);
}

bool isValidDestination(const std::filesystem::path& path)
{
    return !path.empty() && path.native().find('\0') == std::filesystem::path::string_type::npos;
}

// Paths are compared as written, without asking the file system: a/b and a/./b are different
// locations.
bool samePath(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b)
{
    return (!a && !b) || (a && b && *a == *b);
}

// The saved song as a snapshot; the captured base is shared when the save wrote
// exactly it, so a saved project does not hold a second copy of its song.
SongSnapshot savedSnapshotFor(Song savedSong, const EditContext& context)
{
    if (context.base && *context.base == savedSong)
        return context.base;
    return makeHistorySnapshot(std::move(savedSong));
}

std::vector<std::string> newestFirst(const std::vector<std::string>& labels)
{
    return {labels.rbegin(), labels.rend()};
}

const std::string& newestLabel(const DocumentHistoryStack& stack)
{
    // Gives the reference a target when there are no steps. Otherwise it points into the stack's
    // label list, so a caller must copy the text before the next change to the history.
    static const std::string empty;
    return stack.labels.empty() ? empty : stack.labels.back();
}

} // namespace

std::atomic<std::uint64_t> DocumentSession::identityCounter{0};

std::uint64_t DocumentSession::takeSessionIdentity()
{
    std::uint64_t value = identityCounter.load();
    for (;;) {
        // Tested before each exchange, since a plain increment would wrap to 0 here. A failed
        // exchange reloads value, and the loop tests it anew.
        if (value == counterLimit)
            throw std::overflow_error("Document session identity limit reached.");
        if (identityCounter.compare_exchange_weak(value, value + 1))
            return value + 1;
    }
}

DocumentSession::DocumentSession(Song song, std::optional<std::filesystem::path> projectPath, bool isSaved,
                                 RecordingSessionStatePointer recordingState, FolderTreePointer folderTree)
{
    open(std::move(song), std::move(projectPath), isSaved, std::move(recordingState), std::move(folderTree));
}

void DocumentSession::open(Song song, std::optional<std::filesystem::path> projectPath, bool isSaved,
                           RecordingSessionStatePointer recordingState, FolderTreePointer folderTree)
{
    // The song is this session's own from here: its lists may keep what the checks derive.
    settleSharedLists(song);
    checkProjectSerializable(song);
    if (folderTree)
        validateTrackFolderState(*folderTree, song);
    auto newRecording = makeRecordingSessionState(recordingState, song);
    reconcileRecordingSources(nullptr, newRecording);
    if (isSaved && projectPath && !isValidDestination(*projectPath))
        throw std::invalid_argument(invalidDestination);
    requireRevisionBelowLimit();
    // Moves the song away, so the checks and the recording state that read it come first.
    auto snapshot = makeHistorySnapshot(std::move(song));
    FolderTreePointer newFolders = folderTree ? std::make_shared<const TrackFolderState>(*folderTree) : nullptr;
    if (!isSaved)
        projectPath.reset();
    // Taken after the checks and allocations, so an open that fails in them uses up no identity
    // and leaves the old document in place.
    const std::uint64_t newIdentity = takeSessionIdentity();

    current = snapshot;
    saved = isSaved ? snapshot : nullptr;
    folders = newFolders;
    savedFolderTree = isSaved ? newFolders : nullptr;
    foldersNotSaved = false;
    recording = newRecording;
    savedRecordingState = isSaved ? newRecording : nullptr;
    recordingNotSaved = false;
    path = std::move(projectPath);
    clearHistoryStack(undoHistory);
    clearHistoryStack(redoHistory);
    sessionIdentity = newIdentity;
    trimmed = 0;
    // The revision runs on from the previous document instead of restarting, so it is at least 1
    // once a document is open.
    ++documentRevision;
}

void DocumentSession::requireOpen() const
{
    if (!current)
        throw std::logic_error(noDocument);
}

void DocumentSession::requireRevisionBelowLimit() const
{
    if (documentRevision == counterLimit)
        throw std::overflow_error(revisionLimit);
}

const Song& DocumentSession::document() const
{
    requireOpen();
    return *current;
}

EditContext DocumentSession::beginEdit(std::vector<std::string> ids, bool withBase) const
{
    requireOpen();
    EditContext context;
    context.identity = sessionIdentity;
    context.revision = documentRevision;
    context.ids = std::move(ids);
    if (withBase)
        context.base = current;
    context.projectPath = path;
    context.recording = recording;
    context.folders = folders;
    return context;
}

// Returns false when no document is open. The project path is not compared, so an edit begun
// before a save can still be committed after it.
bool DocumentSession::isCurrent(const EditContext& context) const
{
    // The counters first: the deep comparisons run only when they match.
    return current && context.identity == sessionIdentity && context.revision == documentRevision
        && (!context.base || context.base == current || *context.base == *current)
        && sameRecordingSessionState(context.recording, recording) && sameFolders(context.folders, folders);
}

void DocumentSession::requireCurrent(const EditContext& context) const
{
    requireOpen();
    if (!isCurrent(context))
        throw StaleEdit(staleEdit);
}

bool DocumentSession::commit(Song song, const EditContext& context, std::string label)
{
    // Checked here although commitCore checks again, because the recording state and folder tree
    // below are derived from the present ones.
    requireCurrent(context);
    checkProjectSerializable(song);
    auto derived = deriveRecordingSessionState(recording, current, song);
    auto reconciled = reconcileTrackFolderState(folders, song);
    return commitCore(&song, std::move(derived), std::move(reconciled), context, std::move(label), true);
}

bool DocumentSession::commitWithRecordingState(Song song, RecordingSessionStatePointer recordingState,
                                               const EditContext& context, std::string label)
{
    // The tree is reconciled first; the core commit then checks the context.
    auto reconciled = reconcileTrackFolderState(folders, song);
    return commitCore(&song, std::move(recordingState), std::move(reconciled), context, std::move(label), false);
}

bool DocumentSession::commitTrackFolders(TrackFolderState folderTree, const EditContext& context, std::string label)
{
    requireOpen();
    validateTrackFolderState(folderTree, *current);
    auto tree = std::make_shared<const TrackFolderState>(std::move(folderTree));
    return commitCore(nullptr, recording, std::move(tree), context, std::move(label), false);
}

// A non-null edited may have its content moved out, so the caller must not read it afterwards.
// When song, recording state and folders all equal the present ones, the result is false, and redo
// and the revision stay as they were.
bool DocumentSession::commitCore(Song* edited, RecordingSessionStatePointer recordingInput,
                                 FolderTreePointer folderTree, const EditContext& context, std::string label,
                                 bool serializableProven)
{
    requireCurrent(context);
    // A null song is the current one, unchanged: it is shared, never copied.
    const Song& song = edited != nullptr ? *edited : *current;
    if (!serializableProven)
        checkProjectSerializable(song);
    auto newRecording = makeRecordingSessionState(recordingInput, song, recording);
    reconcileRecordingSources(recording, newRecording);

    const bool songUnchanged = edited == nullptr || *edited == *current;
    const bool recordingUnchanged = sameRecordingSessionState(newRecording, recording);
    const bool foldersUnchanged = sameFolders(folderTree, folders);
    if (songUnchanged && recordingUnchanged && foldersUnchanged)
        return false;
    requireRevisionBelowLimit();

    // The label is chosen before the snapshot below moves the edited song away, as undoLabelFor
    // reads it. A song change takes precedence; if recording state and folders both changed, the
    // step is called "Edit recording takes".
    if (label.empty()) {
        if (!songUnchanged)
            label = undoLabelFor(*current, song);
        else if (recordingUnchanged)
            label = "Edit track folders";
        else
            label = "Edit recording takes";
    }

    // Keeping the old pointer for an equal state lets successive steps share one object, which the
    // memory estimate counts once.
    if (recordingUnchanged)
        newRecording = recording;
    SongSnapshot snapshot = songUnchanged ? current : makeHistorySnapshot(std::move(*edited));

    DocumentHistoryStack workingUndo =
        copyHistoryStack(undoHistory.snapshots, undoHistory.labels, undoHistory.recordings, undoHistory.folders);
    // Stores the state before the edit under the label of the edit that leaves it: going from A to
    // B by "Add notes" pushes A with that label.
    pushHistoryStep(workingUndo, current, recording, folders, std::move(label));
    // Starts empty because a new edit discards the steps that could have been redone.
    DocumentHistoryStack workingRedo;
    const std::uint64_t dropped = trimDocumentHistory(workingUndo, workingRedo);

    undoHistory = std::move(workingUndo);
    redoHistory = std::move(workingRedo);
    trimmed += dropped;
    current = std::move(snapshot);
    recording = std::move(newRecording);
    folders = std::move(folderTree);
    ++documentRevision;
    return true;
}

bool DocumentSession::undo()
{
    return stepThroughHistory(undoHistory, redoHistory);
}

bool DocumentSession::redo()
{
    return stepThroughHistory(redoHistory, undoHistory);
}

// Undo and redo are one move: the newest step of `from` becomes the document and
// the document becomes the newest step of `to`. Both stacks are rebuilt on copies
// and swapped in at the end, so a failure part-way changes nothing.
bool DocumentSession::stepThroughHistory(DocumentHistoryStack& from, DocumentHistoryStack& to)
{
    // With undo [A, B], document C and an empty redo, an undo leaves undo [A], document B and redo
    // [C]. B's label travels with C, since it names the edit between the two.
    requireOpen();
    if (from.empty())
        return false;
    requireRevisionBelowLimit();
    DocumentHistoryStack workingTo = copyHistoryStack(to.snapshots, to.labels, to.recordings, to.folders);
    DocumentHistoryStack workingFrom = copyHistoryStack(from.snapshots, from.labels, from.recordings, from.folders);
    pushHistoryStep(workingTo, current, recording, folders, workingFrom.labels.back());
    SongSnapshot snapshot = std::move(workingFrom.snapshots.back());
    RecordingSessionStatePointer recordingState = std::move(workingFrom.recordings.back());
    FolderTreePointer folderTree = std::move(workingFrom.folders.back());
    // The four lists must shrink together, because copyHistoryStack throws when their lengths
    // differ.
    workingFrom.snapshots.pop_back();
    workingFrom.labels.pop_back();
    workingFrom.recordings.pop_back();
    workingFrom.folders.pop_back();
    // The receiving stack goes first because trimming keeps its newest step, the state just left.
    // An undo can therefore be redone even when the limit empties the other stack.
    const std::uint64_t dropped = trimDocumentHistory(workingTo, workingFrom);

    to = std::move(workingTo);
    from = std::move(workingFrom);
    trimmed += dropped;
    current = std::move(snapshot);
    recording = std::move(recordingState);
    folders = std::move(folderTree);
    // Stepping back raises the revision too, so a context taken earlier is stale even if the same
    // song returns.
    ++documentRevision;
    return true;
}

const std::string& DocumentSession::undoLabel() const noexcept
{
    return newestLabel(undoHistory);
}

const std::string& DocumentSession::redoLabel() const noexcept
{
    return newestLabel(redoHistory);
}

std::vector<std::string> DocumentSession::undoHistoryLabels() const
{
    return newestFirst(undoHistory.labels);
}

std::vector<std::string> DocumentSession::redoHistoryLabels() const
{
    return newestFirst(redoHistory.labels);
}

void DocumentSession::requireSavedSnapshotCurrent(const Song& savedSong, const EditContext& context,
                                                  const std::filesystem::path& destination) const
{
    requireOpen();
    if (!isValidDestination(destination))
        throw std::invalid_argument(invalidDestination);
    // A save may finish after further edits, so an older revision is accepted: captured at 7, it
    // passes while the document stands at 9. A context from a previously opened document fails on
    // its identity.
    if (context.identity != sessionIdentity || context.revision == 0 || context.revision > documentRevision)
        throw StaleEdit("The saved snapshot belongs to a different document session.");
    // Holds if the project is still where it was at capture, so saving to a new place passes, or
    // if it has since moved to this very destination.
    const bool locationHolds = samePath(context.projectPath, path) || (path && destination == *path);
    if (!locationHolds)
        throw StaleEdit(
            "The project's location changed while this save was finishing. Its current location was preserved.");
    // A captured base is compared at any revision. The current song is compared only while the
    // revision is unchanged, because after a later edit it may rightly differ from what was saved.
    if ((context.base && savedSong != *context.base) || (documentRevision == context.revision && savedSong != *current))
        throw StaleEdit("The saved snapshot does not match its captured document state.");
    checkProjectSerializable(savedSong);
}

void DocumentSession::markSaved(Song savedSong, const EditContext& context, std::filesystem::path destination)
{
    requireSavedSnapshotCurrent(savedSong, context, destination);
    auto snapshot = savedSnapshotFor(std::move(savedSong), context);
    // This save covers the song alone. A folder tree or recording state that existed at capture,
    // exists now or was saved before is flagged as unsaved, and the flag stays until a paired
    // save, a detach or an open clears it.
    foldersNotSaved = foldersNotSaved || context.folders || folders || savedFolderTree;
    recordingNotSaved = recordingNotSaved || context.recording || recording || savedRecordingState;
    saved = std::move(snapshot);
    path = std::move(destination);
}

void DocumentSession::markPairedSaveComplete(Song savedSong, RecordingSessionStatePointer savedState,
                                             const EditContext& context, std::filesystem::path destination,
                                             bool archived)
{
    requireSavedSnapshotCurrent(savedSong, context, destination);
    // The base is mandatory here, unlike in markSaved, so that the song and the recording state
    // are both checked against the same captured moment.
    if (!context.base || !sameRecordingSessionState(savedState, context.recording)
        || (documentRevision == context.revision && !sameRecordingSessionState(savedState, recording)))
        throw StaleEdit("The saved recording state does not match its captured Song and companion.");
    auto newSavedRecording = makeRecordingSessionState(savedState, savedSong, recording);
    if (velmora::hasRetainedRecordingGroups(newSavedRecording) && !archived)
        throw std::logic_error("Archive every detached recording before marking this paired save complete.");
    auto snapshot = savedSnapshotFor(std::move(savedSong), context);

    saved = std::move(snapshot);
    savedRecordingState = std::move(newSavedRecording);
    path = std::move(destination);
    recordingNotSaved = false;
    // Takes the tree captured with the context, not the present one, so folder edits made during
    // the save still show as unsaved.
    savedFolderTree = context.folders;
    foldersNotSaved = false;
}

bool DocumentSession::hasUnsavedChanges() const
{
    if (!current)
        return false;
    if (!saved)
        return true;
    // Compares content when the pointers differ, so a song edited back to its saved form does not
    // count as changed.
    if (saved != current && *current != *saved)
        return true;
    if (recordingNotSaved || !sameRecordingSessionState(recording, savedRecordingState))
        return true;
    if (foldersNotSaved)
        return true;
    return !sameFolders(folders, savedFolderTree);
}

// Forgets the saved state and location but keeps the document and its history. With saved null,
// hasUnsavedChanges returns true, and the new identity makes a save still running under the old
// one fail its check.
void DocumentSession::detachSavedState(const EditContext& context)
{
    requireCurrent(context);
    requireRevisionBelowLimit();
    const std::uint64_t newIdentity = takeSessionIdentity();
    saved.reset();
    savedRecordingState.reset();
    recordingNotSaved = false;
    savedFolderTree.reset();
    foldersNotSaved = false;
    path.reset();
    sessionIdentity = newIdentity;
    ++documentRevision;
}

bool DocumentSession::hasRetainedRecordingGroups() const
{
    // The qualification is needed because the member of the same name hides the free function
    // here.
    return velmora::hasRetainedRecordingGroups(recording);
}

} // namespace velmora
