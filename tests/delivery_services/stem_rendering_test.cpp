// Bounce stems: each stem reduced to its own song and rendered offline; the stems
// of a song add up to its full mix, short stems stay in memory and long ones go to
// disk, and the reduction keeps what each stem needs.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <juce_events/juce_events.h>

#include "bounce_fixtures.h"
#include "delivery_services/bounce_plan.h"
#include "delivery_services/bounce_stems.h"
#include "delivery_services/stem_rendering.h"
#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace bounce_test;

class StemRendering : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI messageThread; // renders prepare inline on this thread
};

// Four bars: two audio tracks of different ramps, one of them through a bus, and a
// MIDI track played by the fallback voices.
Song mixSong()
{
    Song song = songWithBars(4);
    addAudioTrack(song, "up", {clipOf("u", 0, rampAsset("asset-up", 300000, 44100, 0.1f))});
    addAudioTrack(song, "down", {clipOf("d", 1920, rampAsset("asset-down", 200000, 44100, -0.5f))}).outputId = "bus";
    addMidiTrack(song, "keys", {makeNote(0, 1920, 60), makeNote(3840, 960, 67), makeNote(7000, 4000, 72)});
    addBus(song, "bus").gain = 0.5f;
    return song;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    EXPECT_EQ(a.size(), b.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

float peak(const std::vector<float>& samples)
{
    float worst = 0.0f;
    for (const float s : samples)
        worst = std::max(worst, std::fabs(s));
    return worst;
}

TEST_F(StemRendering, TheStemsOfASongAddUpToItsFullMix)
{
    const Song song = mixSong();
    MidiBounceRequest request;
    request.trackIds = {"up", "down", "keys"};
    request.tailSeconds = 0.5;
    const auto plan = planBounce(song, request);
    ASSERT_EQ(plan->stems.size(), 3u);

    std::vector<float> left(static_cast<std::size_t>(plan->totalFrames)), right(left.size());
    for (std::uint64_t i = 0; i < plan->stems.size(); ++i) {
        const MidiBounceResult stem = renderMidiBounceStemWithControl(*plan, i, {});
        ASSERT_EQ(stem.left.size(), left.size());
        EXPECT_EQ(stem.sampleRate, 44100.0);
        EXPECT_EQ(stem.name, plan->stems[i].name);
        EXPECT_GT(peak(stem.left), 0.01f) << stem.name;
        for (std::size_t f = 0; f < left.size(); ++f) {
            left[f] += stem.left[f];
            right[f] += stem.right[f];
        }
    }
    MidiBounceRequest whole = request;
    whole.separateStems = false;
    const auto mixPlan = planBounce(song, whole);
    const MidiBounceResult mix = renderMidiBounceStemWithControl(*mixPlan, 0, {});
    EXPECT_GT(peak(mix.left), 0.05f);
    EXPECT_LT(maxDifference(left, mix.left), 1e-5f);
    EXPECT_LT(maxDifference(right, mix.right), 1e-5f);
}

TEST_F(StemRendering, ShortStemsStayInMemoryAndLongOnesGoToDisk)
{
    Song song = songWithBars(12);
    addAudioTrack(song, "up", {clipOf("u", 0, rampAsset("asset-up", 44100 * 20, 44100, 0.1f))});
    MidiBounceRequest request;
    request.trackIds = {"up"};
    request.endTick = 11 * 3840; // 22 seconds, 970,200 frames
    request.tailSeconds = 78376.0 / 44100.0;
    auto plan = planBounce(song, request);
    ASSERT_EQ(plan->totalFrames, 1'048'576);
    const MidiBounceResult memory = renderMidiBounceStemWithControl(*plan, 0, {});
    EXPECT_EQ(memory.left.size(), 1'048'576u);
    EXPECT_FALSE(memory.asset);

    request.tailSeconds = 78377.0 / 44100.0;
    plan = planBounce(song, request);
    const MidiBounceResult disk = renderMidiBounceStemWithControl(*plan, 0, {});
    EXPECT_TRUE(disk.left.empty());
    ASSERT_TRUE(disk.asset);
    EXPECT_EQ(audioAssetFrameCount(*disk.asset), 1'048'577u);
    // The disk render holds the same audio as the memory render.
    std::vector<float> frames(2 * 4096);
    readAudioAssetFrames(*disk.asset, 500000, 4096, frames.data());
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(frames[2 * i], memory.left[500000 + i], 1e-6f) << i;

    EXPECT_EQ(tests::refusalOf([&] { renderMidiBounceStemWithControl(*plan, 1, {}); }),
              "The requested bounce stem does not exist.");
    AudioRenderControl cancel;
    cancel.cancelled = [] { return true; };
    EXPECT_EQ(tests::refusalOf([&] { renderMidiBounceStemWithControl(*plan, 0, cancel); }), "Audio render cancelled.");
}

TEST_F(StemRendering, ASidechainOnlySourceIsIsolatedFromTheOutputs)
{
    // "keys" drives a detector on "up": it stays in the stem song of "up", but as a
    // closed sub-mix that reaches detector inputs only.
    Song song = mixSong();
    Send detector;
    detector.id = "sc";
    detector.targetId = "up";
    detector.sidechain = true;
    song.tracks[2].sends = {detector};
    MidiBounceRequest request;
    request.trackIds = {"up"};
    const BounceStemSong stem = buildBounceStem(*planBounce(song, request), 0, {});
    ASSERT_EQ(stem.song.tracks.size(), 2u);
    EXPECT_EQ(stem.routing.sidechainOnlyTracks, std::vector<std::string>{"keys"});
    const ArrangementEngine::OfflineRoutingOptions options = offlineRoutingOf(stem.routing);
    EXPECT_TRUE(options.capturedOutputs.empty());
    EXPECT_EQ(options.isolatedChannels, std::vector<std::string>{"keys"});
}

TEST_F(StemRendering, ValidatesRenderedBuffers)
{
    struct Case {
        const char* name;
        std::function<void(MidiBounceResult&)> change;
        std::string sentence;
    };
    const Case cases[] = {
        {"good", [](MidiBounceResult&) {}, "(no refusal)"},
        {"uneven", [](MidiBounceResult& r) { r.right.pop_back(); },
         "Bounce stereo buffers must have matching, bounded, nonempty lengths."},
        {"empty", [](MidiBounceResult& r) { r.left.clear(), r.right.clear(); },
         "Bounce stereo buffers must have matching, bounded, nonempty lengths."},
        {"fractional rate", [](MidiBounceResult& r) { r.sampleRate = 44100.5; },
         "Bounce sample rate must be an integer from 8,000 to 192,000 Hz."},
        {"NaN", [](MidiBounceResult& r) { r.right[5] = std::nanf(""); }, "Bounce audio contains a nonfinite sample."},
        {"infinity", [](MidiBounceResult& r) { r.left[9] = INFINITY; }, "Bounce audio contains a nonfinite sample."},
    };
    for (const Case& c : cases) {
        MidiBounceResult result;
        result.left.assign(10, 0.25f);
        result.right.assign(10, -0.25f);
        c.change(result);
        EXPECT_EQ(tests::refusalOf([&] { validateBounceBuffers(result); }), c.sentence) << c.name;
    }
}

// A plan whose song holds no kit still meets the kit rules: a stray pad binding
// or source backup on a plain track is refused, not rendered.
TEST_F(StemRendering, KitRulesHoldForASongWithoutAKit)
{
    struct Case {
        const char* name;
        void (*damage)(Track&);
        const char* sentence;
    };
    const Case cases[]{
        {"intact", [](Track&) {}, "(no refusal)"},
        {"pad binding", [](Track& t) { t.kitPadNote = 36; },
         "An independent track cannot retain a shared pad binding."},
        {"source backup", [](Track& t) { t.kitSourceBackups.push_back(MidiClip{}); },
         "Only a shared kit can retain source backups."},
    };
    MidiBounceRequest request;
    request.trackIds = {"keys"};
    const auto plan = planBounce(mixSong(), request);
    for (const auto& c : cases) {
        auto damaged = std::make_shared<MidiBouncePlan>(*plan);
        Song song = *plan->song;
        c.damage(song.tracks[2]);
        damaged->song = std::make_shared<const Song>(std::move(song));
        EXPECT_EQ(tests::refusalOf([&] { buildBounceStem(*damaged, 0, {}); }), c.sentence) << c.name;
    }
}

TEST_F(StemRendering, ReducesEachStemToWhatItNeeds)
{
    Song song = mixSong();
    // "keys" is muted and drives a sidechain detector on "up"; "down" is soloed.
    song.tracks[2].muted = true;
    Send detector;
    detector.id = "sc";
    detector.targetId = "up";
    detector.sidechain = true;
    song.tracks[2].sends = {detector};
    song.tracks[1].soloed = true;
    song.masterGain = 0.5f;
    MidiBounceRequest request;
    request.trackIds = {"up", "down"};
    request.endTick = 3000;
    auto plan = planBounce(song, request);

    BounceStemSong up = buildBounceStem(*plan, 0, {});
    ASSERT_EQ(up.song.tracks.size(), 2u);
    EXPECT_EQ(up.song.tracks[0].id, "up");
    EXPECT_EQ(up.song.tracks[1].id, "keys");
    EXPECT_TRUE(up.song.tracks[1].muted); // unselected and muted: stays muted
    EXPECT_FALSE(up.song.tracks[1].soloed);
    EXPECT_EQ(up.routing.sidechainOnlyTracks, std::vector<std::string>{"keys"});
    EXPECT_TRUE(up.song.routingNodes.empty());
    EXPECT_EQ(up.song.masterGain, 0.5f);
    // MIDI is cut at the range end and closed with controller resets.
    const Track& keys = up.song.tracks[1];
    ASSERT_EQ(keys.notes.size(), 1u);
    EXPECT_EQ(keys.notes[0].lengthTicks, 1920);
    ASSERT_EQ(keys.controllers.size(), 4u);
    EXPECT_EQ(keys.controllers[3].controller, 123);
    EXPECT_EQ(keys.controllers[3].tick, 3000);

    BounceStemSong down = buildBounceStem(*plan, 1, {});
    ASSERT_EQ(down.song.tracks.size(), 1u);
    EXPECT_FALSE(down.song.tracks[0].soloed);
    ASSERT_EQ(down.song.routingNodes.size(), 1u);
    EXPECT_EQ(down.song.routingNodes[0].id, "bus");
    EXPECT_TRUE(down.routing.sidechainOnlyNodes.empty());

    // Dry: no effects or sends, straight to the master, buses gone, master effects gone.
    request.includeSourceEffects = false;
    song.tracks[1].effects.push_back(PluginState{"fx", "fx", "builtin", "gain", {}, {}, false, false});
    plan = planBounce(song, request);
    down = buildBounceStem(*plan, 1, {});
    EXPECT_TRUE(down.song.tracks[0].effects.empty());
    EXPECT_TRUE(down.song.tracks[0].outputId.empty());
    EXPECT_TRUE(down.song.routingNodes.empty());

    // A bus stem captures the bus; master processing never applies.
    MidiBounceRequest bus;
    bus.busIds = {"bus"};
    plan = planBounce(song, bus);
    const BounceStemSong captured = buildBounceStem(*plan, 0, {});
    EXPECT_EQ(captured.routing.captureNodes, std::vector<std::string>{"bus"});
    EXPECT_EQ(captured.song.masterGain, 1.0f);
    ASSERT_EQ(captured.song.tracks.size(), 1u);
    EXPECT_EQ(captured.song.tracks[0].id, "down");
}

} // namespace
} // namespace velmora
