/*
 * Checks the texts shown for a project, an instrument and a track, and the Unicode composition of
 * names. Each test walks a table of inputs and expected texts with non-fatal checks, so one run
 * reports every row that differs, labelled by its input or description. The TrackKindText fixture
 * builds the tracks for the last two tests: its owner and part helpers are tied by an identity
 * that is looked up in the song's track list. Accented letters are spelled as raw bytes, which
 * keeps composed and decomposed forms apart in the comparison.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "model/display_texts.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

// Converts to UTF-8 bytes, so expectations compare byte for byte: a decomposed accent does not
// pass for a composed one, though both look the same on screen.
std::string utf8(const juce::String& text)
{
    return text.toStdString();
}

TEST(DisplayTexts, NormalizeNfcComposes)
{
    // The letter e followed by U+0301 (bytes cc 81) becomes the single code point U+00E9 (bytes c3
    // a9), so six bytes shrink to five.
    EXPECT_EQ(utf8(normalizeNfc(juce::String::fromUTF8("Cafe\xcc\x81"))), "Caf\xc3\xa9");
    EXPECT_EQ(normalizeNfcUtf8("Cafe\xcc\x81"), "Caf\xc3\xa9");
    // Composing is idempotent: text that is already composed keeps its bytes.
    EXPECT_EQ(normalizeNfcUtf8("Caf\xc3\xa9"), "Caf\xc3\xa9");
    EXPECT_EQ(normalizeNfcUtf8(""), "");
    // Text that is not UTF-8 cannot be normalised and comes back unchanged.
    EXPECT_EQ(normalizeNfcUtf8("bad \xff byte"), "bad \xff byte");
}

TEST(DisplayTexts, ProjectNameIsTheFileStem)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    // Only the last extension goes, so "Demo.mix.vlm" keeps "Demo.mix". A dot in first place
    // starts a name, not an extension, which is why ".hidden" stays whole, while in "..x" the
    // second dot starts the extension and leaves ".".
    const Case cases[] = {
        {"/home/user/Music/Night Drive.vlmp", "Night Drive"},
        {"Demo.mix.vlm", "Demo.mix"},
        {"/projects/.hidden", ".hidden"},
        {"/projects/Name.", "Name"},
        {"/projects/a", "a"},
        {"/projects/..", ".."},
        {"/projects/..x", "."},
        {"/projects/ Spaced .vlm", " Spaced "}, // the stem is not trimmed
        {"/projects/Mix 10:30.vlm", "Mix 10:30"}, // a colon is part of a file name here
        {"/projects/Cafe\xcc\x81.vlmp", "Caf\xc3\xa9"},
        // No usable stem: the song's title.
        {"/projects/folder/", "Title"},
        {"/", "Title"},
        {"", "Title"},
    };
    Song song;
    // Differs from every stem in the table, so a row shows whether the path or the fallback
    // supplied the name.
    song.title = "Title";
    for (const auto& c : cases)
        EXPECT_EQ(utf8(projectDisplayName(song, std::filesystem::path(c.path))), c.expected) << c.path;
}

TEST(DisplayTexts, UnsavedProjectShowsItsTrimmedTitle)
{
    struct Case {
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {"  Night drive  ", "Night drive"},
        {"Cafe\xcc\x81", "Caf\xc3\xa9"},
        {"   ", "Untitled project"},
        {"", "Untitled project"},
    };
    for (const auto& c : cases) {
        Song song;
        song.title = c.title;
        EXPECT_EQ(utf8(projectDisplayName(song)), c.expected) << c.title;
        // An empty path counts as unsaved and must give the same name as leaving the path out.
        EXPECT_EQ(utf8(projectDisplayName(song, std::filesystem::path())), c.expected) << c.title;
    }
}

TEST(DisplayTexts, InstrumentNameShowsSoundLabForTheOldSynthName)
{
    struct Case {
        std::string format;
        bool instrument;
        std::string identifier;
        std::string name;
        std::string expected;
    };
    // The renaming needs all three to match: the "Velmora" format, the instrument flag and this
    // identifier. The VST3, non-instrument and poly rows each break one of them and keep the
    // stored name.
    const std::string synth = "velmora.instrument.aisynth";
    // The old name is replaced only at the start, in exact case, and when the text ends there or
    // an em dash follows; a hyphen does not count. After the dash, "AI Synth" changes only when a
    // middle dot and a preset follow, so a preset called just "AI Synth" keeps its name.
    const Case cases[] = {
        {"Velmora", true, synth, "Velmora AI Synth", "Velmora Sound Lab"},
        {"Velmora", true, synth, "Velmora AI Synth \u2014 AI Synth \u00b7 Pluck",
         "Velmora Sound Lab \u2014 Sound Lab \u00b7 Pluck"},
        {"Velmora", true, synth, "Velmora AI Synth \u2014 Warm pad", "Velmora Sound Lab \u2014 Warm pad"},
        {"Velmora", true, synth, "Velmora AI Synth \u2014 AI Synth", "Velmora Sound Lab \u2014 AI Synth"},
        {"Velmora", true, synth, "Velmora AI Synth - Pluck", "Velmora AI Synth - Pluck"},
        {"Velmora", true, synth, "velmora ai synth", "velmora ai synth"},
        {"Velmora", true, synth, "My synth", "My synth"},
        {"VST3", true, synth, "Velmora AI Synth", "Velmora AI Synth"},
        {"Velmora", false, synth, "Velmora AI Synth", "Velmora AI Synth"},
        {"Velmora", true, "velmora.instrument.poly", "Velmora AI Synth", "Velmora AI Synth"},
        {"Velmora", true, synth, "", ""},
    };
    for (const auto& c : cases) {
        PluginState slot;
        slot.format = c.format;
        slot.instrument = c.instrument;
        slot.identifier = c.identifier;
        slot.name = c.name;
        EXPECT_EQ(instrumentDisplayName(slot), c.expected) << c.name << " / " << c.format;
    }
}

class TrackKindText : public ::testing::Test {
protected:
    // A valid kit owner. Tests copy it and spoil one property at a time, so a refusal can be
    // traced to that property.
    static Track owner(SamplerSettings sampler)
    {
        Track t;
        t.id = "owner";
        t.sharedKit = true;
        t.sampler = std::move(sampler);
        return t;
    }
    static Track part(std::string ownerId)
    {
        Track t;
        t.id = "part";
        t.sharedKitOwnerId = std::move(ownerId);
        t.instrument = PluginState{.name = "Ignored"}; // a part is described by its owner
        return t;
    }
    static SamplerSettings drumRack(int pads)
    {
        SamplerSettings s;
        s.type = 1;
        s.pads.resize(static_cast<std::size_t>(pads));
        return s;
    }
    // Without an asset the source pointer stays null, which is a different case from an asset
    // whose name is empty: the first reads "Empty sampler", the second "Sampler".
    static SamplerSettings melodic(std::string assetName, bool withAsset = true)
    {
        SamplerSettings s;
        if (withAsset) {
            auto asset = std::make_shared<AudioAsset>();
            asset->name = std::move(assetName);
            s.source.asset = asset;
        }
        return s;
    }
};

TEST_F(TrackKindText, DescribesWhatTheTrackPlays)
{
    struct Case {
        const char* what;
        Track track;
        std::string expected;
    };
    Track audio;
    audio.kind = 1;
    // The audio track carries an instrument on purpose: its kind decides before the slot is looked
    // at.
    audio.instrument = PluginState{.name = "Synth"};
    Track instrument;
    instrument.instrument = PluginState{.name = "Poly synth"};
    Track unnamed;
    // The slot is present but its name is empty, so the generic text appears instead of a blank
    // one.
    unnamed.instrument = PluginState{};
    Track soundLab;
    // Designated initialisers have to follow the order in which PluginState declares its fields.
    soundLab.instrument = PluginState{.name = "Velmora AI Synth",
                                      .format = "Velmora",
                                      .identifier = "velmora.instrument.aisynth",
                                      .instrument = true};
    Track plain;
    Track rack;
    rack.sampler = drumRack(1);
    Track emptyRack;
    emptyRack.sampler = drumRack(0);
    Track empty;
    empty.sampler = melodic("", false);
    Track named;
    named.sampler = melodic("Piano C3");
    Track anonymous;
    anonymous.sampler = melodic("");

    const std::vector<Case> cases = {
        {"audio track", audio, "Audio clips"},
        {"instrument slot", instrument, "Poly synth"},
        {"unnamed instrument slot", unnamed, "MIDI instrument"},
        {"old synth name", soundLab, "Velmora Sound Lab"},
        {"no instrument, no sampler", plain, "MIDI clips"},
        {"drum rack of one pad", rack, "Drum rack \u00b7 1 pads"},
        {"drum rack without pads", emptyRack, "Drum rack \u00b7 0 pads"},
        {"sampler without a sample", empty, "Empty sampler"},
        {"sampler with a named sample", named, "Piano C3"},
        {"sampler with an unnamed sample", anonymous, "Sampler"},
    };
    for (const auto& c : cases) {
        Song song;
        song.tracks = {c.track};
        EXPECT_EQ(trackKindText(song, song.tracks[0]), c.expected) << c.what;
    }
}

TEST_F(TrackKindText, DrumPartsAreDescribedByTheirKitOwner)
{
    const std::string missing = "MIDI \u00b7 Missing kit";
    Track notAKit = owner(drumRack(16));
    notAKit.sharedKit = false;
    Track audioOwner = owner(drumRack(16));
    audioOwner.kind = 1;
    Track nestedOwner = owner(drumRack(16));
    nestedOwner.sharedKitOwnerId = "elsewhere";

    struct Case {
        const char* what;
        std::vector<Track> others;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"owner deleted", {}, missing},
        {"owner without the kit flag", {notAKit}, missing},
        {"owner is an audio track", {audioOwner}, missing},
        {"owner is itself a drum part", {nestedOwner}, missing},
        {"valid kit of 16 pads", {owner(drumRack(16))}, "Drum rack \u00b7 16 pads"},
        {"first owner with the identity decides", {notAKit, owner(drumRack(16))}, missing},
    };
    for (const auto& c : cases) {
        Song song;
        song.tracks = c.others;
        // The part goes in last so that back() finds it whatever number of other tracks the case
        // has.
        song.tracks.push_back(part("owner"));
        EXPECT_EQ(trackKindText(song, song.tracks.back()), c.expected) << c.what;
    }
}

} // namespace
} // namespace velmora
