#pragma once

// The project text: a Song written as versions 13 and 14, and read back from
// every version from 1 to 14. Older texts leave what they lack at the defaults
// of a new Song. Damage is refused with a "Damaged project: " sentence (or the
// record's own sentence) and no song is returned.

#include "project_format/project_media.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

namespace velmora {
struct Song;

inline constexpr int oldestProjectTextVersion = 1;
inline constexpr int compatibleProjectTextVersion = 13;
inline constexpr int newestProjectTextVersion = 14;

// Asset identity to the media file name a Windows-state document refers to.
using ProjectMediaNames = std::map<std::string, std::string>;

// Writes the song as project text of version 13 or 14 after checking the
// project limits and collecting its media.
//
// Media: named from mediaNames when given, else stored in the package's "Media"
// folder when packageFolder is not empty, else embedded as Base64.
// With an output stream the text goes there and the result is empty; that stream
// is treated as a byte counter: asset payloads are skipped over with seekp, never
// produced, and nothing is stored; it must serve forward seeks and position
// queries (see ProjectSizeBuffer). Without one the whole text is returned.
std::string writeProjectText(const Song& song, const std::filesystem::path& packageFolder, std::ostream* output,
                             int version, const ProjectMediaNames* mediaNames = nullptr);

// Reads a whole project text. packageFolder holds the project's "Media" files
// (empty for a text that stands alone); assetTable is the media of the
// compatible manifest's song, given only when a Windows-state document is read.
Song readProjectText(std::string_view text, const std::filesystem::path& packageFolder,
                     const SongAudioAssets* assetTable = nullptr);
} // namespace velmora
