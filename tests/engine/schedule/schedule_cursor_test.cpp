/*
 * Checks how the engine orders events that share a frame, which notes a TrackCursor counts as
 * held, and how beats convert to frames. The tests build a small Song with the fixtures, run
 * prepare, and read ScheduledTrack data from the result. replayedTo is the yardstick: it applies
 * events one by one to an empty cursor, and cursorAtFrame and advanceCursor must arrive at an
 * equal one. A cursor for a frame contains the events before that frame, not those on it, so
 * several tests probe one frame later to include an event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/schedule/schedule_playback.h"
#include "tests/engine/schedule/schedule_fixtures.h"
#include "tests/support/allocation_counter.h"

namespace velmora {
namespace {

using namespace tests;

// The id is the same on each call, so two lanes made here for one song would share it.
AutomationLane bendLane(const std::string& trackId, std::int64_t tick, double value)
{
    AutomationLane lane;
    lane.id = "automation-0000000000000000000000000000000b";
    lane.targetId = trackId;
    lane.target = static_cast<std::int32_t>(AutomationTarget::PitchBend);
    lane.points = {{tick, value, 1, {}}};
    return lane;
}

// The cursor of a channel by replaying every event before the frame from the start.
TrackCursor replayedTo(const ScheduledTrack& track, std::int64_t frame)
{
    // Starts empty and reads no cursorCheckpoints, so an error in those cannot reach the result.
    TrackCursor cursor;
    for (const ScheduleEvent& event : track.events)
        if (event.frame < frame)
            applyScheduleEvent(cursor, track, event);
    return cursor;
}

std::vector<std::uint32_t> heldIdentities(const TrackCursor& cursor)
{
    // Reads just the first heldCount entries and keeps their order, so comparing the result also
    // checks the order of the held notes.
    std::vector<std::uint32_t> held;
    for (std::uint32_t i = 0; i < cursor.heldCount; ++i)
        held.push_back(cursor.heldNotes[i].noteIdentity);
    return held;
}

TEST(ScheduleEvents, OneFrameOrdersOffControllerOnBendAndKeepsNoteOrder)
{
    Song song = songOfBars(4);
    Track& track = addTrack(song, "t");
    // The first note ends on the tick where the other two start. Pitch 64 is listed before 62 to
    // show that notes starting together keep their list order and are not sorted by pitch.
    track.notes = {note(0, 480, 60), note(480, 480, 64), note(480, 480, 62)};
    track.controllers = {controller(480, 7, 99)};
    song.automationLanes = {bendLane("t", 480, 0.0)};

    const std::vector<std::string> lines = eventLines(prepare(song)->tracks[0].events);
    // Tick 480 is frame 12,000; the bend lane's value 0 is the centre, 8,192.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6),
              (std::vector<std::string>{"12000 off 60 0 #0", "12000 cc 7 99 #0", "12000 on 64 90 #1",
                                        "12000 on 62 90 #2", "12000 bend 0 8192 #0"}));
}

TEST(ScheduleEvents, ANoteOffReleasesItsPitchOnlyWhenNoOtherNoteHoldsIt)
{
    struct Case {
        const char* name;
        bool resetBetween;
        std::vector<bool> releases; // of the two note-offs, in order
    };
    // In the second case controller 123 at tick 600 drops both notes, so at 960 nothing else holds
    // the pitch and both note-offs release it.
    const Case cases[] = {{"overlapping", false, {false, true}}, {"all notes off between", true, {true, true}}};
    for (const Case& c : cases) {
        Song song = songOfBars(4);
        Track& track = addTrack(song, "t");
        // The notes cover ticks 0 to 960 and 480 to 1,440. At 960 the second still holds pitch 60,
        // so the first note-off does not release it; the one at 1,440 does.
        track.notes = {note(0, 960, 60), note(480, 960, 60)};
        if (c.resetBetween)
            track.controllers = {controller(600, 123, 0)};
        std::vector<bool> releases;
        // Held in a local: a range-for over a member of the temporary would read freed events.
        const auto prepared = prepare(song);
        for (const ScheduleEvent& event : prepared->tracks[0].events)
            if (event.kind == static_cast<std::int32_t>(ScheduleEventKind::NoteOff))
                releases.push_back(event.releasesPitch);
        EXPECT_EQ(releases, c.releases) << c.name;
    }
}

TEST(ScheduleCursor, KeepsTheNewest128HeldNotes)
{
    Song song = songOfBars(4);
    Track& track = addTrack(song, "t");
    // One note more than the cursor holds, all at tick 0. Note 128 wraps round to pitch 0 with
    // velocity 29, while note 0 has the same pitch with velocity 1.
    for (int i = 0; i < 129; ++i)
        track.notes.push_back(note(0, 480, i % 128, 1 + i % 100));
    const auto data = prepare(song);
    const ScheduledTrack& scheduled = data->tracks[0];

    // Frame 1 takes in the note-ons at frame 0 and none of the note-offs at 12,000.
    const TrackCursor cursor = cursorAtFrame(scheduled, 1);
    ASSERT_EQ(cursor.heldCount, 128u);
    // Skips the first identity: the oldest note is the one that gives way to the 129th.
    const std::vector<std::uint32_t> expected(scheduled.noteIdentities.begin() + 1, scheduled.noteIdentities.end());
    EXPECT_EQ(heldIdentities(cursor), expected);
    // Pitch 0 is held by the 129th note only; its velocity is the newest one.
    EXPECT_EQ(cursor.velocityByPitch[0], 1 + 128 % 100);
    // Notes 0 and 128 share this pitch. A count of 1 shows that dropping note 0 also took its key
    // off the pitch.
    EXPECT_EQ(cursor.keyDownByPitch[0], 1);
    EXPECT_EQ(cursor.chanceByPitch[0], scheduled.chanceValues[128]);
}

TEST(ScheduleCursor, SustainKeepsReleasedNotesUntilThePedalLifts)
{
    struct Case {
        const char* name;
        ControllerEvent lift; // what ends the sustained note, at tick 1,440
        bool heldAfterLift;
    };
    // Values 63 and 64 mark the border between a lifted and a pressed pedal. Controllers 120, 121
    // and 123 end the note although controller 64 itself stays at 127.
    const Case cases[] = {
        {"pedal up", controller(1440, 64, 0), false},
        {"pedal half", controller(1440, 64, 63), false},
        {"pedal still down", controller(1440, 64, 64), true},
        {"reset all controllers", controller(1440, 121, 0), false},
        {"all notes off", controller(1440, 123, 0), false},
        {"all sound off", controller(1440, 120, 0), false},
    };
    for (const Case& c : cases) {
        Song song = songOfBars(4);
        Track& track = addTrack(song, "t");
        track.notes = {note(0, 480, 60)};
        track.controllers = {controller(0, 64, 127), c.lift};
        const auto data = prepare(song);
        const ScheduledTrack& scheduled = data->tracks[0];

        // Frame 12,001 is one past the note-off. The key is up, but the pedal keeps the note in
        // heldNotes and its velocity, the fixture's default 90, in place.
        const TrackCursor released = cursorAtFrame(scheduled, 480 * 25 + 1);
        ASSERT_EQ(released.heldCount, 1u) << c.name;
        EXPECT_FALSE(released.heldNotes[0].keyDown) << c.name;
        EXPECT_EQ(released.keyDownByPitch[60], 0) << c.name;
        EXPECT_EQ(released.velocityByPitch[60], 90) << c.name;

        const TrackCursor after = cursorAtFrame(scheduled, 1440 * 25 + 1);
        EXPECT_EQ(after.heldCount, c.heldAfterLift ? 1u : 0u) << c.name;
    }

    // A later note-off while the pedal is up removes the released notes with it.
    Song song = songOfBars(4);
    Track& track = addTrack(song, "t");
    track.notes = {note(0, 480, 60), note(600, 480, 62)};
    track.controllers = {controller(0, 64, 127), controller(500, 64, 0)};
    const auto data = prepare(song);
    // Frame 13,750 lies after the pedal lift at 12,500 and before the second note-on at 15,000, so
    // no note may be held.
    EXPECT_EQ(cursorAtFrame(data->tracks[0], 550 * 25).heldCount, 0u);
}

TEST(ScheduleCursor, EntersAnyFrameAsAReplayFromTheStartWould)
{
    Song song = songOfBars(8);
    Track& track = addTrack(song, "t");
    // Lengths of 50 to 139 ticks at a spacing of 40 make neighbouring notes overlap, so the cursor
    // often holds several at once.
    for (int i = 0; i < 700; ++i)
        track.notes.push_back(note(i * 40, 50 + i % 90, 36 + i % 48, 1 + i % 127));
    // Every third event is the pedal, with values 0, 111, 94, 77, 60 and so on: it goes down at i
    // = 3 and lifts at i = 12, so sustained notes are part of the replay.
    for (int i = 0; i < 300; ++i)
        track.controllers.push_back(controller(i * 97, i % 3 == 0 ? 64 : 1 + i % 100, (i * 37) % 128));
    song.automationLanes = {bendLane("t", 5000, 1.0)};
    const auto data = prepare(song);
    const ScheduledTrack& scheduled = data->tracks[0];
    // Without several checkpoints the comparison below would say little about entering from one.
    ASSERT_GT(scheduled.cursorCheckpoints.size(), 5u);

    EXPECT_EQ(cursorAtFrame(scheduled, 0), TrackCursor{});
    for (std::size_t i = 0; i < scheduled.events.size(); i += 7) {
        const std::int64_t frame = scheduled.events[i].frame;
        // The first event is at frame 0, so the first probe is -1, where the replay gives an empty
        // cursor.
        for (const std::int64_t probe : {frame - 1, frame, frame + 1}) {
            const TrackCursor cursor = cursorAtFrame(scheduled, probe);
            ASSERT_EQ(cursor, replayedTo(scheduled, probe)) << "frame " << probe;
        }
    }
    // At an event's own frame the event is not applied yet.
    const ScheduleEvent& some = scheduled.events[1000];
    // 1,000 events precede index 1000. Those that share its frame are not applied either, so the
    // count may be lower.
    EXPECT_LE(cursorAtFrame(scheduled, some.frame).eventsApplied, 1000u);
}

TEST(ScheduleCursor, StreamsBlockByBlockWithoutAllocating)
{
    Song song = songOfBars(8);
    for (int t = 0; t < 4; ++t) {
        Track& track = addTrack(song, "t" + std::to_string(t));
        for (int i = 0; i < 400; ++i)
            track.notes.push_back(note(i * 70 + t, 60 + i % 30, 40 + (i + t) % 40));
        for (int i = 0; i < 100; ++i)
            track.controllers.push_back(controller(i * 300, 1, i % 128));
    }
    const auto data = prepare(song);

    // Sized before the counter starts, so that this allocation is not counted.
    std::vector<TrackCursor> cursors(data->tracks.size());
    std::size_t applied = 0;
    double beats = 0.0;
    {
        test::AllocationCounter counter;
        // Enter midway, as a seek does, then stream to the end in 512-frame blocks.
        const std::int64_t seek = scheduleSampleAtBeat(*data, 5.5);
        for (std::size_t c = 0; c < cursors.size(); ++c)
            cursors[c] = cursorAtFrame(data->tracks[c], seek);
        // Each limit is exclusive and is the next block's start, so no event is skipped or applied
        // twice. The last block starts at 767,904 and reaches past the closing events at 768,000.
        for (std::int64_t frame = seek; frame <= data->musicalEndFrame; frame += 512) {
            for (std::size_t c = 0; c < cursors.size(); ++c)
                applied += advanceCursor(cursors[c], data->tracks[c], frame + 512);
            beats = scheduleBeatAtSample(*data, frame);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_GT(applied, 1000u);
    // The last block starts at 767,904, and 24,000 frames a beat make that about beat 31.996.
    EXPECT_GT(beats, 31.0);
    for (std::size_t c = 0; c < cursors.size(); ++c) {
        EXPECT_EQ(cursors[c].eventsApplied, data->tracks[c].events.size());
        // The closing events lie on the end frame itself, so the replay needs one frame more to
        // include them.
        EXPECT_EQ(cursors[c], replayedTo(data->tracks[c], data->musicalEndFrame + 1));
    }
}

TEST(ScheduleTime, ConvertsBeatsAndFramesAndExtrapolatesPastTheEnd)
{
    Song song = songOfBars(4); // 8 s at 120 BPM
    TempoPoint faster;
    // Tick 7,680 is beat 8, at 4 s or frame 192,000. From here a beat takes 12,000 frames, not
    // 24,000.
    faster.tick = 7680;
    faster.bpm = 240.0;
    song.tempos.push_back(faster);
    addTrack(song, "t");
    const auto data = prepare(song); // 4 s, then 2 bars at 240 BPM: 2 s more
    ASSERT_EQ(data->musicalEndFrame, 288000);

    struct Case {
        double beat;
        std::int64_t frame;
    };
    // Beat 12 is 192,000 + 4 * 12,000 = 240,000. Beats 17 and 20 lie past the song's 16 beats and
    // go on at 12,000 frames each.
    const Case cases[] = {{0.0, 0},       {4.0, 96000},   {8.0, 192000}, {12.0, 240000},
                          {16.0, 288000}, {17.0, 300000}, {20.0, 336000}};
    for (const Case& c : cases) {
        EXPECT_EQ(scheduleSampleAtBeat(*data, c.beat), c.frame) << c.beat;
        EXPECT_NEAR(scheduleBeatAtSample(*data, c.frame), c.beat, 1e-9) << c.beat;
    }
    // One frame past the end already extrapolates at the final tempo.
    EXPECT_NEAR(scheduleBeatAtSample(*data, 288001), 16.0 + 4.0 / 48000.0, 1e-12);
}

} // namespace
} // namespace velmora
