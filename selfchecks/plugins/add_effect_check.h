#pragma once

// What the two halves of the Add effect check share: one workspace, the fixture F
// (the six-track song with a bus and a return), and the helpers that load F, press
// an Add effect button and answer its picker.

#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"
#include "selfchecks/plugins/plugin_check_support.h"

namespace velmora::selfchecks::add_effect {

inline constexpr int pianoRollPanel = 1;
inline constexpr int mixerPanel = 3;

struct Run {
    Run(const PluginState& synthState, const PluginState& effectState);

    const PluginState& synth;
    const PluginState& effect;
    juce::File folder;
    Song fixture; // F
    std::string busId;
    std::string returnId;
    CheckWorkspace workspace;

    desktop::Workspace& w() const { return *workspace; }
    const Song& document() const;
    std::size_t undoCount() const;
    // Opens a copy as a new document without a path, track 0 selected, and waits.
    void loadFixtureSong(const Song& song) const;
    // Presses the Piano roll's or the channel's Mixer Add effect button.
    void clickAddEffect(const std::string& channelId, bool piano) const;
    // The Mixer's Add effect button of the channel (brought to the front), or null.
    juce::TextButton* mixerButton(const std::string& channelId) const;
    // Installs a one-shot picker that runs `whileOpen`, sets `chosen` and answers `answer(menu)`.
    void installPicker(bool& chosen, std::function<void()> whileOpen,
                       std::function<int(const juce::PopupMenu&)> answer) const;
};

// The first enabled top-level item "Velmora EQ"; throws when there is none.
int chooseStockEqFromPicker(const juce::PopupMenu& menu);
// The effect chain of the channel (empty identity: the master).
std::vector<PluginState>& channelEffects(Song& song, const std::string& channelId);
// Appends a copy of the effect to that channel.
void appendChannelEffect(Song& song, const std::string& channelId, const PluginState& effect);
// A copy of the effect whose slot is named `name`.
PluginState renamedEffect(const PluginState& effect, const std::string& name);

// Phases A to I (the targets, edits and refusals), then the stale pickers and the
// candidate lists, which end the run.
void runTargetPhases(Run& run);
void runPickerPhases(Run& run, std::ostream& out);

} // namespace velmora::selfchecks::add_effect
