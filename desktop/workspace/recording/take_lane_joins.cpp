// The workspace's side of the timeline's take lanes: the retained takes of the
// document, the live take copied while a take records, the take actions of the take
// lanes editor (empty hooks until it lands), the strip following scrolls and the
// pass the piano roll shows while it is recorded.

#include <algorithm>

#include "desktop/shell/rules/scroll_follower.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/takes/recording/retained_recording_restore.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// The live copy the timeline keeps: the MIDI passes with their notes and held keys,
// the audio passes in progress with the recorded tracks' waveform columns.
LiveTakeView liveViewOf(const MidiTakeStatus& status)
{
    LiveTakeView view;
    const bool midi = status.started && !status.ended;
    const bool audio = status.audio.began && !status.audio.finished;
    view.active = midi || audio;
    if (!view.active)
        return view;
    view.currentPass = static_cast<std::uint32_t>(std::max(status.passIndex, 0));
    std::uint32_t lastAudioPass = 0;
    for (const AudioTakePassProgress& pass : status.audio.passes) {
        view.passes.push_back({pass.passIndex, pass.startTick, pass.endTick, pass.sourceOffset, pass.length});
        lastAudioPass = std::max(lastAudioPass, pass.passIndex);
    }
    if (!midi)
        view.currentPass = lastAudioPass;
    // A new take or a new pass is a new revision: the recorded tracks open their lanes again.
    const std::uint64_t take = midi ? status.takeId : status.audio.takeIdentity;
    view.revision = ((take + 1) << 20) + view.currentPass + 1;
    for (const MidiTakeTrackView& track : status.views) {
        LiveTakeRow row;
        row.trackId = track.trackId;
        row.pass = static_cast<std::uint32_t>(std::max(track.passIndex, 0));
        row.startTick = track.startTick;
        row.endTick = track.endTick;
        row.notes = track.notes;
        row.heldPitches.assign(track.heldPitches.begin(), track.heldPitches.end());
        view.rows.push_back(std::move(row));
    }
    if (audio) {
        view.sampleRate = status.audio.sampleRate;
        for (const CaptureOverview& overview : status.audio.overviews) {
            LiveRecordedTrack track;
            track.trackId = overview.trackId;
            for (const CapturePeak& peak : overview.peaks)
                track.peaks.push_back({static_cast<std::int64_t>(peak.firstFrame),
                                       static_cast<std::int64_t>(peak.frameCount),
                                       {peak.leftMin, peak.rightMin},
                                       {peak.leftMax, peak.rightMax}});
            view.recordedTracks.push_back(std::move(track));
        }
    }
    return view;
}

} // namespace

void Workspace::joinTakeLanes()
{
    timeline->onTakeSelectionChanged = [this] {
        if (trackList != nullptr)
            trackList->rowsRefreshed(false, false);
    };
    // While a pass is recorded the piano roll shows it: it follows every live refresh.
    auto rowsRefreshed = std::move(timeline->onRowsRefreshed);
    timeline->onRowsRefreshed = [this, rowsRefreshed](bool changed, bool live) {
        if (rowsRefreshed)
            rowsRefreshed(changed, live);
        if (!changed && !(live && timeline->liveTakeState().active))
            return;
        pianoRoll->layoutCanvas();
        pianoRoll->repaint();
        if (pianoKeyColumn != nullptr)
            pianoKeyColumn->repaint();
        if (pianoRulerBand != nullptr)
            pianoRulerBand->repaint();
    };
    auto follower = std::make_unique<ScrollFollower>([this] { timeline->updateTakeControls(); });
    timelineViewport.getVerticalScrollBar().addListener(follower.get());
    timelineViewport.getHorizontalScrollBar().addListener(follower.get());
    takeStripFollower = std::move(follower);
}

bool Workspace::trackHasTakes(const std::string& trackId) const
{
    return timeline->hasTakes(trackId);
}

bool Workspace::takeLanesOpen(const std::string& trackId) const
{
    return timeline->takeLanesOpen(trackId);
}

void Workspace::toggleTakeLanes(const std::string& trackId, const EditContext& context)
{
    timeline->toggleTakeLanes(trackId, context);
}

void Workspace::selectTake(const std::string& laneId, const EditContext& context)
{
    timeline->selectTake(laneId, context);
}

RecordingSessionStatePointer Workspace::retainedRecordingState() const
{
    // Recordings kept aside (a refused publication, a displaced comp) are offered with the
    // project's own takes; nothing of them is committed here.
    const RecordingSessionStatePointer current = documentSession.currentRecording();
    if (current == nullptr)
        return nullptr;
    return restoreRetainedRecordings(current, documentSession.document());
}

LiveTakeView Workspace::liveTakeView()
{
    if (liveTakeOverride)
        return liveTakeOverride();
    // A layout during construction comes before the take's host exists.
    if (takeHost == nullptr)
        return {};
    return liveViewOf(liveTakeState());
}

bool Workspace::takeRecordingRunning() const
{
    return trackRecording != nullptr || liveEngine.isRecording();
}

bool Workspace::isPreviewingTake(const std::string& groupId, const std::string& passId) const
{
    return takeActions.isPreviewingTake && takeActions.isPreviewingTake(groupId, passId);
}

bool Workspace::isTakePreviewActive() const
{
    return takeActions.isTakePreviewActive && takeActions.isTakePreviewActive();
}

bool Workspace::isTakePreviewPreparing() const
{
    return takeActions.isTakePreviewPreparing && takeActions.isTakePreviewPreparing();
}

bool Workspace::isTakeOperationPending() const
{
    return takeOperations != nullptr && takeOperations->isTakeOperationPreparing();
}

void Workspace::toggleTakePreview(const std::string& groupId, const std::string& passId)
{
    if (takeActions.toggleTakePreview)
        takeActions.toggleTakePreview(groupId, passId);
}

void Workspace::stopTakePreview()
{
    if (takeActions.stopTakePreview)
        takeActions.stopTakePreview();
}

void Workspace::useRecordingTake(const std::string& groupId, const std::string& passId, std::int64_t start,
                                 std::int64_t end, bool wholeTake)
{
    if (takeActions.useRecordingTake)
        takeActions.useRecordingTake(groupId, passId, start, end, wholeTake);
}

void Workspace::showRecordingTakeEditor(const std::string& groupId)
{
    if (takeActions.showRecordingTakeEditor)
        takeActions.showRecordingTakeEditor(groupId);
}

bool Workspace::takeKeyPressed(const juce::KeyPress& key)
{
    return timeline->takeKey(key);
}

std::optional<RecordingRowView> Workspace::shownRecordingRow() const
{
    const Track* track = selectedTrack();
    if (track == nullptr)
        return std::nullopt;
    return timeline->recordingRowFor(track->id);
}

} // namespace velmora::desktop
