#pragma once

// Report boxes that arrive while a mouse button is held (a clip dragged, the playhead
// moved, a note drawn): a box opened under the pointer takes the release and leaves the
// gesture stopped halfway. They wait until every button is up, then open, the same
// sentence once however often it came meanwhile.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// Whether a mouse button is down on any of the desktop's pointers.
bool mouseButtonHeld();

enum class HeldBox { report, failure };

// Message thread. When a button is held: keeps the box to open through `show` once the
// buttons are up, and returns true; otherwise returns false and keeps nothing.
bool holdWhileMouseButtonHeld(const juce::String& message, HeldBox kind, std::function<void()> show);

// Message thread. The held reports' sentences, which will not open (a quit closes the
// reports), in the order they came. Held failures stay held: a quit waits for them.
juce::StringArray dropHeldReports();

// Message thread. Whether a failure waits for the buttons to come up.
bool heldFailureWaiting();

// Message thread. When a failure is held: calls `then` once the held boxes have opened,
// and returns true; otherwise returns false and keeps nothing.
bool afterHeldFailuresOpen(std::function<void()> then);

} // namespace velmora::desktop
