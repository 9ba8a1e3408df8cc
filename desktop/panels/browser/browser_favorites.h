#pragma once

// The Browser's favourite factory sounds on disk: a JSON array of at most 512 ids
// in a UTF-8 file of at most 65,536 bytes, rewritten in full at every toggle.

#include <set>
#include <string>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

inline constexpr std::int64_t maxFavoritesFileBytes = 65536;
inline constexpr int maxFavoriteIds = 512;

// "Velmora/BrowserFavorites.json" in the user's application-data folder.
juce::File userBrowserFavoritesFile();

// The ids of the text that name catalogue entries; std::invalid_argument
// "Browser favorites file is too large.", "Browser favorites file is invalid." or
// "Browser favorite IDs must be text.".
std::set<std::string> readBrowserFavorites(const juce::String& text);

// Reads the file: an empty set when it is missing; std::runtime_error
// "Browser favorites file is too large." before reading a larger one; else as above.
std::set<std::string> loadBrowserFavorites(const juce::File& file);

// The set as a multi-line JSON array in ascending byte order, "\n" line ends.
juce::String browserFavoritesJson(const std::set<std::string>& ids);

// Writes a temporary sibling, flushes it to disk, then moves it over the target
// and syncs the folder; a failure leaves the previous file as it was. With
// `keepDamaged` an existing target is first renamed to "BrowserFavorites.json.bad",
// so that a file that could not be read is never lost. A read-only target is
// refused rather than replaced.
void writeBrowserFavorites(const juce::File& target, const std::set<std::string>& ids, bool keepDamaged = false);

} // namespace velmora::desktop
