// The Browser's file previews inside a shown workspace: "Original" heard at its own
// pitch, the timing review before a Sync loop (keys on the dialog, refusals, the
// proposal), supervision by edits and playback, and quitting while a file decodes.

#include <cerrno>
#include <cmath>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/editors/loop_timing_dialog.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/preview_audio_files.h"
#include "tests/support/scratch_folder.h"
#include "theme/theme_state.h"

namespace velmora::tests {
namespace {

// Searches depth first, testing each child before what lies inside it, and returns the first
// button whose text matches exactly. The root itself is not tested and visibility is not looked
// at. Returns null when nothing matches.
juce::Button* findButton(juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren()) {
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton(*child, text))
            return found;
    }
    return nullptr;
}

// A shown workspace holding a blank song, with a scratch folder for the audio files a test writes.
// Browser members are read and set directly, so a test can look at the state behind a preview as
// well as the status text.
struct PreviewWorkspace : DesktopWorkspace {
    ScratchFolder folder;
    // The time the Browser reads through previewClock. No test here moves it, so it stands at zero
    // throughout.
    double clock = 0.0;

    PreviewWorkspace()
    {
        openBlankSong();
        ws().setBounds(0, 0, 1400, 900);
        show();
        // The lambda holds this fixture's address, so the fixture has to stay where it was built
        // for as long as the Browser may ask for the time.
        browser().previewClock = [this] { return clock; };
        pumpFor(50);
    }
    // Members are destroyed before the base class, so the workspace is closed here, while the
    // scratch folder and clock still exist. The quitting test has already called close() itself,
    // so there it runs a second time.
    ~PreviewWorkspace() { close(); }

    desktop::Browser& browser() { return ws().browserPanel(); }
    juce::File file(const char* name) { return juce::File(juce::String((folder.path / name).string())); }

    // Clicks a button of the Browser panel by its text. A failed ASSERT returns from press() only:
    // the test is marked failed, but the caller carries on with its next line.
    void press(const juce::String& text)
    {
        auto* button = findButton(browser(), text);
        ASSERT_NE(button, nullptr) << text;
        // Scrolls a button that sits in a viewport into sight before the click, leaving 10 pixels
        // above it. A button at y 300 gives a view position of 290, and one at y 4 is held at 0.
        if (auto* viewport = button->findParentComponentOfClass<juce::Viewport>())
            viewport->setViewPosition(0, std::max(0, button->getY() - 10));
        clickThroughPeer(*button);
    }
    // Shows the folder in Files and selects the file's row.
    void selectFile(const juce::File& wanted)
    {
        // The folder is set before Files is pressed and the results are refreshed afterwards, so
        // the rows compared below come from the wanted folder. If the file is not listed, no row
        // is selected here and nothing is reported; a later expectation has to notice.
        browser().folder = wanted.getParentDirectory();
        press("Files");
        browser().refreshResults();
        for (int row = 0; row < browser().fileResults.size(); ++row)
            if (browser().fileResults[row] == wanted)
                browser().resultsList.selectRow(row);
    }
    juce::AlertWindow* waitForReview()
    {
        // The result of the wait is dropped, so after a timeout this may return null or some other
        // alert. Callers assert that it is not null before using it.
        pumpUntil([] { return dynamic_cast<desktop::LoopTimingDialog*>(modalAlert()) != nullptr; });
        return modalAlert();
    }
    // Left channel of the main engine's output, rendered without a device.
    std::vector<float> render(int frames)
    {
        // Both channels are rendered and the right one is discarded. The engine is asked for at
        // most 512 frames at a time: 1000 frames become blocks of 512 and 488. Successive calls
        // continue from where the last one ended, so a test can skip audio by rendering it and
        // ignoring the result.
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        for (int done = 0; done < frames; done += 512)
            ws().arrangementEngine().processDeterministic(left.data() + done, right.data() + done,
                                                          std::min(512, frames - done));
        return left;
    }
};

// Sign changes per second of the samples.
double crossingsPerSecond(const std::vector<float>& samples, double rate)
{
    // A sine changes sign twice per cycle, so a 440 Hz tone measures about 880. Zero counts as
    // positive, which makes pure silence measure 0.
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
    return crossings * rate / static_cast<double>(samples.size());
}

// Starts of the bursts: samples above the threshold after at least `gap` quiet samples.
std::vector<std::size_t> onsets(const std::vector<float>& samples, float threshold, std::size_t gap)
{
    std::vector<std::size_t> found;
    // Starts as if a full gap had already passed, so that a burst at the very first sample is
    // counted.
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold) {
            if (quiet >= gap)
                found.push_back(i);
            // Each loud sample restarts the count, so the short quiet stretches where a waveform
            // passes through zero do not split one burst into several.
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

TEST(BrowserPreviews, OriginalPlaysTheFileAtItsOwnPitchAndStopLeavesTheSongAlone)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto tone = fixture.file("tone.wav");
    // Three seconds of tone outlast everything rendered before Stop, which is one second plus
    // 20,480 frames. The silence checked at the end therefore comes from Stop and not from the
    // file running out.
    ASSERT_TRUE(writePreviewWav(tone, 3 * 48000, 2));
    // The song and the undo count are both kept: an edit that was made and taken back could leave
    // an equal song and still show in the count.
    const Song before = fixture.ws().currentSong();
    const auto undoSteps = fixture.ws().session().undoCount();

    fixture.selectFile(tone);
    fixture.press("Original");
    EXPECT_EQ(fixture.status(), "Preparing tone.wav. Stop cancels.");
    EXPECT_FALSE(browser.isPreviewing()); // original speed never counts
    ASSERT_TRUE(pumpUntil([&] { return browser.previewEngine != nullptr; })) << fixture.status();
    EXPECT_EQ(fixture.status(), "Original: tone.wav");
    EXPECT_TRUE(browser.stopButton.isEnabled());

    const double rate = fixture.ws().arrangementEngine().sampleRate();
    const auto heard = fixture.render(static_cast<int>(rate));
    // The 2 percent allowance is 17.6 crossings. A 48 kHz file played unconverted at 44.1 kHz
    // would measure about 808 and fail.
    EXPECT_NEAR(crossingsPerSecond(heard, rate), 880.0, 880.0 * 0.02);
    float peak = 0.0f;
    for (float v : heard)
        peak = std::max(peak, std::abs(v));
    // Counting crossings ignores loudness, so the peak shows that the tone is really audible. It
    // also means the level comparison below does not divide by silence.
    EXPECT_GT(peak, 0.05f);

    // Half the preview level is half the amplitude; the song's mix is not touched.
    const auto rmsOf = [](const std::vector<float>& samples) {
        double sum = 0.0;
        for (float v : samples)
            sum += static_cast<double>(v) * v;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    };
    const double full = rmsOf(fixture.render(8192));
    // The value 0.325 is half of 0.65, so the expected ratio of 0.5 relies on the slider starting
    // at 0.65. The synchronous notification runs the handler before the next render.
    browser.previewLevelSlider.setValue(0.325, juce::sendNotificationSync);
    fixture.render(4096); // the gain settles
    EXPECT_NEAR(rmsOf(fixture.render(8192)) / full, 0.5, 0.03);
    EXPECT_EQ(fixture.ws().currentSong(), before);

    fixture.press("Stop");
    EXPECT_EQ(fixture.status(), "Sound preview stopped.");
    EXPECT_EQ(browser.previewEngine, nullptr);
    EXPECT_FALSE(browser.stopButton.isEnabled());
    pumpFor(150);
    const auto after = fixture.render(4096);
    // The comparison is with exact zero, so not even the tail of a fade may remain in these
    // frames.
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(fixture.ws().currentSong(), before);
    EXPECT_EQ(fixture.ws().session().undoCount(), undoSteps);
}

// The preview poll runs from a request until shortly after the preview ended, so that it
// supervises what plays and collects what the audio thread let go of; with nothing to
// preview it rests and wakes nobody.
TEST(BrowserPreviews, ThePollRunsOnlyAroundAPreview)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    // Waits for the poll to rest before making a request, so that the later checks see polling
    // caused by the preview and not left over from opening the workspace.
    EXPECT_TRUE(pumpUntil([&] { return !browser.isPolling(); })) << "the poll went on with nothing to preview";
    const auto tone = fixture.file("tone.wav");
    ASSERT_TRUE(writePreviewWav(tone, 3 * 48000, 2));
    fixture.selectFile(tone);
    fixture.press("Original");
    EXPECT_TRUE(browser.isPolling()) << "a request";
    ASSERT_TRUE(pumpUntil([&] { return browser.previewEngine != nullptr; })) << fixture.status();
    EXPECT_TRUE(browser.isPolling()) << "a preview playing";
    fixture.press("Stop");
    EXPECT_EQ(browser.previewEngine, nullptr);
    // Checked straight after Stop, before the wait below gives the poll time to come to rest.
    EXPECT_TRUE(browser.isPolling()) << "a preview just stopped";
    EXPECT_TRUE(pumpUntil([&] { return !browser.isPolling(); })) << "the poll went on after the preview";
}

TEST(BrowserPreviews, AReviewedSyncLoopRepeatsAtTheSongTempoAndSurvivesPlayback)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto loop = fixture.file("one-second.wav");
    ASSERT_TRUE(writePreviewWav(loop, 48000, 1, 48000.0, 16, 240.0)); // four clicks in one second

    fixture.selectFile(loop);
    fixture.press("Sync");
    // A Sync request counts as previewing at once, before the review has even opened, unlike
    // Original, which does not count.
    EXPECT_TRUE(browser.isPreviewing());
    auto* dialog = fixture.waitForReview();
    ASSERT_NE(dialog, nullptr) << fixture.status();
    EXPECT_TRUE(alertMessage(*dialog).startsWith("Tempo unknown - enter BPM or musical length\n"
                                                 "one-second.wav | 1.000 seconds\n"))
        << alertMessage(*dialog);
    EXPECT_EQ(dialog->getTextEditorContents("Source tempo or musical length"), "");
    // The unit is left at its default, BPM. One second at 120 BPM is 1 x 120 / 60 = 2 beats, the
    // length the timing label shows below.
    dialog->getTextEditor("Source tempo or musical length")->setText("120");
    EXPECT_TRUE(pressKey(*dialog, juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(pumpUntil([&] { return browser.loopPreview != nullptr; })) << fixture.status();
    EXPECT_EQ(browser.timingLabel.getText(), "Reviewed Sync | 2.000 beats");
    EXPECT_EQ(fixture.status(),
              "Sync loop: one-second.wav | First sample is the downbeat. Preview does not change the file.");
    EXPECT_EQ(browser.timingValueEditor.getText(), "120");

    // Playback keeps the loop; the blank song runs at 120 BPM, so 2 beats last one second
    // and the four clicks come every quarter second.
    fixture.ws().ensureAudioEngineReady();
    EXPECT_NE(browser.loopPreview, nullptr);
    EXPECT_TRUE(browser.isPreviewing());
    const double rate = fixture.ws().arrangementEngine().sampleRate();
    // Two seconds cover two passes of the one-second loop, so the spacing across the seam is
    // measured too. About eight clicks fall in that time; asking for six leaves room at the ends.
    const auto heard = fixture.render(static_cast<int>(2 * rate));
    // A gap of a twentieth of a second is longer than the quiet moments inside a click and well
    // short of the quarter second between clicks.
    const auto found = onsets(heard, 0.05f, static_cast<std::size_t>(rate / 20));
    ASSERT_GE(found.size(), 6u);
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_NEAR(static_cast<double>(found[i] - found[i - 1]) / rate, 0.25, 0.01) << i;

    // A changed unit stops it.
    browser.timingUnitBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(browser.loopPreview, nullptr);
    EXPECT_EQ(fixture.status(), "Sound preview stopped.");
}

TEST(BrowserPreviews, TheReviewRefusesTimingsOutOfRange)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto loop = fixture.file("loop.wav");
    ASSERT_TRUE(writePreviewWav(loop, 48000, 1, 48000.0, 16, 120.0));
    fixture.selectFile(loop);
    struct Case {
        int unit;
        const char* text;
    };
    // Unit 1 is BPM, 2 is quarter-note beats and 3 is bars of four beats. The values sit just
    // outside the limits: 3 and 1001 around 4-1000, 120001 beats, and 30001 bars, which make
    // 120,004 beats. The last two are a length that is not positive and text that is not a plain
    // number.
    const Case cases[] = {{1, "3"}, {1, "1001"}, {2, "120001"}, {3, "30001"}, {2, "0"}, {2, "4 beats"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fixture.press("Sync");
        auto* dialog = fixture.waitForReview();
        ASSERT_NE(dialog, nullptr) << fixture.status();
        dialog->getComboBoxComponent("Loop timing unit")->setSelectedId(c.unit);
        dialog->getTextEditor("Source tempo or musical length")->setText(c.text);
        EXPECT_TRUE(pressKey(*dialog, juce::KeyPress(juce::KeyPress::returnKey)));
        pumpUntil([] { return modalAlert() == nullptr; });
        // JUCE may deliver a dialog's result after it has stopped being modal, so messages run a
        // little longer before the status is read.
        pumpFor(50);
        EXPECT_EQ(fixture.status(),
                  "Source BPM must be 4-1000. Musical length must be positive and no more than "
                  "120,000 quarter-note beats.");
        EXPECT_EQ(browser.timingLabel.getText(), "Review the loop timing");
        // A refused timing leaves no worker and no preview behind, so the next case can press Sync
        // again on the same selected file.
        EXPECT_EQ(browser.previewWork, nullptr);
        EXPECT_FALSE(browser.isPreviewing());
    }

    // Escape cancels the review.
    fixture.press("Timing");
    auto* dialog = fixture.waitForReview();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(pressKey(*dialog, juce::KeyPress(juce::KeyPress::escapeKey)));
    pumpUntil([] { return modalAlert() == nullptr; });
    EXPECT_EQ(browser.timingLabel.getText(), "Timing review cancelled");
    EXPECT_FALSE(browser.isPreviewing());
}

TEST(BrowserPreviews, ADetectedTempoIsProposedWithSixDecimals)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto loop = fixture.file("loop.wav");
    ASSERT_TRUE(writePreviewWav(loop, 48000, 1));
    auto work = std::make_shared<desktop::PreviewWork>();
    work->request.file = loop;
    work->request.timingUnit = desktop::sourceBpm;
    // Called directly, so the decoding happens on the test's own thread and the asset can be
    // checked on the next line. The analysis is then made up by hand, which fixes the proposed
    // tempo whatever the file contains.
    desktop::runPreviewWork(work);
    ASSERT_NE(work->asset, nullptr) << work->error;

    // The review belongs to the current preview, document and loaded output, and Files
    // shows, so the supervision keeps it open.
    fixture.press("Files");
    fixture.ws().ensureAudioEngineReady();
    // The request and the Browser are given the same key and context, which is what makes the
    // review the current one. Later steps change one of these at a time to see the review turned
    // down.
    work->request.key = "file:" + loop.getFullPathName().toStdString();
    work->request.context = fixture.ws().session().beginEdit();
    browser.previewKey = work->request.key;
    browser.previewContext = work->request.context;
    AudioTimingAnalysis analysis;
    analysis.status = AudioTimingStatus::Detected;
    analysis.bpm = 128.0;
    browser.showTimingReview(work->request, work->asset, analysis, 44100.0);
    auto* dialog = modalAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditorContents("Source tempo or musical length"), "128.000000");
    EXPECT_EQ(dialog->getComboBoxComponent("Loop timing unit")->getSelectedId(), 1);
    EXPECT_TRUE(alertMessage(*dialog).startsWith(
        "Detected tempo - review before auditioning\nSuggested source: 128.000 BPM\nloop.wav | 1.000 seconds\n"));
    EXPECT_EQ(browser.timingLabel.getText(),
              "Detected tempo - review before auditioning\nSuggested source: 128.000 BPM");

    // A theme change recolours the open dialog at the next refresh tick (awaited, not timed:
    // a loaded machine may run the 100 ms tick late).
    const auto before = dialog->findColour(juce::AlertWindow::backgroundColourId);
    // The theme mode is shared by the whole process, so it is put back afterwards. The wait
    // between is an EXPECT and not an ASSERT, so the mode is restored even if the colour never
    // changes.
    const auto mode = themeMode();
    setThemeMode(mode == ThemeMode::light ? ThemeMode::dark : ThemeMode::light);
    EXPECT_TRUE(pumpUntil([&] { return dialog->findColour(juce::AlertWindow::backgroundColourId) != before; }));
    setThemeMode(mode);

    // A typed timing is proposed again with its unit, whatever the analysis found; this
    // time another preview has taken over.
    ASSERT_EQ(modalAlert(), dialog);
    // Closes the first review without accepting it, so that modalAlert() finds the new dialog
    // below and not this one.
    dialog->exitModalState(0);
    pumpFor(30);
    work->request.timingUnit = desktop::fourFourBars;
    work->request.timingText = "2";
    browser.previewKey = "file:elsewhere";
    browser.previewContext = work->request.context;
    browser.showTimingReview(work->request, work->asset, analysis, 44100.0);
    dialog = modalAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditorContents("Source tempo or musical length"), "2");
    EXPECT_EQ(dialog->getComboBoxComponent("Loop timing unit")->getSelectedId(), 3);

    // Return in a review that is not the current preview's does nothing but say so.
    EXPECT_TRUE(pressKey(*dialog, juce::KeyPress(juce::KeyPress::returnKey)));
    pumpUntil([] { return modalAlert() == nullptr; });
    EXPECT_EQ(browser.timingLabel.getText(), "Project changed; select the loop again");
    EXPECT_EQ(browser.previewWork, nullptr);

    // The review's own preview, but the output's rate is no longer the one it was made for.
    browser.previewKey = work->request.key;
    browser.previewContext = work->request.context;
    browser.showTimingReview(work->request, work->asset, analysis, fixture.ws().arrangementEngine().sampleRate() + 1.0);
    dialog = modalAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(pressKey(*dialog, juce::KeyPress(juce::KeyPress::returnKey)));
    pumpUntil([] { return modalAlert() == nullptr; });
    EXPECT_EQ(fixture.status(), "The output changed. Select the loop again.");
    EXPECT_EQ(browser.previewWork, nullptr);
    EXPECT_TRUE(browser.previewKey.empty());
}

TEST(BrowserPreviews, AnEditClosesTheReviewAndLeavingFilesStopsAFilePreview)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto loop = fixture.file("loop.wav");
    ASSERT_TRUE(writePreviewWav(loop, 48000, 1));
    fixture.selectFile(loop);
    fixture.press("Sync");
    ASSERT_NE(fixture.waitForReview(), nullptr);
    // No key is pressed on the dialog: the edit alone has to close the review and release its
    // work.
    fixture.ws().edit([](Song& song) { song.title = "Edited"; });
    ASSERT_TRUE(pumpUntil([] { return modalAlert() == nullptr; }));
    EXPECT_EQ(browser.reviewWork, nullptr);
    EXPECT_FALSE(browser.isPreviewing());

    // The file is still selected from before, so Original can be pressed without choosing it
    // again.
    fixture.press("Original");
    ASSERT_TRUE(pumpUntil([&] { return browser.previewEngine != nullptr; })) << fixture.status();
    fixture.press("Sounds");
    // Long enough for two ticks of the 10 Hz supervision.
    pumpFor(250);
    EXPECT_EQ(browser.previewEngine, nullptr);
    EXPECT_EQ(fixture.status(), "Sound preview stopped.");
}

TEST(BrowserPreviews, HidingTheBrowserOrARunningJobStopsAPlayingPreview)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto tone = fixture.file("tone.wav");
    ASSERT_TRUE(writePreviewWav(tone, 48000, 1));
    fixture.selectFile(tone);
    struct Case {
        const char* name;
        // Each interruption returns its own undoing, so the loop treats all cases alike and the
        // next case starts with the panel shown and no job running.
        std::function<std::function<void()>()> interrupt; // returns what ends the interruption
    };
    const Case cases[] = {
        {"hidden panel",
         [&] {
             fixture.ws().showPanel(0, false);
             return std::function<void()>([&] { fixture.ws().showPanel(0, true); });
         }},
        {"running job",
         [&] {
             auto released = fixture.holdJob();
             // The handle to the held job is a local of the outer lambda, so it is copied into the
             // returned one; the fixture outlives both and is held by reference.
             return std::function<void()>([&fixture, released] {
                 released->store(true);
                 // Waits for the job to be really over, since a job still running would stop the
                 // preview the next case starts.
                 pumpUntil([&] { return !fixture.ws().isJobRunning(); });
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.press("Original");
        ASSERT_TRUE(pumpUntil([&] { return browser.previewEngine != nullptr; })) << fixture.status();
        const auto resume = c.interrupt();
        pumpFor(250);
        EXPECT_EQ(browser.previewEngine, nullptr);
        EXPECT_TRUE(browser.previewKey.empty());
        resume();
        pumpFor(50);
    }
}

// The panel refresh itself ends a playing preview once another document is open or the
// workspace may not edit, without waiting for the preview's own 10 Hz supervision.
TEST(BrowserPreviews, ThePanelRefreshEndsAPreviewOfAnotherDocumentOrWhileEditingIsRefused)
{
    struct Case {
        const char* name;
        // Interrupts the fixture; returns what ends the interruption.
        std::function<std::function<void()>(PreviewWorkspace&)> interrupt;
    };
    const Case cases[] = {
        {"another document",
         [](PreviewWorkspace& fixture) {
             fixture.openBlankSong();
             // There is nothing to undo, but the loop calls the result unconditionally, so an
             // empty lambda is returned and not an empty function, whose call would throw.
             return std::function<void()>([] {});
         }},
        {"running job",
         [](PreviewWorkspace& fixture) {
             auto released = fixture.holdJob();
             fixture.ws().refresh();
             return std::function<void()>([&fixture, released] {
                 released->store(true);
                 pumpUntil([&] { return !fixture.ws().isJobRunning(); });
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh workspace, because one of them replaces the document and the poll
        // is stopped by hand. That is why the interruptions take the fixture as a parameter.
        PreviewWorkspace fixture;
        auto& browser = fixture.browser();
        const auto tone = fixture.file("tone.wav");
        ASSERT_TRUE(writePreviewWav(tone, 48000, 1));
        fixture.selectFile(tone);
        fixture.press("Original");
        ASSERT_TRUE(pumpUntil([&] { return browser.previewEngine != nullptr; })) << fixture.status();
        browser.stopPollTimer(); // only the panel refresh may end it now
        // Counted before the interruption, so a panel refresh that already happens inside it
        // satisfies the wait below.
        const int synced = fixture.ws().panelSyncCount();
        const auto resume = c.interrupt(fixture);
        ASSERT_TRUE(pumpUntil([&] { return fixture.ws().panelSyncCount() > synced; }));
        EXPECT_EQ(browser.previewEngine, nullptr);
        EXPECT_TRUE(browser.previewKey.empty());
        resume();
    }
}

TEST(BrowserPreviews, QuittingWhileAFileDecodesWaitsForItsWorker)
{
    PreviewWorkspace fixture;
    auto& browser = fixture.browser();
    const auto big = fixture.file("big.wav");
    // Eight million frames at 48 kHz are about 167 seconds of audio. Together with the pause added
    // to each decode step below, this keeps the worker busy until the workspace closes.
    ASSERT_TRUE(writePreviewWav(big, 8'000'000, 2, 48000.0, 8));
    std::shared_ptr<desktop::PreviewWork> watched;
    // Set before the request, because the hook is called when the work is made and the pause has
    // to be in place before decoding begins.
    browser.onPreviewWorkMade = [&](desktop::PreviewWork& work) {
        work.onDecodeStep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    };
    fixture.selectFile(big);
    fixture.press("Original");
    ASSERT_TRUE(pumpUntil([&] { return browser.previewWork != nullptr; }));
    // This shared pointer keeps the work readable after the workspace has closed.
    watched = browser.previewWork;
    // Proves that closing meets a decode still under way; with a finished worker the checks below
    // would show nothing.
    EXPECT_FALSE(watched->done.load());
    fixture.close();
    // Read straight after close() with no waiting between, so close() itself must have waited for
    // the worker. The cancelled flag shows that the worker was also told to stop.
    EXPECT_TRUE(watched->done.load());
    EXPECT_TRUE(watched->cancelled.load());
}

// A worker the system cannot start ends the preview as any other failure does: the
// reason is shown, Stop is disabled and the preview key cleared, so the next request
// starts afresh.
TEST(BrowserPreviews, AWorkerThatCannotStartStopsThePreview)
{
    struct Case {
        const char* name;
        const char* button;
        int failingStart; // the worker start that fails: 1 decodes, 2 builds the reviewed loop
    };
    const Case cases[] = {{"Original", "Original", 1}, {"Sync, reviewed", "Sync", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewWorkspace fixture;
        int starts = 0;
        // Throws what std::thread throws when the system has no thread to give. With failingStart
        // 2 the first call passes, so the file decodes and the review opens, and the worker
        // started after Return is the one that fails.
        fixture.browser().onPreviewWorkMade = [&](desktop::PreviewWork&) {
            if (++starts == c.failingStart)
                throw std::system_error(EAGAIN, std::generic_category());
        };
        // Built from the same error as the one thrown, so the expected text matches the platform's
        // own wording.
        const std::string reason = std::system_error(EAGAIN, std::generic_category()).what();
        auto& browser = fixture.browser();
        const auto loop = fixture.file("loop.wav");
        ASSERT_TRUE(writePreviewWav(loop, 48000, 1));
        fixture.selectFile(loop);
        ::testing::internal::CaptureStderr(); // a check's workspace writes the failure there too
        fixture.press(c.button);
        if (c.failingStart == 2) {
            auto* dialog = fixture.waitForReview();
            ASSERT_NE(dialog, nullptr) << fixture.status();
            dialog->getTextEditor("Source tempo or musical length")->setText("120");
            EXPECT_TRUE(pressKey(*dialog, juce::KeyPress(juce::KeyPress::returnKey)));
        }
        pumpUntil([&] { return fixture.status() == juce::String(reason); });
        // The status is checked again after further supervision ticks, so the reason must stay on
        // show and not be replaced by a general stop message.
        pumpFor(250);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fixture.status(), juce::String(reason));
        EXPECT_EQ(browser.previewWork, nullptr);
        EXPECT_TRUE(browser.previewKey.empty()) << browser.previewKey;
        EXPECT_FALSE(browser.stopButton.isEnabled());
        EXPECT_FALSE(browser.isPreviewing());

        // The hook refers to locals of this loop pass. Clearing it ends that and lets the next
        // request start its worker normally.
        browser.onPreviewWorkMade = nullptr;
        fixture.press("Original");
        ASSERT_TRUE(pumpUntil([&] { return browser.previewEngine != nullptr; })) << fixture.status();
        EXPECT_TRUE(browser.stopButton.isEnabled());
    }
}

TEST(BrowserPreviews, RequestsWithoutAUsableFileLeaveThePreviewAlone)
{
    PreviewWorkspace fixture;
    const auto text = fixture.file("notes.wav.txt");
    text.replaceWithText("x");
    const auto fake = fixture.file("fake.mid");
    fake.replaceWithText("x");
    // The folder is set directly and not through selectFile(), because this request has to be made
    // with no row selected.
    fixture.ws().browserPanel().folder = text.getParentDirectory();
    fixture.press("Files");
    fixture.press("Original");
    EXPECT_EQ(fixture.status(), "Select an audio file in Files first.");
    fixture.selectFile(fake);
    fixture.press("Sync");
    // The text differs from the one for no selection, which shows that the .mid file was listed
    // and selected and then refused for its type.
    EXPECT_EQ(fixture.status(), "Choose a supported audio file for audition.");
    // A refused request must not stay queued to start later.
    EXPECT_FALSE(fixture.browser().pendingPreview.has_value());
}

} // namespace
} // namespace velmora::tests
