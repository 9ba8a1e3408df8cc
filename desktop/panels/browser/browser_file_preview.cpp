// File previews: "Original" decodes the selected audio file on a worker and plays it
// at its own speed on a private engine; "Sync" and "Timing" decode and analyse it,
// open the timing review, and after it build the loop that follows the song tempo.

#include <thread>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "desktop/panels/browser/browser.h"
#include "document/document_session.h"
#include "platform/threads/thread_start.h"

namespace velmora::desktop {

namespace {

// Without the dot and in lower case; previewFile strips the dot and ignores case, so "Loop.WAV"
// matches "wav".
const juce::StringArray previewExtensions{"wav", "wave", "aif", "aiff", "flac", "ogg", "mp3", "m4a", "wma"};

} // namespace

// Checks the selection and reads the timing value before makeRequest, the step that ends the
// current preview, so an error in either leaves that one playing. Decoding starts later, when
// previewTick finds the output free and calls beginFilePreview.
void Browser::previewFile(bool sync)
{
    if (!shell.canEdit() || collection != files)
        return;
    shell.runGuarded([this, sync] {
        const int row = resultsList.getSelectedRow();
        if (row < 0 || row >= fileResults.size())
            throw std::runtime_error("Select an audio file in Files first.");
        const juce::File file = fileResults[row];
        if (!file.existsAsFile()
            || !previewExtensions.contains(file.getFileExtension().fromFirstOccurrenceOf(".", false, false), true))
            throw std::runtime_error("Choose a supported audio file for audition.");
        const juce::String text = timingValueEditor.getText().trim();

        PendingPreview request;
        // The prefix marks a file preview: previewTick ends it when the list leaves Files, and
        // applyPreviewLevel uses it to pick the track to set.
        request.key = "file:" + file.getFullPathName().toStdString();
        request.live = !shell.isPreviewSelfCheck();
        request.context = shell.previewSession().beginEdit();
        request.file = file;
        request.timingUnit = sync ? timingUnitBox.getSelectedId() : originalSpeed;
        request.timingValue = sync ? readTimingValue(text) : 0.0;
        // Limits the wait for the previous audition to let go, not the decoding: previewTick tests
        // it only while the request is pending.
        request.deadline = previewNow() + filePreviewDeadlineMs;
        request.timingText = text;
        makeRequest(std::move(request), "Preparing " + file.getFileName() + ". Stop cancels.");
        // Must follow makeRequest, whose stopPreview call puts its own text in this label.
        timingLabel.setText(sync ? "Analyzing loop timing..." : "Original speed", juce::dontSendNotification);
    });
}

void Browser::beginFilePreview(const PendingPreview& request, std::shared_ptr<const AudioAsset> asset)
{
    if (request.live || shell.isPreviewSelfCheck())
        shell.ensureAudioOutput();
    auto work = std::make_shared<PreviewWork>();
    work->request = request;
    work->asset = std::move(asset);
    const ArrangementEngine& engine = shell.previewOutputEngine();
    // Fixes the rate the result is prepared for. If the engine is not loaded now and later runs at
    // 48000, handleFinishedWork sees that 44100 differs and refuses the result.
    work->outputSampleRate = engine.isLoaded() ? engine.sampleRate() : 44100.0;
    previewWork = work;
    pollWhilePreviewing();
    try {
        if (onPreviewWorkMade)
            onPreviewWorkMade(*work); // where a check may also refuse the start, as the system can
        startThread(runPreviewWork, work).detach();
    } catch (...) {
        // A worker that never ran ends the preview as any other failure does; the caller shows why.
        previewWork.reset();
        // previewWork is emptied first because a work that never runs never reports done, and
        // previewTick would hold back later requests while waiting for it.
        stopPreview(true);
        throw;
    }
    std::erase_if(startedWorks, [](const std::weak_ptr<PreviewWork>& w) { return w.expired(); });
    startedWorks.push_back(work);
}

// Runs once for each worker that previewTick finds done, after previewWork was emptied. A stale
// result is dropped, a failed one ends the preview, an unreviewed Sync result goes to the timing
// review, and a playable one starts.
void Browser::handleFinishedWork(std::shared_ptr<PreviewWork> work)
{
    DocumentSession& session = shell.previewSession();
    const bool used = !work->cancelled.load() && shell.isPanelVisible(0) && shell.canEdit()
        && session.isCurrent(work->request.context) && work->request.key == previewKey;
    if (!used) {
        // A stale result may end only its own preview. If the same file was requested again the
        // keys match, but pendingPreview is set and the new request survives.
        if (!pendingPreview && previewEngine == nullptr && loopPreview == nullptr && work->request.key == previewKey)
            stopPreview(true);
        return;
    }
    if (!work->error.empty()) {
        stopPreview(true);
        throw std::runtime_error(work->error);
    }
    ArrangementEngine& engine = shell.previewOutputEngine();
    if (engine.isLoaded() && engine.sampleRate() != work->outputSampleRate) {
        stopPreview(true);
        throw std::runtime_error("The output sample rate changed. Preview the file again.");
    }
    if (work->request.timingUnit != originalSpeed && work->asset != nullptr && !work->request.reviewed) {
        try {
            showTimingReview(work->request, work->asset, work->analysis, work->outputSampleRate);
        } catch (...) {
            stopPreview(false);
            throw;
        }
        return;
    }
    try {
        startFinishedWork(*work);
    } catch (...) {
        stopPreview(true);
        throw;
    }
}

void Browser::startFinishedWork(PreviewWork& work)
{
    ArrangementEngine& engine = shell.previewOutputEngine();
    const juce::String fileName = work.request.file.getFileName();
    const double level = previewLevelSlider.getValue();
    if (work.loopPreview != nullptr) {
        work.loopPreview->setGain(static_cast<float>(level));
        engine.startLoopPreview(work.loopPreview);
        loopPreview = work.loopPreview;
        // No request or worker holds these values once the loop plays, so
        // stopPreviewIfTimingChanged compares the editors with this record.
        reviewedTiming = ReviewedTiming{work.request.timingUnit, work.request.timingText};
        timingLabel.setText("Reviewed Sync | " + juce::String(loopPreview->lengthBeats(), 3) + " beats",
                            juce::dontSendNotification);
    } else if (work.originalSong) {
        Song song = *work.originalSong;
        song.tracks.front().gain = static_cast<float>(level);
        auto preview = shell.makePreviewEngine();
        preview->reload(song, false, work.outputSampleRate);
        preview->play();
        engine.attachOutputPreview(preview);
        previewEngine = std::move(preview);
    } else {
        return;
    }
    pollWhilePreviewing();
    previewLive = work.request.live;
    previewContext = work.request.context;
    previewStatus = loopPreview != nullptr
        ? "Sync loop: " + fileName + " | First sample is the downbeat. Preview does not change the file."
        : "Original: " + fileName;
    // stopPreview replaces the status line only if it still equals previewStatus, so both must get
    // the same text.
    shell.showStatus(previewStatus);
}

} // namespace velmora::desktop
