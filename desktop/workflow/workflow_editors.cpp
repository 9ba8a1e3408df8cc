/*
 * Turns a numeric editor kind into a window title, a source to edit and a panel. A caller first
 * resolves the source from the current selection, which may be refused with a message for the
 * user, and then passes the resulting identities to makeWorkflowEditor with a song snapshot. The
 * functions keep no state; the kind numbers are what ties their branches together, so a new kind
 * has to be added to each switch.
 */
#include "desktop/workflow/workflow_editors.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "desktop/workflow/cleanup_panel.h"
#include "desktop/workflow/pitch_panel.h"
#include "desktop/workflow/timing_panel.h"
#include "desktop/workflow/groove_panel.h"

namespace velmora::desktop {

namespace {
constexpr const char* unknownEditor = "Unknown workflow editor.";
}

juce::String workflowEditorTitle(int kind)
{
    switch (kind) {
    case 1:
        return "Recording cleanup";
    case 2:
        return "Pitch editing and audio to MIDI";
    case 3:
        return "MIDI groove templates";
    case 4:
        return "Audio groove templates";
    case 5:
        return "Audio timing and beat markers";
    default:
        throw std::invalid_argument(unknownEditor);
    }
}

WorkflowSource resolveWorkflowSource(int kind, const Track& selectedTrack, const std::string& selectedAudioClipId,
                                     std::optional<std::string> currentPatternId)
{
    // Kind 3 is settled here and needs no audio clip. Other numbers fall through to the clip
    // search, even unknown ones, which the title and the factory refuse.
    if (kind == 3) {
        if (!currentPatternId || currentPatternId->empty())
            throw std::runtime_error("Select a MIDI pattern for groove editing.");
        return {selectedTrack.id, *currentPatternId};
    }
    // Null stands for "nothing selected". An empty selection matches no clip, not even one whose
    // own identity is empty.
    const AudioClip* clip = nullptr;
    for (const auto& candidate : selectedTrack.audioClips)
        if (!selectedAudioClipId.empty() && candidate.id == selectedAudioClipId)
            clip = &candidate;
    if (clip == nullptr)
        throw std::runtime_error("Select one audio clip in the arrangement first.");
    if (selectedTrack.locked || clip->locked)
        throw std::runtime_error("This audio clip or its track is locked.");
    // Identities are returned rather than pointers, so the result stays usable after the track it
    // was read from changes.
    return {selectedTrack.id, clip->id};
}

// The snapshot and callbacks are taken by value and moved into the one panel that is made. An
// unknown kind throws and never returns null.
std::unique_ptr<workflow_detail::Panel> makeWorkflowEditor(int kind, std::shared_ptr<const Song> snapshot,
                                                           const WorkflowSource& source,
                                                           const std::set<int>& noteSelection,
                                                           WorkflowEditorCallbacks callbacks)
{
    switch (kind) {
    case 1:
        return std::make_unique<CleanupPanel>(std::move(snapshot), source.trackId, source.sourceId,
                                              std::move(callbacks));
    case 2:
        return std::make_unique<PitchPanel>(std::move(snapshot), source.trackId, source.sourceId, std::move(callbacks));
    case 5:
        return std::make_unique<TimingPanel>(std::move(snapshot), source.trackId, source.sourceId,
                                             std::move(callbacks));
    case 3:
    case 4: {
        // Both groove kinds share one panel class. Only kind 3 fills this set; kind 4 passes it
        // empty along with a true flag.
        std::set<std::uint64_t> notes;
        if (kind == 3)
            for (const int index : noteSelection)
                notes.insert(static_cast<std::uint64_t>(std::max(index, 0)));
        return std::make_unique<GroovePanel>(std::move(snapshot), source.trackId, source.sourceId, notes, kind == 4,
                                             std::move(callbacks));
    }
    default:
        // Pitch, groove and timing editors join here as they are built.
        throw std::invalid_argument(unknownEditor);
    }
}

} // namespace velmora::desktop
