#pragma once

// The take operations that work on one pass of a take group without the comp editor:
// using it (whole, or one phrase) as one undo step, and auditioning it through its
// original track on a prepared copy of the song, looped over the take, with Stop
// Preview returning to where the transport was. Also applying a comp drafted in the
// take editor. Each prepares on the workspace's job thread and finishes on the
// message thread; nothing changes the project before its Project History copy is
// confirmed. Message thread, apart from the workers.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/interfaces/selection.h"
#include "desktop/takes/recording/track_recording.h"
#include "document/document_session.h"
#include "recording_store/state/recording_state.h"

namespace velmora::desktop {

// What the comp operations show in the take editor while it is open.
class TakeEditorView {
public:
    virtual ~TakeEditorView() = default;
    virtual void setStatus(bool busy, const std::string& text) = 0;
    virtual void showMessage(const std::string& text) = 0;
    virtual void markProjectChanged(const std::string& text) = 0;
    // A copy of the document's take state with the song's track names by identity.
    virtual void setRecordingState(RecordingState state, std::map<std::string, std::string> trackNames) = 0;
    virtual void setEditingAllowed(bool allowed) = 0;
    virtual void updateAuditionButton() = 0;
};

// What the operations need of the workspace beyond the take host; each empty one
// does nothing.
struct TakeOperationJoins {
    std::function<void()> syncLoop; // the workspace's own loop back into the engine
    std::function<void(double)> setProgress;
    std::function<TakeEditorView*()> takeEditor; // null while the editor is closed
    std::function<void()> refreshTakeEditor;
};

// Track identity to track name, for the take editor.
std::map<std::string, std::string> trackNameChoices(const Song& song);

// The comp a pass should become, with a default 5 ms linear crossfade at every new seam
// between two sources (audio groups only).
RecordingComp addDefaultCompCrossfades(const RecordingState& state, const RecordingComp& activeComp,
                                       const RecordingComp& newComp, const std::function<std::string()>& identities);

class TakeOperations {
public:
    TakeOperations(TrackRecordingHost& host, SelectionAccess& selection, TakeOperationJoins joins);

    // Refuses "Finish the current edit or recording before choosing a take." when editing
    // is not possible; else starts "Preparing take preview" or "Preparing selected take".
    void performRecordingTake(const std::string& groupId, const std::string& passId, std::uint64_t phraseStart,
                              std::uint64_t phraseEnd, bool wholeTake, bool preview);
    void useRecordingTake(const std::string& groupId, const std::string& passId, std::uint64_t phraseStart,
                          std::uint64_t phraseEnd, bool wholeTake);
    void toggleTakePreview(const std::string& groupId, const std::string& passId);
    bool isPreviewingTake(const std::string& groupId, const std::string& passId) const;
    bool isTakePreviewActive() const { return previewSong != nullptr; }
    bool isTakePreviewPreparing() const { return operationContext.has_value() && operationIsPreview; }
    bool isTakeOperationPreparing() const { return operationContext.has_value(); }
    // Ends an active preview: the document's song goes back into the engine and, when
    // asked, the playhead returns to where the preview started it.
    void stopTakePreview(bool restorePlayhead);
    // While a preview plays, its loop holds the engine's loop; true then.
    bool syncRecordingLoop();
    // Timer: cancels or ends what the document moved past; keeps the editor's state current.
    void watchTakeOperations();

    // The take editor's context: taken when it loads the document, cleared when it closes.
    void setTakeEditorContext(std::optional<EditContext> context) { editorContext = std::move(context); }
    const std::optional<EditContext>& takeEditorContext() const { return editorContext; }
    // Applies a drafted comp as one "Apply take comp" step after its Project History copy.
    void applyRecordingComp(const RecordingComp& comp);
    // Selects the destination track and the clip the group's active comp placed there.
    void selectRecordingResult(const RecordingSessionStatePointer& session, const std::string& groupId);

    double previewStartSeconds() const { return previewStart; }
    double previewEndSeconds() const { return previewEnd; }
    // The private song a running preview plays (null without one) and where it found the playhead.
    const std::shared_ptr<const Song>& previewedSong() const noexcept { return previewSong; }
    double previewPriorPlayhead() const noexcept { return priorPlayhead; }

private:
    struct TakeResult;
    struct CompResult;
    TakeEditorView* editor() const { return joins.takeEditor ? joins.takeEditor() : nullptr; }
    void finishTake(const std::shared_ptr<TakeResult>& result, const EditContext& context, const std::string& groupId,
                    const std::string& passId, bool wholeTake, bool preview);
    void finishComp(const std::shared_ptr<CompResult>& result, const EditContext& context, const RecordingComp& comp);

    TrackRecordingHost& host;
    SelectionAccess& selection;
    TakeOperationJoins joins;

    std::optional<EditContext> operationContext;
    bool operationIsPreview = false;
    std::optional<EditContext> editorContext;

    std::optional<EditContext> previewContext;
    std::shared_ptr<const Song> previewSong;
    std::shared_ptr<RecordingSessionState> previewSession;
    bool previewStopFailed = false;
    std::string previewGroupId, previewPassId;
    double previewStart = 0.0, previewEnd = 0.0, priorPlayhead = 0.0;
};

} // namespace velmora::desktop
