// The Browser check, first half: the entry with its window and fixture, and the
// preview isolation phases. A preview must announce a cancellable preparation before it
// builds an engine, never sound once cancelled, replaced or outdated, use a private
// engine of its own each time, and, cold, open no hardware and restore no retained
// microphone request.

#include "selfchecks/panels/browser_check.h"

#include <vector>

#include "app/main_menu.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "recording_rules/track_audio_input.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/panels/browser_check_phases.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/self_check_environment.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

using namespace panel_checks;

namespace browser_check {

namespace {

constexpr int browserPanelIndex = 0;
// This rate is far below the 48000 Hz that coldPreview retains, so a load that overwrote the
// retained rate would show up in that phase's comparison.
constexpr double fixtureRate = 8000.0;
const std::vector<std::int32_t> inputChannels{2, 7};
constexpr const char* retainedIdentity = "synthetic:retained-preview-input";

// Neither owns the workspace nor offers title-bar buttons.
class BrowserCheckWindow final : public juce::DocumentWindow {
public:
    // The OR sets the alpha byte, so the background is opaque: a palette value of 0x202020 becomes
    // 0xff202020.
    explicit BrowserCheckWindow(desktop::Workspace& workspace)
        : juce::DocumentWindow("Velmora Browser checks", juce::Colour(0xff000000u | themePaletteColour(0)), 0)
    {
        setContentNonOwned(&workspace, false);
        addToDesktop();
        centreWithSize(1280, 800);
        setVisible(true);
    }
    // Detaches the workspace while it still exists. The caller must therefore declare the
    // workspace before the window, so that the window is destroyed first.
    ~BrowserCheckWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

Song makeIsolationSong()
{
    Song song = makeBlankSong("Preview input isolation", SongSettings{});
    addAudioTrack(song, retainedTrackName);
    return song;
}

// One run of the Browser's timer step.
void poll(Fixture& f)
{
    // Ticking by hand lets a phase cancel, replace or outdate a request between the moment it is
    // queued and the moment it would be prepared.
    f.workspace.runGuarded([&] { f.browser.previewTick(); });
}

// A request sits in pendingPreview between previewPreset and the tick that takes it. The slot is
// also empty while an engine sounds, so the phases test previewEngine separately.
bool nothingQueued(const Fixture& f)
{
    return !f.browser.pendingPreview.has_value();
}

// The preset now sounding; empty when none.
std::string sounding(const Fixture& f)
{
    // The key counts only while an engine exists, so a key without an engine reads as silence.
    return f.browser.previewEngine != nullptr ? f.browser.previewKey : std::string();
}

void stop(Fixture& f)
{
    f.browser.stopPreview(false);
}

// Runs five requests against a loaded arrangement: cancelled, replaced, played, switched and
// outdated. The input configuration read at the start is the baseline for both isolation checks
// and is also the return value.
AudioDeviceSettings queuedAndReplaced(Fixture& f)
{
    auto& engine = f.workspace.arrangementEngine();
    engine.setSyntheticInputTopology(inputChannels, 5, 7, "Synthetic recording interface",
                                     "synthetic:preview-isolation");
    const AudioDeviceSettings configured = engine.audioDeviceSettings();
    expect(configured.inputEndpointIdentity == "synthetic:preview-isolation"
               && configured.inputChannels == inputChannels,
           "Preview isolation smoke did not retain a physical input configuration.");

    f.workspace.showStartPage(false);
    f.workspace.setActivePanel(browserPanelIndex);

    f.browser.previewPreset("fmkeys-1", true);
    // Read before any tick, so a previewPreset that built its engine at once would fail here.
    expect(f.browser.pendingPreview.has_value() && f.browser.previewEngine == nullptr
               && f.workspace.statusText().contains("Preparing preview"),
           "Preview did not report a cancellable preparation before loading its engine.");

    // The stop comes before the tick, so the tick must find nothing left to prepare.
    f.browser.stopPreview(true);
    poll(f);
    expect(f.browser.previewEngine == nullptr && nothingQueued(f), "A cancelled queued preview opened an engine.");

    // There is no tick between the two requests. The single pending slot must hold the later one,
    // and one tick must both start polysynth-4 and leave the slot empty.
    f.browser.previewPreset("fmkeys-1", true);
    f.browser.previewPreset("polysynth-4", true);
    poll(f);
    expect(sounding(f) == "polysynth-4" && nothingQueued(f), "A replaced preview request played the older sound.");

    stop(f);
    f.browser.previewPreset("fmkeys-1", true);
    poll(f);
    expect(f.browser.previewEngine != nullptr, "Output-only factory preview failed to prepare.");
    // Holding this reference keeps the first engine alive through the switch. Its address cannot
    // be handed out again, so the pointer comparison below proves that the second preview has a
    // different engine.
    const std::shared_ptr<ArrangementEngine> kept = f.browser.previewEngine;
    checkFactoryPreviewIsolation(f.workspace, f.browser, configured, f.isolationSong);

    stop(f);
    f.browser.previewPreset("polysynth-4", true);
    poll(f);
    expect(f.browser.previewEngine != nullptr && f.browser.previewEngine != kept,
           "Switching previews reused a graph still owned by an earlier audition.");
    checkFactoryPreviewIsolation(f.workspace, f.browser, configured, f.isolationSong);

    stop(f);
    f.browser.previewPreset("fmkeys-1", true);
    // The edit falls between request and tick, which makes the request outdated. With the named
    // fault switched on there is no edit, the preview may start, and the expectation below can be
    // seen to fail.
    if (!selfCheckFault("browser.skip-outside-edit"))
        commitOutside(f.workspace, [](Song& song) { song.title += " changed"; });
    poll(f);
    expect(f.browser.previewEngine == nullptr && nothingQueued(f), "A queued preview survived a project edit.");
    return configured;
}

// Builds the case most likely to wake a microphone, an armed and monitored track whose input
// matches the retained device settings, then asks for output and compares project, routing,
// settings and device counters with copies taken beforehand.
void coldPreview(Fixture& f)
{
    auto& workspace = f.workspace;
    auto& session = workspace.session();
    auto& engine = workspace.arrangementEngine();

    const int trackIndex = retainedTrackIndex(workspace);
    workspace.selectTrack(trackIndex);
    // A missing track gives -1, which becomes a huge size_t, so at() throws instead of reading out
    // of bounds.
    const std::string trackId = session.document().tracks.at(static_cast<std::size_t>(trackIndex)).id;
    AudioInputAssignment routing;
    routing.armed = true;
    routing.monitoring = InputMonitoringMode::On;
    routing.interface = retainedIdentity;
    routing.firstChannel = inputChannels[0];
    routing.secondChannel = inputChannels[1];
    setTrackAudioInput(workspace.trackInputs.audio, session.document(), session.identity(), trackId, routing);
    // Copied after the assignment is made, so the later comparison covers the armed routing and
    // not an empty table.
    const AudioInputAssignments routingBefore = workspace.trackInputs.audio;

    // The earlier phase has already edited this session, so the counts are recorded here and not
    // assumed to be zero.
    const EditContext context = session.beginEdit();
    const Song before = session.document();
    const std::size_t undo = session.undoCount();
    const std::size_t redo = session.redoCount();

    engine.unload();
    // The fake device type shares its state object with the fixture, which is how the open and
    // start counters can be read at the end.
    engine.useSyntheticDeviceType(std::make_unique<velmora_test::FakeAudioDeviceType>(f.device));
    AudioDeviceSettings retained;
    retained.outputDeviceName = velmora_test::fakeAudioDeviceName;
    retained.sampleRate = 48000.0;
    retained.bufferSize = 64;
    retained.inputDeviceName = "Retained recording interface";
    retained.inputEndpointIdentity = retainedIdentity;
    retained.inputChannels = inputChannels;
    engine.retainDeviceSettings(retained);
    // Loading and unloading resets the graph while the retained request should stay, leaving the
    // engine cold but with an input it could reopen.
    engine.load(session.document(), false, fixtureRate);
    engine.unload();

    const AudioDeviceSettings reset = engine.audioDeviceSettings();
    // Without this precondition the empty-input test below would also pass if the reset itself had
    // lost the input.
    expect(!engine.isLoaded() && reset.inputDeviceName == retained.inputDeviceName
               && reset.inputEndpointIdentity == retained.inputEndpointIdentity && reset.inputChannels == inputChannels,
           "Cold preview fixture did not retain its requested input after the graph reset.");

    // This is the step under test: it must load a graph for output while dropping the input
    // request.
    workspace.ensureAudioOutput();
    const AudioDeviceSettings cold = engine.audioDeviceSettings();
    expect(engine.isLoaded() && cold.inputDeviceName.empty() && cold.inputEndpointIdentity.empty()
               && cold.inputChannels.empty() && engine.inputMonitoringStatus().empty(),
           "Cold preview restored a retained microphone request or activated input monitoring.");
    // Output choices must survive even though the input is dropped; 48000 here also shows that the
    // 8000 Hz load did not leak into the settings.
    expect(cold.outputDeviceName == velmora_test::fakeAudioDeviceName && cold.sampleRate == 48000.0
               && cold.bufferSize == 64,
           "Cold preview changed the selected output, sample rate or buffer size.");
    expect(session.isCurrent(context) && session.document() == before && session.undoCount() == undo
               && session.redoCount() == redo && workspace.selection().selectedTrackIndex == trackIndex
               && audioInputAssignmentFor(workspace.trackInputs.audio, trackId) == routing
               && workspace.trackInputs.audio.entries == routingBefore.entries
               && workspace.trackInputs.audio.sessionIdentity == routingBefore.sessionIdentity,
           "Cold preview changed the project or discarded the selected track's input routing.");
    // Counters at zero and no callback show that the graph was loaded without touching even the
    // fake device.
    expect(f.device->openCount == 0 && f.device->startCount == 0 && f.device->callback == nullptr,
           "Cold preview test opened hardware instead of using its offline graph.");

    // The favourites phase compares against this snapshot, so nothing may edit or replace the
    // session before then.
    f.afterCold = session.document();
    f.contextAfterCold = session.beginEdit();
    f.undoAfterCold = session.undoCount();
    f.redoAfterCold = session.redoCount();
}

} // namespace

// Looks the track up by name because its position depends on what the blank song already contains.
// With duplicate names the first one wins.
int retainedTrackIndex(desktop::Workspace& workspace)
{
    const auto& tracks = workspace.session().document().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].name == retainedTrackName)
            return static_cast<int>(i);
    return -1;
}

void previewIsolationPhases(Fixture& f)
{
    openAsNewSession(f.workspace, f.isolationSong);
    f.workspace.selectTrack(0);
    f.workspace.refresh();
    // The arrangement is loaded before the first phase, so those previews run beside a live graph;
    // coldPreview unloads it itself.
    f.workspace.arrangementEngine().load(f.workspace.session().document(), false, fixtureRate);
    queuedAndReplaced(f);
    coldPreview(f);
}

} // namespace browser_check

void browserSmokeTest()
{
    using namespace browser_check;
    desktop::Workspace workspace(true);
    // With the timer stopped, refreshes happen where the check asks for them and cannot fall
    // between two steps.
    workspace.stopRefreshTimer();
    BrowserCheckWindow window(workspace);
    // The menus' Undo reaches the workspace as the main window connects it.
    workspace.mainMenuCommands = [&workspace](int id) { velmora::performMainMenuCommand(workspace, id); };
    // Aggregate initialisation follows the member order of Fixture. The four trailing values are
    // placeholders until coldPreview fills in its snapshot.
    Fixture fixture{workspace,
                    workspace.browserPanel(),
                    makeIsolationSong(),
                    std::make_shared<velmora_test::FakeAudioDeviceState>(),
                    {},
                    {},
                    0,
                    0};
    try {
        previewIsolationPhases(fixture);
        discoveryPhases(fixture);
    } catch (...) {
        // The same clean-up runs on failure and success: the command hook is cleared, the preview
        // stops, and the arrangement unloads last. Rethrowing keeps the original failure sentence.
        workspace.mainMenuCommands = nullptr;
        workspace.browserPanel().stopPreview(false);
        workspace.arrangementEngine().unload();
        throw;
    }
    workspace.mainMenuCommands = nullptr;
    workspace.browserPanel().stopPreview(false);
    workspace.arrangementEngine().unload();
}

} // namespace velmora::selfchecks
