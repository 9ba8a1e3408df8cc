// Saving a project with 2 GiB of retained takes (32 sources of 64 MiB, read
// from disk-backed originals) after a one-note edit of the song. Reports time,
// the bytes read and written by the process (/proc/self/io, page cache
// included) and how many times the retained audio was read in all (bytes read
// / retained bytes). VELMORA_BENCH_RETAINED_MIB changes the total size.

#include "bench/support/process_io.h"
#include "bench/support/size_setting.h"
#include "recording_project/recording_midi_capsule_storage.h"
#include "recording_project/recording_project_load.h"
#include "recording_project/recording_project_save.h"
#include "tests/recording_project/recording_project_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora {
namespace {
using bench::ProcessIo;
using bench::processIo;

// The setup writes the takes to a temporary root, wraps them and a MIDI capsule in a session, and
// saves the project once. Each round then loads that project, adds a note to a copy of its song
// and saves again. Only this second save is timed, and the process's I/O counters are read just
// before and after it.
std::uint64_t retainedBytes()
{
    return bench::mebibytesSetting("VELMORA_BENCH_RETAINED_MIB", 2048);
}

constexpr std::uint64_t sourceBytes = 64 * 1'048'576;

std::filesystem::path makeRoot()
{
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return std::filesystem::canonical(pattern);
}

void saveAfterOneNoteEdit(benchmark::State& bench)
{
    const auto root = makeRoot();
    const auto storage = root / "storage";
    std::filesystem::create_directories(storage);
    // The total is rounded down to whole sources: 2048 MiB gives 32, 100 MiB gives 1, and anything
    // under 64 MiB is raised to 1. The read ratio below therefore uses count * sourceBytes, not
    // the requested size.
    const auto count = std::max<std::uint64_t>(1, retainedBytes() / sourceBytes);

    // Disk-backed originals, as a recording leaves them.
    std::vector<std::string> digests;
    auto resources = std::make_shared<RecordingSessionResources>();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Half as many samples as bytes, since a sample is 16 bits. The buffer goes out of scope
        // each round, so the setup holds one take in memory at a time.
        const auto pcm = fixtures::pcm16Bytes(sourceBytes / 2, static_cast<std::uint32_t>(200 + i));
        const auto file = root / ("take-" + std::to_string(i) + ".pcm");
        fixtures::writeBytes(file, pcm);
        digests.push_back(sha256Hex(pcm));
    }
    const auto capsule = createRecordingMidiCapsule(fixtures::capsuleSong(), storage, {});
    auto state = fixtures::storageStateWithSources(fixtures::recordingDigest(1), digests, sourceBytes,
                                                   capsule->projectSha256(), 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Sources are matched to files by index, so the state must list them in the order in which
        // the digests were collected.
        const auto& source = state.audioSources[i];
        auto asset = std::make_shared<AudioAsset>();
        asset->id = source.assetId;
        asset->name = source.name;
        asset->sampleRate = 48'000;
        asset->channels = 1;
        asset->sha256 = source.sha256;
        asset->source =
            openDiskPcmSource(root / ("take-" + std::to_string(i) + ".pcm"), 1, false, sourceBytes / 2, 48'000, false);
        resources->audioOriginals.emplace(source.id, asset);
    }
    resources->midiOriginals.emplace(fixtures::ids::midiSource, capsule->song());
    resources->midiPackages.emplace(fixtures::ids::midiSource, capsule);
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    session->resources = resources;

    auto song = std::make_shared<Song>(fixtures::storageSong("Bench"));
    const auto project = root / "Song.vlmp";
    RecordingProjectSaveRequest first{song, session, fixtures::newTarget(project), {}, nullptr};
    // The loop loads from this project, so it has to exist before the first round.
    if (saveRecordingProject(first, {}).status != RecordingSaveStatus::saved)
        throw std::runtime_error("first save failed");

    std::uint64_t number = 0;
    ProcessIo total;
    for (auto _ : bench) {
        bench.PauseTiming();
        const auto loaded = loadRecordingProject(project, storage);
        auto edited = std::make_shared<Song>(*loaded.song);
        Note note;
        // The counter rises only when the request is built, so the first round puts the note at
        // tick 0, the second at 480, and the ninth would be back at 0.
        note.startTick = 480 * static_cast<std::int64_t>(number % 8);
        note.lengthTicks = 480;
        note.pitch = 60;
        note.velocity = 100;
        edited->tracks[1].notes.push_back(note);
        RecordingProjectSaveRequest request{
            edited, loaded.session, fixtures::targetAfterLoad(project, loaded, ++number), {}, nullptr};
        // Taken after the load, so that the bytes read while opening the project are not charged
        // to the save.
        const auto before = processIo();
        bench.ResumeTiming();
        const auto result = saveRecordingProject(request, {});
        bench.PauseTiming();
        if (result.status != RecordingSaveStatus::saved || !result.publication.confirmed)
            bench.SkipWithError(result.message.c_str());
        const auto after = processIo();
        total.read += after.read - before.read;
        total.written += after.written - before.written;
        // The next round begins by pausing the timer, so it must be running again here.
        bench.ResumeTiming();
    }
    const double rounds = static_cast<double>(bench.iterations());
    bench.counters["MiB_read"] = static_cast<double>(total.read) / rounds / 1'048'576.0;
    bench.counters["MiB_written"] = static_cast<double>(total.written) / rounds / 1'048'576.0;
    // A value of 1 means a save read as many bytes as the retained audio holds; 4096 MiB read for
    // 2048 MiB retained gives 2.
    bench.counters["retained_reads"] =
        static_cast<double>(total.read) / rounds / static_cast<double>(count * sourceBytes);
    std::error_code ignored;
    // The error-code overload keeps a failed clean-up from throwing after the results are in.
    std::filesystem::remove_all(root, ignored);
}

BENCHMARK(saveAfterOneNoteEdit)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace velmora
