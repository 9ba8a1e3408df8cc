// Retained takes on the timeline: what each take lane shows, selecting a take and
// the strip's actions, phrases dragged across a lane, and a pass being recorded as
// the timeline and the piano roll show it. The song's takes are grouped from
// captured passes as a real take would leave them.

#include <cmath>
#include <functional>
#include <sstream>
#include <variant>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/takes/take_grouping.h"
#include "desktop/timeline/takes/take_cache.h"
#include "desktop/timeline/takes/take_strip.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/take_fixture.h"
#include "tests/support/scratch_folder.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {
namespace {

using Mods = juce::ModifierKeys;

constexpr std::int64_t passTicks = 7'680; // two bars at 120 BPM: four seconds
constexpr std::int64_t passFrames = 32'000; // at 8 kHz

Song takeSong()
{
    Song song;
    song.explicitLengthTicks = 8 * 3'840;
    song.tempos = {TempoPoint{}};
    Track midi;
    midi.id = "midi-1";
    midi.name = "Keys";
    Track audio;
    audio.id = "audio-1";
    audio.name = "Voice";
    audio.kind = 1;
    song.tracks = {midi, audio};
    return song;
}

// Two loop passes on both tracks, grouped and retained as a take leaves them.
std::shared_ptr<const RecordingSessionState> retainedTakes(const Song& song, const std::filesystem::path& folder)
{
    TakePublicationRequest request;
    request.startSong = request.targetSong = std::make_shared<const Song>(song);
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"audio-1"};
    request.midiDestinations = {"midi-1"};
    request.captureComplete = true;
    auto asset = tests::voiceCaptureAsset();
    asset->pcmFloat.assign(static_cast<std::size_t>(2 * passFrames), 0.5f);
    asset->sha256 = std::string(64, 'c');
    for (int k = 0; k < 2; ++k) {
        RecordedAudioPass pass = tests::loopTakePass("audio-1", asset, k, passFrames);
        pass.endTick = passTicks;
        request.audioPasses.push_back(pass);
        MidiTakePass take;
        take.trackId = "midi-1";
        take.passIndex = k;
        take.endTick = passTicks;
        take.startClock = pass.startClock;
        take.endClock = pass.endClock;
        take.complete = true;
        take.recorded.notes = {Note{960, 480, 60 + k}, Note{7'000, 680, 72}};
        request.midiTakes.push_back(take);
    }
    TakeGroupingJoins joins;
    joins.recoveryFolder = folder;
    joins.placeMidiTake = [](Song& target, Track track, const RecordedMidi& recorded, std::int64_t, std::size_t index) {
        track.notes = recorded.notes;
        target.tracks[index] = track;
    };
    const CapturedTakeGroups grouped = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
    // The proposed comps become the active ones, as applying them would leave them.
    tests::activateProposedComps(*grouped.session->state);
    return grouped.session;
}

const RecordingLane& laneOf(const RecordingState& state, const std::string& track, std::size_t pass)
{
    std::size_t seen = 0;
    for (const RecordingLane& lane : state.lanes)
        if (lane.destinationTrackId == track && seen++ == pass)
            return lane;
    throw std::runtime_error("no lane");
}

TEST(TakeCache, EachLaneShowsItsTakeInSongTimeWithItsAudioOrTheNotesOfItsWindow)
{
    tests::ScratchFolder folder;
    const Song song = takeSong();
    const auto session = retainedTakes(song, folder.path);
    ASSERT_TRUE(session && session->state);
    const RecordingState& state = *session->state;
    const TakeCache cache = buildTakeCache(song, session.get());
    ASSERT_EQ(cache.size(), 4u);

    for (std::size_t pass = 0; pass < 2; ++pass) {
        const TakeLaneEntry& audio = cache.at(laneOf(state, "audio-1", pass).id);
        EXPECT_TRUE(audio.isAudio);
        EXPECT_EQ(audio.row.trackIndex, 1);
        EXPECT_EQ(audio.startTick, 0);
        EXPECT_EQ(audio.endTick, passTicks);
        EXPECT_EQ(audio.length, passFrames);
        EXPECT_EQ(audio.sourceOffset, static_cast<std::int64_t>(pass) * passFrames);
        EXPECT_EQ(audio.sampleRate, 8'000u);
        EXPECT_NE(audio.asset, nullptr);

        const TakeLaneEntry& midi = cache.at(laneOf(state, "midi-1", pass).id);
        EXPECT_FALSE(midi.isAudio);
        EXPECT_EQ(midi.endTick, passTicks);
        ASSERT_EQ(midi.notes.size(), 2u);
        EXPECT_EQ(midi.notes[0].pitch, 60 + static_cast<int>(pass));
        EXPECT_EQ(midi.notes[0].startTick, 960);
        EXPECT_EQ(midi.notes[1].lengthTicks, 680);
        // The proposed comp is the active one of each group.
        EXPECT_FALSE(midi.compSegments.empty());
        EXPECT_FALSE(audio.compSegments.empty());
    }

    // A group shorter than its takes shows only its own length: the last note is cut.
    auto shortened = std::make_shared<RecordingSessionState>(*session);
    for (RecordingGroup& group : shortened->state->groups)
        if (group.kind == RecordingGroupKind::midi)
            group.length = 7'200;
    const TakeLaneEntry cut = buildTakeCache(song, shortened.get()).at(laneOf(state, "midi-1", 0).id);
    EXPECT_EQ(cut.endTick, 7'200);
    ASSERT_EQ(cut.notes.size(), 2u);
    EXPECT_EQ(cut.notes[1].startTick, 7'000);
    EXPECT_EQ(cut.notes[1].lengthTicks, 200);

    // A lane whose take or destination track is gone shows nothing; the first of two
    // lanes with one identity stays.
    auto broken = std::make_shared<RecordingSessionState>(*session);
    broken->state->lanes[0].takeId = "gone";
    broken->state->lanes.push_back(broken->state->lanes[1]);
    broken->state->lanes.back().destinationTrackId = "audio-1";
    Song shorter = song;
    shorter.tracks.pop_back();
    const TakeCache partial = buildTakeCache(shorter, broken.get());
    EXPECT_EQ(partial.count(broken->state->lanes[0].id), 0u);
    for (const auto& [lane, entry] : partial)
        EXPECT_EQ(entry.row.trackId, "midi-1") << lane;

    // Phrase ends as positions of the take: 0 before it, its length after it, ticks
    // for MIDI, frames for audio.
    const TakeLaneEntry& audio = cache.at(laneOf(state, "audio-1", 0).id);
    const TakeLaneEntry& midi = cache.at(laneOf(state, "midi-1", 0).id);
    struct Case {
        const TakeLaneEntry* entry;
        double x; // at 0.1 pixels per tick
        std::int64_t expected;
    } const cases[] = {
        {&midi, -5.0, 0},          {&midi, 96.0, 960},          {&midi, 96.04, 960},
        {&midi, 768.0, passTicks}, {&midi, 5'000.0, passTicks}, {&audio, 192.0, 8'000},
        {&audio, 384.0, 16'000},   {&audio, 900.0, passFrames},
    };
    for (const Case& c : cases)
        EXPECT_EQ(phraseSourcePosition(song, *c.entry, c.x, 0.1), c.expected) << c.x;
}

TEST(TakeCache, PassesBeingRecordedFollowTheirTracksLastRowInPassOrder)
{
    std::vector<RecordingTimelineRow> rows(5);
    rows[0].trackIndex = 0, rows[0].trackId = "a", rows[0].label = "A";
    rows[1] = rows[0], rows[1].laneId = "lane-1", rows[1].label = "Take 1";
    rows[2].folderId = "f", rows[2].label = "Folder";
    rows[3].trackIndex = 1, rows[3].trackId = "b", rows[3].label = "B", rows[3].depth = 1;
    rows[4].trackIndex = 2, rows[4].trackId = "c", rows[4].label = "C";
    LiveTakeView live;
    live.active = true;
    live.rows = {{"a", 2, 0, 100, {}, {}}, {"c", 0, 0, 100, {}, {}}};
    live.passes = {{0, 0, 100, 0, 800}};
    live.recordedTracks = {{"b", {}}, {"a", {}}};
    const auto passes = recordingPassMap(live);
    EXPECT_EQ(passes.at("a"), (std::set<std::uint32_t>{0, 2}));

    const auto shown = withRecordingPassRows(rows, {"a", "b"}, passes);
    std::vector<std::string> labels;
    for (const auto& row : shown)
        labels.push_back(row.label);
    // Track "c" is not expanded: no pass rows; inside a folder the pass row has depth 0.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"A", "Take 1", "Recording pass 1", "Recording pass 3", "Folder", "B",
                                        "Recording pass 1", "C"}));
    EXPECT_EQ(shown[6].depth, 0);
    EXPECT_TRUE(shown[6].recordingPass);
    ASSERT_NE(latestRecordingRow(shown, "a"), nullptr);
    EXPECT_EQ(latestRecordingRow(shown, "a")->passIndex, 2u);
    EXPECT_EQ(latestRecordingRow(shown, "c"), nullptr);
    live.active = false;
    EXPECT_TRUE(recordingPassMap(live).empty());
}

// A workspace showing the take song, with the take actions recorded instead of run.
struct TakeLanes {
    tests::ScratchFolder folder;
    tests::DesktopWorkspace open;
    juce::int64 time = juce::Time::currentTimeMillis();
    std::vector<std::string> calls;
    std::shared_ptr<const RecordingSessionState> session;

    TakeLanes()
    {
        open.show();
        const Song song = takeSong();
        session = retainedTakes(song, folder.path);
        open.ws().session().open(song, std::nullopt, true, session, nullptr);
        open.ws().refresh();
        auto& actions = open.ws().takeActions;
        actions.toggleTakePreview = [this](const std::string& g, const std::string& p) {
            calls.push_back("preview " + g + " " + p);
        };
        actions.stopTakePreview = [this] { calls.push_back("stop"); };
        actions.useRecordingTake = [this](const std::string& g, const std::string& p, std::int64_t start,
                                          std::int64_t end, bool whole) {
            calls.push_back("use " + g + " " + p + " " + std::to_string(start) + " " + std::to_string(end)
                            + (whole ? " whole" : " phrase"));
        };
        tests::pumpFor(20);
    }
    ~TakeLanes() { open.close(); }
    TimelineView& view() { return open.ws().timelineView(); }
    double scale() { return view().pixelsPerTick(); }
    float xOf(double tick) { return static_cast<float>(tick * scale()); }
    const RecordingLane& lane(const std::string& track, std::size_t pass)
    {
        return laneOf(*session->state, track, pass);
    }
    int rowOf(const std::string& laneId)
    {
        const auto& rows = view().rows().rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].laneId == laneId)
                return static_cast<int>(i);
        return -1;
    }
    float rowTop(int row) { return static_cast<float>(28 + row * view().rowHeight()); }
    void openLanes(const std::string& track) { view().toggleTakeLanes(track, open.ws().beginTimelineEdit()); }

    void send(juce::Point<float> canvas, Mods mods)
    {
        auto* peer = view().getPeer();
        ASSERT_NE(peer, nullptr);
        const auto at = peer->getComponent().getLocalPoint(&view(), canvas);
        time += 40;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time);
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }
    void drag(juce::Point<float> from, juce::Point<float> to, Mods held = {})
    {
        const Mods down = held.withFlags(Mods::leftButtonModifier);
        send(from, held);
        send(from, down);
        for (int i = 1; i <= 6; ++i)
            send(from + (to - from) * (static_cast<float>(i) / 6.0f), down);
        send(to, held);
        juce::ModifierKeys::currentModifiers = Mods();
        time += 1000;
    }
    std::string lastCall() { return calls.empty() ? std::string() : calls.back(); }
};

bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

TEST(TakeLanes, ASelectedTakeShowsTheStripAndItsActionsReachTheTakeCommands)
{
    TakeLanes t;
    auto& ws = t.open.ws();
    TimelineView& view = t.view();
    EXPECT_TRUE(ws.trackHasTakes("midi-1"));
    EXPECT_EQ(view.rowCount(), 2);
    // The header's take button opens the track's lanes under it.
    tests::pumpFor(20);
    auto* header = dynamic_cast<TrackRow*>(ws.trackListView().listBox().getComponentForRowNumber(0));
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->takesButton.isShowing());
    EXPECT_EQ(header->takesButton.getButtonText(), "+");
    tests::clickThroughPeer(header->takesButton);
    ASSERT_EQ(view.rowCount(), 4);
    EXPECT_TRUE(ws.takeLanesOpen("midi-1"));
    header = dynamic_cast<TrackRow*>(ws.trackListView().listBox().getComponentForRowNumber(0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->takesButton.getButtonText(), "-");
    // A screen reader hears the lanes open.
    ASSERT_NE(header->takesButton.getAccessibilityHandler(), nullptr);
    ASSERT_NE(header->takesButton.getAccessibilityHandler()->getValueInterface(), nullptr);
    EXPECT_EQ(header->takesButton.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(),
              "Takes expanded");
    EXPECT_TRUE(header->takesButton.getAccessibilityHandler()->getCurrentState().isChecked());
    EXPECT_NE(dynamic_cast<TakeRow*>(ws.trackListView().listBox().getComponentForRowNumber(1)), nullptr);
    EXPECT_FALSE(view.useButton.isVisible());

    // A press on the second take's lane selects it.
    const RecordingLane& first = t.lane("midi-1", 1);
    const int row = t.rowOf(first.id);
    ASSERT_EQ(row, 2);
    const std::size_t steps = ws.session().undoCount();
    t.drag({t.xOf(3'000), t.rowTop(row) + 30}, {t.xOf(3'000), t.rowTop(row) + 30});
    EXPECT_EQ(view.selectedTakeKey(), first.id);
    EXPECT_EQ(t.open.status(),
              juce::String(first.name)
                  + " selected. Audition to listen; Use Take applies it. Drag across its lane to "
                    "choose a phrase.");
    // Its take row tells a screen reader it is the selected take, the other one that it is not.
    tests::pumpFor(20);
    for (const int takeRow : {1, 2}) {
        auto* take = dynamic_cast<TakeRow*>(ws.trackListView().listBox().getComponentForRowNumber(takeRow));
        ASSERT_NE(take, nullptr);
        auto* handler = take->takeButton.getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(handler->getValueInterface(), nullptr);
        EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(),
                  takeRow == row ? "Take selected" : "Take not selected");
    }
    // The strip stays within the track: just below its own row while that is in view.
    const auto& viewport = *view.findParentComponentOfClass<juce::Viewport>();
    const TakeStripLayout expected =
        takeStripLayout(viewport.getViewWidth(), viewport.getViewPositionX(), 28 + view.rowHeight() + 1);
    EXPECT_EQ(view.auditionButton.getBounds(), expected.audition);
    EXPECT_EQ(view.useButton.getBounds(), expected.use);
    EXPECT_EQ(view.exactButton.getBounds(), expected.exact);
    EXPECT_EQ(view.takeLabel.getText(), juce::String(first.name));
    EXPECT_EQ(view.useButton.getButtonText(), "Use Take");
    EXPECT_EQ(view.useButton.getName(), "Use whole take: " + juce::String(first.name));
    EXPECT_TRUE(view.useButton.isEnabled());
    // The audition button tells a screen reader whether the preview plays.
    auto* audition = view.auditionButton.getAccessibilityHandler();
    ASSERT_NE(audition, nullptr);
    EXPECT_TRUE(audition->getCurrentState().isCheckable());
    EXPECT_FALSE(audition->getCurrentState().isChecked());
    ASSERT_NE(audition->getValueInterface(), nullptr);
    EXPECT_EQ(audition->getValueInterface()->getCurrentValueAsString(), "Preview stopped");

    // The row pixels: the selected lane with its marker and the active comp's bar
    // (this pass is the one the comp uses), the other lane with its take's span.
    const auto image = view.createComponentSnapshot(view.getLocalBounds());
    const int endX = static_cast<int>(t.xOf(passTicks));
    const int top = static_cast<int>(t.rowTop(row));
    const int otherTop = top - view.rowHeight();
    const juce::Colour laneFill = themeColour(1);
    EXPECT_EQ(image.getPixelAt(endX + 20, top + 30).getARGB(), themeColour(10).getARGB());
    EXPECT_EQ(image.getPixelAt(1, top + 30).getARGB(), themeColour(8).getARGB());
    EXPECT_EQ(image.getPixelAt(endX / 2, top + view.rowHeight() - 2).getARGB(), themeColour(11).getARGB());
    EXPECT_EQ(image.getPixelAt(endX + 20, otherTop + 30).getARGB(), laneFill.getARGB());
    EXPECT_TRUE(near(image.getPixelAt(endX - 6, otherTop + 30), laneFill.overlaidWith(trackColour(0).withAlpha(0.3f))))
        << image.getPixelAt(endX - 6, otherTop + 30).toDisplayString(true);
    EXPECT_EQ(image.getPixelAt(endX / 2, otherTop + view.rowHeight() - 2).getARGB(),
              image.getPixelAt(endX / 2, otherTop + 30).getARGB());

    // Use Take hands the whole take over; Space auditions; Escape stops and deselects.
    tests::clickThroughPeer(view.useButton);
    EXPECT_EQ(t.lastCall(), "use " + first.groupId + " " + first.passId + " 0 0 whole");
    EXPECT_TRUE(tests::pressKey(view, juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(t.lastCall(), "preview " + first.groupId + " " + first.passId);
    EXPECT_TRUE(tests::pressKey(view, juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(t.lastCall(), "stop");
    EXPECT_TRUE(view.selectedTakeKey().empty());
    EXPECT_FALSE(view.useButton.isVisible());
    EXPECT_EQ(ws.session().undoCount(), steps);

    // Closing the lanes hides them; another project forgets they were open.
    t.openLanes("midi-1");
    EXPECT_EQ(view.rowCount(), 2);
    t.openLanes("audio-1");
    ASSERT_EQ(view.rowCount(), 4);
    // An audio take draws its waveform every third column around 0.7 of the row.
    const int audioTop = static_cast<int>(t.rowTop(t.rowOf(t.lane("audio-1", 0).id)));
    const int centre = audioTop + static_cast<int>(0.7 * view.rowHeight());
    const auto audioImage = view.createComponentSnapshot(view.getLocalBounds());
    EXPECT_EQ(audioImage.getPixelAt(3, centre).getARGB(), themeColour(5).getARGB());
    EXPECT_EQ(audioImage.getPixelAt(3, centre - 4).getARGB(), themeColour(5).getARGB());
    EXPECT_NE(audioImage.getPixelAt(4, centre).getARGB(), themeColour(5).getARGB());
    t.open.openBlankSong();
    EXPECT_FALSE(ws.takeLanesOpen("audio-1"));
}

// Scrolling to a track finds its row: the open lanes of the track above push it down.
TEST(TakeLanes, ScrollingToATrackBelowOpenLanesBringsItsRowIntoView)
{
    TakeLanes t;
    auto& ws = t.open.ws();
    t.openLanes("midi-1");
    ASSERT_EQ(t.view().rowCount(), 4);
    ws.resized(); // the canvas takes the four rows' height
    auto* viewport = t.view().findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(viewport, nullptr);
    viewport->setSize(viewport->getWidth(), 100);
    viewport->setViewPosition(0, 0);
    const int rowHeight = t.view().rowHeight();
    ASSERT_GT(28 + 4 * rowHeight, viewport->getViewHeight()) << "the rows must not fit the view";

    ws.scrollTimelineToTrack(1); // "Voice", the fourth row
    const int y = viewport->getViewPositionY();
    const int bottom = 28 + 4 * rowHeight;
    EXPECT_EQ(y, std::min(3 * rowHeight, bottom - viewport->getViewHeight()));
    EXPECT_GE(y + viewport->getViewHeight(), bottom) << "the track's row is in view";

    // Already in view: nothing moves.
    ws.scrollTimelineToTrack(1);
    EXPECT_EQ(viewport->getViewPositionY(), y);
    // Above the view: its row's top comes to the view's top.
    ws.scrollTimelineToTrack(0);
    EXPECT_EQ(viewport->getViewPositionY(), 0);
}

TEST(TakeLanes, APhraseDraggedAcrossALaneIsWhatUseHandsOver)
{
    TakeLanes t;
    auto& ws = t.open.ws();
    t.openLanes("midi-1");
    const RecordingLane& take = t.lane("midi-1", 1);
    const int row = t.rowOf(take.id);
    ASSERT_GE(row, 0);
    const float y = t.rowTop(row) + 30;
    const std::string use = "use " + take.groupId + " " + take.passId + " ";

    struct Case {
        const char* name;
        double from, to; // ticks
        Mods held;
        std::string expected; // what Use hands over
    } const cases[] = {
        // Under 4 pixels: only the take is selected.
        {"a short drag", 960, 960 + 3.0 / t.scale(), {}, "0 0 whole"},
        // The end snaps to the 240-tick grid; the start stays where it was pressed.
        {"a snapped phrase", 960, 2'000, {}, "960 1920 phrase"},
        {"Ctrl leaves the end free", 960, 2'000, Mods::ctrlModifier, "960 2000 phrase"},
        {"backwards", 2'880, 1'000, {}, "960 2880 phrase"},
        {"past the end", 4'800, 9'000, {}, "4800 7680 phrase"},
    };
    for (const Case& c : cases) {
        const std::size_t steps = ws.session().undoCount();
        t.drag({t.xOf(c.from), y}, {t.xOf(c.to), y}, c.held);
        EXPECT_EQ(ws.session().undoCount(), steps) << c.name;
        EXPECT_EQ(t.view().selectedTakeKey(), take.id) << c.name;
        const bool phrase = c.expected.find("phrase") != std::string::npos;
        EXPECT_EQ(t.view().useButton.getButtonText(), phrase ? "Use Phrase" : "Use Take") << c.name;
        tests::clickThroughPeer(t.view().useButton);
        // Pixel positions round to the nearest tick or frame; allow one either way.
        const std::string got = t.lastCall();
        ASSERT_EQ(got.rfind(use, 0), 0u) << c.name;
        std::istringstream in(got.substr(use.size()));
        std::istringstream want(c.expected);
        long long gs = 0, ge = 0, ws0 = 0, we = 0;
        std::string gk, wk;
        in >> gs >> ge >> gk;
        want >> ws0 >> we >> wk;
        EXPECT_NEAR(gs, ws0, 1) << c.name;
        EXPECT_NEAR(ge, we, 1) << c.name;
        EXPECT_EQ(gk, wk) << c.name;
    }

    // A zoom change drops the phrase: the press says so and does nothing else; the
    // next one uses the whole take.
    t.drag({t.xOf(960), y}, {t.xOf(2'000), y});
    ASSERT_EQ(t.view().useButton.getButtonText(), "Use Phrase");
    // The chosen phrase is shaded below the lane's label, and only there.
    const auto image = t.view().createComponentSnapshot(t.view().getLocalBounds());
    const int top = static_cast<int>(t.rowTop(row));
    const juce::Colour span = themeColour(10).overlaidWith(trackColour(0).withAlpha(0.3f));
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(t.xOf(1'700)), top + 36),
                     span.overlaidWith(themeColour(11).withAlpha(0.25f))));
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(t.xOf(2'400)), top + 36), span));
    t.calls.clear();
    const double scale = t.view().pixelsPerTick();
    t.view().setPixelsPerTick(scale * 2.0); // a zoom the strip has not seen yet
    t.view().performTakeAction(2);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(t.open.status(), "Timeline zoom changed. Select the phrase again before using it.");
    EXPECT_EQ(t.view().useButton.getButtonText(), "Use Take");
    t.view().performTakeAction(2);
    EXPECT_EQ(t.lastCall(), use + "0 0 whole");

    // The workspace's zoom lays the strip out again, which drops a phrase at once.
    t.view().setPixelsPerTick(scale);
    t.drag({t.xOf(960), y}, {t.xOf(2'000), y});
    ASSERT_EQ(t.view().useButton.getButtonText(), "Use Phrase");
    t.calls.clear();
    ws.setTimelineZoomFactor(2.0);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(t.open.status(), "Timeline zoom changed. Select the phrase again before using it.");
    EXPECT_EQ(t.view().useButton.getButtonText(), "Use Take");
}

TEST(TakeLanes, APassBeingRecordedShowsOnTheTimelineAndInThePianoRoll)
{
    TakeLanes t;
    auto& ws = t.open.ws();
    ws.selectTrack(0);
    LiveTakeView live;
    live.active = true;
    live.revision = 7;
    live.currentPass = 1;
    live.rows = {{"midi-1", 1, 3'840, 7'680, {Note{3'840, 480, 64}}, {64}}};
    ws.liveTakeOverride = [&live] { return live; };

    // The timer's live refresh opens the recorded track's lanes and adds the pass.
    t.view().refreshRows(true);
    ASSERT_EQ(t.view().rowCount(), 5);
    const RecordingTimelineRow& pass = t.view().rows().rows[3];
    EXPECT_TRUE(pass.recordingPass);
    EXPECT_EQ(pass.label, "Recording pass 2");
    EXPECT_EQ(t.view().rows().rows[4].trackId, "audio-1");
    tests::pumpFor(30);
    auto* header = dynamic_cast<TakeRow*>(ws.trackListView().listBox().getComponentForRowNumber(3));
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->takeButton.isEnabled());

    // The recorded span in the recording colour, over the window background.
    const auto image = t.view().createComponentSnapshot(t.view().getLocalBounds());
    const int top = 28 + 3 * t.view().rowHeight();
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(t.xOf(6'000)), top + 30),
                     themeColour(0).overlaidWith(themeColour(8).withAlpha(0.2f))))
        << image.getPixelAt(static_cast<int>(t.xOf(6'000)), top + 30).toDisplayString(true);

    // The piano roll shows the pass instead of a pattern: no editing, no playhead, its
    // length at least the time zoom, and the held key lit.
    PianoRollView& roll = ws.pianoRollView();
    const auto shown = roll.activeRecordingRow();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->startTick, 3'840);
    EXPECT_EQ(roll.pianoRollLengthTicks(), std::max<std::int64_t>(ws.pianoTimeZoomTicks(), 3'840));
    EXPECT_EQ(roll.patternPlayheadTick(), -1);
    EXPECT_FALSE(roll.canStartPianoPattern());
    EXPECT_EQ(roll.shownTransposition(), 0);
    PianoKeys& keys = ws.pianoKeys();
    ASSERT_GT(keys.getHeight(), 0);
    auto& rollViewport = ws.pianoRollViewportComponent();
    const int rowHeight = std::max(roll.rowHeight(), 1);
    rollViewport.setViewPosition(0, (127 - 66) * rowHeight);
    tests::pumpFor(20);
    const int keyY = (127 - 64) * rowHeight - rollViewport.getViewPositionY() + rowHeight / 2;
    ASSERT_LT(keyY, keys.getHeight());
    const auto keyImage = keys.createComponentSnapshot(keys.getLocalBounds());
    EXPECT_EQ(keyImage.getPixelAt(3, keyY).getARGB(), themeColour(8).getARGB());
    EXPECT_NE(keyImage.getPixelAt(3, keyY + 2 * rowHeight).getARGB(), themeColour(8).getARGB());

    // Once the take ends the pass rows go and the piano roll is itself again.
    live = {};
    t.view().refreshRows(true);
    EXPECT_EQ(t.view().rowCount(), 4);
    EXPECT_FALSE(roll.activeRecordingRow().has_value());
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// A real loop take on an armed audio track fed by synthetic input: while it runs, the
// timer's refresh opens the track's lanes with the pass in progress and its waveform.
TEST(TakeLanes, ARunningAudioTakeShowsItsPassInProgress)
{
    tests::DesktopWorkspace desktop;
    Workspace& ws = desktop.ws();
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    Track voice;
    voice.id = "voice";
    voice.name = "Voice";
    voice.kind = 1;
    song.tracks = {voice};
    song.loopRange = TimelineLoopRange{0, 3'840};
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    ws.ensureAudioOutput();
    ws.arrangementEngine().setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic interface", "synthetic-1");
    ws.takeInputs.audioInput = [](const Track&) { return TrackAudioInput{true, "Synthetic interface", 0, -1}; };
    ws.toggleTimelineLoop();
    ws.selectTrack(0);
    ws.startOrStopRecording();
    ASSERT_NE(ws.trackRecording, nullptr);
    const std::shared_ptr<TrackRecording> take = ws.trackRecording;
    ASSERT_TRUE(tests::pumpUntil([&] { return take->state == 2; }));
    ws.pumpSyntheticInput(44'100, 0.5f);

    // The capture writes its waveform overview on its own thread: await it.
    TimelineView& view = ws.timelineView();
    const LiveTakeView& live = view.liveTakeState();
    ASSERT_TRUE(tests::pumpUntil([&] {
        ws.pollTrackRecording();
        view.refreshRows(true);
        return live.recordedTracks.size() == 1 && !live.recordedTracks[0].peaks.empty();
    }));
    ASSERT_TRUE(live.active);
    ASSERT_FALSE(live.passes.empty());
    EXPECT_GT(live.sampleRate, 0.0);
    ASSERT_EQ(live.recordedTracks.size(), 1u);
    EXPECT_EQ(live.recordedTracks[0].trackId, "voice");
    ASSERT_FALSE(live.recordedTracks[0].peaks.empty());
    EXPECT_FLOAT_EQ(live.recordedTracks[0].peaks.back().maximum[0], 0.5f);
    EXPECT_TRUE(ws.takeLanesOpen("voice"));
    ASSERT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.rows().rows[1].label, "Recording pass 1");

    ws.startOrStopRecording(); // Stop
    ASSERT_TRUE(tests::pumpUntil([&] {
        ws.pumpSyntheticInput(1'024);
        ws.pollTrackRecording();
        return take->state == 5;
    }));
}

} // namespace
} // namespace velmora::desktop
