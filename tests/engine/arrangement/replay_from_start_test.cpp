// A second Play from the start in one session (Play, Pause, back to the start, Play)
// sounds like the first one and like the offline render, sample for sample: a jump of
// the playhead starts the built-in instruments and effects afresh (voices, noise seeds,
// LFO phases, smoothers, delay and reverb tails), as a freshly loaded song has them,
// and it does so on the audio thread without allocating.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "instruments/builtin_processor_factory.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/numbered_note.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;
constexpr int blockFrames = 256; // the device's block, and the unit the comparison counts in

// A stock effect as the templates save it, with initial values given as PARAM elements.
PluginState stockSlot(const std::string& id, const std::string& kind, const std::string& values = {})
{
    PluginState slot;
    slot.id = id;
    slot.name = kind;
    slot.format = "Velmora";
    slot.identifier = "velmora.stock." + kind;
    slot.descriptionXml = "<VELMORA soundVersion=\"2\" effect=\"" + kind + "\">" + values + "</VELMORA>";
    return slot;
}

// A track playing a built-in instrument with one of its factory presets.
Track instrumentTrack(const std::string& id, std::int32_t channel, const std::string& kind, const std::string& preset,
                      float gain)
{
    Track track;
    track.id = id;
    track.name = id;
    track.midiChannel = channel;
    track.gain = gain;
    track.instrument = tests::instrumentSlot(id + "-synth", kind, "velmora.instrument." + kind);
    track.instrument->descriptionXml =
        "<VELMORA soundVersion=\"2\" instrument=\"" + kind + "\" preset=\"" + preset + "\"/>";
    return track;
}

Send sendTo(const std::string& id, const std::string& target, float level)
{
    Send send;
    send.id = id;
    send.targetId = target;
    send.gain = level;
    return send;
}

// Two bars at 124 BPM in the shape of the factory demos: a drum kit with noisy hats, a
// poly synth bass, FM chords, a poly synth pad through a chorus, and shared reverb and
// delay returns fed by sends.
Song replaySong()
{
    Song song = tests::oneBarSong();
    song.arrangementBars = 2;
    song.sections[0].barCount = 2;
    song.tempos[0].bpm = 124.0;

    Track drums = instrumentTrack("drums", 9, "drumsynth", "drumsynth-4", 0.6f);
    Track bass = instrumentTrack("bass", 0, "polysynth", "polysynth-6", 0.4f);
    Track chords = instrumentTrack("chords", 1, "fmkeys", "fmkeys-4", 0.3f);
    Track pad = instrumentTrack("pad", 2, "polysynth", "polysynth-8", 0.2f);
    pad.effects.push_back(stockSlot("pad-chorus", "chorus"));
    for (std::int64_t beat = 0; beat < 8; ++beat) {
        const std::int64_t at = beat * 960;
        drums.notes.push_back(tests::numberedNote(at, 240, 36, 105));
        if (beat % 2 == 1)
            drums.notes.push_back(tests::numberedNote(at, 240, 38, 96));
        drums.notes.push_back(tests::numberedNote(at, 120, 42, 79));
        drums.notes.push_back(tests::numberedNote(at + 480, 320, 46, 73));
        bass.notes.push_back(tests::numberedNote(at + 240, 400, 36 + static_cast<std::int32_t>(beat % 3) * 5, 100));
    }
    for (std::int64_t chord = 0; chord < 4; ++chord)
        for (const std::int32_t offset : {0, 4, 7}) {
            chords.notes.push_back(
                tests::numberedNote(chord * 1920, 1600, 60 + offset + static_cast<std::int32_t>(chord), 90));
            pad.notes.push_back(
                tests::numberedNote(chord * 1920, 1900, 72 + offset + static_cast<std::int32_t>(chord), 55));
        }

    RoutingNode reverb;
    reverb.id = "verb";
    reverb.name = "Shared Reverb";
    reverb.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    reverb.effects.push_back(stockSlot("verb-fx", "reverb", "<PARAM id=\"mix\" value=\"1\"/>"));
    RoutingNode delay = reverb;
    delay.id = "echo";
    delay.name = "Shared Delay";
    delay.effects = {stockSlot("echo-fx", "delay",
                               "<PARAM id=\"mix\" value=\"1\"/><PARAM id=\"sync\" value=\"1\"/>"
                               "<PARAM id=\"division\" value=\"3\"/>")};
    song.routingNodes = {reverb, delay};
    drums.sends.push_back(sendTo("drums-verb", "verb", 0.2f));
    chords.sends.push_back(sendTo("chords-echo", "echo", 0.3f));
    pad.sends.push_back(sendTo("pad-verb", "verb", 0.4f));
    song.tracks = {drums, bass, chords, pad};
    return song;
}

struct Stereo {
    std::vector<float> left, right;
};

// How much of `played` equals the offline render from its first frame: the blocks of
// 256 frames that match sample for sample, and the first frame that differs (-1: none).
struct Match {
    std::size_t blocks = 0;
    std::size_t matching = 0;
    std::int64_t firstDifference = -1;
};

Match compare(const Stereo& played, const Stereo& offline)
{
    Match match;
    const std::size_t frames = std::min(played.left.size(), offline.left.size());
    for (std::size_t start = 0; start < frames; start += blockFrames) {
        const std::size_t end = std::min(frames, start + blockFrames);
        bool same = true;
        for (std::size_t i = start; i < end; ++i)
            if (played.left[i] != offline.left[i] || played.right[i] != offline.right[i]) {
                same = false;
                if (match.firstDifference < 0)
                    match.firstDifference = static_cast<std::int64_t>(i);
                break;
            }
        ++match.blocks;
        match.matching += same ? 1 : 0;
    }
    return match;
}

class ReplayFromStart : public ::testing::Test {
protected:
    ReplayFromStart() : previous(arrangement_detail::defaultProcessorFactory())
    {
        // The offline render's private engine and the live one make the same built-ins.
        arrangement_detail::setDefaultProcessorFactory(
            tests::builtinFactory([](const PluginState& slot) { return parseBuiltinIdentity(slot); }));
    }
    ~ReplayFromStart() override { arrangement_detail::setDefaultProcessorFactory(previous); }

    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    arrangement_detail::EngineProcessorFactory previous;
};

// Plays device blocks of 256 frames into `into` (appended), through the device's own
// callback with buffers made beforehand, so that the count sees only the audio thread's work.
struct DeviceRun {
    tests::FakeDevice& device;
    std::array<float, blockFrames> left{}, right{};
    std::array<float*, 2> outputs{left.data(), right.data()};

    void play(int blocks, Stereo& into)
    {
        for (int b = 0; b < blocks; ++b) {
            device.callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, blockFrames, {});
            into.left.insert(into.left.end(), left.begin(), left.end());
            into.right.insert(into.right.end(), right.begin(), right.end());
        }
    }
    // The same without keeping the audio: nothing on this thread allocates but the engine.
    void playUncounted(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            device.callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, blockFrames, {});
    }
};

TEST_F(ReplayFromStart, ASecondPlayFromTheStartEqualsTheFirstAndTheOfflineRender)
{
    const Song song = replaySong();
    MemoryRenderSink sink;
    ArrangementEngine::renderOfflineTo(song, sink, rate, {});
    const Stereo offline{sink.left, sink.right};
    const int songBlocks = static_cast<int>(2 * 4 * 60.0 / 124.0 * rate) / blockFrames; // two bars
    ASSERT_GE(offline.left.size(), static_cast<std::size_t>(songBlocks * blockFrames));

    ArrangementEngine engine;
    auto type = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Memory"}, rate);
    const auto started = type->startedDevice;
    engine.useSyntheticDeviceType(std::move(type));
    engine.load(song, true, rate);
    ASSERT_NE(*started, nullptr);
    DeviceRun run{**started};

    // Play to the middle of the second bar, pause there, go back to the start.
    Stereo first;
    engine.play();
    run.play(songBlocks * 3 / 4, first);
    engine.pause();
    run.playUncounted(40); // half a second paused: the tails ring on inside the effects
    engine.seek(0.0);
    run.playUncounted(4);

    // The second Play: its blocks, the jump back to the start included, allocate nothing.
    Stereo second;
    second.left.reserve(static_cast<std::size_t>(songBlocks * blockFrames));
    second.right.reserve(static_cast<std::size_t>(songBlocks * blockFrames));
    engine.play();
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        run.play(songBlocks, second);
        allocations = counter.count();
    }
    EXPECT_EQ(engine.playbackError(), "");
    EXPECT_EQ(allocations, 0u);

    const Match firstMatch = compare(first, offline);
    EXPECT_EQ(firstMatch.matching, firstMatch.blocks)
        << "first Play: first difference at frame " << firstMatch.firstDifference;
    const Match secondMatch = compare(second, offline);
    EXPECT_EQ(secondMatch.matching, secondMatch.blocks)
        << "second Play: " << secondMatch.matching << " of " << secondMatch.blocks
        << " blocks match; first difference at frame " << secondMatch.firstDifference;
}

} // namespace
} // namespace velmora
