#pragma once

// Boxes that only tell the user something, as against boxes that ask. A report ("Export
// finished", or a failure of something already over, such as a damaged project refused
// at open) does not hold up a quit that asks nothing: at a logout nobody is there to
// click it. A failure of the work a quit waited for does: it is the only word on why
// what the quit waited for is not there (no file after an export), so every quit waits
// for its OK as for unsaved work.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// Marks `box` as one that only reports `text` (its whole message, for the log).
void markAsReport(juce::Component& box, const juce::String& text);
bool isReport(const juce::Component& box);
// Marks `box` as one that tells of the failure of work a quit waited for: it only
// tells, but every quit waits for it.
void markAsFailure(juce::Component& box);
bool isFailure(const juce::Component& box);
// Message thread. A box with one button that reports `message`, marked as a report.
void showReport(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                juce::Component* associated);
// Message thread. A warning box with one button that tells of the failure of work a
// quit waited for, marked as one. (Any other failure is a report with a warning icon.)
void showFailure(const juce::String& title, const juce::String& message, juce::Component* associated);
// Message thread. Drops the reports that wait for a held button to come up, writing what
// each would have said to the framework's log.
void dropHeldReportsToLog();
// Message thread. Drops the held reports as dropHeldReportsToLog does, closes the reports
// on top of the open boxes, as Escape would, down to the first box that asks or tells of
// a failure, and writes what each said to the framework's log (standard error without a
// logger), so a report nobody read is not lost with the window.
void dismissReports();

} // namespace velmora::desktop
