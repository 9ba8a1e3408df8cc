// Stand-ins until the later sections and the MIDI links check arrive.

#include "selfchecks/panels/midi_links_check.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"

namespace velmora::selfchecks {

void templateChecks(desktop::Workspace&) {}
void hiddenDuplicateChecks(desktop::Workspace&) {}
void exportMenuAndArrangingChecks(desktop::Workspace&) {}
void boundaryDuplicationChecks(desktop::Workspace&) {}
void keyAuditionChecks(desktop::Workspace&) {}
void midiLinkChecks(desktop::Workspace&) {}

} // namespace velmora::selfchecks
