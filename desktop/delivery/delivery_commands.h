#pragma once

// The workspace's commands that take the song out of the project: an audio export
// (a mix file or a folder of stems), a bounce into the project as new audio tracks,
// and a MIDI export (one file with its manifest, or a folder of MIDI stems). Each is
// an asynchronous chain on the message thread: options dialog, chooser, questions,
// a job on the workspace's job thread, then publication or one undo step. Nothing
// stored is replaced unless the user agreed. Every step checks that the workspace
// still exists and that the same project is open.

#include <juce_gui_basics/juce_gui_basics.h>

#include "clip_editing/clip_selection.h"
#include "delivery_services/bounce_plan.h"
#include "desktop/delivery/audio_delivery_options.h"
#include "desktop/shell/rules/show_in_folder.h"

namespace velmora {
class PreparedDelivery;
}

namespace velmora::desktop {

class WorkspaceShell;

// The options dialog, then a chooser and the export job, or a bounce into the project.
void exportAudioDelivery(WorkspaceShell& shell, bool startWithAiff, bool startWithStems, int scope,
                         AudioExportPreset preset, bool offerProjectDestination);

// One MIDI file with its manifest (stems false) or a folder of MIDI stems at `chosen`.
void exportMidiDelivery(WorkspaceShell& shell, const juce::File& chosen, bool stems);
// The menu entries: a chooser first, then exportMidiDelivery.
void chooseMidiExport(WorkspaceShell& shell, bool stems);

// The selected clips as a bounce selection: MIDI clips as regions, audio clips as refs.
MidiBounceSelection bounceSelectionOf(const ClipExportSelection& clips);

// The song a finished bounce commits: the bounced song with the originals muted as
// the plan asks and, with muteNewTracks, the new tracks muted and unsoloed.
Song songWithBounce(const PreparedDelivery& prepared, bool muteNewTracks);

} // namespace velmora::desktop
