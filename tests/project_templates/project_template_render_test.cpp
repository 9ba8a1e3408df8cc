// Every factory template plays: its demo rendered through the arrangement
// engine with the built-in instruments is not silent. About 3 s: seven songs,
// each loading five or six built-in instruments and two effects.

#include "engine/arrangement/arrangement_engine.h"
#include "engine/graph/plugin_slot.h"
#include "instruments/builtin_processor_factory.h"
#include "plugins/plugin_instance.h"
#include "project_templates/loop_maker_song.h"
#include "project_templates/project_templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

constexpr double rate = 48'000.0;

// RMS of both channels over the first second of playback.
double renderedLevel(const Song& song)
{
    ArrangementEngine engine;
    arrangement_detail::EngineProcessorFactory factory;
    factory.createBuiltin = [](const PluginState& slot) { return parseBuiltinIdentity(slot); };
    factory.applyChannelStripLayout = [](juce::AudioProcessor& processor, bool instrument, bool sidechain) {
        return chooseChannelStripLayout(processor, instrument, sidechain);
    };
    engine.setProcessorFactory(factory);
    engine.load(song, false, rate);
    engine.play();
    std::vector<float> left(512), right(512);
    double sum = 0.0;
    const int blocks = static_cast<int>(rate / 512);
    for (int b = 0; b < blocks; ++b) {
        engine.processDeterministic(left.data(), right.data(), 512);
        for (int i = 0; i < 512; ++i)
            sum += left[i] * left[i] + right[i] * right[i];
    }
    return std::sqrt(sum / (2.0 * 512 * blocks));
}

TEST(ProjectTemplateRender, EveryDemoPlaysAndAnEmptyWorkspaceIsSilent)
{
    for (const auto& entry : projectTemplates()) {
        if (entry.id == "blank")
            continue; // no demo: an empty pattern
        const double level = renderedLevel(createProjectFromTemplate(entry.id, true, ""));
        EXPECT_GT(level, 1e-3) << entry.id;
    }
    EXPECT_GT(renderedLevel(createLoopMakerSong("loop-maker", {true, "", 8, true})), 1e-3);
    EXPECT_EQ(renderedLevel(createProjectFromTemplate("house", false, "")), 0.0);
}

} // namespace
} // namespace velmora
