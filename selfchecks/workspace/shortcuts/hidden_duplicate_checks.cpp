/*
 * Builds a song with five kinds of stacked clips, saves it as a project, opens it and runs the
 * repair from the Edit menu. The fixture song is the baseline: opening must leave it unchanged,
 * the repair may remove only two clips and their patterns, and Undo must restore it exactly. The
 * repaired song is then the second baseline, for saving, Redo and a repeated repair. At the end a
 * fresh starter song is opened for the sections that follow.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "clip_editing/hidden_duplicates.h"
#include "desktop/workspace/projects/starter_song.h"
#include "patterns/clip_placement.h"
#include "patterns/pattern_drawing.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/shortcuts/later_section_support.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"

namespace velmora::selfchecks {

namespace {

using namespace later_shortcuts;

constexpr int repairCommand = 2061;

// r0 and r1 refer to the clips added on tracks #0 and #1; o0 and o1 are the ids of the clips that
// were there before. The repair must keep o0 on the first track and r1 on the second.
struct StackedFixture {
    Song song;
    std::vector<int> tracks; // the song indices of fixture tracks #0 to #4
    MidiClipRef r0, r1;
    std::string o0, o1;
};

// An empty clip on fixture track `k`, at its first clip's start; `length` below 1
// takes that clip's length.
MidiClipRef stackEmptyClip(StackedFixture& fixture, int k, std::int64_t length)
{
    const int index = fixture.tracks.at(static_cast<std::size_t>(k));
    const Track& track = fixture.song.tracks.at(static_cast<std::size_t>(index));
    const MidiClip* first = firstMidiClip(track);
    if (first == nullptr)
        throw std::runtime_error("The hidden-clip fixture lost a track's first clip.");
    // Start and length are copied out before the new clip is placed, because placing it changes
    // the clip list that the pointer leads into.
    const std::int64_t start = first->startTick;
    if (length < 1)
        length = first->lengthTicks;
    const std::string pattern = addPattern(fixture.song, track.name + " 1", length);
    return placePatternClip(fixture.song, index, pattern, start, length, false);
}

// Returns the first clip on the track that is not the added one, so it works wherever the new clip
// lands in the list.
std::string baseClipId(const StackedFixture& fixture, int k, const MidiClipRef& ref)
{
    const Track& track =
        fixture.song.tracks.at(static_cast<std::size_t>(fixture.tracks.at(static_cast<std::size_t>(k))));
    for (const auto& clip : track.midiClips)
        if (clip.id != ref.clipId)
            return clip.id;
    throw std::runtime_error("The hidden-clip fixture lost a track's first clip.");
}

StackedFixture makeStackedFixture()
{
    StackedFixture fixture{desktop::makeModernSynthPopSong(), {}, {}, {}, {}, {}};
    Song& song = fixture.song;
    const std::int32_t bars = song.barCount() + 16;
    song.arrangementBars = bars;
    // Both length fields are set to the same bar count, so the song does not disagree with itself
    // about where it ends.
    song.explicitLengthTicks = song.tickAtBar(bars);
    if (selfCheckFault("shortcuts.four-tracks")) {
        // Only four instrument tracks stay in the fixture.
        int seen = 0;
        // The counter goes up only for tracks of kind 0, so other tracks stay and the fifth
        // instrument track onwards is dropped. The expectation below must then fail.
        std::erase_if(song.tracks, [&](const Track& track) { return track.kind == 0 && ++seen > 4; });
    }
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].kind == 0)
            fixture.tracks.push_back(static_cast<int>(i));
    expect(fixture.tracks.size() >= 5, "The hidden-clip repair check needs five instrument tracks.");

    // Track #0 is the plain stack: the added clip has the same start and length as the first one,
    // and the repair must remove the added one.
    fixture.r0 = stackEmptyClip(fixture, 0, 0);
    fixture.o0 = baseClipId(fixture, 0, fixture.r0);

    fixture.r1 = stackEmptyClip(fixture, 1, 0);
    fixture.o1 = baseClipId(fixture, 1, fixture.r1);
    {
        const MidiClip* clip = song.findMidiClip(fixture.r1);
        const MidiPattern* pattern = song.findPattern(clip->patternId);
        Note note;
        note.startTick = 0;
        note.lengthTicks = 960;
        note.pitch = 48;
        note.velocity = 100;
        // The note goes into the added clip's pattern, which turns the stack around: on track #1
        // the clip that was there first is the empty one and must go. A repair that simply removed
        // the newest clip would fail here.
        setPatternNotes(song, pattern->id, pattern->revision, {note}, {}, -1);
    }

    // The locked stack lies on #2 and the shared pattern on #3; the fault swaps them.
    const bool swapped = selfCheckFault("shortcuts.locked-stack-on-fourth");
    const int lockedTrack = swapped ? 3 : 2;
    const int sharedTrack = swapped ? 2 : 3;
    const MidiClipRef r2 = stackEmptyClip(fixture, lockedTrack, 0);
    // Only the added clip is locked, not the track or the clip it is stacked with. The finder must
    // still list it, but the repair must leave it.
    for (auto& clip :
         song.tracks.at(static_cast<std::size_t>(fixture.tracks[static_cast<std::size_t>(lockedTrack)])).midiClips)
        if (clip.id == r2.clipId)
            clip.locked = true;

    {
        const int index = fixture.tracks[static_cast<std::size_t>(sharedTrack)];
        // Copied by value, since placing another clip can move the list this one lives in. Both
        // clips then play the same pattern over the same range, and the finder must not list
        // either.
        const MidiClip first = *firstMidiClip(song.tracks.at(static_cast<std::size_t>(index)));
        placePatternClip(song, index, first.patternId, first.startTick, first.lengthTicks, false);
    }
    // Track #4 gets a clip with a fixed length of 3840 ticks instead of the first clip's length;
    // it must not be treated as hidden.
    stackEmptyClip(fixture, 4, 3840);
    return fixture;
}

std::filesystem::path makeFixtureFolder()
{
    const auto parent = juce::File::getSpecialLocation(juce::File::tempDirectory);
    juce::File folder = parent.getChildFile("Velmora-hidden-clips");
    // Takes the first free name, so a folder from an earlier run is never reused: if the plain
    // name exists, the one ending in 2 is tried next, then 3.
    for (int n = 2; folder.exists(); ++n)
        folder = parent.getChildFile("Velmora-hidden-clips " + juce::String(n));
    expect(folder.createDirectory().wasOk() && folder.isDirectory(), "Cannot create the hidden-clip fixture.");
    return std::filesystem::path(folder.getFullPathName().toStdString());
}

const Track& trackAt(const Song& song, int index)
{
    return song.tracks.at(static_cast<std::size_t>(index));
}

juce::String runRepair(desktop::Workspace& workspace, int command)
{
    workspace.performMainMenuCommand(command);
    // The status text is read before waiting, so work that finishes during the wait cannot replace
    // the repair's own message.
    const juce::String text = workspace.statusLine().getText();
    waitIdle(workspace);
    return text;
}

} // namespace

void hiddenDuplicateChecks(desktop::Workspace& workspace)
{
    ensureMenus(workspace);
    const StackedFixture fixture = makeStackedFixture();
    const Song& stacked = fixture.song;
    // Exactly one clip each of tracks #0, #1 and #2 (the finder lists tracks in song order).
    std::vector<std::string> listedTracks;
    // The ids are compared as an ordered list, so a missing track, an extra one or a track listed
    // twice all fail.
    for (const auto& hidden : findHiddenDuplicateClips(stacked))
        listedTracks.push_back(hidden.trackId);
    const std::vector<std::string> expectedTracks{trackAt(stacked, fixture.tracks[0]).id,
                                                  trackAt(stacked, fixture.tracks[1]).id,
                                                  trackAt(stacked, fixture.tracks[2]).id};
    expect(listedTracks == expectedTracks, "The hidden-clip finder listed the wrong clips.");

    const auto folder = makeFixtureFolder();
    const auto package = folder / "Stacked clips.vlmp";
    saveProjectPackage(stacked, package);
    // The session first holds the plain starter song, which differs from the fixture, so the
    // equality below shows that the package was really loaded.
    workspace.session().open(desktop::makeModernSynthPopSong(), package, true, nullptr, nullptr);
    workspace.openProject(juce::File(package.string()));
    waitIdle(workspace);
    expect(document(workspace) == stacked && !workspace.session().hasUnsavedChanges(),
           "Opening a project with hidden clips changed it before the user chose the repair.");
    // The three are the clips on tracks #0, #1 and #2; the locked one is counted here although the
    // repair will not remove it.
    expect(workspace.lastOpenMessage.contains("This project has 3 empty clips hidden under another clip"),
           "Opening a project with hidden clips did not point to the repair.");

    const juce::PopupMenu edit = workspace.createMainMenu(1);
    const auto* item = findMenuItem(edit, "Remove hidden duplicate clips");
    expect(item != nullptr, "The Edit menu has no Remove hidden duplicate clips.");
    expect(item->isEnabled, "Remove hidden duplicate clips was unavailable for a project that has them.");
    // The id comes from the menu entry, so the repair is run by the same command that the menu
    // offers.
    const int command = item->itemID;

    const int track0 = fixture.tracks[0];
    auto selection = workspace.selection();
    selection.selectedTrackIndex = track0;
    // The selection is put on the clip about to be removed, in all three places that name a clip,
    // so that the check further down can see each of them move to the clip that stays.
    selection.primaryClipId = fixture.r0.clipId;
    selection.selectedClipIds = {fixture.r0.clipId};
    selection.timelineClipSelection = {
        desktop::Workspace::TimelineClipRef{trackAt(stacked, track0).id, fixture.r0.clipId}};
    workspace.select(std::move(selection));
    const std::size_t before = undoCount(workspace);
    const juce::String status = runRepair(workspace, command);
    const std::size_t afterRepair = undoCount(workspace);
    expect(afterRepair == before + 1, "The hidden-clip repair was not one Undo step.");

    // A copy, not a reference, because Undo, Redo and the second repair all change the document it
    // is compared with.
    const Song repaired = document(workspace);
    const auto& clips0 = trackAt(repaired, track0).midiClips;
    expect(clips0.size() == 1 && clips0.front().id == fixture.o0,
           "The repair did not leave one clip in place of a plain stack.");
    const auto& clips1 = trackAt(repaired, fixture.tracks[1]).midiClips;
    expect(clips1.size() == 1 && clips1.front().id == fixture.r1.clipId,
           "The repair removed the clip holding music instead of the empty one under it.");
    expect(trackAt(repaired, fixture.tracks[2]).midiClips == trackAt(stacked, fixture.tracks[2]).midiClips,
           "The repair changed a locked clip.");
    for (const int k : {3, 4})
        expect(trackAt(repaired, fixture.tracks[static_cast<std::size_t>(k)]).midiClips
                   == trackAt(stacked, fixture.tracks[static_cast<std::size_t>(k)]).midiClips,
               "The repair removed a clip that was not hidden.");
    // Looked up in the fixture song, as the clip no longer exists in the repaired one.
    const MidiClip* r0Clip = stacked.findMidiClip(fixture.r0);
    // Two clips were removed, so exactly two patterns must go. Adding 2 on the left avoids
    // subtracting from an unsigned size.
    expect(repaired.patterns.size() + 2 == stacked.patterns.size()
               && repaired.findPattern(r0Clip->patternId) == nullptr,
           "The repair left the removed clips' empty patterns behind.");
    // Equal track counts are required first because the loop below uses one index for both songs.
    expect(repaired.tracks.size() == stacked.tracks.size(), "The hidden-clip repair changed what a track plays.");
    for (std::size_t i = 0; i < repaired.tracks.size(); ++i)
        expect(repaired.tracks[i].notes == stacked.tracks[i].notes
                   && repaired.tracks[i].controllers == stacked.tracks[i].controllers,
               "The hidden-clip repair changed what a track plays.");

    const auto& now = workspace.selection();
    expect(now.primaryClipId == fixture.o0 && now.selectedClipIds == std::vector<std::string>{fixture.o0}
               && now.timelineClipSelection.size() == 1 && now.timelineClipSelection.front().clipId == fixture.o0,
           "The selection on a removed clip did not move to the clip that stays.");
    // The three clips found on opening are all accounted for: two removed and one left because it
    // is locked.
    expect(status.contains("Removed 2 hidden duplicate clips") && status.contains("1 locked clip was left in place"),
           "The repair did not report what it removed and what it left.");
    const auto left = findHiddenDuplicateClips(repaired);
    expect(left.size() == 1 && left.front().locked, "The repair left an unlocked hidden clip.");

    const auto repairedPackage = folder / "Repaired.vlmp";
    saveProjectPackage(repaired, repairedPackage);
    expect(openProjectPackage(repairedPackage) == repaired, "A repaired project did not save and reopen unchanged.");

    workspace.applyHistory(false);
    waitIdle(workspace);
    expect(document(workspace) == stacked, "Undo did not bring back the removed hidden clips.");
    workspace.applyHistory(true);
    waitIdle(workspace);
    expect(document(workspace) == repaired, "Redo did not repeat the hidden-clip repair.");

    // Only the locked clip is left to find, so a second run must change nothing. The Undo count
    // can be compared with the one after the first repair because one Undo and one Redo cancel
    // out.
    const juce::String again = runRepair(workspace, command);
    expect(document(workspace) == repaired && undoCount(workspace) == afterRepair
               && again.startsWith("No hidden duplicate clips were removed."),
           "Repeating the repair changed the project or added an Undo step.");

    openCopy(workspace, desktop::makeModernSynthPopSong());
    workspace.refresh();
    waitIdle(workspace);
    workspace.ensureAudioEngineReady();
    waitIdle(workspace);
    auto firstTrack = workspace.selection();
    // The export menu checks run next and look for the name of track 0 in the menu, so that track
    // has to be selected when this section ends.
    firstTrack.selectedTrackIndex = 0;
    workspace.select(std::move(firstTrack));
    workspace.refresh();
    waitIdle(workspace);
}

} // namespace velmora::selfchecks
