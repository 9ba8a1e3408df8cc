// The first stage: drums, bass and keys drawn and grown past four bars, sixty bars of
// linked copies, an intro and a breakdown, a unique variation, a lead started on an
// empty track and moved to the hook, the zoom, the sound at bar 57, Save and Open.

#include <string>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"

namespace velmora::selfchecks {

namespace {
// The tick numbers in these steps follow 3,840 ticks to a bar, or 960 to a beat in 4/4: 15,360 is
// four bars, 30,720 is eight and 230,400 is all sixty.
constexpr std::int64_t bar = sixtyBarTicks;

// The length stays in the tool state and applies to all notes drawn until it is set again.
void setDrawLength(desktop::Workspace& w, std::int64_t length)
{
    desktop::ToolState tools = w.tools();
    tools.noteLength = length;
    w.setTools(tools);
}

void setTimelineTool(desktop::Workspace& w, desktop::TimelineTool tool)
{
    desktop::ToolState tools = w.tools();
    tools.timelineTool = tool;
    w.setTools(tools);
}

// The Piano roll's pattern once drawing on `track` has grown it and its clip to eight
// bars with `notes` notes; fails with `failure` otherwise.
std::string eightBarPatternOn(SixtyBarCheck& check, int track, std::size_t notes, const std::string& failure)
{
    const MidiPattern& pattern = checkSixtyBarPianoRoll(check);
    const MidiClip* clip = clipCovering(check.song(), track, 0);
    // Pattern and clip are checked separately, because a pattern could grow while its clip still
    // played only the first four bars.
    expectSixtyBar(pattern.lengthTicks == 30'720 && pattern.notes.size() == notes && clip != nullptr
                       && clip->lengthTicks == 30'720,
                   failure);
    // Returns the id by value, as the reference to the pattern may not outlast the next edit.
    return pattern.id;
}

void drawDrums(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    // Aims one bar into the song, well inside the first clip.
    doubleClickTimeline(check, check.drums, bar);
    expectSixtyBar(w.editorMode == 1 && w.selection().selectedTrackIndex == 0,
                   "double-clicking the drum clip did not open it in the Piano roll.");
    w.setNoteTool(2);
    // A quarter of a beat, short enough that hits half a beat apart do not touch.
    setDrawLength(w, 240);
    // The fault leaves out the last hat.
    const int beats = 16;
    // Kick (36) on even beats, snare (38) on odd ones and a hat (42) half a beat later. Beat 3
    // gives a snare at 2,880 and a hat at 3,360. Sixteen beats of two hits make the 32 notes
    // expected below.
    for (int beat = 0; beat < beats; ++beat) {
        const std::int64_t b = 960 * beat;
        clickPianoRoll(check, b, beat % 2 == 0 ? 36 : 38);
        // With the fault on, only 31 notes are drawn and the count below must fail, which proves
        // the check can catch a missing hit.
        if (beat < beats - 1 || !selfCheckFault("sixty.drum-31"))
            clickPianoRoll(check, b + 480, 42);
    }
    const MidiPattern& drums = checkSixtyBarPianoRoll(check);
    // The last hat starts at 14,880 and ends at 15,120, inside four bars, so the pattern must not
    // have grown.
    expectSixtyBar(drums.notes.size() == 32 && drums.lengthTicks == 15'360,
                   "the drum beat did not land as 32 hits in four bars.");
    // The ids kept in check let later steps count linked copies and find the shared pattern again.
    check.drumPattern = drums.id;
}

void drawBass(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    doubleClickTimeline(check, check.bass, bar);
    expectSixtyBar(w.selection().selectedTrackIndex == check.bass, "the bass clip did not open.");
    setDrawLength(w, 960);
    // The fault stops the line at bar 4.
    const int notes = selfCheckFault("sixty.bass-four-bars") ? 4 : 8;
    // One note per bar. Note 4 starts at 15,360, the first tick past four bars, and so forces the
    // pattern to grow. With the fault on it is never drawn and the eight-bar check fails.
    for (int j = 0; j < notes; ++j)
        clickPianoRoll(check, j * bar, j < 4 ? 36 : 41);
    check.bassPattern = eightBarPatternOn(
        check, check.bass, 8, "drawing the bass past bar 4 did not lengthen its pattern and clip to eight bars.");
}

void drawKeys(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    doubleClickTimeline(check, check.keys, bar);
    expectSixtyBar(w.selection().selectedTrackIndex == check.keys, "the keys clip did not open.");
    // Two bars per chord, so four chords fill eight bars exactly: the last starts at 23,040 and
    // ends at 30,720.
    setDrawLength(w, 7680);
    // Every second chord is five semitones higher, so 57, 60, 64 becomes 62, 65, 69. Four chords
    // of three notes give the 12 expected below.
    for (int k = 0; k < 4; ++k)
        for (int pitch : {57, 60, 64})
            clickPianoRoll(check, k * 7680, k % 2 == 1 ? pitch + 5 : pitch);
    check.keysPattern =
        eightBarPatternOn(check, check.keys, 12, "the keys chords did not make an eight-bar pattern and clip.");
}

void fillSixtyBars(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const bool set = w.setSongLength(60);
    // tickAtBar counts from zero, so bar 60 is the tick just after the sixtieth bar, which is the
    // song end.
    expectSixtyBar(set && check.song().tickAtBar(60) == check.song().lengthTicks(),
                   "the song could not be set to 60 bars.");
    for (int track : {check.drums, check.bass, check.keys}) {
        const Track& row = check.song().tracks[static_cast<std::size_t>(track)];
        // Name and clip id are copied first, because repeating edits the song that row refers to.
        const std::string name = row.name;
        const std::string first = row.midiClips.empty() ? std::string() : row.midiClips.front().id;
        w.selectTimelineClip(track, first, false);
        expectSixtyBar(w.repeatPatternToSongEnd() > 0, "Repeat pattern to song end added nothing on " + name + ".");
        // The last tick inside bar 60, one before 230,400. A clip that stops any earlier fails
        // here.
        expectSixtyBar(clipCovering(check.song(), track, 230'399) != nullptr, name + " does not reach bar 60.");
    }
    const Song& song = check.song();
    // Four-bar drums fit 15 times. Eight-bar patterns fit seven and a half times, so the eighth
    // copy starts at 215,040 with only four bars left.
    expectSixtyBar(song.patternPlacementCount(check.drumPattern) == 15
                       && song.patternPlacementCount(check.bassPattern) == 8
                       && song.patternPlacementCount(check.keysPattern) == 8,
                   "repeating to the end did not fill 60 bars with linked copies.");
    // A full eighth copy would end at 245,760, so this makes sure that filling the song did not
    // push its end out.
    expectSixtyBar(song.lengthTicks() == song.tickAtBar(60), "repeating changed the song's length.");
}

void eraseIntroAndBreakdown(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    setTimelineTool(w, desktop::TimelineTool::erase);
    // Drum clips are four bars long, so the intro (bars 1 to 8) and the breakdown (bars 33 to 40)
    // take two clicks each. Bass clips span eight bars and need one. Each click lands one bar
    // inside its clip.
    for (std::int64_t t : {0LL, 15'360LL, 122'880LL, 138'240LL})
        clickTimeline(check, check.drums, t + bar);
    for (std::int64_t t : {0LL, 122'880LL})
        clickTimeline(check, check.bass, t + bar);
    // The tool must go back to select, or later timeline clicks would go on erasing.
    setTimelineTool(w, desktop::TimelineTool::select);
    const Song& song = check.song();
    // Looks up ticks inside the erased clips rather than only at their starts. The drum clip at
    // 138,240 is not looked up here; checkWhatPlays covers it by counting notes up to 153,600.
    const bool gone = clipCovering(song, check.drums, 0) == nullptr
        && clipCovering(song, check.drums, 23'040) == nullptr && clipCovering(song, check.drums, 130'560) == nullptr
        && clipCovering(song, check.bass, 0) == nullptr && clipCovering(song, check.bass, 130'560) == nullptr;
    const bool kept =
        clipCovering(song, check.drums, 30'720) != nullptr && clipCovering(song, check.bass, 30'720) != nullptr;
    expectSixtyBar(gone && kept, "the intro and breakdown erases did not remove the right clips.");
}

void makeVariation(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    // Bar 49 starts at 48 times 3,840, which is also where the seventh eight-bar keys clip begins.
    const MidiClip* bar49 = clipCovering(check.song(), check.keys, 184'320);
    expectSixtyBar(bar49 != nullptr, "there is no keys clip at bar 49.");
    w.selectTimelineClip(check.keys, bar49->id, false);
    w.makeSelectedClipUnique();
    check.wait();
    // Looked up again, since Make Unique has edited the song since bar49 was found.
    const MidiClip* unique = clipCovering(check.song(), check.keys, 184'320);
    // One of the eight placements now has its own pattern, which leaves seven on the shared one.
    expectSixtyBar(unique != nullptr && unique->patternId != check.keysPattern
                       && check.song().patternPlacementCount(check.keysPattern) == 7,
                   "Make Unique did not separate the bar 49 clip.");

    w.setActivePanel(1);
    w.resizeEditors();
    check.wait();
    setDrawLength(w, 960);
    // The tick counts from the start of the pattern, not of the song: 23,040 is bar 7 of the clip,
    // or 207,360 in the song.
    clickPianoRoll(check, 23'040, 76);
    const MidiPattern& edited = checkSixtyBarPianoRoll(check);
    const MidiPattern* linked = check.song().findPattern(check.keysPattern);
    // The new note must show up only in the unique pattern: 13 notes there and still 12 in the
    // linked one.
    expectSixtyBar(edited.id != check.keysPattern && edited.notes.size() == 13 && linked != nullptr
                       && linked->notes.size() == 12,
                   "the variation's note changed the linked keys or did not land.");
}

void startLead(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    setTimelineTool(w, desktop::TimelineTool::erase);
    // Removes the clip the song came with, so the lead has to be started on a truly empty track.
    clickTimeline(check, check.lead, bar);
    setTimelineTool(w, desktop::TimelineTool::select);
    expectSixtyBar(check.song().tracks[static_cast<std::size_t>(check.lead)].midiClips.empty(),
                   "the lead clip was not erased.");

    w.selectTrack(check.lead);
    w.setActivePanel(1);
    w.resizeEditors();
    check.wait();
    expectSixtyBar(w.canStartPianoPattern() && w.pianoRollView().getWidth() > 0,
                   "the Piano roll cannot be drawn on for a track with no clip.");

    // This single click must create the clip as well as the note. The draw length is still the 960
    // set in makeVariation.
    clickPianoRoll(check, 0, 72);
    const juce::String status = w.statusLine().getText();
    expectSixtyBar(check.song().tracks[static_cast<std::size_t>(check.lead)].midiClips.size() == 1
                       && status.contains("Started"),
                   "drawing on the empty lead track did not start a clip (\"" + status.toStdString() + "\").");
    // Notes 1 to 7 fall on the second beat of bars 2 to 8: 4,800, then 8,640, up to 27,840. With
    // the first note that makes eight, and the pitches cycle through 74, 76 and 72.
    for (int l = 1; l <= 7; ++l)
        clickPianoRoll(check, 4800 + (l - 1) * bar, 72 + 2 * (l % 3));
    // Bars 5 to 8 hold the notes from 16,320 on, so drawing them must have stretched both pattern
    // and clip.
    const MidiPattern& lead = checkSixtyBarPianoRoll(check);
    check.leadPattern = lead.id;
    const MidiClip* clip = clipCovering(check.song(), check.lead, 0);
    expectSixtyBar(lead.lengthTicks == 30'720 && clip != nullptr && clip->lengthTicks == 30'720,
                   "the lead did not grow to eight bars.");
}

void moveLeadToHook(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    desktop::TimelineView& timeline = w.timelineView();
    const int r = timeline.rows().indexOfTrack(check.lead);
    const int half = w.timelineSettings.rowHeight / 2;
    // For a listed track, y is the middle of its row: 32 pixels above the first row, then whole
    // rows, then half a row. Row 3 at a height of 48 gives 144 + 32 + 24 = 200.
    const float y = static_cast<float>(r < 0 ? 3 + half : r * timeline.rows().rowHeight + 32 + half);
    const auto ppt = timeline.pixelsPerTick();
    // Grabs the clip two bars in and moves 61,440 ticks, which is 16 bars, so a clip that started
    // at 0 lands on bar 17.
    const juce::Point<float> press{static_cast<float>(7680 * ppt), y};
    const juce::Point<float> end{static_cast<float>(69'120 * ppt), y};
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    // The press point is passed with all three events, so the drag distance is measured from where
    // the button went down.
    timeline.mouseDown(syntheticMouseEvent(timeline, press, press, left));
    timeline.mouseDrag(syntheticMouseEvent(timeline, end, press, left));
    timeline.mouseUp(syntheticMouseEvent(timeline, end, press, {}));
    check.wait();
    expectSixtyBar(clipCovering(check.song(), check.lead, 61'440) != nullptr
                       && clipCovering(check.song(), check.lead, 0) == nullptr,
                   "dragging the lead clip to bar 17 did not move it.");

    w.selectTimelineClip(check.lead, clipCovering(check.song(), check.lead, 61'440)->id, false);
    // From 61,440 to the end is 168,960 ticks, or five and a half patterns. With the moved clip
    // already there, five copies are added and the last is half used.
    const int added = w.repeatPatternToSongEnd();
    expectSixtyBar(added == 5 && clipCovering(check.song(), check.lead, 230'399) != nullptr,
                   "the lead did not repeat from the hook to the end.");
}

bool songFitsView(SixtyBarCheck& check)
{
    const juce::Viewport& viewport = timelineViewport(check);
    // The view width is a whole number of pixels while the song width is not, so one pixel of
    // slack keeps rounding from failing the check.
    return viewport.getViewWidth() + 1
        >= static_cast<double>(check.song().lengthTicks()) * check.w.timelineView().pixelsPerTick();
}

void checkZoom(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    // The synchronous notification makes the chooser's listeners run before this call returns.
    w.toolbar().barsChooser.setSelectedId(100, juce::sendNotificationSync);
    check.wait();
    expectSixtyBar(songFitsView(check), "Fit song does not show all 60 bars.");
    writeSixtyBarReviewImage(w, "sixty-bar-arrangement.png");
    w.toolbar().barsChooser.setSelectedId(5, juce::sendNotificationSync);
    check.wait();
    // Sixty bars are narrower than 64, so the whole song must still fit.
    expectSixtyBar(w.timelineSettings.barsPerView == 64 && songFitsView(check),
                   "the 64-bar view does not show the 60-bar song.");
}

void checkWhatPlays(SixtyBarCheck& check)
{
    // A copy, so all counts and the sound measurement use the same state of the song.
    const Song song = check.song();
    const auto notes = [&](int track, std::int64_t from, std::int64_t to) {
        return countTrackNotes(song, track, from, to);
    };
    // The last four bars hold one whole drum pattern, hence 32 hits.
    expectSixtyBar(notes(check.drums, 0, 30'720) == 0 && notes(check.drums, 122'880, 153'600) == 0
                       && notes(check.drums, 215'040, 230'400) == 32,
                   "the drums play in the intro or breakdown, or not in the last four bars.");
    // Only the first half of the eight-bar bass pattern fits before the end, which is one note in
    // each of four bars.
    expectSixtyBar(notes(check.bass, 0, 30'720) == 0 && notes(check.bass, 122'880, 153'600) == 0
                       && notes(check.bass, 215'040, 230'400) == 4,
                   "the bass plays in the intro or breakdown, or not in the last four bars.");
    // Twelve notes are the linked pattern, 13 the variation at bar 49, and 6 the two chords that
    // fit in the last four bars.
    expectSixtyBar(notes(check.keys, 0, 30'720) == 12 && notes(check.keys, 184'320, 215'040) == 13
                       && notes(check.keys, 215'040, 230'400) == 6,
                   "the keys, their variation or their last four bars do not play as drawn.");
    // The final copy plays only its first four bars, with notes at 0, 4,800, 8,640 and 12,480 of
    // the pattern.
    expectSixtyBar(notes(check.lead, 0, 61'440) == 0 && notes(check.lead, 61'440, 92'160) == 8
                       && notes(check.lead, 215'040, 230'400) == 4,
                   "the lead does not start at the hook or reach the end.");
    // The clip that was dragged plus the five copies added after it.
    expectSixtyBar(song.patternPlacementCount(check.leadPattern) == 6, "the lead's linked copies are wrong.");
    // Counting notes cannot show that anything is heard, so the sound itself is measured from bar
    // 57.
    const double energy = measureEnergyAt(song, 215'040);
    expectSixtyBar(energy > 0.5, "bars 57 to 60 are silent (energy " + std::to_string(energy) + ").");
}

void saveAndOpen(SixtyBarCheck& check)
{
    const juce::File folder = makeUniqueFolder(sixtyBarFolderParent(), "Velmora-sixty-");
    expectSixtyBar(folder != juce::File(), "could not create a folder to save in.");
    const std::filesystem::path package =
        std::filesystem::path(folder.getChildFile("Sixty bars.vlmp").getFullPathName().toStdString());
    const Song song = check.song();
    saveProjectPackage(song, package);
    // Compares the reopened song as a whole, so any part of it lost on the way to disk and back
    // fails the check.
    expectSixtyBar(openProjectPackage(package) == song, "the 60-bar beat changed after Save and Open.");
    // Keeps the finished song in check, where the stages after this one can reach it.
    check.beforeDelivery = song;
}
} // namespace

// The order is fixed. Repeating needs the drawn patterns, erasing and the variation need the
// repeated clips, and the final counts hold only after every edit is done.
void buildSixtyBarBeat(SixtyBarCheck& check)
{
    drawDrums(check);
    drawBass(check);
    drawKeys(check);
    fillSixtyBars(check);
    eraseIntroAndBreakdown(check);
    makeVariation(check);
    startLead(check);
    moveLeadToHook(check);
    checkZoom(check);
    checkWhatPlays(check);
    saveAndOpen(check);
}

} // namespace velmora::selfchecks
