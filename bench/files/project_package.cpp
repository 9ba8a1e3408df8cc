// Saving and opening a project package of 64 audio tracks over 1 GiB of media:
// the first save into a new package (every media file hashed while it is copied),
// an unchanged re-save (only the Windows-state document is rewritten; media
// cost one status query each) and an open (the media digests are verified).

#include "bench/support/bench_folder.h"
#include "bench/support/raw_media_song.h"
#include "model/song.h"
#include "project_format/project_media.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "storage/media/audio_asset.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
using namespace velmora;
namespace fs = std::filesystem;

constexpr int trackCount = 64;
constexpr std::uint64_t bytesPerAsset = 16u << 20; // 64 x 16 MiB = 1 GiB
constexpr int channels = 2;
constexpr int sampleRate = 48000;

// The fixture lives for the whole run: raw PCM sources, the song, the folder.
struct Fixture {
    // Removed also when setting up or a run fails.
    velmora::bench::BenchFolder scratch{"package"};
    fs::path folder = scratch.path();
    Song song = velmora::bench::rawMediaSong();

    Fixture()
    {
        fs::create_directory(folder / "sources");

        std::mt19937_64 random(64);
        std::vector<std::uint64_t> block((1u << 20) / sizeof(std::uint64_t));
        const std::uint64_t frames = bytesPerAsset / (channels * 2);
        for (int index = 0; index < trackCount; ++index) {
            const std::string id = "asset-" + std::to_string(index);
            const fs::path file = folder / "sources" / (id + ".raw");
            {
                std::ofstream out(file, std::ios::binary);
                for (std::uint64_t written = 0; written < bytesPerAsset;
                     written += block.size() * sizeof(std::uint64_t)) {
                    for (auto& word : block)
                        word = random() & 0x3FFF3FFF3FFF3FFFull; // quiet, finite samples
                    out.write(reinterpret_cast<const char*>(block.data()),
                              static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
                }
            }
            velmora::bench::addRawMediaTrack(song, index, file, channels, false, frames, sampleRate);
        }
    }

    ~Fixture() { song = Song(); }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void firstSave(benchmark::State& state)
{
    Fixture& f = fixture();
    const fs::path package = f.folder / "First.vlmp";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(package);
        state.ResumeTiming();
        benchmark::DoNotOptimize(saveProjectPackage(f.song, package));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trackCount * bytesPerAsset));
}
BENCHMARK(firstSave)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void unchangedResave(benchmark::State& state)
{
    Fixture& f = fixture();
    const fs::path package = f.folder / "Resaved.vlmp";
    saveProjectPackage(f.song, package);
    for (auto _ : state)
        benchmark::DoNotOptimize(saveProjectPackage(f.song, package));
}
BENCHMARK(unchangedResave)->Unit(benchmark::kMillisecond)->UseRealTime();

fs::path openedPackage()
{
    Fixture& f = fixture();
    const fs::path package = f.folder / "Opened.vlmp";
    if (!fs::exists(package))
        saveProjectPackage(f.song, package);
    return package;
}

// One open; the song (and its disk sources) goes with the call.
void openOnce(benchmark::State& state, const fs::path& package)
{
    std::string notice;
    Song opened = openProjectPackage(package, &notice);
    benchmark::DoNotOptimize(opened);
    if (!notice.empty())
        state.SkipWithError(notice.c_str());
}

void openPackage(benchmark::State& state)
{
    const fs::path package = openedPackage();
    for (auto _ : state)
        openOnce(state, package);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trackCount * bytesPerAsset));
}
BENCHMARK(openPackage)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The yardstick for an open: one SHA-256 pass over the package's media files.
void hashMediaOnce(benchmark::State& state)
{
    const fs::path package = openedPackage();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(package / "Media"))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::uint64_t bytes = 0;
    for (auto _ : state)
        for (const auto& file : files) {
            const std::uint64_t size = fs::file_size(file);
            benchmark::DoNotOptimize(io_detail::fileDigest(file, size));
            bytes += size;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(hashMediaOnce)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Yardsticks run by the same process on the same files: `cp` plus `sync` of the
// sources (what a first save should cost) and `openssl dgst` of the media (what
// an open should cost).
void runTool(benchmark::State& state, const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

void copyAndSyncSources(benchmark::State& state)
{
    Fixture& f = fixture();
    const fs::path copy = f.folder / "copied";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(copy);
        state.ResumeTiming();
        runTool(state, "cp -r '" + (f.folder / "sources").string() + "' '" + copy.string() + "' && sync");
    }
    fs::remove_all(copy);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trackCount * bytesPerAsset));
}
BENCHMARK(copyAndSyncSources)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void opensslDigestMedia(benchmark::State& state)
{
    const fs::path package = openedPackage();
    if (std::system("command -v openssl > /dev/null") != 0) {
        state.SkipWithError("openssl is not installed");
        return;
    }
    for (auto _ : state)
        runTool(state, "openssl dgst -sha256 '" + (package / "Media").string() + "'/*.pcm > /dev/null");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trackCount * bytesPerAsset));
}
BENCHMARK(opensslDigestMedia)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The first save beside `cp -r` + `sync` of the same sources on a shared
// machine: each round runs both in turn, each after a `sync` of what others left
// dirty, so that a burst of load elsewhere falls on both; the counters are the
// medians over the rounds (seconds) and the save's median over the copy's. An
// untimed round goes first: on a virtual machine, whatever first writes a
// gigabyte into the page cache pays for the host backing memory never touched
// before (the first save measured 2.8 s where the next ones took 1.1 s).
void firstSaveBesideCopyAndSync(benchmark::State& state)
{
    Fixture& f = fixture();
    const fs::path package = f.folder / "FirstRound.vlmp";
    const fs::path copy = f.folder / "copiedRound";
    const std::string command = "cp -r '" + (f.folder / "sources").string() + "' '" + copy.string() + "' && sync";
    std::vector<double> saves;
    std::vector<double> copies;
    auto round = [&] {
        fs::remove_all(package);
        ::sync();
        saves.push_back(secondsOf([&] { benchmark::DoNotOptimize(saveProjectPackage(f.song, package)); }));
        fs::remove_all(copy);
        ::sync();
        copies.push_back(secondsOf([&] { runTool(state, command); }));
    };
    round(); // before the loop: not timed
    saves.clear();
    copies.clear();
    for (auto _ : state)
        round();
    fs::remove_all(package);
    fs::remove_all(copy);
    if (saves.empty())
        return;
    state.counters["first_save_s"] = median(saves);
    state.counters["cp_sync_s"] = median(copies);
    state.counters["save_over_cp_sync"] = median(saves) / median(copies);
}
BENCHMARK(firstSaveBesideCopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// The open beside its yardsticks on a shared machine: each round runs an open,
// one SHA-256 pass and `openssl dgst` in turn, so that a burst of load elsewhere
// falls on all three; the counters are the medians over the rounds (seconds)
// and the open's median over one hash pass's.
void openBesideOneHashPass(benchmark::State& state)
{
    const fs::path package = openedPackage();
    if (std::system("command -v openssl > /dev/null") != 0) {
        state.SkipWithError("openssl is not installed");
        return;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(package / "Media"))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    const std::string openssl = "openssl dgst -sha256 '" + (package / "Media").string() + "'/*.pcm > /dev/null";
    std::vector<double> opens;
    std::vector<double> hashes;
    std::vector<double> tools;
    for (auto _ : state) {
        opens.push_back(secondsOf([&] { openOnce(state, package); }));
        hashes.push_back(secondsOf([&] {
            for (const auto& file : files)
                benchmark::DoNotOptimize(io_detail::fileDigest(file, fs::file_size(file)));
        }));
        tools.push_back(secondsOf([&] { runTool(state, openssl); }));
    }
    if (opens.empty())
        return;
    state.counters["open_s"] = median(opens);
    state.counters["one_hash_pass_s"] = median(hashes);
    state.counters["openssl_s"] = median(tools);
    state.counters["open_over_hash"] = median(opens) / median(hashes);
    state.counters["open_over_openssl"] = median(opens) / median(tools);
}
BENCHMARK(openBesideOneHashPass)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
} // namespace
