// The Browser's loop preview check, first third: the entry with its window and
// fixture, then the cold factory preview, the Files view, the Original audition, the
// Sync preparation and its owner state, the timing review in both appearance modes
// and the synced loop under transport changes.

#include "selfchecks/panels/loop_preview_check.h"

#include <filesystem>
#include <stdexcept>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "desktop/panels/editors/loop_timing_dialog.h"
#include "desktop/workspace/controls/controls.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/document_session.h"
#include "selfchecks/panels/loop_preview_check_support.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/self_check_environment.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

namespace loop_preview_check {

using panel_checks::expect;

namespace {

constexpr int browserPanel = 0;

// Neither owns the workspace nor offers title-bar buttons.
class AuditionCheckWindow final : public juce::DocumentWindow {
public:
    explicit AuditionCheckWindow(desktop::Workspace& workspace)
        : juce::DocumentWindow("Velmora Files audition checks", juce::Colour(0xff000000u | themePaletteColour(0)), 0)
    {
        setContentNonOwned(&workspace, false);
        addToDesktop();
        centreWithSize(1024, 640);
        setVisible(true);
    }
    ~AuditionCheckWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

// The song runs at 90 BPM while the source is later declared as 120 BPM, so Sync has to stretch by
// a ratio of 0.75. The audio track holds no clips, so sound measured at the output comes from the
// audition and not from the arrangement.
Song makeIsolationSong()
{
    Song song;
    song.title = "Files audition isolation";
    song.settings.baseTempo = 90.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 90.0;
    tempo.curve = 0;
    // The tempo point at tick 0 repeats the base tempo; the two must agree, or the song would have
    // two answers for its opening tempo.
    song.tempos = {tempo};
    song.arrangementBars = 8;
    addAudioTrack(song, "Silent destination");
    return song;
}

juce::File makeFixtureFolder()
{
    const juce::File temporary(juce::String(std::filesystem::temp_directory_path().string()));
    // The random identifier keeps runs apart, since filesView expects exactly one file in the
    // folder.
    const juce::File folder = temporary.getChildFile("velmora-browser-loop-" + juce::Uuid().toString());
    if (!folder.createDirectory())
        throw std::runtime_error("Cannot create temporary Browser audition fixtures.");
    return folder;
}

// Uses the toolbar button and not the Browser's own stop, because the main Stop must silence
// auditions too.
void mainStop(Fixture& f)
{
    click(f.workspace.toolbar().stopButton);
}

// The exact comparison with 0.0 is intended: a transport that ran and was merely paused has a
// later position and does not count as at rest.
bool atRest(Fixture& f)
{
    return !f.engine().isPlaying() && f.engine().positionSeconds() == 0.0;
}

// Begins without a parent graph. One tick must load the parent and start a private preview engine,
// while the transport stays at zero, no device starts and the edit context stays current.
void coldFactoryPreview(Fixture& f, const EditContext& c0)
{
    auto& engine = f.engine();
    const auto starts = engine.audioStatistics().deviceStarts;
    expect(!engine.isLoaded(), "Cold factory-preview fixture unexpectedly had a parent graph.");
    f.browser.previewPreset("fmkeys-1", false);
    browserTick(f);
    const auto& preview = f.browser.previewEngine;
    expect(engine.isLoaded() && preview != nullptr && preview->isLoaded() && preview->isPlaying() && atRest(f)
               && engine.audioStatistics().deviceStarts == starts && f.workspace.session().isCurrent(c0)
               && f.workspace.session().document() == f.song,
           "Cold synthetic factory audition failed to prepare a parent without starting a device, transport or "
           "document edit.");
    f.browser.stopPreview(true);
    // The preview is stopped first, then the parent is loaded afresh at the fixture rate, so the
    // file phases begin from a known graph.
    engine.unload();
    engine.load(f.workspace.session().document(), false, fixtureRate);
}

void filesView(Fixture& f)
{
    f.folder = makeFixtureFolder();
    // The source is written before the folder is handed to the Browser, so the listing can find
    // it. With the named fault the file is silent, and the peak test in originalAudition can be
    // seen to fail.
    writeSourceLoop(f.sourceFile(), selfCheckFault("loop-preview.silent-source"));
    f.sourceBytes = readBytes(f.sourceFile(), "Cannot snapshot original audition file.");
    f.browser.folder = f.folder;
    clickFiles(f);
    // The Original and Sync buttons need a selected file, so the single row is selected before
    // they are tested.
    f.browser.resultsList.selectRow(0);
    const auto& listed = f.browser.fileResults;
    expect(f.browser.collection == desktop::Browser::files && listed.size() == 1
               && listed[0].getFileName() == juce::String::fromUTF8(sourceName) && f.browser.originalButton.isVisible()
               && f.browser.syncButton.isVisible(),
           "Files view did not expose Original/Sync controls for the source file.");
}

void originalAudition(Fixture& f)
{
    auto& b = f.browser;
    click(b.originalButton);
    expect(b.pendingPreview.has_value() && b.previewEngine == nullptr,
           "Original file audition was not queued privately.");
    waitForFilesAudition(f);
    // A peak above 0.05 must come from the file, because the arrangement has nothing to play and
    // has to remain at rest.
    expect(b.previewEngine != nullptr && outputPeak(f, 4) > 0.05f, "Original file did not reach the shared output.");
    expect(atRest(f), "Original audition started or advanced the arrangement.");

    // A weak pointer observes the engine without keeping it alive; a shared one would make the
    // expired() test fail by itself.
    const std::weak_ptr<ArrangementEngine> owner = b.previewEngine;
    mainStop(f);
    // One block is rendered after Stop and retired previews are then collected, before ownership
    // is tested. This gives both the output and the collector the chance to let go.
    const float peak = outputPeak(f, 1);
    f.engine().collectRetiredPreviews();
    expect(b.previewEngine == nullptr && owner.expired() && peak < 0.000001f,
           "The main Stop control left Original audition sounding or retained its owner.");
}

// Both tests are needed: a cancelled job can still be held by previewWork while its worker winds
// down. The flag is atomic because it is shared with that worker.
bool filePreparationPending(Fixture& f)
{
    return f.browser.previewWork != nullptr && !f.browser.previewWork->cancelled.load();
}

// Checks that a Sync request captures its timing, is dropped when that timing is edited, cannot
// return after Stop, and survives play and pause. It ends with the review dialog open, which the
// next two phases rely on.
void syncPreparation(Fixture& f)
{
    auto& b = f.browser;
    // Set without a change message, so preparing the fields does not set off the cancellation
    // tested further down.
    b.timingValueEditor.setText("120", false);
    b.timingUnitBox.setSelectedId(desktop::sourceBpm, juce::dontSendNotification);
    click(b.syncButton);
    // The request must carry its own unit and value, so that its worker does not depend on fields
    // the user can still edit.
    expect(b.pendingPreview.has_value() && b.pendingPreview->timingUnit == desktop::sourceBpm
               && b.pendingPreview->timingValue == 120.0,
           "Sync audition did not capture its reviewed source BPM.");

    b.timingValueEditor.setText("90", true);
    // The text editor delivers its change message later through the message loop, so the handler
    // is called directly to take effect before the expectation. An empty handler would throw if
    // called.
    if (b.timingValueEditor.onTextChange)
        b.timingValueEditor.onTextChange();
    // The edit must leave neither a queued request nor a live worker, since either could still
    // play with the old 120.
    expect(!b.pendingPreview.has_value() && !filePreparationPending(f),
           "Editing source BPM left a queued audition using older metadata.");

    b.timingValueEditor.setText("120", false);
    click(b.syncButton);
    // One tick moves the request from the queue to a worker. Stopping before this tick would test
    // the queue and not the cancellation of running work.
    browserTick(f);
    expect(filePreparationPending(f), "Sync audition did not start its cancellable preparation worker.");

    // Original is requested straight after the stop, while the Sync worker may still be running. A
    // late Sync result must not take over, so loopPreview has to stay null.
    click(b.stopButton);
    click(b.originalButton);
    waitForFilesAudition(f);
    expect(b.previewEngine != nullptr && b.loopPreview == nullptr && outputPeak(f, 4) > 0.05f,
           "Cancelled Sync preparation replaced a later Original audition.");

    // Stops, renders and collects, so the next Sync starts without an engine left from the
    // Original audition.
    click(b.stopButton);
    outputPeak(f, 1);
    f.engine().collectRetiredPreviews();
    click(b.syncButton);
    browserTick(f);
    expect(filePreparationPending(f) && b.isPreviewing(), "Preparing Sync lost its transport-preserving owner state.");

    // Play and pause change the transport but not the request, so the worker must go on. The
    // second toggle also leaves the transport stopped for the phases that follow.
    f.workspace.togglePlayback();
    expect(f.engine().isPlaying() && b.isPreviewing(), "Play cancelled a Sync worker before it could publish.");
    f.workspace.togglePlayback();
    expect(!f.engine().isPlaying() && b.isPreviewing(), "Pause cancelled a Sync worker before it could publish.");

    waitForFilesAudition(f);
    // The typed 120 is not yet confirmed. A source too short to reveal its tempo must lead to the
    // dialog and not to a loop playing at a guess.
    expect(openReviewDialog(f) != nullptr && b.timingLabel.getText().contains("Tempo unknown")
               && b.loopPreview == nullptr,
           "A short source invented a tempo or started Sync before confirmation.");
}

// Ink of the dialog's title (rows 16-57) and message (rows 58 up to the unit box's
// top less 28): dark pixels on the light look, bright pixels on the dark one.
void checkDialogInk(desktop::LoopTimingDialog& dialog, bool light)
{
    const char* sentence = "Timing dialog cached unreadable title/message ink after changing appearance.";
    auto* unitBox = dialog.getComboBoxComponent(desktop::LoopTimingDialog::unitBoxName);
    expect(unitBox != nullptr, sentence);
    // The unit box's top is converted to dialog coordinates, so the scan ends above the controls.
    // With the top at 130, rows 16 to 101 are scanned: 16 to 57 as title and 58 to 101 as message.
    const int y = dialog.getLocalPoint(unitBox, juce::Point<int>()).y;
    expect(y - 28 > 16, sentence);
    const juce::Image image = dialog.createComponentSnapshot(dialog.getLocalBounds(), true, 1.0f);
    int title = 0, message = 0;
    for (int r = 16; r < y - 28 && r < image.getHeight(); ++r)
        for (int c = 12; c < image.getWidth() - 12; ++c) {
            const juce::Colour pixel = image.getPixelAt(c, r);
            const auto red = pixel.getRed(), green = pixel.getGreen(), blue = pixel.getBlue();
            // All three channels must pass the limit. On the light look (80, 90, 94) counts as ink
            // and (80, 90, 95) does not. Text that kept the colour of the other mode blends into
            // the background and is not counted.
            const bool ink = light ? std::max({red, green, blue}) < 95 : std::min({red, green, blue}) > 170;
            if (ink)
                ++(r < 58 ? title : message);
        }
    // Requires more than 50 title and more than 100 message pixels, so a few stray dark or bright
    // pixels do not pass for readable text.
    expect(title >= 51 && message >= 101, sentence);
}

// Switches the open dialog through both modes and checks that its colours follow while the
// unconfirmed value stays. The mode is global, so the saved one is restored on success and on
// failure alike.
void timingReviewAppearance(Fixture& f)
{
    const ThemeMode saved = themeMode();
    const juce::String folder = juce::SystemStats::getEnvironmentVariable("VELMORA_REVIEW_OUTPUT", {});
    try {
        for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
            const juce::String suffix = mode == ThemeMode::dark ? "dark.png" : "light.png";
            setThemeMode(mode);
            f.workspace.refreshColours();
            // Read after setThemeMode, because the palette value belongs to the mode now in force.
            const juce::Colour wanted(0xff000000u | themePaletteColour(5));
            const char* followed = "Open Timing review did not follow the appearance mode.";
            pumpUntil(
                f,
                [&] {
                    // The dialog is looked up anew on each turn of the loop. While it or its field
                    // is absent the condition is simply false, so no pointer is kept across
                    // message handling.
                    auto* dialog = openReviewDialog(f);
                    auto* field =
                        dialog != nullptr ? dialog->getTextEditor(desktop::LoopTimingDialog::valueEditorName) : nullptr;
                    return field != nullptr && field->findColour(juce::TextEditor::textColourId) == wanted;
                },
                followed);
            auto* dialog = openReviewDialog(f);
            expect(dialog != nullptr, followed);
            expect(dialog->getTextEditorContents(desktop::LoopTimingDialog::valueEditorName) == "120",
                   "Appearance update changed unconfirmed timing.");
            checkDialogInk(*dialog, mode == ThemeMode::light);

            writeTimingReviewImage(folder, *dialog, "windows-loop-timing-" + suffix);
            const auto bounds = f.browser.getBounds();
            // Narrowed just for the second picture; the old bounds return before the next mode is
            // tried.
            f.browser.setSize(220, 640);
            writeTimingReviewImage(folder, f.browser, "windows-files-timing-narrow-" + suffix);
            f.browser.setBounds(bounds);
        }
    } catch (...) {
        setThemeMode(saved);
        f.workspace.refreshColours();
        throw;
    }
    setThemeMode(saved);
    f.workspace.refreshColours();
}

// Confirms the dialog and checks the loop first with the transport at rest, then under seek, loop
// and play. The context, undo count and statistics passed in date from before the first file
// audition, so they cover Original as well.
void syncedLoop(Fixture& f, const EditContext& c1, std::size_t u1, const AudioEngineStatistics& s1)
{
    auto& b = f.browser;
    auto& engine = f.engine();
    confirmTimingReview(f, desktop::sourceBpm, "120");
    expect(b.loopPreview != nullptr && b.previewEngine == nullptr,
           "Files Sync did not prepare a synchronized loop after reviewed transport changes.");
    expect(outputPeak(f, 32) > 0.05f && atRest(f), "Sync audition required or advanced arrangement playback.");

    // The seek lands inside the loop range of 0.4 to 1.6 seconds. Playback must wrap within it:
    // one second from 0.75 would reach 1.75 and come back as 0.55. The end is exclusive.
    engine.seek(0.75);
    engine.setLoop(true, 0.4, 1.6);
    engine.play();
    const float peak = outputPeak(f, 40);
    const double position = engine.positionSeconds();
    expect(peak > 0.05f && position >= 0.4 && position < 1.6 && engine.playbackError().empty()
               && b.loopPreview != nullptr && !b.loopPreview->tempoRatioOutOfRange(),
           "Files Sync did not follow the parent transport seek/loop.");

    engine.stop();
    outputPeak(f, 1);
    // Equal counters mean that the audition went out through the running output, without starting
    // a device or reloading the song's graph.
    const auto s = engine.audioStatistics();
    expect(s.deviceStarts == s1.deviceStarts && s.graphLoads == s1.graphLoads,
           "Files audition opened another audio device or rebuilt the song graph.");
    auto& session = f.workspace.session();
    expect(session.document() == f.song && session.isCurrent(c1) && session.undoCount() == u1,
           "Files audition changed musical content or undo history.");

    // The same ownership test as for Original, now for the stretched loop: after Stop, one
    // rendered block and a collection, no owner may remain.
    const std::weak_ptr<StretchedLoopPreview> owner = b.loopPreview;
    mainStop(f);
    const float after = outputPeak(f, 1);
    engine.collectRetiredPreviews();
    expect(b.loopPreview == nullptr && owner.expired() && after < 0.000001f,
           "The main Stop control left Sync audition sounding or retained its owner.");
}

} // namespace

void auditionPhases(Fixture& f)
{
    auto& w = f.workspace;
    panel_checks::openAsNewSession(w, f.song);
    w.showStartPage(false);
    w.showPanel(browserPanel, true);
    w.refresh();
    f.engine().load(w.session().document(), false, fixtureRate);
    // With the poll timer stopped, requests advance through explicit ticks, so a queued state can
    // be inspected before it changes.
    f.browser.stopPollTimer();
    // Unloaded again so that coldFactoryPreview finds no parent graph, which is its precondition.
    f.engine().unload();
    const EditContext c0 = w.session().beginEdit();

    coldFactoryPreview(f, c0);
    filesView(f);
    // These baselines are taken after the cold preview, which reloads the graph and so would
    // disturb the load count compared in syncedLoop.
    const EditContext c1 = w.session().beginEdit();
    const std::size_t u1 = w.session().undoCount();
    const AudioEngineStatistics s1 = f.engine().audioStatistics();
    originalAudition(f);
    syncPreparation(f);
    timingReviewAppearance(f);
    syncedLoop(f, c1, u1, s1);
}

} // namespace loop_preview_check

void smokeTestLoopPreview()
{
    using namespace loop_preview_check;
    desktop::Workspace workspace(true);
    workspace.stopRefreshTimer();
    {
        AuditionCheckWindow window(workspace);
        Fixture fixture(workspace, makeIsolationSong());
        // Shared by both exits so that they release in the same order: the Browser's preview, then
        // the audition, and the arrangement engine last.
        const auto release = [&] {
            workspace.browserPanel().stopPreview(false);
            workspace.releaseAudition(0);
            workspace.arrangementEngine().unload();
        };
        try {
            auditionPhases(fixture);
            ownerPhases(fixture);
            exportPhases(fixture);
        } catch (...) {
            release();
            throw;
        }
        release();
        // Deleted after the release, when the auditions that read from the folder have been
        // stopped.
        fixture.folder.deleteRecursively();
    }
}

} // namespace velmora::selfchecks
