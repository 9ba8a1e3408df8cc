// The effect chooser of a channel and the effect-slot menu of the selected track.
// Each result is checked again when it arrives: the workspace, editing, the
// session and the slot must all still be what the menu was built for.

#include <utility>

#include "desktop/shell/rules/effect_target.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "plugins/plugin_identity.h"
#include "plugins/plugin_instance.h"

namespace velmora::desktop {

// Built afresh at each call, so two calls may differ in length and order. A menu's item numbers
// make sense only with the very vector it was built from.
std::vector<PluginCatalogEntry> Workspace::offeredEffects()
{
    return effectOffers(builtinPluginDescriptions(*pluginHost, true), pluginCatalog->entries());
}

void Workspace::chooseOwnerEffect(const std::string& ownerId, juce::Component* target)
{
    if (!canEdit())
        return;
    // Refusing here spares the user a list for a channel that cannot take an effect.
    if (const auto refusal = validateEffectTarget(currentSong(), ownerId); !refusal.empty()) {
        error(std::runtime_error(refusal));
        return;
    }
    const auto offered = offeredEffects();
    juce::PopupMenu menu;
    // Item ids are the index plus one, because JUCE reports 0 for a dismissed menu: the third
    // offer has id 3 and is read back as offered[2].
    for (std::size_t i = 0; i < offered.size(); ++i)
        menu.addItem(static_cast<int>(i) + 1, juce::String::fromUTF8(offered[i].name.c_str()));
    // The placeholder is disabled, and its id of -1 lies below the range addOfferedEffect accepts.
    if (offered.empty())
        menu.addItem(-1, "No compatible effects. Use Tools > Scan VST3 plug-ins.", false);
    if (isolated && selfCheckMenuChooser) {
        // The project may change while the picker has the menu, as it may under a real one.
        const auto identity = documentSession.identity();
        // std::exchange empties the chooser before it is called, so it serves one menu only, and a
        // chooser set during the call is kept for the next.
        const int r = std::exchange(selfCheckMenuChooser, nullptr)(menu);
        addOfferedEffect(ownerId, identity, offered, r);
        return;
    }
    menu.setLookAndFeel(&getLookAndFeel());
    // The callback runs after this function has returned, so it owns copies of the offers and the
    // owner id, and its SafePointer turns null when the workspace is deleted.
    menu.showMenuAsync(menuOptionsFor(target),
                       [self = juce::Component::SafePointer<Workspace>(this), offered, ownerId,
                        identity = documentSession.identity()](int r) {
                           if (self != nullptr)
                               self->addOfferedEffect(ownerId, identity, offered, r);
                       });
}

void Workspace::addOfferedEffect(const std::string& ownerId, std::uint64_t sessionIdentity,
                                 const std::vector<PluginCatalogEntry>& offered, int r)
{
    // The range is checked before r is used as an index: with five offers the accepted values are
    // 1 to 5.
    if (!canEdit() || documentSession.identity() != sessionIdentity || r < 1 || r > static_cast<int>(offered.size()))
        return;
    runGuarded([&] {
        if (const auto refusal = validateEffectTarget(currentSong(), ownerId); !refusal.empty())
            throw std::runtime_error(refusal);
        // Made before the edit begins, so a throw here leaves the song untouched.
        const PluginState effect = createPluginInstance(*pluginHost, offered[static_cast<std::size_t>(r - 1)], false);
        edit([&](Song& copy) {
            // Asked again of the copy being changed: the loops below add nothing, and report
            // nothing, when no id matches, so the refusal has to come from here.
            if (const auto refusal = validateEffectTarget(copy, ownerId); !refusal.empty())
                throw std::runtime_error(refusal);
            // An empty owner id stands for the master, which is neither a track nor a routing
            // node.
            if (ownerId.empty()) {
                copy.masterEffects.push_back(effect);
                return;
            }
            for (auto& track : copy.tracks)
                if (track.id == ownerId)
                    track.effects.push_back(effect);
            for (auto& node : copy.routingNodes)
                if (node.id == ownerId)
                    node.effects.push_back(effect);
        });
    });
}

// Ids run on across the submenus, three per effect, in step with `actions`, so id r belongs to
// actions[r - 1]. With two effects, the second one's Remove has id 6 and finds actions[5]: that
// effect's slot id with code 3.
Workspace::EffectSlotMenu Workspace::createEffectSlotMenu(const Track& track) const
{
    EffectSlotMenu result;
    result.trackId = track.id;
    int id = 1;
    for (const auto& effect : track.effects) {
        juce::PopupMenu slot;
        slot.addItem(id++, "Open editor");
        slot.addItem(id++, effect.bypassed ? "Enable" : "Bypass");
        slot.addItem(id++, "Remove");
        // Code 1 opens the editor, 2 switches bypass and 3 removes, so the three items above must
        // keep this order.
        for (int code = 1; code <= 3; ++code)
            result.actions.emplace_back(effect.id, code);
        result.menu.addSubMenu(juce::String::fromUTF8(effect.name.c_str()), slot);
    }
    return result;
}

void Workspace::runEffectSlotChoice(const EffectSlotMenu& menu, std::uint64_t sessionIdentity, int r)
{
    // Besides the dismissed menu, r <= 0 would make r - 1 wrap to a huge value in the casts below.
    if (!canEdit() || documentSession.identity() != sessionIdentity || r <= 0)
        return;
    runGuarded([&] {
        const Song& song = currentSong();
        const auto track =
            std::find_if(song.tracks.begin(), song.tracks.end(), [&](const Track& t) { return t.id == menu.trackId; });
        if (track == song.tracks.end() || static_cast<std::size_t>(r - 1) >= menu.actions.size())
            return;
        const auto& [slotId, code] = menu.actions[static_cast<std::size_t>(r - 1)];
        // The slot is matched by id, not position, so a reordered chain still gets the right
        // effect; a slot that has gone drops the choice without a message.
        if (std::none_of(track->effects.begin(), track->effects.end(),
                         [&slotId = slotId](const PluginState& e) { return e.id == slotId; }))
            return;
        // Opening an editor is not a change to the song, so it returns before edit.
        if (code == 1) {
            showOwnerPlugin(menu.trackId, slotId);
            return;
        }
        // slotId and code are structured bindings, which a lambda can capture by plain name only
        // since C++20; the init captures copy them.
        edit([&, slotId = slotId, code = code](Song& copy) {
            for (auto& t : copy.tracks) {
                if (t.id != menu.trackId)
                    continue;
                const auto effect = std::find_if(t.effects.begin(), t.effects.end(),
                                                 [&](const PluginState& e) { return e.id == slotId; });
                if (effect == t.effects.end())
                    break;
                // Erasing invalidates `effect`, which is not used again: the loop just moves on to
                // the next track.
                if (code == 2)
                    effect->bypassed = !effect->bypassed;
                else
                    t.effects.erase(effect);
            }
        });
    });
}

void Workspace::showEffects(bool add)
{
    const Track* track = selectedTrack();
    if (track == nullptr || !canEdit())
        return;
    if (add) {
        chooseOwnerEffect(track->id, controls != nullptr ? &controls->addEffectButton : nullptr);
        return;
    }
    // Shared with the callback, so the actions that match the displayed ids outlive this function.
    auto slots = std::make_shared<EffectSlotMenu>(createEffectSlotMenu(*track));
    slots->menu.setLookAndFeel(&getLookAndFeel());
    slots->menu.showMenuAsync(
        menuOptionsFor(controls != nullptr ? &controls->effectsButton : nullptr),
        [self = juce::Component::SafePointer<Workspace>(this), slots, identity = documentSession.identity()](int r) {
            if (self != nullptr)
                self->runEffectSlotChoice(*slots, identity, r);
        });
}

} // namespace velmora::desktop
