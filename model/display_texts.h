#pragma once

// Short texts that the user interface shows for parts of the model. Pure
// functions: they read the model and never change it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace juce {
class String;
}

namespace velmora {

struct PluginState;
struct Song;
struct Track;

// The text in Unicode Normalization Form C; the input unchanged when it
// cannot be normalised (for example invalid UTF-8). Never throws.
juce::String normalizeNfc(const juce::String& text);
// The same for UTF-8 text, for callers that hold plain strings.
std::string normalizeNfcUtf8(std::string_view text);

// The slot's name, with the built-in Sound Lab shown under that name when the
// slot still carries the old "Velmora AI Synth" name.
std::string instrumentDisplayName(const PluginState& slot);

// The stem of the project's file name (normalised), else the trimmed and
// normalised song title, else "Untitled project".
juce::String projectDisplayName(const Song& song,
                                const std::optional<std::filesystem::path>& projectFile = std::nullopt);

// One line that says what the track plays ("Audio clips", "MIDI clips",
// the instrument's name, "Drum rack · 16 pads", ...). A drum part of a shared
// kit is described by its kit owner.
std::string trackKindText(const Song& song, const Track& track);

} // namespace velmora
