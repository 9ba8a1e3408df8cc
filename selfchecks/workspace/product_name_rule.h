#pragma once

// Velmora's screens speak only of Velmora: no visible text may name another firm's
// music program or one of its terms.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::selfchecks {

// True when `text` holds one of the other products' names or terms, in any case.
bool containsForeignProductName(const juce::String& text);

// Walks `root` and every descendant, hidden ones too, reading each one's title,
// tooltip, label text and button text; throws "<screen> names another product: <text>"
// at the first that breaks the rule.
void checkNoForeignProductName(const juce::Component& root, const char* screen);

} // namespace velmora::selfchecks
