#include "instruments/editor/studio_editor.h"

#include "instruments/builtin_instrument_processor.h"
#include "instruments/editor/studio_editor_control.h"
#include "instruments/editor/studio_reduction_meter.h"
#include "instruments/stock_processor.h"
#include "theme/theme_state.h"
#include "tests/instruments/editor/editor_window_fixtures.h"
#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::pump;
using tests::setPlain;

// What a host hears from a processor, in order: "begin makeup", "value makeup", "end makeup".
struct HostLog : juce::AudioProcessorListener {
    explicit HostLog(juce::AudioProcessor& watched) : processor(watched) { processor.addListener(this); }
    ~HostLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back("value " + id(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + id(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + id(index));
    }
    std::string id(int index) const
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        return parameter->getParameterID().toStdString();
    }

    juce::AudioProcessor& processor;
    std::vector<std::string> events;
};

class StudioEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<StudioEditor> openEditor(juce::AudioProcessor& processor)
    {
        return tests::openStudioEditor(processor);
    }

    std::vector<std::string> cellIds(const StudioEditor& editor)
    {
        std::vector<std::string> ids;
        for (auto* cell : editor.gridCells())
            ids.push_back(cell->getComponentID().toStdString());
        return ids;
    }

    tests::GuiSession gui;
};

TEST_F(StudioEditorTest, LimiterWithoutInsertOffersInputGainAndAddsOnlyAfterTheClickReturns)
{
    StockProcessor limiter("limiter");
    auto editor = openEditor(limiter);
    int adds = 0;
    editor->setLinkedInputGain(nullptr, [&adds] { ++adds; });

    auto& setup = editor->inputGainSetupCell();
    ASSERT_TRUE(setup.isVisible());
    EXPECT_EQ(editor->gridCells().front(), &setup);
    EXPECT_EQ(setup.headingLabel.getText(), "INPUT GAIN");
    EXPECT_EQ(setup.textLabel.getText(), "Boost into the limiter\n0 to +24 dB");
    EXPECT_EQ(setup.addButton.getButtonText(), "Add input gain");
    EXPECT_EQ(setup.addButton.getName(), "Add limiter input gain");
    EXPECT_EQ(setup.addButton.getTooltip(),
              "Add a visible Limiter input gain insert before this limiter. Its unity-ratio stock compressor preserves "
              "playback on older Windows and Mac versions. Uses one insert slot.");
    EXPECT_EQ(setup.addButton.getBounds(), juce::Rectangle<int>(12, 108, setup.getWidth() - 24, 30));
    EXPECT_EQ(cellIds(*editor), (std::vector<std::string>{"", "parameter.ceiling", "parameter.release"}));

    setup.addButton.onClick(); // the click itself never runs the caller's edit
    EXPECT_EQ(adds, 0);
    pump(50);
    EXPECT_EQ(adds, 1);

    setup.addButton.triggerClick(); // a real click, through the button
    pump(50);
    EXPECT_EQ(adds, 2);

    // A posted add whose editor has closed meanwhile does nothing.
    setup.addButton.onClick();
    editor.reset();
    pump(50);
    EXPECT_EQ(adds, 2);
}

TEST_F(StudioEditorTest, LinkedCompressorMakeupIsTheFirstCellAndEditsInsideAGesture)
{
    StockProcessor limiter("limiter");
    StockProcessor compressor("compressor");
    setPlain(compressor, "ratio", 1.0f);
    setPlain(compressor, "mix", 1.0f);
    auto editor = openEditor(limiter);
    editor->setLinkedInputGain(nullptr, [] {});
    editor->setLinkedInputGain(&compressor, [] {}); // replaces the setup cell

    auto* linked = editor->linkedInputGainControl();
    ASSERT_NE(linked, nullptr);
    EXPECT_FALSE(editor->inputGainSetupCell().isVisible());
    EXPECT_EQ(editor->gridCells().front(), linked);
    EXPECT_EQ(cellIds(*editor),
              (std::vector<std::string>{"linked-limiter-input-gain", "parameter.ceiling", "parameter.release"}));
    EXPECT_EQ(linked->getName(), "Input gain (dB)");
    EXPECT_EQ(linked->name().getText(), "Input gain");
    EXPECT_EQ(linked->group().getText(), "LINKED INSERT");
    EXPECT_EQ(linked->knobSlider().getName(), "Input gain (dB)");
    EXPECT_TRUE(linked->knobSlider().getTooltip().startsWith("Boost the signal before this limiter"));
    EXPECT_EQ(&linked->editedParameter(), compressor.parameter("makeup"));
    EXPECT_TRUE(linked->knobSlider().isEnabled());

    HostLog compressorHost(compressor);
    HostLog limiterHost(limiter);
    linked->knobSlider().setValue(6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(compressor.parameter("makeup")->get(), 6.0f);
    EXPECT_EQ(compressorHost.events, (std::vector<std::string>{"begin makeup", "value makeup", "end makeup"}));
    EXPECT_TRUE(limiterHost.events.empty()); // the boost is not the limiter's
    EXPECT_EQ(editor->statusText(),
              "Limiter preset: unchanged | Input gain: 6.0 dB\nInput gain is saved with the "
              "project; limiter presets affect the limiter only.");

    // Away from unity the knob is disabled but keeps showing the value.
    setPlain(compressor, "ratio", 2.0f);
    editor->syncFromProcessor();
    EXPECT_FALSE(linked->knobSlider().isEnabled());
    EXPECT_EQ(linked->hint().getText(), "Restore Ratio 1:1 / Mix 100%");
    EXPECT_DOUBLE_EQ(linked->knobSlider().getValue(), 6.0);
    setPlain(compressor, "ratio", 1.0f);
    editor->syncFromProcessor();
    EXPECT_TRUE(linked->knobSlider().isEnabled());
    EXPECT_TRUE(linked->hint().getText().isEmpty());

    // The insert removed: back to nothing, or to the offer when the caller can add one.
    editor->setLinkedInputGain(nullptr, nullptr);
    EXPECT_EQ(editor->linkedInputGainControl(), nullptr);
    EXPECT_FALSE(editor->inputGainSetupCell().isVisible());
    EXPECT_EQ(editor->gridCells().size(), 2u);
}

TEST_F(StudioEditorTest, OnlyTheLimiterTakesALinkedInputGain)
{
    StockProcessor compressor("compressor");
    for (const char* kind : {"compressor", "eq", "polysynth", "drumsynth"}) {
        std::unique_ptr<juce::AudioPluginInstance> processor;
        if (std::string(kind) == "polysynth" || std::string(kind) == "drumsynth")
            processor = std::make_unique<BuiltinInstrumentProcessor>(kind);
        else
            processor = std::make_unique<StockProcessor>(kind);
        auto editor = openEditor(*processor);
        const auto before = cellIds(*editor);
        editor->setLinkedInputGain(nullptr, [] {});
        editor->setLinkedInputGain(&compressor, [] {});
        EXPECT_EQ(editor->linkedInputGainControl(), nullptr) << kind;
        EXPECT_FALSE(editor->inputGainSetupCell().isVisible()) << kind;
        EXPECT_EQ(cellIds(*editor), before) << kind;
    }
}

TEST_F(StudioEditorTest, EachProcessorShowsItsOwnControlsInTheGrid)
{
    struct Case {
        const char* kind;
        std::vector<std::string> firstCells;
        std::size_t cells;
        bool meter;
    };
    const Case cases[]{
        {"compressor", {"parameter.threshold", "parameter.ratio", "parameter.knee"}, 8, true},
        {"limiter", {"parameter.ceiling", "parameter.release"}, 2, true},
        {"delay", {"parameter.sync", "parameter.division", "parameter.time"}, 5, false},
        {"saturation", {"parameter.drive", "parameter.mix", "parameter.output"}, 3, false},
        {"polysynth", {"parameter.wave1", "parameter.wave2", "parameter.oscMix"}, 10, false},
        {"drumsynth", {"parameter.pad0.engine", "parameter.pad0.tune", "parameter.pad0.decay"}, 10, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<juce::AudioPluginInstance> processor;
        const std::string kind = c.kind;
        if (kind == "polysynth" || kind == "drumsynth")
            processor = std::make_unique<BuiltinInstrumentProcessor>(kind);
        else
            processor = std::make_unique<StockProcessor>(kind);
        auto editor = openEditor(*processor);
        const auto ids = cellIds(*editor);
        ASSERT_EQ(ids.size(), c.cells) << kind;
        EXPECT_TRUE(std::equal(c.firstCells.begin(), c.firstCells.end(), ids.begin())) << kind;
        EXPECT_EQ(editor->reductionMeter().isVisible(), c.meter) << kind;
        EXPECT_EQ(editor->getName(), processor->getName() + " instrument and effects editor");
        EXPECT_EQ(editor->statusText(), "Current preset / saved state") << kind;
    }
}

TEST_F(StudioEditorTest, ChoiceAndKnobChangesReachTheProcessorOnceEach)
{
    StockProcessor delay("delay");
    auto editor = openEditor(delay);
    HostLog host(delay);
    const auto& controls = editor->parameterControls();
    auto& sync = *controls[0];
    ASSERT_TRUE(sync.isChoice());
    EXPECT_EQ(sync.choiceBox().getItemText(1), "Tempo sync");
    sync.choiceBox().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(delay.parameter("sync")->get(), 1.0f);
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin sync", "value sync", "end sync"}));
    // Tempo sync makes the time inactive and the division active.
    EXPECT_EQ(controls[2]->currentReason(), "Tempo sync active");
    EXPECT_TRUE(controls[1]->currentReason().isEmpty());
    EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");

    // Writing the value it already has tells the host nothing.
    host.events.clear();
    controls[3]->setFromUser(delay.parameter("feedback")->get());
    EXPECT_TRUE(host.events.empty());
    // A typed value goes through the control's own text reading.
    controls[4]->knobSlider().setValue(controls[4]->valueFromText("75"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(delay.parameter("mix")->get(), 0.75f);
    EXPECT_EQ(controls[4]->knobSlider().getTextFromValue(0.75), "75.0 %");
}

// The output row is an edit like any other: the status follows it at once, not
// at the timer's next tick (no events are pumped here, so the timer never runs).
TEST_F(StudioEditorTest, AnOutputLevelEditBringsTheStatusInStepAtOnce)
{
    BuiltinInstrumentProcessor synth("polysynth");
    auto editor = openEditor(synth);
    juce::Slider* output = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(child);
            slider != nullptr && slider->getTooltip() == "Instrument output level in dB")
            output = slider;
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(editor->statusText(), "Current preset / saved state");
    HostLog host(synth);

    output->setValue(output->getValueFromText("-12"), juce::sendNotificationSync);
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin master", "value master", "end master"}));
    EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");
    EXPECT_EQ(output->getTextFromValue(output->getValue()), "-12.0 dB");
}

TEST_F(StudioEditorTest, AKnobDragIsOneGestureAndTheTimerDoesNotMoveIt)
{
    StockProcessor limiter("limiter");
    auto editor = openEditor(limiter);
    auto& knob = editor->parameterControls()[0]->knobSlider(); // ceiling
    HostLog host(limiter);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto start = juce::Time::getCurrentTime();
    const auto event = [&](juce::Point<float> at, bool dragged) {
        return juce::MouseEvent(source, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &knob, &knob, juce::Time::getCurrentTime(), centre, start, 1,
                                dragged);
    };
    knob.mouseDown(event(centre, false));
    knob.mouseDrag(event(centre.translated(0.0f, 20.0f), true));
    const double afterFirstDrag = knob.getValue();
    setPlain(limiter, "ceiling", -12.0f); // the processor moves meanwhile (automation)
    pump(150); // timer ticks during the drag
    EXPECT_DOUBLE_EQ(knob.getValue(), afterFirstDrag);
    knob.mouseDrag(event(centre.translated(0.0f, 40.0f), true));
    knob.mouseUp(event(centre.translated(0.0f, 40.0f), true));

    ASSERT_GE(host.events.size(), 4u);
    EXPECT_EQ(host.events.front(), "begin ceiling");
    EXPECT_EQ(host.events.back(), "end ceiling");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "begin ceiling"), 1);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "end ceiling"), 1);
    // Dragged down from the default -1 dB; the drag, not the automation, has the last word.
    EXPECT_LT(limiter.parameter("ceiling")->get(), static_cast<float>(afterFirstDrag));
    EXPECT_GT(limiter.parameter("ceiling")->get(), -12.0f);
    EXPECT_FLOAT_EQ(limiter.parameter("ceiling")->get(), static_cast<float>(knob.getValue()));
}

TEST_F(StudioEditorTest, ClosingADrumEditorReleasesEveryPad)
{
    BuiltinInstrumentProcessor drums("drumsynth");
    std::vector<std::pair<int, bool>> auditions;
    drums.auditionHandler = [&auditions](int note, bool down) { auditions.emplace_back(note, down); };
    auto editor = openEditor(drums);
    editor.reset();
    ASSERT_EQ(auditions.size(), 16u);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(auditions[static_cast<std::size_t>(pad)], std::make_pair(36 + pad, false));
}

TEST_F(StudioEditorTest, ReductionMeterJumpsUpAndFallsOneAndAHalfDecibelsPerUpdate)
{
    EXPECT_FLOAT_EQ(nextGainReductionDisplay(0.0f, 12.0f), 12.0f);
    float shown = 12.0f;
    for (int update = 0; update < 8; ++update)
        shown = nextGainReductionDisplay(shown, 0.0f);
    EXPECT_FLOAT_EQ(shown, 0.0f);
    EXPECT_FLOAT_EQ(nextGainReductionDisplay(0.0f, 200.0f), 96.0f);
    EXPECT_FLOAT_EQ(nextGainReductionDisplay(3.0f, std::numeric_limits<float>::quiet_NaN()), 1.5f);
    EXPECT_FLOAT_EQ(nextGainReductionDisplay(3.0f, std::numeric_limits<float>::infinity()), 1.5f);

    StudioReductionMeter meter;
    EXPECT_EQ(meter.getDescription(), "Gain reduction: 0.0 dB");
    EXPECT_TRUE(meter.update(12.0f));
    EXPECT_EQ(meter.getDescription(), "Gain reduction: 12.0 dB");
    EXPECT_FALSE(meter.update(12.005f)); // below 0.01 dB: ignored
    EXPECT_EQ(meter.getDescription(), "Gain reduction: 12.0 dB");
    EXPECT_TRUE(meter.update(0.0f));
    EXPECT_EQ(meter.getDescription(), "Gain reduction: 10.5 dB");
}

TEST_F(StudioEditorTest, ReductionMeterDrawsItsBarOnlyWhenThereIsRoomForIt)
{
    // Width 300: caption 100 px, value 63 px, a bar of 104 px between them; width 204 leaves 8 px: no bar.
    const auto render = [](int width) {
        StudioReductionMeter meter;
        meter.setSize(width, 30);
        meter.update(30.0f); // beyond 24 dB: a full bar
        juce::Image image(juce::Image::ARGB, width, 30, true);
        juce::Graphics g(image);
        meter.paint(g);
        return image;
    };
    const auto opaque = [](std::uint32_t rgb) { return juce::Colour(0xff000000u | rgb); };
    const auto card = opaque(themePaletteColour(21));
    const auto fill = opaque(contrastingTextColour(themePaletteColour(11), themePaletteColour(21)));
    EXPECT_EQ(render(300).getPixelAt(160, 15), fill);
    EXPECT_EQ(render(204).getPixelAt(120, 15), card);
}

} // namespace
} // namespace velmora
