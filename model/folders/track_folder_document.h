#pragma once

// The stored form of a folder organisation: one strict JSON document tied to a
// version of the musical document by that document's SHA-256. The reader takes
// only a small strict dialect with fixed limits and an exact schema; the writer
// produces one fixed byte layout, so equal documents are equal bytes.

#include "model/folders/track_folder_state.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct TrackFolderDocument {
    std::string baseSha256; // 64 lowercase hexadecimal digits
    TrackFolderState state;

    bool operator==(const TrackFolderDocument&) const = default;
};

// One parsed value of the folder dialect.
struct FolderJsonValue {
    enum class Kind { null, boolean, integer, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t integer = 0; // at most 2^53 - 1
    std::string string;
    std::vector<FolderJsonValue> array;
    std::map<std::string, FolderJsonValue> object; // keys unique, byte-wise order
};

struct FolderJsonParser {
    std::string_view input;
    std::size_t position = 0;
    std::size_t values = 0;
};

inline constexpr std::size_t trackFolderDocumentByteLimit = 1'048'576;

// Parses one whole document (a value, whitespace, nothing else); TrackFolderError.
FolderJsonValue parseFolderJson(FolderJsonParser& parser);

// TrackFolderError with the first broken rule; never a partial document.
TrackFolderDocument readTrackFolderDocument(std::string_view text);
// The fixed layout followed by one line feed; TrackFolderError.
std::string writeTrackFolderDocument(const TrackFolderDocument& document);

std::vector<TrackFolderChild> readTrackFolderChildren(const FolderJsonValue& value);
std::string writeTrackFolderChildren(const std::vector<TrackFolderChild>& children);
std::string quoteFolderJson(std::string_view text);

} // namespace velmora
