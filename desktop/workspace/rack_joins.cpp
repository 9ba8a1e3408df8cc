// The workspace's side of the Rack and of the Steps rows: the sound behind a pad or
// row, and the live notes that auditions press.

#include <algorithm>

#include "desktop/panels/browser.h"
#include "desktop/panels/sound_editor.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

void Workspace::openPadSound(int note)
{
    if (!canEdit())
        return;
    const Track* track = selectedTrack();
    if (track == nullptr)
        return;
    if (!track->sharedKitOwnerId.empty()) {
        // A drum part plays its owner's instrument, so the owner's sound is the one to open.
        const auto& tracks = documentSession.document().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const Track& owner = tracks[i];
            if (owner.id != track->sharedKitOwnerId)
                continue;
            if (owner.instrument && !owner.instrument->bypassed) {
                const std::string ownerId = owner.id;
                const std::string slotId = owner.instrument->id;
                runGuarded([&] { showOwnerPlugin(ownerId, slotId); });
                return;
            }
            selectTrack(static_cast<int>(i));
            track = selectedTrack();
            break;
        }
        if (track == nullptr)
            return;
    }
    if (!track->instrument || track->instrument->bypassed) {
        if (track->sampler) {
            const bool drumPad = track->sampler->type == 1
                                 && std::any_of(track->sampler->pads.begin(), track->sampler->pads.end(),
                                                [note](const SamplerPad& pad) { return pad.note == note; });
            setActivePanel(2);
            soundEditor->sync();
            if (drumPad)
                soundEditor->selectPadNote(note);
            return;
        }
        if (!track->instrument) {
            showInstrumentMenu();
            return;
        }
    }
    const std::string trackId = track->id;
    const std::string slotId = track->instrument->id;
    runGuarded([&] { showOwnerPlugin(trackId, slotId); });
}

void Workspace::pressLiveNote(int pitch, int velocity)
{
    if (pitch >= 0 && pitch < 128)
        liveEngine.noteOn(pitch, std::clamp(velocity, 1, 127));
}

void Workspace::addRackTrack(const std::string& kind, const std::string& name)
{
    browser->add(kind, name);
}

} // namespace velmora::desktop
