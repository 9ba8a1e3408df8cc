#pragma once

// The loop ruler and the empty bars after the song, driven on a self-check workspace
// in a "Velmora loop controls" window: eight empty bars with bar numbers through
// scrolling, meter changes and extreme zoom; patterns added in unused bars; loop
// ranges previewed, committed, resized, moved, replaced, cancelled and refused
// exactly; loops taken from clips; clip edges that trim without losing source; and a
// compact, scrolled layout that keeps the ruler pinned and the names beside their lanes.

namespace velmora::selfchecks {

// Returns when every expectation held; otherwise throws std::runtime_error with the
// sentence of the first that failed. With VELMORA_REVIEW_OUTPUT set it also writes
// "timeline-empty-bars.png", "windows-loop-dark.png" and "windows-loop-light.png"
// there, and throws when one cannot be written.
void loopRulerSmokeTest();

} // namespace velmora::selfchecks
