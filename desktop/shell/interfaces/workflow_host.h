#pragma once

// What other areas reach of the workflow editors and the audition and render guards:
// opening a workflow editor for the current selection, auditioning a song that is
// not the project through a private engine, releasing that audition, and holding a
// render until the audition has let go of the output. Message thread only. The
// defaults do nothing, so an area can call them before the workspace provides them.

#include <cstdint>
#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

class WorkflowHost {
public:
    virtual ~WorkflowHost() = default;

    // Kinds: 1 recording cleanup, 2 pitch editing and audio to MIDI, 3 MIDI groove
    // templates, 4 audio groove templates, 5 audio timing and beat markers. Refusals
    // go to the status line; nothing happens while editing is refused.
    virtual void showWorkflowEditor(int kind);
    // Starts `song` as the one audition and returns its identity (never 0 when it
    // started); throws its refusals.
    virtual std::uint64_t auditionSong(Song song);
    // Releases that audition; 0 releases whichever is current, an older identity nothing.
    virtual void releaseAudition(std::uint64_t identity);
    // In place of runJob for exports and freezes: `work` runs on the job thread once
    // every output preview is free (at most 5 s later), `done` afterwards on the
    // message thread unless the project changed or the job was cancelled meanwhile.
    virtual void releaseAuditionForRender(juce::String label, std::shared_ptr<const Song> source,
                                          std::function<void()> work, std::function<void()> done);
};

} // namespace velmora::desktop
