// Plug-in slots and channels found by identity, as the controller links address them.

#include <gtest/gtest.h>

#include "model/song.h"

namespace velmora {
namespace {

PluginState slot(const std::string& id, const std::string& name)
{
    PluginState state;
    state.id = id;
    state.name = name;
    return state;
}

Song slotSong()
{
    Song song;
    song.masterEffects = {slot("eq", "Master EQ"), slot("eq", "Master EQ again")};
    Track keys;
    keys.id = "keys";
    keys.instrument = slot("synth", "Synth");
    keys.effects = {slot("synth", "Effect named like the instrument"), slot("delay", "Delay")};
    Track drums;
    drums.id = "drums";
    drums.effects = {slot("comp", "Drum comp")};
    song.tracks = {keys, drums};
    RoutingNode bus;
    bus.id = "bus";
    bus.effects = {slot("verb", "Bus reverb")};
    song.routingNodes = {bus};
    return song;
}

TEST(SongPluginSlots, FindsTheLastMatchingSlotOfTheOwnerOnly)
{
    const Song song = slotSong();
    struct Case {
        const char* owner;
        const char* slot;
        const char* name; // nullptr: not found
    };
    const Case cases[] = {
        {"", "eq", "Master EQ again"}, // the later master insert wins
        {"keys", "synth", "Effect named like the instrument"}, // instrument first, then effects: the effect wins
        {"keys", "delay", "Delay"},
        {"bus", "verb", "Bus reverb"},
        {"drums", "delay", nullptr}, // another track's slot
        {"", "comp", nullptr}, // a track's slot is not the master's
        {"gone", "comp", nullptr},
        {"keys", "", nullptr},
    };
    for (const Case& c : cases) {
        const PluginState* found = song.findPluginSlot(c.owner, c.slot);
        if (c.name == nullptr) {
            EXPECT_EQ(found, nullptr) << c.owner << "/" << c.slot;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.owner << "/" << c.slot;
        EXPECT_EQ(found->name, c.name);
    }
    Song copy = song;
    copy.findPluginSlot("bus", "verb")->bypassed = true;
    EXPECT_TRUE(copy.routingNodes[0].effects[0].bypassed);
}

TEST(SongPluginSlots, ChannelsAreTheMasterTracksBusesAndReturns)
{
    const Song song = slotSong();
    EXPECT_TRUE(song.hasChannel(""));
    EXPECT_TRUE(song.hasChannel("keys"));
    EXPECT_TRUE(song.hasChannel("bus"));
    EXPECT_FALSE(song.hasChannel("gone"));
    EXPECT_FALSE(song.hasChannel("Keys")); // identities compare byte for byte
}

} // namespace
} // namespace velmora
