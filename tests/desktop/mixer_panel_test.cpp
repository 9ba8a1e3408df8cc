/*
 * Checks what the mixer panel builds, shows and allows, mostly on a panel that stands on the
 * desktop over the fixture's small song. Strips and send controls are marked with a property to
 * tell a rebuild from a mere re-sync, and a rebuild must wait while a fader is held. Other tests
 * swap the workspace's mixer hooks to see which command a control reaches, or change the song and
 * synchronise to see what is enabled. Layout, send labels, meter colours and strip accents are
 * compared with exact values, so a change of design has to be made here too.
 */
#include <gtest/gtest.h>

#include "desktop/panels/panel_drawing.h"
#include "tests/desktop/mixer_fixture.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

using tests::MixerOnDesktop;

// Marks every strip and send control; a rebuilt one carries no mark (addresses may be reused).
void markAll(Mixer& mixer)
{
    for (const auto& strip : mixer.trackStrips())
        strip->getProperties().set("test.kept", true);
    mixer.master()->getProperties().set("test.kept", true);
    for (const auto& control : mixer.sends())
        control->getProperties().set("test.kept", true);
}

// How many strips (the master included) and send controls still carry the mark.
std::pair<int, int> keptOf(Mixer& mixer)
{
    // The master is not among the track strips, so it is counted separately. A full count for the
    // fixture's song is 6: five strips and the master.
    int strips = mixer.master()->getProperties().contains("test.kept") ? 1 : 0;
    for (const auto& strip : mixer.trackStrips())
        strips += strip->getProperties().contains("test.kept") ? 1 : 0;
    int sends = 0;
    for (const auto& control : mixer.sends())
        sends += control->getProperties().contains("test.kept") ? 1 : 0;
    return {strips, sends};
}

TEST(MixerPanel, OnlyAChangeOfChannelsInsertsOrSendsRebuilds)
{
    MixerOnDesktop open;
    auto& ws = open.ws();
    ASSERT_EQ(open.mixer.trackStrips().size(), 5u); // three tracks, a bus and a return
    EXPECT_EQ(Mixer::structureKeyOf(Song{}), "|routing||master|");
    // Ids are written with their length in front: 8:drum-kit, 4:lead and the start of 3:vox make
    // up these 18 characters. The length keeps neighbouring ids from running together into the
    // same key.
    EXPECT_EQ(Mixer::structureKeyOf(ws.currentSong()).substr(0, 18), "8:drum-kit4:lead3:");

    struct Case {
        const char* name;
        std::function<void()> change;
        bool rebuildsStrips;
        bool rebuildsSends;
    };
    const PluginState effect = tests::effectSlot("stock-eq");
    // The rows run on one panel and their changes add up. Selecting vox leaves no sends to show,
    // so that row has to follow those that check that the lead's two sends are kept, and the row
    // after it has zero sends to count.
    const Case cases[] = {
        {"a rename", [&] { ws.edit([](Song& song) { song.tracks[1].name = "Hook"; }); }, false, false},
        {"a fader value", [&] { ws.changeMix("vox", 0, 0.25); }, false, false},
        {"an effect on the return",
         [&] { ws.edit([&](Song& song) { song.routingNodes[1].effects.push_back(effect); }); }, true, false},
        {"another selected track",
         [&] {
             ws.select({2, "", {}});
         },
         false, true},
        {"an effect on the master", [&] { ws.edit([&](Song& song) { song.masterEffects.push_back(effect); }); }, true,
         false},
    };
    for (const Case& c : cases) {
        markAll(open.mixer);
        // Counted before the change, because the change may alter how many controls there are.
        const int strips = static_cast<int>(open.mixer.trackStrips().size()) + 1;
        const int sends = static_cast<int>(open.mixer.sends().size());
        c.change();
        open.settle();
        // Strips are either all kept or all rebuilt; a partial count means that some were replaced
        // and others were not.
        EXPECT_EQ(keptOf(open.mixer).first, c.rebuildsStrips ? 0 : strips) << c.name;
        EXPECT_EQ(keptOf(open.mixer).second, c.rebuildsSends ? 0 : sends) << c.name;
        // Without any marked sends beforehand, a count of zero afterwards would prove nothing.
        if (c.rebuildsSends)
            EXPECT_NE(sends, 0) << c.name;
    }
    // The renamed strip was only re-synced; the vox track has no sends.
    EXPECT_EQ(open.strip(1).nameLabel.getText(), "Hook");
    EXPECT_TRUE(open.mixer.sends().empty());
    EXPECT_EQ(open.mixer.sendsToggle().getButtonText(), "Sends (0)");
}

TEST(MixerPanel, NothingIsRebuiltWhileAFaderIsHeldAndTheReleaseRefreshesOnce)
{
    MixerOnDesktop open;
    auto& ws = open.ws();
    auto& fader = open.strip(2).levelFader;
    markAll(open.mixer);

    // Three requests with nothing held are one refresh.
    int before = ws.panelSyncCount();
    // The requests come in one go without pumping between them, so they must fold into a single
    // posted refresh.
    for (int i = 0; i < 3; ++i)
        open.mixer.requestRefresh();
    tests::pumpFor(100);
    EXPECT_EQ(ws.panelSyncCount(), before + 1);

    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.6), true);
    ASSERT_TRUE(fader.isMouseButtonDown());
    EXPECT_TRUE(open.mixer.isEditing());
    const PluginState effect = tests::effectSlot("stock-eq");
    // A commit from elsewhere that would rebuild every strip.
    Song changed = ws.currentSong();
    // An added insert changes the structure key, so this commit calls for new strips and not just
    // new values.
    changed.tracks[0].effects.push_back(effect);
    const EditContext context = ws.session().beginEdit();
    // Committed straight to the session; the test then calls sync itself, at a moment when the
    // fader is known to be held.
    ws.session().commit(changed, context, {});
    before = ws.panelSyncCount();
    open.mixer.sync();
    // All five strips and the master still carry the mark: the rebuild was put off, and the
    // pending flag below remembers it.
    EXPECT_EQ(keptOf(open.mixer).first, 6);
    EXPECT_TRUE(open.mixer.isRefreshPending());
    for (int i = 0; i < 3; ++i)
        open.mixer.requestRefresh();
    // The requests are posted messages: a short pump delivers them. A long one would let
    // the desktop's pointer polling see that no real button is down and release the
    // simulated press on a loaded machine.
    tests::pumpFor(5);
    // The workspace's own tick may refresh the panels too; what matters is that the
    // mixer kept its strips and holds its refresh back until the release.
    EXPECT_EQ(keptOf(open.mixer).first, 6) << "no rebuild while the fader is held";
    EXPECT_TRUE(open.mixer.isRefreshPending());

    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.6), false);
    tests::pumpFor(150);
    // At least one refresh and not exactly one, as the workspace's own tick may add its own.
    EXPECT_GE(ws.panelSyncCount(), before + 1);
    EXPECT_FALSE(open.mixer.isRefreshPending());
    EXPECT_EQ(keptOf(open.mixer).first, 0) << "the deferred refresh rebuilt the strips";
}

TEST(MixerPanel, StripsShowTheirChannelsInWords)
{
    MixerOnDesktop open;
    auto& hooks = open.ws().mixerHooks;
    const std::string eightEffects = "This channel already has eight effects. Remove an insert before adding another.";
    // The text returned here is expected to disable the bus's add button and to become its
    // tooltip. The null check covers a channel for which the song has no effect list.
    hooks.validateEffectTarget = [&](const Song& song, const std::string& channel) {
        const auto* effects = song.channelEffects(channel);
        return effects != nullptr && effects->size() >= 8 ? eightEffects : std::string{};
    };
    // Just vox reports its input as enabled, so its arm button must show as on while the lead's
    // stays off.
    hooks.isTrackInputEnabled = [](const std::string& id) { return id == "vox"; };
    open.ws().edit([](Song& song) {
        for (int i = 0; i < 8; ++i)
            song.routingNodes[0].effects.push_back(tests::effectSlot("fx-" + std::to_string(i)));
    });
    open.settle();

    struct Case {
        std::size_t strip; // 5: the master
        const char* name;
        const char* kind;
        const char* instrument;
        bool armVisible;
    };
    const Case cases[] = {
        {1, "Lead", "MIDI CHANNEL 1", "MIDI clips", true},
        {2, "Vox", "AUDIO TRACK", "Audio clips", true},
        {3, "Drum bus", "BUS", "Bus inserts", false},
        {4, "Plate", "RETURN", "Bus inserts", false},
        {5, "MASTER", "STEREO OUTPUT", "Master inserts", false},
    };
    for (const Case& c : cases) {
        // The track strips have indexes 0 to 4, which leaves 5 free to stand for the master in the
        // table.
        auto& strip = c.strip == 5 ? *open.mixer.master() : open.strip(c.strip);
        EXPECT_EQ(strip.nameLabel.getText(), c.name);
        EXPECT_EQ(strip.kindLabel.getText(), c.kind) << c.name;
        EXPECT_EQ(strip.instrumentButton.getButtonText(), c.instrument) << c.name;
        EXPECT_EQ(strip.recordArmButton.isVisible(), c.armVisible) << c.name;
        EXPECT_EQ(strip.soloButton.getButtonText(), c.strip == 3 || c.strip == 4 ? "Solo" : "S") << c.name;
    }
    auto& master = *open.mixer.master();
    EXPECT_FALSE(master.instrumentButton.isEnabled());
    EXPECT_FALSE(master.soloButton.isEnabled());
    EXPECT_FALSE(master.changeInstrumentButton.isVisible());
    // Track faders end at 1.0, while the bus fader goes on to 2.0, about 6 dB of boost.
    EXPECT_EQ(open.strip(1).levelFader.getMaximum(), 1.0);
    EXPECT_EQ(open.strip(3).levelFader.getMaximum(), 2.0);
    // The lead's gain of 0.5 is 20 * log10(0.5) = -6.02 dB, shown with one decimal.
    EXPECT_EQ(open.strip(1).levelLabel.getText(), "-6.0 dB");

    auto& bus = open.strip(3);
    EXPECT_FALSE(bus.addEffectButton.isEnabled());
    EXPECT_EQ(bus.addEffectButton.getTooltip(), juce::String(eightEffects));
    EXPECT_EQ(bus.insertButtons.size(), 8u);

    auto& arm = open.strip(2).recordArmButton;
    ASSERT_NE(arm.getAccessibilityHandler(), nullptr);
    // A screen reader gets the armed state twice, as a checked state and as the word Armed, so it
    // does not depend on the button's colour.
    EXPECT_TRUE(arm.getAccessibilityHandler()->getCurrentState().isChecked());
    EXPECT_EQ(arm.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(), "Armed");
    EXPECT_FALSE(open.strip(1).recordArmButton.getToggleState());
}

TEST(MixerPanel, StripControlsReachTheirCommands)
{
    MixerOnDesktop open;
    auto& ws = open.ws();
    // The hooks write down what they were asked to do in place of doing it. The pad hook is
    // recorded too, though no row expects it, so a stray call would show up in the comparison.
    std::vector<std::string> calls;
    auto& hooks = ws.mixerHooks;
    hooks.setActivePanel = [&](int panel) { calls.push_back("panel " + std::to_string(panel)); };
    hooks.showMidiLearnMenu = [&](int action, const std::string& owner, juce::Component&, bool offerSelected) {
        calls.push_back("learn " + std::to_string(action) + " '" + owner + "'" + (offerSelected ? " +selected" : ""));
    };
    hooks.openPadSound = [&](int pad) { calls.push_back("pad " + std::to_string(pad)); };

    struct Case {
        const char* name;
        std::function<void()> act;
        const char* call;
    };
    // The press is made where the thumb stands, and the release carries no button. The fader's
    // value is checked at the end to show that the right button did not drag it.
    const auto rightPress = [&](juce::Slider& slider) {
        open.mouse(slider, MixerOnDesktop::pointOf(slider, slider.getValue()), true,
                   juce::ModifierKeys::rightButtonModifier);
        open.mouse(slider, MixerOnDesktop::pointOf(slider, slider.getValue()), false);
    };
    const Case cases[] = {
        {"the audio track's instrument opens the Audio panel",
         [&] { tests::clickThroughPeer(open.strip(2).instrumentButton); }, "panel 4"},
        {"a MIDI track without an instrument opens the Sound panel",
         [&] { tests::clickThroughPeer(open.strip(1).instrumentButton); }, "panel 2"},
        {"Output / sends opens Routing", [&] { tests::clickThroughPeer(open.strip(3).routingButton); }, "panel 7"},
        {"a right press on a track fader learns its level", [&] { rightPress(open.strip(1).levelFader); },
         "learn 0 'lead' +selected"},
        {"a right press on the master's pan learns its pan", [&] { rightPress(open.mixer.master()->panSlider); },
         "learn 1 ''"},
    };
    const auto undoSteps = ws.session().undoCount();
    for (const Case& c : cases) {
        // Cleared for each row, so comparing with a list of one call also proves that nothing else
        // was called.
        calls.clear();
        c.act();
        tests::pumpFor(20);
        EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.name;
    }
    EXPECT_EQ(ws.session().undoCount(), undoSteps) << "none of these edits the song";
    // Index 1 is the lead, left selected by the second row; the later rows do not touch an
    // instrument button.
    EXPECT_EQ(ws.selection().selectedTrackIndex, 1) << "the instrument button selects its track";
    EXPECT_FLOAT_EQ(open.songGain("lead"), 0.5f) << "a right press moves no fader";

    // In contrast to the rows above, mute is part of the song and so must add exactly one undo
    // step.
    tests::clickThroughPeer(open.strip(2).muteButton);
    open.settle();
    EXPECT_TRUE(mixerChannelState(ws.currentSong(), "vox").mute);
    EXPECT_TRUE(open.strip(2).muteButton.getToggleState());
    EXPECT_EQ(ws.session().undoCount(), undoSteps + 1);
}

TEST(MixerPanel, AnInsertMenuChoiceBypassesOrRemovesThatSlotOnly)
{
    Song song = tests::mixerSong();
    song.routingNodes[0].effects = {tests::effectSlot("a"), tests::effectSlot("b"), tests::effectSlot("c")};
    MixerOnDesktop open(song);
    auto& ws = open.ws();
    ASSERT_EQ(open.strip(3).insertButtons.size(), 3u);
    // Judged by the results below, choice 2 switches the bypass of the named slot and 3 removes
    // it. Slots are named by id, so removing b does not shift what a later call for c refers to,
    // and an id that is not there changes nothing.
    Mixer::Strip::runInsertChoice(ws, "bus", "a", 2);
    Mixer::Strip::runInsertChoice(ws, "bus", "b", 3);
    Mixer::Strip::runInsertChoice(ws, "bus", "gone", 3);
    Mixer::Strip::runInsertChoice(ws, "bus", "c", 0); // the menu dismissed
    open.settle();
    // The bus began with a, b and c; a is now bypassed, b is gone and c is as it was.
    const auto& effects = ws.currentSong().routingNodes[0].effects;
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].id, "a");
    EXPECT_TRUE(effects[0].bypassed);
    EXPECT_EQ(effects[1].id, "c");
    EXPECT_FALSE(effects[1].bypassed);
    auto& bus = open.strip(3);
    ASSERT_EQ(bus.insertButtons.size(), 2u) << "the strips were rebuilt";
    // The button shows the present state, Off for the bypassed slot, while its tooltip names what
    // a click would do.
    EXPECT_EQ(bus.insertEnableButtons[0]->getButtonText(), "Off");
    EXPECT_EQ(bus.insertEnableButtons[0]->getTooltip(), "Enable EQ");
    EXPECT_EQ(bus.insertEnableButtons[1]->getButtonText(), "On");
}

TEST(MixerPanel, WhatAStripMayChangeFollowsLocksAndJobs)
{
    Song song = tests::mixerSong();
    Section intro;
    intro.id = "section-1";
    intro.name = "Intro";
    intro.barCount = 4;
    intro.locked = true;
    song.sections = {intro};
    MixerOnDesktop open(song);
    auto& lead = open.strip(1);
    auto& bus = open.strip(3);
    // A locked section freezes every whole-channel value, but not a bus's listening solo.
    EXPECT_FALSE(lead.levelFader.isEnabled());
    EXPECT_FALSE(lead.muteButton.isEnabled());
    EXPECT_FALSE(bus.muteButton.isEnabled());
    EXPECT_TRUE(bus.soloButton.isEnabled());
    // Arming and the choice of input do not change the song's mix, so the locked section leaves
    // them usable.
    EXPECT_TRUE(lead.recordArmButton.isEnabled());
    EXPECT_TRUE(lead.inputButton.isEnabled());

    // The job keeps running until the returned flag is set, which gives the test time to look at
    // the strips in between.
    auto release = open.open.holdJob();
    // The strips are synchronised directly, so the result does not depend on when the workspace
    // refreshes them.
    bus.sync();
    lead.sync();
    EXPECT_FALSE(bus.soloButton.isEnabled()) << "no listening solo while a job runs";
    EXPECT_FALSE(lead.recordArmButton.isEnabled());
    EXPECT_FALSE(lead.inputButton.isEnabled());
    release->store(true);
    // Waits for the job to finish, so that none is still running when the fixture closes the
    // workspace.
    tests::pumpUntil([&] { return !open.ws().isJobRunning(); });
}

TEST(MixerPanel, AStripWhoseChannelIsGoneIsDisabledUntilTheRebuild)
{
    MixerOnDesktop open;
    auto& vox = open.strip(2);
    ASSERT_TRUE(vox.levelFader.isEnabled());
    Song removed = open.ws().currentSong();
    // Vox is the last track of the fixture's song, so this takes away the very channel that the
    // strip still names.
    removed.tracks.pop_back();
    open.ws().session().commit(removed, open.ws().session().beginEdit(), {});
    // Between such a commit and the rebuild a strip may be asked to synchronise with a channel
    // that the song no longer has. It must cope by disabling its controls and not by throwing.
    EXPECT_NO_THROW(vox.sync());
    // The element type is spelled out because the list mixes pointers to sliders and buttons, from
    // which no common type can be deduced.
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &vox.levelFader, &vox.panSlider, &vox.muteButton, &vox.soloButton, &vox.recordArmButton, &vox.inputButton,
             &vox.addEffectButton, &vox.routingButton, &vox.instrumentButton})
        EXPECT_FALSE(control->isEnabled()) << control->getName();
    // The rebuild destroys the old strips, so the vox reference must not be used after this line.
    open.settle();
    EXPECT_EQ(open.mixer.trackStrips().size(), 4u);
}

TEST(MixerPanel, TheSendsAreaAndCompactStripsFollowThePanelsHeight)
{
    struct Case {
        int body;
        int sendsHeight;
        bool compact;
    };
    // The strips keep what the sends leave, less the scroll bar; under 180 pixels they turn compact.
    const Case cases[] = {{300, 100, false}, {250, 84, true}, {150, 36, true}, {500, 125, false}, {700, 125, false}};
    MixerOnDesktop open;
    tests::clickThroughPeer(open.mixer.sendsToggle());
    ASSERT_TRUE(open.mixer.sendsToggle().getToggleState());
    for (const Case& c : cases) {
        // The body is what is left of the panel's height after 29 pixels, so these are added back
        // to reach the height wanted.
        open.mixer.setSize(1400, c.body + 29);
        // The region is 4 pixels shorter than the height set aside for the sends: 96 for the first
        // row's 100.
        EXPECT_EQ(open.mixer.sendsRegion().getHeight() + 4, c.sendsHeight) << c.body;
        EXPECT_EQ(open.strip(1).isCompact(), c.compact) << c.body;
        EXPECT_EQ(open.strip(1).levelFader.isVertical(), !c.compact) << c.body;
        EXPECT_EQ(open.strip(1).getWidth(), 168);
        // Strips are 168 wide and start 174 apart, 6 pixels being the gap, after a margin of 3.
        // Strip 2 therefore starts at 351.
        EXPECT_EQ(open.strip(2).getX(), 3 + 174 * 2);
    }
    EXPECT_EQ(open.mixer.sendsToggle().getButtonText(), "Sends (2)");

    // At its needed height a strip's inserts get their minimum of 40 pixels and its
    // routing button ends 8 pixels above the bottom; a track strip needs 30 more for arming.
    struct Fit {
        std::size_t strip;
        bool compact;
        int height;
    };
    // The pairs differ by the 30 pixels for arming, 396 against 366 and 320 against 290; the
    // compact form saves 76 in both.
    for (const Fit& fit : {Fit{3, false, 366}, Fit{3, true, 290}, Fit{1, false, 396}, Fit{1, true, 320}}) {
        auto& strip = open.strip(fit.strip);
        strip.setCompact(fit.compact, !fit.compact);
        EXPECT_EQ(strip.neededHeight(), fit.height);
        strip.setSize(168, fit.height);
        EXPECT_EQ(strip.insertsViewport.getHeight(), 40) << fit.height;
        EXPECT_EQ(strip.routingButton.getBottom() + 8, fit.height);
        // With 50 pixels more than needed, the inserts grow from 40 to 90 and the other parts keep
        // their heights.
        strip.setSize(168, fit.height + 50);
        EXPECT_EQ(strip.insertsViewport.getHeight(), 90) << "the extra height goes to the inserts";
    }
    EXPECT_EQ(open.mixer.sends()[0]->getWidth(), 230);
    EXPECT_EQ(open.mixer.sends()[0]->getHeight(), 51);
}

TEST(MixerPanel, SendLabelsSayWhereAndHowEachSendGoes)
{
    struct Case {
        const char* name;
        Send send;
        bool automated;
        const char* label;
    };
    // As the labels show, the three flags that end a Send mean pre-fader, switched on and
    // sidechain, in that order. The same send id is used in every row so that the automation lane
    // below can name it.
    const Case cases[] = {
        {"to the master, post", Send{"send-x", "", 1.0f, false, true, false}, false, "Master \xc2\xb7 Post"},
        {"a pre-fader sidechain to a track", Send{"send-x", "vox", 1.0f, true, true, true}, false,
         "SC: Vox \xc2\xb7 Pre"},
        {"switched off", Send{"send-x", "return", 1.0f, false, false, false}, false,
         "Plate \xc2\xb7 Post \xc2\xb7 Off"},
        {"automated", Send{"send-x", "bus", 1.0f, false, true, false}, true, "Drum bus \xc2\xb7 Post \xc2\xb7 Read"},
    };
    for (const Case& c : cases) {
        Song song = tests::mixerSong();
        // The sends go onto the lead, which the fixture selects, because the panel shows the sends
        // of the selected track.
        song.tracks[1].sends = {c.send};
        if (c.automated) {
            AutomationLane lane;
            lane.id = "automation-send";
            lane.targetId = "lead";
            lane.target = static_cast<std::int32_t>(AutomationTarget::Send);
            // A send lane finds its send by the track's id and the send's id together. Once it
            // does, the label gains Read and the slider is disabled, as the lane sets the level.
            lane.parameterId = "send-x";
            lane.points = {AutomationPoint{0, 0.5}};
            song.automationLanes = {lane};
        }
        MixerOnDesktop open(song);
        ASSERT_EQ(open.mixer.sends().size(), 1u) << c.name;
        const auto& control = *open.mixer.sends()[0];
        // The separator is a middle dot written as two UTF-8 bytes, so the text has to be decoded
        // as UTF-8 before it is compared.
        EXPECT_EQ(control.label.getText(), juce::String::fromUTF8(c.label)) << c.name;
        EXPECT_EQ(control.level.isEnabled(), !c.automated) << c.name;
    }
}

// The colour of the pixel at the centre of a meter segment, as 0xRRGGBB.
std::uint32_t rgbAt(const juce::Image& image, int x, int y)
{
    // The mask drops the alpha byte, so that pixels can be compared with palette colours that have
    // none.
    return image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

TEST(MixerPanel, MetersLightTheirSegmentsInThePalettesColours)
{
    tests::GuiSession gui;
    const auto lit = themePaletteColour(13);
    const auto hot = themePaletteColour(12);
    const auto top = themePaletteColour(14);
    struct Case {
        const char* name;
        float level;
        int litSegments;
    };
    // The segments are spread evenly over the 60 dB up to full level: -30 dB is halfway and lights
    // 8 of 16, and at -60 dB none is lit.
    const Case cases[] = {{"-30 dB", 0.0316f, 8}, {"0 dB", 1.0f, 16}, {"-60 dB", 0.001f, 0}};
    for (const Case& c : cases) {
        // An 84-pixel vertical meter has 16 segments of 84/16 pixels, counted from the bottom.
        juce::Image image(juce::Image::ARGB, 20, 84, true);
        juce::Graphics g(image);
        paintLevelMeter(g, {0, 0, 15, 84}, false, {c.level, c.level});
        for (int i = 0; i < 16; ++i) {
            // Segments count upwards while y counts downwards. A segment is 5.25 pixels high, so
            // segment 0 is sampled at 84 - 3 = 81 and segment 15 at 84 - 81 = 3.
            const int y = 84 - juce::roundToInt((i + 0.5) * 84.0 / 16.0);
            const auto colour = rgbAt(image, 3, y);
            const bool isLit = colour == lit || colour == hot || colour == top;
            EXPECT_EQ(isLit, i < c.litSegments) << c.name << ", segment " << i;
            // Segment 15 has the top colour, 13 and 14 the hot one, and those below the ordinary
            // lit one.
            if (i < c.litSegments)
                EXPECT_EQ(colour, i == 15 ? top : i >= 13 ? hot : lit) << c.name << ", segment " << i;
            // Both channels get the same level, so the bar under x = 12 has to match the one under
            // x = 3.
            EXPECT_EQ(rgbAt(image, 12, y), colour) << c.name << ": the right bar matches, segment " << i;
        }
    }
}

TEST(MixerPanel, TheNinthStripTakesTheFirstAccentAgain)
{
    Song song = tests::mixerSong();
    // Six more tracks after the fixture's three make nine, so strip 8 is still a track, with the
    // bus and the return after it.
    for (int i = 0; i < 6; ++i) {
        Track track;
        track.id = "extra-" + std::to_string(i);
        track.name = "Extra";
        song.tracks.push_back(track);
    }
    // At 174 pixels a strip, the ninth starts at x = 1395, which would be all but outside the
    // fixture's usual width of 1400.
    MixerOnDesktop open(song, 2200, 640);
    auto& ninth = open.strip(8);
    ASSERT_EQ(ninth.stripIndex(), 8);
    const auto snapshot = ninth.createComponentSnapshot(ninth.getLocalBounds(), true, 1.0f);
    // Sampled near the top edge, halfway across the 168 pixels. Strip index 8 wraps round to the
    // first of eight accents.
    EXPECT_EQ(snapshot.getPixelAt(84, 1).getARGB(), 0xffd8a164u);
    EXPECT_EQ(trackAccentColours()[1], 0xffd57f72u);
}

} // namespace
} // namespace velmora::desktop
