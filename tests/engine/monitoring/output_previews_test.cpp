/*
 * Checks what an engine mixes into its output on top of the song: a second engine attached as a
 * preview, or a loop renderer. Constant levels make the sources readable from one sample, since
 * they add up: 0.25 for the song and 0.5 for the preview, both scaled by centre, and 0.125
 * unscaled for FakeLoop. Requests pass through mailbox slots: one side fills a slot, a rendered
 * block takes it up or retires it, and collectRetiredPreviews() frees what was retired. With no
 * device running, retireOutputPreviews() releases everything without waiting for a block.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio_processing/loop_preview/browser_loop_preview.h"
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
// About 0.7071, the gain a centred track is expected to have on the left: 0.25 comes out as
// 0.1768.
const float centre = static_cast<float>(std::cos(M_PI / 4.0));

// One audio track whose insert outputs a constant.
Song constantSong(const std::string& level)
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("a");
    track.effects.push_back(fakeEffectSlot("dc." + level));
    song.tracks.push_back(track);
    return song;
}

// host is declared first so that it outlives both engines using its factory. previewRate lets a
// test prepare the preview at a rate other than the song's.
struct Engines {
    FakeEffectHost host;
    ArrangementEngine song;
    std::shared_ptr<ArrangementEngine> preview = std::make_shared<ArrangementEngine>();
    explicit Engines(double previewRate = rate)
    {
        song.setProcessorFactory(host.factory());
        song.load(constantSong("0.25"), false, rate);
        preview->setProcessorFactory(host.factory());
        preview->load(constantSong("0.5"), false, previewRate);
    }
};

// Each call also gives the engine one audio block in which to act on a pending attach or detach.
float leftAfterBlock(ArrangementEngine& engine, int frames = 256)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    engine.processDeterministic(left.data(), right.data(), frames);
    return left.back();
}

// Writes down every render call (no allocation) and adds a constant.
class FakeLoop final : public BrowserLoopPreview {
public:
    explicit FakeLoop(double rate) : rate(rate) {}
    double outputSampleRate() const noexcept override { return rate; }
    void render(float* left, float* right, int frames, const TempoTimeline&, std::int64_t position, bool playing,
                double loopStartTick) noexcept override
    {
        // Calls beyond the array's 4096 entries are not recorded but still add their constant, so
        // nothing is written out of range.
        if (count < calls.size())
            calls[count++] = {frames, position, playing, loopStartTick};
        for (int i = 0; i < frames; ++i) {
            left[i] += 0.125f;
            right[i] += 0.125f;
        }
    }
    struct Call {
        int frames;
        std::int64_t position;
        bool playing;
        double loopStartTick;
    };
    double rate;
    std::array<Call, 4096> calls{};
    std::size_t count = 0;
};

TEST(OutputPreviews, AnAttachedPreviewEngineIsMixedIntoTheSongUntilItIsDetachedAndCollected)
{
    Engines e;
    e.song.play();
    e.preview->play();
    EXPECT_NEAR(leftAfterBlock(e.song), 0.25f * centre, 1e-6f);
    e.song.attachOutputPreview(e.preview);
    const std::uint64_t serial = e.song.impl().outputPreviews.serialCounter;
    e.song.attachOutputPreview(e.preview); // the same engine again: nothing
    EXPECT_EQ(e.song.impl().outputPreviews.serialCounter, serial);
    // While the song holds the preview, the preview may neither unload nor retire by itself; both
    // calls are refused and it keeps playing.
    EXPECT_EQ(tests::refusalOf([&] { e.preview->unload(); }),
              "Detach the shared output preview and collect its retired graph before replacing it.");
    EXPECT_EQ(tests::refusalOf([&] { e.preview->retireOutputPreviews(); }),
              "Retire previews from the main song output.");
    EXPECT_NEAR(leftAfterBlock(e.song), 0.75f * centre, 1e-6f);
    EXPECT_TRUE(e.preview->isPlaying());

    // A weak pointer is no owner, so it shows when the last real one has let go: after the detach,
    // a block and the collection, in that order.
    std::weak_ptr<ArrangementEngine> watch = e.preview;
    e.song.detachOutputPreview();
    e.preview.reset();
    EXPECT_FALSE(watch.expired()); // the mailbox still owns it
    EXPECT_NEAR(leftAfterBlock(e.song), 0.25f * centre, 1e-6f); // retired by the audio thread
    e.song.collectRetiredPreviews();
    EXPECT_TRUE(watch.expired());
}

TEST(OutputPreviews, RefusesWhatCannotShareTheOutput)
{
    Engines mismatched(44100.0);
    EXPECT_EQ(tests::refusalOf([&] { mismatched.song.attachOutputPreview(mismatched.preview); }),
              "Prepare a fresh output-only preview at the song's sample rate.");

    Engines e;
    ArrangementEngine unloaded;
    EXPECT_EQ(tests::refusalOf([&] { unloaded.attachOutputPreview(e.preview); }),
              "Load the song's output before previewing a sound.");
    auto inner = std::make_shared<ArrangementEngine>();
    inner->setProcessorFactory(e.host.factory());
    inner->load(constantSong("0.1"), false, rate);
    e.preview->attachOutputPreview(inner);
    EXPECT_EQ(tests::refusalOf([&] { e.song.attachOutputPreview(e.preview); }),
              "Nested output previews are unavailable.");
    EXPECT_EQ(tests::refusalOf([&] { e.song.startLoopPreview(std::make_shared<FakeLoop>(44100.0)); }),
              "Prepare the loop at the song output's current sample rate before previewing it.");

    // Three slots held by the audio thread or being written: busy. A Ready slot not yet
    // adopted is replaced instead.
    auto& slots = e.song.impl().outputPreviews.slots;
    for (auto& slot : slots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Taken));
    EXPECT_EQ(tests::refusalOf([&] { e.song.startLoopPreview(std::make_shared<FakeLoop>(rate)); }),
              "The output preview mailbox is busy; retry the preview.");
    // With slots 0 and 2 still Taken, slot 1 is the one place the loop can go.
    slots[1].state.store(static_cast<std::int32_t>(MailboxSlotState::Ready));
    e.song.startLoopPreview(std::make_shared<FakeLoop>(rate));
    EXPECT_TRUE(slots[1].loopPreview != nullptr);
    // The states were forced by hand, so they are put back by hand. Slot 1 keeps its loop pointer
    // until retireOutputPreviews() clears it.
    for (auto& slot : slots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Free));
    // Without a device nothing would retire them: retiring releases everything at once.
    EXPECT_TRUE(e.song.retireOutputPreviews());
    EXPECT_EQ(slots[1].loopPreview, nullptr);
}

TEST(OutputPreviews, ALoopPreviewFollowsTheTransportAndRestartsWithTheLoop)
{
    Engines e;
    auto loop = std::make_shared<FakeLoop>(rate);
    e.song.setLoop(true, 0.5, 0.75); // frames 24,000 to 36,000; beat 1 is tick 960
    e.song.startLoopPreview(loop);
    e.song.startLoopPreview(loop); // the same loop again: nothing
    EXPECT_EQ(e.song.impl().outputPreviews.serialCounter, 1u);
    e.song.play();
    std::vector<float> left(1000), right(1000);
    for (int b = 0; b < 14; ++b)
        e.song.processDeterministic(left.data(), right.data(), 1000);
    EXPECT_NEAR(left[999], 0.25f * centre + 0.125f, 1e-6f);
    // Every frame rendered exactly once, in order, wrapping at the loop end.
    std::int64_t expected = 24000;
    // A render call may not run across the loop end, so each one has to start where the last
    // stopped or at 24,000. With blocks of 1000, the twelfth ends at 36,000 and the thirteenth
    // starts over.
    for (std::size_t i = 0; i < loop->count; ++i) {
        const FakeLoop::Call& call = loop->calls[i];
        ASSERT_EQ(call.position, expected) << i;
        EXPECT_TRUE(call.playing);
        EXPECT_EQ(call.loopStartTick, 960);
        ASSERT_LE(call.position + call.frames, 36000) << i;
        expected = call.position + call.frames == 36000 ? 24000 : call.position + call.frames;
    }
    // 14 blocks are 14,000 frames, one pass of 12,000 and 2,000 more, so the next position is
    // 26,000. This also catches calls missing at the end, which the loop above cannot see.
    EXPECT_EQ(expected, 24000 + (14000 - 12000));
    {
        test::AllocationCounter counter;
        for (int b = 0; b < 4; ++b)
            e.song.impl().processArrangementBlock(left.data(), right.data(), 1000, 0.0, nullptr, 0);
        e.song.attachOutputPreview(e.preview); // the message thread's side may allocate; not counted below
        // Drops what the attach allocated, leaving the four blocks in which the audio side takes
        // the new preview up.
        counter.reset();
        for (int b = 0; b < 4; ++b)
            e.song.impl().processArrangementBlock(left.data(), right.data(), 1000, 0.0, nullptr, 0);
        EXPECT_EQ(counter.count(), 0u);
    }
    e.song.collectRetiredPreviews();
    EXPECT_TRUE(e.song.retireOutputPreviews());
}

// The loop preview aligns to the loop start as a tick position, fraction included.
TEST(OutputPreviews, ALoopPreviewGetsTheLoopStartTickUnrounded)
{
    struct Case {
        double startSeconds;
        double expectedTick; // 120 BPM at 48 kHz: 25 frames per tick
    };
    // One beat of 0.5 s is 24,000 frames or 960 ticks, hence 25 frames per tick: 24,010 / 25 =
    // 960.4 and 24,024 / 25 = 960.96. Rounding would give 960 and 961, far outside the tolerance
    // of 1e-6.
    const Case cases[] = {{0.5, 960.0}, {24'010.0 / rate, 960.4}, {24'024.0 / rate, 960.96}};
    for (const Case& c : cases) {
        Engines e;
        auto loop = std::make_shared<FakeLoop>(rate);
        e.song.setLoop(true, c.startSeconds, 0.75);
        e.song.startLoopPreview(loop);
        e.song.play();
        std::vector<float> left(1000), right(1000);
        e.song.processDeterministic(left.data(), right.data(), 1000);
        ASSERT_GT(loop->count, 0u) << c.startSeconds;
        EXPECT_NEAR(loop->calls[0].loopStartTick, c.expectedTick, 1e-6) << c.startSeconds;
        e.song.collectRetiredPreviews();
        EXPECT_TRUE(e.song.retireOutputPreviews());
    }
}

TEST(OutputPreviews, RetiringOnAHostWhoseDeviceStoppedReleasesEverythingAtOnce)
{
    FakeEffectHost host;
    ArrangementEngine song;
    auto type = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out"}, rate);
    // Copied before the type is moved away; it is a shared cell through which the test reaches the
    // device once the engine has made it.
    const std::shared_ptr<tests::FakeDevice*> device = type->lastDevice;
    song.useSyntheticDeviceType(std::move(type));
    song.setProcessorFactory(host.factory());
    song.load(constantSong("0.25"), true, rate);
    auto preview = std::make_shared<ArrangementEngine>();
    preview->setProcessorFactory(host.factory());
    preview->load(constantSong("0.5"), false, rate);
    song.play();
    preview->play();
    song.attachOutputPreview(preview);
    std::vector<std::vector<float>> buffers(2);
    (*device)->run(buffers, 256);
    EXPECT_NEAR(buffers[0][255], 0.75f * centre, 1e-6f);
    // A running device: the detachment waits for the audio thread.
    EXPECT_FALSE(song.retireOutputPreviews());
    (*device)->run(buffers, 256);
    // The first call asks for the detachment, the block carries it out, and the second call finds
    // it done.
    EXPECT_TRUE(song.retireOutputPreviews());

    song.attachOutputPreview(preview);
    (*device)->run(buffers, 256);
    (*device)->stop(); // the output stopped
    // After the reset only the song's side owns the preview. With the device stopped no block will
    // come, so one retire call has to release it, without the block needed above.
    std::weak_ptr<ArrangementEngine> watch = preview;
    preview.reset();
    EXPECT_TRUE(song.retireOutputPreviews());
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace velmora
