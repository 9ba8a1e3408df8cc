/*
 * Drives an ArrangementEngine without an audio device to pin down how physical inputs are routed
 * to tracks, heard through them, reported and refused. A test loads a small song, announces a
 * synthetic input topology, assigns routes and then renders blocks whose inputs hold known
 * constants, so the expected output is a simple product. Order matters: topology and routes are
 * refused before a load, and a new route is reported live only once a block has run. Status
 * messages and output samples are the main evidence, with a few checks reading the engine's
 * internal state directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

constexpr double rate = 48000.0;
// Gain of a centred track on each side, cos(45°) ≈ 0.7071. An input of 0.2 is therefore expected
// at about 0.1414 in the output.
const float centre = static_cast<float>(std::cos(M_PI / 4.0));

// Tests address these tracks by index as well as by id: 0 vocal, 1 guitar, 2 locked, 3 keys. Keep
// the order when adding tracks. The last two are there to be refused as input targets, one for its
// lock and one for not being an audio track. No track has a clip, so what is heard comes from
// inputs or inserts.
Song inputSong()
{
    Song song;
    song.arrangementBars = 2;
    song.tracks.push_back(tests::audioTrack("vocal"));
    song.tracks.push_back(tests::audioTrack("guitar"));
    Track locked = tests::audioTrack("locked");
    locked.locked = true;
    song.tracks.push_back(locked);
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    song.tracks.push_back(keys);
    return song;
}

// Three synthetic inputs: input k carries the constant (k + 1) / 10.
struct Inputs {
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;
    // The pointers refer to the buffers owned by `channels`, so a test may change a sample in
    // place between blocks. Resizing a channel would leave its pointer dangling, and a copied
    // Inputs would still point into the source's buffers.
    explicit Inputs(int frames)
    {
        for (int k = 0; k < 3; ++k)
            channels.emplace_back(static_cast<std::size_t>(frames), static_cast<float>(k + 1) / 10.0f);
        for (const auto& channel : channels)
            pointers.push_back(channel.data());
    }
};

// Renders one block of 256 frames from three inputs, so the Inputs passed in must have been made
// with at least 256 frames. Each run overwrites the previous output.
struct Block {
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    void run(ArrangementEngine& engine, Inputs& inputs)
    {
        engine.processSyntheticInput(inputs.pointers.data(), 3, left.data(), right.data(), 256, 0.0);
    }
};

// The load has to come first, because a topology is refused while no arrangement is loaded. The 10
// and 20 frames are the two device latencies, which the round trip adds up.
ArrangementEngine& loadedWithInputs(ArrangementEngine& engine)
{
    engine.load(inputSong(), false, rate);
    engine.setSyntheticInputTopology({0, 1, 2}, 10, 20, "Synthetic input", "synthetic:input");
    return engine;
}

TEST(InputMonitoring, AMonitoredStereoInputIsHeardThroughItsTrackAfterTheNextBlock)
{
    ArrangementEngine engine;
    loadedWithInputs(engine);
    // 10 + 20 frames at 48000 Hz, that is 0.625 ms.
    EXPECT_DOUBLE_EQ(engine.inputRoundTripLatency(), 30.0 / rate);
    // The second route takes input 0 alone: -1 as the right channel means mono. Its last field
    // switches monitoring off, so the route is listed but not heard.
    engine.setTrackInputs({{"vocal", 1, 2, true}, {"guitar", 0, -1, false}});
    // A returned list is a snapshot in the order of the routes, so it has to be fetched again
    // after the block.
    std::vector<InputMonitoringStatus> status = engine.inputMonitoringStatus();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].message, "Waiting for the audio callback.");
    EXPECT_FALSE(status[0].live);
    EXPECT_EQ(status[1].message, "Monitoring is Off.");

    Inputs inputs(256);
    Block block;
    block.run(engine, inputs);
    status = engine.inputMonitoringStatus();
    EXPECT_EQ(status[0].message, "");
    EXPECT_TRUE(status[0].available);
    EXPECT_TRUE(status[0].live);
    EXPECT_EQ(status[1].message, "Monitoring is Off.");
    EXPECT_TRUE(status[1].available);
    EXPECT_FALSE(status[1].live);
    // Inputs 1 and 2 (0.2 and 0.3) through the centred track; the unmonitored guitar is silent.
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(block.left[i], 0.2f * centre, 1e-6f) << i;
        ASSERT_NEAR(block.right[i], 0.3f * centre, 1e-6f) << i;
    }
    // A list equal to the current one publishes nothing.
    const std::uint64_t generation = engine.impl().inputMonitoring.publishedRouteGeneration;
    engine.setTrackInputs({{"vocal", 1, 2, true}, {"guitar", 0, -1, false}});
    EXPECT_EQ(engine.impl().inputMonitoring.publishedRouteGeneration, generation);
}

// While the transport is stopped a monitored input keeps only the channels it passes
// through sounding: a track whose insert makes a constant stays silent meanwhile.
TEST(InputMonitoring, AMonitoredInputKeepsOnlyItsOwnTrackSoundingWhileStopped)
{
    Song song = inputSong();
    // The insert sits on the keys track, which has no input route. Were that track kept sounding,
    // its constant would shift the output far beyond the 1e-6 tolerance below.
    song.tracks[3].effects.push_back(tests::fakeEffectSlot("dc.0.5"));
    tests::FakeEffectEngine rig(song, rate);
    rig.engine.setSyntheticInputTopology({0, 1, 2}, 10, 20, "Synthetic input", "synthetic:input");
    rig.engine.setTrackInputs({{"vocal", 1, 2, true}});
    Inputs inputs(256);
    Block block;
    for (int b = 0; b < 4; ++b)
        block.run(rig.engine, inputs);
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(block.left[i], 0.2f * centre, 1e-6f) << i;
        ASSERT_NEAR(block.right[i], 0.3f * centre, 1e-6f) << i;
    }
}

// Each refused list must leave the engine as it was, which the empty status after the loop
// confirms. Only inputs 0 and 1 are enabled here, so 3 and 5 count as unavailable channels. A
// right channel of -2 is refused because only -1 stands for mono. The 65 routes all name the same
// track yet get the message about the limit, so the number of routes is checked before duplicates.
TEST(InputMonitoring, RefusesRoutesThatCannotWork)
{
    ArrangementEngine engine;
    EXPECT_EQ(tests::refusalOf<std::logic_error>([&] { engine.setTrackInputs({}); }),
              "Load an arrangement before configuring audio input.");
    engine.load(inputSong(), false, rate);
    engine.setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic input", "synthetic:input");
    struct Case {
        std::vector<TrackInputAssignment> routes;
        const char* message;
    };
    const Case cases[] = {
        {{{"vocal", 3, -1, true}}, "Enable the selected physical input channel in Audio Settings first."},
        {{{"vocal", -1, 0, true}}, "Enable the selected physical input channel in Audio Settings first."},
        {{{"vocal", 0, 5, true}}, "Enable the selected physical input channel in Audio Settings first."},
        {{{"vocal", 1, 1, true}}, "Choose one mono input or two distinct stereo inputs."},
        {{{"vocal", 1, -2, true}}, "Choose one mono input or two distinct stereo inputs."},
        {{{"vocal", 0, -1, true}, {"vocal", 1, -1, true}}, "An audio track may have only one input route."},
        {{{"keys", 0, -1, true}}, "Audio input requires an unlocked ordinary Audio track."},
        {{{"locked", 0, -1, true}}, "Audio input requires an unlocked ordinary Audio track."},
        {{{"missing", 0, -1, true}}, "Audio input requires an unlocked ordinary Audio track."},
        {std::vector<TrackInputAssignment>(65, {"vocal", 0, -1, true}),
         "At most 64 audio tracks can receive physical input."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tests::refusalOf([&] { engine.setTrackInputs(c.routes); }), c.message) << c.message;
    EXPECT_TRUE(engine.inputMonitoringStatus().empty());

    // A mailbox whose every slot the audio thread holds refuses and keeps the old list.
    engine.setTrackInputs({{"vocal", 0, -1, true}});
    // No block runs in this test, so the slot states stay as set here until the loop at the end
    // frees them again.
    for (auto& slot : engine.impl().inputMonitoring.slots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Taken));
    EXPECT_EQ(tests::refusalOf([&] {
                  engine.setTrackInputs({{"guitar", 0, -1, true}});
              }),
              "The audio input route update could not be published. Try again.");
    ASSERT_EQ(engine.inputMonitoringStatus().size(), 1u);
    EXPECT_EQ(engine.inputMonitoringStatus()[0].trackId, "vocal");
    for (auto& slot : engine.impl().inputMonitoring.slots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Free));
}

// While a synthetic topology is set, its name, identity and channels replace the retained input
// settings, but the retained buffer size of 64 still shows through. Both descriptions list
// channels 2 and 7, so it is the name and identity that tell them apart.
TEST(InputMonitoring, DeviceSettingsNameTheSyntheticInputsUntilTheGraphIsReset)
{
    ArrangementEngine engine;
    AudioDeviceSettings retained;
    retained.outputDeviceName = "";
    retained.sampleRate = 48000.0;
    retained.bufferSize = 64;
    retained.inputDeviceName = "Retained interface";
    retained.inputEndpointIdentity = "retained:input";
    retained.inputChannels = {2, 7};
    engine.retainDeviceSettings(retained);
    engine.load(inputSong(), false, rate);
    engine.setSyntheticInputTopology({2, 7}, 5, 7, "Synthetic input", "synthetic:input");
    const AudioDeviceSettings synthetic = engine.audioDeviceSettings();
    EXPECT_EQ(synthetic.inputDeviceName, "Synthetic input");
    EXPECT_EQ(synthetic.inputEndpointIdentity, "synthetic:input");
    EXPECT_EQ(synthetic.inputChannels, (std::vector<std::int32_t>{2, 7}));
    EXPECT_EQ(synthetic.bufferSize, 64);
    // The unload forgets the synthetic device; the retained request is what remains.
    engine.unload();
    EXPECT_EQ(engine.audioDeviceSettings(), retained);
}

// The limits are tested from both sides: a latency of 1'920'000 frames is accepted after the
// table, one frame more is refused in it. The list of 129 channels also contains the index 128,
// which is out of range, but the message is about the count, so that check comes first.
TEST(InputMonitoring, SyntheticTopologyAndBlocksCheckTheirArguments)
{
    ArrangementEngine engine;
    EXPECT_EQ(tests::refusalOf([&] { engine.setSyntheticInputTopology({0}, 0, 0, "n", "i"); }),
              "Load a deterministic arrangement before setting synthetic inputs.");
    engine.load(inputSong(), false, rate);
    const char* order = "Audio input channels must be unique, ascending physical indices from 0 to 127.";
    std::vector<std::int32_t> tooMany(129);
    for (std::size_t i = 0; i < tooMany.size(); ++i)
        tooMany[i] = static_cast<std::int32_t>(i);
    struct Case {
        std::vector<std::int32_t> channels;
        std::int32_t latency;
        const char* message;
    };
    const Case cases[] = {
        {{0, 2, 2}, 0, order},
        {{3, 2}, 0, order},
        {{128}, 0, order},
        {tooMany, 0, "At most 128 physical audio inputs can be enabled."},
        {{0}, -1, "Invalid synthetic device latency."},
        {{0}, 1'920'001, "Invalid synthetic device latency."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tests::refusalOf([&] { engine.setSyntheticInputTopology(c.channels, c.latency, 0, "n", "i"); }),
                  c.message);
    engine.setSyntheticInputTopology({0}, 1'920'000, 0, "n", "i");

    std::vector<float> left(16), right(16);
    const float* input = left.data();
    const char* invalid = "Provide valid input pointers, disjoint stereo output and a positive frame count.";
    EXPECT_EQ(tests::refusalOf([&] { engine.processSyntheticInput(&input, 1, left.data(), left.data(), 16, 0.0); }),
              invalid);
    EXPECT_EQ(tests::refusalOf([&] { engine.processSyntheticInput(nullptr, 1, left.data(), right.data(), 16, 0.0); }),
              invalid);
    EXPECT_EQ(tests::refusalOf([&] { engine.processSyntheticInput(&input, 1, left.data(), right.data(), 0, 0.0); }),
              invalid);
    // Only one input pointer exists here, so the count of 129 has to be refused before the pointer
    // array is walked.
    EXPECT_EQ(tests::refusalOf([&] { engine.processSyntheticInput(&input, 129, left.data(), right.data(), 16, 0.0); }),
              invalid);
    EXPECT_EQ(tests::refusalOf([&] {
                  engine.processSyntheticInput(&input, 1, left.data(), right.data(), 16,
                                               std::numeric_limits<double>::quiet_NaN());
              }),
              invalid);
}

// One bad sample silences the whole block, not just its own frame: the NaN is at frame 17 and
// frame 100 is checked for exact zero. The suspension lasts no longer than the bad input, as the
// next good block clears the message.
TEST(InputMonitoring, InvalidSamplesSuspendMonitoringForTheBlockAndNothingAllocates)
{
    ArrangementEngine engine;
    loadedWithInputs(engine);
    engine.setTrackInputs({{"vocal", 0, -1, true}});
    Inputs inputs(256);
    Block block;
    {
        // The buffers and the route exist before counting starts, so only rendering is measured.
        // The first of the four blocks is also the one that takes up the new route, so that step
        // must not allocate either.
        test::AllocationCounter counter;
        for (int b = 0; b < 4; ++b)
            block.run(engine, inputs);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_NEAR(block.left[100], 0.1f * centre, 1e-6f);
    inputs.channels[0][17] = std::numeric_limits<float>::quiet_NaN();
    block.run(engine, inputs);
    EXPECT_EQ(engine.inputMonitoringStatus()[0].message,
              "The audio input produced invalid samples; monitoring is suspended.");
    EXPECT_FALSE(engine.inputMonitoringStatus()[0].available);
    EXPECT_EQ(engine.playbackError(), ""); // the track heard silence, playback goes on
    EXPECT_EQ(block.left[100], 0.0f);
    inputs.channels[0][17] = 0.1f;
    block.run(engine, inputs);
    EXPECT_EQ(engine.inputMonitoringStatus()[0].message, "");

    // Fewer inputs than the route needs: unavailable.
    engine.setTrackInputs({{"vocal", 2, -1, true}});
    // The topology still lists three inputs, so the route to input 2 is accepted. The block then
    // delivers only inputs 0 and 1, and the shortage shows up in the status instead of as a
    // refusal.
    engine.processSyntheticInput(inputs.pointers.data(), 2, block.left.data(), block.right.data(), 256, 0.0);
    EXPECT_EQ(engine.inputMonitoringStatus()[0].message, "The selected physical audio input is unavailable.");
}

// Whether input is monitored is decided from the routes and locks as the block has
// them, also where a jump decides on its mute before the tracks render. Locking a track
// is an edit the loaded graph takes as a schedule swap: the route stays, but the lock
// of the schedule being played stops the monitoring.
TEST(InputMonitoring, MonitoringFollowsTheRoutesAndLocksOfTheBlockItRunsIn)
{
    Song song = inputSong();
    // The 64 frames of latency on the vocal track are what a jump would normally be muted for.
    song.tracks[0].effects.push_back(tests::fakeEffectSlot("pass", 64));
    tests::FakeEffectEngine rig(song, rate);
    ArrangementEngine& engine = rig.engine;
    engine.setSyntheticInputTopology({0, 1, 2}, 0, 0, "Synthetic input", "synthetic:input");
    Inputs inputs(256);
    Block block;
    // Blocks of 32 frames are shorter than the 64-frame mute, so what remains of a mute can still
    // be read after the block that starts it.
    const auto runShort = [&] {
        engine.processSyntheticInput(inputs.pointers.data(), 3, block.left.data(), block.right.data(), 32, 0.0);
    };
    block.run(engine, inputs);

    // Switched on in the block of a jump: the input is heard through it, so the jump
    // is not muted for the 64 frames of compensation latency.
    engine.setTrackInputs({{"guitar", 0, -1, true}});
    engine.play();
    runShort();
    EXPECT_EQ(engine.impl().relocationMuteFrames, 0);
    EXPECT_EQ(engine.inputMonitoringStatus()[0].message, "");

    // Stopping makes the later play a jump again. The new list replaces the old one, so status
    // entry 0 is now the vocal track. Hearing it at frame 100, past the 64 frames of latency,
    // proves that the silence further down comes from the lock.
    engine.stop();
    engine.setTrackInputs({{"vocal", 1, 2, true}});
    block.run(engine, inputs);
    ASSERT_EQ(engine.inputMonitoringStatus()[0].message, "");
    ASSERT_NEAR(block.left[100], 0.2f * centre, 1e-6f);

    // Locked and played in the same block: nothing is heard through the track, and the
    // jump is muted as without input.
    song.tracks[0].locked = true;
    // The edit to the local song reaches the engine only through this call, and it must be
    // accepted before play so that the next block already runs with the lock.
    ASSERT_TRUE(engine.updateSchedule(song));
    engine.play();
    runShort();
    const std::vector<InputMonitoringStatus> status = engine.inputMonitoringStatus();
    EXPECT_EQ(status[0].message, "The Audio track is locked or frozen.");
    EXPECT_FALSE(status[0].available);
    EXPECT_FALSE(status[0].live);
    // The jump mutes 64 frames and the short block used up 32 of them, leaving 32.
    EXPECT_EQ(engine.impl().relocationMuteFrames, 32);
    // This block outlasts the remaining 32 muted frames, so the zeros after them show that the
    // locked track itself passes no input.
    block.run(engine, inputs);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(block.left[i], 0.0f) << i;
}

} // namespace
} // namespace velmora
