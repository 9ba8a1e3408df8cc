/*
 * Checks how single pads of a drum kit are taken out of the kit's mix and sent elsewhere, using
 * fake kits with constant levels so that the sums can be worked out by hand. The factory hands the
 * engine an instrument, the engine processes a block and then reads the pads through
 * DrumPadOutputSource. Two kinds of failure are told apart: a single kit without its pads loads
 * and fails in the first block, while a shared kit without pads is refused by load().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/graph/plugin_slot.h"
#include "instruments/drum_pad_output_source.h"
#include "model/song.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/plugin_instance_stub.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

// An instrument that plays a constant 1.0 of which pad 36 contributes `padLevel`;
// `exposePads` false makes it forget its pad outputs (as when it leaves Drum mode).
class FakeKit final : public tests::PluginInstanceStub, public DrumPadOutputSource {
public:
    explicit FakeKit(bool exposePads)
        : tests::PluginInstanceStub("Fake kit", "Velmora", true, stereoBuses(false)), exposePads(exposePads)
    {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Kept for padOutputFrames(), so the pad data stands for the block processed last. The pad
        // buffer holds 512 frames, the largest block this fake can take.
        frames = buffer.getNumSamples();
        for (int c = 0; c < 2; ++c)
            std::fill_n(buffer.getWritePointer(c), frames, 1.0f);
        std::fill_n(pad.begin(), frames, padLevel);
    }

    int padOutputCount() const override { return exposePads ? 1 : 0; }
    // -1 here and null below mean that there is no such pad; with exposePads false that goes for
    // index 0 too.
    int padOutputNote(int index) const override { return index == 0 && exposePads ? 36 : -1; }
    // One buffer serves both sides, so the channel number is ignored. The pointer leads into this
    // object, and the next processBlock() overwrites what it shows.
    const float* padOutputChannel(int index, int) const override
    {
        return index == 0 && exposePads ? pad.data() : nullptr;
    }
    int padOutputFrames() const override { return frames; }
    void setPadOutputsConnected(bool connected) override { this->connected = connected; }

    static constexpr float padLevel = 0.25f;
    bool exposePads;
    bool connected = false;
    int frames = 0;
    std::array<float, 512> pad{};
};

Song kitSong()
{
    Song song;
    song.arrangementBars = 1;
    RoutingNode bus;
    bus.id = "pads";
    bus.name = "Pads";
    song.routingNodes.push_back(bus);
    Track kit;
    kit.id = "kit";
    kit.name = "Kit";
    kit.gain = 1.0f;
    kit.instrument = tests::instrumentSlot("kit-slot", "Kit", "velmora.instrument.fakekit");
    // Taps pad 36 and names the bus above, by its id, as the destination.
    kit.padOutputs.push_back(PadOutput{36, "pads"});
    song.tracks.push_back(kit);
    return song;
}

// Answers any request for a built-in instrument with a FakeKit. exposePads is captured by value,
// so the factory can outlive the call.
arrangement_detail::EngineProcessorFactory kitFactory(bool exposePads)
{
    return tests::builtinFactory([exposePads](const PluginState&) -> std::unique_ptr<juce::AudioPluginInstance> {
        return std::make_unique<FakeKit>(exposePads);
    });
}

TEST(DrumPadOutputs, ATappedPadLeavesTheKitMixAndPlaysThroughItsRoute)
{
    ArrangementEngine engine;
    engine.setProcessorFactory(kitFactory(true));
    engine.load(kitSong(), false, 48000.0);
    engine.play();
    std::vector<float> left(2000), right(2000);
    // Six blocks of 300 and a last one of 200; the level must hold across their edges.
    for (int i = 0; i < 2000; i += 300)
        engine.processDeterministic(left.data() + i, right.data() + i, std::min(300, 2000 - i));
    const float centre = static_cast<float>(std::cos(M_PI / 4.0));
    // The remaining 0.75 of the kit passes the track's equal-power pan, 0.75 * 0.7071 = 0.5303,
    // and the pad's 0.25 arrives through the bus at unity, 0.7803 together. A pad that stayed in
    // the mix as well would give 0.9571.
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(left[i], (1.0f - FakeKit::padLevel) * centre + FakeKit::padLevel, 1e-6f) << i;
    EXPECT_TRUE(engine.playbackError().empty());
}

TEST(DrumPadOutputs, AKitThatNoLongerExposesItsPadsStopsPlaybackNamingTheTrack)
{
    ArrangementEngine engine;
    engine.setProcessorFactory(kitFactory(false));
    // This load succeeds although the kit offers no pads; the lack is noticed while the first
    // block is processed, and that whole block comes out silent.
    engine.load(kitSong(), false, 48000.0);
    engine.play();
    std::vector<float> left(512), right(512);
    engine.processDeterministic(left.data(), right.data(), 512);
    EXPECT_EQ(engine.playbackError(),
              "Kit: The shared drum instrument no longer exposes its pad outputs. Restore "
              "Drum mode or undo the instrument change.");
    for (const float sample : left)
        ASSERT_EQ(sample, 0.0f);
}

// A shared kit ("kit", with the member "snare" on pad 36) whose owner and member carry
// a drum synth slot named after how its instrument behaves: "pads" (a kit in Drum
// mode), "nopads" (a kit that left it), "plain" (an instrument without pads), or none.
Song sharedKitSong(const std::string& ownerInstrument, const std::string& memberInstrument)
{
    const auto slot = [](const std::string& behaviour) {
        return tests::instrumentSlot(behaviour, behaviour, "velmora.instrument.drumsynth");
    };
    Song song;
    song.arrangementBars = 1;
    Track kit = tests::midiTrack("kit", false);
    kit.sharedKit = true;
    if (!ownerInstrument.empty())
        kit.instrument = slot(ownerInstrument);
    Track snare = tests::midiTrack("snare", false);
    // Owner id and pad note tie the member to the kit. It plays through the owner's instrument, so
    // a slot of its own is a reason to refuse the song.
    snare.sharedKitOwnerId = "kit";
    snare.kitPadNote = 36;
    if (!memberInstrument.empty())
        snare.instrument = slot(memberInstrument);
    song.tracks = {kit, snare};
    return song;
}

// Makes the instruments for sharedKitSong() and remembers the kits with a pad interface. The
// pointers do not own: each is good only while the engine keeps that instrument. The factory
// captures this, so a KitHost has to outlive the engine it serves.
struct KitHost {
    std::vector<tests::WithDrumPads<tests::MidiCatcher>*> kits;
    arrangement_detail::EngineProcessorFactory factory()
    {
        // Starts from a complete factory and replaces just the function that makes built-in
        // instruments.
        arrangement_detail::EngineProcessorFactory f = kitFactory(true);
        f.createBuiltin = [this](const PluginState& state) -> std::unique_ptr<juce::AudioPluginInstance> {
            if (state.name == "plain")
                return std::make_unique<tests::MidiCatcher>();
            auto kit = std::make_unique<tests::WithDrumPads<tests::MidiCatcher>>();
            // A kit that left Drum mode keeps the pad interface but reports no pads, whereas
            // "plain" above is made without the interface.
            kit->padCount = state.name == "pads" ? 16 : 0;
            kits.push_back(kit.get());
            return kit;
        };
        return f;
    }
};

// The kit's owner carries the instrument every member plays through, so the graph
// loads only while that instrument offers its pads.
TEST(DrumPadOutputs, ASharedKitLoadsOnlyWhileItsInstrumentOffersPads)
{
    const char* drumMode = "The shared kit instrument must remain in Drum mode.";
    const struct {
        const char* owner;
        const char* member;
        const char* message; // empty: loads
    } cases[] = {
        {"pads", "", ""},
        {"nopads", "", drumMode},
        {"plain", "", drumMode},
        {"", "", "A shared kit needs one supported drum instrument owner."},
        {"pads", "plain", "A shared drum part cannot own a second instrument. Load instruments on the kit owner."},
    };
    for (const auto& c : cases) {
        KitHost host;
        ArrangementEngine engine;
        engine.setProcessorFactory(host.factory());
        // The empty fallback stands for a load without refusal, so the result can be compared
        // directly with the table.
        const std::string message =
            tests::refusalOf([&] { engine.load(sharedKitSong(c.owner, c.member), false, 48000.0); }, "");
        EXPECT_EQ(message, c.message) << c.owner << "/" << c.member;
        if (message.empty()) {
            // The snare has no slot of its own, so a single instrument serves both tracks.
            ASSERT_EQ(host.kits.size(), 1u);
            EXPECT_TRUE(host.kits.front()->padsConnected); // told that tracks take its pads
            continue;
        }
        // The refusal leaves an engine that loads and plays a sound kit afterwards.
        engine.load(sharedKitSong("pads", ""), false, 48000.0);
        engine.play();
        std::vector<float> left(512), right(512);
        engine.processDeterministic(left.data(), right.data(), 512);
        EXPECT_EQ(engine.playbackError(), "") << c.owner << "/" << c.member;
    }
}

} // namespace
} // namespace velmora
