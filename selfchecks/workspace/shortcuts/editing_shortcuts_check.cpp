/*
 * Runs the editing sections one after another on a single Workspace, so the state one section
 * leaves is where the next begins. The set-up selects the first track, makes sure a pattern is
 * current, fills it with three known notes and reads them back into a ShortcutsRun. The first five
 * sections share that run; the later ones take only the workspace. A failed expectation throws and
 * ends the whole sequence. The MIDI link checks come last, on a newly opened song.
 */
#include "selfchecks/workspace/shortcuts/editing_shortcuts_check.h"

#include <chrono>
#include <memory>
#include <thread>

#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "selfchecks/panels/midi_links_check.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"
#include "selfchecks/workspace/shortcuts/shortcut_sections.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;
using namespace shortcuts;

constexpr int pianoPanel = 1;

// The notes lie end to end: starts 0, 960 and 1920 with a length of 960 cover ticks 0 to 2880.
// Only the third is locked, so the sections meet both editable notes and a protected one.
std::vector<Note> fixtureNotes()
{
    struct Row {
        std::int64_t start;
        int pitch;
        int velocity;
        bool locked;
    };
    const Row rows[] = {{0, 60, 100, false}, {960, 64, 90, false}, {1920, 67, 80, true}};
    std::vector<Note> notes;
    for (const Row& row : rows) {
        Note note;
        note.startTick = row.start;
        note.lengthTicks = 960;
        note.pitch = row.pitch;
        note.velocity = row.velocity;
        // The fault unlocks the third note, so an Erase sweep takes it too.
        note.locked = row.locked && !selfCheckFault("shortcuts.unlocked-third");
        notes.push_back(note);
    }
    return notes;
}

// A job that only ends when cancelled, as a stuck worker would.
void startStuckJob(Workspace& workspace)
{
    workspace.runJob(
        "Stuck job",
        [&workspace] {
            while (!workspace.isCancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [] {});
}

} // namespace

void editingShortcutsSmokeTest()
{
    auto owned = std::make_unique<Workspace>(true);
    Workspace& w = *owned;
    useApplicationMenus(w);
    if (selfCheckFault("shortcuts.stuck-worker"))
        startStuckJob(w);
    settle(w);

    w.showStartPage(false);
    w.arrangeLayout(0);
    {
        auto selection = w.selection();
        selection.selectedTrackIndex = 0;
        w.select(selection);
    }
    w.setActivePanel(pianoPanel);
    // The piano roll edits the selected clip: the first track's first MIDI clip.
    if (w.currentPattern() == nullptr) {
        const Track& first = w.session().document().tracks.at(0);
        if (!first.midiClips.empty())
            w.selectTimelineClip(0, first.midiClips.front().id, false);
    }
    throwUnless(w.currentPattern() != nullptr, "Windows Ctrl+B control character did not duplicate a selected note.");

    w.replacePatternNotes(fixtureNotes());
    w.setNotesEditTarget();
    // The notes are read back after the replacement, so the run's baseline is what the workspace
    // holds, not the list passed in.
    ShortcutsRun run{w, patternNotes(w)};

    pianoShortcutChecks(run);
    pianoToolChecks(run);
    trackHeightChecks(run);
    noteMenuAndInstrumentChecks(run);
    clipMoveAndSongSettingsChecks(run);
    templateChecks(w);
    hiddenDuplicateChecks(w);
    exportMenuAndArrangingChecks(w);
    boundaryDuplicationChecks(w);
    keyAuditionChecks(w);

    w.session().open(desktop::makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr);
    {
        auto selection = w.selection();
        selection.selectedTrackIndex = 0;
        // A clip id chosen in an earlier section must not carry over to the song just opened.
        selection.primaryClipId.clear();
        w.select(selection);
    }
    w.refresh();
    midiLinkChecks(w);
    w.live().reset();
    w.arrangementEngine().unload();
}

} // namespace velmora::selfchecks
