/*
 * Checks how a track's notes, controllers and phrases are grouped into MIDI regions when the song
 * has no explicit clips. Small builders make a one-track song, and each test fills in its events
 * and calls trackMidiRegions for track 0. The cases cover widening, the cut at the song's end,
 * pedal pairing, generated identities and the refusal of events outside the arrangement. Bars here
 * are 3,840 ticks long.
 */
#include "model/midi_regions.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velmora {
namespace {

Song legacySong(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    Track track;
    track.id = "t";
    song.tracks.push_back(track);
    return song;
}

// With no region name the note is placed by its position; a name puts it in the region of that
// identity.
Note noteAt(std::int64_t start, std::int64_t length, const std::string& region = {})
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.regionId = region;
    return note;
}

ControllerEvent eventAt(std::int64_t tick, std::int32_t controller, std::int32_t value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = controller;
    event.value = value;
    return event;
}

std::string refusal(const Song& song)
{
    return tests::refusalOf<std::runtime_error>([&] { trackMidiRegions(song, 0); }, "nothing was refused");
}

TEST(MidiRegionBounds, EmptyLegacyTrackHasNoRegions)
{
    EXPECT_TRUE(trackMidiRegions(legacySong(4), 0).empty());
}

TEST(MidiRegionBounds, NotesWidenTheirPhraseAndBlocksStopAtTheSongEnd)
{
    Song song = legacySong(6);
    song.tracks[0].phrases = {Phrase{0, 3840, "Verse", "verse"}};
    // The first note ends at 3000 + 2000 = 5000, past the phrase's 3840, so the region grows to
    // 5000 and the note is not cut.
    song.tracks[0].notes = {noteAt(3000, 2000), noteAt(5 * 3840 + 10, 100)};
    const auto regions = trackMidiRegions(song, 0);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].id, "verse");
    EXPECT_EQ(regions[0].name, "Verse");
    EXPECT_EQ(regions[0].start, 0);
    EXPECT_EQ(regions[0].length, 5000);
    // Bar 5 of a six-bar song: the block of bars 4 to 7, cut at the song's end.
    EXPECT_EQ(regions[1].id, "region-1");
    EXPECT_EQ(regions[1].start, 4 * 3840);
    EXPECT_EQ(regions[1].length, 2 * 3840);
}

TEST(MidiRegionBounds, ControllersGoInTickOrderAndPedalsStayWithTheirPress)
{
    Song song = legacySong(8);
    song.tracks[0].phrases = {Phrase{0, 3840, "A", "a"}, Phrase{7680, 3840, "B", "b"}};
    // Indices refer to this unsorted list. By tick the order is 2, 1, 0, 3, 4; the two events at
    // 8,000 keep their list order, which puts the release before the new press.
    song.tracks[0].controllers = {eventAt(8000, 64, 0), eventAt(7700, 1, 5), eventAt(100, 64, 127),
                                  eventAt(8000, 64, 127), eventAt(9000, 64, 0)};
    const auto regions = trackMidiRegions(song, 0);
    ASSERT_EQ(regions.size(), 2u);
    // The release at 8,000 lands in A with its press; the press at 8,000 that follows in
    // the track's order belongs to B, and so does its release.
    EXPECT_EQ(regions[0].controllerIndices, (std::vector<std::uint64_t>{2, 0}));
    // Region A grows from 3840 to 8000 to hold its pedal release, and so overlaps B, which starts
    // at 7680.
    EXPECT_EQ(regions[0].length, 8000);
    EXPECT_EQ(regions[1].controllerIndices, (std::vector<std::uint64_t>{1, 3, 4}));
}

TEST(MidiRegionBounds, AHeldPedalReleasedPastTheEndIsRefused)
{
    Song song = legacySong(2);
    // Two bars end at 7680. A release exactly there is accepted, one tick later is refused.
    song.tracks[0].controllers = {eventAt(100, 64, 127), eventAt(7681, 64, 0)};
    EXPECT_EQ(refusal(song), "A MIDI controller lies outside the arrangement.");
    song.tracks[0].controllers[1].tick = 7680;
    EXPECT_NO_THROW(trackMidiRegions(song, 0));
    song.tracks[0].controllers = {eventAt(-1, 1, 0)};
    EXPECT_EQ(refusal(song), "A MIDI event lies outside the arrangement.");
    song.tracks[0].controllers.clear();
    song.tracks[0].notes = {noteAt(-1, 10)};
    EXPECT_EQ(refusal(song), "A MIDI note lies outside the arrangement.");
    song.tracks[0].notes = {noteAt(10, 0)};
    EXPECT_EQ(refusal(song), "A MIDI note lies outside the arrangement.");
    song.tracks[0].notes.clear();
    song.tracks[0].phrases = {Phrase{0, 0, "", "p"}};
    EXPECT_EQ(refusal(song), "Invalid MIDI region bounds.");
}

TEST(MidiRegionBounds, SameSongSameRegions)
{
    Song song = legacySong(16);
    // The phrases overlap from 3840 to 7680. The note at 5000 lies in both and goes to the later
    // one, so its index 1 appears under region-2. The note at 20000 lies in neither and gets a
    // block of its own, region-3.
    song.tracks[0].phrases = {Phrase{0, 7680, "", ""}, Phrase{3840, 7680, "", ""}};
    song.tracks[0].notes = {noteAt(20000, 10), noteAt(5000, 10), noteAt(40000, 10, "named")};
    const auto first = trackMidiRegions(song, 0);
    // Generated identities follow from the song alone, so a second call gives equal regions.
    EXPECT_EQ(trackMidiRegions(song, 0), first);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].id, "region-1");
    EXPECT_EQ(first[1].id, "region-2");
    EXPECT_EQ(first[1].noteIndices, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(first[2].id, "region-3");
    EXPECT_EQ(first[3].id, "named");
}

} // namespace
} // namespace velmora
