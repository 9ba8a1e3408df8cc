// Mixer values: reading a channel, the optimistic fader edit and its refusals.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/routing/mixer_values.h"
#include "tests/document/session_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using session_tests::sessionSong;

// One channel of each kind: two tracks, a bus, a return and the master that belongs to the song.
// The tests reach the nodes by index, so the bus must stay first and the return second.
Song mixerSong()
{
    Song song = sessionSong(2);
    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Bus";
    // The return starts as a copy of the bus and differs only in ID and kind. The bus keeps the
    // default kind.
    RoutingNode ret = bus;
    ret.id = "return-1";
    ret.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    song.routingNodes = {bus, ret};
    return song;
}

AutomationLane lane(std::string id, std::string target, AutomationTarget kind, bool withPoint,
                    AutomationReadMode mode = AutomationReadMode::Read)
{
    AutomationLane result;
    result.id = std::move(id);
    result.targetId = std::move(target);
    result.target = static_cast<std::int32_t>(kind);
    result.readMode = static_cast<std::int32_t>(mode);
    // Whether a lane has a point matters as much as its mode: a Read lane without points does not
    // hold the fader.
    if (withPoint)
        result.points.push_back({0, 0.5, 0, "point-1"});
    return result;
}

// Returns the sentence of the refusal, or an empty string when the edit was accepted. An accepted
// edit stays in the caller's song, so later calls on the same song build on it; a refused one must
// leave the song exactly as it was.
std::string refusal(Song& song, const std::string& channel, MixParameter parameter, double value)
{
    const Song before = song;
    MixerChannelState expected;
    // Set before the lookup, because a lookup that throws leaves this state as it is, and the edit
    // still has to know which channel was meant.
    expected.identity = channel;
    try {
        expected = mixerChannelState(song, channel);
    } catch (const std::invalid_argument&) {
        // A missing channel: the edit itself must refuse.
    }
    const std::string sentence =
        tests::refusalOf<std::invalid_argument>([&] { setMixerValue(song, expected, parameter, value); }, "");
    if (!sentence.empty())
        EXPECT_EQ(song, before) << "a refusal changed the song";
    return sentence;
}

TEST(MixerValues, ReadsEveryKindOfChannel)
{
    Song song = mixerSong();
    song.masterGain = 1.5f;
    song.masterRevision = 7;
    song.tracks[1].locked = true;
    song.tracks[1].revision = 3;
    // The lanes are out of order on purpose, and one is a send lane. The channel state must leave
    // the send out and give lane-a before lane-b, whatever their order in the song.
    song.automationLanes = {lane("lane-b", "track-1", AutomationTarget::Pan, false),
                            lane("lane-a", "track-1", AutomationTarget::Volume, true),
                            lane("lane-c", "track-1", AutomationTarget::Send, true)};

    // The empty identity stands for the master.
    const auto master = mixerChannelState(song, "");
    EXPECT_EQ(master.kind, MixerChannelState::Kind::Master);
    EXPECT_EQ(master.gain, 1.5f);
    EXPECT_EQ(master.revision, 7u);

    const auto track = mixerChannelState(song, "track-1");
    EXPECT_EQ(track.kind, MixerChannelState::Kind::Track);
    EXPECT_TRUE(track.locked);
    EXPECT_EQ(track.revision, 3u);
    ASSERT_EQ(track.lanes.size(), 2u) << "only gain and pan lanes";
    EXPECT_EQ(track.lanes[0].id, "lane-a");
    EXPECT_TRUE(track.lanes[0].hasPoints);
    EXPECT_EQ(track.lanes[1].id, "lane-b");

    EXPECT_EQ(mixerChannelState(song, "bus-1").kind, MixerChannelState::Kind::Bus);
    EXPECT_EQ(mixerChannelState(song, "return-1").kind, MixerChannelState::Kind::Return);
}

TEST(MixerValues, ChannelLookupRefusals)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        std::string channel;
        std::string expected;
    };
    // The empty ID belongs to the master, so a track that carries it makes the lookup ambiguous. A
    // track gain of 1.5 is invalid, although the same value is read without complaint from the
    // master, whose range goes up to 2.
    const std::vector<Case> cases{
        {"missing", [](Song&) {}, "nothing", "This mixer channel no longer exists. Open its controls again."},
        {"track with the master's identity", [](Song& s) { s.tracks[0].id = ""; }, "",
         "Mixer channel IDs must be unique. Repair the project before editing."},
        {"bus and track share an identity", [](Song& s) { s.routingNodes[0].id = "track-0"; }, "track-0",
         "Mixer channel IDs must be unique. Repair the project before editing."},
        {"bad bus kind", [](Song& s) { s.routingNodes[0].kind = 5; }, "bus-1",
         "The mixer channel has an invalid bus type."},
        {"track gain above 1", [](Song& s) { s.tracks[0].gain = 1.5f; }, "track-0",
         "This channel has invalid mixer settings. Repair the project before editing."},
        {"NaN pan", [](Song& s) { s.masterPan = std::numeric_limits<float>::quiet_NaN(); }, "",
         "This channel has invalid mixer settings. Repair the project before editing."},
        {"unnamed lane", [](Song& s) { s.automationLanes = {lane("", "track-0", AutomationTarget::Volume, false)}; },
         "track-0", "Mixer automation lane IDs must be unique and nonempty."},
        {"repeated lane",
         [](Song& s) {
             // The lanes drive different controls, yet the repeated ID alone is enough for a
             // refusal.
             s.automationLanes = {lane("l", "track-0", AutomationTarget::Volume, false),
                                  lane("l", "track-0", AutomationTarget::Pan, false)};
         },
         "track-0", "Mixer automation lane IDs must be unique and nonempty."},
        {"bad lane mode",
         [](Song& s) {
             s.automationLanes = {lane("l", "track-0", AutomationTarget::Volume, false)};
             // The mode is stored as a plain integer, so a song can carry a number that matches no
             // mode. Reading the channel has to catch it.
             s.automationLanes[0].readMode = 4;
         },
         "track-0", "This mixer automation lane has an invalid mode."},
    };
    for (const auto& c : cases) {
        Song song = mixerSong();
        c.change(song);
        try {
            mixerChannelState(song, c.channel);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would end the
            // test at the first one.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.expected) << c.name;
        }
    }
}

// The sentences also fix the order of the checks. Infinity for a missing channel reports the value
// and not the channel, and solo on the master is refused for its kind even with the valid value 0.
TEST(MixerValues, ValueRulesPerParameterAndKind)
{
    struct Case {
        std::string channel;
        MixParameter parameter;
        double value;
        std::string expected; // empty: accepted
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Limits are inclusive: a pan of -1 and 1 passes and -1.0001 does not. A gain of 1.5 is too
    // much for a track but fits a bus, a return and the master.
    const std::vector<Case> cases{
        {"track-0", MixParameter::Gain, nan, "Enter a finite mixer value."},
        {"nothing", MixParameter::Gain, std::numeric_limits<double>::infinity(), "Enter a finite mixer value."},
        {"track-0", MixParameter::Gain, 1.5, "Track gain must be between 0 and 1."},
        {"bus-1", MixParameter::Gain, 1.5, ""},
        {"return-1", MixParameter::Gain, 1.5, ""},
        {"", MixParameter::Gain, 1.5, ""},
        {"", MixParameter::Gain, 2.5, "Bus/return gain must be between 0 and 2."},
        {"track-0", MixParameter::Pan, -1.0, ""},
        {"track-0", MixParameter::Pan, 1.0, ""},
        {"track-0", MixParameter::Pan, -1.0001, "Pan must be between -1 and 1."},
        {"track-0", MixParameter::Mute, 0.5, "Mute requires exactly 0 or 1."},
        {"track-0", MixParameter::Mute, 1.0, ""},
        {"bus-1", MixParameter::Solo, 1.0, "Solo is available on instrument/audio tracks, not buses or returns."},
        {"", MixParameter::Solo, 0.0, "Solo is available on instrument/audio tracks, not buses or returns."},
        {"track-0", MixParameter::Solo, 2.0, "Solo requires exactly 0 or 1."},
        {"track-0", static_cast<MixParameter>(9), 1.0, "Choose a supported mixer control."},
    };
    for (const auto& c : cases) {
        // A new song for each case, because accepted values are written into it.
        Song song = mixerSong();
        EXPECT_EQ(refusal(song, c.channel, c.parameter, c.value), c.expected)
            << c.channel << " parameter " << static_cast<int>(c.parameter) << " value " << c.value;
    }
}

TEST(MixerValues, WritesTheChannelAndRaisesItsRevision)
{
    Song song = mixerSong();
    ASSERT_TRUE(setMixerValue(song, mixerChannelState(song, "track-0"), MixParameter::Solo, 1.0));
    EXPECT_TRUE(song.tracks[0].soloed);
    // The revision goes from 0 to 1 with the write. This is how an older reading of the channel
    // can be told apart from the present one.
    EXPECT_EQ(song.tracks[0].revision, 1u);
    ASSERT_TRUE(setMixerValue(song, mixerChannelState(song, ""), MixParameter::Pan, -0.25));
    // -0.25 has an exact float form, so the double passed in can be compared without a tolerance.
    EXPECT_EQ(song.masterPan, -0.25f);
    EXPECT_EQ(song.masterRevision, 1u);
    ASSERT_TRUE(setMixerValue(song, mixerChannelState(song, "bus-1"), MixParameter::Mute, 1.0));
    EXPECT_TRUE(song.routingNodes[0].muted);

    // A value already in place changes nothing, not even on a locked track.
    song.tracks[1].locked = true;
    const Song before = song;
    // The result false means that nothing was written. The check for an unchanged value comes
    // before the lock check, so the locked track brings no refusal here, and its revision stays as
    // it was.
    EXPECT_FALSE(setMixerValue(song, mixerChannelState(song, "track-1"), MixParameter::Gain, song.tracks[1].gain));
    EXPECT_EQ(song, before);
}

TEST(MixerValues, GuardsAgainstChangesLocksAutomationAndRevisionLimits)
{
    Song song = mixerSong();
    song.automationLanes = {lane("vol", "track-0", AutomationTarget::Volume, false)};
    auto expected = mixerChannelState(song, "track-0");
    EXPECT_TRUE(setMixerValue(song, expected, MixParameter::Gain, 0.3)) << "a Read lane without points does not drive";

    // Read again, because the successful edit above raised the track's revision and made the
    // earlier state out of date.
    expected = mixerChannelState(song, "track-0");
    // Only the lane changes after the reading, not the track. The edit must still notice, since a
    // changed lane may have taken control of the fader.
    song.automationLanes[0].revision += 1;
    try {
        setMixerValue(song, expected, MixParameter::Gain, 0.4);
        ADD_FAILURE() << "a changed lane was not noticed";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "This mixer channel or its automation changed. Open its controls again.");
    }

    // With a point the Read lane now drives the gain, and a manual value would be at odds with the
    // automation.
    song.automationLanes[0].points.push_back({0, 0.2, 0, "p"});
    EXPECT_EQ(refusal(song, "track-0", MixParameter::Gain, 0.4),
              "This control is driven by Read automation. Turn that lane Off or edit its points before changing the "
              "fader/pan.");
    EXPECT_EQ(refusal(song, "track-0", MixParameter::Pan, 0.4), "") << "a volume lane does not block the pan";
    // The point stays in place. Turning the lane Off is enough to free the fader, as the sentence
    // of the refusal promises.
    song.automationLanes[0].readMode = static_cast<std::int32_t>(AutomationReadMode::Off);
    EXPECT_EQ(refusal(song, "track-0", MixParameter::Gain, 0.4), "");

    song.tracks[1].locked = true;
    EXPECT_EQ(refusal(song, "track-1", MixParameter::Mute, 1.0), "Unlock the track before changing its mix.");

    Section locked;
    locked.id = "section-1";
    locked.barCount = 4;
    locked.locked = true;
    Song sectioned = mixerSong();
    sectioned.sections.push_back(locked);
    // A locked section blocks a track, a bus and the master alike, because a channel's mix reaches
    // across the whole song, including the locked bars.
    for (const std::string channel : {"track-0", "bus-1", ""})
        EXPECT_EQ(refusal(sectioned, channel, MixParameter::Mute, 1.0),
                  "Unlock the song's locked sections before changing a whole-channel mix.");

    Song limits = mixerSong();
    // Raising the highest revision would wrap to 0 and could make an old reading look current. The
    // edit is refused before the gain is written.
    limits.tracks[0].revision = std::numeric_limits<std::uint64_t>::max();
    limits.masterRevision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(refusal(limits, "track-0", MixParameter::Gain, 0.1),
              "The channel has reached its revision limit. Its mix was not changed.");
    EXPECT_EQ(refusal(limits, "", MixParameter::Gain, 0.1),
              "The channel has reached its revision limit. Its mix was not changed.");
    EXPECT_EQ(refusal(limits, "bus-1", MixParameter::Gain, 0.1), "") << "buses have no revision";
}

TEST(MixerValues, AFaderMoveCommitsAsOneVolumeStep)
{
    DocumentSession session = session_tests::openSession(mixerSong());
    Song copy = session.document();
    // The edit works on a copy, so the session's document stays untouched until the commit, and
    // the commit turns the whole move into one step.
    ASSERT_TRUE(setMixerValue(copy, mixerChannelState(copy, "bus-1"), MixParameter::Gain, 1.25));
    ASSERT_TRUE(session.commit(copy, session.beginEdit(), ""));
    EXPECT_EQ(session.undoLabel(), "Edit routing") << "routing nodes changed";
    Song master = session.document();
    ASSERT_TRUE(setMixerValue(master, mixerChannelState(master, ""), MixParameter::Gain, 0.5));
    ASSERT_TRUE(session.commit(master, session.beginEdit(), ""));
    // The master's gain belongs to the song itself, not to a routing node, so this move gets the
    // volume label that the bus move did not.
    EXPECT_EQ(session.undoLabel(), "Change volume");
}

} // namespace
} // namespace velmora
