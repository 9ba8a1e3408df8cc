#pragma once

// Answers the piano roll's real Random Velocity dialog as a user would: types the
// amount, ends the dialog with a button's result, waits for its callback and every
// message it posted, then recognises and dismisses the one warning box expected.
// Every failure names the amount, the result, the warning, the open dialog and the
// status line.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

juce::AlertWindow& openRandomVelocityDialog(desktop::Workspace& workspace);

// `warning` empty: none may appear. `later`: the result is given 30 ms after the call.
void answerRandomVelocityDialog(desktop::Workspace& workspace, juce::AlertWindow& dialog, const juce::String& amount,
                                int result, const juce::String& warning, bool later);

} // namespace velmora::selfchecks
