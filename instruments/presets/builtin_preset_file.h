#pragma once

// ".vlmpreset" files of the built-in instruments and stock effects: the whole
// file is the processor's state blob (builtin_state.h). Saving never overwrites
// in place: a temporary sibling is written, flushed and moved over the target.
// Message thread (the editor's save and load actions).

#include <cstdint>
#include <filesystem>
#include <string>

namespace juce {
class AudioProcessor;
}

namespace velmora {

inline constexpr const char* builtinPresetExtension = ".vlmpreset";
inline constexpr std::uintmax_t builtinPresetFileLimit = 1048576;

// The proposed file for a kind: "<kind>.vlmpreset" in the user's documents folder.
std::filesystem::path proposedBuiltinPresetFile(const std::string& kind);

// Writes the processor's current state blob to the file, replacing it as a
// whole. Throws std::runtime_error "The file could not be written." and leaves
// any previous file untouched on failure. A new file gets the usual permissions
// (0666 less the umask): presets are the user's own files.
void saveBuiltinPresetFile(juce::AudioProcessor& processor, const std::filesystem::path& file);

// Reads a preset into the processor. A file above 1 MiB, or one that cannot be
// read whole, throws std::runtime_error "Cannot read preset."; the processor's
// refusals (std::invalid_argument) pass through. The processor keeps its values
// on any failure.
void loadBuiltinPresetFile(juce::AudioProcessor& processor, const std::filesystem::path& file);

} // namespace velmora
