// The workspace's keyboard handler: what Escape cancels, the tool keys, the Ctrl
// shortcuts and the Edit commands. A held command key fires once: auto-repeat finds
// the key still in the held set and is swallowed.

#include <cctype>

#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/rules/tool_tables.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "desktop/takes/take_operations.h"
#include "platform/desktop/keyboard_modifiers.h"

namespace velmora::desktop {

namespace {

int lowerKey(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code >= 'A' && code <= 'Z')
        return code - 'A' + 'a';
    return code;
}

bool isOrInside(const juce::Component* focused, const juce::Component& area)
{
    return focused != nullptr && (focused == &area || area.isParentOf(focused));
}

// A key still down stays held across the move, so its auto-repeat, wherever it now
// arrives, still fires nothing.
class HeldKeyWatcher final : public juce::FocusChangeListener {
public:
    explicit HeldKeyWatcher(Workspace& owner) : workspace(owner)
    {
        juce::Desktop::getInstance().addFocusChangeListener(this);
    }
    ~HeldKeyWatcher() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }
    void globalFocusChanged(juce::Component*) override { workspace.forgetReleasedKeys(); }

private:
    Workspace& workspace;
};

} // namespace

void Workspace::watchHeldKeys()
{
    heldKeyWatcher = std::make_unique<HeldKeyWatcher>(*this);
}

void Workspace::forgetReleasedKeys()
{
    // The modifiers too, before the key that changed builds its shortcut: a window manager
    // that took a release (Alt after an Alt+Tab, also one that came back to the window it
    // started in, which moves no focus) would otherwise leave it counted down.
    refreshModifierKeys();
    for (auto it = heldKeys.begin(); it != heldKeys.end();)
        it = isKeyDown(*it) ? std::next(it) : heldKeys.erase(it);
}

bool Workspace::keyStateChanged(bool)
{
    forgetReleasedKeys();
    return false;
}

bool Workspace::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Once per press: a key still held that already fired is consumed without acting.
    const auto oncePerPress = [this, code](const std::function<void()>& action) {
        if (isKeyDown(code)) {
            if (!heldKeys.insert(code).second)
                return true;
        }
        action();
        return true;
    };

    // 1. Escape's first claims, innermost first; MIDI learn comes before all of them.
    if (code == juce::KeyPress::escapeKey && midiLearning) {
        cancelMidiLearn({});
        return true;
    }
    if (code == juce::KeyPress::escapeKey) {
        if (trackRack->cancelGesture()) {
            showStatus("Level/pan change cancelled.");
            return true;
        }
        // A loop drawn on the ruler ends without changing the loop.
        if (loopRulerStrip != nullptr && loopRulerStrip->isDragArmed()) {
            loopRulerStrip->cancelDrag(); // repaints the ruler and the timeline
            return true;
        }
        // A take action's job is cancelled and a playing take preview ends; either way the
        // playhead goes back where the preview found it.
        if (takeOperations != nullptr
            && (takeOperations->isTakeOperationPreparing() || takeOperations->isTakePreviewActive())) {
            if (takeOperations->isTakeOperationPreparing())
                jobs.requestCancel();
            runGuarded([this] { takeOperations->stopTakePreview(true); });
            timeline->forgetTakeGesture();
            timeline->updateTakeControls();
            return true;
        }
    }
    // 2. The focused status line: Return or Space cancels the job or shows the text.
    if (status.hasKeyboardFocus(true) && (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)) {
        if (jobs.isBusy())
            jobs.requestCancel();
        else
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "Velmora status",
                                                   status.getText(), "Close", this);
        return true;
    }
    // 3-5. Focus the timeline, show or hide the editor, show or hide the browser.
    if (code == juce::KeyPress::F6Key) {
        arrangeLayout(1);
        return true;
    }
    if (code == juce::KeyPress::F7Key) {
        showPanel(editorMode, !isPanelVisible(editorMode));
        return true;
    }
    if (code == juce::KeyPress::F8Key) {
        showStartPage(false);
        toggleBrowser();
        return true;
    }
    // 6. Escape otherwise: the take's preparation, else the job, a held piano key and the
    // live notes.
    if (code == juce::KeyPress::escapeKey) {
        if (trackRecording != nullptr) {
            runGuarded([this] {
                if (recordingCommands.cancelPreparation)
                    recordingCommands.cancelPreparation();
            });
            return true;
        }
        jobs.requestCancel();
        pianoKeyColumn->stopAudition();
        liveEngine.releaseLiveNotes();
        return true;
    }

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* textEditor = dynamic_cast<juce::TextEditor*>(focused);
    // 7. Arrangement focus; the loop ruler above the lanes counts too, so L works there.
    const bool arrangementFocus = isOrInside(focused, *timeline) || isTrackHeaderFocused()
        || (loopRulerStrip != nullptr && isOrInside(focused, *loopRulerStrip));
    // 8. The main-menu shortcuts, unless a gesture of the ruler, the timeline, the piano
    // roll or the velocity lane is in progress: they would act on what is being dragged.
    const bool gestureRunning = (loopRulerStrip != nullptr && loopRulerStrip->isDragArmed())
        || timeline->isGestureActive() || pianoRoll->isBound() || pianoRoll->isBoxSelecting()
        || pianoVelocityLane->isGestureRunning();
    if (!gestureRunning && handleGlobalShortcut(key, arrangementFocus))
        return true;
    const bool anyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    const bool mouseDown = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const int k = lowerKey(key);

    // 9. Piano-roll tool keys, from the roll or anything on its surface (keys, velocity lane, tool buttons).
    const bool pianoFocus =
        isOrInside(focused, *pianoRoll) || (pianoRollSurface != nullptr && isOrInside(focused, *pianoRollSurface));
    if (pianoFocus && textEditor == nullptr && !anyModifier && canEdit() && !mouseDown) {
        for (const auto& row : pianoRollToolTable()) {
            if (k == row.digit[0] || (row.letter != 0 && k == row.letter)) {
                setNoteTool(row.tool);
                return true;
            }
        }
    }

    // 10. Timeline tool keys.
    if (arrangementFocus && !anyModifier && canEdit() && !fileChooserOpen && !mouseDown) {
        for (const auto& row : timelineToolTable())
            if (k == row.digit[0] || (row.letter != 0 && k == row.letter))
                return oncePerPress([this, tool = static_cast<int>(row.tool)] { selectTool(tool); });
        if (k == 'a')
            return oncePerPress([this] { toggleTrackAutomation(-1); });
        if (k == 'p')
            return oncePerPress([this] {
                patternPainting = !patternPainting;
                showStatus(patternPainting
                               ? "MIDI pattern painting on: click an empty MIDI lane to place the selected pattern."
                               : "MIDI pattern painting off.");
            });
    }

    // 11. Ctrl shortcuts.
    if (mods.isCommandDown() && !mods.isAltDown()) {
        const bool editableText = textEditor != nullptr && !textEditor->isReadOnly();
        if (textEditor != nullptr && juce::String("abcdvxyz").containsChar(static_cast<juce::juce_wchar>(k))) {
            const bool historyKey = k == 'y' || k == 'z';
            if (!(textEditor->isReadOnly() && historyKey))
                return false; // the field's own shortcut
        }
        if (!mods.isShiftDown() && !editableText) {
            if (k >= '1' && k <= '6')
                return oncePerPress([this, k] { setActivePanel(k - '0'); });
            if (k == 'r')
                return oncePerPress([this] { controls->rackButton.onClick(); }); // as a press of "Rack"
            if (k == 'k')
                return oncePerPress([this] { setKeyboardVisible(!isKeyboardVisible()); });
            if (k == '\\')
                return oncePerPress([this] { controls->panelsButton.triggerClick(); });
            if (k == 't' && canEdit())
                return oncePerPress([this] { performMainMenuCommand(8002); });
            if (k == '/')
                return oncePerPress([this] { performMainMenuCommand(7003); });
        }
        switch (k) {
        case 'd':
            if (isTrackHeaderFocused() && clipCommands.duplicateFocusedTrack)
                return oncePerPress([this] { clipCommands.duplicateFocusedTrack(); });
            performEditCommand(2010);
            return true;
        case 'a':
            performEditCommand(2009);
            return true;
        case 'c':
            performEditCommand(2006);
            return true;
        case 'x':
            performEditCommand(2005);
            return true;
        case 'v':
            performEditCommand(2007);
            return true;
        case 'b':
            if (isTrackHeaderFocused() && clipCommands.duplicateSelectedClips)
                clipCommands.duplicateSelectedClips();
            else
                performEditCommand(2010);
            return true;
        case 'j':
            if (clipEditTarget) {
                if (clipCommands.joinSelectedClips)
                    clipCommands.joinSelectedClips();
                return true;
            }
            break;
        case 's':
            performMainMenuCommand(mods.isShiftDown() ? 1004 : 1003);
            return true;
        case 'n':
            performMainMenuCommand(1001);
            return true;
        case 'o':
            performMainMenuCommand(1002);
            return true;
        case 'y':
        case 'z':
            if (canEdit()) {
                applyHistory(k == 'y' || mods.isShiftDown());
                return true;
            }
            break;
        default:
            break;
        }
    }

    // 12. Keys without Ctrl, and the Ctrl keys that fell through.
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) {
        performEditCommand(2008);
        return true;
    }
    if (code == juce::KeyPress::spaceKey) {
        runGuarded([this] { togglePlayback(); });
        return true;
    }
    return false;
}

void Workspace::performEditCommand(int id)
{
    // While the timeline holds a clip gesture the clips are still moving; a command now
    // would act on what the release is about to replace.
    if (!canEdit() || timeline->isGestureActive())
        return;
    if (id == 2010 && isTrackHeaderFocused()) {
        if (clipCommands.duplicateFocusedTrack)
            clipCommands.duplicateFocusedTrack();
        return;
    }
    if (id < 2005 || id > 2010)
        return;
    if (clipEditTarget) {
        const auto run = [](const std::function<void()>& command) {
            if (command)
                command();
        };
        switch (id) {
        case 2005:
            if (clipCommands.copySelectedClips)
                clipCommands.copySelectedClips(true);
            break;
        case 2006:
            if (clipCommands.copySelectedClips)
                clipCommands.copySelectedClips(false);
            break;
        case 2007:
            run(clipCommands.pasteClipsAtPlayhead);
            break;
        case 2008:
            run(clipCommands.deleteSelectedClips);
            break;
        case 2009:
            run(clipCommands.selectAllClipsInArrangement);
            break;
        default:
            run(clipCommands.duplicateSelectedClips);
            break;
        }
    } else {
        switch (id) {
        case 2005:
            pianoRoll->copySelection(true);
            break;
        case 2006:
            pianoRoll->copySelection(false);
            break;
        case 2007:
            pianoRoll->pasteSelection(pianoRoll->pasteTick());
            break;
        case 2008:
            pianoRoll->deleteSelection();
            break;
        case 2009:
            pianoRoll->selectAllNotes();
            break;
        default:
            pianoRoll->duplicateSelection();
            break;
        }
    }
}

} // namespace velmora::desktop
