/*
 * Checks how a clip selection is read, changed by a click and normalized after the song changes. A
 * selection holds a track index, clip ids on that track, a primary clip and a list of track and
 * clip pairs that can span tracks; the tests set these fields by hand and compare what the readers
 * make of them. Most tests build the same song, whose clips on "keys" are stored out of timeline
 * order, so that stored order and timeline order give different answers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip_editing/clip_selection.h"
#include "tests/clip_editing/clip_song_fixture.h"

namespace velmora {
namespace {

using Ids = std::vector<std::string>;
using Refs = std::vector<TimelineClipRef>;

// keys: k-late 7680, k-early 0, k-tie-a 3840, k-tie-b 3840 (stored in that order);
// vox: v1 1920; bass: b1 0.
Song selectionSong()
{
    Song song = tests::clipSong();
    // The call order fixes the stored order: k-late becomes midiClips[0], which the normalizing
    // test relies on when it erases the first clip. The two ties share tick 3840, so their stored
    // order alone decides between them.
    tests::addMidiClip(song, 0, "k-late", 7680);
    tests::addMidiClip(song, 0, "k-early", 0);
    tests::addMidiClip(song, 0, "k-tie-a", 3840);
    tests::addMidiClip(song, 0, "k-tie-b", 3840);
    tests::addAudio(song, 1, "v1", 1920);
    tests::addMidiClip(song, 2, "b1", 0);
    return song;
}

TEST(ClipSelectionReaders, SelectedClipsComeInTimelineOrderWithoutStaleOnes)
{
    const Song song = selectionSong();
    struct Case {
        const char* what;
        int track;
        Ids selectedIds;
        std::string primary;
        Ids expected;
    };
    const Case cases[] = {
        {"timeline order, equal starts in stored order",
         0,
         {"k-tie-b", "k-late", "k-tie-a", "k-early"},
         "k-late",
         {"k-early", "k-tie-a", "k-tie-b", "k-late"}},
        {"a clip named twice counts once", 0, {"k-late", "k-late"}, "", {"k-late"}},
        {"missing and foreign identities vanish", 0, {"gone", "v1", "k-late"}, "k-late", {"k-late"}},
        {"a primary outside the list is the whole selection", 0, {"k-early", "k-late"}, "k-tie-a", {"k-tie-a"}},
        {"a primary that no longer exists selects nothing", 0, {"k-early"}, "gone", {}},
        {"the audio track reads its audio clips", 1, {"v1"}, "v1", {"v1"}},
        {"no selected track", -1, {"k-early"}, "k-early", {}},
        {"a track index past the end", 7, {"k-early"}, "k-early", {}},
    };
    for (const Case& c : cases) {
        // The cross-track list stays empty here, so the answer comes from the track index, the ids
        // and the primary. In the first case the ids name k-tie-b before k-tie-a, yet k-tie-a
        // comes out first, as stored.
        ClipSelection selection;
        selection.selectedTrackIndex = c.track;
        selection.selectedClipIds = c.selectedIds;
        selection.primaryClipId = c.primary;
        EXPECT_EQ(selectedClipsInOrder(song, selection), c.expected) << c.what;
    }
}

TEST(ClipSelectionReaders, TheCrossTrackListCountsOnlyWhileItAgreesWithTheSelectedTrack)
{
    const Song song = selectionSong();
    struct Case {
        const char* what;
        Ids selectedIds;
        Refs cross;
        Refs expected;
        bool spans;
        std::vector<int> groupTracks;
    };
    const Case cases[] = {
        {"agreeing list: tracks in song order, clips in timeline order",
         {"k-late", "k-early"},
         {{"bass", "b1"}, {"keys", "k-late"}, {"vox", "v1"}, {"keys", "k-early"}},
         {{"keys", "k-early"}, {"keys", "k-late"}, {"vox", "v1"}, {"bass", "b1"}},
         true,
         {0, 1, 2}},
        {"the track's part differs: other tracks are ignored",
         {"k-late", "k-early", "k-tie-a"},
         {{"bass", "b1"}, {"keys", "k-late"}, {"keys", "k-early"}},
         {{"keys", "k-early"}, {"keys", "k-tie-a"}, {"keys", "k-late"}},
         false,
         {0}},
        {"nothing selected on the track reads as no selection", {}, {{"bass", "b1"}, {"vox", "v1"}}, {}, false, {}},
        {"stale references drop out",
         {"k-early"},
         {{"keys", "k-early"}, {"vox", "gone"}, {"lost-track", "b1"}},
         {{"keys", "k-early"}},
         false,
         {0}},
    };
    for (const Case& c : cases) {
        // The ids and the cross-track list agree when they name the same clips on the selected
        // track, in whatever order. In the second case the ids hold k-tie-a and the list does not,
        // so b1 on bass is ignored and the three ids on keys are the answer.
        ClipSelection selection;
        selection.selectedTrackIndex = 0;
        selection.selectedClipIds = c.selectedIds;
        selection.timelineClipSelection = c.cross;
        EXPECT_EQ(selectedTimelineClipRefs(song, selection), c.expected) << c.what;
        EXPECT_EQ(selectionSpansTracks(song, selection), c.spans) << c.what;
        std::vector<int> groupTracks;
        std::size_t grouped = 0;
        for (const TrackClipGroup& group : selectedClipsByTrack(song, selection)) {
            groupTracks.push_back(group.trackIndex);
            // A clip lost from the groups or counted under two tracks would change this sum.
            grouped += group.clipIds.size();
        }
        EXPECT_EQ(groupTracks, c.groupTracks) << c.what;
        EXPECT_EQ(grouped, c.expected.size()) << c.what;
        const ClipExportSelection byKind = selectedClipsByKind(song, selection);
        EXPECT_EQ(byKind.midiClipRefs.size() + byKind.audioClipRefs.size(), c.expected.size()) << c.what;
        // The song does have a pattern, p1, but selecting clips must not put a pattern item into
        // the export.
        EXPECT_FALSE(byKind.patternItem.has_value());
    }
}

TEST(ClipSelectionReaders, ExistingReferencesKeepTheFirstOccurrenceInGivenOrder)
{
    const Song song = selectionSong();
    // A reference exists when track and clip match together: k-late is in the song, but not on
    // vox. The second b1 is dropped as a repeat.
    const Refs given{{"bass", "b1"}, {"keys", "k-late"}, {"bass", "b1"}, {"vox", "k-late"}, {"keys", "gone"}};
    EXPECT_EQ(existingClipRefs(song, given), (Refs{{"bass", "b1"}, {"keys", "k-late"}}));
    // Here the order is tracks, then clips as stored, so k-late at 7680 comes before k-early at 0.
    EXPECT_EQ(allClipRefs(song),
              (Refs{{"keys", "k-late"},
                    {"keys", "k-early"},
                    {"keys", "k-tie-a"},
                    {"keys", "k-tie-b"},
                    {"vox", "v1"},
                    {"bass", "b1"}}));
}

TEST(ClipSelectionReaders, AClickTogglesOrReplaces)
{
    // No song is involved: a, b and c need not exist anywhere, because the click works on the
    // given list alone. An empty clip id stands for a click on empty space.
    const Refs two{{"keys", "a"}, {"bass", "b"}};
    struct Case {
        const char* what;
        TimelineClipRef clicked;
        bool additive;
        Refs expected;
    };
    const Case cases[] = {
        {"plain click stands alone", {"vox", "c"}, false, {{"vox", "c"}}},
        {"additive click adds at the end", {"vox", "c"}, true, {{"keys", "a"}, {"bass", "b"}, {"vox", "c"}}},
        {"additive click on a selected clip removes it", {"keys", "a"}, true, {{"bass", "b"}}},
        {"plain click on empty space selects nothing", {"keys", ""}, false, {}},
        {"additive click on empty space keeps the list", {"keys", ""}, true, two},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clickedClipRefs(two, c.clicked, c.additive), c.expected) << c.what;
}

TEST(ClipSelectionReaders, NormalizingShrinksTheSelectionToWhatStillExists)
{
    Song song = selectionSong();
    ClipSelection selection;
    selection.selectedTrackIndex = 0;
    selection.selectedClipIds = {"k-late", "k-early"};
    selection.primaryClipId = "k-late";
    selection.timelineClipSelection = {{"keys", "k-late"}, {"keys", "k-early"}, {"bass", "b1"}};

    // Normalizing also sorts: k-late was listed first but starts at 7680, so k-early at 0 moves
    // ahead of it. The primary is untouched because k-late still exists.
    normalizeClipSelection(song, selection);
    EXPECT_EQ(selection.selectedClipIds, (Ids{"k-early", "k-late"}));
    EXPECT_EQ(selection.primaryClipId, "k-late");
    EXPECT_EQ(selection.timelineClipSelection, (Refs{{"keys", "k-early"}, {"keys", "k-late"}, {"bass", "b1"}}));

    // The primary goes: the first remaining clip takes its place.
    auto& keys = song.tracks[0].midiClips;
    keys.erase(keys.begin()); // k-late
    normalizeClipSelection(song, selection);
    EXPECT_EQ(selection.selectedClipIds, (Ids{"k-early"}));
    EXPECT_EQ(selection.primaryClipId, "k-early");

    // Every selected clip goes, and the track too: nothing stays selected, and the
    // index falls back to the last track.
    song.tracks.erase(song.tracks.begin());
    // With keys gone, index 0 now means vox, which has no k-early.
    normalizeClipSelection(song, selection);
    // One track remains, so index 5 is past the end and must come down to 0.
    song.tracks.resize(1);
    selection.selectedTrackIndex = 5;
    normalizeClipSelection(song, selection);
    EXPECT_TRUE(selection.selectedClipIds.empty());
    EXPECT_TRUE(selection.primaryClipId.empty());
    EXPECT_TRUE(selection.timelineClipSelection.empty());
    EXPECT_EQ(selection.selectedTrackIndex, 0);
}

} // namespace
} // namespace velmora
