/*
 * Supplies the shared accent table and draws captions in the current theme's colour.
 */
#include "desktop/panels/panel_drawing.h"

#include "theme/theme_state.h"

namespace velmora::desktop {

const std::array<std::uint32_t, 8>& trackAccentColours()
{
    static const std::array<std::uint32_t, 8> colours{0xffd8a164, 0xffd57f72, 0xffb6a16b, 0xffb390d5,
                                                      0xff6f91d5, 0xff72baa9, 0xffd382a0, 0xff83b5c4};
    return colours;
}

void drawPanelText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight)
{
    // The OR forces full opacity; reading the palette at each call lets the next repaint follow a
    // theme change.
    g.setColour(juce::Colour(0xff000000u | themePaletteColour(5)));
    g.setFont(juce::Font(fontHeight));
    g.drawText(text, area, juce::Justification::centredLeft, true);
}

} // namespace velmora::desktop
