/*
 * Right-clicks empty and occupied lane spots in a workspace and tests what the clip menu offers
 * there and what adding an empty MIDI clip does to the song. A right-click leaves its spot in
 * lastEmptyLaneClick, that spot goes to createClipContextMenu, and items found in the menu are run
 * through their own actions. The steps share one document and depend on their order: the clip
 * added at bar(9) stays and bounds the later gap tests, while the other added clips are undone.
 * The short-clip and split-kit cases work on copies of the song.
 */
#include "selfchecks/workspace/piano/empty_midi_clip_check.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "patterns/shared_kits.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::EmptyLaneClick;
using desktop::Workspace;

constexpr int chordsRole = 4;
constexpr int mixerPanel = 3;

// Despite its name this returns quietly when holds is true. Callers pass the condition that must
// be met, and a false one throws with the sentence.
void failEmptyMidiClipCheck(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(std::string("Empty MIDI clip check: ") + sentence);
}

void settleWorkspace()
{
    // Runs the message loop for about 20 ms, in four slices of 5, so queued callbacks get handled.
    // It does not test whether the workspace is idle.
    for (int i = 0; i < 4; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

std::optional<EmptyLaneClick> rightClickTimelineAt(Workspace& workspace, int trackIndex, std::int64_t tick,
                                                   bool inRuler = false)
{
    auto& timeline = workspace.timelineView();
    const auto& rows = timeline.rows();
    const int row = rows.indexOfTrack(trackIndex);
    // Lane clicks aim at the middle of the row: with a ruler of 30 pixels and rows of 60, row 2
    // starts at 150 and is clicked at 180.
    const int top = row >= 0 ? desktop::TimelineView::rulerHeight + row * rows.rowHeight : -1;
    const juce::Point<float> point{static_cast<float>(static_cast<double>(tick) * timeline.pixelsPerTick()),
                                   static_cast<float>(inRuler ? desktop::TimelineView::rulerHeight / 2
                                                              : top + workspace.timelineViewSettings().rowHeight / 2)};
    // Cleared first, so a spot returned below comes from this click and not from an earlier one.
    workspace.lastEmptyLaneClick.reset();
    timeline.mouseDown(
        syntheticMouseEvent(timeline, point, point, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    // Closes the menu that the right-click may have opened, which would otherwise stay up into the
    // next step.
    juce::PopupMenu::dismissAllActiveMenus();
    settleWorkspace();
    return workspace.lastEmptyLaneClick;
}

std::vector<MidiClip> trackMidiClips(Workspace& workspace, const std::string& trackId)
{
    // Returns copies, which stay valid when the song is edited or undone. An unknown track and a
    // track without clips both give an empty list.
    for (const auto& track : workspace.session().document().tracks)
        if (track.id == trackId)
            return track.midiClips;
    return {};
}

std::optional<juce::PopupMenu::Item> findTopLevelMenuItem(const juce::PopupMenu& menu, const juce::String& text)
{
    // The false keeps the search out of submenus, so an item that moved into one counts as
    // missing.
    for (juce::PopupMenu::MenuItemIterator items(menu, false); items.next();)
        if (items.getItem().text == text)
            return items.getItem();
    return std::nullopt;
}

std::vector<juce::PopupMenu::Item> emptyClipLengthItems(const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    const auto lengths = findTopLevelMenuItem(menu, "Add empty MIDI clip of length");
    // A missing submenu gives an empty list, which the callers' test for five items turns into a
    // failure.
    if (!lengths || lengths->subMenu == nullptr)
        return items;
    for (juce::PopupMenu::MenuItemIterator entry(*lengths->subMenu, false); entry.next();)
        items.push_back(entry.getItem());
    return items;
}

bool allMenuItemsEnabled(const std::vector<juce::PopupMenu::Item>& items)
{
    // An empty list passes too, so callers test the size first.
    return std::all_of(items.begin(), items.end(), [](const auto& item) { return item.isEnabled; });
}

int countPatternsNamed(const std::vector<MidiPattern>& patterns, const MidiPattern& pattern)
{
    return static_cast<int>(
        std::count_if(patterns.begin(), patterns.end(), [&](const MidiPattern& p) { return p.name == pattern.name; }));
}

void run(const juce::PopupMenu::Item& item)
{
    // An item without an action changes nothing here; the checks after the call have to notice
    // that.
    if (item.action)
        item.action();
    settleWorkspace();
}

const MidiPattern* patternWithId(const Song& song, const std::string& id)
{
    // The pointer leads into the song's own pattern list and is good only until that list changes.
    for (const auto& pattern : song.patterns)
        if (pattern.id == id)
            return &pattern;
    return nullptr;
}

Song emptyClipFixture()
{
    Song song = makeBlankSong("Empty MIDI clips", Song{}.settings);
    addPart(song, chordsRole, "Keys");
    song.arrangementBars = 8;
    song.explicitLengthTicks = song.tickAtBar(8);
    Track& keys = song.tracks.back();
    const std::string keysId = keys.id;
    std::vector<std::string> clips;
    // The ids are gathered first, because deleteMidiClip shortens the list that this loop walks.
    for (const auto& clip : keys.midiClips)
        clips.push_back(clip.id);
    for (const auto& clip : clips)
        deleteMidiClip(song, {keysId, clip});
    return song;
}

} // namespace

void emptyMidiClipSmokeTest(std::ostream& out)
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& w = *workspace;
    {
        // 5 ms slices only while a job runs; 10,000 ms reached is a failure.
        IdleWait preparation;
        preparation.sliceMs = 5;
        preparation.limitMs = 10000;
        preparation.failsAtLimit = true;
        preparation.waitsForPanels = false;
        preparation.skipsSliceWhenIdle = true;
        preparation.sentence = "Empty MIDI clip check: preparation timed out.";
        waitForWorkspaceIdle(w, preparation);
    }
    useApplicationMenus(w);
    w.showStartPage(false);
    w.setSize(1280, 760);

    const Song fixture = emptyClipFixture();
    // Bar indexes count from 0, so bar(2) is the start of what the status line calls bar 3.
    const auto bar = [&fixture](int index) { return fixture.tickAtBar(index); };
    w.session().open(Song(fixture), std::nullopt, false, nullptr, nullptr);
    auto selection = w.selection();
    selection.selectedTrackIndex = 0;
    selection.primaryClipId.clear();
    selection.selectedClipIds.clear();
    selection.timelineClipSelection.clear();
    w.select(std::move(selection));
    w.setActivePanel(mixerPanel);
    settleWorkspace();

    const int keysIndex = static_cast<int>(fixture.tracks.size()) - 1;
    const std::string keys = fixture.tracks.back().id;
    const std::string drums = fixture.tracks.front().id;
    const auto undoCount = [&w] { return w.session().undoCount(); };
    // Undo goes through the button's handler instead of the session, so the button's wiring is
    // tested as well.
    const auto clickUndo = [&w] { w.controls->undoButton.onClick(); };
    const auto document = [&w]() -> const Song& { return w.session().document(); };

    // The fault lands the first right-click in the ruler band above the lanes.
    const auto empty = rightClickTimelineAt(w, keysIndex, bar(2) + 480, selfCheckFault("emptyclip.ruler-click"));
    failEmptyMidiClipCheck(empty && empty->trackId == keys && document().barAtTick(empty->tick) == 2,
                           "right-clicking empty space in a MIDI lane did not offer a new clip there.");
    // Tick 960 of the first track lies on a clip that came with the blank song, so no spot may be
    // recorded.
    const auto onClip = rightClickTimelineAt(w, 0, 960);
    failEmptyMidiClipCheck(!onClip, "right-clicking on a clip offered a new empty clip on top of it.");

    const juce::PopupMenu a = w.createClipContextMenu(empty);
    const auto addHere = findTopLevelMenuItem(a, "Add empty MIDI clip here");
    failEmptyMidiClipCheck(addHere && addHere->isEnabled && findTopLevelMenuItem(a, "Paste clips at playhead")
                               && findTopLevelMenuItem(a, "Pattern settings..."),
                           "the empty-lane menu lost its new-clip item or the clip commands.");
    const juce::PopupMenu b = w.createClipContextMenu(onClip);
    failEmptyMidiClipCheck(!findTopLevelMenuItem(b, "Add empty MIDI clip here"),
                           "the clip menu offered a new clip without an empty spot.");
    const auto lengthsA = emptyClipLengthItems(a);
    // From bar(2), 16 bars would reach bar(18), past the eight-bar song. That length must still be
    // enabled, because the song can grow.
    failEmptyMidiClipCheck(lengthsA.size() == 5 && allMenuItemsEnabled(lengthsA),
                           "an empty lane did not offer 1, 2, 4, 8 and 16 bars.");

    // A full copy, since document() returns a reference that shows later edits. Undo has to bring
    // back exactly this song.
    const Song v = document();
    auto steps = undoCount();
    run(*addHere);
    auto clips = trackMidiClips(w, keys);
    const std::int64_t fourBars = bar(6) - bar(2);
    // The click lay 480 ticks past the bar line, but the clip has to start on bar(2) itself and
    // run to bar(6).
    failEmptyMidiClipCheck(clips.size() == 1 && clips[0].startTick == bar(2) && clips[0].lengthTicks == fourBars
                               && undoCount() == steps + 1,
                           "Add empty MIDI clip here did not add one four-bar clip at bar 3.");
    const MidiClip added = clips[0];
    // Points into the open document, so it is used only before the Undo below.
    const MidiPattern* pattern = patternWithId(document(), added.patternId);
    failEmptyMidiClipCheck(
        pattern != nullptr && pattern->notes.empty() && pattern->controllers.empty()
            && pattern->lengthTicks == added.lengthTicks && pattern->name.rfind("Keys ", 0) == 0
            && countPatternsNamed(document().patterns, *pattern) == 1,
        "the new clip's pattern is not an empty four-bar pattern with its own name after its track.");
    const Track* selectedTrack = w.selectedTrack();
    const MidiPattern* shown = w.pianoRollView().currentPattern();
    failEmptyMidiClipCheck(w.selection().primaryClipId == added.id && selectedTrack != nullptr
                               && selectedTrack->id == keys && w.editorMode == 1 && shown != nullptr
                               && shown->id == pattern->id,
                           "the new clip was not selected and opened in the Piano roll.");
    failEmptyMidiClipCheck(w.statusLine().getText().contains("4-bar MIDI clip at bar 3"),
                           "the status did not say what was added.");
    clickUndo();
    failEmptyMidiClipCheck(document() == v, "Undo did not remove the new empty clip.");

    // After the song end every length is offered, and the song grows to hold the clip.
    const auto afterEnd = rightClickTimelineAt(w, keysIndex, bar(9) + 960);
    failEmptyMidiClipCheck(afterEnd.has_value(), "the empty bars after the song end did not offer a new clip.");
    const auto lengthsC = emptyClipLengthItems(w.createClipContextMenu(afterEnd));
    // The lengths double from 1 bar, so index 3 is the 8-bar entry.
    failEmptyMidiClipCheck(lengthsC.size() == 5 && lengthsC[3].text == "8 bars",
                           "the length list is not 1, 2, 4, 8 and 16 bars.");
    steps = undoCount();
    run(lengthsC[3]);
    clips = trackMidiClips(w, keys);
    // Eight bars from bar(9) end at bar(17), which must become the length of a song that had eight
    // bars.
    failEmptyMidiClipCheck(clips.size() == 1 && clips[0].startTick == bar(9) && clips[0].lengthTicks == bar(17) - bar(9)
                               && document().lengthTicks() == bar(17) && undoCount() == steps + 1,
                           "an 8-bar clip after the song end was not added, or the song did not grow to hold it.");
    failEmptyMidiClipCheck(w.statusLine().getText().contains("The song grew to 17 bars"),
                           "the status did not say the song grew.");

    // The gap before a later clip: lengths into the next clip are refused.
    const Song withLater = document();
    const auto gap = rightClickTimelineAt(w, keysIndex, bar(6) + 960);
    failEmptyMidiClipCheck(gap.has_value(), "the space before a clip did not offer a new clip.");
    const juce::PopupMenu d = w.createClipContextMenu(gap);
    const auto lengthsD = emptyClipLengthItems(d);
    // Three bars are free between bar(6) and the clip at bar(9). Index 1, 2 bars, fits; index 2, 4
    // bars, would end at bar(10).
    failEmptyMidiClipCheck(lengthsD.size() == 5 && lengthsD[1].isEnabled && !lengthsD[2].isEnabled
                               && lengthsD[2].text.contains("overlaps the next clip"),
                           "lengths that would overlap the next clip were offered.");
    steps = undoCount();
    // If the item is missing nothing runs, and the count of two clips below fails.
    if (const auto fill = findTopLevelMenuItem(d, "Add empty MIDI clip here"))
        run(*fill);
    clips = trackMidiClips(w, keys);
    failEmptyMidiClipCheck(clips.size() == 2 && undoCount() == steps + 1, "the gap fill was not one new clip.");
    // Skips the clip at bar(9). The other one must have shrunk from four bars to the three that
    // are free.
    for (const auto& clip : clips)
        if (clip.startTick != bar(9))
            failEmptyMidiClipCheck(clip.startTick == bar(6) && clip.lengthTicks == bar(9) - bar(6),
                                   "a new clip before a later clip did not fill exactly the gap.");
    // Called past the menu, so the refusal has to come from addEmptyMidiClip itself. bar(10) lies
    // inside the clip that runs from bar(9) to bar(17).
    failEmptyMidiClipCheck(!w.addEmptyMidiClip(keys, bar(10), 1) && trackMidiClips(w, keys).size() == 2,
                           "a clip was added on top of another clip.");
    // From bar(4), 16 bars would run to bar(20), across the clip at bar(9).
    failEmptyMidiClipCheck(!w.addEmptyMidiClip(keys, bar(4), 16) && trackMidiClips(w, keys).size() == 2,
                           "a length that overlaps the next clip was added.");
    clickUndo();
    failEmptyMidiClipCheck(document() == withLater, "Undo did not remove the gap clip.");

    // A bar start inside the clip before: the range starts where that clip ends.
    {
        Song copy = document();
        const std::string shortId = addPattern(copy, "Short", 5760);
        placePatternClip(copy, keysIndex, shortId, 0, 5760, false);
        // The short clip covers ticks 0 to 5760, and the bar holding tick 6720 begins before 5760,
        // so the range must open at 5760. It closes at bar(9), where the clip kept from the
        // earlier step starts.
        const auto range = desktop::emptyLaneRangeAt(copy, copy.tracks[static_cast<std::size_t>(keysIndex)], 6720);
        failEmptyMidiClipCheck(range && range->first == 5760 && range->second == bar(9),
                               "a new clip would start inside the clip before it.");
    }

    // Drum kits: the kit lane offers clips until it is split; then its parts do.
    const auto drumSpot = rightClickTimelineAt(w, 0, bar(5) + 960);
    failEmptyMidiClipCheck(drumSpot && drumSpot->trackId == drums, "the drum lane did not offer a new clip.");
    steps = undoCount();
    // Two clips are expected, the one that came with the blank song and the new one.
    failEmptyMidiClipCheck(w.addEmptyMidiClip(drums, drumSpot->tick, 0) && undoCount() == steps + 1
                               && trackMidiClips(w, drums).size() == 2,
                           "an empty clip could not be added to the drum kit lane.");
    clickUndo();
    {
        Song copy = document();
        DrumKitSplitRequest request;
        request.pads = {36};
        const auto parts = splitDrumKitParts(copy, drums, request);
        // This lane offered a clip in the same bar before the split, so the split alone must be
        // what rules it out.
        failEmptyMidiClipCheck(!parts.empty() && !desktop::emptyLaneRangeAt(copy, copy.tracks.front(), bar(5)),
                               "a split drum kit's owner lane offered a pattern clip.");
        // The split returns track ids, so the part's track is looked up by id in the changed copy.
        const auto part = std::find_if(copy.tracks.begin(), copy.tracks.end(),
                                       [&](const Track& track) { return track.id == parts.front(); });
        failEmptyMidiClipCheck(part != copy.tracks.end() && desktop::emptyLaneRangeAt(copy, *part, bar(12)),
                               "a separated drum part lane did not offer a new clip.");
    }

    // A locked track names the spot but refuses it.
    w.edit([&keys](Song& song) {
        for (auto& track : song.tracks)
            if (track.id == keys)
                track.locked = true;
    });
    // The spot is built by hand, so the menu is tested without relying on what a right-click on a
    // locked lane records.
    const juce::PopupMenu e = w.createClipContextMenu(EmptyLaneClick{keys, bar(1)});
    const Song u = document();
    const auto lockedItem = findTopLevelMenuItem(e, "Add empty MIDI clip here (track is locked)");
    // Tests the disabled item and the direct call, since a greyed-out item alone would not stop
    // other callers from adding a clip.
    failEmptyMidiClipCheck(lockedItem && !lockedItem->isEnabled && !w.addEmptyMidiClip(keys, bar(1), 0)
                               && document() == u,
                           "a locked track accepted a new clip.");

    // Reached only when no check has thrown.
    out << "Right-click empty MIDI clips: menu, lengths, gaps, song growth, drums, locks and Undo." << std::endl;
}

} // namespace velmora::selfchecks
