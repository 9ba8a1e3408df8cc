/*
 * Checks the export choices in the menus, then edits clips on the timeline with pointer gestures
 * and clip commands. The arranging half opens a copy of the starter song, keeps a snapshot of it
 * and picks the first clip on each of two tracks. Edits are compared with that snapshot and then
 * undone back to it, so every step starts from the same song. Pointer positions are worked out
 * once from the snapshot and stay valid only because of those undos.
 */
#include <optional>
#include <string>
#include <vector>

#include "desktop/workspace/projects/starter_song.h"
#include "model/audio/audio_clip_queries.h"
#include "selfchecks/workspace/shortcuts/later_section_support.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"

namespace velmora::selfchecks {

namespace {

using namespace later_shortcuts;

// Four bars of 3840 ticks each.
constexpr std::int64_t fourBars = 15360;

// The items of a menu's "Export audio" submenu that run a command, in order.
std::vector<juce::PopupMenu::Item> exportItems(const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    // The outer walk does not enter submenus, so only a top-level "Export audio" entry counts, and
    // the first one found ends the search. Entries with an id of 0, such as separators, are left
    // out. With no such submenu the result is empty.
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const auto& item = it.getItem();
        if (item.text != "Export audio" || item.subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu, false); sub.next();)
            if (sub.getItem().itemID > 0)
                items.push_back(sub.getItem());
        break;
    }
    return items;
}

void requireExportChoices(desktop::Workspace& workspace, int menuIndex)
{
    const juce::PopupMenu menu = workspace.createMainMenu(menuIndex);
    const auto items = exportItems(menu);
    // Collects what the menu did offer, with disabled entries marked, so that a failure message
    // shows the actual choices.
    std::string description;
    for (const auto& item : items)
        description += " | " + item.text.toStdString() + (item.isEnabled ? "" : " (off)");
    // The track entry must name the song's track 0, so this check relies on the track selection it
    // is entered with. hiddenDuplicateChecks, which runs just before, ends by selecting track 0.
    const juce::String firstTrack = juce::String(document(workspace).tracks.at(0).name);
    const std::vector<juce::String> wanted{"Song mix", "Stems: every track as its own file",
                                           "Selected track only: " + firstTrack, "Quick MP3", "MIDI file"};
    // Labels are matched by their beginning, so an entry may carry more text after it. A disabled
    // entry does not count as offered.
    for (const auto& prefix : wanted) {
        bool found = false;
        for (const auto& item : items)
            found = found || (item.isEnabled && item.text.startsWith(prefix));
        if (!found)
            throw std::runtime_error("A timeline right-click menu does not offer song, stem and track export:"
                                     + description);
    }
}

void exportMenuChecks(desktop::Workspace& workspace)
{
    requireExportChoices(workspace, 3);
    requireExportChoices(workspace, 4);
    int commands = 0;
    // Here the walk does enter submenus, so commands at any depth count towards the ten.
    const juce::PopupMenu exportMenu = workspace.createExportMenu(0);
    for (juce::PopupMenu::MenuItemIterator it(exportMenu, true); it.next();)
        commands += it.getItem().itemID > 0 ? 1 : 0;
    expect(commands >= 10, "The Export button lost export choices.");
    // Stays false when the menu has no such entry. The comparison works both ways: the entry must
    // be on with a loop range and must not be on without one.
    bool loopEnabled = false;
    const juce::PopupMenu loopMenu = workspace.createExportMenu(1);
    for (juce::PopupMenu::MenuItemIterator it(loopMenu, false); it.next();)
        if (it.getItem().text == "Loop range...")
            loopEnabled = it.getItem().isEnabled;
    expect(loopEnabled == document(workspace).loopRange.has_value(), "Loop export was offered without a loop range.");
}

// Holds plain values rather than pointers into the song, so a summary taken from the snapshot
// stays usable after the document changes.
struct ClipSummary {
    int track = -1;
    std::string trackId;
    std::int64_t length = 0;
    std::int64_t start = 0;
    std::string id;
};

bool hasOwnClips(const Track& track)
{
    return track.kind == 1 ? !track.audioClips.empty() : !track.midiClips.empty();
}

// The track must have a clip of its own kind, since front() on an empty list is undefined;
// prepare() filters with hasOwnClips for this reason. An audio clip's length is worked out as its
// end tick minus its start, while a MIDI clip stores its length.
ClipSummary summarise(const Song& song, int index)
{
    const Track& track = song.tracks.at(static_cast<std::size_t>(index));
    if (track.kind == 1) {
        const AudioClip& clip = track.audioClips.front();
        return {index, track.id, audioClipEndTick(song, clip) - clip.startTick, clip.startTick, clip.id};
    }
    const MidiClip& clip = track.midiClips.front();
    return {index, track.id, clip.lengthTicks, clip.startTick, clip.id};
}

std::size_t clipCount(const Song& song, int index)
{
    const Track& track = song.tracks.at(static_cast<std::size_t>(index));
    return track.kind == 1 ? track.audioClips.size() : track.midiClips.size();
}

// Looks a clip up by id in both lists, so its place in the list does not matter. The result is -1
// when the clip is gone, which the delete check reads as "below zero".
std::int64_t clipStart(const Song& song, int index, const std::string& id)
{
    const Track& track = song.tracks.at(static_cast<std::size_t>(index));
    for (const auto& clip : track.midiClips)
        if (clip.id == id)
            return clip.startTick;
    for (const auto& clip : track.audioClips)
        if (clip.id == id)
            return clip.startTick;
    return -1;
}

// prepare() must run before run(), as it fills the snapshot, the two summaries and the pointer
// positions that the steps use.
class Arranging {
public:
    explicit Arranging(desktop::Workspace& ws) : workspace(ws), gesture(ws.timelineView()) {}

    void prepare()
    {
        setTimelineTool(workspace, desktop::TimelineTool::select);
        workspace.setArrangementFocused();
        openCopy(workspace, desktop::makeModernSynthPopSong());
        workspace.refresh();
        waitIdle(workspace);
        workspace.timelineViewportComponent().setViewPosition(0, 0);
        const Song& song = document(workspace);
        // Locked tracks are passed over because the steps below need clips they can move, copy and
        // delete.
        for (std::size_t i = 0; i < song.tracks.size(); ++i)
            if (!song.tracks[i].locked && hasOwnClips(song.tracks[i]))
                arranging.push_back(static_cast<int>(i));
        expect(arranging.size() >= 2, "The arranging check needs clips on two tracks.");
        snapshot = song;
        a = summarise(snapshot, arranging[0]);
        b = summarise(snapshot, arranging[1]);
        // The pointer grabs the clip at its middle, away from the edges that change its length. A
        // clip at tick 0 of length 3840 is grabbed at tick 1920, and x4 lies 15360 ticks further
        // right at the same scale.
        const double scale = workspace.timelineView().pixelsPerTick();
        y = static_cast<float>(rowCentre(workspace, a.track));
        x = static_cast<float>(static_cast<double>(a.start + a.length / 2) * scale);
        x4 = x + static_cast<float>(static_cast<double>(fourBars) * scale);
    }

    // Called again before each group step, since the edits, clicks and undos in between may leave
    // another selection. The clip on the first track is the primary one.
    void selectPair()
    {
        const desktop::Workspace::TimelineClipRef first{a.trackId, a.id};
        workspace.setTimelineClipSelection({first, {b.trackId, b.id}}, first);
    }

    // Compares the whole song, not just the clips touched, so any side effect that Undo leaves
    // behind fails here too.
    void undoToSnapshot(const char* sentence)
    {
        pressUndo(workspace);
        waitIdle(workspace);
        expect(document(workspace) == snapshot, sentence);
    }

    void run()
    {
        std::size_t before = undoCount(workspace);
        gesture.dragFromTo({x, y}, {x4, y}, altLeft, altAlone);
        waitIdle(workspace);
        // One more clip on the track, with the first clip still at its old start, tells a copy
        // from a move.
        expect(clipCount(document(workspace), a.track) == clipCount(snapshot, a.track) + 1
                   && summarise(document(workspace), a.track).start == a.start && undoCount(workspace) == before + 1,
               "Alt-dragging a clip did not copy it in one Undo step.");
        undoToSnapshot("Undo did not remove the Alt-drag clip copy.");

        selectPair();
        expect(workspace.selectionSpansTracks(), "The arranging check could not select clips on two tracks.");
        before = undoCount(workspace);
        gesture.dragFromTo({x, y}, {x4, y}, leftButton);
        waitIdle(workspace);
        // Both clips must shift by the same distance: one that began at tick 0 is now at 15360.
        // The single new Undo step shows the move was recorded as a whole.
        expect(clipStart(document(workspace), a.track, a.id) == a.start + fourBars
                   && clipStart(document(workspace), b.track, b.id) == b.start + fourBars
                   && undoCount(workspace) == before + 1 && workspace.selectionSpansTracks(),
               "Dragging clips selected on two tracks did not move them together in one Undo step.");
        undoToSnapshot("Undo did not restore the group move.");

        selectPair();
        // A press and release without a drag on a clip that is already in the group must reduce
        // the selection to that clip.
        gesture.click({x, y}, leftButton);
        waitIdle(workspace);
        expect(!workspace.selectionSpansTracks() && workspace.selection().primaryClipId == a.id,
               "Clicking a grouped clip did not select it alone.");

        selectPair();
        before = undoCount(workspace);
        workspace.clipCommands.duplicateSelectedClips();
        waitIdle(workspace);
        expect(clipCount(document(workspace), a.track) == clipCount(snapshot, a.track) + 1
                   && clipCount(document(workspace), b.track) == clipCount(snapshot, b.track) + 1
                   && undoCount(workspace) == before + 1 && workspace.selectionSpansTracks(),
               "Duplicating clips selected on two tracks did not copy each in one Undo step.");
        undoToSnapshot("Undo did not remove the duplicated section.");

        selectPair();
        workspace.clipCommands.deleteSelectedClips();
        waitIdle(workspace);
        expect(clipStart(document(workspace), a.track, a.id) < 0 && clipStart(document(workspace), b.track, b.id) < 0,
               "Deleting clips selected on two tracks left one behind.");
        undoToSnapshot("Undo did not restore the deleted section.");

        selectPair();
        workspace.clipCommands.copySelectedClips(false);
        waitIdle(workspace);
        // The playhead goes to the end of the song, so the pasted clips must make the song longer,
        // which is tested below. The engine seeks in seconds, hence the conversion from ticks.
        workspace.arrangementEngine().seek(snapshot.secondsAtTick(snapshot.lengthTicks()));
        before = undoCount(workspace);
        workspace.clipCommands.pasteClipsAtPlayhead();
        waitIdle(workspace);
        expect(clipCount(document(workspace), a.track) > clipCount(snapshot, a.track)
                   && clipCount(document(workspace), b.track) > clipCount(snapshot, b.track)
                   && document(workspace).lengthTicks() > snapshot.lengthTicks() && undoCount(workspace) == before + 1,
               "Pasting clips copied from two tracks did not put them back on both tracks at the playhead.");
        undoToSnapshot("Undo did not remove the pasted section.");

        workspace.arrangementEngine().seek(0.0);
        widenPatternClip();
        recordingRoom();
    }

private:
    // Uses the first listed track of kind 0 and does nothing when there is none, as audio clips
    // have no pattern to widen.
    void widenPatternClip()
    {
        int track = -1;
        for (const int index : arranging)
            if (snapshot.tracks.at(static_cast<std::size_t>(index)).kind == 0) {
                track = index;
                break;
            }
        if (track < 0)
            return;
        const MidiClip c = snapshot.tracks.at(static_cast<std::size_t>(track)).midiClips.front();
        const double scale = workspace.timelineView().pixelsPerTick();
        // One pixel inside the clip's right edge, where a drag changes the length instead of
        // moving the clip. The drag covers the clip's own length, so it aims at doubling it, but
        // the check only asks for a longer clip.
        const float xr = static_cast<float>(static_cast<double>(c.startTick + c.lengthTicks) * scale - 1.0);
        const float yr = static_cast<float>(rowCentre(workspace, track));
        const std::size_t before = undoCount(workspace);
        gesture.dragFromTo({xr, yr}, {xr + static_cast<float>(static_cast<double>(c.lengthTicks) * scale), yr},
                           leftButton);
        waitIdle(workspace);
        const Song& song = document(workspace);
        const MidiClip* widened = song.findMidiClip({snapshot.tracks.at(static_cast<std::size_t>(track)).id, c.id});
        bool holds = widened != nullptr && widened->lengthTicks > c.lengthTicks && undoCount(workspace) == before + 1
            && widened->looping == c.looping;
        // A clip that does not loop needs a pattern reaching its end: with an offset of 0 and a
        // length of 7680, the pattern must have at least 7680 ticks. A looping clip may repeat a
        // shorter pattern, so it is exempt.
        if (holds && !widened->looping) {
            const MidiPattern* pattern = song.findPattern(widened->patternId);
            holds = pattern != nullptr && pattern->lengthTicks >= widened->sourceOffsetTicks + widened->lengthTicks;
        }
        expect(holds, "Dragging a pattern clip longer did not widen it and its pattern in one Undo step.");
        undoToSnapshot("Undo did not restore the clip length.");
    }

    void recordingRoom()
    {
        const std::size_t before = undoCount(workspace);
        const bool added = workspace.makeRecordingRoom();
        // Room is expected only below 61440 ticks, which is 16 bars of 3840; a song of exactly
        // that length must get none.
        expect(added == (snapshot.lengthTicks() < 61440), "Record did not add room to a short song.");
        if (added) {
            // The floor of 119040 ticks is 31 bars of 3840, so growth of up to one bar less than
            // 32 still passes.
            expect(document(workspace).lengthTicks() >= snapshot.lengthTicks() + 119040
                       && undoCount(workspace) == before + 1,
                   "Recording room was not 32 bars in one Undo step.");
            undoToSnapshot("Undo did not remove the recording room.");
        }
        // The loop switch stands for loop recording: a looped take never needs room.
        const bool wasLooping = workspace.isLoopOn();
        if (!wasLooping)
            workspace.toggleTimelineLoop();
        const bool addedWhileLooping = workspace.makeRecordingRoom();
        // The loop switch is put back before the expectation, so a failure does not leave it
        // changed.
        if (!wasLooping)
            workspace.toggleTimelineLoop();
        expect(!addedWhileLooping && document(workspace) == snapshot, "Loop recording changed the song length.");
    }

    desktop::Workspace& workspace;
    Gesture gesture;
    // Indices into the song's track list; they stay valid because the steps do not add or remove
    // tracks.
    std::vector<int> arranging;
    Song snapshot;
    ClipSummary a, b;
    float x = 0, y = 0, x4 = 0;
};

} // namespace

void exportMenuAndArrangingChecks(desktop::Workspace& workspace)
{
    ensureMenus(workspace);
    exportMenuChecks(workspace);
    Arranging arranging(workspace);
    arranging.prepare();
    arranging.run();
}

} // namespace velmora::selfchecks
