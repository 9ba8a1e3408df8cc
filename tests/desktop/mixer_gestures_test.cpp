/*
 * Presses, drags and releases mixer controls through the window's peer and compares the three
 * places that hold a value: the control, the song and the engine. A drag is previewed in the
 * engine while the song waits, and the release commits it as one undo step. When a drag is refused
 * or cut short, the engine must return to the song's value and the undo count must stay as it was.
 * Releases are followed by a short pump, because the refresh that puts controls back arrives as
 * posted work.
 */
#include <gtest/gtest.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "tests/desktop/mixer_fixture.h"

namespace velmora::desktop {
namespace {

using tests::MixerOnDesktop;

// The mixer panel with the engine playing the song, so previews can be heard.
struct LoadedMixer : MixerOnDesktop {
    // The base class is built first, so the song is already open and the panels are in step when
    // the engine loads it. A test that opens another song afterwards has to load the engine again.
    LoadedMixer() { ws().arrangementEngine().load(ws().currentSong(), false, 44100.0); }
    // The gain the engine applies to a channel after one audio block.
    float heardGain(const std::string& channel)
    {
        // The rendered samples are thrown away; the block is run so that the mix state read below
        // is the one the engine has applied.
        std::vector<float> left(256), right(256);
        ws().arrangementEngine().processTestBlock(left.data(), right.data(), 256);
        return ws().arrangementEngine().trackMixState(channel).volume;
    }
};

TEST(MixerGestures, AFaderDragIsHeardAtOnceAndCommittedAsOneStep)
{
    LoadedMixer open;
    auto& ws = open.ws();
    // Strip 0 is the blank song's drum kit, so the lead, with its gain of 0.5, is strip 1.
    auto& fader = open.strip(1).levelFader;
    ASSERT_NEAR(fader.getValue(), 0.5, 1e-6);
    ASSERT_NEAR(open.heardGain("lead"), 0.5f, 1e-6);
    const auto undoSteps = ws.session().undoCount();

    // The press lands where the thumb already stands, so it does not move the value by itself.
    // Further calls with the button down count as drag moves.
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.5), true);
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.65), true);
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.8), true);
    // Pointer positions are whole pixels, so the fader lands near 0.8 and not exactly on it. The
    // checks that follow use the value read back.
    const double dragged = fader.getValue();
    EXPECT_NEAR(dragged, 0.8, 0.01);
    EXPECT_NEAR(open.heardGain("lead"), dragged, 1e-6) << "the engine hears the fader";
    EXPECT_FLOAT_EQ(open.songGain("lead"), 0.5f) << "the song waits for the release";
    EXPECT_EQ(open.strip(1).levelLabel.getText(), gainDecibelText(dragged));
    EXPECT_TRUE(ws.mixerPanel().isEditing());

    // A release is a mouse event without button modifiers at the same point, so it adds no
    // movement of its own.
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.8), false);
    tests::pumpFor(50);
    EXPECT_EQ(ws.session().undoCount(), undoSteps + 1);
    EXPECT_FLOAT_EQ(open.songGain("lead"), static_cast<float>(dragged));
    EXPECT_NEAR(open.heardGain("lead"), dragged, 1e-6);

    // This undoes the drag. The fader, the song and the engine must all be back at 0.5, which
    // shows that undo reaches the engine as well.
    ws.applyHistory(false);
    open.settle();
    EXPECT_FLOAT_EQ(open.songGain("lead"), 0.5f);
    EXPECT_NEAR(open.heardGain("lead"), 0.5f, 1e-6);
    EXPECT_NEAR(fader.getValue(), 0.5, 1e-6);

    // A value set without a drag (a screen reader, say) is its own step at once.
    fader.setValue(0.3, juce::sendNotificationSync);
    // The undo above took the count back to undoSteps, so one new step makes undoSteps + 1 again.
    // There is no pump before this check: the commit has to happen inside setValue.
    EXPECT_EQ(ws.session().undoCount(), undoSteps + 1);
    EXPECT_FLOAT_EQ(open.songGain("lead"), 0.3f);
}

TEST(MixerGestures, AReleaseWhileAPluginEditCannotBeSavedKeepsSongAndEngine)
{
    struct Case {
        bool send;
        const char* message;
    };
    // The fader and the send commit with different messages, so the same gesture is run for both,
    // with a new workspace for each.
    for (const Case& c : {Case{false, "Apply plug-in edits before changing the mix."},
                          Case{true, "Apply plug-in edits before changing a send."}}) {
        LoadedMixer open;
        auto& ws = open.ws();
        // A commit hook that returns false stands for plug-in edits that could not be saved; the
        // mix change must then be refused.
        ws.pluginEdits.commit = [] { return false; };
        if (c.send)
            tests::clickThroughPeer(ws.mixerPanel().sendsToggle());
        // The cast gives both arms of the conditional the same type, so that the result can bind
        // to one slider reference.
        juce::Slider& slider =
            c.send ? static_cast<juce::Slider&>(ws.mixerPanel().sends()[0]->level) : open.strip(1).levelFader;
        // The lead's fader starts at 0.5 and is dragged to about 0.8; its first send starts at 1.0
        // and goes to about 1.3.
        const double start = slider.getValue();
        const auto undoSteps = ws.session().undoCount();
        open.mouse(slider, MixerOnDesktop::pointOf(slider, start), true);
        open.mouse(slider, MixerOnDesktop::pointOf(slider, start + 0.3), true);
        open.mouse(slider, MixerOnDesktop::pointOf(slider, start + 0.3), false);
        tests::pumpFor(50);
        EXPECT_EQ(open.open.status(), c.message);
        EXPECT_EQ(ws.session().undoCount(), undoSteps) << c.message;
        if (c.send) {
            // The engine keeps a send's preview apart from its set level, so both are checked: the
            // preview has ended and the level is the song's 1.0.
            const auto state = ws.arrangementEngine().sendState("lead", "send-bus");
            EXPECT_FALSE(state.previewing);
            EXPECT_NEAR(state.setLevel, 1.0f, 1e-6);
            EXPECT_FLOAT_EQ(ws.currentSong().findSend("lead", "send-bus")->gain, 1.0f);
        } else {
            EXPECT_NEAR(open.heardGain("lead"), 0.5f, 1e-6);
            EXPECT_FLOAT_EQ(open.songGain("lead"), 0.5f);
        }
        EXPECT_NEAR(slider.getValue(), start, 1e-6) << "the refresh put the control back";
    }
}

TEST(MixerGestures, ACommitDuringTheDragAbandonsIt)
{
    LoadedMixer open;
    auto& ws = open.ws();
    auto& fader = open.strip(1).levelFader;
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.5), true);
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.7), true);
    ASSERT_NEAR(open.heardGain("lead"), fader.getValue(), 1e-6);

    // A background result lands meanwhile.
    ws.edit([](Song& song) { song.title = "Another title"; });
    // Counted after the foreign edit, whose own step must not be mistaken for one made by the
    // fader.
    const auto undoSteps = ws.session().undoCount();
    // The button is still down and the pointer moves on to 0.9, but the abandoned drag must not
    // start a new preview from this move.
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.9), true);
    EXPECT_NEAR(open.heardGain("lead"), 0.5f, 1e-6) << "the engine is back at the song's value";
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.9), false);
    tests::pumpFor(100);
    EXPECT_EQ(ws.session().undoCount(), undoSteps);
    EXPECT_FLOAT_EQ(open.songGain("lead"), 0.5f);
    EXPECT_NEAR(fader.getValue(), 0.5, 1e-6) << "the refresh after the release put the fader back";
}

TEST(MixerGestures, ALockedSectionStartsNoGesture)
{
    Song song = tests::mixerSong();
    song.sections = {Section{}};
    song.sections[0].id = "section-1";
    song.sections[0].name = "Intro";
    song.sections[0].barCount = 4;
    song.sections[0].locked = true;
    LoadedMixer open;
    // This replaces the song the fixture opened, so the engine is loaded again below to play the
    // song with the locked section.
    open.ws().session().open(song, std::nullopt, true, nullptr, nullptr);
    open.ws().arrangementEngine().load(open.ws().currentSong(), false, 44100.0);
    open.settle();
    auto& pan = open.strip(1).panSlider;
    EXPECT_FALSE(pan.isEnabled());
    // Even on a control that still shows as enabled, a drag starts nothing.
    pan.setEnabled(true);
    const auto undoSteps = open.ws().session().undoCount();
    open.mouse(pan, MixerOnDesktop::pointOf(pan, 0.0), true);
    open.mouse(pan, MixerOnDesktop::pointOf(pan, 0.6), true);
    EXPECT_FALSE(open.strip(1).holdsGesture());
    // A pan of 0 is the centre and the song's value. The drag to 0.6 must not have reached the
    // engine even as a preview.
    EXPECT_NEAR(open.ws().arrangementEngine().trackMixState("lead").pan, 0.0f, 1e-6);
    open.mouse(pan, MixerOnDesktop::pointOf(pan, 0.6), false);
    tests::pumpFor(100);
    EXPECT_EQ(open.ws().session().undoCount(), undoSteps);
    EXPECT_NEAR(pan.getValue(), 0.0, 1e-6);
}

TEST(MixerGestures, HidingThePanelDuringASendDragPutsTheEngineBack)
{
    LoadedMixer open;
    auto& ws = open.ws();
    auto& engine = ws.arrangementEngine();
    tests::clickThroughPeer(ws.mixerPanel().sendsToggle());
    auto& slider = ws.mixerPanel().sends()[0]->level;
    ASSERT_TRUE(slider.isShowing());
    const auto undoSteps = ws.session().undoCount();

    // The send starts at 1.0, so the press changes nothing and the move to 1.5 is what starts the
    // preview.
    open.mouse(slider, MixerOnDesktop::pointOf(slider, 1.0), true);
    open.mouse(slider, MixerOnDesktop::pointOf(slider, 1.5), true);
    EXPECT_TRUE(engine.sendState("lead", "send-bus").previewing);
    EXPECT_FLOAT_EQ(ws.currentSong().findSend("lead", "send-bus")->gain, 1.0f);

    ws.mixerPanel().setVisible(false);
    // Nothing is pumped between hiding the panel and this check, so the preview has to end within
    // setVisible itself.
    EXPECT_FALSE(engine.sendState("lead", "send-bus").previewing);
    EXPECT_NEAR(engine.sendState("lead", "send-bus").setLevel, 1.0f, 1e-6);
    // The release arrives late, after the drag has been dropped, and must not commit the 1.5 that
    // the pointer still stands for.
    open.mouse(slider, MixerOnDesktop::pointOf(slider, 1.5), false);
    tests::pumpFor(50);
    EXPECT_EQ(ws.session().undoCount(), undoSteps);
    EXPECT_FLOAT_EQ(ws.currentSong().findSend("lead", "send-bus")->gain, 1.0f);
}

// JUCE tells only the component whose own flag changed, yet a held control must let go
// whenever it stops showing: when the dock holding the panel hides, and when the sends
// area collapses (a key on the focused Sends button while the mouse holds the slider).
TEST(MixerGestures, ADragEndsWhenTheControlStopsShowing)
{
    struct Case {
        const char* name;
        bool send;
        bool collapse; // else the dock hides
    };
    for (const Case& c : {Case{"send, dock hides", true, false}, Case{"send, sends collapse", true, true},
                          Case{"fader, dock hides", false, false}}) {
        SCOPED_TRACE(c.name);
        LoadedMixer open;
        auto& ws = open.ws();
        auto& engine = ws.arrangementEngine();
        auto& mixer = ws.mixerPanel();
        // The panel in a dock inside a window, as the workspace holds it (hiding a
        // window of its own would tell the panel through the window's peer).
        juce::Component window, dock;
        window.setBounds(mixer.getScreenBounds());
        dock.setBounds(window.getLocalBounds());
        // The panel gives up its own window before it becomes a child of the dock; from here on
        // its peer is that of the outer window.
        mixer.removeFromDesktop();
        window.addAndMakeVisible(dock);
        dock.addAndMakeVisible(mixer);
        // The mouse helper sends positions in the panel's coordinates to the peer. They match the
        // window's coordinates only while the panel and the dock both sit at the origin.
        mixer.setTopLeftPosition(0, 0);
        window.addToDesktop(0);
        window.setVisible(true);
        if (c.send)
            tests::clickThroughPeer(mixer.sendsToggle());
        juce::Slider& slider = c.send ? static_cast<juce::Slider&>(mixer.sends()[0]->level) : open.strip(1).levelFader;
        ASSERT_TRUE(slider.isShowing());
        const double start = slider.getValue();
        const auto undoSteps = ws.session().undoCount();
        // Reads the level the engine uses for whichever control the case drags, so the checks
        // before and after the hiding can be shared.
        const auto heard = [&] {
            return c.send ? engine.sendState("lead", "send-bus").setLevel : open.heardGain("lead");
        };

        open.mouse(slider, MixerOnDesktop::pointOf(slider, start), true);
        open.mouse(slider, MixerOnDesktop::pointOf(slider, start + 0.3), true);
        if (c.send)
            ASSERT_TRUE(engine.sendState("lead", "send-bus").previewing);
        else
            ASSERT_NEAR(heard(), slider.getValue(), 1e-6);

        // The toggle is switched directly because a click through the peer would need the mouse,
        // which is busy holding the slider.
        if (c.collapse)
            mixer.sendsToggle().setToggleState(false, juce::sendNotificationSync);
        else
            dock.setVisible(false);
        // Ensures the case did take the control off the screen; otherwise the checks below would
        // say nothing about letting go.
        ASSERT_FALSE(slider.isShowing());
        EXPECT_FALSE(engine.sendState("lead", "send-bus").previewing);
        EXPECT_NEAR(heard(), start, 1e-6) << "the engine is back at the song's value";
        open.mouse(slider, MixerOnDesktop::pointOf(slider, start + 0.3), false);
        tests::pumpFor(50);
        EXPECT_EQ(ws.session().undoCount(), undoSteps) << "the release commits nothing";
        EXPECT_FLOAT_EQ(ws.currentSong().findSend("lead", "send-bus")->gain, 1.0f);
        EXPECT_FLOAT_EQ(open.songGain("lead"), 0.5f);
        // The panel belongs to the workspace and not to the dock, and the window and dock are
        // destroyed before the workspace is. It is detached while all of them still exist.
        dock.removeChildComponent(&mixer);
        window.removeFromDesktop();
    }
}

TEST(MixerGestures, TheMasterSaysWhileABusIsSoloedForListening)
{
    LoadedMixer open;
    auto& master = *open.ws().mixerPanel().master();
    EXPECT_FALSE(master.soloStatusLabel.isVisible());
    open.ws().arrangementEngine().setSoloAudition({"bus"});
    // Synchronised by hand so that the check does not depend on when the next timer refresh comes.
    master.sync();
    EXPECT_TRUE(master.soloStatusLabel.isVisible());
    EXPECT_FALSE(master.instrumentButton.isVisible());
    // The note takes exactly the place of the instrument button, so the two must not be visible
    // together.
    EXPECT_EQ(master.soloStatusLabel.getBounds(), master.instrumentButton.getBounds());
    open.ws().arrangementEngine().setSoloAudition({});
    master.sync();
    EXPECT_FALSE(master.soloStatusLabel.isVisible());
    EXPECT_TRUE(master.instrumentButton.isVisible());
}

// The 20 Hz refresh goes on while a fader is held: the held strip keeps the value under
// the mouse, and the others (here the master's listening-solo note) follow the engine.
TEST(MixerGestures, TheTimerKeepsTheOtherStripsCurrentWhileAFaderIsHeld)
{
    LoadedMixer open;
    auto& mixer = open.ws().mixerPanel();
    auto& master = *mixer.master();
    auto& fader = open.strip(1).levelFader;
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.5), true);
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.75), true);
    const double held = fader.getValue();
    ASSERT_TRUE(open.strip(1).holdsGesture());

    open.ws().arrangementEngine().setSoloAudition({"bus"});
    // Called directly in place of waiting for the timer, so the refresh surely happens while the
    // button is down.
    mixer.timerRefresh();
    EXPECT_TRUE(master.soloStatusLabel.isVisible());
    EXPECT_FALSE(master.instrumentButton.isVisible());
    EXPECT_TRUE(open.strip(1).holdsGesture());
    EXPECT_EQ(fader.getValue(), held) << "the held fader keeps the value under the mouse";
    EXPECT_NEAR(open.heardGain("lead"), held, 1e-6);

    // The fader is released and the solo cleared so that no gesture is left open when the fixture
    // takes the panel off the desktop.
    open.mouse(fader, MixerOnDesktop::pointOf(fader, 0.75), false);
    open.ws().arrangementEngine().setSoloAudition({});
    tests::pumpFor(50);
}

TEST(MixerGestures, TypedSendLevelsAreOneStepEachAndTextThatIsNoNumberIsRefused)
{
    LoadedMixer open;
    auto& ws = open.ws();
    ASSERT_EQ(ws.mixerPanel().sends().size(), 2u);
    auto& control = *ws.mixerPanel().sends()[0];
    juce::Label* box = nullptr;
    // The slider's text box is reached as its child of type Label. Setting its text with a
    // notification acts like typing and confirming.
    for (auto* child : control.level.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            box = label;
    ASSERT_NE(box, nullptr);

    struct Case {
        const char* typed;
        float level;
        bool step;
    };
    // Text is read as decibels, gain = 10^(dB/20): -6 gives 0.501, and 12 would give 3.98 but
    // stops at the slider's limit of 2. The rows build on each other: the two refused texts expect
    // the 0 left behind by -100, so moving a row changes what its neighbours should expect.
    const Case cases[] = {
        {"-6", 0.501187f, true}, {"0", 1.0f, true}, {"12", 2.0f, true},        {"-100", 0.0f, true},
        {"abc", 0.0f, false},    {"", 0.0f, false}, {"3 dB", 1.412538f, true},
    };
    for (const Case& c : cases) {
        // Counted anew for each row, as accepted rows add a step and refused ones must add none.
        const auto undoSteps = ws.session().undoCount();
        box->setText(c.typed, juce::sendNotificationSync);
        tests::pumpFor(30);
        EXPECT_EQ(ws.session().undoCount(), undoSteps + (c.step ? 1 : 0)) << c.typed;
        const Send* send = ws.currentSong().findSend("lead", "send-bus");
        ASSERT_NE(send, nullptr);
        EXPECT_NEAR(send->gain, c.level, 1e-3) << c.typed;
        EXPECT_NEAR(control.level.getValue(), c.level, 1e-3) << c.typed;
    }
    EXPECT_EQ(box->getText(), "3.0 dB");

    // A send of a track that is no longer selected cannot be edited, even before the rebuild.
    ws.select({2, "", {}});
    // Track 2 is vox, while this control still belongs to a send of the lead. Nothing may be
    // pumped before this call, since the rebuild that follows a new selection would replace the
    // control and leave the reference dangling.
    control.sync();
    EXPECT_FALSE(control.level.isEnabled());
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// The strip's arm button is the recording commands' arm: a MIDI track arms at once; an
// audio track without an input says how to choose one and stays unarmed.
TEST(MixerGestures, TheArmButtonReachesTheRecordingCommands)
{
    MixerOnDesktop open;
    // Looks the strip up by channel id, so the test does not depend on strip order. The explicit
    // return type hands back the strip itself and not a copy, and an unknown id throws and fails
    // the test.
    const auto stripOf = [&](const std::string& channel) -> Mixer::Strip& {
        for (auto& strip : open.mixer.trackStrips())
            if (strip->channel() == channel)
                return *strip;
        throw std::runtime_error("no strip for " + channel);
    };
    auto& lead = stripOf("lead");
    auto& vox = stripOf("vox");
    ASSERT_TRUE(vox.recordArmButton.isShowing());

    tests::clickThroughPeer(lead.recordArmButton);
    tests::pumpFor(50);
    EXPECT_TRUE(open.ws().isTrackInputEnabled("lead"));

    tests::clickThroughPeer(vox.recordArmButton);
    tests::pumpFor(50);
    // Vox is an audio track for which no input has been chosen, so the click must end in this
    // advice and leave it unarmed.
    EXPECT_EQ(open.open.status(),
              "Choose this track's input interface and mono or stereo channels in its Monitor "
              "menu, then arm it.");
    EXPECT_FALSE(open.ws().isTrackInputEnabled("vox"));
}

} // namespace
} // namespace velmora::desktop
