// Painting of the take lanes and of the passes being recorded: each take's span in
// its track's colour with its waveform or notes, the active comp's segments, the
// selection marker and the chosen phrase; a pass being recorded as a red span with
// the notes and audio captured so far.

#include <algorithm>
#include <cmath>

#include "desktop/timeline/timeline_view.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

// Walks the laid-out rows and picks one of three ways to paint: a pass being recorded, a track's
// own row, or a take lane. In a take lane the later layers cover the earlier ones: background,
// span, label, content, comp segments, selection marker, phrase.
void TimelineView::paintTakeRows(juce::Graphics& g, juce::Rectangle<int> clip)
{
    const Song& s = song();
    const int rowH = rowLayout.rowHeight;
    const int width = getWidth();
    // The phrase is shown while the take cache matches the current edit; its lane is compared
    // further down.
    const bool phraseShown =
        phraseContext.has_value() && takeCacheContext.has_value() && shell.isEditCurrent(*takeCacheContext);
    for (std::size_t r = 0; r < rowLayout.rows.size(); ++r) {
        const RecordingTimelineRow& row = rowLayout.rows[r];
        // Rows are of equal height and start below the ruler: with a row height of 60 and a ruler
        // of 28, row 2 starts at 148.
        const int top = static_cast<int>(r) * rowH + rulerHeight;
        if (row.isFolder() || top + rowH < clip.getY() || top > clip.getBottom())
            continue;
        if (row.recordingPass) {
            paintRecordingLane(g, row, top, clip);
            continue;
        }
        // An empty lane id marks the track's own row, whose clips are painted elsewhere; the sole
        // addition here is the live pass on top.
        if (row.laneId.empty()) {
            // A track being recorded shows the pass in progress on its own lane too.
            const auto recorded = [&] {
                return std::any_of(liveTakes.rows.begin(), liveTakes.rows.end(),
                                   [&](const LiveTakeRow& t) { return t.trackId == row.trackId; })
                    || std::any_of(liveTakes.recordedTracks.begin(), liveTakes.recordedTracks.end(),
                                   [&](const LiveRecordedTrack& t) { return t.trackId == row.trackId; });
            };
            if (liveTakes.active && recorded()) {
                // Works on a copy, so the layout's own row keeps its label and pass index.
                RecordingTimelineRow recording = row;
                recording.label = "Recording";
                recording.recordingPass = true;
                recording.passIndex = liveTakes.currentPass;
                paintRecordingLane(g, recording, top, clip);
            }
            continue;
        }
        // The rows and the cache are separate structures, so a lane without an entry is skipped
        // rather than dereferenced.
        const auto found = takeCache.find(row.laneId);
        if (found == takeCache.end())
            continue;
        const TakeLaneEntry& entry = found->second;
        const bool selected = row.laneId == selectedTake;
        g.setColour(themeColour(selected ? 10 : 1));
        g.fillRect(0, top, width, rowH - 1);
        g.setColour(trackColour(row.trackIndex).withAlpha(0.3f));
        // At least 2 pixels wide, so a very short take stays visible when zoomed far out.
        g.fillRect(juce::Rectangle<float>(
            static_cast<float>(static_cast<double>(entry.startTick) * scale), static_cast<float>(top + 1),
            static_cast<float>(std::max(static_cast<double>(entry.endTick - entry.startTick) * scale, 2.0)),
            static_cast<float>(rowH - 2)));
        g.setColour(themeColour(5));
        g.setFont(juce::Font(11.0f));
        g.drawText(juce::String::fromUTF8(row.label.c_str()), viewX() + 6, top + 2, 260, 22,
                   juce::Justification::centredLeft, true);
        // A take without audio, or with no frames, is drawn as notes. The length test also keeps
        // length - 1 in frameAt from going negative.
        if (entry.asset != nullptr && entry.length > 0) {
            const float centre = static_cast<float>(top) + 0.7f * static_cast<float>(rowH);
            // Limits the loop to the part being repainted, so the cost follows the clip's width
            // and not the take's length.
            const int first = std::max(static_cast<int>(static_cast<double>(entry.startTick) * scale), clip.getX());
            const int last = std::min(clip.getRight(), static_cast<int>(static_cast<double>(entry.endTick) * scale));
            // Goes from pixel to tick to seconds to frame, so the waveform follows the song's own
            // timing instead of assuming a fixed number of frames per pixel. The cap keeps the
            // result at or below the last frame.
            const auto frameAt = [&](int px) {
                const auto tick = static_cast<std::int64_t>(px / scale);
                return std::min(
                    frameAtSeconds(s.secondsAtTick(tick), entry.startSeconds, entry.sampleRate, entry.length),
                    entry.length - 1);
            };
            for (int px = first; px < last; px += 3) {
                const std::int64_t f0 = frameAt(px);
                const std::int64_t f1 = frameAt(px + 3);
                // Zoomed far in, both ends of a 3-pixel step can fall on the same frame; one frame
                // is then read instead of none.
                const std::int64_t frames = f1 > f0 ? f1 - f0 : 1;
                // The frame counts from the take's start, so sourceOffset is added to reach its
                // place in the asset. Capping the peak at 1 keeps the line within 12 pixels of the
                // centre.
                const float peak =
                    std::min(audioAssetPeak(*entry.asset, static_cast<std::uint64_t>(f0 + entry.sourceOffset),
                                            static_cast<std::uint64_t>(frames), 0),
                             1.0f);
                // The extra pixel leaves a visible line for silence. With top 100 and row height
                // 60 the centre is 142, and a peak of 0.5 draws from 136 to 149.
                g.drawVerticalLine(px, centre - 12.0f * peak, centre + 12.0f * peak + 1.0f);
            }
        } else {
            paintMidiTakeNotes(g, entry.notes, top, clip);
        }
        g.setColour(themeColour(11));
        // Marks the segments that come from this row's pass; those without a pass or from another
        // one are skipped.
        for (const RecordingCompSegment& segment : entry.compSegments) {
            if (!segment.passId.has_value() || *segment.passId != row.passId)
                continue;
            // Segment ends are in the take's own time, so they go through takeTimeToTick before
            // scaling. The bar below is at least 1 pixel wide.
            const double start = takeTimeToTick(s, entry, segment.start) * scale;
            const double end = takeTimeToTick(s, entry, segment.end) * scale;
            g.fillRect(juce::Rectangle<float>(static_cast<float>(start), static_cast<float>(top + rowH - 3),
                                              static_cast<float>(std::max(end - start, 1.0)), 2.0f));
        }
        if (selected) {
            g.setColour(themeColour(8));
            g.fillRect(clip.getX(), top, 3, rowH - 1);
        }
        if (phraseShown && phraseTakeKey == row.laneId) {
            // Starts 26 pixels down to leave the label clear, and orders the ends because the drag
            // may have run leftwards.
            g.setColour(themeColour(11).withAlpha(0.25f));
            g.fillRect(juce::Rectangle<float>(std::min(phraseStartX, phraseEndX), static_cast<float>(top + 26),
                                              std::abs(phraseEndX - phraseStartX), static_cast<float>(rowH - 27)));
        }
    }
}

// Takes its span from the track's live row if there is one, otherwise from the pass. With neither
// it draws nothing.
void TimelineView::paintRecordingLane(juce::Graphics& g, const RecordingTimelineRow& row, int top,
                                      juce::Rectangle<int> clip)
{
    const Song& s = song();
    const int rowH = rowLayout.rowHeight;
    std::optional<std::pair<std::int64_t, std::int64_t>> span;
    if (const LiveTakeRow* live = liveTakeRowFor(liveTakes, row.trackId, row.passIndex))
        span = std::make_pair(live->startTick, live->endTick);
    const LiveTakePass* pass = nullptr;
    for (const LiveTakePass& candidate : liveTakes.passes)
        if (candidate.pass == row.passIndex) {
            pass = &candidate;
            break;
        }
    if (!span.has_value() && pass != nullptr)
        span = std::make_pair(pass->startTick, pass->endTick);
    if (!span.has_value())
        return;
    const auto [start, end] = *span;
    const juce::Rectangle<float> area(
        static_cast<float>(static_cast<double>(start) * scale), static_cast<float>(top + 1),
        static_cast<float>(std::max(static_cast<double>(end - start) * scale, 3.0)), static_cast<float>(rowH - 2));
    g.setColour(themeColour(8).withAlpha(0.2f));
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(themeColour(8));
    g.drawRoundedRectangle(area, 3.0f, 1.0f);
    g.setColour(themeColour(5));
    g.setFont(juce::Font(11.0f));
    // The label starts at the span or at the view's left edge, whichever is further right, so it
    // stays readable when the start has scrolled out of sight.
    g.drawText(juce::String::fromUTF8(row.label.c_str()),
               std::max(static_cast<int>(static_cast<double>(start) * scale), viewX()) + 5, top + 2, 230, 20,
               juce::Justification::centredLeft, true);
    g.setColour(themeColour(11));
    for (const LiveTakeRow& live : liveTakes.rows)
        if (live.trackId == row.trackId && live.pass == row.passIndex && !live.notes.empty())
            paintMidiTakeNotes(g, live.notes, top, clip);
    // Notes are placed by tick and are already drawn. Audio needs the pass's first frame as its
    // origin and a positive sample rate to divide by.
    if (pass == nullptr || liveTakes.sampleRate <= 0.0)
        return;
    const float centre = static_cast<float>(top) + 0.7f * static_cast<float>(rowH);
    const double passSeconds = s.secondsAtTick(pass->startTick);
    for (const LiveRecordedTrack& track : liveTakes.recordedTracks) {
        if (track.trackId != row.trackId)
            continue;
        for (const LivePeakBlock& block : track.peaks) {
            // Both ranges exclude their end. For a pass starting at frame 48000, a block of 500
            // frames from 47500 ends exactly there and is skipped.
            if (block.firstFrame + block.frameCount <= pass->firstFrame
                || block.firstFrame >= pass->firstFrame + pass->frameCount)
                continue;
            // A block that begins before the pass is placed at the pass's start. At 48000 frames
            // per second, a block at frame 72000 in a pass from 48000 lies 0.5 seconds after the
            // pass's start.
            const double seconds = static_cast<double>(std::max(block.firstFrame, pass->firstFrame) - pass->firstFrame)
                    / liveTakes.sampleRate
                + passSeconds;
            const double x = static_cast<double>(s.tickAtSeconds(seconds)) * scale;
            if (x < clip.getX() - 2 || x > clip.getRight())
                continue;
            // Merges the two channels into one line from the higher maximum to the lower minimum.
            const float high = std::max(block.maximum[0], block.maximum[1]);
            const float low = std::min(block.minimum[0], block.minimum[1]);
            g.drawVerticalLine(static_cast<int>(x), centre - 12.0f * high, centre - 12.0f * low + 1.0f);
        }
    }
}

// Draws in the colour the caller has set, and spreads the pitches over the lane below the label.
void TimelineView::paintMidiTakeNotes(juce::Graphics& g, const std::vector<Note>& notes, int top,
                                      juce::Rectangle<int> clip)
{
    if (notes.empty())
        return;
    // Starts with the limits reversed, so the first note sets both.
    int lo = 127, hi = 0;
    for (const Note& note : notes) {
        lo = std::min(lo, note.pitch);
        hi = std::max(hi, note.pitch);
    }
    const float available = static_cast<float>(std::max(rowLayout.rowHeight - 30, 14));
    // Spreads the height over at least 12 pitches, so a take on one note doesn't fill the lane. A
    // row height of 74 leaves 44 pixels, and pitches 60 to 64 then get about 3.7 pixels each.
    const float rowPixels = available / static_cast<float>(std::max(hi - lo + 1, 12));
    for (const Note& note : notes) {
        const double x0 = static_cast<double>(note.startTick) * scale;
        const double x1 = static_cast<double>(note.startTick + note.lengthTicks) * scale;
        if (x1 < clip.getX() || x0 > clip.getRight())
            continue;
        // The lowest pitch sits at the bottom. A bar takes 80 percent of its pitch's height, which
        // leaves a gap to the next one, but stays at least 1.5 pixels high and 2 wide.
        g.fillRect(juce::Rectangle<float>(
            static_cast<float>(x0),
            static_cast<float>(top + 27) + available - static_cast<float>(note.pitch - lo + 1) * rowPixels,
            static_cast<float>(std::max(static_cast<double>(note.lengthTicks) * scale, 2.0)),
            std::max(rowPixels * 0.8f, 1.5f)));
    }
}

} // namespace velmora::desktop
