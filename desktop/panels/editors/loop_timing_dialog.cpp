/*
 * Polls the application's theme revision ten times a second and restyles the open dialog when the
 * number has changed; a tick that finds the same number returns at once.
 */
#include "desktop/panels/editors/loop_timing_dialog.h"

#include "theme/theme_state.h"

namespace velmora::desktop {

LoopTimingDialog::LoopTimingDialog(const juce::String& message, juce::Component* associated)
    : juce::AlertWindow("Loop preview timing", message, juce::MessageBoxIconType::NoIcon, associated)
{
    applyThemeToDialogLookAndFeel(theme);
    themeRevision = velmora::themeRevision();
    setLookAndFeel(&theme);
    startTimerHz(10);
}

LoopTimingDialog::~LoopTimingDialog()
{
    stopTimer();
    // The theme member is destroyed before the AlertWindow base, so the base must stop pointing at
    // it here.
    setLookAndFeel(nullptr);
}

void LoopTimingDialog::timerCallback()
{
    const auto revision = velmora::themeRevision();
    if (revision == themeRevision)
        return;
    themeRevision = revision;
    applyThemeToDialogLookAndFeel(theme);
    applyThemeToComponentTree(*this);
    applyThemeProperties(*this);
    lookAndFeelChanged(); // lays the dialog out again for the changed look
    repaint();
}

} // namespace velmora::desktop
