#pragma once

// The plug-in catalogue file ("Velmora/PluginCatalog.json") and the scanner's
// result file, which share one JSON form: {"schema": 1, "plugins": [...],
// "folders": [...]} ("folders" only in the catalogue). The reader is strict
// about size, text, nesting, value count and every record; the writer refuses
// what the reader would refuse, so a saved catalogue always loads again (the
// scanner's result is written as found; its reader checks it).
//
// Every failure is a std::runtime_error whose message is the user's sentence.

#include "plugins/plugin_catalog_entry.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace juce {
class var;
}

namespace velmora {

inline constexpr std::int64_t catalogFileByteLimit = 16777216;
inline constexpr int catalogNestingLimit = 32;
inline constexpr std::int64_t catalogValueLimit = 2000000;
inline constexpr std::size_t catalogRecordLimit = 50000;
inline constexpr std::size_t pluginDescriptionByteLimit = 1048576;
inline constexpr int pluginDescriptionTagLimit = 8;

// Reads and parses a catalogue or result file (never through a symbolic link,
// never blocking on a pipe). Returns the JSON root object.
juce::var readCatalogFile(const std::filesystem::path& path);

// The checks readCatalogFile makes on the bytes before parsing: well-formed
// UTF-8 without NUL, then the structure pre-scan (nesting, value count, open
// strings and brackets) and, since the framework's parser would overflow on
// them, "Invalid plug-in catalog JSON." for a number whose integer part lies
// beyond the signed 64-bit range (its magnitude above 9223372036854775807,
// whatever its sign) or whose exponent has ten or more significant digits, and
// for a minus sign that no digit follows (white space between them aside).
void checkCatalogText(std::string_view text);

// What readCatalogFile does with the bytes it read: checkCatalogText, then the
// framework's parser. Returns the JSON root object.
juce::var parseCatalogText(std::string_view text);

// The records of a parsed document; the first failing record ends the read.
std::vector<PluginCatalogEntry> readCatalogRoot(const juce::var& root);

// One record of a parsed document. A number with a fraction converts only
// within the signed 64-bit range; beyond it the record's fields are refused.
PluginCatalogEntry readCatalogEntry(const juce::var& value);

// The non-empty string elements of the document's "folders", in order.
std::vector<std::string> readCatalogFolders(const juce::var& root);

// Refuses a description text that is unsafe to hand to the XML parser: more
// than 1 MiB, a NUL byte, more than eight tags, or a "<!" (comments, CDATA,
// document types). An empty text passes.
void checkPluginDescriptionText(std::string_view text);

// The JSON object of one record, its sixteen keys in field order.
juce::var writeCatalogEntryJson(const PluginCatalogEntry& entry);

// {"schema": 1, "plugins": [...]} of the records in list order.
juce::var writeCatalogJson(const std::vector<PluginCatalogEntry>& entries);

// The catalogue file's text: writeCatalogJson plus "folders", in the framework's
// multi-line JSON form with "\r\n" line ends, UTF-8 without byte-order mark.
// Refuses (with the reader's sentence) more than 50,000 records, a record the
// reader would refuse, text that is not well-formed UTF-8, and a text the
// reader would refuse for its size or value count.
std::string catalogFileText(const std::vector<PluginCatalogEntry>& entries, const std::vector<std::string>& folders);

// The scanner's result file text: the same document without "folders", as the
// module reported its classes. It refuses nothing: the runner that reads it back
// is the one that checks it, so a class the reader refuses fails its record with
// the reader's sentence.
std::string scanResultText(const std::vector<PluginCatalogEntry>& entries);

// Writes catalogFileText durably: the parent folders are created, the text goes
// into a private sibling that is flushed and renamed over the file, and the
// folder is flushed. Refusals of catalogFileText propagate; "Cannot create the
// plug-in catalog folder." and "Cannot save the plug-in catalog. Completed
// results remain available in this session." report file failures. The old file
// stays whole on every failure.
void writeCatalogFile(const std::filesystem::path& path, const std::vector<PluginCatalogEntry>& entries,
                      const std::vector<std::string>& folders);

// What a catalogue file held when it was loaded.
struct LoadedCatalog {
    std::vector<PluginCatalogEntry> entries;
    std::vector<std::string> folders;
    std::string message; // the load failure's sentence; empty when it loaded
    std::filesystem::path keptDamagedAs; // where a damaged file was moved; empty when none
    // True when what stands at the path could not be read as a file of its own (a link,
    // a folder, a pipe, a file this user may not read): it was left where it is.
    bool keptUnread = false;
    // False when a damaged file could not be moved away, or one was kept unread:
    // saving would then overwrite the only copy of the user's folders and favourites.
    bool mayOverwrite = true;
};

// Loads the catalogue file. A missing file gives an empty catalogue. A file whose
// contents fail to load is never overwritten: it is renamed to
// "<file name>.damaged-<UTC time>" beside itself (with a "-2", "-3", ... suffix
// when that name is taken) before the caller can save a new catalogue, and the
// failure's sentence is returned in `message`. What cannot be read at all (not a
// regular file, never followed through a link, or not readable by this user) says
// nothing about its contents: it stays in place, unread and not to be written over,
// with the reader's sentence in `message`. Never throws for a damaged file.
LoadedCatalog loadCatalogFile(const std::filesystem::path& path);

// "Velmora/PluginCatalog.json" under the user's application-data folder.
std::filesystem::path defaultCatalogPath();

} // namespace velmora
