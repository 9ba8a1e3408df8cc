// The one way a self-check holds a clip gesture without a real press.

#include "desktop/timeline/timeline_view.h"

#include "model/song.h"

namespace velmora::desktop {

void TimelineView::primeClipGestureForCheck(int trackIndex, const std::string& clipId, const EditContext& context)
{
    gesture = Gesture{};
    gesture.pressedTrack = trackIndex;
    gesture.clipId = clipId;
    gesture.context = context;
    gesture.toolAtPress = tool();
    gesture.mode = tool();
    gesture.zoomScale = scale;
    const auto settings = shell.timelineViewSettings();
    gesture.zoomFactor = settings.zoomFactor;
    gesture.barsPerView = settings.barsPerView;
    gesture.rowHeight = settings.rowHeight;
    const Song& s = song();
    if (trackIndex >= 0 && trackIndex < static_cast<int>(s.tracks.size()))
        for (const MidiClip& clip : s.tracks[static_cast<std::size_t>(trackIndex)].midiClips)
            if (clip.id == clipId) {
                gesture.clipStart = clip.startTick;
                gesture.clipLength = clip.lengthTicks;
            }
    // No horizontal offset: the press lies at the clip's start.
    gesture.press = {static_cast<float>(gesture.clipStart * scale), 0.0f};
}

} // namespace velmora::desktop
