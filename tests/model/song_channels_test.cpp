/*
 * Pins how a Song finds effects and sends by channel identity, when a send counts as automated,
 * and when a locked section is reported. All but the last test start from channelSong(), which
 * repeats identities on purpose so that each expectation shows which candidate wins. A lookup that
 * finds nothing returns nullptr.
 */
#include <gtest/gtest.h>

#include "model/song.h"

namespace velmora {
namespace {

PluginState slot(const std::string& id)
{
    PluginState state;
    state.id = id;
    return state;
}

Song channelSong()
{
    Song song;
    song.masterEffects = {slot("master-eq")};
    Track first;
    first.id = "shared";
    first.effects = {slot("track-comp")};
    // Two sends share the identity send-a and differ in target and gain, so the target tells which
    // one a lookup returned.
    first.sends = {Send{"send-a", "bus", 0.5f}, Send{"send-b", "", 1.0f}, Send{"send-a", "later", 2.0f}};
    // The copy keeps the identity "shared", so two tracks carry it. Only the effects and sends are
    // replaced, to tell them apart.
    Track second = first;
    second.effects = {slot("second-track")};
    second.sends = {Send{"send-z", "bus", 1.0f}};
    song.tracks = {first, second};
    RoutingNode shadow;
    shadow.id = "shared"; // a bus that repeats a track's identity loses to the track
    shadow.effects = {slot("bus-shadow")};
    RoutingNode bus;
    bus.id = "bus";
    bus.effects = {slot("bus-reverb")};
    song.routingNodes = {shadow, bus};
    return song;
}

TEST(SongChannels, EffectsAreFoundByChannelIdentityTrackFirst)
{
    const Song song = channelSong();
    struct Case {
        const char* channel;
        const char* firstSlot; // nullptr: no channel
    };
    const Case cases[] = {
        {"", "master-eq"},
        {"shared", "track-comp"},
        {"bus", "bus-reverb"},
        {"gone", nullptr},
    };
    for (const Case& c : cases) {
        const auto* effects = song.channelEffects(c.channel);
        if (c.firstSlot == nullptr) {
            EXPECT_EQ(effects, nullptr) << c.channel;
            continue;
        }
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(effects, nullptr) << c.channel;
        EXPECT_EQ(effects->front().id, c.firstSlot) << c.channel;
    }
    // The mutable form addresses the same list.
    Song copy = song;
    // The bus sits at index 1, behind the shadow node, so the next check also shows that the right
    // node was emptied.
    copy.channelEffects("bus")->clear();
    EXPECT_TRUE(copy.routingNodes[1].effects.empty());
}

TEST(SongChannels, SendsAreTheFirstMatchOfTheFirstTrack)
{
    const Song song = channelSong();
    ASSERT_NE(song.findSend("shared", "send-a"), nullptr);
    // The answer "later" would mean that the last duplicate had won.
    EXPECT_EQ(song.findSend("shared", "send-a")->targetId, "bus");
    // The second track's send is hidden behind the first track with that identity.
    EXPECT_EQ(song.findSend("shared", "send-z"), nullptr);
    EXPECT_EQ(song.findSend("bus", "send-a"), nullptr); // routing nodes are not tracks
    EXPECT_EQ(song.findSend("gone", "send-a"), nullptr);
}

TEST(SongChannels, ASendIsAutomatedOnlyByAReadSendLaneWithPoints)
{
    AutomationLane lane;
    lane.id = "automation-1";
    lane.targetId = "shared";
    lane.target = static_cast<std::int32_t>(AutomationTarget::Send);
    lane.parameterId = "send-a";
    // This lane meets every condition, with its read mode left at the default. Each row below
    // changes one field, so a false result can come only from that field.
    lane.points = {AutomationPoint{0, 0.5}};
    struct Case {
        const char* name;
        void (*change)(AutomationLane&);
        bool automated;
    };
    const Case cases[] = {
        {"read lane with points", [](AutomationLane&) {}, true},
        {"no points", [](AutomationLane& l) { l.points.clear(); }, false},
        {"off", [](AutomationLane& l) { l.readMode = static_cast<std::int32_t>(AutomationReadMode::Off); }, false},
        {"another send", [](AutomationLane& l) { l.parameterId = "send-b"; }, false},
        {"another channel", [](AutomationLane& l) { l.targetId = "bus"; }, false},
        {"a volume lane", [](AutomationLane& l) { l.target = static_cast<std::int32_t>(AutomationTarget::Volume); },
         false},
    };
    for (const Case& c : cases) {
        // Song and lane are made afresh for each row, so no change carries over.
        Song song = channelSong();
        AutomationLane changed = lane;
        c.change(changed);
        song.automationLanes = {changed};
        EXPECT_EQ(song.isSendAutomated("shared", "send-a"), c.automated) << c.name;
    }
}

TEST(SongChannels, AnyLockedSectionCounts)
{
    Song song;
    EXPECT_FALSE(song.hasLockedSection());
    song.sections = {Section{}, Section{}};
    EXPECT_FALSE(song.hasLockedSection());
    // The second section is locked, not the first, so a check that looked only at the first would
    // fail.
    song.sections[1].locked = true;
    EXPECT_TRUE(song.hasLockedSection());
}

} // namespace
} // namespace velmora
