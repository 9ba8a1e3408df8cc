/*
 * Runs three panel checks in turn; a failure's exception skips the rest.
 */
#include "selfchecks/panels/panel_checks.h"

namespace velmora::selfchecks {

void sidePanelSmokeChecks(desktop::Workspace&)
{
    mixerChecks();
    audioTempoFieldChecks();
    soundPanelChecks();
}

} // namespace velmora::selfchecks
