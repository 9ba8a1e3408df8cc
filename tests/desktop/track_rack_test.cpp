/*
 * Checks the desktop track rack: its meter colours, header layout, step cells, level slider and
 * the song edits they make. RackDesk opens a song in a workspace session and puts the Rack on the
 * desktop by itself, so tests click it with mouse events at a row's own coordinates. Results are
 * read back from the current song, the status text and the undo count, often compared before and
 * after a click or drag. A song must be opened before rows are read, and a direct song edit needs
 * a sync of the Rack before its texts are checked.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/steps/rack_rules.h"
#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"
#include "engine/controls/mix_controls.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {
namespace {

constexpr std::int64_t barTicks = 3840;

// The blank song with its drum pattern `bars` long and placed once over it.
Song rackSong(std::int64_t bars)
{
    Song song = makeBlankSong("", SongSettings{});
    song.arrangementBars = 16;
    song.explicitLengthTicks = 16 * barTicks;
    song.loopRange.reset();
    song.patterns[0].lengthTicks = bars * barTicks;
    song.tracks[0].midiClips[0].lengthTicks = bars * barTicks;
    normalizePatternSource(song.patterns[0]);
    expandPatterns(song);
    return song;
}

// The workspace's Rack alone on the desktop, so presses reach it through its own peer.
struct RackDesk : tests::DesktopWorkspace {
    TrackRack& rack() { return workspace->trackRackPanel(); }

    // Can be called again on the same desk: the first call gives the Rack its peer, later ones
    // only resize it. The sync comes last, once the song is open and the width is final.
    void open(Song song, int width = 1100)
    {
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        tests::pumpFor(30);
        if (rack().getPeer() == nullptr) {
            rack().setBounds(0, 0, width, 400);
            rack().addToDesktop(0);
            rack().setVisible(true);
        } else {
            rack().setSize(width, 400);
        }
        rack().sync();
    }
    void click(juce::Component& target, juce::Point<float> local,
               juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        // The peer belongs to the Rack and takes points in the Rack's coordinates, so a point
        // inside a row or slider is converted first. Unconverted, a cell of row 1 would be pressed
        // near the top of the Rack.
        const auto at = rack().getLocalPoint(&target, local);
        // Each click is stamped a further 1000 ms ahead, so two clicks on the same cell arrive as
        // two single clicks and not as a double click.
        const auto now = juce::Time::currentTimeMillis() + 1000 * ++clicks;
        auto* peer = rack().getPeer();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, button,
                               juce::MouseInputSource::defaultPressure, 0.0f, now);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {},
                               juce::MouseInputSource::defaultPressure, 0.0f, now + 30);
        tests::pumpFor(10);
    }
    TrackRack::Row& row(std::size_t index) { return *rack().rows.at(index); }
    std::size_t undoSteps() { return workspace->session().undoCount(); }
    int clicks = 0;
};

TEST(TrackRack, AMeterBarWarnsInTheTopOfItsLength)
{
    // The colour follows how far the bar is lit (-60 dB dark, 0 dB full), not the linear level.
    const struct {
        // The lit fraction is (20 * log10(level) + 60) / 60. Level 0.5 is -6.02 dB and gives
        // 0.8997, still colour 12; 0.6 is -4.44 dB and gives 0.926, colour 14. Level 2.0 lies
        // above 0 dB and must keep that colour.
        float level;
        int colour;
    } cases[] = {
        {0.0f, 13},  {0.1f, 13}, // -20 dB: two thirds lit
        {0.25f, 13}, // about -12 dB: 0.80 lit, not above it
        {0.3f, 12},  {0.5f, 12}, // -10.5 and -6 dB
        {0.6f, 14},  {1.0f, 14}, {2.0f, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rackMeterColour(rackMeterFraction(c.level)), c.colour) << c.level;
    EXPECT_NEAR(rackMeterFraction(0.001f), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rackMeterFraction(1.0f), 1.0f);
}

TEST(TrackRack, SyncShowsTheBarNavigatorRowsAndTexts)
{
    RackDesk desk;
    desk.open(rackSong(8));
    // Seven presses at most lead to bar 8, so ten show that the surplus stops at the last bar.
    // triggerClick only posts a click; the pump below delivers it.
    for (int i = 0; i < 10; ++i)
        desk.rack().nextBar.triggerClick();
    tests::pumpFor(30);
    EXPECT_EQ(desk.rack().barLabel.getText(), "Steps: bar 8 of 8");
    EXPECT_TRUE(desk.rack().previousBar.isEnabled());
    EXPECT_FALSE(desk.rack().nextBar.isEnabled());

    // The pattern is halved while bar 8 is shown, so the next sync has to pull the shown bar back
    // to 4, the last that still exists.
    desk.ws().edit([](Song& song) {
        song.patterns[0].lengthTicks = 4 * barTicks;
        song.tracks[0].midiClips[0].lengthTicks = 4 * barTicks;
        expandPatterns(song);
    });
    desk.rack().sync();
    EXPECT_EQ(desk.rack().barLabel.getText(), "Steps: bar 4 of 4");

    struct Size {
        int width, rowHeight;
    };
    // The widths sit on either side of the switch between tall and low rows. setSize lays the Rack
    // out at once, so heights can be read without pumping messages.
    for (const Size s : {Size{1099, 60}, Size{1100, 36}}) {
        desk.rack().setSize(s.width, 400);
        EXPECT_EQ(desk.row(0).getHeight(), s.rowHeight) << s.width;
    }
}

TEST(TrackRack, TheBarNavigatorTakesOnlyTheHeaderTheAddButtonsLeave)
{
    // The add buttons take 338 px from the left of the inner width; the navigator is cut
    // to what remains, from the right end, and never lies over them.
    RackDesk desk;
    desk.open(rackSong(4));
    const struct {
        int width;
        juce::Rectangle<int> previous, label, next;
    } cases[] = {
        {1100, {886, 7, 26, 24}, {914, 4, 150, 30}, {1066, 7, 26, 24}},
        {400, {346, 7, 0, 24}, {344, 4, 20, 30}, {366, 7, 26, 24}},
        {360, {346, 7, 0, 24}, {344, 4, 0, 30}, {346, 7, 6, 24}},
    };
    // The right end is the width less 8 px. At 400 that is 392: the next button keeps 26 px from
    // 366, the label is left with 20 and the previous button with none. At 360 the end is 352, and
    // the next button itself shrinks to the 6 px after 346.
    for (const auto& c : cases) {
        desk.rack().setSize(c.width, 400);
        EXPECT_EQ(desk.rack().previousBar.getBounds(), c.previous) << c.width;
        EXPECT_EQ(desk.rack().barLabel.getBounds(), c.label) << c.width;
        EXPECT_EQ(desk.rack().nextBar.getBounds(), c.next) << c.width;
        EXPECT_GE(desk.rack().previousBar.getX(), desk.rack().addSynth.getRight()) << c.width;
    }
}

TEST(TrackRack, TheDefaultStepSoundFollowsTheKitThePatternAndTheKey)
{
    Song song = makeBlankSong("", SongSettings{});
    song.settings.keyPitchClass = 9; // A
    Track synth = song.tracks[0];
    synth.sampler.reset();
    Track sampler = synth;
    sampler.sampler = SamplerSettings{};
    MidiPattern used;
    // Pitches 50 and 48 appear twice each and 40 once, so 40 loses although it is the lowest, and
    // the tie goes to 48 although 50 comes first.
    for (int pitch : {50, 48, 50, 48, 40})
        used.notes.push_back(Note{0, 240, pitch});
    struct Case {
        const char* what;
        const Track* track;
        const MidiPattern* pattern;
        std::vector<int> drums;
        int pitch;
    };
    const Case cases[] = {
        {"nearest 36 of a kit, the first of equals", &synth, nullptr, {34, 38, 42}, 34},
        {"the pitch most notes use, the lowest on a tie", &synth, &used, {}, 48},
        {"a synth in A", &synth, nullptr, {}, 69},
        {"a sampler in A", &sampler, nullptr, {}, 45},
    };
    // 34 and 38 both lie 2 from 36, so their order in the kit decides. With neither kit nor
    // pattern the key does: 60 + 9 = 69 for the synth, 36 + 9 = 45 for the sampler.
    for (const Case& c : cases)
        EXPECT_EQ(defaultStepPitch(song, *c.track, c.pattern, c.drums), c.pitch) << c.what;
}

TEST(TrackRack, ACellClickAddsOrRemovesOneHitAsOneUndoStep)
{
    RackDesk desk;
    Song song = rackSong(1);
    desk.open(std::move(song));
    desk.rack().addDrums.triggerClick();
    tests::pumpFor(30);
    ASSERT_EQ(desk.rack().rows.size(), 2u);
    TrackRack::Row& drums = desk.row(1);
    EXPECT_EQ(drums.stepTicks.size(), 16u);
    EXPECT_EQ(drums.stepPitch, 36);

    const std::string trackId = drums.trackId;
    // Counts the notes at 36, the row's step pitch, through the track's clips. A pattern used by
    // two clips would count twice, so before + 1 also shows that one clip alone plays the new hit.
    const auto hitsOf = [&] {
        std::size_t n = 0;
        const Song& now = desk.ws().currentSong();
        for (const Track& t : now.tracks)
            if (t.id == trackId)
                for (const MidiClip& clip : t.midiClips)
                    if (const MidiPattern* p = now.findPattern(clip.patternId))
                        n += static_cast<std::size_t>(std::count_if(p->notes.begin(), p->notes.end(),
                                                                    [](const Note& note) { return note.pitch == 36; }));
        return n;
    };
    const std::size_t before = hitsOf();
    const std::size_t undo = desk.undoSteps();
    desk.click(desk.row(1), desk.row(1).stepBounds(4).getCentre());
    EXPECT_EQ(desk.undoSteps(), undo + 1);
    EXPECT_EQ(hitsOf(), before + 1);
    EXPECT_TRUE(desk.status().startsWith("Added ")) << desk.status();
    EXPECT_TRUE(desk.status().endsWith(" at step 5 of bar 1. Undo restores it.")) << desk.status();
    EXPECT_GT(desk.row(1).stepStates[4], 0);

    // The same cell again takes the hit out. This is a new edit on top of the first, so the undo
    // count rises to undo + 2 rather than falling back.
    desk.click(desk.row(1), desk.row(1).stepBounds(4).getCentre());
    EXPECT_EQ(desk.undoSteps(), undo + 2);
    EXPECT_EQ(hitsOf(), before);
    EXPECT_TRUE(desk.status().startsWith("Removed ")) << desk.status();
}

TEST(TrackRack, AStepOnATrackWithoutClipsStartsAPatternInOneStep)
{
    RackDesk desk;
    Song song = rackSong(1);
    song.tracks[0].midiClips.clear();
    song.tracks[0].kitSourceBackups.clear();
    song.tracks[0].phrases.clear();
    song.patterns.clear();
    desk.open(std::move(song));
    TrackRack::Row& row = desk.row(0);
    ASSERT_TRUE(row.noPattern);
    EXPECT_EQ(row.stripLabel, "Click a step to start a 4-bar pattern");
    const std::size_t undo = desk.undoSteps();
    desk.click(row, row.stepBounds(0).getCentre());
    // Creating the pattern, placing its clip and adding the note are one undo step together. The
    // pattern is 4 * 3840 = 15360 ticks long, and cell 0 becomes a note at tick 0.
    EXPECT_EQ(desk.undoSteps(), undo + 1);
    const Song& now = desk.ws().currentSong();
    ASSERT_EQ(now.tracks[0].midiClips.size(), 1u);
    const MidiPattern* pattern = now.findPattern(now.tracks[0].midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->lengthTicks, 4 * barTicks);
    ASSERT_EQ(pattern->notes.size(), 1u);
    EXPECT_EQ(pattern->notes[0].startTick, 0);
}

TEST(TrackRack, StepClicksWaitForARunningStepsEdit)
{
    RackDesk desk;
    desk.open(rackSong(1));
    desk.ws().select({0, "clip-1", {"clip-1"}});
    tests::pumpFor(30);
    ChannelRack& steps = desk.ws().stepsEditor();
    steps.setBounds(0, 0, 824, 300);
    steps.sync();
    steps.editStep(36, 0, false); // a press that has not been released yet
    ASSERT_TRUE(steps.hasPendingEdit());
    desk.rack().sync();
    // Counted after the Steps press began, so the comparison below covers the Rack click alone.
    const std::size_t undo = desk.undoSteps();
    desk.click(desk.row(0), desk.row(0).stepBounds(2).getCentre());
    EXPECT_EQ(desk.status(), "Finish the current Steps or Sound edit before using the Rack steps.");
    EXPECT_EQ(desk.undoSteps(), undo);
}

TEST(TrackRack, DuplicateTrackWaitsForARunningStepsEdit)
{
    RackDesk desk;
    desk.open(rackSong(1));
    desk.ws().select({0, "clip-1", {"clip-1"}});
    tests::pumpFor(30);
    ChannelRack& steps = desk.ws().stepsEditor();
    steps.setBounds(0, 0, 824, 300);
    steps.sync();
    // Commands are shown to be allowed first, so the refusal below comes from the pending Steps
    // edit.
    ASSERT_TRUE(desk.ws().canRunCommand());
    steps.editStep(36, 0, false); // a press that has not been released yet
    ASSERT_TRUE(steps.hasPendingEdit());
    EXPECT_FALSE(desk.ws().canRunCommand()) << "the duplicate would replace the song the Steps edit commits to";
}

TEST(TrackRack, EscapeDuringALevelDragRestoresTheStoredLevel)
{
    RackDesk desk;
    desk.open(rackSong(1));
    TrackRack::Row& row = desk.row(0);
    const float stored = desk.ws().currentSong().tracks[0].gain;
    const std::size_t undo = desk.undoSteps();
    // The drag callbacks are called directly, so the test can act between start and end, while the
    // new level is not yet committed.
    row.levelSlider.onDragStart();
    row.levelSlider.setValue(0.1);
    ASSERT_TRUE(desk.rack().isEditing());
    EXPECT_FALSE(desk.ws().canRunCommand()) << "no command starts during a Rack level drag";
    // Escape reaches the Rack through the workspace's key chain.
    EXPECT_TRUE(static_cast<juce::Component&>(desk.ws()).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(desk.status(), "Level/pan change cancelled.");
    EXPECT_FLOAT_EQ(static_cast<float>(row.levelSlider.getValue()), stored);
    EXPECT_FALSE(desk.rack().isEditing());
    // The button comes up after Escape has already ended the drag. This late end must not commit
    // the 0.1.
    row.levelSlider.onDragEnd();
    tests::pumpFor(20);
    EXPECT_EQ(desk.undoSteps(), undo);

    std::vector<std::string> learned;
    desk.ws().mixerJoins().showMidiLearnMenu = [&](int action, const std::string& owner, juce::Component&, bool) {
        learned.push_back(std::to_string(action) + " " + owner);
    };
    desk.click(row.levelSlider, {2.0f, 10.0f}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(learned, (std::vector<std::string>{"0 " + row.trackId}));
    EXPECT_FLOAT_EQ(static_cast<float>(row.levelSlider.getValue()), stored) << "a right click never moves it";
    EXPECT_EQ(desk.undoSteps(), undo);

    // A normal drag afterwards shows that the cancelled one left nothing behind to block or change
    // it.
    row.levelSlider.onDragStart();
    row.levelSlider.setValue(0.25);
    row.levelSlider.onDragEnd();
    EXPECT_EQ(desk.undoSteps(), undo + 1);
    EXPECT_FLOAT_EQ(desk.ws().currentSong().tracks[0].gain, 0.25f);
}

TEST(TrackRack, TheMeterShowsWhatReachesTheTrackBeforeItsFader)
{
    // "vox" hears a synthetic input at 0.5 (about -6 dB) with its level at 0: the
    // row's two bars show the input, lit from the bottom, not the silent output.
    RackDesk desk;
    Song song = tests::clipSong();
    song.tracks[1].gain = 0.0f;
    desk.open(song);
    desk.ws().useSyntheticAudioInputs({AudioInputEndpoint{"Interface synthetic:in", "synthetic:in", {"Input 1"}}});
    desk.ws().ensureAudioEngineReady();
    // A choice belongs to the menu shown last, so a menu is opened before each of the two choices.
    desk.ws().showTrackInputMenu("vox", nullptr);
    desk.ws().lastTrackInputChoice(100); // "Mono: Input 1"
    desk.ws().showTrackInputMenu("vox", nullptr);
    desk.ws().lastTrackInputChoice(2); // "Monitor: On"
    std::vector<float> input(256, 0.5f), left(256), right(256);
    const float* inputs[] = {input.data()};
    // Sixteen blocks of 256 frames are about 93 ms at 44100 Hz. The time stamp moves on by 256 /
    // 44100 s per block, so the input forms one unbroken stream.
    for (int block = 0; block < 16; ++block)
        desk.ws().arrangementEngine().processSyntheticInput(inputs, 1, left.data(), right.data(), 256,
                                                            1.0 + block * 256 / 44100.0);
    const TrackMeterLevels levels = desk.ws().arrangementEngine().trackMeter("vox");
    ASSERT_NEAR(levels.inputLeft, 0.5f, 0.01f);
    ASSERT_NEAR(levels.inputRight, 0.5f, 0.01f);
    ASSERT_LT(levels.outputLeft, 0.001f) << "the level of 0 silences the output";

    TrackRack::Row& row = desk.row(1);
    ASSERT_EQ(row.trackId, "vox");
    // The whole row is drawn at scale 1, so image pixels and row coordinates agree and meterArea
    // can index the picture directly.
    const juce::Image image = row.createComponentSnapshot(row.getLocalBounds(), true, 1.0f);
    const auto area = row.meterArea;
    ASSERT_EQ(area.getHeight(), 22);
    const float fraction = rackMeterFraction(levels.inputLeft); // 0.9: 19.8 of 22 pixels lit
    const juce::Colour lit = themeColour(static_cast<std::size_t>(rackMeterColour(fraction)));
    for (const int bar : {0, 1}) {
        SCOPED_TRACE(bar);
        const int x = area.getX() + 4 * bar + 1;
        // The samples are the bottom pixel row and the third from the bottom (22 - 19), both
        // within the 19.8 lit. The top row is the 22nd and lies beyond them.
        EXPECT_EQ(image.getPixelAt(x, area.getBottom() - 1).getARGB(), lit.getARGB());
        EXPECT_EQ(image.getPixelAt(x, area.getY() + 19).getARGB(), lit.getARGB());
        EXPECT_NE(image.getPixelAt(x, area.getY()).getARGB(), lit.getARGB()) << "the top stays dark";
    }
}

} // namespace
} // namespace velmora::desktop
