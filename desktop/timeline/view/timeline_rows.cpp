/*
 * Turns a song, its folder tree and its recorded takes into a flat list of equal-height timeline
 * rows, and works out the bar lines and track colours to go with them. layoutRows builds the list,
 * and the lookups then convert between track indexes and vertical pixels using only a row's
 * position in it, so row order is screen order. gridPositions covers the horizontal axis on its
 * own, from the song's meter map and the zoom.
 */
#include "desktop/timeline/view/timeline_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "document/recording_session_state.h"
#include "model/folders/track_folder_state.h"
#include "model/song.h"
#include "model/timing/meter_map.h"

namespace velmora::desktop {

int TimelineRowLayout::indexOfTrack(int trackIndex) const
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].isTrack() && rows[i].trackIndex == trackIndex)
            return static_cast<int>(i);
    return -1;
}

int TimelineRowLayout::topOfTrack(int trackIndex) const
{
    const int row = indexOfTrack(trackIndex);
    return row < 0 ? -1 : timelineRulerHeight + row * rowHeight;
}

// Take rows carry their track's index and sit right below it, so the last match is the bottom of
// the whole block. With the track in row 2, takes in rows 3 and 4 and a height of 40, the result
// is the ruler height plus 200.
int TimelineRowLayout::bottomOfTrack(int trackIndex) const
{
    int last = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].isFolder() && rows[i].trackIndex == trackIndex)
            last = static_cast<int>(i);
    return last < 0 ? -1 : timelineRulerHeight + (last + 1) * rowHeight;
}

int TimelineRowLayout::trackAtY(int y, bool tracksOnly) const
{
    // Must come before the division: it rules out a zero divisor and a negative offset that would
    // wrap to a huge index.
    if (y < timelineRulerHeight || rowHeight <= 0)
        return -1;
    const auto i = static_cast<std::size_t>((y - timelineRulerHeight) / rowHeight);
    if (i >= rows.size())
        return -1;
    if (tracksOnly && !rows[i].isTrack())
        return -1;
    return rows[i].trackIndex;
}

TimelineRowLayout layoutRows(const Song& song, const RecordingState* recording,
                             const std::set<std::string>& expandedTracks, int rowHeight,
                             const TrackFolderState* folders)
{
    // Take lanes by destination track, in the state's order.
    std::map<std::string, std::vector<const RecordingLane*>> lanesByTrack;
    if (recording != nullptr)
        for (const auto& lane : recording->lanes)
            lanesByTrack[lane.destinationTrackId].push_back(&lane);
    TimelineRowLayout layout;
    layout.rowHeight = std::max(rowHeight, minimumTimelineRowHeight);
    // The fallback is a named local so that the reference below has something to bind to for the
    // rest of the call.
    const TrackFolderState fallback = folders == nullptr ? makeTrackFolderState(song) : TrackFolderState{};
    const TrackFolderState& state = folders == nullptr ? fallback : *folders;
    std::vector<TrackFolderRow> flat;
    try {
        flat = trackFolderRows(state, song, false);
    } catch (const std::exception&) {
        // A folder tree that no longer fits the song: every track at the root.
        flat = trackFolderRows(makeTrackFolderState(song), song, false);
    }
    for (const auto& record : flat) {
        RecordingTimelineRow row;
        row.depth = static_cast<std::int32_t>(record.depth);
        if (record.kind == TrackFolderChild::Kind::folder) {
            row.folderId = record.id;
            const TrackFolder* folder = state.findFolder(record.id);
            row.label = folder != nullptr ? folder->name : "Folder";
        } else {
            if (record.trackIndex < 0 || record.trackIndex >= static_cast<int>(song.tracks.size()))
                continue;
            const auto& track = song.tracks[static_cast<std::size_t>(record.trackIndex)];
            row.trackIndex = record.trackIndex;
            row.trackId = track.id;
            row.label = track.name;
        }
        // Copied, not moved, because row is still read below and is the template for the take
        // rows.
        layout.rows.push_back(row);
        if (row.isFolder() || expandedTracks.count(row.trackId) == 0)
            continue;
        if (const auto lanes = lanesByTrack.find(row.trackId); lanes != lanesByTrack.end()) {
            for (const RecordingLane* lane : lanes->second) {
                RecordingTimelineRow take = row;
                take.laneId = lane->id;
                take.groupId = lane->groupId;
                take.passId = lane->passId;
                take.label = lane->name;
                layout.rows.push_back(std::move(take));
            }
        }
    }
    return layout;
}

std::vector<GridPosition> gridPositions(const Song& song, double x0, double x1, double pixelsPerTick)
{
    std::vector<GridPosition> positions;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(pixelsPerTick) || pixelsPerTick <= 0.0 || x0 > x1)
        return positions;
    const auto toTick = [&](double x) {
        // Clamped before the cast, since converting an out-of-range double to an integer is
        // undefined.
        return static_cast<std::int64_t>(std::clamp(x / pixelsPerTick, 0.0, static_cast<double>(arrangementTickLimit)));
    };
    const std::int64_t t0 = toTick(x0);
    const std::int64_t t1 = toTick(x1);
    const MeterMap& meters = song.meterMap();
    const auto barLength = [](const MeterPoint& p) {
        // Bar length in ticks, with 3840 to a whole note: 4/4 gives 3840 and 6/8 gives 2880.
        return static_cast<std::int64_t>(p.numerator) * 3840 / std::max<std::int64_t>(p.denominator, 1);
    };
    // Spacing follows the shortest bar in view, so lines don't crowd after a meter change. The
    // meter at t0 may have begun earlier, hence the separate lookup.
    std::int64_t shortest = std::min(barLength(meters.pointAt(t0)), arrangementTickLimit);
    for (const auto& point : meters.points())
        if (point.tick > t0 && point.tick <= t1)
            shortest = std::min(shortest, barLength(point));
    const double barPixels = static_cast<double>(std::max<std::int64_t>(shortest, 1)) * pixelsPerTick;
    constexpr std::int64_t stepLimit = std::int64_t{1} << 24;
    // Steps double until wide enough. At 3 pixels a bar, lines fall every 4 bars (12 pixels) and
    // labels every 16 (48 pixels). Both are powers of two and labelStep is never the smaller, so a
    // labelled bar always lies on the line grid.
    std::int64_t lineStep = 1;
    while (static_cast<double>(lineStep) * barPixels < 8.0 && lineStep < stepLimit)
        lineStep *= 2;
    std::int64_t labelStep = 1;
    while (static_cast<double>(labelStep) * barPixels < 38.0 && labelStep < stepLimit)
        labelStep *= 2;
    // Rounded down to a multiple of the step so lines keep to the same bars while scrolling: bar
    // 10 with step 4 starts at 8, which can lie left of x0.
    const std::int64_t first = meters.barAtTick(t0) / lineStep * lineStep;
    const std::int64_t last = meters.barAtTick(t1);
    for (std::int64_t bar = first; bar <= last; bar += lineStep) {
        const std::int64_t tick = meters.tickAtBar(static_cast<std::int32_t>(bar));
        if (tick <= arrangementTickLimit)
            positions.push_back({static_cast<std::int32_t>(bar), tick, bar % labelStep == 0});
    }
    return positions;
}

juce::Colour trackColour(int trackIndex)
{
    static constexpr std::array<juce::uint32, 8> colours{0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                         0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4};
    // The second modulo folds negative remainders back into range: -1 gives 7, and 9 gives 1.
    const auto index = static_cast<std::size_t>(((trackIndex % 8) + 8) % 8);
    return juce::Colour(colours[index]);
}

} // namespace velmora::desktop
