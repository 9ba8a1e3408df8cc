#pragma once

// The songs the Steps editor check opens: the two-bar base fixture with its locked,
// swung and second-bar hits and two controllers, and its eight-bar variant.

#include "model/song.h"

namespace velmora::selfchecks::steps {

Song baseStepsFixture();
Song eightBarVariant(const Song& base);
// Every note of every pattern unlocked, expanded.
Song unlockedFixture(const Song& base);
// The swung hit as the base fixture holds it.
Note swungNote();
// The locked hit as the base fixture holds it.
Note lockedNote();

} // namespace velmora::selfchecks::steps
