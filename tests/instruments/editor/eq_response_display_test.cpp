/*
 * Drives the EQ's response display inside its real editor window: mouse and key events enter
 * through the window's peer, sine blocks go through the processor, and the results are read back
 * from parameters, curves and text. The fixture shares one processor, one editor and one event
 * clock within a test. Spectrum tests call tick() by hand after playing audio, as the curves are
 * updated there. Some tests also build separate displays without a tap to try other sample rates.
 */
#include "instruments/editor/eq_response_display.h"

#include "instruments/editor/studio_editor.h"
#include "instruments/stock_processor.h"
#include "tests/instruments/editor/editor_window_fixtures.h"
#include "tests/support/gui_session.h"
#include "theme/theme_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace velmora {
namespace {

using tests::parameter;
using tests::setPlain;

// Forces the alpha to 0xff, so that the result can equal an opaque pixel taken from a snapshot.
juce::Colour paletteColour(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// Member order matters: the GUI session is built first and destroyed last, and the processor
// outlives the editor that refers to it. The display pointer is borrowed from the editor and
// dangles once the editor is reset.
class EqResponseDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rate has to match the 48000 in play(), or the sine would land on another frequency
        // than the one asked for.
        eq.prepareToPlay(48000.0, 512);
        editor = tests::openStudioEditor(eq);
        display = editor->eqResponseDisplay();
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override { editor.reset(); }

    // Mouse events through the window's own entry point, at display coordinates.
    void mouse(juce::Point<float> at, bool down, juce::ModifierKeys extra = {})
    {
        // The peer expects window coordinates, while callers give points relative to the display.
        const auto inWindow = editor->getLocalPoint(display, at);
        auto mods = extra.withoutMouseButtons();
        if (down)
            mods = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        // Each event is 5 ms later than the last, so two click() calls put their presses 15 ms
        // apart, close enough for a double-click.
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inWindow, mods,
                                            down ? 1.0f : 0.0f, 0.0f, time += 5);
    }
    void click(juce::Point<float> at)
    {
        // Moves the pointer there with the button up first, so the press starts at this point and
        // not as a drag from the previous one.
        mouse(at, false);
        mouse(at, true);
        mouse(at, false);
    }
    void key(int code, juce::ModifierKeys mods = {})
    {
        editor->getPeer()->handleKeyPress(juce::KeyPress(code, mods, 0));
    }
    // Sends a sine (amplitude 0.5, both channels) through the EQ.
    void play(int samples, double frequency = 1000.0)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // Audio goes out in whole blocks, so a count that is no multiple of 512 is rounded up.
        for (int done = 0; done < samples; done += 512) {
            for (int i = 0; i < 512; ++i) {
                const auto value =
                    static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * (phase + i) / 48000.0));
                buffer.setSample(0, i, value);
                buffer.setSample(1, i, value);
            }
            // The sample position carries over between calls, which keeps a repeated tone free of
            // a jump at the seam.
            phase += 512;
            eq.processBlock(buffer, midi);
        }
    }

    tests::GuiSession gui;
    StockProcessor eq{"eq"};
    std::unique_ptr<StudioEditor> editor;
    EqResponseDisplay* display = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
    long phase = 0;
};

TEST_F(EqResponseDisplayTest, EqEditorOpensLargerWithTheDisplayAboveTheGrid)
{
    EXPECT_EQ(editor->getWidth(), 860);
    EXPECT_EQ(editor->getHeight(), 700);
    EXPECT_EQ(display->getBounds(), juce::Rectangle<int>(18, 206, 824, 268));
    juce::Component* view = nullptr;
    for (auto* child : editor->getChildren())
        if (child->getComponentID() == "live-parameters")
            view = child;
    ASSERT_NE(view, nullptr);
    // At this size the display ends at 206 + 268 = 474, leaving 8 pixels above the grid.
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(15, 482, 830, 168));
    auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 600);
    EXPECT_EQ(limits->getMinimumHeight(), 600);
    EXPECT_EQ(limits->getMaximumWidth(), 1400);
    EXPECT_EQ(limits->getMaximumHeight(), 1100);
    EXPECT_EQ(display->getName(), "EQ frequency display");
    EXPECT_EQ(editor->hoverHelpFor(display).title, "EQ frequency display");
    EXPECT_EQ(editor->hoverHelpFor(display).value, display->readoutText().toStdString());

    // Other kinds take no display.
    StockProcessor compressor("compressor");
    std::unique_ptr<StudioEditor> other(dynamic_cast<StudioEditor*>(compressor.createEditor()));
    other->attachEqDisplay(nullptr, nullptr, nullptr);
    EXPECT_EQ(other->eqResponseDisplay(), nullptr);
    EXPECT_EQ(other->getHeight(), 570);
}

TEST_F(EqResponseDisplayTest, HandlesFollowTheMouseAndKeys)
{
    // Both values start away from the reset values, 0 dB and 1 kHz, so the double-click has a
    // visible effect.
    setPlain(eq, "mid", 6.0f);
    setPlain(eq, "frequency", 2500.0f);
    const auto mid = display->handleCentre(1);
    // A double-click resets the band.
    click(mid);
    click(mid);
    EXPECT_FLOAT_EQ(parameter(eq, "mid").get(), 0.0f);
    EXPECT_FLOAT_EQ(parameter(eq, "frequency").get(), 1000.0f);
    mouse({-10.0f, -10.0f}, false); // leaving the display shows the selected band
    EXPECT_EQ(display->readoutText(), "Mid band   1.00 kHz   0.0 dB");

    // Half the plot up is +20 dB, limited to the band's +18 dB; the frequency stays.
    time += 2000;
    // The two-second jump in event time keeps this press from joining the earlier double-click.
    // The handle now sits at 0 dB, the middle of the plot.
    const auto start = display->handleCentre(1);
    const float half = display->plotArea().getHeight() / 2.0f;
    mouse(start, false);
    mouse(start, true);
    // An event with the button still down is a drag. A quarter of the plot's height gives 20 * 0.5
    // = 10 dB.
    mouse(start.translated(0.0f, -half / 2.0f), true);
    EXPECT_FLOAT_EQ(parameter(eq, "mid").get(), 10.0f);
    mouse(start.translated(0.0f, -half), true);
    EXPECT_FLOAT_EQ(parameter(eq, "mid").get(), 18.0f);
    EXPECT_EQ(display->readoutText(), "Mid band   1.00 kHz   +18.0 dB");
    mouse(start.translated(0.0f, -half), false);
    EXPECT_FLOAT_EQ(parameter(eq, "frequency").get(), 1000.0f);
    EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");

    // Key presses sent to the window go to the focused component, so the table below depends on
    // the display having gained focus from the mouse.
    ASSERT_TRUE(display->hasKeyboardFocus(false));
    // The rows run in order and build on each other: the mid gain goes from 18 to 17.5 and, with
    // shift, to 17.4; right then left moves the frequency a semitone up and back. Shift-tab
    // returns to the mid band, which shows only in the next row, where backspace resets mid and
    // not high.
    struct Case {
        int code;
        juce::ModifierKeys mods;
        const char* id;
        float expected;
    } cases[]{
        {juce::KeyPress::downKey, {}, "mid", 17.5f},
        {juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, "mid", 17.4f},
        {juce::KeyPress::rightKey, {}, "frequency", static_cast<float>(1000.0 * std::pow(2.0, 1.0 / 12.0))},
        {juce::KeyPress::leftKey, {}, "frequency", 1000.0f},
        {juce::KeyPress::tabKey, {}, "high", 0.0f},
        {juce::KeyPress::upKey, {}, "high", 0.5f},
        {juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, "high", 0.5f},
        {juce::KeyPress::backspaceKey, {}, "mid", 0.0f},
    };
    for (const auto& c : cases) {
        key(c.code, c.mods);
        EXPECT_NEAR(parameter(eq, c.id).get(), c.expected, 1.0e-3f) << c.code;
    }
    EXPECT_EQ(display->selectedBand(), 1);
}

TEST_F(EqResponseDisplayTest, SpectrumShowsOnlyOnceEnoughAudioHasPassed)
{
    display->tick();
    EXPECT_EQ(display->hintText(), "Play audio through this EQ to see its spectrum.");
    // 2,048 samples are too few for an analysis, so even the highest point of the curve stays at
    // the -96 dB floor.
    play(2048);
    display->tick();
    EXPECT_FALSE(display->spectrumLive());
    EXPECT_EQ(*std::max_element(display->outputCurve().begin(), display->outputCurve().end()), -96.0f);

    play(4096);
    display->tick();
    ASSERT_TRUE(display->spectrumLive());
    EXPECT_EQ(display->hintText(), "");
    // This is a reference to the display's own curve, so later ticks change what it shows.
    const auto& curve = display->outputCurve();
    const auto peak = std::max_element(curve.begin(), curve.end()) - curve.begin();
    // The curve holds one value per horizontal pixel, counted from the plot's left edge, hence the
    // subtraction.
    const float expected = display->frequencyToX(1000.0) - display->plotArea().getX();
    EXPECT_NEAR(static_cast<float>(peak), expected, 1.5f);
    // A 0.5 sine is -6 dB (less up to 1.4 dB of the Hann window's scalloping
    // between bins); the curve rises by 0.7 of the gap on the first analysis.
    const float level = (curve[static_cast<std::size_t>(peak)] + 96.0f) / 0.7f - 96.0f;
    // The line above undoes the first step of the rise: a true -6.02 dB would be drawn at -96 +
    // 0.7 * 89.98, about -33.0 dB, and is turned back into -6.02.
    EXPECT_LE(level, -6.02f + 0.05f);
    EXPECT_GE(level, -6.02f - 1.45f);

    // Silence of the tap: after 400 ms the curves fall by at most 1.7 dB per tick.
    juce::Thread::sleep(450);
    // The copy must be taken before the tick, because curve follows the display and would
    // otherwise be compared with itself.
    const auto before = curve;
    display->tick();
    EXPECT_FALSE(display->spectrumLive());
    EXPECT_NEAR(display->outputCurve()[static_cast<std::size_t>(peak)], before[static_cast<std::size_t>(peak)] - 1.7f,
                1.0e-4f);
}

TEST_F(EqResponseDisplayTest, TheNewestSamplesAreReadAcrossTheRingsEnd)
{
    // After both calls 18,944 samples have passed, 2,560 beyond the ring's length. The newest
    // 4,096 begin at 14,848, past the change of tone at 14,336, so they hold only 3 kHz.
    play(14336, 1000.0);
    play(4608, 3000.0); // the newest 4,096 samples straddle the end of the 16,384-sample ring
    display->tick();
    ASSERT_TRUE(display->spectrumLive());
    for (const auto* curve : {&display->inputCurve(), &display->outputCurve()}) {
        const auto peak = std::max_element(curve->begin(), curve->end()) - curve->begin();
        EXPECT_NEAR(static_cast<float>(peak), display->frequencyToX(3000.0) - display->plotArea().getX(), 1.5f);
        // A level near the 1 kHz tone's own here would mean that older samples were read in place
        // of the newest.
        const auto old = static_cast<std::size_t>(display->frequencyToX(1000.0) - display->plotArea().getX());
        EXPECT_LT((*curve)[old], -60.0f);
    }
}

TEST_F(EqResponseDisplayTest, WithoutATapTheDisplayAsksForATrack)
{
    EqResponseDisplay alone(eq, nullptr, nullptr, nullptr);
    alone.setSize(600, 260);
    alone.tick();
    EXPECT_FALSE(alone.spectrumLive());
    EXPECT_EQ(alone.hintText(), "The spectrum appears when this EQ is on a track.");
    EXPECT_EQ(eq.analyzerTap()->attached.load(), 1); // only the editor's display
}

TEST_F(EqResponseDisplayTest, CurveEndsAtTheNyquistFrequencyOrTwentyKilohertz)
{
    // The expected end is the lower of half the rate and 20 kHz: 44,100 gives 22,050 and is cut to
    // 20,000, while 32,000 gives 16,000. A rate of 0 falls back to 20 kHz.
    struct Case {
        double rate;
        double endFrequency;
    } cases[]{{32000.0, 16000.0}, {44100.0, 20000.0}, {0.0, 20000.0}, {22050.0, 11025.0}};
    for (const auto& c : cases) {
        EqResponseDisplay shown(eq, nullptr, nullptr, [rate = c.rate] { return rate; });
        shown.setSize(824, 268);
        EXPECT_FLOAT_EQ(shown.curveEndX(), shown.frequencyToX(c.endFrequency)) << c.rate;
    }
    // The mid handle is limited like the EQ itself: 0.4 of the sample rate.
    setPlain(eq, "frequency", 10000.0f);
    // The parameter asks for 10,000 Hz, but 0.4 * 22,050 = 8,820 is the lower value and wins.
    EqResponseDisplay slow(eq, nullptr, nullptr, [] { return 22050.0; });
    slow.setSize(824, 268);
    EXPECT_DOUBLE_EQ(slow.bandFrequency(1), 0.4 * 22050.0);
}

TEST_F(EqResponseDisplayTest, LaterBandWinsATieAndPaintUsesThePalette)
{
    setPlain(eq, "frequency", 7000.0f); // the mid handle on the high shelf's spot
    EXPECT_EQ(display->hitTest(display->handleCentre(2)), 2);
    // Together with the 13-pixel hit below, this places the edge of a handle's reach between 13
    // and 15 pixels; -1 means no band.
    EXPECT_EQ(display->hitTest(display->handleCentre(2).translated(0.0f, 15.0f)), -1);
    setPlain(eq, "frequency", 1000.0f);
    EXPECT_EQ(display->hitTest(display->handleCentre(1).translated(0.0f, 13.0f)), 1);

    // At scale 1 a snapshot pixel matches a display coordinate, so gainToY and handleCentre can be
    // used to pick pixels.
    const auto image = display->createComponentSnapshot(display->getLocalBounds(), true, 1.0f);
    // The +3 dB height lies clear of the response curve, which is flat at 0 dB here, so the plain
    // background colour is sampled.
    const auto behind = image.getPixelAt(36, juce::roundToInt(display->gainToY(3.0)));
    EXPECT_EQ(behind.getARGB(), paletteColour(22).getARGB());
    const auto centre = display->handleCentre(1);
    const auto handle = image.getPixelAt(juce::roundToInt(centre.x), juce::roundToInt(centre.y) - 6);
    EXPECT_EQ(handle.getARGB(), paletteColour(8).getARGB());
}

} // namespace
} // namespace velmora
