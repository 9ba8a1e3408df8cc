/*
 * Keeps the process-wide theme in one atomic word and turns it into colours for JUCE components
 * and look-and-feels. Setters swap in the new mode or flags together with a higher revision, and
 * themePaletteColour resolves an index against a single reading of that word. The functions that
 * colour components store finished colours, so a later theme change shows only once they run
 * again; themeChangedSince tells a view when that is due. initialiseThemeState has an effect only
 * ahead of the other state setters.
 */
#include "theme/theme_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velmora {

namespace {

// Bits 0-1 mode, 2 system prefers dark, 3 increase contrast, 4 some setter ran,
// 5-63 revision.
constexpr std::uint64_t modeMask = 0x3;
constexpr std::uint64_t darkBit = 0x4;
constexpr std::uint64_t contrastBit = 0x8;
constexpr std::uint64_t setBit = 0x10;
// The revision sits above the flags, so adding this step carries upwards only and never disturbs
// bits 0-4.
constexpr std::uint64_t revisionStep = 0x20;

// Starts as mode 0 (dark) with the system dark bit on and revision 0. The set bit stays clear,
// which is how initialiseThemeState knows that it may still write.
std::atomic<std::uint64_t> state{darkBit};
std::atomic<bool> ownedByWorkspace{false};

struct PaletteEntry {
    std::uint32_t dark, light, contrastDark, contrastLight; // 0 in a contrast column: the normal value stays
};

// The position of a row is its public index, used as a bare number in the role tables below and
// stored in component properties, so reordering rows recolours unrelated parts. As 0 means "no
// contrast value", pure black cannot be given as one.
constexpr PaletteEntry palette[themePaletteSize]{
    {0x151618, 0xece9e2, 0, 0},
    {0x202124, 0xf8f6f0, 0, 0},
    {0x292b2f, 0xe5e1d8, 0, 0},
    {0x303237, 0xfffdf8, 0, 0},
    {0x87898e, 0x79736b, 0xb8b1ba, 0x5c5550},
    {0xf4f0e8, 0x24262a, 0, 0},
    {0xc7c3bb, 0x4d504f, 0xe7e1d8, 0x383230},
    {0xaba9a3, 0x5a5d5b, 0xd5cec5, 0x48413c},
    {0xb83249, 0xad2940, 0, 0},
    {0xfff9f2, 0xfffcf7, 0, 0},
    {0x542b35, 0xefcdd4, 0, 0},
    {0xf48797, 0xa3263d, 0, 0},
    {0xedc56d, 0x725300, 0, 0},
    {0xa4d0ac, 0x27633c, 0, 0},
    {0xf58a98, 0xa3233c, 0, 0},
    {0x30272d, 0xe4dde0, 0, 0},
    {0x383123, 0xe5dbc6, 0, 0},
    {0x3b3e43, 0xeeebe4, 0, 0},
    {0x202226, 0xdcd8ce, 0, 0},
    {0xa8a9a9, 0x5b5d5b, 0xbbbdbd, 0x484b49},
    {0x393b40, 0xd0ccc3, 0xb8b1ba, 0x5c5550},
    {0x111315, 0x25262a, 0, 0},
    {0x272326, 0x363034, 0, 0},
    {0xfff4df, 0xfff4df, 0, 0},
    {0xcbbfaf, 0xdfd0bd, 0xf0e5d4, 0xf0e5d4},
    {0x8f8178, 0xb3a598, 0xe7d9c5, 0xe7d9c5},
};

// Replaces the bits under `mask` with `bits` and sets the set bit; moves the
// revision only when the word changes.
bool update(std::uint64_t mask, std::uint64_t bits) noexcept
{
    // From the initial 0x4, setting light gives wanted 0x15 and stores 0x35, which is revision 1.
    // The same call again computes 0x35, equal to old, and returns false.
    auto old = state.load(std::memory_order_acquire);
    for (;;) {
        const auto wanted = (old & ~mask) | bits | setBit;
        // The set bit is part of the comparison, so the first setter counts as a change even when
        // it repeats the defaults: dark on 0x4 wants 0x14 and stores 0x34.
        if (wanted == old)
            return false;
        // A failed exchange reloads old, so the next pass merges into what another thread has just
        // written instead of overwriting it.
        if (state.compare_exchange_weak(old, wanted + revisionStep, std::memory_order_acq_rel))
            return true;
    }
}

juce::Colour colour(std::size_t index)
{
    // Palette values carry no alpha; without the 0xff on top the colour would be fully
    // transparent.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

} // namespace

ThemeMode themeMode() noexcept
{
    return static_cast<ThemeMode>(state.load(std::memory_order_acquire) & modeMask);
}

bool isHighContrastTheme() noexcept
{
    return (state.load(std::memory_order_acquire) & contrastBit) != 0;
}

std::int64_t themeRevision() noexcept
{
    return static_cast<std::int64_t>(state.load(std::memory_order_acquire) >> 5);
}

bool initialiseThemeState(ThemeMode mode, bool systemPrefersDark, bool highContrast) noexcept
{
    auto old = state.load(std::memory_order_acquire);
    // Builds the whole word instead of merging. Revision 1 is right because a clear set bit means
    // that no setter has moved the revision from 0. Light with both flags off gives 0x31.
    const auto wanted = (static_cast<std::uint64_t>(mode) & modeMask) | (systemPrefersDark ? darkBit : 0)
        | (highContrast ? contrastBit : 0) | setBit | revisionStep;
    // If another setter wins the race, the failed exchange reloads old with the set bit on and the
    // loop ends with false.
    while ((old & setBit) == 0)
        if (state.compare_exchange_weak(old, wanted, std::memory_order_acq_rel))
            return true;
    return false;
}

bool setThemeMode(ThemeMode mode) noexcept
{
    return update(modeMask, static_cast<std::uint64_t>(mode) & modeMask);
}

bool setSystemAppearance(bool systemPrefersDark, bool highContrast) noexcept
{
    return update(darkBit | contrastBit, (systemPrefersDark ? darkBit : 0) | (highContrast ? contrastBit : 0));
}

void setThemeOwnedByWorkspace() noexcept
{
    // Nothing clears this flag again, so from here on themeChangedSince leaves the system's
    // appearance alone for the rest of the process.
    ownedByWorkspace.store(true, std::memory_order_release);
}

bool isThemeOwnedByWorkspace() noexcept
{
    return ownedByWorkspace.load(std::memory_order_acquire);
}

std::uint32_t themePaletteColour(std::size_t index) noexcept
{
    // One load for mode and flags; separate loads could pair the old mode with a new system
    // preference.
    const auto word = state.load(std::memory_order_acquire);
    const auto mode = word & modeMask;
    // The system dark bit counts only in mode 2. Any remaining mode value resolves to dark.
    const bool light = mode == 1 || (mode == 2 && (word & darkBit) == 0);
    const auto& entry = palette[index < themePaletteSize ? index : 0];
    if ((word & contrastBit) != 0) {
        // With light and increased contrast, entry 4 gives 0x5c5550, while entry 0 has 0 there and
        // falls through to its normal 0xece9e2.
        const auto strong = light ? entry.contrastLight : entry.contrastDark;
        if (strong != 0)
            return strong;
    }
    return light ? entry.light : entry.dark;
}

ThemeMode parseThemeMode(std::string_view text) noexcept
{
    if (text == "light")
        return ThemeMode::light;
    if (text == "system")
        return ThemeMode::system;
    return ThemeMode::dark;
}

std::string themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return "light";
    case ThemeMode::system:
        return "system";
    default:
        return "dark";
    }
}

double relativeLuminance(std::uint32_t rgb) noexcept
{
    // Undoes the sRGB curve per channel: 10/255 is about 0.039 and takes the linear part, 11/255
    // is about 0.043 and takes the power. Black sums to 0 and white to 1.
    const auto channel = [rgb](int shift) {
        const double c = static_cast<double>((rgb >> shift) & 0xffu) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

double contrastRatio(std::uint32_t a, std::uint32_t b) noexcept
{
    const double la = relativeLuminance(a & 0xffffffu);
    const double lb = relativeLuminance(b & 0xffffffu);
    // Lighter over darker, so argument order does not matter. The result runs from 1 for equal
    // colours to 1.05 / 0.05 = 21 for black on white, and the offset keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t contrastingTextColour(std::uint32_t foreground, std::uint32_t background) noexcept
{
    constexpr double legible = 4.5;
    if (contrastRatio(foreground, background) >= legible)
        return foreground;
    const auto text = themePaletteColour(5);
    const auto onAccent = themePaletteColour(9);
    const double textRatio = contrastRatio(text, background);
    const double onAccentRatio = contrastRatio(onAccent, background);
    const auto better = textRatio >= onAccentRatio ? text : onAccent;
    if (std::max(textRatio, onAccentRatio) >= legible)
        return better;
    constexpr std::uint32_t black = 0x000000, white = 0xffffff;
    // The ratios of black and white against the same background multiply to 21, so the larger is
    // at least about 4.58. This last choice therefore always reaches the 4.5 limit.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

bool isSystemHighContrast() noexcept
{
    return false;
}

namespace {
constexpr const char* colourPropertyPrefix = "velmora.colour.";
}

void setThemeColour(juce::Component& component, int colourId, int paletteIndex)
{
    // Out-of-range indices go to the nearest end, -3 to 0 and 40 to 25, so the remembered index is
    // one that applyThemeProperties accepts.
    const auto index = static_cast<std::size_t>(std::clamp(paletteIndex, 0, static_cast<int>(themePaletteSize) - 1));
    // Stored as an int because applyThemeProperties skips values of another type.
    component.getProperties().set(juce::Identifier(colourPropertyPrefix + juce::String(colourId)),
                                  static_cast<int>(index));
    component.setColour(colourId, colour(index));
}

void applyThemeProperties(juce::Component& root)
{
    const auto& properties = root.getProperties();
    // Component::setColour keeps its colours in this same property set, so the set can grow during
    // the walk. Going by index and reading the size on each pass copes with that.
    for (int i = 0; i < properties.size(); ++i) {
        const auto name = properties.getName(i).toString();
        if (!name.startsWith(colourPropertyPrefix))
            continue;
        const auto id = name.fromFirstOccurrenceOf(colourPropertyPrefix, false, false);
        const auto& value = properties.getValueAt(i);
        if (!id.containsOnly("0123456789") || id.isEmpty() || !value.isInt())
            continue;
        // Copied out before setColour runs, since growing the set may move the value that the
        // reference points to.
        const int index = static_cast<int>(value);
        if (index >= 0 && index < static_cast<int>(themePaletteSize))
            root.setColour(id.getIntValue(), colour(static_cast<std::size_t>(index)));
    }
    if (auto* editor = dynamic_cast<juce::TextEditor*>(&root)) {
        // JUCE takes the placeholder's text and colour in one call, so the text has to be kept in
        // a property to be passed again with the new colour.
        if (const auto* placeholder = properties.getVarPointer("velmora.placeholder"))
            editor->setTextToShowWhenEmpty(placeholder->toString(), colour(6));
    }
    for (auto* child : root.getChildren())
        applyThemeProperties(*child);
    root.repaint();
}

void applyThemeColours(juce::LookAndFeel& lookAndFeel)
{
    const std::pair<int, std::size_t> roles[]{
        {juce::ResizableWindow::backgroundColourId, 0},
        {juce::Label::textColourId, 5},
        {juce::ComboBox::backgroundColourId, 3},
        {juce::ComboBox::textColourId, 5},
        {juce::ComboBox::outlineColourId, 4},
        {juce::ComboBox::arrowColourId, 5},
        {juce::ComboBox::focusedOutlineColourId, 11},
        {juce::PopupMenu::backgroundColourId, 1},
        {juce::PopupMenu::textColourId, 5},
        {juce::PopupMenu::highlightedBackgroundColourId, 10},
        {juce::PopupMenu::highlightedTextColourId, 5},
        {juce::TextButton::buttonColourId, 3},
        {juce::TextButton::buttonOnColourId, 8},
        {juce::TextButton::textColourOffId, 5},
        {juce::TextButton::textColourOnId, 9},
        {juce::ToggleButton::textColourId, 5},
        {juce::ToggleButton::tickColourId, 11},
        {juce::ToggleButton::tickDisabledColourId, 7},
        {juce::Slider::rotarySliderFillColourId, 11},
        {juce::Slider::rotarySliderOutlineColourId, 4},
        {juce::Slider::trackColourId, 11},
        {juce::Slider::backgroundColourId, 4},
        {juce::Slider::thumbColourId, 5},
        {juce::Slider::textBoxTextColourId, 5},
        {juce::Slider::textBoxBackgroundColourId, 3},
        {juce::Slider::textBoxOutlineColourId, 4},
        {juce::Slider::textBoxHighlightColourId, 10},
        {juce::TextEditor::backgroundColourId, 3},
        {juce::TextEditor::textColourId, 5},
        {juce::TextEditor::outlineColourId, 4},
        {juce::TextEditor::focusedOutlineColourId, 11},
        {juce::TextEditor::highlightColourId, 10},
        {juce::TextEditor::highlightedTextColourId, 5},
        {juce::CaretComponent::caretColourId, 5},
        {juce::ScrollBar::thumbColourId, 7},
        {juce::TooltipWindow::backgroundColourId, 1},
        {juce::TooltipWindow::textColourId, 5},
        {juce::TooltipWindow::outlineColourId, 4},
    };
    for (const auto& [id, index] : roles)
        lookAndFeel.setColour(id, colour(index));
}

void applyThemeToDialogLookAndFeel(juce::LookAndFeel& lookAndFeel)
{
    // Goes first, so that the dialog roles and the label outline below have the last word.
    applyThemeColours(lookAndFeel);
    const std::pair<int, std::size_t> roles[]{
        {juce::AlertWindow::backgroundColourId, 1}, {juce::AlertWindow::textColourId, 5},
        {juce::AlertWindow::outlineColourId, 4},    {juce::ListBox::backgroundColourId, 0},
        {juce::ListBox::textColourId, 5},           {juce::DocumentWindow::textColourId, 5},
    };
    for (const auto& [id, index] : roles)
        lookAndFeel.setColour(id, colour(index));
    lookAndFeel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

void applyThemeToComponentTree(juce::Component& root)
{
    // Only the editable text parts: a slider's value box, a combo box's text and text
    // editors. Other labels keep what the look-and-feel or their owner gave them.
    if (auto* label = dynamic_cast<juce::Label*>(&root)) {
        // A label at the top has no parent; the casts then give null and it is left alone.
        auto* parent = root.getParentComponent();
        const bool inSlider = dynamic_cast<juce::Slider*>(parent) != nullptr;
        const bool inComboBox = dynamic_cast<juce::ComboBox*>(parent) != nullptr;
        if (inSlider || inComboBox) {
            label->setColour(juce::Label::textColourId, colour(5));
            // In a combo box the label stays transparent so the box's own background and outline
            // show through.
            label->setColour(juce::Label::backgroundColourId, inSlider ? colour(3) : juce::Colours::transparentBlack);
            label->setColour(juce::Label::outlineColourId, inSlider ? colour(4) : juce::Colours::transparentBlack);
            // The in-place editor takes these from the label when it opens.
            label->setColour(juce::TextEditor::textColourId, colour(5));
            label->setColour(juce::TextEditor::backgroundColourId, colour(3));
            label->setColour(juce::TextEditor::outlineColourId, colour(4));
            label->setColour(juce::TextEditor::highlightColourId, colour(10));
        }
    } else if (auto* editor = dynamic_cast<juce::TextEditor*>(&root)) {
        editor->setColour(juce::TextEditor::textColourId, colour(5));
        editor->setColour(juce::TextEditor::backgroundColourId, colour(3));
        editor->setColour(juce::TextEditor::outlineColourId, colour(4));
        editor->setColour(juce::TextEditor::highlightColourId, colour(10));
        editor->setColour(juce::TextEditor::highlightedTextColourId, colour(5));
        // Text already in the editor keeps the colour it was inserted with, so setColour alone
        // would leave it in the old theme's colour.
        editor->applyColourToAllText(colour(5), true);
    }
    for (auto* child : root.getChildren())
        applyThemeToComponentTree(*child);
    root.repaint();
}

// Polls the system first and reads the revision afterwards, so a change found by the poll is
// reported in the same call. Each watch keeps its own last revision, so several views all see one
// change, and several changes between two calls give a single true.
bool themeChangedSince(ThemeWatch& watch)
{
    if (!isThemeOwnedByWorkspace()) {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Times are in milliseconds: after a poll at 5000, a call at 5999 skips and one at 6000
        // asks again.
        if (now - watch.lastAppearancePoll >= 1000.0) {
            watch.lastAppearancePoll = now;
            setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), false);
        }
    }
    const auto revision = themeRevision();
    // Revisions are never negative, so a new watch with -1 gets true on its first call and is
    // coloured at least once.
    if (revision == watch.seenRevision)
        return false;
    watch.seenRevision = revision;
    return true;
}

} // namespace velmora
