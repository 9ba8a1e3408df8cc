/*
 * Exercises how the arrangement engine is built, loaded, attached to an output device, unloaded
 * and destroyed, and which misuse it refuses. Tests without a device load with the second argument
 * false; live tests first hand the engine a fake device type and then load with true. Refusals are
 * read through refusalOf, whose last argument is the text returned when nothing is thrown. Most
 * checks look at what the engine reports afterwards, since a failed load has to leave it empty and
 * at its 44,100 Hz default.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::FakeDevice;
using tests::FakeDeviceType;
using tests::refusalOf;

// One track without notes or clips is enough to load. It still counts as a MIDI track, so the
// song's duration includes a tail after its single bar.
Song oneBarSong()
{
    Song song;
    song.arrangementBars = 1;
    Track track;
    track.id = "keys";
    track.name = "Keys";
    song.tracks.push_back(track);
    return song;
}

TEST(ArrangementEngineLifecycle, ConstructionOffTheMessageThreadIsRefused)
{
    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    std::string message;
    // The worker writes the message and this thread reads it only after join, which orders the two
    // accesses without a lock. If construction succeeded, the message would be "(constructed)" and
    // the comparison would fail.
    std::thread worker(
        [&] { message = refusalOf<std::logic_error>([] { ArrangementEngine engine; }, "(constructed)"); });
    worker.join();
    EXPECT_EQ(message, "Arrangement controls must run on the main thread.");
}

TEST(ArrangementEngineLifecycle, LoadsWithoutADeviceAndUnloadsToAnEmptyEngine)
{
    ArrangementEngine engine;
    engine.unload(); // an empty engine unloads
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_EQ(engine.sampleRate(), 44100.0);

    // With false no device is opened, so the engine takes the requested 48,000 Hz as it is and
    // live output stays not ready.
    engine.load(oneBarSong(), false, 48000.0);
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_EQ(engine.sampleRate(), 48000.0);
    EXPECT_FALSE(engine.isLiveOutputReady());
    EXPECT_EQ(engine.outputDeviceStatus(), "No audio output device");
    EXPECT_EQ(engine.audioStatistics().graphLoads, 1u);
    // Two seconds of music and the 1.5 s tail of a MIDI track.
    EXPECT_DOUBLE_EQ(engine.durationSeconds(), 3.5);

    engine.unload();
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_EQ(engine.sampleRate(), 44100.0);
}

TEST(ArrangementEngineLifecycle, RefusesRatesOutsideTheStreamingRangeAndStaysEmpty)
{
    // The first two rates lie just outside the range, and NaN has to be caught even though every
    // ordered comparison with it is false. 44,100.5 lies inside the range but is not a whole
    // number, so a different check refuses it with its own message.
    struct Case {
        double rate;
        const char* message;
    };
    const Case cases[] = {
        {7999.0, "Streaming sample rate must be between 8,000 and 192,000 Hz."},
        {192000.5, "Streaming sample rate must be between 8,000 and 192,000 Hz."},
        {std::numeric_limits<double>::quiet_NaN(), "Streaming sample rate must be between 8,000 and 192,000 Hz."},
        {44100.5, "Loudness requires an integer sample rate from 8–192 kHz."},
    };
    ArrangementEngine engine;
    // The first refused rate therefore meets a loaded engine and must empty it. The later cases
    // start from the empty engine that the refusal before them left.
    engine.load(oneBarSong(), false, 48000.0);
    for (const Case& c : cases) {
        // Catches std::exception, the common base, because the table compares messages and does
        // not care which exception type each check throws.
        EXPECT_EQ(refusalOf<std::exception>([&] { engine.load(oneBarSong(), false, c.rate); }, "(loaded)"), c.message)
            << c.rate;
        EXPECT_FALSE(engine.isLoaded());
        EXPECT_EQ(engine.sampleRate(), 44100.0);
    }
}

TEST(ArrangementEngineLifecycle, WithoutAnyOutputDeviceALiveLoadFailsAndSaysSo)
{
    ArrangementEngine engine;
    // An empty list of names gives a device type that offers no outputs, so the live load fails
    // the same way on a machine with real sound hardware.
    engine.useSyntheticDeviceType(std::make_unique<FakeDeviceType>(std::vector<std::string>{}, 48000.0));
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { engine.load(oneBarSong(), true, 48000.0); }, "(loaded)"),
              "No stereo output device is available.");
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_EQ(engine.outputDeviceStatus(), "No audio output device");

    AudioDeviceSettings settings;
    // Once a device has been chosen by name, the load must not report a general lack of outputs
    // but say that this one is missing. The settings can be retained here because the failed load
    // left the engine unloaded.
    settings.outputDeviceName = "USB Interface";
    engine.retainDeviceSettings(settings);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { engine.load(oneBarSong(), true, 48000.0); }, "(loaded)"),
              "The selected audio output is not connected.");
}

TEST(ArrangementEngineLifecycle, ALiveDeviceDrivesTheEngineAtItsOwnRate)
{
    ArrangementEngine engine;
    auto type = std::make_unique<FakeDeviceType>(std::vector<std::string>{"Fake Out"}, 44100.0);
    // Taken before the type is moved into the engine. Dereferencing this handle later reaches the
    // fake device that the engine opened.
    const auto device = type->lastDevice;
    engine.useSyntheticDeviceType(std::move(type));
    // Asks for 48,000 Hz while the device runs at 44,100. The device wins, as the next check
    // shows.
    engine.load(oneBarSong(), true, 48000.0);
    EXPECT_EQ(engine.sampleRate(), 44100.0);
    EXPECT_TRUE(engine.isLiveOutputReady());
    EXPECT_EQ(engine.outputDeviceStatus(), "Fake Out");
    EXPECT_EQ(engine.audioStatistics().deviceStarts, 1u);

    float left[64], right[64];
    EXPECT_EQ(refusalOf<std::logic_error>([&] { engine.processDeterministic(left, right, 64); }, "(ran)"),
              "Deterministic processing cannot run alongside a live or shared device.");
    EXPECT_EQ(refusalOf<std::logic_error>([&] { engine.processTestBlock(left, right, 64); }, "(ran)"),
              "A test audio worker cannot run alongside a live or shared device.");
    EXPECT_EQ(
        refusalOf<std::logic_error>(
            [&] { engine.useSyntheticDeviceType(std::make_unique<FakeDeviceType>(std::vector<std::string>{}, 1.0)); },
            "(replaced)"),
        "A synthetic device type requires an empty engine.");
    EXPECT_EQ(refusalOf<std::logic_error>([&] { engine.retainDeviceSettings({}); }, "(kept)"),
              "Retained device settings require an unloaded engine with no live output.");

    // Three outputs of 256 frames: stereo fills the first two, and the engine has to write silence
    // into the third instead of leaving whatever the buffer held.
    std::vector<std::vector<float>> outputs(3);
    (*device)->run(outputs, 256);
    EXPECT_EQ(engine.playbackError(), "");
    EXPECT_EQ(outputs[2], std::vector<float>(256, 0.0f)); // outputs from 3 up are cleared
    EXPECT_EQ(engine.audioStatistics().blocksProcessed, 1u);

    // A reload keeps the running device: the same device object plays on.
    FakeDevice* const running = *device;
    // A reload replaces the song without reopening the output. The reuse count and the unchanged
    // device pointer both confirm it, since a reopened device could report the same name and rate.
    engine.reload(oneBarSong(), true, 48000.0);
    EXPECT_EQ(engine.audioStatistics().deviceReuses, 1u);
    EXPECT_EQ(*device, running);
    EXPECT_TRUE(engine.isLiveOutputReady());

    engine.unload();
    EXPECT_FALSE(engine.isLiveOutputReady());
}

TEST(ArrangementEngineLifecycle, ADeviceWithOneOutputSilencesItAndReportsTheOutputChanged)
{
    ArrangementEngine engine;
    // The last argument gives the device a single output channel. Loading still succeeds; the
    // mismatch shows up only when the device delivers its first block, which is why the error is
    // read after run.
    auto type = std::make_unique<FakeDeviceType>(std::vector<std::string>{"Mono Out"}, 48000.0, 1);
    const auto device = type->lastDevice;
    engine.useSyntheticDeviceType(std::move(type));
    engine.load(oneBarSong(), true, 48000.0);
    std::vector<std::vector<float>> outputs(1);
    (*device)->run(outputs, 128);
    EXPECT_EQ(outputs[0], std::vector<float>(128, 0.0f));
    EXPECT_EQ(engine.playbackError(), "The audio output changed or stopped; reload playback to reconnect.");
    EXPECT_EQ(engine.audioStatistics().blocksProcessed, 0u); // nothing was rendered
    EXPECT_FALSE(engine.isLiveOutputReady());

    // A reload after the failure reopens the device instead of reusing it.
    engine.reload(oneBarSong(), true, 48000.0);
    // No reuse is counted, and the empty error text below shows that reopening the device cleared
    // the failure.
    EXPECT_EQ(engine.audioStatistics().deviceReuses, 0u);
    EXPECT_EQ(engine.playbackError(), "");
}

TEST(ArrangementEngineLifecycle, RetainedSettingsAreChecked)
{
    // Each row changes one thing around a limit. Buffers of 32 and 8192 are accepted while 31 and
    // 8193 are not, and a rate of 0 passes where 7,000 is refused. The 129 zeros are duplicates as
    // well as too many, so that row also fixes the order: the count is checked before uniqueness.
    // Channel 2 is a valid index but is refused without a device name.
    struct Case {
        double rate;
        std::int32_t buffer;
        std::vector<std::int32_t> channels;
        std::string inputName;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {0.0, 32, {}, "", ""},
        {48000.0, 8192, {0, 1}, "Line In", ""},
        {0.0, 31, {}, "", "Choose a valid audio sample rate and a buffer of 32–8192 samples."},
        {0.0, 8193, {}, "", "Choose a valid audio sample rate and a buffer of 32–8192 samples."},
        {7000.0, 256, {}, "", "Choose a valid audio sample rate and a buffer of 32–8192 samples."},
        {0.0, 256, {0, 0}, "Line In", "Audio input channels must be unique, ascending physical indices from 0 to 127."},
        {0.0, 256, {3, 1}, "Line In", "Audio input channels must be unique, ascending physical indices from 0 to 127."},
        {0.0, 256, {128}, "Line In", "Audio input channels must be unique, ascending physical indices from 0 to 127."},
        {0.0, 256, std::vector<std::int32_t>(129, 0), "Line In", "At most 128 physical audio inputs can be enabled."},
        {0.0, 256, {2}, "", "Retained input channels require an endpoint name or identity."},
    };
    ArrangementEngine engine;
    for (const Case& c : cases) {
        AudioDeviceSettings settings;
        settings.sampleRate = c.rate;
        settings.bufferSize = c.buffer;
        settings.inputChannels = c.channels;
        settings.inputDeviceName = c.inputName;
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.retainDeviceSettings(settings); }, ""), c.message)
            << c.rate << " " << c.buffer;
    }
}

TEST(ArrangementEngineLifecycle, DeterministicEntriesCheckTheirBuffers)
{
    ArrangementEngine engine;
    engine.load(oneBarSong(), false, 48000.0);
    // Passing the left buffer twice below breaks the rule that the two channels must not overlap.
    // The other calls break one rule each: zero frames, a null buffer and a negative count.
    std::vector<float> left(64), right(64);
    const char* buffers = "Provide disjoint stereo buffers and a positive frame count.";
    const char* stamped = "Provide stereo buffers, positive frames and a valid monotonic timestamp.";
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.processDeterministic(left.data(), left.data(), 64); }, ""),
              buffers);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.processDeterministic(left.data(), right.data(), 0); }, ""),
              buffers);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.processDeterministic(nullptr, right.data(), 8); }, ""),
              buffers);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.processTestBlock(left.data(), right.data(), -1); }, ""),
              buffers);
    // A timestamp of 0 is refused although the buffers are fine, and so is NaN, which a plain "not
    // greater than" test written as a comparison could let through.
    EXPECT_EQ(refusalOf<std::invalid_argument>(
                  [&] { engine.processDeterministicAt(left.data(), right.data(), 64, 0.0); }, ""),
              stamped);
    EXPECT_EQ(refusalOf<std::invalid_argument>(
                  [&] { engine.processDeterministicAt(left.data(), right.data(), 64, std::nan("")); }, ""),
              stamped);
    engine.processDeterministicAt(left.data(), right.data(), 64, 12.5);
    // Only the one accepted call counts as a block, so the refused calls before it left the
    // statistics alone.
    EXPECT_EQ(engine.audioStatistics().blocksProcessed, 1u);
}

TEST(ArrangementEngineLifecycle, TheDestructorNeverThrowsEvenOffTheMessageThread)
{
    // Makes this thread the message thread, so that the worker below is certainly the wrong one.
    // It is declared before the engine and so outlives it.
    juce::ScopedJuceInitialiser_GUI messageThread;
    auto engine = std::make_unique<ArrangementEngine>();
    engine->load(oneBarSong(), false, 48000.0);
    bool finished = false;
    std::thread worker([&] {
        // An exception that escaped the destructor would end the whole process. Reaching the next
        // line is therefore the proof, and the flag is read after join.
        engine.reset(); // the unload refuses this thread; the destructor swallows it
        finished = true;
    });
    worker.join();
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace velmora
