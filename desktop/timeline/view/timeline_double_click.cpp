// A double-click on the canvas: a row edge resets the shared row height, a clip
// opens in its editor, and empty space of a MIDI lane gets a new empty clip.

#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/timeline/timeline_view.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"

namespace velmora::desktop {

void TimelineView::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!shell.canEdit())
        return;
    const float x = event.position.x;
    const float y = event.position.y;
    // Tested before the tool, so resetting the height also works with split or erase. The height
    // drag is ended before the reset.
    if (rowResizeEdgeAt(x, y) >= 0) {
        rowResize = false;
        shell.endTrackHeightDrag();
        shell.resetTrackHeight();
        return;
    }
    if (event.mods.isPopupMenu() || tool() == TimelineTool::split || tool() == TimelineTool::erase)
        return;
    // The overlay hides the row beneath it, so clips there must not open.
    if (automationOverlayBounds().contains(x, y))
        return;
    const int trackIndex = trackAtY(static_cast<int>(y), true);
    const Song& current = song();
    if (trackIndex < 0 || trackIndex >= static_cast<int>(current.tracks.size()))
        return;
    const Track& track = current.tracks[static_cast<std::size_t>(trackIndex)];
    const auto tick = static_cast<std::int64_t>(static_cast<double>(event.getPosition().x) / scale);
    // Walking backwards lets the later clip in the list win where two overlap. The end is
    // exclusive: with clips at 0 to 480 and 480 to 960, tick 480 opens the second. Audio clips are
    // tried before MIDI clips.
    for (auto clip = track.audioClips.rbegin(); clip != track.audioClips.rend(); ++clip)
        if (clip->startTick <= tick && tick < audioClipEndTick(current, *clip)) {
            shell.openClipInEditor(trackIndex, clip->id);
            return;
        }
    for (auto clip = track.midiClips.rbegin(); clip != track.midiClips.rend(); ++clip)
        if (clip->startTick <= tick && tick < clip->startTick + clip->lengthTicks) {
            shell.openClipInEditor(trackIndex, clip->id);
            return;
        }
    if (track.kind != 0 || !emptyLaneRangeAt(current, track, tick).has_value())
        return;
    // Copied because adding the clip edits the song, after which the track reference may no longer
    // hold.
    const std::string trackId = track.id;
    if (!shell.addEmptyMidiClip(trackId, tick, 0))
        return;
    // The selection is read again after the edit and supplies the clip to open. If it is no longer
    // on the same track, the clip stays but no editor opens.
    const int selectedIndex = shell.selection().selectedTrackIndex;
    const Song& after = song();
    if (selectedIndex >= 0 && selectedIndex < static_cast<int>(after.tracks.size())
        && after.tracks[static_cast<std::size_t>(selectedIndex)].id == trackId)
        shell.openClipInEditor(selectedIndex, shell.selection().primaryClipId);
}

} // namespace velmora::desktop
