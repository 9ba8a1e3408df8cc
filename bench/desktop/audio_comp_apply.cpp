// Making the proposed comp of a 10-minute stereo 48 kHz take audible: one render of
// the whole group range into new media and the clip that plays it. Reports the rate
// of the rendered audio in MB/s (compare it with the disk's sequential write speed).
// VELMORA_BENCH_COMP_MINUTES changes the length.

#include "bench/support/bench_folder.h"
#include "desktop/takes/comps/audio_comp_edit.h"
#include "desktop/takes/comps/comp_proposals.h"
#include "desktop/takes/take_grouping.h"
#include "storage/media/audio_asset.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace velmora {
namespace {

// Builds a synthetic take, passes it through the take grouping to obtain a proposed comp, and
// times only the step that applies that comp. The length set here scales the samples, the
// arrangement and the recorded pass together, so they stay consistent.
std::int64_t minutes()
{
    const char* text = std::getenv("VELMORA_BENCH_COMP_MINUTES");
    // atoi gives 0 for text that is no number, so such text, zero and negative values all fall
    // back to 10.
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 10;
}

// Everything before the loop is untimed setup. Each iteration passes in the same song, session and
// draft, and the result is read from its own song.
void applyTenMinuteComp(benchmark::State& bench)
{
    bench::BenchFolder folder("audio-comp");
    constexpr int rate = 48'000;
    const std::int64_t frames = minutes() * 60 * rate;
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "capture-asset-1";
    asset->name = "Long take";
    asset->sampleRate = rate;
    asset->channels = 2;
    // Two interleaved samples a frame: ten minutes are 57,600,000 samples, or 115.2 MB.
    asset->pcm16.resize(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < asset->pcm16.size(); ++i)
        asset->pcm16[i] = static_cast<std::int16_t>((i * 7) % 20'000);
    asset->sha256 = std::string(64, 'b');

    Song song;
    song.tempos = {TempoPoint{}};
    // Thirty 2-second bars a minute plus 8 spare: ten minutes give 308 bars.
    song.arrangementBars = static_cast<std::int32_t>(minutes() * 30 + 8); // 2 s a bar
    Track voice;
    voice.id = "voice";
    voice.name = "Voice";
    voice.kind = 1;
    song.tracks = {voice};

    TakePublicationRequest request;
    // The request holds a copy of the song, so the tempos and the track must be set before this
    // line.
    request.startSong = request.targetSong = std::make_shared<const Song>(song);
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"voice"};
    request.captureComplete = true;
    RecordedAudioPass pass;
    pass.trackId = "voice";
    pass.media = asset;
    pass.length = frames;
    pass.startClock = 1'000;
    // The clock span must equal the frame count: 28,800,000 frames end at 28,801,000.
    pass.endClock = pass.startClock + static_cast<std::uint64_t>(frames);
    pass.endTick = song.tickAtSeconds(static_cast<double>(frames) / rate);
    pass.complete = true;
    request.audioPasses = {pass};
    TakeGroupingJoins joins;
    joins.recoveryFolder = folder.path();
    CapturedTakeGroups groups = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
    // Planning works on the groups made above and must succeed, since the draft is taken from the
    // comps in their session.
    if (!planTakeGroups(groups, request))
        throw std::runtime_error("No comp was proposed.");
    // A reference into groups, which must therefore outlive the loop; the draft below is a copy.
    const RecordingSessionState& session = *groups.session;
    const RecordingComp draft = session.state->comps.at(0);

    std::uint64_t bytes = 0;
    for (auto _ : bench) {
        const CompEditResult result =
            applyAudioCompEdit(song, session, draft, *session.resources, {}, AudioCompOverlapPolicy::ReplaceRange, {});
        bytes += audioAssetByteCount(*result.song.tracks[0].audioClips.at(0).asset);
        benchmark::DoNotOptimize(result.changed);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Decimal megabytes over all iterations: 300,000,000 bytes in 2 s read as 150.
    bench.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Wall time makes the rates include waiting on the disk, which CPU time would leave out.
BENCHMARK(applyTenMinuteComp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace velmora
