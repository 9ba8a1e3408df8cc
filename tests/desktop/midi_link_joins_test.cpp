// MIDI learn and link dispatch on a workspace: what learning accepts and refuses, the
// time-out, and what linked controls do to the song (one undo step per resting move,
// one action per press). The workspace's timer is stopped; each test drives the
// periodic step itself with a clock of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/workspace.h"
#include "document/routing/mixer_values.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"
#include "tests/support/window_focus.h"

namespace velmora::desktop {
namespace {

// Builds the song most tests here share. The track order matters: the drum kit is index 0, lead 1
// and keys 2, which tests that select by index rely on. The lead starts at gain 0.5 so that an
// unwanted write from a controller is visible.
Song linkSong()
{
    Song song = makeBlankSong("Links", SongSettings{});
    Track lead;
    lead.id = "lead";
    lead.name = "Lead";
    lead.gain = 0.5f;
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    song.tracks.push_back(lead); // after the blank song's drum kit
    song.tracks.push_back(keys);
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Drum bus";
    song.routingNodes = {bus};
    return song;
}

// A workspace whose time stands still unless a test moves it. Controller values enter through cc()
// and key(), and a pending move reaches the song only when tick() runs the periodic step with
// enough time passed, so a test can check the state just before and just after a limit.
struct LinkWorkspace : tests::DesktopWorkspace {
    std::uint32_t clock = 1000;

    explicit LinkWorkspace(Song song = linkSong())
    {
        // Stopped first, so the real timer cannot run the periodic step between a test's own
        // calls; the clock is then replaced before the song is opened.
        ws().stopRefreshTimer();
        ws().midiLinkClock = [this] { return clock; };
        ws().session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        tick();
    }
    // Moves the clock before running the step, so the step sees the new time. The false argument
    // commits only moves that have rested long enough; true commits a move at once. With no
    // advance it just runs the step at the current time.
    void tick(std::uint32_t advance = 0)
    {
        clock += advance;
        ws().finishMidiLearnGestures(false);
    }
    // The last argument of the injected event tells a note (true) from a controller (false).
    void cc(int number, int value) { injectMidiLearnEvent(ws(), number, value, false); }
    void key(int number, int velocity = 100) { injectMidiLearnEvent(ws(), number, velocity, true); }
    // Learns controller (or key) `number` for the target.
    void learn(MidiLearnAction action, const std::string& owner, int number, bool note = false)
    {
        // The value 127 suits both kinds of target: a fader accepts a controller value such as
        // this, and a button needs a press of at least 64. A learned button therefore counts as
        // held afterwards, and a test has to send 0 before its next press can fire.
        ws().beginMidiLearn(ws().makeMidiLearnTarget(action, owner, {}, {}, {}));
        injectMidiLearnEvent(ws(), number, 127, note);
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with
        // learning still active.
        ASSERT_FALSE(ws().isMidiLearning()) << status();
    }
    // The id must belong to a track of the open song, since the found pointer is dereferenced
    // directly.
    const Track& track(const std::string& id) { return *ws().session().document().findTrack(id); }
    std::size_t steps() { return ws().session().undoCount(); }
};

TEST(MidiLearn, AKeyForAFaderWaitsAndTheNextKnobIsLearned)
{
    LinkWorkspace f;
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::volume, "lead", {}, {}, {}));
    EXPECT_EQ(f.status(), "MIDI learn: move a knob or fader on your controller for Lead volume. Esc cancels.");
    // A key has no range to move a fader through, so it is refused with a hint and learning stays
    // open for the next control.
    f.key(60);
    EXPECT_TRUE(f.ws().isMidiLearning());
    EXPECT_EQ(f.status(),
              "MIDI learn: Lead volume needs a knob or fader. Keys and pads work for buttons such as "
              "Play or Mute.");
    f.cc(7, 20);
    EXPECT_FALSE(f.ws().isMidiLearning());
    EXPECT_EQ(f.status(),
              "MIDI learn: CC 7 \xC2\xB7 Ch 1 now controls Lead volume. Tools > MIDI controller links "
              "lists and removes links.");
    ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
    const MidiLink& link = f.ws().midiLinkList()[0];
    EXPECT_EQ(link.device, "test-controller");
    EXPECT_EQ(link.target.project, f.ws().midiLinkProjectKey()); // a specific track binds to this project
    // The learned value itself changes nothing.
    f.tick(1000);
    // One second is well past the 350 ms rest after which a move is committed. Had the learned
    // value 20 started a move, the gain would now be 20 / 127, about 0.16, with one undo step.
    EXPECT_EQ(f.steps(), 0u);
    EXPECT_FLOAT_EQ(f.track("lead").gain, 0.5f);
}

TEST(MidiLearn, AButtonIsLearnedFromItsPressWithoutPressingIt)
{
    LinkWorkspace f;
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::mute, "lead", {}, {}, {}));
    EXPECT_EQ(f.status(), "MIDI learn: press a button or pad on your controller for Lead mute. Esc cancels.");
    f.cc(20, 0); // a resting button
    // The press threshold lies between 63 and 64: 0 and 63 leave learning open, 64 completes it.
    f.cc(20, 63);
    EXPECT_TRUE(f.ws().isMidiLearning());
    f.cc(20, 64);
    EXPECT_FALSE(f.ws().isMidiLearning());
    EXPECT_FALSE(f.track("lead").muted);
    EXPECT_EQ(f.steps(), 0u);
    // Held, it does not fire either; released and pressed again, it does.
    f.cc(20, 127);
    EXPECT_FALSE(f.track("lead").muted);
    f.cc(20, 0);
    f.cc(20, 127);
    EXPECT_TRUE(f.track("lead").muted);
}

TEST(MidiLearn, AControlMovesToItsNewTargetAndATargetToItsNewControl)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::volume, "lead", 7);
    // A control drives one target and a target has one control, so learning replaces the link on
    // either side of a clash. The list stays at one entry through both changes: first the owner
    // changes from lead to keys, then the number from 7 to 8.
    f.learn(MidiLearnAction::volume, "keys", 7); // the same fader
    ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
    EXPECT_EQ(f.ws().midiLinkList()[0].target.owner, "keys");
    f.learn(MidiLearnAction::volume, "keys", 8); // another fader for the same target
    ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
    EXPECT_EQ(f.ws().midiLinkList()[0].number, 8);
}

TEST(MidiLearn, EscapeCancelsBeforeAnythingElseAndTheTimeOutStopsLearning)
{
    LinkWorkspace f;
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::tempo, {}, {}, {}, {}));
    // The true result means the key was consumed, so Escape does nothing further while learning is
    // on.
    EXPECT_TRUE(f.ws().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(f.ws().isMidiLearning());
    EXPECT_EQ(f.status(), "MIDI learn cancelled.");

    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::tempo, {}, {}, {}, {}));
    f.tick(25'000);
    f.key(60); // refused events do not restart the limit
    f.ws().beginMidiLearn(
        f.ws().makeMidiLearnTarget(MidiLearnAction::play, {}, {}, {}, {})); // but beginning again does
    // Now 54,999 ms after the first start but 29,999 ms after the second, so learning is still on
    // only because beginning again restarted the limit. The next millisecond reaches 30,000 and
    // stops it.
    f.tick(29'999);
    EXPECT_TRUE(f.ws().isMidiLearning());
    f.tick(1);
    EXPECT_FALSE(f.ws().isMidiLearning());
    EXPECT_EQ(f.status(),
              "MIDI learn stopped: no controller moved. Check the device in Audio / MIDI settings and try "
              "again.");
    // The clock wraps: the limit is an unsigned difference.
    f.clock = 0xFFFFF000u;
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::play, {}, {}, {}, {}));
    // The clock passes its 32-bit end and lands on 0x1000, below the start value. The unsigned
    // difference is still 0x2000, or 8,192 ms, which is under the limit; comparing the raw times
    // would go wrong here.
    f.tick(0x2000u);
    EXPECT_TRUE(f.ws().isMidiLearning());
}

// A right press on the toolbar's level or pan slider offers learning for the selected
// track's volume or pan; without a selected track it offers nothing.
TEST(MidiLearn, TheToolbarLevelAndPanSlidersOfferLearningForTheSelectedTrack)
{
    const struct Case {
        bool pan;
        bool trackSelected;
        const char* title; // empty: no menu
    } cases[] = {
        {false, true, "MIDI controller: Lead volume"}, {true, true, "MIDI controller: Lead pan"}, {false, false, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        LinkWorkspace f;
        f.show();
        // A menu closes at once while its program's window lacks the window system's
        // focus: the window holds it first, as a user's window does.
        ASSERT_TRUE(tests::holdWindowFocus(f.ws())) << "the window never got the window system's focus";
        auto& c = f.ws().toolbar();
        const auto& tracks = f.ws().session().document().tracks;
        int lead = -1;
        // Selection takes an index, so the lead is looked up by id instead of assuming its place
        // after the blank song's own tracks.
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].id == "lead")
                lead = static_cast<int>(i);
        ASSERT_GE(lead, 0);
        // Index -1 selects no track.
        f.ws().select({k.trackSelected ? lead : -1, {}, {}});
        LearnableSlider& slider = k.pan ? c.panSlider : c.levelSlider;
        ASSERT_TRUE(slider.onMidiLearn);
        slider.onMidiLearn();
        tests::pumpFor(30); // without a track, the moment in which no menu may open
        if (k.trackSelected) // the menu opens asynchronously
            tests::pumpUntil([] { return !tests::openMenuItemTexts().isEmpty(); });
        const juce::StringArray texts = tests::openMenuItemTexts();
        // In the case without a track the list has to be empty, so it does not contain the empty
        // title either and both sides are false.
        EXPECT_EQ(texts.contains(k.title), k.trackSelected) << texts.joinIntoString(" | ");
        EXPECT_EQ(texts.isEmpty(), !k.trackSelected);
        // Open menus are shared by the whole program. Dismissing this one and letting the loop run
        // keeps it from showing up in the next case or outliving this case's workspace.
        juce::PopupMenu::dismissAllActiveMenus();
        tests::pumpFor(30);
    }
}

TEST(MidiLearn, TheLearnMenuOffersWhatFitsTheTarget)
{
    LinkWorkspace f;
    // Flattens a menu into its texts, with "-" for a separator, so that one comparison covers the
    // entries, their order and their grouping.
    const auto items = [](const juce::PopupMenu& menu) {
        std::vector<std::string> texts;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            texts.push_back(it.getItem().isSeparator ? "-" : it.getItem().text.toStdString());
        return texts;
    };
    const MidiLearnTarget lead = f.ws().makeMidiLearnTarget(MidiLearnAction::volume, "lead", {}, {}, {});
    EXPECT_EQ(items(f.ws().createMidiLearnMenu(lead, true)),
              (std::vector<std::string>{"MIDI controller: Lead volume", "Learn MIDI controller",
                                        "Learn for the selected track (follows selection)", "-",
                                        "MIDI controller links..."}));
    // This target already follows the selection, so the menu has no separate entry for learning it
    // that way.
    const MidiLearnTarget selected = f.ws().makeMidiLearnTarget(MidiLearnAction::pan, "@selected", {}, {}, {});
    EXPECT_EQ(items(f.ws().createMidiLearnMenu(selected, true)),
              (std::vector<std::string>{"MIDI controller: Selected track pan", "Learn MIDI controller", "-",
                                        "MIDI controller links..."}));

    f.learn(MidiLearnAction::volume, "lead", 7);
    // Learning runs for a different target than the menu's, and the lead's menu still offers to
    // cancel it.
    f.ws().beginMidiLearn(selected);
    const juce::PopupMenu menu = f.ws().createMidiLearnMenu(lead, false);
    EXPECT_EQ(items(menu),
              (std::vector<std::string>{"MIDI controller: Lead volume", "Learn again (now CC 7 \xC2\xB7 Ch 1)",
                                        "Remove MIDI link", "Cancel MIDI learn", "-", "MIDI controller links..."}));
    // Runs the entry's action directly, so no menu has to be opened on screen.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Remove MIDI link")
            it.getItem().action();
    EXPECT_TRUE(f.ws().midiLinkList().empty());
    EXPECT_EQ(f.status(), "MIDI link removed for Lead volume.");
}

// A target is bound when it carries a project key. Specific channels are bound, even one that no
// longer exists, while the selected track, the master and global actions stay unbound and so are
// not tied to one project.
TEST(MidiLearn, TargetsAreLabelledAndBoundByTheirOwner)
{
    LinkWorkspace f;
    struct Case {
        MidiLearnAction action;
        const char* owner;
        const char* label;
        bool bound;
    };
    const Case cases[] = {
        {MidiLearnAction::volume, "@selected", "Selected track volume", false},
        {MidiLearnAction::pan, "", "Master pan", false},
        {MidiLearnAction::mute, "lead", "Lead mute", true},
        {MidiLearnAction::solo, "bus", "Drum bus solo", true},
        {MidiLearnAction::volume, "gone", "Missing channel volume", true},
        {MidiLearnAction::tempo, "lead", "Tempo", false}, // global actions keep no owner
        {MidiLearnAction::metronome, "", "Metronome on / off", false},
    };
    for (const Case& c : cases) {
        const MidiLearnTarget target = f.ws().makeMidiLearnTarget(c.action, c.owner, {}, {}, {});
        EXPECT_EQ(target.label, c.label);
        EXPECT_EQ(target.project.empty(), !c.bound) << c.label;
    }
    // The slot does not exist in the song, so the label falls back to a general word for the
    // plug-in and to the parameter text passed in. The target is still bound through its track.
    const MidiLearnTarget parameter =
        f.ws().makeMidiLearnTarget(MidiLearnAction::pluginParameter, "lead", "gone-slot", "cutoff", "");
    EXPECT_EQ(parameter.label, "Lead \xC2\xB7 Plug-in \xC2\xB7 cutoff");
    EXPECT_FALSE(parameter.project.empty());
}

TEST(MidiLinkDispatch, AFaderMoveIsOneUndoStepOnceItRests)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::volume, "lead", 7);
    // Two seconds of values, 50 ms apart: nothing reaches the song meanwhile.
    for (int i = 0; i < 40; ++i) {
        // Each value restarts the rest period. The whole move lasts 2,000 ms, far longer than 350
        // ms, yet stays pending because no gap exceeds 50 ms.
        f.cc(7, 40 + i);
        f.tick(50);
        EXPECT_EQ(f.steps(), 0u) << i;
        EXPECT_FLOAT_EQ(f.track("lead").gain, 0.5f);
    }
    EXPECT_TRUE(f.ws().isMidiLearnGestureActive("lead"));
    // The loop's last tick already counted 50 ms after the final value, so 299 more make 349 and
    // the following 1 completes the 350. The committed gain comes from the last value, 40 + 39 =
    // 79.
    f.tick(299); // 349 ms after the last value
    EXPECT_EQ(f.steps(), 0u);
    f.tick(1);
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_FLOAT_EQ(f.track("lead").gain, 79.0f / 127.0f);
    EXPECT_FALSE(f.ws().isMidiLearnGestureActive("lead"));
}

TEST(MidiLinkDispatch, TwoFadersMakeTwoStepsAndVolumeAndPanOfOneChannelShareOne)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::volume, "lead", 7);
    f.learn(MidiLearnAction::volume, "keys", 8);
    f.learn(MidiLearnAction::pan, "keys", 10);
    f.cc(7, 127);
    f.cc(8, 0);
    f.cc(10, 0);
    // Pending values are gathered per channel: the lead's volume makes one step, and the volume
    // and pan of the keys are committed together as the second.
    f.tick(350);
    EXPECT_EQ(f.steps(), 2u);
    EXPECT_FLOAT_EQ(f.track("lead").gain, 1.0f);
    EXPECT_FLOAT_EQ(f.track("keys").gain, 0.0f);
    EXPECT_FLOAT_EQ(f.track("keys").pan, -1.0f);
}

TEST(MidiLinkDispatch, PanAndLevelsMapTheControllerRange)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::pan, "lead", 10);
    f.learn(MidiLearnAction::volume, "bus", 11);
    f.learn(MidiLearnAction::volume, "", 12);
    struct Case {
        int value;
        float pan, busLevel;
    };
    // Value 64 must give an exactly centred pan; a straight line from -1 to 1 would give 2 * 64 /
    // 127 - 1, about 0.008. The bus and master levels are linear up to 2.0, so 64 gives about
    // 1.008, whereas a track's gain reaches only 1.0 at 127.
    const Case cases[] = {{0, -1.0f, 0.0f}, {64, 0.0f, 128.0f / 127.0f}, {127, 1.0f, 2.0f}};
    for (const Case& c : cases) {
        f.cc(10, c.value);
        f.cc(11, c.value);
        f.cc(12, c.value);
        f.tick(350);
        const Song& song = f.ws().session().document();
        EXPECT_FLOAT_EQ(f.track("lead").pan, c.pan) << c.value;
        EXPECT_FLOAT_EQ(song.routingNodes[0].gain, c.busLevel) << c.value;
        EXPECT_FLOAT_EQ(song.masterGain, c.busLevel) << c.value;
    }
}

TEST(MidiLinkDispatch, TheTempoChangesOnceAfterTheLastValue)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::tempo, {}, 14);
    f.cc(14, 0);
    f.tick(100);
    // The readout follows the controller at once, as 60 plus the value, while the song waits for
    // the rest. So 0 shows 60 and 127 shows 187 with no undo step yet.
    EXPECT_DOUBLE_EQ(f.ws().tempoReadout.getValue(), 60.0);
    f.cc(14, 127);
    f.tick(100);
    EXPECT_EQ(f.steps(), 0u);
    EXPECT_DOUBLE_EQ(f.ws().tempoReadout.getValue(), 187.0);
    // Together with the 100 ms before, this makes the 350 ms rest after the last value.
    f.tick(250);
    // The tempo change may still be running as a job, so the song is read only after that has
    // ended.
    ASSERT_TRUE(tests::pumpUntil([&] { return !f.ws().isJobRunning(); }));
    tests::pumpFor(20);
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_DOUBLE_EQ(f.ws().session().document().tempoAtTick(f.ws().playheadTick()), 187.0);
}

TEST(MidiLinkDispatch, AButtonTogglesOncePerPress)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::mute, "lead", 20);
    f.learn(MidiLearnAction::solo, "lead", 36, true);
    f.cc(20, 0); // after learning, the control rests
    // Only a rise from rest counts as a press. The second 127 is the same press still held, so the
    // row holds two presses: mute goes on, then off, and leaves two undo steps.
    for (const int value : {0, 127, 127, 0, 127})
        f.cc(20, value);
    EXPECT_EQ(f.steps(), 2u);
    EXPECT_FALSE(f.track("lead").muted);
    f.key(36);
    // Unlike a controller button, a note needs no release in between: two strikes switch solo on
    // and off again, which adds two steps to the two from muting.
    f.key(36); // a key presses at every strike
    EXPECT_EQ(f.steps(), 4u);
    EXPECT_FALSE(f.track("lead").soloed);
    f.key(36);
    EXPECT_TRUE(f.track("lead").soloed);
}

TEST(MidiLinkDispatch, LockedChannelsAndReadAutomationRefuseAMove)
{
    Song song = linkSong();
    song.findTrack("lead")->locked = true;
    // The lane covers only the volume of the keys, so their pan stays free for the controller.
    AutomationLane lane;
    lane.id = "lane";
    lane.targetId = "keys";
    lane.target = static_cast<std::int32_t>(AutomationTarget::Volume);
    lane.readMode = static_cast<std::int32_t>(AutomationReadMode::Read);
    lane.points.push_back(AutomationPoint{});
    song.automationLanes = {lane};
    LinkWorkspace f(song);
    // Learning a locked or automated target succeeds; the refusal comes later, when the linked
    // control moves.
    f.learn(MidiLearnAction::volume, "lead", 7);
    f.learn(MidiLearnAction::volume, "keys", 8);
    f.learn(MidiLearnAction::pan, "keys", 9);
    f.cc(7, 10);
    EXPECT_EQ(f.status(), "Lead is locked, so the controller cannot change it.");
    // A refused move leaves nothing pending that a later tick could commit.
    EXPECT_FALSE(f.ws().isMidiLearnGestureActive("lead"));
    f.cc(8, 10);
    EXPECT_EQ(f.status(), "Keys: Read automation controls this. Turn the lane's Read mode off to use the controller.");
    f.cc(9, 0); // the pan has no lane
    f.tick(350);
    // The single step is the pan of the keys. Neither refused volume added one.
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_FLOAT_EQ(f.track("keys").pan, -1.0f);
}

TEST(MidiLinkDispatch, AChangeOfTheChannelDuringAMoveWinsAndAnUnrelatedOneDoesNot)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::volume, "lead", 7);
    f.learn(MidiLearnAction::volume, "keys", 8);
    f.cc(7, 127);
    f.cc(8, 127);
    // The direct change comes after the controller value but before its commit, so the lead's
    // pending move is given up and 0.25 stays. The mute of the bus touches another channel and
    // leaves the pending move of the keys alone.
    f.ws().changeMix("lead", static_cast<int>(MixParameter::Gain), 0.25); // the lead's own strip
    f.ws().changeMix("bus", static_cast<int>(MixParameter::Mute), 1.0); // unrelated to the keys
    f.tick(350);
    EXPECT_FLOAT_EQ(f.track("lead").gain, 0.25f);
    EXPECT_FLOAT_EQ(f.track("keys").gain, 1.0f);
    // Two steps come from the direct changes and one from the keys' fader; the lead's abandoned
    // move adds none.
    EXPECT_EQ(f.steps(), 3u);
}

TEST(MidiLinkDispatch, ABurstIsSurvivedAndStillOneStep)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::volume, "lead", 7);
    // Device, channel and number have to match the learned link, otherwise the burst would reach
    // no target.
    MidiLearnEvent event{"test-controller", 1, false, 7, 0};
    for (int i = 0; i < 5000; ++i) {
        event.value = i % 128;
        f.ws().midiLearnInput.pushEvent(event);
    }
    // Delivers the queue on this thread at once, so the test need not run the message loop. The
    // burst is larger than the queue, but its newest value survives: 4999 % 128 is 7, which gives
    // a gain of 7 / 127.
    f.ws().midiLearnInput.deliverPending();
    f.tick(350);
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_FLOAT_EQ(f.track("lead").gain, static_cast<float>(4999 % 128) / 127.0f);
}

TEST(MidiLinkDispatch, LinksOfAnotherProjectAndOfAnUnselectedTrackDoNothing)
{
    LinkWorkspace f;
    MidiLink elsewhere;
    elsewhere.device = "test-controller";
    elsewhere.number = 7;
    elsewhere.target = f.ws().makeMidiLearnTarget(MidiLearnAction::volume, "lead", {}, {}, {});
    // Same device, number and track as a working link; only the project key differs, and that
    // alone must keep it from acting.
    elsewhere.target.project = "/elsewhere.vlmp";
    MidiLink selected = elsewhere;
    selected.number = 8;
    // The copy keeps the device, but its target is replaced as a whole, so the foreign project key
    // goes with it and only the missing selection holds this link back.
    selected.target = f.ws().makeMidiLearnTarget(MidiLearnAction::mute, "@selected", {}, {}, {});
    // Sets the links directly, since learning would bind the first one to the open project.
    f.ws().replaceMidiLinks({elsewhere, selected});
    f.ws().select({-1, {}, {}, {}});
    f.cc(7, 127);
    f.cc(8, 127);
    f.tick(350);
    EXPECT_EQ(f.steps(), 0u);
    // With a track selected, the selected-track link follows it.
    f.ws().selectTrack(2); // the keys
    // The earlier 127 was sent while nothing was selected. Sending 0 first releases the button, so
    // the next 127 is a fresh press.
    f.cc(8, 0);
    f.cc(8, 127);
    EXPECT_TRUE(f.track("keys").muted);
}

TEST(MidiLinkDispatch, SavingCommitsAMoveStillInProgress)
{
    LinkWorkspace f;
    f.learn(MidiLearnAction::volume, "lead", 7);
    f.cc(7, 127);
    // No time has passed since the value, so an ordinary tick would leave the move pending; the
    // true argument commits it without the rest.
    f.ws().finishMidiLearnGestures(true); // what a save does first
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_FLOAT_EQ(f.track("lead").gain, 1.0f);
}

TEST(MidiLearn, TheSyntheticControllerOfACheckReachesLearning)
{
    LinkWorkspace f;
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::volume, "lead", {}, {}, {}));
    // Status 0xB0 is a control change on channel 1, followed by number and value. It arrives
    // through the message loop, so the test pumps until learning ends.
    f.ws().live().sendSyntheticMidi("test-controller", 0xB0, 7, 90, 0.0);
    ASSERT_TRUE(tests::pumpUntil([&] { return !f.ws().isMidiLearning(); }));
    ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
    EXPECT_EQ(f.ws().midiLinkList()[0].number, 7);
    // From now on the same controller moves the level.
    f.ws().live().sendSyntheticMidi("test-controller", 0xB0, 7, 127, 0.0);
    // The clock may move on only once the value has arrived and started a move; a tick before that
    // would find nothing to commit.
    ASSERT_TRUE(tests::pumpUntil([&] { return f.ws().isMidiLearnGestureActive("lead"); }));
    f.tick(350);
    EXPECT_FLOAT_EQ(f.track("lead").gain, 1.0f);
}

TEST(MidiLinkDispatch, PluginSettingsAreCommittedOnlyIntoTheSamePlugin)
{
    Song song = linkSong();
    PluginState eq;
    eq.id = "eq";
    eq.name = "EQ";
    eq.format = "VST3";
    eq.identifier = "eq-one";
    eq.descriptionXml = "<PLUGIN name=\"EQ\"/>";
    song.masterEffects = {eq};
    LinkWorkspace f(song);
    // The identity is taken once and passed with each commit, naming the session the settings were
    // taken from.
    const auto session = f.ws().session().identity();
    PluginState changed = eq;
    changed.state = "AAAA";
    EXPECT_TRUE(commitPluginEditorState(f.ws().session(), session, "", "eq", changed));
    // The slot already holds this state, so the second commit reports no change and adds no undo
    // step.
    EXPECT_FALSE(commitPluginEditorState(f.ws().session(), session, "", "eq", changed));
    EXPECT_EQ(f.steps(), 1u);
    struct Case {
        const char* what;
        void (*change)(PluginState&);
    };
    const Case cases[] = {
        {"another identifier", [](PluginState& s) { s.identifier = "eq-two"; }},
        {"another format", [](PluginState& s) { s.format = "Velmora"; }},
        {"an instrument", [](PluginState& s) { s.instrument = true; }},
        {"another slot key", [](PluginState& s) { s.id = "other"; }},
    };
    // Each case alters one property of the stored plug-in and also carries a new state, so a
    // commit that ignored the mismatch would really change the song. Instead it throws, and the
    // step count below stays at one.
    for (const Case& c : cases) {
        PluginState other = changed;
        other.state = "BBBB";
        c.change(other);
        EXPECT_EQ(
            tests::refusalOf<StaleEdit>([&] { commitPluginEditorState(f.ws().session(), session, "", "eq", other); }),
            "The plug-in slot changed. Its pending settings could not be saved.")
            << c.what;
    }
    EXPECT_EQ(f.steps(), 1u);
}

} // namespace
} // namespace velmora::desktop
