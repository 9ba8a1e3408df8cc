#include "desktop/recording/recording_recovery_box.h"

namespace velmora::desktop {

void showRecordingRecoveryBox(juce::Component* parent, const juce::String& report,
                              const std::filesystem::path& originals)
{
    const juce::File saved(juce::String::fromUTF8(originals.string().c_str()));
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Recording saved for recovery", report,
                                       "Show recovery folder", "Keep working", parent,
                                       juce::ModalCallbackFunction::create([saved](int result) {
                                           if (result == 1)
                                               saved.revealToUser();
                                       }));
}

} // namespace velmora::desktop
