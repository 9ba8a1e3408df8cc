// The instrument menu of a MIDI track and loading a factory preset onto the
// selected track. Menu actions are bound to the track's identity and the session
// of the moment the menu was built, so a late choice after another project was
// opened, or after the track went, does nothing.

#include <algorithm>

#include "desktop/panels/side_panels.h"
#include "desktop/shell/rules/effect_target.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/track_lookup.h"
#include "desktop/workspace/workspace.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/sampler/starter_kits.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "patterns/parts.h"
#include "patterns/starter_pattern.h"
#include "plugins/factory_sound_states.h"
#include "plugins/plugin_identity.h"
#include "plugins/plugin_instance.h"

namespace velmora::desktop {

std::vector<PluginCatalogEntry> Workspace::offeredInstruments()
{
    return instrumentOffers(builtinPluginDescriptions(*pluginHost, true), pluginCatalog->entries());
}

// Every enabled item carries its own action, so no result number has to be decoded later, and the
// checks a late choice needs are built into the actions by `bind`.
juce::PopupMenu Workspace::createInstrumentMenu(const std::string& trackId)
{
    juce::PopupMenu menu;
    const Song& song = documentSession.document();
    const int index = trackIndexOf(song, trackId);
    const Track* track = index >= 0 ? &song.tracks[static_cast<std::size_t>(index)] : nullptr;
    // A missing track gets the same single disabled item as a shared-kit part or a track of
    // another kind, so the caller has a menu to show in each case.
    if (track == nullptr || track->kind != 0 || track->sharedKit || !track->sharedKitOwnerId.empty()) {
        menu.addItem(
            juce::PopupMenu::Item("Drum parts use their kit's sound. Change it on the kit track.").setEnabled(false));
        return menu;
    }

    // Each action finds its track again by identity, in the same session, while editing is allowed.
    const auto bind = [self = juce::Component::SafePointer<Workspace>(this), trackId,
                       identity = documentSession.identity()](std::function<void(Workspace&, int)> action) {
        // The index is looked up at each run, because tracks may have moved while the menu was
        // open: a track that stood at 2 and now stands at 3 is passed as `at` = 3.
        return [self, trackId, identity, action] {
            if (self == nullptr || !self->canEdit() || self->session().identity() != identity)
                return;
            const int at = trackIndexOf(self->currentSong(), trackId);
            if (at < 0 || self->currentSong().tracks[static_cast<std::size_t>(at)].kind != 0)
                return;
            Workspace& ws = *self;
            // Actions may throw, as showOwnerPlugin does for a slot without an active editor;
            // runGuarded surrounds them for that reason.
            ws.runGuarded([&] { action(ws, at); });
        };
    };
    // Holds `menu` by reference, so it is for use inside this function only.
    const auto addAction = [&menu](const juce::String& text, std::function<void()> action, bool ticked = false) {
        menu.addItem(juce::PopupMenu::Item(text).setTicked(ticked).setAction(std::move(action)));
    };

    menu.addSectionHeader("Sound for " + juce::String::fromUTF8(track->name.c_str()));
    // An instrument with an empty id gets no Open item, since there is no slot id to look for, and
    // the sampler branch does not take it either.
    if (track->instrument.has_value() && !track->instrument->id.empty()) {
        // Copied, because `track` points into the document and must not be read by an action that
        // runs later.
        const std::string slotId = track->instrument->id;
        addAction("Open " + juce::String::fromUTF8(instrumentDisplayName(*track->instrument).c_str()),
                  bind([slotId](Workspace& ws, int at) {
                      // The instrument may have been replaced while the menu was open; with a
                      // different slot id the item does nothing instead of opening another
                      // plug-in's editor.
                      const Track& current = ws.currentSong().tracks[static_cast<std::size_t>(at)];
                      if (current.instrument.has_value() && current.instrument->id == slotId)
                          ws.showOwnerPlugin(current.id, slotId);
                  }));
    } else if (!track->instrument.has_value() && track->sampler.has_value()) {
        addAction("Open Sampler / Drum Rack", bind([](Workspace& ws, int at) {
                      // The menu can be shown for a track that is not selected, so the track is
                      // selected before the panel is asked for.
                      ws.selectTrack(at);
                      if (ws.joins.setActivePanel)
                          ws.joins.setActivePanel(2);
                  }));
    }

    menu.addSeparator();
    menu.addSectionHeader("Velmora instruments");
    // Returns an action in the shape `bind` expects. Wherever this code sets a track's sampler or
    // instrument it resets the other, so the track keeps one sound source.
    const auto starter = [](bool drums) {
        return [drums](Workspace& ws, int at) {
            ws.edit([at, drums](Song& copy) {
                // `at` was found just before the edit; at() throws std::out_of_range should the
                // copy have fewer tracks.
                Track& t = copy.tracks.at(static_cast<std::size_t>(at));
                t.instrument.reset();
                t.sampler = drums ? starterDrumKit() : starterSub808Sampler();
            });
        };
    };
    addAction("Starter drum rack", bind(starter(true)));
    addAction("Starter 808", bind(starter(false)));
    addAction("Sampler: load a sample...", bind([](Workspace& ws, int at) {
                  ws.selectTrack(at);
                  if (ws.joins.chooseSample)
                      ws.joins.chooseSample(false);
              }));

    menu.addSeparator();
    menu.addSectionHeader("Plug-in instruments");
    const auto offers = offeredInstruments();
    const bool hasInstrument = track->instrument.has_value() && !track->instrument->id.empty();
    // Compared with each offer's name to place the tick. It is empty without an instrument, and
    // hasInstrument then keeps an offer with an empty name from being ticked.
    const std::string current = hasInstrument ? instrumentDisplayName(*track->instrument) : std::string();
    for (const auto& record : offers) {
        addAction(juce::String::fromUTF8(record.name.c_str()), bind([record](Workspace& ws, int at) {
                      // Created before the edit, so a throw leaves the track's present sound in
                      // place. The edit then finds the track in its own copy by id.
                      const PluginState slot = createPluginInstance(*ws.pluginHost, record, true);
                      const std::string id = ws.currentSong().tracks[static_cast<std::size_t>(at)].id;
                      ws.edit([&](Song& copy) {
                          for (auto& t : copy.tracks) {
                              if (t.id != id)
                                  continue;
                              t.instrument = slot;
                              t.sampler.reset();
                          }
                      });
                  }),
                  hasInstrument && record.name == current);
    }
    if (offers.empty())
        menu.addItem(
            juce::PopupMenu::Item("No plug-in instruments yet. Use Tools > Scan VST3 plug-ins.").setEnabled(false));
    return menu;
}

// Without a selected track of kind 0 nothing is shown, unlike createInstrumentMenu, which answers
// with its disabled item.
void Workspace::showInstrumentMenu()
{
    const Track* track = selectedTrack();
    if (track != nullptr && track->kind == 0)
        showInstrumentMenuFor(track->id, controls != nullptr ? &controls->instrumentButton : nullptr);
}

void Workspace::showInstrumentMenuFor(const std::string& trackId, juce::Component* target)
{
    if (!canEdit())
        return;
    auto menu = createInstrumentMenu(trackId);
    menu.setLookAndFeel(&getLookAndFeel());
    // No result callback is passed: the chosen item's own action does the work.
    menu.showMenuAsync(menuOptionsFor(target));
}

// An instrument preset goes onto the selected track if that is of kind 0, else onto a new part; an
// effect preset is appended to the selected track's effects. Lookup and changes share one edit,
// and the selection follows only after it.
void Workspace::loadPreset(const std::string& presetKey)
{
    if (browser != nullptr)
        browser->stopPreview(true, true);
    const Track* track = selectedTrack();
    // The id goes into the edit instead of the pointer, because the lambda works on a copy with
    // its own tracks. Empty means no selection.
    const std::string trackId = track != nullptr ? track->id : std::string();
    // Stays -1 when an existing track is reused, and the selection is then left alone.
    int selectIndex = -1;
    std::string clipId;
    edit([&](Song& copy) {
        const FactoryPreset& preset = findFactoryPreset(presetKey);
        if (preset.instrument) {
            auto at = trackIndexOf(copy, trackId);
            if (at < 0 || copy.tracks[static_cast<std::size_t>(at)].kind != 0) {
                addPart(copy, 5, preset.name);
                // The new part is taken to be the last track: with three tracks before and one
                // added, the size of 4 gives index 3.
                at = static_cast<int>(copy.tracks.size()) - 1;
                selectIndex = at;
                clipId = createStarterPattern(copy, at, preset.name);
            }
            // Taken only now, since adding a part grows copy.tracks and could leave an earlier
            // reference dangling.
            Track& t = copy.tracks[static_cast<std::size_t>(at)];
            t.name = preset.name;
            if (preset.kind == "808") {
                t.instrument.reset();
                t.sampler = builtin808Preset(presetKey);
            } else {
                t.sampler.reset();
                t.instrument = factoryPresetPluginState(presetKey);
            }
            // Leaves only the lambda; the selection step after the edit still runs.
            return;
        }
        // An empty id means the master to the effect chooser, while the loop below searches tracks
        // only, so a missing selection is refused first.
        if (trackId.empty())
            throw std::runtime_error("Select a track before loading an effect preset.");
        if (const auto refusal = validateEffectTarget(copy, trackId); !refusal.empty())
            throw std::runtime_error(refusal);
        const PluginState effect = factoryPresetPluginState(presetKey);
        for (auto& t : copy.tracks)
            if (t.id == trackId)
                t.effects.push_back(effect);
    });
    // The index was set on the edit's copy, so it is checked against the song as it now stands.
    if (selectIndex >= 0 && selectIndex < static_cast<int>(currentSong().tracks.size())) {
        WorkspaceSelection next;
        next.selectedTrackIndex = selectIndex;
        next.primaryClipId = clipId;
        // Without a starter clip the selection holds the track alone, not a clip with an empty id.
        if (!clipId.empty())
            next.selectedClipIds = {clipId}; // the primary clip is one of the selected clips
        select(std::move(next));
    }
}

} // namespace velmora::desktop
