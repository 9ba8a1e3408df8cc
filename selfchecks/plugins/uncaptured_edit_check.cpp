// Plug-in edits the program cannot write into the song: with synthetic preset
// capture on and no audio rendered, every capture times out, so the edit stays in
// the plug-in and each command that commits the song stops at the prompt.

#include <cmath>
#include <stdexcept>

#include "desktop/shell/rules/file_paths.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "model/song.h"
#include "plugins/live_plugin_editor_window.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/plugins/plugin_check_support.h"
#include "selfchecks/plugins/plugin_workflow_checks.h"

namespace velmora::selfchecks {

using arrangement_detail::LivePluginEditorWindow;

namespace {

// The fixture's first synth track. The edits all go to its first effect slot, and the song and the
// engine are both asked for it by this id.
constexpr const char* owner = "instrument-0";

// Read both ways: negated to wait for the prompt to appear, and plainly to prove that a stage left
// nothing open.
bool noModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

} // namespace

namespace {

// Borrows the workspace, so it must not outlive it. The slot id is the fixture effect's, under
// which the engine and the editor windows are both searched.
struct UncapturedEdits {
    desktop::Workspace& w;
    std::string slot;

    // Asks the engine for the live value and not the song, because an uncaptured edit exists only
    // in the plug-in.
    float currentFixtureGain() const
    {
        const auto parameters = w.arrangementEngine().pluginSlotParameters(owner, slot);
        // The result points into the local list, so that list must stay alive until the value has
        // been read.
        const PluginSlotParameter* gain = findGainParameter(parameters);
        requireCheck(gain != nullptr, "The live fixture effect has no Gain parameter.");
        return gain->value;
    }

    // Opens the slot's editor, moves its Gain slider and insists that the engine now reports a
    // pending edit. The returned SafePointer turns null if the window is destroyed, which lets the
    // caller tell hiding from deletion.
    juce::Component::SafePointer<LivePluginEditorWindow> editFixtureGain(double value) const
    {
        w.showOwnerPlugin(owner, slot);
        LivePluginEditorWindow* window = findLiveEditorWindow(slot);
        requireCheck(window != nullptr, "The live fixture effect editor did not open.");
        juce::Label* label = findGainLabel(*window);
        juce::Slider* slider = nullptr;
        // The label may sit inside the slider itself or beside it in a shared parent; the cast
        // covers the first layout and the search below the second.
        if (label != nullptr && label->getParentComponent() != nullptr) {
            slider = dynamic_cast<juce::Slider*>(label->getParentComponent());
            if (slider == nullptr)
                slider = findFirstSlider(*label->getParentComponent());
        }
        requireCheck(slider != nullptr, "The live fixture effect's actual Gain control is missing.");
        // Synchronous notification runs the slider's listeners before this returns, so the pending
        // edit can be tested without running the message loop. JUCE notifies only when the value
        // changes, hence a different number for each edit: 0.37, 0.42, 0.55.
        slider->setValue(value, juce::sendNotificationSync);
        requireCheck(w.arrangementEngine().hasPendingPluginEdits(),
                     "A live edit was not pending before audio processed it.");
        return window;
    }

    // Waits for the prompt and closes it with a button's result: 0 cancels, 1 tries the capture
    // again, 2 gives up the edit and goes on with the confirmed settings.
    void answerPluginChangePrompt(int result) const
    {
        waitForCondition([] { return !noModal(); }, "The uncaptured edit prompt did not open.");
        auto& modal = *juce::ModalComponentManager::getInstance();
        auto* alert = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(0));
        // Name and count are checked before answering, so that the result cannot go to some other
        // dialog.
        requireCheck(alert != nullptr && alert->getName() == "Plug-in change not saved"
                         && modal.getNumModalComponents() == 1,
                     "An uncaptured edit opened an unexpected prompt.");
        // Taken before the alert is dismissed. It becomes null once this very alert is deleted,
        // even if another with the same name is already open.
        const juce::Component::SafePointer<juce::Component> shown(alert);
        alert->exitModalState(result);
        waitForCondition(
            // "Try again" may show the prompt anew; the next answer waits for that one.
            [&] { return shown == nullptr && !w.isJobRunning() && !w.isFileChooserOpen(); },
            "The uncaptured edit prompt did not finish.");
    }
};

} // namespace

// The stages build on each other: the 0.42 edit survives reopening, the cancelled tempo edit and
// the cancelled Save, and is dropped by the second Save. Quit then needs an edit of its own.
void runUncapturedPluginEditChecks(const PluginState& synth, const PluginState& effect, std::ostream& out)
{
    const juce::File folder =
        makeCheckFolder("velmora-uncaptured-edit-", "Cannot create the uncaptured edit test directory.");
    const juce::File package = folder.getChildFile("Uncaptured edit.vlmp");
    const Song song = makeSixTrackPluginFixture(synth, effect);
    writeProjectPackage(song, desktop::toFilesystemPath(package));
    // Baseline text of the package; a cancelled Save must leave the file reading exactly like
    // this.
    const juce::String manifest = packageManifest(package);
    {
        // The inner scope destroys the workspace before the folder holding its open project is
        // deleted.
        CheckWorkspace workspace;
        desktop::Workspace& w = *workspace;
        waitForWorkspaceJobs(w, "Uncaptured edit workspace initialization did not finish.");
        w.openProject(package);
        waitForWorkspaceJobs(w, "Opening the uncaptured edit project did not finish.");
        requireCheck(w.session().document() == song, "Opening the uncaptured edit project changed it.");

        ArrangementEngine& engine = w.arrangementEngine();
        const Track* fixtureOwner = song.findTrack(owner);
        requireCheck(fixtureOwner != nullptr && !fixtureOwner->effects.empty(),
                     "The live fixture effect has no Gain parameter.");
        const UncapturedEdits edits{w, fixtureOwner->effects.front().id};
        w.ensureAudioEngineReady();
        engine.setSyntheticPresetCapture(true);
        // The confirmed Gain, read before the first edit. Both discards must bring the live value
        // back to within 1.0e-6 of it.
        const float saved = edits.currentFixtureGain();

        // Closing keeps the window and its change; nothing asks.
        const auto window = edits.editFixtureGain(0.37);
        window->closeButtonPressed();
        // The window pointer is still set and its content exists, but it is not visible: closing
        // has hidden the editor, and the engine still counts the edit as pending.
        requireCheck(noModal() && window != nullptr && !window->isVisible() && window->content() != nullptr
                         && engine.hasPendingPluginEdits() && w.session().document() == song,
                     "Closing after a failed save prompted, destroyed the editor or lost its change.");
        const auto reopened = edits.editFixtureGain(0.42);
        requireCheck(reopened.getComponent() == window.getComponent() && reopened != nullptr && reopened->isVisible(),
                     "Reopening the plug-in did not show its hidden window.");

        // Any change to the song would do. Had this one gone through, the tempo would be 121
        // instead of the fixture's 120 and the comparison with the song below would fail.
        w.edit([](Song& copy) { copy.settings.baseTempo += 1.0; });
        edits.answerPluginChangePrompt(0);
        requireCheck(noModal() && w.session().document() == song && engine.hasPendingPluginEdits(),
                     "Cancelling the editing prompt changed the song or lost the plug-in change.");

        bool savedFlag = false;
        w.save(false, [&savedFlag] { savedFlag = true; });
        // Trying again fails the same way and raises a second prompt, so two answers are needed: 1
        // for the first, 0 for the next.
        edits.answerPluginChangePrompt(1);
        edits.answerPluginChangePrompt(0);
        requireCheck(noModal() && !savedFlag && engine.hasPendingPluginEdits() && packageManifest(package) == manifest,
                     "Retrying or cancelling an uncaptured Save wrote the project or lost the pending edit.");

        w.save(false, [&savedFlag] { savedFlag = true; });
        edits.answerPluginChangePrompt(2);
        waitForWorkspaceJobs(w, "Save after discarding an uncaptured edit did not finish.");
        // The live Gain must be back at the saved value and not at 0.42; a cleared pending flag
        // alone would not show that the plug-in was restored.
        requireCheck(savedFlag && !engine.hasPendingPluginEdits()
                         && std::abs(edits.currentFixtureGain() - saved) <= 1.0e-6f,
                     "Save could not proceed after discarding an uncaptured edit.");
        // Reads the package back from disk, so this tests what was written and not what the
        // workspace holds in memory.
        requireCheck(isSchema13Manifest(packageManifest(package))
                         && openProjectPackage(desktop::toFilesystemPath(package)) == song,
                     "Save after a discard changed the schema-13 project or kept the discarded edit.");

        edits.editFixtureGain(0.55);
        bool quit = false;
        w.requestClose([&quit] { quit = true; });
        edits.answerPluginChangePrompt(2);
        // Nothing waits between the answer and this test, so the close callback must have run by
        // the time the prompt is finished.
        requireCheck(quit && noModal() && !engine.hasPendingPluginEdits()
                         && std::abs(edits.currentFixtureGain() - saved) <= 1.0e-6f && w.session().document() == song,
                     "Quit stayed blocked by an uncaptured plug-in edit.");

        engine.setSyntheticPresetCapture(false);
        workspace.removeFromDesktop();
        out << "Uncaptured plug-in edits passed: close hides and keeps the change, reopen shows it, edit prompt, "
               "Save Try again/Cancel/Use confirmed settings, Quit after confirmed settings, saved preset restored, "
               "schema-13 file unchanged."
            << std::endl;
    }
    folder.deleteRecursively(false);
}

} // namespace velmora::selfchecks
