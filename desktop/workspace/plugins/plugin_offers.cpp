/*
 * Decides which plug-in records the menus may list, and writes editor settings back into the song.
 * Offers come from merging the built-ins with the catalogue and then filtering by kind, status and
 * the outside plug-in policy, so merge order is menu order. The commit checks the slot in the
 * session's document and again in the copy it changes.
 */
#include "desktop/workspace/plugins/plugin_offers.h"

#include <algorithm>

#include "document/document_session.h"
#include "instruments/outside_plugin_policy.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// Because an empty class identifier matches any class, order matters in a merge: a record without
// one followed by classes A and B leaves one record, while A followed by B and then the record
// without one leaves A and B.
bool sameDescription(const PluginCatalogEntry& a, const PluginCatalogEntry& b)
{
    return a.format == b.format && a.identifier == b.identifier
        && (a.classIdentifier.empty() || b.classIdentifier.empty() || a.classIdentifier == b.classIdentifier);
}

bool isBuiltinSampler(const PluginCatalogEntry& record)
{
    return record.format == "Velmora"
        && (record.identifier == "velmora.sampler.melodic" || record.identifier == "velmora.sampler.drumrack");
}

} // namespace

std::vector<PluginCatalogEntry> mergePluginDescriptions(std::vector<PluginCatalogEntry> first,
                                                        const std::vector<PluginCatalogEntry>& second)
{
    for (const auto& record : second) {
        // Searches the growing result, so repeats within `second` are dropped too; repeats already
        // in `first` stay.
        const bool present = std::any_of(first.begin(), first.end(),
                                         [&](const PluginCatalogEntry& have) { return sameDescription(have, record); });
        if (!present)
            first.push_back(record);
    }
    return first;
}

bool canOfferPlugin(const PluginCatalogEntry& record)
{
    // Status comes first, so it binds the built-ins as well; they escape only the outside plug-in
    // policy.
    if (record.status != PluginCatalogStatus::ready)
        return false;
    if (record.format == "Velmora")
        return true;
    return record.format == "VST3" && outsidePluginsAllowed();
}

bool isAddEffectCandidate(const PluginCatalogEntry& record)
{
    return record.kind == PluginCatalogKind::effect && canOfferPlugin(record);
}

std::vector<PluginCatalogEntry> instrumentOffers(const std::vector<PluginCatalogEntry>& builtins,
                                                 const std::vector<PluginCatalogEntry>& catalogue)
{
    // Filtered before the merge, so a record that is not ready cannot take the place of a ready
    // one from the same module.
    std::vector<PluginCatalogEntry> scanned;
    std::copy_if(catalogue.begin(), catalogue.end(), std::back_inserter(scanned), [](const PluginCatalogEntry& r) {
        return r.format == "VST3" && r.status == PluginCatalogStatus::ready;
    });
    std::vector<PluginCatalogEntry> offers;
    // The merged temporary lives until the loop ends and nobody else reads it, so its records can
    // be moved out.
    for (auto& record : mergePluginDescriptions(builtins, scanned))
        if (record.kind == PluginCatalogKind::instrument && canOfferPlugin(record) && !isBuiltinSampler(record))
            offers.push_back(std::move(record));
    return offers;
}

std::vector<PluginCatalogEntry> effectOffers(const std::vector<PluginCatalogEntry>& builtins,
                                             const std::vector<PluginCatalogEntry>& catalogue)
{
    std::vector<PluginCatalogEntry> offers;
    for (auto& record : mergePluginDescriptions(builtins, catalogue))
        if (isAddEffectCandidate(record))
            offers.push_back(std::move(record));
    return offers;
}

bool commitPluginEditorState(DocumentSession& session, std::uint64_t sessionIdentity, const std::string& ownerId,
                             const std::string& slotId, const PluginState& state)
{
    if (session.identity() != sessionIdentity)
        throw StaleEdit("The plug-in editor belongs to a different project.");
    // The settings belong to this very plug-in: same slot, format, identity and role.
    const auto sameSlot = [&](const PluginState* slot) {
        return slot != nullptr && state.id == slotId && slot->format == state.format
            && slot->identifier == state.identifier && slot->instrument == state.instrument;
    };
    const PluginState* current = session.document().findPluginSlot(ownerId, slotId);
    // Both this check and the equality test come before beginEdit, so a refusal or an unchanged
    // state starts no edit.
    if (!sameSlot(current))
        throw StaleEdit("The plug-in slot changed. Its pending settings could not be saved.");
    if (*current == state)
        return false;
    const auto context = session.beginEdit();
    Song copy = session.document();
    // `current` points into the session's document; the state has to be written to the copy's own
    // slot, hence the second search.
    PluginState* slot = copy.findPluginSlot(ownerId, slotId);
    if (!sameSlot(slot))
        throw StaleEdit("The plug-in slot changed. Its pending settings could not be saved.");
    *slot = state;
    return session.commit(std::move(copy), context, "");
}

juce::PopupMenu::Options popupOptionsFor(juce::Component* target)
{
    auto options = juce::PopupMenu::Options();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // With the pointer at (200, 120) the area is the single pixel {200, 120, 1, 1}, so the menu
    // opens at the pointer and not at the edge of a wide control.
    if (target != nullptr && target->isShowing() && target->getScreenBounds().contains(mouse))
        return options.withTargetScreenArea({mouse.x, mouse.y, 1, 1});
    // Reached when the pointer is elsewhere or the target is not showing.
    if (target != nullptr)
        return options.withTargetComponent(target);
    return options.withMousePosition();
}

} // namespace velmora::desktop
