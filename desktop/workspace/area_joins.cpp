// Connects what one area needs of another through the workspace: each hook an area
// left empty is filled here once its owner exists, so the areas never include each
// other.

#include "desktop/panels/mixer.h"
#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/shell/effect_target.h"
#include "desktop/workspace/workspace.h"
#include "model/routing/plugin_state.h"

namespace velmora::desktop {

void Workspace::joinAreas()
{
    joins.followChannelRackPlayhead = [this] { followStepsPlayhead(); };
    joins.mixerTimerRefresh = [this] { mixer->timerRefresh(); };
    joins.setActivePanel = [this](int index) { setActivePanel(index); };
    joins.saveWorkspaceLayout = [this] { saveWorkspaceLayout(); };
    joins.startPageShowing = [this] { return isStartPageShowing(); };
    joins.resizeEditors = [this] { resizeEditors(); };
    joins.deleteKeyboardWindow = [this] { liveKeyboardWindow.reset(); };
    mixerHooks.setActivePanel = [this](int index) { setActivePanel(index); };

    mixerHooks.validateEffectTarget = [](const Song& song, const std::string& channelId) {
        return validateEffectTarget(song, channelId);
    };
    mixerHooks.showInstrumentMenuFor = [this](const std::string& trackId, juce::Component& at) {
        showInstrumentMenuFor(trackId, &at);
    };
    mixerHooks.chooseOwnerEffect = [this](const std::string& channelId, juce::Component& at) {
        chooseOwnerEffect(channelId, &at);
    };
    mixerHooks.showPlugin = [this](const PluginState& instrument) {
        runGuarded([&] { showPlugin(instrument.id); });
    };
    mixerHooks.showOwnerPlugin = [this](const std::string& channelId, const std::string& slotId) {
        runGuarded([&] { showOwnerPlugin(channelId, slotId); });
    };
}

} // namespace velmora::desktop
