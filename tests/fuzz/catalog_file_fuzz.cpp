// libFuzzer target for the plug-in catalogue reader, which also reads the
// scanner's result files: any input must end in records or a refusal; records
// that save must read back equal from the saved text.

#include "plugins/catalog_file.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "Round trip broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<PluginCatalogEntry> entries;
    std::vector<std::string> folders;
    try {
        const auto root = parseCatalogText(text);
        entries = readCatalogRoot(root);
        folders = readCatalogFolders(root);
    } catch (const std::runtime_error&) {
        return 0;
    }

    std::string saved;
    try {
        saved = catalogFileText(entries, folders);
    } catch (const std::runtime_error&) {
        return 0; // the writer may refuse a record the loose reader took; it never writes it
    }
    try {
        const auto root = parseCatalogText(saved);
        if (readCatalogRoot(root) != entries)
            broken("the saved records read back differently");
        if (readCatalogFolders(root) != folders)
            broken("the saved folders read back differently");
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        broken("a saved catalogue does not read again");
    }
    return 0;
}
