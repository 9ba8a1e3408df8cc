// The canvas's painting, back to front, limited to the area the framework asks for.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/timeline/timeline_view.h"
#include "model/audio/audio_clip_queries.h"
#include "storage/media/audio_asset.h"
#include "model/song.h"
#include "storage/media/media_cache.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

// Draws the timeline canvas from the song, the row layout and the current gesture state. paint
// sets the layer order: background and grid, track lanes with their clips, folder, take and
// automation rows, then gesture previews, loop, song end and playhead, with the ruler band last.
// Clips are drawn from a few shared measurements, which also serve to decide where the lane fill
// can be skipped. Much of the code avoids repeated work: rounded shapes are split into plain
// middles, notes go through a reusable strip, and note ranges are cached per pattern. Positions
// are ticks times scale throughout, so the geometry must agree with the hit tests used by the
// mouse handlers.
constexpr juce::uint32 playheadColour = 0xffffba66;
constexpr juce::uint32 markerColour = 0xffd9ac67;
// Limits how many repeats of a looped pattern are walked, so a very short pattern in a very long
// clip cannot stall a repaint.
constexpr int repeatLimit = 4096;

juce::Colour palette(std::size_t index)
{
    return themeColour(index);
}

using SelectionSet = std::set<std::pair<std::string, std::string>>;

// A long clip is a plain rectangle between its rounded ends, and plain rectangles
// fill far faster than rounded ones: only the ends are drawn rounded, each within
// its own whole-pixel strip so that no column is painted twice.
template <typename Draw>
void inRoundedParts(juce::Graphics& g, juce::Rectangle<float> area, float corner, Draw&& roundedShape,
                    const std::function<void(int x0, int x1)>& plainPart)
{
    // Twice the corner plus one pixel keeps the curve and its stroke inside the end strips. An
    // area from x = 11 to 109 with corner 4 gives a left limit of 20 and a right limit of 100, so
    // 80 columns take the plain path.
    const int capLeft = static_cast<int>(std::ceil(area.getX() + 2.0f * corner + 1.0f));
    const int capRight = static_cast<int>(std::floor(area.getRight() - 2.0f * corner - 1.0f));
    // Too narrow for a middle part: the whole shape is drawn once and plainPart is not called.
    if (capRight <= capLeft) {
        roundedShape();
        return;
    }
    // Two pixels of slack on the outer sides, so a stroke centred on the border is not cut off by
    // the strip.
    const int top = static_cast<int>(std::floor(area.getY())) - 2;
    const int bottom = static_cast<int>(std::ceil(area.getBottom())) + 2;
    const int left = static_cast<int>(std::floor(area.getX())) - 2;
    const int right = static_cast<int>(std::ceil(area.getRight())) + 2;
    const auto bounds = g.getClipBounds();
    for (const auto& cap : {juce::Rectangle<int>(left, top, capLeft - left, bottom - top),
                            juce::Rectangle<int>(capRight, top, right - capRight, bottom - top)}) {
        if (!cap.intersects(bounds))
            continue;
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(cap);
        // Draws the full shape each time; the reduced clip region lets just this end through. The
        // saved state restores the region before the next strip.
        roundedShape();
    }
    plainPart(capLeft, capRight);
}

// Whole-pixel rectangles take the renderer's fast path.
void fillPlain(juce::Graphics& g, juce::Rectangle<float> r)
{
    // The comparison is exact on purpose. A rectangle with any fractional side goes to the float
    // version, which keeps its soft edges instead of shifting it to whole pixels.
    const auto whole = r.toNearestInt();
    if (whole.toFloat() == r)
        g.fillRect(whole);
    else
        g.fillRect(r);
}

// A stroke of `thickness` centred on the rounded rectangle's edge.
void outlineClipShape(juce::Graphics& g, juce::Rectangle<float> area, float corner, float thickness)
{
    // Between the ends, the top and bottom borders become two flat bars centred on the edge. With
    // the border at y = 10.5 and thickness 1 the bar covers 10 to 11 exactly, which is why callers
    // offset by half a pixel.
    inRoundedParts(
        g, area, corner, [&] { g.drawRoundedRectangle(area, corner, thickness); },
        [&](int x0, int x1) {
            const float half = thickness / 2.0f;
            const auto width = static_cast<float>(x1 - x0);
            fillPlain(g, {static_cast<float>(x0), area.getY() - half, width, thickness});
            fillPlain(g, {static_cast<float>(x0), area.getBottom() - half, width, thickness});
        });
}
} // namespace

// Asks gridPositions for the lines between the clip's left and right pixels, so the cost follows
// the repainted width and not the song length.
void TimelineView::paintGridLines(juce::Graphics& g, juce::Rectangle<int> clip, float top, float bottom)
{
    for (const auto& line : gridPositions(song(), clip.getX(), clip.getRight(), scale))
        g.drawVerticalLine(static_cast<int>(static_cast<double>(line.tick) * scale), top, bottom);
}

// Gives the loop to draw, or nothing. The shell's range comes first, so one being edited can
// replace the one stored in the song. The range is hidden unless looping is on or the ruler is
// being dragged, which lets a new loop be seen before it is switched on.
std::optional<std::pair<std::int64_t, std::int64_t>> TimelineView::shownLoop() const
{
    const Song& s = song();
    std::optional<TimelineLoopRange> range = shell.loopRangeShown();
    if (!range)
        range = s.loopRange;
    if (!range || !(shell.isTimelineLoopOn() || shell.loopRulerDragging()))
        return std::nullopt;
    return std::make_pair(range->start, range->end);
}

int TimelineView::songEndX() const
{
    return static_cast<int>(static_cast<double>(song().lengthTicks()) * scale);
}

// Builds the whole picture in layers, each covering what came before. Moving a call changes what
// hides what: the ruler comes last so that lanes, ghosts and lines do not show through it.
void TimelineView::paint(juce::Graphics& g)
{
    const Song& s = song();
    const int rowH = rowLayout.rowHeight;
    {
        // The background only where no lane covers it.
        juce::Graphics::ScopedSaveState state(g);
        const auto bounds = g.getClipBounds();
        // Lanes are opaque, so filling below them would be wasted. The height of rowH - 2 must
        // match the fill in paintTrackLane; the two pixels left over are the gap between rows.
        for (int i = 0; i < static_cast<int>(s.tracks.size()); ++i)
            if (const int top = rowLayout.topOfTrack(i);
                top >= 0 && top <= bounds.getBottom() && top + rowH >= bounds.getY())
                g.excludeClipRegion({0, top, getWidth(), rowH - 2});
        g.fillAll(palette(0));
    }
    // Collected once into a set, so that each clip's selected state is a quick lookup instead of a
    // scan of the selection.
    SelectionSet selected;
    for (const auto& ref : shell.selectedTimelineClipRefs())
        selected.emplace(ref.trackId, ref.clipId);
    // Read after the saved state above has been restored, so it covers the lanes that were
    // excluded for the background fill.
    const auto clip = g.getClipBounds();
    const auto height = static_cast<float>(getHeight());

    g.setColour(palette(20));
    paintGridLines(g, clip, 0.0f, height);

    for (int i = 0; i < static_cast<int>(s.tracks.size()); ++i) {
        const int top = rowLayout.topOfTrack(i);
        if (top < 0 || top > clip.getBottom() || top + rowH < clip.getY())
            continue;
        paintTrackLane(g, i, top, clip, selected);
    }
    paintFolderRows(g, clip);
    paintTakeRows(g, clip);
    paintAutomationLane(g);

    // The context is checked here too: a box begun on an earlier state of the document disappears
    // even if the mouse has not moved since.
    if (marquee.active && marquee.context.has_value() && shell.isEditCurrent(*marquee.context)) {
        const auto area = juce::Rectangle<float>(marquee.start, marquee.current);
        g.setColour(palette(11).withAlpha(0.13f));
        g.fillRect(area);
        g.setColour(palette(11));
        g.drawRect(area, 1.0f);
    }

    // The cut line of the split tool, only strictly inside a clip, and never over the automation lane that
    // covers the selected track's clips.
    if (tool() == TimelineTool::split && hover.x >= 0 && hover.y >= rulerHeight + rulerTop()
        && !automationOverlayBounds().contains(hover.toFloat())) {
        const auto row = static_cast<std::size_t>((hover.y - rulerHeight) / rowH);
        if (row < rowLayout.rows.size() && rowLayout.rows[row].isTrack()) {
            const int trackIndex = rowLayout.rows[row].trackIndex;
            if (trackIndex >= 0 && trackIndex < static_cast<int>(s.tracks.size())) {
                const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
                // The line is drawn at the grid position, not under the pointer. The strict
                // comparisons that follow rule out a clip's own start and end, where a cut would
                // leave a piece of no length.
                const std::int64_t tick = roundTickToGrid(hover.x / scale, snap());
                bool inside = std::any_of(track.midiClips.begin(), track.midiClips.end(), [&](const MidiClip& c) {
                    return c.startTick < tick && tick < c.startTick + c.lengthTicks;
                });
                inside =
                    inside || std::any_of(track.audioClips.begin(), track.audioClips.end(), [&](const AudioClip& c) {
                        return c.startTick < tick && tick < audioClipEndTick(s, c);
                    });
                if (inside) {
                    const int top = rowLayout.topOfTrack(trackIndex);
                    g.setColour(palette(5));
                    g.drawVerticalLine(static_cast<int>(static_cast<double>(tick) * scale), static_cast<float>(top),
                                       static_cast<float>(top + rowH));
                }
            }
        }
    }

    if (hover.x >= 0) {
        if (const auto edge = clipEdgeAt(static_cast<float>(hover.x), static_cast<float>(hover.y))) {
            const double tick = static_cast<double>(edge->nearStart ? edge->start : edge->start + edge->length);
            const int hovered = rowLayout.topOfTrack(trackAtY(hover.y, true));
            const float y0 = hovered >= 0 ? static_cast<float>(hovered + 20) : 19.0f;
            g.setColour(palette(11));
            // A 6 pixel bar centred on the edge: 3 pixels to the left of it and 3 to the right.
            // Its height never drops below 12, so it stays visible on low rows.
            g.fillRoundedRectangle(static_cast<float>(tick * scale) - 3.0f, y0, 6.0f,
                                   static_cast<float>(std::max(rowH - 26, 12)), 2.0f);
        }
    }

    if (gestureLive() && gesture.mode == TimelineTool::trim && gesture.zoomScale == scale) {
        const std::int64_t start = gesture.clipStart;
        const std::int64_t end = start + gesture.clipLength;
        // Uses the last drag position and not hover, which mouseMove does not update while a
        // button is held.
        const double moved = (gesture.drag.lastX - gesture.press.x) / scale;
        std::int64_t spanStart = start;
        std::int64_t spanEnd = end;
        // The dragged side is clamped so that at least one tick remains. For a clip from 960 to
        // 1440 whose end is pulled 600 ticks left, the target 840 becomes 961. The inner maximum
        // keeps the clamp's upper bound from falling below its lower one.
        if (gesture.side)
            spanStart =
                std::clamp<std::int64_t>(roundTickToGrid(moved + start, snap()), 0, std::max<std::int64_t>(end - 1, 0));
        else
            spanEnd = std::clamp<std::int64_t>(roundTickToGrid(moved + end, snap()), start + 1, arrangementTickLimit);
        const int top = rowLayout.topOfTrack(gesture.pressedTrack);
        const juce::Rectangle<float> area(
            static_cast<float>(spanStart * scale), static_cast<float>(top >= 0 ? top + 2 : 1),
            static_cast<float>((spanEnd - spanStart) * scale), static_cast<float>(rowH - 5));
        g.setColour(palette(11).withAlpha(0.15f));
        g.fillRoundedRectangle(area, 3.0f);
        g.setColour(palette(11));
        g.drawRoundedRectangle(area, 3.0f, 1.5f);
    }

    // A landing track without a row has nowhere to show a ghost. In a group this is tested again
    // for each clip, since the clips may sit on different tracks.
    if (const auto landing = gestureOverlay(); landing && rowLayout.indexOfTrack(landing->track) >= 0) {
        if (gesture.group.empty()) {
            paintGhostClip(g, landing->tick, gesture.clipLength, landing->track);
        } else {
            const std::int64_t delta = groupMoveDelta(gesture.group, gesture.clipStart, landing->tick);
            for (const auto& item : gesture.group)
                if (rowLayout.indexOfTrack(item.track) >= 0)
                    paintGhostClip(g, item.start + delta, item.length, item.track);
        }
    }

    if (const auto loop = shownLoop()) {
        g.setColour(palette(11).withAlpha(0.45f));
        g.drawVerticalLine(static_cast<int>(static_cast<double>(loop->first) * scale), 0.0f, height);
        g.drawVerticalLine(static_cast<int>(static_cast<double>(loop->second) * scale), 0.0f, height);
    }

    const int endX = songEndX();
    // The extra 190 pixels on the left match the width reserved for the song-end label in the
    // ruler band.
    if (clip.getX() - 190 <= endX && endX <= clip.getRight()) {
        g.setColour(palette(5).withAlpha(0.35f));
        g.drawVerticalLine(endX, 0.0f, height);
    }

    g.setColour(juce::Colour(playheadColour));
    g.drawVerticalLine(playheadX(), 0.0f, height);

    paintRulerBand(g, clip);
}

// Paints one lane in two passes: first the lane and its grid, leaving out the areas that a lone
// clip will cover, then MIDI clips, then audio clips above them. The exclusion and the clips'
// opaque fill depend on each other: an area left out here must be filled by paintClip.
void TimelineView::paintTrackLane(juce::Graphics& g, int trackIndex, int top, juce::Rectangle<int> clip,
                                  const SelectionSet& selected)
{
    const Song& s = song();
    const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
    const int rowH = rowLayout.rowHeight;
    const bool isSelected = shell.selection().selectedTrackIndex == trackIndex;
    const juce::Colour laneColour = isSelected ? palette(1).brighter(0.1f) : palette(1);

    const double left = clip.getX() / scale;
    const double right = clip.getRight() / scale;
    // Clips have a minimum drawn width of 8 pixels, so a very short one reaches past its end tick.
    // The margin on the left keeps such a clip from vanishing at the edge of the repaint.
    const auto visible = [&](std::int64_t start, std::int64_t end) {
        return static_cast<double>(end) >= left - 8.0 / scale && static_cast<double>(start) <= right;
    };
    // Clips that nothing else on the lane overlaps may be filled opaque over the lane's own colour.
    std::vector<std::pair<double, double>> spans;
    // Repeats the position and width that paintClip uses. At scale 0.1 a clip at 960 of length 480
    // spans 97 to 143. If one formula changes, the other must follow.
    const auto spanOf = [&](std::int64_t start, std::int64_t length) {
        const double x = static_cast<double>(start) * scale + 1.0;
        return std::make_pair(x, x + std::max(static_cast<double>(length) * scale - 2.0, 8.0));
    };
    for (const auto& midi : track.midiClips)
        if (visible(midi.startTick, midi.startTick + midi.lengthTicks))
            spans.push_back(spanOf(midi.startTick, midi.lengthTicks));
    for (const auto& audio : track.audioClips) {
        const std::int64_t end = audioClipEndTick(s, audio);
        if (visible(audio.startTick, end))
            spans.push_back(spanOf(audio.startTick, end - audio.startTick));
    }
    // Sorted so that alone can find a span by binary search and look at its neighbours. The search
    // compares exact doubles, so spans passed to it must come from spanOf and belong to a visible
    // clip.
    std::sort(spans.begin(), spans.end());
    const auto alone = [&](std::pair<double, double> span) {
        const auto it = std::lower_bound(spans.begin(), spans.end(), span);
        const bool before = it != spans.begin() && std::prev(it)->second > span.first;
        const auto next = std::next(it);
        const bool after = it != spans.end() && next != spans.end() && next->first < span.second;
        // A second span equal to this one is an overlap too.
        const bool twin = next != spans.end() && it != spans.end() && *next == span;
        return !before && !after && !twin;
    };
    {
        // The lane and its grid, except where a clip alone on the lane is filled opaque anyway.
        juce::Graphics::ScopedSaveState state(g);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (!alone(spans[i]))
                continue;
            // A pixel inside the opaque part on each side, so rounding never leaves a column unfilled.
            const int capLeft = static_cast<int>(std::ceil(spans[i].first + 2.0 * 4.0 + 1.0)) + 1;
            const int capRight = static_cast<int>(std::floor(spans[i].second - 2.0 * 4.0 - 1.0)) - 1;
            if (capRight > capLeft)
                g.excludeClipRegion({capLeft, top + 2, capRight - capLeft, rowH - 5});
        }
        g.setColour(laneColour);
        g.fillRect(0, top, getWidth(), rowH - 2);
        g.setColour(palette(20).withAlpha(0.6f));
        paintGridLines(g, clip, static_cast<float>(top), static_cast<float>(top + rowH - 2));
    }
    for (const auto& midi : track.midiClips) {
        if (!visible(midi.startTick, midi.startTick + midi.lengthTicks))
            continue;
        // A clip may refer to a pattern that is not found. It is then drawn with a generic title
        // and no notes.
        const MidiPattern* pattern = s.findPattern(midi.patternId);
        const juce::String title = pattern != nullptr ? juce::String(pattern->name) : juce::String("Pattern");
        // Passing the lane colour tells paintClip that the lane was not painted under this clip's
        // middle; no value means it must blend over what is already there.
        const auto under =
            alone(spanOf(midi.startTick, midi.lengthTicks)) ? std::optional<juce::Colour>(laneColour) : std::nullopt;
        paintClip(g, midi.id, midi.startTick, midi.lengthTicks, title, nullptr, top, clip, trackIndex, track, selected,
                  under);
        // paintPatternContent divides by the pattern length, so a length below 1 must not get
        // there.
        if (pattern != nullptr && pattern->lengthTicks >= 1)
            paintPatternContent(g, midi, *pattern, top, clip, trackIndex, track.muted);
    }
    for (const auto& audio : track.audioClips) {
        const std::int64_t end = audioClipEndTick(s, audio);
        if (!visible(audio.startTick, end))
            continue;
        const auto under = alone(spanOf(audio.startTick, end - audio.startTick))
            ? std::optional<juce::Colour>(laneColour)
            : std::nullopt;
        paintClip(g, audio.id, audio.startTick, end - audio.startTick, juce::String(audio.name), &audio, top, clip,
                  trackIndex, track, selected, under);
    }
}

// Draws a clip's body, header, border, selection ring and title, and for audio also the waveform
// and fades. laneUnder decides how the middle is filled: with a colour it is blended in advance
// and painted opaque together with its grid lines; without one, translucent fills go over the
// lane.
void TimelineView::paintClip(juce::Graphics& g, const std::string& clipId, std::int64_t start, std::int64_t length,
                             const juce::String& title, const AudioClip* audio, int top, juce::Rectangle<int> clip,
                             int trackIndex, const Track& track, const SelectionSet& selected,
                             std::optional<juce::Colour> laneUnder)
{
    const int rowH = rowLayout.rowHeight;
    // One pixel is left free on each side so that adjoining clips stay apart, and 8 pixels is the
    // least width, so a short clip can still be seen and caught by the marquee.
    const auto x = static_cast<float>(static_cast<double>(start) * scale + 1.0);
    const auto y = static_cast<float>(top + 2);
    const auto w = static_cast<float>(std::max(static_cast<double>(length) * scale - 2.0, 8.0));
    const auto h = static_cast<float>(rowH - 5);
    const juce::Rectangle<float> area(x, y, w, h);
    if (w <= 0 || h <= 0 || clip.isEmpty() || !area.intersects(clip.toFloat()))
        return;
    const juce::Colour base = trackColour(trackIndex);
    const float k = track.muted ? 0.35f : 1.0f;
    // The header takes a third of the clip, up to 16 pixels. A row of 60 gives a body of 55 and a
    // header of 16; a row of 40 gives 35 and about 11.7, rounded to 12 pixel rows.
    const float hh = std::clamp(h / 3.0f, 0.0f, 16.0f);
    const juce::Colour body = base.withAlpha(0.16f * k);
    const juce::Colour header = base.withAlpha(0.42f * k);
    const int headerRows = juce::roundToInt(hh);
    inRoundedParts(
        g, area, 4.0f,
        [&] {
            g.setColour(body);
            g.fillRoundedRectangle(area, 4.0f);
            juce::Graphics::ScopedSaveState state(g);
            // The header is the same rounded shape cut to its top rows, so its corners follow the
            // body exactly.
            g.reduceClipRegion(juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(w), headerRows);
            g.setColour(header);
            g.fillRoundedRectangle(area, 4.0f);
        },
        [&](int x0, int x1) {
            // Between the ends the header is the body with the header laid over it: one fill of the two alphas.
            const auto width = static_cast<float>(x1 - x0);
            const float headerHeight = std::min(static_cast<float>(headerRows), h);
            // Two translucent layers cover 1 - (1 - a)(1 - b). Unmuted this is 1 - 0.84 × 0.58,
            // about 0.51, so one fill gives the tone that the ends get from two.
            const juce::Colour both = base.withAlpha(1.0f - (1.0f - 0.16f * k) * (1.0f - 0.42f * k));
            if (!laneUnder.has_value()) {
                g.setColour(both);
                fillPlain(g, {static_cast<float>(x0), y, width, headerHeight});
                g.setColour(body);
                fillPlain(g, {static_cast<float>(x0), y + headerHeight, width, h - headerHeight});
                return;
            }
            // Alone on its lane: the blend over the lane and its grid lines is worked out once and filled opaque.
            g.setColour(laneUnder->overlaidWith(both));
            fillPlain(g, {static_cast<float>(x0), y, width, headerHeight});
            g.setColour(laneUnder->overlaidWith(body));
            fillPlain(g, {static_cast<float>(x0), y + headerHeight, width, h - headerHeight});
            // The lane's grid was left out beneath this area, so its lines are put back here,
            // tinted as if the clip lay over them. The alpha of 0.6 has to match the one in
            // paintTrackLane, or lines would change tone at a clip's ends.
            const juce::Colour grid = laneUnder->overlaidWith(palette(20).withAlpha(0.6f));
            for (const auto& line :
                 gridPositions(song(), std::max(x0, clip.getX()), std::min(x1, clip.getRight()), scale)) {
                const int lineX = static_cast<int>(static_cast<double>(line.tick) * scale);
                // The end strips blend over the real grid, so lines outside the plain part are
                // skipped to avoid drawing them twice.
                if (lineX < x0 || lineX >= x1)
                    continue;
                g.setColour(grid.overlaidWith(both));
                g.drawVerticalLine(lineX, y, y + headerHeight);
                g.setColour(grid.overlaidWith(body));
                g.drawVerticalLine(lineX, y + headerHeight, y + h);
            }
        });
    g.setColour(base.withAlpha(0.85f * k));
    // Half a pixel inwards puts the 1 pixel border on whole pixels just inside the body. The
    // selection ring below goes half a pixel outwards and is 2 pixels thick, so it surrounds the
    // border.
    outlineClipShape(g, {x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}, 4.0f, 1.0f);
    if (selected.count({track.id, clipId}) != 0) {
        g.setColour(palette(11));
        outlineClipShape(g, {x - 0.5f, y - 0.5f, std::max(w + 1.0f, 0.0f), std::max(h + 1.0f, 0.0f)}, 4.5f, 2.0f);
    }
    juce::Rectangle<float> titleArea(x + 6.0f, y, std::max(w - 12.0f, 0.0f), hh);
    const bool handlesShown = tool() == TimelineTool::select || tool() == TimelineTool::fade;
    // Makes room for the fade handles at both ends by giving up 12 pixels on each side. Clips
    // narrower than 24 pixels keep the full title area.
    if (audio != nullptr && handlesShown && w >= 24.0f)
        titleArea = titleArea.withX(titleArea.getX() + 12.0f).withWidth(std::max(titleArea.getWidth() - 24.0f, 0.0f));
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.setColour(palette(5).withAlpha(k < 1.0f ? 0.6f : 1.0f));
    g.drawText(title, titleArea, juce::Justification::centredLeft, true);
    if (audio == nullptr)
        return;

    if (audio->asset != nullptr) {
        // The waveform uses the space below the header with 3 pixels of padding above and below.
        // With a height of 55 it starts 18 down and reaches 15.5 to each side of its centre; on
        // low rows the amplitude is at least 2.
        const float waveTop = y + std::min(h / 3.0f, 18.0f);
        const float half = std::max(std::max(y + h - waveTop, 0.0f) - 6.0f, 0.0f) * 0.5f;
        const float centre = waveTop + 3.0f + half;
        const float waveScale = std::max(half, 2.0f);
        g.setColour(base.brighter(0.35f).withAlpha(0.85f * k));
        const double frames = static_cast<double>(audio->frameCount);
        // The number of source frames that one pixel stands for: 441000 frames over 300 pixels
        // gives 1470. It is never less than 1, so a strongly magnified clip still asks for a peak.
        const auto perPixel = static_cast<std::uint64_t>(std::max(frames / std::max(w, 1.0f), 1.0));
        const int last = std::min(static_cast<int>(x + w), clip.getRight());
        // Draws a bar at every third pixel and starts no further left than the repainted area.
        for (int px = std::max(static_cast<int>(x), clip.getX()); px < last; px += 3) {
            const double f = std::clamp((px - x) / w, 0.0f, 1.0f);
            const auto first = static_cast<std::uint64_t>(f * std::max(frames - 1.0, 0.0)) + audio->sourceStartFrame;
            const float peak = audioAssetPeak(*audio->asset, first, perPixel, 0);
            // Peaks above full scale are cut to 1, so a hot recording does not spill out of its
            // lane.
            const float p = std::min(peak, 1.0f) * waveScale;
            g.drawVerticalLine(px, centre - p, centre + p);
        }
    }
    if (handlesShown || audio->fadeIn > 0.0 || audio->fadeOut > 0.0)
        paintAudioFades(g, *audio, area, clip);
}

// Draws the loop seams or the part after the pattern's end, then the notes. The notes are written
// as raw pixels into noteStrip and drawn as one image. The caller guarantees a pattern length of
// at least 1.
void TimelineView::paintPatternContent(juce::Graphics& g, const MidiClip& clip, const MidiPattern& pattern, int top,
                                       juce::Rectangle<int> bounds, int trackIndex, bool muted)
{
    const int rowH = rowLayout.rowHeight;
    const std::int64_t L = pattern.lengthTicks;
    const std::int64_t s = clip.startTick;
    const std::int64_t e = s + clip.lengthTicks;
    const std::int64_t o = clip.sourceOffsetTicks;
    const auto b = static_cast<float>(top + 22);
    const auto c = static_cast<float>(top + rowH - 6);
    const juce::Colour colour = trackColour(trackIndex);

    if (clip.looping) {
        g.setColour(colour.withAlpha(0.45f));
        // Finds the first seam after the clip's start. The double remainder turns a negative
        // offset into one from 0 to L - 1. With s = 960, L = 480 and o = -120 it is 360, so the
        // first seam is at 960 + 480 - 360 = 1080.
        std::int64_t tick = s + L - (((o % L) + L) % L);
        for (int n = 0; tick < e && n < repeatLimit; tick += L, ++n) {
            const double x = static_cast<double>(tick) * scale;
            if (tick > s && x >= bounds.getX() - 1 && x <= bounds.getRight() + 1)
                g.drawVerticalLine(static_cast<int>(x), b - 4.0f, c + 2.0f);
        }
    } else if (const std::int64_t q = s + L - o; q < e) {
        // If the offset lies beyond the pattern's length, q falls before the clip, and the shading
        // then starts at the clip itself.
        const auto x0 = static_cast<float>(static_cast<double>(std::max(s, q)) * scale);
        const auto x1 = static_cast<float>(static_cast<double>(e) * scale - 1.0);
        if (x1 > x0) {
            g.setColour(palette(0).withAlpha(0.55f));
            g.fillRect(x0, b - 4.0f, x1 - x0, c - b + 6.0f);
            g.setColour(colour.withAlpha(0.7f));
            const float dashes[] = {3.0f, 3.0f};
            g.drawDashedLine(juce::Line<float>(x0, b - 4.0f, x0, c + 2.0f), dashes, 2, 1.0f);
            if (x1 - x0 >= 70.0f && rowH >= 40) {
                g.setFont(juce::Font(10.0f));
                g.setColour(palette(5).withAlpha(0.55f));
                g.drawText("Pattern ends", juce::Rectangle<float>(x0 + 4.0f, b, x1 - x0 - 6.0f, 14.0f),
                           juce::Justification::centredLeft, true);
            }
        }
    }

    if (pattern.notes.empty())
        return;
    // One tick of slack on each side makes up for the truncation when pixels are turned into
    // ticks, so notes at the border of the repaint are not lost.
    const std::int64_t from = std::max(s, static_cast<std::int64_t>(bounds.getX() / scale) - 1);
    const std::int64_t to = std::min(e, static_cast<std::int64_t>(bounds.getRight() / scale) + 1);
    if (to <= from)
        return;
    const NoteExtent& extent = noteExtent(pattern);
    const int lo = extent.lowestPitch;
    const int hi = extent.highestPitch;
    const std::int64_t firstStart = extent.firstStart;
    const std::int64_t lastStart = extent.lastStart;
    const std::int64_t longest = extent.longest;
    const int range = std::max(hi - lo + 1, 1);
    // At least 12 rows are assumed, so a pattern with one or two pitches is drawn as thin bars and
    // not stretched over the full height.
    const int rows = std::max(range, 12);
    const float available = c - b;
    const float nh = std::clamp(available / static_cast<float>(rows), 1.7f, 4.0f);
    // The distance between neighbouring pitches, chosen so that the lowest row ends at c and the
    // highest begins at b. With 32 pixels and 12 rows, both the note height and the step are about
    // 2.67.
    const float step = (available - nh) / static_cast<float>(std::max(rows - 1, 1));

    // The notes are set as whole pixels into a scratch strip that is drawn once, so a
    // dense pattern zoomed out costs pixel writes, not one rectangle fill per note.
    const int left = std::max(bounds.getX(), static_cast<int>(std::floor(static_cast<double>(s) * scale)));
    // Two spare columns on the right leave room for the minimum note width at the clip's very end.
    const int right = std::min(bounds.getRight(), static_cast<int>(std::ceil(static_cast<double>(e) * scale)) + 2);
    const int stripTop = static_cast<int>(std::floor(b)) - 1;
    const int stripHeight = static_cast<int>(std::ceil(c)) - stripTop + 2;
    if (right <= left || stripHeight <= 0)
        return;
    const int stripWidth = right - left;
    // The strip only grows and is shared by all clips, so its size settles after a few paints. The
    // software type keeps the pixels in ordinary memory, as the direct writes below require.
    if (noteStrip.getWidth() < stripWidth || noteStrip.getHeight() < stripHeight)
        noteStrip = juce::Image(juce::Image::ARGB, std::max(stripWidth, noteStrip.getWidth()),
                                std::max(stripHeight, noteStrip.getHeight()), false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels(noteStrip, 0, 0, stripWidth, stripHeight, juce::Image::BitmapData::writeOnly);
    // The strip still holds the previous clip's notes. Zero is a transparent pixel, and just the
    // part used this time is wiped.
    for (int row = 0; row < stripHeight; ++row)
        std::memset(pixels.getLinePointer(row), 0, static_cast<std::size_t>(stripWidth) * sizeof(juce::PixelARGB));
    juce::PixelARGB ink = colour.brighter(0.3f).withAlpha(muted ? 0.35f : 0.9f).getPixelARGB();
    // JUCE keeps ARGB image pixels premultiplied by alpha. Writing the plain colour straight into
    // memory would come out too bright.
    ink.premultiply();
    using Packed = NoteExtent::Packed;
    // The strip rows of each pitch, worked out once per clip.
    std::array<std::pair<int, int>, 128> pitchRows{};
    for (int pitch = lo; pitch <= hi && pitch < 128; ++pitch) {
        if (pitch < 0)
            continue;
        // The term with rows - range centres a narrow pitch range. For a single pitch, range is 1
        // and rows is 12, which lifts the note by 5.5 steps to the middle of the area.
        const float y = c - nh - (static_cast<float>(pitch - lo) + (rows - range) * 0.5f) * step;
        const int y0 = std::clamp(juce::roundToInt(y) - stripTop, 0, stripHeight - 1);
        // Each note gets at least one row, even when rounding would put its top and bottom on the
        // same pixel.
        const int y1 = std::clamp(std::max(juce::roundToInt(y + nh) - stripTop, y0 + 1), 0, stripHeight);
        pitchRows[static_cast<std::size_t>(pitch)] = {y0, y1};
    }
    const double minimumWidth = 2.0 / scale; // ticks
    // Draws one note at song tick u if it touches the window and starts inside the clip. Notes
    // that begin before the clip are left out, and those that run past its end are cut there. The
    // pitch test also protects the lookup in pitchRows, which has 128 entries.
    const auto place = [&](const Packed& note, std::int64_t u) {
        const std::int64_t length = note.length;
        if (!(u + length > from && s <= u && u < e && u < to) || note.pitch < 0 || note.pitch > 127)
            return;
        // u ≥ s ≥ 0, so truncation is the floor.
        const double x = static_cast<double>(u) * scale;
        const double span = std::max(static_cast<double>(std::min(length, e - u)), minimumWidth) * scale;
        // Columns are limited to the strip on both sides. The fill below writes straight to
        // memory, so these limits are what keep it within the row.
        const int x0 = std::max(static_cast<int>(x) - left, 0);
        const int x1 = std::min(static_cast<int>(std::ceil(x + span)) - left, stripWidth);
        if (x1 <= x0)
            return;
        const auto [y0, y1] = pitchRows[static_cast<std::size_t>(note.pitch)];
        for (int row = y0; row < y1; ++row) {
            auto* line = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(row));
            // Overwrites instead of blending, so overlapping notes keep one even tone.
            std::fill(line + x0, line + x1, ink);
        }
    };
    // The song tick at which the pattern's tick 0 falls. It may lie before the clip, and even
    // below zero, when the source offset is larger than the clip's start.
    const std::int64_t base = s - o;
    if (!clip.looping) {
        for (const auto& note : extent.packed)
            place(note, base + note.start);
    } else {
        // Every occurrence in the window, one pattern length at a time, at most 4096 of them.
        const auto floorDiv = [](std::int64_t a, std::int64_t d) {
            // Integer division in C++ rounds towards zero, but repeat numbers need rounding down:
            // -100 / 480 must give -1, not 0. Otherwise repeats that begin before base would be
            // missed.
            return a / d - ((a % d != 0) && ((a < 0) != (d < 0)));
        };
        // The earliest repeat whose last note could still reach the window. With base 0, L = 480,
        // lastStart = 360, longest = 120 and from = 1440 this is (1440 - 480) / 480 = 2. The
        // estimate may be one repeat too wide, and place then drops the notes outside.
        const std::int64_t firstRepeat = floorDiv(from - base - lastStart - longest, L);
        const std::int64_t lastRepeat = std::min(floorDiv(to - base - firstStart, L) + 1, firstRepeat + repeatLimit);
        for (std::int64_t k = firstRepeat; k <= lastRepeat; ++k)
            for (const auto& note : extent.packed)
                place(note, base + note.start + k * L);
    }
    // drawImage uses the opacity of the current colour. An opaque colour is set so that the
    // translucent ones used above do not fade the notes a second time.
    g.setColour(juce::Colours::black);
    g.drawImage(noteStrip, left, stripTop, stripWidth, stripHeight, 0, 0, stripWidth, stripHeight);
}

// Returns the pitch range, time range and a compact note list of a pattern, rebuilt when the
// stored key no longer matches. The key is the notes' address, their count and the pattern's
// revision, so code that changes notes in place must also change the revision, or the old notes
// stay on screen.
const TimelineView::NoteExtent& TimelineView::noteExtent(const MidiPattern& pattern)
{
    // Scanning every note of every visible clip on each paint costs more than drawing
    // them; the extent is kept until the notes change.
    auto& extent = noteExtents[pattern.id];
    if (extent.notes == pattern.notes.data() && extent.count == pattern.notes.size()
        && extent.revision == pattern.revision)
        return extent;
    // Goes back to the defaults first, because the loop below narrows and widens existing values
    // and would otherwise keep the extremes of the old notes.
    extent = {};
    extent.notes = pattern.notes.data();
    extent.count = pattern.notes.size();
    extent.revision = pattern.revision;
    // Starts from a real note and not from 0; otherwise a pattern whose first note is at 960 would
    // report 0 as its earliest start.
    extent.firstStart = pattern.notes.empty() ? 0 : pattern.notes.front().startTick;
    extent.lastStart = extent.firstStart;
    for (const auto& note : pattern.notes) {
        extent.lowestPitch = std::min(extent.lowestPitch, note.pitch);
        extent.highestPitch = std::max(extent.highestPitch, note.pitch);
        extent.firstStart = std::min(extent.firstStart, note.startTick);
        extent.lastStart = std::max(extent.lastStart, note.startTick);
        extent.longest = std::max(extent.longest, note.lengthTicks);
    }
    extent.packed.reserve(pattern.notes.size());
    // Lengths are stored in 32 bits, so they are clamped: negative ones become 0 and very long
    // ones stop at the largest value that fits.
    for (const auto& note : pattern.notes)
        extent.packed.push_back({note.startTick,
                                 static_cast<std::int32_t>(std::clamp<std::int64_t>(note.lengthTicks, 0, INT32_MAX)),
                                 note.pitch});
    return extent;
}

// Draws the fade envelope over an audio clip and, with the Select or Fade tool, its two handles.
// It works on a copy with any running fade drag applied, so curve and handles follow the pointer
// before anything is committed.
void TimelineView::paintAudioFades(juce::Graphics& g, const AudioClip& original, juce::Rectangle<float> area,
                                   juce::Rectangle<int> bounds)
{
    const Song& s = song();
    const AudioClip clip = audioClipWithFadePreview(original);
    const float c = std::max(area.getHeight() - 2.0f, 0.0f);
    // Room for the title is kept free if more than 28 pixels are available; on lower rows the
    // envelope takes the full height.
    const float header = c > 28.0f ? std::min(c, 14.0f) : 0.0f;
    const float top = area.getY() + 1.0f + header;
    const float envelopeHeight = c - header;
    const float bottom = top + envelopeHeight;
    juce::Path path;
    const int first = std::max(static_cast<int>(area.getX() + 1.0f), bounds.getX());
    const int last = std::min(bounds.getRight(),
                              static_cast<int>(std::ceil(area.getX() + 1.0f + std::max(area.getWidth() - 2.0f, 0.0f))));
    // One point per pixel column, limited to the repainted part. A gain of 1 lies at the top of
    // the envelope and 0 at its bottom.
    for (int i = first; i <= last; ++i) {
        const double seconds = clipSourceSecondsAt(s, clip, i / scale);
        const float gain = audioClipFadeGain(clip, seconds);
        const juce::Point<float> point(static_cast<float>(i), bottom - gain * envelopeHeight);
        if (i == first)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    // The wide stroke in the background colour goes first, as a rim that keeps the thin bright
    // line readable over the waveform.
    g.setColour(palette(0));
    g.strokePath(path, juce::PathStrokeType(3.0f));
    g.setColour(palette(11));
    g.strokePath(path, juce::PathStrokeType(1.3f));

    if (tool() != TimelineTool::select && tool() != TimelineTool::fade)
        return;
    // The area passed in is the clip body, top + 2 and rowH - 5 high, the same values that the
    // mouse handlers use for their hit test.
    const auto handles = audioClipFadeHandles(s, clip, scale, area.getY(), area.getHeight());
    const bool fading = gesture.mode == TimelineTool::fade && gesture.clipId == clip.id;
    const auto hit = handles.hitTest(hover.x, hover.y);
    for (const bool fadeIn : {true, false}) {
        const double hx = fadeIn ? handles.inX : handles.outX;
        const double hy = fadeIn ? handles.inY : handles.outY;
        const auto z = static_cast<float>(fadeIn ? handles.inSize : handles.outSize);
        if (z <= 0.0f)
            continue;
        // During a fade drag the dragged handle stays lit even if the pointer leaves it. At other
        // times the handle under the pointer is lit.
        const bool active = fading ? gesture.side == fadeIn : (hover.x >= 0 && hit.hit && hit.fadeIn == fadeIn);
        const auto x = static_cast<float>(hx);
        const auto y = static_cast<float>(hy);
        const juce::Colour outline = active ? palette(0) : palette(11);
        g.setColour(active ? palette(11) : palette(0));
        g.fillRoundedRectangle(x, y, z, z, 2.0f);
        g.setColour(outline);
        g.drawRoundedRectangle(x + 0.5f, y + 0.5f, std::max(z - 1.0f, 0.0f), std::max(z - 1.0f, 0.0f), 2.0f, 1.0f);
        // The diagonal rises for a fade in and falls for a fade out.
        if (fadeIn)
            g.drawLine(x + 3.0f, y + z - 3.0f, x + z - 3.0f, y + 3.0f, 1.5f);
        else
            g.drawLine(x + 3.0f, y + 3.0f, x + z - 3.0f, y + z - 3.0f, 1.5f);
    }
}

// Draws the folder headings. The top is worked out from the row number, as folders have no track
// index to look up, and the label starts from viewX so it stays readable when the canvas is
// scrolled sideways. Each level of depth indents it by 10 pixels.
void TimelineView::paintFolderRows(juce::Graphics& g, juce::Rectangle<int> clip)
{
    const int rowH = rowLayout.rowHeight;
    for (std::size_t r = 0; r < rowLayout.rows.size(); ++r) {
        const auto& row = rowLayout.rows[r];
        const int top = static_cast<int>(r) * rowH + rulerHeight;
        if (!row.isFolder() || top + rowH < clip.getY() || top > clip.getBottom())
            continue;
        g.setColour(palette(2));
        g.fillRect(0, top, getWidth(), rowH - 1);
        g.setColour(palette(6));
        g.setFont(juce::Font(11.0f));
        g.drawText(juce::String(row.label), viewX() + row.depth * 10 + 8, top + 2, 340, rowH - 4,
                   juce::Justification::centredLeft, true);
    }
}

// Draws the preview of a clip at its landing place with the same position, gap and minimum width
// as paintClip, so the clip does not jump when it is dropped. Callers first check that the track
// has a row.
void TimelineView::paintGhostClip(juce::Graphics& g, std::int64_t tick, std::int64_t length, int trackIndex)
{
    const int top = rowLayout.topOfTrack(trackIndex);
    const juce::Rectangle<float> area(static_cast<float>(static_cast<double>(tick) * scale + 1.0),
                                      static_cast<float>(top >= 0 ? top + 2 : 1),
                                      static_cast<float>(std::max(static_cast<double>(length) * scale - 2.0, 8.0)),
                                      static_cast<float>(rowLayout.rowHeight - 5));
    g.setColour(trackColour(trackIndex).withAlpha(0.35f));
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(palette(11));
    g.drawRoundedRectangle(area, 3.0f, 1.5f);
}

// Draws the ruler over everything else: grid, section names, loop, landing line, markers, song end
// and playhead. Lines that paint has already drawn are repeated here, because the band's opaque
// background hides them.
void TimelineView::paintRulerBand(juce::Graphics& g, juce::Rectangle<int> clip)
{
    const int bandTop = rulerTop();
    const auto band = clip.getIntersection({clip.getX(), bandTop, clip.getWidth(), rulerHeight});
    if (band.isEmpty())
        return;
    const Song& s = song();
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(band);
    g.setColour(palette(0));
    g.fillRect(band);
    const auto top = static_cast<float>(bandTop);
    g.setColour(palette(20));
    paintGridLines(g, band, top, top + rulerHeight);
    // Once the canvas is scrolled down, a line separates the band from the rows passing beneath
    // it.
    if (viewY() > 0)
        g.drawHorizontalLine(viewY() + 27, static_cast<float>(band.getX()), static_cast<float>(band.getRight()));

    g.setFont(juce::Font(10.0f));
    for (const auto& section : s.sections) {
        const double start = static_cast<double>(s.sectionBeginTick(section)) * scale;
        const double end = static_cast<double>(s.sectionEndTick(section)) * scale;
        const double left = std::max(start, static_cast<double>(band.getX()));
        // A section whose end lies before its start is treated as empty, and the test below skips
        // it.
        const double right = std::min(static_cast<double>(band.getRight()), std::max(end, start));
        if (right - left <= 0.0)
            continue;
        const juce::Rectangle<float> strip(static_cast<float>(left), top, static_cast<float>(right - left), 14.0f);
        g.setColour(palette(5).withAlpha(0.08f));
        g.fillRect(strip);
        g.setColour(palette(5).withAlpha(0.8f));
        g.drawText(juce::String(section.name), strip.withTrimmedLeft(5.0f).withTrimmedRight(5.0f),
                   juce::Justification::centredLeft, true);
    }
    if (const auto loop = shownLoop()) {
        g.setColour(palette(11).withAlpha(0.45f));
        g.drawVerticalLine(static_cast<int>(static_cast<double>(loop->first) * scale), top, top + rulerHeight);
        g.drawVerticalLine(static_cast<int>(static_cast<double>(loop->second) * scale), top, top + rulerHeight);
    }
    if (const auto landing = gestureOverlay(); landing && rowLayout.indexOfTrack(landing->track) >= 0) {
        // A single clip moves by the landing tick less its start. A group uses the shared offset
        // from groupMoveDelta, so the line marks the held clip's new start, which can differ from
        // the raw landing tick.
        const std::int64_t delta = gesture.group.empty()
            ? landing->tick - gesture.clipStart
            : groupMoveDelta(gesture.group, gesture.clipStart, landing->tick);
        g.setColour(palette(11));
        g.drawVerticalLine(static_cast<int>(static_cast<double>(gesture.clipStart + delta) * scale + 1.0), top,
                           top + rulerHeight);
    }
    const int endX = songEndX();
    bool markerNearEnd = false;
    for (const auto& marker : s.markers) {
        const int x = static_cast<int>(static_cast<double>(marker.tick) * scale);
        // Tested before markers outside the repaint are skipped, so the answer does not depend on
        // which part is being redrawn. Marker names and the song-end label share one text row.
        // With endX = 1000, a marker from 891 to 1189 suppresses the label.
        markerNearEnd = markerNearEnd || (endX - 110 < x && x < endX + 190);
        // A marker's text begins 5 pixels to its right and is 110 wide, so it can still reach into
        // view when the marker itself lies up to 115 pixels to the left.
        if (x + 115 < band.getX() || x > band.getRight())
            continue;
        g.setColour(juce::Colour(markerColour));
        g.fillRect(static_cast<float>(x), top, 2.0f, static_cast<float>(rulerHeight));
        g.drawText(juce::String(marker.name), x + 5, bandTop + 14, 110, 14, juce::Justification::centredLeft, true);
    }
    // The label takes 5 + 185 = 190 pixels after the line, so it must be redrawn even when the
    // line itself is left of the area.
    if (clip.getX() - 190 <= endX && endX <= clip.getRight()) {
        g.setColour(palette(5).withAlpha(0.35f));
        g.drawVerticalLine(endX, top, top + rulerHeight);
        if (!markerNearEnd)
            g.drawText("Song end", endX + 5, bandTop + 14, 185, 14, juce::Justification::centredLeft, true);
    }
    g.setColour(juce::Colour(playheadColour));
    g.drawVerticalLine(playheadX(), top, top + rulerHeight);
}

} // namespace velmora::desktop
