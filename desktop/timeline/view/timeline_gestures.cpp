// Hover help and the pointer gestures of the canvas: every press starts at most one
// gesture, and a release commits at most one song edit.

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/shell/painting/editing_cursors.h"
#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/timeline/timeline_view.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// Turns mouse movement, presses, drags and releases on the timeline into tooltips, cursors and
// song edits. The press decides what is being dragged and records it in shared state:
// playheadDrag, rowResize, marquee or gesture. Drag and release then test that state in the same
// order and carry on with whichever is set. A clip gesture also stores the zoom, tool and edit
// context found at the press, so the release can refuse to commit when they no longer match. Clip
// edits work on values copied out of gesture, because the pressed clip is cleared before the edit
// runs.
const char* const middleDot = "\xc2\xb7";

juce::String dot()
{
    return juce::String::fromUTF8(middleDot);
}

bool validTrack(const Song& song, int index)
{
    // Track lookups return a negative index when there is no track, so the sign is tested before
    // the index is compared with the size.
    return index >= 0 && index < static_cast<int>(song.tracks.size());
}

bool isAudioTool(TimelineTool tool)
{
    // These tools need recorded audio to work on; mouseDown turns them away when the press lands
    // on MIDI or on empty space.
    return tool == TimelineTool::fade || tool == TimelineTool::slipSource || tool == TimelineTool::clipGain
        || tool == TimelineTool::loopRepeat || tool == TimelineTool::timeStretch;
}

juce::String milliseconds(double seconds)
{
    // Fade lengths are held in seconds, so 0.0125 is shown as 12.500.
    return juce::String(seconds * 1000.0, 3);
}

} // namespace

// Converts the pointer's x to a tick; scale is pixels per tick, so x = 120 at scale 0.5 gives tick
// 240. Positions left of the canvas clamp to 0, and Shift rounds to the current grid. Playhead
// seeking uses this, while clip hits work from the unsnapped pointer.
double TimelineView::pointerTick(const juce::MouseEvent& event) const
{
    const double tick = std::max(event.position.x / scale, 0.0);
    if (!event.mods.isShiftDown())
        return tick;
    return static_cast<double>(roundTickToGrid(tick, snap()));
}

// Picks one tooltip and cursor by testing targets in priority order and returning at the first
// match. Help text and cursor are reset before the tests, so nothing from the previous position
// survives when no target matches. Each path ends in a repaint because the split line, edge bar
// and fade handles are drawn from hover.
void TimelineView::mouseMove(const juce::MouseEvent& event)
{
    const Song& s = song();
    hover = event.getPosition();
    resetHelpText();
    setMouseCursor(juce::MouseCursor::NormalCursor);
    const auto x = static_cast<float>(hover.x);
    const auto y = static_cast<float>(hover.y);
    const bool editable = shell.canEdit();
    const bool onEdge = rowResizeEdgeAt(x, y) >= 0;
    const auto finish = [this] { repaint(); };

    // A row edge wins over the playhead where both are in reach, matching the order in which
    // mouseDown tests them.
    if (editable && !onEdge && grabsPlayhead(hover)) {
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
        setTooltip("Click or drag to move the playhead. Hold Shift to snap to the grid.");
        return finish();
    }
    if (editable && onEdge) {
        setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
        setTooltip("Drag to change track height. Double-click to reset.");
        return finish();
    }
    // The automation overlay covers clips, so it is tested before clip edges and fades; otherwise
    // help for a hidden clip would show through.
    if (automationOverlayBounds().contains(x, y)) {
        setTooltip("Track automation. Drag points to edit; right-click a point to remove it. Click the heading for "
                   "lane controls. A returns to clips.");
        return finish();
    }
    if (const auto edge = clipEdgeAt(x, y)) {
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
        juce::String text = edge->nearStart ? "Resize clip start. " : "Resize clip end. ";
        text += edge->audio ? "Drag to shorten or reveal more recorded audio. Alt-drag stretches audio. The embedded "
                              "source limits extension."
                            : "Drag to shorten or lengthen this MIDI clip. The source notes stay intact.";
        setTooltip(text + " Esc cancels.");
        return finish();
    }
    const double tick = hover.x / scale;
    // There is no return here: the later fade and cursor tests still run and may replace this
    // text.
    if (tick >= static_cast<double>(s.lengthTicks()))
        setTooltip("Empty bars after the song. Drop, paint or double-click to add a clip here; the song grows to fit.");

    // Fade handles, and with the Fade tool either half of an audio clip.
    const TimelineTool active = tool();
    const int trackIndex = trackAtY(hover.y, true);
    if ((active == TimelineTool::select || active == TimelineTool::fade) && validTrack(s, trackIndex)) {
        const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
        const int top = rowLayout.topOfTrack(trackIndex);
        for (const auto& clip : track.audioClips) {
            // The offset of 2 and the height less 5 are the same body rectangle that paintClip
            // draws. Change them together, or the handles will be hit somewhere other than where
            // they are seen.
            const auto handles = audioClipFadeHandles(s, clip, scale, top + 2.0, rowLayout.rowHeight - 5.0);
            const auto hit = handles.hitTest(x, y);
            std::optional<bool> fadeIn;
            if (hit.hit) {
                // With the Fade tool the whole clip is a target, split at its middle. For a clip
                // from tick 0 to 960, tick 479 means fade in and tick 480 means fade out. The end
                // tick itself is outside the clip.
                fadeIn = hit.fadeIn;
            } else if (active == TimelineTool::fade) {
                const auto end = static_cast<double>(audioClipEndTick(s, clip));
                const auto start = static_cast<double>(clip.startTick);
                if (start <= tick && tick < end)
                    fadeIn = tick < (start + end) / 2.0;
            }
            if (!fadeIn.has_value())
                continue;
            // The tooltip is also given for locked clips and read-only songs, but the fade cursor
            // appears only where a drag could change something.
            if (editable && !clip.locked)
                setMouseCursor(cachedEditingCursor(EditingCursor::Fade));
            const double length = *fadeIn ? clip.fadeIn : clip.fadeOut;
            const int curve = *fadeIn ? clip.fadeInCurve : clip.fadeOutCurve;
            setTooltip(juce::String(*fadeIn ? "Fade in: " : "Fade out: ") + milliseconds(length) + " ms " + dot() + " "
                       + juce::String(fadeCurveName(curve))
                       + (*fadeIn ? ". Drag right to lengthen." : ". Drag left to lengthen.")
                       + " Hold Alt for fine adjustment.");
            return finish();
        }
    }
    if (const auto under = clipKindAt(x, y))
        setMouseCursor(cursorAt(under));
    finish();
}

// The position (-1, -1) marks the pointer as absent; the painting code tests hover.x >= 0 before
// drawing hover feedback.
void TimelineView::mouseExit(const juce::MouseEvent&)
{
    hover = {-1, -1};
    resetHelpText();
    setMouseCursor(juce::MouseCursor::NormalCursor);
    repaint();
}

// Works out what was pressed, in fixed priority: take rows, row edges, playhead, automation lane,
// then clips and empty space. Left presses on a clip fill gesture for the later drag and release;
// split, erase and pattern painting finish here at the press.
void TimelineView::mouseDown(const juce::MouseEvent& event)
{
    // Drops whatever an earlier press left behind, in case its release never arrived. The clip
    // search below relies on this, since it reads an empty clipId as nothing under the pointer.
    playheadDrag = false;
    rowResize = false;
    clearPressedClip();
    marquee = {};
    gesture.audioAtPress.reset();
    gesture.audio = false;

    // The row layout belongs to one edit context. If that is out of date, the pointer's y could
    // resolve to the wrong track, so this press just refreshes the rows and does nothing else.
    if (!rowsContext.has_value() || !shell.isEditCurrent(*rowsContext)) {
        refreshRows(false);
        return;
    }
    // Take rows are offered the press before the edit check, so they also receive it while the
    // song cannot be edited.
    if (pressTakeRow(event) || !shell.canEdit())
        return;
    // A press outside the take rows ends any take or phrase selection. Both are cleared before the
    // callback, so a listener already sees the empty state.
    if (!selectedTake.empty() || phraseContext.has_value()) {
        selectedTake.clear();
        phraseContext.reset();
        if (onTakeSelectionChanged)
            onTakeSelectionChanged();
        updateTakeControls();
        repaint();
    }
    shell.focusClipEditing();
    grabKeyboardFocus();

    const bool right = event.mods.isPopupMenu();
    const auto x = event.position.x;
    const auto y = event.position.y;
    if (!right) {
        if (const int edgeRow = rowResizeEdgeAt(x, y); edgeRow >= 0) {
            rowResize = true;
            shell.beginRowResize(edgeRow, event.getScreenY());
            return;
        }
        if (grabsPlayhead(event.getPosition())) {
            playheadDrag = true;
            // The press passes true and the drag moves that follow pass false, which lets the
            // shell tell the first seek from the rest.
            shell.seekPlayhead(pointerTick(event), true);
            return;
        }
    }
    // The lane sees right presses as well, which is why this stands outside the left-button block
    // above.
    if (pressAutomationLane(event))
        return;

    const Song& s = song();
    const int trackIndex = trackAtY(static_cast<int>(y), true);
    if (!validTrack(s, trackIndex))
        return;
    const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
    gesture.pressedTrack = trackIndex;
    const std::string patternId = shell.currentPatternId();

    // Floored to a whole tick and compared with half-open clip ranges, so two clips that meet at
    // tick 960 never both match: tick 960 belongs to the later one.
    const double tick = std::floor(static_cast<double>(event.getPosition().x) / scale);
    // The loop does not stop at the first match. Where clips overlap, the last in the list wins,
    // which is also the one painted on top.
    for (const auto& clip : track.midiClips)
        if (static_cast<double>(clip.startTick) <= tick
            && tick < static_cast<double>(clip.startTick + clip.lengthTicks)) {
            gesture.clipId = clip.id;
            gesture.clipStart = clip.startTick;
            gesture.clipLength = clip.lengthTicks;
            gesture.audio = false;
        }
    std::string audioHit;
    for (const auto& clip : track.audioClips) {
        const std::int64_t end = audioClipEndTick(s, clip);
        if (static_cast<double>(clip.startTick) <= tick && tick < static_cast<double>(end)) {
            audioHit = clip.id;
            gesture.clipStart = clip.startTick;
            gesture.clipLength = end - clip.startTick;
        }
    }
    // Audio overrides a MIDI hit at the same tick, in line with the lane painter, which draws
    // audio clips after MIDI clips.
    if (!audioHit.empty()) {
        gesture.clipId = audioHit;
        gesture.audio = true;
    }
    std::optional<ClipEdgeHit> edge;
    if (!right)
        edge = clipEdgeAt(x, y);
    // An edge hit replaces the body hit, so the clip whose edge was grabbed is the one edited even
    // if the pointer's tick falls in its neighbour.
    if (edge) {
        gesture.clipId = edge->clipId;
        gesture.clipStart = edge->start;
        gesture.clipLength = edge->length;
        gesture.audio = edge->audio;
    }

    const TimelineTool active = tool();
    // Refused at the press, with the pressed clip cleared, so that drag and release find nothing
    // to work on.
    if (!right && isAudioTool(active) && (gesture.clipId.empty() || !gesture.audio)) {
        clearPressedClip();
        shell.showStatus("This tool requires an audio clip. Choose Select or Move for MIDI.");
        return;
    }

    if (shell.isPatternPainting() && gesture.clipId.empty() && track.kind == 0 && !patternId.empty() && !right) {
        // The length is read before the edit, because painting a pattern past the end can grow the
        // song and reportSongGrowth needs the old value to compare with.
        const std::int64_t before = s.lengthTicks();
        const int pointerX = event.getPosition().x;
        const double pixels = scale;
        const std::int64_t step = snap();
        std::string placed;
        // Painting is a complete edit made at the press. The clip id comes back through placed and
        // stays empty when nothing was added, in which case the selection is left alone.
        shell.edit([&](Song& song) { placed = paintPatternEdit(song, trackIndex, patternId, pointerX, pixels, step); });
        if (!placed.empty())
            shell.selectTimelineClip(trackIndex, placed, false);
        shell.reportSongGrowth(before);
        return;
    }

    const auto selection = shell.selectedTimelineClipRefs();
    const TimelineClipRef pressedRef{track.id, gesture.clipId};
    const bool pressedSelected = std::find(selection.begin(), selection.end(), pressedRef) != selection.end();

    if (right) {
        std::optional<EmptyLaneClick> lane;
        // The tick under the pointer, as for the clips: Shift snaps only the playhead.
        if (gesture.clipId.empty() && track.kind == 0)
            lane = EmptyLaneClick{track.id, static_cast<std::int64_t>(tick)};
        // A right press on an unselected clip selects it alone so the menu applies to it. On a
        // clip already selected, the group is kept so the menu can act on the whole of it.
        if (!gesture.clipId.empty() && !pressedSelected)
            shell.selectTimelineClip(trackIndex, gesture.clipId, false);
        else if (selection.empty())
            shell.selectTrackAt(trackIndex);
        clearPressedClip();
        shell.showClipMenu(lane);
        return;
    }

    const bool moveTool = active == TimelineTool::select || active == TimelineTool::move;
    const bool addModifier = event.mods.isShiftDown() || event.mods.isCtrlDown();
    // A clip under the pointer, or a tool other than Select and Move, starts a clip gesture. What
    // is left, empty space with Select or Move, falls through to the marquee.
    if (!gesture.clipId.empty() || !moveTool) {
        // selectionMode holds a selection change that must wait for the release. 0: already
        // settled at the press. 1: a modifier press on a selected clip. 2: a plain press on one of
        // several selected clips. Modes 1 and 2 wait because the press may yet become a drag of
        // the whole group, and changing the selection now would break the group up.
        if (!moveTool || !pressedSelected) {
            gesture.selectionMode = 0;
            shell.selectTimelineClip(trackIndex, gesture.clipId, addModifier);
        } else if (addModifier) {
            gesture.selectionMode = 1;
        } else if (selection.size() <= 1) {
            gesture.selectionMode = 0;
            shell.selectTimelineClip(trackIndex, gesture.clipId, false);
        } else {
            gesture.selectionMode = 2;
        }
        // Taken at the press so later steps can tell whether zoom, row height, tool or document
        // changed during the drag, which would make the pixel distances meaningless.
        const auto settings = shell.timelineViewSettings();
        gesture.press = event.position;
        gesture.context = shell.beginTimelineEdit();
        gesture.toolAtPress = active;
        gesture.mode = active;
        gesture.copy = event.mods.isCtrlDown() || event.mods.isAltDown();
        gesture.zoomScale = scale;
        gesture.zoomFactor = settings.zoomFactor;
        gesture.barsPerView = settings.barsPerView;
        gesture.rowHeight = settings.rowHeight;
        // True when the press is in the first half of the clip. With start 960, length 480 and
        // scale 0.5 the middle lies at 480 + 120 = 600 pixels, so x = 599 gives true.
        gesture.side =
            event.getPosition().x < static_cast<double>(gesture.clipStart) * scale + gesture.clipLength / 2.0 * scale;
        // On an edge, Alt means stretching for audio, so copy is switched off; otherwise the same
        // key would also ask for a duplicate.
        if (edge) {
            gesture.side = edge->nearStart;
            gesture.mode = edge->audio && event.mods.isAltDown() ? TimelineTool::timeStretch : TimelineTool::trim;
            gesture.copy = false;
        }
        gesture.drag = DragAccumulator{0.0, 0.0, event.position.x, event.position.y};
        gesture.group.clear();
        if (gesture.audio) {
            // Keeps the clip as it was at the press. Fade previews are computed from this copy,
            // not from a result that was already changed.
            for (const auto& clip : track.audioClips)
                if (clip.id == gesture.clipId)
                    gesture.audioAtPress = clip;
            if (gesture.audioAtPress && (active == TimelineTool::select || active == TimelineTool::fade)) {
                const auto handles = audioClipFadeHandles(s, *gesture.audioAtPress, scale, trackTop(trackIndex) + 2.0,
                                                          rowLayout.rowHeight - 5.0);
                const auto hit = handles.hitTest(x, y);
                // A press on a fade handle becomes a fade even with the Select tool, and side then
                // names the fade instead of the half of the clip.
                if (hit.hit) {
                    gesture.mode = TimelineTool::fade;
                    gesture.side = hit.fadeIn;
                }
            }
        }
        if (!edge && (gesture.mode == TimelineTool::select || gesture.mode == TimelineTool::move)) {
            // The selection is read again because the press may just have changed it. A group
            // needs two or more clips including the pressed one; an empty group means a
            // single-clip move from here on.
            const auto current = shell.selectedTimelineClipRefs();
            if (current.size() >= 2 && std::find(current.begin(), current.end(), pressedRef) != current.end())
                gesture.group = groupMoveItems(s, current);
        }
        if (!gesture.clipId.empty() && (active == TimelineTool::split || active == TimelineTool::erase)) {
            if (addModifier || !shell.requireSingleTrackSelection()) {
                clearPressedClip();
                return;
            }
            const int pointerX = event.getPosition().x;
            // Split and erase act at once. The values are copied first because clearing the
            // pressed clip wipes them, and clearing before the edit makes the coming release a
            // no-op.
            const std::string clipId = gesture.clipId;
            const bool audio = gesture.audio;
            const double pixels = scale;
            const std::int64_t step = snap();
            clearPressedClip();
            shell.edit([=](Song& song) {
                eraseOrSplitClipEdit(song, active, pointerX, trackIndex, clipId, audio, pixels, step);
            });
        }
        return;
    }

    // Empty space with Select or Move: the marquee.
    marquee.active = true;
    // The marquee stores its own context, zoom, row height and tool, since a box in pixels means
    // nothing once any of them changes. With Shift or Ctrl the present selection becomes the base
    // that the box adds to.
    marquee.start = marquee.current = event.position;
    marquee.context = shell.beginTimelineEdit();
    marquee.scale = scale;
    marquee.rowHeight = shell.timelineViewSettings().rowHeight;
    marquee.tool = active;
    if (addModifier)
        marquee.base = selection;
    repaint();
}

// Describes in the status line where the dragged clip or group would land. It shares
// gestureOverlay and groupMoveDelta with the painter, so the text and the ghost clips agree.
// Without a landing place the status is left as it is.
void TimelineView::updateMoveStatus()
{
    const auto landing = gestureOverlay();
    if (!landing)
        return;
    const Song& s = song();
    juce::String text;
    std::int64_t end = 0;
    if (gesture.group.empty()) {
        // barAtTick counts from 0 and users count from 1, so a clip landing in bar index 4 is
        // reported as bar 5.
        text = juce::String(gesture.copy ? "Copy clip to bar " : "Move clip to bar ")
            + juce::String(s.barAtTick(landing->tick) + 1) + " on "
            + juce::String(s.tracks[static_cast<std::size_t>(landing->track)].name);
        end = landing->tick + gesture.clipLength;
    } else {
        const std::int64_t delta = groupMoveDelta(gesture.group, gesture.clipStart, landing->tick);
        text = juce::String(gesture.copy ? "Copy " : "Move ") + juce::String(static_cast<int>(gesture.group.size()))
            + " clips to bar " + juce::String(s.barAtTick(gesture.clipStart + delta) + 1);
        // Growth depends on the clip that reaches furthest right, which need not be the one being
        // held.
        for (const auto& item : gesture.group)
            end = std::max(end, item.start + delta + item.length);
    }
    if (end > s.lengthTicks())
        text += " " + dot() + " the song grows to fit";
    text += " " + dot() + " Alt or Ctrl copies " + dot() + " Esc cancels";
    shell.showStatus(text);
}

// Passes each move to the gesture that the press started. The tests are exclusive and ordered as
// in mouseUp, so one gesture sees both its moves and its release.
void TimelineView::mouseDrag(const juce::MouseEvent& event)
{
    if (playheadDrag) {
        shell.seekPlayhead(pointerTick(event), false);
        return;
    }
    if (rowResize) {
        shell.updateTrackHeightDrag(event.getScreenY());
        return;
    }
    if (automationDrag.active) {
        // If the edit context has moved on, the drag is ended instead of being applied to a point
        // that may no longer exist.
        if (automationDragCurrent()) {
            shell.dragPoint(event.position);
            repaint();
        } else {
            endAutomationDrag();
        }
        return;
    }
    if (marquee.active) {
        // Any change of document, zoom, row height or tool cancels the box, because its start
        // corner would no longer mark the same place in the song.
        if (marquee.context && shell.isEditCurrent(*marquee.context) && marquee.scale == scale
            && marquee.rowHeight == shell.timelineViewSettings().rowHeight && marquee.tool == tool()) {
            marquee.current = event.position;
        } else {
            marquee.active = false;
            marquee.context.reset();
        }
        repaint();
        return;
    }
    if (dragTakePhrase(event))
        return;
    if (!gestureLive())
        return;
    // Must run on each move: it adds the step since the last position to the running total, at a
    // finer rate while Alt is held. The trim preview reads the last position stored here.
    fineDragDelta(gesture.drag, event.position.x, event.position.y, event.mods.isAltDown());
    if (gesture.mode == TimelineTool::trim) {
        shell.showStatus(gesture.audio ? "Resize clip: drag the edge. Audio extends only as far as its recording. "
                                         "Esc cancels."
                                       : "Resize clip: drag the edge. A wider MIDI clip never repeats; its pattern "
                                         "grows so the new bars can be drawn. Esc cancels.");
        repaint();
    }
    if (gestureOverlay()) {
        updateMoveStatus();
        repaint();
    }
    if (gesture.mode == TimelineTool::fade && gesture.audioAtPress) {
        // The preview starts from the clip at the press and goes through the same function as the
        // painted curve, so the milliseconds shown match the envelope on screen.
        const AudioClip live = audioClipWithFadePreview(*gesture.audioAtPress);
        const double length = gesture.side ? live.fadeIn : live.fadeOut;
        const int curve = gesture.side ? live.fadeInCurve : live.fadeOutCurve;
        shell.showStatus(juce::String(gesture.side ? "Fade in: " : "Fade out: ") + milliseconds(length) + " ms " + dot()
                         + " " + juce::String(fadeCurveName(curve)) + " " + dot() + " Alt: fine adjustment");
        repaint();
    }
}

void TimelineView::mouseUp(const juce::MouseEvent& event)
{
    if (playheadDrag) {
        playheadDrag = false;
        return;
    }
    if (rowResize) {
        rowResize = false;
        shell.endTrackHeightDrag();
        return;
    }
    if (automationDrag.active) {
        // Checked before the flags are cleared, while the drag state it judges is still in place.
        const bool current = automationDragCurrent();
        automationDrag.active = false;
        automationPointActive = false;
        if (current)
            shell.releasePoint();
        else
            shell.clearPointSelection();
        repaint();
        return;
    }
    if (marquee.active) {
        finishMarquee(event);
        return;
    }
    if (phraseDragging) {
        releaseTakePhrase(event);
        return;
    }
    commitClipGesture(event);
}

// Ends the marquee and turns its box into a selection. Clips that meet the box are added to base,
// and the checks made during the drag are repeated because something may have changed since the
// last move.
void TimelineView::finishMarquee(const juce::MouseEvent& event)
{
    marquee.active = false;
    const bool valid = marquee.context && shell.isEditCurrent(*marquee.context) && marquee.scale == scale
        && marquee.rowHeight == shell.timelineViewSettings().rowHeight && marquee.tool == tool() && shell.canEdit();
    marquee.context.reset();
    repaint();
    if (!valid)
        return;
    const Song& s = song();
    const juce::Rectangle<float> area(marquee.start, event.position);
    std::vector<TimelineClipRef> refs = marquee.base;
    // Movement of 3 pixels or less in both directions counts as a click. Without a base this
    // leaves refs empty, which selects the pressed track and clears the clip selection.
    if (area.getWidth() > 3.0f || area.getHeight() > 3.0f) {
        const int rowH = rowLayout.rowHeight;
        // Tests against the rectangle as painted, including its minimum width of 8 pixels, so a
        // tiny clip can be caught wherever it is visible. At scale 0.1 a clip of 960 ticks is 94
        // pixels wide. Touching borders do not count as overlap.
        const auto overlaps = [&](double start, double end, int top) {
            const juce::Rectangle<float> rect(static_cast<float>(start * scale + 1.0), static_cast<float>(top + 2),
                                              static_cast<float>(std::max(8.0, (end - start) * scale - 2.0)),
                                              static_cast<float>(rowH - 5));
            return rect.getWidth() > 0 && rect.getHeight() > 0 && area.getWidth() > 0 && area.getHeight() > 0
                && rect.getX() < area.getRight() && area.getX() < rect.getRight() && rect.getY() < area.getBottom()
                && area.getY() < rect.getBottom();
        };
        for (int t = 0; t < static_cast<int>(s.tracks.size()); ++t) {
            const int top = rowLayout.topOfTrack(t);
            // A negative top means the track has no row in the present layout, so its clips cannot
            // be caught by the box.
            if (top < 0)
                continue;
            const Track& track = s.tracks[static_cast<std::size_t>(t)];
            for (const auto& clip : track.midiClips)
                if (overlaps(static_cast<double>(clip.startTick),
                             static_cast<double>(clip.startTick + clip.lengthTicks), top))
                    refs.push_back({track.id, clip.id});
            for (const auto& clip : track.audioClips)
                if (overlaps(static_cast<double>(clip.startTick), static_cast<double>(audioClipEndTick(s, clip)), top))
                    refs.push_back({track.id, clip.id});
        }
    }
    if (refs.empty())
        shell.selectTrackAt(gesture.pressedTrack);
    shell.setTimelineClipSelection(std::move(refs), {});
    marquee.base.clear();
}

// Settles a clip gesture on release. A press that never became a drag may only change the
// selection; a real drag becomes a group move, an audio tool edit on a worker, or an ordinary clip
// edit. Each way out clears the pressed clip, so no later release can commit it again.
void TimelineView::commitClipGesture(const juce::MouseEvent& event)
{
    if (gesture.clipId.empty())
        return;
    fineDragDelta(gesture.drag, event.position.x, event.position.y, event.mods.isAltDown());
    // dx and dy are the plain distance from the press. The Alt-scaled total lives in gesture.drag,
    // and the two are not interchangeable.
    const double dx = event.position.x - gesture.press.x;
    const double dy = event.position.y - gesture.press.y;
    const bool passed = dragPassedThreshold(gesture.audio, gesture.mode, dx, dy);
    const Song& s = song();

    // The selection change postponed at the press happens here, now that it is known to be a
    // click. Mode 1 passes the modifier on; mode 2 leaves the clip selected alone.
    if ((gesture.selectionMode == 1 || gesture.selectionMode == 2) && shell.canEdit()
        && validTrack(s, gesture.pressedTrack) && !passed) {
        shell.selectTimelineClip(gesture.pressedTrack, gesture.clipId, gesture.selectionMode == 1);
        gesture.selectionMode = 0;
        gesture.group.clear();
        clearPressedClip();
        repaint();
        return;
    }
    // Taken out and reset in one step: the span check below still needs the old value, while the
    // gesture must not keep it.
    const int selectionMode = std::exchange(gesture.selectionMode, 0);
    if (!shell.canEdit() || !gestureLive() || !validTrack(s, gesture.pressedTrack) || tool() != gesture.toolAtPress
        || !zoomUnchanged() || !passed || event.mods.isPopupMenu()) {
        clearPressedClip();
        repaint();
        return;
    }
    // With start 960, dx = 50 and scale 0.1 the target is 960 + 500 = 1460, which a grid of 240
    // turns into 1440.
    const std::int64_t newStart = roundTickToGrid(static_cast<double>(gesture.clipStart) + dx / scale, snap());
    if (!gesture.group.empty()) {
        finishGroupMove(newStart);
        return;
    }
    // A plain press on one clip of a larger selection, away from its body (an edge or a
    // fade handle), edits that clip alone and leaves it selected alone: the rest of the
    // selection, on whatever tracks, takes no part. A selection that a modifier or another
    // tool made to span tracks is refused.
    if (selectionMode != 2 && shell.selectionSpansTracks()) {
        shell.showStatus("Select one track's clips to edit them, or right-click the highlighted group to bounce / "
                         "combine or export.");
        clearPressedClip();
        repaint(); // the live fade or trim is no longer drawn
        return;
    }
    // Body drags can move a clip to another track. Edge, fade and the other tools stay on the
    // pressed track, however far the pointer strays vertically.
    const bool bodyMode = gesture.mode == TimelineTool::select || gesture.mode == TimelineTool::move;
    const int target = bodyMode ? dragTargetTrack(event.position.y) : gesture.pressedTrack;
    if (!validTrack(s, target)) {
        clearPressedClip();
        return;
    }
    // A copy dropped exactly on its original would stack two identical clips, so it is treated as
    // no edit.
    if (gesture.copy && bodyMode && newStart == gesture.clipStart && target == gesture.pressedTrack) {
        clearPressedClip();
        repaint();
        return;
    }
    const int mode = static_cast<int>(gesture.mode);
    // The range 7 to 10 depends on the order of TimelineTool's values. Inserting or moving an
    // enumerator changes which modes take this path.
    if (gesture.audio && mode >= 7 && mode <= 10) {
        AudioToolGesture tool;
        tool.clipId = gesture.clipId;
        tool.track = gesture.pressedTrack;
        tool.mode = gesture.mode;
        tool.tickOffset = std::llround(dx / scale);
        // Screen y grows downwards, so the sign is flipped to make an upward drag raise the gain.
        // This uses the Alt-scaled total, while tickOffset uses the plain distance.
        tool.gainDrag = static_cast<float>(-gesture.drag.y);
        tool.startEdge = gesture.side;
        // The moving edge is the clip's start or its end. For start 960, length 480 and an offset
        // of 200, the end edge goes to 1640 before grid rounding.
        const std::int64_t edgeBase = gesture.side ? gesture.clipStart : gesture.clipStart + gesture.clipLength;
        tool.edgeTick = roundTickToGrid(static_cast<double>(tool.tickOffset + edgeBase), snap());
        clearPressedClip();
        // Captured by value, since the view's own gesture state has already been cleared and
        // cannot be read by the worker.
        shell.editOnWorker("Editing audio clip", [tool](Song& song) { audioClipGestureEdit(song, tool); });
        return;
    }

    // Everything the edit needs is gathered before clearPressedClip, which would otherwise empty
    // the id and the press values.
    ClipGesture values;
    values.pressedTrack = gesture.pressedTrack;
    values.clipId = gesture.clipId;
    values.clipStart = gesture.clipStart;
    values.clipLength = gesture.clipLength;
    values.audio = gesture.audio;
    values.side = gesture.side;
    values.copy = gesture.copy;
    values.mode = gesture.mode;
    values.pressX = gesture.press.x;
    values.releaseX = event.position.x;
    values.dragX = gesture.drag.x;
    values.audioAtPress = gesture.audioAtPress;
    values.targetTrack = target;
    values.newStart = newStart;
    values.pixelsPerTick = scale;
    values.snapTicks = snap();
    values.clipboardContext = shell.documentSessionIdentity();
    const std::int64_t before = s.lengthTicks();
    ClipGestureResult result;
    clearPressedClip();
    const bool committed = shell.edit([&](Song& song) { clipGestureEdit(song, values, result); });
    if (committed && !result.primaryClipId.empty()) {
        // The song is fetched again because the edit may have changed it. If the result names no
        // valid track, the pressed track is used for the selection.
        const Song& now = song();
        const int track = validTrack(now, result.selectedTrack) ? result.selectedTrack : values.pressedTrack;
        if (validTrack(now, track))
            shell.setTimelineClipSelection({{now.tracks[static_cast<std::size_t>(track)].id, result.primaryClipId}},
                                           {now.tracks[static_cast<std::size_t>(track)].id, result.primaryClipId});
    }
    repaint();
    shell.reportSongGrowth(before);
    if (result.widening && committed)
        shell.reportClipWidening(result.widening->first, result.widening->second);
}

// Moves or copies the whole group by one shared offset, so the distances between its clips are
// kept. The offset comes from the held clip's start and its new start, and is worked out before
// the group is moved out of the gesture.
void TimelineView::finishGroupMove(std::int64_t newStart)
{
    const std::int64_t offset = groupMoveDelta(gesture.group, gesture.clipStart, newStart);
    std::vector<GroupMoveItem> items = std::move(gesture.group);
    // A moved-from vector has no guaranteed content, so it is cleared to make the gesture's group
    // surely empty.
    gesture.group.clear();
    const std::string pressed = gesture.clipId;
    const bool copy = gesture.copy;
    clearPressedClip();
    if (offset == 0) {
        repaint();
        return;
    }
    // The order depends on the offset, so sorting has to wait until the offset is known and found
    // to be non-zero.
    sortGroupForMove(items, offset);
    const std::int64_t before = song().lengthTicks();
    GroupMoveResult result;
    const bool committed = shell.canEdit()
        && shell.edit([&](Song& song) { finishGroupMoveEdit(song, items, offset, copy, pressed, result); });
    if (committed && !result.refs.empty())
        shell.setTimelineClipSelection(result.refs, result.primary);
    repaint();
    shell.reportSongGrowth(before);
}

} // namespace velmora::desktop
