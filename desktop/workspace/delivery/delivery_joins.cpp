// The workspace's export, bounce and MIDI-export commands: one-line forwarders to the
// delivery area, and what that area asks of the workspace (stopping sound, starting a
// render, showing a bounced track).

#include <stdexcept>

#include "desktop/delivery/delivery_commands.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::exportAudioDelivery(bool startWithAiff, bool startWithStems, int scope, AudioExportPreset preset,
                                    bool offerProjectDestination)
{
    desktop::exportAudioDelivery(*this, startWithAiff, startWithStems, scope, preset, offerProjectDestination);
}

void Workspace::exportSongAudio(bool startWithAiff)
{
    exportAudioDelivery(startWithAiff, false, 0, AudioExportPreset::none, false);
}

void Workspace::exportSongStems()
{
    exportAudioDelivery(false, true, 0, AudioExportPreset::none, false);
}

void Workspace::exportSelectionAudio()
{
    exportAudioDelivery(false, false, 1, AudioExportPreset::none, false);
}

void Workspace::exportSelectedTrackAudio()
{
    exportAudioDelivery(false, false, 2, AudioExportPreset::none, false);
}

void Workspace::bounceSelection()
{
    exportAudioDelivery(false, false, 1, AudioExportPreset::none, true);
}

void Workspace::bounceSelectedTrack()
{
    exportAudioDelivery(false, false, 2, AudioExportPreset::none, true);
}

void Workspace::exportMidiFile(const juce::File& chosen)
{
    exportMidiDelivery(*this, chosen, false);
}

void Workspace::exportMidiStems(const juce::File& chosen)
{
    exportMidiDelivery(*this, chosen, true);
}

void Workspace::chooseMidiExport(bool stems)
{
    desktop::chooseMidiExport(*this, stems);
}

void Workspace::stopSoundForDelivery()
{
    if (joins.releaseAudition)
        joins.releaseAudition(0);
    browser->stopPreview(true, true);
    engine.pause();
}

void Workspace::startRenderJob(const juce::String& label, std::shared_ptr<const Song> source, std::function<void()> job,
                               std::function<void()> completion)
{
    // Waits until the audition and previews let go of the output; the completion runs
    // only for the project the render began with, and only when not cancelled.
    releaseAuditionForRender(label, std::move(source), std::move(job), std::move(completion));
}

void Workspace::showBouncedTrack(int trackIndex, const std::string& clipId)
{
    WorkspaceSelection next;
    next.selectedTrackIndex = trackIndex;
    next.primaryClipId = clipId;
    select(next);
    updateEngine();
    revealTrack(trackIndex);
}

} // namespace velmora::desktop
