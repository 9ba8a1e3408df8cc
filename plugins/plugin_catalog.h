#pragma once

// The program's list of plug-in classes and its background scanner. Loads the
// catalogue file when made, answers with sorted copies of its records, its scan
// folders and a scan status, and runs at most one scan at a time on its own
// thread. startScan runs on the message thread (it makes a temporary format
// host); every other operation may run on any thread.

#include "plugins/plugin_catalog_entry.h"
#include "plugins/plugin_catalog_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct PluginFormatHost;

enum class PluginScanMode : std::int32_t {
    changes = 0, // modules that are new, changed, not yet scanned or missing
    full = 1, // every module
    retryFailed = 2, // as changes, and modules that failed or had the wrong architecture
};

struct PluginScanStatus {
    bool scanning = false;
    bool cancelled = false;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string current;
    std::string message;
    std::uint64_t revision = 0;
    // Records in the catalogue. A record can change without changing this; a poller
    // that counts them (entries()) does so again when `revision` moves.
    std::uint64_t entryCount = 0;
    // Scans that have ended, however they ended: a poller that missed a short scan's
    // progress still learns that one ran.
    std::uint64_t scansEnded = 0;
};

class PluginCatalog {
public:
    // The host is not kept. Never throws for a damaged or missing catalogue file.
    PluginCatalog(PluginFormatHost& host, PluginCatalogOptions options);
    // Cancels a running scan and waits for its thread.
    ~PluginCatalog();
    PluginCatalog(const PluginCatalog&) = delete;
    PluginCatalog& operator=(const PluginCatalog&) = delete;

    // True when a scan thread was started. Message thread only.
    bool startScan(PluginScanMode mode);
    // Asks the running scan to stop; whether the request was already made.
    bool cancelScan();
    PluginScanStatus scanStatus() const;
    std::vector<PluginCatalogEntry> entries() const;
    std::vector<std::string> folders() const;
    // Throws std::runtime_error "Cancel the active scan before changing folders."
    // while a scan runs.
    void setFolders(const std::vector<std::string>& folders);
    // From now on the catalogue file is not written: records, folders and scan results
    // live in this session only. For a file the session may not replace.
    void keepFileUnchanged();

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
