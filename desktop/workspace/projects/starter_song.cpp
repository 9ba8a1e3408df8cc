/*
 * Builds a new song in memory from a fixed table of instruments: each row becomes a track with its
 * sound and a starter pattern, then audio tracks, two effect returns and the master effects
 * follow.
 */
#include "desktop/workspace/projects/starter_song.h"

#include <array>
#include <string>

#include "document/audio_clips/audio_clip_edits.h"
#include "document/routing/routing_edits.h"
#include "instruments/sampler/starter_kits.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "patterns/starter_pattern.h"
#include "plugins/factory_sound_states.h"
#include "plugins/limiter_input_gain.h"
#include "plugins/plugin_identity.h"
#include "project_format/project_size_limit.h"

namespace velmora::desktop {

namespace {

// Every instrument track takes the same role; its name tells the user what it is for.
constexpr std::int32_t starterRole = 5;

struct StarterInstrument {
    const char* name;
    const char* sound; // "808" is the sub-bass sampler, else a built-in instrument kind
};

// Row order is track order: "Bass / 808" comes first, "Pad" last.
constexpr std::array<StarterInstrument, 5> starterInstruments{{
    {"Bass / 808", "808"},
    {"Keys", "fmkeys"},
    {"Chords", "polysynth"},
    {"Lead", "polysynth"},
    {"Pad", "polysynth"},
}};

} // namespace

Song makeModernSynthPopSong()
{
    Song song = makeBlankSong("Untitled project", SongSettings{});
    song.arrangementBars = 32;
    // Set from the same 32 bars as arrangementBars; change both together.
    song.explicitLengthTicks = song.tickAtBar(32);

    for (const auto& instrument : starterInstruments) {
        addPart(song, starterRole, instrument.name);
        // Relies on addPart appending its track at the back. The reference below is taken afresh
        // each pass, since another addPart may move the tracks.
        const auto index = static_cast<std::int32_t>(song.tracks.size() - 1);
        Track& track = song.tracks.back();
        // Compared as std::string, because == on two char pointers would compare addresses.
        if (std::string(instrument.sound) == "808")
            track.sampler = starterSub808Sampler();
        else
            track.instrument = factoryPresetState(instrument.sound, "");
        createStarterPattern(song, index, instrument.name);
    }
    addAudioTrack(song, "Audio 1");
    addAudioTrack(song, "Audio 2");

    const std::string reverb = addBusOrReturn(song, 1, "Shared Reverb");
    addBusOrReturn(song, 1, "Shared Delay");
    // Any node whose id is not the reverb's gets the delay, so a further return added above would
    // get one too.
    for (RoutingNode& node : song.routingNodes) {
        if (node.id == reverb)
            node.effects.push_back(stockEffectPresetText("reverb", {{"mix", 1.0}}));
        else
            node.effects.push_back(
                stockEffectPresetText("delay", {{"mix", 1.0}, {"sync", 1.0}, {"division", 3.0}, {"feedback", 0.3}}));
    }
    song.masterEffects.push_back(makeStockEffectSlot("eq"));
    song.masterEffects.push_back(makeStockEffectSlot("limiter"));

    // Comes last so that it checks the song with all its tracks and effects.
    checkProjectSerializable(song);
    return song;
}

} // namespace velmora::desktop
