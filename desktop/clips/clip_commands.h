#pragma once

// The clip commands of the Edit and Clip menus: copy, cut, paste at the playhead,
// paste back across tracks, delete, duplicate and join. Each reads the selection and the clipboards
// through the workspace's shell and changes the song only through its clip edit
// transaction, so every change is one undo step prepared on the job thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include <juce_core/juce_core.h>

#include "desktop/shell/workspace_shell.h"

namespace velmora::desktop {

// Copy (false) or cut (true) the selected clips into the clipboard.
void copySelectedClips(WorkspaceShell& shell, bool cut);
// Pastes the clipboard at the playhead on the grid: a one-track clipboard onto the
// selected track, a multi-track one back onto its source tracks.
void pasteClipsAtPlayhead(WorkspaceShell& shell);
// Pastes a multi-track clipboard back onto its tracks as one clip edit; the pasted
// clips become the selection. `identityKind` starts the new identities.
void pasteAcrossTracks(WorkspaceShell& shell, const juce::String& label,
                       std::shared_ptr<const MultiTrackClipboard> clipboard, std::int64_t tick,
                       std::string_view identityKind = "paste-");
// One track's clipboard pasted onto track `trackIndex` at `tick` as one clip edit; the
// song grows to fit. New identities start with `identityKind` ("paste-", "duplicate-").
void pasteOntoTrack(WorkspaceShell& shell, const juce::String& label, std::shared_ptr<const ClipClipboard> clipboard,
                    int trackIndex, std::int64_t tick, const std::string& identityKind);
void deleteSelectedClips(WorkspaceShell& shell);
// Duplicates the selected clips right after themselves: the earliest copy starts
// where the latest selected clip ends; across tracks each copy stays on its track.
void duplicateSelectedClips(WorkspaceShell& shell);
// Joins two or more selected clips of one track into one clip, which is selected.
void joinSelectedClips(WorkspaceShell& shell);
// The current cross-track selection of the current song as a clipboard.
std::shared_ptr<const MultiTrackClipboard> makeMultiTrackClipboard(const WorkspaceShell& shell);

} // namespace velmora::desktop
