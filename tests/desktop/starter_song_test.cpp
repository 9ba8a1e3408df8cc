/*
 * Builds the song returned by makeModernSynthPopSong and checks its tracks, clips, return nodes
 * and master chain, then compares two results with each other. The tests share no state: each
 * makes its own song. Expected identifiers come from factoryPresetState and makeStockEffectSlot
 * instead of being spelled out, so the checks follow those helpers if an identifier changes. Sizes
 * are asserted before lists are indexed, because a short list would otherwise be read past its
 * end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/workspace/projects/starter_song.h"
#include "model/song.h"
#include "plugins/factory_sound_states.h"
#include "plugins/plugin_identity.h"

namespace velmora::desktop {
namespace {

TEST(StarterSong, TracksRolesAndSounds)
{
    const Song song = makeModernSynthPopSong();
    EXPECT_EQ(song.title, "Untitled project");
    EXPECT_EQ(song.settings, SongSettings{});
    EXPECT_EQ(song.arrangementBars, 32);
    // 32 bars of 3840 ticks: 32 * 3840 = 122880.
    EXPECT_EQ(song.lengthTicks(), 122880);

    struct Case {
        const char* name;
        int kind; // 0 MIDI, 1 audio
        const char* instrument; // built-in kind, "808" for the sampler, "" for none
    };
    const std::vector<Case> expected{
        {"Drum kit", 0, ""},      {"Bass / 808", 0, "808"}, {"Keys", 0, "fmkeys"}, {"Chords", 0, "polysynth"},
        {"Lead", 0, "polysynth"}, {"Pad", 0, "polysynth"},  {"Audio 1", 1, ""},    {"Audio 2", 1, ""},
    };
    ASSERT_EQ(song.tracks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Case& c = expected[i];
        const Track& track = song.tracks[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track.name, c.name);
        EXPECT_EQ(track.kind, c.kind);
        const std::string sound = c.instrument;
        // Indexes 1 to 5 are the instrument rows of the table above. A row inserted or moved there
        // must move this range with it.
        if (i >= 1 && i <= 5)
            EXPECT_EQ(track.role, 5); // every instrument track, whatever its name
        // The 808 row must hold a sampler and no instrument. Rows with an empty sound, the drum
        // kit and the audio tracks, pass through both branches unchecked.
        if (sound == "808") {
            EXPECT_TRUE(track.sampler.has_value());
            EXPECT_FALSE(track.instrument.has_value());
        } else if (!sound.empty()) {
            // Asserted because the next lines dereference the optional. A failure leaves the whole
            // test, so later tracks go unchecked.
            ASSERT_TRUE(track.instrument.has_value());
            EXPECT_EQ(track.instrument->identifier, factoryPresetState(sound, "").identifier);
            EXPECT_TRUE(track.instrument->instrument);
        }
        if (c.kind == 1) {
            EXPECT_TRUE(track.midiClips.empty());
            continue;
        }
        // One empty four-bar pattern named after the track, played once from the start.
        ASSERT_EQ(track.midiClips.size(), 1u);
        const MidiClip& clip = track.midiClips.front();
        EXPECT_EQ(clip.startTick, 0);
        // Four bars of 3840 ticks. The pattern below has the same length, so the clip holds
        // exactly one pass of it.
        EXPECT_EQ(clip.lengthTicks, 15360);
        const MidiPattern* pattern = song.findPattern(clip.patternId);
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->lengthTicks, 15360);
        // The drum track's pattern is left out, so its name and notes are free to differ from the
        // rest.
        if (i > 0) {
            EXPECT_EQ(pattern->name, std::string(c.name) + " 1");
            EXPECT_TRUE(pattern->notes.empty());
        }
    }
}

TEST(StarterSong, ReturnsAndMasterChain)
{
    const Song song = makeModernSynthPopSong();
    ASSERT_EQ(song.routingNodes.size(), 2u);
    const RoutingNode& reverb = song.routingNodes[0];
    const RoutingNode& delay = song.routingNodes[1];
    EXPECT_EQ(reverb.name, "Shared Reverb");
    EXPECT_EQ(delay.name, "Shared Delay");
    EXPECT_EQ(reverb.kind, 1);
    EXPECT_EQ(delay.kind, 1);
    ASSERT_EQ(reverb.effects.size(), 1u);
    ASSERT_EQ(delay.effects.size(), 1u);
    EXPECT_EQ(reverb.effects[0].identifier, makeStockEffectSlot("reverb").identifier);
    EXPECT_EQ(delay.effects[0].identifier, makeStockEffectSlot("delay").identifier);
    // The initial values travel in the slot's description.
    EXPECT_NE(delay.effects[0].descriptionXml.find("feedback"), std::string::npos);
    EXPECT_NE(delay.effects[0].descriptionXml.find("division"), std::string::npos);
    // The counter-check: the word is absent from the reverb, so finding it in the delay's
    // description says something about the delay and not about slots in general.
    EXPECT_EQ(reverb.effects[0].descriptionXml.find("feedback"), std::string::npos);
    for (const Track& track : song.tracks)
        EXPECT_TRUE(track.sends.empty()) << track.name;

    ASSERT_EQ(song.masterEffects.size(), 2u);
    EXPECT_EQ(song.masterEffects[0].identifier, makeStockEffectSlot("eq").identifier);
    EXPECT_EQ(song.masterEffects[1].identifier, makeStockEffectSlot("limiter").identifier);
    EXPECT_TRUE(song.masterEffects[1].isStockLimiter());
}

TEST(StarterSong, TwoSongsDifferOnlyInIdentities)
{
    const Song a = makeModernSynthPopSong();
    const Song b = makeModernSynthPopSong();
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    // Fields are picked one by one because whole songs would also compare their identities, which
    // may differ between two calls.
    for (std::size_t i = 0; i < a.tracks.size(); ++i) {
        EXPECT_EQ(a.tracks[i].name, b.tracks[i].name);
        EXPECT_EQ(a.tracks[i].midiChannel, b.tracks[i].midiChannel);
        EXPECT_EQ(a.tracks[i].gain, b.tracks[i].gain);
    }
    ASSERT_EQ(a.patterns.size(), b.patterns.size());
    for (std::size_t i = 0; i < a.patterns.size(); ++i)
        EXPECT_EQ(a.patterns[i].name, b.patterns[i].name);
    EXPECT_EQ(a.loopRange, b.loopRange);
    EXPECT_EQ(a.tempos, b.tempos);
}

} // namespace
} // namespace velmora::desktop
