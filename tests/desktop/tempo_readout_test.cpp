/*
 * Plays mouse presses, drags and releases into a TempoReadoutSlider through its window peer and
 * checks what its callbacks report. ShownReadout puts the slider on the desktop, collects the
 * committed tempi and counts popup requests, while drag() builds a whole gesture out of send()
 * calls. Each gesture runs on a new ShownReadout, so the counts start from zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desktop/shell/painting/transport_readouts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// A tempo readout alone on the desktop, driven through its window's peer.
struct ShownReadout {
    // Declared before the slider so that it is constructed first and destroyed last.
    tests::GuiSession gui;
    TempoReadoutSlider readout;
    std::vector<double> committed;
    int popups = 0;

    ShownReadout()
    {
        // The range has to come before the value, because a JUCE slider constrains a new value to
        // its current range.
        readout.setRange(4.0, 1000.0, 0.01);
        readout.setValue(120.0, juce::dontSendNotification);
        readout.setSize(160, 40);
        readout.onTempoCommitted = [this](double bpm) { committed.push_back(bpm); };
        readout.onPopupMenu = [this] { ++popups; };
        readout.addToDesktop(0);
        readout.setVisible(true);
    }
    ~ShownReadout() { readout.removeFromDesktop(); }

    // Advances the caller's time by 20 ms per event, so the timestamps of one gesture keep rising.
    // The peer exists only while the readout is on the desktop.
    void send(juce::Point<float> at, juce::ModifierKeys mods, int& time)
    {
        readout.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
    }
    // Presses, drags upwards by `pixels` in steps, and releases.
    void drag(int pixels, juce::ModifierKeys extra, bool rightButton = false)
    {
        int time = static_cast<int>(juce::Time::getMillisecondCounter());
        // Mouse events take their keyboard modifiers from the current key state.
        juce::ModifierKeys::currentModifiers = extra;
        const auto button =
            rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        const juce::Point<float> start(120.0f, 20.0f);
        send(start, juce::ModifierKeys(button | extra.getRawFlags()), time);
        // The last step is cut to the requested distance: 30 pixels give 4, 8, up to 28 and then
        // 30. With 0 pixels one move is still sent, at the press position.
        for (int moved = 4; moved <= pixels + 4; moved += 4) {
            const float dy = static_cast<float>(std::min(moved, pixels));
            send(start.translated(0.0f, -dy), juce::ModifierKeys(button | extra.getRawFlags()), time);
        }
        // Without a button flag the peer takes this event as the release.
        send(start.translated(0.0f, -static_cast<float>(pixels)), extra, time);
        // This is a static shared by the whole process, so a leftover Shift would reach the next
        // gesture.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
};

TEST(TempoReadout, DragsSnapAndCommitOncePerChange)
{
    struct Case {
        int pixels;
        bool shift;
        bool commits;
        double step; // the grid the committed tempo lies on
    };
    // The unmoved press must commit nothing, so its step is not used.
    const Case cases[] = {{30, false, true, 1.0}, {30, true, true, 0.1}, {0, false, false, 1.0}};
    for (const auto& c : cases) {
        ShownReadout shown;
        shown.drag(c.pixels, c.shift ? juce::ModifierKeys::shiftModifier : 0);
        ASSERT_EQ(shown.committed.size(), c.commits ? 1u : 0u) << c.pixels << " shift " << c.shift;
        if (!c.commits)
            continue;
        const double tempo = shown.committed.front();
        EXPECT_GT(tempo, 120.0);
        EXPECT_NEAR(std::round(tempo / c.step) * c.step, tempo, 1e-9) << tempo;
        if (c.shift)
            EXPECT_NE(std::round(tempo), tempo) << "a fine drag of this length ends between whole tempi";
        EXPECT_FALSE(shown.readout.dragging);
    }
}

TEST(TempoReadout, ARightDragOnlyAsksForThePopup)
{
    ShownReadout shown;
    shown.drag(30, 0, true);
    // One request for the whole gesture, although it contains several moves.
    EXPECT_EQ(shown.popups, 1);
    EXPECT_TRUE(shown.committed.empty());
    EXPECT_EQ(shown.readout.getValue(), 120.0);
    EXPECT_EQ(shown.readout.getTextFromValue(98.5), juce::String("98.50"));
}

} // namespace
} // namespace velmora::desktop
