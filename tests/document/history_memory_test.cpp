// The memory estimate behind the history limit: saturation, texts by capacity,
// lists by capacity, and songs counted part by part.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/memory_estimate.h"
#include "model/song.h"

namespace velmora {
namespace {

// Ceiling of the byte counter. The estimate is expected to stop here, since a sum that wrapped
// round would make a huge song look tiny to the history limit.
constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();

TEST(MemoryEstimate, AdditionsSaturate)
{
    MemoryEstimate estimate(maximum - 5);
    estimate.add(5);
    EXPECT_EQ(estimate.bytes, maximum);
    estimate.add(1);
    EXPECT_EQ(estimate.bytes, maximum);

    MemoryEstimate product;
    // The maximum is 2^64 - 1, so half of it rounded down plus one is 2^63. Twice that is 2^64,
    // one past the range, and plain multiplication would give 0.
    product.addProduct(maximum / 2 + 1, 2);
    EXPECT_EQ(product.bytes, maximum);
    MemoryEstimate exact;
    // One less in the first factor gives 2^64 - 2, the largest even product that still fits, so it
    // must come out exact and not saturated.
    exact.addProduct(maximum / 2, 2);
    EXPECT_EQ(exact.bytes, maximum - 1);
    MemoryEstimate zero;
    // A zero factor must add nothing, even beside a factor that would overflow with 2 or more.
    zero.addProduct(maximum, 0);
    EXPECT_EQ(zero.bytes, 0u);
}

TEST(MemoryEstimate, TextsAndListsCountTheirCapacity)
{
    std::string shortText = "abc";
    MemoryEstimate estimate;
    estimate.addText(shortText);
    EXPECT_EQ(estimate.bytes, shortText.capacity() + 1) << "the inline capacity of a short text";

    std::string text(100, 'x');
    // Reserving past the 100 characters makes capacity and size differ. The check reads capacity()
    // back because the library may reserve more than it was asked for.
    text.reserve(111);
    MemoryEstimate longText;
    longText.addText(text);
    EXPECT_EQ(longText.bytes, text.capacity() + 1);

    std::vector<Note> notes(2);
    notes.reserve(10);
    MemoryEstimate list;
    // The vector is moved so that its buffer of ten slots survives; a copy would normally have
    // room for only two notes. The sum is ten slots plus four empty texts, two for each of the two
    // live notes.
    list.addNotes(CopyOnWriteList<Note>(std::move(notes)));
    EXPECT_EQ(list.bytes, 10 * sizeof(Note) + 2 * 2 * (std::string().capacity() + 1));
}

TEST(MemoryEstimate, SongCountsEveryPartOnce)
{
    Song song;
    const std::uint64_t empty = estimateSongBytes(song);
    EXPECT_GT(empty, sizeof(Song));

    Track track;
    track.id = "track-1";
    track.notes.resize(1000);
    track.stepRows[36].name = "Kick";
    song.tracks.push_back(track);
    const std::uint64_t withTrack = estimateSongBytes(song);
    // A lower bound, because the track also brings its texts, its step row and possibly spare room
    // in the track list.
    EXPECT_GE(withTrack - empty, sizeof(Track) + 1000 * sizeof(Note));

    song.patterns.push_back(MidiPattern{});
    song.patterns[0].notes.resize(500);
    EXPECT_GE(estimateSongBytes(song) - withTrack, sizeof(MidiPattern) + 500 * sizeof(Note));

    Song large = song;
    large.masterEffects.push_back(PluginState{});
    large.masterEffects[0].state.assign(1 << 20, 'A');
    EXPECT_GE(estimateSongBytes(large) - estimateSongBytes(song), std::uint64_t{1} << 20);
}

} // namespace
} // namespace velmora
