/*
 * Strikes and releases single notes on an ArrangementEngine, renders blocks offline, then checks
 * the MIDI that reached the instruments or the sound that came out. RecorderHost gives the engine
 * instruments that write to one shared log, and AuditionRig joins that host to a loaded song and a
 * block runner. A strike or release takes effect when the next block is rendered, so a test runs a
 * block before it reads the log or the peak. The factory is set before load, so that the song's
 * instrument slot is filled with a recorder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/kit_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/plugin_instance_stub.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;

// A built-in instrument that writes down every MIDI message it receives as
// "on <channel> <note> <velocity>", "off <channel> <note>" or "cc <channel> <number> <value>".
class MidiRecorder : public tests::PluginInstanceStub {
public:
    MidiRecorder() : tests::PluginInstanceStub("Recorder", "Velmora", true, stereoBuses(false)) {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
    {
        if (*quiet)
            return;
        for (const auto metadata : midi) {
            const juce::MidiMessage m = metadata.getMessage();
            // JUCE counts a note-on with velocity 0 as a note-off, so such a message is logged as
            // "off".
            if (m.isNoteOn())
                log->push_back("on " + std::to_string(m.getChannel()) + " " + std::to_string(m.getNoteNumber()) + " "
                               + std::to_string(m.getVelocity()));
            else if (m.isNoteOff())
                log->push_back("off " + std::to_string(m.getChannel()) + " " + std::to_string(m.getNoteNumber()));
            else if (m.isController() && m.getChannel() == 16)
                log->push_back("cc " + std::to_string(m.getChannel()) + " " + std::to_string(m.getControllerNumber())
                               + " " + std::to_string(m.getControllerValue()));
        }
    }

    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> quiet = std::make_shared<bool>(false); // logging allocates
};

// All its recorders share one log, which therefore shows messages in the order the instruments
// processed them. The factory's lambda keeps a plain pointer to this host, so the host has to
// outlive any engine that may still build instruments.
struct RecorderHost {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> quiet = std::make_shared<bool>(false);
    arrangement_detail::EngineProcessorFactory factory()
    {
        return tests::builtinFactory([this](const PluginState&) -> std::unique_ptr<juce::AudioPluginInstance> {
            // Every slot here is a drum synth, and a shared kit's owner offers pads.
            auto recorder = std::make_unique<tests::WithDrumPads<MidiRecorder>>();
            recorder->log = log;
            recorder->quiet = quiet;
            return recorder;
        });
    }
    // The messages since the last call.
    std::vector<std::string> take() { return std::exchange(*log, {}); }
};

Track midiTrack(const std::string& id)
{
    Track track;
    track.id = id;
    track.name = id;
    track.role = 4;
    return track;
}

// "keys" (fallback voices), "audio", "kit" (a built-in instrument) and its member "snare".
Song auditionSong()
{
    Song song;
    song.arrangementBars = 2;
    song.tracks.push_back(midiTrack("keys"));
    song.tracks.push_back(tests::audioTrack("audio"));
    Track kit = midiTrack("kit");
    kit.instrument = tests::instrumentSlot("inst", "Recorder", "velmora.instrument.drumsynth");
    kit.sharedKit = true;
    song.tracks.push_back(kit);
    Track snare = midiTrack("snare");
    // Ties the track to "kit" by id. The member has no instrument slot of its own, so the owner's
    // recorder plays its notes.
    snare.sharedKitOwnerId = "kit";
    snare.kitPadNote = 38;
    song.tracks.push_back(snare);
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    return song;
}

// Renders blocks of 512 frames, about 10.7 ms at 48 kHz. After run() the buffers hold the last
// block only, while peak covers the left channel over that whole call.
struct Blocks {
    ArrangementEngine& engine;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    float peak = 0.0f;
    void run(int count)
    {
        peak = 0.0f;
        for (int b = 0; b < count; ++b) {
            engine.processDeterministic(left.data(), right.data(), 512);
            for (int i = 0; i < 512; ++i)
                peak = std::max(peak, std::abs(left[static_cast<std::size_t>(i)]));
        }
    }
};

// An engine playing auditionSong() on recorders, with its block runner.
struct AuditionRig {
    AuditionRig()
    {
        engine.setProcessorFactory(host.factory());
        engine.load(auditionSong(), false, rate);
    }
    // The member order matters: blocks binds to engine, and host is declared first so that it is
    // destroyed last, after the engine that was given its factory.
    RecorderHost host;
    ArrangementEngine engine;
    Blocks blocks{engine};
};

TEST(NoteAudition, RefusesWhatCannotSound)
{
    RecorderHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    EXPECT_EQ(tests::refusalOf([&] { engine.auditionNote("keys", 60, 100); }),
              "Load a working instrument before auditioning a note.");
    engine.load(auditionSong(), false, rate);
    struct Case {
        const char* track;
        int pitch, velocity;
        const char* message;
    };
    // Pitch may be 0 to 127 and velocity 1 to 127, so the first four rows each lie one step
    // outside. In MIDI a note-on with velocity 0 means note-off.
    const Case cases[] = {
        {"keys", 128, 100, "Audition pitch and velocity must be valid MIDI values."},
        {"keys", -1, 100, "Audition pitch and velocity must be valid MIDI values."},
        {"keys", 60, 0, "Audition pitch and velocity must be valid MIDI values."},
        {"keys", 60, 128, "Audition pitch and velocity must be valid MIDI values."},
        {"audio", 60, 100, "The audition track must be a MIDI instrument."},
        {"bus", 60, 100, "The audition track must be a MIDI instrument."},
        {"missing", 60, 100, "The audition track must be a MIDI instrument."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tests::refusalOf([&] { engine.auditionNote(c.track, c.pitch, c.velocity); }), c.message) << c.track;

    std::vector<std::uint64_t> identities;
    // No block is rendered, so the notes pile up one per slot. The refused calls used up no
    // identity: the first accepted note is number 1.
    for (int i = 0; i < 128; ++i)
        identities.push_back(engine.auditionNote("keys", i, 100));
    EXPECT_EQ(identities.front(), 1u);
    EXPECT_EQ(identities.back(), 128u);
    EXPECT_EQ(tests::refusalOf([&] { engine.auditionNote("keys", 60, 100); }),
              "Release some audition notes before playing more than 128 voices.");
    engine.releaseAuditionNote(0);
    engine.releaseAuditionNote(999); // unknown: ignored
    engine.releaseAuditionNote(identities[5]);
    // The note takes the freed slot 5 but a new identity. The packed word checked next is 129 x
    // 1,048,576 + 100 x 8,192 + 60 x 64 = 136,089,344, with the channel in the low six bits.
    EXPECT_EQ(engine.auditionNote("keys", 60, 100), 129u);
    // The slot word packs channel 0, pitch 60, velocity 100 and the identity.
    EXPECT_EQ(engine.impl().noteAudition.auditionSlots[5].load(), (129ull << 20) | (100ull << 13) | (60ull << 6));
}

TEST(NoteAudition, BuiltinInstrumentsHearAuditionNotesOnChannelSixteenAndKitMembersPlayTheirPad)
{
    AuditionRig rig;
    auto& [host, engine, blocks] = rig;
    blocks.run(1);
    host.take();

    const std::uint64_t note = engine.auditionNote("kit", 60, 99);
    const std::uint64_t pad = engine.auditionNote("snare", 70, 80); // plays the pad note 38
    // Two blocks run, yet each note-on is logged once. Pitch 38 is expected before 60 although 60
    // was struck first, so the list does not follow the order of the strikes.
    blocks.run(2);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"on 16 38 80", "on 16 60 99"}));

    // Released and struck again in the same slot before the next block: off, then on.
    engine.releaseAuditionNote(note);
    EXPECT_EQ(engine.auditionNote("kit", 60, 99), pad + 1);
    blocks.run(1);
    EXPECT_TRUE(host.take().empty()); // the pitch is held throughout: nothing to say
    engine.releaseAuditionNote(pad);
    blocks.run(1);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"off 16 38"}));

    // Stop ends every audition note in the next block: the relocation resets the
    // instrument's audition channel.
    engine.stop();
    blocks.run(1);
    const std::vector<std::string> afterStop = host.take();
    // Controller 120 is MIDI's All Sound Off. It may stand anywhere in the log, so other messages
    // around it do not matter.
    EXPECT_NE(std::find(afterStop.begin(), afterStop.end(), "cc 16 120 0"), afterStop.end());
    // The note struck again above was never released, so its slot reads 0 here because of the stop
    // alone.
    EXPECT_EQ(engine.impl().noteAudition.auditionSlotsSeen[0], 0u);
}

TEST(NoteAudition, FallbackVoicesSoundAtOnceAndTheTrackStopsTenSecondsAfterTheRelease)
{
    AuditionRig rig;
    auto& [host, engine, blocks] = rig;
    blocks.run(2);
    EXPECT_EQ(blocks.peak, 0.0f);
    const std::uint64_t identity = engine.auditionNote("keys", 69, 120);
    blocks.run(1);
    EXPECT_TRUE(blocks.left[1] != 0.0f || blocks.left[2] != 0.0f); // from the first frames of the block
    EXPECT_GT(blocks.peak, 0.01f);
    // Held longer than the ten-second tail: it keeps sounding.
    blocks.run(1100); // 11.7 s
    EXPECT_GT(blocks.peak, 0.001f);
    engine.releaseAuditionNote(identity);
    // Counted from here, 1 + 900 blocks are 461,312 frames, short of the 480,000 in ten seconds;
    // the last 100 blocks bring the total to 512,512 and cross the limit.
    blocks.run(1); // the release starts
    blocks.run(900); // 9.6 s: the tail still renders (the release has died away)
    // This bit stays set during the silent tail, so it tells a channel that still renders from one
    // that has stopped, which the peak could not.
    const auto sounding = engine.trackMixState(0).flags & 16u;
    EXPECT_EQ(sounding, 16u);
    blocks.run(100); // past ten seconds: the channel stops
    EXPECT_EQ(engine.trackMixState(0).flags & 16u, 0u);
    EXPECT_EQ(blocks.peak, 0.0f);
}

TEST(NoteAudition, CollectingAndDeliveringAuditionNotesAllocatesNothing)
{
    AuditionRig rig;
    auto& [host, engine, blocks] = rig;
    *host.quiet = true;
    blocks.run(1);
    std::vector<std::uint64_t> held;
    for (int i = 0; i < 40; ++i)
        held.push_back(engine.auditionNote(i % 2 == 0 ? "keys" : "kit", 40 + i, 90));
    {
        test::AllocationCounter counter;
        blocks.run(2);
        EXPECT_EQ(counter.count(), 0u) << "striking";
    }
    for (const std::uint64_t identity : held)
        engine.releaseAuditionNote(identity);
    // Playback starts before the releases have been rendered, so the next block has to handle both
    // together.
    engine.play();
    {
        test::AllocationCounter counter;
        blocks.run(2);
        EXPECT_EQ(counter.count(), 0u) << "releasing while playing";
    }
}

} // namespace
} // namespace velmora
