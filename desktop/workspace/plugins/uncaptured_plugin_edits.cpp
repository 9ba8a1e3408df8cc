// A plug-in editor window could not write its newest settings into the song: the
// command that needed them did not run, and the user chooses how to go on.

#include <memory>
#include <stdexcept>

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

// Asks through a modal box and returns at once, so the caller has to stop after calling this.
// `retry` reruns the whole blocked command, as save() passes itself again; an empty `retry` means
// only the plug-in settings are committed here and the user repeats the edit.
void Workspace::resolveUncapturedPluginEdit(const juce::String& action, std::function<void()> retry)
{
    // With nothing pending there is no change to leave out, so the choices below would not help
    // and the failure is reported as an error.
    if (!pluginEdits.hasPending())
        throw std::runtime_error("A plug-in could not save its current settings.");
    // One prompt at a time: a second command blocked meanwhile gets no box, and its retry is not
    // kept.
    if (pluginPromptOpen)
        return;
    const juce::String message =
        "The latest change in a plug-in window could not be saved because audio stopped or the plug-in did not "
        "respond. Your notes, clips, recordings and other edits are safe.\n\nUse confirmed settings to "
        + action
        + " with each plug-in's last saved settings. Only that unsaved plug-in change is left out, and its plug-in "
          "window closes. Or reconnect audio and try again.";
    // Owned by the modal state: the last argument of enterModalState deletes the box once it is
    // dismissed.
    auto* dialog =
        new juce::AlertWindow("Plug-in change not saved", message, juce::MessageBoxIconType::WarningIcon, this);
    dialog->addButton("Use confirmed settings", 2);
    dialog->addButton("Try again", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // Return and Escape answer through the dialog's own keys, never a focused button.
    for (auto* child : dialog->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            button->setWantsKeyboardFocus(false);
    pluginPromptOpen = true;
    // The answer can come after the workspace is gone or another project was opened, so both are
    // checked before anything is touched.
    juce::Component::SafePointer<Workspace> self(this);
    const auto identity = documentSession.identity();
    dialog->enterModalState(true, juce::ModalCallbackFunction::create([self, identity, action, retry](int answer) {
                                if (self == nullptr)
                                    return;
                                Workspace& workspace = *self;
                                // Cleared before the answer is acted on, because a retry or a
                                // failed commit below may need to open this prompt again.
                                workspace.pluginPromptOpen = false;
                                if (answer == 0 || !workspace.canEdit())
                                    return;
                                if (workspace.documentSession.identity() != identity) {
                                    workspace.status.setText("The active project changed. Try the command again.",
                                                             juce::dontSendNotification);
                                    return;
                                }
                                workspace.runGuarded([&] {
                                    // Discarding comes before the retry: a command such as save()
                                    // commits plug-in edits first and would otherwise meet the
                                    // same pending change.
                                    if (answer == 2) {
                                        workspace.pluginEdits.discard();
                                        workspace.status.setText("Unsaved plug-in changes were left out; each "
                                                                 "plug-in uses its last saved settings.",
                                                                 juce::dontSendNotification);
                                    }
                                    if (retry) {
                                        retry();
                                        return;
                                    }
                                    // Without a retry, a discard is complete here; only "Try
                                    // again" goes on to commit.
                                    if (answer != 1)
                                        return;
                                    if (!workspace.pluginEdits.commit()) {
                                        workspace.resolveUncapturedPluginEdit(action, {});
                                        return;
                                    }
                                    workspace.status.setText("Plug-in settings saved. Repeat your edit.",
                                                             juce::dontSendNotification);
                                });
                            }),
                            true);
}

} // namespace velmora::desktop
