#pragma once

// Which plug-ins the instrument and effect menus offer: the built-in records
// first, then the catalogue's, each plug-in once; outside plug-ins only when this
// session allows them and only when scanned and ready.

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/routing/plugin_state.h"
#include "plugins/plugin_catalog_entry.h"

namespace velmora {
class DocumentSession;
}

namespace velmora::desktop {

// `first`, then every record of `second` not already present: same format and
// identifier, and the same class identifier when both records give one (a record
// without one stands for every class of its module).
std::vector<PluginCatalogEntry> mergePluginDescriptions(std::vector<PluginCatalogEntry> first,
                                                        const std::vector<PluginCatalogEntry>& second);

// Built-in ("Velmora") or VST3, ready, and for VST3 outside plug-ins allowed now.
bool canOfferPlugin(const PluginCatalogEntry& record);
// An effect (kind 2) that canOfferPlugin allows: what the Add effect menus may list.
bool isAddEffectCandidate(const PluginCatalogEntry& record);

// Instruments: kind 1, offered, not one of the two built-in samplers (the menu
// reaches those through its own items). The catalogue gives only ready VST3 records.
std::vector<PluginCatalogEntry> instrumentOffers(const std::vector<PluginCatalogEntry>& builtins,
                                                 const std::vector<PluginCatalogEntry>& catalogue);
// Effects: kind 2, offered.
std::vector<PluginCatalogEntry> effectOffers(const std::vector<PluginCatalogEntry>& builtins,
                                             const std::vector<PluginCatalogEntry>& catalogue);

// Writes an open plug-in editor's settings into the song as one undo step. Throws
// StaleEdit for another document, or a slot that vanished or now holds another
// plug-in (format, identifier, instrument role); false when the slot already holds
// the state.
bool commitPluginEditorState(DocumentSession& session, std::uint64_t sessionIdentity, const std::string& ownerId,
                             const std::string& slotId, const PluginState& state);

// A workspace pop-up's placement: at the mouse when it lies over `target`, else beside it.
juce::PopupMenu::Options popupOptionsFor(juce::Component* target);

} // namespace velmora::desktop
