#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::FakeEffectHost;
using tests::fakeEffectSlot;

constexpr double rate = 48000.0;
const float centre = static_cast<float>(std::cos(M_PI / 4.0));

RoutingNode bus(const std::string& id)
{
    RoutingNode node;
    node.id = id;
    node.name = id;
    return node;
}

// "a" (a constant 0.25) feeds bus "b1", "c" (a constant 0.5) feeds bus "b2".
Song twoBusSong()
{
    Song song;
    song.arrangementBars = 2;
    Track a = tests::audioTrack("a");
    a.effects.push_back(fakeEffectSlot("dc.0.25", 0, "fx-a"));
    a.outputId = "b1";
    Track c = tests::audioTrack("c");
    c.effects.push_back(fakeEffectSlot("dc.0.5", 0, "fx-c"));
    c.outputId = "b2";
    song.tracks = {a, c};
    song.routingNodes = {bus("b1"), bus("b2")};
    return song;
}

std::vector<float> renderLeft(ArrangementEngine& engine, int frames)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    engine.processDeterministic(left.data(), right.data(), frames);
    return left;
}

TEST(SoloAudition, AnAuditionedBusFadesTheOtherPathsOutOverFiveMillisecondsAndBackWhenItEnds)
{
    tests::FakeEffectEngine loaded(twoBusSong(), rate);
    ArrangementEngine& engine = loaded.engine;
    engine.play();
    renderLeft(engine, 512);
    EXPECT_NEAR(renderLeft(engine, 16)[15], 0.75f * centre, 1e-6f);

    engine.setSoloAudition({"b1"});
    EXPECT_EQ(engine.soloAudition(), (std::vector<std::string>{"b1"}));
    const std::vector<float> fade = renderLeft(engine, 512);
    EXPECT_GT(fade[0], 0.25f * centre + 0.1f);
    EXPECT_GT(fade[100], fade[200]); // falling
    EXPECT_GT(fade[200], 0.25f * centre);
    for (std::size_t i = 240; i < 512; ++i)
        ASSERT_NEAR(fade[i], 0.25f * centre, 1e-6f) << i; // "c" is gone after 240 frames

    engine.setSoloAudition({});
    EXPECT_TRUE(engine.soloAudition().empty());
    const std::vector<float> back = renderLeft(engine, 1024);
    EXPECT_LT(back[10], 0.75f * centre);
    EXPECT_NEAR(back[1023], 0.75f * centre, 1e-6f);
}

TEST(SoloAudition, RefusesUnknownNodesAndRequestsBeforeLoading)
{
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.setSoloAudition({}); // accepted, nothing happens
    EXPECT_EQ(tests::refusalOf([&] { engine.setSoloAudition({"b1"}); }), "Load the arrangement before solo audition.");
    engine.load(twoBusSong(), false, rate);
    const char* unknown = "Solo audition requires an existing bus or return in the sounding arrangement.";
    EXPECT_EQ(tests::refusalOf([&] { engine.setSoloAudition({"a"}); }), unknown); // a track
    EXPECT_EQ(tests::refusalOf([&] { engine.setSoloAudition({"b1", "nowhere"}); }), unknown);
    // The master the engine adds to the graph is no bus or return of the song.
    EXPECT_EQ(tests::refusalOf([&] { engine.setSoloAudition({"__velmora_master__"}); }), unknown);
    EXPECT_TRUE(engine.soloAudition().empty());

    EXPECT_EQ(soloAuditionRampFrames(48000.0), 240);
    EXPECT_EQ(soloAuditionRampFrames(44100.0), 221); // 220.5 rounds away from zero
    EXPECT_EQ(soloAuditionRampFrames(100.0), 1);
}

TEST(SoloAudition, OnlyTheNewestStateIsAppliedAndRepeatsPublishNothing)
{
    tests::FakeEffectEngine loaded(twoBusSong(), rate);
    ArrangementEngine& engine = loaded.engine;
    SoloAudition& s = engine.impl().soloAudition;
    engine.setSoloAudition({"b2", "b1"});
    engine.setSoloAudition({"b1", "b2", "b1"}); // the same set: nothing new
    EXPECT_EQ(s.serialCounter, 1u);
    engine.setSoloAudition({"b1"});
    engine.setSoloAudition({"b2"});
    EXPECT_EQ(s.serialCounter, 3u);
    // A free slot is taken before an unread one is replaced: the three states wait side by side.
    const auto slotSerials = [&s] {
        std::vector<std::uint64_t> serials;
        for (const auto& slot : s.slots) {
            EXPECT_EQ(slot.state.load(), static_cast<std::int32_t>(MailboxSlotState::Ready));
            serials.push_back(slot.serial);
        }
        return serials;
    };
    EXPECT_EQ(slotSerials(), (std::vector<std::uint64_t>{1, 2, 3}));
    engine.setSoloAudition({"b1"}); // every slot Ready: the first is replaced
    EXPECT_EQ(s.serialCounter, 4u);
    EXPECT_EQ(slotSerials(), (std::vector<std::uint64_t>{4, 2, 3}));
    engine.play();
    renderLeft(engine, 512);
    EXPECT_EQ(s.lastAppliedSerial, 4u);
    EXPECT_TRUE(s.auditionActive);
    const std::vector<float> out = renderLeft(engine, 16);
    EXPECT_NEAR(out[15], 0.25f * centre, 1e-6f);

    // Every slot Writing or Taken: the queue refuses and nothing changes.
    for (auto& slot : s.slots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Taken));
    EXPECT_EQ(tests::refusalOf([&] { engine.setSoloAudition({"b2"}); }),
              "The solo audition control queue is unavailable.");
    EXPECT_EQ(engine.soloAudition(), (std::vector<std::string>{"b1"}));
    for (auto& slot : s.slots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Free));
}

TEST(SoloAudition, AMutedTrackFeedingTheAuditionedBusStaysSilentAndNothingAllocates)
{
    Song song = twoBusSong();
    song.tracks[0].muted = true;
    tests::FakeEffectEngine loaded(song, rate);
    ArrangementEngine& engine = loaded.engine;
    engine.play();
    renderLeft(engine, 512);
    engine.setSoloAudition({"b1"});
    std::vector<float> left(512), right(512);
    {
        test::AllocationCounter counter;
        for (int b = 0; b < 4; ++b)
            engine.impl().processArrangementBlock(left.data(), right.data(), 512, 0.0, nullptr, 0);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(left[511], 0.0f);
}

// Under a solo audition a solo switch adds its track's paths to what is heard, so a
// solo change re-applies the audition; mute and gain changes need no new state.
TEST(SoloAudition, ASoloChangeDuringAnAuditionReappliesIt)
{
    tests::FakeEffectEngine loaded(twoBusSong(), rate);
    ArrangementEngine& engine = loaded.engine;
    engine.play();
    const std::uint64_t& published = engine.impl().soloAudition.serialCounter;
    engine.setTrackMix("c", 1.0f, 0.0f, false, true); // no audition: nothing to re-apply
    engine.setTrackMix("c", 1.0f, 0.0f, false, false);
    EXPECT_EQ(published, 0u);

    engine.setSoloAudition({"b1"});
    renderLeft(engine, 512);
    EXPECT_NEAR(renderLeft(engine, 16)[15], 0.25f * centre, 1e-6f); // only "a" through "b1"

    ASSERT_TRUE(engine.setTrackMix("c", 1.0f, 0.0f, false, true));
    EXPECT_EQ(published, 2u);
    EXPECT_EQ(engine.soloAudition(), (std::vector<std::string>{"b1"}));
    const std::vector<float> in = renderLeft(engine, 512);
    EXPECT_LT(in[10], 0.75f * centre); // "c" ramps in
    EXPECT_NEAR(in[511], 0.75f * centre, 1e-6f);

    const struct {
        bool mute, solo;
        std::uint64_t published;
        float heard;
    } steps[] = {
        {false, true, 2, 0.75f}, // same solo: nothing published
        {true, true, 2, 0.25f}, // mute alone: the audibility rule silences "c"
        {false, true, 2, 0.75f},
        {false, false, 3, 0.25f}, // solo off: back to the bus alone
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(engine.setTrackMix("c", 1.0f, 0.0f, step.mute, step.solo));
        EXPECT_EQ(published, step.published) << step.mute << step.solo;
        EXPECT_NEAR(renderLeft(engine, 1024)[1023], step.heard * centre, 1e-6f) << step.mute << step.solo;
    }
}

} // namespace
} // namespace velmora
