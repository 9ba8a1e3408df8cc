/*
 * Reads typed numbers strictly, sets placeholders and places rows of controls. Both
 * parseNumberField() forms end in the same strtod parse, which either returns a finite value
 * within the limits or throws the sentence to show.
 */
#include "desktop/panels/panel_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

std::string sixDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

} // namespace

void setPlaceholder(juce::TextEditor& editor, const juce::String& text)
{
    editor.getProperties().set("velmora.placeholder", text);
    editor.setTextToShowWhenEmpty(text, juce::Colour(0xff000000u | themePaletteColour(6)));
}

double parseNumberField(const juce::String& text, const juce::String& name, double minimum, double maximum)
{
    const std::string typed = text.trim().toStdString();
    const auto rangeSentence = [&] {
        return std::invalid_argument("Enter " + name.toStdString() + " between " + sixDecimals(minimum) + " and "
                                     + sixDecimals(maximum) + ".");
    };
    // strtod reads the decimal point of the C locale, which the process never changes.
    const char* begin = typed.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    // An overflow such as "1e999" is refused here, while an underflow may also set ERANGE but goes
    // on with its tiny or zero value.
    if (end == begin || (errno == ERANGE && std::isinf(value)))
        throw std::invalid_argument("Enter a valid number for " + name.toStdString() + ".");
    // "12 dB" stops at the space and gets the range sentence; NaN needs the isfinite test because
    // both comparisons are false for it.
    if (*end != '\0' || !std::isfinite(value) || value < minimum || value > maximum)
        throw rangeSentence();
    return value;
}

double parseNumberField(const juce::TextEditor& field, const juce::String& name, double minimum, double maximum)
{
    return parseNumberField(field.getText(), name, minimum, maximum);
}

int layoutControlRow(const std::vector<std::pair<juce::Component*, int>>& controls, int left, int top, int maxWidth,
                     int rowHeight)
{
    int x = left;
    int y = top;
    for (const auto& [component, preferred] : controls) {
        if (component == nullptr || !component->isVisible())
            continue;
        const int width = std::min(preferred, maxWidth);
        // A control at the left edge is never wrapped, so no row stays empty. With left 0 and
        // maxWidth 200, widths 120 and 90 wrap, as 126 + 90 is 216.
        if (x > left && left + maxWidth < x + width) {
            x = left;
            y += rowHeight + 6;
        }
        component->setBounds(x, y, width, rowHeight);
        x += width + 6;
    }
    return y + rowHeight;
}

} // namespace velmora::desktop
