#pragma once

// The five groups of the recording panel checks, run in this order by
// runRecordingPanelChecks; each builds and destroys its own panels.

namespace velmora::selfchecks {

void takePanelChecks();
void groupSelectionChecks();
void midiPanelChecks();
void staleDraftChecks();
void setupPanelChecks();

} // namespace velmora::selfchecks
