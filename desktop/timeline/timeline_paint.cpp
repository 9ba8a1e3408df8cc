// The canvas's painting, back to front, limited to the area the framework asks for.

#include <algorithm>
#include <cmath>

#include "desktop/timeline/audio_clip_timing.h"
#include "desktop/timeline/timeline_view.h"
#include "model/audio/audio_clip_queries.h"
#include "storage/media/audio_asset.h"
#include "model/song.h"
#include "storage/media/media_cache.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

constexpr juce::uint32 playheadColour = 0xffffba66;
constexpr juce::uint32 markerColour = 0xffd9ac67;
// Upper bound on the passes of each repeat loop in paintPatternContent, so a very short pattern in
// a long clip can't stall painting.
constexpr int repeatLimit = 4096;

juce::Colour palette(std::size_t index)
{
    return themeColour(index);
}

using SelectionSet = std::set<std::pair<std::string, std::string>>;

} // namespace

// Uses the colour the caller has set, and asks for grid positions between the clip's left and
// right edges alone, so a small repaint stays cheap on a long song.
void TimelineView::paintGridLines(juce::Graphics& g, juce::Rectangle<int> clip, float top, float bottom)
{
    for (const auto& line : gridPositions(song(), clip.getX(), clip.getRight(), scale))
        g.drawVerticalLine(static_cast<int>(static_cast<double>(line.tick) * scale), top, bottom);
}

// A loop range stored in the song is not enough; looping must also be switched on. The canvas and
// the ruler band both ask here, so their lines agree.
std::optional<std::pair<std::int64_t, std::int64_t>> TimelineView::shownLoop() const
{
    const Song& s = song();
    if (!s.loopRange.has_value() || !shell.isTimelineLoopOn())
        return std::nullopt;
    return std::make_pair(s.loopRange->start, s.loopRange->end);
}

int TimelineView::songEndX() const
{
    return static_cast<int>(static_cast<double>(song().lengthTicks()) * scale);
}

// The order of the steps is the stacking order: lanes and clips first, then the tool and drag
// previews, then the loop, song end and playhead lines. The ruler band comes last, because it must
// cover rows that have scrolled underneath it.
void TimelineView::paint(juce::Graphics& g)
{
    const Song& s = song();
    g.fillAll(palette(0));
    // Collected once per paint as pairs of track id and clip id, so paintClip can look a clip up
    // without walking the selection again.
    SelectionSet selected;
    for (const auto& ref : shell.selectedTimelineClipRefs())
        selected.emplace(ref.trackId, ref.clipId);
    const auto clip = g.getClipBounds();
    const auto height = static_cast<float>(getHeight());

    g.setColour(palette(20));
    paintGridLines(g, clip, 0.0f, height);

    const int rowH = rowLayout.rowHeight;
    for (int i = 0; i < static_cast<int>(s.tracks.size()); ++i) {
        const int top = rowLayout.topOfTrack(i);
        // A negative top means the track has no row in the layout, so there is nothing to paint
        // for it.
        if (top < 0 || top > clip.getBottom() || top + rowH < clip.getY())
            continue;
        paintTrackLane(g, i, top, clip, selected);
    }
    paintFolderRows(g, clip);

    // The marquee is ignored once its edit is out of date. The rectangle is built from two
    // opposite corners, so dragging up or to the left works too.
    if (marquee.active && marquee.context.has_value() && shell.isEditCurrent(*marquee.context)) {
        const auto area = juce::Rectangle<float>(marquee.start, marquee.current);
        g.setColour(palette(11).withAlpha(0.13f));
        g.fillRect(area);
        g.setColour(palette(11));
        g.drawRect(area, 1.0f);
    }

    // The cut line of the split tool, only strictly inside a clip.
    if (tool() == TimelineTool::split && hover.x >= 0 && hover.y >= rulerHeight + rulerTop()) {
        // The hover test above keeps the mouse below the ruler, and the ruler's height is taken
        // off before dividing. With a row height of 60 and a ruler of 28, y 150 gives row 2.
        const auto row = static_cast<std::size_t>((hover.y - rulerHeight) / rowH);
        if (row < rowLayout.rows.size() && rowLayout.rows[row].isTrack()) {
            const int trackIndex = rowLayout.rows[row].trackIndex;
            if (trackIndex >= 0 && trackIndex < static_cast<int>(s.tracks.size())) {
                const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
                // The snapped tick is what gets tested, not the mouse position. In a clip from 0
                // to 960, a mouse near the end that snaps to 960 shows no line.
                const std::int64_t tick = roundTickToGrid(hover.x / scale, snap());
                // Both comparisons are strict, as a cut on a clip's edge would leave one side
                // empty.
                bool inside = std::any_of(track.midiClips.begin(), track.midiClips.end(), [&](const MidiClip& c) {
                    return c.startTick < tick && tick < c.startTick + c.lengthTicks;
                });
                inside = inside || std::any_of(track.audioClips.begin(), track.audioClips.end(),
                                               [&](const AudioClip& c) {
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
        // Marks the clip edge under the mouse with a bar 6 pixels wide, centred on the edge. The
        // edge's tick is the clip's start or its start plus length, depending on which end is
        // near.
        if (const auto edge = clipEdgeAt(static_cast<float>(hover.x), static_cast<float>(hover.y))) {
            const double tick = static_cast<double>(edge->nearStart ? edge->start : edge->start + edge->length);
            const int hovered = rowLayout.topOfTrack(trackAtY(hover.y, true));
            // Starts the bar 20 pixels below the top of the row, with a fixed position as fallback
            // when the mouse is over no laid-out track.
            const float y0 = hovered >= 0 ? static_cast<float>(hovered + 20) : 19.0f;
            g.setColour(palette(11));
            g.fillRoundedRectangle(static_cast<float>(tick * scale) - 3.0f, y0, 6.0f,
                                   static_cast<float>(std::max(rowH - 26, 12)), 2.0f);
        }
    }

    // The drag is measured in pixels from the press, so the preview is shown only while the zoom
    // is the one the gesture began with.
    if (gestureLive() && gesture.mode == TimelineTool::trim && gesture.zoomScale == scale) {
        const std::int64_t start = gesture.clipStart;
        const std::int64_t end = start + gesture.clipLength;
        // Pixels divided by the scale are ticks: 48 pixels at a scale of 0.1 are 480 ticks.
        const double moved = (gesture.drag.lastX - gesture.press.x) / scale;
        std::int64_t spanStart = start;
        std::int64_t spanEnd = end;
        // A true side moves the start, otherwise the end moves. Clamping comes after snapping, so
        // the span keeps at least one tick: dragging the start of a clip from 960 to 1920 right by
        // 2000 ticks stops at 1919. The start also can't go below 0, nor the end beyond
        // arrangementTickLimit.
        if (gesture.side)
            spanStart = std::clamp<std::int64_t>(roundTickToGrid(moved + start, snap()), 0, std::max<std::int64_t>(end - 1, 0));
        else
            spanEnd = std::clamp<std::int64_t>(roundTickToGrid(moved + end, snap()), start + 1, arrangementTickLimit);
        const int top = rowLayout.topOfTrack(gesture.pressedTrack);
        const juce::Rectangle<float> area(static_cast<float>(spanStart * scale),
                                          static_cast<float>(top >= 0 ? top + 2 : 1),
                                          static_cast<float>((spanEnd - spanStart) * scale),
                                          static_cast<float>(rowH - 5));
        g.setColour(palette(11).withAlpha(0.15f));
        g.fillRoundedRectangle(area, 3.0f);
        g.setColour(palette(11));
        g.drawRoundedRectangle(area, 3.0f, 1.5f);
    }

    if (const auto landing = gestureOverlay(); landing && rowLayout.indexOfTrack(landing->track) >= 0) {
        // A single clip is shown on the track it would land on, which may differ from its own.
        if (gesture.group.empty()) {
            paintGhostClip(g, landing->tick, gesture.clipLength, landing->track);
        } else {
            // One shift is worked out for the whole group and added to each start, so the
            // distances between the clips are kept. Each ghost stays on its item's own track.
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
    // Uses the same range as the end label in paintRulerBand, so the line and the text are
    // considered for the same repaint areas.
    if (clip.getX() - 190 <= endX && endX <= clip.getRight()) {
        g.setColour(palette(5).withAlpha(0.35f));
        g.drawVerticalLine(endX, 0.0f, height);
    }

    g.setColour(juce::Colour(playheadColour));
    g.drawVerticalLine(playheadX(), 0.0f, height);

    paintRulerBand(g, clip);
}

// Paints the lane's background and then its clips, MIDI before audio, so audio lies on top where
// the two overlap.
void TimelineView::paintTrackLane(juce::Graphics& g, int trackIndex, int top, juce::Rectangle<int> clip,
                                  const SelectionSet& selected)
{
    const Song& s = song();
    const Track& track = s.tracks[static_cast<std::size_t>(trackIndex)];
    const int rowH = rowLayout.rowHeight;
    const bool isSelected = shell.selection().selectedTrackIndex == trackIndex;
    g.setColour(isSelected ? palette(1).brighter(0.1f) : palette(1));
    g.fillRect(0, top, getWidth(), rowH - 2);
    g.setColour(palette(20).withAlpha(0.6f));
    // The fill above has covered the grid that paint drew first, so the lines are drawn again over
    // the lane, fainter.
    paintGridLines(g, clip, static_cast<float>(top), static_cast<float>(top + rowH - 2));

    // The visible edges in ticks, so clips can be rejected without converting them to pixels.
    const double left = clip.getX() / scale;
    const double right = clip.getRight() / scale;
    for (const auto& midi : track.midiClips) {
        // paintClip draws a clip at least 8 pixels wide, so a tiny clip can reach past its true
        // end. The left test allows 8 pixels, as ticks, for this; without it such a clip could
        // vanish while part of it is in view.
        if (static_cast<double>(midi.startTick + midi.lengthTicks) < left - 8.0 / scale ||
            static_cast<double>(midi.startTick) > right)
            continue;
        // A clip whose pattern can't be found still gets its frame, with a stand-by title and no
        // notes.
        const MidiPattern* pattern = s.findPattern(midi.patternId);
        const juce::String title = pattern != nullptr ? juce::String(pattern->name) : juce::String("Pattern");
        paintClip(g, midi.id, midi.startTick, midi.lengthTicks, title, nullptr, top, clip, trackIndex, track, selected);
        // paintPatternContent divides by the pattern's length, so a length below 1 must not get
        // there.
        if (pattern != nullptr && pattern->lengthTicks >= 1)
            paintPatternContent(g, midi, *pattern, top, clip, trackIndex, track.muted);
    }
    for (const auto& audio : track.audioClips) {
        // The start is compared first, so clips to the right of the view are skipped before their
        // end has to be worked out from the song.
        if (static_cast<double>(audio.startTick) > right)
            continue;
        const std::int64_t end = audioClipEndTick(s, audio);
        if (static_cast<double>(end) < left - 8.0 / scale)
            continue;
        paintClip(g, audio.id, audio.startTick, end - audio.startTick, juce::String(audio.name), &audio, top, clip,
                  trackIndex, track, selected);
    }
}

// Draws what both kinds of clip share, which is body, header, outline, selection and title, then
// the waveform and fades for audio. A null audio pointer marks a MIDI clip, whose notes
// paintTrackLane adds afterwards.
void TimelineView::paintClip(juce::Graphics& g, const std::string& clipId, std::int64_t start, std::int64_t length,
                             const juce::String& title, const AudioClip* audio, int top, juce::Rectangle<int> clip,
                             int trackIndex, const Track& track, const SelectionSet& selected)
{
    const int rowH = rowLayout.rowHeight;
    // One pixel is left free on each side, so clips that touch in time look separate. At a scale
    // of 0.1, a clip from tick 960 with length 960 starts at pixel 97 and is 94 wide.
    const auto x = static_cast<float>(static_cast<double>(start) * scale + 1.0);
    const auto y = static_cast<float>(top + 2);
    const auto w = static_cast<float>(std::max(static_cast<double>(length) * scale - 2.0, 8.0));
    const auto h = static_cast<float>(rowH - 5);
    const juce::Rectangle<float> area(x, y, w, h);
    if (w <= 0 || h <= 0 || clip.isEmpty() || !area.intersects(clip.toFloat()))
        return;
    const juce::Colour base = trackColour(trackIndex);
    // Muted tracks keep their colour but multiply its opacity by 0.35.
    const float k = track.muted ? 0.35f : 1.0f;
    g.setColour(base.withAlpha(0.16f * k));
    g.fillRoundedRectangle(area, 4.0f);
    // The header is a third of the clip's height and at most 16 pixels: a height of 55 gives 16,
    // one of 30 gives 10.
    const float hh = std::clamp(h / 3.0f, 0.0f, 16.0f);
    {
        // Fills the same rounded shape again with drawing limited to the header, so the darker
        // strip keeps the clip's round top corners. The saved state lifts the limit at the end of
        // the block.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(w), juce::roundToInt(hh));
        g.setColour(base.withAlpha(0.42f * k));
        g.fillRoundedRectangle(area, 4.0f);
    }
    g.setColour(base.withAlpha(0.85f * k));
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 4.0f, 1.0f);
    if (selected.count({track.id, clipId}) != 0) {
        g.setColour(palette(11));
        // Lies half a pixel outside the body, so the selection frames the clip's own outline
        // instead of replacing it.
        g.drawRoundedRectangle(x - 0.5f, y - 0.5f, std::max(w + 1.0f, 0.0f), std::max(h + 1.0f, 0.0f), 4.5f, 2.0f);
    }
    juce::Rectangle<float> titleArea(x + 6.0f, y, std::max(w - 12.0f, 0.0f), hh);
    const bool handlesShown = tool() == TimelineTool::select || tool() == TimelineTool::fade;
    // Keeps 12 pixels free at both ends of the title while the fade handles are shown; below 24
    // pixels of width there would be nothing left to give up.
    if (audio != nullptr && handlesShown && w >= 24.0f)
        titleArea = titleArea.withX(titleArea.getX() + 12.0f).withWidth(std::max(titleArea.getWidth() - 24.0f, 0.0f));
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.setColour(palette(5).withAlpha(k < 1.0f ? 0.6f : 1.0f));
    g.drawText(title, titleArea, juce::Justification::centredLeft, true);
    if (audio == nullptr)
        return;

    // An audio clip without an asset still shows its frame, title and fades, just no waveform.
    if (audio->asset != nullptr) {
        const float waveTop = y + std::min(h / 3.0f, 18.0f);
        // Half the height left below the header after a 3-pixel margin at top and bottom. A clip
        // 55 high has its wave area start 18 down, which leaves 37, then 31, so 15.5 on either
        // side of the centre.
        const float half = std::max(std::max(y + h - waveTop, 0.0f) - 6.0f, 0.0f) * 0.5f;
        const float centre = waveTop + 3.0f + half;
        const float waveScale = std::max(half, 2.0f);
        g.setColour(base.brighter(0.35f).withAlpha(0.85f * k));
        const double frames = static_cast<double>(audio->frameCount);
        // The number of source frames behind one pixel, at least 1 so a peak has something to read
        // when zoomed far in. 48000 frames over 480 pixels give 100.
        const auto perPixel = static_cast<std::uint64_t>(std::max(frames / std::max(w, 1.0f), 1.0));
        const int last = std::min(static_cast<int>(x + w), clip.getRight());
        for (int px = std::max(static_cast<int>(x), clip.getX()); px < last; px += 3) {
            // Truncating x can put the first pixel slightly left of the clip, which makes the
            // fraction negative. The clamp stops that before the result is cast to an unsigned
            // frame number.
            const double f = std::clamp((px - x) / w, 0.0f, 1.0f);
            // The fraction runs over the clip's own frames, up to the last one, and
            // sourceStartFrame then moves it to the clip's place in the asset.
            const auto first = static_cast<std::uint64_t>(f * std::max(frames - 1.0, 0.0)) + audio->sourceStartFrame;
            const float peak = audioAssetPeak(*audio->asset, first, perPixel, 0);
            const float p = std::min(peak, 1.0f) * waveScale;
            g.drawVerticalLine(px, centre - p, centre + p);
        }
    }
    // Clips with a fade show its curve under any tool; those without one show it only while the
    // tool can change fades.
    if (handlesShown || audio->fadeIn > 0.0 || audio->fadeOut > 0.0)
        paintAudioFades(g, *audio, area, clip);
}

// The pattern's first tick lies at the clip's start minus the source offset, and everything here
// is placed from that point. Pattern ends are drawn first and notes over them. The caller
// guarantees a pattern length of at least 1.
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
        // The first pattern boundary after the clip's start. The double remainder brings a
        // negative offset into range too. With a start of 0, a length of 1920 and an offset of 480
        // it is 1440; an offset of -480 gives 480.
        std::int64_t tick = s + L - (((o % L) + L) % L);
        for (int n = 0; tick < e && n < repeatLimit; tick += L, ++n) {
            const double x = static_cast<double>(tick) * scale;
            if (tick > s && x >= bounds.getX() - 1 && x <= bounds.getRight() + 1)
                g.drawVerticalLine(static_cast<int>(x), b - 4.0f, c + 2.0f);
        }
    } else if (const std::int64_t q = s + L - o; q < e) {
        // A clip that doesn't loop can outlast its pattern, and the part beyond it is veiled. With
        // start 0, pattern length 1920, offset 480 and clip end 2880, the veil runs from 1440 to
        // 2880. If the offset lies beyond the pattern's end, the veil starts at the clip's start.
        const auto x0 = static_cast<float>(static_cast<double>(std::max(s, q)) * scale);
        const auto x1 = static_cast<float>(static_cast<double>(e) * scale - 1.0);
        if (x1 > x0) {
            g.setColour(palette(0).withAlpha(0.55f));
            g.fillRect(x0, b - 4.0f, x1 - x0, c - b + 6.0f);
            g.setColour(colour.withAlpha(0.7f));
            const float dashes[] = {3.0f, 3.0f};
            g.drawDashedLine(juce::Line<float>(x0, b - 4.0f, x0, c + 2.0f), dashes, 2, 1.0f);
            // The text is left out where it would not fit in the veiled part or the row.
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
    // The visible part of the clip in ticks, widened by one tick on each side because the casts
    // cut off fractions.
    const std::int64_t from = std::max(s, static_cast<std::int64_t>(bounds.getX() / scale) - 1);
    const std::int64_t to = std::min(e, static_cast<std::int64_t>(bounds.getRight() / scale) + 1);
    if (to <= from)
        return;
    int lo = 127;
    int hi = 0;
    for (const auto& note : pattern.notes) {
        lo = std::min(lo, note.pitch);
        hi = std::max(hi, note.pitch);
    }
    const int range = std::max(hi - lo + 1, 1);
    // Spreads the notes over at least 12 pitches, so a pattern with few pitches isn't stretched to
    // the full height.
    const int rows = std::max(range, 12);
    const float available = c - b;
    const float nh = std::clamp(available / static_cast<float>(rows), 1.7f, 4.0f);
    g.setColour(colour.brighter(0.3f).withAlpha(muted ? 0.35f : 0.9f));
    // The distance between neighbouring pitches, chosen so the top pitch's bar ends at the upper
    // edge and the lowest at the lower one. A row of 60 leaves 32 pixels: with 12 pitches a note
    // is about 2.7 high and so is the step.
    const float step = (available - nh) / static_cast<float>(std::max(rows - 1, 1));
    const auto place = [&](const Note& note, std::int64_t u) {
        // An occurrence must start inside the clip; a note that began before the clip's start is
        // not drawn, even if it would still sound. One that runs past the clip's end is shortened
        // to it.
        if (u + note.lengthTicks > from && s <= u && u < e && u < to) {
            const auto width = static_cast<float>(
                std::max(static_cast<double>(std::min(note.lengthTicks, e - u)) * scale, 2.0));
            // A range below 12 pitches is centred: with 5 pitches the lowest sits 3.5 steps above
            // the bottom.
            const float y = c - nh - (static_cast<float>(note.pitch - lo) + (rows - range) * 0.5f) * step;
            g.fillRect(static_cast<float>(static_cast<double>(u) * scale), y, width, nh);
        }
    };
    for (const auto& note : pattern.notes) {
        std::int64_t u = s - o + note.startTick;
        if (!clip.looping) {
            place(note, u);
            continue;
        }
        // The first occurrence not below from − length, then every pattern length.
        const std::int64_t floorTick = from - note.lengthTicks;
        // Jumps straight to the right repeat, rounding up when moving forwards and down when
        // moving back. With a length of 1920 and a floor of 5000, a note at 100 moves to 5860 and
        // one at 9000 to 5160. The repeat limit then counts from the visible part, not from the
        // clip's start.
        if (u < floorTick)
            u += (floorTick - u + L - 1) / L * L;
        else
            u -= (u - floorTick) / L * L;
        for (int n = 0; u < to && n < repeatLimit; u += L, ++n)
            place(note, u);
    }
}

// Draws the gain as a curve over the clip, then the two fade handles. Both use the copy that
// audioClipWithFadePreview returns, so curve and handles match each other.
void TimelineView::paintAudioFades(juce::Graphics& g, const AudioClip& original, juce::Rectangle<float> area,
                                   juce::Rectangle<int> bounds)
{
    const Song& s = song();
    const AudioClip clip = audioClipWithFadePreview(original);
    const float c = std::max(area.getHeight() - 2.0f, 0.0f);
    // A tall enough clip keeps 14 pixels free for the title: a height of 55 gives 53 inside the
    // border, of which the curve gets 39. Lower clips use the whole height.
    const float header = c > 28.0f ? std::min(c, 14.0f) : 0.0f;
    const float top = area.getY() + 1.0f + header;
    const float envelopeHeight = c - header;
    const float bottom = top + envelopeHeight;
    juce::Path path;
    const int first = std::max(static_cast<int>(area.getX() + 1.0f), bounds.getX());
    const int last = std::min(bounds.getRight(),
                              static_cast<int>(std::ceil(area.getX() + 1.0f + std::max(area.getWidth() - 2.0f, 0.0f))));
    // Takes one point per pixel within the repainted part. A gain of 1 lies at the top of the
    // curve's area and 0 at its bottom.
    for (int i = first; i <= last; ++i) {
        const double seconds = clipSourceSecondsAt(s, clip, i / scale);
        const float gain = audioClipFadeGain(clip, seconds);
        const juce::Point<float> point(static_cast<float>(i), bottom - gain * envelopeHeight);
        if (i == first)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    // The wide stroke in the background colour goes underneath, so the thin curve stands out
    // against the waveform.
    g.setColour(palette(0));
    g.strokePath(path, juce::PathStrokeType(3.0f));
    g.setColour(palette(11));
    g.strokePath(path, juce::PathStrokeType(1.3f));

    // With other tools the curve is for viewing only, so the handles are left out.
    if (tool() != TimelineTool::select && tool() != TimelineTool::fade)
        return;
    const auto handles = audioClipFadeHandles(s, clip, scale, area.getY(), area.getHeight());
    const bool fading = gesture.mode == TimelineTool::fade && gesture.clipId == clip.id;
    const auto hit = handles.hitTest(hover.x, hover.y);
    for (const bool fadeIn : {true, false}) {
        const double hx = fadeIn ? handles.inX : handles.outX;
        const double hy = fadeIn ? handles.inY : handles.outY;
        const auto z = static_cast<float>(fadeIn ? handles.inSize : handles.outSize);
        // A size of zero means this handle isn't shown.
        if (z <= 0.0f)
            continue;
        // During a fade drag on this clip the handle being dragged stays lit, wherever the mouse
        // is. Otherwise the handle under the mouse is lit, and a negative hover.x means there is
        // none.
        const bool active = fading ? gesture.side == fadeIn : (hover.x >= 0 && hit.hit && hit.fadeIn == fadeIn);
        const auto x = static_cast<float>(hx);
        const auto y = static_cast<float>(hy);
        const juce::Colour outline = active ? palette(0) : palette(11);
        g.setColour(active ? palette(11) : palette(0));
        g.fillRoundedRectangle(x, y, z, z, 2.0f);
        g.setColour(outline);
        g.drawRoundedRectangle(x + 0.5f, y + 0.5f, std::max(z - 1.0f, 0.0f), std::max(z - 1.0f, 0.0f), 2.0f, 1.0f);
        // The diagonal shows the direction of the fade: rising for a fade in, falling for a fade
        // out.
        if (fadeIn)
            g.drawLine(x + 3.0f, y + z - 3.0f, x + z - 3.0f, y + 3.0f, 1.5f);
        else
            g.drawLine(x + 3.0f, y + 3.0f, x + z - 3.0f, y + z - 3.0f, 1.5f);
    }
}

// Goes through the layout's rows rather than the song's tracks, with the same row positions as
// paintTakeRows.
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
        // Starting from viewX keeps the name in sight while the timeline scrolls sideways. Each
        // level of depth adds 10 pixels, so depth 2 starts 28 pixels in.
        g.drawText(juce::String(row.label), viewX() + row.depth * 10 + 8, top + 2, 340, rowH - 4,
                   juce::Justification::centredLeft, true);
    }
}

// Uses the same 1-pixel inset, minimum width and height as paintClip, so the ghost covers the
// place where the clip would be painted.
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

// Repeats the grid, loop and playhead lines, because its own fill has just covered what paint drew
// at this height. It also adds the section names, markers, landing line and end label.
void TimelineView::paintRulerBand(juce::Graphics& g, juce::Rectangle<int> clip)
{
    const int bandTop = rulerTop();
    const auto band = clip.getIntersection({clip.getX(), bandTop, clip.getWidth(), rulerHeight});
    if (band.isEmpty())
        return;
    const Song& s = song();
    juce::Graphics::ScopedSaveState state(g);
    // Nothing below can spill over the lanes, however long a name is; the saved state restores the
    // drawing area on return.
    g.reduceClipRegion(band);
    g.setColour(palette(0));
    g.fillRect(band);
    const auto top = static_cast<float>(bandTop);
    g.setColour(palette(20));
    paintGridLines(g, band, top, top + rulerHeight);
    // Once the canvas has scrolled down, a line separates the ruler from the rows passing under
    // it.
    if (viewY() > 0)
        g.drawHorizontalLine(viewY() + 27, static_cast<float>(band.getX()), static_cast<float>(band.getRight()));

    g.setFont(juce::Font(10.0f));
    for (const auto& section : s.sections) {
        const double start = static_cast<double>(s.sectionBeginTick(section)) * scale;
        const double end = static_cast<double>(s.sectionEndTick(section)) * scale;
        const double left = std::max(start, static_cast<double>(band.getX()));
        // A section that ends before it starts is treated as having no width, so the next test
        // skips it.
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
        // For one clip this is the distance to the landing tick; for a group it is the same shared
        // shift the ghosts use, so line and ghosts agree.
        const std::int64_t delta = gesture.group.empty()
                                       ? landing->tick - gesture.clipStart
                                       : groupMoveDelta(gesture.group, gesture.clipStart, landing->tick);
        g.setColour(palette(11));
        // The added pixel matches the left inset of a painted clip, so the line meets the ghost's
        // edge.
        g.drawVerticalLine(static_cast<int>(static_cast<double>(gesture.clipStart + delta) * scale + 1.0), top,
                           top + rulerHeight);
    }
    const int endX = songEndX();
    bool markerNearEnd = false;
    for (const auto& marker : s.markers) {
        const int x = static_cast<int>(static_cast<double>(marker.tick) * scale);
        // Comes before the visibility test, so a marker outside the repainted area still counts
        // and the end label doesn't depend on which part is redrawn. A marker's text reaches 115
        // pixels right of it and the end label 190 pixels right of the end, so they collide
        // between endX - 110 and endX + 190.
        markerNearEnd = markerNearEnd || (endX - 110 < x && x < endX + 190);
        // The text starts 5 pixels right of the marker and is 110 wide, so a marker just left of
        // the area can still have its name in it.
        if (x + 115 < band.getX() || x > band.getRight())
            continue;
        g.setColour(juce::Colour(markerColour));
        g.fillRect(static_cast<float>(x), top, 2.0f, static_cast<float>(rulerHeight));
        g.drawText(juce::String(marker.name), x + 5, bandTop + 14, 110, 14, juce::Justification::centredLeft, true);
    }
    // The label reaches 190 pixels past the end line, so it is redrawn even when the line itself
    // lies left of the repainted area.
    if (clip.getX() - 190 <= endX && endX <= clip.getRight()) {
        g.setColour(palette(5).withAlpha(0.35f));
        g.drawVerticalLine(endX, top, top + rulerHeight);
        if (!markerNearEnd)
            g.drawText("Song end", endX + 5, bandTop + 14, 185, 14, juce::Justification::centredLeft, true);
    }
    // Drawn last, so the playhead stays visible over sections, markers and the loop lines.
    g.setColour(juce::Colour(playheadColour));
    g.drawVerticalLine(playheadX(), top, top + rulerHeight);
}

} // namespace velmora::desktop
