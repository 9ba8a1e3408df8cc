// The Browser's favourites file, its search test, the add-track edits, and how a
// loaded sample becomes a track's sampler.

#include "desktop/panels/add_track_edits.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/browser/browser_favorites.h"
#include "desktop/panels/panel_fields.h"
#include "desktop/panels/editors/sample_loading.h"
#include "model/display_texts.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "storage/media/audio_asset.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace velmora::desktop {
namespace {

// createTempFile only picks an unused path, so the constructor has to make the directory itself.
// The folder goes away when the object leaves the test's scope, which also happens after a failed
// ASSERT.
struct TempFolder {
    juce::File folder = juce::File::createTempFile("velmora-browser-test");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder()
    {
        // A test that ends early can leave a file without its write permission, so the owner's
        // rights are added back before the folder is deleted.
        for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
            std::filesystem::permissions(entry.getFile().getFullPathName().toStdString(),
                                         std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        folder.deleteRecursively();
    }
};

// Builds a JSON array of `count` quoted ids by cycling through the first 20 catalogue entries:
// element 20 repeats entry 0. The element count can thus grow past a limit while the number of
// distinct ids stays at 20. A count of zero gives "[]".
std::string catalogueIds(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += std::string(i > 0 ? "," : "") + "\"" + factoryPresetCatalog()[static_cast<std::size_t>(i) % 20].identity
            + "\"";
    return text + "]";
}

TEST(BrowserFavorites, ReadingKeepsCatalogueIdsAndRefusesDamagedFiles)
{
    struct Case {
        const char* what;
        std::string text;
        std::string refusal; // empty: loads
        std::size_t ids;
    };
    // The element limit applies to the array as written, before duplicates fold together: 512
    // elements load as 20 ids, and 513 are refused although they hold the same 20. Ids compare by
    // case, so the four strings of the mixed case leave one id. The last text is 65,536 letters
    // plus two brackets and two quotes, 65,540 bytes, and gets the size message instead of the
    // general one.
    const Case cases[] = {
        {"empty array", "[]", "", 0},
        {"zero bytes", "", "Browser favorites file is invalid.", 0},
        {"object", "{\"a\": 1}", "Browser favorites file is invalid.", 0},
        {"512 elements", catalogueIds(512), "", 20},
        {"513 elements", catalogueIds(513), "Browser favorites file is invalid.", 0},
        {"a number among strings", "[\"polysynth-2\", 4]", "Browser favorite IDs must be text.", 0},
        {"unknown and case-differing ids", "[\"polysynth-2\", \"Polysynth-2\", \"nothing-1\", \"polysynth-2\"]", "", 1},
        {"too long", "[\"" + std::string(65536, 'a') + "\"]", "Browser favorites file is too large.", 0},
    };
    // Parsing refuses with std::invalid_argument. The same size message comes from
    // loadBrowserFavorites as a std::runtime_error, so the two tests name different exception
    // types.
    for (const auto& c : cases) {
        if (c.refusal.empty())
            EXPECT_EQ(readBrowserFavorites(juce::String::fromUTF8(c.text.c_str())).size(), c.ids) << c.what;
        else
            EXPECT_EQ(tests::refusalOf<std::invalid_argument>(
                          [&] { readBrowserFavorites(juce::String::fromUTF8(c.text.c_str())); }),
                      c.refusal)
                << c.what;
    }
}

TEST(BrowserFavorites, TheFileHoldsSortedIdsAndTheSizeLimitIsExact)
{
    TempFolder temp;
    // TempFolder makes just the outer folder, so the write has to create "Velmora" on its way.
    const auto file = temp.folder.getChildFile("Velmora").getChildFile("BrowserFavorites.json");
    // The ids are given out of order. In the file "808-3" must come first, as digits sort before
    // letters.
    writeBrowserFavorites(file, {"polysynth-2", "808-3", "drumsynth-1"});
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    // The raw bytes are examined because loadFileAsString would drop a byte-order mark before the
    // test could see it.
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(static_cast<unsigned char>(text.at(0)), 0xEF) << "no byte-order mark";
    // An id that is not found gives npos, the largest position, so these comparisons speak about
    // order alone. Which ids are present is settled by the loaded set below.
    const auto first = text.find("808-3"), second = text.find("drumsynth-1"), third = text.find("polysynth-2");
    EXPECT_TRUE(first < second && second < third) << text;
    EXPECT_EQ(loadBrowserFavorites(file), (std::set<std::string>{"808-3", "drumsynth-1", "polysynth-2"}));
    EXPECT_EQ(temp.folder.getChildFile("Velmora").getNumberOfChildFiles(juce::File::findFiles, "*"), 1)
        << "no temporary file is left behind";

    // Padding after the array is still JSON: exactly 65,536 bytes load, one more does not.
    const std::string array = "[\"polysynth-2\"]";
    const auto sized = temp.folder.getChildFile("sized.json");
    // The array takes 15 bytes, so 65,521 spaces bring the file to exactly 65,536. The text is
    // plain ASCII, which makes characters and bytes the same count.
    sized.replaceWithText(array + std::string(65536 - array.size(), ' '));
    EXPECT_EQ(loadBrowserFavorites(sized).size(), 1u);
    sized.replaceWithText(array + std::string(65537 - array.size(), ' '));
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { loadBrowserFavorites(sized); }),
              "Browser favorites file is too large.");
}

TEST(BrowserFavorites, ARefusedWriteKeepsThePreviousFileAndADamagedOneIsKeptAside)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile("BrowserFavorites.json");
    writeBrowserFavorites(file, {"polysynth-2"});
    const auto before = file.loadFileAsString();
    // The folder itself stays writable. On POSIX a rename over a file needs rights on the folder,
    // not on the file, so a writer that swaps files has to look at the file's own mode to refuse
    // here.
    std::filesystem::permissions(file.getFullPathName().toStdString(), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { writeBrowserFavorites(file, {"808-1"}); }),
              "Cannot replace browser favorites. The previous preferences were preserved.");
    EXPECT_EQ(file.loadFileAsString(), before);
    // The same file is written again further down, so its rights must be back by then.
    std::filesystem::permissions(file.getFullPathName().toStdString(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);

    // A folder where the file belongs is named with why; it stays as it is.
    const auto folder = temp.folder.getChildFile("Folder").getChildFile("BrowserFavorites.json");
    // createDirectory makes the missing parent too, which leaves a directory at the exact path the
    // writer wants for its file.
    ASSERT_TRUE(folder.createDirectory());
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { writeBrowserFavorites(folder, {"808-1"}); }),
              "Cannot replace browser favorites. The previous preferences were preserved. Velmora cannot write "
                  + folder.getFullPathName().toStdString() + ": it is a folder, not a file.");
    EXPECT_TRUE(folder.isDirectory());

    file.replaceWithText("not json");
    // With the last argument true, the bytes already there are kept in a sibling with ".bad"
    // appended and the new set takes the original name. "not json" would not load, so this is how
    // damaged preferences survive the next save.
    writeBrowserFavorites(file, {"808-1"}, true);
    EXPECT_EQ(temp.folder.getChildFile("BrowserFavorites.json.bad").loadFileAsString(), "not json");
    EXPECT_EQ(loadBrowserFavorites(file), std::set<std::string>{"808-1"});
}

TEST(BrowserFavorites, AWriterKilledMidwayLeavesAWholeFile)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile("BrowserFavorites.json");
    // The two sets differ in size and share no id, so a truncated or mixed file can equal neither
    // of them.
    const std::set<std::string> one{"polysynth-2"}, two{"808-1", "808-2", "drumsynth-3", "fmkeys-1"};
    writeBrowserFavorites(file, one);
    // Each round starts from whichever set the last kill left behind. The delay grows from 20 ms
    // to 48 ms in steps of 7 ms, so the kills fall at different points of the child's writing.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes in an endless loop and is ended from outside, so it does not go on
            // into the test framework or remove the parent's temporary folder.
            for (int i = 0;; ++i)
                writeBrowserFavorites(file, i % 2 == 0 ? two : one);
        }
        usleep(20000 + 7000 * round);
        // SIGKILL cannot be caught, so no cleanup runs in the child. Whatever is on disk at that
        // moment has to be whole by itself.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure that the child is gone before the file is read, and reaps it so that
        // the rounds leave no zombies.
        waitpid(child, &status, 0);
        const auto loaded = loadBrowserFavorites(file);
        EXPECT_TRUE(loaded == one || loaded == two) << round;
    }
}

TEST(BrowserSearch, MatchesNfcTextWithoutCase)
{
    struct Case {
        const char* search;
        const char* candidate;
        bool matches;
    };
    // Matching looks for the search text as one piece, spaces included: "saw pad" is found,
    // "sawpad" is not, and the leading space of " pad" is not trimmed away. An empty search
    // matches.
    const Case cases[] = {
        {"", "anything", true},
        {"PAD", "Warm Saw Pad Pads", true},
        {"808", "Pure Sub 808 Bass / 808", true},
        {"caf\xC3\xA9", "cafe\xCC\x81 loop.wav", true}, // composed search, decomposed name
        {"cafe\xCC\x81", "caf\xC3\xA9 loop.wav", true},
        {"saw pad", "Warm Saw Pad", true},
        {"sawpad", "Warm Saw Pad", false},
        {" pad", "Pad", false},
    };
    // The caller normalises the search text once, while the candidate goes in as it is. The
    // decomposed "cafe" name therefore matches just when the function composes the candidate
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(
            matchesBrowserSearch(normalizeNfc(juce::String::fromUTF8(c.search)), juce::String::fromUTF8(c.candidate)),
            c.matches)
            << c.search << " in " << c.candidate;
}

TEST(AddTrackEdits, EachKindGetsItsRoleChannelSoundAndAFourBarPattern)
{
    struct Case {
        const char* kind;
        const char* name;
        int role;
        bool drumChannel;
        bool sampler;
    };
    // The `sampler` column decides two checks: a track has either a sampler or an instrument, not
    // both. A false `drumChannel` leaves the channel unchecked.
    const Case cases[] = {
        {"drumsynth", "Drums", 0, true, false},
        {"808", "Bass / 808", 3, false, true},
        {"fmkeys", "Keys", 4, false, false},
        {"polysynth", "Synth", 5, false, false},
        {"samplerdrums", "Sample drum kit", 0, true, true},
    };
    for (const auto& c : cases) {
        Song song = makeBlankSong("", SongSettings{});
        const auto before = song.tracks.size();
        const auto added = addKindTrack(song, c.kind, c.name);
        ASSERT_EQ(song.tracks.size(), before + 1) << c.kind;
        const Track& track = song.tracks.back();
        EXPECT_EQ(track.id, added.trackId);
        EXPECT_EQ(track.name, c.name);
        EXPECT_EQ(track.role, c.role) << c.kind;
        if (c.drumChannel)
            EXPECT_EQ(track.midiChannel, 9) << c.kind;
        EXPECT_EQ(track.sampler.has_value(), c.sampler) << c.kind;
        EXPECT_EQ(track.instrument.has_value(), !c.sampler) << c.kind;
        ASSERT_EQ(track.midiClips.size(), 1u) << c.kind;
        const auto& clip = track.midiClips.front();
        EXPECT_EQ(clip.id, added.clipId);
        EXPECT_EQ(clip.startTick, 0);
        // The clip names its pattern by id. The lookup is asserted before use, since a null
        // pointer would end the whole run instead of one test.
        const MidiPattern* pattern = song.findPattern(clip.patternId);
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->name, std::string(c.name) + " 1");
        EXPECT_EQ(pattern->lengthTicks, song.tickAtBar(4));
        // The pattern is four bars long whatever the song's length, but the clip may not reach
        // past the song's end.
        EXPECT_EQ(clip.lengthTicks, std::min(song.lengthTicks(), song.tickAtBar(4)));
    }

    // A song shorter than four bars: the clip is as long as the song, its pattern four bars.
    for (int round = 0; round < 2; ++round) {
        // The song is cut to two bars by hand, so its parts have to be kept in step: both length
        // fields are set, the loop range is dropped, and existing clips are trimmed to end by tick
        // 7,680. A clip that starts at 0 keeps at most 7,680 ticks.
        Song shortSong = makeBlankSong("", SongSettings{});
        shortSong.arrangementBars = 2;
        shortSong.explicitLengthTicks = 2 * 3840;
        shortSong.loopRange.reset();
        for (auto& track : shortSong.tracks)
            for (auto& clip : track.midiClips)
                clip.lengthTicks = std::min<std::int64_t>(clip.lengthTicks, 2 * 3840 - clip.startTick);
        if (round == 1)
            addKindTrack(shortSong, "polysynth", "Synth"); // the song now has patterns
        addKindTrack(shortSong, "808", "Bass / 808");
        const auto& clip = shortSong.tracks.back().midiClips.front();
        EXPECT_EQ(clip.startTick, 0) << round;
        EXPECT_EQ(clip.lengthTicks, 2 * 3840) << round;
        EXPECT_EQ(shortSong.findPattern(clip.patternId)->lengthTicks, shortSong.tickAtBar(4)) << round;
        // The number belongs to the track's name, not to the song: in the second round another
        // pattern exists already and this one is still "1".
        EXPECT_EQ(shortSong.findPattern(clip.patternId)->name, "Bass / 808 1") << round;
    }

    Song song = makeBlankSong("", SongSettings{});
    // An id that is not an instrument preset is refused before a track is made from it.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { addPresetTrackTo(song, "eq-2"); }),
              "Choose an instrument preset for a new MIDI track.");
    const auto glide = addPresetTrackTo(song, "808-3");
    EXPECT_EQ(song.tracks.back().role, 3);
    EXPECT_EQ(song.tracks.back().sampler->source.asset->name, "Long Glide 808");
    addPresetTrackTo(song, "drumsynth-2");
    EXPECT_EQ(song.tracks.back().role, 0);
    EXPECT_EQ(song.tracks.back().midiChannel, 9);
    EXPECT_FALSE(glide.clipId.empty());

    // Filling stops at exactly 64 tracks. The filled song stays const so that the copy can be
    // compared with it after the refusal, which must leave the song untouched.
    const Song full = [] {
        Song s = makeBlankSong("", SongSettings{});
        while (s.tracks.size() < 64)
            addPart(s, 5, "Lead");
        return s;
    }();
    Song copy = full;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { addKindTrack(copy, "fmkeys", "Keys"); }),
              "This project has reached the 64-track limit.");
    EXPECT_EQ(copy, full);

    juce::String said;
    const auto status = [&](const juce::String& text) { said = text; };
    // The first flag stands for a sampler draft, the second for a Steps edit. With both set, the
    // sampler message wins, so the user is told one thing at a time.
    EXPECT_FALSE(canAddInstrument(true, true, status));
    EXPECT_EQ(said, "Apply or revert the sampler settings before adding an instrument.");
    EXPECT_FALSE(canAddInstrument(false, true, status));
    EXPECT_EQ(said, "Finish the current Steps edit before adding an instrument.");
    EXPECT_TRUE(canAddInstrument(false, false, status));
}

// Makes an asset whose samples are all 0.25, so its content matters less than its size. The buffer
// holds frames times channels values: 2 channels of 10,000,000 frames are 20,000,000 floats. The
// rate is 44,100, so 4,410 frames last a tenth of a second.
std::shared_ptr<const AudioAsset> toneAsset(const std::string& id, int channels, std::size_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id + ".wav";
    asset->channels = channels;
    asset->sampleRate = 44100;
    asset->pcmFloat.assign(frames * static_cast<std::size_t>(channels), 0.25f);
    return asset;
}

// Builds a rack with pads in the order 36, 38, 42, so pads[2] is the one for note 42. Each pad has
// its own asset id and a gain of 0.5, which lets the load test tell kept values from replaced
// ones.
Track drumRack()
{
    Track track;
    track.id = "kit";
    track.midiChannel = 9;
    track.role = 0;
    SamplerSettings kit;
    kit.type = 1;
    for (int note : {36, 38, 42}) {
        SamplerPad pad;
        pad.note = note;
        pad.name = "pad " + std::to_string(note);
        pad.source.asset = toneAsset("pad-" + std::to_string(note), 1, 4410);
        pad.source.gain = 0.5f;
        kit.pads.push_back(pad);
    }
    track.sampler = kit;
    return track;
}

TEST(SampleLoading, TheDestinationNoteFollowsTheTrack)
{
    Track melodic;
    melodic.sampler = SamplerSettings{};
    melodic.sampler->source.rootNote = 48;
    Track plain; // a lead part with a plug-in
    plain.role = 5;
    Track snare;
    snare.role = 1;
    Track hats;
    hats.role = 2;
    Track kick;
    kick.role = 0;
    Track tom;
    tom.midiChannel = 9;
    tom.notes.resize(2);
    tom.notes[0].pitch = tom.notes[1].pitch = 45;
    Track emptyRack;
    emptyRack.sampler = SamplerSettings{};
    emptyRack.sampler->type = 1;
    struct Case {
        const char* what;
        const Track* track;
        int padNote;
        int note;
    };
    const Track rack = drumRack();
    // A padNote of -1 means that no pad is chosen. A melodic sampler ignores the pad and gives its
    // root, 48. Without a sampler, the role or the notes decide: two notes at 45 give 45, and a
    // part that is no drum part gives 60. A rack uses the chosen pad and falls back to 36, even
    // when it has no pads. The cases hold pointers, so the tracks above must outlive them.
    const Case cases[] = {
        {"melodic root", &melodic, 42, 48},
        {"no sampler, not a drum part", &plain, -1, 60},
        {"snare", &snare, -1, 38},
        {"hats", &hats, -1, 42},
        {"kick", &kick, -1, 36},
        {"notes of one pitch", &tom, -1, 45},
        {"rack pad", &rack, 42, 42},
        {"rack, no pad chosen", &rack, -1, 36},
        {"rack without pads", &emptyRack, -1, 36},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sampleDestinationNote(*c.track, c.padNote), c.note) << c.what;
}

TEST(SampleLoading, APadLoadChangesThatPadAloneAndAMelodicLoadKeepsRootOnRequest)
{
    const Track rack = drumRack();
    const auto loaded = toneAsset("hat", 1, 2205);
    // The load returns new settings and leaves the track as it was, so the untouched pads can be
    // compared with the rack's own.
    const auto result = loadTrackSample(rack, loaded, 42, false);
    ASSERT_EQ(result.pads.size(), 3u);
    EXPECT_EQ(result.pads[0], rack.sampler->pads[0]);
    EXPECT_EQ(result.pads[1], rack.sampler->pads[1]);
    // The pad holds a sampler copy of the asset, so the test asks for that relation and not for
    // the same pointer.
    EXPECT_TRUE(isSamplerCopyOf(*result.pads[2].source.asset, *loaded));
    EXPECT_EQ(result.pads[2].name, "hat.wav");
    EXPECT_EQ(result.pads[2].source.gain, 0.5f) << "gain carries over";
    EXPECT_EQ(result.pads[2].source.release, 0.08f);

    Track emptyRack = rack;
    emptyRack.sampler->pads.clear();
    // With no pads and none chosen, the load makes the first pad itself, on the fallback note 36.
    const auto first = loadTrackSample(emptyRack, loaded, -1, false);
    ASSERT_EQ(first.pads.size(), 1u);
    EXPECT_EQ(first.pads[0].note, 36);
    EXPECT_TRUE(first.pads[0].oneShot);

    Track melodic;
    melodic.sampler = SamplerSettings{};
    melodic.sampler->source.asset = toneAsset("old", 1, 4410);
    melodic.sampler->source.rootNote = 48;
    melodic.sampler->source.tune = 0.5f;
    melodic.sampler->source.pan = -0.25f;
    // The root is 48 in both passes, because a melodic track's destination note is its own root.
    // What `keep` changes here is the tune: 0.5 stays when true and becomes 0 when false. Pan
    // carries over either way.
    for (const bool keep : {true, false}) {
        const auto slot = loadTrackSample(melodic, loaded, -1, keep).source;
        EXPECT_EQ(slot.rootNote, 48) << keep;
        EXPECT_EQ(slot.tune, keep ? 0.5f : 0.0f) << keep;
        EXPECT_EQ(slot.pan, -0.25f) << keep;
        EXPECT_EQ(slot.attack, 0.0f);
        EXPECT_EQ(slot.sustain, 1.0f);
    }

    Track locked = melodic;
    locked.locked = true;
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { loadTrackSample(locked, loaded, -1, false); }),
              "Choose an unlocked MIDI track to load a sample.");
    // MIDI notes end at 127, so 128 is the first number past the range. It is refused on a melodic
    // track too.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { loadTrackSample(melodic, loaded, 128, false); }),
              "Choose a valid MIDI pad.");
}

TEST(SampleLoading, ALongStereoFileKeepsItsFirst64MiB)
{
    Track melodic;
    melodic.sampler = SamplerSettings{};
    // Ten million stereo frames of 4-byte floats take 80,000,000 bytes. The limit of 64 MiB is
    // 67,108,864 bytes, and at 8 bytes a frame that leaves 8,388,608 frames. A mono slot holds
    // twice as many.
    const auto big = toneAsset("big", 2, 10'000'000);
    const auto slot = loadTrackSample(melodic, big, -1, false).source;
    EXPECT_EQ(audioAssetFrameCount(*slot.asset), 8'388'608u);
    // The shortened copy still counts as a copy of the full asset.
    EXPECT_TRUE(isSamplerCopyOf(*slot.asset, *big));
    EXPECT_EQ(samplerSlotFrameLimit(1), 16'777'216u);
}

TEST(PanelFields, NumbersAreReadWholeAndInsideTheirRange)
{
    struct Case {
        const char* text;
        double value; // NaN: refused with `refusal`
        const char* refusal;
    };
    // NaN marks a refused case. It compares unequal to itself, so the loop has to ask std::isnan.
    const double refused = std::nan("");
    // Two messages split the failures. Text with no number, or one too large for a double such as
    // 1e999, is not a valid number. "1.5s" gets the range message although 1.5 is inside, because
    // of what follows the number, and "nan" gets it because it lies in no range.
    const Case cases[] = {
        {" 1.5 ", 1.5, ""},
        {"2e0", 2.0, ""},
        {"", refused, "Enter a valid number for sample start."},
        {"abc", refused, "Enter a valid number for sample start."},
        {"1e999", refused, "Enter a valid number for sample start."},
        {"1.5s", refused, "Enter sample start between 0.000000 and 2.000000."},
        {"3", refused, "Enter sample start between 0.000000 and 2.000000."},
        {"nan", refused, "Enter sample start between 0.000000 and 2.000000."},
    };
    for (const auto& c : cases) {
        if (std::isnan(c.value))
            EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { parseNumberField(c.text, "sample start", 0, 2); }),
                      c.refusal)
                << c.text;
        else
            EXPECT_EQ(parseNumberField(c.text, "sample start", 0, 2), c.value) << c.text;
    }
    // Two seconds at 48,000 Hz are 96,000 frames, and the upper limit itself is accepted.
    EXPECT_EQ(secondsFieldToFrames("2.000000", "sample end", 48000.0, 96000), 96000u);
}

TEST(PanelFields, ARowWrapsWhenTheNextControlWouldPassTheWidth)
{
    tests::GuiSession gui; // components need the framework's GUI set up before a window opens later
    juce::Component a, b, c, hidden;
    // JUCE components start out invisible, so `hidden` stays hidden by being left out.
    for (auto* component : {&a, &b, &c})
        component->setVisible(true);
    // The row runs from x 10 to 260 with gaps of 6. `a` ends at 110 and `b` takes 116 to 216. `c`
    // would reach 522, so it moves to x 10, y 20 + 28 + 6 = 54, and its 300 is cut to 250. The
    // hidden 500 takes neither width nor gap. The return value is the lower edge, 54 + 28 = 82.
    const int bottom = layoutControlRow({{&a, 100}, {&hidden, 500}, {&b, 100}, {&c, 300}}, 10, 20, 250, 28);
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(10, 20, 100, 28));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(116, 20, 100, 28));
    EXPECT_EQ(c.getBounds(), juce::Rectangle<int>(10, 54, 250, 28)) << "clipped to the width, on a new row";
    EXPECT_EQ(bottom, 82);
}

} // namespace
} // namespace velmora::desktop
