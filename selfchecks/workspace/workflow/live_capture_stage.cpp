// A preset change made in the live editor of "Played keys"' Poly Synth, captured into
// the song and the recent MIDI source without a graph reload; later performances keep
// the captured sound; a later capture leaves prepared timing alone; a mismatched
// plug-in identity is refused and drops the source.

#include <memory>
#include <stdexcept>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/engine_test_access.h"
#include "app/live_editor_host.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "engine/live/recent_midi_recovery.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks::workflow {

using desktop::Workspace;

namespace {

// Has to equal the id of the track at index 1 in the fixture, because the plug-in calls below find
// the track by this name while instrumentOf() finds it by index.
const char* const owner = "Played keys";

// Opens the slot's editor, moves the first parameter of the live instance and commits the open
// editors, so that the change reaches the document by the editor route. Throws when the instrument
// has no parameters or the commit reports failure.
void capturePresetChange(Workspace& ws, const std::string& slot)
{
    ws.showOwnerPlugin(owner, slot);
    juce::AudioProcessor* instance = testPluginAccess(ws.arrangementEngine(), owner, slot);
    const auto& parameters = instance->getParameters();
    if (parameters.isEmpty())
        throw std::runtime_error("Live capture regression requires stock instrument controls.");
    auto* parameter = parameters.getFirst();
    const float value = parameter->getValue();
    parameter->beginChangeGesture();
    // The new value lies on the other side of 0.5, so each call is a real change: 0.2 becomes
    // 0.73, and a later call that reads 0.73 sets 0.27.
    parameter->setValueNotifyingHost(value < 0.5f ? 0.73f : 0.27f);
    parameter->endChangeGesture();
    if (!ws.arrangementEngine().commitPluginEditors())
        throw std::runtime_error("Actual stock editor could not commit its changed preset.");
}

// Returns a reference into the song, so a caller that needs the value after an edit has to copy
// it. at(1) throws if the song has fewer than two tracks.
const std::optional<PluginState>& instrumentOf(const Song& song)
{
    return song.tracks.at(1).instrument;
}

} // namespace

void livePresetCapture(const Song& fixture)
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& ws = *workspace;
    // The desktop's own live editor windows: the preset is committed by the window a
    // user would change it in.
    hostLiveEditorWindows(ws.arrangementEngine());
    ws.stopRefreshTimer();
    ws.live().beginSyntheticSession();
    ws.session().open(fixture, std::nullopt, false, nullptr, nullptr);
    ws.refresh();
    ws.arrangementEngine().load(document(ws), false, engineRate);
    // Taken from the same document that was just loaded, so the recent MIDI source and the
    // sounding graph start out equal.
    ws.captureRecentMidiSource(document(ws));
    // Both buffers hold 512 samples to match the block size, since render() writes up to one block
    // into each.
    SyntheticPlayer player{ws, 512, std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f)};
    player.route();

    const std::string slot = instrumentOf(document(ws)).value().id;
    // A copy, not a reference: the comparison after the capture needs the state as it was before.
    const std::optional<PluginState> firstState = instrumentOf(document(ws));
    // Read after the initial load, so any further graph load during the capture shows up as a
    // different count.
    const auto loads = ws.arrangementEngine().audioStatistics().graphLoads;

    capturePresetChange(ws, slot);
    expect(instrumentOf(document(ws)) != firstState && ws.recentMidiSource != nullptr
               && instrumentOf(*ws.recentMidiSource) == instrumentOf(document(ws))
               && ws.arrangementEngine().audioStatistics().graphLoads == loads,
           "Live preset capture left recent MIDI using the old sound or reloaded the sounding graph.");

    const auto m = player.play(77);
    expect(m->song != nullptr && instrumentOf(*m->song) == instrumentOf(document(ws)),
           "New recent MIDI did not retain the successfully captured live instrument settings.");

    // Timed from the Keep call itself, so a Keep that stalls before handing its job on counts too.
    const auto began = juce::Time::getMillisecondCounterHiRes();
    // Called directly and not followed by waitIdle(), because the 30000 ms limit has to include
    // the call itself.
    ws.applyRecentMidi(m, false);
    bool timedOut = false;
    while (ws.isJobRunning() || ws.arePanelsRefreshing()) {
        // Runs the message loop instead of sleeping, so work posted to this thread can finish
        // while the loop waits.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (juce::Time::getMillisecondCounterHiRes() - began >= 30000.0) {
            timedOut = true;
            break;
        }
    }
    expect(!timedOut, "Recent MIDI after a live preset change timed out.");

    bool playedKey = false;
    for (const Note& note : trackNotes(document(ws), 1))
        playedKey = playedKey || note.pitch == 77;
    // Track 0 is the decoy and has to stay empty; pitch 77 has to appear on track 1, where it was
    // played. A cleared pin shows that Keep finished.
    expect(ws.retainedRecentMidi == nullptr && trackNotes(document(ws), 0).empty() && playedKey,
           "Keep rejected a performance recorded after successful live preset capture or chose the wrong track.");

    {
        expect(ws.recentMidiSource != nullptr,
               "A live snapshot replaced prepared timing or unrelated music with unpublished document edits.");
        // A full copy, because the next capture changes the source that it is compared with.
        const Song sourceBefore = *ws.recentMidiSource;
        Song faster = document(ws);
        faster.tempos.at(0).bpm = 96.0;
        faster.settings.baseTempo = 96.0;
        // Commits 96 BPM to the document without capturing the source again, so the two now differ
        // in tempo as well as in anything the capture changes.
        ws.session().commit(faster, ws.session().beginEdit(), "");
        capturePresetChange(ws, slot);
        // Builds the expected source from the old one with just the instrument replaced. Comparing
        // whole songs then catches any other field that the capture carried over, such as the 96
        // BPM tempo.
        Song expected = sourceBefore;
        expected.tracks.at(1).instrument = instrumentOf(document(ws));
        expect(ws.recentMidiSource != nullptr && *ws.recentMidiSource == expected
                   && ws.recentMidiSource->tempos != document(ws).tempos,
               "A live snapshot replaced prepared timing or unrelated music with unpublished document edits.");
    }

    {
        const Song snapshot = document(ws);
        PluginState wrong = instrumentOf(document(ws)).value();
        // Owner and slot stay valid, so the identifier is the one thing that can cause the
        // refusal.
        wrong.identifier += ".wrong";
        const bool accepted = ws.refreshRecentMidiPluginState(owner, slot, wrong);
        expect(!accepted && ws.recentMidiSource == nullptr && document(ws) == snapshot,
               "Mismatched recent MIDI plug-in identity was accepted or changed the musical document.");
    }

    // Editors go first because JUCE requires an editor to be deleted before its processor, and
    // unloading the graph comes later. After the final reset, ws and player refer to a destroyed
    // workspace and must not be used.
    ws.arrangementEngine().closePluginEditors();
    ws.live().reset();
    ws.arrangementEngine().unload();
    workspace.reset();
}

} // namespace velmora::selfchecks::workflow
