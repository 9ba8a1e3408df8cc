// Factory templates and Loop Maker songs: the table and its lookup, the songs
// each template builds (settings, tracks, sounds, returns, sends, demo parts),
// the fixed drum parts, and that every song validates, saves and opens back equal.

#include "patterns/song_validation.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/loop_maker_song.h"
#include "project_templates/project_templates.h"
#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Returns the pitches, as decimal text, of the notes that start exactly at the tick, in the order
// the notes are stored. For the house drums at tick 960 that is "36", "39", "42".
std::vector<std::string> idsOf(const std::vector<Note>& notes, std::int64_t tick)
{
    std::vector<std::string> pitches;
    for (const auto& note : notes)
        if (note.startTick == tick)
            pitches.push_back(std::to_string(note.pitch));
    return pitches;
}

// Counts the sends of tracks only; sends between routing nodes would not be included.
std::size_t sendCount(const Song& song)
{
    std::size_t count = 0;
    for (const auto& track : song.tracks)
        count += track.sends.size();
    return count;
}

// The reference is handed on from the song, so the song must be a named object that outlives it,
// as it is in each caller here.
const MidiPattern& pattern(const Song& song, const std::string& id)
{
    return song.requirePattern(id);
}

TEST(ProjectTemplates, TheTableIsFoundExactlyByIdentity)
{
    const auto& table = projectTemplates();
    ASSERT_EQ(table.size(), 7u);
    const std::vector<std::string> ids = {"blank", "trap", "boom-bap", "lo-fi", "house", "techno", "loop-maker"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(table[i].id, ids[i]);
        // Addresses are compared, not contents: the lookup must return the table's own entry, and
        // a copy would fail.
        EXPECT_EQ(&findProjectTemplate(ids[i]), &table[i]);
    }
    EXPECT_EQ(findProjectTemplate("lo-fi").scale, 0);
    EXPECT_TRUE(findProjectTemplate("loop-maker").loopWorkspace);
    // Near misses are refused like unknown names: the lookup neither folds case nor trims the
    // trailing space. The message is the same whether the lookup is called directly or through the
    // song builder.
    for (const char* wrong : {"TRAP", "trap ", "", "jazz"}) {
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { findProjectTemplate(wrong); }),
                  "Choose an available Velmora project template.");
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { createProjectFromTemplate(wrong, true, ""); }),
                  "Choose an available Velmora project template.");
    }
}

TEST(ProjectTemplates, HouseWithoutTheDemoIsTheEmptyFiveTrackWorkspace)
{
    // Blanks, tabs and line ends around the title are trimmed, while the space inside "Club night"
    // stays.
    const Song song = createProjectFromTemplate("house", false, "  \tClub night\r\n");
    EXPECT_EQ(song.title, "Club night");
    EXPECT_EQ(song.settings.baseTempo, 124.0);
    EXPECT_EQ(song.settings.keyPitchClass, 9);
    EXPECT_EQ(song.settings.scale, 1);
    EXPECT_TRUE(song.settings.minor);
    EXPECT_EQ(song.settings.seed, 20'260'915u);
    EXPECT_EQ(song.settings.swing, 0.0f);
    EXPECT_EQ(song.settings.style, "House");
    // A new song starts with tempoMode 1, so 0 shows that the template sets it.
    EXPECT_EQ(song.tempoMode, 0u);
    EXPECT_EQ(song.arrangementBars, 8);
    // Fatal when absent, because the next line dereferences the optional. A bar has 3840 ticks, so
    // the loop of 15,360 covers four of the eight bars.
    ASSERT_TRUE(song.loopRange);
    EXPECT_EQ(*song.loopRange, (TimelineLoopRange{0, 15'360}));
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].bpm, 124.0);

    ASSERT_EQ(song.tracks.size(), 5u);
    const std::vector<std::string> names = {"Drums", "Bass / 808", "Chords", "Melody", "Texture"};
    // Channels count from 0, so the 9 of the drums is MIDI channel 10, the percussion channel of
    // General MIDI. The melodic tracks take 0 to 3 in track order.
    const std::vector<std::int32_t> roles = {0, 3, 4, 5, 6}, channels = {9, 0, 1, 2, 3}, programs = {0, 38, 4, 80, 89};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& track = song.tracks[i];
        // Track, clip and pattern identities count from 1 while the vectors count from 0, so
        // tracks[0] is "template-track-1".
        const auto n = std::to_string(i + 1);
        EXPECT_EQ(track.id, "template-track-" + n);
        EXPECT_EQ(track.name, names[i]);
        EXPECT_EQ(track.role, roles[i]);
        EXPECT_EQ(track.midiChannel, channels[i]);
        EXPECT_EQ(track.program, programs[i]);
        ASSERT_EQ(track.midiClips.size(), 1u);
        EXPECT_EQ(track.midiClips[0].id, "template-clip-" + n);
        const auto& p = pattern(song, "template-pattern-" + n);
        EXPECT_EQ(p.name, names[i] + " 1");
        EXPECT_EQ(p.lengthTicks, 15'360);
        // Without the demo the pattern and its clip still exist; only the notes are missing.
        EXPECT_TRUE(p.notes.empty());
        ASSERT_TRUE(track.instrument) << track.name; // House has no 808 sampler
    }
    EXPECT_EQ(song.tracks[1].instrument->name, "Velmora Poly Synth \xE2\x80\x94 Round Mono Bass");
    ASSERT_EQ(song.routingNodes.size(), 2u);
    // Descriptions are compared as whole text below, so the attribute order and the six decimals
    // of the mix value are part of the expectation.
    EXPECT_EQ(song.routingNodes[0].id, "template-return-reverb");
    EXPECT_EQ(song.routingNodes[0].effects.at(0).descriptionXml,
              "<VELMORA soundVersion=\"2\" effect=\"reverb\"><PARAM id=\"mix\" value=\"1.000000\"/></VELMORA>");
    EXPECT_EQ(song.routingNodes[1].gain, 0.45f);
    EXPECT_EQ(sendCount(song), 6u);
    // Send identities use the track's index from 0, unlike track identities: this send ends in 3
    // but belongs to "template-track-4".
    EXPECT_EQ(song.tracks[3].sends.at(1).id, "template-send-delay-3");
    EXPECT_EQ(song.tracks[3].sends.at(1).gain, 0.15f);
    EXPECT_TRUE(song.tracks[1].sends.empty());
    EXPECT_TRUE(song.generationHistory.empty());
}

TEST(ProjectTemplates, TitlesSoundsAndSettingsFollowEachTemplate)
{
    // A title that is empty after trimming falls back to the template's own default.
    EXPECT_EQ(createProjectFromTemplate("lo-fi", false, " \t ").title, "Lo-Fi project");
    EXPECT_EQ(createProjectFromTemplate("blank", false, "").title, "Untitled project");
    // The blank template has no demo, so the flag must change nothing. Whole songs are compared,
    // which also requires identities that are the same on each build.
    EXPECT_EQ(createProjectFromTemplate("blank", true, "Sketch"), createProjectFromTemplate("blank", false, "Sketch"));

    const Song lofi = createProjectFromTemplate("lo-fi", false, "");
    EXPECT_EQ(lofi.settings.keyPitchClass, 0);
    EXPECT_EQ(lofi.settings.scale, 0);
    EXPECT_FALSE(lofi.settings.minor);
    EXPECT_EQ(lofi.settings.swing, 0.12f);
    EXPECT_EQ(lofi.settings.seed, 20'260'914u);
    // The 808 presets give the bass a sampler and no instrument slot.
    ASSERT_TRUE(lofi.tracks[1].sampler);
    EXPECT_FALSE(lofi.tracks[1].instrument);
    EXPECT_EQ(lofi.tracks[1].sampler->source.asset->id, "velmora-beat-808-8-v1");

    // Trap names its drum lanes: parts for pads 36, 38 and 42 even without notes.
    const Song trap = createProjectFromTemplate("trap", false, "");
    EXPECT_EQ(trap.tracks[0].name, "Drum Kit");
    std::vector<std::int32_t> pads;
    // A kit part is a track of its own that names the drum track as its owner. The pads are
    // collected in track order, so the comparison below fixes their order as well.
    for (const auto& track : trap.tracks)
        if (track.sharedKitOwnerId == trap.tracks[0].id)
            pads.push_back(track.kitPadNote);
    EXPECT_EQ(pads, (std::vector<std::int32_t>{36, 38, 42}));
}

TEST(ProjectTemplates, DrumPartsFollowTheirStyles)
{
    struct Case {
        std::int32_t style;
        std::size_t notes;
    };
    // Pairs of style number and expected note count. Styles 2 and 3 share the count 50, and 4 and
    // 5 share 72.
    for (const auto& c : std::vector<Case>{{1, 80}, {2, 50}, {3, 50}, {4, 72}, {5, 72}}) {
        const auto notes = templateDrumNotes(c.style);
        EXPECT_EQ(notes.size(), c.notes) << c.style;
        // Notes are ordered by start and then by pitch. The pitch checks with idsOf below depend
        // on this, since they compare lists and not sets.
        EXPECT_TRUE(std::is_sorted(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
            return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
        }));
        const auto delayed =
            std::count_if(notes.begin(), notes.end(), [](const Note& n) { return n.swingDelayTicks == 40; });
        // Styles 2 and 3 delay exactly 16 notes by 40 ticks, and the others delay none.
        EXPECT_EQ(delayed, c.style == 2 || c.style == 3 ? 16 : 0) << c.style;
    }
    const auto boomBap = templateDrumNotes(2);
    // The delay is already part of the start: a hat due at 480 is stored at 480 + 40 = 520, with
    // the 40 recorded beside it.
    EXPECT_TRUE(std::any_of(boomBap.begin(), boomBap.end(), [](const Note& n) {
        return n.startTick == 520 && n.pitch == 42 && n.swingDelayTicks == 40 && n.velocity == 64;
    }));
    // House and techno differ on the second beat, tick 960: in General MIDI numbers house has the
    // clap, 39, and techno the snare, 38.
    EXPECT_EQ(idsOf(templateDrumNotes(4), 960), (std::vector<std::string>{"36", "39", "42"}));
    EXPECT_EQ(idsOf(templateDrumNotes(5), 960), (std::vector<std::string>{"36", "38", "42"}));
    const auto house = templateDrumNotes(4);
    std::vector<std::tuple<std::int32_t, std::int64_t, std::int32_t>> at480;
    // 3840 + 480 is tick 4320, half a beat into the second bar. The closed hat 42 and the longer,
    // louder open hat 46 start there together.
    for (const auto& n : house)
        if (n.startTick == 3840 + 480)
            at480.emplace_back(n.pitch, n.lengthTicks, n.velocity);
    EXPECT_EQ(at480, (std::vector<std::tuple<std::int32_t, std::int64_t, std::int32_t>>{{42, 160, 64}, {46, 320, 73}}));
    const auto trap = templateDrumNotes(1);
    // 3 * 3840 + 2880 is tick 14,400, the last beat of the fourth bar.
    EXPECT_EQ(idsOf(trap, 3 * 3840 + 2880), (std::vector<std::string>{"38", "42"}));
}

TEST(ProjectTemplates, DemosFillEveryPartAndTheTextureFollowsTheChords)
{
    const Song song = createProjectFromTemplate("boom-bap", true, "");
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(pattern(song, "template-pattern-" + std::to_string(i)).notes.empty()) << i;
    // The same 50 notes that templateDrumNotes gives for style 2.
    EXPECT_EQ(pattern(song, "template-pattern-1").notes.size(), 50u);
    const auto& chords = pattern(song, "template-pattern-3").notes;
    const auto& texture = pattern(song, "template-pattern-5").notes;
    // Equal sizes are required before the loop, which indexes both lists with the same i.
    ASSERT_EQ(chords.size(), texture.size());
    for (std::size_t i = 0; i < chords.size(); ++i) {
        // The texture plays each chord note an octave higher, held to the top MIDI pitch: 60
        // becomes 72, and 120 would become 127 instead of 132.
        EXPECT_EQ(texture[i].pitch, std::min(chords[i].pitch + 12, 127));
        EXPECT_EQ(texture[i].velocity, 55);
        EXPECT_EQ(texture[i].startTick, chords[i].startTick);
    }
    ASSERT_EQ(song.generationHistory.size(), 1u);
    EXPECT_EQ(song.generationHistory[0].prompt, "Boom-Bap demo beat");
    EXPECT_EQ(song.generationHistory[0].model, "Velmora factory templates 1");

    // The demo is deterministic in its music (note identities aside).
    const Song again = createProjectFromTemplate("boom-bap", true, "");
    const auto& chordsAgain = pattern(again, "template-pattern-3").notes;
    ASSERT_EQ(chordsAgain.size(), chords.size());
    // Only pitch and start are compared, because note identities may differ between two builds of
    // this demo.
    for (std::size_t i = 0; i < chords.size(); ++i)
        EXPECT_TRUE(chordsAgain[i].pitch == chords[i].pitch && chordsAgain[i].startTick == chords[i].startTick);

    // Trap with the demo takes its drum parts from the demo notes.
    const Song trap = createProjectFromTemplate("trap", true, "");
    // The count matches the three parts that the trap song has without its demo.
    std::size_t parts = 0;
    for (const auto& track : trap.tracks)
        parts += track.sharedKitOwnerId == trap.tracks[0].id ? 1 : 0;
    EXPECT_EQ(parts, 3u);
}

TEST(LoopMakerSongs, TheFourBarWorkspaceOfTheTemplate)
{
    const Song song = createProjectFromTemplate("loop-maker", false, "");
    EXPECT_EQ(song.title, "Untitled loop");
    EXPECT_EQ(song.settings.baseTempo, 100.0);
    EXPECT_EQ(song.settings.keyPitchClass, 2);
    EXPECT_EQ(song.settings.scale, 1);
    EXPECT_EQ(song.settings.seed, 20'260'914u);
    EXPECT_EQ(song.settings.swing, 0.05f);
    EXPECT_EQ(song.settings.style, "Loop Maker");
    EXPECT_EQ(song.arrangementBars, 4);
    // Four bars of 3840 ticks make 15,360, so here the loop covers the whole arrangement, unlike
    // the house template with its eight bars.
    EXPECT_EQ(*song.loopRange, (TimelineLoopRange{0, 15'360}));
    ASSERT_EQ(song.tracks.size(), 5u);
    EXPECT_EQ(sendCount(song), 6u);
    // As in the factory templates, the number in a send identity is the track's index from 0, so
    // send 1 belongs to the second track.
    EXPECT_EQ(song.tracks[1].sends.at(1).id, "loop-maker-echo-send-1");
    EXPECT_EQ(song.tracks[4].sends.at(0).gain, 0.19f);
    EXPECT_TRUE(song.tracks[3].sends.empty());
    EXPECT_EQ(song.tracks[0].instrument->id, "loop-maker-track-1-instrument");
    // This track sounds through a sampler and has no instrument slot, like the bass of the lo-fi
    // template.
    EXPECT_FALSE(song.tracks[3].instrument);
    EXPECT_TRUE(song.tracks[3].sampler);
    EXPECT_EQ(song.tracks[1].pan, -0.1f);
    EXPECT_EQ(song.routingNodes.at(0).effects.at(0).id, "loop-maker-return-room-effect");
    EXPECT_EQ(song.routingNodes.at(1).name, "Shared Echo");
    // Fixed identities throughout: two builds are equal.
    EXPECT_EQ(song, createProjectFromTemplate("loop-maker", false, ""));

    const Song demo = createProjectFromTemplate("loop-maker", true, "");
    ASSERT_EQ(demo.generationHistory.size(), 1u);
    EXPECT_EQ(demo.generationHistory[0].summary, "An editable 4-bar melodic loop with no drum track.");
    // Note identities are built from the pattern's identity and a number from 1. That makes them
    // repeatable, where the demos of the other templates leave them free to differ.
    const auto& chords = pattern(demo, "loop-maker-pattern-1").notes;
    ASSERT_GE(chords.size(), 2u);
    EXPECT_EQ(chords[0].id, "loop-maker-pattern-1-note-1");
    EXPECT_EQ(chords[1].id, "loop-maker-pattern-1-note-2");
    for (const auto& note : pattern(demo, "loop-maker-pattern-5").notes)
        EXPECT_EQ(note.velocity, 46);
}

TEST(LoopMakerSongs, EightBarsWithDrumsAndTheBarRule)
{
    // The options are, in order, the demo, the title, the number of bars and the drums.
    const Song song = createLoopMakerSong("loop-maker", {true, "Loop", 8, true});
    EXPECT_EQ(*song.loopRange, (TimelineLoopRange{0, 30'720}));
    // Drums are added as a sixth track behind the usual five, so the indexes of the others do not
    // move.
    ASSERT_EQ(song.tracks.size(), 6u);
    EXPECT_EQ(song.tracks[5].name, "Drums");
    EXPECT_EQ(song.tracks[5].sends.at(0).id, "loop-maker-room-send-5");
    EXPECT_EQ(pattern(song, "loop-maker-pattern-1").lengthTicks, 30'720);
    EXPECT_EQ(song.tracks[0].midiClips.at(0).lengthTicks, 30'720);
    const auto& drums = pattern(song, "loop-maker-pattern-6").notes;
    // Twice the 50 notes of a four-bar boom-bap part.
    ASSERT_EQ(drums.size(), 100u);
    std::vector<std::pair<std::int64_t, std::int32_t>> first, second;
    // Notes of the first four bars are moved on by 15,360 ticks, so a hit at 0 is compared as
    // 15,360. Equal lists mean that bars five to eight repeat bars one to four in start and pitch.
    for (const auto& n : drums)
        (n.startTick < 15'360 ? first : second)
            .emplace_back(n.startTick + (n.startTick < 15'360 ? 15'360 : 0), n.pitch);
    EXPECT_EQ(first, second);
    EXPECT_EQ(song.generationHistory.at(0).summary, "An editable 8-bar melodic loop with optional drums.");

    // Values below, between and above the two allowed sizes: only 4 and 8 bars are valid.
    for (const std::int32_t bars : {2, 16, 0})
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] {
                      createLoopMakerSong("loop-maker", {false, "", bars, false});
                  }),
                  "Choose a four- or eight-bar Loop Maker workspace.");
    // Another template never reaches the bar rule.
    const Song house = createLoopMakerSong("house", {false, "Not a loop", 2, true});
    EXPECT_EQ(house.title, "Not a loop");
    // Five tracks although drums were asked for: neither the drum option nor the bar count applies
    // to another template.
    EXPECT_EQ(house.tracks.size(), 5u);
    // The bar count is wrong here as well, but the message is about the template, so the identity
    // is checked first.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] {
                  createLoopMakerSong("nope", {false, "", 2, false});
              }),
              "Choose an available Velmora project template.");
}

TEST(ProjectTemplates, EveryTemplateValidatesSavesAndOpensBackEqual)
{
    tests::ScratchFolder scratch;
    std::vector<std::pair<std::string, Song>> songs;
    // Seven templates, each with and without its demo, and the eight-bar loop make 15 songs. The
    // "-demo" suffix keeps the file names distinct, so no package overwrites another.
    for (const auto& entry : projectTemplates())
        for (const bool demo : {false, true})
            songs.emplace_back(entry.id + (demo ? "-demo" : ""), createProjectFromTemplate(entry.id, demo, ""));
    songs.emplace_back("loop-maker-8-drums", createLoopMakerSong("loop-maker", {true, "", 8, true}));
    for (const auto& [name, song] : songs) {
        // Issues that do not block are allowed; only a blocking one fails the test, with its
        // message.
        for (const auto& issue : validateSong(song))
            EXPECT_FALSE(issue.blocking) << name << ": " << issue.message;
        const auto path = scratch / (name + ".vlmp");
        saveProjectPackage(song, path);
        // Whole songs are compared, so whatever equality of Song covers must survive the package.
        EXPECT_EQ(openProjectPackage(path), song) << name;
    }
}

} // namespace
} // namespace velmora
