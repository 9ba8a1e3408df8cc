// The Mixer checks, second half: strip buttons open the right Sound or Audio editor and
// pad without an edit, inserts and instruments show their real enabled state to
// accessibility, bus and return Solo is disclosed as temporary listening, and an old
// Solo callback cannot reach a replacement document.

#include <algorithm>
#include <functional>
#include <vector>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/panels/mixer/routing_editor.h"
#include "desktop/panels/editors/sound_editor.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/routing/routing_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "instruments/sampler/starter_kits.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "patterns/pattern_drawing.h"
#include "patterns/shared_kits.h"
#include "plugins/factory_sound_states.h"
#include "plugins/plugin_identity.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/panels/mixer_check_phases.h"
#include "selfchecks/panels/panel_check_support.h"

namespace velmora::selfchecks::panel_checks {

namespace {

// These values must match the workspace's panel numbering: two are compared with editorMode after
// a click, and the Mixer's is passed to setActivePanel.
constexpr int soundPanelIndex = 2;
constexpr int mixerPanelIndex = 3;
constexpr int audioPanelIndex = 4;
constexpr double fixtureRate = 8000.0;
constexpr std::int32_t bassRole = 3;
// accessibleInserts searches the tooltips for the opening words "Long retained equalizer name", so
// change both together.
const char* const longEqualizerName = "Long retained equalizer name for accessible mixer controls";

// The session is opened first because the engine loads whatever document the session holds at that
// moment; the other order would load the previous song.
void openLoaded(desktop::Workspace& workspace, const Song& song)
{
    openAsNewSession(workspace, song);
    workspace.selectTrack(0);
    workspace.arrangementEngine().load(workspace.session().document(), false, fixtureRate);
}

// Covers tracks, buses and returns but is not used for Master, which has its own accessor. The
// result is borrowed from the Mixer, so callers look the strip up again after a sync instead of
// keeping it. An unknown channel gives null.
desktop::Mixer::Strip* stripOf(desktop::Mixer& mixer, const std::string& channel)
{
    for (const auto& strip : mixer.trackStrips())
        if (strip != nullptr && strip->channel() == channel)
            return strip.get();
    return nullptr;
}

// Builds one song with each kind of source the navigation phase clicks: a drum kit split into
// parts, a sampler track of its own and an audio track. The last two are found again by name, so
// their names must match those in soundNavigation.
Song navigationSong()
{
    Song song = makeBlankSong("Mixer sound navigation", SongSettings{});
    Track& kit = song.tracks.front();
    // A copy, so the id handed to splitDrumKitParts does not refer into the song which that call
    // changes.
    const std::string kitId = kit.id;
    // Relies on the blank song's first track having a MIDI clip whose pattern exists; neither is
    // tested here.
    const MidiPattern* pattern = song.findPattern(kit.midiClips.front().patternId);
    Note kick;
    kick.startTick = 0;
    kick.lengthTicks = 240;
    kick.pitch = 36;
    kick.velocity = 100;
    // The hat starts as a copy of the kick and keeps its length of 240 ticks. Two different
    // pitches, 36 and 42, are what make the split below yield two parts.
    Note hat = kick;
    hat.startTick = 960;
    hat.pitch = 42;
    hat.velocity = 80;
    setPatternNotes(song, pattern->id, pattern->revision, {kick, hat}, pattern->controllers, -1);
    expect(splitDrumKitParts(song, kitId, {}).size() == 2,
           "The Mixer sound navigation fixture did not create two drum parts.");
    addPart(song, bassRole, "Independent sampler");
    // addPart appends, so the new track is the last one. Its instrument is cleared so that the
    // sampler is its only sound source.
    Track& sampler = song.tracks.back();
    sampler.instrument.reset();
    sampler.sampler = starterSub808Sampler();
    addAudioTrack(song, "Audio clips");
    checkProjectSerializable(song);
    return song;
}

// The first track of that name wins. The pointer leads into the given song and lasts only while
// that song's tracks stay unchanged.
const Track* trackNamed(const Song& song, const std::string& name)
{
    for (const Track& track : song.tracks)
        if (track.name == name)
            return &track;
    return nullptr;
}

// Clicks the source button of every drum part, then of the sampler and the audio track, and checks
// which track, panel and pad each click leads to. One comparison at the end covers all the clicks:
// navigation must leave document, Undo count and unsaved flag as they were.
void soundNavigation(desktop::Workspace& workspace)
{
    auto& mixer = workspace.mixerPanel();
    const Song song = navigationSong();
    openLoaded(workspace, song);
    workspace.refresh();
    // The workspace is shared with earlier phases, so a gesture still held there would spoil this
    // one; it is ruled out before the first sync.
    expect(!mixer.isInteracting(), "The preceding Mixer checks left an active gesture.");
    mixer.sync();
    // Read after the song is opened and synced, so the final comparison measures the clicks alone.
    const std::size_t undo = workspace.session().undoCount();
    const bool unsaved = workspace.session().hasUnsavedChanges();

    // The pointers lead into the local song, which outlives both loops and is not modified, so
    // edits to the session's document cannot invalidate them.
    std::vector<const Track*> parts;
    for (const Track& track : song.tracks)
        if (!track.sharedKitOwnerId.empty())
            parts.push_back(&track);
    for (const Track* part : parts) {
        const Track* current = workspace.session().document().findTrack(part->id);
        expect(current != nullptr, "The Mixer sound navigation fixture lost its drum part.");
        const Track* kit = song.findTrack(part->sharedKitOwnerId);
        // A missing kit and a kit without a sampler both end up as null here. The expectation that
        // follows throws on null, which is why kit can be dereferenced further down.
        const auto* pads = kit != nullptr && kit->sampler ? &kit->sampler->pads : nullptr;
        expect(pads != nullptr && !pads->empty(), "The Mixer sound navigation fixture lost its sampler pad.");
        const auto pad =
            std::find_if(pads->begin(), pads->end(), [&](const auto& p) { return p.note == part->kitPadNote; });
        expect(pad != pads->end(), "The Mixer sound navigation fixture lost its sampler pad.");

        checkMixerSoundNavigation(workspace, part->id);
        const Track* selected = workspace.selectedTrack();
        // The track to be selected is the kit that owns the pads, not the part whose button was
        // clicked.
        expect(selected != nullptr && selected->id == kit->id && workspace.editorMode == soundPanelIndex,
               "The Mixer drum part sound button did not open its shared kit's Sound editor.");
        auto* chooser = findFirstComboBox(workspace.soundPanel());
        // The chooser must list pads in the sampler's order, counted from 0. If the pad for note
        // 42 were third, index 2 would have to be selected and the text would end in " [42]".
        const int index = static_cast<int>(pad - pads->begin());
        expect(chooser != nullptr && chooser->getSelectedItemIndex() == index
                   && chooser->getText() == utf8(pad->name) + " [" + juce::String(pad->note) + "]",
               "The Mixer drum part sound button opened the wrong sampler pad.");
    }

    for (const auto& [name, panel] : {std::pair<const char*, int>{"Independent sampler", soundPanelIndex},
                                      std::pair<const char*, int>{"Audio clips", audioPanelIndex}}) {
        const Track* track = trackNamed(song, name);
        // Going back to the Mixer first proves that the panel seen after the click was opened by
        // it and not left over from the previous pass.
        workspace.setActivePanel(mixerPanelIndex);
        desktop::Mixer::Strip* strip = track != nullptr ? stripOf(mixer, track->id) : nullptr;
        expect(strip != nullptr, "The Mixer sound navigation fixture lost its channel.");
        // A copy keeps the callable alive even if the click rebuilds the strip that holds it.
        std::function<void()> click = strip->instrumentButton.onClick;
        click();
        const Track* selected = workspace.selectedTrack();
        expect(selected != nullptr && selected->id == track->id && workspace.editorMode == panel,
               "The Mixer source button did not open the appropriate sampler or audio editor.");
    }
    expect(workspace.session().document() == song && workspace.session().undoCount() == undo
               && workspace.session().hasUnsavedChanges() == unsaved,
           "Opening a Mixer sound changed the project content or created an Undo step.");
    // Drops a refresh that the clicks may have queued, so it cannot run in the next phase against
    // another song.
    mixer.cancelDeferredRefresh();
}

// Appends exactly one slot. On an empty chain that gives the strip a single insert, the case
// accessibleInserts picks out.
void addLongNamedEqualizer(std::vector<PluginState>& effects)
{
    PluginState slot = makeStockEffectSlot("eq");
    slot.name = longEqualizerName;
    effects.push_back(std::move(slot));
}

// Gives the first track, a bus, a return and Master a long-named equalizer. The first track also
// swaps its sampler for a plug-in instrument, because the last check in accessibleInserts needs
// one to bypass.
Song insertsSong()
{
    Song song = makeBlankSong("Mixer accessible inserts", SongSettings{});
    Track& first = song.tracks.front();
    first.sampler.reset();
    first.instrument = factoryPresetState("fmkeys", "");
    addBusOrReturn(song, 0, "Bus effects");
    addBusOrReturn(song, 1, "Return effects");
    makeLongNamedEqualizerSlot(song, song.tracks.front());
    for (RoutingNode& node : song.routingNodes)
        addLongNamedEqualizer(node.effects);
    addLongNamedEqualizer(song.masterEffects);
    return song;
}

// Null stands for both an unknown channel and an empty chain. The pointer leads into the session's
// current document, so fetch it again after every edit.
const PluginState* firstEffect(desktop::Workspace& workspace, const std::string& channel)
{
    const auto* effects = workspace.session().document().channelEffects(channel);
    return effects != nullptr && !effects->empty() ? &effects->front() : nullptr;
}

void accessibleInserts(desktop::Workspace& workspace)
{
    auto& mixer = workspace.mixerPanel();
    // The previous phase's arrangement is unloaded before its song is replaced; openLoaded then
    // loads the new one.
    workspace.arrangementEngine().unload();
    openLoaded(workspace, insertsSong());
    mixer.sync();

    std::vector<desktop::Mixer::Strip*> strips;
    for (const auto& strip : mixer.trackStrips())
        strips.push_back(strip.get());
    strips.push_back(mixer.master());
    for (auto* strip : strips) {
        // Only strips with exactly one insert are exercised, which is what makes front() valid
        // below. It also assumes one power button per insert.
        if (strip->insertButtons.size() != 1 || strip->emptyInsertsLabel.isVisible())
            continue;
        const juce::String tip = strip->insertButtons.front()->getTooltip();
        expect(tip.contains("Long retained equalizer name") && tip.contains("Open editor"),
               "A track, bus, return or Master insert lost its full name or real interaction help.");
        auto& power = *strip->insertEnableButtons.front();
        expect(power.getToggleState() && accessibleToggleState(power, true),
               "An enabled insert was not exposed as checked.");

        // Read anew for each strip, because the clicks on earlier strips have already changed the
        // history. With 4 steps before the bypass, 5 are expected after it.
        const std::size_t undo = workspace.session().undoCount();
        power.onClick();
        const PluginState* effect = firstEffect(workspace, strip->channel());
        expect(!power.getToggleState() && accessibleToggleState(power, false) && effect != nullptr && effect->bypassed
                   && workspace.session().undoCount() == undo + 1,
               "The actual insert bypass control did not publish one model edit and unchecked state.");
        // The second click turns the plug-in back on, so a strip is left enabled. Only the
        // resulting state is checked here, not the Undo count.
        power.onClick();
        effect = firstEffect(workspace, strip->channel());
        expect(power.getToggleState() && effect != nullptr && !effect->bypassed,
               "The actual insert power control did not enable its owning plug-in.");
    }

    // Expects the first strip to belong to the first track, the one insertsSong gave an
    // instrument.
    auto& instrument = mixer.trackStrips().front()->instrumentEnableButton;
    expect(instrument.isVisible() && instrument.getToggleState(), "An instrument lacks its enabled control.");
    instrument.onClick();
    // Taken after the click, so it refers to the document that already contains the edit. The
    // instrument stays bypassed, and the Solo phases start from that state.
    const Track& first = workspace.session().document().tracks.front();
    expect(first.instrument && first.instrument->bypassed && accessibleToggleState(instrument, false),
           "Instrument bypass disagrees with accessible checked state.");
}

// Searches depth first: a child is tested before its descendants, and those before its next
// sibling. The root's own id is not tested, and no match gives null.
juce::Component* childWithId(juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren()) {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = childWithId(*child, id))
            return found;
    }
    return nullptr;
}

// Solos each routing node in turn, checks what Mixer and Routing disclose, and clears it before
// moving on, so at most one Solo is active. Returns the last node's click callback for
// replacementSession, or an empty function if the song has no routing nodes.
std::function<void()> busAndReturnSolo(desktop::Workspace& workspace)
{
    auto& mixer = workspace.mixerPanel();
    auto& routing = workspace.routingPanel();
    // A full copy, used both for the comparison and as the list to walk, so the loop does not
    // depend on the live document.
    const Song before = workspace.session().document();
    const std::size_t undo = workspace.session().undoCount();
    const bool unsaved = workspace.session().hasUnsavedChanges();
    const auto untouched = [&] {
        return workspace.session().document() == before && workspace.session().undoCount() == undo
            && workspace.session().hasUnsavedChanges() == unsaved;
    };
    // Both panels show Solo state, so both are synced before either is read.
    const auto syncBoth = [&] {
        mixer.sync();
        routing.sync();
    };

    std::function<void()> kept;
    for (const RoutingNode& node : before.routingNodes) {
        desktop::Mixer::Strip* strip = stripOf(mixer, node.id);
        expect(strip != nullptr, "A routing node has no Mixer strip.");
        auto& solo = strip->soloButton;
        expect(solo.getButtonText() == "Solo" && solo.getName().startsWith("Solo audition:")
                   && solo.getTooltip().contains("not saved") && accessibleToggleState(solo, false),
               "Bus/return Solo lacks its explicit audition name, disclosure or unchecked state.");

        // Taken before the click and overwritten on each pass; the last node's callback is the one
        // returned.
        kept = solo.onClick;
        solo.onClick();
        syncBoth();
        // The sync may have rebuilt the strips, so the strip is looked up again.
        strip = stripOf(mixer, node.id);
        expect(strip != nullptr && workspace.isRoutingSoloed(node.id) && accessibleToggleState(strip->soloButton, true),
               "Bus/return Solo did not expose the actual active audition as checked.");

        auto* master = mixer.master();
        const auto& status = master->soloStatusLabel;
        expect(status.isVisible() && status.getText().contains("Not saved or exported")
                   && master->getLocalBounds().contains(status.getBounds()),
               "The active Master strip lacks its persistent, visible audition disclosure.");

        routing.setSize(480, 230);
        auto* disclosure = dynamic_cast<juce::Label*>(childWithId(routing, "routing.solo-status"));
        // The label's bounds are relative to its parent and must be converted before the
        // comparison. A label at x 200, 50 wide, in a parent at x 300 spans 500 to 550: outside a
        // panel 480 wide, though its raw bounds would seem to fit.
        expect(disclosure != nullptr && disclosure->isVisible() && disclosure->getText().contains("Not saved")
                   && routing.getLocalBounds().contains(
                       routing.getLocalArea(disclosure->getParentComponent(), disclosure->getBounds())),
               "Routing lacks a visible temporary-Solo disclosure at compact width.");
        // Checked while Solo is still on, since that is when an audition stored in the document
        // would show.
        expect(untouched(), "Bus/return audition changed the saved project or Undo state.");

        strip->soloButton.onClick();
        syncBoth();
        strip = stripOf(mixer, node.id);
        expect(strip != nullptr && !workspace.isRoutingSoloed(node.id)
                   && accessibleToggleState(strip->soloButton, false) && !mixer.master()->soloStatusLabel.isVisible()
                   && !disclosure->isVisible(),
               "Clearing the last bus/return Solo retained a checked button or active disclosure.");
    }
    return kept;
}

// The replacement differs from the snapshot only in its title, so its node ids still match the one
// the old callback was made for. A callback that went by id alone would therefore find a channel
// to solo; it has to notice that the session has changed.
void replacementSession(desktop::Workspace& workspace, const Song& snapshot, const std::function<void()>& oldSolo)
{
    Song replacement = snapshot;
    replacement.title = "Replacement audition session";
    openAsNewSession(workspace, replacement);
    // Calling an empty std::function would throw, so the case without routing nodes is skipped.
    if (oldSolo)
        oldSolo();
    expect(workspace.arrangementEngine().soloAudition().empty() && workspace.session().document() == replacement,
           "An old Solo callback affected a replacement document.");
}

} // namespace

// The order matters: accessibleInserts leaves open the song whose bus and return the Solo phase
// needs. The snapshot is taken before any Solo, and the returned callback outlives the session it
// came from.
void runMixerNavigationPhases(desktop::Workspace& workspace)
{
    soundNavigation(workspace);
    accessibleInserts(workspace);
    const Song snapshot = workspace.session().document();
    const auto oldSolo = busAndReturnSolo(workspace);
    replacementSession(workspace, snapshot, oldSolo);
}

} // namespace velmora::selfchecks::panel_checks
