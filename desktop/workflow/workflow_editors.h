#pragma once

// The workflow editor kinds, what each edits and how one is made: 1 "Recording
// cleanup", 2 "Pitch editing and audio to MIDI", 3 "MIDI groove templates", 4 "Audio
// groove templates", 5 "Audio timing and beat markers". Kind 3 edits the current MIDI
// pattern and its note selection, the others the selected audio clip.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "desktop/workflow/workflow_panel.h"

namespace velmora::desktop {

// The window title of a kind; "Unknown workflow editor." for any other.
juce::String workflowEditorTitle(int kind);

// What an editor of a kind opens on: the selected track and its selected audio clip,
// or (kind 3) the current pattern. Throws the refusals the opening command shows:
// "Select a MIDI pattern for groove editing.", "Select one audio clip in the
// arrangement first.", "This audio clip or its track is locked.".
struct WorkflowSource {
    std::string trackId;
    std::string sourceId; // the clip's or the pattern's identity
};
WorkflowSource resolveWorkflowSource(int kind, const Track& selectedTrack, const std::string& selectedAudioClipId,
                                     std::optional<std::string> currentPatternId);

// The editor of a kind on the snapshot, titled as the kind. Kinds whose editors are not
// part of this program yet are refused like an unknown kind ("Unknown workflow editor.").
std::unique_ptr<workflow_detail::Panel> makeWorkflowEditor(int kind, std::shared_ptr<const Song> snapshot,
                                                           const WorkflowSource& source,
                                                           const std::set<int>& noteSelection,
                                                           WorkflowEditorCallbacks callbacks);

} // namespace velmora::desktop
