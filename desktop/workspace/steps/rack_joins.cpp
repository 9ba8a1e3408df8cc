// The workspace's side of the Rack and of the Steps rows: the sound behind a pad or
// row, and the live notes that auditions press.

#include <algorithm>
#include <stdexcept>

#include "desktop/panels/browser/browser.h"
#include "desktop/panels/editors/sound_editor.h"
#include "desktop/shell/rules/control_editing.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

// Turns actions on a pad or a rack row into the matching editor, live note or sample import.
// openPadSound looks for the sound behind the pad: the kit owner's when the track shares a kit,
// then an active plug-in before the sampler. dropSampleOnDrumRow passes a chain of checks, which
// throw a message for the user, before it starts the import under an edit context taken for the
// track. Both methods copy ids out of the track before they call on.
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
            // An owner with an active plug-in gets its window without a change of selection;
            // otherwise the owner is selected and the code after the loop runs for it.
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
    // A bypassed plug-in gives way to the sampler, if there is one. With no sampler it still falls
    // through to its own window, and a track with neither gets the instrument menu.
    if (!track->instrument || track->instrument->bypassed) {
        if (track->sampler) {
            const bool drumPad = track->sampler->type == 1
                && std::any_of(track->sampler->pads.begin(), track->sampler->pads.end(),
                               [note](const SamplerPad& pad) { return pad.note == note; });
            setActivePanel(2);
            // refresh leaves panel syncing to a posted callback, so the editor is brought up to
            // date here, before a pad is selected in it.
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

// Pitches outside 0 to 127 are ignored, as in releaseLiveNote. Velocity is clamped instead, 0 to 1
// and 200 to 127, because a MIDI note-on with velocity 0 means note-off.
void Workspace::pressLiveNote(int pitch, int velocity)
{
    if (pitch >= 0 && pitch < 128)
        liveEngine.noteOn(pitch, std::clamp(velocity, 1, 127));
}

void Workspace::addRackTrack(const std::string& kind, const std::string& name)
{
    browser->add(kind, name);
}

void Workspace::showTrackMenuAt(int index)
{
    // The track menu acts on the selected track, so the row's track is selected first.
    selectTrack(index);
    // If the selection did not move to this row, the menu would act on another track, so it stays
    // shut.
    if (selected.selectedTrackIndex == index)
        showTrackMenu();
}

void Workspace::dropSampleOnDrumRow(const juce::StringArray& paths, int pitch)
{
    if (!canEdit())
        return;
    if (paths.size() != 1)
        throw std::invalid_argument(
            "Drop one audio file onto one drum row. Drop multiple files on the timeline to import audio tracks.");
    const juce::File file(paths[0]);
    if (!ChannelRack::isAudioFileForDrop(paths[0]) || !file.existsAsFile())
        throw std::invalid_argument("Drop a supported audio file onto a drum row: WAV, AIFF, FLAC, OGG or MP3.");
    if (soundEditor->hasDraft() || isControlBeingEdited(*soundEditor))
        throw std::invalid_argument("Apply or revert the sampler settings before dropping a sample.");
    const Track* track = selectedTrack();
    if (track == nullptr || track->kind != 0 || track->locked)
        throw std::invalid_argument("Select an unlocked sample drum kit before dropping a sample.");
    if (!track->sharedKitOwnerId.empty())
        throw std::invalid_argument("This part shares a drum kit. Select the kit owner and drop onto its pad row.");
    // An instrument blocks the drop even when it is bypassed, though openPadSound would look past
    // it to the sampler.
    if (!track->sampler || track->sampler->type != 1 || track->instrument)
        throw std::invalid_argument("This instrument is not a sample drum kit. Click Add Sample Kit in the Browser, "
                                    "then drop onto its row. Sound > Load sample can explicitly replace this "
                                    "instrument.");
    const bool hasPad = pitch < 128
        && std::any_of(track->sampler->pads.begin(), track->sampler->pads.end(),
                       [pitch](const SamplerPad& pad) { return pad.note == pitch; });
    if (!hasPad)
        throw std::invalid_argument("Drop onto an existing sample drum pad row.");
    const std::string trackId = track->id;
    // Taken before the plug-in commit, so that the check after it can tell whether the project
    // moved on meanwhile.
    const EditContext context = documentSession.beginEdit({trackId});
    if (!commitOpenPluginEditors())
        throw std::runtime_error("Apply or close the plug-in editor before loading a sample.");
    // The selection is looked up again because the commit ran in between; the earlier track
    // pointer is not used past this point.
    const Track* now = selectedTrack();
    if (!documentSession.isCurrent(context) || now == nullptr || now->id != trackId)
        throw std::runtime_error("The sample destination changed. Drop the file onto its row again.");
    soundEditor->stopAudition();
    soundEditor->importSampleFile(file, trackId, pitch, context, false, false);
}

} // namespace velmora::desktop
