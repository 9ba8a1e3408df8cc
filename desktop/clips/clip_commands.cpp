/*
 * Copies, cuts, pastes and deletes the selected clips, with one path for a selection on one track
 * and another for one that spans tracks. Each command first checks that the shell allows edits and
 * that a track is selected, then takes what it needs from the shell by value. Song changes go to
 * runClipEdit as a lambda that works on the Song it is handed, so the lambda carries its own ids,
 * ticks and prefixes. A plain copy skips runClipEdit, as it changes only a clipboard.
 */
#include "desktop/clips/clip_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "clip_editing/clip_delete.h"

namespace velmora::desktop {

namespace {

// The pointer leads into the shell's current song, so it must not be kept across an edit; the
// commands here only test it for null and carry the index onwards. With 3 tracks, indices 0 to 2
// are accepted; -1 or 3 gives null.
const Track* selectedTrackOf(const WorkspaceShell& shell)
{
    const Song& song = shell.currentSong();
    const int index = shell.selection().selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(index)];
}

} // namespace

std::shared_ptr<const MultiTrackClipboard> makeMultiTrackClipboard(const WorkspaceShell& shell)
{
    return std::make_shared<const MultiTrackClipboard>(velmora::makeMultiTrackClipboard(
        shell.currentSong(), shell.selectedClipsByTrack(), shell.documentSessionIdentity()));
}

// A selection across tracks is handled first, since the one-track path below knows only the
// selected track's index. Both paths build the clipboard before they ask for a deletion, while the
// clips are still in the song.
void copySelectedClips(WorkspaceShell& shell, bool cut)
{
    if (!shell.canEdit() || selectedTrackOf(shell) == nullptr)
        return;
    if (shell.selectionSpansTracks()) {
        shell.runGuarded([&] {
            auto clipboard = makeMultiTrackClipboard(shell);
            auto groups = shell.selectedClipsByTrack();
            if (!cut) {
                shell.setMultiTrackClipboard(clipboard);
                shell.showStatus(juce::String(static_cast<juce::int64>(clipCount(*clipboard))) + " clips on "
                                 + juce::String(static_cast<int>(clipboard->tracks.size()))
                                 + " tracks copied. Paste puts them back on the same tracks at the playhead.");
                return;
            }
            // The clipboard takes effect only once the deletion is committed.
            shell.runClipEdit(
                "Cutting clips",
                [groups = std::move(groups)](Song& song) {
                    // Works from the groups captured with the command, not from the shell's
                    // selection, which may differ by the time the edit runs.
                    deleteClipGroups(song, groups);
                    return std::vector<std::string>{};
                },
                nullptr, nullptr, [&shell, clipboard] { shell.setMultiTrackClipboard(clipboard); });
        });
        return;
    }
    auto ids = shell.selectedClipsInOrder();
    // With nothing selected the command ends here and the clipboard keeps what it held.
    if (ids.empty())
        return;
    const int trackIndex = shell.selection().selectedTrackIndex;
    shell.runGuarded([&] {
        auto clipboard = std::make_shared<const ClipClipboard>(
            makeClipClipboard(shell.currentSong(), trackIndex, ids, shell.documentSessionIdentity()));
        if (!cut) {
            shell.setClipClipboard(clipboard);
            shell.showStatus(juce::String(static_cast<int>(ids.size()))
                             + " clip(s) copied. Select a matching track and paste at the playhead.");
            return;
        }
        // For a cut on one track the new clipboard is handed to runClipEdit as an argument, where
        // the branch across tracks hands over a callback.
        shell.runClipEdit("Cutting clips",
                          [trackIndex, ids](Song& song) {
                              deleteClipsOnTrack(song, trackIndex, ids);
                              return std::vector<std::string>{};
                          },
                          clipboard, nullptr, {});
    });
}

// The tick is where the clipboard's earliest position lands. Duplicating clips with anchor 960 and
// span 1920 passes 2880, right after the originals.
void pasteAcrossTracks(WorkspaceShell& shell, const juce::String& label,
                       std::shared_ptr<const MultiTrackClipboard> clipboard, std::int64_t tick,
                       std::string_view identityKind)
{
    const std::string prefix = makeClipIdentityPrefix(identityKind);
    const std::uint64_t session = shell.documentSessionIdentity();
    // Shared between the edit, which fills it, and runClipEdit, which takes it as the new
    // selection; it has to outlive this function.
    auto pasted = std::make_shared<std::vector<TimelineClipRef>>();
    shell.runClipEdit(label,
                      [clipboard, tick, session, prefix, pasted](Song& song) {
                          // Starts from an empty list on each run of the edit, so that a repeated
                          // run cannot list a clip twice.
                          pasted->clear();
                          pasteAndGrowSong(song, pasteRoomValue(song, tick, clipboard->spanTicks), [&](Song& target) {
                              pasteOntoSourceTracks(target, *clipboard, tick, session, prefix, *pasted);
                              return std::vector<std::string>{};
                          });
                          return std::vector<std::string>{};
                      },
                      nullptr, pasted, {});
}

void pasteClipsAtPlayhead(WorkspaceShell& shell)
{
    // A selected track is required even when the clipboard goes back to its own source tracks and
    // the selected index is not used.
    if (!shell.canEdit() || selectedTrackOf(shell) == nullptr)
        return;
    auto single = shell.clipClipboard();
    auto multi = shell.multiTrackClipboard();
    // A clipboard that exists but holds no clips counts as none, so an empty multi-track one does
    // not hide a filled one-track one.
    const bool singleHolds = single != nullptr && single->holdsClips();
    const bool multiHolds = multi != nullptr && !multi->tracks.empty();
    if (!singleHolds && !multiHolds)
        return;
    shell.runGuarded([&] {
        const int trackIndex = shell.selection().selectedTrackIndex;
        const std::int64_t tick =
            pasteTickAt(shell.currentSong(), shell.arrangementPlayheadSeconds(), shell.tools().snapTicks);
        // A multi-track clipboard wins over a one-track one.
        if (multiHolds) {
            pasteAcrossTracks(shell, "Pasting clips", multi, tick);
            return;
        }
        pasteOntoTrack(shell, "Pasting clips", single, trackIndex, tick, "paste-");
    });
}

// Session identity and prefix are read before the edit starts, so the lambda needs no access to
// the shell. The list that pasteAndGrowSong returns is passed on to runClipEdit.
void pasteOntoTrack(WorkspaceShell& shell, const juce::String& label, std::shared_ptr<const ClipClipboard> clipboard,
                    int trackIndex, std::int64_t tick, const std::string& identityKind)
{
    const std::uint64_t session = shell.documentSessionIdentity();
    const std::string prefix = makeClipIdentityPrefix(identityKind);
    shell.runClipEdit(label,
                      [clipboard, trackIndex, tick, session, prefix](Song& song) {
                          return pasteAndGrowSong(
                              song, pasteRoomValue(song, tick, clipboard->spanTicks), [&](Song& target) {
                                  return pasteClipClipboard(target, *clipboard, trackIndex, tick, session, prefix);
                              });
                      },
                      nullptr, nullptr, {});
}

void deleteSelectedClips(WorkspaceShell& shell)
{
    if (!shell.canEdit() || selectedTrackOf(shell) == nullptr)
        return;
    if (shell.selectionSpansTracks()) {
        auto groups = shell.selectedClipsByTrack();
        shell.runClipEdit("Deleting clips",
                          [groups = std::move(groups)](Song& song) {
                              deleteClipGroups(song, groups);
                              return std::vector<std::string>{};
                          },
                          nullptr, nullptr, {});
        return;
    }
    auto ids = shell.selectedClipsInOrder();
    if (ids.empty())
        return;
    const int trackIndex = shell.selection().selectedTrackIndex;
    // The track index is captured with the ids, so selecting another track meanwhile cannot
    // redirect the deletion. No clipboard is passed, unlike in a cut.
    shell.runClipEdit("Deleting clips",
                      [trackIndex, ids = std::move(ids)](Song& song) {
                          deleteClipsOnTrack(song, trackIndex, ids);
                          return std::vector<std::string>{};
                      },
                      nullptr, nullptr, {});
}

} // namespace velmora::desktop
