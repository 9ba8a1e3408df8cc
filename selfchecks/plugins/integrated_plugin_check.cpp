// The integrated plug-in workflow: open, Save As (cancelled, then completed),
// loop-play on the control audio thread, reopen the copy and play again.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "desktop/shell/rules/file_paths.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/plugins/control_audio_thread.h"
#include "selfchecks/plugins/plugin_check_support.h"
#include "selfchecks/plugins/plugin_workflow_checks.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace {

using Clock = std::chrono::steady_clock;

// Lateness is reported, not judged; a stalled run shows in its wraps and silence, and
// one that never ends in this limit.
constexpr auto loopLimit = std::chrono::seconds(30);
constexpr int joinGraceMs = 5000;
// Four instrument tracks with one synth and one effect each: 4 * 2 = 8 slots.
constexpr int minimumProcessors = 8;

// Calls the handler directly, without a mouse event. JUCE does not flip a toggle button on this
// path, so its state afterwards is what the handler made of it.
void click(juce::Button& button)
{
    if (button.onClick)
        button.onClick();
}

// Renders on the control audio thread while the message loop runs; on any failure
// the thread is stopped and joined (within 5 s, else the process ends) and the
// transport stopped before the failure goes on.
void playOnControlThread(desktop::Workspace& workspace, tests::ControlStallStatistics& statistics)
{
    auto& stopButton = workspace.toolbar().stopButton;
    // The body holds the workspace and the statistics by reference. Leaving this function destroys
    // the thread object, which joins, so neither can go away under a running loop.
    tests::ControlAudioThread thread("Velmora control-stall audio",
                                     [&] { tests::runControlStallCallbacks(workspace, statistics); });
    if (!thread.startThread())
        throw std::runtime_error("Could not start the qualified integrated audio callback thread.");
    try {
        const auto start = Clock::now();
        while (!statistics.done.load(std::memory_order_acquire)) {
            // Messages are dispatched in 5 ms slices so that work queued for the message thread
            // still gets done while the audio thread renders.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            if (Clock::now() - start > loopLimit)
                throw std::runtime_error("Integrated loop playback did not complete.");
        }
    } catch (const std::exception& failure) {
        // Asked for before the join; otherwise the loop would play out its remaining blocks and
        // could use up the grace time.
        statistics.stop.store(true, std::memory_order_relaxed);
        if (!thread.waitForThreadToExit(joinGraceMs)) {
            // A thread stuck inside the engine cannot be joined; nothing after this is safe.
            std::cerr << failure.what() << std::endl;
            // Throwing from here would unwind into the thread's destructor, which waits without a
            // limit. `quick_exit` ends the process without running destructors.
            std::quick_exit(1);
        }
        click(stopButton);
        throw;
    }
    // `done` is the last thing the body sets, so this join is short. It is still needed: the plain
    // result fields may be read only after it.
    thread.waitForThreadToExit(-1);
    if (statistics.error) {
        // The transport is stopped first, so that a failed run does not leave it playing. The
        // rethrow then carries the audio thread's original exception over to the message thread.
        click(stopButton);
        std::rethrow_exception(statistics.error);
    }
}

std::filesystem::path pathOf(const juce::File& file)
{
    return desktop::toFilesystemPath(file);
}

} // namespace

// Plays the loop once through the real toolbar controls and judges the result by sound, wraps and
// engine counters. It ends with the transport stopped and the loop still on, so it can be called
// again on the same workspace.
void runControlStallLoopCheck(desktop::Workspace& workspace, const std::string& label, std::ostream& out)
{
    auto& controls = workspace.toolbar();
    ArrangementEngine& engine = workspace.arrangementEngine();
    // The control toggles, so clicking it while the loop is already on, as on a second call, would
    // switch the loop off.
    if (!workspace.isLoopOn())
        click(controls.loopToggle);
    requireCheck(workspace.isLoopOn() && controls.loopToggle.getToggleState(),
                 "The actual Loop control did not enable the range.");
    click(controls.playButton);
    requireCheck(engine.isLoaded() && engine.isPlaying() && engine.playbackError().empty(),
                 "The actual Play control failed to prepare and start the hosted graph.");
    requireCheck(engine.playbackWarnings().empty(),
                 "A fixture plug-in was unavailable or failed during graph preparation.");
    // Taken after Play has prepared the graph, so the loads of the preparation are already in it.
    // Any later growth then belongs to the looping itself.
    const AudioEngineStatistics before = engine.audioStatistics();
    requireCheck(engine.loadedSlotInstances().size() >= static_cast<std::size_t>(minimumProcessors),
                 "The integration graph omitted an instrument or one of its four effects.");

    tests::ControlStallStatistics statistics;
    statistics.sampleRate = engine.sampleRate();
    // At 44100 Hz this is 44100 * 6.3 / 512 = 542.6, rounded up to 543 blocks. The fixture's loop
    // lasts 2 s, so 6.3 s leaves room for wraps at 2, 4 and 6 s, the three that the check below
    // asks for.
    statistics.blockCount =
        static_cast<std::int32_t>(std::ceil(statistics.sampleRate * 6.3 / tests::controlBlockFrames));
    // Output is silent until the graph's latency has passed, and one more block is allowed for the
    // start. A latency of 256 frames makes measuring begin at frame 768.
    statistics.measureFrom = static_cast<std::int32_t>(std::ceil(engine.outputLatencySeconds() * statistics.sampleRate))
        + tests::controlBlockFrames;
    // One hundred blocks are 1.16 s at 44100 Hz, short of the first 2 s wrap, so this fault shows
    // as a missing wrap count.
    if (selfCheckFault("plugins.stall"))
        statistics.stallFromBlock = 100;
    // Block 60 makes the render loop throw, and the error comes back through
    // `playOnControlThread`.
    if (selfCheckFault("plugins.nan-block"))
        statistics.nonfiniteBlock = 60;
    playOnControlThread(workspace, statistics);

    const AudioEngineStatistics after = engine.audioStatistics();
    // The figures are printed before they are judged, so a failing run still shows them.
    out << label << ": wraps=" << statistics.wraps << ", silent_samples=" << statistics.silentSamples
        << ", max_lateness=" << statistics.maxLateness << ", max_processing=" << statistics.maxProcessing
        << ", track_min_peaks=";
    for (const float peak : statistics.trackMinPeaks)
        out << peak << ' ';
    out << ", engine_error=" << engine.playbackError() << std::endl;

    requireCheck(statistics.wraps > 2 && statistics.silentSamples == 0 && engine.isPlaying()
                     && engine.playbackError().empty(),
                 "Six-track looped playback stopped, went silent or failed to wrap repeatedly.");
    // A single silent track would be covered by the other five in the mix, which is why each one
    // is checked by itself.
    for (const float peak : statistics.trackMinPeaks)
        requireCheck(peak > 1.0e-6f, "An individual instrument/effect/audio track became silent during a loop.");
    requireCheck(after.graphLoads == before.graphLoads && after.slotRestores == before.slotRestores
                     && after.mediaMisses == before.mediaMisses,
                 "Loop playback recreated processors or lost streamed media.");
    click(controls.stopButton);
    requireCheck(!engine.isPlaying(), "The actual Stop control failed to stop playback.");
}

void runIntegratedPluginWorkflowChecks(const PluginState& synth, const PluginState& effect, std::ostream& out)
{
    const juce::File folder =
        makeCheckFolder("velmora-integrated-", "Cannot create the integrated workflow directory.");
    // The accented letter is given as its two UTF-8 bytes, so the name does not depend on the
    // source file's encoding. It also sends a non-ASCII path through saving and opening.
    const juce::File original = folder.getChildFile(juce::CharPointer_UTF8("Original caf\xc3\xa9.vlmp"));
    const juce::File copy = folder.getChildFile(juce::CharPointer_UTF8("Save As caf\xc3\xa9.vlmp"));

    // Has to exist before the workspace below, whose constructor takes over the process's default
    // processor factory, and it outlives that workspace.
    const FixtureCatalogue catalogue(synth, effect);
    const Song song = makeSixTrackPluginFixture(synth, effect);
    writeProjectPackage(song, pathOf(original));
    // Kept as text, so that Save As can be shown to have left the original's manifest exactly as
    // it was.
    const juce::String manifest = packageManifest(original);
    requireCheck(isSchema13Manifest(manifest), "Integrated fixture is not schema 13.");

    {
        CheckWorkspace workspace;
        desktop::Workspace& w = *workspace;
        waitForWorkspaceJobs(w, "Workspace initialization did not finish.");

        w.openProject(original);
        waitForWorkspaceJobs(w, "Opening the six-track project did not finish.");
        requireCheck(w.session().projectPath() == pathOf(original) && w.session().document() == song,
                     "Opening the actual project changed its notes, effects, timing or media.");

        // An empty file stands for a dismissed chooser. The value has to be used up by the save:
        // left in place, it would answer the next chooser as well.
        w.syntheticFileChoice = juce::File();
        w.save(true, {});
        waitForWorkspaceJobs(w, "Cancelled Save As did not retire its file choice.");
        requireCheck(!w.syntheticFileChoice.has_value(), "Cancelled Save As did not retire its file choice.");
        requireCheck(w.session().projectPath() == pathOf(original) && !copy.exists(),
                     "Cancelling Save As changed the project destination.");

        // Set by the completion callback through a reference, so the wait below has to finish
        // before this variable goes out of scope.
        bool saved = false;
        w.syntheticFileChoice = copy;
        w.save(true, [&saved] { saved = true; });
        waitForWorkspaceJobs(w, "Saving the six-track project under a new name did not finish.");
        requireCheck(saved && w.session().projectPath() == pathOf(copy) && !w.session().hasUnsavedChanges(),
                     "The actual Save As handler did not publish its completed project.");
        requireCheck(isSchema13Manifest(packageManifest(copy)), "Save As changed the shared schema-13 write format.");
        // Both packages are read back from disk, so this tests what was written and not what the
        // session still holds in memory.
        requireCheck(openProjectPackage(pathOf(original)) == song && openProjectPackage(pathOf(copy)) == song
                         && packageManifest(original) == manifest,
                     "Save As changed the original or lost project content in its portable copy.");

        runControlStallLoopCheck(w, "Open -> Save As -> Loop -> Play", out);

        w.openProject(copy);
        waitForWorkspaceJobs(w, "Reopening the saved portable copy did not finish.");
        requireCheck(w.session().document() == song, "Reopening Save As lost original notes, effects or media.");

        runControlStallLoopCheck(w, "Reopen Save As -> Loop -> Play", out);
        // Checks memory and disk separately: playing must neither edit the open song nor touch the
        // saved package.
        requireCheck(w.session().document() == song && openProjectPackage(pathOf(copy)) == song,
                     "Playback modified the musical document or saved preset data.");

        workspace.removeFromDesktop();
        out << "Actual Workspace integration passed: six tracks, four external effects, original-preserving "
               "schema-13 Save As, cancellation, repeated loops and reopen. Synthetic callbacks; no physical audio "
               "device was opened."
            << std::endl;

        // The workspace above is off the desktop by now but still alive, and the fixture catalogue
        // is still installed while these checks run.
        runAddEffectWorkflowChecks(synth, effect, out);
        runUncapturedPluginEditChecks(synth, effect, out);
    }
    // Comes after the inner scope, so the workspace that had the projects open is gone first. An
    // exception skips this line and leaves the folder for inspection.
    folder.deleteRecursively(false);
}

} // namespace velmora::selfchecks
