#pragma once

// The frame every workflow editor is built on. It holds the song as it was when the
// editor opened (never changed), runs one job at a time on a detached worker thread
// of its own with a progress bar and a cancel flag, watches every 100 ms that the
// project and the source selection are still the ones it opened on (and freezes for
// good when they are not), previews dry excerpts through the workspace's audition,
// and publishes a finished draft as one undo step through the apply callback.
// Everything runs on the message thread except a job's work and its posting step.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio_processing/cleanup/audio_cleanup.h"
#include "desktop/workflow/workflow_editor_callbacks.h"
#include "model/song.h"
#include "theme/desktop_theme.h"

namespace velmora::desktop::workflow_detail {

inline constexpr const char* privateEditsText = "Edits are private until Apply. One Undo restores an applied edit.";
inline constexpr const char* sourceChangedText =
    "The source or selection changed. Close this editor and open the current source again.";
inline constexpr const char* frozenText = "The project or source selection changed. Close and reopen this editor.";
inline constexpr const char* cancellingText = "Cancelling processing; the original remains unchanged.";
inline constexpr const char* cancelledText = "Cancelled. Your original project is unchanged.";
inline constexpr const char* noChangeText = "This draft makes no change; no Undo entry was added.";
inline constexpr const char* processingFailedText = "Audio processing failed; the original project is unchanged.";

class Panel : public juce::Component, public juce::Timer, public juce::FocusChangeListener {
public:
    // What one job shares with its worker thread and its posted result.
    struct WorkState {
        std::atomic<bool> cancelled{false}; // Cancel processing, the stale check, the frame's end
        std::atomic<bool> active{true}; // cleared under `mutex` when the frame goes
        std::atomic<double> progress{0.0};
        std::mutex mutex; // orders the worker's posting against the frame's destruction
    };
    using Work = std::function<void(const AudioCleanupCallbacks&)>;
    using CancellableWork = std::function<void(const AudioCleanupCallbacks&, std::atomic<bool>* cancelled)>;

    enum class State { idle, running, cancelling, stale };

    // Throws "The project snapshot is unavailable." without a snapshot.
    Panel(std::shared_ptr<const Song> source, WorkflowEditorCallbacks callbacks, juce::String title,
          juce::String description);
    ~Panel() override;
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;
    void globalFocusChanged(juce::Component* focused) override;

    // The editor lays out its controls in `content` for that width and sets contentHeight.
    virtual void layoutEditor(int width) = 0;
    // The editor enables its own action buttons from its state.
    virtual void refreshActionButtons() {}

    // Starts one job: `work` on a worker thread, `done` back on the message thread after
    // a successful, uncancelled job (it may throw). Throws when the source changed; a
    // second start while a job runs is ignored.
    void run(const juce::String& status, Work work, std::function<void()> done);
    void runWithCancellation(const juce::String& status, CancellableWork work, std::function<void()> done);
    // Apply: one undo step through the apply callback, then the window closes.
    void publishDraft(Song draft, std::string undoLabel);
    // One preview at a time through the preview callback.
    void startPreview(Song previewSong);
    // The Stop preview buttons.
    void stopPreview();
    void requireCurrentSource() const;
    void refreshFrameState();
    // A button action: nothing while a job runs or the editor is stale; a changed source
    // or a failure of the action ends on the status line.
    void runGuardedAction(const std::function<void()>& action);
    // The Close / Cancel processing button, and Escape.
    void closeOrCancel();

    State state() const noexcept;
    bool isRunning() const noexcept { return workState != nullptr; }
    bool isStale() const noexcept { return stale; }
    juce::String statusText() const { return statusLabel.getText(); }
    void setStatus(const juce::String& text);
    const std::shared_ptr<const Song>& sourceSong() const noexcept { return source; }
    juce::Component& body() noexcept { return content; }
    juce::TextButton& closeControl() noexcept { return closeButton; }
    std::uint64_t runningPreview() const noexcept { return previewId; }

    // How a job's worker starts: a detached thread. A check may stand in, for example
    // to refuse the start as the system would.
    std::function<void(std::function<void()>)> startWorker;

private:
    void deliver(const std::shared_ptr<WorkState>& job, const std::function<void()>& done, const std::string& error);
    void releaseRunningPreview() noexcept;
    void applyTheme();

    std::shared_ptr<WorkState> workState;
    std::uint64_t previewId = 0;
    DesktopTheme theme;
    juce::Viewport viewport;
    juce::Label titleLabel;
    juce::Label descriptionLabel;
    juce::TextButton closeButton;
    double progressValue = 0.0;
    juce::ProgressBar progressBar{progressValue};
    bool stale = false;
    std::int64_t themeRevisionSeen = 0;
    std::shared_ptr<const Song> source;
    WorkflowEditorCallbacks callbacks;

protected:
    // The editors' controls: named, titled and tipped by their caption, placed next in
    // the focus order and shown in `content`.
    void addButton(juce::TextButton& button, const juce::String& caption, const juce::String& id);
    void addField(juce::TextEditor& field, const juce::String& name, const juce::String& id, const juce::String& text);
    // A left-aligned caption shown in `content`.
    void addCaption(juce::Label& label, const juce::String& caption);

    juce::Component content;
    juce::Label statusLabel;
    int contentHeight = 440;
    int focusOrder = 0;
};

} // namespace velmora::desktop::workflow_detail
