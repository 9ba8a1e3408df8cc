#pragma once

// "--plugin-integration-test": a six-track project with four pairs of real VST3
// modules opens unchanged, saves under a new name without touching the original
// (also when Save As is cancelled), and loop-plays on the paced control audio thread
// without stalls, silence, non-finite audio, lost tracks or recreated processors.
// Then the Add effect checks and the uncaptured plug-in edit checks run, each on a
// workspace of its own. Every failure is one std::runtime_error sentence.
//
// Faults (VELMORA_SELFCHECK_FAULT): "plugins.stall" stops the audio thread calling
// the engine after block 100; "plugins.nan-block" writes a NaN into one block;
// "plugins.master-slot-missing" asks the master channel for an editor it does not have.

#include <ostream>
#include <string>

#include "model/routing/plugin_state.h"

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

void runIntegratedPluginWorkflowChecks(const PluginState& synth, const PluginState& effect, std::ostream& out);

// One loop-and-play stage on the workspace's transport buttons; prints one report line.
void runControlStallLoopCheck(desktop::Workspace& workspace, const std::string& label, std::ostream& out);

// Add effect from the Piano roll and the Mixer on every kind of channel, captured
// editor changes, save and reopen, refusals of full, locked and frozen channels,
// stale pickers and the candidate lists.
void runAddEffectWorkflowChecks(const PluginState& synth, const PluginState& effect, std::ostream& out);

// Edits that a live editor could not write into the song survive close, and the
// "Plug-in change not saved" prompt guards edits, Save and Quit.
void runUncapturedPluginEditChecks(const PluginState& synth, const PluginState& effect, std::ostream& out);

} // namespace velmora::selfchecks
