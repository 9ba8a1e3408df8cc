// Everything that would replace the open document first asks whether its unsaved
// work should be saved; closing also waits for takes, recordings and jobs.

#include <memory>
#include <stdexcept>
#include <utility>

#include "desktop/panels/side_panels.h"
#include "desktop/shell/rules/held_reports.h"
#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/projects/starter_song.h"
#include "project_templates/project_templates.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// "Velmora is still working": goes away by itself once the job it waits for has ended.
class StillWorkingBox final : public juce::AlertWindow, private juce::Timer {
public:
    static constexpr int jobEnded = 2;

    StillWorkingBox(const juce::String& label, juce::Component& workspace, std::function<bool()> running_)
        : juce::AlertWindow("Velmora is still working",
                            label
                                + " is still running. Keep it running, or cancel it and close again once it stops. "
                                  "Your project stays open.",
                            juce::MessageBoxIconType::WarningIcon, &workspace),
          running(std::move(running_))
    {
        addButton("Keep working", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        addButton("Cancel " + label.toLowerCase(), 1);
        startTimer(50);
    }

private:
    void timerCallback() override
    {
        if (running())
            return;
        stopTimer();
        exitModalState(jobEnded);
    }

    std::function<bool()> running;
};

} // namespace

void Workspace::confirmReplace(std::function<void()> continuation)
{
    if (browser != nullptr)
        browser->stopPreview(true, true);
    // One question at a time: a request that comes while the question (or the Save
    // chooser its answer opened) is open, a later start handing over its project, waits
    // for the answer and goes on once that answer has done what it was for. A close
    // takes the question over instead (requestClose).
    if (questionPending()) {
        waitingReplace = std::move(continuation);
        if (replaceQuestion != nullptr)
            replaceQuestion->toFront(true);
        return;
    }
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
        // A quit request while the box is open takes it over through this slot.
        auto pending = std::make_shared<std::function<void()>>(std::move(continuation));
        juce::Component::SafePointer<Workspace> self(this);
        auto callback = [self, pending, context = documentSession.beginEdit()](int result) {
            if (self == nullptr)
                return;
            self->replaceQuestion = nullptr;
            self->replaceContinuation.reset();
            if (result == 0 || !self->canEdit())
                return;
            if (!self->documentSession.isCurrent(context)) {
                self->showStatus("The project changed while the prompt was open. Try the command again.");
                return;
            }
            if (result == 1)
                self->save(false, [pending] { (*pending)(); });
            else
                self->runGuarded(*pending);
        };
        auto* const before = juce::Component::getCurrentlyModalComponent();
        juce::AlertWindow::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, "Save this project?",
                                              "Save your changes before continuing.", "Save", "Discard", "Cancel", this,
                                              juce::ModalCallbackFunction::create(std::move(callback)));
        if (auto* const box = juce::Component::getCurrentlyModalComponent(); box != before) {
            replaceQuestion = box;
            replaceContinuation = std::move(pending);
        }
    });
}

void Workspace::goOnWithWaitingReplace()
{
    if (!waitingReplace || questionPending() || fileChooserOpen || !canEdit()
        || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    confirmReplace(std::exchange(waitingReplace, {}));
}

void Workspace::closeChooserForQuit()
{
    if (!fileChooserOpen || isSaveChooserOpen() || chooserDialog == nullptr || !chooserDialog->isCurrentlyModal(false))
        return;
    // The chooser answers "cancelled" when its modal state ends; that answer comes later,
    // but the chooser no longer stands in the quit's way from now on.
    chooserDialog->exitModalState(0);
    chooserDialog->setVisible(false);
}

void Workspace::goOnWithCloseAfterTake()
{
    if (!closeAfterTake || (trackRecording != nullptr && endsByItself(*trackRecording)))
        return;
    // The take is in the song, or held for another Finish take: the close asks again, as
    // after a job, once what the take's end showed (its recovery box) has been answered.
    closeOnceBoxesAnswered(std::exchange(closeAfterTake, {}));
}

bool Workspace::closeAsksNothing() const
{
    // What confirmReplace would ask about, without doing any of it.
    return canEdit() && !questionPending() && !(pluginEdits.hasPending && pluginEdits.hasPending()) && !hasWorkToSave();
}

void Workspace::closeOnceBoxesAnswered(std::function<void()> closed)
{
    // A report ("Export finished") holds up only a close that asks something anyway, so
    // that its question comes after it, one box at a time. A close that asks nothing
    // closes it: at a logout nobody would click it, and the session would kill the
    // program instead. Its sentence stays on the status line and goes to the log. The
    // failure of a job the close waited for holds up every close, as unsaved work does:
    // it is the only word on why what the user asked for is not there.
    if (closeAsksNothing())
        dismissReports();
    auto* const box = juce::Component::getCurrentlyModalComponent();
    auto pending = std::make_shared<std::function<void()>>(std::move(closed));
    juce::Component::SafePointer<Workspace> self(this);
    if (box == nullptr) {
        // A failure that waits for a held button to come up is shown before the close.
        if (afterHeldFailuresOpen([self, pending] {
                if (self != nullptr)
                    self->closeOnceBoxesAnswered(*pending);
            }))
            return;
        requestClose(std::move(*pending));
        return;
    }
    boxBeforeClose = box;
    closeAfterBox = pending;
    juce::ModalComponentManager::getInstance()->attachCallback(
        box, juce::ModalCallbackFunction::create([self, pending](int) {
            if (self == nullptr || self->closeAfterBox != pending)
                return;
            self->boxBeforeClose = nullptr;
            self->closeAfterBox.reset();
            self->closeOnceBoxesAnswered(*pending); // the answer may have opened another
        }));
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
    // A take on its way to the song (Finish take was pressed a moment ago) holds the close
    // until it is there, then the close asks what it asks of any unsaved work. A logout
    // has nobody to close again after a refusal.
    if (trackRecording != nullptr && endsByItself(*trackRecording)) {
        closeAfterTake = std::move(closed);
        showStatus("Finishing the take. Closing goes on once it is done.");
        return;
    }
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
        if (stillWorkingBox != nullptr) {
            stillWorkingBox->toFront(true);
            return;
        }
        auto* box = new StillWorkingBox(label, *this, [self = juce::Component::SafePointer<Workspace>(this)] {
            return self != nullptr && self->jobs.isBusy();
        });
        juce::Component::SafePointer<Workspace> self(this);
        box->enterModalState(true, juce::ModalCallbackFunction::create([self, closed](int result) {
                                 if (self == nullptr)
                                     return;
                                 self->stillWorkingBox = nullptr;
                                 if (result == StillWorkingBox::jobEnded) {
                                     // The close the job held up goes on, after whatever the
                                     // job's end showed ("Export finished", a failure).
                                     self->closeOnceBoxesAnswered(closed);
                                     return;
                                 }
                                 if (result != 1 || !self->jobs.isBusy())
                                     return;
                                 self->jobs.requestCancel();
                                 self->showStatus("Cancelling. Close Velmora again when it stops.");
                             }),
                             true);
        stillWorkingBox = box;
        return;
    }
    // A chooser would hold the quit for as long as nobody pressed Escape, at a logout
    // for ever: it goes as Escape would make it go, with any box over it by the rules below.
    closeChooserForQuit();
    if (boxBeforeClose != nullptr && closeAfterBox != nullptr) {
        *closeAfterBox = std::move(closed);
        boxBeforeClose->toFront(true);
        return;
    }
    // Reports that wait for a held button go now, their sentences to the log, as the
    // open ones do: the program may be gone before the button comes up.
    if (closeAsksNothing())
        dropHeldReportsToLog();
    // A report or a failure on top (a job that ended before the close came), or one that
    // waits for a held button: the same rule.
    if (auto* const box = juce::Component::getCurrentlyModalComponent();
        (box != nullptr && (isReport(*box) || isFailure(*box))) || heldFailureWaiting()) {
        closeOnceBoxesAnswered(std::move(closed));
        return;
    }
    // A request waiting for the answer is not carried out once the program closes.
    closed = [self = juce::Component::SafePointer<Workspace>(this), closed = std::move(closed)] {
        if (self != nullptr)
            self->waitingReplace = {};
        closed();
    };
    // The question a replace asked (or the Save chooser its answer opened) now answers
    // for the close: quitting supersedes whatever the replace was for.
    if (replaceQuestion != nullptr && replaceContinuation != nullptr) {
        *replaceContinuation = std::move(closed);
        replaceQuestion->toFront(true);
        return;
    }
    if (isSaveChooserOpen() && saveChooser.afterSave != nullptr && *saveChooser.afterSave) {
        *saveChooser.afterSave = std::move(closed);
        return;
    }
    confirmReplace(std::move(closed));
}

} // namespace velmora::desktop
