// The Browser's file preview worker and the songs previews play: the size limits
// before and after decoding, the timing text, a file changed while it decodes, the
// original-speed song, and the factory sound phrase in the song's key.

#include <atomic>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "desktop/panels/browser/factory_sound_preview_song.h"
#include "desktop/panels/browser/preview_work.h"
#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "engine/arrangement/arrangement_engine.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "plugins/factory_sound_states.h"
#include "tests/desktop/preview_audio_files.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

using desktop::PreviewWork;

std::shared_ptr<PreviewWork> runWork(const juce::File& file, int unit = desktop::originalSpeed,
                                     std::function<void(PreviewWork&)> prepare = {})
{
    auto work = std::make_shared<PreviewWork>();
    work->request.key = "file:" + file.getFullPathName().toStdString();
    work->request.file = file;
    work->request.timingUnit = unit;
    if (prepare)
        prepare(*work);
    desktop::runPreviewWork(work);
    EXPECT_TRUE(work->done.load());
    return work;
}

juce::File fileIn(const ScratchFolder& folder, const char* name)
{
    return juce::File(juce::String((folder.path / name).string()));
}

TEST(PreviewWork, SizeLimitsHoldBeforeAndAfterDecoding)
{
    struct Case {
        int channels;
        std::int64_t frames;
        bool fits;
    };
    const Case cases[] = {
        {1, 16'777'216, true}, {1, 16'777'217, false}, {2, 8'388'608, true}, {2, 8'388'609, false},
        {1, 64, true},         {1, 63, false},         {3, 1000, false},     {0, 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktop::fitsPreviewLimits(c.channels, c.frames), c.fits) << c.channels << " × " << c.frames;

    // Through the worker: the exact limit decodes; one frame more and 63 frames are
    // refused from the header, before a single decode step.
    ScratchFolder folder;
    const char* const refusal =
        "Loop audition requires mono or stereo audio up to 64 MiB decoded. Trim a longer recording first.";
    struct FileCase {
        const char* name;
        std::int64_t frames;
        const char* error;
    };
    const FileCase files[] = {
        {"limit.wav", 16'777'216, ""}, {"over.wav", 16'777'217, refusal}, {"short.wav", 63, refusal}};
    for (const FileCase& c : files) {
        const auto file = fileIn(folder, c.name);
        ASSERT_TRUE(writePreviewWav(file, c.frames, 1, 48000.0, 8));
        int decodeSteps = 0;
        const auto work = runWork(file, desktop::originalSpeed,
                                  [&](PreviewWork& w) { w.onDecodeStep = [&decodeSteps] { ++decodeSteps; }; });
        EXPECT_EQ(work->error, c.error) << c.name;
        EXPECT_EQ(work->originalSong.has_value(), *c.error == '\0') << c.name;
        if (*c.error != '\0')
            EXPECT_EQ(decodeSteps, 0) << c.name;
        file.deleteFile();
    }
}

TEST(PreviewWork, ReadsTimingTextsAndTheirBeats)
{
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{" 120 ", 120.0}, {"120 bpm", 0.0}, {"120,5", 0.0}, {"0", 0.0},     {"-4", 0.0},
                          {"inf", 0.0},     {"nan", 0.0},     {"", 0.0},      {"1e2", 100.0}, {"\t96.5\n", 96.5},
                          {"+120", 120.0},  {"+-4", 0.0},     {"+", 0.0},     {"++1", 0.0},   {"+ 120", 0.0}};
    for (const Case& c : cases)
        EXPECT_EQ(desktop::readTimingValue(juce::String(c.text)), c.value) << '"' << c.text << '"';

    EXPECT_DOUBLE_EQ(desktop::timingBeats(desktop::sourceBpm, 120.0, 1.0), 2.0);
    EXPECT_DOUBLE_EQ(desktop::timingBeats(desktop::fourFourBars, 1.0, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(desktop::timingBeats(desktop::quarterBeats, 7.0, 1.0), 7.0);
}

TEST(PreviewWork, OriginalOfThreeSecondsIsTwoBarsOfItsOwnLength)
{
    ScratchFolder folder;
    const auto file = fileIn(folder, "three.wav");
    ASSERT_TRUE(writePreviewWav(file, 3 * 48000, 2));
    const auto work = runWork(file);
    ASSERT_EQ(work->error, "");
    ASSERT_TRUE(work->originalSong.has_value());
    const Song& song = *work->originalSong;
    EXPECT_EQ(song.title, "Original audio audition");
    EXPECT_EQ(song.barCount(), 2);
    EXPECT_EQ(song.lengthTicks(), 5760);
    EXPECT_EQ(song.explicitLengthTicks, 5760);
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_EQ(song.tracks[0].id, "browser-audio-preview");
    EXPECT_EQ(song.tracks[0].name, "Original audio");
    EXPECT_EQ(song.tracks[0].gain, 1.0f);
    ASSERT_EQ(song.tracks[0].audioClips.size(), 1u);
    EXPECT_EQ(song.tracks[0].audioClips[0].startTick, 0);
}

TEST(PreviewWork, AFileChangedOrCancelledDuringDecodingIsNotUsed)
{
    ScratchFolder folder;
    const auto file = fileIn(folder, "loop.wav");
    ASSERT_TRUE(writePreviewWav(file, 200'000, 1));

    const auto changed = runWork(file, desktop::originalSpeed, [&](PreviewWork& w) {
        w.onDecodeStep = [&file, once = std::make_shared<bool>(false)] {
            if (!std::exchange(*once, true))
                file.appendText("more");
        };
    });
    EXPECT_EQ(changed->error, "The audio file changed during preview preparation. Select it again.");
    EXPECT_FALSE(changed->originalSong.has_value());

    ASSERT_TRUE(writePreviewWav(file, 200'000, 1));
    const auto cancelled =
        runWork(file, desktop::sourceBpm, [](PreviewWork& w) { w.onDecodeStep = [&w] { w.cancelled.store(true); }; });
    EXPECT_FALSE(cancelled->error.empty());
    EXPECT_EQ(cancelled->asset, nullptr);
}

TEST(PreviewWork, AReviewedPassBuildsTheLoopFromTheFirstPassAsset)
{
    ScratchFolder folder;
    const auto file = fileIn(folder, "one-second.wav");
    ASSERT_TRUE(writePreviewWav(file, 48000, 1, 48000.0, 16, 120.0));
    const auto first = runWork(file, desktop::sourceBpm);
    ASSERT_EQ(first->error, "");
    ASSERT_NE(first->asset, nullptr);
    EXPECT_FALSE(first->loopPreview);

    file.deleteFile(); // the second pass never reads the file again
    const auto second = runWork(file, desktop::sourceBpm, [&](PreviewWork& w) {
        w.asset = first->asset;
        w.request.reviewed = true;
        w.request.timingValue = 120.0;
        w.outputSampleRate = 48000.0;
    });
    ASSERT_EQ(second->error, "");
    ASSERT_NE(second->loopPreview, nullptr);
}

// ---- The factory sound phrase ----

std::set<int> pitchesOf(const Song& song)
{
    std::set<int> pitches;
    for (const Note& note : song.tracks.at(0).notes)
        pitches.insert(note.pitch);
    return pitches;
}

const FactoryPreset& firstWhere(const std::function<bool(const FactoryPreset&)>& wanted)
{
    for (const FactoryPreset& preset : factoryPresetCatalog())
        if (wanted(preset))
            return preset;
    throw std::logic_error("no such preset");
}

TEST(FactorySoundPreviewSong, PlaysThePhraseOfTheSoundInTheSongsKey)
{
    Song current;
    current.settings.keyPitchClass = 9;
    current.settings.baseTempo = 97.0;
    const auto& bass = firstWhere([](const FactoryPreset& p) { return p.kind == "808"; });
    const auto& keys = firstWhere([](const FactoryPreset& p) { return p.kind == "fmkeys"; });
    const auto& drums = firstWhere([](const FactoryPreset& p) { return p.instrument && isDrumPreset(p); });
    const auto& effect = firstWhere([](const FactoryPreset& p) { return !p.instrument; });
    struct Case {
        const FactoryPreset* preset;
        std::set<int> pitches;
        int role;
        int channel;
    };
    const Case cases[] = {{&bass, {33, 40}, 3, 0},
                          {&keys, {57, 64, 69}, 4, 0},
                          {&drums, {36, 38, 42, 46}, 0, 9},
                          {&effect, {57, 64, 69}, 5, 0}};
    for (const Case& c : cases) {
        const Song song = desktop::makeFactorySoundPreviewSong(current, c.preset->identity);
        SCOPED_TRACE(c.preset->identity);
        EXPECT_EQ(song.title, "Factory sound preview");
        EXPECT_EQ(song.settings, current.settings);
        EXPECT_EQ(song.barCount(), 2);
        ASSERT_EQ(song.tempos.size(), 1u);
        EXPECT_EQ(song.tempos[0].bpm, 97.0);
        ASSERT_EQ(song.tracks.size(), 1u);
        EXPECT_EQ(song.tracks[0].id, "beat-factory-preview");
        EXPECT_EQ(song.tracks[0].name, c.preset->name);
        EXPECT_EQ(song.tracks[0].gain, 0.55f);
        EXPECT_EQ(pitchesOf(song), c.pitches);
        EXPECT_EQ(song.tracks[0].role, c.role);
        EXPECT_EQ(song.tracks[0].midiChannel, c.channel);
    }
    const Song bassSong = desktop::makeFactorySoundPreviewSong(current, bass.identity);
    EXPECT_TRUE(bassSong.tracks[0].sampler.has_value());
    EXPECT_FALSE(bassSong.tracks[0].instrument.has_value());
    EXPECT_THROW(desktop::makeFactorySoundPreviewSong(current, "nope-1"), std::invalid_argument);
}

// Renders the song's two bars at 48 kHz and returns the RMS of the left channel.
double renderedRms(const Song& song)
{
    ArrangementEngine engine;
    engine.setProcessorFactory(makeArrangementProcessorFactory());
    engine.load(song, false, 48000.0);
    engine.play();
    std::vector<float> left(256), right(256);
    double sum = 0.0;
    std::int64_t count = 0;
    const auto frames = static_cast<std::int64_t>(song.secondsAtTick(song.lengthTicks()) * 48000.0);
    for (std::int64_t done = 0; done < frames; done += 256) {
        engine.processDeterministic(left.data(), right.data(), 256);
        for (float v : left)
            sum += static_cast<double>(v) * v;
        count += 256;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

TEST(FactorySoundPreviewSong, AnEffectIsHeardThroughThePolySynthPad)
{
    const auto& effect = firstWhere([](const FactoryPreset& p) { return !p.instrument && p.kind != "eq"; });
    const Song song = desktop::makeFactorySoundPreviewSong(Song{}, effect.identity);
    ASSERT_TRUE(song.tracks[0].instrument.has_value());
    PluginState pad = factoryPresetState("polysynth", "polysynth-4");
    pad.id = song.tracks[0].instrument->id; // each slot gets a fresh identity
    EXPECT_EQ(*song.tracks[0].instrument, pad);
    ASSERT_EQ(song.tracks[0].effects.size(), 1u);
    EXPECT_EQ(song.tracks[0].effects[0].name, factoryPresetPluginState(effect.identity).name);

    Song dry = song;
    dry.tracks[0].effects.clear();
    const double wet = renderedRms(song);
    const double plain = renderedRms(dry);
    EXPECT_GT(plain, 1e-3); // the pad sounds
    EXPECT_GT(wet, 1e-4); // and is heard through the effect
    EXPECT_GT(std::abs(wet - plain), 1e-4 * plain) << effect.identity; // which changes it
}

} // namespace
} // namespace velmora::tests
