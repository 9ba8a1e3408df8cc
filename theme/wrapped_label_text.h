#pragma once

// A label that may wrap (component property "velmora.wrapText" true, as the status line):
// one line in its font when the text fits, else the text wrapped over the lines its
// height holds in the largest font that shows every word, no smaller than 9 px; only
// past that the smallest font, cut where the height ends.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

inline const juce::Identifier wrapTextProperty{"velmora.wrapText"};

struct WrappedLabelText {
    juce::GlyphArrangement glyphs; // in the label's coordinates
    float fontHeight = 0.0f;
    bool whole = true;
};

// Inside the label's border, as the label paints it.
WrappedLabelText arrangeWrappedLabelText(const juce::Label& label, const juce::Font& font);

// `text` arranged in `area` as a wrapping label of that text and justification paints it
// there; what a layout measures a wrapping label's room with.
WrappedLabelText arrangeWrappedText(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                                    juce::Justification justification);

} // namespace velmora
