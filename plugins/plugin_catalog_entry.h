#pragma once

// One plug-in class the catalogue knows, and the same record as a candidate
// offered to the catalogue by discovery or by the built-in list. Plain values.

#include <cstdint>
#include <string>

namespace velmora {

// Codes of PluginCatalogEntry::kind, used as PluginCatalogKind::instrument.
struct PluginCatalogKind {
    enum : std::int32_t {
        unknown = 0, // module found, not yet scanned
        instrument = 1,
        effect = 2,
    };
};

// Codes of PluginCatalogEntry::status, used as PluginCatalogStatus::ready.
struct PluginCatalogStatus {
    enum : std::int32_t {
        notScanned = 0,
        ready = 1,
        scanFailed = 2,
        wrongArchitecture = 3,
        missing = 4,
    };
};

struct PluginCatalogEntry {
    std::string name; // 1 to 4,096 bytes
    std::string format; // "VST3" or "Velmora"
    std::string identifier; // 1 to 32,768 bytes: module key, collection or built-in identity
    bool bundled = false; // built-in and collection classes
    std::int32_t kind = PluginCatalogKind::unknown;
    std::string classIdentifier; // the framework's identifier string of the description
    std::string descriptionXml; // at most 1,048,576 bytes
    std::string manufacturer;
    std::string version;
    std::string architecture; // "x86_64", "arm64", "x86", "unknown", "Built-in" or empty
    std::string location;
    std::string fingerprint;
    std::string statusMessage;
    std::int32_t status = PluginCatalogStatus::notScanned;
    bool favorite = false;
    std::int64_t lastUsed = 0;

    bool operator==(const PluginCatalogEntry&) const = default;
};

// A candidate carries exactly the catalogue record's fields and enters the
// catalogue as a plain copy.
using PluginCandidate = PluginCatalogEntry;

// format, a line feed, identifier: all classes of one module share it.
std::string catalogKey(const PluginCatalogEntry& entry);

// Catalogue order: bundled records first, then by name, case-insensitively as
// the framework compares (code point by code point after upper-casing).
bool comesBeforeInCatalog(const PluginCatalogEntry& a, const PluginCatalogEntry& b);

} // namespace velmora
