/*
 * Turns a menu command id into a call on the Workspace. dispatchMainMenuCommand tries the focused
 * text editor, then firstStage, then tests canEdit, and last runs guardedStage inside runGuarded;
 * the first one to return true ends the search. Within a stage the tests run from top to bottom,
 * so their order settles which one gets an id. Song changes are lambdas passed to edit or
 * editOnWorker, and a new selection is set by a separate select call afterwards. An id whose own
 * precondition fails is usually still reported as handled, which keeps it apart from an id that
 * nothing names.
 */
#include "app/command_dispatch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/delivery/audio_delivery_options.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/editors/sound_editor.h"
#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/workspace/transport/submenus.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "document/routing/mixer_values.h"
#include "instruments/sampler/starter_kits.h"
#include "model/timing/meter_map.h"
#include "model/song.h"
#include "model/audio/tempo_follow.h"
#include "patterns/clip_placement.h"
#include "patterns/note_edits.h"
#include "patterns/parts.h"
#include "patterns/pattern_drawing.h"
#include "patterns/scales.h"
#include "plugins/factory_sound_states.h"
#include "project_templates/project_templates.h"

namespace velmora {

using desktop::commonTempos;
using desktop::MeterPreset;
using desktop::meterPresets;
using desktop::Workspace;

namespace {

// Both ends count. A range whose last id lies below its first matches nothing, which is what an
// empty table needs in firstStage.
bool inRange(int id, int first, int last)
{
    return id >= first && id <= last;
}

// The Export menus and the two bounce commands; false for any other id.
bool deliveryCommand(Workspace& workspace, int id)
{
    using desktop::AudioExportPreset;
    // Ids that share a call differ only in the flag computed from the id. The default must return
    // false, because guardedStage asks here first and goes on to its own switch only then.
    switch (id) {
    case 1007:
    case 1008:
        workspace.exportSongAudio(id == 1008);
        return true;
    case 1011:
        workspace.exportSongStems();
        return true;
    case 1050:
        workspace.exportSelectionAudio();
        return true;
    case 1051:
        workspace.exportSelectedTrackAudio();
        return true;
    case 1052:
        workspace.exportAudioDelivery(false, false, 0, AudioExportPreset::mp3Song, false);
        return true;
    case 1053:
        workspace.exportAudioDelivery(false, true, 0, AudioExportPreset::mp3Stems, false);
        return true;
    case 1054:
        workspace.exportAudioDelivery(false, true, 2, AudioExportPreset::mp3TrackStems, false);
        return true;
    case 1055:
        workspace.exportAudioDelivery(false, false, 0, AudioExportPreset::mp3PatternLoop, false);
        return true;
    case 1070:
        workspace.exportAudioDelivery(false, false, 0, AudioExportPreset::loopRange, false);
        return true;
    case 1009:
    case 1010:
        workspace.chooseMidiExport(id == 1010);
        return true;
    case 4013:
        workspace.bounceSelectedTrack();
        return true;
    case 8080:
        workspace.bounceSelection();
        return true;
    default:
        return false;
    }
}

// ---- stage 1 -------------------------------------------------------------------

bool focusedTextEditorTakes(int id)
{
    // The cast gives null both when nothing has the focus and when the focused component is not a
    // text editor; the command then goes on to the later stages.
    auto* editor = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
    if (editor == nullptr)
        return false;
    switch (id) {
    case 2001:
    case 2002:
        // A read-only editor has no edits to undo, so undo and redo pass on and reach the song's
        // history instead.
        if (editor->isReadOnly())
            return false;
        // The result is ignored on purpose of the flow: even with nothing left to undo in the
        // field, the id counts as taken and the song's history stays untouched.
        id == 2001 ? editor->undo() : editor->redo();
        return true;
    case 2005:
        editor->cutToClipboard();
        return true;
    case 2006:
        editor->copyToClipboard();
        return true;
    case 2007:
        editor->pasteFromClipboard();
        return true;
    case 2008:
        editor->deleteForwards(false);
        return true;
    case 2009:
        editor->selectAll();
        return true;
    default:
        return false;
    }
}

// ---- tempo, meter, key ---------------------------------------------------------

void applyMeterPreset(Workspace& workspace, const MeterPreset& preset)
{
    const Song& song = workspace.currentSong();
    // The change lands at the engine's playhead. The tick is worked out here, before the edit is
    // queued, so playback moving on cannot shift it.
    const std::int64_t tick = song.tickAtSeconds(workspace.arrangementEngine().positionSeconds());
    const MeterMap meters(song.meters);
    const MeterPoint& current = meters.pointAt(tick);
    // Choosing the meter already in force at the playhead makes no edit, so no redundant meter
    // point is added.
    if (current.numerator == preset.numerator && current.denominator == preset.denominator)
        return;
    // The preset and the tick are captured by value, so the lambda does not depend on the caller's
    // reference or on this function's locals.
    workspace.editOnWorker("Updating time signature", [preset, tick](Song& copy) {
        MeterPoint point;
        point.tick = tick;
        point.numerator = preset.numerator;
        point.denominator = preset.denominator;
        copy.addMeterPoint(point, true);
        // The audio clips are refreshed within the same edit as the meter, so both belong to one
        // change. The refresh runs only when the budget check returns true.
        if (checkTempoFollowBudget(copy))
            refreshTempoAudioClips(copy, {});
    });
}

void scaleTempo(Workspace& workspace, double factor)
{
    workspace.editOnWorker(factor > 1.0 ? "Doubling tempo" : "Halving tempo", [factor](Song& copy) {
        // A song with a tempo mode other than 0 scales through its own method; otherwise the
        // single base tempo is multiplied here.
        if (copy.tempoMode != 0) {
            copy.scaleTempo(factor);
        } else {
            const double tempo = copy.settings.baseTempo * factor;
            // Written as a negated test so that NaN, which fails both comparisons, is refused too.
            // Doubling 300 gives 600 and is accepted; doubling 600 gives 1200 and throws before
            // baseTempo is written.
            if (!(tempo >= 4.0 && tempo <= 1000.0))
                throw std::runtime_error("Tempo must be 4 to 1000 BPM.");
            copy.settings.baseTempo = tempo;
        }
        if (checkTempoFollowBudget(copy))
            refreshTempoAudioClips(copy, {});
    });
}

// ---- documentation and about ---------------------------------------------------

bool openDocument(const juce::File& file)
{
    // False covers both a missing file and one the system could not start, so the caller tries its
    // next candidate in either case.
    return file.existsAsFile() && file.startAsProcess();
}

void showDocumentation(const juce::String& fileName)
{
    // Only the program's own folder and the folders above it decide what opens; the
    // folder Velmora was started from never does.
    const juce::File programFolder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    if (openDocument(programFolder.getChildFile("docs").getChildFile(fileName)))
        return;
    // The climb starts at the program folder itself and looks in at most six folders, so a program
    // in a nested build folder can still find docs/windows further up.
    juce::File folder = programFolder;
    for (int i = 0; i < 6; ++i) {
        if (openDocument(folder.getChildFile("docs/windows").getChildFile(fileName)))
            return;
        // At the root of a drive the parent is the folder itself; stopping there avoids asking for
        // the same file again.
        const juce::File parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }
    // Reached only when no candidate opened. The box is asynchronous, so the command returns
    // without waiting for it to be closed.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "Velmora documentation",
                                           "Open docs/" + fileName
                                               + " in the extracted download.\n\nKeep the complete portable folder "
                                                 "together so the guide and supporting files remain available.");
}

// ---- track commands ------------------------------------------------------------

void selectTrackIndex(Workspace& workspace, int index)
{
    // The selection is copied, changed and passed back whole, so the selected clips stay as they
    // were.
    auto selection = workspace.selection();
    selection.selectedTrackIndex = index;
    workspace.select(std::move(selection));
}

void addMidiTrack(Workspace& workspace)
{
    // The count before the edit is also the index that a track appended at the end will have.
    const std::size_t before = workspace.currentSong().tracks.size();
    workspace.edit([](Song& song) {
        // The number comes from the count of all tracks, whatever their kind: with three tracks
        // the new one is named Instrument 4.
        const std::string name = "Instrument " + std::to_string(song.tracks.size() + 1);
        addPart(song, 5, name);
        // Relies on addPart having put the new track last.
        song.tracks.back().instrument = factoryPresetState("polysynth", "");
    });
    // The selection moves only if the song really grew by one track; an edit that did not take
    // place leaves it alone.
    if (workspace.currentSong().tracks.size() == before + 1)
        selectTrackIndex(workspace, static_cast<int>(before));
}

void addAudioTrackCommand(Workspace& workspace)
{
    // Stays -1 if the lambda never runs. The lambda writes to this local by reference and the
    // result is read straight after, so this edit must finish before it returns; it could not
    // simply be moved to editOnWorker.
    int index = -1;
    workspace.edit([&](Song& song) { index = addAudioTrack(song, "Audio"); });
    if (index >= 0 && index < static_cast<int>(workspace.currentSong().tracks.size()))
        selectTrackIndex(workspace, index);
}

void deleteSelectedTrack(Workspace& workspace)
{
    // Index and count are read before the edit, since afterwards the same index may point at the
    // next track or past the end.
    const int index = workspace.selection().selectedTrackIndex;
    const std::size_t before = workspace.currentSong().tracks.size();
    workspace.edit([index](Song& song) { removePart(song, index); });
    const int count = static_cast<int>(workspace.currentSong().tracks.size());
    // Anything but exactly one track fewer means the deletion did not happen, and the selection is
    // then still right.
    if (static_cast<std::size_t>(count) + 1 != before)
        return;
    desktop::WorkspaceSelection selection = workspace.selection();
    // The next track moves into the gap and becomes selected. Deleting index 3 of 4 leaves 3
    // tracks and selects 2; deleting the only track gives -1, no selection.
    selection.selectedTrackIndex = std::min(index, count - 1);
    // The selected clips may have gone with the track, so no clip id is carried over.
    selection.primaryClipId.clear();
    selection.selectedClipIds.clear();
    workspace.select(std::move(selection));
    // The edit routed the inputs while the deleted track was still the selected one;
    // monitoring follows the track that is selected now.
    workspace.runGuarded([&workspace] { workspace.applyTrackInputs(false, false); });
}

void renameSelectedTrack(Workspace& workspace)
{
    // Must not be null here; guardedStage checks for a selected track before calling.
    const Track* track = workspace.selectedTrack();
    auto* window =
        new juce::AlertWindow("Rename track", "Choose a track name.", juce::MessageBoxIconType::NoIcon, &workspace);
    window->addTextEditor("name", juce::String::fromUTF8(track->name.c_str()), {}, false);
    window->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<Workspace> self(&workspace);
    juce::Component::SafePointer<juce::AlertWindow> dialog(window);
    // The dialog stays open while the program runs on, so the track is remembered by id and not by
    // pointer or index, both of which could go stale.
    const std::string trackId = track->id;
    const std::uint64_t identity = workspace.session().identity();
    desktop::focusFieldsFirst(*window);
    // The last argument makes the modal manager delete the window once it is dismissed, so nothing
    // here deletes it.
    window->enterModalState(
        true, juce::ModalCallbackFunction::create([self, dialog, trackId, identity](int result) {
            // Renaming goes ahead only if the workspace and the dialog still exist, Rename was
            // chosen (1; Cancel and Escape give 0) and the same session is open. Without the
            // identity test the name could reach a track with the same id in another project.
            if (self == nullptr || dialog == nullptr || result != 1 || self->session().identity() != identity)
                return;
            // A name of blanks alone trims to nothing and leaves the old name in place.
            const std::string name = trimWhitespace(dialog->getTextEditorContents("name").toStdString());
            if (name.empty())
                return;
            self->edit([&](Song& song) {
                // If the track has been deleted in the meantime, no id matches and no name
                // changes.
                for (Track& t : song.tracks)
                    if (t.id == trackId)
                        t.name = name;
            });
        }),
        true);
}

void newFromTemplate(Workspace& workspace, std::size_t index, bool demo)
{
    // The index is not checked here; guardedStage compares it with the number of templates first.
    workspace.newProjectFromTemplate(projectTemplates()[index].id, demo);
}

// ---- clip commands -------------------------------------------------------------

void editClip(Workspace& workspace, int id)
{
    const int trackIndex = workspace.selection().selectedTrackIndex;
    const std::string clipId = workspace.selection().primaryClipId;
    const Song& song = workspace.currentSong();
    // Pattern playback has a playhead of its own, so the split position comes from whichever
    // player is in use.
    const double seconds =
        workspace.isPatternPlayback() ? workspace.playheadSeconds() : workspace.arrangementEngine().positionSeconds();
    const std::int64_t tick = song.tickAtSeconds(seconds);
    workspace.editOnWorker("Editing clip", [trackIndex, clipId, id, tick](Song& copy) {
        // The index and the clip id were taken before the edit was queued, so both are looked up
        // again in the copy. If either is gone, the command leaves the song as it is.
        if (trackIndex < 0 || trackIndex >= static_cast<int>(copy.tracks.size()))
            return;
        Track& track = copy.tracks[static_cast<std::size_t>(trackIndex)];
        // Kind 1 is an audio track; other kinds are treated as MIDI. An id that does not suit the
        // kind changes nothing: 8007 on an audio track, or 8004 and 8006 on a MIDI track.
        if (track.kind == 1) {
            const auto clip = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                           [&](const AudioClip& c) { return c.id == clipId; });
            if (clip == track.audioClips.end())
                return;
            // Copied out so that nothing has to read through the iterator once the clip edits
            // begin.
            const std::int64_t start = clip->startTick;
            if (id == 8002) {
                splitAudioClip(copy, trackIndex, clipId, tick);
            } else if (id == 8004) {
                toggleAudioClipReverse(copy, trackIndex, clipId);
            } else if (id == 8006) {
                // Takes the song's tempo at the clip's start as the clip's source tempo: a clip
                // starting where the song runs at 120 BPM gets 120. The refresh has to follow, as
                // it works from the value set here.
                setAudioClipSourceBpm(copy, trackIndex, clipId, copy.tempoAtTick(start));
                refreshTempoAudioClips(copy, {});
            }
            return;
        }
        // The clip is named by track id and clip id together, and looked up first so that a clip
        // that no longer exists ends the edit quietly.
        const MidiClipRef ref{track.id, clipId};
        if (copy.findMidiClip(ref) == nullptr)
            return;
        if (id == 8002)
            splitMidiClip(copy, ref, tick);
        else if (id == 8007)
            makePatternVariation(copy, ref);
    });
}

void quantizeSelectedTrack(Workspace& workspace)
{
    const int trackIndex = workspace.selection().selectedTrackIndex;
    workspace.edit([trackIndex](Song& song) {
        // A full copy taken before quantizing, because drawPatternNotes is given both the changed
        // song and its earlier state.
        const Song before = song;
        quantizeNotes(song, trackIndex, 0, song.lengthTicks(), 240);
        drawPatternNotes(song, before);
    });
}

void useStarterSound(Workspace& workspace, bool drums)
{
    const int trackIndex = workspace.selection().selectedTrackIndex;
    workspace.edit([trackIndex, drums](Song& song) {
        // at() throws on an index outside the list instead of reading past it; runGuarded around
        // the stage receives the failure.
        Track& track = song.tracks.at(static_cast<std::size_t>(trackIndex));
        // The instrument is removed in the same edit that sets the sampler, so the track does not
        // keep both.
        track.instrument.reset();
        track.sampler = drums ? starterDrumKit() : starterSub808Sampler();
    });
}

void toggleTrackFlag(Workspace& workspace, bool solo)
{
    const Track* track = workspace.selectedTrack();
    // Reads the present state and sends its opposite: a muted track gets 0.0, an unmuted one 1.0.
    // The caller has checked that a track is selected.
    const bool on = solo ? track->soloed : track->muted;
    workspace.changeMix(track->id, static_cast<int>(solo ? MixParameter::Solo : MixParameter::Mute), on ? 0.0 : 1.0);
}

void runClipCommand(const std::function<void()>& command)
{
    // Calling an empty std::function throws, so a clip command that nobody has set is skipped and
    // its id still counts as handled.
    if (command)
        command();
}

// ---- stage 2 -------------------------------------------------------------------

// True when the first stage handled the id.
bool firstStage(Workspace& workspace, int id)
{
    if (inRange(id, 1080, 1091) || id == 1095) {
        workspace.runGuarded([&] {
            if (id == 1095) {
                workspace.clearRecentProjects();
                return;
            }
            // The list is loaded at the moment of the click. Id 1080 is entry 0 and 1091 entry 11;
            // with four projects in the list, 1085 asks for entry 5 and does nothing.
            const auto recent = workspace.loadRecentProjects();
            if (static_cast<std::size_t>(id - 1080) < recent.size())
                workspace.openRecentProject(recent[static_cast<std::size_t>(id - 1080)].location);
        });
        return true;
    }
    if (id == 1013) {
        workspace.showStartPage(true);
        return true;
    }
    if (inRange(id, 3000, 3099)) {
        // The View menu's own commands; the start page goes first whatever the id.
        if (id != 3071)
            workspace.showStartPage(false);
        return workspace.performViewCommand(id); // an id the View menu does not name goes on, to no stage
    }
    if (id == 1012) {
        // Asks the application to quit instead of ending it here, so its own quit handling runs.
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
        return true;
    }
    if (id == 5017) {
        // Everything that sounds or runs stops: the job, an editor's audition (0: any),
        // the Browser's preview and the held live notes.
        workspace.requestCancel();
        workspace.releaseAudition(0);
        workspace.browserPanel().stopPreview(true, true);
        workspace.live().allNotesOff();
        return true;
    }
    if (id == 8062 || id == 8063) {
        workspace.showWorkflowEditor(id == 8062 ? 3 : 4); // MIDI and audio groove templates
        return true;
    }
    if (id == 2060) {
        workspace.showUndoHistory();
        return true;
    }
    if (id == 8060) {
        workspace.showWorkflowEditor(1); // refuses quietly while editing is refused
        return true;
    }
    if (id == 8061 || id == 8064) {
        workspace.showWorkflowEditor(id == 8061 ? 2 : 5); // pitch editing, audio timing
        return true;
    }
    if (id == 5560) {
        workspace.showRecentMidi(); // refuses quietly while editing is refused
        return true;
    }
    if (id == 5801) {
        workspace.showMidiControllerLinks();
        return true;
    }
    if (id == 5802) {
        workspace.cancelMidiLearn({});
        return true;
    }
    if (inRange(id, 5810, 5821)) {
        workspace.learnMidiMenuTarget(id - 5810);
        return true;
    }
    if (id == 4060) {
        workspace.showTrackFolderMenu({});
        return true;
    }
    if (id == 6004) {
        workspace.catalogue().cancelScan();
        return true;
    }
    if (id == 5013) {
        workspace.setKeyboardVisible(!workspace.isKeyboardVisible());
        return true;
    }
    if (id == 5002) {
        workspace.runGuarded([&] { workspace.stopTransport(); });
        return true;
    }
    // Stopping a take must work even while editing is refused. With nothing recording the test
    // fails, and 5003 goes on to guardedStage, where starting needs canEdit.
    if (id == 5003 && (workspace.live().isRecording() || workspace.trackRecording != nullptr)) {
        workspace.runGuarded([&] { workspace.startOrStopRecording(); });
        return true;
    }
    // The same split as for 5003: stopping a quick take happens here, starting one in
    // guardedStage.
    if (id == 5004 && workspace.quickRecorder().isRecording()) {
        workspace.runGuarded([&] {
            if (workspace.recordingCommands.toggleQuickTake)
                workspace.recordingCommands.toggleQuickTake();
        });
        return true;
    }
    if (id == 5503) {
        // Only a held take that no job and no MIDI recording is still working on.
        if (workspace.trackRecording != nullptr && !workspace.isJobRunning() && !workspace.live().isRecording())
            workspace.runGuarded([&] { workspace.saveRecordingRecovery(); });
        return true;
    }
    if (id == 5645) {
        workspace.detectSongKeyFromNotes();
        return true;
    }
    if (id == 5646) {
        workspace.toggleScaleLock();
        return true;
    }
    if (inRange(id, 5601, 5612)) {
        const int root = id - 5601;
        // Picking the key already set makes no edit, so it adds nothing to the history.
        if (workspace.canEdit() && workspace.currentSong().settings.keyPitchClass != root)
            workspace.edit([root](Song& song) { song.settings.keyPitchClass = root; });
        return true;
    }
    // The range follows the length of the scale table, one id per entry: 24 scales would end at
    // 5644. A 25th would get 5645, which an earlier test takes.
    const auto scales = supportedScales();
    if (inRange(id, 5621, 5621 + static_cast<int>(scales.size()) - 1)) {
        const std::int32_t scale = scales[static_cast<std::size_t>(id - 5621)].id;
        // Compares with the effective scale rather than a raw setting, so choosing the scale
        // already in force makes no edit.
        if (workspace.canEdit() && effectiveScale(workspace.currentSong().settings) != scale)
            workspace.edit([scale](Song& song) { setScale(song.settings, scale); });
        return true;
    }
    if (inRange(id, 5651, 5658)) {
        // Eight ids map to entries 0 to 7, so meterPresets must hold at least eight; the index is
        // not checked. The tempo ids below rely on commonTempos in the same way, with eighteen
        // entries.
        if (workspace.canEdit())
            applyMeterPreset(workspace, meterPresets()[static_cast<std::size_t>(id - 5651)]);
        return true;
    }
    if (inRange(id, 5701, 5718)) {
        workspace.applyTempo(commonTempos()[static_cast<std::size_t>(id - 5701)]);
        return true;
    }
    if (id == 5673 || id == 5674) {
        const Song& song = workspace.currentSong();
        // The nudge starts from the tempo at the playhead, which in a song with tempo changes need
        // not be the base tempo.
        const double tempo = song.tempoAtTick(song.tickAtSeconds(workspace.arrangementEngine().positionSeconds()));
        workspace.applyTempo(nudgedTempo(tempo, id == 5673));
        return true;
    }
    if (id == 5671 || id == 5672) {
        if (workspace.canEdit())
            scaleTempo(workspace, id == 5671 ? 2.0 : 0.5);
        return true;
    }
    if (inRange(id, 5401, 5406)) {
        // Through the transport's chooser, which the readouts and the layout file read.
        workspace.toolbar().positionDisplayChooser.setSelectedId(id - 5400, juce::sendNotificationSync);
        return true;
    }
    if (id == 7001 || id == 7002) {
        showDocumentation(id == 7001 ? "Windows_User_Guide.html" : "START_HERE_FIRST.html");
        return true;
    }
    if (id == 7003) {
        workspace.showShortcutReference();
        return true;
    }
    if (id == 7004) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "Velmora",
                                               "Velmora 0.20.0\nBuild " + juce::String(76)
                                                   + "\nDigital audio workstation\n\nx64 desktop");
        return true;
    }
    return false;
}

// ---- stage 3 -------------------------------------------------------------------

// True when the guarded stage names the id.
bool guardedStage(Workspace& workspace, int id)
{
    const auto templateCount = projectTemplates().size();
    if (inRange(id, 5301, 5303)) {
        workspace.toolbar().countInChooser.setSelectedId(id - 5300, juce::sendNotificationSync);
        return true;
    }
    if (inRange(id, 10000, 11999)) {
        const bool demo = id >= 11000;
        // Ids from 10000 open template 0 onwards plain, and ids from 11000 the same templates with
        // the demo flag: 11002 is template 2 as a demo. An index past the table is handled without
        // doing anything.
        const auto index = static_cast<std::size_t>(id - (demo ? 11000 : 10000));
        if (index < templateCount)
            newFromTemplate(workspace, index, demo);
        return true;
    }
    if (inRange(id, 9001, 9010)) {
        workspace.selectTool(id - 9000);
        return true;
    }
    if (inRange(id, 9101, 9106)) {
        workspace.setNoteTool(id - 9100); // as a click on the tool's button: it says what the tool does
        return true;
    }
    if (inRange(id, 9201, 9204)) {
        // Through the grid chooser, which sets the snap, the timeline's chooser and the menu's tick.
        workspace.toolbar().snapChooser.setSelectedId(id - 9200, juce::sendNotificationSync);
        return true;
    }

    if (deliveryCommand(workspace, id))
        return true;
    // May be null, so the cases below that use it test it first. It points into the current song
    // and must not be used after an edit.
    const Track* track = workspace.selectedTrack();
    const bool midiTrack = track != nullptr && track->kind == 0;
    auto& clips = workspace.clipCommands;
    switch (id) {
    case 1001:
        workspace.newProject();
        return true;
    case 1002:
        workspace.openProjectDialog();
        return true;
    case 1005:
    case 1006:
    case 1060:
        workspace.chooseImportFile(id);
        return true;
    case 1003:
    case 1004:
        workspace.save(id == 1004, {});
        return true;
    case 2001:
    case 2002:
        workspace.applyHistory(id == 2002);
        return true;
    case 2003:
        // On an audio track or with no selection nothing happens, yet the id still counts as
        // named.
        if (midiTrack)
            quantizeSelectedTrack(workspace);
        return true;
    case 2004:
        workspace.edit([](Song& song) {
            // Adds 16 bars to the present count, so 40 bars become 56. The bar count is set first
            // because the length in ticks is worked out from it.
            song.arrangementBars = song.barCount() + 16;
            song.explicitLengthTicks = song.tickAtBar(song.arrangementBars);
        });
        return true;
    case 2005:
    case 2006:
    case 2007:
    case 2008:
    case 2009:
    case 2010:
        // A focused text editor has already taken 2005 to 2009 by now, so these act on the
        // workspace. 2010 has no counterpart in the editor and gets here even while one has the
        // focus.
        workspace.performEditCommand(id);
        return true;
    case 2061:
        workspace.removeHiddenDuplicates();
        return true;
    case 4001:
        addMidiTrack(workspace);
        return true;
    case 4002:
        addAudioTrackCommand(workspace);
        return true;
    case 4003:
        if (track != nullptr)
            renameSelectedTrack(workspace);
        return true;
    case 4004:
        if (track != nullptr)
            deleteSelectedTrack(workspace);
        return true;
    case 4005:
        if (midiTrack)
            workspace.soundPanel().chooseSample(false);
        return true;
    case 4006:
    case 4007:
        if (midiTrack)
            useStarterSound(workspace, id == 4006);
        return true;
    case 4008:
        workspace.showInstrumentMenu();
        return true;
    case 4009:
    case 4010:
        workspace.showEffects(id == 4009);
        return true;
    case 4011:
    case 4012:
        if (track != nullptr)
            toggleTrackFlag(workspace, id == 4012);
        return true;
    case 4014:
        workspace.freezeSelectedTrack();
        return true;
    case 4015:
        workspace.unfreezeSelectedTrack();
        return true;
    case 4050:
        runClipCommand(clips.duplicateFocusedTrack);
        return true;
    case 5001:
        workspace.togglePlayback();
        return true;
    case 5003:
        // The first stage takes this id while a recording runs, so this line is reached with none
        // in progress.
        workspace.startOrStopRecording();
        return true;
    case 5004:
        if (workspace.recordingCommands.toggleQuickTake)
            workspace.recordingCommands.toggleQuickTake();
        return true;
    case 5005:
    case 5006:
    case 5007:
    case 5008:
        // The buttons are "|<", "<<", ">>" and ">|" in this order; the click is posted.
        workspace.toolbar().transportButtons[static_cast<std::size_t>(id - 5005)].triggerClick();
        return true;
    case 5009:
        workspace.toggleTimelineLoop();
        return true;
    case 5010:
        workspace.toggleMetronome();
        return true;
    case 5011:
    case 5012:
        workspace.setPatternPlayback(id == 5012);
        return true;
    case 5512:
        workspace.clearTimelineLoop();
        return true;
    case 5510:
        workspace.loopSelectedClips();
        return true;
    case 5513:
        workspace.showLoopRangeEditor();
        return true;
    case 5501:
        workspace.showRecordingSetup();
        return true;
    case 5502:
        workspace.openRecordingTakeEditor({});
        return true;
    case 5511:
        workspace.updateSongLengthControls(); // fits the arrangement; only Ctrl+0 sends it
        return true;
    case 5014:
        workspace.showTempoMenu();
        return true;
    case 5015:
        workspace.toolbar().tapButton.triggerClick();
        return true;
    case 5016:
        workspace.showMarkerMenu();
        return true;
    case 6002: {
        workspace.catalogue().startScan(PluginScanMode::changes);
        // The status is read right after the start, and any message in it is thrown, so runGuarded
        // deals with it like any other failure.
        const auto status = workspace.catalogue().scanStatus();
        if (!status.message.empty())
            throw std::runtime_error(status.message);
        return true;
    }
    case 6003:
        workspace.choosePluginScanFolder();
        return true;
    case 6001:
        workspace.showAudioSettings();
        return true;
    case 6005:
        workspace.reconnectAudio();
        return true;
    case 6006:
        workspace.showPianoToolsMenu(false);
        return true;
    case 6007:
        workspace.showPatternMenu();
        return true;
    case 6008:
        workspace.showTempoTools();
        return true;
    case 8001:
        runClipCommand(clips.duplicateSelectedClips);
        return true;
    case 8005:
        workspace.showFadeEditor();
        return true;
    case 8002:
    case 8004:
    case 8006:
    case 8007:
        // The order matters: requireSingleTrackSelection is asked last, and only when there is a
        // track and a primary clip to edit.
        if (track != nullptr && !workspace.selection().primaryClipId.empty() && workspace.requireSingleTrackSelection())
            editClip(workspace, id);
        return true;
    case 8003:
        runClipCommand(clips.deleteSelectedClips);
        return true;
    case 8008:
        runClipCommand(clips.joinSelectedClips);
        return true;
    case 8009:
    case 8010:
        // This command takes an argument, so it cannot go through runClipCommand and tests for an
        // unset function itself.
        if (clips.copySelectedClips)
            clips.copySelectedClips(id == 8010);
        return true;
    case 8011:
        runClipCommand(clips.pasteClipsAtPlayhead);
        return true;
    case 8012:
        workspace.selectAllClipsOnTrack();
        return true;
    case 8081:
        runClipCommand(clips.selectAllClipsInArrangement);
        return true;
    default:
        // The only way this stage reports an id as unknown; a new command needs a case above or a
        // range before the switch.
        return false;
    }
}

} // namespace

double nudgedTempo(double tempo, bool up)
{
    // Rounds first, then steps, then clamps: 120.4 up gives 121, 119.5 up gives 121, and 4.2 down
    // gives 3, which is raised to 4.
    return std::clamp(std::round(tempo) + (up ? 1.0 : -1.0), 4.0, 1000.0);
}

CommandReach dispatchMainMenuCommand(Workspace& workspace, int id)
{
    if (focusedTextEditorTakes(id))
        return CommandReach::handled;
    if (firstStage(workspace, id))
        return CommandReach::handled;
    // Tested before the id is looked up, so even an id that no stage names comes back as refused
    // while editing is refused.
    if (!workspace.canEdit())
        return CommandReach::refused;
    juce::Component::SafePointer<Workspace> self(&workspace);
    bool named = true; // a command that threw was named
    workspace.runGuarded([&] {
        if (self != nullptr)
            named = guardedStage(*self, id);
    });
    return named ? CommandReach::handled : CommandReach::unknown;
}

} // namespace velmora
