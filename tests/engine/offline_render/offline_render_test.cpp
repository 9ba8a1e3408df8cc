/*
 * Renders songs offline and compares the result, mostly sample for sample, with live playback or
 * another render of the same material. The fixture makes a fake effect host the default processor
 * factory, so the engines that renders create for themselves get effects of a chosen gain and
 * reported latency. Most songs are built from ramps with a known formula, so a wrong frame offset,
 * gain or routing shows up in the numbers. Refusal tests compare the exact sentence thrown. The
 * last two tests use a second thread that depends on this thread's message loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "delivery/file_render_sink.h"
#include "engine/arrangement/engine_impl.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "engine/offline_render/offline_render.h"
#include "model/audio/tempo_follow.h"
#include "patterns/pattern_expansion.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/media_cache.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

using tests::fakeEffectSlot;
using tests::refusalOf;

constexpr double rate = 48000.0;
// Eight beats of half a second make 4 s, and 4 × 48,000 = 192,000 frames. The ramp assets are
// given the same length.
constexpr std::int64_t songFrames = 192000; // two 4/4 bars at 120 BPM

// Offline renders make engines of their own: they take the default factory.
class OfflineRender : public ::testing::Test {
protected:
    OfflineRender()
    {
        // The default factory is global to the process, so the old one is kept and the destructor
        // puts it back. Left in place, it would outlive the host it builds from and reach later
        // tests.
        previous = arrangement_detail::defaultProcessorFactory();
        arrangement_detail::setDefaultProcessorFactory(host.factory());
    }
    ~OfflineRender() override { arrangement_detail::setDefaultProcessorFactory(previous); }

    // Declared before the host so that JUCE is running when the host is built and is shut down
    // only after the host is gone.
    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    tests::FakeEffectHost host;
    arrangement_detail::EngineProcessorFactory previous;
};

// A sink that remembers every call.
struct RecordingSink final : AudioRenderSink {
    void begin(double rate, std::uint64_t frames) override
    {
        ++begins;
        beganRate = rate;
        announced = frames;
    }
    void write(const float* l, const float* r, std::uint64_t frames) override
    {
        // Holds every render to blocks of at most 512 frames, the size playbackOf uses. Since the
        // audio is appended, the vectors' length is the number of frames really written, which
        // tests compare with the announced one.
        EXPECT_LE(frames, 512u);
        left.insert(left.end(), l, l + frames);
        right.insert(right.end(), r, r + frames);
    }
    void finish() override { ++finishes; }

    int begins = 0, finishes = 0;
    double beganRate = 0.0;
    std::uint64_t announced = 0;
    std::vector<float> left, right;
};

// Two bars: a ramp on track "a" through an insert of `latency` frames, and a
// quieter ramp on track "b".
Song twoTrackSong(int latency)
{
    Song song;
    song.arrangementBars = 2;
    Track a = tests::audioTrack("a");
    a.audioClips.push_back(tests::audioClip("ra", tests::rampAsset("ra", songFrames), 0, songFrames));
    // The latency is only what the fake reports. Track b's effect reports none, so with a nonzero
    // value the engine has to delay b to line it up with a, and that delay is what the latency
    // tests measure.
    a.effects.push_back(fakeEffectSlot("pass", latency));
    Track b = tests::audioTrack("b");
    b.audioClips.push_back(tests::audioClip("rb", tests::rampAsset("rb", songFrames), 0, songFrames));
    b.effects.push_back(fakeEffectSlot("gain.0.25", 0, "fx-b"));
    song.tracks = {a, b};
    return song;
}

// What playback produces: a live-less engine played from 0 in 512-frame blocks.
struct Reference {
    std::vector<float> left, right;
    std::int64_t end = 0, latency = 0;
};

Reference playbackOf(const Song& song, tests::FakeEffectHost& host)
{
    ArrangementEngine engine;
    // Set before the load, so that the song's effect slots are created by the fake host.
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, rate);
    engine.play();
    Reference out;
    out.end = engine.impl().arrangementEndFrame;
    out.latency = engine.compensationLatencyFrames();
    out.left.resize(static_cast<std::size_t>(out.end));
    out.right.resize(static_cast<std::size_t>(out.end));
    for (std::int64_t i = 0; i < out.end; i += 512) {
        // The last block is shortened to stay inside the vectors. With an end of 192,256 frames,
        // 375 whole blocks cover 192,000 and the last one gets 256.
        const int n = static_cast<int>(std::min<std::int64_t>(512, out.end - i));
        engine.processDeterministic(out.left.data() + i, out.right.data() + i, n);
    }
    return out;
}

std::vector<char> bytesOf(const std::filesystem::path& path)
{
    // Binary mode keeps line-end translation out of the comparison, so the vector holds the bytes
    // as they are on disk.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(OfflineRender, AWholeSongRenderIsPlaybackWithoutItsLatencyFramesAndReportsProgress)
{
    const Song song = twoTrackSong(256);
    const Reference reference = playbackOf(song, host);
    ASSERT_EQ(reference.latency, 256);

    RecordingSink sink;
    std::vector<double> progress;
    AudioRenderControl control;
    control.progress = [&](double fraction) {
        // The value 1.0 may be reported only once the sink is finished, and each earlier report
        // must come while it is still open.
        EXPECT_EQ(sink.finishes, fraction == 1.0 ? 1 : 0);
        progress.push_back(fraction);
    };
    ArrangementEngine::renderOfflineTo(song, sink, rate, control);

    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.finishes, 1);
    EXPECT_EQ(sink.beganRate, rate);
    // The first 256 frames of playback are compensation delay. The render drops them, so it is
    // that much shorter than the playback, and its sample i is playback's frame i + 256.
    const auto written = static_cast<std::size_t>(reference.end - reference.latency);
    EXPECT_EQ(sink.announced, written);
    ASSERT_EQ(sink.left.size(), written);
    for (std::size_t i = 0; i < written; ++i) {
        ASSERT_EQ(sink.left[i], reference.left[i + 256]) << i;
        ASSERT_EQ(sink.right[i], reference.right[i + 256]) << i;
    }
    std::vector<double> expected;
    // A report is due every 65,536 played frames, which is 128 blocks of 512, as a fraction of the
    // played length with the latency included. For an end of 192,256 that gives 0, 0.341 and
    // 0.682, followed by the closing 1.0.
    for (std::int64_t i = 0; i < reference.end; i += 65536)
        expected.push_back(static_cast<double>(i) / static_cast<double>(reference.end));
    expected.push_back(1.0);
    EXPECT_EQ(progress, expected);
}

TEST_F(OfflineRender, ARangeRenderPreRollsStartPlusLatencyAndWritesExactlyTheRange)
{
    const Song song = twoTrackSong(256);
    const Reference reference = playbackOf(song, host);
    RecordingSink sink;
    // The numbers after the rate are start, end and tail, and the flag is `exact`. This asks for
    // the second from frame 48,000 to 96,000 with no tail.
    ArrangementEngine::renderOfflineRangeTo(song, sink, rate, 48000, 96000, 0, false, {}, {});
    EXPECT_EQ(sink.announced, 48000u);
    ASSERT_EQ(sink.left.size(), 48000u);
    EXPECT_EQ(sink.finishes, 1);
    // 48,256 frames of pre-roll were discarded: what follows is playback's frame 48,256 on,
    // up to the range end. The fake insert reports latency without delaying, so its clip,
    // cut at frame 96,000, is missing from the last 256 frames while the other track's
    // compensated audio still arrives.
    for (std::size_t i = 0; i < 47744; ++i)
        ASSERT_EQ(sink.left[i], reference.left[i + 48256]) << i;
    // Here the playback frame is 96,000 or later, so track a's share is taken out of the
    // reference. At i = 47,744 the ramp gives (96,000 × 2) % 30,000 = 12,000, which is 0.366 of
    // full scale and 0.259 after the centre pan's cos(π/4). The subtraction rounds, hence a
    // tolerance instead of exact equality.
    for (std::size_t i = 47744; i < 48000; ++i)
        ASSERT_NEAR(sink.left[i],
                    reference.left[i + 48256]
                        - static_cast<float>(((i + 48256) * 2) % 30000) / 32768.0f
                            * static_cast<float>(std::cos(M_PI / 4.0)),
                    1e-6f)
            << i;
}

TEST_F(OfflineRender, TwoRendersToWavAreByteIdenticalAndACancelledRenderLeavesNoFile)
{
    const Song song = twoTrackSong(128);
    tests::ScratchFolder folder;
    // Each sink is destroyed at the end of its pass, so both files are read back only after their
    // writers are gone.
    for (const char* name : {"one.wav", "two.wav"}) {
        auto sink = makeFileRenderSink(folder / name, wavFloat32);
        ArrangementEngine::renderOfflineTo(song, *sink, rate, {});
    }
    const std::vector<char> one = bytesOf(folder / "one.wav");
    // A stereo frame of 32-bit floats takes 8 bytes, so the song's 192,000 frames alone fill
    // 1,536,000 bytes and the header comes on top.
    EXPECT_GT(one.size(), 192000u * 8u);
    EXPECT_EQ(one, bytesOf(folder / "two.wav"));

    int polls = 0;
    AudioRenderControl control;
    control.cancelled = [&] { return ++polls > 20; };
    {
        // The inner block destroys the sink before the folder is checked, so any cleanup left to
        // its destructor has happened by then.
        auto sink = makeFileRenderSink(folder / "cancelled.wav", wavFloat32);
        EXPECT_EQ(
            refusalOf<std::runtime_error>([&] { ArrangementEngine::renderOfflineTo(song, *sink, rate, control); }),
            "Audio render cancelled.");
    }
    // Twenty polls are answered with no and the 21st with yes. A higher count would mean that the
    // render went on asking after it was cancelled.
    EXPECT_EQ(polls, 21);
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.wav"));
    // Counting the entries also catches a partial file left under another name: only the two
    // finished renders may be there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);
}

TEST_F(OfflineRender, RefusesBadArgumentsWithTheirSentences)
{
    const Song song = twoTrackSong(0);
    // Runs one range render into a throwaway sink and returns the refusal's text, or "(no
    // refusal)" when the render went through. In the routing options the captured outputs come
    // first and the isolated channels second.
    const auto range = [&](double r, std::uint64_t start, std::uint64_t end, std::uint64_t tail, bool exact,
                           ArrangementEngine::OfflineRoutingOptions routing = {}) {
        return refusalOf([&] {
            RecordingSink sink;
            ArrangementEngine::renderOfflineRangeTo(song, sink, r, start, end, tail, exact, routing, {});
        });
    };
    const std::string nonempty = "Choose a nonempty offline range and a tail of at most 10 seconds.";
    EXPECT_EQ(refusalOf([&] {
                  RecordingSink sink;
                  ArrangementEngine::renderOfflineTo(song, sink, 7999.0, {});
              }),
              "Offline sample rate must be between 8,000 and 192,000 Hz.");
    EXPECT_EQ(range(std::nan(""), 0, 100, 0, false), nonempty);
    EXPECT_EQ(range(rate, 100, 100, 0, false), nonempty);
    // Ten seconds at 48,000 Hz are 480,000 frames. One frame more is refused, and exactly that
    // many pass in the next check.
    EXPECT_EQ(range(rate, 0, 100, 480001, false), nonempty);
    EXPECT_EQ(range(rate, 0, 100, 480000, false), "(no refusal)");
    // Two hours are 7,200 × 48,000 = 345,600,000 frames. This end also lies far beyond the song,
    // so the sentence shows that the length limit is tested first.
    EXPECT_EQ(range(rate, 0, 345600002, 0, false), "This offline range exceeds two hours.");
    EXPECT_EQ(range(rate, 0, songFrames + 1, 0, false), "The offline range extends beyond the song.");
    // The end that was just refused, one frame past the song, is accepted when `exact` is set.
    EXPECT_EQ(range(rate, songFrames - 100, songFrames + 1, 0, true), "(no refusal)");
    EXPECT_EQ(range(rate, 0, 100, 0, false, {{"gone"}, {}}), "An offline routing target no longer exists.");
    EXPECT_EQ(range(rate, 0, 100, 0, false, {{}, {"gone"}}), "An offline routing target no longer exists.");
    EXPECT_EQ(range(rate, 0, 100, 0, false, {{"a", "b", "a"}, {}}), "A routing output was selected twice.");
    ArrangementEngine::OfflineRoutingOptions many;
    // None of the 65 names exists in the song, so getting the sentence about the limit shows that
    // the count is checked before the names are looked up.
    for (int i = 0; i < 65; ++i)
        many.capturedOutputs.push_back("n" + std::to_string(i));
    EXPECT_EQ(range(rate, 0, 100, 0, false, many), "Capture at most 64 routing nodes at a time.");
}

TEST_F(OfflineRender, AWarningOtherThanTheTailCapStopsTheRenderBeforeItsFirstBlock)
{
    Song song = twoTrackSong(0);
    AutomationLane lane;
    lane.id = "lost";
    lane.targetId = "a";
    lane.target = static_cast<std::int32_t>(AutomationTarget::PluginParameter);
    lane.slotId = song.tracks[0].effects[0].id;
    lane.parameterId = "missing";
    lane.points = {AutomationPoint{.tick = 0, .value = 0.5}};
    song.automationLanes.push_back(lane);
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, rate);
    // An engine loaded directly accepts the song and only lists the warning. Its text is kept
    // because both offline entry points must throw the same words.
    const std::vector<std::string> warnings = engine.playbackWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    for (int range = 0; range < 2; ++range) {
        RecordingSink sink;
        EXPECT_EQ(refusalOf<std::runtime_error>([&] {
                      if (range == 0)
                          ArrangementEngine::renderOfflineTo(song, sink, rate, {});
                      else
                          ArrangementEngine::renderOfflineRangeTo(song, sink, rate, 0, 1000, 0, false, {}, {});
                  }),
                  warnings[0]);
        // No begin means that the refusal came before the sink was told of a render, so a file
        // sink would not have been started either.
        EXPECT_EQ(sink.begins, 0);
    }
}

TEST_F(OfflineRender, CapturedOutputsReplaceTheMasterAndIsolatedChannelsStayOffIt)
{
    // Track b plays a quarter-level ramp; captured alone, only it is heard.
    Song song = twoTrackSong(0);
    // Track b is both captured and isolated: the capture puts it in the output, and the isolation
    // keeps it off the master.
    const RenderedStereoAudio b = renderSongRangeToMemory(song, rate, 0, 4096, 0, false, {{"b"}, {"b"}});
    const RenderedStereoAudio both = renderSongRangeToMemory(song, rate, 0, 4096, 0, false, {{"a", "b"}, {}});
    const RenderedStereoAudio master = renderSongRangeToMemory(song, rate, 0, 4096, 0, false);
    ASSERT_EQ(b.left.size(), 4096u);
    EXPECT_EQ(b.sampleRate, rate);
    // Centre pan gives each side cos(π/4), about 0.707. At frame 1,000 the ramp is 2,000 / 32,768
    // × 0.707 = 0.0432, so b alone gives 0.0108 and both tracks together 0.0539.
    const float centre = static_cast<float>(std::cos(M_PI / 4.0));
    for (std::size_t i = 0; i < 4096; ++i) {
        const float ramp = static_cast<float>((i * 2) % 30000) / 32768.0f * centre;
        ASSERT_NEAR(b.left[i], ramp * 0.25f, 1e-6f) << i;
        ASSERT_NEAR(both.left[i], ramp * 1.25f, 1e-6f) << i;
        // Capturing both tracks must equal the master bit for bit, since nothing else feeds it.
        ASSERT_EQ(both.left[i], master.left[i]) << i;
    }
    // The three results are still held here, yet the total is back at zero: memory is counted
    // against the budget only while a render is collecting it.
    EXPECT_EQ(memoryRenderTotal(), 0u);

    // Isolated without being captured, a track reaches nothing.
    const RenderedStereoAudio isolated = renderSongRangeToMemory(song, rate, 0, 4096, 0, false, {{}, {"a"}});
    // With a kept off the master, only b's quarter-level ramp is left.
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(isolated.left[i], static_cast<float>((i * 2) % 30000) / 32768.0f * centre * 0.25f, 1e-6f);
}

TEST_F(OfflineRender, AFrozenReleaseTailSoundsIntoTheTailOnlyAtTheSongEnd)
{
    const Song song = tests::frozenSong(); // one bar; the frozen clip holds 4,800 tail frames
    // Both renders return 48,000 range frames and 4,800 tail frames, so the tail starts at index
    // 48,000 in each. The first range ends with the song, the second in the middle of the frozen
    // clip.
    const RenderedStereoAudio atEnd = renderSongRangeToMemory(song, rate, 48000, 96000, 4800, false);
    const RenderedStereoAudio inside = renderSongRangeToMemory(song, rate, 0, 48000, 4800, false);
    ASSERT_EQ(atEnd.left.size(), 52800u);
    ASSERT_EQ(inside.left.size(), 52800u);
    float tailAtEnd = 0.0f, tailInside = 0.0f;
    for (std::size_t i = 48000; i < 52800; ++i) {
        tailAtEnd = std::max(tailAtEnd, std::abs(atEnd.left[i]));
        tailInside = std::max(tailInside, std::abs(inside.left[i]));
    }
    EXPECT_GT(tailAtEnd, 0.1f);
    EXPECT_EQ(tailInside, 0.0f);
    // Sound on the last frame before the range end shows that the clip was cut there and had not
    // simply gone quiet.
    EXPECT_GT(std::abs(inside.left[47999]), 0.1f);
}

TEST_F(OfflineRender, ANoteHeldAcrossTheRangeEndIsReleasedThere)
{
    // A whole-bar note on the fallback voices; the range ends halfway through it.
    Song song;
    song.arrangementBars = 1;
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    Note note;
    note.id = "n1";
    // A beat is 960 ticks, so the note lasts four beats, which is 2 s or 96,000 frames.
    note.lengthTicks = 3840;
    keys.notes.push_back(note);
    song.tracks.push_back(keys);
    const auto peakOf = [](const std::vector<float>& samples, std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    };
    // Each render returns 96,000 frames, one as half a bar plus a tail and the other as the whole
    // bar, so the same windows can be compared in both.
    const RenderedStereoAudio cut = renderSongRangeToMemory(song, rate, 0, 48000, 48000, false);
    const RenderedStereoAudio whole = renderSongRangeToMemory(song, rate, 0, 96000, 0, false);
    // This window opens 36,000 frames, or 0.75 s, after the cut. The uncut note is still audible
    // in it, so the silence checked below comes from the release and not from the voice's own
    // decay.
    EXPECT_GT(peakOf(whole.left, 84000, 96000), 0.01f);
    EXPECT_GT(peakOf(cut.left, 40000, 48000), 0.01f);
    EXPECT_LT(peakOf(cut.left, 84000, 96000), 1e-4f);
}

// A song built through the interface with a pattern clip whose performance was never
// expanded (or is stale): the render plays what the clip makes now, sample for sample
// the render of the expanded song; a clip of a missing pattern refuses with its sentence.
TEST_F(OfflineRender, PatternClipsPlayWhetherOrNotTheCallerExpandedThem)
{
    Song song;
    song.arrangementBars = 2;
    MidiPattern riff;
    riff.id = "riff";
    riff.name = "Riff";
    riff.lengthTicks = 3840;
    for (const std::int64_t start : {0, 1920}) {
        Note note;
        note.id = "riff-" + std::to_string(start);
        note.startTick = start;
        note.lengthTicks = 960;
        note.pitch = 64;
        note.velocity = 100;
        riff.notes.push_back(note);
    }
    song.patterns = {riff};
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    MidiClip clip;
    clip.id = "clip-1";
    clip.patternId = "riff";
    // Twice the pattern's length with looping on, so the two notes are placed twice, at ticks 0,
    // 1,920, 3,840 and 5,760.
    clip.lengthTicks = 7680;
    clip.looping = true;
    keys.midiClips = {clip};
    song.tracks.push_back(keys);

    Song expanded = song;
    expandPatterns(expanded);
    ASSERT_EQ(expanded.tracks[0].notes.size(), 4u);
    Song stale = song;
    // A leftover performance with one note of the four, at a wrong pitch. A render that used these
    // notes as they stand would differ from the reference.
    stale.tracks[0].notes = {expanded.tracks[0].notes[0]};
    stale.tracks[0].notes[0].pitch = 40;

    const RenderedStereoAudio reference = renderSongRangeToMemory(expanded, rate, 0, songFrames, 0, false);
    const auto peakOf = [](const std::vector<float>& samples, std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < to && i < samples.size(); ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    };
    // Every placement sounds: the four quarter-bar notes at 0, 1, 2 and 3 seconds.
    for (std::size_t second = 0; second < 4; ++second)
        EXPECT_GT(peakOf(reference.left, second * 48000, second * 48000 + 12000), 0.01f) << second;
    for (const Song* given : {&song, &stale}) {
        const RenderedStereoAudio rendered = renderSongRangeToMemory(*given, rate, 0, songFrames, 0, false);
        EXPECT_EQ(rendered.left, reference.left);
        EXPECT_EQ(rendered.right, reference.right);
    }

    song.tracks[0].midiClips[0].patternId = "gone";
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { renderSongRangeToMemory(song, rate, 0, songFrames, 0, false); }),
              "A MIDI clip references a missing pattern.");
}

TEST_F(OfflineRender, ARangeRendersIntoANewStereoFloatAssetEqualToTheMemoryRender)
{
    const Song song = twoTrackSong(32);
    const std::shared_ptr<const AudioAsset> asset =
        ArrangementEngine::renderOfflineRangeAsset(song, "Bounce", rate, 1000, 71000, 500, false, {}, {});
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name, "Bounce");
    EXPECT_EQ(asset->channels, 2);
    EXPECT_EQ(asset->sampleRate, 48000);
    ASSERT_EQ(audioAssetFrameCount(*asset), 70500u);
    const RenderedStereoAudio memory = renderSongRangeToMemory(song, rate, 1000, 71000, 500, false);
    // Every 97th frame is compared, 727 in all. Exact equality shows that the asset keeps the
    // float samples without rounding them.
    for (std::uint64_t f = 0; f < 70500; f += 97) {
        ASSERT_EQ(audioAssetSample(*asset, f, 0), memory.left[f]) << f;
        ASSERT_EQ(audioAssetSample(*asset, f, 1), memory.right[f]) << f;
    }
}

TEST_F(OfflineRender, TempoFollowingClipsOutOfDateAreRenderedForTheSongsTempoFirst)
{
    // Two beats of source at 120 BPM following a song at 90 BPM: never rendered.
    Song song = tests::audioSong(4);
    // The source lasts 1 s, two beats at 120 BPM. At 90 BPM a beat takes 32,000 frames, so the
    // clip must grow from 48,000 to 64,000.
    const auto source = tests::rampAsset("audio-original", 48000);
    AudioClip clip = tests::audioClip("clip-a", source, 0, 48000);
    clip.tempoFollow = tests::followState(source, 2 * 960);
    song.tracks[1].audioClips.push_back(clip);
    song.tempos = {TempoPoint{.tick = 0, .bpm = 90.0}};
    ASSERT_FALSE(isTempoFollowRenderCurrent(song, song.tracks[1].audioClips[0]));

    // A copy is refreshed so that the original stays out of date for the comparison below.
    Song refreshed = song;
    refreshTempoAudioClips(refreshed, {});
    const AudioClip& rendered = refreshed.tracks[1].audioClips[0];
    ASSERT_TRUE(isTempoFollowRenderCurrent(refreshed, rendered));
    EXPECT_EQ(rendered.frameCount, 64000u); // two beats at 90 BPM

    const RenderedStereoAudio fromStale = renderSongRangeToMemory(song, rate, 0, 96000, 0, false);
    const RenderedStereoAudio fromCurrent = renderSongRangeToMemory(refreshed, rate, 0, 96000, 0, false);
    EXPECT_EQ(fromStale.left, fromCurrent.left);
    EXPECT_EQ(fromStale.right, fromCurrent.right);
    // The clip sounds for its new length and not past it.
    EXPECT_NE(fromStale.left[63000], 0.0f);
    EXPECT_EQ(fromStale.left[66000], 0.0f);
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, song.tracks[1].audioClips[0])); // the caller's song is untouched

    // A cancel while the clip is rendered reads as the render's own.
    int asked = 0;
    EXPECT_EQ(refusalOf<std::runtime_error>(
                  [&] {
                      AudioRenderControl control;
                      // The first poll is answered with no and the second with yes, so the cancel
                      // arrives early, while the clip is being prepared.
                      control.cancelled = [&] { return ++asked > 1; };
                      MemoryRenderSink sink;
                      ArrangementEngine::renderOfflineTo(song, sink, rate, control);
                  },
                  "rendered"),
              "Audio render cancelled.");
}

TEST_F(OfflineRender, AMemorySinkRefusesOverlongRendersBeforeReserving)
{
    MemoryRenderSink sink;
    EXPECT_EQ(refusalOf([&] { sink.begin(rate, maxMemoryRenderFrames + 1); }),
              "This render requires streaming delivery. Choose file export or a disk-backed audio bounce.");
    EXPECT_EQ(memoryRenderTotal(), 0u);
    // The refused begin must leave no trace, because the same sink is begun again below with a
    // length it can hold.
    EXPECT_EQ(sink.reservation, nullptr);
    sink.begin(rate, 1000);
    // 1,000 frames × 2 channels × 4 bytes are 8,000 bytes.
    EXPECT_EQ(memoryRenderTotal(), 8000u);
    EXPECT_EQ(sink.sampleRate, rate);
}

TEST_F(OfflineRender, AWorkerRenderHandsGraphWorkToTheMessageThread)
{
    const Song song = twoTrackSong(64);
    // The reference is rendered on the message thread itself, where no handover is needed.
    const RenderedStereoAudio inline_ = renderSongRangeToMemory(song, rate, 1000, 30000, 100, false);

    RenderedStereoAudio fromWorker;
    std::string failure;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // An exception that left the thread function would end the process, so its text is carried
        // out and checked after the join.
        try {
            fromWorker = renderSongRangeToMemory(song, rate, 1000, 30000, 100, false);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done.store(true);
    });
    // The worker needs this thread to run its graph work, so messages are dispatched in slices of
    // 5 ms until it is done. Joining straight away would leave both threads waiting for each
    // other.
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    // The join also makes the plain variables the worker wrote visible here, so they are read only
    // after it.
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(fromWorker.left, inline_.left);
    EXPECT_EQ(fromWorker.right, inline_.right);
}

TEST_F(OfflineRender, AStoppedEventLoopRefusesInsteadOfWaitingForever)
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
    std::string failure;
    std::thread worker(
        [&] { failure = refusalOf([] { arrangement_detail::onMain([] { FAIL() << "must not run"; }); }); });
    // Joining without dispatching is possible only because onMain has to refuse once the loop is
    // stopped. If it waited instead, this join would never return.
    worker.join();
    EXPECT_EQ(failure, "The application event loop is unavailable for arrangement preparation.");
}

} // namespace
} // namespace velmora
