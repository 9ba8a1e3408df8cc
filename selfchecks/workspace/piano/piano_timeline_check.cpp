/*
 * Drives a real workspace with synthetic mouse and key events and throws at the first result that
 * differs from the expected one. The smoke test opens a small fixture song and passes one
 * PianoTimelineCheck, which holds the workspace and the fixture's ids, through the opening,
 * drawing, playhead and timeline steps. Their order matters: opening leaves the Keys clip shown
 * for drawing, and drawing undoes its later growth edits so the playhead steps meet known lengths.
 * Positions are in ticks, 3840 to a 4/4 bar.
 */
#include "selfchecks/workspace/piano/piano_timeline_check.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_drawing.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/piano/piano_timeline_helpers.h"
#include "selfchecks/workspace/piano/piano_timeline_steps.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

constexpr int pianoRollPanel = 1;
constexpr int mixerPanel = 3;
constexpr int chordsRole = 4;
constexpr int leadRole = 5;
constexpr int bassRole = 3;

// Shows the workspace without owning it.
class PianoTimelineWindow final : public juce::DocumentWindow {
public:
    explicit PianoTimelineWindow(Workspace& workspace)
        : juce::DocumentWindow("Piano and timeline workflow", juce::Colours::black, 0, true)
    {
        // The window keeps a plain pointer to the workspace, so the workspace must outlive it.
        setContentNonOwned(&workspace, false);
        centreWithSize(1280, 800);
        setVisible(true);
    }
    void closeButtonPressed() override {}
};

// The title bar takes part of the window's height, so the workspace is then sized directly to get
// exactly the width and height that the pitch-row checks name.
void resizeTo(PianoTimelineCheck& check, juce::DocumentWindow& window, int width, int height)
{
    window.centreWithSize(width, height);
    check.w.setSize(width, height);
    check.wait();
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Puts the workspace into a known state before the first gesture. The mixer is left in front so
// that openingSteps can see the double-click change the panel.
void openAndPlaceFixture(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    // The session gets a copy; check.fixture stays as the reference that openingSteps compares the
    // song with.
    w.session().open(Song(check.fixture), std::nullopt, false, nullptr, nullptr);
    auto selection = w.selection();
    selection.selectedTrackIndex = 0;
    selection.primaryClipId.clear();
    selection.selectedClipIds.clear();
    selection.timelineClipSelection.clear();
    w.select(std::move(selection));
    desktop::ToolState tools = w.tools();
    tools.timelineTool = desktop::TimelineTool::select;
    w.setTools(tools);
    w.setActivePanel(mixerPanel);
    w.arrangementEngine().unload();
    w.resetTransientState();
    w.refresh();
    w.resized();
    check.wait();
}

// Opens the Keys clip at 1280x800, at 1536x864 and at 1280x800 again. The mixer is brought forward
// before each reopening, so a piano roll left open cannot pass for a result. Opening is not an
// edit: the song must still equal the fixture and the Undo history must be empty.
void openingSteps(PianoTimelineCheck& check, juce::DocumentWindow& window)
{
    Workspace& w = check.w;
    // The fault opens the clip with a single click, which only selects it.
    if (selfCheckFault("pianotimeline.single-click")) {
        desktop::TimelineView& timeline = w.timelineView();
        const auto point = lanePoint(w, check.keys, 7680.0 * timeline.pixelsPerTick());
        const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
        timeline.mouseDown(syntheticMouseEvent(timeline, point, point, left));
        timeline.mouseUp(syntheticMouseEvent(timeline, point, point, {}));
        check.wait();
    } else {
        doubleClickLane(w, check.keys, 7680);
    }
    // The panel in front, the clip shown and the pattern being edited must agree; either pointer
    // may be null.
    const auto opened = [&] {
        const MidiClip* shown = w.pianoRollView().currentClip();
        const MidiPattern* pattern = w.currentPattern();
        return w.editorMode == pianoRollPanel && shown != nullptr && shown->id == check.keysClip && pattern != nullptr
            && pattern->id == check.keysPattern;
    };
    expectPianoTimeline(opened() && w.selection().selectedTrackIndex == check.keys,
                        "double-clicking a MIDI clip did not open it in the Piano roll.");
    const int viewX = w.pianoRollViewportComponent().getViewPositionX();
    expectPianoTimeline(viewX == 0 && w.statusLine().getText().contains("Opened Keys 1 in the Piano roll"),
                        "the opened clip did not start at its first bar or say what opened (view x "
                            + std::to_string(viewX) + ", status " + quoted(check.status()) + ").");
    expectPitchRows(w, 24, "1280x800");

    resizeTo(check, window, 1536, 864);
    w.setActivePanel(mixerPanel);
    doubleClickLane(w, check.keys, 7680);
    expectPitchRows(w, 30, "1536x864");

    resizeTo(check, window, 1280, 800);
    w.setActivePanel(mixerPanel);
    doubleClickLane(w, check.keys, 7680);
    const MidiClip* reopened = w.pianoRollView().currentClip();
    expectPianoTimeline(w.editorMode == pianoRollPanel && reopened != nullptr && reopened->id == check.keysClip,
                        "reopening the clip failed.");
    expectPianoTimeline(check.song() == check.fixture && check.undoCount() == 0, "opening a clip changed the project.");
}

// Checks that a note past the pattern's end lengthens the pattern to a whole bar. Each growth
// after Ctrl+D is undone and compared with s1, so the next case starts from eight bars in Keys and
// four in Bass. Needs the Keys clip open.
void drawingSteps(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    desktop::PianoRollView& piano = w.pianoRollView();
    w.setNoteTool(2);
    desktop::ToolState tools = w.tools();
    tools.noteLength = 960;
    w.setTools(tools);
    clickPianoGrid(w, 0, 60);
    // This note ends at 14,400 + 960 = 15,360, exactly the pattern's end, so the pattern still has
    // four bars when Ctrl+D doubles it.
    clickPianoGrid(w, 14'400, 67);
    const MidiPattern* keys = check.pattern(check.keysPattern);
    expectPianoTimeline(keys != nullptr && keys->notes.size() == 2 && check.undoCount() == 2,
                        "drawing two notes did not add them.");

    // Both notes are selected so that Ctrl+D repeats them one pattern length later: 0 and 14,400
    // gain copies at 15,360 and 29,760.
    piano.selectAllNotes();
    std::size_t u = check.undoCount();
    piano.keyPressed(juce::KeyPress('d', juce::ModifierKeys::ctrlModifier, 0));
    check.wait();
    keys = check.pattern(check.keysPattern);
    const MidiClip* clip = check.clip(check.keysId, check.keysClip);
    expectPianoTimeline(keys != nullptr && keys->lengthTicks == 30'720 && keys->notes.size() == 4 && clip != nullptr
                            && clip->lengthTicks == 30'720 && !clip->looping && check.undoCount() == u + 1,
                        "Ctrl+D did not double the notes, pattern and clip to eight bars in one Undo step.");

    w.resizeEditors();
    const auto widthFor = [&piano](std::int64_t ticks) {
        return static_cast<int>(static_cast<double>(piano.pixelsPerTick()) * static_cast<double>(ticks));
    };
    expectPianoTimeline(piano.getWidth() >= widthFor(30'720), "the Piano roll did not widen to the eight-bar pattern.");
    // The canvas must reach seven bars past the end, leaving room to draw there: 30,720 + 7 x 3840
    // = 57,600. At nine bars the same margin gives 61,440.
    expectPianoTimeline(piano.getWidth() >= widthFor(57'600) && piano.visibleLengthTicks() >= 57'600,
                        "the Piano roll stops at the pattern's end (canvas " + std::to_string(piano.getWidth())
                            + " px).");
    expectPianoTimeline(w.pianoTimeLabel.getText() == "Time", "the Piano time zoom still reads as a length.");

    // This has to be a copy, because song() refers to the live document, which the next edits
    // change.
    const Song s1 = check.song();
    const std::size_t u1 = check.undoCount();
    // The note starts halfway through bar 9 and ends at 32,640 + 960 = 33,600. The pattern's end
    // goes up to the next bar line, 9 x 3840 = 34,560, and the clip, which does not loop, follows.
    clickPianoGrid(w, 32'640, 64);
    keys = check.pattern(check.keysPattern);
    clip = check.clip(check.keysId, check.keysClip);
    const std::int64_t patternLength = check.patternLength(check.keysPattern);
    const std::int64_t clipLength = check.clipLength(check.keysId, check.keysClip);
    expectPianoTimeline(keys != nullptr && patternLength == 34'560 && keys->notes.size() == 5 && clip != nullptr
                            && clipLength == 34'560 && !clip->looping && check.undoCount() == u1 + 1,
                        "drawing past the pattern's end did not grow the pattern and its clip to nine bars in one "
                        "Undo step (pattern "
                            + std::to_string(patternLength) + ", clip " + std::to_string(clipLength) + " ticks).");
    const juce::String grown = w.statusLine().getText();
    expectPianoTimeline(grown.contains("is now 9 bars long") && grown.contains("Its clip grew"),
                        "the status did not say the pattern and clip grew (" + quoted(grown.toStdString()) + ").");
    expectPianoTimeline(piano.getWidth() >= widthFor(61'440), "the canvas did not run on past the longer pattern.");
    juce::Viewport& viewport = w.pianoRollViewportComponent();
    viewport.setViewPosition(widthFor(19'200), viewport.getViewPositionY());
    writePianoTimelineReviewImage(w, "piano-drawn-past-end.png");
    viewport.setViewPosition(0, viewport.getViewPositionY());
    check.undo();
    expectPianoTimeline(check.song() == s1, "Undo did not restore the pattern and clip after drawing past the end.");

    w.setNoteTool(1);
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    // Drags the copy that Ctrl+D put at 29,760. It then ends at 35,520 + 960 = 36,480, halfway
    // through bar 10, so the pattern goes up to 38,400.
    const auto down = pianoGridPoint(w, 29'760, 67);
    const auto end = pianoGridPoint(w, 35'520, 67);
    piano.mouseDown(syntheticMouseEvent(piano, down, down, left));
    piano.mouseDrag(syntheticMouseEvent(piano, end, down, left));
    piano.mouseUp(syntheticMouseEvent(piano, end, down, {}));
    check.wait();
    const std::int64_t moved = check.patternLength(check.keysPattern);
    expectPianoTimeline(moved == 38'400 && check.clipLength(check.keysId, check.keysClip) == 38'400
                            && check.undoCount() == u1 + 1,
                        "moving a note past the pattern's end did not grow the pattern and its clip (pattern "
                            + std::to_string(moved) + " ticks).");
    check.undo();
    expectPianoTimeline(check.song() == s1, "Undo did not restore the pattern after moving a note past the end.");

    w.setNoteTool(2);
    // Two clips share the Bass pattern. The new note ends at 16,320 + 960 = 17,280, so the pattern
    // goes up to five bars, 19,200. Clip A grows with it, while looping clip B keeps its 15,360
    // ticks and repeats the longer pattern.
    w.selectTimelineClip(check.bass, check.bassClipA, false);
    w.resizeEditors();
    check.wait();
    clickPianoGrid(w, 16'320, 40);
    const MidiClip* b = check.clip(check.bassId, check.bassClipB);
    const juce::String looped = w.statusLine().getText();
    expectPianoTimeline(check.patternLength(check.bassPattern) == 19'200
                            && check.clipLength(check.bassId, check.bassClipA) == 19'200 && b != nullptr
                            && b->lengthTicks == 15'360 && b->looping
                            && looped.contains("Looping clips now repeat every 5 bars"),
                        "drawing past the end of a pattern with a looping linked clip did not grow it and explain "
                        "the loop ("
                            + quoted(looped.toStdString()) + ").");
    check.undo();
    expectPianoTimeline(check.song() == s1, "Undo did not restore the linked looping pattern.");
}

// Compares the pattern playhead with the song position in a clip at tick 0, in a later clip and in
// a gap. The engine works in seconds, so ticks are converted both ways and compared with a small
// tolerance.
void playheadSteps(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    desktop::PianoRollView& piano = w.pianoRollView();
    w.selectTimelineClip(check.keys, check.keysClip, false);
    w.setActivePanel(pianoRollPanel);
    w.resizeEditors();
    check.wait();
    const MidiClip* shown = piano.currentClip();
    expectPianoTimeline(shown != nullptr && shown->id == check.keysClip,
                        "the Keys clip did not reopen after the growth checks.");

    w.ensureAudioEngineReady();
    check.wait();
    ArrangementEngine& engine = w.arrangementEngine();
    expectPianoTimeline(engine.isLoaded(), "playback could not start for the playhead checks.");
    // 20,160 / 3840 = 5.25, a quarter into bar 6. The Keys clip starts at tick 0, so song and
    // pattern ticks are equal.
    check.seekTick(20'160);
    const std::int64_t at = w.patternPlayheadTick();
    const double seconds = engine.positionSeconds();
    char engineText[64];
    std::snprintf(engineText, sizeof engineText, "%.6f", seconds);
    expectPianoTimeline(std::llabs(at - 20'160) < 3,
                        "the Piano playhead is not at bar 6 of the pattern (piano " + std::to_string(at) + ", song "
                            + std::to_string(check.song().tickAtSeconds(seconds)) + ", engine " + engineText
                            + " s, wanted 20160).");
    w.updatePianoPlayhead();
    expectPianoTimeline(w.pianoPlayheadPosition() >= 0, "the Piano playhead was not drawn.");

    writePianoTimelineReviewImage(w, "piano-opened-eight-bars.png");
    desktop::PianoRulerBand& ruler = w.pianoRuler();
    const int viewX = w.pianoRollViewportComponent().getViewPositionX();
    // The ruler does not scroll with the grid, so the scroll offset is taken off; the extra pixel
    // puts the click just inside bar 3.
    const juce::Point<float> onBar3{
        static_cast<float>(static_cast<double>(piano.pixelsPerTick()) * 7680.0 - viewX + 1.0),
        static_cast<float>(ruler.getHeight() / 2)};
    ruler.mouseDown(
        syntheticMouseEvent(ruler, onBar3, onBar3, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    check.wait();
    const std::int64_t landed = check.song().tickAtSeconds(engine.positionSeconds());
    // Allows two pixels' worth of ticks plus two for rounding. At 0.0625 px per tick that is 32 +
    // 2 = 34 ticks.
    const std::int64_t slack = static_cast<std::int64_t>(2.0 / piano.pixelsPerTick()) + 2;
    expectPianoTimeline(std::llabs(landed - 7680) <= slack,
                        "clicking bar 3 in the piano ruler did not move the playhead there.");
    juce::Component& surface = *w.pianoRollSurface;
    expectPianoTimeline(surface.createComponentSnapshot(surface.getLocalBounds(), true, 1.0f).isValid(),
                        "the Piano roll could not be drawn.");

    w.selectTimelineClip(check.bass, check.bassClipA, false);
    // Clip B starts at 30,720, so this song tick lies 39,360 - 30,720 = 8640 ticks into its
    // pattern.
    check.seekTick(39'360);
    expectPianoTimeline(std::llabs(w.patternPlayheadTick() - 8640) < 3,
                        "the Piano playhead ignored a looping clip's repeat.");
    // Bar 7 lies in the gap between clip A's end at 15,360 and clip B's start at 30,720.
    check.seekTick(23'040);
    expectPianoTimeline(w.patternPlayheadTick() < 0, "the Piano playhead showed where no clip of the pattern plays.");
}

} // namespace

const Song& PianoTimelineCheck::song() const
{
    return w.session().document();
}

std::size_t PianoTimelineCheck::undoCount() const
{
    return w.session().undoCount();
}

void PianoTimelineCheck::wait()
{
    pianoTimelineWait(w);
}

// Runs the Undo button's own handler, so the button's wiring is checked along with the undo. The
// handler must be set, since calling an empty std::function throws.
void PianoTimelineCheck::undo()
{
    w.controls->undoButton.onClick();
    wait();
}

void PianoTimelineCheck::seekTick(std::int64_t tick)
{
    w.arrangementEngine().seek(song().secondsAtTick(tick));
}

std::string PianoTimelineCheck::status() const
{
    return w.statusLine().getText().toStdString();
}

// The pointer leads into the open document, so look the pattern up again after an edit instead of
// keeping it.
const MidiPattern* PianoTimelineCheck::pattern(const std::string& id) const
{
    return lookupPattern(w, id);
}

const MidiClip* PianoTimelineCheck::clip(const std::string& trackId, const std::string& clipId) const
{
    return lookupMidiClip(w, trackId, clipId);
}

// A missing pattern gives -1, which matches no expected length and can still be printed in the
// failure message.
std::int64_t PianoTimelineCheck::patternLength(const std::string& id) const
{
    const MidiPattern* found = pattern(id);
    return found != nullptr ? found->lengthTicks : -1;
}

std::int64_t PianoTimelineCheck::clipLength(const std::string& trackId, const std::string& clipId) const
{
    const MidiClip* found = clip(trackId, clipId);
    return found != nullptr ? found->lengthTicks : -1;
}

// Returns the song and writes its track indices and ids into `ids`. Tracks come before patterns
// and patterns before clips, because placing a clip needs the track's index and the pattern's id.
Song makePianoTimelineFixture(PianoTimelineCheck& ids)
{
    Song song = makeBlankSong("Eight-bar loop", Song{}.settings);
    song.arrangementBars = 16;
    song.explicitLengthTicks = song.tickAtBar(16);

    const PartTrack keys = addPartWithoutClips(song, chordsRole, "Keys");
    const PartTrack lead = addPartWithoutClips(song, leadRole, "Lead");
    const PartTrack bass = addPartWithoutClips(song, bassRole, "Bass");
    ids.keys = keys.index;
    ids.keysId = keys.id;
    ids.lead = lead.index;
    ids.leadId = lead.id;
    ids.bass = bass.index;
    ids.bassId = bass.id;

    ids.keysPattern = addPattern(song, "Keys 1", 15'360);
    ids.leadPattern = addPattern(song, "Lead 1", 15'360);
    ids.bassPattern = addPattern(song, "Bass 1", 15'360);
    ids.keysClip = placePatternClip(song, keys.index, ids.keysPattern, 0, 15'360, false).clipId;
    ids.leadClip = placePatternClip(song, lead.index, ids.leadPattern, 0, 15'360, false).clipId;
    // Both Bass clips use one pattern, which links them: A fills bars 1 to 4 and looping B bars 9
    // to 12.
    ids.bassClipA = placePatternClip(song, bass.index, ids.bassPattern, 0, 15'360, false).clipId;
    ids.bassClipB = placePatternClip(song, bass.index, ids.bassPattern, 30'720, 15'360, true).clipId;
    Note root;
    root.id = "bass-root";
    root.startTick = 0;
    root.lengthTicks = 960;
    root.pitch = 36;
    root.velocity = 100;
    setPatternNotes(song, ids.bassPattern, song.requirePattern(ids.bassPattern).revision, {root}, {}, 15'360);

    ids.vocal = addAudioTrack(song, "Vocal");
    ids.vocalId = song.tracks[static_cast<std::size_t>(ids.vocal)].id;
    const auto asset = makeAudioAsset("Vocal", 8000, 1, std::vector<float>(16'000, 0.1f));
    ids.vocalClip = addAudioClip(song, ids.vocal, asset, 0, 0, 0);
    return song;
}

void pianoTimelineWorkflowSmokeTest(std::ostream& out)
{
    // Declared outside the inner block, so the workspace is destroyed after the window even when a
    // step throws.
    auto workspace = std::make_unique<Workspace>(true);
    {
        auto window = std::make_unique<PianoTimelineWindow>(*workspace);
        Workspace& w = *workspace;
        PianoTimelineCheck check{w, Song{}};
        check.wait();
        useApplicationMenus(w);
        w.setSize(1280, 800);
        w.showStartPage(false);
        w.arrangeLayout(0);
        // The call fills in the ids in `check` and returns the song, which is then stored beside
        // them.
        check.fixture = makePianoTimelineFixture(check);
        openAndPlaceFixture(check);

        openingSteps(check, *window);
        drawingSteps(check);
        playheadSteps(check);
        runTimelineSteps(check);
        out << "Piano and timeline workflow: double-click open, Ctrl+D growth, edge widening, playhead, ruler, "
               "Pattern and Song length, linked copies, 3/4."
            << std::endl;
        window.reset();
    }
    workspace.reset();
}

} // namespace velmora::selfchecks
