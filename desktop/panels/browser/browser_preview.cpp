// The Browser's preview control. At most one preview exists: a request waits in
// `pendingPreview` until the previous audition has left the main engine's preview
// slots (and a cancelled worker has finished), then starts as a sound preview or a
// file worker; the 10 Hz tick supervises whatever plays and stops it when the panel,
// the editing state, the document or the output no longer allow it. The tick runs from
// the constructor and from each request until two seconds after the last preview
// ended, so a window at rest is not woken ten times a second for nothing. No preview
// ever changes the document or adds an undo step.

#include "desktop/panels/browser/browser.h"

#include <chrono>
#include <thread>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "desktop/panels/browser/factory_sound_preview_song.h"
#include "desktop/panels/editors/loop_timing_dialog.h"
#include "document/document_session.h"

namespace velmora::desktop {

namespace {

constexpr const char* stoppedSentence = "Sound preview stopped.";
constexpr int browserPanel = 0;
// Ticks the poll goes on after the last preview ended: long enough for the audio thread
// to let go of what it played, so that the tick collects it.
constexpr int ticksAfterLastPreview = 20;

bool isFileKey(const std::string& key)
{
    return key.rfind("file:", 0) == 0;
}

} // namespace

double Browser::previewNow() const
{
    return previewClock ? previewClock() : juce::Time::getMillisecondCounterHiRes();
}

void Browser::timerCallback()
{
    shell.runGuarded([this] { previewTick(); });
    if (previewInFlight())
        idleTicks = 0;
    else if (++idleTicks >= ticksAfterLastPreview)
        stopTimer();
}

bool Browser::previewInFlight() const
{
    return pendingPreview || previewWork != nullptr || reviewWork != nullptr || previewEngine != nullptr
        || loopPreview != nullptr;
}

void Browser::pollWhilePreviewing()
{
    idleTicks = 0;
    if (!pollHeld && !isTimerRunning())
        startTimerHz(10);
}

void Browser::makeRequest(PendingPreview request, const juce::String& status)
{
    pollWhilePreviewing();
    shell.releaseAudition(0); // whichever song audition runs
    stopPreview(false);
    previewContext = request.context;
    previewKey = request.key;
    pendingPreview = std::move(request);
    previewStatus = status;
    shell.showStatus(status);
    stopButton.setEnabled(true);
}

void Browser::previewTick()
{
    ArrangementEngine& engine = shell.previewOutputEngine();
    DocumentSession& session = shell.previewSession();
    engine.collectRetiredPreviews();

    if (collection != files && isFileKey(previewKey)) {
        stopPreview(true);
        return;
    }

    if (previewWork != nullptr && previewWork->done.load()) {
        auto finished = std::move(previewWork);
        previewWork.reset();
        handleFinishedWork(std::move(finished));
    }

    if (pendingPreview) {
        if (!shell.isPanelVisible(browserPanel) || !shell.canEdit() || !session.isCurrent(pendingPreview->context)) {
            stopPreview(true);
            return;
        }
        if (previewNow() > pendingPreview->deadline) {
            stopPreview(true);
            throw std::runtime_error("The previous audition is still releasing its resources. Try Preview again.");
        }
        if (previewWork != nullptr || !engine.retireOutputPreviews())
            return; // the next tick tries again
        PendingPreview request = std::move(*pendingPreview);
        pendingPreview.reset();
        if (!request.file.getFullPathName().isEmpty())
            beginFilePreview(request, nullptr);
        else
            startSoundPreview(request.key, request.live);
        return;
    }

    if (reviewWork != nullptr && !session.isCurrent(reviewWork->request.context)) {
        stopPreview(true);
        return;
    }
    if (previewEngine == nullptr && loopPreview == nullptr && previewWork == nullptr && reviewWork == nullptr)
        return;
    // Edits of the document keep a playing preview; another document does not.
    const bool allowed = shell.isPanelVisible(browserPanel) && shell.canEdit()
        && session.identity() == previewContext.identity && engine.isLoaded()
        && (!previewLive || engine.isLiveOutputReady());
    if (!allowed) {
        stopPreview(true);
        return;
    }
    if (loopPreview != nullptr && loopPreview->tempoRatioOutOfRange()) {
        stopPreview(true);
        throw std::runtime_error(
            "Sync preview needs a tempo ratio between 1/16 and 16. Check the source BPM or loop length.");
    }
    if (previewEngine != nullptr && !previewEngine->isPlaying())
        stopPreview(true);
}

void Browser::stopPreview(bool announce, bool)
{
    // What played is retired now and collected by a later tick.
    if (previewInFlight())
        pollWhilePreviewing();
    pendingPreview.reset();
    if (previewWork != nullptr)
        previewWork->cancelled.exchange(true);
    reviewWork.reset();
    if (auto* dialog = timingDialog.getComponent()) {
        timingDialog = nullptr;
        dialog->exitModalState(0);
    }
    ArrangementEngine& engine = shell.previewOutputEngine();
    if (previewEngine != nullptr || loopPreview != nullptr)
        engine.detachOutputPreview();
    previewEngine.reset();
    loopPreview.reset();
    reviewedTiming.reset();
    engine.collectRetiredPreviews();
    if (announce && previewStatus.isNotEmpty() && shell.statusText() == previewStatus)
        shell.showStatus(stoppedSentence);
    previewStatus.clear();
    previewKey.clear();
    stopButton.setEnabled(false);
    refreshPresetRows();
    timingLabel.setText("Preview stopped. Review timing for Sync.", juce::dontSendNotification);
}

bool Browser::isPreviewing() const
{
    if (pendingPreview)
        return pendingPreview->timingUnit != originalSpeed;
    if (loopPreview != nullptr || reviewWork != nullptr)
        return true;
    return previewWork != nullptr && !previewWork->cancelled.load() && previewWork->request.timingUnit != originalSpeed;
}

void Browser::applyPreviewLevel()
{
    const double level = previewLevelSlider.getValue();
    if (loopPreview != nullptr)
        loopPreview->setGain(static_cast<float>(level));
    if (previewEngine != nullptr)
        shell.runGuarded([this, level] {
            if (isFileKey(previewKey))
                previewEngine->setTrackMix("browser-audio-preview", static_cast<float>(level), 0.0f, false, false);
            else
                previewEngine->setTrackMix("beat-factory-preview", static_cast<float>(soundPreviewTrackGain * level),
                                           0.0f, false, false);
        });
}

void Browser::stopPreviewIfTimingChanged()
{
    std::optional<ReviewedTiming> used;
    if (pendingPreview && pendingPreview->timingUnit != originalSpeed)
        used = ReviewedTiming{pendingPreview->timingUnit, pendingPreview->timingText};
    else if (previewWork != nullptr && !previewWork->cancelled.load()
             && previewWork->request.timingUnit != originalSpeed)
        used = ReviewedTiming{previewWork->request.timingUnit, previewWork->request.timingText};
    else if (reviewWork != nullptr)
        used = ReviewedTiming{reviewWork->request.timingUnit, reviewWork->request.timingText};
    else
        used = reviewedTiming;
    if (!used)
        return;
    if (timingUnitBox.getSelectedId() != used->timingUnit || timingValueEditor.getText() != used->timingText)
        stopPreview(true);
}

void Browser::waitForWorkers()
{
    // A worker never outlives the workspace: each is told to stop, then awaited. It
    // touches nothing but its work, so waiting here cannot deadlock.
    for (auto& weak : startedWorks)
        if (auto work = weak.lock())
            work->cancelled.exchange(true);
    for (auto& weak : startedWorks)
        if (auto work = weak.lock())
            while (!work->done.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
    startedWorks.clear();
}

} // namespace velmora::desktop
