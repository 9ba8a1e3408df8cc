/*
 * Pins the bounds that schedule preparation puts on a song, by preparing songs at a bound and
 * outside it and comparing the refusal text. The builders make songs that are large in one respect
 * and modest in the others, so that the expected limit is the one that trips. Size limits are rows
 * of Limit run through expectLimits; range checks change one field of a valid song. Every check
 * goes through preparationOf, which starts a new identity counter, so no state passes from one
 * song to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/schedule/schedule_preparation.h"
#include "tests/engine/schedule/schedule_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace tests;

// Returned in place of a refusal text, so that one string comparison covers both outcomes. It must
// differ from every message expected here.
constexpr const char* accepted = "(accepted)";

// firstIdentity is the number the first new note draws, which lets a test start right at the
// identity limit. The result is the message of the std::invalid_argument thrown, or `accepted`.
std::string preparationOf(const Song& song, std::int32_t firstIdentity = 1)
{
    return refusalOf<std::invalid_argument>(
        [&] {
            std::atomic<std::int32_t> counter{firstIdentity};
            prepare(song, counter);
        },
        accepted);
}

// A song just at a limit and one just past it.
struct Limit {
    const char* name;
    // Builds a new song on each call, so the table holds no big songs.
    std::function<Song(bool past)> song;
    // The exact text expected for the past song; a reworded message in preparation has to be
    // changed here too.
    const char* sentence;
};

// The points sit on successive ticks and all say 120 BPM, so only their number grows. The clips
// share one asset and start a bar apart: 40 of them start at ticks 0 to 149,760, inside the 50
// bars.
Song withTempoPoints(std::size_t count, std::size_t clips)
{
    Song song = songOfBars(50);
    for (std::size_t i = 0; i < count; ++i) {
        TempoPoint point;
        point.tick = static_cast<std::int64_t>(i);
        point.bpm = 120.0;
        song.tempos.push_back(point);
    }
    Track& audio = addTrack(song, "audio", 1);
    const auto asset = rampAsset("audio-shared", 4800);
    for (std::size_t i = 0; i < clips; ++i)
        audio.audioClips.push_back(
            audioClip("clip-" + std::to_string(i), asset, static_cast<std::int64_t>(i) * 3840, 4800));
    return song;
}

// `count` notes `spacing` ticks long and apart: on two tracks in turn, or all on the first
// when they ratchet.
Song withNotes(std::size_t count, std::int32_t ratchets = 1, std::int64_t spacing = 1)
{
    const auto ticks = static_cast<std::int64_t>(count) * spacing;
    // The bars the notes fill plus two, so the last note stays inside the song: 200,000 notes of
    // one tick give 52 + 2 = 54 bars.
    Song song = songOfBars(static_cast<std::int32_t>(ticks / 3840 + 2));
    addTrack(song, "a").notes.reserve(count);
    addTrack(song, "b").notes.reserve(count / 2 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        Note n = note(static_cast<std::int64_t>(i) * spacing, spacing, 60 + static_cast<std::int32_t>(i % 24));
        n.ratchets = ratchets;
        // Taking turns halves the load of each channel, so the song-wide total trips first.
        // Ratcheted notes pile up on one track to reach the limit of a single channel.
        song.tracks[ratchets > 1 ? 0 : i % 2].notes.push_back(n);
    }
    return song;
}

// Successive ticks and two tracks keep both the blocks and the channels lightly loaded: 400,000
// controllers are 200,000 on each track.
Song withControllers(std::size_t count)
{
    Song song = songOfBars(static_cast<std::int32_t>(count / 3840 + 2));
    addTrack(song, "a").controllers.reserve(count / 2 + 1);
    addTrack(song, "b").controllers.reserve(count / 2 + 1);
    for (std::size_t i = 0; i < count; ++i)
        song.tracks[i % 2].controllers.push_back(controller(static_cast<std::int64_t>(i), 1, 64));
    return song;
}

// The two tempo rows expect one sentence for different reasons. The first has no clips and goes
// past 65,536 points. The second stays below that count: 49,999 points times 40 clips make
// 1,999,960 and pass, 50,000 times 40 make 2,000,000 and are refused.
const std::vector<Limit>& limits()
{
    static const std::vector<Limit> table = {
        {"tempo points", [](bool past) { return withTempoPoints(past ? 65'537 : 65'536, 0); },
         "The tempo and audio-clip combination exceeds the streaming preparation limit."},
        {"clips times tempo points", [](bool past) { return withTempoPoints(past ? 50'000 : 49'999, 40); },
         "The tempo and audio-clip combination exceeds the streaming preparation limit."},
        {"base tempo",
         [](bool past) {
             Song song = songOfBars(4);
             song.settings.baseTempo = past ? 1000.5 : 1000.0;
             return song;
         },
         "Streaming requires a valid tempo and at most 64 tracks."},
        {"tracks",
         [](bool past) {
             Song song = songOfBars(4);
             // Only the song's own tracks count: the master channel that preparation adds does not
             // use up one of the 64.
             for (int i = 0; i < (past ? 65 : 64); ++i)
                 addTrack(song, "track-" + std::to_string(i));
             return song;
         },
         "Streaming requires a valid tempo and at most 64 tracks."},
        {"two hours",
         [](bool past) {
             Song song = songOfBars(4);
             // One second has 1,920 ticks here, and 7,200 × 1,920 = 13,824,000. The explicit
             // length decides, not the four bars, which last 8 s.
             song.explicitLengthTicks = 13'824'000 + (past ? 1 : 0); // 7,200 s at 120 BPM
             return song;
         },
         "Streaming arrangements must last at most two hours."},
        {"inserts",
         [](bool past) {
             Song song = songOfBars(4);
             Track& track = addTrack(song, "t");
             for (int i = 0; i < (past ? 9 : 8); ++i) {
                 PluginState effect;
                 effect.id = "fx-" + std::to_string(i);
                 effect.name = effect.id;
                 effect.format = "Velmora";
                 effect.identifier = "velmora.stock.gate";
                 track.effects.push_back(effect);
             }
             return song;
         },
         "Streaming event or insert limit exceeded."},
        {"events in one block",
         [](bool past) {
             Song song = songOfBars(4);
             // Ticks 100 to 120 are frames 2,500 to 3,000. That span crosses 2,560, a multiple of
             // 512, so the limit must hold for a window at any offset, not just for blocks counted
             // from frame 0.
             Track& track = addTrack(song, "t");
             // 20 ticks are 500 frames: all of them fall within one 512-frame window.
             for (int i = 0; i < (past ? 4'097 : 4'096); ++i)
                 track.controllers.push_back(controller(100 + i % 21, 1, i % 128));
             return song;
         },
         "Too many MIDI events in one streaming block; simplify the part."},
        {"frozen release of ten seconds",
         [](bool past) {
             Song song = frozenSong();
             // Ten seconds at 48,000 frames a second. Track and frozen pair get the same tail, so
             // the source is long enough and only the ten-second bound can refuse.
             const std::uint64_t tail = 480'000 + (past ? 1 : 0);
             song.tracks[1] = frozenAudioTrack("frz", tail);
             song.frozenTracks[0].releaseTailFrames = tail;
             return song;
         },
         "Frozen instrument release frames exceed the source asset or 10-second tail limit."},
        {"frozen release within the source",
         [](bool past) {
             Song song = frozenSong();
             // The frozen pair keeps its release while the audio track is built one frame too
             // short for it.
             song.tracks[1] = frozenAudioTrack("frz", frozenTailFrames - (past ? 1 : 0));
             return song;
         },
         "Frozen instrument release frames exceed the source asset or 10-second tail limit."},
    };
    return table;
}

void expectLimits(const std::vector<Limit>& table)
{
    for (const Limit& limit : table) {
        // The accepted song shows that the refusal after it comes from the step past the bound and
        // not from something else in the builder's song.
        EXPECT_EQ(preparationOf(limit.song(false)), accepted) << limit.name;
        EXPECT_EQ(preparationOf(limit.song(true)), limit.sentence) << limit.name;
    }
}

TEST(StreamingScheduleLimits, EachLimitAcceptsItsBoundAndRefusesOnePast)
{
    expectLimits(limits());
}

// The item totals need songs of hundreds of thousands of items: one test each, so
// they run side by side.
TEST(StreamingScheduleLimits, NotesInAllChannels)
{
    expectLimits({{"notes in all", [](bool past) { return withNotes(past ? 200'001 : 200'000); },
                   "Streaming event or insert limit exceeded."}});
}

TEST(StreamingScheduleLimits, ControllersInAllChannels)
{
    expectLimits({{"controllers in all", [](bool past) { return withControllers(past ? 400'001 : 400'000); },
                   "Streaming event or insert limit exceeded."}});
}

TEST(StreamingScheduleLimits, EventsOfOneChannel)
{
    // 12,500 notes of 32 ratchets make 400,000 hits on one channel; one more note makes 400,032.
    // Notes of 32 ticks leave one whole tick for each hit.
    expectLimits({{"ratchet events", [](bool past) { return withNotes(past ? 12'501 : 12'500, 32, 32); },
                   "Ratchets exceed the streaming event limit."},
                  {"automation events after ratchets",
                   [](bool past) {
                       // Ratchets fill the channel exactly to its bound, so a single automation
                       // point goes over it. The lane must target track a, which holds all the
                       // notes.
                       Song song = withNotes(12'500, 32, 32);
                       if (past) {
                           AutomationLane lane;
                           lane.id = "automation-00000000000000000000000000000001";
                           lane.targetId = "a";
                           lane.target = static_cast<std::int32_t>(AutomationTarget::MidiController);
                           lane.controllerNumber = 74;
                           lane.points = {{0, 0.5, 1, {}}};
                           song.automationLanes.push_back(lane);
                       }
                       return song;
                   },
                   "The MIDI automation exceeds the streaming event limit."}});
}

TEST(StreamingScheduleLimits, RefusesTempoFollowAudioThatNeedsANewRender)
{
    // Accepted before the change, so the refusal below comes from the tempo-follow state alone.
    Song song = songWithClip();
    EXPECT_EQ(preparationOf(song), accepted);
    // A tempo-following clip whose stored render was made for other timing.
    song.tracks[1].audioClips[0].tempoFollow = followState(rampAsset("audio-original", 96000), 3840);
    EXPECT_EQ(preparationOf(song), "Tempo-follow audio needs background preparation before playback.");
}

TEST(StreamingScheduleLimits, SessionNoteIdentitiesStopAtTheirLimit)
{
    Song song = songOfBars(4);
    // One note draws one identity, so the starting counter is the very number tested.
    addTrack(song, "t").notes = {note(0, 480, 60)};
    EXPECT_EQ(preparationOf(song, 0x0FFF'FFFF), accepted);
    EXPECT_EQ(preparationOf(song, 0x1000'0000), "The session note identity limit was reached; reload playback.");
    // The counter is signed, so negative values have to be refused as well.
    EXPECT_EQ(preparationOf(song, -5), "The session note identity limit was reached; reload playback.");
}

TEST(StreamingScheduleLimits, RefusesChannelMixOutsideItsRange)
{
    struct Case {
        const char* name;
        std::function<void(Track&)> change;
        bool valid;
    };
    // NaN compares false with every number, so a check such as gain < 0 || gain > 2 would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"channel 15", [](Track& t) { t.midiChannel = 15; }, true},
        {"channel 16", [](Track& t) { t.midiChannel = 16; }, false},
        {"channel -1", [](Track& t) { t.midiChannel = -1; }, false},
        {"gain 2", [](Track& t) { t.gain = 2.0f; }, true},
        {"gain above 2", [](Track& t) { t.gain = 2.001f; }, false},
        {"gain below 0", [](Track& t) { t.gain = -0.001f; }, false},
        {"gain NaN", [nan](Track& t) { t.gain = nan; }, false},
        {"pan -1", [](Track& t) { t.pan = -1.0f; }, true},
        {"pan above 1", [](Track& t) { t.pan = 1.001f; }, false},
        {"pan NaN", [nan](Track& t) { t.pan = nan; }, false},
    };
    for (const Case& c : cases) {
        Song song = songOfBars(4);
        c.change(addTrack(song, "t"));
        EXPECT_EQ(preparationOf(song), c.valid ? accepted : "Invalid streaming channel mix.") << c.name;
    }
}

TEST(StreamingScheduleLimits, RefusesNotesAndControllersOutsideTheirRanges)
{
    struct NoteCase {
        const char* name;
        std::function<void(Note&)> change;
        bool valid;
    };
    // Four bars end at tick 15,360. A note must start before that tick but may sound past it: the
    // one at 15,359 keeps its 480 ticks and is accepted.
    const std::vector<NoteCase> notes = {
        {"last tick", [](Note& n) { n.startTick = 15'359; }, true},
        {"at the song end", [](Note& n) { n.startTick = 15'360; }, false},
        {"before the start", [](Note& n) { n.startTick = -1; }, false},
        {"zero length", [](Note& n) { n.lengthTicks = 0; }, false},
        {"pitch 0", [](Note& n) { n.pitch = 0; }, true},
        {"pitch 127", [](Note& n) { n.pitch = 127; }, true},
        {"pitch 128", [](Note& n) { n.pitch = 128; }, false},
        {"pitch -1", [](Note& n) { n.pitch = -1; }, false},
        {"velocity 0", [](Note& n) { n.velocity = 0; }, false},
        {"velocity 128", [](Note& n) { n.velocity = 128; }, false},
        {"probability above 1", [](Note& n) { n.probability = 1.01f; }, false},
        {"probability NaN", [](Note& n) { n.probability = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"ratchets 0", [](Note& n) { n.ratchets = 0; }, false},
        {"ratchets 33", [](Note& n) { n.ratchets = 33; }, false},
        {"delay 960", [](Note& n) { n.swingDelayTicks = 960; }, true},
        {"delay -961", [](Note& n) { n.swingDelayTicks = -961; }, false},
    };
    for (const NoteCase& c : notes) {
        Song song = songOfBars(4);
        Note n = note(0, 480, 60);
        c.change(n);
        addTrack(song, "t").notes = {n};
        EXPECT_EQ(preparationOf(song), c.valid ? accepted : "Invalid streaming MIDI note.") << c.name;
    }

    struct ControllerCase {
        const char* name;
        ControllerEvent event;
        bool valid;
    };
    // Unlike a note, a controller may sit on the end tick itself. The arguments are tick, number
    // and value.
    const std::vector<ControllerCase> controllers = {
        {"at the song end", controller(15'360, 1, 1), true}, {"past the song end", controller(15'361, 1, 1), false},
        {"before the start", controller(-1, 1, 1), false},   {"number 128", controller(0, 128, 1), false},
        {"number -1", controller(0, -1, 1), false},          {"value 128", controller(0, 1, 128), false},
        {"value -1", controller(0, 1, -1), false},
    };
    for (const ControllerCase& c : controllers) {
        Song song = songOfBars(4);
        addTrack(song, "t").controllers = {c.event};
        EXPECT_EQ(preparationOf(song), c.valid ? accepted : "Invalid streaming MIDI controller.") << c.name;
    }
}

} // namespace
} // namespace velmora
