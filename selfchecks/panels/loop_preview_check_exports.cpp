// The Browser's loop preview check, last third: the real tempo detector and an
// ambiguous analysis shown for review, file selection and search replacing a review,
// the empty Files view at 220 pixels, and exports staged behind a releasing audition
// on the memory-only output, which never run or publish into a replaced or cancelled
// session.

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "desktop/panels/editors/loop_timing_dialog.h"
#include "document/document_session.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/panels/loop_preview_check_support.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks::loop_preview_check {

using panel_checks::expect;

namespace {

// setText is told not to send a change message, so no listener reacts to the new text. The
// explicit refreshResults is what rebuilds the results, and it has finished when this returns.
void searchFor(Fixture& f, const juce::String& text)
{
    f.browser.searchBox.setText(text, false);
    f.browser.refreshResults();
}

// Checks two things with a freshly written click track: moving the selection to another file
// closes the review that belonged to the first, and the real detector's answer is only proposed.
// The source holds a click every 0.5 s, and 60 / 0.5 gives the 120 BPM expected below.
void detectedTempo(Fixture& f)
{
    auto& b = f.browser;
    // With the named fault switched on, the file is written silent. The detector then has no
    // clicks to find, which shows that the check can fail.
    writeDetectedLoop(f.detectedFile(), selfCheckFault("loop-preview.no-clicks"));
    b.refreshResults();
    openTimingReview(f, f.sourceFile());
    selectFileRow(f, f.detectedFile());
    expect(reviewClosed(f), "Keyboard file selection retained the prior file's timing review.");

    // Empties the Browser's own timing field, so the number read from the dialog cannot be one
    // typed by this check.
    b.timingValueEditor.setText({}, false);
    click(b.timingButton);
    waitForFilesAudition(f);
    auto* dialog = openReviewDialog(f);
    // A missing dialog yields 0.0, which lies outside the accepted 119 to 121 BPM.
    const double proposed = dialog != nullptr
        ? desktop::readTimingValue(dialog->getTextEditorContents(desktop::LoopTimingDialog::valueEditorName))
        : 0.0;
    // loopPreview has to be null here because a detected tempo is still a suggestion; a loop may
    // exist only after the dialog is confirmed.
    expect(dialog != nullptr && b.timingLabel.getText().contains("Detected tempo") && b.loopPreview == nullptr
               && std::abs(proposed - 120.0) <= 1.0,
           "The actual loop detector did not present its 120 BPM suggestion for review.");
    cancelTimingReview(f, "Detected timing cancel did not finish.");
}

// Both searches leave exactly one result with row 0 selected, so the row number stays the same
// while the file behind it changes. A review tied to the row instead of the file would survive the
// second search and fail here.
void searchIdentity(Fixture& f)
{
    auto& b = f.browser;
    searchFor(f, juce::String::fromUTF8("Loop caf\xC3\xA9"));
    openTimingReview(f, f.sourceFile());
    expect(b.resultsList.getSelectedRow() == 0 && b.fileResults.size() == 1,
           "Search identity fixture did not select its first file.");
    searchFor(f, "Detected");
    expect(b.resultsList.getSelectedRow() == 0 && b.fileResults.size() == 1
               && b.fileResults[0].getFileName() == detectedName && reviewClosed(f),
           "Same-row search replacement retained the older file's timing review.");
    // Brings back the full list; selectFileRow in the next phase can only find files that the
    // current search shows.
    searchFor(f, {});
}

// Feeds showTimingReview a hand-made analysis instead of running the detector, so the ambiguous
// case does not depend on what a real file happens to produce. After confirmation the loop is
// built from f.source, the asset that ownerPhases loaded earlier.
void ambiguousAnalysis(Fixture& f)
{
    auto& b = f.browser;
    auto& session = f.workspace.session();
    desktop::PendingPreview request;
    request.key = "file:" + f.sourceFile().getFullPathName().toStdString();
    request.live = false; // the check's output has no device, as the Browser's own requests in a check
    request.context = session.beginEdit();
    request.file = f.sourceFile();
    request.timingUnit = desktop::sourceBpm;
    selectFileRow(f, f.sourceFile());
    // No button started this request, so the Browser's key and context are set by hand to those of
    // the request. This comes after the row selection, so that selecting the file cannot overwrite
    // them.
    b.previewKey = request.key;
    b.previewContext = request.context;
    AudioTimingAnalysis analysis;
    // The analysis carries a plausible 120 BPM, yet its status is Ambiguous. The label has to
    // follow the status and not the mere presence of a number.
    analysis.status = AudioTimingStatus::Ambiguous;
    analysis.bpm = 120.0;
    analysis.confidence = 0.3;
    b.showTimingReview(request, f.source, analysis, f.engine().sampleRate());

    expect(b.timingLabel.getText().contains("Ambiguous tempo") && b.loopPreview == nullptr,
           "Ambiguous timing was silently accepted or presented as detected.");
    confirmTimingReview(f, desktop::sourceBpm, "120");
    expect(b.loopPreview != nullptr && outputPeak(f, 8) > 0.01f,
           "Confirmed ambiguous timing did not use the supplied immutable source.");
    expect(readBytes(f.sourceFile(), "Timing analysis/review modified the source file.") == f.sourceBytes,
           "Timing analysis/review modified the source file.");
    expect(session.document() == f.documentBeforeTiming, "Timing analysis/review modified the project.");

    // The confirmed loop has to go first, because openTimingReview fails while a loopPreview
    // exists.
    b.stopPreview(true);
    openTimingReview(f, f.sourceFile());
    // The new session receives a document equal to the present one, as the comparison above has
    // just shown. The review therefore has to close because the session changed, even though the
    // music did not.
    panel_checks::openAsNewSession(f.workspace, f.documentBeforeTiming);
    browserTick(f);
    expect(reviewClosed(f) && b.loopPreview == nullptr, "Project replacement retained an old timing review.");
}

// Squeezes the Browser to 220 by 640 with a search that finds nothing, then checks that the
// empty-results label stays inside the list and clear of the timing controls and the Clear search
// button. Size, search and theme are shared with later phases, so they are put back on both ways
// out.
void emptyFilesView(Fixture& f)
{
    auto& b = f.browser;
    const ThemeMode saved = themeMode();
    const auto bounds = b.getBounds();
    const auto restore = [&] {
        searchFor(f, {});
        b.setBounds(bounds);
        setThemeMode(saved);
        f.workspace.refreshColours();
    };
    try {
        b.setSize(220, 640);
        searchFor(f, "No-such-timing-source");
        const auto label = b.emptyLabel.getBounds();
        auto* clear = findTextButton(b, "Clear search");
        expect(b.emptyLabel.isVisible() && clear != nullptr && clear->isVisible()
                   && !label.intersects(b.timingValueEditor.getBounds()) && !label.intersects(b.timingLabel.getBounds())
                   && !label.intersects(clear->getBounds()) && b.resultsList.getBounds().contains(label),
               "Empty Files results overlap timing controls or Clear search.");
        const juce::File folder = reviewOutputFolder();
        // A default-constructed File means no output folder was asked for; the layout check above
        // still counts, and only the pictures are left out.
        if (folder != juce::File()) {
            for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
                setThemeMode(mode);
                f.workspace.refreshColours();
                const juce::Image image = b.createComponentSnapshot(b.getLocalBounds(), true, 1.0f);
                const juce::String name =
                    mode == ThemeMode::dark ? "windows-files-empty-dark.png" : "windows-files-empty-light.png";
                if (!folder.createDirectory() || !writePngReplacing(folder.getChildFile(name), [&] { return image; }))
                    throw std::runtime_error("Cannot write actual empty Files screenshot.");
            }
        }
    } catch (...) {
        // Restores before rethrowing, so a failed expectation or an unwritable picture does not
        // leave the narrow size or the other theme behind.
        restore();
        throw;
    }
    restore();
}

// One 256-frame block through the memory-only device's running callback.
void pumpSyntheticOutput(Fixture& f)
{
    // The callback is set only while the memory-only device runs, so a null one means the phase
    // pumped before starting the output or after it had stopped.
    if (f.device->callback == nullptr)
        throw std::logic_error("The synthetic output is not running.");
    float* outputs[] = {f.left.data(), f.right.data()};
    // The context keeps a pointer to this local, which is enough because the callback is called
    // directly and returns before the local goes away. The value is 100 seconds in nanoseconds and
    // is the same for each block.
    std::uint64_t hostTime = 100'000'000'000ull;
    juce::AudioIODeviceCallbackContext context;
    context.hostTimeNs = &hostTime;
    f.device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, blockFrames, context);
}

// Attaches a playing engine directly to the shared output and runs one block, so the device
// callback has already seen the audition when the caller stages an export. The returned pointer
// lets the caller ask later whether this audition still plays.
std::shared_ptr<ArrangementEngine> startSyntheticOutputAudition(Fixture& f)
{
    auto preview = std::make_shared<ArrangementEngine>();
    preview->reload(f.editorSong, false, f.engine().sampleRate());
    preview->play();
    f.engine().attachOutputPreview(preview);
    pumpSyntheticOutput(f);
    return preview;
}

// The flags are shared pointers that the render callbacks copy, so a callback running late still
// writes to live storage. Copies of this struct refer to the same two flags.
struct RenderFlags {
    std::shared_ptr<std::atomic<bool>> worked = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> completed = std::make_shared<std::atomic<bool>>(false);
    bool any() const { return worked->load() || completed->load(); }
};

// Copies the document when staging, so the render holds its own song and a later session
// replacement cannot change it under the worker.
void stageRender(Fixture& f, const juce::String& label, const RenderFlags& flags)
{
    f.workspace.releaseAuditionForRender(
        label, std::make_shared<const Song>(f.workspace.session().document()),
        [worked = flags.worked] { worked->store(true); }, [completed = flags.completed] { completed->store(true); });
}

void openTitled(Fixture& f, const std::string& title)
{
    Song copy = f.workspace.session().document();
    copy.title = title;
    panel_checks::openAsNewSession(f.workspace, std::move(copy));
}

bool renderWaiting(Fixture& f)
{
    return f.workspace.auditionState().isRenderWaiting();
}

void pumpWhileJobBusy(Fixture& f, const std::string& sentence)
{
    pumpUntil(
        f, [&] { return !f.workspace.isJobRunning(); }, sentence);
}

// Takes three exports through the hand-over: one whose session is replaced while it waits, one
// cancelled while it waits, and one whose session is replaced while its work already runs. None
// may publish, and the first two may not stop an audition started after them.
void exportsBehindAudition(Fixture& f)
{
    auto& w = f.workspace;
    auto& engine = f.engine();
    // The old auditions and the loaded graph are let go before the device type is swapped, and the
    // song is loaded again only once the new settings are in place.
    f.browser.stopPreview(false);
    w.releaseAudition(0);
    engine.unload();
    engine.useSyntheticDeviceType(std::make_unique<velmora_test::FakeAudioDeviceType>(f.device));
    AudioDeviceSettings settings;
    settings.sampleRate = fixtureRate;
    settings.bufferSize = blockFrames;
    engine.applyAudioDeviceSettings(settings);
    engine.load(w.session().document(), true, fixtureRate);
    startSyntheticOutputAudition(f);

    const RenderFlags stale;
    // No output block runs between staging and the check, so the callback has had no chance to let
    // go of the audition and the request has to be waiting still.
    stageRender(f, "Stale export staging", stale);
    expect(renderWaiting(f) && w.isJobRunning() && !stale.completed->load(),
           "Stale export fixture did not retain its callback-owned staging request.");
    openTitled(f, "Replacement export session");
    engine.unload();
    engine.load(w.session().document(), true, fixtureRate);
    const auto p2 = startSyntheticOutputAudition(f);
    // Polls once before the callback runs and once after it, so the stale request gets a chance to
    // proceed on either side of the release.
    w.pollRenderJob();
    pumpSyntheticOutput(f);
    w.pollRenderJob();
    pumpWhileJobBusy(f, "Stale export staging did not retire.");
    expect(!renderWaiting(f) && !stale.any() && p2->isPlaying(),
           "A replacement session allowed stale export work/publication or lost its newer audition.");

    const RenderFlags cancelled;
    // p2 is still attached to the output, so this request has to wait for it just as the first
    // did.
    stageRender(f, "Cancelled export staging", cancelled);
    expect(renderWaiting(f) && w.isJobRunning(), "Cancellation fixture did not retain a pending retirement.");
    // Cancelling has to take effect with a single poll; no output block is run, so it may not
    // depend on the callback answering.
    w.requestCancel();
    w.pollRenderJob();
    expect(!renderWaiting(f) && !w.isJobRunning() && !cancelled.any(),
           "Cancelled export staging executed or published work.");
    const auto p3 = startSyntheticOutputAudition(f);
    w.pollRenderJob();
    pumpSyntheticOutput(f);
    expect(p3->isPlaying(), "A late cancelled export probe stopped a newer audition.");

    // Unloading clears the output, so the third export can get as far as running its work.
    engine.unload();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto completed = std::make_shared<std::atomic<bool>>(false);
    w.releaseAuditionForRender(
        "Replacement during export", std::make_shared<const Song>(w.session().document()),
        [started, gate] {
            started->store(true);
            const auto begun = std::chrono::steady_clock::now();
            // The work holds itself open until the gate is set. The 5000 ms limit ends the wait
            // with an exception if the check fails before it opens the gate.
            while (!gate->load()) {
                if (std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(5000))
                    throw std::runtime_error("The export completion fixture was not released.");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [completed] { completed->store(true); });
    // Replacing the session before the work has started would only repeat the first case, so the
    // check waits for the started flag.
    pumpUntil(
        f, [&] { return started->load(); }, "Export completion fixture did not start preparation.");
    // The session is replaced while the gate is still shut, so the work can only finish, and its
    // completion only come due, after the replacement.
    openTitled(f, "Replacement during prepared export");
    gate->store(true);
    pumpWhileJobBusy(f, "Old export completion did not retire after replacement.");
    expect(!completed->load(), "An old render completion published into a replacement session.");
}

} // namespace

// The order matters: detectedTempo writes the file that searchIdentity looks for, and the export
// phase comes last because it swaps the audio device type and replaces the session. ownerPhases
// has to run first, since it fills in source, documentBeforeTiming and editorSong.
void exportPhases(Fixture& f)
{
    detectedTempo(f);
    searchIdentity(f);
    ambiguousAnalysis(f);
    emptyFilesView(f);
    exportsBehindAudition(f);
}

} // namespace velmora::selfchecks::loop_preview_check
