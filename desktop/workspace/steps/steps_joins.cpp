// The workspace's side of the Steps editor: the engines and state it reads through
// its host interface, and the timer's call that keeps it on the playing bar.

#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::followStepsPlayhead()
{
    if (channelRack != nullptr)
        channelRack->followPlayhead();
}

bool Workspace::commitOpenPluginEditors()
{
    return pluginEdits.commit ? pluginEdits.commit() : true;
}

StepsTransport Workspace::stepsTransport() const
{
    StepsTransport transport;
    transport.playing = engine.isLoaded() && engine.isPlaying() && !engine.isCountingIn();
    transport.positionSeconds = engine.positionSeconds();
    transport.patternPreview = patternPlayback;
    transport.previewTempo = patternTempo;
    return transport;
}

std::string Workspace::focusedLiveInputTrack() const
{
    return liveEngine.focusedInputTrack();
}

void Workspace::releaseLiveNote(int pitch)
{
    if (pitch >= 0 && pitch < 128)
        liveEngine.noteOff(pitch);
}

} // namespace velmora::desktop
