#pragma once

// The side panels' own checks: the Sound panel, the Mixer and the Audio panel's tempo
// and numeric fields, each on a test workspace of its own, driven through the panels'
// real controls. Message thread only; each throws std::runtime_error with one sentence
// at the first difference and leaves the caller's workspace alone.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// The imported pad, sampler drafts, sample loading, audition, drum pads and the
// Browser's instrument buttons against a pending draft.
void soundPanelChecks();
// Compact layouts, send and fader gestures, sound navigation, inserts and Solo.
void mixerChecks();
// Cached and typed source tempos and unfinished numeric input of the Audio panel.
void audioTempoFieldChecks();

// What "--sound-test" runs: the Sound panel's check.
void soundPanelSmokeTest();
// What the desktop smoke test runs of the panels' own checks, in its order: the Mixer,
// the audio tempo fields, then the Sound panel. `workspace` is the smoke test's own;
// every check builds its own and never touches it.
void sidePanelSmokeChecks(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
