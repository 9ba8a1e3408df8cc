/*
 * Drives audio recording, alone and joined with MIDI takes, on a synthetic interface and checks
 * the resulting media, status codes and refusal sentences. The usual path is: render blocks of
 * computable input, prepare a capture and start its writer thread, hand the capture to the engine,
 * run blocks until the take ends, wait for the writer, then collect the passes. Recorded frames
 * are compared with the formula that made the input, displaced by the take's start and its latency
 * correction. Sample values and block times both derive from one running device-frame counter, so
 * expected positions hold only while that counter advances with each rendered block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <thread>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/capture/audio_capture_data.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/live/live_engine.h"
#include "engine/live/live_engine_impl.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/private_media_folder.h"
#include "tests/engine/capture/audio_capture_fixtures.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"
#include "tests/support/private_temporary_folder.h"

namespace velmora {
namespace {

using tests::refusalOf;

constexpr double rate = 48000.0;
// One beat at 120 BPM lasts half a second, hence 48,000 / 2 frames. Recording bounds are given in
// ticks, 960 to a beat, and transport loops in seconds: 1,920 ticks, 48,000 frames and 1.0 s all
// name the same point.
constexpr std::int64_t framesPerBeat = 24000; // 120 BPM
constexpr int inputChannels = 3;
// Upper limit for the frames of a single block: the rig's buffers get this size once and the loops
// that fill them rely on it.
constexpr int longestBlock = 4096;

// "keys" (MIDI) plays a catcher; "audio" and "audio2" are ordinary audio tracks, "audio2"
// with a pass-through effect; "vault" is a locked audio track.
Song audioSong()
{
    Song song = tests::liveSong();
    Track second;
    second.id = "audio2";
    second.name = "Audio 2";
    second.kind = 1;
    // Copied before the effect is added, so the locked track has an empty effect chain of its own.
    Track locked = second;
    second.effects.push_back(tests::fakeEffectSlot("gain.1")); // its latency can change mid-take
    song.tracks.push_back(second);
    locked.id = "vault";
    locked.name = "Vault";
    locked.locked = true;
    song.tracks.push_back(locked);
    return song;
}

// The sample a synthetic input channel carries at a device frame: distinct for every
// channel and frame, so that any shift or swap shows.
float inputSample(int channel, std::int64_t frame)
{
    // Channel 1 at frame 0 gives 104,729 % 20,011 = 4,674, which becomes about -0.266; results lie
    // between -0.5 and 0.5. A channel repeats after 20,011 frames, so the offsets used here still
    // show: a 48,000-frame pass length leaves a remainder of 7,978.
    const std::int64_t k = frame * 7919 + channel * 104729;
    return static_cast<float>(k % 20011) / 20011.0f - 0.5f;
}

// Points the temporary folder (and with it the writer's disk check) at a scratch folder.
using TemporaryFolder = tests::ScratchTemporaryFolder;

// One for the whole test program: the media storage keeps its private folder inside
// the temporary folder for the life of the process.
const TemporaryFolder& temporaryFolder()
{
    // Built on the first call and kept until the program exits, so it outlasts each test's engine
    // and the files written for it.
    static const TemporaryFolder folder;
    return folder;
}

// A deterministic engine on a synthetic interface with inputs 0, 1 and 2, every block
// rendered with known input samples; a live engine routes input "kbd" to "keys".
struct AudioRig {
    // The default latencies sum to 128 frames; tests that check sample positions pass their own
    // pair. Frame 0 is pinned to the current live clock, so block times and MIDI event times share
    // one time base.
    explicit AudioRig(std::int32_t inputLatency = 100, std::int32_t outputLatency = 28, Song song = audioSong())
        : start(liveClockSeconds())
    {
        // Redirects the temporary folder before anything below can ask for media storage.
        temporaryFolder();
        // Instruments are catchers, effects fake effects.
        arrangement_detail::EngineProcessorFactory factory = host.factory();
        // The init captures copy both original creators before the assignment replaces the member,
        // so the new function calls the catcher's creator and not itself.
        factory.createBuiltin = [catcher = factory.createBuiltin, effect = effects.factory().createBuiltin](
                                    const PluginState& slot) { return slot.instrument ? catcher(slot) : effect(slot); };
        // Set before load so that the song's processors are made by the fakes.
        engine.setProcessorFactory(factory);
        engine.load(song, false, rate);
        engine.setSyntheticInputTopology({0, 1, 2}, inputLatency, outputLatency, "Synthetic interface", "synthetic-1");
        live.setMidiInputRouting(&engine, {{"keys", "kbd", 1, true, false}});
        // The parameter hides the member of the same name. It is moved only after load has read
        // it; tests later pass the member to startRecording.
        this->song = std::move(song);
        // Sizing the buffers here is what lets run() stay free of allocations, which several tests
        // measure around it.
        for (auto& channel : inputs)
            channel.resize(longestBlock);
        left.resize(longestBlock);
        right.resize(longestBlock);
        // One block before any test starts, so frame numbers begin at 256 and the input pointers
        // are set. A take that wrongly counted from frame 0 would then differ from the expected
        // samples.
        run(256);
    }

    // Seconds on the live clock for a device frame. Because it reads start on each call, a test
    // can step the whole clock back by lowering start.
    double timeAt(std::int64_t frame) const { return start + static_cast<double>(frame) / rate; }

    // One device block of known input; `channels` below 3 leaves inputs out, `poison`
    // puts a NaN at that frame. Allocates nothing.
    void run(int frames, int channels = inputChannels, std::int64_t poison = -1)
    {
        // Fills all three inputs whatever the channel count; leaving inputs out is done by passing
        // the smaller count to the engine. Samples depend on the absolute frame, so block size
        // does not affect them.
        for (int c = 0; c < inputChannels; ++c) {
            for (int i = 0; i < frames; ++i)
                inputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = inputSample(c, done + i);
            pointers[static_cast<std::size_t>(c)] = inputs[static_cast<std::size_t>(c)].data();
        }
        // The default of -1 lies below any value of done and so poisons nothing. The NaN goes to
        // input 1, which the default destination "audio" records; with poison = done + 100 it
        // lands at index 100 of this block.
        if (poison >= done && poison < done + frames)
            inputs[1][static_cast<std::size_t>(poison - done)] = std::numeric_limits<float>::quiet_NaN();
        // The block carries the time of its first frame, so done may advance only after this call.
        engine.processSyntheticInput(pointers.data(), channels, left.data(), right.data(), frames, timeAt(done));
        done += frames;
    }
    // One block through the device callback, at a host time of its own.
    void runFromDevice(int frames, double hostSeconds)
    {
        for (int c = 0; c < inputChannels; ++c)
            for (int i = 0; i < frames; ++i)
                inputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = inputSample(c, done + i);
        float* outputs[] = {left.data(), right.data()};
        // The context takes a pointer to host nanoseconds, so this local has to live until the
        // callback returns. The caller chooses the time freely, which is how a clock jump is
        // produced.
        const auto nanoseconds = static_cast<std::uint64_t>(hostSeconds * 1e9);
        juce::AudioIODeviceCallbackContext context;
        context.hostTimeNs = &nanoseconds;
        // Reuses the pointers set by run(), which the constructor has already called; the buffers
        // are not resized afterwards, so they stay valid.
        engine.impl().audioDeviceIOCallbackWithContext(pointers.data(), inputChannels, outputs, 2, frames, context);
        done += frames;
    }
    void runFor(std::int64_t frames, int block = 512)
    {
        // The last block is shortened to fit: 48,000 frames become 93 blocks of 512 and one of
        // 384. A count of zero or less runs nothing.
        while (frames > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(frames, block));
            run(n);
            frames -= n;
        }
    }
    void play()
    {
        engine.play();
        // The next block to render is the first one after Play, so its first frame is the origin
        // from which expected positions are counted.
        origin = done;
        played = std::chrono::steady_clock::now();
    }
    // Waits, as a device does, until the next block's time after Play has come: a long
    // take run faster than that outruns the writer thread by more than the capture's
    // ring on a busy machine, which real playback never does.
    void waitForTheNextBlock() const
    {
        // Converts the frames rendered since Play to microseconds, rounded down: one block of 512
        // gives 10,666. Waiting for an absolute time keeps delays from adding up over a long take.
        const auto since = std::chrono::microseconds((done - origin) * 1'000'000 / static_cast<std::int64_t>(rate));
        std::this_thread::sleep_until(played + since);
    }
    PreparedAudioCapture
    prepare(std::int64_t startTick, std::uint64_t limit, std::int32_t extra, const RecordingBounds& bounds = {},
            std::vector<AudioCaptureDestination> destinations = {{"audio", "Voice", 1, -1}, {"audio2", "", 0, 2}})
    {
        // The engine checks the request and the writer thread starts at once, before any take
        // begins. The default destinations are one mono track on input 1 and one stereo track on
        // inputs 0 and 2; a second input of -1 means mono.
        return startRecordingWriter(engine.prepareAudioRecording(destinations, startTick, limit, extra, bounds));
    }
    // The writer thread finishes on its own; the test waits for it (a few ms).
    bool waitUntilIdle()
    {
        // Collects captured MIDI on each poll, so the live engine's side of the take moves on
        // while the writer thread finishes. A false result means the wait gave up, hence the
        // ASSERT around most calls.
        return tests::eventually([&] {
            live.collectCapturedMidi();
            return live.isCaptureIdle();
        });
    }
    // Session of the single route set up in the constructor; at() throws if that route is gone.
    MidiMonitorHandle keysSession() { return live.impl().routes.at(0)->session; }

    // Declaration order matters: members are destroyed in reverse, so the live engine goes before
    // the engine it was given a pointer to, and the engine before the hosts whose factories it
    // uses.
    tests::CatcherHost host;
    tests::FakeEffectHost effects;
    ArrangementEngine engine;
    LiveEngine live;
    Song song;
    double start;
    // Next device frame to render. It picks the input samples and, through timeAt, the block time.
    std::int64_t done = 0;
    std::int64_t origin = 0;
    std::chrono::steady_clock::time_point played;
    std::array<std::vector<float>, inputChannels> inputs;
    std::array<const float*, inputChannels> pointers{};
    std::vector<float> left, right;
};

std::vector<float> mediaFrames(const RecordedAudioPass& pass)
{
    // A destination's passes share one source, so this reads just the pass's slice. The result is
    // interleaved: a stereo pass of 48,000 frames gives 96,000 floats.
    const AudioPCMSource& source = *pass.media->source;
    std::vector<float> frames(static_cast<std::size_t>(pass.length) * source.channelCount());
    readPcmFrames(source, static_cast<std::uint64_t>(pass.sourceOffset), static_cast<std::uint64_t>(pass.length),
                  frames.data());
    return frames;
}

// Compares a destination's media, frame for frame, with the inputs it recorded from
// device frame `first` on; the number of frames that differ.
std::int64_t mismatches(const std::vector<float>& media, std::vector<int> channels, std::int64_t first)
{
    // Samples are interleaved, so i % width picks the input and i / width the frame: for channels
    // {0, 2}, index 5 is input 2 at first + 2. Equality is exact, so recording must keep each
    // float unchanged. Empty media gives 0 mismatches, which is why callers check lengths as well.
    std::int64_t wrong = 0;
    const std::size_t width = channels.size();
    for (std::size_t i = 0; i < media.size(); ++i)
        if (media[i] != inputSample(channels[i % width], first + static_cast<std::int64_t>(i / width)))
            ++wrong;
    return wrong;
}

std::size_t pcmFilesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind("velmora-pcm-", 0) == 0 ? 1 : 0;
    return count;
}

TEST(AudioTake, ALoopOfThreePassesGivesThreeTakesEqualToTheInputShiftedByTheLatency)
{
    AudioRig r(100, 28); // with 352 extra frames: 480 frames of latency correction
    const std::int64_t loop = 2 * framesPerBeat;
    // The transport loop in seconds has to describe the same range as the tick bounds below, 0 to
    // 1,920; beginning a take refuses a mismatch.
    r.engine.setLoop(true, 0.0, 1.0);
    RecordingBounds bounds;
    bounds.loop = true;
    bounds.loopOut = 2 * 960;
    bounds.maxPasses = 3;
    // Ten seconds is well beyond three one-second passes, so maxPasses ends this take and not the
    // length limit.
    PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(10 * rate), 352, bounds);
    r.live.startRecording(r.song, 0, {"keys"}, capture, bounds);
    // A successful start takes the capture over and leaves the caller's handle empty.
    EXPECT_TRUE(capture.empty());
    r.play();

    std::size_t allocations = 0;
    for (int pass = 0; pass < 3; ++pass) {
        // One note per pass keeps the MIDI loop pass.
        r.live.sendSyntheticMidi("kbd", 0x90, 60 + pass, 100, r.timeAt(r.origin + pass * loop + 1000));
        r.live.sendSyntheticMidi("kbd", 0x80, 60 + pass, 0, r.timeAt(r.origin + pass * loop + 2000));
        // 48,000 is not a multiple of 512, so the first pass ends inside the 94th block and the
        // inner loop stops 128 frames into the second pass. Pass boundaries in mid-block are
        // therefore covered too.
        while (r.done < r.origin + (pass + 1) * loop) {
            r.waitForTheNextBlock();
            // The counter spans the block alone; sending MIDI, sleeping and asking for status stay
            // outside the measurement.
            const test::AllocationCounter counter;
            r.run(512);
            allocations += counter.count();
        }
        // The passes so far are complete once the writer thread has stored them (it may
        // lag the audio thread on a busy machine); the next one may have opened already.
        AudioTakeProgress progress;
        tests::eventually([&] {
            progress = r.live.midiTakeStatus(16).audio;
            // The size test must come first, because the loop below indexes up to this pass.
            // Returning false polls again with a new snapshot.
            if (progress.passes.size() < static_cast<std::size_t>(pass + 1))
                return false;
            for (int k = 0; k <= pass; ++k)
                if (!progress.passes[static_cast<std::size_t>(k)].complete)
                    return false;
            return true;
        });
        // The wait's own result is not checked, so a timeout surfaces here, before the indexing
        // below.
        ASSERT_GE(progress.passes.size(), static_cast<std::size_t>(pass + 1));
        for (int k = 0; k <= pass; ++k) {
            const AudioTakePassProgress& p = progress.passes[static_cast<std::size_t>(k)];
            EXPECT_TRUE(p.complete);
            EXPECT_FALSE(p.recording);
            // Passes lie end to end in the media: the third starts at frame 96,000.
            EXPECT_EQ(p.sourceOffset, k * loop);
            EXPECT_EQ(p.length, loop);
            EXPECT_EQ(p.endTick, 2 * 960);
        }
        // The block that closed this pass may already have opened the next, which must then be the
        // last entry and still recording.
        if (progress.passes.size() > static_cast<std::size_t>(pass + 1))
            EXPECT_TRUE(progress.passes.back().recording);
        EXPECT_EQ(progress.overviews.size(), 2u);
    }
    // Four blocks are 2,048 frames, more than the 480 still to be captured after the last pass.
    for (int k = 0; k < 4; ++k) { // the latency tail and the take end
        const test::AllocationCounter counter;
        r.run(512);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    ASSERT_TRUE(r.waitUntilIdle());

    const std::vector<MidiTakePass> midi = r.live.finishRecordedTakes();
    const std::vector<RecordedAudioPass> audio = r.live.collectAudioRecording();
    ASSERT_EQ(midi.size(), 3u);
    ASSERT_EQ(audio.size(), 6u); // every pass of "audio", then every pass of "audio2"
    for (std::size_t k = 0; k < audio.size(); ++k) {
        SCOPED_TRACE(k);
        const RecordedAudioPass& pass = audio[k];
        // Entries are grouped by destination: k = 4 is the second pass of "audio2".
        const auto index = static_cast<std::int64_t>(k % 3);
        const bool mono = k < 3;
        EXPECT_EQ(pass.trackId, mono ? "audio" : "audio2");
        EXPECT_EQ(pass.passIndex, static_cast<std::uint32_t>(index));
        // The clock range is the musical one, without the latency correction; the correction shows
        // only in which input frames the media holds.
        EXPECT_EQ(pass.startClock, static_cast<std::uint64_t>(r.origin + index * loop));
        EXPECT_EQ(pass.startClock, midi[static_cast<std::size_t>(index)].startClock); // one start for both
        EXPECT_EQ(pass.endClock, pass.startClock + static_cast<std::uint64_t>(loop));
        EXPECT_EQ(pass.sourceOffset, index * loop);
        EXPECT_EQ(pass.length, loop);
        EXPECT_EQ(pass.startTick, 0);
        EXPECT_EQ(pass.endTick, 2 * 960);
        EXPECT_TRUE(pass.complete);
        EXPECT_EQ(pass.deviceInputLatency + pass.deviceOutputLatency + pass.graphLatency + pass.extraLatency, 480);
        // Each pass refers to a source holding the whole take of 144,000 frames; offset and length
        // pick out its part.
        ASSERT_EQ(pass.media->source->frameCount(), static_cast<std::uint64_t>(3 * loop));
        ASSERT_EQ(pass.media->source->channelCount(), mono ? 1u : 2u);
        const std::vector<float> media = mediaFrames(pass);
        // With the origin at 256, the second pass must begin with the input of frame 256 + 48,000
        // + 480 = 48,736.
        EXPECT_EQ(mismatches(media, mono ? std::vector<int>{1} : std::vector<int>{0, 2}, r.origin + index * loop + 480),
                  0);
    }
    EXPECT_TRUE(r.live.isCaptureIdle());
    EXPECT_TRUE(r.engine.collectAudioRecording().empty()); // handed over once
}

TEST(AudioTake, AStopKeepsCapturingTheLatencyTailAndTheTakeHasTheStoppedLength)
{
    AudioRig r(300, 100); // with 80 extra: 480 frames of latency correction
    PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 80);
    // Taken before startRecording empties the handle, so the writer's counters can still be read
    // during the take.
    const std::shared_ptr<PreparedAudioCapture::Data> data = capture.data();
    r.live.startRecording(r.song, 0, {}, capture, {});
    r.play();
    r.runFor(48'000);
    r.live.requestMidiTakeStop();
    // No block has run since the stop request, so the take is still open and collecting is refused
    // instead of returning a partial result.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.collectAudioRecording(); }),
              "Audio recording is finishing its input tail and media files.");
    r.run(256);
    // The stop falls on frame 48,000, yet capture goes on: 256 of the 480 tail frames are in.
    EXPECT_EQ(data->framesCaptured.load(), 48'256u);
    EXPECT_FALSE(r.engine.audioRecordingStatus().finished);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.engine.collectAudioRecording(); }),
              "Audio recording is finishing its input tail and media files.");
    r.run(512);
    // Of this 512-frame block only 224 frames are taken, giving 48,000 + 480.
    EXPECT_EQ(data->framesCaptured.load(), 48'480u); // the tail stops at the latency correction
    const AudioRecordingStatus stopped = r.engine.audioRecordingStatus();
    EXPECT_TRUE(stopped.finished);
    // The tail supplies late input but adds no length: the media drops the first 480 captured
    // frames and keeps 48,000.
    EXPECT_EQ(stopped.lengthFrames, 48'000u);
    ASSERT_TRUE(r.waitUntilIdle());
    EXPECT_TRUE(r.live.finishRecordedTakes().empty());
    const std::vector<RecordedAudioPass> audio = r.live.collectAudioRecording();
    ASSERT_EQ(audio.size(), 2u);
    // A pass cut short by a stop is not complete, unlike one that reaches its loop or punch end.
    EXPECT_FALSE(audio[0].complete);
    EXPECT_EQ(audio[0].length, 48'000);
    EXPECT_EQ(audio[0].media->source->frameCount(), 48'000u);
    EXPECT_EQ(mismatches(mediaFrames(audio[0]), {1}, r.origin + 480), 0);
    EXPECT_EQ(mismatches(mediaFrames(audio[1]), {0, 2}, r.origin + 480), 0);
}

TEST(AudioTake, ReachingTheLengthLimitEndsTheMidiTakeNormallyAndThenRecordsTheTail)
{
    AudioRig r(64, 0);
    // The limit of 10,000 falls inside the 20th block of 512. No stop is requested, so the limit
    // alone must end the take, and the extra 1,024 frames cover the 64-frame tail.
    PreparedAudioCapture capture = r.prepare(0, 10'000, 0);
    r.live.startRecording(r.song, 0, {"keys"}, capture, {});
    r.play();
    r.runFor(10'000 + 1024);
    const MidiRecordingStatus midi = r.engine.midiRecordingStatus();
    EXPECT_TRUE(midi.ended);
    EXPECT_FALSE(midi.failed);
    ASSERT_TRUE(r.waitUntilIdle());
    const AudioRecordingStatus status = r.live.audioRecordingStatus();
    // Code 0 means a normal end.
    EXPECT_EQ(status.statusCode, 0);
    EXPECT_EQ(status.lengthFrames, 10'000u);
    r.live.finishRecordedTakes();
    const std::vector<RecordedAudioPass> audio = r.live.collectAudioRecording();
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].length, 10'000);
    EXPECT_EQ(mismatches(mediaFrames(audio[0]), {1}, r.origin + 64), 0);
}

TEST(AudioTake, PreparationRefusesRequestsTheArrangementOrDeviceCannotRecord)
{
    AudioRig r;
    const std::vector<AudioCaptureDestination> mono = {{"audio", "", 1, -1}};
    std::vector<AudioCaptureDestination> many;
    // One more than the 64 allowed. These tracks do not exist in the song either, so the sentence
    // expected below also shows that the count is checked before the tracks are looked up.
    for (int k = 0; k < 65; ++k)
        many.push_back({"t" + std::to_string(k), "", 1, -1});
    // The loop itself is valid, but its case starts at tick 0 and not at loopIn, which is what
    // gets refused.
    RecordingBounds offLoop;
    offLoop.loop = true;
    offLoop.loopIn = 960;
    offLoop.loopOut = 1920;
    RecordingBounds punch;
    punch.punch = true;
    punch.punchIn = 960;
    punch.punchOut = 4 * 4 * 960; // the arrangement's end: accepted
    // Each row differs from an accepted request in what its sentence names. The limit is tested on
    // both sides: 345,600,000 frames, two hours at 48 kHz, pass and one more is refused.
    const struct {
        std::vector<AudioCaptureDestination> destinations;
        std::int64_t start;
        std::uint64_t limit;
        RecordingBounds bounds;
        std::string refusal; // empty: accepted
    } cases[] = {
        {many, 0, 48'000, {}, "Choose 1–64 audio destinations and a recording length of at most two hours."},
        {mono,
         0,
         static_cast<std::uint64_t>(7200 * rate) + 1,
         {},
         "Choose 1–64 audio destinations and a recording length of at most two hours."},
        {mono, 0, static_cast<std::uint64_t>(7200 * rate), {}, ""},
        {mono, 0, 48'000, offLoop,
         "Start loop recording at its loop-in tick, with a valid loop inside the arrangement."},
        {mono, 0, 48'000, punch, ""},
        {{{"keys", "", 1, -1}}, 0, 48'000, {}, "Record onto unlocked, unfrozen Audio tracks."},
        {{{"vault", "", 1, -1}}, 0, 48'000, {}, "Record onto unlocked, unfrozen Audio tracks."},
        {{{"audio", "", 3, -1}}, 0, 48'000, {}, "A recording input channel is not enabled."},
        {{{"audio", "", 1, 1}},
         0,
         48'000,
         {},
         "Choose distinct audio recording destinations and valid mono/stereo inputs."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Calls the engine directly, not the rig's helper, so no writer thread is started for
        // these requests.
        const auto prepare = [&] { r.engine.prepareAudioRecording(c.destinations, c.start, c.limit, 0, c.bounds); };
        if (c.refusal.empty())
            EXPECT_NO_THROW(prepare());
        else
            EXPECT_EQ(refusalOf<std::invalid_argument>(prepare), c.refusal);
    }
    // A request copies the interface's name, identity, inputs and latencies; beginning compares
    // against the device later, so these must reflect the topology at preparation time.
    const AudioCaptureRequest request = r.engine.prepareAudioRecording(mono, 0, 48'000, 5, {});
    EXPECT_EQ(request.inputEndpointName, "Synthetic interface");
    EXPECT_EQ(request.inputEndpointIdentity, "synthetic-1");
    EXPECT_EQ(request.enabledInputs, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(request.deviceInputLatency, 100);
    EXPECT_EQ(request.deviceOutputLatency, 28);
    EXPECT_EQ(request.extraLatency, 5);
    EXPECT_EQ(request.sampleRate, rate);

    r.engine.unload();
    EXPECT_EQ(refusalOf<std::logic_error>([&] { r.engine.prepareAudioRecording(mono, 0, 48'000, 0, {}); }),
              "Load a working arrangement before preparing audio recording.");
}

TEST(AudioTake, BeginRefusesAStalePreparationAndTheMismatchedLoopWithoutTakingTheCapture)
{
    AudioRig r;
    PreparedAudioCapture capture = r.prepare(0, 48'000, 0);
    // Another input interface between preparing and beginning.
    r.engine.setSyntheticInputTopology({0, 1, 2}, 100, 28, "Other interface", "synthetic-2");
    // Inputs and latencies are the same as before; the changed name and identity are enough to
    // make the preparation stale.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.engine.beginAudioRecording({}, capture); }),
              "Audio recording preparation became stale. Prepare the take again.");
    // A refused begin leaves the handle with the caller, who can drop it or try again.
    EXPECT_FALSE(capture.empty());

    PreparedAudioCapture fresh = r.prepare(0, 48'000, 0);
    // The preparation has no loop while the transport now has one.
    r.engine.setLoop(true, 0.0, 1.0);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r.engine.beginAudioRecording({}, fresh); }),
              "The transport loop must match the prepared recording bounds.");
    RecordingBounds loop;
    // This loop matches the transport, so the refusal comes from the audio side, which was
    // prepared without one.
    loop.loop = true;
    loop.loopOut = 1920;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r.live.startRecording(r.song, 0, {"keys"}, fresh, loop); }),
              "Audio and MIDI recording must use the same punch/loop bounds.");
    PreparedAudioCapture empty;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r.engine.beginAudioRecording({}, empty); }),
              "Prepare all audio destinations before beginning recording.");
    EXPECT_FALSE(fresh.empty());
    // Identity 0 means no take began: none of the refusals above left a half-started one behind.
    EXPECT_EQ(r.engine.audioRecordingStatus().takeIdentity, 0u);
}

// Only the punch and loop request has to agree: where the transport starts and the
// capture range the recording settings show are not part of it.
TEST(AudioTake, AMidiTakeJoinsAnAudioTakeWhoseBoundsDifferOnlyOutsideThePunchAndLoopRequest)
{
    AudioRig r;
    RecordingBounds shown;
    shown.startTick = 480;
    shown.captureStart = 480;
    shown.captureEnd = 3840;
    // Prepared with default bounds, whose start and capture range differ from those passed for
    // MIDI below.
    PreparedAudioCapture capture = r.prepare(0, 48'000, 0);
    EXPECT_NO_THROW(r.live.startRecording(r.song, 0, {"keys"}, capture, shown));
    EXPECT_TRUE(capture.empty());
    EXPECT_NE(r.engine.audioRecordingStatus().takeIdentity, 0u);
}

TEST(AudioTake, ADroppedPreparationEndsItsWriterWithStatusOneAndLeavesNoFiles)
{
    AudioRig r;
    // Preparations dropped by earlier tests remove their files on their own writer threads.
    tests::eventually([] { return pcmFilesIn(privateMediaFolder()) == 0; });
    // A baseline and not an assumed zero, since the wait above may time out without failing the
    // test.
    const std::size_t before = pcmFilesIn(privateMediaFolder());
    std::shared_ptr<PreparedAudioCapture::Data> data;
    {
        PreparedAudioCapture capture = r.prepare(0, 48'000, 0);
        // Keeps the shared data alive after the handle is dropped at the end of this scope, so the
        // writer's result can be read.
        data = capture.data();
        // Preparing creates one file per destination before anything is recorded.
        EXPECT_EQ(pcmFilesIn(privateMediaFolder()), before + 2);
    }
    // The writer removes the files on its own thread, so counting them before it has ended would
    // race with it.
    ASSERT_TRUE(tests::waitForWriter(*data));
    EXPECT_EQ(data->statusCode.load(), 1u);
    EXPECT_TRUE(data->recordedPasses.empty());
    EXPECT_EQ(pcmFilesIn(privateMediaFolder()), before);
}

// Every status code of an audio take, each reached the way it happens.
TEST(AudioTake, EveryStatusCodeEndsTheTakeWithItsSentence)
{
    using Step = std::function<void(AudioRig&)>;
    RecordingBounds loop;
    loop.loop = true;
    loop.loopOut = 2 * 960;
    // A row causes its failure either between begin and Play or once 4,096 frames have been
    // recorded; the unused step is null. Codes recur where different causes must end alike.
    const struct {
        std::int32_t code;
        RecordingBounds bounds;
        Step before; // after the begin, before the transport starts
        Step during; // while recording
    } cases[] = {
        {1, {}, nullptr, [](AudioRig& r) { r.engine.cancelMidiTake(r.engine.midiRecordingStatus().takeIdentity); }},
        {1, {}, nullptr, [](AudioRig& r) { r.engine.unload(); }},
        {2, {}, nullptr, [](AudioRig& r) { r.run(512, 1); }}, // input 1 is missing from the block
        {2, {}, nullptr, [](AudioRig& r) { r.engine.impl().audioDeviceError("The interface went away."); }},
        {3, {}, nullptr, [](AudioRig& r) { r.run(512, inputChannels, r.done + 100); }},
        {4, loop, nullptr,
         [](AudioRig& r) {
             // The capture ring is full when the pass ends: that pass cannot be closed.
             const std::int64_t passEnd = r.origin + 2 * framesPerBeat;
             // 1,400 events per block reach the cap of 65,534 in the 47th block, while 85 blocks
             // fit before the pass end. Nothing here collects them meanwhile, so they are still
             // waiting when the pass should close.
             std::size_t sent = 0;
             while (r.done + 512 < passEnd) {
                 for (int k = 0; k < 1400 && sent < 65'534; ++k, ++sent)
                     r.engine.submitMonitorEvent(r.keysSession(),
                                                 tests::controllerEvent(1, static_cast<int>(sent % 128), 0.0));
                 r.run(512);
             }
             // The loop above stops 384 frames short of the pass end, so this runs 896 frames and
             // crosses the boundary inside its first block.
             r.runFor(passEnd - r.done + 512);
         }},
        // A destination lost before the take starts refuses its begin; one lost while it records fails it.
        {1, {}, [](AudioRig& r) { r.engine.closeMidiMonitor(r.keysSession()); }, nullptr},
        {6, {}, nullptr, [](AudioRig& r) { r.engine.closeMidiMonitor(r.keysSession()); }},
        {7, {}, [](AudioRig& r) { r.engine.updateSchedule(r.song); }, nullptr}, // before the start
        {7, {}, nullptr, [](AudioRig& r) { r.effects.made.back()->setLatencySamples(64); }},
        {8, {}, nullptr, [](AudioRig& r) { r.engine.seek(0.5); }},
        {10, loop,
         [](AudioRig& r) {
             // More than 1,024 controller changes that a pass start would have to replay.
             for (int k = 0; k < 1100; ++k)
                 r.live.sendSyntheticMidi("kbd", 0xB0, 1 + k % 2, k % 128, 0.0);
             r.run(512);
         },
         nullptr},
        {11, {}, nullptr, [](AudioRig& r) { r.runFromDevice(512, r.timeAt(r.done) + 2.0); }}, // the clock jumps
        {12, {}, nullptr, [](AudioRig& r) { r.live.sendSyntheticMidi("kbd", 0x90, 60, 100, r.timeAt(r.done) + 2.5); }},
        {13,
         {},
         nullptr,
         [](AudioRig& r) {
             // The live engine fails the MIDI side on a record out of order: a second first pass.
             CapturedMidiRecord again;
             again.kind = static_cast<std::uint32_t>(CapturedMidiKind::FirstPassStart);
             // The record has to carry the running take's identity to be treated as part of it.
             again.takeIdentity = r.live.impl().takeHandle.load();
             r.live.impl().processCapturedRecords({again});
             r.live.collectCapturedMidi();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A new rig for each row, because some steps unload the song or close the route.
        AudioRig r;
        // The transport must loop exactly when the bounds do, or the begin is refused before the
        // row's step runs.
        if (c.bounds.loop)
            r.engine.setLoop(true, 0.0, 1.0);
        PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0, c.bounds);
        r.live.startRecording(r.song, 0, {"keys"}, capture, c.bounds);
        if (c.before)
            c.before(r);
        r.play();
        // Gives the take a recorded start, so the step below hits one that is really running.
        r.runFor(4096);
        if (c.during)
            c.during(r);
        {
            // The blocks that end the take and let go of the capture allocate nothing.
            const test::AllocationCounter counter;
            r.runFor(1024);
            EXPECT_EQ(counter.count(), 0u);
        }
        ASSERT_TRUE(r.waitUntilIdle());
        const AudioRecordingStatus status = r.live.audioRecordingStatus();
        EXPECT_EQ(status.statusCode, c.code);
        EXPECT_EQ(status.message, audioCaptureStatusMessage(c.code));
        // Joined takes fail together: the MIDI side reports failure even when the cause was on the
        // audio side, and both collecting calls give the same sentence.
        EXPECT_TRUE(r.engine.midiRecordingStatus().failed);
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.finishRecordedTakes(); }), status.message);
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.collectAudioRecording(); }), status.message);
    }
}

TEST(AudioTake, AFailedTakeKeepsItsWrittenAudioForRecoveryAndItsMidiPasses)
{
    // With no latency, captured frames equal played frames, which makes the retained count below
    // exactly predictable.
    AudioRig r(0, 0);
    PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0);
    const std::shared_ptr<PreparedAudioCapture::Data> data = capture.data();
    r.live.startRecording(r.song, 0, {"keys"}, capture, {});
    r.play();
    r.live.sendSyntheticMidi("kbd", 0x90, 64, 100, r.timeAt(r.origin + 1000));
    r.live.sendSyntheticMidi("kbd", 0x80, 64, 0, r.timeAt(r.origin + 3000));
    // Forty blocks of 512. The count must match what is consumed and later retained, so the seek
    // comes only after the writer has caught up.
    r.runFor(20'480);
    // Everything captured so far reaches the files before the take breaks.
    tests::eventually([&] { return data->framesConsumed.load() >= 20'480; });
    r.engine.seek(2.0); // breaks the take
    r.runFor(1024);
    ASSERT_TRUE(r.waitUntilIdle());
    const std::string failure = "The recording clock or start position changed; the take was not published.";
    EXPECT_EQ(r.live.audioRecordingStatus().statusCode, 8);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.finishRecordedTakes(); }), failure);
    // The MIDI passes need this separate call after a failure, since the normal one refuses.
    // Recovering them does not release the audio, as the next refusal shows.
    const std::vector<MidiTakePass> midi = r.live.recoverMidiAfterAudioFailure();
    ASSERT_EQ(midi.size(), 1u);
    ASSERT_EQ(midi[0].recorded.notes.size(), 1u);
    EXPECT_EQ(midi[0].recorded.notes[0].pitch, 64);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.collectAudioRecording(); }), failure);

    const std::vector<RetainedCaptureAudio> kept = r.live.retainedAudioRecording();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].trackId, "audio");
    EXPECT_EQ(kept[0].frames, 20'480u);
    // "audio" is mono, so one float per frame is enough.
    std::vector<float> media(kept[0].frames);
    readPcmFrames(*kept[0].media->source, 0, kept[0].frames, media.data());
    EXPECT_EQ(mismatches(media, {1}, r.origin), 0);

    // A failed capture does not hold up the next take.
    PreparedAudioCapture next = r.prepare(0, 48'000, 0);
    // The new take was prepared for tick 0 and the transport stands where the failed take left it,
    // so it is brought back to the start first. The old capture is discarded without having been
    // collected.
    r.engine.stop();
    r.engine.seek(0.0);
    r.live.discardCapture();
    EXPECT_NO_THROW(r.live.startRecording(r.song, 0, {"keys"}, next, {}));
}

TEST(AudioTake, APlaybackFailureAfterACleanStopDoesNotFailTheCompleteTake)
{
    AudioRig r(0, 0);
    PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0);
    r.live.startRecording(r.song, 0, {}, capture, {});
    r.play();
    r.runFor(4096);
    r.live.requestMidiTakeStop();
    r.runFor(1024);
    ASSERT_TRUE(r.waitUntilIdle());
    // Raised after the writer is done: a take that has ended with code 0 must keep that result.
    r.engine.impl().publishPlaybackFailure(PlaybackFailureCode::InvalidAudio, -1);
    r.runFor(512);
    const AudioRecordingStatus status = r.live.audioRecordingStatus();
    EXPECT_EQ(status.statusCode, 0);
    // Recovery is meant for failed takes; after a normal end it refuses, and the passes come from
    // the ordinary calls below.
    EXPECT_EQ(refusalOf<std::logic_error>([&] { r.live.recoverMidiAfterAudioFailure(); }),
              "MIDI recovery requires a finished audio-group failure.");
    r.live.finishRecordedTakes();
    const std::vector<RecordedAudioPass> audio = r.live.collectAudioRecording();
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].length, 4096);
}

TEST(AudioTake, APreviousTakeMustBeCollectedBeforeTheNextBegins)
{
    AudioRig r(0, 0);
    PreparedAudioCapture first = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0);
    r.live.startRecording(r.song, 0, {"keys"}, first, {});
    r.play();
    r.runFor(2048);
    r.live.requestMidiTakeStop();
    r.runFor(512);
    ASSERT_TRUE(r.waitUntilIdle());
    // Finishes the MIDI side alone. The audio passes stay uncollected, and that is what blocks the
    // next take.
    r.live.finishRecordedTakes();
    r.engine.stop();
    r.engine.seek(0.0);
    r.runFor(512);
    PreparedAudioCapture second = r.prepare(0, 48'000, 0);
    EXPECT_EQ(refusalOf<std::logic_error>([&] { r.engine.beginAudioRecording({}, second); }),
              "Collect the preceding audio take before recording another.");
    // The uncollected audio blocks a MIDI take as well, with a sentence of its own.
    EXPECT_EQ(refusalOf<std::logic_error>([&] { r.engine.beginMidiRecording({r.keysSession()}, 0, {}); }),
              "Collect the preceding audio take before recording again.");
    EXPECT_EQ(r.live.collectAudioRecording().size(), 2u);
    // The refused begin left this preparation intact, so the same handle works once the old take
    // is collected.
    EXPECT_NO_THROW(r.engine.beginAudioRecording({}, second));
}

// The audio device stays as it is while an audio take records its tail, finishes its
// media or waits to be collected, also after its MIDI take ended; a collected take and
// a failed one (whose audio stays for recovery) let it change.
TEST(AudioTake, AnAudioTakeHoldsTheAudioDeviceUntilItIsCollected)
{
    AudioRig r(300, 100);
    const AudioDeviceSettings settings; // the system's default output at its own rate, no inputs
    // Tries both ways of changing the device and joins their outcomes, so one comparison covers
    // both. A call that does not throw yields "(no refusal)".
    const auto device = [&] {
        return refusalOf([&] { r.engine.applyAudioDeviceSettings(settings); }) + " | "
            + refusalOf([&] { r.engine.reconnectAudioDevice(); });
    };
    const std::string held = "Finish or cancel the MIDI take before changing the audio device. | Finish or cancel "
                             "the MIDI take before reconnecting the audio device.";
    const std::string unheld = "(no refusal) | (no refusal)";

    // 300 + 100 + 80 gives a 480-frame tail, longer than the 256-frame block run after the stop;
    // that leaves a moment when MIDI has ended and audio has not.
    PreparedAudioCapture first = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 80);
    r.live.startRecording(r.song, 0, {"keys"}, first, {});
    r.play();
    r.runFor(4096);
    EXPECT_EQ(device(), held) << "recording";
    r.live.requestMidiTakeStop();
    r.run(256);
    ASSERT_TRUE(r.engine.midiRecordingStatus().ended);
    ASSERT_FALSE(r.engine.audioRecordingStatus().finished);
    EXPECT_EQ(device(), held) << "recording the latency tail";
    r.runFor(1024);
    ASSERT_TRUE(r.waitUntilIdle());
    r.live.finishRecordedTakes();
    EXPECT_EQ(device(), held) << "waiting to be collected";
    ASSERT_EQ(r.live.collectAudioRecording().size(), 2u);
    EXPECT_EQ(device(), unheld) << "collected";

    r.engine.stop();
    r.engine.seek(0.0);
    r.runFor(512);
    PreparedAudioCapture second = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0);
    r.live.startRecording(r.song, 0, {"keys"}, second, {});
    r.play();
    r.runFor(4096);
    r.engine.seek(2.0); // breaks the take
    r.runFor(1024);
    ASSERT_TRUE(r.waitUntilIdle());
    ASSERT_EQ(r.live.audioRecordingStatus().statusCode, 8);
    // A failed take lets go of the device without being collected, unlike the finished one above.
    EXPECT_EQ(device(), unheld) << "failed";
}

// Only an audio take that has not finished holds the synthetic inputs: from its begin
// through its latency tail. A MIDI take alone, and a finished audio take waiting to be
// collected, let them be replaced.
TEST(AudioTake, OnlyAnUnfinishedAudioTakeHoldsTheSyntheticInputs)
{
    AudioRig r(300, 100);
    // Sets the very values the rig already has, so a refusal can come only from the state of the
    // take, and the later audio take still sees latencies of 300 and 100.
    const auto replace = [&] {
        return refusalOf<std::logic_error>([&] {
            r.engine.setSyntheticInputTopology({0, 1, 2}, 300, 100, "Synthetic interface", "synthetic-1");
        });
    };
    const std::string held = "Finish the capture before replacing its synthetic topology.";
    const std::string free = "(no refusal)";

    r.live.startRecording(r.song, 0, {"keys"});
    EXPECT_EQ(replace(), free) << "a MIDI take waiting for its first block";
    r.play();
    r.runFor(4096);
    ASSERT_TRUE(r.engine.midiRecordingStatus().started);
    ASSERT_FALSE(r.engine.midiRecordingStatus().ended);
    EXPECT_EQ(replace(), free) << "a MIDI take recording";
    r.live.requestMidiTakeStop();
    r.runFor(512);
    ASSERT_TRUE(r.waitUntilIdle());
    EXPECT_FALSE(r.engine.midiRecordingStatus().failed); // the replaced inputs did not touch it
    r.live.finishRecordedTakes();
    r.engine.stop();
    r.engine.seek(0.0);
    r.runFor(512);

    PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 80);
    r.live.startRecording(r.song, 0, {"keys"}, capture, {});
    // No block has run since the begin, so the hold starts with the begin itself and not with the
    // first captured frame.
    EXPECT_EQ(replace(), held) << "an audio take waiting for its first block";
    r.play();
    r.runFor(4096);
    EXPECT_EQ(replace(), held) << "an audio take recording";
    r.live.requestMidiTakeStop();
    r.run(256);
    ASSERT_TRUE(r.engine.midiRecordingStatus().ended);
    ASSERT_FALSE(r.engine.audioRecordingStatus().finished);
    EXPECT_EQ(replace(), held) << "an audio take recording its latency tail";
    r.runFor(1024);
    ASSERT_TRUE(r.waitUntilIdle());
    r.live.finishRecordedTakes();
    // Here the hold differs from that on the audio device: it ends when the take finishes, not
    // when it is collected.
    EXPECT_EQ(replace(), free) << "a finished audio take waiting to be collected";
    EXPECT_EQ(r.live.collectAudioRecording().size(), 2u);
    EXPECT_EQ(replace(), free) << "collected";
}

TEST(AudioTake, APunchTakeStartsOnThePunchInSampleAndKeepsOnlyThePunchRange)
{
    AudioRig r(48, 0);
    RecordingBounds punch;
    punch.punch = true;
    // Beats 1 to 3, which are frames 24,000 to 72,000 after Play.
    punch.punchIn = 960;
    punch.punchOut = 3 * 960;
    PreparedAudioCapture capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0, punch);
    r.live.startRecording(r.song, 0, {"keys"}, capture, punch);
    r.play();
    // Runs to frame 96,000, past the punch-out and its 48-frame tail, so the take ends by itself
    // without a stop request.
    r.runFor(4 * framesPerBeat);
    ASSERT_TRUE(r.waitUntilIdle());
    EXPECT_FALSE(r.engine.midiRecordingStatus().failed);
    r.live.finishRecordedTakes();
    const std::vector<RecordedAudioPass> audio = r.live.collectAudioRecording();
    ASSERT_EQ(audio.size(), 2u);
    const RecordedAudioPass& pass = audio[0];
    EXPECT_EQ(pass.startClock, static_cast<std::uint64_t>(r.origin + framesPerBeat));
    // Transport seconds at the punch-in: 24,000 / 48,000.
    EXPECT_EQ(pass.transportStart, 0.5);
    EXPECT_EQ(pass.length, 2 * framesPerBeat);
    EXPECT_EQ(pass.startTick, 960);
    EXPECT_EQ(pass.endTick, 3 * 960);
    EXPECT_TRUE(pass.complete);
    // With the origin at 256 the first kept sample is input frame 256 + 24,000 + 48 = 24,304;
    // being one frame off at the punch-in would make the comparison fail.
    EXPECT_EQ(mismatches(mediaFrames(pass), {1}, r.origin + framesPerBeat + 48), 0);
}

// MIDI played too far ahead of the audio clock costs its input, and with it the take:
// refused when it is sent, or accepted and then found too far ahead of its block after
// the clock stepped back. Each take says so in its own sentence, never "cancelled".
TEST(AudioTake, MidiInputTooFarAheadEndsEachTakeWithItsOwnSentence)
{
    const std::string midiSentence = "MIDI capture stopped because MIDI input arrived more than two seconds ahead of "
                                     "the audio clock and was closed. The captured prefix is retained for recovery.";
    const std::string audioSentence = "MIDI input arrived more than two seconds ahead of the audio clock and was "
                                      "closed; the take was not published.";
    const struct Case {
        const char* what;
        bool withAudio;
        bool beforeStart; // the take still waits for the transport
        bool atItsBlock; // accepted 1.9 s ahead; then the clock steps back 0.6 s
    } cases[] = {
        {"refused when sent, joined take", true, false, false},
        {"refused when sent, joined take waiting to start", true, true, false},
        {"too far ahead at its block, joined take", true, false, true},
        {"too far ahead at its block, joined take waiting to start", true, true, true},
        {"refused when sent, MIDI take", false, false, false},
        {"too far ahead at its block, MIDI take", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioRig r;
        PreparedAudioCapture capture;
        if (c.withAudio) {
            capture = r.prepare(0, static_cast<std::uint64_t>(4 * rate), 0);
            r.live.startRecording(r.song, 0, {"keys"}, capture, {});
        } else {
            r.live.startRecording(r.song, 0, {"keys"});
        }
        const auto playEarly = [&] {
            // 2.5 s is over the two-second limit and is refused when sent, while 1.9 s is still
            // accepted.
            r.live.sendSyntheticMidi("kbd", 0x90, 60, 100, r.timeAt(r.done) + (c.atItsBlock ? 1.9 : 2.5));
            // The event keeps the time it was sent with. Lowering start by 0.6 makes the next
            // block that much earlier, so the accepted event is now 2.5 s ahead of it.
            if (c.atItsBlock)
                r.start -= 0.6;
            r.run(512);
        };
        if (c.beforeStart)
            playEarly();
        r.play();
        r.runFor(4096);
        if (!c.beforeStart)
            playEarly();
        r.runFor(1024);
        ASSERT_TRUE(r.waitUntilIdle());

        const MidiRecordingStatus engineStatus = r.engine.midiRecordingStatus();
        EXPECT_TRUE(engineStatus.failed);
        EXPECT_EQ(engineStatus.failureCode, 12);
        const MidiTakeStatus midi = r.live.midiTakeStatus(16);
        EXPECT_TRUE(midi.failed);
        EXPECT_EQ(midi.failure, midiSentence);
        const std::vector<std::string> warnings = r.live.midiCaptureWarnings();
        // Exactly one warning, though the status is polled repeatedly while waiting.
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), midiSentence), 1);
        if (c.withAudio) {
            const AudioRecordingStatus audio = r.live.audioRecordingStatus();
            EXPECT_EQ(audio.statusCode, 12);
            EXPECT_EQ(audio.message, audioSentence);
            EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.finishRecordedTakes(); }), audioSentence);
        }
    }
}

// The largest take there is: 64 stereo tracks on 128 inputs, about 78 MB of rings and
// file buffers, while renders hold their whole memory budget.
TEST(AudioTake, ASixtyFourTrackStereoTakeOnAllInputsRecordsEveryTrack)
{
    // This test has no AudioRig, so it must redirect the temporary folder itself before media
    // files are made.
    temporaryFolder();
    constexpr int tracks = 64;
    constexpr int channels = 2 * tracks;
    Song song;
    song.arrangementBars = 4;
    std::vector<AudioCaptureDestination> destinations;
    for (int k = 0; k < tracks; ++k) {
        Track track;
        track.id = "take" + std::to_string(k);
        track.name = "Take " + std::to_string(k);
        track.kind = 1;
        song.tracks.push_back(track);
        // Track k records inputs 2k and 2k + 1: track 5 takes 10 and 11. No two tracks share an
        // input, so a mix-up between tracks shows in the samples.
        destinations.push_back({track.id, "", 2 * k, 2 * k + 1});
    }
    ArrangementEngine engine;
    engine.load(song, false, rate);
    std::vector<std::int32_t> inputs(channels);
    std::iota(inputs.begin(), inputs.end(), 0);
    engine.setSyntheticInputTopology(inputs, 0, 0, "Synthetic interface", "synthetic-128");

    std::vector<std::vector<float>> samples(channels, std::vector<float>(512));
    std::vector<const float*> pointers(channels);
    std::vector<float> left(512), right(512);
    const double start = liveClockSeconds();
    std::int64_t done = 0;
    const auto run = [&] {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < 512; ++i)
                samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = inputSample(c, done + i);
            pointers[static_cast<std::size_t>(c)] = samples[static_cast<std::size_t>(c)].data();
        }
        engine.processSyntheticInput(pointers.data(), channels, left.data(), right.data(), 512,
                                     start + static_cast<double>(done) / rate);
        done += 512;
    };
    run();

    // Claims what is left of the render budget and holds it until the test ends. Preparing must
    // still succeed, so recording memory cannot depend on that budget having room.
    const auto renders = reserveMemoryRender(memoryRenderBudgetBytes - memoryRenderTotal());
    PreparedAudioCapture capture;
    ASSERT_NO_THROW(capture = startRecordingWriter(engine.prepareAudioRecording(destinations, 0, 48'000, 0, {})));
    EXPECT_GE(recordingMemoryTotal(), 78'118'912u);
    // No MIDI sessions are joined. The returned identity is what the stop request below needs.
    const std::uint64_t take = engine.beginAudioRecording({}, capture);
    engine.play();
    const std::int64_t origin = done;
    while (done < origin + 8192)
        run();
    engine.requestMidiTakeStop(take);
    ASSERT_TRUE(tests::eventually([&] {
        // Keeps rendering while it waits, because the stop is carried out by blocks; waiting for
        // the writer alone could leave the take unfinished.
        run();
        const AudioRecordingStatus status = engine.audioRecordingStatus();
        return status.finished && status.mediaFinished;
    }));
    EXPECT_EQ(engine.audioRecordingStatus().message, "");
    const std::vector<RecordedAudioPass> audio = engine.collectAudioRecording();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(tracks));
    for (int k = 0; k < tracks; ++k) {
        const RecordedAudioPass& pass = audio[static_cast<std::size_t>(k)];
        SCOPED_TRACE(pass.trackId);
        EXPECT_EQ(pass.trackId, "take" + std::to_string(k));
        EXPECT_EQ(pass.length, 8192);
        ASSERT_EQ(pass.media->source->channelCount(), 2u);
        // Latency is zero here, so the media starts exactly at the origin, without a correction.
        EXPECT_EQ(mismatches(mediaFrames(pass), {2 * k, 2 * k + 1}, origin), 0);
    }
}

TEST(AudioTake, UnloadingBeforeTheBeginCommandArrivesEndsTheCaptureAndItsWriter)
{
    AudioRig r;
    PreparedAudioCapture capture = r.prepare(0, 48'000, 0);
    const std::shared_ptr<PreparedAudioCapture::Data> data = capture.data();
    r.live.startRecording(r.song, 0, {"keys"}, capture, {});
    r.engine.unload(); // no block has drained the begin command
    // The engine had accepted the capture but no block had started it. Unloading must still end
    // it, otherwise its writer thread would go on waiting for input.
    EXPECT_TRUE(tests::waitForWriter(*data));
    const AudioRecordingStatus status = r.engine.audioRecordingStatus();
    EXPECT_EQ(status.statusCode, 1);
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.message, "Audio recording was cancelled; no tracks were changed.");
}

} // namespace
} // namespace velmora
