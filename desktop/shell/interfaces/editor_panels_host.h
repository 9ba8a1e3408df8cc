#pragma once

// What the Audio, Automation and Routing panels and the timeline's automation row need
// of the workspace: the workflow editors the Audio panel opens, the source tempo the
// workspace remembers for audio clips, and the Automation panel's point gestures and
// lane drawing, which the timeline drives with its own plot. Each default is what a
// workspace without that part does: nothing.

#include <atomic>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/automation_plot.h"

namespace velmora {
struct AudioClip;
struct AudioTimingAnalysis;
} // namespace velmora

namespace velmora::desktop {

class EditorPanelsHost {
public:
    virtual ~EditorPanelsHost() = default;

    // The clip's source tempo in BPM (0: unknown) and the tempo line the Audio panel shows.
    virtual double audioClipSourceTempo(const AudioClip& /*clip*/) const { return 0.0; }
    virtual std::string audioClipTempoText(const AudioClip& /*clip*/) const { return {}; }
    // Keeps a finished tempo analysis as the estimate of the clip's source.
    virtual void rememberAudioClipTempo(const AudioClip& /*clip*/, const AudioTimingAnalysis& /*analysis*/) {}
    // The job runner's cancel request, for work that polls a flag; null when there is none.
    virtual const std::atomic<bool>* jobCancelFlag() const { return nullptr; }

    // The Automation panel as the timeline's automation row uses it.
    virtual void syncAutomationEditor() {}
    // The selected track's lane the panel shows, in the current song; null when none.
    virtual const AutomationLane* selectedAutomationLane() const { return nullptr; }
    virtual std::string automationLaneLabel() const { return "No automation lane"; }
    virtual void editPointAt(juce::Point<float> /*position*/, bool /*erase*/, const AutomationPlot& /*plot*/) {}
    virtual void dragPoint(juce::Point<float> /*position*/) {}
    // The release: commits a dragged point.
    virtual void releasePoint() {}
    virtual void cancelPointGesture() {}
    // Abandons the gesture and forgets the selected point.
    virtual void clearPointSelection() {}
    virtual bool hasPendingGesture() const { return false; }
    virtual void paintTimelineLane(juce::Graphics& /*g*/, const AutomationPlot& /*plot*/, bool /*compact*/) {}
};

} // namespace velmora::desktop
