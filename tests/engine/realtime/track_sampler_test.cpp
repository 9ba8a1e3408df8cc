/*
 * Plays a one-bar song through the arrangement engine and checks the sampler inside a MIDI track:
 * its samples, its note count, its routing and its allocations. The sample checks render the same
 * notes on a bare SamplerEngine at frames worked out by hand and compare the two outputs frame by
 * frame. Each test loads its song before calling play, then pulls audio block by block, so the
 * song position carries over between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/arrangement/engine_impl.h"
#include "instruments/sampler/sampler_engine.h"
#include "instruments/sampler/sampler_from_source.h"
#include "storage/media/audio_asset.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/midi_track_fixture.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;

// One bar with a MIDI track that plays its sampler: C4 for half a beat, E4 from beat 2.
Song samplerSong(const SamplerSettings& settings)
{
    Song song;
    song.arrangementBars = 1;
    Track keys = tests::unityMidiTrack("keys", "Keys");
    keys.sampler = settings;
    Note first;
    first.id = "n1";
    first.lengthTicks = 480;
    first.velocity = 100;
    // The copy keeps the length and velocity, so E4 spans ticks 960 to 1440, which is frames
    // 24,000 to 36,000 at 25 frames a tick.
    Note second = first;
    second.id = "n2";
    second.startTick = 960;
    second.pitch = 64;
    keys.notes = {first, second};
    song.tracks.push_back(keys);
    return song;
}

TEST(TrackSampler, AMidiTrackWithSamplerSettingsPlaysItsSamplerSampleExactly)
{
    const SamplerSettings settings = makeSamplerFromSource(tests::sineAsset("sine", 48000), 60);
    ArrangementEngine engine;
    engine.load(samplerSong(settings), false, rate);
    engine.play();
    // Rendering stops at the frame where E4's release falls due, so the note still counts as held
    // at the end.
    const int frames = 36000;
    std::vector<float> left(frames), right(frames);
    // Blocks of 700 do not line up with the notes: C4's release at 12,000 lands 100 frames into
    // the block that starts at 11,900, so events moved to block edges would fail the comparison.
    // The last block is cut to 300 frames.
    for (int i = 0; i < frames; i += 700)
        engine.processDeterministic(left.data() + i, right.data() + i, std::min(700, frames - i));

    // The instrument's own engine driven at the notes' frames (25 frames a tick).
    std::unique_ptr<SamplerEngine> reference = makeSamplerEngine(settings, rate);
    std::vector<float> refLeft(frames, 0.0f), refRight(frames, 0.0f);
    // Renders from `from` up to but not including `to`. Calls must join without a gap, and a note
    // event belongs between the two spans that meet at its frame.
    const auto span = [&](int from, int to) {
        SamplerEngine::render(reference, refLeft.data() + from, refRight.data() + from,
                              static_cast<std::uint32_t>(to - from), nullptr, 0);
    };
    SamplerEngine::noteOn(reference, 60, 100, 1);
    span(0, 12000);
    SamplerEngine::noteOff(reference, 60, 1);
    span(12000, 24000);
    SamplerEngine::noteOn(reference, 64, 100, 2);
    span(24000, frames);

    // A centred track is scaled by cos(pi/4), about 0.7071, on both sides, so a reference sample
    // of 0.5 is expected as about 0.3536.
    const float centre = static_cast<float>(std::cos(M_PI / 4.0));
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        ASSERT_NEAR(left[static_cast<std::size_t>(i)], refLeft[static_cast<std::size_t>(i)] * centre, 1e-6f) << i;
        ASSERT_NEAR(right[static_cast<std::size_t>(i)], refRight[static_cast<std::size_t>(i)] * centre, 1e-6f) << i;
        peak = std::max(peak, std::abs(left[static_cast<std::size_t>(i)]));
    }
    // Two silent renders would agree as well, so the peak proves there was sound to compare.
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(engine.audioStatistics().soundingNotes, 1u); // the held E4
}

// The statistics count the notes an instrument holds: a built-in voice playing a
// held note is that note, not a second one, and a voice ringing out after its
// note-off holds nothing. Counting costs the audio thread no allocation.
TEST(TrackSampler, SoundingNotesAreTheNotesHeldNotTheVoicesRinging)
{
    struct Case {
        const char* name;
        bool sampler;
    };
    const Case cases[]{{"sampler", true}, {"fallback voices", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = samplerSong(makeSamplerFromSource(tests::sineAsset("sine", 48000), 60));
        if (!c.sampler)
            song.tracks[0].sampler.reset();
        ArrangementEngine engine;
        engine.load(song, false, rate);
        engine.play();
        // C4 is held over frames 0..12,000, E4 from 24,000 to the end of the bar.
        const int block = 600;
        std::vector<float> left(block), right(block);
        std::size_t allocations = 0;
        // Advances in whole blocks; the caller keeps `at`, so each call resumes where the last one
        // stopped. The targets are multiples of 600, and 12,600 ends one block past C4's release.
        const auto playTo = [&](int frame, int& at) {
            for (; at < frame; at += block) {
                test::AllocationCounter counter;
                engine.processDeterministic(left.data(), right.data(), block);
                // The first block is left out of the total. A new counter for each block keeps
                // allocations made by the checks between calls out of it.
                allocations += at == 0 ? 0 : counter.count();
            }
        };
        int at = 0;
        playTo(6000, at);
        EXPECT_EQ(engine.audioStatistics().soundingNotes, 1u) << "C4 held";
        playTo(12600, at);
        EXPECT_NE(left[block - 1], 0.0f) << "C4 is still ringing out";
        EXPECT_EQ(engine.audioStatistics().soundingNotes, 0u) << "C4 released";
        playTo(30000, at);
        EXPECT_EQ(engine.audioStatistics().soundingNotes, 1u) << "E4 held";
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(TrackSampler, ASamplerOutputRoutedToABusPlaysOnlyThroughItsTap)
{
    SamplerSettings settings = makeSamplerFromSource(tests::sineAsset("sine", 48000), 60);
    // Names the routing node by its id, so this must equal bus.id below.
    settings.source.output = "bus";
    Song song = samplerSong(settings);
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    engine.play();
    // Ends at C4's release, so the reference needs one note-on and a single render.
    const int frames = 12000;
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; i += 512)
        engine.processDeterministic(left.data() + i, right.data() + i, std::min(512, frames - i));

    std::unique_ptr<SamplerEngine> reference = makeSamplerEngine(settings, rate);
    std::vector<float> mainLeft(frames, 0.0f), mainRight(frames, 0.0f), tapLeft(frames, 0.0f), tapRight(frames, 0.0f);
    const SamplerPadOutput tap{128, tapLeft.data(), tapRight.data()};
    SamplerEngine::noteOn(reference, 60, 100, 1);
    SamplerEngine::render(reference, mainLeft.data(), mainRight.data(), frames, &tap, 1);
    // The bus pans by the balance law: unity at the centre.
    for (int i = 0; i < frames; ++i) {
        // With the tap attached, the main pair must stay exactly zero, or the pad would reach the
        // mix by two paths.
        ASSERT_EQ(mainLeft[static_cast<std::size_t>(i)], 0.0f);
        ASSERT_NEAR(left[static_cast<std::size_t>(i)], tapLeft[static_cast<std::size_t>(i)], 1e-6f) << i;
        ASSERT_NEAR(right[static_cast<std::size_t>(i)], tapRight[static_cast<std::size_t>(i)], 1e-6f) << i;
    }
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.1f);
}

TEST(TrackSampler, SamplerPlaybackAllocatesNothing)
{
    ArrangementEngine engine;
    engine.load(samplerSong(makeSamplerFromSource(tests::sineAsset("sine", 48000), 60)), false, rate);
    engine.play();
    std::vector<float> left(512), right(512);
    engine.processDeterministic(left.data(), right.data(), 512);
    test::AllocationCounter counter;
    // These 40,960 frames take in C4's release and both the start and the end of E4, so note
    // changes are counted as well as steady playing.
    for (int b = 0; b < 80; ++b)
        engine.impl().processArrangementBlock(left.data(), right.data(), 512, 0.0, nullptr, 0);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace velmora
