// "Save recovery project" of a MIDI take that could not be kept: the take-start song
// reduced to the armed track's sound path, written under a new name on the job thread,
// proven on disk, and only then is the held take let go. The open project is never
// touched.

#include <memory>
#include <stdexcept>

#include "desktop/workspace/projects/project_storage.h"
#include "desktop/workspace/workspace.h"
#include "recording_rules/midi_recovery.h"
#include "recording_rules/midi_take_keep.h"

namespace velmora::desktop {

namespace {

// The comparison ignores case: "Take.VLM" stays as chosen, while "Take.mid" becomes "Take.vlmp".
std::filesystem::path recoveryPathOf(const juce::File& chosen)
{
    std::filesystem::path path = chosen.getFullPathName().toStdString();
    const auto extension = chosen.getFileExtension().toLowerCase();
    if (extension != ".vlmp" && extension != ".vlm")
        path.replace_extension(".vlmp");
    return path;
}

} // namespace

void Workspace::saveHeldMidiRecovery()
{
    // Needs a held take that is waiting to be finished, together with its start context, and no
    // running job. Otherwise the request is ignored without a message.
    if (jobs.isBusy() || !finishPending || !takeHeld || !takeContext || takeContext->base == nullptr)
        return;
    // Copied because the dialog and the job outlive this call, while the member is reset on
    // completion. The copy also keeps the take-start song alive.
    const EditContext context = *takeContext;
    const Song& takeStart = *context.base;
    const Track& armed = requireArmedMidiTrack(takeStart, armedTrackId);
    // Built before the dialog opens, so what is written does not depend on anything that changes
    // while the user picks a name.
    auto recovery = std::make_shared<const Song>(makeMidiRecoverySong(
        takeStart, armed, heldTake.notes, heldTake.controllerEvents, heldTake.pitchWheelPoints, takeStartTick));
    chooseFile("Save MIDI recovery project with a new filename", "*.vlmp;*.vlm",
               juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
               [this, context, recovery](juce::File chosen) {
                   // The take belongs to the document it was recorded into, and to no other.
                   if (jobs.isBusy() || !finishPending || !takeHeld || !takeContext || takeContext->base != context.base
                       || documentSession.identity() != context.identity)
                       return;
                   const auto path = recoveryPathOf(chosen);
                   const auto source = context.projectPath;
                   // Checked against the open project's path before the job starts, so a refused
                   // name writes nothing.
                   checkMidiRecoveryFilename(path, source);
                   // Shared by both halves of the job: the worker fills it in and the completion
                   // verifies the file against it.
                   auto receipt = std::make_shared<WindowsProjectWriteReceipt>();
                   runJob(
                       "Saving MIDI recovery project",
                       [this, recovery, path, source, receipt] {
                           *receipt = writeMidiRecoveryProject(*recovery, path, source, [this] {
                               // The writer calls this to ask whether to go on; throwing is how a
                               // cancel gets out of it. The take is still held, since it is
                               // released in the completion.
                               if (jobs.isCancelRequested())
                                   throw std::runtime_error(
                                       "Recovery save cancelled. Your MIDI take is still retained in this window.");
                           });
                       },
                       [this, context, path, receipt] { completeMidiRecovery(context, path, *receipt); });
               },
               {});
}

// Releases the held take, in an order that matters: the context is checked, then the file, and
// only then is the state cleared. An exception from either check leaves the take held and the save
// can be repeated.
void Workspace::completeMidiRecovery(const EditContext& context, const std::filesystem::path& path,
                                     const WindowsProjectWriteReceipt& receipt)
{
    if (!takeContext || takeContext->base != context.base || documentSession.identity() != context.identity)
        throw std::runtime_error("The recording context changed. Check the recovery project before continuing.");
    // Throws unless the file on disk matches the receipt, so the recording is not dropped on the
    // strength of the write call alone.
    verifySavedProject(path, receipt);
    if (takeHeld) {
        heldTake = {};
        takeHeld = false;
    }
    finishPending = false;
    finishing = false;
    // The context parameter is the job's own copy, so it stays valid when the member is reset.
    takeContext.reset();
    juce::String message = "MIDI recovery saved at: " + juce::String::fromUTF8(path.string().c_str())
        + "\nOpen this project to recover the recorded notes and expression. It uses the instrument settings from "
          "the start of the take. Your original project has not been saved or replaced.";
    // The take ended early in this case, so the message says that the recovery holds just the part
    // before the change.
    if (latencyStopped)
        message << "\n\nThis recovery contains the recorded prefix up to the plug-in latency change. Later input was "
                   "not recorded.";
    status.setText(message, juce::dontSendNotification);
    // In an isolated run the box is left out unless alertsInSelfCheck asks for it; the status line
    // carries the same text either way.
    if (!isolated || alertsInSelfCheck)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "MIDI recovery saved", message, {},
                                               this);
}

} // namespace velmora::desktop
