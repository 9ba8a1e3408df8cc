// What the Audio, Automation and Routing panels and the timeline's automation lane ask
// of the workspace: the remembered source tempo of audio clips, the Automation panel's
// gestures as the timeline drives them, and the command that shows the lane.

#include "audio_processing/beat/audio_timing_analysis.h"
#include "desktop/panels/side_panels.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

double Workspace::audioClipSourceTempo(const AudioClip& clip) const
{
    // The velmora:: prefix is needed: inside this member an unqualified name would find the member
    // itself, which takes only the clip.
    return velmora::audioClipSourceTempo(audioTempoCache, clip);
}

std::string Workspace::audioClipTempoText(const AudioClip& clip) const
{
    return velmora::audioClipTempoText(audioTempoCache, clip);
}

// Passes the same audioTempoCache that the two lookups above read, so the tempo source for audio
// clips stays in one place.
void Workspace::rememberAudioClipTempo(const AudioClip& clip, const AudioTimingAnalysis& analysis)
{
    makeAudioImportTempo(audioTempoCache, clip, analysis);
}

void Workspace::syncAutomationEditor()
{
    automationEditor->sync();
}

const AutomationLane* Workspace::selectedAutomationLane() const
{
    return automationEditor->selectedLane();
}

std::string Workspace::automationLaneLabel() const
{
    return automationEditor->laneLabel();
}

// The plot is handed over only at this step of the gesture. dragPoint passes just a position and
// releasePoint nothing, so all three calls must reach the same editor, in that order.
void Workspace::editPointAt(juce::Point<float> position, bool erase, const AutomationPlot& plot)
{
    automationEditor->editPointAt(position, erase, plot);
}

void Workspace::dragPoint(juce::Point<float> position)
{
    automationEditor->dragPoint(position);
}

void Workspace::releasePoint()
{
    automationEditor->release();
}

void Workspace::cancelPointGesture()
{
    automationEditor->cancelPointGesture();
}

void Workspace::clearPointSelection()
{
    automationEditor->clearPointSelection();
}

bool Workspace::hasPendingGesture() const
{
    return automationEditor->hasPendingGesture();
}

void Workspace::paintTimelineLane(juce::Graphics& g, const AutomationPlot& plot, bool compact)
{
    automationEditor->paintTimelineLane(g, plot, compact);
}

// A track index other than the selected one selects that track and shows the lane. The selected
// track's own index flips the lane, and a negative index flips it without touching the selection.
// With track 2 selected, calling with 3 shows the lane for track 3, and calling with 3 again hides
// it if it is still shown.
void Workspace::toggleTrackAutomation(int trackIndex)
{
    TimelineView& view = *timeline;
    // Drops the point selection before the track can change, while the editor has not yet been
    // synced to another lane.
    if (view.automationPointActive) {
        automationEditor->clearPointSelection();
        view.automationPointActive = false;
    }
    if (trackIndex >= 0 && trackIndex != selected.selectedTrackIndex) {
        selectTrack(trackIndex);
        view.automationLaneShown = true;
    } else if (trackIndex >= 0) {
        selectTrack(trackIndex);
        view.automationLaneShown = !view.automationLaneShown;
    } else {
        view.automationLaneShown = !view.automationLaneShown;
    }
    // Runs after both the selected track and the lane's visibility are settled, so one sync serves
    // all three branches.
    automationEditor->sync();
    status.setText(view.automationLaneShown ? "Track automation visible. Click its heading for lane controls; drag "
                                              "points to edit. Press A to return to clips."
                                            : "Track automation hidden.",
                   juce::dontSendNotification);
    view.repaint();
    if (trackList != nullptr)
        trackList->repaint();
}

} // namespace velmora::desktop
