/*
 * Drives a live workspace through a clip drag, a playhead drag, the song settings menus and a
 * tempo drag, using synthetic mouse and key events. Each stage compares the document, the Undo
 * count or the LCD text with values worked out beforehand. One snapshot of the freshly opened song
 * ties the stages together: every edit is undone back to it before the next stage starts, so the
 * stages must run in order. Any mismatch goes through throwUnless with a sentence that names the
 * broken behaviour.
 */
#include <cmath>
#include <optional>

#include "desktop/shell/interfaces/tool_state.h"
#include "desktop/shell/painting/transport_readouts.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/timing/meter_map.h"
#include "patterns/scales.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/shortcuts/clip_move_choice.h"
#include "selfchecks/workspace/shortcuts/shortcut_sections.h"

namespace velmora::selfchecks::shortcuts {

namespace {

// Scale index that effectiveScale must report once "Harmonic minor" has been chosen.
constexpr int harmonicMinor = 2;

// The LCD readout of that name ("Song key", "Time signature"), wherever the workspace
// placed it; its caption may be hidden when the key shares the block.
const desktop::TransportReadoutField* readoutNamed(juce::Component& parent, const juce::String& name)
{
    // Depth first: a child is tested before its own children. A component that has the name but is
    // not a readout field does not end the search; its children are still searched.
    for (juce::Component* child : parent.getChildren()) {
        if (auto* field = dynamic_cast<desktop::TransportReadoutField*>(child);
            field != nullptr && field->getName() == name)
            return field;
        if (const auto* found = readoutNamed(*child, name))
            return found;
    }
    return nullptr;
}

// A readout that is not found gives empty text, so a comparison with the expected wording fails
// with that check's own sentence instead of reading through null.
juce::String readoutText(desktop::Workspace& w, const juce::String& name)
{
    const auto* field = readoutNamed(w, name);
    return field != nullptr ? field->value : juce::String();
}

void runSongSettingsItem(desktop::Workspace& w, const juce::PopupMenu& menu, const juce::String& text)
{
    // The menu with actions stays in a local for the whole call, because item is looked up in it
    // and its action is run further down.
    const juce::PopupMenu withActions = w.withCommandActions(menu);
    const auto* item = findMenuItem(withActions, text);
    throwUnless(item != nullptr && item->isEnabled && item->action != nullptr, "A song settings menu item is missing.");
    item->action();
    settle(w);
    // Refreshes the LCD by hand so that a caller can compare readoutText straight after this
    // returns.
    w.updateTransportReadouts();
}

// Returns a pointer into the song's own clip list, so use it before the next edit. A bad track
// index throws from at(); an unknown id gives null.
const MidiClip* clipById(const Song& song, int trackIndex, const std::string& id)
{
    for (const MidiClip& clip : song.tracks.at(static_cast<std::size_t>(trackIndex)).midiClips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

} // namespace

void clipMoveAndSongSettingsChecks(ShortcutsRun& run)
{
    desktop::Workspace& w = run.workspace;
    {
        auto tools = w.tools();
        tools.timelineTool = desktop::TimelineTool::select;
        w.setTools(tools);
    }
    w.timelineViewportComponent().setViewPosition(0, 0);
    w.session().open(desktop::makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr);
    w.refresh();
    settle(w);
    // Fetches the document again on each call, so the checks below read the state after the latest
    // edit or Undo.
    const auto document = [&w]() -> const Song& { return w.session().document(); };

    const auto chosen = chooseClipToMove(document());
    throwUnless(chosen.has_value(), "The clip-move check found no MIDI clip.");
    // Snapshot and clip are copies. The old start tick and the whole old song must still be at
    // hand after the drag has changed the document.
    const Song snapshot = document();
    const MidiClip clip = chosen->clip;

    auto& timeline = w.timelineView();
    const double ppt = timeline.pixelsPerTick();
    const int trackHeight = w.timelineViewSettings().rowHeight;
    // Aims at the middle of the clip in both directions, away from its edges.
    const float y = static_cast<float>(timeline.trackTop(chosen->trackIndex) + trackHeight / 2);
    const float x = static_cast<float>(static_cast<double>(clip.startTick + clip.lengthTicks / 2) * ppt);
    // Lies 3,840 ticks past the song end, so the move can only succeed if the song also grows.
    const std::int64_t target = snapshot.lengthTicks() + 3840;
    // Shifts the pointer by the same distance as the clip start, which keeps the grab point inside
    // the clip. A clip at tick 3,840 in a song of 30,720 ticks has target 34,560 and moves by
    // 30,720 ticks.
    const float x2 = x + static_cast<float>(static_cast<double>(target - clip.startTick) * ppt);

    auto before = undoCount(w);
    press(timeline, {x, y}, leftButton);
    dragTo(timeline, {x, y}, {x2, y}, leftButton);
    {
        // Read while the button is still down, since the preview belongs to the running gesture.
        const auto landing = timeline.gestureOverlay();
        throwUnless(landing.has_value() && landing->track == chosen->trackIndex,
                    "A clip drag shows no preview under the pointer.");
    }
    release(timeline, {x, y}, {x2, y}, 0);
    settle(w);
    {
        const MidiClip* moved = clipById(document(), chosen->trackIndex, clip.id);
        // The song must now reach at least the end of the moved clip, and moving and lengthening
        // together must count as a single Undo step.
        throwUnless(moved != nullptr && moved->startTick == target
                        && document().lengthTicks() >= target + clip.lengthTicks && undoCount(w) == before + 1,
                    "Dragging a MIDI clip past the song end failed or took more than one Undo step.");
    }
    historyKey(w, false, false);
    settle(w);
    // Compares whole songs, so a length that stayed extended fails here even if the clip went
    // back.
    throwUnless(document() == snapshot, "Undo did not restore the clip and song length.");

    // The ruler band lies above the first row.
    const float bar1 = static_cast<float>(static_cast<double>(snapshot.tickAtBar(1)) * ppt);
    const float bar2 = static_cast<float>(static_cast<double>(snapshot.tickAtBar(2)) * ppt);
    gesture(timeline, {bar1, 10.0f}, {bar2, 10.0f}, leftButton, 0);
    // The position may differ by a hundredth of a second, as it comes from a pixel coordinate. The
    // document must match exactly, because moving the playhead is not an edit.
    throwUnless(std::abs(w.arrangementEngine().positionSeconds() - snapshot.secondsAtTick(snapshot.tickAtBar(2)))
                        <= 0.01
                    && document() == snapshot,
                "Dragging the playhead did not follow the pointer, or it edited the song.");

    // Puts the playhead back at the start, where the meter and tempo are checked below.
    w.arrangementEngine().seek(0.0);
    w.updateTransportReadouts();
    // Base for the counts that follow: key, scale, meter and tempo are one step each, so the total
    // climbs from u to u + 4.
    const std::size_t u = undoCount(w);

    runSongSettingsItem(w, w.createKeyMenu(), "D");
    runSongSettingsItem(w, w.createKeyMenu(), "Harmonic minor");
    // Pitch classes count up from C as 0, which makes D 2. Key and scale are separate menu
    // choices, hence two Undo steps.
    throwUnless(document().settings.keyPitchClass == 2 && effectiveScale(document().settings) == harmonicMinor
                    && undoCount(w) == u + 2 && readoutText(w, "Song key") == "D harm",
                "The song key menu did not set the key and scale, or the LCD did not show it.");
    {
        // Only looks for the submenu and runs nothing, so the Undo count stays at u + 2.
        const juce::PopupMenu menu = w.createNoteMenu(0);
        const auto* songKey = findMenuItem(menu, "Song key");
        throwUnless(songKey != nullptr && songKey->subMenu != nullptr, "The Piano right-click menu has no Song key.");
    }
    runSongSettingsItem(w, w.createTimeSignatureMenu(), "3/4");
    throwUnless(MeterMap(document().meters).pointAt(0).numerator == 3 && readoutText(w, "Time signature") == "3/4"
                    && undoCount(w) == u + 3,
                "The time signature menu did not set 3/4 in one step.");
    // Taken before doubling. It also serves as the starting tempo for the LCD drag, since the Undo
    // steps below bring it back.
    const double tempo0 = document().tempoAtTick(0);
    runSongSettingsItem(w, w.createTempoMenu(), "Double tempo");
    throwUnless(std::abs(document().tempoAtTick(0) - 2.0 * tempo0) < 0.000001 && undoCount(w) == u + 4,
                "Double tempo did not double the song tempo in one step.");
    // One Undo for each of the four menu choices above. If a choice is added or removed, this
    // count has to change with it.
    for (int i = 0; i < 4; ++i)
        historyKey(w, false, false);
    settle(w);
    throwUnless(document() == snapshot, "Undo did not restore the key, time signature and tempo.");

    auto& tempo = w.tempoField();
    const juce::Point<float> c = tempo.getLocalBounds().getCentre().toFloat();
    // Screen y grows downwards, so minus 24 is a drag upwards, which must raise the tempo.
    const juce::Point<float> d = c.translated(0.0f, -24.0f);
    before = undoCount(w);
    tempo.mouseDown(syntheticMouseEvent(tempo, c, c, juce::ModifierKeys(leftButton)));
    tempo.mouseDrag(syntheticMouseEvent(tempo, d, c, juce::ModifierKeys(leftButton)));
    // During the drag only the field's value may change. The document stays equal to the snapshot
    // until the button is released.
    throwUnless(tempo.dragging && document() == snapshot && tempo.getValue() > tempo0,
                "Dragging the LCD tempo did not preview a faster tempo without editing the song.");
    tempo.mouseUp(syntheticMouseEvent(tempo, d, c, juce::ModifierKeys()));
    settle(w);
    {
        const double committed = document().tempoAtTick(0);
        // Comparing with the rounded value is exact for whole numbers: 127.0 passes and 127.4
        // fails.
        throwUnless(!tempo.dragging && committed > tempo0 && committed == std::round(committed)
                        && undoCount(w) == before + 1,
                    "Releasing an LCD tempo drag did not set a whole-BPM tempo in one Undo step.");
    }
    historyKey(w, false, false);
    settle(w);
    throwUnless(document() == snapshot, "Undo did not restore the dragged tempo.");
}

} // namespace velmora::selfchecks::shortcuts
