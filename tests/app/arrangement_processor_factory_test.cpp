/*
 * Checks that the installed processor factory serves both live playback and the offline render,
 * and that it refuses an outside plug-in when it was given no catalogue. The default factory is
 * shared by the whole process, so the first test saves it, installs the application's own, runs
 * its engines and puts the saved one back. The live engine's samples then serve as the reference
 * for the render.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <juce_events/juce_events.h>

#include "desktop/workspace/arrangement_processor_factory.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"
#include "tests/support/midi_track_fixture.h"

namespace velmora {
namespace {

// One bar: a MIDI track playing C4 on the built-in poly synth through a stock EQ.
Song builtinSong()
{
    Song song;
    song.arrangementBars = 1;
    Track keys = tests::unityMidiTrack("keys", "Keys");
    PluginState synth;
    synth.id = "synth";
    synth.name = "Poly Synth";
    synth.format = "Velmora";
    synth.identifier = "velmora.instrument.polysynth";
    synth.descriptionXml = "<VELMORA soundVersion=\"2\" instrument=\"polysynth\"/>";
    synth.instrument = true;
    keys.instrument = synth;
    PluginState eq;
    eq.id = "eq";
    eq.name = "EQ";
    eq.format = "Velmora";
    eq.identifier = "velmora.stock.eq";
    eq.descriptionXml = "<VELMORA effect=\"eq\"/>";
    keys.effects.push_back(eq);
    // Pitch is left unset here, so the C4 comes from the defaults of Note.
    Note note;
    note.id = "n1";
    note.lengthTicks = 1920;
    keys.notes.push_back(note);
    song.tracks.push_back(keys);
    return song;
}

float peakOf(const std::vector<float>& samples)
{
    // Starts at zero, so an empty buffer counts as silence.
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

TEST(ArrangementProcessorFactory, BuiltInSlotsPlayAndRenderThroughTheInstalledFactory)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    // Must be read before the install below replaces it.
    const arrangement_detail::EngineProcessorFactory previous = arrangement_detail::defaultProcessorFactory();
    installArrangementProcessorFactory();
    {
        // The inner scope destroys the engine before the previous factory returns.
        ArrangementEngine engine;
        engine.load(builtinSong(), false, 48000.0);
        EXPECT_TRUE(engine.playbackWarnings().empty());
        engine.play();
        std::vector<float> left(24000), right(24000);
        // 24000 is not a multiple of 512: after 46 full blocks (23552 frames) the last call gets
        // 448, which keeps the writes inside the buffers.
        for (int i = 0; i < 24000; i += 512)
            engine.processDeterministic(left.data() + i, right.data() + i, std::min(512, 24000 - i));
        // Without this, two silent outputs would pass the comparison below.
        EXPECT_GT(peakOf(left), 0.01f);

        // The offline render's private engine takes the same factory.
        const RenderedStereoAudio rendered = renderSongRangeToMemory(builtinSong(), 48000.0, 0, 24000, 0, false);
        ASSERT_EQ(rendered.left.size(), 24000u);
        // Samples must be equal with no tolerance; the first difference ends the test.
        for (std::size_t i = 0; i < 24000; ++i)
            ASSERT_EQ(rendered.left[i], left[i]) << i;
    }
    arrangement_detail::setDefaultProcessorFactory(previous);
}

TEST(ArrangementProcessorFactory, WithoutACatalogueNoOutsideModuleMayLoad)
{
    const arrangement_detail::EngineProcessorFactory factory = makeArrangementProcessorFactory();
    PluginState outside;
    outside.name = "Echo";
    outside.format = "VST3";
    outside.identifier = "/usr/lib/vst3/Echo.vst3";
    EXPECT_EQ(factory.catalogRefusal(outside),
              "Echo was not loaded: its module /usr/lib/vst3/Echo.vst3 is not in the plug-in catalog as scanned and "
              "ready. Open Tools > Scan VST3 plug-ins, then reopen the project.");
    // An empty string means no refusal: built-in slots need no catalogue.
    EXPECT_EQ(factory.catalogRefusal(builtinSong().tracks[0].effects[0]), "");
}

} // namespace
} // namespace velmora
