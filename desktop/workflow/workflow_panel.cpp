/*
 * Lays out and drives the frame around an editor: title, scrolling content, progress bar, status
 * line and a button that closes or cancels. runWithCancellation creates a WorkState, hands the
 * work to a worker thread, and the result comes back as a posted message to deliver, which accepts
 * it only for the job still held. A non-null workState is what marks a job as running, and stale
 * is never cleared once set. The timer copies progress to the bar, follows theme changes and tests
 * the source, while refreshFrameState brings the controls in line with both flags.
 */
#include "desktop/workflow/workflow_panel.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "project_format/project_size_limit.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"
#include "platform/threads/thread_start.h"

namespace velmora::desktop::workflow_detail {

namespace {

constexpr int margin = 14;
constexpr int titleHeight = 30;
constexpr int descriptionHeight = 46;
constexpr int footerHeight = 72;
constexpr int closeHeight = 28;
constexpr int closeWidth = 150;
constexpr int progressHeight = 5;
constexpr int bodyGap = 6;
// The editor is never laid out narrower than this; a smaller viewport shows only part of the
// width, as it has no horizontal scroll bar.
constexpr int minimumContentWidth = 540;
constexpr int focusSlack = 4;

void nameAfterCaption(juce::Component& component, const juce::String& caption)
{
    component.setName(caption);
    component.setTitle(caption);
}

} // namespace

Panel::Panel(std::shared_ptr<const Song> source_, WorkflowEditorCallbacks callbacks_, juce::String title,
             juce::String description)
    : source(std::move(source_)), callbacks(std::move(callbacks_))
{
    // publishDraft dereferences source without a test of its own, so a null snapshot has to be
    // refused here.
    if (source == nullptr)
        throw std::invalid_argument("The project snapshot is unavailable.");
    // A detached thread is never joined and can outlive the panel, so the body given to it must
    // own what it uses.
    startWorker = [](std::function<void()> body) { startThread(std::move(body)).detach(); };

    applyThemeToDialogLookAndFeel(theme);
    // The component keeps only a pointer to theme, which is why the destructor clears it before
    // the members go.
    setLookAndFeel(&theme);
    // Recorded now so that the first tick doesn't apply the same theme again.
    themeRevisionSeen = themeRevision();

    titleLabel.setText(title, juce::dontSendNotification);
    titleLabel.setFont(juce::Font(20.0f, juce::Font::bold));
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    nameAfterCaption(titleLabel, title);
    descriptionLabel.setText(description, juce::dontSendNotification);
    descriptionLabel.setJustificationType(juce::Justification::centredLeft);
    nameAfterCaption(descriptionLabel, description);
    closeButton.setButtonText("Close");
    nameAfterCaption(closeButton, "Close");
    closeButton.setComponentID("workflow.close");
    closeButton.setTooltip("Close this editor, or cancel the processing that is running. Escape does the same.");
    closeButton.onClick = [this] { closeOrCancel(); };
    statusLabel.setComponentID("workflow.status");
    nameAfterCaption(statusLabel, "Status");
    statusLabel.setJustificationType(juce::Justification::topLeft);
    statusLabel.setText(privateEditsText, juce::dontSendNotification);

    addAndMakeVisible(titleLabel);
    addAndMakeVisible(descriptionLabel);
    // false leaves ownership with the panel: content is a member and must not be deleted by the
    // viewport.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    // Added hidden; refreshFrameState shows it while a job runs.
    addChildComponent(progressBar);
    addAndMakeVisible(statusLabel);
    addAndMakeVisible(closeButton);
    setWantsKeyboardFocus(true);

    juce::Desktop::getInstance().addFocusChangeListener(this);
    startTimer(100);
}

Panel::~Panel()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    stopTimer();
    if (workState != nullptr) {
        // Set before taking the lock, so that work which polls the flag can stop early. The
        // destructor doesn't wait for the work itself.
        workState->cancelled.store(true, std::memory_order_release);
        // Waits for a worker that is just posting its result. Once active is false, a later worker
        // returns without posting, and a message already queued finds its SafePointer empty.
        const std::lock_guard<std::mutex> lock(workState->mutex);
        workState->active.store(false, std::memory_order_release);
    }
    releaseRunningPreview();
    viewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

Panel::State Panel::state() const noexcept
{
    // Stale takes precedence, even while a cancelled job is still winding down.
    if (stale)
        return State::stale;
    if (workState == nullptr)
        return State::idle;
    return workState->cancelled.load(std::memory_order_acquire) ? State::cancelling : State::running;
}

void Panel::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

void Panel::releaseRunningPreview() noexcept
{
    // The id is cleared before the callback runs, so a repeated or nested call finds 0 and
    // releases nothing twice.
    const std::uint64_t id = std::exchange(previewId, 0);
    if (id == 0 || !callbacks.releasePreview)
        return;
    // An exception must not leave here: the function is noexcept and the destructor calls it.
    try {
        callbacks.releasePreview(id);
    } catch (...) {
        // Releasing is best effort; the workspace also releases on its own timer.
    }
}

bool Panel::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    closeOrCancel();
    return true;
}

void Panel::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(1));
}

void Panel::resized()
{
    // Fixed strips are cut from the edges and the viewport takes the rest. At 600 × 440 the
    // margins leave 572 × 412; title and description take 76, the footer 72, the bar 5 and the gap
    // 6, so the viewport is 253 high.
    auto area = getLocalBounds().reduced(margin);
    titleLabel.setBounds(area.removeFromTop(titleHeight));
    descriptionLabel.setBounds(area.removeFromTop(descriptionHeight));
    auto footer = area.removeFromBottom(footerHeight);
    closeButton.setBounds(footer.removeFromBottom(closeHeight).removeFromRight(closeWidth));
    statusLabel.setBounds(footer.withTrimmedTop(3).withHeight(footerHeight - closeHeight - 6));
    progressBar.setBounds(area.removeFromBottom(progressHeight));
    area.removeFromBottom(bodyGap);
    viewport.setBounds(area);
    const int width = std::max(minimumContentWidth, viewport.getWidth() - viewport.getScrollBarThickness());
    // Has to come before setSize, because the editor sets contentHeight during its layout.
    layoutEditor(width);
    content.setSize(width, contentHeight);
}

void Panel::globalFocusChanged(juce::Component* focused)
{
    // The desktop reports focus changes for components outside this panel too; only those inside
    // content may scroll the view.
    if (focused == nullptr || !content.isParentOf(focused))
        return;
    // A field would keep Escape and do nothing with it: it goes on to the editor's Close,
    // as from any other control. A table's cell keeps it, to drop the cell's edit.
    if (auto* field = dynamic_cast<juce::TextEditor*>(focused);
        field != nullptr && field->findParentComponentOfClass<juce::ListBox>() == nullptr)
        field->setEscapeAndReturnKeysConsumed(false);
    const auto bounds = content.getLocalArea(focused, focused->getLocalBounds());
    const auto view = viewport.getViewArea();
    int y = view.getY();
    // A control above the view, or too tall for it, is aligned by its top; one below is aligned by
    // its bottom. With the view at 0 and 253 high, a control at 300 that is 24 high gives 324 + 4
    // - 253 = 75.
    if (bounds.getY() - focusSlack < view.getY() || bounds.getHeight() + 2 * focusSlack > view.getHeight())
        y = bounds.getY() - focusSlack;
    else if (bounds.getBottom() + focusSlack > view.getBottom())
        y = bounds.getBottom() + focusSlack - view.getHeight();
    // A control at the very top would give a negative position, for example 2 - 4 = -2.
    viewport.setViewPosition(view.getX(), std::max(0, y));
}

void Panel::applyTheme()
{
    applyThemeToDialogLookAndFeel(theme);
    applyThemeToComponentTree(*this);
    applyThemeProperties(*this);
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setBackgroundColour(themeColour(1));
}

void Panel::timerCallback()
{
    if (themeRevision() != themeRevisionSeen) {
        themeRevisionSeen = themeRevision();
        applyTheme();
    }
    if (workState != nullptr) {
        // The bar reads progressValue by reference on the message thread, so the worker writes
        // only the atomic and the value is copied here.
        progressValue = workState->progress.load(std::memory_order_acquire);
        progressBar.repaint();
    }
    // The steps below happen once, on the tick that first finds the source changed.
    if (stale)
        return;
    bool current = true;
    // Without an isCurrent callback the source counts as current; a callback that throws counts as
    // changed.
    if (callbacks.isCurrent) {
        try {
            current = callbacks.isCurrent();
        } catch (...) {
            current = false;
        }
    }
    if (current)
        return;
    stale = true;
    // workState stays set until deliver runs, so the job still shows as running until its worker
    // ends.
    if (workState != nullptr)
        workState->cancelled.store(true, std::memory_order_release);
    releaseRunningPreview();
    setStatus(frozenText);
    refreshFrameState();
}

void Panel::closeOrCancel()
{
    // Cancelling only raises the flag and leaves the editor open. Closing takes another call after
    // deliver has cleared workState.
    if (workState != nullptr) {
        workState->cancelled.store(true, std::memory_order_release);
        setStatus(cancellingText);
        return;
    }
    releaseRunningPreview();
    if (callbacks.close)
        callbacks.close();
}

void Panel::requireCurrentSource() const
{
    // Asks the callback afresh, because the source may have changed since the last tick.
    if (stale || (callbacks.isCurrent && !callbacks.isCurrent()))
        throw std::invalid_argument(sourceChangedText);
}

void Panel::refreshFrameState()
{
    // Call this after each change of workState or stale. The close button lies outside content and
    // so stays usable while the content is disabled.
    const bool running = workState != nullptr;
    content.setEnabled(!running && !stale);
    const juce::String caption = running ? "Cancel processing" : "Close";
    if (closeButton.getButtonText() != caption) {
        closeButton.setButtonText(caption);
        nameAfterCaption(closeButton, caption);
    }
    progressBar.setVisible(running);
    refreshActionButtons();
}

void Panel::runGuardedAction(const std::function<void()>& action)
{
    try {
        if (workState != nullptr || stale)
            return;
        if (callbacks.isCurrent && !callbacks.isCurrent())
            throw std::invalid_argument(sourceChangedText);
        action();
    } catch (const std::exception& failure) {
        setStatus(juce::String::fromUTF8(failure.what()));
    }
    refreshActionButtons();
}

void Panel::run(const juce::String& status, Work work, std::function<void()> done)
{
    // Adapts plain work by dropping the raw flag; such work can still poll for cancellation
    // through jobCallbacks.
    runWithCancellation(
        status,
        [work = std::move(work)](const AudioCleanupCallbacks& jobCallbacks, std::atomic<bool>*) {
            if (work)
                work(jobCallbacks);
        },
        std::move(done));
}

void Panel::runWithCancellation(const juce::String& status, CancellableWork work, std::function<void()> done)
{
    // Comes before the running test, so a changed source throws even while a job is active.
    requireCurrentSource();
    if (workState != nullptr)
        return;
    releaseRunningPreview(); // a job always stops the preview
    // Each job gets its own state, which lets deliver recognise a job by its pointer.
    auto job = std::make_shared<WorkState>();
    workState = job;
    setStatus(status);
    refreshFrameState();

    // The worker only carries this pointer along; it is resolved in the posted message, on the
    // message thread.
    juce::Component::SafePointer<Panel> frame(this);
    auto body = [job, frame, work = std::move(work), done = std::move(done)]() mutable {
        AudioCleanupCallbacks jobCallbacks{
            [job] { return job->cancelled.load(std::memory_order_acquire); },
            [job](double fraction) { job->progress.store(std::clamp(fraction, 0.0, 1.0), std::memory_order_release); },
        };
        std::string error;
        try {
            work(jobCallbacks, &job->cancelled);
        } catch (const std::exception& failure) {
            // deliver takes an empty string for success, so a failure without a text gets the
            // general one.
            error = failure.what();
            if (error.empty())
                error = processingFailedText;
        } catch (...) {
            error = processingFailedText;
        }
        // Held across both the test and the posting, so the panel's destruction falls either
        // wholly before or wholly after them.
        const std::lock_guard<std::mutex> lock(job->mutex);
        if (!job->active.load(std::memory_order_acquire))
            return; // the frame is gone; nobody waits for this result
        juce::MessageManager::callAsync([job, frame, done = std::move(done), error = std::move(error)] {
            if (auto* panel = frame.getComponent())
                panel->deliver(job, done, error);
        });
    };
    // If the start fails, workState must be emptied again, or every later start would be ignored
    // as a second job.
    try {
        startWorker(std::move(body));
    } catch (...) {
        // Back to Idle before the caller reports why the job could not start.
        workState.reset();
        refreshFrameState();
        throw;
    }
}

void Panel::deliver(const std::shared_ptr<WorkState>& job, const std::function<void()>& done, const std::string& error)
{
    if (workState != job)
        return; // a result of another job of this frame
    // Emptied before done runs, so that done may start a follow-up job.
    workState.reset();
    // Cancellation wins over the outcome: neither done nor the worker's error text is used.
    if (job->cancelled.load(std::memory_order_acquire) || stale) {
        setStatus(cancelledText);
        refreshFrameState();
        return;
    }
    // done may close the editor and destroy this panel, so members are touched afterwards only if
    // self still points to it.
    juce::Component::SafePointer<Panel> self(this);
    try {
        requireCurrentSource();
        // Rethrown here so that worker failures and failures of done reach the status line by the
        // same path.
        if (!error.empty())
            throw std::runtime_error(error);
        if (done)
            done();
    } catch (const std::exception& failure) {
        if (self != nullptr)
            setStatus(juce::String::fromUTF8(failure.what()));
    }
    if (self != nullptr)
        refreshFrameState();
}

void Panel::publishDraft(Song draft, std::string undoLabel)
{
    requireCurrentSource();
    releaseRunningPreview();
    // An unchanged draft ends here, with the editor left open and apply not called.
    if (draft == *source) {
        setStatus(noChangeText);
        return;
    }
    checkProjectSerializable(draft);
    if (callbacks.apply && callbacks.apply(std::move(draft), std::move(undoLabel))) {
        // Closing may destroy the panel, so nothing of it is used after this call.
        if (callbacks.close)
            callbacks.close();
        return;
    }
    throw std::invalid_argument("The edit could not be published. Your original project was retained.");
}

void Panel::startPreview(Song previewSong)
{
    requireCurrentSource();
    releaseRunningPreview(); // one preview at a time
    if (!callbacks.preview)
        throw std::invalid_argument("An audio output is not available for preview.");
    // An id of 0 means that no preview is held, here and in releaseRunningPreview.
    previewId = callbacks.preview(std::move(previewSong));
    if (previewId == 0)
        throw std::invalid_argument("The preview could not start. Reconnect the output and try again.");
}

void Panel::stopPreview()
{
    releaseRunningPreview();
}

void Panel::addButton(juce::TextButton& button, const juce::String& caption, const juce::String& id)
{
    button.setButtonText(caption);
    button.setName(caption);
    button.setTitle(caption);
    button.setTooltip(caption);
    button.setComponentID(id);
    // Counts from 1, since JUCE treats 0 as no explicit order. The order of the addButton and
    // addField calls is therefore the Tab order.
    button.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(button);
}

void Panel::addField(juce::TextEditor& field, const juce::String& name, const juce::String& id,
                     const juce::String& text)
{
    // false suppresses the change notification, so filling the field doesn't look like an edit.
    field.setText(text, false);
    field.setName(name);
    field.setTitle(name);
    field.setTooltip(name);
    field.setComponentID(id);
    field.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(field);
}

void Panel::addCaption(juce::Label& label, const juce::String& caption)
{
    label.setText(caption, juce::dontSendNotification);
    label.setName(caption);
    label.setJustificationType(juce::Justification::centredLeft);
    content.addAndMakeVisible(label);
}

} // namespace velmora::desktop::workflow_detail
