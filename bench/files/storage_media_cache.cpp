// Realtime sample reads from the media cache, and streaming a 1 GiB PCM file
// through it. The file is made under TMPDIR and removed afterwards.
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/media_cache.h"
#include "storage/media/private_media_folder.h"
#include "storage/files/file_layer.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace {

using namespace velmora;

// A stereo f32le disk asset of the given frames, written through a private file.
std::shared_ptr<AudioAsset> makeDiskAsset(std::uint64_t frames, int sampleRate)
{
    std::string name = (privateMediaFolder() / "velmora-pcm-XXXXXX").string();
    const int descriptor = makeTemporaryFile(name);
    if (descriptor < 0)
        throw std::runtime_error("cannot create the benchmark media");
    PrivateTemporaryFile file(name, descriptor);
    std::vector<float> chunk(2 * 65536);
    for (std::uint64_t done = 0; done < frames; done += 65536) {
        const std::uint64_t count = std::min<std::uint64_t>(65536, frames - done);
        for (std::uint64_t i = 0; i < 2 * count; ++i)
            chunk[i] = static_cast<float>((done * 2 + i) % 1000) / 1000.0f;
        writeFully(file.descriptor, chunk.data(), count * 2 * sizeof(float));
    }
    file.close();
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = sampleRate;
    asset->source = openDiskPcmSource(file.path, 2, true, frames, sampleRate, true);
    file.path.clear();
    return asset;
}

void cachedAudioAssetSample(benchmark::State& state)
{
    auto asset = makeDiskAsset(4 * 65536, 48000);
    asset->prefetch(0, 4 * 65536);
    const std::uint64_t frames = 4 * 65536;
    std::uint64_t frame = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        // One 512-frame stereo block, as the audio thread reads it.
        for (int i = 0; i < 512; ++i) {
            sum += audioAssetSample(*asset, frame, 0) + audioAssetSample(*asset, frame, 1);
            frame = frame + 1 == frames ? 0 : frame + 1;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
    state.counters["misses"] = static_cast<double>(asset->source->impl().missCount.load());
}
BENCHMARK(cachedAudioAssetSample);

void residentAudioAssetSample(benchmark::State& state)
{
    AudioAsset asset;
    asset.pcmFloat.assign(2 * 65536, 0.25f);
    std::uint64_t frame = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i) {
            sum += audioAssetSample(asset, frame, 0) + audioAssetSample(asset, frame, 1);
            frame = (frame + 1) & 65535;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(residentAudioAssetSample);

// 1 GiB: 134,217,728 stereo float frames. Each block is filled by a blocking
// prefetch, then every sample of it is read as the audio thread would.
void streamOneGibibyteThroughTheCache(benchmark::State& state)
{
    const std::uint64_t frames = 134217728;
    auto asset = makeDiskAsset(frames, 48000);
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::uint64_t block = 0; block * 65536 < frames; ++block) {
            asset->prefetch(block * 65536, 65536);
            for (std::uint64_t f = block * 65536; f < (block + 1) * 65536; ++f)
                sum += audioAssetSample(*asset, f, 0) + audioAssetSample(*asset, f, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frames * 8));
    state.counters["misses"] = static_cast<double>(asset->source->impl().missCount.load());
}
BENCHMARK(streamOneGibibyteThroughTheCache)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
