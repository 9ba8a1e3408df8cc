// Planning and reducing a bounce of a full song (64 MIDI tracks of 2,000 notes, a
// bus each for half of them), and the MIDI manifest of that song: the message-thread
// and job-thread work an export does before and around its renders.

#include "delivery_services/bounce_plan.h"
#include "delivery_services/bounce_stems.h"
#include "midi_files/midi_manifest.h"
#include "model/song.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds one synthetic song and measures three export steps on it: planning the bounce, reducing a
// stem from a finished plan, and writing the manifest. The song is built once and shared read-only
// by all three. Planning and reducing start from a request that names every track.
velmora::Song fullSong()
{
    velmora::Song song;
    song.tempos = {velmora::TempoPoint{}};
    song.arrangementBars = 200;
    for (int b = 0; b < 8; ++b) {
        velmora::RoutingNode bus;
        bus.id = "bus-" + std::to_string(b);
        bus.name = bus.id;
        song.routingNodes.push_back(bus);
    }
    for (int t = 0; t < 64; ++t) {
        velmora::Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.midiChannel = t % 16;
        // Only even tracks get here, so t % 8 is 0, 2, 4 or 6 and each of those buses receives
        // eight tracks. Odd tracks keep the default output.
        if (t % 2 == 0)
            track.outputId = "bus-" + std::to_string(t % 8);
        for (int i = 0; i < 2000; ++i) {
            velmora::Note note;
            // A 360-tick step with 300-tick notes leaves a gap of 60, so notes on a track never
            // overlap. The last one starts at 1999 * 360 = 719,640.
            note.startTick = i * 360;
            note.lengthTicks = 300;
            note.pitch = 36 + (i + t) % 48;
            track.notes.push_back(note);
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

const velmora::Song& song()
{
    // Built on the first call and kept until exit, so the returned reference stays valid across
    // benchmarks.
    static const velmora::Song value = fullSong();
    return value;
}

velmora::MidiBounceRequest everyTrack()
{
    velmora::MidiBounceRequest request;
    for (const velmora::Track& track : song().tracks)
        request.trackIds.push_back(track.id);
    return request;
}

void PlanSixtyFourStems(benchmark::State& state)
{
    const velmora::MidiBounceRequest request = everyTrack();
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::planBounce(song(), request));
}
BENCHMARK(PlanSixtyFourStems)->Unit(benchmark::kMillisecond);

void ReduceOneStem(benchmark::State& state)
{
    // The plan is made before the loop, which leaves only the stem reduction in the measured time.
    const auto plan = velmora::planBounce(song(), everyTrack());
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::buildBounceStem(*plan, 10, {}));
}
BENCHMARK(ReduceOneStem)->Unit(benchmark::kMillisecond);

void WriteManifest(benchmark::State& state)
{
    for (auto _ : state) {
        velmora::MidiExportRange range;
        benchmark::DoNotOptimize(velmora::writeMidiManifest(song(), range));
    }
}
BENCHMARK(WriteManifest)->Unit(benchmark::kMicrosecond);

} // namespace
