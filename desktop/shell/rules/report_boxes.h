#pragma once

// Boxes that only tell the user something ("Export finished", a failure), as against
// boxes that ask. A quit that asks nothing does not wait for a click on a report: at a
// logout nobody is there to give it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// Marks `box` as one that only reports `text` (its whole message, for the log).
void markAsReport(juce::Component& box, const juce::String& text);
bool isReport(const juce::Component& box);
// Message thread. A box with one button that reports `message`, marked as a report.
void showReport(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                juce::Component* associated);
// Message thread. Closes the reports on top of the open boxes, as Escape would, down to
// the first box that asks, and writes what each said to the framework's log (standard error
// without a logger), so a report nobody read is not lost with the window.
void dismissReports();

} // namespace velmora::desktop
