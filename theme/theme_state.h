#pragma once

// The process-wide theme state and its palette of 26 colours, as the desktop
// and every editor read it: the mode chosen (dark, light, system), whether the
// system prefers dark, whether contrast is increased, and a revision that moves
// on every change so views know when to recolour. One atomic word; setters use
// compare-and-swap, so readers always see values that belong together.
//
// A library of its own low in the layers, because the built-in instruments'
// editors and the hosted plug-in editors follow the theme by themselves when no
// workspace drives it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace juce {
class Component;
class LookAndFeel;
} // namespace juce

namespace velmora {

enum class ThemeMode : std::int32_t { dark = 0, light = 1, system = 2 };

inline constexpr std::size_t themePaletteSize = 26;

ThemeMode themeMode() noexcept;
bool isHighContrastTheme() noexcept;
std::int64_t themeRevision() noexcept;

// Sets the state only when no setter ran before; whether it did.
bool initialiseThemeState(ThemeMode mode, bool systemPrefersDark, bool highContrast) noexcept;
bool setThemeMode(ThemeMode mode) noexcept;
bool setSystemAppearance(bool systemPrefersDark, bool highContrast) noexcept;

void setThemeOwnedByWorkspace() noexcept;
bool isThemeOwnedByWorkspace() noexcept;

// 0xRRGGBB of the palette entry (index below 26) for the current state.
std::uint32_t themePaletteColour(std::size_t index) noexcept;

// Exactly "light" and "system" name those modes; any other text (including
// "Light") is dark, so a damaged layout file still opens in the default look.
ThemeMode parseThemeMode(std::string_view text) noexcept;
std::string themeModeName(ThemeMode mode);

// The contrast measures of the web accessibility guidelines, on 0xRRGGBB.
double relativeLuminance(std::uint32_t rgb) noexcept;
double contrastRatio(std::uint32_t a, std::uint32_t b) noexcept;

// The foreground (0xRRGGBB) when its contrast ratio against the background is
// at least 4.5, otherwise whichever of palette entries 5 and 9 contrasts better
// when that one reaches 4.5, otherwise black or white.
std::uint32_t contrastingTextColour(std::uint32_t foreground, std::uint32_t background) noexcept;

// The system's own high-contrast setting. Linux desktops offer no common
// query, so there it is always false.
bool isSystemHighContrast() noexcept;

// Gives the component's colour id the palette entry and remembers the index in
// the property "velmora.colour.<id>", so applyThemeProperties can redo it
// after the theme changes.
void setThemeColour(juce::Component& component, int colourId, int paletteIndex);

// Re-applies every remembered palette colour of the tree, and the placeholder
// text colour (palette 6) of text editors marked "velmora.placeholder", then repaints.
void applyThemeProperties(juce::Component& root);

// Writes the palette into the framework colour ids of a look-and-feel.
void applyThemeColours(juce::LookAndFeel& lookAndFeel);

// The palette for the windows and boxes a dialog shows, on top of the ids above.
void applyThemeToDialogLookAndFeel(juce::LookAndFeel& lookAndFeel);

// Recolours the editable text of the tree (slider value boxes, combo box texts, text
// editors) from the palette, then repaints; other components keep their colours.
void applyThemeToComponentTree(juce::Component& root);

// What an editor that follows the theme by itself has seen: it asks the system's
// appearance at most once a second (unless a workspace drives the theme) and
// recolours only when the revision moved.
struct ThemeWatch {
    std::int64_t seenRevision = -1;
    double lastAppearancePoll = 0.0;
};

// Message thread. True when the theme changed since the watch last saw it.
bool themeChangedSince(ThemeWatch& watch);

} // namespace velmora
