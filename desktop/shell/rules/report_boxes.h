#pragma once

// Boxes that only tell the user something, as against boxes that ask. A report ("Export
// finished") does not hold up a quit that asks nothing: at a logout nobody is there to
// click it. A failure does: it is the only word on why something the user asked for is
// not there (no file after an export), so a quit waits for its OK as for unsaved work.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// Marks `box` as one that only reports `text` (its whole message, for the log).
void markAsReport(juce::Component& box, const juce::String& text);
bool isReport(const juce::Component& box);
// Marks `box` as one that tells of a failure: it only tells, but a quit waits for it.
void markAsFailure(juce::Component& box);
bool isFailure(const juce::Component& box);
// Message thread. A box with one button that reports `message`, marked as a report.
void showReport(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                juce::Component* associated);
// Message thread. A warning box with one button that tells of a failure, marked as one.
void showFailure(const juce::String& title, const juce::String& message, juce::Component* associated);
// Message thread. Closes the reports on top of the open boxes, as Escape would, down to
// the first box that asks or tells of a failure, and writes what each said to the
// framework's log (standard error without a logger), so a report nobody read is not lost
// with the window.
void dismissReports();

} // namespace velmora::desktop
