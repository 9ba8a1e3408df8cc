// The groove editors reached from where the user works: the Piano Tools menu and a
// right-click on a note for MIDI, the clip context menu for audio with confirmed
// timing; and menus built for one selection that do nothing after it changed.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workflow/workflow_window.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_clips/beat_marker_edits.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks::workflow {

using desktop::Workspace;

namespace {

// Searches submenus too. The pointer refers to an item inside the menu, so it is valid only as
// long as that menu exists.
const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();) {
        const auto& item = items.getItem();
        if (item.text == text)
            return &item;
    }
    return nullptr;
}

} // namespace

// Returns a copy of the action, so it can still be called after the menu is destroyed. The checks
// use this both on temporary menus and to keep an action until the selection has changed.
std::function<void()> requireWorkflowMenuCommand(const juce::PopupMenu& menu, const juce::String& text)
{
    const juce::PopupMenu::Item* item = findItem(menu, text);
    if (item == nullptr)
        throw std::runtime_error("Required workflow context command is missing: " + text.toStdString());
    // A disabled entry and one without an action are both refused, and the message gives both
    // flags to tell the cases apart.
    if (!item->isEnabled || !item->action)
        throw std::runtime_error("Workflow menu '" + text.toStdString() + "' has enabled="
                                 + (item->isEnabled ? "1" : "0") + ", action=" + (item->action ? "1" : "0") + ".");
    return item->action;
}

namespace {

struct MidiFixture {
    Song song;
    MidiPattern firstPattern;
};

MidiFixture makeMidiFixture()
{
    MidiFixture f;
    f.song = makeBlankSong("Contextual groove checks", Song{}.settings);
    if (f.song.patterns.empty())
        throw std::runtime_error("The groove fixture has no pattern.");
    Note kick;
    kick.startTick = 240;
    kick.lengthTicks = 120;
    kick.pitch = 36;
    kick.velocity = 90;
    kick.id = "context-kick";
    // Starts as a copy of the kick and so keeps its length of 120 ticks. The kick ends at tick 360
    // and the snare starts at 480, so a click in the middle of one cannot hit the other.
    Note snare = kick;
    snare.startTick = 480;
    snare.pitch = 38;
    snare.velocity = 80;
    snare.id = "context-snare";
    f.song.patterns.front().notes = {kick, snare};
    expandPatterns(f.song);
    // Copied only after the expansion, so its notes match the ones in the song that is opened;
    // note keys and the click position are derived from them.
    f.firstPattern = f.song.patterns.front();
    return f;
}

// Both clips play the same asset, but only clipA gets a source tempo and beat markers. clipB is
// there to be selected instead while an old menu action is still held.
struct AudioFixture {
    Song song;
    int track = -1;
    std::string clipA, clipB;
};

// Built only when the audio steps begin: a refusal here must not hide the MIDI steps.
AudioFixture makeAudioFixture(const Song& midi)
{
    AudioFixture f;
    f.song = midi;
    f.track = addAudioTrack(f.song, "Confirmed audio source");
    const auto asset = makeAudioAsset("Dry phrase", 8000, 1, std::vector<std::int16_t>(16000, 1000));
    f.clipA = addAudioClip(f.song, f.track, asset, 0, 0, 0);
    f.clipB = addAudioClip(f.song, f.track, asset, 3840, 0, 0);
    setAudioClipSourceBpm(f.song, f.track, f.clipA, 120.0);
    // The fault ends the map one frame short of the source, which the timing rules refuse.
    const std::uint64_t endFrame = selfCheckFault("groove.short-end-marker") ? 15999 : 16000;
    // At 120 BPM a beat lasts half a second, which is 4000 frames at 8000 per second and 960
    // ticks. The 16000 frames of the source are thus four beats, or 3840 ticks.
    setAudioClipBeatMarkers(f.song, f.track, f.clipA,
                            {{"start", 0, 0, true}, {"beat", 4000, 960, false}, {"end", endFrame, 3840, true}});
    refreshTempoAudioClips(f.song, {});
    return f;
}

// Sets the primary clip and the selected list together so they agree. With refresh false the
// selection changes but nothing is told to update, which is how a menu action is made stale.
void selectClip(Workspace& ws, int track, const std::string& clip, bool refresh = true)
{
    auto selection = ws.selection();
    selection.selectedTrackIndex = track;
    selection.primaryClipId = clip;
    selection.selectedClipIds = {clip};
    if (refresh)
        ws.select(selection);
    else
        ws.setSelectionWithoutRefresh(selection);
}

desktop::WorkflowWindow* editor(Workspace& ws)
{
    return ws.workflowEditorWindow();
}

// The close button's close is posted; the wait ends silently, so the outcome is checked.
void closeEditor(Workspace& ws)
{
    // Does nothing when no editor is open, so it can be called between steps without asking first.
    if (auto* window = editor(ws)) {
        if (selfCheckFault("groove.dead-close"))
            window->onClose = nullptr; // a close button that does nothing
        window->closeButtonPressed();
        dialogWait([&] { return editor(ws) == nullptr; });
        expect(editor(ws) == nullptr, "The Groove editor window did not close.");
    }
}

// Puts the workspace into a real desktop window for the time of the checks. The window does not
// own its content, so it has to be destroyed before the workspace.
class GrooveWindow final : public juce::DocumentWindow {
public:
    explicit GrooveWindow(juce::Component& content)
        : juce::DocumentWindow("Velmora contextual workflow checks", juce::Colours::black, 0, true)
    {
        setContentNonOwned(&content, false);
        centreWithSize(1024, 640);
        setVisible(true);
    }
    void closeButtonPressed() override {}
};

} // namespace

void contextualGrooveChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& ws = *workspace;
    // Keeps timed refreshes from running between the steps, so the views are updated only when a
    // step asks for it.
    ws.stopRefreshTimer();
    ws.live().beginSyntheticSession();
    useApplicationMenus(ws);
    // Declared after the workspace and therefore destroyed before it, also when a failed check
    // throws, so the window never outlives the content it shows.
    struct WindowHolder {
        std::unique_ptr<GrooveWindow> window;
        ~WindowHolder() { window.reset(); }
    } holder;
    holder.window = std::make_unique<GrooveWindow>(ws);

    const MidiFixture f = makeMidiFixture();
    ws.session().open(f.song, std::nullopt, false, nullptr, nullptr);
    selectTrack(ws, 0);
    ws.refresh();
    const Track& first = document(ws).tracks.at(0);
    expect(!first.midiClips.empty(), "The groove fixture has no MIDI clip.");
    selectClip(ws, 0, first.midiClips.front().id);
    ws.refresh();
    ws.showStartPage(false);
    ws.setActivePanel(1);
    auto& piano = ws.pianoRollView();
    piano.syncFromPattern();
    const std::string kickKey = piano.noteKey(f.firstPattern.notes.at(0), 0);
    const std::string snareKey = piano.noteKey(f.firstPattern.notes.at(1), 1);
    piano.setSelectedKeys({kickKey});
    const Song before = document(ws);
    const std::size_t undoBefore = undoCount(ws);

    // The menu is a temporary that lasts until the end of this statement, long enough for the
    // returned action to run.
    requireWorkflowMenuCommand(ws.createPianoToolsMenu(), "Groove templates...")();
    expect(editor(ws) != nullptr && editor(ws)->getName() == "MIDI groove templates",
           "Piano Tools did not open the selected MIDI source's Groove editor.");

    closeEditor(ws);
    const auto oldPianoAction = requireWorkflowMenuCommand(ws.createPianoToolsMenu(), "Groove templates...");
    // The held action was built for the kick. With the snare selected it must do nothing, rather
    // than open an editor for the new note.
    piano.setSelectedKeys({snareKey});
    oldPianoAction();
    expect(editor(ws) == nullptr, "An old piano menu retargeted a different note selection.");

    {
        // The click goes to the middle of the kick, using the piano roll's current zoom and row
        // height, while the snare is still the selected note.
        const auto rect = desktop::noteBounds(f.firstPattern.notes.at(0), piano.pixelsPerTick(), piano.rowHeight());
        const juce::Point<float> centre{rect.getX() + rect.getWidth() / 2.0f, rect.getY() + rect.getHeight() / 2.0f};
        const auto event =
            syntheticMouseEvent(piano, centre, centre, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
        piano.mouseDown(event);
        // The result tells whether a menu was open, so this one call both closes the menu and
        // proves that the right-click had opened it.
        const bool dismissed = juce::PopupMenu::dismissAllActiveMenus();
        expect(dismissed, "Right-click did not open the Piano context menu.");
    }
    // Gives the dismissed menu a moment to deliver its result, so an edit made by its callback
    // would already be in the document when it is compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    expect(document(ws) == before && undoCount(ws) == undoBefore,
           "Opening the Piano context menu erased a note or created an Undo edit.");

    requireWorkflowMenuCommand(ws.createPianoToolsMenu(), "Groove templates...")();
    expect(editor(ws) != nullptr, "The right-click note selection could not open Groove.");

    closeEditor(ws);
    const AudioFixture a = makeAudioFixture(f.song);
    ws.session().open(a.song, std::nullopt, false, nullptr, nullptr);
    selectTrack(ws, a.track);
    ws.refresh();
    selectClip(ws, a.track, a.clipA);
    ws.refresh();
    // Read after the audio song has replaced the MIDI one, because the earlier count belongs to
    // the other project.
    const std::size_t audioUndo = undoCount(ws);
    const auto oldClipAction =
        requireWorkflowMenuCommand(ws.createClipContextMenu(std::nullopt), "Audio groove templates...");

    // No refresh in between: the kept action must see the other clip by itself.
    selectClip(ws, a.track, a.clipB, false);
    oldClipAction();
    expect(editor(ws) == nullptr, "An old audio context menu retargeted a different clip.");

    // This time the selection is made with a refresh, and a new menu is built for clipA; the same
    // command now has to open the editor.
    selectClip(ws, a.track, a.clipA);
    requireWorkflowMenuCommand(ws.createClipContextMenu(std::nullopt), "Audio groove templates...")();
    expect(editor(ws) != nullptr && editor(ws)->getName() == "Audio groove templates",
           "Audio clip context menu did not open the confirmed audio Groove editor.");
    expect(document(ws) == a.song && undoCount(ws) == audioUndo,
           "Opening audio Groove changed the project before Apply.");

    closeEditor(ws);
    // The engines are emptied first, then the window lets go of the workspace, and the workspace
    // is destroyed last because all the others depend on it.
    ws.live().reset();
    ws.arrangementEngine().unload();
    holder.window.reset();
    workspace.reset();
}

} // namespace velmora::selfchecks::workflow
