#pragma once

// The five functions through which a workflow editor reaches the workspace. The
// workspace builds them per opened editor; each may be empty.

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

struct WorkflowEditorCallbacks {
    // Whether the project, the source track and clip (or pattern and note selection)
    // are still the ones the editor opened on and the workspace could edit; empty: true.
    std::function<bool()> isCurrent;
    // Commits the draft as one undo step; true when committed.
    std::function<bool(Song draft, std::string undoLabel)> apply;
    // Starts an audition of a preview song; its identity, 0 when it did not start. May throw.
    std::function<std::uint64_t(Song previewSong)> preview;
    // Stops and releases that audition.
    std::function<void(std::uint64_t auditionId)> releasePreview;
    // Asks the workspace to close the editor's window (asynchronously).
    std::function<void()> close;
};

} // namespace velmora::desktop
