#include "desktop/recording/recording_recovery_box.h"

#include "desktop/shell/rules/show_in_folder.h"

namespace velmora::desktop {

void showRecordingRecoveryBox(juce::Component* parent, const juce::String& report,
                              const std::filesystem::path& originals)
{
    // A saved project is itself a folder: the file manager opens the folder that holds
    // it, where it lies beside the other recovery copies, not the project's insides.
    const juce::File folder = juce::File(juce::String::fromUTF8(originals.string().c_str())).getParentDirectory();
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Recording saved for recovery", report,
                                       "Show recovery folder", "Keep working", parent,
                                       juce::ModalCallbackFunction::create([folder](int result) {
                                           if (result == 1)
                                               showInFolder(folder);
                                       }));
}

} // namespace velmora::desktop
