/*
 * Runs the audio export, the bounce into the project and the MIDI export from command to result.
 * The dialog, file chooser, questions and jobs are asynchronous, so each command keeps its state
 * in a shared flow object that the callbacks hold. An audio command passes from openDialog through
 * afterDialog to bounceIntoProject or exportToFiles, then to a render job and its completion. Jobs
 * only prepare a delivery; the completion publishes it or commits it to the document, after
 * checking for cancellation. Later steps must test alive() before they touch the shell.
 */
#include "desktop/delivery/delivery_commands.h"

#include <memory>
#include <stdexcept>
#include <system_error>

#include "delivery_services/audio_delivery_service.h"
#include "delivery_services/delivery_texts.h"
#include "delivery_services/midi_delivery_service.h"
#include "desktop/shell/rules/chooser_start.h"
#include "desktop/shell/rules/file_paths.h"
#include "desktop/shell/rules/report_boxes.h"
#include "desktop/shell/workspace_shell.h"
#include "document/document_session.h"
#include "document/routing/mixer_values.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

using Guard = juce::Component::SafePointer<juce::Component>;

const char* const pluginCaptureRefusal =
    "A plug-in could not capture its current settings. Apply its edits before exporting.";
const char* const exportCancelled = "Audio export cancelled. Previous files were left unchanged.";
const char* const midiCancelled = "MIDI export cancelled. Previous files were left unchanged.";

// Everything one audio command carries from step to step; the workspace is reached
// only while the guard says it exists.
struct AudioFlow {
    WorkspaceShell* shell = nullptr;
    // Becomes null by itself when the workspace component is deleted, which is what tells a late
    // callback that shell must no longer be used.
    Guard guard;
    std::uint64_t sessionIdentity = 0;
    // Its base is the song snapshot that the dialog describes and the job renders, so later edits
    // do not reach a running export. A bounce also commits against it.
    EditContext context;
    // An AlertWindow does not own its custom component, so the flow keeps the dialog and its
    // viewport alive while the window shows them. afterDialog still reads the dialog once the
    // window has been answered.
    std::shared_ptr<AudioDeliveryOptions> dialog;
    std::shared_ptr<juce::Viewport> viewport;
    // Null until the dialog is accepted; afterDialog fills it before any step that reads it.
    std::shared_ptr<MidiBouncePlan> plan;

    bool alive() const { return guard != nullptr; }
    DocumentSession* session() const { return alive() ? shell->deliverySession() : nullptr; }
    // The workspace exists, may edit, and still shows the project the command began with.
    bool stillOurs() const
    {
        // Compares only the project's identity, not whether it was edited. That suffices for a
        // file made from the snapshot; a bounce also needs isCurrent.
        auto* s = session();
        return s != nullptr && shell->canEdit() && s->identity() == sessionIdentity;
    }
};

// A workspace without a component or a known display gets a fixed area of 1024 by 640, so the
// dialog can still be sized.
juce::Rectangle<int> displayAreaFor(juce::Component* component)
{
    if (component != nullptr)
        if (const auto* display =
                juce::Desktop::getInstance().getDisplays().getDisplayForRect(component->getScreenBounds()))
            return display->userArea;
    return {0, 0, 1024, 640};
}

// Looks at direct children only. The dialog's own "Select all" and "Clear" are text buttons too,
// but they sit deeper, inside the viewport. The result may be null.
juce::TextButton* firstButton(juce::AlertWindow& window)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            return button;
    return nullptr;
}

// An asynchronous question with the keys Return (first button) and Escape (last).
juce::AlertWindow& ask(juce::Component* associated, juce::MessageBoxIconType icon, const juce::String& title,
                       const juce::String& message, const juce::String& yes, int yesAnswer, const juce::String& no,
                       std::function<void(int)> answer)
{
    auto* window = new juce::AlertWindow(title, message, icon, associated);
    window->addButton(yes, yesAnswer, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton(no, 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // The last argument makes the window delete itself when it is dismissed, so nobody else may
    // delete it and the returned reference is good only until then. The second button and Escape
    // both answer 0.
    window->enterModalState(true, juce::ModalCallbackFunction::create(std::move(answer)), true);
    return *window;
}

bool taken(const juce::File& file)
{
    std::error_code error;
    // exists() follows links and reports a link with a missing target as absent, yet the name is
    // in use. The second test finds it, and the error code keeps it from throwing.
    return file.exists() || std::filesystem::is_symlink(toFilesystemPath(file), error);
}

// Tells a stem folder from a single file by looking at the disk, so it must run after the delivery
// has been committed.
juce::String reportSentence(const MidiBouncePlan& plan, const juce::File& destination)
{
    juce::String quality;
    if (plan.format == 2 || plan.format == 4)
        quality = juce::String(plan.bitrateKbps) + " kbps ";
    else
        quality = plan.encoding == 0 ? "16-bit " : plan.encoding == 2 ? "32-bit float " : "24-bit ";
    const juce::String what = quality + formatDisplayName(plan.format);
    // Frames divided by the rate give seconds: 480,000 frames at 48,000 Hz are 10 seconds.
    const juce::String length = durationText(static_cast<double>(plan.totalFrames) / plan.sampleRate);
    if (destination.isDirectory()) {
        const auto n = static_cast<std::int64_t>(plan.stems.size());
        return "Saved " + juce::String(n) + " " + what + (n == 1 ? " stem" : " stems") + ", each " + length
            + " long, in the folder " + destination.getFileName() + ".";
    }
    return "Saved " + what + " (" + length + ") as " + destination.getFileName() + ".";
}

// The job of an export or bounce: the heavy render on the job thread; the result
// travels back through `result`.
std::function<void()> deliveryJob(WorkspaceShell* shell, DeliveryRequest request,
                                  std::shared_ptr<DeliveryResult> result, std::string fallback)
{
    // The request is moved into the job and the result is shared, so the completion can read it
    // afterwards. Status 2 becomes an exception with the service's message, or the fallback if
    // there is none. Status 1, a cancellation, returns normally and is left for the completion to
    // report.
    return [shell, request = std::move(request), result, fallback = std::move(fallback)] {
        const auto cancelled = [shell] { return shell->isCancelRequested(); };
        const auto progress = [shell](const DeliveryProgress& p) { shell->setJobProgress(p.fraction); };
        *result = DeliveryService{}.prepare(request, cancelled, progress);
        if (result->status == 2)
            throw std::runtime_error(result->message.empty() ? fallback : result->message);
    };
}

void exportCompletion(const std::shared_ptr<AudioFlow>& flow, const std::shared_ptr<DeliveryResult>& result)
{
    if (!flow->alive())
        return;
    auto& shell = *flow->shell;
    // The shell's flag is tested beside the status, because the user can cancel after the render
    // has finished but before this runs. Nothing has been committed at this point.
    if (shell.isCancelRequested() || result->status == 1) {
        shell.showStatus(exportCancelled);
        return;
    }
    if (result->status != 0 || result->prepared == nullptr)
        throw std::runtime_error("Audio export did not produce a completed delivery.");
    // This is the step that puts the files in place. The lines after it only report, and the
    // sentence below depends on the destination already being there.
    result->prepared->commitDelivery();
    const juce::File destination(fromFilesystemPath(result->prepared->destination()));
    const juce::String sentence = reportSentence(*flow->plan, destination);
    const juce::String report = sentence + " " + destination.getFullPathName();
    shell.showStatus(report);
    // A self-check gets the status text only and opens no modal box.
    if (shell.isSelfCheckDelivery())
        return;
    // For stems the destination is itself the folder to show; for a single file it is the one that
    // contains it.
    const juce::File folder = destination.isDirectory() ? destination : destination.getParentDirectory();
    auto& box =
        ask(shell.workspaceComponent() != nullptr ? shell.workspaceComponent()->getTopLevelComponent() : nullptr,
            juce::MessageBoxIconType::InfoIcon, "Export finished", sentence, "Show in folder", 1, "OK",
            [folder](int answer) {
                // The answer needs nothing but the captured folder, so it works even if the
                // workspace has gone in the meantime.
                if (answer == 1)
                    showInFolder(folder);
            });
    // It only reports (its offer is a convenience): a quit that waited for the export goes on.
    markAsReport(box, report);
}

void startExportJob(const std::shared_ptr<AudioFlow>& flow, const juce::File& destination, bool stems)
{
    // Tested again because a file chooser or a question may have stayed open since the last test,
    // and the project may have been replaced.
    if (!flow->stillOurs())
        return;
    auto& shell = *flow->shell;
    DeliveryRequest request;
    request.kind = static_cast<std::uint32_t>(stems ? DeliveryKind::stemFolder : DeliveryKind::audioFile);
    request.plan = flow->plan;
    // The snapshot from the opening of the dialog, the same song the plan was made from, and not
    // the document as it is now.
    request.song = flow->context.base;
    request.destination = toFilesystemPath(destination);
    request.deliveryId = juce::Uuid().toString().toStdString();
    if (stems)
        request.stemFolderName = defaultStemsFolderName(destination, shell.deliveryProjectName()).toStdString();
    auto result = std::make_shared<DeliveryResult>();
    // Starts as failed, so a result that prepare never filled in cannot be taken for a success by
    // the completion.
    result->status = 2;
    // The completion holds both flow and result, which keeps the plan and the prepared files alive
    // until it has run.
    shell.startRenderJob(stems ? "Rendering audio stems" : "Rendering stereo mix", flow->plan->song,
                         deliveryJob(&shell, std::move(request), result, "Audio export failed."),
                         [flow, result] { exportCompletion(flow, result); });
}

void destinationChosen(const std::shared_ptr<AudioFlow>& flow, const juce::File& chosen, bool stems)
{
    if (!flow->stillOurs())
        return;
    auto& shell = *flow->shell;
    if (stems) {
        startExportJob(flow, chosen, true);
        return;
    }
    // The chooser warned only about the name the user picked. If the format changes the extension,
    // a different file would be written, and nobody has been asked about that one yet.
    const juce::File destination = deliveryFileExtension(chosen, flow->plan->format);
    if (destination == chosen || !taken(destination)) {
        startExportJob(flow, destination, false);
        return;
    }
    // While this is set, the export commands refuse to start. The answer must clear it on both
    // buttons, or exporting would stay blocked.
    shell.setPromptOpen(true);
    ask(shell.workspaceComponent() != nullptr ? shell.workspaceComponent()->getTopLevelComponent() : nullptr,
        juce::MessageBoxIconType::QuestionIcon, "Replace audio export?",
        "The selected format will save as " + destination.getFileName() + ". This file already exists. Replace it?",
        "Replace", 1, "Cancel", [flow, destination](int answer) {
            if (!flow->alive())
                return;
            flow->shell->setPromptOpen(false);
            // The answer arrives after the call that asked has returned, so the work gets a
            // runGuarded of its own. startExportJob tests the project again.
            if (answer == 1)
                flow->shell->runGuarded([&] { startExportJob(flow, destination, false); });
        });
}

void exportToFiles(const std::shared_ptr<AudioFlow>& flow, bool stems)
{
    auto& shell = *flow->shell;
    const auto format = flow->plan->format;
    const juce::String ext = exportFileExtension(format);
    const juce::String name = formatDisplayName(format);
    const auto* session = flow->session();
    // Empty for a project that has no file yet; the suggestion then rests on the project name and
    // extension alone.
    const auto projectPath = session != nullptr ? session->projectPath() : std::nullopt;
    const juce::File proposed = suggestedSaveFile(projectPath, shell.deliveryProjectName(), ext);
    // A single file starts with a proposed name. Stems start in that file's folder when the
    // project has been saved, and with no given place otherwise.
    const juce::File initial = !stems ? proposed : projectPath ? proposed.getParentDirectory() : juce::File();
    // Captures the flow by value, since the chooser answers after this function has returned.
    const auto callback = [flow, stems](juce::File chosen) { destinationChosen(flow, chosen, stems); };
    // Stems choose an existing parent folder, so there is no overwrite warning here; the stem
    // folder's own name is derived later in startExportJob.
    if (stems)
        shell.chooseDeliveryFile(
            "Choose where to create the " + name + " stems folder", {},
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, callback, initial);
    else
        shell.chooseDeliveryFile("Save stereo " + name + " mix as", "*." + ext,
                                 juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting,
                                 callback, initial);
}

// Turns a finished render into one document commit. Until that commit every early return or
// exception leaves the project as it was.
void bounceCommit(const std::shared_ptr<AudioFlow>& flow, const std::shared_ptr<DeliveryResult>& result,
                  bool muteNewTracks)
{
    if (!flow->alive())
        return;
    auto& shell = *flow->shell;
    if (shell.isCancelRequested() || result->status == 1) {
        shell.showStatus("Bounce cancelled. Project unchanged.");
        return;
    }
    if (result->status != 0 || result->prepared == nullptr)
        throw std::runtime_error("Bounce did not produce completed audio.");
    Song song = songWithBounce(*result->prepared, muteNewTracks);
    // New tracks follow the original ones, so the original count is the index of the first new
    // track: with 5 tracks before, it is 5.
    const auto first = static_cast<int>(result->prepared->originalTrackCount());
    auto* session = flow->session();
    if (session == nullptr)
        return;
    session->commit(std::move(song), flow->context, {});
    // The song was moved into the commit, so the ids are read back from the document.
    const Song& committed = session->document();
    std::string clipId;
    // The id stays empty when the new track is not there or has no audio clip; the checks prevent
    // an access past the end.
    if (first >= 0 && first < static_cast<int>(committed.tracks.size())
        && !committed.tracks[static_cast<std::size_t>(first)].audioClips.empty())
        clipId = committed.tracks[static_cast<std::size_t>(first)].audioClips.front().id;
    shell.showBouncedTrack(first, clipId);
    // Follows the three after-bounce choices: new audio muted, both playing, or originals muted.
    // An empty mute list is what separates the second from the third.
    if (muteNewTracks)
        shell.showStatus("Bounce added muted. Originals keep playing; unmute the new audio to audition.");
    else if (flow->plan->muteOriginalTrackIds.empty())
        shell.showStatus("Bounce added. Originals and new audio are playing together. Undo removes the bounce.");
    else
        shell.showStatus("Bounce added. Original tracks retained and muted as requested; Undo restores them.");
}

void bounceIntoProject(const std::shared_ptr<AudioFlow>& flow)
{
    auto& shell = *flow->shell;
    auto* session = flow->session();
    // Stricter than the test for files: the bounce is committed against this context, so an edited
    // project is refused before the long render and not after it.
    if (session == nullptr || !session->isCurrent(flow->context))
        throw std::runtime_error(
            "The project changed while choosing bounce options. Reopen Bounce from the current project.");
    // Read once and passed by value, so the completion uses the choice as it stood when the job
    // began.
    const bool muteNewTracks = flow->dialog->afterBounceChoice() == 1;
    auto result = std::make_shared<DeliveryResult>();
    result->status = 2;
    shell.stopLiveNotes();
    DeliveryRequest request;
    // An embedded bounce has no destination path; its audio comes back as a song inside the
    // prepared delivery.
    request.kind = static_cast<std::uint32_t>(DeliveryKind::embeddedBounce);
    request.plan = flow->plan;
    request.song = flow->context.base;
    shell.startRenderJob("Bouncing audio to project", flow->plan->song,
                         deliveryJob(&shell, std::move(request), result, "Audio bounce failed."),
                         [flow, result, muteNewTracks] { bounceCommit(flow, result, muteNewTracks); });
}

// Plans again from the accepted controls, so the plan that is rendered matches the final choices.
// Both calls can throw, and the caller runs this inside runGuarded.
void afterDialog(const std::shared_ptr<AudioFlow>& flow)
{
    const auto choices = flow->dialog->currentChoices();
    flow->plan = flow->dialog->makeMidiBouncePlan();
    if (flow->dialog->addsToProject())
        bounceIntoProject(flow);
    else
        exportToFiles(flow, choices.separateStems);
}

// The notes of the pattern the piano roll shows on a selected MIDI track.
std::optional<MidiBounceNoteSelection> capturedPattern(WorkspaceShell& shell, const Track* track)
{
    const MidiPattern* pattern = shell.deliveryPattern();
    if (track == nullptr || track->kind != 0 || pattern == nullptr)
        return std::nullopt;
    MidiBounceNoteSelection notes;
    notes.trackId = track->id;
    notes.patternId = pattern->id;
    notes.wholePattern = true;
    const std::string shown = shell.deliveryEditedClipId();
    // Takes the first clip that uses the pattern, unless the clip being edited uses it too. With
    // clips A, B and C on the pattern and B shown, A is taken first, B replaces it and C is passed
    // over. Without any match clipId stays empty and the notes are still returned.
    for (const auto& clip : track->midiClips)
        if (clip.patternId == pattern->id && (notes.clipId.empty() || clip.id == shown))
            notes.clipId = clip.id;
    return notes;
}

void openDialog(WorkspaceShell& shell, bool startWithAiff, bool startWithStems, int scope, AudioExportPreset preset,
                bool offerProjectDestination)
{
    // Has to come before the snapshot below, or the export would use plug-in settings from before
    // the latest edits.
    if (!shell.captureDeliveryPluginEdits())
        throw std::runtime_error(pluginCaptureRefusal);
    shell.stopSoundForDelivery();
    auto* session = shell.deliverySession();
    if (session == nullptr)
        return;
    auto flow = std::make_shared<AudioFlow>();
    flow->shell = &shell;
    flow->guard = shell.workspaceComponent();
    flow->context = session->beginEdit({}, true);
    flow->sessionIdentity = flow->context.identity;
    const auto snapshot = flow->context.base;
    const MidiBounceSelection selection = bounceSelectionOf(shell.selectedClipsByKind());
    // Clips or a loop range are enough: without clips the dialog falls back to the loop range for
    // a selection.
    if (scope == 1 && selection.empty() && !snapshot->loopRange)
        throw std::runtime_error("Select arrangement clips or set a loop range before exporting a selection.");
    const int trackIndex = shell.selection().selectedTrackIndex;
    // Points into the snapshot, which the flow keeps alive. An index outside the track list gives
    // null, and the dialog then gets an empty focus identity.
    const Track* track = trackIndex >= 0 && trackIndex < static_cast<int>(snapshot->tracks.size())
        ? &snapshot->tracks[static_cast<std::size_t>(trackIndex)]
        : nullptr;
    auto captured = capturedPattern(shell, track);
    flow->dialog = std::make_shared<AudioDeliveryOptions>(snapshot, track != nullptr ? track->id : std::string{},
                                                          selection, startWithAiff, startWithStems, scope, preset,
                                                          std::move(captured), offerProjectDestination);

    auto* associated =
        shell.workspaceComponent() != nullptr ? shell.workspaceComponent()->getTopLevelComponent() : nullptr;
    // Created with new and released by the modal state, which deletes it when it is dismissed.
    auto* window = new juce::AlertWindow(
        offerProjectDestination ? "Bounce / combine audio" : "Export audio",
        offerProjectDestination
            ? "Combine selected MIDI and audio at their timeline positions, or create separate stems. Choose how "
              "originals and new audio play."
            : "Choose what to export, the file type and the length. The summary shows exactly what will be saved.",
        juce::MessageBoxIconType::NoIcon, associated);
    flow->viewport = std::make_shared<juce::Viewport>();
    fitDeliveryOptions(*flow->dialog, *flow->viewport, displayAreaFor(shell.workspaceComponent()));
    window->addCustomComponent(flow->viewport.get());
    window->addButton("Choose destination...", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The dialog owns the handler set below. A shared pointer to the dialog inside that handler
    // would form a cycle, and neither would ever be freed.
    std::weak_ptr<AudioDeliveryOptions> weakDialog = flow->dialog;
    // The window deletes itself, so the handler needs a pointer that turns null with it.
    juce::Component::SafePointer<juce::AlertWindow> weakWindow(window);
    flow->dialog->onChoicesChanged = [weakDialog, weakWindow] {
        auto dialog = weakDialog.lock();
        if (dialog == nullptr || weakWindow == nullptr)
            return;
        auto* button = firstButton(*weakWindow);
        if (button == nullptr)
            return;
        button->setButtonText(dialog->addsToProject()      ? "Bounce to project"
                                  : dialog->exportsStems() ? "Choose folder for stems..."
                                                           : "Choose where to save...");
        button->changeWidthToFitText();
        // Accepting is blocked while the choices do not plan, and the tooltip gives the reason. An
        // empty reason enables the button again.
        button->setEnabled(dialog->notReadyReason.isEmpty());
        button->setTooltip(dialog->notReadyReason);
        if (dialog->notReadyReason.isNotEmpty()) {
            // Replaces the "Not ready: ..." text that updateSummary has just set with the bare
            // reason.
            dialog->summaryLabel.setText(dialog->notReadyReason, juce::dontSendNotification);
            dialog->summaryLabel.setTooltip(dialog->notReadyReason);
        }
    };
    // The dialog planned during construction, before this handler existed, so the first state of
    // the button has to be set by hand.
    flow->dialog->onChoicesChanged();

    shell.setPromptOpen(true);
    // The callback's copy of the flow keeps the dialog and viewport alive while the window is
    // open.
    window->enterModalState(true, juce::ModalCallbackFunction::create([flow](int answer) {
                                if (!flow->alive())
                                    return;
                                // Cleared before the answer is looked at, so Cancel and a replaced
                                // project also release the commands.
                                flow->shell->setPromptOpen(false);
                                if (answer != 1 || !flow->stillOurs())
                                    return;
                                flow->shell->runGuarded([&] { afterDialog(flow); });
                            }),
                            true);
}

// ---- MIDI export ------------------------------------------------------------------

struct MidiFlow {
    WorkspaceShell* shell = nullptr;
    Guard guard;
    EditContext context;
    bool stems = false;
    // True when the saved name differs from the chosen one, which means the chooser's overwrite
    // warning did not cover it.
    bool extensionChanged = false;
    // Holds the prepared but unpublished files between the job, the question and publishMidi.
    std::shared_ptr<MidiDeliveryResult> result;

    bool alive() const { return guard != nullptr; }
};

void publishMidi(const std::shared_ptr<MidiFlow>& flow)
{
    // Tested here as well, because this can run long after the export began, once a question has
    // been answered.
    if (!flow->alive() || !flow->shell->canEdit())
        return;
    flow->result->prepared->publish();
    const juce::File destination(fromFilesystemPath(flow->result->prepared->destination()));
    flow->shell->showStatus("Saved MIDI: " + destination.getFullPathName());
}

void midiCompletion(const std::shared_ptr<MidiFlow>& flow)
{
    if (!flow->alive())
        return;
    auto& shell = *flow->shell;
    const auto& result = *flow->result;
    if (shell.isCancelRequested() || result.status == 1) {
        shell.showStatus(midiCancelled);
        return;
    }
    if (result.status != 0 || result.prepared == nullptr)
        throw std::runtime_error("MIDI export did not produce a completed delivery.");
    const juce::File midiFile(fromFilesystemPath(result.prepared->destination()));
    // The export also writes a JSON file beside the MIDI file, "song.json" for "song.mid". The
    // chooser never asked about that one.
    const juce::File manifest = midiFile.withFileExtension("json");
    const bool midiTaken = taken(midiFile);
    const bool manifestTaken = taken(manifest);
    // Stems publish without a question. For a single file, an existing "song.mid" that the user
    // chose by that name was confirmed in the chooser; typing "song" was not, so extensionChanged
    // brings the question. An existing manifest brings it in either case.
    if (flow->stems || !((flow->extensionChanged && midiTaken) || manifestTaken)) {
        publishMidi(flow);
        return;
    }
    // Lists each file that would be replaced, including a MIDI file already confirmed in the
    // chooser.
    juce::StringArray list;
    if (midiTaken)
        list.add(midiFile.getFileName());
    if (manifestTaken)
        list.add(manifest.getFileName());
    shell.setPromptOpen(true);
    ask(shell.workspaceComponent() != nullptr ? shell.workspaceComponent()->getTopLevelComponent() : nullptr,
        juce::MessageBoxIconType::QuestionIcon, "Replace MIDI export files?",
        "This export writes " + midiFile.getFileName() + " and " + manifest.getFileName()
            + ". The following files already exist:\n\n" + list.joinIntoString("\n")
            + "\n\nReplace them? Cancel keeps the existing files unchanged.",
        "Replace", 1, "Cancel", [flow](int answer) {
            if (!flow->alive())
                return;
            auto& host = *flow->shell;
            host.setPromptOpen(false);
            if (answer != 1) {
                host.showStatus(midiCancelled);
                flow->result->prepared.reset(); // its staging goes now
                return;
            }
            if (!host.canEdit())
                return;
            host.runGuarded([&] {
                // The project may have been edited while the question stood open; the prepared
                // files would then be out of date, so nothing is published.
                auto* session = host.deliverySession();
                if (session == nullptr || !session->isCurrent(flow->context))
                    throw std::runtime_error("The project changed while reviewing MIDI replacement. Export again "
                                             "from the current project.");
                publishMidi(flow);
            });
        });
}

} // namespace

// Copies only the track and clip ids, in their order. An empty selection gives an empty result,
// which openDialog tests for.
MidiBounceSelection bounceSelectionOf(const ClipExportSelection& clips)
{
    MidiBounceSelection selection;
    for (const auto& ref : clips.midiClipRefs)
        selection.midiRegions.push_back(MidiClipRef{ref.trackId, ref.clipId});
    for (const auto& ref : clips.audioClipRefs)
        selection.audioClips.push_back(AudioClipRef{ref.trackId, ref.clipId});
    return selection;
}

void exportAudioDelivery(WorkspaceShell& shell, bool startWithAiff, bool startWithStems, int scope,
                         AudioExportPreset preset, bool offerProjectDestination)
{
    // Returns without a message when editing is not possible or another prompt is open, so two
    // export dialogs cannot overlap.
    if (!shell.canEdit() || shell.isPromptOpen())
        return;
    shell.runGuarded([&] { openDialog(shell, startWithAiff, startWithStems, scope, preset, offerProjectDestination); });
}

// Builds the song to commit without touching the prepared delivery. The caller decides about the
// new tracks, while the plan lists the originals to mute.
Song songWithBounce(const PreparedDelivery& prepared, bool muteNewTracks)
{
    if (prepared.bouncedSong() == nullptr)
        throw std::runtime_error("Bounce did not produce completed audio.");
    Song result = *prepared.bouncedSong();
    // A delivery without a plan mutes no originals.
    if (prepared.plan() != nullptr)
        for (const auto& id : prepared.plan()->muteOriginalTrackIds)
            setMixerValue(result, mixerChannelState(result, id), MixParameter::Mute, 1.0);
    if (muteNewTracks)
        for (std::size_t i = prepared.originalTrackCount(); i < result.tracks.size(); ++i) {
            // Tracks from originalTrackCount onward are the new ones: with 5 originals and 2
            // stems, indexes 5 and 6. Solo is cleared too, so a new track cannot be muted and
            // soloed at once.
            result.tracks[i].muted = true;
            result.tracks[i].soloed = false;
        }
    return result;
}

void exportMidiDelivery(WorkspaceShell& shell, const juce::File& chosen, bool stems)
{
    if (!shell.canEdit() || shell.isPromptOpen())
        return;
    shell.runGuarded([&] {
        // As in openDialog, this comes before the document is read, so the plan sees the captured
        // settings.
        if (!shell.captureDeliveryPluginEdits())
            throw std::runtime_error(pluginCaptureRefusal);
        auto* session = shell.deliverySession();
        if (session == nullptr)
            return;
        // The plan is made here, before the job starts, so the job works from the plan and does
        // not read the live document.
        auto plan = makeMidiDeliveryPlan(session->document(), stems ? 1 : 0, -1, -1);
        auto flow = std::make_shared<MidiFlow>();
        flow->shell = &shell;
        flow->guard = shell.workspaceComponent();
        flow->context = session->beginEdit();
        flow->stems = stems;
        // For stems the chosen path is a folder and stays as it is; a single file always gets the
        // "mid" extension.
        const juce::File destination = stems ? chosen : chosen.withFileExtension("mid");
        flow->extensionChanged = destination != chosen;
        flow->result = std::make_shared<MidiDeliveryResult>();
        // Starts as failed for the same reason as in the audio jobs.
        flow->result->status = 2;
        auto* host = &shell;
        shell.runJob(
            stems ? "Exporting MIDI stems" : "Exporting MIDI",
            [host, plan, path = toFilesystemPath(destination), result = flow->result] {
                const auto cancelled = [host] { return host->isCancelRequested(); };
                const auto progress = [host](double fraction) { host->setJobProgress(fraction); };
                *result = MidiDeliveryService{}.prepare(plan, path, makeMidiDeliveryIdentifier(), cancelled, progress);
                // Failure throws inside the job, while a cancellation passes through to
                // midiCompletion, which has its own message for it.
                if (result->status == 2)
                    throw std::runtime_error(result->message.empty() ? "MIDI export failed." : result->message);
            },
            [flow] { midiCompletion(flow); });
    });
}

void chooseMidiExport(WorkspaceShell& shell, bool stems)
{
    // Checked before the chooser opens, and again in exportMidiDelivery, because the state can
    // change while the user is choosing.
    if (!shell.canEdit() || shell.isPromptOpen())
        return;
    auto* host = &shell;
    const auto callback = [host, stems](juce::File chosen) { exportMidiDelivery(*host, chosen, stems); };
    const auto* session = shell.deliverySession();
    const auto projectPath = session != nullptr ? session->projectPath() : std::nullopt;
    if (stems)
        shell.chooseDeliveryFile(
            "Choose the containing folder for new MIDI stems", {},
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, callback, {});
    else
        shell.chooseDeliveryFile("Export MIDI", "*.mid",
                                 juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting,
                                 callback, suggestedSaveFile(projectPath, shell.deliveryProjectName(), "mid"));
}

} // namespace velmora::desktop
