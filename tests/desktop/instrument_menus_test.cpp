// The instrument and effect menus of the workspace: what each kind of track is
// offered, which plug-ins reach the menus, the effect-slot menu's ids and preset
// loading, on an isolated workspace's song.

#include <gtest/gtest.h>

#include "desktop/shell/rules/effect_target.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/plugins/plugin_offers.h"
#include "instruments/outside_plugin_policy.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/sampler/starter_kits.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "plugins/factory_sound_states.h"
#include "plugins/plugin_identity.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"

namespace velmora::desktop {
namespace {

// Kind 0 is used here for tracks that play an instrument and 1 for audio tracks. The name is built
// from the id, which is where the menu heading "Sound for Track sampler" gets its text.
Track trackOf(const std::string& id, int kind)
{
    Track track;
    track.id = id;
    track.name = "Track " + id;
    track.kind = kind;
    return track;
}

// Lists the top level only; the iterator does not enter submenus unless asked to. To read a
// submenu, pass that submenu in.
std::vector<juce::String> itemTexts(const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().text);
    return texts;
}

// A valid song to add the cases' tracks to.
Song baseSong()
{
    // Emptying the track list makes indexes predictable: the first track a test adds is tracks[0].
    // Routing nodes are not cleared, so a test should not assume that its own node is the first.
    Song song = makeBlankSong("", SongSettings{});
    song.tracks.clear();
    song.patterns.clear();
    return song;
}

// The result refers into the given song, so it is good only while that song and its track list
// stay as they are. A missing id throws, which fails the test at once.
const Track& byId(const Song& song, const std::string& id)
{
    for (const auto& t : song.tracks)
        if (t.id == id)
            return t;
    throw std::runtime_error("no track " + id);
}

// open may be called again on the same workspace, as the button test does for each of its cases.
struct MenuWorkspace : tests::DesktopWorkspace {
    void open(Song song)
    {
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
    }
};

TEST(InstrumentMenu, EachKindOfTrackIsOfferedItsOwnSounds)
{
    MenuWorkspace w;
    Song song = baseSong();
    song.tracks.push_back(trackOf("audio", 1));
    Track kit = trackOf("kit", 0);
    kit.sharedKit = true;
    kit.sampler = starterDrumKit();
    song.tracks.push_back(kit);
    Track part = trackOf("part", 0);
    // A part is tied to its kit by the owner's id and the note of one of the kit's pads, so the
    // kit must have its sampler before this point.
    part.sharedKitOwnerId = "kit";
    part.kitPadNote = kit.sampler->pads.at(0).note;
    song.tracks.push_back(part);
    Track sampler = trackOf("sampler", 0);
    sampler.sampler = starterDrumKit();
    song.tracks.push_back(sampler);
    song.tracks.push_back(trackOf("plain", 0));
    w.open(song);

    const juce::String kitOnly = "Drum parts use their kit's sound. Change it on the kit track.";
    // An id that names no track gets the same single line as an audio track, a kit or a part,
    // rather than an empty menu or an error.
    for (const char* id : {"audio", "kit", "part", "missing"})
        EXPECT_EQ(itemTexts(w.ws().createInstrumentMenu(id)), std::vector<juce::String>{kitOnly}) << id;

    const auto samplerItems = itemTexts(w.ws().createInstrumentMenu("sampler"));
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(samplerItems.size(), 3u);
    EXPECT_EQ(samplerItems[0], "Sound for Track sampler");
    EXPECT_EQ(samplerItems[1], "Open Sampler / Drum Rack");

    const auto plainItems = itemTexts(w.ws().createInstrumentMenu("plain"));
    const auto builtins = std::find(plainItems.begin(), plainItems.end(), "Velmora instruments");
    ASSERT_NE(builtins, plainItems.end());
    // This track has neither an instrument nor a sampler, so nothing ahead of the built-in
    // instruments may offer to open one.
    EXPECT_TRUE(std::none_of(plainItems.begin(), builtins, [](const juce::String& t) { return t.startsWith("Open"); }));
    for (const char* item : {"Starter drum rack", "Starter 808", "Sampler: load a sample...", "Plug-in instruments"})
        EXPECT_NE(std::find(plainItems.begin(), plainItems.end(), item), plainItems.end()) << item;
}

TEST(InstrumentMenu, ChoosingAStarterSoundReplacesThePluginInstrument)
{
    MenuWorkspace w;
    Song song = baseSong();
    Track keys = trackOf("keys", 0);
    keys.instrument = factoryPresetState("polysynth", "");
    song.tracks.push_back(keys);
    w.open(song);
    // The menu is held by value, so the action run inside the loop can change the song without
    // disturbing the iteration.
    const auto menu = w.ws().createInstrumentMenu("keys");
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Starter 808" && it.getItem().action)
            it.getItem().action();
    const Track& after = byId(w.ws().currentSong(), "keys");
    // The plug-in instrument and the sampler exclude each other: the choice clears one and sets
    // the other, and both changes share one undo step.
    EXPECT_FALSE(after.instrument.has_value());
    EXPECT_TRUE(after.sampler.has_value());
    EXPECT_EQ(w.ws().session().undoCount(), 1u);
}

// The identifier is the name unless a test overwrites it, so two records with the same name and
// format describe the same plug-in.
PluginCatalogEntry catalogueRecord(const std::string& name, const std::string& format, std::int32_t kind,
                                   std::int32_t status = PluginCatalogStatus::ready)
{
    PluginCatalogEntry entry;
    entry.name = name;
    entry.format = format;
    entry.identifier = name;
    entry.kind = kind;
    entry.status = status;
    return entry;
}

// Order is kept, so comparing the result checks the sequence of the offers as well as their
// content.
std::vector<std::string> namesOf(const std::vector<PluginCatalogEntry>& records)
{
    std::vector<std::string> names;
    for (const auto& r : records)
        names.push_back(r.name);
    return names;
}

TEST(PluginOffers, OutsidePluginsAppearOnlyWhenAllowedReadyAndOnce)
{
    using K = PluginCatalogKind;
    // The sampler is an instrument record too, but the expected lists leave it out. What sets it
    // apart from "Poly" is the identifier assigned on the next line.
    auto sampler = catalogueRecord("Sampler", "Velmora", K::instrument);
    sampler.identifier = "velmora.sampler.drumrack";
    const std::vector<PluginCatalogEntry> builtins = {catalogueRecord("Poly", "Velmora", K::instrument), sampler,
                                                      catalogueRecord("EQ", "Velmora", K::effect)};
    const std::vector<PluginCatalogEntry> catalogue = {
        catalogueRecord("Poly", "Velmora", K::instrument), // already built in
        catalogueRecord("Outside Synth", "VST3", K::instrument),
        catalogueRecord("Broken Synth", "VST3", K::instrument, 2),
        catalogueRecord("Outside Verb", "VST3", K::effect),
        catalogueRecord("Other Format", "AU", K::effect),
    };
    struct Case {
        bool allowed;
        std::vector<std::string> instruments;
        std::vector<std::string> effects;
    };
    // With outside plug-ins allowed, the catalogue adds only "Outside Synth" and "Outside Verb":
    // "Poly" is already there, "Broken Synth" is not ready and "AU" is not an offered format. With
    // them off, only the built-in records remain.
    const Case cases[] = {
        {true, {"Poly", "Outside Synth"}, {"EQ", "Outside Verb"}},
        {false, {"Poly"}, {"EQ"}},
    };
    for (const Case& c : cases) {
        setOutsidePluginsAllowed(c.allowed);
        EXPECT_EQ(namesOf(instrumentOffers(builtins, catalogue)), c.instruments) << c.allowed;
        EXPECT_EQ(namesOf(effectOffers(builtins, catalogue)), c.effects) << c.allowed;
    }
    // The switch is shared by the whole process, so it is put back for the tests that run after
    // this one.
    setOutsidePluginsAllowed(true);

    // A record with a class identifier is another class of the same module.
    auto first = catalogueRecord("Multi", "VST3", K::effect);
    first.classIdentifier = "a";
    auto second = first;
    second.classIdentifier = "b";
    // The held class "a" meets its own copy, which is dropped, and "b" is appended, hence 2.
    EXPECT_EQ(mergePluginDescriptions({first}, {first, second}).size(), 2u);
}

TEST(EffectTarget, RefusalsNameWhatToChange)
{
    // Each case gets a fresh song with one track and one bus, so a change made for one row cannot
    // leak into the next.
    const auto base = [] {
        Song song;
        song.tracks.push_back(trackOf("t", 0));
        RoutingNode bus;
        bus.id = "bus";
        song.routingNodes.push_back(bus);
        return song;
    };
    struct Case {
        const char* owner;
        std::function<void(Song&)> change;
        std::string refusal;
    };
    const Case cases[] = {
        {"t", [](Song&) {}, ""},
        {"bus", [](Song&) {}, ""},
        {"", [](Song&) {}, ""},
        {"gone", [](Song&) {}, "This effect's channel no longer exists. Open Add effect on its current channel."},
        {"t",
         [](Song& s) {
             // Naming the source track in a frozen pair is enough for a refusal; the track itself
             // is not altered.
             FrozenTrackPair pair;
             pair.sourceTrackId = "t";
             s.frozenTracks.push_back(pair);
         },
         "Unfreeze this source track before adding effects; its rendered audio track remains editable."},
        {"t", [](Song& s) { s.tracks[0].locked = true; }, "Unlock this track before adding effects."},
        {"", [](Song& s) { s.sections.push_back(Section{.locked = true}); },
         "Unlock the song's sections before adding whole-channel effects."},
        {"bus", [](Song& s) { s.routingNodes[0].effects.resize(8); },
         "This channel already has eight effects. Remove an insert before adding another."},
        {"", [](Song& s) { s.masterEffects.resize(7); }, ""},
        // One identity naming two channels, or a track without one beside the master.
        {"bus", [](Song& s) { s.tracks.push_back(trackOf("bus", 1)); },
         "This effect's channel no longer exists. Open Add effect on its current channel."},
        {"t", [](Song& s) { s.tracks.push_back(trackOf("t", 1)); },
         "This effect's channel no longer exists. Open Add effect on its current channel."},
        {"", [](Song& s) { s.tracks.push_back(trackOf("", 1)); },
         "This effect's channel no longer exists. Open Add effect on its current channel."},
    };
    for (const Case& c : cases) {
        Song song = base();
        c.change(song);
        EXPECT_EQ(validateEffectTarget(song, c.owner), c.refusal) << c.owner << " / " << c.refusal;
    }
}

TEST(EffectChooser, AChosenEffectLandsInItsOwnersChainUnlessTheProjectChanged)
{
    MenuWorkspace w;
    Song song = baseSong();
    song.tracks.push_back(trackOf("t", 0));
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    w.open(song);
    const auto offered = w.ws().offeredEffects();
    ASSERT_FALSE(offered.empty());
    EXPECT_TRUE(std::all_of(offered.begin(), offered.end(), [](const auto& r) { return r.kind == 2; }));
    // The identity stands for the open project, not for its content. It stays the same through the
    // edits below, so one value serves all three additions.
    const auto identity = w.ws().session().identity();

    // Choices count from 1, as menu ids do, and 0 is what a dismissed menu returns. Both 0 and one
    // past the last offer must be ignored.
    for (const int r : {0, static_cast<int>(offered.size()) + 1})
        w.ws().addOfferedEffect("", identity, offered, r);
    // A valid choice made for another project must not land in this one.
    w.ws().addOfferedEffect("", identity + 1, offered, 1);
    EXPECT_TRUE(w.ws().currentSong().masterEffects.empty());

    w.ws().addOfferedEffect("", identity, offered, 1);
    w.ws().addOfferedEffect("bus", identity, offered, 1);
    w.ws().addOfferedEffect("t", identity, offered, 1);
    EXPECT_EQ(w.ws().currentSong().masterEffects.size(), 1u);
    // The bus was added last, so back() finds it whatever nodes the blank song already had.
    EXPECT_EQ(w.ws().currentSong().routingNodes.back().effects.size(), 1u);
    EXPECT_EQ(byId(w.ws().currentSong(), "t").effects.size(), 1u);
    // Choice 1 is offered[0].
    EXPECT_EQ(w.ws().currentSong().masterEffects[0].name, offered[0].name);
}

TEST(PluginOffers, MergingKeepsEachClassOnceAndARecordWithoutAClassStandsForItsModule)
{
    using K = PluginCatalogKind;
    // The records share one module path, so only the class identifier can tell them apart.
    const auto withClass = [](std::string name, std::string classId) {
        auto record = catalogueRecord(std::move(name), "VST3", K::effect);
        record.identifier = "/vst3/Delay.vst3";
        record.classIdentifier = std::move(classId);
        return record;
    };
    struct Case {
        const char* what;
        std::vector<PluginCatalogEntry> held, added;
        std::vector<std::string> names;
    };
    // Names play no part in the match: "Again" is dropped because its class "a" was appended a
    // moment earlier, so the check must cover records added in the same call. A record without a
    // class matches any class of its module, and whichever came first stays.
    const Case cases[] = {
        {"two classes of one module",
         {withClass("Stereo", "a")},
         {withClass("Stereo", "a"), withClass("Mono", "b")},
         {"Stereo", "Mono"}},
        {"held record without a class", {withClass("Module", "")}, {withClass("Stereo", "a")}, {"Module"}},
        {"added record without a class", {withClass("Stereo", "a")}, {withClass("Module", "")}, {"Stereo"}},
        {"appended earlier in the same call", {}, {withClass("Stereo", "a"), withClass("Again", "a")}, {"Stereo"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(mergePluginDescriptions(c.held, c.added)), c.names) << c.what;
}

TEST(PluginOffers, AddEffectCandidatesAreReadyEffectsOfOfferedFormats)
{
    using K = PluginCatalogKind;
    using S = PluginCatalogStatus;
    struct Case {
        const char* format;
        std::int32_t kind, status;
        bool outsideAllowed, candidate;
    };
    // Rows two to eight each change one field of the first, and each change alone is enough to
    // rule the plug-in out. The last row shows that the built-in format does not depend on the
    // outside switch.
    const Case cases[] = {
        {"VST3", K::effect, S::ready, true, true},
        {"VST3", K::effect, S::missing, true, false},
        {"VST3", K::effect, S::wrongArchitecture, true, false},
        {"VST3", K::effect, S::scanFailed, true, false},
        {"VST3", K::effect, S::notScanned, true, false},
        {"VST3", K::instrument, S::ready, true, false},
        {"AudioUnit", K::effect, S::ready, true, false},
        {"VST3", K::effect, S::ready, false, false},
        {"Velmora", K::effect, S::ready, false, true},
    };
    for (const Case& c : cases) {
        setOutsidePluginsAllowed(c.outsideAllowed);
        EXPECT_EQ(isAddEffectCandidate(catalogueRecord("Effect", c.format, c.kind, c.status)), c.candidate)
            << c.format << " kind " << c.kind << " status " << c.status << " outside " << c.outsideAllowed;
    }
    // Puts the process-wide switch back after the rows that turned it off.
    setOutsidePluginsAllowed(true);
}

TEST(EffectChooser, ACheckPickerAnswersTheMenuOnceAndAStaleChoiceIsRefused)
{
    MenuWorkspace w;
    Song song = baseSong();
    song.tracks.push_back(trackOf("t", 0));
    song.tracks.push_back(trackOf("gone", 1));
    w.open(song);
    // The item is found by its text, because its id depends on what else is offered. Without a
    // match the result is 0, which means no choice.
    const auto eqItem = [](const juce::PopupMenu& menu) {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == "Velmora EQ")
                return it.getItem().itemID;
        return 0;
    };

    int asked = 0;
    // The chooser takes the place of a user at the open menu: it receives the menu and returns the
    // id of the picked item.
    w.ws().selfCheckMenuChooser = [&](const juce::PopupMenu& menu) {
        ++asked;
        return eqItem(menu);
    };
    w.ws().chooseOwnerEffect("t", nullptr);
    EXPECT_EQ(asked, 1);
    // The chooser is used up by one menu, so it has to be set again before the next.
    EXPECT_FALSE(w.ws().selfCheckMenuChooser);
    ASSERT_EQ(byId(w.ws().currentSong(), "t").effects.size(), 1u);
    EXPECT_EQ(byId(w.ws().currentSong(), "t").effects[0].identifier, "velmora.stock.eq");

    // The owner goes while the menu is open: nothing lands anywhere, and the status says why.
    const Song before = w.ws().currentSong();
    w.ws().selfCheckMenuChooser = [&](const juce::PopupMenu& menu) {
        // "gone" was added last, so pop_back removes the very track whose menu is being answered.
        // The owner must therefore be looked up again after the choice, not only before the menu
        // opens.
        w.ws().edit([](Song& copy) { copy.tracks.pop_back(); });
        return eqItem(menu);
    };
    w.ws().chooseOwnerEffect("gone", nullptr);
    EXPECT_EQ(w.ws().currentSong().tracks.size(), 1u);
    EXPECT_EQ(byId(w.ws().currentSong(), "t").effects, byId(before, "t").effects);
    EXPECT_TRUE(w.status().contains("no longer exists")) << w.status();
}

TEST(EffectChooser, ThePianoAddEffectButtonSaysWhyATrackRefusesEffects)
{
    MenuWorkspace w;
    struct Case {
        const char* what;
        bool locked;
        std::size_t effects;
        const char* tooltipWord;
        bool enabled;
    };
    // The tooltip mentions the limit of eight for an open track as well as a full one, so only the
    // enabled state separates those two rows.
    const Case cases[] = {
        {"open track", false, 0, "eight", true},
        {"locked track", true, 0, "Unlock", false},
        {"full track", false, 8, "eight", false},
    };
    for (const Case& c : cases) {
        Song song = baseSong();
        Track track = trackOf("t", 0);
        track.locked = c.locked;
        for (std::size_t i = 0; i < c.effects; ++i)
            track.effects.push_back(makeStockEffectSlot("eq"));
        song.tracks.push_back(track);
        w.open(song);
        // The button answers for the selected track, so the track is selected after each open.
        w.ws().selectTrack(0);
        auto& button = w.ws().toolbar().addEffectButton;
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.what;
        EXPECT_TRUE(button.getTooltip().contains(c.tooltipWord)) << c.what << ": " << button.getTooltip();
        // Pressed anyway, only an eligible track gets the picker, and nothing is added.
        int asked = 0;
        w.ws().selfCheckMenuChooser = [&](const juce::PopupMenu&) {
            ++asked;
            return 0;
        };
        ASSERT_TRUE(button.onClick) << c.what;
        // Calling onClick directly goes past the disabled state, so the handler has to check the
        // track itself: the picker is asked once for the open track and not at all for the others.
        button.onClick();
        EXPECT_EQ(asked, c.enabled ? 1 : 0) << c.what;
        EXPECT_EQ(w.ws().currentSong(), song) << c.what;
        // On a refused track the chooser was never called and would still be set. It captures this
        // round's counter by reference, so it must not outlive the round.
        w.ws().selfCheckMenuChooser = nullptr;
    }
}

TEST(EffectSlotMenu, ItemIdsRunOverTheChainThreeToAnEffect)
{
    MenuWorkspace w;
    Song song = baseSong();
    Track track = trackOf("t", 0);
    track.effects = {makeStockEffectSlot("eq"), makeStockEffectSlot("limiter")};
    song.tracks.push_back(track);
    w.open(song);
    const auto menu = w.ws().createEffectSlotMenu(w.ws().currentSong().tracks[0]);
    // Each effect has three ids, in the order open, bypass, remove: 1 to 3 belong to the equaliser
    // and 4 to 6 to the limiter.
    ASSERT_EQ(menu.actions.size(), 6u);
    const std::string second = song.tracks[0].effects[1].id;
    const auto identity = w.ws().session().identity();

    w.ws().runEffectSlotChoice(menu, identity + 1, 5); // another project by now: ignored
    EXPECT_FALSE(w.ws().currentSong().tracks[0].effects[1].bypassed);
    // Id 5 is the middle item of the second effect, so the limiter is bypassed and the first
    // effect is not.
    w.ws().runEffectSlotChoice(menu, identity, 5);
    EXPECT_FALSE(w.ws().currentSong().tracks[0].effects[0].bypassed);
    EXPECT_TRUE(w.ws().currentSong().tracks[0].effects[1].bypassed);
    // The menu is built anew because the item's label follows the state: a bypassed effect offers
    // "Enable".
    const auto rebuilt = w.ws().createEffectSlotMenu(w.ws().currentSong().tracks[0]);
    juce::PopupMenu::MenuItemIterator slots(rebuilt.menu);
    // Two steps reach the second effect's entry. The && keeps getItem from being read when a step
    // fails.
    ASSERT_TRUE(slots.next() && slots.next() && slots.getItem().subMenu != nullptr);
    EXPECT_EQ(itemTexts(*slots.getItem().subMenu), (std::vector<juce::String>{"Open editor", "Enable", "Remove"}));

    w.ws().runEffectSlotChoice(menu, identity, 3); // remove the first
    ASSERT_EQ(w.ws().currentSong().tracks[0].effects.size(), 1u);
    EXPECT_EQ(w.ws().currentSong().tracks[0].effects[0].id, second);
    const auto undos = w.ws().session().undoCount();
    // The old menu still works because its choices are bound to effects, not positions. Id 2 meant
    // the removed equaliser; taken as a position it would now toggle the limiter, which has moved
    // to index 0.
    w.ws().runEffectSlotChoice(menu, identity, 2); // the first is gone: nothing happens
    EXPECT_EQ(w.ws().session().undoCount(), undos);
}

TEST(PresetLoading, InstrumentPresetsFindOrMakeAnInstrumentTrack)
{
    MenuWorkspace w;
    Song song = baseSong();
    song.tracks.push_back(trackOf("audio", 1));
    song.tracks.push_back(trackOf("keys", 0));
    w.open(song);

    auto selection = w.ws().selection();
    // The selected track is audio and cannot hold an instrument. The preset then makes a new track
    // at index 2, although "keys" at index 1 could have taken it.
    selection.selectedTrackIndex = 0;
    w.ws().select(selection);
    w.ws().loadPreset("polysynth-1");
    // This refers to the workspace's song, so the checks on it finish before the next preset is
    // loaded.
    const Song& added = w.ws().currentSong();
    ASSERT_EQ(added.tracks.size(), 3u);
    EXPECT_EQ(added.tracks[2].role, 5); // "Lead hook"
    EXPECT_TRUE(added.tracks[2].instrument.has_value());
    EXPECT_FALSE(added.tracks[2].midiClips.empty());
    // The selection moves to the new track and to the first clip that came with it.
    EXPECT_EQ(w.ws().selection().selectedTrackIndex, 2);
    EXPECT_EQ(w.ws().selection().primaryClipId, added.tracks[2].midiClips[0].id);
    EXPECT_EQ(added.tracks[2].name, findFactoryPreset("polysynth-1").name);

    selection = w.ws().selection();
    selection.selectedTrackIndex = 1;
    w.ws().select(selection);
    // With an instrument track selected the preset loads in place, so there are still three
    // tracks. This one fills the sampler, not the instrument.
    w.ws().loadPreset("808-1");
    const Track& keys = w.ws().currentSong().tracks[1];
    EXPECT_FALSE(keys.instrument.has_value());
    EXPECT_TRUE(keys.sampler.has_value());
    EXPECT_EQ(w.ws().currentSong().tracks.size(), 3u);

    // "keys" is still selected, so the effect joins its chain.
    w.ws().loadPreset("eq-1");
    EXPECT_EQ(w.ws().currentSong().tracks[1].effects.size(), 1u);

    // -1 selects no track. An effect preset does not make one, as the instrument preset did, but
    // is refused with a message.
    selection.selectedTrackIndex = -1;
    w.ws().select(selection);
    w.ws().loadPreset("eq-1");
    EXPECT_EQ(w.status(), "Select a track before loading an effect preset.");
}

} // namespace
} // namespace velmora::desktop
