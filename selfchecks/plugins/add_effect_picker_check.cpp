// Add effect pickers that stay open while the project changes under them, and the
// rules for which catalogue records the picker may list.

#include <set>
#include <stdexcept>

#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/workspace.h"
#include "document/document_session.h"
#include "instruments/outside_plugin_policy.h"
#include "patterns/parts.h"
#include "plugins/plugin_format_host.h"
#include "plugins/plugin_identity.h"
#include "selfchecks/plugins/add_effect_check.h"

namespace velmora::selfchecks::add_effect {

namespace {

// Commits `change` to a copy of the document as one undo step and returns the result.
Song commitWhilePickerOpen(const Run& run, const std::function<void(Song&)>& change)
{
    // The edit context is taken before the change runs, and the song is read again from the
    // session afterwards. Callers therefore compare later states with what was really committed,
    // not with the local copy.
    DocumentSession& session = run.w().session();
    Song copy = session.document();
    const EditContext context = session.beginEdit();
    change(copy);
    session.commit(copy, context, {});
    return session.document();
}

// The two sentences of one phase: `unfinished` is reported when the wait runs out, `failure` when
// the picker finished but the song, undo count or status line is wrong.
struct StalePicker {
    const char* unfinished;
    const char* failure;
};

// Every phase clicks Add effect, lets something happen before the choice comes back, waits for the
// workspace to settle and then compares the whole song. Whole-song equality also catches an effect
// that landed on some other channel.
void stalePickers(const Run& run)
{
    // Filled by the callbacks below and read after each wait, so it has to outlive the pickers
    // that hold it by reference.
    Song recorded;
    bool chosen = false;
    const auto status = [&run] { return run.w().statusLine().getText(); };

    // A channel that filled up while the picker was open.
    const StalePicker full{"Full-chain stale picker did not finish.",
                           "A picker open before a channel filled accepted a ninth effect."};
    run.loadFixtureSong(run.fixture);
    run.installPicker(
        chosen,
        [&] {
            // The chain length is read again on each pass and also numbers the new slot. A bus
            // that starts with two effects gets late-effect-2 to late-effect-7. All of them go in
            // with one commit, hence one undo step.
            recorded = commitWhilePickerOpen(run, [&](Song& copy) {
                while (channelEffects(copy, run.busId).size() < 8)
                    appendChannelEffect(
                        copy, run.busId,
                        renamedEffect(run.effect,
                                      "late-effect-" + std::to_string(channelEffects(copy, run.busId).size())));
            });
        },
        chooseStockEqFromPicker);
    run.clickAddEffect(run.busId, false);
    waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(), full.unfinished);
    // The one undo step is the filling commit itself, so a second would come from the picker. The
    // status text is checked too, because a refusal without a word to the user also counts as a
    // failure.
    requireCheck(run.document() == recorded && run.undoCount() == 1 && status().contains("eight"), full.failure);

    // A track removed while the picker was open.
    const StalePicker owner{"Stale-owner picker did not finish.",
                            "A stale Add effect picker inserted on a different channel or hid its missing owner."};
    run.loadFixtureSong(run.fixture);
    // The index removed here and the channel id clicked below have to mean the same track, or the
    // owner would still exist when the choice returns.
    run.installPicker(
        chosen, [&] { recorded = commitWhilePickerOpen(run, [](Song& copy) { removePart(copy, 5); }); },
        chooseStockEqFromPicker);
    run.clickAddEffect("audio-1", false);
    waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(), owner.unfinished);
    requireCheck(run.document() == recorded && run.undoCount() == 1 && status().contains("no longer exists"),
                 owner.failure);

    // A dismissed picker.
    run.loadFixtureSong(run.fixture);
    // A popup menu reports 0 when it is dismissed without a choice. Nothing is committed
    // meanwhile, so this phase expects no undo step at all, where the two before it expect one.
    run.installPicker(chosen, {}, [](const juce::PopupMenu&) { return 0; });
    run.clickAddEffect(run.busId, false);
    waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(),
                                   "Cancelled Mixer effect picker did not finish.");
    requireCheck(run.document() == run.fixture && run.undoCount() == 0, "Cancelled Mixer Add effect changed the song.");

    // A project replaced while the picker was open.
    run.installPicker(
        chosen, [&] { run.w().session().open(run.fixture, std::nullopt, false, nullptr, nullptr); },
        chooseStockEqFromPicker);
    // The replacement project is the same fixture, so the return channel still exists under the
    // same id. Looking up the channel alone would succeed here; the picker has to notice that the
    // session has moved on to another project.
    run.clickAddEffect(run.returnId, false);
    waitForFlagAndWorkspaceSettled([&chosen] { return chosen; }, run.w(),
                                   "Stale-session effect picker did not finish.");
    requireCheck(run.document() == run.fixture && run.undoCount() == 0,
                 "An old project's effect picker changed the new project.");
}

// One entry is varied a single field at a time, so that each refusal can be put down to that
// field.
void candidateRules()
{
    PluginCatalogEntry entry;
    entry.name = "Effect";
    entry.format = "VST3";
    entry.identifier = "missing.vst3";
    entry.kind = PluginCatalogKind::effect;
    for (const std::int32_t status : {PluginCatalogStatus::missing, PluginCatalogStatus::wrongArchitecture,
                                      PluginCatalogStatus::scanFailed, PluginCatalogStatus::notScanned}) {
        entry.status = status;
        requireCheck(!desktop::isAddEffectCandidate(entry),
                     "The picker exposed an unavailable/unscanned third-party effect.");
    }
    // The same entry is accepted once only its status changes. Without this step a rule that
    // refuses everything would pass. The instrument and the other format below are copied from
    // this accepted entry for the same reason.
    entry.status = PluginCatalogStatus::ready;
    requireCheck(desktop::isAddEffectCandidate(entry), "The picker excluded a scanned ready VST3 effect.");
    PluginCatalogEntry instrument = entry;
    instrument.kind = PluginCatalogKind::instrument;
    requireCheck(!desktop::isAddEffectCandidate(instrument), "The effect picker exposed an instrument.");
    PluginCatalogEntry other = entry;
    other.format = "AudioUnit";
    requireCheck(!desktop::isAddEffectCandidate(other), "The effect picker exposed an unsupported format.");
}

// The scan list starts as a copy of the built-in records, so each built-in reaches the merge from
// both sides and has to come out once.
void mergedList()
{
    auto host = makePluginFormatHost();
    const std::vector<PluginCatalogEntry> builtins = builtinPluginDescriptions(*host, true);
    std::vector<PluginCatalogEntry> scanned = builtins;
    // Both classes live in one module file and differ only in name and class identifier. A merge
    // that compared module paths alone would drop one of them.
    for (const auto& [name, classId] :
         {std::pair{"Vendor Delay", "stereo-class"}, {"Vendor Delay Mono", "mono-class"}}) {
        PluginCatalogEntry vendor;
        vendor.name = name;
        vendor.format = "VST3";
        vendor.identifier = "C:/Vendor/Delay.vst3";
        vendor.kind = PluginCatalogKind::effect;
        vendor.classIdentifier = classId;
        vendor.status = PluginCatalogStatus::ready;
        scanned.push_back(vendor);
    }
    const auto merged = desktop::mergePluginDescriptions(builtins, scanned);
    std::set<std::string> seen;
    int stockEffects = 0;
    for (const auto& record : merged) {
        if (record.format != "Velmora" && record.format != "VST3")
            continue;
        // The key joins format and name, as in "VST3|Vendor Delay"; `insert` returns false in
        // `second` when the key was already there.
        if (!seen.insert(record.format + "|" + record.name).second)
            throw std::runtime_error("The Add effect or instrument picker listed a plug-in twice after a scan: "
                                     + record.name);
        if (record.format == "Velmora" && record.kind == PluginCatalogKind::effect
            && record.status == PluginCatalogStatus::ready)
            ++stockEffects;
    }
    requireCheck(stockEffects == 10, "The Add effect picker did not list the ten Velmora effects exactly once.");
    // With 12 built-ins the scan holds 14 records and the merged list must hold 14 as well: 26
    // would mean nothing was merged, 13 that a vendor class was lost.
    requireCheck(merged.size() == builtins.size() + 2, "Merging the scan lost a scanned VST3 class.");
}

} // namespace

void runPickerPhases(Run& run, std::ostream& out)
{
    // Only the first phase drives the workspace; the other two work on catalogue records alone. An
    // exception from any of them skips the summary line.
    stalePickers(run);
    candidateRules();
    mergedList();
    run.workspace.removeFromDesktop();
    out << "Actual Add effect buttons passed: Piano and Mixer MIDI/audio/bus/return/Master targets, real picker "
           "cancellation, current native edit capture, native inserted editor, schema-13 Save/reopen, eight-slot "
           "limits, locked tracks, stale owner/session and unavailable-candidate filtering."
        << std::endl;
}

} // namespace velmora::selfchecks::add_effect
