#pragma once

// The two descriptive files of a stems folder: "source-arrangement.json", the whole
// song in the MIDI manifest format, and "Bounce.txt", the range, format, processing
// choices and the tracks and buses behind every stem.

#include <filesystem>
#include <string>

namespace velmora {

struct MidiBouncePlan;

// The text of "Bounce.txt", one line-feed after every line.
std::string bounceReportText(const MidiBouncePlan& plan);

// Writes "source-arrangement.json", then "Bounce.txt", directly inside the folder.
// std::runtime_error "Could not write bounce metadata." when the report cannot be
// written; the manifest writer's refusals pass through.
void writeBounceMetadata(const MidiBouncePlan& plan, const std::filesystem::path& folder);

} // namespace velmora
