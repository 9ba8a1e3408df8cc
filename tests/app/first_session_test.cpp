// A musician's first minutes, driven through the main window as the program builds it:
// the starter song, Steps opened from its tab on the starter drum track, a step
// toggled, a drum note drawn in the piano roll where it opens, and the mix exported.
// Both hits must sound in the WAV at their times.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/velmora_application.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/racks.h"
#include "desktop/workspace/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// A press and a release of the left button at a point of `target`, through its window.
void clickAt(juce::Component& target, juce::Point<float> local)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at = peer->getComponent().getLocalPoint(&target, local);
    static juce::int64 clock = juce::Time::currentTimeMillis();
    clock += 1000; // never a double-click
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, clock);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, 0.0f, clock + 10);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, clock + 40);
}

const MidiPattern& drumPattern(desktop::Workspace& w)
{
    return *w.currentSong().findPattern(w.currentSong().tracks[0].midiClips.front().patternId);
}

// The mix as mono samples (the channels summed) and its rate.
struct Mix {
    std::vector<float> samples;
    double rate = 0.0;

    float peak(double from, double to) const
    {
        float peak = 0.0f;
        for (auto i = index(from); i < index(to); ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    }
    double rms(double from, double to) const
    {
        double sum = 0.0;
        const auto a = index(from), b = index(to);
        for (auto i = a; i < b; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
    }
    // The first time from `from` on at which the mix exceeds `level`; -1 when never.
    double onset(double from, float level) const
    {
        for (auto i = index(from); i < samples.size(); ++i)
            if (std::abs(samples[i]) > level)
                return static_cast<double>(i) / rate;
        return -1.0;
    }
    std::size_t index(double seconds) const
    {
        return std::min(static_cast<std::size_t>(std::max(seconds, 0.0) * rate), samples.size());
    }
};

Mix readMix(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    Mix mix;
    if (reader == nullptr)
        return mix;
    mix.rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    mix.samples.assign(static_cast<std::size_t>(buffer.getNumSamples()), 0.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            mix.samples[static_cast<std::size_t>(i)] += buffer.getSample(c, i);
    return mix;
}

TEST(FirstSession, AStepToggledInStepsAndADrumNoteDrawnInThePianoRollSoundInTheExportedMix)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    Application::Window window(false); // the program's window with a check's services
    window.setVisible(true);
    desktop::Workspace& w = window.workspace();
    ASSERT_TRUE(tests::pumpUntil([&] { return window.isShowing(); }));
    ASSERT_EQ(w.currentSong().tracks[0].name, "Drum kit");
    ASSERT_EQ(w.selection().selectedTrackIndex, 0);

    // Steps from its tab: the starter drum pattern's grid, on the kick's row.
    tests::clickThroughPeer(w.toolbar().panelButtons[4]);
    desktop::ChannelRack& steps = w.stepsEditor();
    ASSERT_TRUE(tests::pumpUntil([&] { return steps.isShowing() && steps.stepColumnCount() > 0; }, 3000))
        << "Steps shows no grid; it says: " << steps.emptyGridText();
    const auto& rows = steps.rowPitches();
    const auto kick = std::find(rows.begin(), rows.end(), 36);
    ASSERT_NE(kick, rows.end());
    steps.scrollRowsTo(static_cast<int>(kick - rows.begin()));
    clickAt(steps, steps.stepBounds(0, 0).getCentre());
    ASSERT_EQ(drumPattern(w).notes.size(), 1u);
    EXPECT_EQ(drumPattern(w).notes[0].pitch, 36);
    EXPECT_EQ(drumPattern(w).notes[0].startTick, 0);

    // The piano roll from its tab: the snare's row is in view, and a click there draws.
    tests::clickThroughPeer(w.toolbar().panelButtons[0]);
    desktop::PianoRollView& roll = w.pianoRollView();
    ASSERT_TRUE(tests::pumpUntil([&] { return roll.isShowing(); }));
    tests::pumpFor(100);
    juce::Viewport& view = w.pianoRollViewportComponent();
    const int row = roll.rowHeight();
    const int snareY = (127 - 38) * row + row / 2;
    ASSERT_TRUE(snareY >= view.getViewPositionY() && snareY < view.getViewPositionY() + view.getViewHeight())
        << "The piano roll opens on pitches " << 127 - (view.getViewPositionY() + view.getViewHeight() - 1) / row
        << " to " << 127 - view.getViewPositionY() / row << ", without the snare (38)";
    const std::int64_t drawnTick = 3840 + 960; // bar 2, beat 2
    clickAt(roll, {static_cast<float>(static_cast<double>(drawnTick) * roll.pixelsPerTick()) + 1.0f,
                   static_cast<float>(snareY)});
    const auto& notes = drumPattern(w).notes;
    const auto drawn = std::find_if(notes.begin(), notes.end(), [](const Note& n) { return n.pitch == 38; });
    ASSERT_NE(drawn, notes.end());
    EXPECT_EQ(drawn->startTick, drawnTick);
    const double drawnSeconds = w.currentSong().secondsAtTick(drawnTick);

    // File > Export audio, saved where the chooser points.
    const juce::File wav(juce::String((scratch / "First session.wav").string()));
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    ASSERT_NE(bar, nullptr);
    bar->getModel()->menuItemSelected(1011, 0);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    ASSERT_EQ(tests::modalAlert()->getName(), "Export audio");
    w.syntheticFileChoice = wav;
    tests::pressKey(*tests::modalAlert(), juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(tests::pumpUntil(
        [&] { return !w.isJobRunning() && w.statusLine().getText().startsWith("Saved "); }, 120'000))
        << w.statusLine().getText();

    const Mix mix = readMix(wav);
    ASSERT_GT(mix.rate, 0.0);
    EXPECT_GT(mix.rms(0.0, 0.15), 0.01) << "the kick toggled in Steps is silent";
    EXPECT_LT(mix.peak(1.0, drawnSeconds - 0.005), 0.001) << "something sounds between the two hits";
    EXPECT_GT(mix.rms(drawnSeconds, drawnSeconds + 0.15), 0.01) << "the drawn snare is silent";
    EXPECT_NEAR(mix.onset(1.0, 0.01), drawnSeconds, 0.01);
}

} // namespace
} // namespace velmora
