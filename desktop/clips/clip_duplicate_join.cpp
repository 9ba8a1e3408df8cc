// Duplicate and join: both run as one clip edit, so each is one undo step prepared
// on the job thread, and a refusal of the callee leaves the project as it was.

#include <memory>
#include <string>
#include <vector>

#include "clip_editing/clip_joining.h"
#include "desktop/clips/clip_commands.h"

namespace velmora::desktop {

namespace {

bool trackSelected(const WorkspaceShell& shell)
{
    const int index = shell.selection().selectedTrackIndex;
    return index >= 0 && index < static_cast<int>(shell.currentSong().tracks.size());
}

} // namespace

void duplicateSelectedClips(WorkspaceShell& shell)
{
    if (!shell.canEdit() || !trackSelected(shell))
        return;
    if (shell.selectionSpansTracks()) {
        shell.runGuarded([&] {
            auto clipboard = makeMultiTrackClipboard(shell);
            pasteAcrossTracks(shell, "Duplicating clips", clipboard, clipboard->anchorTick + clipboard->spanTicks,
                              "duplicate-");
        });
        return;
    }
    auto ids = shell.selectedClipsInOrder();
    if (ids.empty())
        return;
    const int trackIndex = shell.selection().selectedTrackIndex;
    shell.runGuarded([&] {
        const std::uint64_t session = shell.documentSessionIdentity();
        // From the current session, so MIDI copies are linked placements of the same patterns.
        auto clipboard =
            std::make_shared<const ClipClipboard>(makeClipClipboard(shell.currentSong(), trackIndex, ids, session));
        const std::int64_t tick = clipboard->anchorTick + clipboard->spanTicks;
        pasteOntoTrack(shell, "Duplicating clips", clipboard, trackIndex, tick, "duplicate-");
    });
}

void joinSelectedClips(WorkspaceShell& shell)
{
    if (!shell.canEdit() || !trackSelected(shell))
        return;
    if (!shell.requireSingleTrackSelection())
        return;
    auto ids = shell.selectedClipsInOrder();
    if (ids.size() < 2) {
        shell.setStatusText("Shift-click at least two clips on one track, then choose Join selected clips.");
        return;
    }
    const int trackIndex = shell.selection().selectedTrackIndex;
    shell.runClipEdit("Joining clips",
                      [trackIndex, ids = std::move(ids)](Song& song) {
                          return std::vector<std::string>{joinClipsOnTrack(song, trackIndex, ids)};
                      },
                      nullptr, nullptr, {});
}

} // namespace velmora::desktop
