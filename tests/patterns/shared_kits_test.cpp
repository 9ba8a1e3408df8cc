/*
 * Tests the split of one drum track into a part track per pad and the later expansion of such a
 * kit. splitDrumKitParts moves the kit's clips into the parts and keeps the originals on the owner
 * as backups; validateSharedKits holds the rules between owner and parts. expandSharedKitMixes
 * returns a copy in which the owner plays the merged notes again, the parts receive the separate
 * pad outputs, and a new routing node takes over the kit's gain, pan and effects. The last test
 * ties both ends together by comparing a split and expanded kit with the unsplit one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instruments/sound_lab/sound_lab_patch.h"
#include "instruments/sound_lab/sound_lab_state_text.h"
#include "model/note_chance_seed.h"
#include "patterns/kit_mix_expansion.h"
#include "patterns/pattern_expansion.h"
#include "patterns/shared_kits.h"
#include "patterns/song_validation.h"
#include "validation_fixtures.h"

namespace velmora {
namespace {

using namespace validation_tests;

// Throws instead of returning null, so a wrong ID ends the test with its name rather than a bad
// dereference. The reference points into song and holds only while that song lives and its track
// list stays unchanged.
const Track& trackWithId(const Song& song, const std::string& id)
{
    for (const Track& track : song.tracks)
        if (track.id == id)
            return track;
    throw std::logic_error("no track " + id);
}

// Gives the pitches as stored in the pattern, before a clip's transposition, which is why they can
// differ from those in the notes of a track.
std::vector<std::int32_t> pitchesOf(const MidiPattern& pattern)
{
    std::vector<std::int32_t> pitches;
    for (const Note& n : pattern.notes)
        pitches.push_back(n.pitch);
    return pitches;
}

std::vector<std::string> trackIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const Track& track : song.tracks)
        ids.push_back(track.id);
    return ids;
}

// An empty pad list lets the notes decide which parts are made. The fixed prefix makes new
// identities predictable, such as part-1, so the tests can name them.
DrumKitSplitRequest prefixed(std::vector<std::int32_t> pads = {}, bool keepEmpty = false)
{
    return DrumKitSplitRequest{std::move(pads), keepEmpty, "part-"};
}

PluginState soundLab(const std::string& preset)
{
    PluginState slot;
    slot.id = "instrument";
    slot.name = "Velmora Sound Lab";
    slot.format = "Velmora";
    slot.identifier = "velmora.instrument.aisynth";
    slot.instrument = true;
    slot.descriptionXml = "<VELMORA instrument=\"aisynth\" preset=\"" + preset + "\"/>";
    return slot;
}

TEST(SharedKits, SplitGivesOnePartPerDrumAfterTheKit)
{
    // Pad 36 is hit twice but must give one part, so four notes lead to three parts.
    Song song = drumSong({36, 38, 42, 36});
    const Song before = song;
    const auto parts = splitDrumKitParts(song, "kit", prefixed());

    // Identities with a prefix count up: a part, its patterns and clips, then the next.
    EXPECT_EQ(parts, (std::vector<std::string>{"part-1", "part-4", "part-7"}));
    // With one pattern and one clip, each part takes three numbers, so part-1 is followed by
    // part-4 and part-7. The parts stand directly after the kit.
    EXPECT_EQ(trackIds(song), (std::vector<std::string>{"t1", "kit", "part-1", "part-4", "part-7"}));
    const std::vector<std::pair<std::int32_t, std::string>> pads = {{36, "Kick"}, {38, "Snare"}, {42, "Closed Hat"}};
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const Track& part = song.tracks[2 + i];
        SCOPED_TRACE(part.id);
        EXPECT_EQ(part.kitPadNote, pads[i].first);
        EXPECT_EQ(part.name, pads[i].second);
        EXPECT_EQ(part.sharedKitOwnerId, "kit");
        // A part sends its sound to the kit track, so the kit's own mix still applies to it.
        EXPECT_EQ(part.outputId, "kit");
        EXPECT_EQ(part.midiChannel, 9);
        EXPECT_EQ(part.gain, 1.0f);
        ASSERT_EQ(part.midiClips.size(), 1u);
        const MidiClip& clip = part.midiClips[0];
        EXPECT_EQ(clip.startTick, 0);
        EXPECT_EQ(clip.lengthTicks, 15360);
        EXPECT_EQ(clip.sourceTrackId, "kit");
        EXPECT_EQ(clip.sourceClipId, "clip-beat");
        const MidiPattern* drum = song.findPattern(clip.patternId);
        ASSERT_NE(drum, nullptr);
        EXPECT_EQ(drum->name, pads[i].second + " \u00b7 beat");
        EXPECT_EQ(drum->revision, 0u);
        for (std::int32_t pitch : pitchesOf(*drum))
            EXPECT_EQ(pitch, pads[i].first);
        for (const Note& n : part.notes)
            EXPECT_EQ(n.pitch, pads[i].first);
    }
    // The split also fills the notes of the part tracks: pad 36 occurs twice in the one clip, so
    // the kick has two notes.
    EXPECT_EQ(song.tracks[2].notes.size(), 2u);

    const Track& owner = song.tracks[1];
    EXPECT_TRUE(owner.sharedKit);
    // The owner must end up with no playable MIDI, or the drums would be there twice. Its clips
    // live on as kitSourceBackups, which still refer to the source pattern, so that pattern has to
    // stay in the song.
    EXPECT_TRUE(owner.midiClips.empty());
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_EQ(owner.kitSourceBackups, before.tracks[1].midiClips);
    EXPECT_EQ(owner.revision, before.tracks[1].revision + 1);
    EXPECT_EQ(messages(validateSong(song)), std::vector<std::string>{});
}

TEST(SharedKits, TransposedClipsAndEmptyParts)
{
    Song song = drumSong({36});
    // The pad follows the sounding pitch: 36 + 2 = 38 makes a snare part. The part's pattern keeps
    // the source pitch 36, and only the notes of the track show 38.
    song.tracks[1].midiClips[0].transpose = 2;
    const auto parts = splitDrumKitParts(song, "kit", prefixed());
    ASSERT_EQ(parts.size(), 1u);
    const Track& snare = trackWithId(song, parts[0]);
    EXPECT_EQ(snare.kitPadNote, 38);
    EXPECT_EQ(pitchesOf(*song.findPattern(snare.midiClips[0].patternId)), std::vector<std::int32_t>{36});
    EXPECT_EQ(snare.notes.size(), 1u);
    EXPECT_EQ(snare.notes[0].pitch, 38);

    Song kept = drumSong({36});
    // Pads 38 and 42 have no notes but are asked for with keepEmpty, so each gets a clip whose
    // pattern is empty.
    const auto all = splitDrumKitParts(kept, "kit", prefixed({36, 38, 42}, true));
    ASSERT_EQ(all.size(), 3u);
    for (const std::string& id : {all[1], all[2]}) {
        const Track& empty = trackWithId(kept, id);
        ASSERT_EQ(empty.midiClips.size(), 1u);
        EXPECT_TRUE(kept.findPattern(empty.midiClips[0].patternId)->notes.empty());
    }

    Song dropped = drumSong({36});
    // Without keepEmpty the requested pad 38 still gets its track, but no clip.
    const auto fewer = splitDrumKitParts(dropped, "kit", prefixed({36, 38}, false));
    ASSERT_EQ(fewer.size(), 2u);
    EXPECT_TRUE(trackWithId(dropped, fewer[1]).midiClips.empty());
}

TEST(SharedKits, SplitRefusals)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        DrumKitSplitRequest request;
        std::string kit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing kit", [](Song&) {}, {}, "nope", "Select an existing drum track."},
        {"not a drum instrument",
         [](Song& s) { s.tracks[1].instrument->identifier = "velmora.instrument.polysynth"; },
         {},
         "kit",
         "Split parts requires a Velmora Drum Synth, Sound Lab in Drum mode, or Drum Rack."},
        {"bypassed drum synth",
         [](Song& s) { s.tracks[1].instrument->bypassed = true; },
         {},
         "kit",
         "Split parts requires a Velmora Drum Synth, Sound Lab in Drum mode, or Drum Rack."},
        {"locked kit",
         [](Song& s) { s.tracks[1].locked = true; },
         {},
         "kit",
         "Unlock or unfreeze the drum kit before splitting."},
        {"locked section",
         [](Song& s) { s.sections[0].locked = true; },
         {},
         "kit",
         "Unlock sections before splitting a whole kit."},
        {"locked clip",
         [](Song& s) { s.tracks[1].midiClips[0].locked = true; },
         {},
         "kit",
         "Unlock drum clips before splitting."},
        {"no drums",
         [](Song& s) { s.patterns[0].notes.clear(); },
         {},
         "kit",
         "Enter a drum pattern before splitting its parts."},
        {"a synth kit note outside its pads",
         [](Song& s) { s.patterns[0].notes[0].pitch = 60; },
         {},
         "kit",
         "The synth kit uses MIDI notes 36\u201351. Correct notes outside its pad range before separating parts."},
        {"62 tracks and three parts",
         [](Song& s) {
             // The two tracks from drumSong plus 60 make 62, and three parts would make 65, one
             // more than allowed.
             for (int i = 0; i < 60; ++i) {
                 Track filler = s.tracks[0];
                 filler.id = "f" + std::to_string(i);
                 s.tracks.push_back(filler);
             }
         },
         {},
         "kit",
         "The split would exceed 64 tracks. Remove unused tracks first."},
    };
    for (const Case& c : cases) {
        Song song = drumSong();
        c.change(song);
        // A refused split must leave the song as it was, so the whole song is compared and not
        // only the message.
        const Song before = song;
        EXPECT_EQ(refusal([&] { splitDrumKitParts(song, c.kit, c.request); }), c.message) << c.name;
        EXPECT_EQ(song, before) << c.name;
    }

    // The limit itself is allowed: 62 tracks and two parts make 64.
    Song sixtyTwo = drumSong({36, 38});
    for (int i = 0; i < 60; ++i) {
        Track filler = sixtyTwo.tracks[0];
        filler.id = "f" + std::to_string(i);
        sixtyTwo.tracks.push_back(filler);
    }
    EXPECT_EQ(splitDrumKitParts(sixtyTwo, "kit", {}).size(), 2u);
    EXPECT_EQ(sixtyTwo.tracks.size(), 64u);
}

TEST(SharedKits, DrumRackKitsSplitAnyPadTheRackHas)
{
    // The notes come as 60, 36, yet the parts come in pad order. Pad 60 lies outside the 36–51 of
    // the synth kit and is accepted here because the rack has a pad for it.
    Song song = drumSong({60, 36});
    Track& kit = song.tracks[1];
    kit.instrument.reset();
    kit.sampler = SamplerSettings{.type = 1};
    kit.sampler->pads = {SamplerPad{.note = 36, .name = "Boom"}, SamplerPad{.note = 60, .name = "Gong"}};
    const auto parts = splitDrumKitParts(song, "kit", prefixed());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(trackWithId(song, parts[0]).name, "Boom");
    EXPECT_EQ(trackWithId(song, parts[1]).name, "Gong");
    EXPECT_EQ(messages(validateSong(song)), std::vector<std::string>{});

    // Without a pad for 60 the split fails the part rule and changes nothing.
    Song missing = drumSong({60});
    missing.tracks[1].instrument.reset();
    missing.tracks[1].sampler = SamplerSettings{.type = 1};
    const Song before = missing;
    EXPECT_EQ(refusal([&] { splitDrumKitParts(missing, "kit", {}); }),
              "A shared sampler part is missing its pad trigger. Restore the mapped pad or restore the original kit "
              "before remapping triggers.");
    EXPECT_EQ(missing, before);

    Song outside = drumSong({36});
    outside.tracks[1].instrument.reset();
    outside.tracks[1].sampler = SamplerSettings{.type = 1};
    outside.tracks[1].sampler->pads = {SamplerPad{.note = 36}};
    const Song outsideBefore = outside;
    // Pad 200 is past the MIDI range and is refused even though no note uses it.
    EXPECT_EQ(refusal([&] { splitDrumKitParts(outside, "kit", prefixed({200})); }),
              "Shared drum pads must be unique and valid.");
    EXPECT_EQ(outside, outsideBefore);
}

TEST(SharedKits, SoundLabKitsInDrumsModeOnly)
{
    Track track;
    struct Case {
        PluginState slot;
        bool supported;
    };
    PluginState bypassed = soundLab("aisynth-1");
    bypassed.bypassed = true;
    PluginState damaged = soundLab("aisynth-1");
    // Cut off on purpose: a description that cannot be parsed must count as no drum kit instead of
    // throwing.
    damaged.descriptionXml = "<VELMORA";
    PluginState saved = soundLab("aisynth-4");
    SoundLabPatch drums = makeSoundLabFactoryPatch(5);
    // Mode 0 is the drum mode. The description still names preset aisynth-4, so this slot covers a
    // kit whose mode comes with the saved state.
    drums.parameters["mode"] = 0.0f;
    saved.state = writeSoundLabState(drums);
    const std::vector<Case> cases = {
        {soundLab("aisynth-1"), true},
        {soundLab("aisynth-2"), true},
        {soundLab("aisynth-3"), false},
        {soundLab(""), false},
        {bypassed, false},
        {damaged, false},
        {saved, true},
        {drumSynth(), true},
    };
    for (const Case& c : cases) {
        track.instrument = c.slot;
        EXPECT_EQ(isSupportedDrumKitInstrument(track), c.supported) << c.slot.descriptionXml;
    }
    // The slot left over from the last case is a supported one and would hide what the sampler
    // alone decides.
    track.instrument.reset();
    EXPECT_FALSE(isSupportedDrumKitInstrument(track));
    track.sampler = SamplerSettings{.type = 1};
    EXPECT_TRUE(isSupportedDrumKitInstrument(track));
    track.sampler->type = 0;
    EXPECT_FALSE(isSupportedDrumKitInstrument(track));
}

TEST(SharedKits, RulesOfOwnersAndParts)
{
    Song split = drumSong();
    // Positions matter below: track 0 is ordinary, track 1 is the owner and the parts follow from
    // track 2, the first of them on pad 36.
    splitDrumKitParts(split, "kit", prefixed());
    ASSERT_NO_THROW(validateSharedKits(split));

    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        std::string message; // empty: passes
    };
    // Two cases need a closer look. Track t1 exists but is no shared kit, so as an owner it counts
    // as missing. The erased pattern is the original beat, which after the split is needed only by
    // the owner's backups.
    const std::vector<Case> cases = {
        {"a part with another pitch", [](Song& s) { s.tracks[2].notes.push_back(note(0, 10, 38)); },
         "A drum part accepts only its named pad note. Use the kit owner for another pad."},
        {"two parts on one pad", [](Song& s) { s.tracks[3].kitPadNote = 36; },
         "Shared drum pads must be unique and valid."},
        {"a part with an instrument", [](Song& s) { s.tracks[2].instrument = drumSynth(); },
         "A shared drum part cannot own a second instrument. Load instruments on the kit owner."},
        {"a part of a missing kit", [](Song& s) { s.tracks[2].sharedKitOwnerId = "t1"; },
         "A drum part references a missing shared kit."},
        {"a synth part outside the drum outputs",
         [](Song& s) {
             // Pad 60 would suit a rack that has it, but this kit is a synth with outputs for 36
             // to 51. The notes are cleared because they would break the pad note rule as well.
             s.tracks[2].kitPadNote = 60;
             s.tracks[2].notes.clear();
         },
         "A shared synth part must use one of its 16 drum outputs (MIDI 36\u201351)."},
        {"an owner with a note of its own", [](Song& s) { s.tracks[1].notes.push_back(note(0, 10, 36)); },
         "Edit or record MIDI on the named drum part tracks. A shared kit retains its original MIDI in the "
         "inactive source backup."},
        {"an owner without a drum instrument", [](Song& s) { s.tracks[1].instrument.reset(); },
         "A shared kit needs one supported drum instrument owner."},
        {"a deleted source pattern", [](Song& s) { s.patterns.erase(s.patterns.begin()); },
         "A shared kit source pattern is missing."},
        {"an independent track with a pad", [](Song& s) { s.tracks[0].kitPadNote = 36; },
         "An independent track cannot retain a shared pad binding."},
        {"backups on an ordinary track", [](Song& s) { s.tracks[0].kitSourceBackups = s.tracks[1].kitSourceBackups; },
         "Only a shared kit can retain source backups."},
        {"a controller lane on a part",
         [](Song& s) {
             // Pitch bend acts on the instrument, which the parts share, so it cannot belong to
             // one pad. The next case leaves the target at its default, volume, and passes, since
             // each part has a volume of its own.
             s.automationLanes.push_back(
                 AutomationLane{.id = "l",
                                .targetId = s.tracks[2].id,
                                .target = static_cast<std::int32_t>(AutomationTarget::PitchBend)});
         },
         "MIDI controller automation is shared by the kit. Put this lane on the kit owner; pad volume and pan stay "
         "independent."},
        {"a volume lane on a part",
         [](Song& s) { s.automationLanes.push_back(AutomationLane{.id = "l", .targetId = s.tracks[2].id}); }, ""},
        {"a backup outside the arrangement limits", [](Song& s) { s.tracks[1].kitSourceBackups[0].startTick = -1; },
         "Retained drum source placement has invalid bounds."},
    };
    for (const Case& c : cases) {
        Song song = split;
        c.change(song);
        if (c.message.empty())
            EXPECT_NO_THROW(validateSharedKits(song)) << c.name;
        else
            EXPECT_EQ(refusal([&] { validateSharedKits(song); }), c.message) << c.name;
    }
}

TEST(SharedKits, RetainedSourceBars)
{
    // Counts bars of 3840 ticks from the song start to the clip's end and rounds up: an end at
    // 3840 gives 1, an end at 3841 gives 2. No song is passed in, so its signatures play no part.
    EXPECT_EQ(retainedSourceBars(placement("c", "p", 0, 3840)), 1);
    EXPECT_EQ(retainedSourceBars(placement("c", "p", 1, 3840)), 2);
    // An end at 115,200,000 is still valid and gives 115,200,000 / 3840 = 30,000. The last bad
    // placement below ends one tick later.
    EXPECT_EQ(retainedSourceBars(placement("c", "p", 115'200'000 - 3840, 3840)), 30'000);
    for (const MidiClip& bad :
         {placement("c", "p", -1, 10), placement("c", "p", 0, 0), placement("c", "p", 115'200'000 - 10, 11)})
        EXPECT_EQ(refusal([&] { retainedSourceBars(bad); }), "Retained drum source placement has invalid bounds.");
}

TEST(SharedKits, KitIdentities)
{
    const std::string first = makeKitIdentity();
    const std::string second = makeKitIdentity();
    EXPECT_TRUE(first.starts_with("kit-"));
    EXPECT_NE(first, second);

    std::unordered_set<std::string> used = {"p1", "p2"};
    std::uint64_t counter = 0;
    const DrumKitSplitRequest request{{}, false, "p"};
    // p1 and p2 are taken, so the counter moves on to 3. Both arguments are updated: used now
    // holds p3 and the counter stays at 3, so a further call with the same two goes on from there.
    EXPECT_EQ(makeUniqueKitIdentity(used, request, counter), "p3");
    EXPECT_EQ(counter, 3u);
    EXPECT_TRUE(used.contains("p3"));
}

// --- Kit mix expansion ---

Song splitSong()
{
    Song song = drumSong({36, 38});
    splitDrumKitParts(song, "kit", prefixed());
    return song;
}

TEST(KitMixExpansion, SongsWithoutKitsAndExpandedSongsComeBackUnchanged)
{
    const Song plain = drumSong();
    EXPECT_EQ(expandSharedKitMixes(plain), plain);

    // A second expansion must change nothing, so an expanded song has to be recognised before the
    // kit rules are applied to it.
    const Song expanded = expandSharedKitMixes(splitSong());
    Song broken = expanded; // expanded songs are not valid kits any more
    EXPECT_EQ(expandSharedKitMixes(broken), expanded);
}

TEST(KitMixExpansion, OwnerPlaysThePartsThroughItsKitMix)
{
    Song song = splitSong();
    Track& owner = song.tracks[1];
    owner.gain = 0.5f;
    owner.pan = -0.25f;
    owner.soloed = true;
    owner.outputId = "";
    PluginState reverb;
    reverb.id = "fx";
    reverb.format = "Velmora";
    reverb.identifier = "velmora.stock.reverb";
    owner.effects.push_back(reverb);
    owner.controllers.clear();

    const Song expanded = expandSharedKitMixes(song);
    ASSERT_EQ(expanded.kitMixBuses.size(), 1u);
    EXPECT_EQ(expanded.kitMixBuses.at("kit"), "__kit_mix_kit");
    ASSERT_EQ(expanded.routingNodes.size(), 1u);
    const RoutingNode& mix = expanded.routingNodes[0];
    EXPECT_EQ(mix.id, "__kit_mix_kit");
    EXPECT_EQ(mix.name, "Drums \u00b7 kit mix");
    // Level, pan, solo and effects move to the node that receives the pads. The player must then
    // be neutral, since a gain applied in both places would turn 0.5 into 0.25.
    EXPECT_EQ(mix.gain, 0.5f);
    EXPECT_EQ(mix.pan, -0.25f);
    EXPECT_TRUE(mix.kitMix);
    EXPECT_TRUE(mix.kitMixSoloed);
    EXPECT_EQ(mix.effects, owner.effects);

    const Track& player = expanded.tracks[1];
    EXPECT_EQ(player.outputId, "__kit_mix_kit");
    EXPECT_TRUE(player.effects.empty());
    EXPECT_EQ(player.gain, 1.0f);
    EXPECT_FALSE(player.soloed);
    ASSERT_EQ(player.notes.size(), 2u);
    EXPECT_EQ(player.notes[0].pitch, 36);
    EXPECT_EQ(player.notes[1].pitch, 38);
    // The merged notes carry a stored seed, so a note's chance can stay the same although it now
    // sits on another track.
    for (const Note& n : player.notes)
        EXPECT_NE(n.chanceSeed, 0);
    // Each pad's sound goes out to the track of its part, so part-1 and part-4 keep working as
    // separate mixer channels.
    EXPECT_EQ(player.padOutputs, (std::vector<PadOutput>{{36, "part-1"}, {38, "part-4"}}));
    for (std::size_t i = 2; i < 4; ++i) {
        const Track& pad = expanded.tracks[i];
        // The parts become audio tracks without MIDI; if they kept their notes, both the part and
        // the owner would hold the drums.
        EXPECT_EQ(pad.kind, 1);
        EXPECT_TRUE(pad.padOutputTrack);
        EXPECT_TRUE(pad.notes.empty());
        EXPECT_TRUE(pad.midiClips.empty());
        EXPECT_EQ(pad.outputId, "__kit_mix_kit");
    }
}

TEST(KitMixExpansion, IdentitiesLanesAndRedirection)
{
    Song song = splitSong();
    // Takes the name the node would normally get, which forces the trailing underscore seen below.
    song.tracks[0].id = "__kit_mix_kit";
    song.tracks[0].sends.push_back(Send{.id = "send", .targetId = "kit", .sidechain = true});
    // The send above and this output both point at the kit. They must move to the new node, or
    // they would get the drums without the kit's gain and effects.
    song.routingNodes.push_back(RoutingNode{.id = "bus", .name = "Bus", .outputId = "kit"});
    using T = AutomationTarget;
    const auto lane = [](std::string id, T target, std::string slot = {}) {
        return AutomationLane{.id = std::move(id),
                              .targetId = "kit",
                              .target = static_cast<std::int32_t>(target),
                              .slotId = std::move(slot)};
    };
    // Volume and effect lanes follow the values they drive to the node. The instrument stays on
    // the player track, so its parameters, controllers and pitch bend stay there too. The two
    // parameter lanes have the same target, and only slotId tells them apart.
    song.automationLanes = {lane("volume", T::Volume), lane("effect", T::PluginParameter, "fx"),
                            lane("instrument", T::PluginParameter, "instrument"), lane("cc", T::MidiController),
                            lane("bend", T::PitchBend)};

    const Song expanded = expandSharedKitMixes(song);
    EXPECT_EQ(expanded.kitMixBuses.at("kit"), "__kit_mix_kit_");
    std::vector<std::string> targets;
    for (const AutomationLane& l : expanded.automationLanes)
        targets.push_back(l.targetId);
    EXPECT_EQ(targets, (std::vector<std::string>{"__kit_mix_kit_", "__kit_mix_kit_", "kit", "kit", "kit"}));
    EXPECT_EQ(expanded.tracks[0].sends[0].targetId, "__kit_mix_kit_");
    EXPECT_EQ(expanded.routingNodes[0].outputId, "__kit_mix_kit_");
}

TEST(KitMixExpansion, NotesOfPartsMergeInTimeThenPitchThenPartOrder)
{
    Song song = splitSong();
    // Same start on both parts; the part with the larger identity has the lower pitch
    // only through its pad, so order is by pitch; equal notes follow identity order.
    song.tracks[2].notes = {note(960, 10, 36, "a"), note(0, 10, 36, "b")};
    song.tracks[3].notes = {note(0, 10, 38, "c")};
    // The clips go, so that the notes set by hand are the only ones to be merged.
    song.tracks[2].midiClips.clear();
    song.tracks[3].midiClips.clear();
    const Song expanded = expandSharedKitMixes(song);
    std::vector<std::string> order;
    for (const Note& n : expanded.tracks[1].notes)
        order.push_back(n.id);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));

    Song invalid = splitSong();
    // Expansion applies the kit rules and passes on their sentence instead of expanding a broken
    // kit.
    invalid.tracks[2].instrument = drumSynth();
    EXPECT_EQ(refusal([&] { expandSharedKitMixes(invalid); }),
              "A shared drum part cannot own a second instrument. Load instruments on the kit owner.");
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The kit sounds the same before and after the split: the expanded owner plays the
// notes the kit played, each with the chance value it had on the kit.
TEST(KitMixExpansion, ASplitKitPlaysWhatTheKitPlayed)
{
    Song original = drumSong({36, 38, 42, 36, 42});
    // The first clip ends at 15360, where this one starts, so the five notes occur twice and give
    // the 10 checked below.
    original.tracks[1].midiClips.push_back(placement("clip-two", "beat", 15360, 15360, 2));
    // With a probability of 0.5 the chance value decides whether a note sounds, so a changed seed
    // could change what is heard.
    for (Note& n : original.patterns[0].notes)
        n.probability = 0.5f;
    Song played = original;
    // Plays the clips out into the notes of the track, giving the unsplit kit to compare with. The
    // split below starts from original, not from this copy.
    expandPatterns(played);

    Song split = original;
    splitDrumKitParts(split, "kit", {});
    const Song expanded = expandSharedKitMixes(split);

    // IDs are left out, since the split makes new clips; what must match is time, length, pitch,
    // velocity and chance.
    struct Sounding {
        std::int64_t start, length;
        std::int32_t pitch, velocity;
        std::uint32_t chance;
        bool operator==(const Sounding&) const = default;
    };
    const auto sounding = [](const Song& song, const Track& track) {
        std::vector<Sounding> result;
        for (const Note& n : track.notes)
            result.push_back({n.startTick, n.lengthTicks, n.pitch, n.velocity, noteChanceSeed(song, track, n)});
        // Merging the parts may order notes differently from the single track. Sorting both sides
        // by start and pitch removes that difference, and the stable sort keeps notes with equal
        // keys in the order they had.
        std::stable_sort(result.begin(), result.end(), [](const Sounding& a, const Sounding& b) {
            return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
        });
        return result;
    };
    const auto before = sounding(played, played.tracks[1]);
    EXPECT_EQ(before.size(), 10u);
    EXPECT_EQ(sounding(expanded, expanded.tracks[1]), before);
}

} // namespace
} // namespace velmora
