// How long a Browser preview takes from the click to the first block that is not
// silent, on the memory-only device at 48 kHz and 256 frames: a factory sound must
// sound within its 5,000 ms deadline and "Original" of a 3-s WAV within 10,000 ms.
// The benchmark plays the device's blocks itself and ticks the Browser as its timer
// would; the median of the repetitions is the figure to read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/memory_audio_device.h"

namespace {

using namespace velmora;

struct PreviewBench {
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<velmora_test::FakeAudioDeviceState> device = std::make_shared<velmora_test::FakeAudioDeviceState>();
    desktop::Workspace workspace{true};
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);

    PreviewBench()
    {
        workspace.arrangementEngine().useSyntheticDeviceType(
            std::make_unique<velmora_test::FakeAudioDeviceType>(device));
        workspace.audioDeviceInCheck = true;
        AudioDeviceSettings settings;
        settings.outputDeviceName = velmora_test::fakeAudioDeviceName;
        settings.sampleRate = 48000.0;
        settings.bufferSize = 256;
        workspace.arrangementEngine().retainDeviceSettings(settings);
        workspace.session().open(makeBlankSong("", SongSettings{}), std::nullopt, true, nullptr, nullptr);
        workspace.refresh();
        workspace.ensureAudioEngineReady();
    }
    desktop::Browser& browser() { return workspace.browserPanel(); }

    // One device block; whether it was heard.
    bool block()
    {
        float* outputs[] = {left.data(), right.data()};
        if (device->callback == nullptr)
            return false;
        device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 256, {});
        for (float v : left)
            if (std::abs(v) > 1e-4f)
                return true;
        return false;
    }
    // Ticks and blocks until a block sounds; the seconds from the request.
    double untilHeard(const std::function<void()>& request)
    {
        const auto start = std::chrono::steady_clock::now();
        request();
        for (;;) {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            browser().previewTick();
            if (block())
                break;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void stop()
    {
        browser().stopPreview(false);
        block(); // the audio thread lets the preview go
    }
};

void BM_SoundPreviewStart(benchmark::State& state)
{
    PreviewBench bench;
    const std::string id = factoryPresetCatalog().front().identity;
    for (auto _ : state) {
        state.SetIterationTime(bench.untilHeard([&] { bench.browser().previewPreset(id, true); }));
        bench.stop();
    }
}
BENCHMARK(BM_SoundPreviewStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void BM_OriginalPreviewStartOfThreeSeconds(benchmark::State& state)
{
    PreviewBench bench;
    const auto folder = juce::File::createTempFile("velmora-preview-bench");
    folder.createDirectory();
    const auto file = folder.getChildFile("three.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> tone(2, 3 * 48000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample(c, i, 0.25f * std::sin(0.0576f * static_cast<float>(i)));
        writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
    }
    auto& browser = bench.browser();
    browser.folder = folder;
    browser.collection = desktop::Browser::files;
    browser.refreshResults();
    browser.resultsList.selectRow(0);
    for (auto _ : state) {
        state.SetIterationTime(bench.untilHeard([&] { browser.previewFile(false); }));
        bench.stop();
    }
    folder.deleteRecursively();
}
BENCHMARK(BM_OriginalPreviewStartOfThreeSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

} // namespace
