// The automation lane and the Audio panel's waveform at their worst sizes: a lane of
// dense Smooth points over the longest song (115,200,000 ticks) drawn 1920 pixels
// wide, and a two-hour clip's waveform 1920 pixels wide. Each paint must stay inside
// one 60 Hz frame (16.7 ms); "frames_fraction" reports the share of a frame one paint
// takes.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/side_panels.h"
#include "desktop/shell/painting/automation_plot.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "storage/media/audio_asset.h"

namespace {

using namespace velmora;

constexpr int viewWidth = 1920;
constexpr double frameSeconds = 1.0 / 60.0;
constexpr std::int64_t longestSong = 115'200'000;

void frameShareOf(benchmark::State& state)
{
    state.counters["frames_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AutomationLaneDenseSmooth(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Song song = makeBlankSong("Dense automation", SongSettings{});
    song.explicitLengthTicks = longestSong;
    song.arrangementBars = static_cast<std::int32_t>(longestSong / 3840);
    AutomationLane lane;
    lane.id = "lane-dense";
    lane.targetId = song.tracks.front().id;
    lane.target = static_cast<std::int32_t>(AutomationTarget::Volume);
    // Smooth points alternating low and high, every beat (120,000) or every sixteenth (480,000).
    const std::int64_t spacing = state.range(0);
    for (std::int64_t tick = 0; tick < longestSong; tick += spacing)
        lane.points.push_back(
            {tick, (tick / spacing) % 2 == 0 ? 0.2 : 1.8, static_cast<std::int32_t>(AutomationCurve::Smooth), {}});
    const desktop::AutomationPlot plot{40.0f, 10.0f, static_cast<float>(viewWidth), 300.0f, 0, longestSong, 0.0, 2.0};
    juce::Image image(juce::Image::ARGB, viewWidth + 80, 320, true, juce::SoftwareImageType());
    for (auto _ : state) {
        juce::Graphics g(image);
        desktop::paintAutomationLane(g, song, lane, lane.points, {}, plot, false, std::nullopt);
    }
    state.counters["points"] = static_cast<double>(lane.points.size());
    frameShareOf(state);
}
BENCHMARK(BM_AutomationLaneDenseSmooth)->Arg(960)->Arg(240)->Unit(benchmark::kMillisecond);

void BM_AudioEditorTwoHourWaveform(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace(true);
    // Two hours of mono 16-bit audio at 48 kHz on disk (a sparse file of silence).
    constexpr std::uint64_t frames = 2ull * 3600 * 48000;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmora-two-hour-clip.pcm";
    {
        std::ofstream create(file, std::ios::binary);
    }
    std::filesystem::resize_file(file, frames * 2);
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "asset-long";
    asset->name = "Two hours";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->source = openDiskPcmSource(file, 1, false, frames, 48000, false);
    Song song = makeBlankSong("Long clip", SongSettings{});
    Track track;
    track.id = "track-audio";
    track.name = "Audio";
    track.kind = 1;
    AudioClip clip;
    clip.id = "clip-long";
    clip.name = "Long";
    clip.frameCount = frames;
    clip.asset = asset;
    track.audioClips.push_back(clip);
    song.tracks.push_back(track);
    song.arrangementBars = 3600; // two hours at 120 BPM
    workspace.session().open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectTrack(static_cast<int>(song.tracks.size()) - 1);
    auto& waveform = workspace.audioPanel().waveform;
    waveform.setBounds(0, 0, viewWidth, 135);
    juce::Image image(juce::Image::ARGB, viewWidth, 135, true, juce::SoftwareImageType());
    for (auto _ : state) {
        juce::Graphics g(image);
        waveform.paint(g);
    }
    frameShareOf(state);
    std::filesystem::remove(file);
}
BENCHMARK(BM_AudioEditorTwoHourWaveform)->Unit(benchmark::kMillisecond);

} // namespace
