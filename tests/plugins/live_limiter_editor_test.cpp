/*
 * Opens the live editor window on real stock processors and checks when a limiter offers an input
 * gain. With no linked insert the editor shows a setup cell whose button reaches the window's
 * request callback; with a linked compressor it shows a knob that writes that compressor's makeup
 * and marks only the linked side as changed. Any other slot gets neither. Processors and counters
 * are declared before the window in each test because the window keeps referring to them until it
 * is destroyed.
 */
#include "instruments/editor/studio_editor.h"
#include "instruments/editor/studio_editor_control.h"
#include "instruments/stock_processor.h"
#include "plugins/live_plugin_editor_window.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

// Asynchronous messages are delivered only while this runs, so a test has to pump before it can
// see their effect.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Builds the smallest slot that names a stock effect. The identifier and format carry its
// identity, and no description XML is set.
PluginState stockSlot(const std::string& kind)
{
    PluginState slot;
    slot.id = kind + "-slot";
    slot.name = "Velmora " + kind;
    slot.format = "Velmora";
    slot.identifier = "velmora.stock." + kind;
    return slot;
}

// The window the engine opens for a slot; requestInputGain counts its calls.
std::unique_ptr<arrangement_detail::LivePluginEditorWindow> openWindow(juce::AudioPluginInstance& instance,
                                                                       const PluginState& slot,
                                                                       juce::AudioPluginInstance* linked, int& requests)
{
    // The empty callbacks stand for saving, closing and discarding; the last one reports that
    // saving is allowed.
    return std::make_unique<arrangement_detail::LivePluginEditorWindow>(
        instance, slot, "track-1", [] {}, [] {}, linked, [&requests] { ++requests; }, [] {}, [](bool, bool) {},
        [] { return true; });
}

StudioEditor& studioEditorOf(arrangement_detail::LivePluginEditorWindow& window)
{
    // The cast gives null for any other kind of editor, which is turned into an exception before
    // the reference is formed.
    auto* editor = dynamic_cast<StudioEditor*>(window.content()->surface().editorComponent());
    if (editor == nullptr)
        throw std::runtime_error("the window does not show the studio editor");
    return *editor;
}

TEST(LiveLimiterEditor, OffersInputGainThroughTheWindowsRequest)
{
    StockProcessor limiter("limiter");
    int requests = 0;
    auto window = openWindow(limiter, stockSlot("limiter"), nullptr, requests);
    auto& editor = studioEditorOf(*window);
    auto& setup = editor.inputGainSetupCell();
    ASSERT_TRUE(setup.isVisible());
    // Stricter than isVisible: the cell's parents and the window must be showing too.
    EXPECT_TRUE(setup.isShowing());
    // JUCE delivers triggerClick through the message queue, so the count is still 0 on the next
    // line and becomes 1 only after pumping.
    setup.addButton.triggerClick();
    EXPECT_EQ(requests, 0);
    pump(60);
    EXPECT_EQ(requests, 1);
}

TEST(LiveLimiterEditor, ALinkedInsertIsEditedFromTheLimitersWindowAndSavedAsTheLinkedSide)
{
    StockProcessor limiter("limiter");
    StockProcessor compressor("compressor");
    // The argument is normalised, 0 being the bottom of the ratio's range. It is set before the
    // window opens, so it does not count as a change made there.
    compressor.parameter("ratio")->setValueNotifyingHost(0.0f); // 1:1, mix stays 100%
    int requests = 0;
    auto window = openWindow(limiter, stockSlot("limiter"), &compressor, requests);
    auto* linked = studioEditorOf(*window).linkedInputGainControl();
    ASSERT_NE(linked, nullptr);
    EXPECT_FALSE(studioEditorOf(*window).inputGainSetupCell().isVisible());
    // The synchronous notification writes the makeup before setValue returns, so no pumping is
    // needed.
    linked->knobSlider().setValue(3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(compressor.parameter("makeup")->get(), 3.0f);
    EXPECT_TRUE(window->content()->linkedChanged());
    EXPECT_FALSE(window->content()->mainChanged());
}

TEST(LiveLimiterEditor, OtherSlotsGetNoInputGain)
{
    // A compressor's own editor, and a limiter loaded into an instrument slot (not a stock limiter).
    StockProcessor compressor("compressor");
    StockProcessor limiter("limiter");
    auto instrumentSlot = stockSlot("limiter");
    // The processor is still a limiter; the instrument flag alone takes the input gain away.
    instrumentSlot.instrument = true;
    int requests = 0;
    for (auto [instance, slot] :
         {std::pair{&compressor, stockSlot("compressor")}, std::pair{&limiter, instrumentSlot}}) {
        // Created anew for each pair and destroyed at the end of the pass, before either
        // processor.
        auto window = openWindow(*instance, slot, nullptr, requests);
        EXPECT_FALSE(studioEditorOf(*window).inputGainSetupCell().isVisible()) << slot.identifier;
        EXPECT_EQ(studioEditorOf(*window).linkedInputGainControl(), nullptr);
    }
}

} // namespace
} // namespace velmora
