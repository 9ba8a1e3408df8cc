// The plug-in catalogue file at its practical size: with descriptions of about
// 900 bytes, as the framework writes them, 13,000 records come close to the
// 16 MiB limit (the record limit of 50,000 is reachable only with short ones). Loading happens when the workspace
// opens; saving after every scanned module, so both matter. Files live in a private temporary folder.

#include "bench/support/bench_folder.h"
#include "plugins/catalog_file.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<velmora::PluginCatalogEntry> records(int count)
{
    std::vector<velmora::PluginCatalogEntry> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        velmora::PluginCatalogEntry entry;
        entry.name = "Plug-in " + std::to_string(i);
        entry.format = "VST3";
        entry.identifier = "/home/musician/.vst3/Plug-in " + std::to_string(i) + ".vst3";
        entry.kind = velmora::PluginCatalogKind::effect;
        entry.classIdentifier = "VST3-Plug-in " + std::to_string(i) + "-1a2b3c4d-5e6f7a8b";
        entry.descriptionXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN name=\"Plug-in\" "
                               "descriptiveName=\"Plug-in\" format=\"VST3\" category=\"Fx\" manufacturer=\"Maker\" "
                               "version=\"1.0.0\" file=\""
            + entry.identifier
            + "\" uniqueId=\"1a2b3c4d\" isInstrument=\"0\" "
              "fileTime=\"18c5b1f0a20\" infoUpdateTime=\"18c5b1f0a20\" numInputs=\"2\" "
              "numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"5e6f7a8b\"/>\r\n";
        entry.manufacturer = "Maker";
        entry.version = "1.0.0";
        entry.architecture = "x86_64";
        entry.location = entry.identifier;
        entry.fingerprint = "0123456789abcdef";
        entry.status = velmora::PluginCatalogStatus::ready;
        entry.lastUsed = 1765700000000LL + i;
        result.push_back(std::move(entry));
    }
    return result;
}

// Removed when it goes, and also when the run dies.
struct Folder {
    velmora::bench::BenchFolder scratch{"catalog"};
    const fs::path& path = scratch.path();
};

void BM_SaveCatalog(benchmark::State& state)
{
    Folder folder;
    const auto entries = records(static_cast<int>(state.range(0)));
    for (auto _ : state)
        velmora::writeCatalogFile(folder.path / "PluginCatalog.json", entries, {"/home/musician/.vst3"});
    state.SetBytesProcessed(state.iterations()
                            * static_cast<std::int64_t>(fs::file_size(folder.path / "PluginCatalog.json")));
}

void BM_LoadCatalog(benchmark::State& state)
{
    Folder folder;
    velmora::writeCatalogFile(folder.path / "PluginCatalog.json", records(static_cast<int>(state.range(0))),
                              {"/home/musician/.vst3"});
    for (auto _ : state) {
        auto loaded = velmora::loadCatalogFile(folder.path / "PluginCatalog.json");
        if (!loaded.message.empty())
            state.SkipWithError(loaded.message.c_str());
        benchmark::DoNotOptimize(loaded.entries.data());
    }
    state.SetBytesProcessed(state.iterations()
                            * static_cast<std::int64_t>(fs::file_size(folder.path / "PluginCatalog.json")));
}

BENCHMARK(BM_SaveCatalog)->Arg(1000)->Arg(13000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCatalog)->Arg(1000)->Arg(13000)->Unit(benchmark::kMillisecond);

} // namespace
