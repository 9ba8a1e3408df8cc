// Channels rendered on track workers: for a table of songs (instruments, effects,
// sends, buses, sidechains, automation, frozen tracks) the parallel live block and
// the parallel offline render are bit-identical to the single-thread ones, and after
// the first block neither the block's thread nor any worker allocates.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/render_threads.h"
#include "engine/offline_render/offline_render.h"
#include "instruments/builtin_instrument_processor.h"
#include "instruments/bus_layout_trial.h"
#include "instruments/stock_processor.h"
#include "platform/threads/thread_start.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/thread_allocation_counter.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;
constexpr const char* synthIdentifier = "velmora.instrument.polysynth";

// The poly synth and the stock effects; a compressor keyed by a sidechain send gets its
// sidechain input.
arrangement_detail::EngineProcessorFactory songFactory()
{
    auto factory = tests::builtinFactory([](const PluginState& slot) -> std::unique_ptr<juce::AudioPluginInstance> {
        if (slot.identifier == synthIdentifier)
            return std::make_unique<BuiltinInstrumentProcessor>("polysynth");
        return std::make_unique<StockProcessor>(slot.identifier.substr(std::string("velmora.stock.").size()));
    });
    // Only an effect with a sidechain needs its buses changed. Returning true for the rest leaves
    // their layout as it is.
    factory.applyChannelStripLayout = [](juce::AudioProcessor& processor, bool instrument, bool sidechain) {
        if (!sidechain || instrument)
            return true;
        return BusLayoutTrial(processor, instrument).tryBusLayout(2, 2, 2);
    };
    return factory;
}

PluginState stockSlot(const std::string& id, const std::string& kind)
{
    PluginState slot;
    slot.id = id;
    slot.name = kind;
    slot.format = "Velmora";
    // The prefix must match the one songFactory cuts off: "velmora.stock.delay" becomes the kind
    // "delay".
    slot.identifier = "velmora.stock." + kind;
    return slot;
}

// A MIDI track of running notes; even tracks play the poly synth, odd ones the fallback voices.
Track noteTrack(int t, int bars)
{
    Track track;
    track.id = "t" + std::to_string(t);
    track.name = "Track " + std::to_string(t + 1);
    track.gain = 0.2f;
    // Five pan positions from -1 to 1 in steps of 0.5, repeating every five tracks, so a channel
    // mixed into the wrong place changes the left and right sums.
    track.pan = static_cast<float>(t % 5 - 2) / 2.0f;
    if (t % 2 == 0)
        track.instrument = tests::instrumentSlot("synth-" + std::to_string(t), "Poly Synth", synthIdentifier);
    for (int step = 0; step < bars * 8; ++step) {
        Note note;
        // Eight notes per bar, 480 ticks apart, with a shift that differs between neighbouring
        // tracks. Track 4 starts 148 % 120 = 28 ticks late, so its second note is at tick 508.
        // Everything is computed from t and step, so building a song again gives the same notes.
        note.startTick = step * 480 + (t * 37) % 120;
        note.lengthTicks = 300 + (t * 53) % 200;
        note.pitch = 40 + (t * 5 + step * 7) % 36;
        note.velocity = 70 + (step * 13 + t) % 50;
        track.notes.push_back(note);
    }
    return track;
}

AutomationLane lane(const std::string& id, const std::string& target, AutomationTarget kind,
                    std::vector<std::pair<std::int64_t, double>> points, const std::string& parameter = {})
{
    AutomationLane l;
    l.id = id;
    l.targetId = target;
    l.target = static_cast<std::int32_t>(kind);
    // For a send lane this holds the id of the send; volume and pan lanes leave it empty.
    l.parameterId = parameter;
    for (const auto& [tick, value] : points) {
        AutomationPoint point;
        point.tick = tick;
        point.value = value;
        l.points.push_back(point);
    }
    return l;
}

struct SongCase {
    const char* name;
    std::function<Song()> make;
};

Song withTracks(int count, int bars = 2)
{
    Song song = tests::oneBarSong();
    song.arrangementBars = bars;
    // The section has to grow with the arrangement, since the song it starts from has one bar.
    song.sections[0].barCount = bars;
    for (int t = 0; t < count; ++t)
        song.tracks.push_back(noteTrack(t, bars));
    return song;
}

Song effectsSong()
{
    Song song = withTracks(8);
    const char* kinds[] = {"delay", "reverb", "eq", "chorus", "saturation", "filter", "limiter", "compressor"};
    // One kind of effect per track. The two counts must stay equal, because t indexes the table as
    // well.
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
        song.tracks[t].effects.push_back(stockSlot("fx-" + std::to_string(t), kinds[t]));
    return song;
}

// Two buses (one feeding the other), a return with a reverb that a pre-fader and a
// post-fader send feed.
Song sendsAndBusesSong()
{
    Song song = withTracks(10);
    RoutingNode drums;
    drums.id = "drums";
    drums.name = "Drums";
    drums.outputId = "group";
    RoutingNode group = drums;
    // Copied from drums, so outputId has to be replaced as well: kept, it would name the group
    // itself.
    group.id = "group";
    group.name = "Group";
    group.outputId = "";
    group.gain = 0.8f;
    // Also a copy, which carries over the group's gain of 0.8. The kind is what turns it from a
    // bus into a return.
    RoutingNode reverb = group;
    reverb.id = "verb";
    reverb.name = "Verb";
    reverb.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    reverb.effects.push_back(stockSlot("verb-fx", "reverb"));
    song.routingNodes = {drums, group, reverb};
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        Track& track = song.tracks[t];
        // Tracks 0, 3, 6 and 9 pass through drums and then group, while 1, 4 and 7 go straight to
        // group. Group can be mixed only after drums is complete, which is an order the workers
        // must keep.
        track.outputId = t % 3 == 0 ? "drums" : t % 3 == 1 ? "group" : "";
        Send send;
        send.id = "send-" + std::to_string(t);
        send.targetId = "verb";
        // Send gains run from 0.30 to 0.75, so each track contributes a different share to the
        // return. Even tracks send before the fader, odd ones after it.
        send.gain = 0.3f + 0.05f * static_cast<float>(t);
        send.preFader = t % 2 == 0;
        track.sends.push_back(send);
    }
    return song;
}

// Track 0 keys a compressor on each of the given tracks through a sidechain send.
void keyCompressors(Song& song, std::initializer_list<std::size_t> keyed)
{
    for (const std::size_t t : keyed) {
        song.tracks[t].effects.push_back(stockSlot("comp-" + std::to_string(t), "compressor"));
        Send key;
        key.id = "key-" + std::to_string(t);
        // The send sits on track 0 and points at the keyed track. That track's compressor needs
        // track 0's audio from the same block, so the two cannot be rendered independently. Track
        // 0 must not be in the list itself.
        key.targetId = song.tracks[t].id;
        key.sidechain = true;
        song.tracks[0].sends.push_back(key);
    }
}

Song sidechainSong()
{
    Song song = withTracks(6);
    keyCompressors(song, {1, 2});
    return song;
}

Song automationSong()
{
    Song song = sendsAndBusesSong();
    song.tracks[0].effects.push_back(stockSlot("auto-fx", "filter"));
    song.automationLanes.push_back(lane("vol", "t1", AutomationTarget::Volume, {{0, 0.1}, {1920, 1.0}, {3840, 0.3}}));
    song.automationLanes.push_back(lane("pan", "t2", AutomationTarget::Pan, {{0, -1.0}, {3840, 1.0}}));
    song.automationLanes.push_back(
        lane("send", "t3", AutomationTarget::Send, {{0, 0.0}, {1000, 1.0}, {3000, 0.2}}, "send-3"));
    song.automationLanes.push_back(lane("bus", "drums", AutomationTarget::Volume, {{0, 1.0}, {3840, 0.2}}));
    return song;
}

Song frozenTracksSong()
{
    Song song = tests::frozenSong();
    for (int t = 0; t < 5; ++t)
        song.tracks.push_back(noteTrack(t, 1));
    Track clip = tests::audioTrack("clips");
    clip.gain = 0.5f;
    clip.audioClips.push_back(tests::audioClip("clip-1", tests::sineAsset("sine", 60000), 240, 50000));
    song.tracks.push_back(clip);
    return song;
}

Song everythingSong()
{
    Song song = automationSong();
    // Built on the automated song, so sends, buses, lanes, sidechains, solo and mute all act at
    // once.
    keyCompressors(song, {4, 5});
    song.tracks[6].soloed = true;
    song.tracks[7].muted = true;
    return song;
}

const std::vector<SongCase>& songCases()
{
    // The table holds functions rather than songs, so each song is built inside the test that uses
    // it, and the name labels a failure.
    static const std::vector<SongCase> cases{
        {"instruments", [] { return withTracks(12); }},
        {"effects", effectsSong},
        {"sends and buses", sendsAndBusesSong},
        {"sidechains", sidechainSong},
        {"automation", automationSong},
        {"frozen tracks", frozenTracksSong},
        {"everything with solo and mute", everythingSong},
    };
    return cases;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares the memory instead of the values: == would take 0.0 and -0.0 as equal, and a NaN
    // would not match itself.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float peakOf(const std::vector<float>& samples)
{
    // Used to check that a reference is audible, since two silent renders would match without
    // proving anything.
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

class ParallelTrackRendering : public ::testing::Test {
protected:
    ParallelTrackRendering() : previous(arrangement_detail::defaultProcessorFactory())
    {
        arrangement_detail::setDefaultProcessorFactory(songFactory());
    }
    ~ParallelTrackRendering() override
    {
        arrangement_detail::setDefaultProcessorFactory(previous);
        // The thread count is a global setting that the tests change, so it is put back for
        // whatever runs next.
        setOfflineRenderThreads(1); // the default
    }

    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    arrangement_detail::EngineProcessorFactory previous;
};

RenderedStereoAudio renderWith(const Song& song, int threads)
{
    // The setting stays in force after the return, until the next call or the fixture's destructor
    // changes it.
    setOfflineRenderThreads(threads);
    MemoryRenderSink sink;
    ArrangementEngine::renderOfflineTo(song, sink, rate, {});
    return {std::move(sink.left), std::move(sink.right), sink.sampleRate};
}

TEST_F(ParallelTrackRendering, OfflineRendersOnEightThreadsMatchOneThreadBitForBit)
{
    for (const SongCase& c : songCases()) {
        SCOPED_TRACE(c.name);
        const Song song = c.make();
        // The single-thread render is the reference, and the song is built once so that all thread
        // counts get the same input.
        const RenderedStereoAudio one = renderWith(song, 1);
        ASSERT_GT(peakOf(one.left) + peakOf(one.right), 0.01f);
        for (const int threads : {2, 8}) {
            SCOPED_TRACE(threads);
            const RenderedStereoAudio many = renderWith(song, threads);
            EXPECT_TRUE(sameBits(one.left, many.left));
            EXPECT_TRUE(sameBits(one.right, many.right));
        }
    }
}

TEST_F(ParallelTrackRendering, FreezeAndBounceRangesOnEightThreadsMatchOneThread)
{
    const Song song = everythingSong();
    ArrangementEngine::OfflineRoutingOptions stems;
    // One track, one bus and one return, so each sort of channel is captured.
    stems.capturedOutputs = {"t1", "drums", "verb"};
    // A null entry stands for the plain master render, which is called without routing options.
    const ArrangementEngine::OfflineRoutingOptions* routings[] = {nullptr, &stems};
    for (const auto* routing : routings) {
        SCOPED_TRACE(routing == nullptr ? "master" : "captured outputs");
        std::vector<RenderedStereoAudio> renders;
        for (const int threads : {1, 8}) {
            setOfflineRenderThreads(threads);
            // Each render has 138,000 range frames plus a tail of 24,000, 162,000 in all. The
            // first entry is the single-thread one and the second is compared with it.
            renders.push_back(routing == nullptr
                                  ? renderSongRangeToMemory(song, rate, 12000, 150000, 24000, true)
                                  : renderSongRangeToMemory(song, rate, 12000, 150000, 24000, true, *routing));
        }
        ASSERT_GT(peakOf(renders[0].left), 0.001f);
        EXPECT_TRUE(sameBits(renders[0].left, renders[1].left));
        EXPECT_TRUE(sameBits(renders[0].right, renders[1].right));
    }
}

// Plays the song on an engine with the given workers, block sizes cycling through a
// table, and returns every output sample; after the first block, the block's thread
// and the workers must not allocate.
std::vector<float> playLive(const Song& song, int workers, std::size_t& allocations, std::size_t& workerAllocations,
                            std::size_t& workerThreads)
{
    ArrangementEngine engine;
    engine.setProcessorFactory(songFactory());
    // The worker count is given before the load, and the threads are counted right after it.
    setTrackWorkers(engine, workers);
    engine.load(song, false, rate);
    workerThreads = trackWorkerThreadIds(engine).size();
    engine.play();
    constexpr int sizes[] = {64, 256, 64, 37, 512, 128, 1, 64};
    std::vector<float> out;
    // Room for 400 blocks of the largest size in both channels. The blocks really add up to 50 ×
    // 1,126 = 56,300 frames, or 112,600 samples, so the inserts below never allocate while the
    // counters run.
    out.reserve(400 * 2 * 512);
    std::vector<float> left(512), right(512);
    // The first block is allowed to allocate, so it is rendered before counting starts, and its
    // samples are left out of the result.
    engine.processDeterministic(left.data(), right.data(), 64);
    // The list of ids allocates too, so it is fetched before the counters are created.
    const std::vector<std::thread::id> workerIds = trackWorkerThreadIds(engine);
    test::ThreadAllocationCounter workersCounter(workerIds);
    test::AllocationCounter counter;
    for (int block = 0; block < 400; ++block) {
        // The sizes include a single frame and the odd 37, so block borders fall at changing
        // places relative to notes and automation.
        const int frames = sizes[block % 8];
        engine.processDeterministic(left.data(), right.data(), frames);
        // The left samples of a block are followed by its right ones. That order depends on the
        // block sizes, which are the same in every run, so results can be compared directly.
        out.insert(out.end(), left.begin(), left.begin() + frames);
        out.insert(out.end(), right.begin(), right.begin() + frames);
    }
    allocations = counter.count();
    workerAllocations = workersCounter.count();
    EXPECT_EQ(engine.playbackError(), "");
    return out;
}

TEST_F(ParallelTrackRendering, LiveBlocksOnWorkersMatchTheAudioThreadAloneAndDoNotAllocate)
{
    for (const SongCase& c : songCases()) {
        SCOPED_TRACE(c.name);
        const Song song = c.make();
        std::size_t allocations = 0, workerAllocations = 0, threads = 0;
        // With no workers the engine's own thread renders everything, which gives the reference
        // for the shared runs.
        std::vector<float> alone = playLive(song, 0, allocations, workerAllocations, threads);
        EXPECT_EQ(threads, 0u);
        ASSERT_GT(peakOf(alone), 0.01f);
        for (const int workers : {1, 3}) {
            SCOPED_TRACE(workers);
            std::size_t parallelAllocations = 0, parallelWorkerAllocations = 0, parallelThreads = 0;
            std::vector<float> shared =
                playLive(song, workers, parallelAllocations, parallelWorkerAllocations, parallelThreads);
            EXPECT_EQ(parallelThreads, static_cast<std::size_t>(workers));
            EXPECT_TRUE(sameBits(alone, shared));
            EXPECT_EQ(parallelAllocations, 0u);
            EXPECT_EQ(parallelWorkerAllocations, 0u);
        }
    }
}

// A system that allows fewer threads than the workers asked for (a per-user limit, as
// `prlimit --nproc` sets): the engine starts those it may and renders on them, or on
// its own thread alone when it may start none, bit for bit as without a limit.
TEST_F(ParallelTrackRendering, UnderAThreadLimitTheWorkersAllowedRenderTheSameBits)
{
    struct LiftTheLimit {
        // Lifts the limit even when an ASSERT leaves the test early. Otherwise later tests could
        // not start their threads.
        ~LiftTheLimit() { limitThreadStarts(-1); }
    } lift;
    // Both references, offline and live, are made before any limit is set.
    const Song song = everythingSong();
    const RenderedStereoAudio one = renderWith(song, 1);
    ASSERT_GT(peakOf(one.left) + peakOf(one.right), 0.01f);
    std::size_t allocations = 0, workerAllocations = 0, threads = 0;
    const std::vector<float> alone = playLive(song, 0, allocations, workerAllocations, threads);
    for (const int allowed : {0, 1, 4}) {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowed));
        limitThreadStarts(allowed);
        const RenderedStereoAudio limited = renderWith(song, 8);
        // Lifted and set again, so that the offline render and the live engine each begin with the
        // full allowance.
        limitThreadStarts(-1);
        EXPECT_TRUE(sameBits(one.left, limited.left));
        EXPECT_TRUE(sameBits(one.right, limited.right));

        limitThreadStarts(allowed);
        const std::vector<float> live = playLive(song, 7, allocations, workerAllocations, threads);
        limitThreadStarts(-1);
        // Seven workers are asked for, more than any of the limits, so the number started is
        // exactly the number allowed.
        EXPECT_EQ(threads, static_cast<std::size_t>(allowed));
        EXPECT_TRUE(sameBits(alone, live));
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(workerAllocations, 0u);
    }
}

TEST_F(ParallelTrackRendering, ASmallGraphOrAZeroCountStartsNoWorkers)
{
    struct Case {
        int tracks;
        int workers;
        std::size_t started;
    };
    // A song of n tracks has n + 1 channels with the master; the master waits for all.
    const Case cases[] = {{1, 4, 0}, {2, 4, 1}, {5, 4, 4}, {8, 0, 0}, {3, 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tracks) + " tracks, " + std::to_string(c.workers) + " workers");
        ArrangementEngine engine;
        engine.setProcessorFactory(songFactory());
        setTrackWorkers(engine, c.workers);
        engine.load(withTracks(c.tracks, 1), false, rate);
        EXPECT_EQ(trackWorkerThreadIds(engine).size(), c.started);
    }
}

} // namespace
} // namespace velmora
