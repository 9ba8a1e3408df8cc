// A second Play from the start in one session (Play, Pause, back to the start, Play)
// sounds like the first one and like the offline render, sample for sample: a jump of
// the playhead starts the built-in instruments and effects afresh (voices, noise seeds,
// LFO phases, smoothers, delay and reverb tails), as a freshly loaded song has them,
// and it does so on the audio thread without allocating.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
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

// An engine on a synthetic device of 256-frame blocks, loaded with `song`, with a MIDI
// monitor open on `monitoredTrack` (none when empty), as the selected track has one for the
// computer keys in the program.
struct MonitoredEngine {
    ArrangementEngine engine;
    std::unique_ptr<DeviceRun> run;
    MidiMonitorHandle monitor = 0;

    MonitoredEngine(const Song& song, const std::string& monitoredTrack)
    {
        auto type = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Memory"}, rate);
        const auto started = type->startedDevice;
        engine.useSyntheticDeviceType(std::move(type));
        engine.load(song, true, rate);
        if (*started == nullptr)
            throw std::runtime_error("the synthetic device did not start");
        run.reset(new DeviceRun{**started}); // in place: its output pointers point into it
        if (!monitoredTrack.empty())
            monitor = engine.openMidiMonitor(monitoredTrack, true);
    }
};

int songBlocks()
{
    return static_cast<int>(2 * 4 * 60.0 / 124.0 * rate) / blockFrames; // two bars
}

// Play, Pause, back to the start, Play: with no track receiving live MIDI, and with the
// MIDI monitor of a track open (the selected track's instrument and effects start afresh
// too: no live note sounds).
TEST_F(ReplayFromStart, ASecondPlayFromTheStartEqualsTheFirstAndTheOfflineRender)
{
    const Song song = replaySong();
    MemoryRenderSink sink;
    ArrangementEngine::renderOfflineTo(song, sink, rate, {});
    const Stereo offline{sink.left, sink.right};
    ASSERT_GE(offline.left.size(), static_cast<std::size_t>(songBlocks() * blockFrames));

    for (const std::string monitored : {"", "pad", "drums"}) {
        SCOPED_TRACE(monitored.empty() ? std::string("no MIDI monitor") : "a MIDI monitor on " + monitored);
        MonitoredEngine played(song, monitored);
        ArrangementEngine& engine = played.engine;
        DeviceRun& run = *played.run;

        // Play to the middle of the second bar, pause there, go back to the start.
        Stereo first;
        engine.play();
        run.play(songBlocks() * 3 / 4, first);
        engine.pause();
        run.playUncounted(40); // half a second paused: the tails ring on inside the effects
        engine.seek(0.0);
        run.playUncounted(4);

        // The second Play: its blocks, the jump back to the start included, allocate nothing.
        Stereo second;
        second.left.reserve(static_cast<std::size_t>(songBlocks() * blockFrames));
        second.right.reserve(static_cast<std::size_t>(songBlocks() * blockFrames));
        engine.play();
        std::size_t allocations = 0;
        {
            test::AllocationCounter counter;
            run.play(songBlocks(), second);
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
}

// A seek while playing into held chords sounds the same whether or not the chords' track
// has a MIDI monitor open: the monitored track's instrument, started afresh, strikes the
// held notes again as every other track's does.
TEST_F(ReplayFromStart, ASeekIntoHeldNotesSoundsTheSameOnAMonitoredTrack)
{
    const Song song = replaySong();
    const double beat = 60.0 / 124.0;
    std::vector<Stereo> heard;
    for (const std::string monitored : {"", "pad"}) {
        MonitoredEngine played(song, monitored);
        Stereo out;
        played.engine.play();
        played.run->play(40, out); // inside the first chords
        played.engine.seek(1.5 * beat); // still inside them
        played.run->play(200, out);
        EXPECT_EQ(played.engine.playbackError(), "");
        heard.push_back(std::move(out));
    }
    const Match match = compare(heard[1], heard[0]);
    EXPECT_EQ(match.matching, match.blocks)
        << "with the pad monitored: " << match.matching << " of " << match.blocks
        << " blocks as without; first difference at frame " << match.firstDifference;
}

// A note a musician holds on the monitored track (a computer key through its MIDI monitor,
// or a key of the piano roll) sounds on across a jump of the stopped playhead into the
// song's chords, as if the playhead had not moved: its instrument and the reverb it feeds
// are not started afresh under it, and the chords at the new position do not sound.
TEST_F(ReplayFromStart, ANoteHeldByHandSoundsOnAcrossASeek)
{
    const Song song = replaySong();
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "a computer key" : "a key of the piano roll");
        std::vector<Stereo> heard;
        for (const bool seeking : {false, true}) {
            MonitoredEngine played(song, "pad");
            LiveMidiEvent key;
            key.type = static_cast<std::int32_t>(LiveMidiEventType::NoteOn);
            key.number = 69;
            key.value = 100;
            std::uint64_t auditioned = 0;
            if (live)
                ASSERT_TRUE(played.engine.submitMonitorEvent(played.monitor, key));
            else
                auditioned = played.engine.auditionNote("pad", key.number, key.value);
            Stereo out;
            played.run->play(20, out);
            if (seeking)
                played.engine.seek(60.0 / 124.0); // the second beat, inside the first chords
            played.run->play(60, out);
            played.engine.releaseAuditionNote(auditioned);
            EXPECT_EQ(played.engine.playbackError(), "");
            heard.push_back(std::move(out));
        }
        EXPECT_TRUE(std::any_of(heard[0].left.begin() + 20 * blockFrames, heard[0].left.end(), [](float s) {
            return std::abs(s) > 0.01f;
        })) << "the held note should sound";
        const Match match = compare(heard[1], heard[0]);
        EXPECT_EQ(match.matching, match.blocks) << "the held note changed at frame " << match.firstDifference;
    }
}

} // namespace
} // namespace velmora
