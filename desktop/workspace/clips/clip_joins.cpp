// The workspace's clip selection, its two clip clipboards and the clip edit
// transaction, and the clip commands joined to the Edit and Clip menus. A clip edit
// changes a copy of the song on the job thread and commits it back here as one undo
// step, so the document is never touched before the commit and every failure leaves
// the project as it was.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/tempo_follow.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"

namespace velmora::desktop {

namespace {

// Keeps which clips are selected, holds copied clips, and runs each clip edit as one transaction.
// Selection calls pass through setTimelineClipSelection, which drops references the song no longer
// holds and may switch the selected track; selectAllClipsOnTrack writes the selection directly
// instead. An edit copies the song, changes and checks the copy in a job, then commits it in the
// completion step, where clipboard, selection and engine are updated in that order. Both halves of
// the job share the copy and the resulting clip ids through shared pointers. Cancelling throws
// this text.
constexpr const char* clipEditCancelled = "Clip edit cancelled. The project was not changed.";

} // namespace

void Workspace::joinClipCommands()
{
    // Commands that need more than one member call go to free functions taking the workspace.
    // Every lambda keeps a plain pointer to this workspace, so clipCommands must not be called
    // after it is destroyed.
    clipCommands.copySelectedClips = [this](bool cut) { desktop::copySelectedClips(*this, cut); };
    clipCommands.pasteClipsAtPlayhead = [this] { desktop::pasteClipsAtPlayhead(*this); };
    clipCommands.deleteSelectedClips = [this] { desktop::deleteSelectedClips(*this); };
    clipCommands.selectAllClipsInArrangement = [this] { selectAllClipsInArrangement(); };
    clipCommands.duplicateSelectedClips = [this] { desktop::duplicateSelectedClips(*this); };
    clipCommands.joinSelectedClips = [this] { desktop::joinSelectedClips(*this); };
}

// ---- selection -----------------------------------------------------------------

void Workspace::setTimelineClipSelection(std::vector<TimelineClipRef> refs, TimelineClipRef primary)
{
    if (!canEdit())
        return;
    const Song& song = documentSession.document();
    // References to clips that no longer exist are dropped here, so callers may pass a list
    // gathered before an edit.
    auto kept = existingClipRefs(song, refs);
    if (!kept.empty()) {
        // The primary clip must be one of the kept clips. Otherwise the last kept one takes the
        // role, which is also what happens when a caller passes an empty primary.
        if (std::find(kept.begin(), kept.end(), primary) == kept.end())
            primary = kept.back();
        for (std::size_t i = 0; i < song.tracks.size(); ++i) {
            if (song.tracks[i].id != primary.trackId)
                continue;
            // Changing the track clears the old clip selection, so it comes first.
            if (static_cast<int>(i) != selected.selectedTrackIndex)
                selectTrack(static_cast<int>(i));
            break;
        }
    }
    // This also runs for an empty list, which is how a selection is cleared. The selected track
    // then stays as it is, because the block above was skipped.
    storeClipSelection(song, selected, std::move(kept), primary);
    if (patternPlayback)
        runGuarded([this] { updateEngine(); });
    refresh();
}

void Workspace::selectTimelineClip(int trackIndex, const std::string& clipId, bool additive)
{
    const Song& song = documentSession.document();
    if (!canEdit() || trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()))
        return;
    // Clips are named by track id and clip id, not by index, so a reference still fits after
    // tracks change places.
    const TimelineClipRef clicked{song.tracks[static_cast<std::size_t>(trackIndex)].id, clipId};
    // Only an additive click starts from the current selection; a plain click starts from an empty
    // list.
    auto refs =
        clickedClipRefs(additive ? selectedTimelineClipRefs() : std::vector<TimelineClipRef>{}, clicked, additive);
    // With no clip left selected, setTimelineClipSelection picks no track, so the clicked track is
    // selected here.
    if (refs.empty())
        selectTrack(trackIndex);
    setTimelineClipSelection(std::move(refs), clicked);
}

std::vector<TimelineClipRef> Workspace::selectedTimelineClipRefs() const
{
    // The namespace is needed: the member of the same name hides the free function inside this
    // class. The same holds for the other forwarding methods below.
    return velmora::selectedTimelineClipRefs(documentSession.document(), selected);
}

std::vector<std::string> Workspace::selectedClipsInOrder() const
{
    return velmora::selectedClipsInOrder(documentSession.document(), selected);
}

bool Workspace::selectionSpansTracks() const
{
    return velmora::selectionSpansTracks(documentSession.document(), selected);
}

// Returns true when the edit may go on. Otherwise it puts the reason in the status line, so a
// caller only has to return.
bool Workspace::requireSingleTrackSelection()
{
    if (!selectionSpansTracks())
        return true;
    status.setText("This edit works on clips within one track. Use Bounce / combine selected clips for a selection "
                   "across tracks.",
                   juce::dontSendNotification);
    return false;
}

void Workspace::selectAllClipsInArrangement()
{
    // The empty primary matches no clip, so the last clip in the list becomes the primary one.
    setTimelineClipSelection(allClipRefs(documentSession.document()), {});
}

void Workspace::selectAllClipsOnTrack()
{
    const Track* track = selectedTrack();
    if (!canEdit() || track == nullptr)
        return;
    // The selection across tracks is emptied first, so that only the ids of this track's clips
    // describe what is selected. The first clip becomes the primary one, or none on a track
    // without clips.
    selected.timelineClipSelection.clear();
    selected.selectedClipIds = trackClipIds(*track);
    selected.primaryClipId = selected.selectedClipIds.empty() ? std::string() : selected.selectedClipIds.front();
    refresh();
}

ClipExportSelection Workspace::selectedClipsByKind() const
{
    return velmora::selectedClipsByKind(documentSession.document(), selected);
}

std::vector<TrackClipGroup> Workspace::selectedClipsByTrack() const
{
    return velmora::selectedClipsByTrack(documentSession.document(), selected);
}

// ---- clipboards ----------------------------------------------------------------

bool Workspace::hasClipboardClips() const
{
    return (heldClipClipboard != nullptr && heldClipClipboard->holdsClips())
        || (heldMultiTrackClipboard != nullptr && !heldMultiTrackClipboard->tracks.empty());
}

void Workspace::setClipClipboard(std::shared_ptr<const ClipClipboard> clipboard)
{
    // At most one of the two clipboards is held: setting either one drops the other, so a paste
    // can't meet an older copy of the other kind.
    heldClipClipboard = std::move(clipboard);
    heldMultiTrackClipboard = nullptr;
}

void Workspace::setMultiTrackClipboard(std::shared_ptr<const MultiTrackClipboard> clipboard)
{
    heldMultiTrackClipboard = std::move(clipboard);
    heldClipClipboard = nullptr;
}

// ---- the clip edit transaction ---------------------------------------------------

void Workspace::runClipEdit(const juce::String& label, ClipEdit edit, std::shared_ptr<const ClipClipboard> clipboard,
                            std::shared_ptr<std::vector<TimelineClipRef>> selection, std::function<void()> completion)
{
    if (!canEdit() || selectedTrack() == nullptr)
        return;
    runGuarded([&] {
        // Pending plug-in changes are committed before the song is copied; otherwise the copy
        // would lack them. A refusal throws, and runGuarded receives it before any job starts.
        if (!pluginEdits.commit())
            throw std::runtime_error("Apply or close the plug-in editor before editing clips.");
        // Shared pointers let the job fill the copy and the ids and the completion step read them
        // after this method has returned.
        auto copy = std::make_shared<Song>(documentSession.document());
        auto result = std::make_shared<std::vector<std::string>>();
        // Taken together with the copy, the context ties the later commit to the document state
        // the copy came from.
        auto context = std::make_shared<EditContext>(documentSession.beginEdit());
        std::string trackId = selectedTrack()->id;
        runJob(
            label,
            [this, copy, result, edit = std::move(edit)] {
                if (jobs.isCancelRequested())
                    throw std::runtime_error(clipEditCancelled);
                *result = edit(*copy);
                // Only clips whose rendered audio no longer matches their timing render again.
                if (checkTempoFollowBudget(*copy))
                    refreshTempoAudioClips(*copy, [this] { return jobs.isCancelRequested(); });
                // Cancelling can stop the rendering early and leave the copy half refreshed, so
                // the request is checked again before the copy can be used.
                if (jobs.isCancelRequested())
                    throw std::runtime_error(clipEditCancelled);
                // The size check runs on the copy, so a song that can't be saved fails here and
                // never becomes the document.
                checkProjectSerializable(*copy);
            },
            [this, copy, result, context, trackId = std::move(trackId), clipboard = std::move(clipboard),
             selection = std::move(selection), completion = std::move(completion)] {
                // A cancel can still arrive between the end of the job and this step. It is the
                // last point where nothing has been changed.
                if (jobs.isCancelRequested())
                    throw std::runtime_error(clipEditCancelled);
                // Read before the commit, which replaces the document; reportSongGrowth needs the
                // old length.
                const std::int64_t previousLength = documentSession.document().lengthTicks();
                // Whether anything changed is not asked: an unchanged song still takes the
                // clipboard, the selection and the engine update.
                documentSession.commit(std::move(*copy), *context, {});
                // Set only now, so a cancelled or failed cut leaves the earlier clipboard in
                // place.
                if (clipboard != nullptr)
                    setClipClipboard(clipboard);
                if (completion)
                    completion();
                const Song& song = documentSession.document();
                // The track is found again by id, since the edit may have moved it to another
                // index.
                for (std::size_t i = 0; i < song.tracks.size(); ++i)
                    if (song.tracks[i].id == trackId)
                        selected.selectedTrackIndex = static_cast<int>(i);
                selected.timelineClipSelection.clear();
                selected.selectedClipIds = *result;
                selected.primaryClipId = result->empty() ? std::string() : result->front();
                try {
                    updateEngine();
                } catch (const std::exception& failure) {
                    // The edit stands; only playback lags behind it.
                    error(std::runtime_error(std::string("The clip edit was applied, but playback could not refresh. ")
                                             + failure.what()));
                }
                // The optional list can span tracks and replaces the selection made above. It is
                // read only here, so the edit may fill it while the job runs.
                if (selection != nullptr && !selection->empty())
                    setTimelineClipSelection(*selection, selection->front());
                reportSongGrowth(previousLength);
            });
    });
}

} // namespace velmora::desktop
