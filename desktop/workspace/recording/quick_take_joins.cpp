// The quick audio take: the recorder's input goes to a temporary WAV while the song
// plays from the playhead; the finish imports it on the job thread as a new "Audio
// take" track whose clip starts where the music started, committed as one undo step.
// Every refusal after the recorder handed over the file names where the file stays.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_file_import.h"
#include "recording_rules/quick_take.h"

namespace velmora::desktop {

namespace {

constexpr const char* latencyChangedDuringTake =
    "Audio recording stopped because a plug-in changed its latency during the take. The take was not placed "
    "automatically because its timing may no longer match the arrangement. Your complete recording is retained at: ";

} // namespace

void Workspace::joinQuickTake()
{
    recordingCommands.toggleQuickTake = [this] { toggleAudioRecording(); };
    saveMidiRecovery = [this] { saveHeldMidiRecovery(); };
}

// The quick-take button's caption and visibility follow the recorder through the layout.
void Workspace::showQuickTakeState()
{
    updateTransportButtons();
    resized();
}

void Workspace::toggleAudioRecording()
{
    if (jobs.isBusy() || liveEngine.isRecording() || finishPending)
        return;
    if (!recorder.isRecording())
        startQuickTake();
    else
        finishQuickTake();
}

void Workspace::startQuickTake()
{
    setPatternPlayback(false);
    ensureAudioEngineReady();
    if (!engine.commitPluginEditors())
        throw std::runtime_error("Apply the open plug-in settings before recording.");
    engine.pause();
    const Song& song = documentSession.document();
    takeStartTick = song.tickAtSeconds(engine.positionSeconds());
    if (takeStartTick < 0 || takeStartTick >= song.lengthTicks())
        throw std::runtime_error("Move the playhead inside the arrangement before recording.");
    loopOn = false;
    if (controls != nullptr)
        controls->loopToggle.setToggleState(false, juce::dontSendNotification);
    if (transportControls.loop != nullptr)
        transportControls.loop->setToggleState(false, juce::dontSendNotification);
    engine.setLoop(false, 0.0, 0.0);
    quickTakeContext = documentSession.beginEdit({}, true);
    // The timer compares the engine's latency count with this one while the take runs.
    quickTakeLatencyChanges = engine.audioStatistics().latencyReplans;
    quickTakeWatched = true;
    engine.collectPlayedServerFrames(); // from an earlier playback
    quickTakePlayed.clear();
    try {
        recorder.startTake(0.0);
        engine.seek(documentSession.document().secondsAtTick(takeStartTick));
        engine.play();
    } catch (...) {
        recorder.discardTake();
        quickTakeContext.reset();
        quickTakeWatched = false;
        engine.pause();
        throw;
    }
    showQuickTakeState();
}

// Where the song sounded on the server's clock while the take records; the engine keeps
// a few thousand marks, this keeps them all.
void Workspace::collectQuickTakePlayed()
{
    std::vector<PlayedServerFrames> marks = engine.collectPlayedServerFrames();
    quickTakePlayed.insert(quickTakePlayed.end(), marks.begin(), marks.end());
}

void Workspace::finishQuickTake()
{
    engine.pause();
    const double musicStart = engine.countInEndTime();
    const double takeStart = recorder.takeStartSeconds();
    const double recorded = recorder.recordedSeconds();
    collectQuickTakePlayed();
    const std::vector<PlayedServerFrames> played = std::exchange(quickTakePlayed, {});
    std::optional<EditContext> context = quickTakeContext;
    quickTakeWatched = false;
    std::filesystem::path file;
    std::optional<std::uint32_t> takeStartFrame;
    std::int64_t takeFrames = 0;
    try {
        takeStartFrame = recorder.takeStartFrame();
        file = recorder.finishTake();
        takeFrames = std::llround(recorder.recordedSeconds() * engine.sampleRate());
    } catch (...) {
        quickTakeContext.reset();
        showQuickTakeState();
        throw;
    }
    quickTakeContext.reset();
    showQuickTakeState();

    const std::string suffix = retainedTakeSuffix(file);
    if (engine.audioStatistics().latencyReplans != quickTakeLatencyChanges)
        throw std::runtime_error(latencyChangedDuringTake + file.string()
                                 + " Import it and check its alignment manually, or record again after choosing the "
                                   "plug-in preset.");
    if (!context || context->base == nullptr || !documentSession.isCurrent(*context))
        throw std::runtime_error("The project changed during recording. Import this take into the intended project."
                                 + suffix);
    // On one JACK server both run on its clock: the take is laid out by the server's
    // frames against the song sounding at each, across the cycles either missed. Else
    // by when the music started on the shared clock.
    std::vector<AudioImportSpan> spans;
    if (takeStartFrame)
        spans = quickTakeSpans(*takeStartFrame, takeFrames, played);
    const double offset = spans.empty() ? quickTakeMusicOffset(musicStart, takeStart, recorded, suffix) : 0.0;

    auto song = std::make_shared<Song>(*context->base);
    auto placement = std::make_shared<QuickTakePlacement>();
    const std::int64_t startTick = takeStartTick;
    engine.seek(documentSession.document().secondsAtTick(startTick));
    runJob(
        "Adding recorded audio",
        [this, file, suffix, offset, spans, startTick, song, placement] {
            const auto cancelled = [this] { return jobs.isCancelRequested(); };
            try {
                const auto progress = [this](double fraction) { jobs.setProgress(fraction); };
                const auto asset = spans.empty()
                    ? loadAudioFileAssetRange(file, offset, maxAudioImportSeconds, cancelled, progress)
                    : loadAudioFileAssetSpans(file, spans, cancelled, progress);
                if (cancelled())
                    return;
                *placement = placeQuickTake(*song, startTick, asset);
            } catch (const std::exception& failure) {
                if (!cancelled())
                    throw std::runtime_error(failure.what() + suffix);
            }
        },
        [this, file, suffix, context = *context, song, placement] {
            if (jobs.isCancelRequested()) {
                status.setText("Take not added. Recording retained at: " + juce::String(file.string()),
                               juce::dontSendNotification);
                return;
            }
            if (!documentSession.isCurrent(context))
                throw std::runtime_error("The project changed before the take could be added." + suffix);
            if (placement->trackIndex < 0 || placement->clipId.empty())
                throw std::runtime_error("The recorded audio did not finish importing." + suffix);
            documentSession.commit(std::move(*song), context, {});
            selected.selectedTrackIndex = placement->trackIndex;
            selected.primaryClipId = placement->clipId;
            selected.selectedClipIds = {placement->clipId};
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            updateEngine();
            status.setText("Recorded audio added. Undo removes the take.", juce::dontSendNotification);
        });
}

} // namespace velmora::desktop
