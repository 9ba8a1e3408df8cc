#pragma once

// Small helpers the side panels share: the placeholder of a text field, reading a
// typed number with the sentence a refusal shows, and a row of controls that wraps.

#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// Shows `text` in palette 6 while the editor is empty, and records it in the property
// "velmora.placeholder" so that a theme change can draw it again.
void setPlaceholder(juce::TextEditor& editor, const juce::String& text);

// The field's number inside [minimum, maximum]; std::invalid_argument
// "Enter a valid number for <name>." or "Enter <name> between <min> and <max>.".
double parseNumberField(const juce::String& text, const juce::String& name, double minimum, double maximum);
double parseNumberField(const juce::TextEditor& field, const juce::String& name, double minimum, double maximum);

// Lays the visible components out left to right from `left`, each at most
// `maxWidth` wide and `rowHeight` high, 6 px apart, wrapping to a new row 6 px below
// when one would pass left + maxWidth. Returns the bottom of the last row.
int layoutControlRow(const std::vector<std::pair<juce::Component*, int>>& controls, int left, int top, int maxWidth,
                     int rowHeight);

} // namespace velmora::desktop
