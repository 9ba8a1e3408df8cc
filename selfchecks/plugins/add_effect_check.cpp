// The Add effect buttons of the Piano roll and the Mixer on every kind of channel:
// one insert and one undo step on the channel whose button was pressed, an open
// editor's change captured first, save and reopen, and the refusals of full,
// locked and frozen channels with the reason on the button.

#include "selfchecks/plugins/add_effect_check.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "desktop/shell/rules/file_paths.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/freeze/freeze_track.h"
#include "document/freeze/unfreeze_track.h"
#include "document/routing/routing_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "model/audio/audio_clip_rules.h"
#include "model/routing/solo_routing.h"
#include "plugins/live_plugin_editor_window.h"
#include "selfchecks/plugins/plugin_workflow_checks.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace add_effect {

Run::Run(const PluginState& synthState, const PluginState& effectState)
    : synth(synthState),
      effect(effectState),
      folder(makeCheckFolder("velmora-add-effect-", "Cannot create Add effect test directory.")),
      fixture(makeSixTrackPluginFixture(synthState, effectState)),
      busId(addBusOrReturn(fixture, 0, "Effect test bus")),
      returnId(addBusOrReturn(fixture, 1, "Effect test return"))
{
    waitForWorkspaceSettled(w(), "Add effect fixture initialization did not finish.");
}

// The reference follows the live session, so phases that compare before and after copy the song
// first.
const Song& Run::document() const
{
    return workspace->session().document();
}

std::size_t Run::undoCount() const
{
    return workspace->session().undoCount();
}

// Opening a song also starts its history afresh, which is why the refusal phases can demand an
// undo count of zero. The final wait lets work begun by the refresh end before a phase reads the
// song.
void Run::loadFixtureSong(const Song& song) const
{
    w().arrangementEngine().unload();
    w().session().open(song, std::nullopt, false, nullptr, nullptr);
    w().selectTrack(0);
    w().refresh();
    waitForWorkspaceSettled(w(), "Add effect fixture refresh did not finish.");
}

// Brings the Mixer forward and lets it settle before searching, because the button is looked up in
// the panel as it currently stands. Phases ask for it again after loading a song instead of
// keeping an old pointer.
juce::TextButton* Run::mixerButton(const std::string& channelId) const
{
    w().setActivePanel(mixerPanel);
    waitForWorkspaceSettled(w(), "Add effect fixture refresh did not finish.");
    return findMixerAddEffectButton(w(), channelId);
}

void Run::clickAddEffect(const std::string& channelId, bool piano) const
{
    // The Piano roll has one button that acts on the selected track, so the track is selected
    // first. A bus, a return or the master has no track index and fails the check here. The Mixer
    // route needs no selection, since its button belongs to the channel.
    if (piano) {
        const auto& tracks = document().tracks;
        int index = -1;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].id == channelId)
                index = static_cast<int>(i);
        requireCheck(index >= 0, "Piano Add effect test lost its target track.");
        w().selectTrack(index);
        w().setActivePanel(pianoRollPanel);
        auto& button = w().toolbar().addEffectButton;
        requireCheck(button.isEnabled() && button.onClick != nullptr,
                     "Piano Add effect is disabled for an eligible track.");
        button.onClick();
        return;
    }
    juce::TextButton* button = mixerButton(channelId);
    requireCheck(button != nullptr && button->isEnabled() && button->onClick != nullptr,
                 "Mixer + Effect is missing or disabled for an eligible channel.");
    button->onClick();
}

void Run::installPicker(bool& chosen, std::function<void()> whileOpen,
                        std::function<int(const juce::PopupMenu&)> answer) const
{
    chosen = false;
    // The flag is captured by reference and must stay alive until the menu has been answered. The
    // whileOpen step runs before the answer, as if the user had done something with the menu still
    // open. Without an answer function the result is 0, which JUCE uses for a dismissed menu.
    w().selfCheckMenuChooser = [&chosen, whileOpen = std::move(whileOpen),
                                answer = std::move(answer)](const juce::PopupMenu& menu) {
        if (whileOpen)
            whileOpen();
        chosen = true;
        return answer ? answer(menu) : 0;
    };
}

int chooseStockEqFromPicker(const juce::PopupMenu& menu)
{
    // The iterator does not descend into submenus, so the EQ must be offered at the top level and
    // be enabled. Its item id is returned as the user's pick.
    for (juce::PopupMenu::MenuItemIterator item(menu, false); item.next();) {
        const auto& entry = item.getItem();
        if (entry.isEnabled && entry.subMenu == nullptr && entry.text == "Velmora EQ")
            return entry.itemID;
    }
    throw std::runtime_error("The actual Add effect picker omitted the available stock EQ.");
}

// The result refers into the given song, so changes through it change that song, and it must not
// be used after the song's channels are rearranged.
std::vector<PluginState>& channelEffects(Song& song, const std::string& channelId)
{
    return *mixerChannelById(song, channelId).effects;
}

void appendChannelEffect(Song& song, const std::string& channelId, const PluginState& effect)
{
    // The empty id means the master and returns at once. Otherwise tracks and routing nodes are
    // both searched, and an id found in neither leaves the song as it was.
    if (channelId.empty()) {
        song.masterEffects.push_back(effect);
        return;
    }
    for (auto& track : song.tracks)
        if (track.id == channelId)
            track.effects.push_back(effect);
    for (auto& node : song.routingNodes)
        if (node.id == channelId)
            node.effects.push_back(effect);
}

PluginState renamedEffect(const PluginState& effect, const std::string& name)
{
    // The slot id is the one field that changes, which allows the same plug-in to fill several
    // slots under distinct ids.
    PluginState copy = effect;
    copy.id = name; // the plug-in keeps its own name, as the Mixer and warnings show it
    return copy;
}

namespace {

void phaseA(const Run& run)
{
    const std::size_t undo = run.undoCount();
    // No picker is installed yet, so the press opens a real popup menu.
    run.clickAddEffect("instrument-0", true);
    // Closed at once: on a display without a window manager the menu's own timer may
    // close it first, as it does for a program that is not in front.
    requireCheck(juce::PopupMenu::dismissAllActiveMenus(), "Piano Add effect did not open an actual popup picker.");
    // The menu reports its dismissal through the message loop, so the loop runs briefly to let
    // that result arrive before the song is compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    requireCheck(run.document() == run.fixture && run.undoCount() == undo,
                 "Cancelling the actual Add effect picker changed the project or history.");
}

void phaseB(const Run& run)
{
    // The targets cover an instrument track through each panel, an audio track, a bus, a return
    // and the master, which is the empty id.
    const std::pair<std::string, bool> targets[] = {
        {"instrument-0", true}, {"instrument-1", false}, {"audio-0", false},
        {run.busId, false},     {run.returnId, false},   {"", false},
    };
    for (const auto& [channel, piano] : targets) {
        // Taken anew for each target, because the effects added in earlier rounds stay in the
        // session.
        Song before = run.document();
        const std::size_t undo = run.undoCount();
        bool chosen = false;
        // Selects another track while the picker is open. An insert that looked up the selection
        // after the choice, instead of remembering the button's channel, could then land in the
        // wrong place.
        run.installPicker(
            chosen, [&run] { run.w().selectTrack(2); }, chooseStockEqFromPicker);
        run.clickAddEffect(channel, piano);
        waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(), "Add effect selection did not finish.");

        Song after = run.document();
        auto& added = channelEffects(after, channel);
        requireCheck(added.size() == channelEffects(before, channel).size() + 1 && run.undoCount() == undo + 1,
                     "Add effect did not publish exactly one insert and one Undo on its original channel.");
        const PluginState& last = added.back();
        requireCheck(last.format == "Velmora" && last.identifier == "velmora.stock.eq" && !last.instrument,
                     "Add effect inserted the wrong plug-in or an instrument into an effect slot.");
        // Builds the expected song by adding the new slot, with the id it was given, to the
        // earlier copy. Comparing whole songs then reveals a change anywhere else, not just on the
        // target channel.
        appendChannelEffect(before, channel, last);
        requireCheck(before == after, "Add effect retargeted the new selection or changed unrelated project content.");
    }
}

void phaseC(const Run& run)
{
    // This copy keeps the effect's state from before the edit, and the reference to the first
    // effect below points into it, so both stay fixed while the session moves on.
    const Song before = run.document();
    const Track* owner = before.findTrack("instrument-0");
    requireCheck(owner != nullptr && !owner->effects.empty(),
                 "A current effect could not open its native live editor before insertion.");
    const PluginState& first = owner->effects.front();
    run.w().showOwnerPlugin("instrument-0", first.id);
    auto* window = findLiveEditorWindow(first.id);
    requireCheck(window != nullptr, "A current effect could not open its native live editor before insertion.");
    // The Gain label serves as a landmark: the slider wanted is the first one inside the same
    // parent component.
    juce::Label* label = findGainLabel(*window);
    juce::Slider* slider = label != nullptr && label->getParentComponent() != nullptr
        ? findFirstSlider(*label->getParentComponent())
        : nullptr;
    requireCheck(slider != nullptr, "The live fixture effect's actual Gain control is missing.");
    // Moves the control in the open editor and leaves that change outstanding while an effect is
    // added to a different channel.
    slider->setValue(0.37, juce::sendNotificationSync);

    bool chosen = false;
    run.installPicker(chosen, {}, chooseStockEqFromPicker);
    run.clickAddEffect("audio-1", false);
    waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(),
                                   "Add effect with an outstanding native edit did not finish.");
    const Track* after = run.document().findTrack("instrument-0");
    // Two places must hold the new gain. The song's stored state has to differ from the old copy,
    // and the engine's own parameter has to read 0.37, so neither saving nor rebuilding the sound
    // may fall back to the older preset.
    requireCheck(after != nullptr && !after->effects.empty() && after->effects.front().state != first.state,
                 "Adding an effect discarded another editor's outstanding preset.");
    const auto parameters = run.w().arrangementEngine().pluginSlotParameters("instrument-0", first.id);
    const PluginSlotParameter* gain = findGainParameter(parameters);
    requireCheck(gain != nullptr && std::abs(gain->value - 0.37) <= 1.0e-6,
                 "Adding an effect restored an older sounding preset.");
    run.w().arrangementEngine().closePluginEditors();
}

Song phaseD(const Run& run)
{
    // Copied before the editor opens. The next phase compares the reopened project with this copy,
    // so opening and closing the editor may not alter the song either. The last master effect is
    // the one phase B inserted.
    const Song inserted = run.document();
    std::string slot = inserted.masterEffects.empty() ? std::string() : inserted.masterEffects.back().id;
    // The fault names a slot the master channel does not have, which the opening refuses.
    if (selfCheckFault("plugins.master-slot-missing"))
        slot += " (missing)";
    // Unguarded: the opening's own refusal ends the check as it is.
    run.w().showOwnerPlugin("", slot);
    requireCheck(!slot.empty() && findLiveEditorWindow(slot) != nullptr,
                 "An effect added by the Master button could not open its native editor.");
    run.w().arrangementEngine().closePluginEditors();
    return inserted;
}

void phaseE(const Run& run, const Song& inserted)
{
    const juce::File package = run.folder.getChildFile("Added effects.vlmp");
    bool saved = false;
    // Supplies the answer to the file dialog in advance, so saving needs no user.
    run.w().syntheticFileChoice = package;
    run.w().save(true, [&saved] { saved = true; });
    waitForWorkspaceSettled(run.w(), "Saving effects added by the actual buttons did not finish.");
    // The package is inspected before it is reopened, so a wrong write format is reported as such
    // and not as lost content.
    requireCheck(saved && isSchema13Manifest(packageManifest(package)),
                 "Add effect persistence failed or changed the shared write format.");
    run.w().openProject(package);
    waitForWorkspaceSettled(run.w(), "Reopening effects added by the actual buttons did not finish.");
    // The inserted song holds the effects from phase B and the gain edit from phase C, so this one
    // comparison covers placement as well as plug-in settings.
    requireCheck(run.document() == inserted,
                 "Save/reopen lost an effect, channel assignment or current native settings.");
}

void phaseF(const Run& run)
{
    for (const std::string& channel :
         {std::string("instrument-0"), std::string("audio-0"), run.busId, run.returnId, std::string()}) {
        Song full = run.fixture;
        // Fills the channel up to eight slots, naming each by the count at that moment. A channel
        // that starts with one effect gets full-effect-1 to full-effect-7.
        while (channelEffects(full, channel).size() < 8)
            appendChannelEffect(
                full, channel,
                renamedEffect(run.effect, "full-effect-" + std::to_string(channelEffects(full, channel).size())));
        run.loadFixtureSong(full);
        juce::TextButton* button = run.mixerButton(channel);
        requireCheck(button != nullptr && !button->isEnabled() && button->getTooltip().contains("eight"),
                     "A full channel's Add effect button did not explain its disabled state.");
        // A disabled button ignores the mouse, so its handler is called directly to prove that the
        // action refuses by itself and does not rely on the button's state.
        if (button->onClick)
            button->onClick();
        waitForWorkspaceSettled(run.w(), "Add effect fixture refresh did not finish.");
        requireCheck(run.document() == full && run.undoCount() == 0,
                     "A full channel accepted a ninth effect or changed history.");
    }
}

void phaseG(const Run& run)
{
    Song locked = run.fixture;
    // Loading a fixture selects track 0, which is the locked one, so the toolbar button reflects
    // this lock.
    locked.tracks.front().locked = true;
    run.loadFixtureSong(locked);
    run.w().setActivePanel(pianoRollPanel);
    auto& button = run.w().toolbar().addEffectButton;
    requireCheck(!button.isEnabled() && button.getTooltip().contains("Unlock"),
                 "The Piano Add effect button failed to explain its locked track.");
    if (button.onClick)
        button.onClick();
    // Loading an effect preset is a second way to insert an effect, and it has to respect the lock
    // as well.
    run.w().loadPreset("eq-1");
    waitForWorkspaceSettled(run.w(), "Add effect fixture refresh did not finish.");
    requireCheck(run.document() == locked && run.undoCount() == 0, "A locked track accepted an effect.");
}

void phaseH(const Run& run)
{
    Song locked = run.fixture;
    // An insert sounds through the whole length of the song, so a single locked section is enough
    // to block it. The master stands in for the channels here.
    locked.sections.front().locked = true;
    run.loadFixtureSong(locked);
    juce::TextButton* button = run.mixerButton("");
    requireCheck(button != nullptr && !button->isEnabled() && button->getTooltip().contains("sections"),
                 "A locked section did not protect whole-channel inserts accessibly.");
    if (button->onClick)
        button->onClick();
    waitForWorkspaceSettled(run.w(), "Add effect fixture refresh did not finish.");
    requireCheck(run.document() == locked && run.undoCount() == 0, "A locked section accepted a whole-channel effect.");
}

void phaseI(const Run& run)
{
    Song frozen = run.fixture;
    // The render must match the song's length: at 8000 Hz a song of 2 seconds gives 16000 frames,
    // and the two interleaved channels double that to 32000 samples.
    const auto frames = static_cast<std::size_t>(std::llround(songDurationSeconds(frozen) * 8000.0));
    const auto render = makeAudioAsset("Frozen instrument", 8000, 2, std::vector<float>(frames * 2, 0.01f));
    // Freezing rewrites the song passed first, so the state the render was made from is kept as a
    // separate copy.
    const Song renderedFrom = frozen;
    const std::string pairId = freezeInstrumentTrack(frozen, renderedFrom, "instrument-0", render);
    std::string rendered;
    // The call returns the id of the frozen pair, while the Mixer needs the id of the audio track
    // that plays the render, so it is looked up through the pair.
    for (const auto& pair : frozen.frozenTracks)
        if (pair.id == pairId)
            rendered = pair.audioTrackId;
    requireCheck(!rendered.empty(), "Frozen Add effect fixture lost its source linkage.");

    run.loadFixtureSong(frozen);
    juce::TextButton* button = run.mixerButton("instrument-0");
    requireCheck(button != nullptr && !button->isEnabled() && button->getTooltip().contains("Unfreeze"),
                 "A frozen source track's Add effect button did not explain its restriction.");
    if (button->onClick)
        button->onClick();
    run.w().loadPreset("eq-1");
    waitForWorkspaceSettled(run.w(), "Add effect fixture refresh did not finish.");
    requireCheck(run.document() == frozen && run.undoCount() == 0, "A frozen source accepted a new insert.");

    bool chosen = false;
    run.installPicker(chosen, {}, chooseStockEqFromPicker);
    // The refusal applies to the source track; the audio track that replaced it still takes
    // effects, so here the button has to work.
    run.clickAddEffect(rendered, false);
    waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(), "Frozen audio Add effect did not finish.");
    Song copy = run.document();
    const auto& renderedEffects = channelEffects(copy, rendered);
    requireCheck(!renderedEffects.empty(),
                 "An effect added to rendered frozen audio did not transfer back on Unfreeze.");
    // Copied by value because unfreezing rearranges the song's tracks, after which the reference
    // to the effect list could no longer be used.
    const PluginState added = renderedEffects.back();
    // Works on a copy of the document, so the session itself stays frozen. The effect must now be
    // the last one on the source track.
    unfreezeTrack(copy, pairId);
    const auto& source = channelEffects(copy, "instrument-0");
    requireCheck(!source.empty() && source.back() == added,
                 "An effect added to rendered frozen audio did not transfer back on Unfreeze.");
}

} // namespace

void runTargetPhases(Run& run)
{
    // Starts from the plain fixture so that phase A can compare with it directly. D needs the
    // master effect added in B, and E needs the song returned by D, so these phases cannot be
    // reordered freely.
    run.loadFixtureSong(run.fixture);
    phaseA(run);
    phaseB(run);
    phaseC(run);
    const Song inserted = phaseD(run);
    phaseE(run, inserted);
    phaseF(run);
    phaseG(run);
    phaseH(run);
    phaseI(run);
}

} // namespace add_effect

void runAddEffectWorkflowChecks(const PluginState& synth, const PluginState& effect, std::ostream& out)
{
    // Kept outside the inner scope, which destroys the run and its workspace first. The folder is
    // then deleted after the workspace that used it is gone, without following symbolic links.
    juce::File folder;
    {
        add_effect::Run run(synth, effect);
        folder = run.folder;
        add_effect::runTargetPhases(run);
        add_effect::runPickerPhases(run, out);
    }
    folder.deleteRecursively(false);
}

} // namespace velmora::selfchecks
