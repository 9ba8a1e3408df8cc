#pragma once

// The two halves of the export options check, on the fixture they share.

#include <memory>

#include "delivery_services/bounce_plan.h"
#include "model/song.h"

namespace velmora::selfchecks::delivery_check {

struct ExportCheckFixture {
    Song fourBars;
    std::shared_ptr<const Song> shared; // a copy of fourBars, which every dialog on it gets
    MidiBounceSelection clips; // "First"'s clip
};

ExportCheckFixture makeExportCheckFixture();

// Presets, formats, ranges, stems, summaries, stem folders, sources, quick exports and
// the pattern loop.
void checkExportChoices(const ExportCheckFixture& fixture);
// Bounces into the project, prepared bounces, shared effects, frozen sources, the
// optional picture and the small display.
void checkBouncesAndLayout(const ExportCheckFixture& fixture);

} // namespace velmora::selfchecks::delivery_check
