// A Stop, Pause or Seek given while the audio thread is inside a block (a busy machine
// or a slow plug-in holds it there) places the playhead where it says, although that
// block ends by publishing where it played to: the position shown and the next Play
// start there, and the Play sounds as the export does from there.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/heard_cycles.h"
#include "tests/support/waits.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;
constexpr int blockFrames = 256;
constexpr std::uint64_t songFrames = 4 * 48000;

// Unique noise on an audio track through a pass-through fake effect, the one that holds
// the audio thread when asked.
Song noiseSong()
{
    Song song = tests::audioSong(2);
    song.tracks[1].audioClips.push_back(
        tests::audioClip("noise-clip", tests::uniqueNoiseAsset(songFrames), 0, songFrames));
    song.tracks[1].effects.push_back(tests::fakeEffectSlot("pass"));
    return song;
}

class PlayheadDuringABlock : public ::testing::Test {
protected:
    PlayheadDuringABlock() : previous(arrangement_detail::defaultProcessorFactory())
    {
        // The export's private engine makes the same fake effects.
        arrangement_detail::setDefaultProcessorFactory(tests::builtinFactory(
            [](const PluginState& slot) { return std::make_unique<tests::FakeEffect>(slot.identifier, 0); }));
    }
    ~PlayheadDuringABlock() override { arrangement_detail::setDefaultProcessorFactory(previous); }

    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    arrangement_detail::EngineProcessorFactory previous;
};

// The engine on a synthetic device whose blocks the test plays, on this thread or on
// an audio thread of its own.
struct HeldEngine {
    tests::FakeEffectHost host;
    ArrangementEngine engine;
    tests::FakeDevice* device = nullptr;
    std::array<float, blockFrames> left{}, right{};
    std::array<float*, 2> outputs{left.data(), right.data()};

    explicit HeldEngine(const Song& song)
    {
        auto type = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Memory"}, rate);
        const auto started = type->startedDevice;
        engine.setProcessorFactory(host.factory());
        engine.useSyntheticDeviceType(std::move(type));
        engine.load(song, true, rate);
        device = *started;
    }
    void block() { device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, blockFrames, {}); }
};

TEST_F(PlayheadDuringABlock, AStopOrSeekDuringABlockPlacesThePlayheadWhereItSays)
{
    const Song song = noiseSong();
    MemoryRenderSink sink;
    ArrangementEngine::renderOfflineTo(song, sink, rate, {});
    ASSERT_GE(sink.left.size(), songFrames);

    const struct {
        const char* given;
        std::function<void(ArrangementEngine&)> give;
        std::int64_t playsFrom;
    } cases[] = {
        {"Stop", [](ArrangementEngine& e) { e.stop(); }, 0},
        {"Pause, then Seek to one second",
         [](ArrangementEngine& e) {
             e.pause();
             e.seek(1.0);
         },
         48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        HeldEngine held(song);
        ASSERT_NE(held.device, nullptr);
        ASSERT_EQ(held.host.made.size(), 1u);
        tests::FakeEffect& effect = *held.host.made.front();
        ArrangementEngine& engine = held.engine;

        engine.play();
        for (int b = 0; b < 100; ++b) // half a second in
            held.block();
        ASSERT_GT(engine.positionSeconds(), 0.5);

        // The audio thread's next block holds inside the effect while the command is given.
        effect.holdNextBlock();
        std::thread audio([&] { held.block(); });
        const bool holding = tests::waitUntil([&] { return effect.isHolding(); });
        if (holding)
            c.give(engine);
        effect.letGo();
        audio.join();
        ASSERT_TRUE(holding) << "the audio thread never reached the effect";

        const double from = static_cast<double>(c.playsFrom) / rate;
        EXPECT_EQ(engine.positionSeconds(), from) << "the block's end took the playhead back";
        engine.play();
        EXPECT_EQ(engine.positionSeconds(), from);
        std::vector<float> heardLeft, heardRight;
        for (int b = 0; b < 8; ++b) {
            held.block();
            heardLeft.insert(heardLeft.end(), held.left.begin(), held.left.end());
            heardRight.insert(heardRight.end(), held.right.begin(), held.right.end());
        }
        EXPECT_EQ(engine.positionSeconds(), from + 8.0 * blockFrames / rate);
        const auto at = static_cast<std::ptrdiff_t>(c.playsFrom);
        EXPECT_TRUE(std::equal(heardLeft.begin(), heardLeft.end(), sink.left.begin() + at)
                    && std::equal(heardRight.begin(), heardRight.end(), sink.right.begin() + at))
            << "the Play did not sound as the export from " << from << " s";
    }
}

} // namespace
} // namespace velmora
