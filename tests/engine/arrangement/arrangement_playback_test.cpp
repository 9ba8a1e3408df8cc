/*
 * Renders short songs through the arrangement engine and compares the output frame by frame with
 * values worked out by hand. Most tests load a song without a device, issue transport commands and
 * pull audio through render, which calls processDeterministic in chosen block sizes; the ramp song
 * makes every timeline position recognisable from its sample. Others insert fake effects with a
 * known output, swap edited schedules into running playback, or use disk media that cannot be
 * read. Two tests also count heap allocations, one with track workers and one with a real second
 * thread driving the audio.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/render_threads.h"
#include "engine/schedule/prepared_schedule.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/thread_allocation_counter.h"

namespace velmora {
namespace {

using tests::FakeEffectHost;
using tests::fakeEffectSlot;

constexpr double rate = 48000.0;
constexpr std::int64_t songFrames = 192000; // two 4/4 bars at 120 BPM
// About 0.7071 on both sides. A centred track therefore reaches the master at this gain, which is
// why nearly every expected level below is multiplied by it.
const float centre = static_cast<float>(std::cos(M_PI / 4.0)); // equal-power gain at pan 0

struct Rendered {
    std::vector<float> left, right;
};

// Renders `frames` frames in blocks cycling through `blocks` sizes.
Rendered render(ArrangementEngine& engine, std::int64_t frames, std::vector<int> blocks = {512})
{
    Rendered out;
    out.left.resize(static_cast<std::size_t>(frames));
    out.right.resize(static_cast<std::size_t>(frames));
    std::int64_t done = 0;
    // Takes block sizes in turn and cuts the last one to fit. For 6,000 frames and the sizes 1,
    // 64, 511, 512, 700 and 3 (1,791 a cycle), three cycles give 5,373 frames, the next three
    // blocks reach 5,949, and the 512 is cut to 51.
    for (std::size_t b = 0; done < frames; ++b) {
        const int n = static_cast<int>(std::min<std::int64_t>(blocks[b % blocks.size()], frames - done));
        engine.processDeterministic(out.left.data() + done, out.right.data() + done, n);
        done += n;
    }
    return out;
}

// An audio track playing a ramp from frame 0 to the end of the song.
Song rampSong()
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("audio");
    track.audioClips.push_back(tests::audioClip("ramp", tests::rampAsset("ramp", songFrames), 0, songFrames));
    song.tracks.push_back(track);
    return song;
}

// The ramp's sample at an arrangement frame, as the master hears it.
float rampAt(std::int64_t position)
{
    // Frames outside the song are silent, so tests may build expected values past its end without
    // a special case.
    if (position < 0 || position >= songFrames)
        return 0.0f;
    // The ramp climbs by 2/32768 a frame and wraps every 15,000 frames. At frame 24,000, 48,000 %
    // 30,000 leaves 18,000, which gives about 0.549 before the centre gain.
    const float sample = static_cast<float>((position * 2) % 30000) / 32768.0f;
    return sample * centre;
}

// Here `from` is an index into the rendered buffer, not a song position; the caller puts the song
// position into `expected`. Both channels are held to the same values, so this suits centred
// material only. A failed ASSERT leaves this helper but not the test that called it.
void expectFrames(const Rendered& out, std::int64_t from, const std::vector<float>& expected, const char* what)
{
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t k = static_cast<std::size_t>(from) + i;
        ASSERT_NEAR(out.left[k], expected[i], 1e-6f) << what << " frame " << k;
        ASSERT_NEAR(out.right[k], expected[i], 1e-6f) << what << " frame " << k;
    }
}

TEST(ArrangementPlayback, PlaysAClipSampleExactlyWhateverTheBlockSizes)
{
    ArrangementEngine engine;
    engine.load(rampSong(), false, rate);
    engine.play();
    // Mixes very small, odd and ordinary block sizes, so that a position lost or repeated at a
    // block edge would shift the ramp and show up at once.
    const Rendered out = render(engine, 6000, {1, 64, 511, 512, 700, 3});
    std::vector<float> expected;
    for (std::int64_t f = 0; f < 6000; ++f)
        expected.push_back(rampAt(f));
    expectFrames(out, 0, expected, "straight");
    EXPECT_DOUBLE_EQ(engine.positionSeconds(), 6000 / rate);
    EXPECT_TRUE(engine.isPlaying());
}

TEST(ArrangementPlayback, ALoopSplitsBlocksAtItsEndAndContinuesAtItsStart)
{
    ArrangementEngine engine;
    engine.load(rampSong(), false, rate);
    engine.setLoop(true, 1.0, 1.25); // frames 48,000 to 60,000; the playhead moves to the start
    EXPECT_DOUBLE_EQ(engine.positionSeconds(), 1.0);
    engine.play();
    // The loop is 12,000 frames long and the blocks repeat every 1,333, so nine cycles end at
    // 11,997 and the first wrap falls three frames into a block. The engine has to split that
    // block to stay exact.
    const Rendered out = render(engine, 30000, {1000, 333});
    std::vector<float> expected;
    // A plain model of the playhead: it wraps before reading when it reaches 60,000. After 30,000
    // frames, two and a half passes, it stands at 54,000, which the engine must report as well.
    std::int64_t position = 48000;
    for (int i = 0; i < 30000; ++i) {
        if (position >= 60000)
            position = 48000;
        expected.push_back(rampAt(position++));
    }
    expectFrames(out, 0, expected, "loop");
    EXPECT_EQ(static_cast<std::int64_t>(std::llround(engine.positionSeconds() * rate)), position);
}

TEST(ArrangementPlayback, PlaybackStopsByItselfAtTheEndOfTheSong)
{
    ArrangementEngine engine;
    engine.load(rampSong(), false, rate);
    EXPECT_DOUBLE_EQ(engine.durationSeconds(), 4.0); // an audio-only song has no tail
    engine.seek(3.99); // frame 191,520
    engine.play();
    // Only 480 frames of the song remain, so the end falls inside the first 512-frame block. The
    // other 1,520 frames must be silent, and the position must stay at 4.0 s instead of running
    // on.
    const Rendered out = render(engine, 2000, {512});
    std::vector<float> expected;
    for (std::int64_t f = 191520; f < 191520 + 2000; ++f)
        expected.push_back(rampAt(f));
    expectFrames(out, 0, expected, "end");
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_DOUBLE_EQ(engine.positionSeconds(), 4.0);
    // Playing again from the end starts over.
    engine.play();
    // Frame 9 is compared because the ramp is zero at frame 0, where silence and a correct restart
    // would look alike.
    const Rendered again = render(engine, 10);
    EXPECT_FLOAT_EQ(again.left[9], rampAt(9));
}

TEST(ArrangementPlayback, ACountInPlaysItsBarThenTheArrangementFromTheStart)
{
    ArrangementEngine engine;
    engine.load(rampSong(), false, rate);
    engine.seek(0.5); // frame 24,000
    engine.playWithCountIn(CountIn::OneBar);
    EXPECT_TRUE(engine.isCountingIn());
    // One 4/4 bar at 120 BPM: 96,000 frames, ending inside a 4,096-frame block.
    const Rendered first = render(engine, 90000, {4096});
    EXPECT_TRUE(engine.isCountingIn());
    // Continues at count-in frame 90,000, so 6,000 frames of the bar are left and the arrangement
    // begins 1,904 frames into the second 4,096-frame block.
    const Rendered rest = render(engine, 10000, {4096});
    EXPECT_FALSE(engine.isCountingIn());
    // Only the four count-in clicks (1,056 frames each, one a beat) sound before the bar ends.
    for (std::size_t i = 0; i < first.left.size(); ++i)
        if (i % 24000 >= 1056)
            ASSERT_EQ(first.left[i], 0.0f) << i;
    // Six thousand silent frames finish the bar, since its last click began at 72,000 and is long
    // over. Then the ramp starts from frame 24,000, where the seek left the playhead.
    std::vector<float> expected(6000, 0.0f);
    for (std::int64_t f = 0; f < 4000; ++f)
        expected.push_back(rampAt(24000 + f));
    expectFrames(rest, 0, expected, "after count-in");
}

TEST(ArrangementPlayback, PanLawsOfTracksAndBuses)
{
    struct Case {
        const char* what;
        float pan;
        bool onBus; // the track at the centre feeds a bus panned by `pan`
        float left, right;
    };
    // Tracks and buses follow different laws. A track uses equal power, so the centre gives about
    // 0.7071 a side and hard left gives 1 and 0. A bus keeps both sides at 1 in the centre and
    // lowers only the side it is panned away from: at 0.5 the left drops to 0.5 and the right
    // stays at 1.
    const Case cases[] = {
        {"track hard left", -1.0f, false, 1.0f, 0.0f},
        {"track centre", 0.0f, false, centre, centre},
        {"bus at 0.5", 0.5f, true, 0.5f, 1.0f},
        {"bus centre", 0.0f, true, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Song song;
        song.arrangementBars = 1;
        Track track = tests::audioTrack("a");
        track.effects.push_back(fakeEffectSlot("dc.0.25"));
        if (c.onBus) {
            RoutingNode bus;
            bus.id = "bus";
            bus.name = "Bus";
            bus.pan = c.pan;
            song.routingNodes.push_back(bus);
            track.outputId = "bus";
        } else {
            track.pan = c.pan;
        }
        song.tracks.push_back(track);

        FakeEffectHost host;
        ArrangementEngine engine;
        engine.setProcessorFactory(host.factory());
        engine.load(song, false, rate);
        engine.play();
        const Rendered out = render(engine, 256);
        // Mix states are indexed with the tracks first and the buses after them, so with one track
        // the bus is channel 1.
        const int channel = c.onBus ? 1 : 0;
        const TrackMixSnapshot mix = engine.trackMixState(channel);
        EXPECT_FLOAT_EQ(mix.leftGain, c.left) << c.what;
        // An absolute tolerance is used because the expected gain can be 0, where the relative
        // test of EXPECT_FLOAT_EQ would accept hardly any rounding.
        EXPECT_NEAR(mix.rightGain, c.right, 1e-7) << c.what;
        EXPECT_EQ(mix.flags & 48u, c.left + c.right > 0.0f ? 48u : 32u) << c.what;
        // Audio: the track's constant 0.25 through the track (and bus) gains.
        const float trackGain = c.onBus ? centre : 1.0f;
        // With the bus at 0.5 the left side is 0.25 × 0.7071 × 0.5, about 0.088: the track's own
        // centre gain still applies before the bus. Without a bus, only the track's pan gain
        // counts.
        EXPECT_FLOAT_EQ(out.left[200], 0.25f * (c.onBus ? centre : 1.0f) * (c.onBus ? c.left : c.left)) << c.what;
        EXPECT_NEAR(out.right[200], 0.25f * trackGain * c.right, 1e-7) << c.what;
    }
}

TEST(ArrangementPlayback, AMutedChannelIsSilentAndSaysSo)
{
    Song song = rampSong();
    song.tracks[0].muted = true;
    ArrangementEngine engine;
    engine.load(song, false, rate);
    engine.play();
    const Rendered out = render(engine, 1024);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], 0.0f);
    const TrackMixSnapshot mix = engine.trackMixState(0);
    EXPECT_EQ(mix.flags & 4u, 4u);
    // This bit is among those expected for the audible channels in the pan test. Here it must be
    // clear, while the mute bit is set.
    EXPECT_EQ(mix.flags & 16u, 0u);
}

TEST(ArrangementPlayback, ALatencyChangeMutesForTheLargerLatencyThenFadesIn)
{
    // The rate fixes the length of the fade checked below: five milliseconds are 220.5 frames at
    // 44,100 Hz, and the engine uses 220.
    constexpr double cdRate = 44100.0;
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("a");
    track.effects.push_back(fakeEffectSlot("dc.0.5", 256));
    song.tracks.push_back(track);
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, cdRate);
    EXPECT_EQ(engine.compensationLatencyFrames(), 256);
    engine.play();
    const Rendered before = render(engine, 2048);
    const float steady = 0.5f * centre;
    EXPECT_EQ(before.left[255], 0.0f); // the relocation mutes the first 256 frames
    EXPECT_FLOAT_EQ(before.left[256], steady);
    EXPECT_FLOAT_EQ(before.left[2047], steady);

    // The single processor built by the host is the one the engine is playing, so changing its
    // latency below acts on running playback, as a plug-in would.
    ASSERT_EQ(host.made.size(), 1u);
    host.made[0]->setLatencySamples(1024);
    // Blocks of 300 make both the mute and the fade cross block edges: the mute ends inside the
    // fourth block, and the fade continues into the fifth.
    const Rendered after = render(engine, 2048, {300});
    // The larger of the old and new latency counts, max(256, 1024), so 1,024 frames stay silent
    // while the delayed signal arrives.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(after.left[static_cast<std::size_t>(i)], 0.0f) << i;
    // The fade does not begin at zero: frame 1,024 already has 1/220 of the level, and frame 1,243
    // reaches all of it.
    for (int k = 1; k <= 220; ++k)
        ASSERT_FLOAT_EQ(after.left[static_cast<std::size_t>(1023 + k)], steady * (static_cast<float>(k) / 220.0f)) << k;
    EXPECT_FLOAT_EQ(after.left[1244], steady);
    EXPECT_EQ(engine.compensationLatencyFrames(), 1024);
    EXPECT_EQ(engine.audioStatistics().latencyReplans, 1u);
}

TEST(ArrangementPlayback, FallbackVoicesStartANoteOnItsExactFrame)
{
    Song song;
    song.arrangementBars = 1;
    Track drums;
    drums.id = "drums";
    drums.name = "Drums";
    drums.role = 0; // kick
    Note kick;
    kick.startTick = 480; // 12,000 frames at 48 kHz
    kick.lengthTicks = 240;
    kick.pitch = 36;
    kick.velocity = 120;
    drums.notes.push_back(kick);
    song.tracks.push_back(drums);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    engine.play();
    // The note ends at tick 720, which is frame 18,000. Rendering to 24,000 therefore passes its
    // release, and no note may still be counted as sounding even though the kick's sound may go
    // on.
    const Rendered out = render(engine, 24000, {500});
    for (std::size_t i = 0; i < 12000; ++i)
        ASSERT_EQ(out.left[i], 0.0f) << i;
    EXPECT_NE(out.left[12000], 0.0f);
    EXPECT_NE(out.right[12000], 0.0f);
    EXPECT_EQ(engine.audioStatistics().soundingNotes, 0u); // the kick rings out, released
}

TEST(ArrangementPlayback, FailuresSilenceTheBlockNameTheTrackAndRestoreTheFloatingPointMode)
{
    struct Case {
        const char* effect;
        const char* error;
    };
    // A plug-in that throws yields a general message, while one that returns NaN is reported with
    // the name of its track. That is why the track is renamed "Bass" below.
    const Case cases[] = {
        {"throws", "A plug-in failed during streaming playback."},
        {"nan", "Bass: A plug-in produced invalid audio; playback stopped."},
    };
    for (const Case& c : cases) {
        Song song = rampSong();
        song.tracks[0].name = "Bass";
        song.tracks[0].effects.push_back(fakeEffectSlot(c.effect));
        FakeEffectHost host;
        ArrangementEngine engine;
        engine.setProcessorFactory(host.factory());
        engine.load(song, false, rate);
        engine.play();
#if defined(__x86_64__)
        // This register holds the rounding and denormal settings of the thread. If a failing block
        // returned with altered settings, the caller's later arithmetic would change, so the value
        // must match on the error path too.
        const unsigned mode = _mm_getcsr();
#endif
        Rendered out = render(engine, 512);
#if defined(__x86_64__)
        EXPECT_EQ(_mm_getcsr(), mode) << c.effect;
#endif
        EXPECT_EQ(engine.playbackError(), c.error);
        EXPECT_FALSE(engine.isPlaying());
        EXPECT_EQ(engine.masterPeaks(), std::make_pair(0.0f, 0.0f));
        for (float sample : out.left)
            ASSERT_EQ(sample, 0.0f) << c.effect;
        // The failed block still counts as processed, although its whole output was silenced.
        EXPECT_EQ(engine.audioStatistics().blocksProcessed, 1u);
        out = render(engine, 512); // a failed engine stays silent
        EXPECT_EQ(out.left[100], 0.0f);
    }
}

TEST(ArrangementPlayback, ANoteEditSwapsWithoutAGapWhileAGraphChangeAsksForAReload)
{
    Song song = rampSong();
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.gain = 0.0f; // the voices stay out of the measured mix
    song.tracks.push_back(keys);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    engine.play();
    const Rendered first = render(engine, 10000, {512});

    Song edited = song;
    Note note;
    note.startTick = 960;
    note.lengthTicks = 480;
    note.pitch = 64;
    note.velocity = 100;
    edited.tracks[1].notes.push_back(note);
    const std::uint64_t loadedSerial = engine.audioStatistics().adoptedSchedule;
    // A note edit leaves the tracks, routing and effects as they were, so it can be swapped into
    // the running graph, and the call returns true.
    ASSERT_TRUE(engine.updateSchedule(edited));
    const Rendered second = render(engine, 10000, {512});
    // The swap takes effect when audio is next rendered. The serial must have grown, and it must
    // equal the last published one, so no newer schedule is left waiting.
    EXPECT_GT(engine.audioStatistics().adoptedSchedule, loadedSerial);
    EXPECT_EQ(engine.audioStatistics().adoptedSchedule, engine.audioStatistics().lastPublishedSchedule);

    std::vector<float> expected;
    // The expected ramp goes on at frame 10,000, exactly where the first render stopped. A
    // restart, a gap or a repeated block during the swap would break it.
    for (std::int64_t f = 10000; f < 20000; ++f)
        expected.push_back(rampAt(f));
    expectFrames(second, 0, expected, "after swap");

    Song withTrack = edited;
    Track extra;
    extra.id = "extra";
    extra.name = "Extra";
    withTrack.tracks.push_back(extra);
    Song withInsert = edited;
    withInsert.tracks[0].effects.push_back(fakeEffectSlot("gain.1"));
    const std::uint64_t swapped = engine.audioStatistics().adoptedSchedule;
    // A new track or a new effect changes the graph itself, so both calls return false. The
    // adopted schedule stays the same and playback continues, which leaves the caller free to
    // choose when to reload.
    EXPECT_FALSE(engine.updateSchedule(withTrack));
    EXPECT_FALSE(engine.updateSchedule(withInsert));
    render(engine, 512);
    EXPECT_EQ(engine.audioStatistics().adoptedSchedule, swapped);
    EXPECT_TRUE(engine.isPlaying());

    // Two schedules prepared from the same applied one: only the first applies.
    Song again = edited;
    again.tracks[1].notes[0].pitch = 65;
    auto a = engine.prepareSchedule(again);
    auto b = engine.prepareSchedule(again);
    EXPECT_TRUE(engine.applySchedule(std::move(a)));
    // The second schedule was prepared against a state that the first has since replaced. Refusing
    // it keeps an out-of-date preparation from overwriting a newer one.
    EXPECT_FALSE(engine.applySchedule(std::move(b)));
}

// A mono float file of `frames` frames at 48 kHz, every sample `value`, read from disk.
std::shared_ptr<const AudioAsset> diskAsset(const std::filesystem::path& path, std::uint64_t frames, float value)
{
    {
        // The enclosing braces close the stream, which writes out its buffer, before the file is
        // opened again as a disk source further down.
        std::ofstream out(path, std::ios::binary);
        const std::vector<float> samples(static_cast<std::size_t>(frames), value);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    auto asset = std::make_shared<AudioAsset>();
    asset->id = path.filename().string();
    asset->name = "Disk";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->source = openDiskPcmSource(path, 1, true, frames, 48000, false);
    return asset;
}

// The read-ahead of a swapped-in schedule is only a head start: media that can no
// longer be read does not stop the swap, and the clip plays silence where it is missing
// without failing playback.
TEST(ArrangementPlayback, MediaThatCannotBeReadAheadDoesNotStopAScheduleSwap)
{
    constexpr std::uint64_t mediaFrames = 480000; // 10 s; the edit plays it from 8 1/3 s
    constexpr std::uint64_t clipFrames = 48000;
    constexpr std::uint64_t unreadOffset = 400000; // blocks the load never read ahead
    struct Case {
        const char* name;
        std::int64_t clipTick; // where the edit adds a clip of the unread part
        bool loop; // a loop from 4 s to 6 s, set before the edit
    };
    // At 120 BPM, 7,680 ticks are eight beats, or 4 s, so the second case puts the new clip
    // exactly at the loop start. The first puts it where the playhead stands.
    const Case cases[] = {
        {"under the playhead", 0, false},
        {"at the loop start, from 4 s to 5 s", 7680, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and file, because the test empties the file and the next
        // case needs a whole one to load.
        tests::ScratchFolder folder;
        const auto media = diskAsset(folder / "take.pcm", mediaFrames, 0.25f);
        Song song;
        song.arrangementBars = 8;
        Track first = tests::audioTrack("first");
        first.audioClips.push_back(tests::audioClip("read", media, 0, clipFrames));
        song.tracks.push_back(first);
        song.tracks.push_back(tests::audioTrack("second"));
        ArrangementEngine engine;
        engine.load(song, false, rate); // reads ahead the first two seconds
        if (c.loop) {
            // Played on to 5 s, past the end of the new clip: only the loop start reads it ahead.
            engine.setLoop(true, 4.0, 6.0);
            engine.play();
            render(engine, 48000);
        } else {
            engine.play();
        }

        Song edited = song;
        edited.tracks[1].audioClips.push_back(tests::audioClip("unread", media, c.clipTick, clipFrames, unreadOffset));
        // Prepared while the file is whole, applied after it lost its data.
        ArrangementEngine::PreparedSchedule prepared = engine.prepareSchedule(edited);
        // Emptying the file between prepare and apply means that the read-ahead done while
        // applying finds no data for the new clip.
        std::filesystem::resize_file(folder / "take.pcm", 0);
        bool applied = false;
        EXPECT_NO_THROW(applied = engine.applySchedule(std::move(prepared)));
        EXPECT_TRUE(applied);
        Song again = edited;
        // Moves the clip to source frame 352,000, another part the load did not read, so the full
        // update path also has to cope with the emptied file.
        again.tracks[1].audioClips[0].sourceStartFrame = unreadOffset - clipFrames;
        EXPECT_NO_THROW(applied = engine.updateSchedule(again));
        EXPECT_TRUE(applied);

        // In the loop case the playhead is at 5 s: 48,000 frames take it to the loop end at 6 s,
        // and the last 2,048 are the first frames after the wrap to 4 s.
        const Rendered out = render(engine, c.loop ? 48000 + 2048 : 2048); // through the loop's wrap
        EXPECT_EQ(engine.playbackError(), "");
        // The part read ahead before still plays; the unreadable part is silent.
        const std::size_t tail = out.left.size() - 2048;
        // After the wrap only the unreadable clip would sound, since the first clip covers just
        // the first second, so silence is expected. Without the loop, the first clip plays at 0.25
        // × centre and the missing one adds nothing.
        expectFrames(out, static_cast<std::int64_t>(tail), std::vector<float>(2048, c.loop ? 0.0f : 0.25f * centre),
                     c.name);
    }
}

TEST(ArrangementPlayback, AMixEditSwapsInAndTheGainsRampOverFiveMilliseconds)
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("a");
    track.effects.push_back(fakeEffectSlot("dc.0.5"));
    song.tracks.push_back(track);
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, 44100.0);
    engine.play();
    // Plays a while at the old gain, so that the edit below reaches running playback and has a
    // level to ramp down from.
    render(engine, 1000);
    Song quieter = song;
    quieter.tracks[0].gain = 0.5f;
    ASSERT_TRUE(engine.updateSchedule(quieter));
    const Rendered out = render(engine, 441);
    const float target = 0.5f * 0.5f * centre;
    // Index 218 is the 219th frame of the ramp. The gain is falling from 1 to 0.5, so one frame
    // before the end it must still be above the target.
    EXPECT_GT(out.left[218], target); // still ramping
    EXPECT_FLOAT_EQ(out.left[219], target); // reached after exactly 220 frames
    EXPECT_FLOAT_EQ(out.left[440], target);
}

TEST(ArrangementPlayback, TheAudioThreadAllocatesNothingOnAnyPath)
{
    Song song = rampSong();
    song.tracks[0].effects.push_back(fakeEffectSlot("gain.0.5"));
    RoutingNode reverb;
    reverb.id = "return";
    reverb.name = "Return";
    reverb.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    // The return adds an effect with 64 frames of latency, so together with the send the song also
    // takes the engine through its send and latency paths.
    reverb.effects.push_back(fakeEffectSlot("gain.0.5", 64, "fx-r"));
    song.routingNodes.push_back(reverb);
    Send send;
    send.id = "send-1";
    send.targetId = "return";
    send.gain = 0.5f;
    song.tracks[0].sends.push_back(send);
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.role = 4;
    for (int i = 0; i < 16; ++i) {
        Note note;
        // Notes start every 240 ticks and last 480, so neighbouring notes overlap and more than
        // one voice has to sound at a time.
        note.startTick = i * 240;
        note.lengthTicks = 480;
        note.pitch = 48 + i;
        note.velocity = 90;
        keys.notes.push_back(note);
    }
    song.tracks.push_back(keys);

    // On the audio thread alone, and with two track workers that must not allocate either.
    for (const int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        FakeEffectHost host;
        ArrangementEngine engine;
        engine.setProcessorFactory(host.factory());
        setTrackWorkers(engine, workers);
        engine.load(song, false, rate);
        const std::vector<std::thread::id> workerIds = trackWorkerThreadIds(engine);
        // Without this check, an empty list of ids would let the worker count below read zero
        // without watching anybody.
        ASSERT_EQ(workerIds.size(), static_cast<std::size_t>(workers));
        std::vector<float> left(4096), right(4096);
        const auto blocks = [&](int count, const char* path) {
            // Two counters are needed because the second sees only the thread that creates it. The
            // worker counter is built first, so anything its construction allocates stays out of
            // the audio thread's count.
            test::ThreadAllocationCounter workerCounter(workerIds);
            test::AllocationCounter counter;
            for (int i = 0; i < count; ++i)
                engine.processDeterministic(left.data(), right.data(), 4096);
            EXPECT_EQ(counter.count(), 0u) << path;
            EXPECT_EQ(workerCounter.count(), 0u) << path;
        };
        blocks(2, "stopped");
        engine.play();
        blocks(4, "playing");
        engine.setLoop(true, 0.5, 0.75);
        blocks(4, "looping");
        engine.setLoop(false, 0.0, 0.0);
        engine.pause();
        engine.playWithCountIn(CountIn::TwoBars);
        // Two bars last 192,000 frames and fifty blocks render 204,800, so this also covers the
        // change from counting in to playing.
        blocks(50, "counting in");
        Song edited = song;
        edited.tracks[1].notes[3].pitch = 70;
        ASSERT_TRUE(engine.updateSchedule(edited));
        blocks(2, "adopting a schedule");
        engine.seek(engine.durationSeconds() - 0.1); // the return's ten-second tail
        // Four blocks are 16,384 frames, well past the 4,800 that remain after the seek, so
        // playback stops by itself within this run.
        blocks(4, "seeking and ending");
        EXPECT_FALSE(engine.isPlaying());
        EXPECT_EQ(engine.playbackError(), "");
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(ArrangementPlayback, AnAudioWorkerPlaysOnWhileTheMessageThreadCommandsAndSwaps)
{
    Song song = rampSong();
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    for (int i = 0; i < 8; ++i) {
        Note note;
        note.startTick = i * 480;
        note.lengthTicks = 400;
        note.pitch = 60 + i;
        note.velocity = 90;
        keys.notes.push_back(note);
    }
    song.tracks.push_back(keys);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    engine.play();

    std::atomic<bool> running{true};
    std::atomic<std::size_t> allocations{0};
    std::atomic<int> blocks{0};
    // A plain bool is enough: after the thread starts only the audio thread touches it, and this
    // thread reads it after join.
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        while (running.load(std::memory_order_acquire)) {
            // Created inside the loop on the audio thread, because a counter sees only its own
            // thread. The buffers were allocated before it, so a block should add nothing.
            test::AllocationCounter counter;
            engine.processTestBlock(left.data(), right.data(), 256);
            allocations += counter.count();
            for (std::size_t i = 0; i < left.size(); ++i)
                finite = finite && std::isfinite(left[i]) && std::abs(left[i]) <= 1.0f;
            blocks.fetch_add(1, std::memory_order_release);
        }
    });

    int swaps = 0;
    for (int round = 0; round < 60; ++round) {
        Song edited = song;
        // Changes one note a round, always starting from the original song. Pitches run from 40 to
        // 69, and only notes differ, so the edit never asks for a reload.
        edited.tracks[1].notes[static_cast<std::size_t>(round % 8)].pitch = 40 + round % 30;
        swaps += engine.updateSchedule(edited) ? 1 : 0;
        // Follows the swap with a different transport command each round, so that seeks, loop
        // changes and restarts overlap with schedules being adopted. The seeks go to 0, 1 or 2 s.
        switch (round % 4) {
        case 0:
            engine.seek(0.25 * (round % 12));
            break;
        case 1:
            engine.setLoop(true, 0.5, 1.5);
            break;
        case 2:
            engine.setLoop(false, 0.0, 0.0);
            break;
        default:
            engine.play();
            break;
        }
        // Waits for two more finished blocks, not one: the first may have started before the
        // command, but the second started after it and must have seen it. This also lets the
        // worker adopt the last schedule before the final check.
        const int seen = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < seen + 2)
            std::this_thread::yield(); // let the worker adopt before the next command
    }
    running.store(false, std::memory_order_release);
    // Joining comes before the results are read, so the last block is finished and its writes are
    // visible here.
    audio.join();

    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(finite);
    EXPECT_EQ(engine.playbackError(), "");
    EXPECT_GT(swaps, 50); // a swap only fails when all three slots are taken
    EXPECT_EQ(engine.audioStatistics().adoptedSchedule, engine.audioStatistics().lastPublishedSchedule);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(ArrangementPlayback, ALoopRestrikesItsNotesOnTheExactFrameOfEveryPass)
{
    Song song;
    song.arrangementBars = 1;
    Track drums;
    drums.id = "drums";
    drums.name = "Drums";
    drums.role = 0;
    Note kick;
    kick.startTick = 480; // frame 12,000, the loop start
    kick.lengthTicks = 240;
    kick.pitch = 36;
    kick.velocity = 120;
    drums.notes.push_back(kick);
    song.tracks.push_back(drums);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    // Runs from frame 12,000 to 16,800 and moves the playhead to its start, so the very first
    // rendered frame is the hit itself.
    engine.setLoop(true, 0.25, 0.35); // 4,800 frames
    engine.play();
    // With blocks of 1,000, the second pass begins 800 frames into the fifth block. The note
    // therefore has to be struck again in the middle of a block.
    const Rendered out = render(engine, 2 * 4800, {1000});
    EXPECT_NE(out.left[0], 0.0f);
    // The second pass starts the hit afresh; the room's delay lines (longer than the loop)
    // bring nothing of the first pass back before frame 625, so those frames repeat exactly.
    for (std::size_t j = 0; j < 600; ++j)
        ASSERT_EQ(out.left[4800 + j], out.left[j]) << j;
    // The sound at the end of the first pass differs from the start of the second, so the equal
    // frames above come from a new hit and not from a constant signal.
    EXPECT_NE(out.left[4799], out.left[4800]);
}

// A disk-backed mono clip over the whole of an eight-second song whose samples from
// 4.5 s to 4.6 s cannot be read: every read of their cache block fails.
struct UnreadableMediaSong {
    UnreadableMediaSong()
    {
        constexpr std::uint64_t frames = 8 * 48000;
        std::vector<float> samples(frames, 0.25f);
        // The NaN samples make the reads fail while the file keeps its full length, so the clip
        // itself still looks complete when the song is loaded.
        for (std::uint64_t f = 216000; f < 220800; ++f)
            samples[f] = std::numeric_limits<float>::quiet_NaN();
        const auto path = folder / "media.pcm";
        // The stream is a temporary that is destroyed at the end of this statement, so the data is
        // on file before the source opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "disk";
        asset->name = "Disk";
        asset->sampleRate = 48000;
        asset->channels = 1;
        asset->source = openDiskPcmSource(path, 1, true, frames, 48000, false);
        song.arrangementBars = 4;
        Track track = tests::audioTrack("audio");
        track.audioClips.push_back(tests::audioClip("disk", asset, 0, frames));
        song.tracks.push_back(track);
    }
    // Declared before the song on purpose: members are destroyed in reverse order, so the song
    // lets go of its disk source before the folder goes.
    tests::ScratchFolder folder;
    Song song;
};

TEST(ArrangementPlayback, TransportCommandsGoOnOverMediaTheyCannotReadAhead)
{
    struct Case {
        const char* name;
        std::function<void(ArrangementEngine&)> commands;
        double position;
        bool playing;
    };
    const Case cases[] = {
        {"seek into it", [](ArrangementEngine& e) { e.seek(4.5); }, 4.5, false},
        {"loop over it", [](ArrangementEngine& e) { e.setLoop(true, 4.5, 6.0); }, 4.5, false},
        {"play from it",
         [](ArrangementEngine& e) {
             // Setting the loop moves the playhead to 4.5 s, and switching it off leaves it there,
             // so play starts right on the unreadable part.
             e.setLoop(true, 4.5, 6.0);
             e.setLoop(false, 0.0, 0.0);
             e.play();
         },
         4.5, true},
    };
    const UnreadableMediaSong fixture;
    for (const Case& c : cases) {
        ArrangementEngine engine;
        // Every case loads a new engine from the shared constant song, so no read-ahead or
        // position carries over from the case before.
        engine.load(fixture.song, false, rate);
        EXPECT_NO_THROW(c.commands(engine)) << c.name;
        // No audio is rendered, so the position is exactly where the commands put it, even in the
        // case that is playing.
        EXPECT_DOUBLE_EQ(engine.positionSeconds(), c.position) << c.name;
        EXPECT_EQ(engine.isPlaying(), c.playing) << c.name;
    }
}

} // namespace
} // namespace velmora
