#pragma once

// The timeline's rows under the 28-pixel ruler band, all of one height, and the
// pure geometry that painting and gestures share: rows at a y, the bar grid and
// the track colours.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace velmora {
struct Song;
struct TrackFolderState;
struct RecordingState;
} // namespace velmora

namespace velmora::desktop {

inline constexpr int timelineRulerHeight = 28;
inline constexpr int minimumTimelineRowHeight = 48;
inline constexpr std::int64_t arrangementTickLimit = 115'200'000;

// One row of the timeline and of the track list: a track, a folder, a take lane
// or a pass being recorded.
struct RecordingTimelineRow {
    std::int32_t trackIndex = -1; // -1 for a folder
    std::string trackId;
    std::string laneId;
    std::string groupId;
    std::string passId;
    std::string label;
    bool recordingPass = false;
    std::uint32_t passIndex = 0;
    std::string folderId;
    std::int32_t depth = 0;

    bool isFolder() const { return !folderId.empty(); }
    bool isTrack() const { return folderId.empty() && laneId.empty() && !recordingPass; }

    bool operator==(const RecordingTimelineRow&) const = default;
};

struct TimelineRowLayout {
    std::int32_t rowHeight = minimumTimelineRowHeight;
    std::vector<RecordingTimelineRow> rows;

    // The row of the track's own row, or -1.
    int indexOfTrack(int trackIndex) const;
    // 28 + row × height of the track's row, or -1.
    int topOfTrack(int trackIndex) const;
    // The lower edge of the last row that belongs to the track, or -1.
    int bottomOfTrack(int trackIndex) const;
    // The track of the row at y; -1 in the ruler band, past the rows, on a folder,
    // and with `tracksOnly` on anything but a track row.
    int trackAtY(int y, bool tracksOnly) const;
    int height() const { return timelineRulerHeight + static_cast<int>(rows.size()) * rowHeight; }

    bool operator==(const TimelineRowLayout&) const = default;
};

// Tracks and folders in tree order (collapsed contents left out), each track
// followed by the rows of its take lanes when it is expanded. Without a folder
// state, every track at the root.
TimelineRowLayout layoutRows(const Song& song, const RecordingState* recording,
                             const std::set<std::string>& expandedTracks, int rowHeight,
                             const TrackFolderState* folders);

struct GridPosition {
    std::int32_t bar = 0;
    std::int64_t tick = 0;
    bool major = false; // gets a label

    bool operator==(const GridPosition&) const = default;
};

// Bar lines between x0 and x1, thinned by doubling the bar step until lines are
// at least 8 pixels and labels at least 38 pixels apart.
std::vector<GridPosition> gridPositions(const Song& song, double x0, double x1, double pixelsPerTick);

// The colour of a track index, one of eight.
juce::Colour trackColour(int trackIndex);

} // namespace velmora::desktop
