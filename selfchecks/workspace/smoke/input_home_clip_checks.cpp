// Recording input, Home and timeline clips on the fixture workspace.

#include <optional>
#include <stdexcept>
#include <string>

#include "app/main_menu.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// Replaces whatever document is open, so edits of earlier checks are gone. It returns only once
// the workspace is idle, and callers read tracks and clips straight afterwards.
void openStarterSong(Workspace& w)
{
    w.session().open(desktop::makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr);
    w.refresh();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
}

// A track index out of range throws from at() instead of counting as zero clips.
std::size_t midiClipCount(const Workspace& w, std::size_t track)
{
    return w.currentSong().tracks.at(track).midiClips.size();
}

// An invalid choice must be refused with std::invalid_argument and keep the input.
void expectRefusedInput(AudioRecorder& recorder, const AudioRecorder::InputSelection& request,
                        const AudioRecorder::InputSelection& kept)
{
    // Only std::invalid_argument counts as a refusal; another exception type leaves this function.
    // The input is compared as well, because a refusal that had already stored part of the request
    // would still be wrong.
    bool refused = false;
    try {
        recorder.setInput(request);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    requireCheck(refused && recorder.input() == kept, "Invalid recording configuration changed the selected input.");
}

} // namespace

// Runs on a workspace that still shows Home from its launch, since the first Home check comes
// before any call that opens it. It ends with a demo project open and Home closed.
void recordingInputAndHomeChecks(Workspace& w)
{
    // The main window fills these; a check's workspace gets the same menus.
    Workspace* menusOf = &w;
    // The lambdas hold a copy of the pointer and no reference to a local, so they stay usable
    // after this function returns, for as long as the workspace lives.
    w.mainMenuBuilder = [menusOf](int index) { return createMainMenu(*menusOf, index); };
    w.mainMenuCommands = [menusOf](int id) { performMainMenuCommand(*menusOf, id); };

    AudioRecorder& recorder = w.quickRecorder();
    const AudioRecorder::InputSelection chosen{"Test backend", "Test device", 2};
    recorder.setInput(chosen);
    requireCheck(!recorder.isRecording() && recorder.input() == chosen,
                 "Choosing a recording input opened hardware or lost its configuration.");
    // Plain pointers and integers let the table be constexpr; the InputSelection is built from
    // each row inside the loop.
    struct Refused {
        const char* type;
        const char* name;
        int channels;
    };
    // No channels, too many channels, a type without a device name.
    constexpr Refused refusals[] = {{"", "", 0}, {"", "", 3}, {"Missing name", "", 1}};
    // Every refusal is compared with `chosen`, so that input has to be set before the loop and the
    // default input only after it.
    for (const Refused& r : refusals)
        expectRefusedInput(recorder, {r.type, r.name, r.channels}, chosen);
    recorder.setInput({"", "", 1}); // the system default input, mono

    w.setSize(960, 600);
    requireCheck(w.isStartPageShowing(), "Home did not open at launch.");
    // Home is closed first; otherwise the menu command could do nothing and the next check would
    // still pass.
    w.showStartPage(false);
    w.performMainMenuCommand(1013);
    requireCheck(w.isStartPageShowing(), "File > Home did not reopen Home.");
    w.performMainMenuCommand(11001); // the demo of the second factory template
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(!w.isStartPageShowing() && !w.currentSong().tracks.empty(),
                 "Home demo command did not open a project.");
}

// Join, Copy and Paste work on the clips left by the step before, so their order matters. The
// stale gesture and the loop check each open a document of their own.
void timelineClipChecks(Workspace& w)
{
    openStarterSong(w);
    // A copy, so the clip's id stays readable while the edits below change the song.
    const MidiClip first = w.currentSong().tracks.at(0).midiClips.at(0);
    // The copy starts where the first clip ends, at bar 5.
    const std::int64_t copyAt = selfCheckFault("group.join-gap") ? 19'200 : 15'360;
    // Filled inside the edit callback and read right after edit() returns, so the callback must
    // have run by then.
    MidiClipRef copyRef;
    w.edit([&](Song& song) {
        copyRef = moveMidiClip(song, MidiClipRef{song.tracks.at(0).id, first.id}, copyAt, true, 0);
    });
    w.selectTimelineClip(0, first.id, false);
    // The first call starts a new selection with false, and this one adds to it with true; Join
    // needs both clips selected.
    w.selectTimelineClip(0, copyRef.clipId, true);
    requireCheck(w.selectedClipsInOrder().size() == 2, "Timeline multiple selection did not retain both clips.");

    w.performMainMenuCommand(8008);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    // The first clip ends at tick 15,360 and the copy is equally long, so the joined clip must
    // measure 15,360 + 15,360 = 30,720. The fault's start at 19,200 would leave a gap of 3,840
    // ticks.
    requireCheck(midiClipCount(w, 0) == 1 && w.currentSong().tracks[0].midiClips[0].lengthTicks == 30'720,
                 "Join menu did not join the selected MIDI clips.");
    w.performMainMenuCommand(8009);
    w.performMainMenuCommand(8011);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(midiClipCount(w, 0) == 2, "Clip menu copy/paste failed.");
    // A single Undo has to take the count from two clips back to one, so Paste may not be split
    // into several edits.
    w.performMainMenuCommand(2001);
    requireCheck(midiClipCount(w, 0) == 1, "Clip paste was not one undoable edit.");

    // A press on the current document, then another document replaces it before the release.
    desktop::TimelineView& timeline = w.timelineView();
    // The edit token comes from the starter song, before the session opens the replacement. That
    // makes the gesture stale when the mouse is released.
    timeline.primeClipGestureForCheck(5, w.currentSong().tracks.at(5).midiClips.at(0).id, w.session().beginEdit());
    Song replacement = makeBlankSong("Replacement during drag", SongSettings{});
    w.session().open(replacement, std::nullopt, false, nullptr, nullptr);
    // Copied after the replacement opened and before the release, so the comparison shows only
    // what the release did.
    const Song kept = w.currentSong();
    timeline.mouseUp(syntheticMouseEvent(timeline, {120.0f, 70.0f}, {0.0f, 70.0f}, juce::ModifierKeys()));
    requireCheck(w.currentSong() == kept && !timeline.hasGestureClip(),
                 "A stale timeline gesture edited a replacement project.");

    // The blank replacement is still open here; the loop checks need the starter song's clips
    // again.
    openStarterSong(w);
    auto selection = w.selection();
    // The empty selection is tried first, before any clip is chosen.
    selection.primaryClipId.clear();
    w.select(selection);
    requireCheck(!w.loopSelectedClip(), "Loop accepted an empty clip selection.");
    selection = w.selection();
    selection.primaryClipId = w.selectedTrack()->midiClips.at(0).id;
    w.select(selection);
    requireCheck(w.loopSelectedClip() && w.currentSong().loopRange.has_value(),
                 "Selected clip did not establish a playback loop.");
}

} // namespace velmora::selfchecks
