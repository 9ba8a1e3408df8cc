/*
 * Shows two alert boxes without blocking: both functions return before the user answers, and only
 * the second reports which button was pressed.
 */
#include "desktop/recording/keep_midi_dialogs.h"

namespace velmora::desktop {

void showMidiTakeRetainedNote(juce::Component* parent, const juce::String& text)
{
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::InfoIcon)
                                     .withTitle("MIDI take retained")
                                     .withMessage(text)
                                     .withButton("OK")
                                     .withAssociatedComponent(parent),
                                 nullptr);
}

// The callback runs after this function has returned, so whatever chosen refers to must still
// exist then.
void showKeepRecordedMidi(juce::Component* parent, const juce::String& text, std::function<void(int)> chosen)
{
    // The order of the buttons decides the result: the first gives 1, the second 2 and the last 0,
    // so moving one changes what chosen receives.
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle("Keep recorded MIDI")
                                     .withMessage(text)
                                     .withButton("Save recovery project")
                                     .withButton("Retry placement")
                                     .withButton("Keep in memory")
                                     .withAssociatedComponent(parent),
                                 [chosen = std::move(chosen)](int result) {
                                     // Calling an empty std::function would throw, so a caller may
                                     // pass none.
                                     if (chosen)
                                         chosen(result);
                                 });
}

} // namespace velmora::desktop
