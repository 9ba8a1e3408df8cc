#include "instruments/editor/studio_editor.h"

#include "instruments/builtin_instrument_processor.h"
#include "instruments/presets/factory_preset_values.h"
#include "instruments/stock_processor.h"
#include "tests/instruments/editor/editor_window_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::parameter;
using tests::pump;
using tests::setPlain;

// The direct child of the editor with the name, or else the button with the text.
template <typename Type>
Type& child(juce::Component& editor, const juce::String& nameOrText)
{
    for (auto* component : editor.getChildren()) {
        auto* typed = dynamic_cast<Type*>(component);
        if (typed == nullptr)
            continue;
        if (component->getName() == nameOrText)
            return *typed;
        if (auto* button = dynamic_cast<juce::Button*>(component);
            button != nullptr && button->getButtonText() == nameOrText)
            return *typed;
    }
    throw std::runtime_error("no component " + nameOrText.toStdString());
}

class StudioEditorPresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor = tests::openStudioEditor(compressor);
        editor->presetWarning = [this](const juce::String& title, const juce::String& message) {
            warnings.push_back(title.toStdString() + ": " + message.toStdString());
        };
        pump(20);
    }
    void TearDown() override { editor.reset(); }

    // A left click through the window's own mouse entry point.
    void click(juce::Component& target)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        const auto at = editor->getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        clickTime += 2000; // far apart, so never a double click
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent(mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, clickTime);
        peer->handleMouseEvent(mouse, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                               clickTime + 10);
        peer->handleMouseEvent(mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, clickTime + 20);
        pump(30); // the combo's asynchronous change notification
    }

    juce::ComboBox& presets() { return child<juce::ComboBox>(*editor, "Factory presets"); }
    juce::TextButton& abButton()
    {
        for (auto* text : {"A / B: A", "A / B: B"})
            for (auto* component : editor->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(component);
                    button != nullptr && button->getButtonText() == text)
                    return *button;
        throw std::runtime_error("no A/B button");
    }

    tests::GuiSession gui;
    StockProcessor compressor{"compressor"};
    std::unique_ptr<StudioEditor> editor;
    std::vector<std::string> warnings;
    juce::int64 clickTime = juce::Time::currentTimeMillis();
};

TEST_F(StudioEditorPresetsTest, PresetRowSitsWhereTheLayoutPutsItAndListsTheKindsPresets)
{
    ASSERT_EQ(editor->getWidth(), 840);
    ASSERT_EQ(editor->getHeight(), 570);
    struct Case {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    } cases[]{
        {&child<juce::TextButton>(*editor, "Previous factory preset"), {18, 85, 30, 30}},
        {&presets(), {52, 85, 462, 30}},
        {&child<juce::TextButton>(*editor, "Next factory preset"), {518, 85, 30, 30}},
        {&abButton(), {558, 85, 108, 30}},
        {&child<juce::TextButton>(*editor, "Initialize"), {674, 85, 148, 30}},
        {&child<juce::TextButton>(*editor, "Save preset"), {590, 126, 112, 30}},
        {&child<juce::TextButton>(*editor, "Load preset"), {710, 126, 112, 30}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.component->getBounds(), c.bounds) << c.component->getName();
        EXPECT_TRUE(c.component->isShowing());
    }

    auto& combo = presets();
    EXPECT_EQ(combo.getSelectedId(), 0);
    EXPECT_EQ(combo.getTextWhenNothingSelected(), "Factory presets / current saved state");
    ASSERT_EQ(combo.getNumItems(), 3);
    EXPECT_EQ(combo.getItemText(0), "Drum Glue");
    EXPECT_EQ(combo.getItemId(2), 3);
    EXPECT_EQ(editor->factoryPresetIdentities(),
              (std::vector<std::string>{"compressor-1", "compressor-2", "compressor-3"}));
}

TEST_F(StudioEditorPresetsTest, FirstABSwitchChangesNothingAndLaterSwitchesRestoreTheOtherStateExactly)
{
    const auto stateA = editor->captureValues(); // the opened state

    click(abButton());
    EXPECT_EQ(editor->captureValues(), stateA);
    EXPECT_EQ(abButton().getButtonText(), "A / B: B");

    setPlain(compressor, "ratio", 7.7f); // edits B
    setPlain(compressor, "knee", 0.1f);
    const auto stateB = editor->captureValues();
    ASSERT_NE(stateB, stateA);

    click(abButton());
    EXPECT_EQ(editor->captureValues(), stateA);
    EXPECT_EQ(abButton().getButtonText(), "A / B: A");
    click(abButton());
    EXPECT_EQ(editor->captureValues(), stateB);
    click(abButton());
    EXPECT_EQ(editor->captureValues(), stateA);
    // The saved reference never moved, so A reads as the opened state again.
    EXPECT_EQ(editor->statusText(), "Current preset / saved state");
}

TEST_F(StudioEditorPresetsTest, InitializeSetsDefaultsThatTheActiveABStateKeeps)
{
    presets().setSelectedId(1, juce::sendNotificationSync); // the reference moves to the preset
    click(child<juce::TextButton>(*editor, "Initialize"));
    EXPECT_EQ(presets().getSelectedId(), 0);
    std::vector<float> defaults;
    for (const auto* p : compressor.getParameters())
        defaults.push_back(p->getDefaultValue());
    EXPECT_EQ(editor->captureValues(), defaults);
    EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");

    click(abButton()); // B is a copy of the initialised A
    setPlain(compressor, "makeup", 3.0f);
    click(abButton());
    EXPECT_EQ(editor->captureValues(), defaults);
}

TEST_F(StudioEditorPresetsTest, PreviousAndNextStepThroughTheListAndStopAtItsEnds)
{
    struct Case {
        int selected; // 0: nothing selected
        const char* button;
        int expected;
    } cases[]{
        {0, "Next factory preset", 1},     {0, "Previous factory preset", 1}, {1, "Previous factory preset", 1},
        {2, "Previous factory preset", 1}, {2, "Next factory preset", 3},     {3, "Next factory preset", 3},
    };
    for (const auto& c : cases) {
        presets().setSelectedId(c.selected, juce::dontSendNotification);
        click(child<juce::TextButton>(*editor, c.button));
        EXPECT_EQ(presets().getSelectedId(), c.expected) << c.selected << " " << c.button;
        const auto values = factoryPresetValues("compressor-" + std::to_string(c.expected));
        EXPECT_FLOAT_EQ(parameter(compressor, "threshold").get(), values.at("threshold"));
    }
}

TEST_F(StudioEditorPresetsTest, FactoryPresetGivesOmittedParametersTheirDefaultAndBecomesTheReference)
{
    // A processor whose factory preset leaves a parameter out.
    std::unique_ptr<juce::AudioPluginInstance> processor;
    std::string omitted;
    juce::AudioProcessorParameter* found = nullptr;
    int item = 0;
    for (const char* kind : {"eq", "compressor", "saturation", "delay", "reverb", "limiter", "chorus", "filter",
                             "bitcrusher", "gate", "polysynth", "fmkeys", "drumsynth"}) {
        std::unique_ptr<juce::AudioPluginInstance> candidate;
        if (std::string(kind) == "polysynth" || std::string(kind) == "fmkeys" || std::string(kind) == "drumsynth")
            candidate = std::make_unique<BuiltinInstrumentProcessor>(kind);
        else
            candidate = std::make_unique<StockProcessor>(kind);
        for (int n = 1; n <= 3 && omitted.empty(); ++n) {
            const auto values = factoryPresetValues(std::string(kind) + "-" + std::to_string(n));
            for (auto* p : candidate->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
                    ranged != nullptr && values.count(ranged->getParameterID().toStdString()) == 0) {
                    omitted = ranged->getParameterID().toStdString();
                    found = p;
                    item = n;
                    break;
                }
        }
        if (!omitted.empty()) {
            processor = std::move(candidate);
            break;
        }
    }
    ASSERT_FALSE(omitted.empty());
    editor.reset(dynamic_cast<StudioEditor*>(processor->createEditor()));
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible(true);

    juce::AudioProcessorParameter& plain = *found;
    plain.setValueNotifyingHost(plain.getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    editor->syncFromProcessor();
    EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");

    presets().setSelectedId(item, juce::sendNotificationSync);
    EXPECT_EQ(plain.getValue(), plain.getDefaultValue()) << omitted;
    EXPECT_EQ(editor->statusText(), "Current preset / saved state");

    // A change and its exact undo read as unchanged; a last-bit difference does not.
    auto& nudged = *dynamic_cast<juce::AudioParameterFloat*>(processor->getParameters()[0]);
    juce::AudioProcessorParameter& nudgedValue = nudged;
    const float stored = nudgedValue.getValue();
    // The smallest step the parameter can hold, a few bits of the normalised value.
    for (float v = stored; nudgedValue.getValue() == stored;) {
        v = stored > 0.5f ? std::nextafter(v, 0.0f) : std::nextafter(v, 1.0f);
        nudgedValue.setValueNotifyingHost(v);
    }
    ASSERT_LT(std::abs(nudgedValue.getValue() - stored), 1.0e-6f);
    editor->syncFromProcessor();
    EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");
    nudgedValue.setValueNotifyingHost(stored);
    editor->syncFromProcessor();
    EXPECT_EQ(editor->statusText(), "Current preset / saved state");
}

TEST_F(StudioEditorPresetsTest, PresetFilesMoveTheReferenceAndFailuresChangeNothing)
{
    tests::ScratchFolder folder;
    const juce::File saved(juce::String((folder.path / "glue.vlmpreset").string()));
    setPlain(compressor, "threshold", -27.0f);
    ASSERT_TRUE(editor->savePresetFile(saved));
    EXPECT_EQ(editor->statusText(), "Current preset / saved state");
    const auto savedValues = editor->captureValues();

    presets().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_NE(editor->captureValues(), savedValues);
    ASSERT_TRUE(editor->loadPresetFile(saved));
    EXPECT_EQ(editor->captureValues(), savedValues);
    EXPECT_EQ(presets().getSelectedId(), 0);
    EXPECT_EQ(editor->statusText(), "Current preset / saved state");
    EXPECT_TRUE(warnings.empty());

    const auto write = [&](const char* name, std::size_t bytes) {
        const auto path = folder.path / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, '\x02');
        return juce::File(juce::String(path.string()));
    };
    struct Case {
        juce::File file;
        bool save;
        std::string warning;
    } cases[]{
        {write("nine.vlmpreset", 9), false, "Preset not loaded: Invalid Velmora preset size."},
        {write("empty.vlmpreset", 0), false, "Preset not loaded: Invalid Velmora preset size."},
        {write("huge.vlmpreset", 2 * 1048576), false, "Preset not loaded: Cannot read preset."},
        {juce::File(juce::String((folder.path / "missing.vlmpreset").string())), false,
         "Preset not loaded: Cannot read preset."},
        {juce::File(juce::String((folder.path / "no-folder" / "x.vlmpreset").string())), true,
         "Preset not saved: The file could not be written."},
    };
    setPlain(compressor, "makeup", 5.0f);
    editor->syncFromProcessor();
    const auto before = editor->captureValues();
    for (const auto& c : cases) {
        warnings.clear();
        EXPECT_FALSE(c.save ? editor->savePresetFile(c.file) : editor->loadPresetFile(c.file));
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        EXPECT_EQ(editor->captureValues(), before);
        EXPECT_EQ(editor->statusText(), "Modified - save a preset or your project to retain changes");
    }
    EXPECT_FALSE(juce::File(juce::String((folder.path / "no-folder").string())).exists());
}

} // namespace
} // namespace velmora
