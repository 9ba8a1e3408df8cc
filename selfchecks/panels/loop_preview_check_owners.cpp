// The Browser's loop preview check, second third: a file worker made stale by an edit,
// the shared output passing between the Browser and an editor's audition, the export
// gate, the cold file preview, the timing review's input rules and its lifetime.

#include <atomic>
#include <memory>
#include <stdexcept>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "desktop/panels/editors/loop_timing_dialog.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_file_import.h"
#include "document/document_session.h"
#include "model/audio/audio_clip_rules.h"
#include "selfchecks/panels/loop_preview_check_support.h"
#include "selfchecks/panels/panel_check_support.h"

namespace velmora::selfchecks::loop_preview_check {

using panel_checks::expect;

namespace {

constexpr int browserPanel = 0;

bool noFileWork(Fixture& f)
{
    return f.browser.previewWork == nullptr;
}

// A copy of the document with `suffix` added to its title, committed as one step.
bool commitTitleEdit(Fixture& f, const std::string& suffix)
{
    auto& session = f.workspace.session();
    // The context is taken before the document is copied, so the commit is judged against the
    // state the copy came from.
    const EditContext context = session.beginEdit();
    Song edited = session.document();
    edited.title += suffix;
    return session.commit(std::move(edited), context, {});
}

// Works on a copy, so the open document stays as it is. The added clip holds 8000 samples of a
// constant 0.1, which lets a rendered block be told from silence by the 0.01 threshold used later.
Song makeEditorSong(const Song& song)
{
    Song draft = song;
    addAudioClip(draft, 0, makeAudioAsset("Editor draft", 8000, 1, std::vector<float>(8000, 0.1f)), 0, 0, 0);
    return draft;
}

// Edits the document while a file is being prepared, which makes the worker's result out of date.
// The result has to be dropped, and the Preparing status and the Stop button have to go with it.
void staleFileWorker(Fixture& f)
{
    auto& b = f.browser;
    click(b.originalButton);
    browserTick(f);
    expect(b.previewWork != nullptr && !b.previewWork->cancelled.load(),
           "Stale-worker regression did not begin file preparation.");
    expect(commitTitleEdit(f, " edited during preparation"), "Stale-worker regression did not change the document.");
    // A changed title leaves the audio graph usable, so updateSchedule accepts it. This keeps the
    // engine loaded and leaves the edit as the only reason to reject the worker.
    expect(f.engine().updateSchedule(f.workspace.session().document()),
           "Title-only stale-worker fixture unexpectedly required a graph reload.");
    f.workspace.refresh();
    waitForFilesAudition(f);
    expect(b.previewEngine == nullptr && b.loopPreview == nullptr && noFileWork(f) && b.previewStatus.isEmpty()
               && !b.stopButton.isEnabled() && !f.workspace.statusText().startsWith("Preparing "),
           "A rejected file worker left a permanent Preparing status or an enabled Stop control.");
}

// Passes the output from the Browser to an editor and back, and checks that the previous owner can
// no longer stop the new one. It ends with a confirmed Sync loop, which exportGate then uses.
void editorOwner(Fixture& f)
{
    auto& b = f.browser;
    auto& w = f.workspace;
    click(b.syncButton);
    confirmTimingReview(f, desktop::sourceBpm, "120");
    expect(b.loopPreview != nullptr, "Sync could not restart after a stale file worker.");
    // A weak pointer, because a strong one held here would itself keep the loop alive and
    // expired() could not become true.
    const std::weak_ptr<StretchedLoopPreview> browserLoop = b.loopPreview;

    const std::uint64_t t1 = w.auditionSong(f.editorSong);
    expect(t1 != 0 && b.loopPreview == nullptr && b.previewEngine == nullptr && !b.pendingPreview.has_value(),
           "Editor audition did not retire Browser ownership.");
    // The Browser owns nothing at this point, so stopping it may not reach the editor's audition.
    b.stopPreview(true);
    w.startPendingAudition();
    expect(w.auditionState().isAuditionPlaying(), "Hiding/stopping Browser silenced the later editor owner.");
    // The operands run from left to right: the four blocks are rendered first, and only then is
    // the old loop expected to be gone.
    expect(outputPeak(f, 4) > 0.01f && browserLoop.expired(),
           "Editor owner failed to render or retained the old Browser loop.");

    click(b.originalButton);
    waitForFilesAudition(f);
    expect(b.previewEngine != nullptr && !w.auditionState().isAuditionPlaying(),
           "Browser audition did not replace the editor owner.");
    const auto browserEngine = b.previewEngine;
    // t1 belongs to the editor audition that the Browser has replaced. Releasing it late has to
    // leave the Browser's engine both the same object and still playing.
    w.releaseAudition(t1);
    outputPeak(f, 2);
    expect(b.previewEngine == browserEngine && browserEngine->isPlaying(),
           "An old editor token stopped the newer Browser owner.");

    click(b.stopButton);
    // Renders a block after Stop and then collects retired previews, so the old engine is out of
    // the way before Sync starts again.
    outputPeak(f, 1);
    f.engine().collectRetiredPreviews();
    click(b.syncButton);
    confirmTimingReview(f, desktop::sourceBpm, "120");
}

// Stages an export while the Sync loop from editorOwner is live, and has the export's own work
// test that the loop's storage is gone. That loop has to exist on entry, because an empty weak
// pointer also counts as expired.
void exportGate(Fixture& f)
{
    auto& w = f.workspace;
    const std::weak_ptr<StretchedLoopPreview> loop = f.browser.loopPreview;
    auto worked = std::make_shared<std::atomic<bool>>(false);
    auto completed = std::make_shared<std::atomic<bool>>(false);
    w.releaseAuditionForRender(
        "Synthetic export gate", std::make_shared<const Song>(w.session().document()),
        [loop, worked] {
            // Throwing here leaves worked false, and the last check of this phase needs it to be
            // true.
            if (!loop.expired())
                throw std::runtime_error("Export began before shared preview storage retired.");
            worked->store(true);
        },
        [completed] { completed->store(true); });
    const char* released = "Render gate did not release audition resources before starting export work.";
    const double start = juce::Time::getMillisecondCounterHiRes();
    for (;;) {
        // Completion is looked at right after the tick that may deliver it. If it has not come,
        // the export has to be either running or waiting; being in neither state means the request
        // was lost.
        workspaceTick(f);
        if (completed->load())
            break;
        expect(w.isJobRunning() || w.auditionState().isRenderWaiting(), released);
        if (juce::Time::getMillisecondCounterHiRes() - start > waitLimitMs)
            throw std::runtime_error("Export gate did not finish after preview retirement.");
        pump(f);
    }
    expect(worked->load() && f.browser.loopPreview == nullptr && !w.auditionState().isAuditionPlaying(), released);
}

// Starts a file audition with no song loaded. The Browser has to get the engine loaded by itself,
// yet without starting a device, moving the transport or touching the document, which the context
// and start count taken beforehand reveal.
void coldFilePreview(Fixture& f)
{
    auto& engine = f.engine();
    engine.unload();
    const EditContext c2 = f.workspace.session().beginEdit();
    const auto starts = engine.audioStatistics().deviceStarts;
    expect(!engine.isLoaded(), "Cold file-preview fixture unexpectedly had a parent graph.");
    click(f.browser.originalButton);
    waitForFilesAudition(f);
    expect(engine.isLoaded() && f.browser.previewEngine != nullptr && outputPeak(f, 4) > 0.05f && !engine.isPlaying()
               && engine.positionSeconds() == 0.0 && engine.audioStatistics().deviceStarts == starts
               && f.workspace.session().isCurrent(c2),
           "Cold Original file audition failed to reach a synthetic parent without starting a device, transport or "
           "document edit.");
    expect(readBytes(f.sourceFile(), "Original/Sync audition changed the source file PCM or metadata.")
               == f.sourceBytes,
           "Original/Sync audition changed the source file PCM or metadata.");
}

bool noSyncWork(Fixture& f)
{
    return f.browser.loopPreview == nullptr && noFileWork(f);
}

// Covers cancelling, refused values and unit conversion in the review. A cancelled or refused
// review may leave neither a loop nor a worker behind.
void timingInput(Fixture& f)
{
    auto& b = f.browser;
    openTimingReview(f, f.sourceFile());
    cancelTimingReview(f, "Cancel did not close the Timing review.");
    expect(noSyncWork(f) && b.timingLabel.getText().contains("cancelled"),
           "Cancel prepared or published an unconfirmed loop.");

    struct Case {
        int unit;
        const char* text;
    };
    // Mixes numbers refused for their size with text that is not a usable number; 2junk starts
    // with a digit, so reading only the leading part would let it through.
    const Case invalid[] = {{1, "3"}, {1, "1001"}, {2, "120001"}, {3, "nan"}, {2, "2junk"}};
    for (const Case& c : invalid) {
        // Confirming closes the dialog even when the value is refused, so each case selects the
        // file and opens a new review.
        selectFileRow(f, f.sourceFile());
        click(b.timingButton);
        waitForFilesAudition(f);
        expect(openReviewDialog(f) != nullptr && b.loopPreview == nullptr,
               "Timing control did not hold its unconfirmed source.");
        confirmTimingReview(f, c.unit, c.text);
        expect(noSyncWork(f) && reviewClosed(f), "Invalid reviewed timing prepared a Sync loop.");
    }

    openTimingReview(f, f.sourceFile());
    confirmTimingReview(f, desktop::quarterBeats, "0.25");
    // 0.25 has an exact binary form, so comparing with == is sound here.
    expect(b.loopPreview != nullptr && b.loopPreview->lengthBeats() == 0.25,
           "Fractional reviewed beats were not retained.");
    b.stopPreview(true);
    openTimingReview(f, f.sourceFile());
    confirmTimingReview(f, desktop::fourFourBars, "0.5");
    // Half a bar of four quarter notes gives 0.5 * 4 = 2.0 beats.
    expect(b.loopPreview != nullptr && b.loopPreview->lengthBeats() == 2.0,
           "Reviewed 4/4 bars did not convert to quarter notes.");
    b.stopPreview(true);
}

// Closes an open review in three ways: by hiding the panel, by a newer editor audition and by a
// document edit. The edit is undone at the end, so the document and the Undo count can be compared
// with the values saved in ownerPhases.
void reviewLifetime(Fixture& f)
{
    auto& b = f.browser;
    auto& w = f.workspace;
    openTimingReview(f, f.sourceFile());
    w.showPanel(browserPanel, false);
    browserTick(f);
    // The result is stored and tested only after the panel is shown again, so a failure does not
    // leave the Browser hidden.
    const bool hidden = reviewClosed(f) && b.loopPreview == nullptr;
    w.showPanel(browserPanel, true);
    expect(hidden, "Hiding Files left a live timing review.");

    openTimingReview(f, f.sourceFile());
    // Leaving the modal state delivers the dialog's result later, through the message loop.
    // auditionSong is called before any message is dispatched, so the acceptance arrives when the
    // editor already owns the output.
    openReviewDialog(f)->exitModalState(1);
    const std::uint64_t t2 = w.auditionSong(f.editorSong);
    pumpUntil(
        f,
        [&] {
            // pump ticks only the Browser, so the condition itself has to move the editor's
            // audition forward.
            w.startPendingAudition();
            return w.auditionState().isAuditionPlaying();
        },
        "Later editor audition did not prepare.");
    expect(t2 != 0 && reviewClosed(f) && b.loopPreview == nullptr && outputPeak(f, 4) > 0.01f,
           "A late timing-dialog completion replaced or silenced a newer editor owner.");

    w.releaseAudition(t2);
    outputPeak(f, 1);
    f.engine().collectRetiredPreviews();
    openTimingReview(f, f.sourceFile());
    expect(commitTitleEdit(f, " timing edit"), "Timing stale-review fixture failed to edit the document.");
    browserTick(f);
    expect(reviewClosed(f) && b.loopPreview == nullptr, "A changed project retained its timing review.");
    expect(w.session().undo(), "Timing stale-review fixture could not restore its document.");
    expect(w.session().document() == f.documentBeforeTiming && w.session().undoCount() == f.undoBeforeTiming,
           "Timing review changed musical data or Undo history.");
}

} // namespace

// The editor song has to exist before editorOwner plays it. The source, document and Undo count
// are saved only after the first four phases, because staleFileWorker commits a title edit; the
// later timing phases compare against these values.
void ownerPhases(Fixture& f)
{
    f.editorSong = makeEditorSong(f.song);
    staleFileWorker(f);
    editorOwner(f);
    exportGate(f);
    coldFilePreview(f);
    f.browser.stopPreview(false);
    f.source = loadAudioFileAsset(f.sourceFile().getFullPathName().toStdString());
    f.documentBeforeTiming = f.workspace.session().document();
    f.undoBeforeTiming = f.workspace.session().undoCount();
    timingInput(f);
    reviewLifetime(f);
}

} // namespace velmora::selfchecks::loop_preview_check
