#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/memory_estimate.h"
#include "model/song.h"

namespace velmora {
namespace {

// A list of named records counts its whole capacity and each record's text.
TEST(MemoryEstimate, NamedRecordsCountTheirCapacityAndEachText)
{
    std::vector<WarpMarker> markers;
    markers.reserve(5);
    markers.push_back({std::string(100, 'a')});
    markers.push_back({"b"});
    MemoryEstimate estimate;
    estimate.addNamedRecords(markers);
    EXPECT_EQ(estimate.bytes, 5 * sizeof(WarpMarker) + (markers[0].id.capacity() + 1) + (markers[1].id.capacity() + 1));
    EXPECT_EQ(markers[1].id.capacity() + 1, 16u); // a short text counts its inline room
}

// A clip's analysis and source history reach the song's estimate through its track; an
// absent analysis counts nothing.
TEST(MemoryEstimate, AudioClipAnalysisAndSourceHistoryCountInTheSong)
{
    MemoryEstimate none;
    none.addClipAnalysis(std::nullopt);
    EXPECT_EQ(none.bytes, 0u);

    Song song;
    Track track;
    track.kind = 1;
    track.audioClips.emplace_back();
    song.tracks.push_back(track);
    const std::uint64_t plain = estimateSongBytes(song);

    TempoFollowState analysis;
    analysis.warpMarkers.resize(1000);
    Song analysed = song;
    analysed.tracks[0].audioClips[0].tempoFollow = analysis;
    EXPECT_GE(estimateSongBytes(analysed) - plain, 1000 * (sizeof(WarpMarker) + 16));

    ProcessingStep step;
    step.label = std::string(200, 's');
    step.states.resize(3);
    step.states[1].tempoFollow = analysis;
    Song processed = song;
    processed.tracks[0].audioClips[0].processingHistory.push_back(step);
    MemoryEstimate history;
    history.addSourceHistory(processed.tracks[0].audioClips[0].processingHistory);
    EXPECT_EQ(estimateSongBytes(processed) - plain, history.bytes);
    EXPECT_GE(history.bytes, 201 + 3 * sizeof(AudioClipState) + 1000 * (sizeof(WarpMarker) + 16));
}

} // namespace
} // namespace velmora
