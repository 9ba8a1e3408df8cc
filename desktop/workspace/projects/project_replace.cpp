// Everything that would replace the open document first asks whether its unsaved
// work should be saved; closing also waits for takes, recordings and jobs.

#include <stdexcept>

#include "desktop/panels/side_panels.h"
#include "desktop/workspace/projects/starter_song.h"
#include "project_templates/project_templates.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

void Workspace::confirmReplace(std::function<void()> continuation)
{
    if (browser != nullptr)
        browser->stopPreview(true, true);
    if (!canEdit())
        return;
    runGuarded([&] {
        if (!pluginEdits.commit()) {
            resolveUncapturedPluginEdit("continue", [this, continuation] { confirmReplace(continuation); });
            return;
        }
        if (!hasWorkToSave()) {
            continuation();
            return;
        }
        juce::Component::SafePointer<Workspace> self(this);
        auto callback = [self, continuation, context = documentSession.beginEdit()](int result) {
            if (result == 0 || self == nullptr || !self->canEdit())
                return;
            if (!self->documentSession.isCurrent(context)) {
                self->showStatus("The project changed while the prompt was open. Try the command again.");
                return;
            }
            if (result == 1)
                self->save(false, continuation);
            else
                self->runGuarded(continuation);
        };
        juce::AlertWindow::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, "Save this project?",
                                              "Save your changes before continuing.", "Save", "Discard", "Cancel", this,
                                              juce::ModalCallbackFunction::create(std::move(callback)));
    });
}

void Workspace::newProject()
{
    confirmReplace([this] {
        liveEngine.reset();
        engine.unload();
        documentSession.open(makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr);
        projectFileVersion.reset();
        selected = {};
        resetTransientState();
        refresh();
    });
}

void Workspace::newProjectFromTemplate(const std::string& templateId, bool demo)
{
    juce::Component::SafePointer<Workspace> self(this);
    confirmReplace([self, templateId, demo] {
        if (self == nullptr)
            return;
        self->runGuarded([&] {
            Workspace& ws = *self;
            ws.liveEngine.reset();
            ws.engine.unload();
            Song song = createProjectFromTemplate(templateId, demo, "");
            // The trap template opens on its second track, where its beat is drawn.
            const bool secondTrack = templateId == "trap" && song.tracks.size() > 1;
            ws.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
            ws.projectFileVersion.reset();
            WorkspaceSelection selection;
            selection.selectedTrackIndex = secondTrack ? 1 : 0;
            ws.resetTransientState();
            ws.resized();
            ws.select(std::move(selection));
        });
    });
}

void Workspace::requestClose(std::function<void()> closed)
{
    if (closing)
        return;
    if (trackRecording != nullptr) {
        error(std::runtime_error("Finish the take before closing. Your recording is kept. If it could not be added, "
                                 "choose Transport > Save retained recording recovery."));
        return;
    }
    if (liveEngine.isRecording() || finishPending || recorder.isRecording()) {
        error(std::runtime_error("Stop recording before closing. Your take is kept and the project stays open."));
        return;
    }
    if (jobs.isBusy()) {
        const auto label = jobs.label();
        showStatus(label + " is still running. Close again when it finishes or after cancelling it.");
        if (isolated && !alertsInSelfCheck)
            return;
        auto* box = new juce::AlertWindow(
            "Velmora is still working",
            label
                + " is still running. Keep it running, or cancel it and close again once it stops. Your project "
                  "stays open.",
            juce::MessageBoxIconType::WarningIcon, this);
        box->addButton("Keep working", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        box->addButton("Cancel " + label.toLowerCase(), 1);
        juce::Component::SafePointer<Workspace> self(this);
        box->enterModalState(true, juce::ModalCallbackFunction::create([self](int result) {
                                 if (result != 1 || self == nullptr || !self->jobs.isBusy())
                                     return;
                                 self->jobs.requestCancel();
                                 self->showStatus("Cancelling. Close Velmora again when it stops.");
                             }),
                             true);
        return;
    }
    confirmReplace(std::move(closed));
}

} // namespace velmora::desktop
