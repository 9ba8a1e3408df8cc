/*
 * Checks the functions that turn transport, note and device values into display text, and the one
 * that turns a key's float velocity into a MIDI velocity. These are plain calls with no workspace
 * or shared state, so nearly all the tests are tables of input and exact expected result. Much of
 * each table covers input outside the normal range: NaN, negative, zero, infinite or oversized
 * values must still give a readable result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/shell/texts/device_status_texts.h"
#include "desktop/shell/texts/note_status.h"
#include "desktop/shell/texts/transport_position.h"
#include "model/timing/meter_map.h"

namespace velmora::desktop {
namespace {

// NaN makes every ordered comparison false, so a simple range check can let it through. That is
// why it has rows of its own in the tables.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(TransportPosition, EachFormatReadsThePlayhead)
{
    // A map built without points counts as 4/4, with 3,840 ticks to the bar and 960 to the beat.
    const MeterMap fourFour;
    const MeterMap threeFour({MeterPoint{0, 3, 4}});
    struct Case {
        const MeterMap* meter;
        int format;
        // In order: seconds, sample rate, song length in seconds, and playhead tick. Format 0
        // reads the tick and the others read the seconds. A length of -1 sets no end to limit the
        // position.
        PositionReadoutInput input;
        const char* expected;
    };
    // Fractions of a frame are cut, not rounded: 0.25 s at 30 frames is 7.5 and shows 07, and
    // 0.999 s is 29.97 and shows 29. Time left is length minus position: 300 - 65.25 = 234.75 s,
    // or 03:54.750. In 3/4, tick 2880 * 10 + 1920 is ten full bars and two beats, so bar 11, beat
    // 3.
    const Case cases[] = {
        {&fourFour, 1, {65.25, 44100.0, 300.0, 0}, "01:05.250"},
        {&fourFour, 2, {65.25, 44100.0, 300.0, 0}, "65.250 s"},
        {&fourFour, 3, {65.25, 44100.0, 300.0, 0}, "2877525"},
        {&fourFour, 4, {65.25, 44100.0, 300.0, 0}, "00:01:05:07"},
        {&fourFour, 5, {65.25, 44100.0, 300.0, 0}, "-03:54.750"},
        {&fourFour, 0, {0.0, 44100.0, 300.0, 0}, "001 : 1 : 000"},
        // Bar 2, beat 2 and five ticks into it; a 3/4 bar is 2,880 ticks long.
        {&fourFour, 0, {0.0, 44100.0, 300.0, 3840 + 960 + 5}, "002 : 2 : 005"},
        {&threeFour, 0, {0.0, 44100.0, 300.0, 2880 * 10 + 1920}, "011 : 3 : 000"},
        // Beyond the end the song end shows, and nothing is left.
        {&fourFour, 1, {90.0, 48000.0, 80.5, 0}, "01:20.500"},
        {&fourFour, 5, {90.0, 48000.0, 80.5, 0}, "-00:00.000"},
        // A missing rate counts as 44,100 Hz; a rate is used as it comes.
        {&fourFour, 3, {1.0, 0.0, -1.0, 0}, "44100"},
        {&fourFour, 3, {1.0, nan, -1.0, 0}, "44100"},
        {&fourFour, 3, {0.5, 96000.0, -1.0, 0}, "48000"},
        // Damaged positions read as the start; no length means no time left.
        {&fourFour, 1, {nan, 44100.0, 10.0, 0}, "00:00.000"},
        {&fourFour, 2, {-3.0, 44100.0, 10.0, 0}, "0.000 s"},
        {&fourFour, 5, {3.0, 44100.0, nan, 0}, "-00:00.000"},
        {&fourFour, 0, {0.0, 44100.0, 1.0, -50}, "001 : 1 : 000"},
        // Hours of timecode, and the frame just below a whole second.
        {&fourFour, 4, {3723.5, 44100.0, -1.0, 0}, "01:02:03:15"},
        {&fourFour, 4, {0.999, 44100.0, -1.0, 0}, "00:00:00:29"},
        // Formats outside 0-5 are limited to them.
        {&fourFour, 9, {1.0, 44100.0, 3.0, 0}, "-00:02.000"},
        {&fourFour, -4, {1.0, 44100.0, 3.0, 0}, "001 : 1 : 000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTransportPosition(*c.meter, c.format, c.input), juce::String(c.expected))
            << "format " << c.format << " at " << c.input.seconds;
}

TEST(TransportPosition, HugePositionsStayWholeNumbers)
{
    const MeterMap meter;
    // An infinite rate makes a frame count no 64-bit number holds: the largest one shows.
    EXPECT_EQ(formatTransportPosition(meter, 3, {1.0, infinity, -1.0, 0}), juce::String("44100"));
    // 1e300 seconds times 44,100 is far beyond 64 bits, so the count stops at the largest signed
    // value.
    EXPECT_EQ(formatTransportPosition(meter, 3, {1.0e300, 44100.0, -1.0, 0}), juce::String("9223372036854775807"));
    // The largest tick must read the same as tick 115,200,000, which is 30,000 bars of 4/4.
    EXPECT_EQ(formatTransportPosition(meter, 0, {0.0, 44100.0, -1.0, std::numeric_limits<std::int64_t>::max()}),
              formatTransportPosition(meter, 0, {0.0, 44100.0, -1.0, 115'200'000}));
}

TEST(TransportPosition, CaptionsCountInAndKeys)
{
    // The index is the format number that formatTransportPosition takes, so this order must match
    // its formats.
    const char* captions[] = {"BARS / BEATS / TICKS", "MINUTES / SECONDS", "SECONDS",
                              "SAMPLE FRAMES",        "TIMECODE / 30 FPS", "TIME TO END"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(positionFormatCaption(i), juce::String(captions[i]));
    EXPECT_EQ(countInReadoutText(1.46), juce::String("1.5 s"));
    EXPECT_EQ(countInReadoutText(0.04), juce::String("0.0 s"));

    struct Key {
        int root;
        int scale;
        const char* expected;
    };
    // Roots wrap around the octave: -1 becomes 11 (B), 13 becomes 1 (C#) and -12 becomes 0 (C). A
    // scale number outside the known ones, here 10 and -1, leaves its name out but keeps the space
    // after the root.
    const Key keys[] = {{-1, 1, "B min"},   {13, 0, "C# maj"}, {9, 9, "A blues"}, {3, 7, "Eb maj5"},
                        {-12, 2, "C harm"}, {0, 10, "C "},     {0, -1, "C "}};
    for (const auto& k : keys)
        EXPECT_EQ(songKeyText(k.root, k.scale), juce::String(k.expected)) << k.root << " " << k.scale;
}

TEST(NoteStatus, DescribesTheSelection)
{
    EXPECT_EQ(noteStatusText({}), juce::String("Select notes to edit"));
    EXPECT_EQ(noteStatusText({{64, 90, false}}), juce::String("E4 | Velocity 90"));
    EXPECT_EQ(noteStatusText({{61, 7, true}}), juce::String("C#4 | Velocity 7 | Protected"));
    // The notes come in high to low, yet both ranges print the lower value first. A group counts
    // its protected notes, where a single note just says "Protected".
    EXPECT_EQ(noteStatusText({{52, 100, false}, {48, 90, true}}),
              juce::String("2 notes | C3 - E3 | Velocity 90 - 100 | 1 protected"));
    EXPECT_EQ(noteStatusText({{0, 1, false}, {127, 127, false}, {60, 64, false}}),
              juce::String("3 notes | C-1 - G9 | Velocity 1 - 127"));
}

TEST(DeviceTexts, SetupSummaryLines)
{
    struct Format {
        double rate;
        int buffer;
        const char* expected;
    };
    // The delay is buffer / rate: 512 / 48000 s is 10.67 ms, shown as 10.7. With a rate of zero or
    // NaN there is nothing to divide by, so the delay is left out.
    const Format formats[] = {
        {48000.0, 512, "48 kHz, 512 samples  (10.7 ms)"},
        {44100.0, 512, "44.1 kHz, 512 samples  (11.6 ms)"},
        {22050.0, 256, "22.05 kHz, 256 samples  (11.6 ms)"},
        {88200.0, 128, "88.2 kHz, 128 samples  (1.5 ms)"},
        {96000.0, 2048, "96 kHz, 2048 samples  (21.3 ms)"},
        {0.0, 512, "Device rate, 512 samples"},
        {nan, 512, "Device rate, 512 samples"},
    };
    for (const auto& f : formats)
        EXPECT_EQ(audioFormatText(f.rate, f.buffer), juce::String(f.expected));

    struct Plugins {
        PluginSetupCounts counts;
        const char* expected;
    };
    // A running scan is reported even though plugins are already ready. Failures are mentioned
    // only when none is ready: the second row has some, yet says just "3 ready".
    const Plugins plugins[] = {
        {{true, false, 2, 9, false, 4, 3, 1}, "Scanning 2 of 9"},
        {{false, false, 0, 0, false, 5, 3, 2}, "3 ready"},
        {{false, false, 0, 0, false, 3, 0, 3}, "None ready (3 could not load)"},
        {{false, false, 0, 0, false, 2, 0, 0}, "None found"},
        {{false, true, 0, 0, false, 2, 0, 0}, "Not scanned yet"},
        {{false, false, 0, 0, true, 2, 0, 0}, "Not scanned yet"},
        {{false, false, 0, 0, false, 0, 0, 0}, "Not scanned yet"},
    };
    for (const auto& p : plugins)
        EXPECT_EQ(pluginSetupText(p.counts), juce::String(p.expected));

    // With the flag off the device name is ignored, even when one is given.
    EXPECT_EQ(midiSetupText(false, "Keystation"), juce::String("Computer keyboard"));
    EXPECT_EQ(midiSetupText(true, ""), juce::String("Not chosen"));
    EXPECT_EQ(midiSetupText(true, "Keystation"), juce::String("Keystation"));
}

TEST(DeviceTexts, KeyboardNotesAlwaysSound)
{
    struct Case {
        float velocity;
        int expected;
    };
    // The value is scaled by 127 and cut: 0.5 gives 63.5, so 63. Results are then held to 1 to
    // 127, because a MIDI note-on with velocity 0 means note-off and the key would be silent.
    const Case cases[] = {{1.0f, 127},
                          {0.5f, 63},
                          {0.001f, 1},
                          {0.0f, 1},
                          {-0.5f, 1},
                          {2.0f, 127},
                          {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const auto& c : cases)
        EXPECT_EQ(keyboardNoteVelocity(c.velocity), c.expected) << c.velocity;
}

} // namespace
} // namespace velmora::desktop
