// Recent MIDI on the main workspace: synthetic notes played without recording come
// back on the track they were played into with an exact clock; the window pins its
// performance; Keep is one step, never twice, and again after Undo; a cancelled Keep
// can retry; a Keep whose recovery archive cannot be written publishes nothing; and a
// previous project's performance is only saved separately, whole.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/shell/rules/recording_root.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "engine/live/recent_midi_recovery.h"
#include "project_format/project_package_open.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks::workflow {

using desktop::Workspace;
using Performance = std::shared_ptr<const RetrospectiveMidiRecovery>;

namespace {

// Applies a performance and waits for the job it starts, so callers can check the result at once.
// With separately set, the performance goes to a project of its own instead of the open one.
void keep(Workspace& ws, const Performance& performance, bool separately = false)
{
    ws.applyRecentMidi(performance, separately);
    waitIdle(ws);
}

// A negative length matches any length; otherwise the ticks must be equal. The notes come from
// trackNotes(), so those placed through clips count too, and a track index past the end gives
// false.
bool hasNote(const Song& song, std::size_t track, int pitch, std::int64_t length = -1)
{
    for (const Note& note : trackNotes(song, track))
        if (note.pitch == pitch && (length < 0 || note.lengthTicks == length))
            return true;
    return false;
}

// While armed, a failed step puts the archive folder back where the next run finds it.
class HeldArchive {
public:
    // Moves nothing itself. Create it after the folder has been renamed to the held path, because
    // from here on the destructor will try to undo that rename.
    HeldArchive(std::filesystem::path archive, std::filesystem::path held)
        : archive(std::move(archive)), held(std::move(held))
    {}
    ~HeldArchive()
    {
        if (!armed)
            return;
        // The error_code overloads keep the destructor from throwing, which would end the program
        // if it ran while a failed expectation was unwinding.
        std::error_code ignored;
        // Clears the blocking file first, since a folder cannot be renamed onto a regular file.
        std::filesystem::remove(archive, ignored);
        std::filesystem::rename(held, archive, ignored);
    }
    // Call once the folder is back in place. A guard still armed would try to remove the restored
    // folder, and that succeeds when the folder is empty.
    void disarm() { armed = false; }

private:
    std::filesystem::path archive, held;
    bool armed = true;
};

} // namespace

// Works through four performances in turn, pitches 72, 74, 75 and 76, so each can be told apart in
// the document. The steps build on each other: the undo counts taken for the first one serve as
// the baseline for the second, and the last step leaves a different project open in ws.
void recentMidiRecovery(Workspace& ws, const Song& fixture)
{
    if (ws.isPatternPlayback())
        ws.setPatternPlayback(false);
    ws.arrangementEngine().load(document(ws), false, engineRate);
    ws.captureRecentMidiSource(document(ws));
    SyntheticPlayer player{ws};
    player.route();

    const Performance h = player.play(72);
    {
        const auto& passes = h->passes;
        // play() renders 8000 frames between note-on and note-off at 120 BPM, and the recovered
        // note has to measure exactly 1920 ticks, with no rounding to the block size.
        expect(passes.size() == 1 && passes.front().route.trackId == "Played keys"
                   && passes.front().pass.recorded.notes.size() == 1
                   && passes.front().pass.recorded.notes.front().lengthTicks == 1920,
               "Recent MIDI input changed its original destination or exact rendered clock.");
    }

    // Pinned by hand before the window opens, so the checks can tell whether the window keeps this
    // very object.
    ws.retainedRecentMidi = h;
    ws.showRecentMidi();
    waitIdle(ws);
    expect(ws.recentMidiWindowForChecks() != nullptr && ws.retainedRecentMidi == h,
           "Recent MIDI dialog failed to pin retained selection.");

    // Two or more further blocks may pass through the live engine here; the pinned performance
    // must keep both its identity and its length.
    player.render(1024);
    expect(ws.retainedRecentMidi == h && h->passes.front().pass.recorded.notes.front().lengthTicks == 1920,
           "Continued input changed a pinned recovery selection.");

    // The replacement window is a new generation; the old window's queued close must leave it.
    const std::uint64_t generation = ws.recentMidiWindowGenerationForChecks();
    ws.recentMidiWindowForChecks()->closeButtonPressed();
    ws.joins.closeEditorWindows(); // destroys the window at once; its close stays queued
    ws.showRecentMidi();
    waitIdle(ws);
    // Compares generations and not window addresses, because a new window may be allocated where
    // the old one was. The wait above gives the queued close a chance to run first.
    expect(ws.recentMidiWindowGenerationForChecks() != generation && ws.recentMidiWindowForChecks() != nullptr
               && ws.retainedRecentMidi == h,
           "An old queued recent MIDI close destroyed its replacement window or retained selection.");

    ws.joins.closeEditorWindows();
    const std::size_t undoBefore = undoCount(ws);
    // Selects the decoy on purpose: a Keep that followed the selection instead of the original
    // route would put the note on track 0.
    selectTrack(ws, 0);
    keep(ws, h);
    expect(ws.retainedRecentMidi == nullptr && undoCount(ws) == undoBefore + 1 && trackNotes(document(ws), 0).empty()
               && hasNote(document(ws), 1, 72, 1920),
           "Keep recent MIDI did not commit exactly one edit on its original track.");

    const Song kept = document(ws);
    // Equals undoBefore + 1 and is the reference for the steps below.
    const std::size_t keptUndo = undoCount(ws);
    keep(ws, h);
    expect(document(ws) == kept && undoCount(ws) == keptUndo, "The same recent MIDI selection was inserted twice.");

    expect(ws.session().undo(), "Recent MIDI Keep edit could not be undone.");
    // The undo changes the document alone here, so the engine and panels are brought up to date
    // before the next Keep.
    ws.updateEngine();
    ws.refresh();
    waitIdle(ws);
    keep(ws, h);
    // Undo took the count back by one and the second Keep adds one again, so it returns to
    // keptUndo and not keptUndo + 1.
    expect(trackNotes(document(ws), 1).size() == trackNotes(kept, 1).size() && undoCount(ws) == keptUndo,
           "Undo left a stale duplicate guard that prevented keeping the performance again.");

    const Performance j = player.play(74);
    {
        const Song before = document(ws);
        // Calls applyRecentMidi() directly, because keep() would wait for the job to end before a
        // cancel could be requested.
        ws.applyRecentMidi(j, false);
        ws.requestCancel();
        waitIdle(ws);
        expect(document(ws) == before && ws.retainedRecentMidi == j,
               "Cancelled recent MIDI changed the project or lost its pinned draft.");
    }
    keep(ws, j);
    // One step more than keptUndo covers the retry alone, so the cancelled attempt must have added
    // none.
    expect(ws.retainedRecentMidi == nullptr && undoCount(ws) == keptUndo + 1,
           "Retained recent MIDI could not retry after cancellation.");

    const Performance k = player.play(75);
    {
        const Song before = document(ws);
        const auto history = desktop::recordingWorkspaceRoot(true) / "Project History";
        const auto archive = history / "Unplaced Takes";
        // A sibling in the same parent folder, so moving it is a plain rename; the Uuid keeps it
        // from meeting a folder left by another run.
        const auto held = history / ("workflow-held-" + juce::Uuid().toString().toStdString());
        std::filesystem::rename(archive, held);
        // Created after the rename: if the rename throws, nothing has moved and there is nothing
        // to put back.
        HeldArchive guard(archive, held);
        // The fault leaves the archive folder's place empty, so the archive can be written.
        if (!selfCheckFault("workflow.archive-ok")) {
            // A regular file takes the folder's name, so nothing can be written beneath it. The
            // stream closes at the end of this scope, before Keep runs and before the file has to
            // be removed.
            std::ofstream blocker(archive, std::ios::binary);
            blocker << "Synthetic write failure";
        }
        keep(ws, k);
        expect(document(ws) == before && ws.retainedRecentMidi == k,
               "Failed recovery archive published MIDI or dropped the retained original.");
        // Remove the blocker, move the folder back, then disarm. These overloads throw, and if one
        // does, the guard is still armed and tries the restore again.
        std::filesystem::remove(archive);
        std::filesystem::rename(held, archive);
        guard.disarm();
    }
    keep(ws, k);
    expect(ws.retainedRecentMidi == nullptr, "Recent MIDI could not retry after recovery storage was restored.");

    const Performance l = player.play(76);
    // A copy of the fixture with another title, so it also has a track with the id "Played keys".
    // A matching track id must therefore not be enough for Keep to place the old performance here.
    Song different = fixture;
    different.title = "Different project";
    ws.session().open(different, std::nullopt, false, nullptr, nullptr);
    ws.refresh();
    waitIdle(ws);
    // Both baselines are read after the new project is open, so they describe that project and not
    // the previous one.
    const Song opened = document(ws);
    const std::size_t openedUndo = undoCount(ws);
    keep(ws, l);
    expect(document(ws) == opened && undoCount(ws) == openedUndo && ws.retainedRecentMidi == l,
           "Previous-project recent MIDI was placed on new tracks.");

    keep(ws, l, true);
    expect(ws.retainedRecentMidi == nullptr && document(ws) == opened && undoCount(ws) == openedUndo,
           "Save Separate changed the new project or failed to retain original instruments.");

    const juce::String status = ws.statusLine().getText();
    expect(status.contains("Recent MIDI saved separately"),
           "Save Separate did not explain where its portable project was saved.");

    const juce::String prefix = "Recent MIDI saved separately: ";
    // Takes everything after the prefix as the path, so the status text may hold nothing behind
    // it. The two false arguments leave out the prefix itself and make the search case-sensitive.
    const std::filesystem::path saved = status.fromFirstOccurrenceOf(prefix, false, false).toStdString();
    const Song reopened = openProjectPackage(saved);
    bool whole = false;
    // Searches by id and not by index, and asks for the id, the instrument and pitch 76 on one and
    // the same track.
    for (std::size_t t = 0; t < reopened.tracks.size(); ++t)
        if (reopened.tracks[t].id == "Played keys" && reopened.tracks[t].instrument.has_value()
            && hasNote(reopened, t, 76))
            whole = true;
    expect(whole, "Separate recent MIDI project did not reopen with its original owner, notes and instrument.");
}

} // namespace velmora::selfchecks::workflow
