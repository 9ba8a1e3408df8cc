/*
 * These tests pin what validateMarkerText and validateMarkerList accept and, through the exact
 * message of the refusal, which rule fires first. Small builders make a marker and a song of a
 * given number of bars, and two wrappers turn a refusal into its text so that each case compares
 * plain strings. The tables mostly put an accepted value next to a refused one, so a limit that
 * shifts by one shows up. Cases that break several rules at once fix the order of the checks.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/timing/markers.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

Marker marker(std::string id, std::int64_t tick, std::uint32_t color = 0xFF8800)
{
    Marker m;
    m.id = id;
    m.name = "Marker " + id;
    m.tick = tick;
    m.color = color;
    return m;
}

Song songOfBars(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

std::string listRefusal(const Song& song)
{
    // An empty string stands for an accepted song, because the cases expect "" wherever nothing
    // should be refused.
    return tests::refusalOf<std::runtime_error>([&] { validateMarkerList(song); }, "");
}

std::string textRefusal(const std::string& text)
{
    return tests::refusalOf<std::runtime_error>([&] { validateMarkerText(text); }, "");
}

const std::string lengthMessage = "Marker IDs and names must contain 1–256 UTF-8 bytes.";
const std::string utf8Message = "Marker text must contain valid UTF-8.";

TEST(TimelineMarkers, MarkerTexts)
{
    struct Case {
        std::string text;
        std::string message;
    };
    using namespace std::string_literals;
    // The entries are std::string, and the s suffix keeps the bytes behind an embedded NUL, which
    // a plain literal would cut off. The multi-byte cases sit on the edges of UTF-8: ED 9F BF is
    // U+D7FF and passes, while ED A0 80 would be the first surrogate; F4 8F BF BF is U+10FFFF and
    // passes, while F4 90 80 80 lies beyond it. C0 80, E0 9F BF and F0 8F BF BF are overlong
    // forms.
    const std::vector<Case> cases = {
        {"Chorus", ""},
        {std::string(256, 'a'), ""},
        {std::string(257, 'a'), lengthMessage},
        {"", lengthMessage},
        {"a\0b"s, "Marker text cannot contain NUL bytes."},
        {"\xC0\x80"s, utf8Message},
        {"\xED\xA0\x80", utf8Message},
        {"\xED\x9F\xBF", ""},
        {"\xE0\x9F\xBF", utf8Message},
        {"\xE0\xA0\x80", ""},
        {"\xF0\x8F\xBF\xBF", utf8Message},
        {"\xF0\x90\x80\x80", ""},
        {"\xF4\x8F\xBF\xBF", ""},
        {"\xF4\x90\x80\x80", utf8Message},
        {"\xF5\x80\x80\x80", utf8Message},
        {"\xC2", utf8Message},
        {"ab\xE2\x82", utf8Message},
        {"\x80", utf8Message},
        {"\xC3\xA9t\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x8E\xB5", ""},
        {"\xC3\x28", utf8Message},
        // The NUL check comes before the UTF-8 check, and the length check first of all.
        {"\xC0\x80\0"s, "Marker text cannot contain NUL bytes."},
        {std::string(257, '\0'), lengthMessage},
    };
    // The failure output shows the byte count, since the text itself may hold NULs or broken
    // UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(textRefusal(c.text), c.message) << c.text.size();
}

TEST(TimelineMarkers, CountLimitComesFirst)
{
    Song song = songOfBars(100);
    for (int i = 0; i < 256; ++i)
        song.markers.push_back(marker("m" + std::to_string(i), i));
    EXPECT_EQ(listRefusal(song), "");
    // This 257th marker also has an empty ID and a negative tick, so getting the count message
    // proves that the count is checked before any single marker.
    song.markers.push_back(marker("", -5));
    EXPECT_EQ(listRefusal(song), "The project supports at most 256 timeline markers.");
}

TEST(TimelineMarkers, MarkerRules)
{
    struct Case {
        std::vector<Marker> markers;
        std::string message;
    };
    // Four bars of 3,840 ticks end at 15,360, the length of the song built in the loop below. The
    // last tick a marker may take is therefore 15,359.
    const std::int64_t end = 4 * 3840;
    // The builder gives even an empty ID the name "Marker ", so the ID and the name can be tested
    // separately: this marker breaks only the name rule, and marker("", 0) only the ID rule.
    Marker badName = marker("a", 0);
    badName.name = "";
    const std::vector<Case> cases = {
        {{marker("a", 0)}, ""},
        {{marker("a", end - 1, 0xFFFFFF)}, ""},
        {{marker("a", end)}, "Timeline markers must lie before the song's end."},
        {{marker("a", -1)}, "Timeline markers must lie before the song's end."},
        {{marker("a", 0, 0x1000000)}, "Timeline marker color must be a 24-bit RGB value."},
        {{marker("a", 0), marker("a", 10)}, "Timeline marker IDs must be unique."},
        {{marker("a", 0), marker("A", 10)}, ""},
        {{badName}, lengthMessage},
        {{marker("", 0)}, lengthMessage},
        // Markers are examined in list order, each rule in turn.
        {{marker("a", end, 0x1000000), marker("a", 0)}, "Timeline markers must lie before the song's end."},
        {{marker("a", 0), marker("a", end)}, "Timeline marker IDs must be unique."},
    };
    for (const auto& c : cases) {
        Song song = songOfBars(4);
        song.markers = c.markers;
        EXPECT_EQ(listRefusal(song), c.message) << c.markers.size();
    }
}

TEST(TimelineMarkers, LoopRange)
{
    struct Case {
        std::int64_t start;
        std::int64_t end;
        std::string message;
    };
    const std::string bad = "The custom loop must be a nonempty range inside the song.";
    // The end may equal the song's end of 15,360 but not pass it, and one tick is the shortest
    // loop allowed.
    const std::vector<Case> cases = {
        {0, 15'360, ""}, {100, 101, ""}, {100, 100, bad}, {200, 100, bad}, {-1, 100, bad}, {0, 15'361, bad},
    };
    for (const auto& c : cases) {
        Song song = songOfBars(4);
        song.loopRange = TimelineLoopRange{c.start, c.end};
        EXPECT_EQ(listRefusal(song), c.message) << c.start << ".." << c.end;
    }
    EXPECT_EQ(listRefusal(songOfBars(0)), "");
    // Markers are checked before the loop.
    Song song = songOfBars(4);
    song.loopRange = TimelineLoopRange{5, 5};
    // The loop 5..5 is empty and would be refused too, so the color message shows which check ran
    // first.
    song.markers = {marker("x", 0, 0x1000000)};
    EXPECT_EQ(listRefusal(song), "Timeline marker color must be a 24-bit RGB value.");
}

} // namespace
} // namespace velmora
