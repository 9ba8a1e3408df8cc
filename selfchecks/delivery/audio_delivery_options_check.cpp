/*
 * Runs the check's phases in order, the first two on one shared fixture; a phase that throws stops
 * the rest.
 */
#include "selfchecks/delivery/audio_delivery_options_check.h"

#include "selfchecks/delivery/delivery_check_phases.h"

namespace velmora::selfchecks {

void runAudioDeliveryOptionsChecks()
{
    const auto fixture = delivery_check::makeExportCheckFixture();
    delivery_check::checkExportChoices(fixture);
    delivery_check::checkBouncesAndLayout(fixture);
    runMidiExportReplacementChecks();
}

} // namespace velmora::selfchecks
