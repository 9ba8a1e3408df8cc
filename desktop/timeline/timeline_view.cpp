/*
 * Keeps the arrangement canvas's row layout and scale in step with the document, and answers what
 * lies under a point: a track, a clip, a clip edge, a row edge or the playhead. A refresh rebuilds
 * the layout when its inputs differ from those last shown, and the point queries read that layout
 * together with one scale in pixels per tick. A press is held as gesture state along with its edit
 * context; the previews here compute from it without editing the song, and stop once the shell no
 * longer regards that context as current. The enclosing viewport is looked up at each use, so
 * without one the view position counts as zero.
 */
#include "desktop/timeline/timeline_view.h"

#include <algorithm>
#include <cmath>

#include "desktop/shell/painting/editing_cursors.h"
#include "desktop/shell/rules/fit_zoom.h"
#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// The literal is split before the "0" because a hex escape takes in every hex digit that follows
// it; joined up, the 0 would become part of the escape.
const char* const defaultHelp = "Shift/Ctrl-click adds clips across tracks; drag empty space to select. Right-click "
                                "to bounce or export. Alt- or Ctrl-drag copies. Use 1\xe2\x80\x93"
                                "0 for tools. Click the ruler to seek.";

// Run this before casting an index to size_t: -1, the answer for no track, would otherwise wrap to
// a huge index.
bool validTrack(const Song& song, int index)
{
    return index >= 0 && index < static_cast<int>(song.tracks.size());
}

} // namespace

TimelineView::TimelineView(WorkspaceShell& shell_) : shell(shell_)
{
    // Takes the focus so that the tool keys reach the workspace through it.
    setWantsKeyboardFocus(true);
    resetHelpText();
    initializeTakeControls();
}

TimelineView::~TimelineView() = default;

void TimelineView::resetHelpText()
{
    setName("Arrangement");
    // The text holds non-ASCII bytes, so it goes through fromUTF8; the plain char pointer
    // constructor of juce::String expects ASCII.
    setHelpText(juce::String::fromUTF8(defaultHelp));
    setTooltip(juce::String::fromUTF8(defaultHelp));
}

int TimelineView::viewX() const
{
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    return viewport != nullptr ? viewport->getViewPositionX() : 0;
}

int TimelineView::viewY() const
{
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    return viewport != nullptr ? viewport->getViewPositionY() : 0;
}

// The edit context, the takes and the live passes are brought up to date before the comparison
// that decides on a rebuild, because the layout is computed from them. Most of the work is skipped
// when nothing differs, but onRowsRefreshed is told either way.
void TimelineView::refreshRows(bool live)
{
    // The document moved on (an edit, undo, another project): the rows are rebuilt.
    if (!rowsContext.has_value() || !shell.isEditCurrent(*rowsContext)) {
        rowsDirty = true;
        rowsContext = shell.beginTimelineEdit();
    }
    rebuildTakeCache();
    // A live copy is read while takes are polled, and once more after the recording stopped.
    if (live || (liveTakes.active && !shell.takeRecordingRunning()))
        liveTakes = shell.liveTakeView();
    if (liveTakes.active && liveTakes.revision != liveRevisionSeen) {
        // Recorded tracks open their lanes once per revision; the user may close them again.
        liveRevisionSeen = liveTakes.revision;
        // A track named by both lists is no problem, since the set keeps one entry for it.
        for (const auto& row : liveTakes.rows)
            expandedTakeTracks.insert(row.trackId);
        for (const auto& track : liveTakes.recordedTracks)
            expandedTakeTracks.insert(track.trackId);
    }
    auto passes = recordingPassMap(liveTakes);
    const int heightSetting = shell.timelineViewSettings().rowHeight;
    const FolderTreePointer folders = shell.trackFolders();
    bool changed = false;
    // A height setting below the minimum is compared as the minimum, so it matches a layout
    // already built at that height instead of forcing a rebuild at each refresh.
    if (rowsDirty || std::max(heightSetting, minimumTimelineRowHeight) != rowLayout.rowHeight || folders != shownFolders
        || expandedTakeTracks != shownExpandedTracks || passes != shownRecordingPasses) {
        const RecordingState* state =
            retainedState != nullptr && retainedState->state.has_value() ? &*retainedState->state : nullptr;
        TimelineRowLayout next = layoutRows(song(), state, expandedTakeTracks, heightSetting, folders.get());
        next.rows = withRecordingPassRows(next.rows, expandedTakeTracks, passes);
        // Must be compared before next is moved from. A rebuild that gives an equal layout skips
        // the branch below, so it does not interrupt a pressed clip or a phrase.
        changed = !(next == rowLayout);
        rowLayout = std::move(next);
        shownFolders = folders;
        shownExpandedTracks = expandedTakeTracks;
        shownRecordingPasses = std::move(passes);
        rowsDirty = false;
        if (changed) {
            // The pressed clip remembers a track index, which may name another row in the new
            // layout, so it is let go along with the phrase before the canvas is resized.
            clearPressedClip();
            phraseDragging = false;
            phraseContext.reset();
            // The first resize still includes the old room below the rows; trimming then measures
            // against the new row height and resizes again only if less room is needed.
            setSize(std::max(getWidth(), 1), contentHeight());
            trimRoomBelowView();
        }
    }
    updateTakeControls();
    if (live && (liveTakes.active || changed))
        repaint();
    if (onRowsRefreshed)
        onRowsRefreshed(changed, live);
}

void TimelineView::layoutInViewport(int viewportWidth)
{
    const auto settings = shell.timelineViewSettings();
    const double bars = std::max(settings.barsPerView, 1);
    // With a 972-pixel viewport, zoom factor 1 and 8 bars, this gives 960 / (8 * 3840) = 0.03125
    // pixels per tick. A viewport of 13 pixels or less counts as one usable pixel, which keeps the
    // result from reaching zero or below. The scale has to be set before the size, which is fitted
    // from it.
    setPixelsPerTick(settings.zoomFactor * std::max(viewportWidth - 12, 1) / (bars * 3840.0));
    setSize(fitZoom(song(), scale, viewportWidth - 16), contentHeight());
}

void TimelineView::keepRoomForView(int viewY)
{
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    // With rows 500 pixels high, a 400-pixel viewport and viewY 300, 200 pixels are needed: the
    // content becomes 700 high and can still be scrolled to 300.
    const int needed = viewport != nullptr ? viewY + viewport->getViewHeight() - rowLayout.height() : 0;
    if (needed <= roomBelow)
        return;
    roomBelow = needed;
    setSize(std::max(getWidth(), 1), contentHeight());
}

void TimelineView::trimRoomBelowView()
{
    if (roomBelow == 0)
        return;
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    const int inView = viewport != nullptr ? viewport->getViewPositionY() + viewport->getViewHeight() : 0;
    // The upper bound makes this only ever shrink the room. With 500 pixels of rows, a 400-pixel
    // viewport scrolled to 150 and 200 pixels of room, 50 are kept. Without a viewport the room
    // drops to zero.
    const int room = std::clamp(inView - rowLayout.height(), 0, roomBelow);
    if (room == roomBelow)
        return;
    roomBelow = room;
    setSize(std::max(getWidth(), 1), contentHeight());
}

void TimelineView::parentSizeChanged()
{
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        layoutInViewport(viewport->getWidth());
}

void TimelineView::setPixelsPerTick(double pixelsPerTick)
{
    // The point queries and previews divide by scale, so zero, negative and non-finite values are
    // ignored and the previous scale stays.
    if (std::isfinite(pixelsPerTick) && pixelsPerTick > 0.0)
        scale = pixelsPerTick;
}

int TimelineView::trackAtY(int y, bool tracksOnly) const
{
    // The ruler band moves with the scroll position and covers the rows beneath it. Scrolled to
    // 200, a y of 210 is on the ruler even though a row lies there in canvas pixels.
    if (y < rulerTop() + rulerHeight)
        return -1;
    return rowLayout.trackAtY(y, tracksOnly);
}

// Returns the row whose lower edge is near, as an index into all rows rather than a track index.
// With 48-pixel rows, 45 pixels below the ruler band's height gives remainder 45 and row 0; 49
// pixels gives row 1 with remainder 1, which is again the lower edge of row 0.
int TimelineView::rowResizeEdgeAt(float x, float y) const
{
    if (y < static_cast<float>(rulerTop() + rulerHeight))
        return -1;
    const int h = shell.timelineViewSettings().rowHeight;
    if (h <= 0 || automationOverlayBounds().contains(x, y))
        return -1;
    const int d = static_cast<int>(y) - rulerHeight;
    const int i = d / h;
    const int r = d % h;
    const int rows = rowCount();
    if (r >= h - 4 && i < rows)
        return i;
    // The first pixels of a row belong to the edge of the row above it. Testing i - 1 also lets
    // the edge of the last row be caught from just below it.
    if (r <= 1 && i > 0 && i - 1 < rows)
        return i - 1;
    return -1;
}

std::optional<ClipEdgeHit> TimelineView::clipEdgeAt(float x, float y) const
{
    const TimelineTool active = tool();
    if (!shell.canEdit()
        || (active != TimelineTool::select && active != TimelineTool::trim && active != TimelineTool::move))
        return std::nullopt;
    const int iy = static_cast<int>(y);
    // The second test matters when the view position is negative: it keeps the difference below
    // from going negative before it is cast to an unsigned row.
    if (iy < viewY() + rulerHeight || iy < rulerHeight)
        return std::nullopt;
    const auto row = static_cast<std::size_t>((iy - rulerHeight) / rowLayout.rowHeight);
    if (row >= rowLayout.rows.size() || !rowLayout.rows[row].isTrack())
        return std::nullopt;
    const Song& s = song();
    const int trackIndex = rowLayout.rows[row].trackIndex;
    if (!validTrack(s, trackIndex) || automationOverlayBounds().contains(x, y))
        return std::nullopt;
    const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
    if (track.locked || !std::isfinite(x))
        return std::nullopt;
    const int top = rowLayout.topOfTrack(trackIndex);
    // For a clip from 100 to 200, x = 95 is an edge, 150 is the body and 90 is neither. A locked
    // clip has no edges, but its body still counts, so 103 gives 0 and 95 gives -1.
    const auto edgeOf = [&](double start, double end, bool locked) -> int {
        // 1: an edge, 0: inside the body, -1: neither.
        if (start < end && x >= start - 6.0 && x <= end + 6.0 && std::min(std::abs(x - end), std::abs(x - start)) <= 6.0
            && !locked)
            return 1;
        return x >= start && x <= end ? 0 : -1;
    };
    // Clips are searched from last to first and audio before MIDI, so where clips overlap the
    // first one met decides. A hit on its body ends the search, and an edge of a clip further down
    // the search is not offered.
    for (auto it = track.audioClips.rbegin(); it != track.audioClips.rend(); ++it) {
        const AudioClip& clip = *it;
        if (active == TimelineTool::select) {
            const auto handles = audioClipFadeHandles(s, clip, scale, top + 2.0, rowLayout.rowHeight - 5.0);
            // With the select tool a fade handle takes precedence over the trim edge it may
            // overlap.
            if (handles.hitTest(x, y).hit)
                return std::nullopt;
        }
        const std::int64_t endTick = audioClipEndTick(s, clip);
        const double start = static_cast<double>(clip.startTick) * scale;
        const double end = static_cast<double>(endTick) * scale;
        const int kind = edgeOf(start, end, clip.locked);
        // Both ends of a narrow clip can be within reach; the nearer one is chosen, and a tie goes
        // to the start.
        if (kind == 1)
            return ClipEdgeHit{clip.id, clip.startTick, endTick - clip.startTick,
                               std::abs(x - end) >= std::abs(x - start), true};
        if (kind == 0)
            return std::nullopt;
    }
    for (auto it = track.midiClips.rbegin(); it != track.midiClips.rend(); ++it) {
        const MidiClip& clip = *it;
        const double start = static_cast<double>(clip.startTick) * scale;
        const double end = static_cast<double>(clip.startTick + clip.lengthTicks) * scale;
        const int kind = edgeOf(start, end, clip.locked);
        if (kind == 1)
            return ClipEdgeHit{clip.id, clip.startTick, clip.lengthTicks, std::abs(x - end) >= std::abs(x - start),
                               false};
        if (kind == 0)
            return std::nullopt;
    }
    return std::nullopt;
}

// Clip ranges include their start and exclude their end, so at the seam between two adjoining
// clips the later one is found. Locked clips are reported as blocked rather than skipped, which
// lets cursorAt tell them apart.
std::optional<ClipUnderPoint> TimelineView::clipKindAt(float x, float y) const
{
    if (y < static_cast<float>(rulerTop() + rulerHeight))
        return std::nullopt;
    const int trackIndex = rowLayout.trackAtY(static_cast<int>(y), true);
    const Song& s = song();
    if (!validTrack(s, trackIndex) || automationOverlayBounds().contains(x, y))
        return std::nullopt;
    const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
    const double tick = x / scale;
    for (auto it = track.audioClips.rbegin(); it != track.audioClips.rend(); ++it)
        if (static_cast<double>(it->startTick) <= tick && tick < static_cast<double>(audioClipEndTick(s, *it)))
            return ClipUnderPoint{true, it->locked || track.locked};
    for (auto it = track.midiClips.rbegin(); it != track.midiClips.rend(); ++it)
        if (static_cast<double>(it->startTick) <= tick && tick < static_cast<double>(it->startTick + it->lengthTicks))
            return ClipUnderPoint{false, it->locked || track.locked};
    return std::nullopt;
}

double TimelineView::playheadTick() const
{
    return static_cast<double>(song().tickAtSeconds(shell.playheadPositionSeconds()));
}

int TimelineView::playheadX() const
{
    return static_cast<int>(playheadTick() * scale);
}

bool TimelineView::grabsPlayhead(juce::Point<int> point) const
{
    if (!shell.canEdit() || point.y < 0)
        return false;
    if (point.y < rulerHeight + rulerTop())
        return true;
    const auto fx = static_cast<float>(point.x);
    const auto fy = static_cast<float>(point.y);
    // Away from the ruler the line can be caught within 5 pixels, but a clip or the automation
    // lane under the pointer wins, so they stay reachable beside the playhead.
    return std::abs(point.x - playheadX()) <= 5 && !clipKindAt(fx, fy).has_value()
        && !automationOverlayBounds().contains(fx, fy);
}

bool TimelineView::gestureLive() const
{
    return !gesture.clipId.empty() && gesture.context.has_value() && shell.isEditCurrent(*gesture.context);
}

bool TimelineView::zoomUnchanged() const
{
    // The press position is in canvas pixels, which stand for other ticks and rows once the zoom
    // or row height differs from the values held in the gesture.
    const auto settings = shell.timelineViewSettings();
    return gesture.zoomScale == scale && gesture.zoomFactor == settings.zoomFactor
        && gesture.barsPerView == settings.barsPerView && gesture.rowHeight == settings.rowHeight;
}

int TimelineView::dragTargetTrack(float pointerY) const
{
    const int candidate = trackAtY(static_cast<int>(pointerY), true);
    return gesture.audio ? pickAudioClipTrack(song(), gesture.pressedTrack, candidate)
                         : pickMidiClipTrack(song(), gesture.pressedTrack, candidate);
}

std::optional<GestureLanding> TimelineView::gestureOverlay() const
{
    if (!gestureLive() || gesture.zoomScale != scale)
        return std::nullopt;
    if (gesture.mode != TimelineTool::select && gesture.mode != TimelineTool::move)
        return std::nullopt;
    if (!validTrack(song(), gesture.pressedTrack))
        return std::nullopt;
    const double dx = gesture.drag.lastX - gesture.press.x;
    const double dy = gesture.drag.lastY - gesture.press.y;
    if (!dragPassedThreshold(gesture.audio, gesture.mode, dx, dy))
        return std::nullopt;
    // The pointer's travel is added to the clip's own start, so the place where it was grabbed
    // does not matter. At 1/24 pixel per tick, a clip at 3840 dragged 50 pixels comes to 5040
    // before rounding to the grid.
    const std::int64_t tick = roundTickToGrid(static_cast<double>(gesture.clipStart) + dx / scale, snap());
    // A group keeps the pressed track here, whatever row the pointer is over; only a single clip
    // looks for a new one.
    const int track = gesture.group.empty() ? dragTargetTrack(gesture.drag.lastY) : gesture.pressedTrack;
    return GestureLanding{tick, track};
}

AudioClip TimelineView::audioClipWithFadePreview(const AudioClip& clip) const
{
    AudioClip copy = clip;
    if (gesture.mode == TimelineTool::fade && gesture.clipId == clip.id && gestureLive()
        && gesture.audioAtPress.has_value()) {
        const double atPress = gesture.press.x / scale;
        const double now = (gesture.press.x + gesture.drag.x) / scale;
        // Measured from the clip as it was at the press, so repeated calls during a drag do not
        // add up. The side flag selects the fade-in when true and the fade-out otherwise.
        const double length = fadeLengthAfterDrag(song(), *gesture.audioAtPress, gesture.side, atPress, now);
        (gesture.side ? copy.fadeIn : copy.fadeOut) = length;
    }
    return copy;
}

juce::MouseCursor TimelineView::cursorAt(std::optional<ClipUnderPoint> under) const
{
    if (!shell.canEdit() || !under.has_value() || under->blocked)
        return juce::MouseCursor::NormalCursor;
    switch (tool()) {
    case TimelineTool::select:
    case TimelineTool::move:
        return juce::MouseCursor::DraggingHandCursor;
    case TimelineTool::trim:
        return juce::MouseCursor::LeftRightResizeCursor;
    case TimelineTool::fade:
        return under->audio ? cachedEditingCursor(EditingCursor::Fade)
                            : juce::MouseCursor(juce::MouseCursor::NormalCursor);
    case TimelineTool::split:
        return cachedEditingCursor(EditingCursor::Split);
    case TimelineTool::erase:
        return cachedEditingCursor(EditingCursor::Erase);
    case TimelineTool::clipGain:
        return under->audio ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor;
    default:
        return under->audio ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor;
    }
}

void TimelineView::clearPressedClip()
{
    // An empty id is what marks that no clip gesture is held. The other fields keep their old
    // values and must not be read without checking it.
    gesture.clipId.clear();
    gesture.context.reset();
}

void TimelineView::cancelGestures()
{
    clearPressedClip();
    endAutomationDrag();
    marquee.active = false;
    marquee.context.reset();
    marquee.base.clear();
    repaint();
}

bool TimelineView::keyPressed(const juce::KeyPress& key)
{
    if (takeKey(key))
        return true;
    if (key == juce::KeyPress::escapeKey)
        cancelGestures();
    // Home and End move the playhead; the viewport around the lanes would take them to
    // scroll first, so they skip it and go straight to the components above it.
    if (key.isKeyCode(juce::KeyPress::homeKey) || key.isKeyCode(juce::KeyPress::endKey)) {
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>()) {
            // Starts above the viewport and asks each ancestor in turn until one takes the key; if
            // none does, the key falls through to the normal route.
            for (auto* above = viewport->getParentComponent(); above != nullptr; above = above->getParentComponent())
                if (above->keyPressed(key))
                    return true;
        }
    }
    // Every key, Escape included, then goes on to the workspace's keys.
    return false;
}

void TimelineView::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (!event.mods.isCtrlDown()) {
        juce::Component::mouseWheelMove(event, wheel);
        return;
    }
    const double oldScale = scale;
    const double factor = shell.timelineViewSettings().zoomFactor;
    // The scale is read again after this call, and the scroll position is left alone if it did not
    // change.
    shell.setTimelineZoomFactor(wheel.deltaY > 0.0f ? factor * 1.2 : factor / 1.2);
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr || scale == oldScale)
        return;
    // The tick under the pointer stays under it.
    const int pointerX = event.getPosition().x;
    // With the pointer at 1000 in a view scrolled to 800, it sits 200 pixels from the left.
    // Zooming by 1.2 moves its tick to 1200, so the view goes to 1200 + 800 - 1000 = 1000 and the
    // distance is still 200.
    const int newViewX = static_cast<int>(pointerX * scale / oldScale) + viewport->getViewPositionX() - pointerX;
    viewport->setViewPosition(std::max(newViewX, 0), viewport->getViewPositionY());
}

} // namespace velmora::desktop
