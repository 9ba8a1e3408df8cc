// Songs that name outside plug-ins, played and rendered through the program's own
// processor factory against a plug-in catalogue: only a module catalogued as scanned
// and ready, unchanged since its scan, may run any code in this process.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "desktop/workspace/arrangement_processor_factory.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "plugins/module_fingerprint.h"
#include "plugins/plugin_catalog_entry.h"
#include "tests/support/midi_track_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// 24000 frames at this rate are half a second of sound.
constexpr double rate = 48000.0;
constexpr int frames = 24000;

// A module that calls exit(0) would end the test program with success halfway.
std::atomic<bool> restoringSongs{false};
// Runs as an exit handler. While the flag is set it ends the process with code 3 through _Exit,
// which runs no further handlers, so a plug-in's exit(0) cannot pass for a successful run.
void refuseEndingWhileRestoring()
{
    if (restoringSongs.load()) {
        std::fputs("The process ended while a song's plug-ins were being restored.\n", stderr);
        std::_Exit(3);
    }
}

fs::path sharedBundle(const std::string& name)
{
    return fs::path(VELMORA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

// Returns the first .so found at any depth, so a bundle is expected to hold one. A bundle without
// any throws rather than giving an empty path.
fs::path moduleBinary(const fs::path& bundle)
{
    for (const auto& entry : fs::recursive_directory_iterator(bundle))
        if (entry.path().extension() == ".so")
            return entry.path();
    throw std::runtime_error("No module binary in " + bundle.string());
}

// A copy of a test bundle under another name; its behaviour follows the new name.
fs::path copyBundle(const std::string& from, const fs::path& folder, const std::string& name)
{
    const fs::path bundle = folder / (name + ".vst3");
    // A VST3 bundle is a folder, hence the recursive copy. The binary inside is then renamed to
    // match the bundle, which also gives each copy its own marker file name.
    fs::copy(sharedBundle(from), bundle, fs::copy_options::recursive);
    const fs::path binary = moduleBinary(bundle);
    fs::rename(binary, binary.parent_path() / (name + ".so"));
    return bundle;
}

// The synth's class as a scan describes it, moved to another copy of the module.
juce::PluginDescription describedAt(const fs::path& bundle)
{
    // The shared synth is asked once and the answer kept for later calls. Bundles that exit or
    // crash are given this same class, because asking them for their own would mean loading them.
    static const juce::PluginDescription synth = [] {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        format.findAllTypesForFile(found, sharedBundle("Velmora Test Synth").string());
        if (found.size() != 1)
            throw std::runtime_error("The test synth did not describe one class.");
        return *found[0];
    }();
    // The kept description is const and shared, so the path is changed in a copy.
    juce::PluginDescription description = synth;
    description.fileOrIdentifier = bundle.string();
    return description;
}

// The record a scan of the module gives, with its fingerprint as the module is now.
PluginCatalogEntry scanned(const fs::path& bundle, std::int32_t status)
{
    const juce::PluginDescription description = describedAt(bundle);
    PluginCatalogEntry record;
    record.name = description.name.toStdString();
    record.format = "VST3";
    record.identifier = bundle.string();
    record.location = record.identifier;
    record.kind = PluginCatalogKind::instrument;
    // The identifier is made after the path was replaced. JUCE mixes a hash of the path into it,
    // so two copies of one module get different identifiers.
    record.classIdentifier = description.createIdentifierString().toStdString();
    record.descriptionXml = description.createXml()->toString().toStdString();
    record.architecture = "x86_64";
    // The fingerprint belongs to the file at this moment; a later change to the binary leaves the
    // record out of date.
    record.fingerprint = computeModuleFingerprint(bundle, nullptr);
    record.status = status;
    return record;
}

// Builds a one-bar song with a single MIDI track, whose instrument slot names the bundle and
// carries the same description as the catalogue record. The slot name is chosen by the caller, so
// a warning that quotes it can be told from one that quotes the plug-in's own name.
Song songPlaying(const fs::path& bundle, const std::string& slotName, bool bypassed = false)
{
    Song song;
    song.arrangementBars = 1;
    Track keys = tests::unityMidiTrack("keys", "Keys");
    PluginState slot;
    slot.id = "instrument";
    slot.name = slotName;
    slot.format = "VST3";
    slot.identifier = bundle.string();
    slot.descriptionXml = describedAt(bundle).createXml()->toString().toStdString();
    slot.instrument = true;
    slot.bypassed = bypassed;
    keys.instrument = slot;
    Note note;
    // MIDI note 69 is A4, 440 Hz in standard tuning, the frequency measured at the end of the
    // test.
    note.pitch = 69;
    note.lengthTicks = 1920;
    keys.notes.push_back(note);
    song.tracks.push_back(keys);
    return song;
}

std::vector<float> playedLeft(ArrangementEngine& engine)
{
    engine.play();
    std::vector<float> left(frames), right(frames);
    // 24000 is not a multiple of 512: 46 full blocks cover 23552 frames and the last asks for 448,
    // which keeps the writes inside the buffers.
    for (int i = 0; i < frames; i += 512)
        engine.processDeterministic(left.data() + i, right.data() + i, std::min(512, frames - i));
    return left;
}

// The share of the signal's power at one frequency, after the first 100 ms.
double powerShareAt(const std::vector<float>& samples, double frequency)
{
    double re = 0.0, im = 0.0, total = 0.0;
    // Skipping 4800 samples leaves the note's start out of the measurement. The 19200 that remain
    // hold exactly 176 cycles of 440 Hz.
    const std::size_t start = static_cast<std::size_t>(rate / 10);
    const std::size_t n = samples.size() - start;
    for (std::size_t i = start; i < samples.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im -= samples[i] * std::sin(phase);
        total += static_cast<double>(samples[i]) * samples[i];
    }
    // For a sine of amplitude A, re² + im² is (nA/2)² and total is nA²/2, so the quotient comes to
    // 1. Silence gives 0 instead of a division by zero.
    return total > 0.0 ? 2.0 * (re * re + im * im) / (static_cast<double>(n) * total) : 0.0;
}

// Refused modules go first and a good one last. Without that last part, a factory that turned
// every plug-in away would pass.
TEST(HostedSlotCatalogue, OnlyAModuleCataloguedReadyAndUnchangedRunsAnyCode)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    tests::ScratchFolder scratch;
    const fs::path markers = scratch / "markers";
    fs::create_directory(markers);
    ::setenv("VELMORA_TEST_PLUGIN_MARKERS", markers.c_str(), 1);
    // The static registers the handler once per process, even when the test is repeated; atexit
    // returns 0 on success.
    static const bool guardInstalled = std::atexit(refuseEndingWhileRestoring) == 0;
    ASSERT_TRUE(guardInstalled);

    const fs::path fresh = copyBundle("Velmora Test Synth", scratch.path, "Velmora Test Synth Fresh");
    const fs::path stray = copyBundle("Velmora Test Synth", scratch.path, "Velmora Test Synth Stray");
    const fs::path changed = copyBundle("Velmora Test Synth", scratch.path, "Velmora Test Synth Rebuilt");
    // The stray copy is left out on purpose. The rebuilt one is recorded as ready, so only its
    // fingerprint can give it away.
    const std::vector<PluginCatalogEntry> catalog{
        scanned(fresh, PluginCatalogStatus::ready),
        scanned(sharedBundle("Velmora Test Exit"), PluginCatalogStatus::scanFailed),
        scanned(sharedBundle("Velmora Test Crash"), PluginCatalogStatus::scanFailed),
        scanned(changed, PluginCatalogStatus::ready),
    };
    // This has to follow the building of the catalogue, or the record would already describe the
    // longer file. The temporary stream closes at the end of the statement, so the extra byte is
    // written before any engine loads the song.
    std::ofstream(moduleBinary(changed), std::ios::app) << '\0'; // rebuilt after its scan

    // The default factory is shared by the whole process, so the earlier one is kept and put back
    // at the end. The installed one reads the local catalogue by reference and must not outlive
    // it.
    const arrangement_detail::EngineProcessorFactory previous = arrangement_detail::defaultProcessorFactory();
    installArrangementProcessorFactory([&catalog] { return catalog; });
    restoringSongs = true;

    struct Case {
        std::string label;
        fs::path bundle;
    };
    const std::vector<Case> refused{
        {"an uncatalogued copy of a good plug-in", stray},
        {"a module whose scan failed and that exits when loaded", sharedBundle("Velmora Test Exit")},
        {"a module whose scan failed and that crashes when loaded", sharedBundle("Velmora Test Crash")},
        {"a catalogued module changed after its scan", changed},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        const std::string name = "Saved " + c.bundle.stem().string();
        const std::string warning = "Keys: " + name + " was not loaded: its module " + c.bundle.string()
            + " is not in the plug-in catalog as scanned and ready. Open Tools > Scan VST3 plug-ins, then reopen the "
              "project.";
        const Song song = songPlaying(c.bundle, name);

        ArrangementEngine engine;
        engine.load(song, false, rate);
        EXPECT_EQ(engine.playbackWarnings(), std::vector<std::string>{warning});
        // The slot is silent: the track sounds exactly as with the slot bypassed.
        ArrangementEngine bypassed;
        // Comparing with a bypassed slot, rather than with zeros, leaves room for whatever else
        // the track may put out.
        bypassed.load(songPlaying(c.bundle, name, true), false, rate);
        EXPECT_EQ(playedLeft(engine), playedLeft(bypassed));
        // Loading again must give the one warning once more, not a list that grows to two.
        engine.reload(song, false, rate);
        EXPECT_EQ(engine.playbackWarnings(), std::vector<std::string>{warning});

        // Live playback goes on with a warning, but an offline render of the same song is refused
        // with that sentence as its error.
        EXPECT_EQ(tests::refusalOf<std::runtime_error>(
                      [&] { renderSongRangeToMemory(song, rate, 0, frames, 0, false); }, "(rendered)"),
                  warning);
        // Checked after load, reload and render, so one look covers all three ways of reaching the
        // module.
        EXPECT_FALSE(fs::exists(markers / (c.bundle.stem().string() + ".so")));
    }

    // The catalogued, unchanged module plays its sine, live and offline.
    const Song song = songPlaying(fresh, "Fresh Synth");
    ArrangementEngine engine;
    engine.load(song, false, rate);
    EXPECT_TRUE(engine.playbackWarnings().empty());
    const std::vector<float> live = playedLeft(engine);
    const double a4 = 440.0;
    // A pure sine would score 1; the limit leaves 5 percent of the power for anything else.
    EXPECT_GT(powerShareAt(live, a4), 0.95);
    const RenderedStereoAudio rendered = renderSongRangeToMemory(song, rate, 0, frames, 0, false);
    // The match is sample for sample, so the offline render must drive the plug-in just as the
    // live engine did.
    EXPECT_EQ(rendered.left, live);
    EXPECT_TRUE(fs::exists(markers / "Velmora Test Synth Fresh.so"));

    // Cleared so that the normal end of the test program is not reported as a plug-in's doing.
    restoringSongs = false;
    arrangement_detail::setDefaultProcessorFactory(previous);
    ::unsetenv("VELMORA_TEST_PLUGIN_MARKERS");
}

} // namespace
} // namespace velmora
