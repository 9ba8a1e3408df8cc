/*
 * Asks the engine to commit its open plug-in editors and turns a false result into a
 * std::runtime_error, which stops the caller before its edit.
 */
#include "recording_rules/plugin_editor_guard.h"

#include <stdexcept>

namespace velmora {

void requirePluginEditorsCommitted(ArrangementEngine& engine)
{
    if (!engine.commitPluginEditors())
        throw std::runtime_error("A plug-in change has not been saved yet. If audio stopped, choose File > Save to "
                                 "keep your work with the plug-in's last saved settings, or reconnect audio and try "
                                 "again.");
}

} // namespace velmora
