// The timeline's geometry, its pure song edits and its song-length rules.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/timeline/clips/group_moves.h"
#include "desktop/timeline/rulers/song_length.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "desktop/timeline/timeline_view.h"
#include "document/recording_session_state.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/timeline_song.h"

namespace velmora::desktop {
namespace {

// The view must already sit inside a Viewport: the search returns null when no such parent exists,
// and the result is dereferenced unchecked.
juce::Viewport& viewportOf(TimelineView& view)
{
    return *view.findParentComponentOfClass<juce::Viewport>();
}

TEST(TimelineGeometry, RulerBandRowEdgesGridAndFadeHandles)
{
    tests::DesktopWorkspace open;
    open.ws().session().open(tests::timelineSong(), std::nullopt, true, nullptr, nullptr);
    open.ws().refresh();
    auto& view = open.ws().timelineView();
    ASSERT_EQ(view.rowCount(), 3);
    ASSERT_EQ(view.rowHeight(), 48);

    // The ruler band ends at y 27; scrolled down, the band moves with the view.
    EXPECT_EQ(view.trackAtY(27, true), -1);
    // With a 28-pixel band and 48-pixel rows, row 0 covers y 28 to 75, row 1 76 to 123 and row 2
    // 124 to 171. The first y past the rows is therefore 172, which answers -1 just as the band
    // does.
    EXPECT_EQ(view.trackAtY(28, true), 0);
    EXPECT_EQ(view.trackAtY(76, true), 1);
    EXPECT_EQ(view.trackAtY(28 + 3 * 48, true), -1); // past the rows

    // The grab zone of row 0's lower edge: its last 4 pixels and row 1's first 2.
    struct EdgeCase {
        float y;
        int row;
    };
    // The boundary lies at 28 + 48 = 76, so 72 to 77 belong to row 0's edge, and 71 and 78 are the
    // first values outside it on either side.
    for (const EdgeCase c : {EdgeCase{71.0f, -1}, {72.0f, 0}, {75.0f, 0}, {76.0f, 0}, {77.0f, 0}, {78.0f, -1}}) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(view.rowResizeEdgeAt(200.0f, c.y), c.row);
    }

    // A taller canvas scrolled by 100: y 127 is still the band.
    open.ws().setTimelineRowHeight(240);
    auto& viewport = viewportOf(view);
    viewport.setViewPosition(0, 100);
    // A Viewport limits the requested position to what its content allows, so this confirms that
    // the 240-pixel rows made the canvas tall enough for the full scroll.
    ASSERT_EQ(viewport.getViewPositionY(), 100);
    EXPECT_EQ(view.trackAtY(127, true), -1);
    // The y values count from the top of the canvas, not of the visible part. Row 0 now spans 28
    // to 267, but the band covers 100 to 127 of it, which makes 128 the first y that reaches the
    // row.
    EXPECT_EQ(view.trackAtY(128, true), 0);
    EXPECT_EQ(view.rowResizeEdgeAt(200.0f, 127.0f), -1);
}

TEST(TimelineGeometry, TakeLanesFollowTheirExpandedTrack)
{
    const Song song = tests::timelineSong();
    RecordingState recording;
    const auto lane = [](const char* id, const char* track) {
        RecordingLane l;
        l.id = id;
        l.groupId = "group-1";
        l.passId = std::string("pass-") + id;
        l.destinationTrackId = track;
        l.name = std::string("Take ") + id;
        return l;
    };
    // Lanes 1 and 3 belong to Bass with a Lead lane between them, so expanding Bass has to pick
    // lanes by track and keep their order.
    recording.lanes = {lane("1", "track-Bass"), lane("2", "track-Lead"), lane("3", "track-Bass")};

    const auto labels = [](const TimelineRowLayout& layout) {
        std::vector<std::string> out;
        for (const auto& row : layout.rows)
            out.push_back(row.label);
        return out;
    };
    // The empty set means that no track is expanded, so the lanes add no rows.
    const auto collapsed = layoutRows(song, &recording, {}, 40, nullptr);
    EXPECT_EQ(collapsed.rowHeight, 48); // never lower than 48
    EXPECT_EQ(labels(collapsed), (std::vector<std::string>{"Lead", "Bass", "Audio"}));

    const auto open = layoutRows(song, &recording, {"track-Bass"}, 60, nullptr);
    EXPECT_EQ(labels(open), (std::vector<std::string>{"Lead", "Bass", "Take 1", "Take 3", "Audio"}));
    // Row 3 is the second Bass take: its lane id is "3", and its track index is still that of
    // Bass.
    EXPECT_EQ(open.rows[3].laneId, "3");
    EXPECT_EQ(open.rows[3].trackIndex, 1);
    // A take row belongs to its track but is not a track row.
    EXPECT_EQ(open.trackAtY(28 + 2 * 60, false), 1);
    EXPECT_EQ(open.trackAtY(28 + 2 * 60, true), -1);
    // Track and row indices part once takes are shown: track 2, Audio, is pushed down to row 4 by
    // the two Bass takes.
    EXPECT_EQ(open.indexOfTrack(2), 4);
    // The bottom of an expanded track includes its takes. Bass starts at row 1 and Take 3 is row
    // 3, so the bottom edge comes after four rows, at 28 + 240 = 268.
    EXPECT_EQ(open.bottomOfTrack(1), 28 + 4 * 60);
}

TEST(TimelineGeometry, GridLinesThinOutAndFadeHandlesNeedRoom)
{
    Song song = tests::timelineSong();
    // 5 pixels a bar: lines every 2nd bar, labels every 8th.
    const double scale = 5.0 / 3840.0;
    // 100 pixels at 5 per bar reach bar 20, and every second bar from 0 to 20 makes 11 lines. Bars
    // count from 0 here, and the lines go on past the 16 bars of the song.
    const auto grid = gridPositions(song, 0.0, 100.0, scale);
    ASSERT_EQ(grid.size(), 11u);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_EQ(grid[i].bar, static_cast<int>(2 * i));
        EXPECT_EQ(grid[i].major, grid[i].bar % 8 == 0);
    }
    // x0 = x1 gives the bar that holds the tick.
    const auto one = gridPositions(song, 9.0 * 3840 * 0.05 + 3.0, 9.0 * 3840 * 0.05 + 3.0, 0.05);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].tick, 9 * 3840);
    // A range that runs backwards and a scale of zero both give an empty grid instead of an error.
    EXPECT_TRUE(gridPositions(song, 10.0, 5.0, 0.05).empty());
    EXPECT_TRUE(gridPositions(song, 0.0, 5.0, 0.0).empty());

    AudioClip clip = song.tracks[2].audioClips[0]; // one bar long
    struct Case {
        double clipPixels; // the clip's width on screen; the handle span is 2 pixels less
        double height;
        bool handles;
    };
    // A handle size of 0 stands for no handles. The limits are a span of 24 pixels, reached at a
    // clip width of 26, and a height of 12; each is tested just below and exactly at the limit.
    for (const auto& c : {Case{25.0, 43.0, false}, {26.0, 43.0, true}, {200.0, 11.0, false}, {200.0, 12.0, true}}) {
        SCOPED_TRACE(testing::Message() << c.clipPixels << " x " << c.height);
        // The clip is 3840 ticks long, so dividing the wanted width by 3840 gives the scale that
        // draws it at that width.
        EXPECT_EQ(audioClipFadeHandles(song, clip, c.clipPixels / 3840.0, 100.0, c.height).inSize > 0.0, c.handles);
    }
    // Handles that overlap spread sideways in a low area (below two handles and 3 pixels) and stack in a 40-pixel one.
    clip.fadeIn = 1.0;
    clip.fadeOut = 1.0;
    const auto low = audioClipFadeHandles(song, clip, 100.0 / 3840.0, 0.0, 20.0);
    EXPECT_EQ(low.inY, low.outY);
    EXPECT_GE(low.outX - low.inX, 10.0);
    const auto high = audioClipFadeHandles(song, clip, 100.0 / 3840.0, 0.0, 40.0);
    EXPECT_EQ(high.outY, high.inY + high.inSize + 1.0);
    // One pixel inside the lower handle must count as a hit on the fade-out. The fadeIn flag tells
    // the two handles apart, so the stacked pair must not answer for each other.
    EXPECT_TRUE(high.hitTest(high.outX + 1.0, high.outY + 1.0).hit);
    EXPECT_FALSE(high.hitTest(high.outX + 1.0, high.outY + 1.0).fadeIn);
    // The 10-pixel handles of an area under 32 pixels stack from 2 x 10 + 3 = 23 pixels on.
    struct Stack {
        double height;
        bool stacked;
    };
    for (const auto& s : {Stack{22.0, false}, {23.0, true}, {30.0, true}}) {
        SCOPED_TRACE(testing::Message() << "height " << s.height);
        const auto handles = audioClipFadeHandles(song, clip, 100.0 / 3840.0, 0.0, s.height);
        EXPECT_EQ(handles.inSize, 10.0);
        EXPECT_EQ(handles.outY > handles.inY, s.stacked);
        if (!s.stacked)
            EXPECT_GE(handles.outX - handles.inX, 10.0); // spread sideways instead
    }
    EXPECT_EQ(fadeCurveName(0), "Linear");
    EXPECT_EQ(fadeCurveName(9), "Linear");
}

TEST(TimelineEdits, GainRepeatTrimAndGroupLimits)
{
    // Gain: 200 pixels up raise tenfold, within 0 to 2.
    struct GainCase {
        float gain;
        double drag;
        float expected;
    };
    // The factor is 10 to the power of drag / 200, so 1.0 with 200 pixels would be 10 and is held
    // at 2. Multiplying would leave a gain of 0 silent for good; 0 dragged up by 200 gives 0.01,
    // as if it had started from 0.001, and a downward drag leaves it at 0.
    for (const auto& c : {GainCase{1.0f, 200.0, 2.0f},
                          {0.1f, 200.0, 1.0f},
                          {0.0f, -50.0, 0.0f},
                          {0.0f, 200.0, 0.01f},
                          {0.7f, 0.0, 0.7f},
                          {1.0f, -200.0, 0.1f}}) {
        SCOPED_TRACE(c.drag);
        EXPECT_NEAR(clipGainAfterDrag(c.gain, c.drag), c.expected, 1e-6);
    }
    // A starting gain above 2 is refused, not pulled back into the range.
    EXPECT_THROW(clipGainAfterDrag(2.5f, 10.0), std::invalid_argument);

    Song song = tests::timelineSong();
    // Repeat by whole clip lengths, at most 256.
    struct RepeatCase {
        std::int64_t offset;
        std::size_t clips;
    };
    // The count includes the original clip. An offset of two and a half lengths adds two whole
    // copies and makes 3, one tick short of a length adds none, and 300 lengths stop at 256 copies
    // and make 257.
    for (const auto& c : {RepeatCase{3840 * 5 / 2, 3}, {-3840, 1}, {3839, 1}, {3840LL * 300, 257}}) {
        SCOPED_TRACE(c.offset);
        Song copy = song;
        // 3000 bars hold every copy, so the song's length is not what limits the 300-bar case.
        copy.arrangementBars = 3000;
        copy.explicitLengthTicks = 3000LL * 3840;
        audioClipGestureEdit(copy, {"voice", 2, TimelineTool::loopRepeat, c.offset, 0.0f, false, 0});
        EXPECT_EQ(copy.tracks[2].audioClips.size(), c.clips);
    }

    // Trims stop one tick short of the other edge; an end trim grows the song.
    ClipGesture trim;
    trim.pressedTrack = 0;
    trim.clipId = "lead";
    trim.clipStart = 0;
    trim.clipLength = 3840;
    trim.mode = TimelineTool::trim;
    trim.pixelsPerTick = 0.05;
    // A snap of one tick keeps the grid from rounding the result, so the one-tick minimum length
    // can be seen exactly.
    trim.snapTicks = 1;
    struct TrimCase {
        bool startSide;
        float moveX;
        std::int64_t start, length, songLength;
    };
    // At 0.05 pixels per tick, 500 pixels are 10000 ticks, far beyond the 3840-tick clip, so both
    // inward trims stop with one tick left. The last row moves the end by 16 bars: the clip
    // becomes 17 bars long and the 16-bar song grows to match.
    for (const auto& c : {TrimCase{true, 500.0f, 3839, 1, 16 * 3840},
                          {false, -500.0f, 0, 1, 16 * 3840},
                          {false, 16 * 3840 * 0.05f, 0, 16 * 3840 + 3840, 17 * 3840}}) {
        SCOPED_TRACE(c.moveX);
        Song copy = song;
        ClipGesture g = trim;
        g.side = c.startSide;
        g.releaseX = c.moveX;
        ClipGestureResult result;
        clipGestureEdit(copy, g, result);
        const MidiClip& clip = copy.tracks[0].midiClips[0];
        EXPECT_EQ(clip.startTick, c.start);
        EXPECT_EQ(clip.lengthTicks, c.length);
        EXPECT_EQ(copy.lengthTicks(), c.songLength);
        // Widening grows the one-bar pattern with the clip.
        if (!c.startSide && c.length > 3840) {
            // The gesture reports the widening through its result, and the second value of the
            // pair is the pattern's new length. It must agree with the pattern in the song.
            ASSERT_TRUE(result.widening.has_value());
            EXPECT_EQ(result.widening->second, c.length);
            EXPECT_EQ(copy.findPattern("pattern-lead")->lengthTicks, c.length);
        }
    }

    // A group stops when its earliest clip reaches tick 0.
    const std::vector<GroupMoveItem> group{{0, "lead", 3840, 3840, false}, {1, "bass-a", 7680, 3840, false}};
    // The second argument is where the dragged clip started and the third where it should go. From
    // 7680 to 0 would be -7680 and would put "lead" at -3840, so the whole group moves by -3840
    // and keeps its spacing. To the right nothing limits this move.
    EXPECT_EQ(groupMoveDelta(group, 7680, 0), -3840);
    EXPECT_EQ(groupMoveDelta(group, 7680, 15360), 7680);
}

TEST(TimelineEdits, AnAudioClipDraggedToAnotherTrackLandsAsAPaste)
{
    Song song = tests::timelineSong();
    // Becomes track 3, an audio track without clips, so whatever it holds afterwards came from the
    // move.
    song.tracks.push_back(tests::audioTrack("track-Other"));
    const auto ids = [](const Song& s, int track) {
        std::vector<std::string> out;
        for (const auto& clip : s.tracks[static_cast<std::size_t>(track)].audioClips)
            out.push_back(clip.id);
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(Song&)> prepare;
        int target;
        bool copy;
        std::vector<std::string> source, other; // the clips of track 2 and track 3 afterwards
        // Null means that the move is accepted; those rows leave the field out.
        const char* refusal = nullptr;
    };
    const Case cases[] = {
        {"a move keeps the identity", [](Song&) {}, 3, false, {}, {"voice"}},
        {"a copy is named by the move seed", [](Song&) {}, 3, true, {"voice"}, {"move-voice-clip-0"}},
        {"a locked clip is copied unlocked",
         [](Song& s) { s.tracks[2].audioClips[0].locked = true; },
         3,
         true,
         {"voice"},
         {"move-voice-clip-0"}},
        {"a locked clip stays where it is",
         [](Song& s) { s.tracks[2].audioClips[0].locked = true; },
         3,
         false,
         {"voice"},
         {},
         "Unlock the audio track and clip before editing."},
        {"a MIDI target refuses", [](Song&) {}, 1, false, {"voice"}, {}, "Select an audio track to paste these clips."},
        {"a locked target refuses",
         [](Song& s) { s.tracks[3].locked = true; },
         3,
         false,
         {"voice"},
         {},
         "Unlock the destination track before pasting clips."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song copy = song;
        c.prepare(copy);
        // Taken after prepare, so the comparison below leaves out the row's own locking and shows
        // just what the move did.
        const Song before = copy;
        try {
            const std::string id = moveAudioClipToTrack(copy, 2, "voice", c.target, 7680, c.copy, 1);
            ASSERT_EQ(c.refusal, nullptr);
            // The returned id is that of the clip as it landed: the old one for a move, a new one
            // for a copy.
            EXPECT_EQ(id, c.other.back());
            const AudioClip& landed = copy.tracks[3].audioClips.back();
            EXPECT_EQ(landed.startTick, 7680);
            EXPECT_FALSE(landed.locked);
        } catch (const std::exception& refusal) {
            ASSERT_NE(c.refusal, nullptr) << refusal.what();
            EXPECT_STREQ(refusal.what(), c.refusal);
            // A refusal must come before any change, because the caller's song is edited in place.
            EXPECT_EQ(copy, before);
        }
        EXPECT_EQ(ids(copy, 2), c.source);
        EXPECT_EQ(ids(copy, 3), c.other);
    }
    // A second copy of the same clip onto the same track takes a fresh identity.
    Song twice = song;
    const std::string first = moveAudioClipToTrack(twice, 2, "voice", 3, 7680, true, 1);
    // The seeded name is already taken by the first copy, and clip ids must stay distinct. The
    // test fixes the "move-" prefix of the new id and leaves the rest open.
    const std::string second = moveAudioClipToTrack(twice, 2, "voice", 3, 15360, true, 1);
    EXPECT_EQ(first, "move-voice-clip-0");
    EXPECT_NE(second, first);
    EXPECT_EQ(second.rfind("move-", 0), 0u);
    EXPECT_EQ(twice.tracks[3].audioClips.size(), 2u);
}

TEST(ClipWidening, TheReportSaysWhatFillsTheWiderClipInTheSongsLengthWords)
{
    struct Case {
        const char* name;
        std::int64_t patternLength, clipLength;
        bool looping;
        std::int64_t grown;
        const char* text;
    };
    const char* const silent = ", so the shaded part after the pattern's end is silent. Double-click the clip and "
                               "draw past the pattern's end in the Piano roll to fill it; the pattern grows as you "
                               "draw.";
    // A bar is 3840 ticks and a beat 960, so 4800 reads as 1 bar 1 beat and 1921 as 0 bars 2 beats
    // 1 ticks. A grown value of 0 says that the pattern kept its length. Rows with a null text
    // expect one of the two longer sentences built below.
    const Case cases[] = {
        {"the pattern grew with it", 4800, 4800, false, 4800,
         "The clip and its pattern are now 1 bar 1 beat. The new bars are empty: double-click the clip to draw in "
         "them."},
        {"a repeating clip", 3840, 7680, true, 0, "The clip is now 2 bars and repeats its 1 bar pattern."},
        {"past the pattern's end", 3840, 4800, false, 0, nullptr},
        {"under a bar", 960, 1921, false, 0, nullptr},
        {"inside a longer pattern", 7680, 4800, false, 0, "The clip now shows 1 bar 1 beat of its 2 bars pattern."},
    };
    const std::string pastEnd = std::string("The clip is now 1 bar 1 beat but its pattern is 1 bar") + silent;
    const std::string underBar =
        std::string("The clip is now 0 bars 2 beats 1 ticks but its pattern is 0 bars 1 beat") + silent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::DesktopWorkspace open;
        Song song = tests::timelineSong();
        // Only the lead clip plays the pattern here, so no linked copy repeats it.
        song.tracks[1].midiClips.clear();
        song.patterns[0].lengthTicks = c.patternLength;
        auto& notes = song.patterns[0].notes;
        // Shortening the pattern would leave notes that end beyond it, so those are removed before
        // the song is opened.
        notes.erase(
            std::remove_if(notes.begin(), notes.end(),
                           [&](const Note& note) { return note.startTick + note.lengthTicks > c.patternLength; }),
            notes.end());
        // The song is opened with the clip already widened, and the narrower copy plays the part
        // of the clip before the gesture. The report gets that copy and has to read the new length
        // from the open song.
        MidiClip& lead = song.tracks[0].midiClips[0];
        MidiClip before = lead;
        before.lengthTicks = c.clipLength / 2; // the clip was narrower
        lead.lengthTicks = c.clipLength;
        lead.looping = c.looping;
        open.ws().session().open(song, std::nullopt, true, nullptr, nullptr);
        open.ws().refresh();
        open.ws().reportClipWidening(before, c.grown);
        // The text is tested first because rows with their own text also use 4800. Of the two rows
        // without one, the clip length tells which sentence applies.
        const std::string expected = c.text != nullptr ? c.text : c.clipLength == 4800 ? pastEnd : underBar;
        EXPECT_EQ(open.status().toStdString(), expected);
    }
}

TEST(SongLength, RefusalsRoomAndGrowth)
{
    Song song = tests::timelineSong();
    song.tracks[1].midiClips[1].startTick = 7 * 3840 + 960; // ends in bar 9
    // Returns the refusal's text, or an empty string when the length is accepted. It works on a
    // copy, so one attempt cannot affect the next, and it checks that a refused edit left that
    // copy unchanged.
    const auto refusal = [&](int bars) {
        Song copy = song;
        try {
            songLengthEdit(copy, bars);
        } catch (const std::exception& e) {
            EXPECT_EQ(copy, song);
            return std::string(e.what());
        }
        return std::string();
    };
    // A clip that ends partway through bar 9 needs the whole bar, so 8 is refused and 9 is the
    // smallest length accepted.
    EXPECT_EQ(refusal(8), "Clips reach bar 9. Move or shorten them first, or choose at least 9 bars.");
    EXPECT_EQ(refusal(9), "");
    EXPECT_EQ(refusal(0), "Enter a song length of at least 1 bar.");
    song.loopRange = TimelineLoopRange{11 * 3840, 14 * 3840};
    // The loop starts at tick 11 * 3840, exactly where an 11-bar song ends, so nothing of it would
    // remain.
    EXPECT_EQ(refusal(11), "The loop range starts after that length. Move the loop first.");
    // Setting the same length again changes nothing.
    Song same = song;
    songLengthEdit(same, 16);
    EXPECT_EQ(same, song);
    Song shorter = song;
    // At 12 bars one bar of the loop survives. Its end is cut back from 14 bars to 12, and the
    // edit returns true.
    EXPECT_TRUE(songLengthEdit(shorter, 12));
    EXPECT_EQ(shorter.loopRange->end, 12 * 3840);
    EXPECT_EQ(shorter.lengthTicks(), 12 * 3840);
    EXPECT_EQ(songLengthText(12, true), "The song is now 12 bars long. The loop now ends at the song's end.");
    EXPECT_EQ(songLengthText(1, false), "The song is now 1 bar long.");

    // Room for a take: 15 bars left adds 32 bars after the song's last bar; 16 bars left adds none.
    struct RoomCase {
        int barsLeft;
        std::int64_t length;
    };
    // The new bars go after the end of the song and are not measured from the take's start. With
    // 15 bars left or with 1, the 16-bar song becomes 16 + 32 = 48 bars.
    for (const auto& c : {RoomCase{15, 48 * 3840}, {16, 16 * 3840}, {1, 48 * 3840}}) {
        SCOPED_TRACE(c.barsLeft);
        Song copy = tests::timelineSong();
        recordingRoomEdit(copy, (16 - c.barsLeft) * 3840LL);
        EXPECT_EQ(copy.lengthTicks(), c.length);
    }

    Song grown = tests::timelineSong();
    EXPECT_EQ(songGrowthText(grown, grown.lengthTicks()), "");
    // The tick lies 100 short of the end of bar 17, and the song is extended to the full bar. The
    // text compares the current length with the earlier one passed in, and is empty when they
    // match.
    grown.extendToTick(17 * 3840 - 100);
    EXPECT_EQ(songGrowthText(grown, 16 * 3840), "The song grew to 17 bars to fit. Undo restores its length.");
}

TEST(SongLength, TheWorkspaceCommandsSayWhatChanged)
{
    tests::DesktopWorkspace open;
    auto& ws = open.ws();
    ws.session().open(tests::timelineSong(), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    const std::size_t steps = ws.session().undoCount();

    EXPECT_TRUE(ws.setSongLength(12));
    EXPECT_EQ(ws.currentSong().lengthTicks(), 12 * 3840);
    EXPECT_EQ(open.status(), "The song is now 12 bars long.");
    EXPECT_FALSE(ws.setSongLength(12)); // the same length commits nothing
    // Starts as true, so it turns false only if setSongLength returns false; an exception would
    // leave it true. A length that cuts into clips is therefore reported in the status, whereas 0
    // bars throws, as tested below.
    bool committed = true;
    ws.runGuarded([&] { committed = ws.setSongLength(4); });
    EXPECT_FALSE(committed);
    EXPECT_EQ(open.status(), "Clips reach bar 5. Move or shorten them first, or choose at least 5 bars.");
    // One undo step in total: the repeated length and the refused one add none.
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    try {
        ws.setSongLength(0);
        ADD_FAILURE() << "a length of 0 bars was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Enter a song length of at least 1 bar.");
    }

    // Punch recording set up for this song takes no room after the song.
    ws.recordingSettings.projectToken = ws.session().identity();
    ws.recordingSettings.punch = true;
    EXPECT_FALSE(ws.makeRecordingRoom());
    EXPECT_EQ(ws.currentSong().lengthTicks(), 12 * 3840);
    ws.recordingSettings.punch = false;
    // The playhead at the start of a 12-bar song leaves too little room for a take.
    EXPECT_TRUE(ws.makeRecordingRoom());
    // The 12 bars left are below the 16 a take needs, so 32 are added, which makes 44. The second
    // call then finds enough room and changes nothing.
    EXPECT_EQ(ws.currentSong().lengthTicks(), 44 * 3840);
    EXPECT_EQ(open.status(), "Added 32 bars so the take has room to run. Undo removes them.");
    EXPECT_FALSE(ws.makeRecordingRoom());

    const std::int64_t before = ws.currentSong().lengthTicks();
    // With an unchanged length there is no growth to report, and the earlier message must stay in
    // the status. One bar less as the former length makes it report 44 bars.
    ws.reportSongGrowth(before);
    EXPECT_EQ(open.status(), "Added 32 bars so the take has room to run. Undo removes them.");
    ws.reportSongGrowth(before - 3840);
    EXPECT_EQ(open.status(), "The song grew to 44 bars to fit. Undo restores its length.");
}

} // namespace
} // namespace velmora::desktop
